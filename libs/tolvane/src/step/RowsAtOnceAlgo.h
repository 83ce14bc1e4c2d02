#pragma once
#include <BRepMesh_NodeInsertionMeshAlgo.hxx>

#include "FaceBudget.h"
#include "FaceNodeClassifier.h"

namespace step_read {

// A face's grid nodes entered before anything is triangulated, so that the
// boundary's nodes and the grid's are triangulated together, at once (on the
// sweep's base: a sweep-hull Delaunay triangulation, whose missing boundary
// links are then restored), rather than the grid's one by one into a
// triangulation of the boundary alone. On a torus of metres, whose seams hold
// ten times as many nodes as its rows, the boundary's own triangulation is
// a fan of long thin triangles across the whole face, 8 to 11 s to make:
// entered one by one into it, rows of 70,000 nodes ran over a try's 512 MB
// with 430,000 triangles made. At once, the triangles made are about those
// kept (two a node), their time and memory within the grid's size, which
// the node budget bounds before the try (a whole torus of 10 m: 230,000
// nodes, 4 s and under 300 MB).
template <class Splitter, class Base>
class RowsAtOnceAlgo : public BRepMesh_NodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base> {
  using Inserting = BRepMesh_NodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base>;

protected:
  Standard_Boolean initDataStructure() override {
    if (!Inserting::initDataStructure()) return Standard_False;
    const auto& splitter = this->getRangeSplitter();
    // Refused, over the budget, before the nodes are made.
    const Handle(IMeshData::ListOfPnt2d) nodes = splitter.GenerateSurfaceNodes(this->getParameters());
    if (nodes.IsNull() || nodes->IsEmpty()) return Standard_True;
    for (const gp_Pnt2d* p : nodesInside(this->getDFace(), this->getClassifier(), splitter, *nodes))
      this->registerNode(splitter.Point(*p), *p, BRepMesh_Free, Standard_False);
    return Standard_True;
  }

  // Every node is in already: nothing is inserted after the triangulation.
  void postProcessMesh(BRepMesh_Delaun&, const Message_ProgressRange&) override {}
};

}  // namespace step_read
