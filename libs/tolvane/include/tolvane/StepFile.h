#pragma once
// Reading STEP files: every solid of the file is meshed and becomes one plain
// mesh object (triangles plus the polylines of its face boundaries). The
// OpenCASCADE side lives entirely in StepFile.cpp.

#include <functional>
#include <string>

class CPolygonModel2;

// Reads, transfers and meshes the file at the UTF-8 path and appends one
// object per solid to the model. True unless cancelled: a file that cannot be
// read, or holds no solid with triangles, leaves the model as it was (the
// reason is logged). The faces are meshed on every core unless parallelMeshing
// is false; the triangles are the same either way.
// `progress`, when given, is told the fraction done (from any thread) and
// answers false to cancel: the reading then stops soon, adds nothing to the
// model and returns false.
bool loadStepFile(const std::string& path, CPolygonModel2& model, bool parallelMeshing = true,
                  const std::function<bool(double)>& progress = {});
