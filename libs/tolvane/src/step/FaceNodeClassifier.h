#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include <BRepMesh_Classifier.hxx>
#include <IMeshData_Types.hxx>
#include <gp_Pnt2d.hxx>

namespace step_read {

// Which of a face's new nodes lie inside it, as the mesher's classifier says.
// The classifier walks the whole boundary for every node: on a torus of
// metres, whose seams hold thousands of nodes, that was 40 % of the face's
// time. Here it is asked only of nodes by the boundary, and once for each
// stretch of the face the boundary does not come near: the face's
// parameters are parted into cells, those within twice the classifier's
// tolerance of a side of the boundary's polygon marked, and every node in
// unmarked cells joined side to side takes the answer of one cell's centre
// (no side passes between them, so the classifier answers alike).
class FaceNodeClassifier {
public:
  FaceNodeClassifier(const IMeshData::IFaceHandle& face, const Handle(BRepMesh_Classifier)& classifier,
                     const std::pair<double, double>& rangeU, const std::pair<double, double>& rangeV,
                     const std::pair<double, double>& tolerance, double widthOverHeight, size_t nodes);

  bool Inside(const gp_Pnt2d& p);

private:
  enum : char { kUnknown, kNear, kIn, kOut };

  bool classify(const gp_Pnt2d& p) const { return classifier_->Perform(p) == TopAbs_IN; }
  size_t index(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(columns_) + static_cast<size_t>(i); }

  // Marks the cells a side's box, widened by the margins, touches; a long
  // side in pieces of about a cell.
  void mark(const gp_Pnt2d& a, const gp_Pnt2d& b);

  // Asks the classifier at the cell's centre and gives its answer to every
  // unmarked cell joined to it.
  void fill(int i, int j);

  const Handle(BRepMesh_Classifier)& classifier_;
  double u0_, v0_, cellU_ = 1, cellV_ = 1, marginU_ = 0, marginV_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<char> cells_;
};

// The nodes of a face's grid that lie inside it, in the grid's order: the
// splitter's ranges, deltas and tolerance, the classifier's wires.
template <class Splitter>
std::vector<const gp_Pnt2d*> nodesInside(const IMeshData::IFaceHandle& face, const Handle(BRepMesh_Classifier)& wires,
                                         const Splitter& splitter, const IMeshData::ListOfPnt2d& nodes) {
  // The nodes' extent in the mesher's scaled parameters, for the cells' shape.
  const double width = (splitter.GetRangeU().second - splitter.GetRangeU().first) / splitter.GetDelta().first;
  const double height = (splitter.GetRangeV().second - splitter.GetRangeV().first) / splitter.GetDelta().second;
  std::vector<const gp_Pnt2d*> inside;
  inside.reserve(static_cast<size_t>(nodes.Size()));
  FaceNodeClassifier classifier(face, wires, splitter.GetRangeU(), splitter.GetRangeV(), splitter.GetToleranceUV(),
                                width > 0 && height > 0 ? width / height : 1.0, static_cast<size_t>(nodes.Size()));
  for (IMeshData::ListOfPnt2d::Iterator it(nodes); it.More(); it.Next())
    if (classifier.Inside(it.Value())) inside.push_back(&it.Value());
  return inside;
}

}  // namespace step_read
