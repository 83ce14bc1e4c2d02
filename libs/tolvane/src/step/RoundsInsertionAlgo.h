#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include <BRepMesh_Delaun.hxx>
#include <BRepMesh_DelaunayNodeInsertionMeshAlgo.hxx>
#include <Message_ProgressScope.hxx>

#include "FaceBudget.h"
#include "FaceNodeClassifier.h"

namespace step_read {

// The mesher enters a face's inner nodes in one sweep across its parameters,
// and finds the triangles whose circles hold each new node through a grid of
// cells sized when the boundary alone was triangulated: a few cells each way
// however many nodes follow, so on a finely meshed sphere or torus each node
// was tested against thousands of circles, most of the face's time. Here the
// same nodes go in in rounds, each as many as all before it, in a fixed
// shuffled order, so that the triangles stay about as large as the spacing of
// the nodes in so far; before each round the grid is made again for the nodes
// the round ends with. A finer grid than about 32 nodes a cell lost more in
// entering long triangles (a sphere keeps some at its poles) in every cell
// they cover than it saved in tests. Spheres and tori only at the deflection
// asked: on a half cone and a needle cone the shuffled order left their
// meshes up to 0.0063 mm off the surface (the mesher passes over some nodes
// by the boundary depending on the order), and cones and cylinders take
// little of the time anyway (meshed coarser, see curvedFaceAlgoOn).
template <class Splitter, class Base>
class RoundsInsertionAlgo : public BRepMesh_DelaunayNodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base> {
  using Inserting = BRepMesh_NodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base>;

protected:
  void postProcessMesh(BRepMesh_Delaun& mesher, const Message_ProgressRange& range) override {
    if (!range.More()) return;
    Inserting::postProcessMesh(mesher, Message_ProgressRange());
    const auto& splitter = this->getRangeSplitter();
    const Handle(IMeshData::ListOfPnt2d) nodes = splitter.GenerateSurfaceNodes(this->getParameters());
    if (nodes.IsNull() || nodes->IsEmpty()) return;
    // The nodes' extent in the mesher's scaled parameters, for the cells' shape.
    const double width = (splitter.GetRangeU().second - splitter.GetRangeU().first) / splitter.GetDelta().first;
    const double height = (splitter.GetRangeV().second - splitter.GetRangeV().first) / splitter.GetDelta().second;
    const bool regrid = width > 0 && height > 0;
    const std::vector<const gp_Pnt2d*> within = nodesInside(this->getDFace(), this->getClassifier(), splitter, *nodes);
    if (within.empty()) return;
    // Entering a node breaks the triangles whose circles hold it and makes
    // more in their place, about six (the new node's neighbours): with the
    // boundary's, 6.2 to 8.6 triangles made a node (those broken again
    // included) on the tori, spheres and cones of the sample parts and
    // tests. A try that would make more triangles than its budget at six a
    // node is refused before its nodes go in, rather than once it has made
    // them (a torus's grid of 200,000 nodes took 50 s to be refused).
    constexpr double kTrianglesMadeANode = 6;
    if (currentFaceBudget != nullptr &&
        static_cast<double>(this->getStructure()->NbElements()) + kTrianglesMadeANode * static_cast<double>(within.size()) >
            currentFaceBudget->MaxTriangles()) {
      currentFaceBudget->Exceed();
      throw Standard_Failure("the face's nodes would make more triangles than its budget");
    }
    std::vector<int> inside;
    inside.reserve(within.size());
    for (const gp_Pnt2d* p : within)
      inside.push_back(this->registerNode(splitter.Point(*p), *p, BRepMesh_Free, Standard_False));
    std::mt19937 random(91);
    std::shuffle(inside.begin(), inside.end(), random);
    constexpr size_t kFirstRound = 64;
    std::vector<size_t> ends;
    for (size_t end = inside.size(); end > kFirstRound; end /= 2) ends.push_back(end);
    ends.push_back(std::min(kFirstRound, inside.size()));
    std::reverse(ends.begin(), ends.end());
    const double boundary = static_cast<double>(this->getStructure()->NbNodes()) - static_cast<double>(inside.size());
    Message_ProgressScope scope(range, "", static_cast<double>(ends.size()));
    size_t begin = 0;
    for (const size_t end : ends) {
      if (end <= begin) {
        scope.Next();
        continue;
      }
      IMeshData::VectorOfInteger round(static_cast<int>(end - begin), this->getAllocator());
      for (size_t k = begin; k < end; ++k) round.Append(inside[k]);
      begin = end;
      if (regrid) {
        constexpr double kNodesPerCell = 32;
        const double cells = (boundary + static_cast<double>(end)) / kNodesPerCell;
        const auto count = [&](double side) {
          return std::clamp(static_cast<int>(std::ceil(std::sqrt(cells * side))), 2, 2000);
        };
        mesher.InitCirclesTool(count(width / height), count(height / width));
      }
      mesher.AddVertices(round, scope.Next());
      if (!scope.More()) return;
    }
    // In this order the mesher now and then passes over a node it meets
    // (a whole torus of 9 by 3 mm kept a gap of one node, its mesh 0.005 mm
    // off the surface there): such nodes go in once more, among the small
    // triangles now round them.
    IMeshData::VectorOfInteger missed(16, this->getAllocator());
    for (const int node : inside)
      if (this->getStructure()->LinksConnectedTo(node).IsEmpty()) missed.Append(node);
    if (!missed.IsEmpty()) mesher.AddVertices(missed, Message_ProgressRange());
  }
};

}  // namespace step_read
