#pragma once
// The kernel's own reading and meshing of a STEP file, as a yardstick for
// the program's: every root transferred, the whole shape meshed at one
// deflection on one thread.
#include <cstddef>
#include <string>

struct KernelMeshResult {
  bool read = false;
  size_t faces = 0, meshedFaces = 0, triangles = 0;
  // Triangle sides of each solid used more often one way than the other
  // (corners taken in single precision, as the program keeps them; each
  // counted once for each way it is used), summed over the solids.
  size_t openSides = 0;
};

KernelMeshResult kernelReadAndMesh(const std::string& path, double deflection, double angle);
