/*
 * Reads a STEP file with the OpenCASCADE kernel, meshes the resulting shape and tallies faces,
 * triangles and open sides. Meshing attaches a triangulation to each face it succeeds on, so both
 * the tally and the side count walk the faces afterwards and skip those without one. Sides are
 * matched separately within each solid, so two touching solids don't close each other's gaps.
 */
#include "StepKernelMesh.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// The sides of the solid's meshed faces used more often one way than the
// other, as the program counts its own.
size_t openSidesOf(const TopoDS_Shape& solid) {
  // Each face numbers its own nodes, so corners of neighbouring faces are joined by exactly equal
  // float coordinates.
  std::map<std::array<float, 3>, uint32_t> ids;
  std::unordered_map<uint64_t, std::array<int, 2>> uses;
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    if (triangulation.IsNull()) continue;
    const gp_Trsf placed = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int t = 1; t <= triangulation->NbTriangles(); ++t) {
      int n[3];
      triangulation->Triangle(t).Get(n[0], n[1], n[2]);
      // Neighbours must run a shared side in opposite directions, so a reversed face has its
      // winding flipped.
      if (reversed) std::swap(n[1], n[2]);
      uint32_t v[3];
      for (int k = 0; k < 3; ++k) {
        const gp_Pnt p = triangulation->Node(n[k]).Transformed(placed);
        v[k] = ids.emplace(std::array<float, 3>{static_cast<float>(p.X()), static_cast<float>(p.Y()),
                                                static_cast<float>(p.Z())},
                           static_cast<uint32_t>(ids.size()))
                   .first->second;
      }
      // Corners that became one after rounding to float leave no triangle to count.
      if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = v[k], b = v[(k + 1) % 3];
        // Side 2 to 5 adds to slot 0 and 5 to 2 to slot 1, both under key (2, 5).
        ++uses[(static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b)][a < b ? 0 : 1];
      }
    }
  }
  size_t open = 0;
  // Uses of {1, 1} add nothing, {1, 0} adds 1 and {2, 1} adds 2.
  for (const auto& entry : uses)
    if (entry.second[0] != entry.second[1]) open += (entry.second[0] > 0) + (entry.second[1] > 0);
  return open;
}

}  // namespace

KernelMeshResult kernelReadAndMesh(const std::string& path, double deflection, double angle) {
  KernelMeshResult result;
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return result;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) return result;
    // Stays true if meshing throws later; the counts then keep what was reached.
    result.read = true;
    BRepMesh_IncrementalMesh mesh(shape, deflection, Standard_False, angle, Standard_False);
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
      ++result.faces;
      TopLoc_Location location;
      const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(TopoDS::Face(f.Current()), location);
      if (triangulation.IsNull()) continue;
      ++result.meshedFaces;
      result.triangles += static_cast<size_t>(triangulation->NbTriangles());
    }
    for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) result.openSides += openSidesOf(s.Current());
  } catch (const Standard_Failure&) {
  }
  return result;
}
