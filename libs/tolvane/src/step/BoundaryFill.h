#pragma once
// Faces filled from their boundary nodes alone: a plane's (or a curved
// face's base) in the surface's parameters, and a face left out of the
// meshing in space, from the nodes its neighbours put on its edges.
#include <cstddef>
#include <vector>

#include <BRepMesh_DataStructureOfDelaun.hxx>
#include <BRepMesh_Delaun.hxx>
#include <BRepMesh_CustomDelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_DefaultRangeSplitter.hxx>
#include <BRepMesh_DelabellaBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayNodeInsertionMeshAlgo.hxx>
#include <Standard_Failure.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS_Face.hxx>

#include "tolvane/PolygonObject.h"

namespace step_read {


// The default triangulation of a planar face with no inner node.
using PlaneMeshAlgoBase =
    BRepMesh_DelaunayNodeInsertionMeshAlgo<BRepMesh_DefaultRangeSplitter, BRepMesh_DelaunayBaseMeshAlgo>;

// A plane filled from its boundary (BoundaryFill), or where that cannot be,
// as the mesher fills it.
class PlaneFromBoundaryAlgo : public PlaneMeshAlgoBase {
protected:
  void generateMesh(const Message_ProgressRange& range) override;
};

// The base triangulation of a curved face: its boundary filled by the sweep
// where it can be, else by a sweep-hull Delaunay triangulation whose missing
// boundary links are then restored. The mesher's own incremental
// triangulation of the boundary nodes alone runs away on long thin faces:
// their nodes go in along the boundary, each one breaking most triangles made
// so far, and each triangle's circle is entered in every cell it covers, so
// a sliver face of 5,000 boundary nodes took minutes and gigabytes.
// The restoring of boundary links takes time growing with the square of
// the nodes, and cannot be stopped half way: a face whose boundary the sweep
// cannot fill (a wire crossing itself) and that has more boundary nodes than
// this is left out.
class SweepBaseMeshAlgo : public BRepMesh_DelabellaBaseMeshAlgo {
protected:
  void buildBaseTriangulation() override;

public:
  static constexpr int kMaxRestoredBoundary = 1500;
  struct BoundaryNotFilled : Standard_Failure {
    BoundaryNotFilled() : Standard_Failure("the face's boundary crosses itself") {}
  };
};
using SweepBase = BRepMesh_CustomDelaunayBaseMeshAlgo<SweepBaseMeshAlgo>;

// Whether a wire of the face runs back over the boundary in the surface's
// parameters: a boundary node lies inside a link of the boundary (not at
// its ends), so that links lie along each other. A fuzzed file gave a
// cylinder's quarter whose corner node sat a period away from its edges'
// other nodes: the link to it ran back along the whole arc. The mesher's
// restoring of such a boundary takes time growing with the cube of its
// nodes (226 nodes 0.35 s, 706 nodes 8.5 s, 2,224 nodes minutes) and
// cannot be stopped half way: a face of more boundary nodes than
// kMaxOverlappedBoundary whose boundary does this is left out. The search
// is bounded by counts: false where it gives up.
bool boundaryRunsOverItself(const IMeshData::IFaceHandle& face);
constexpr int kMaxOverlappedBoundary = 300;

// A face left out of the meshing (its boundary crosses itself in its
// surface's parameters) is filled from its boundary alone, in space: its
// neighbours have cut each of its edges, so the fill closes the solid. The
// boundary (one wire) is zipped from its two ends farthest apart, each
// triangle taking the shorter of the two next diagonals, which suits the
// long thin faces this happens to. Time and memory grow with its boundary
// nodes. Appends the fill to `faces`, turned to meet its neighbours there,
// and gives the largest distance of the triangles' centres from the surface;
// negative (nothing appended) where the face cannot be filled so.
double fillFromBoundary(const TopoDS_Face& face, const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                        std::vector<CFace2>& faces, size_t neighbourFaces);

}  // namespace step_read
