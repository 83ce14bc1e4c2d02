#pragma once
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <BRepMesh_Delaun.hxx>
#include <IMeshData_Types.hxx>
#include <Message_ProgressRange.hxx>
#include <gp_Torus.hxx>

namespace step_read {

// A torus's mesh on its rows, its triangles that lie deeper than the
// deflection split where they lie deepest, round after round until none
// does (twelve rounds at most).
// The rows keep the deflection between themselves, but where the boundary
// runs slanting across them (a rounding cut by a slanted plane), its nodes
// lie as far apart as the boundary's own curve allows, often farther than
// the rows do: the triangles joining a row's node to two of the boundary's
// reach past the rows (a part of a tube of 1.65 in cut aslant lay up to
// 0.0074 mm off at 0.0025, on 120 of its 32,000 triangles). Measured as the
// face's deviation is (at a lattice of points six steps a side, by the
// torus's own formula), so that a mesh this leaves is within the deflection
// as the face is measured. A triangle is split at its deepest point off the
// boundary, which stays as the neighbouring faces have it (where a side on
// it lies deeper, the face is measured so and meshed as before).
template <class Algo>
class DeepTrianglesSplitting : public Algo {
protected:
  void postProcessMesh(BRepMesh_Delaun& mesher, const Message_ProgressRange& range) override {
    Algo::postProcessMesh(mesher, range);
    if (!range.More()) return;
    const gp_Torus torus = this->getDFace()->GetSurface()->Torus();
    origin_ = torus.Location().XYZ();
    axis_ = torus.Axis().Direction().XYZ();
    major_ = torus.MajorRadius();
    minor_ = torus.MinorRadius();
    const double deflection = this->getDFace()->GetDeflection();
    // Triangles made since the last round hold one of its new nodes.
    int newFrom = 0;
    for (int round = 0; round < kRounds; ++round) {
      const int nodesBefore = this->getStructure()->NbNodes();
      IMeshData::VectorOfInteger added(64, this->getAllocator());
      std::set<std::pair<double, double>> taken;
      for (IMeshData::IteratorOfMapOfInteger it(this->getStructure()->ElementsOfDomain()); it.More(); it.Next()) {
        const BRepMesh_Triangle& triangle = this->getStructure()->GetElement(it.Key());
        if (triangle.Movability() == BRepMesh_Deleted) continue;
        int n[3];
        this->getStructure()->ElementNodes(triangle, n);
        if (std::max({n[0], n[1], n[2]}) <= newFrom) continue;
        splitIfDeep(triangle, n, deflection, added, taken);
      }
      if (added.IsEmpty()) return;
      // The nodes found are in the face's structure already: where they take
      // it over its budget the try stops here, before they go into its
      // triangles (on a motor's tori of metres, their rows all at once just
      // within the budget, that took a further half to one second a try, for
      // nothing: the try was over either way).
      if (!range.More()) return;
      if (round == 0) gridCircles(mesher);
      newFrom = nodesBefore;
      mesher.AddVertices(added, Message_ProgressRange());
      if (!range.More()) return;
    }
  }

private:
  // Rounds of splitting at most.
  static constexpr int kRounds = 12;
  static constexpr int kSteps = 6;

  // The mesher finds the triangles a new node breaks through a grid of
  // their circles, which a face's algorithm made for the nodes it entered
  // last, or not at all where it entered them all at once (RowsAtOnceAlgo):
  // made again for the nodes the face holds, at about 32 nodes a cell, as
  // RoundsInsertionAlgo makes it.
  void gridCircles(BRepMesh_Delaun& mesher) const {
    const auto& splitter = this->getRangeSplitter();
    const double width = (splitter.GetRangeU().second - splitter.GetRangeU().first) / splitter.GetDelta().first;
    const double height = (splitter.GetRangeV().second - splitter.GetRangeV().first) / splitter.GetDelta().second;
    if (!(width > 0) || !(height > 0)) return;
    const double cells = this->getStructure()->NbNodes() / 32.0;
    const auto count = [&](double side) {
      return std::clamp(static_cast<int>(std::ceil(std::sqrt(cells * side))), 2, 2000);
    };
    mesher.InitCirclesTool(count(width / height), count(height / width));
  }

  // How far p lies outside the torus's tube (inside: negative).
  double signedDistance(const gp_XYZ& p) const {
    const gp_XYZ d = p - origin_;
    const double z = d.Dot(axis_);
    const double rho = std::sqrt(std::max(0.0, d.SquareModulus() - z * z));
    return std::sqrt((rho - major_) * (rho - major_) + z * z) - minor_;
  }

  void splitIfDeep(const BRepMesh_Triangle& triangle, const int (&n)[3], double deflection,
                   IMeshData::VectorOfInteger& added, std::set<std::pair<double, double>>& taken) {
    gp_XYZ corner[3];
    for (int k = 0; k < 3; ++k)
      corner[k] = this->getNodesMap()->Value(this->getStructure()->GetNode(n[k]).Location3d()).XYZ();
    const gp_XYZ &a = corner[0], &b = corner[1], &c = corner[2];
    // Side k runs from corner k to corner k + 1; -1 for none.
    const auto sideOf = [](int i, int j) { return j == 0 ? 0 : i + j == kSteps ? 1 : i == 0 ? 2 : -1; };
    int frontier = -1;  // the sides on the boundary, once asked: bit k for side k
    double worst = deflection;
    int worstI = -1, worstJ = -1;
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; i + j <= kSteps; ++j) {
        // A corner stays where it is, and so does a side on the boundary.
        if ((i == 0 || i == kSteps) && (j == 0 || i + j == kSteps)) continue;
        const double d =
            std::fabs(signedDistance(a + (b - a) * (double(i) / kSteps) + (c - a) * (double(j) / kSteps)));
        if (!(d > worst)) continue;
        const int side = sideOf(i, j);
        if (side >= 0) {
          if (frontier < 0) {
            frontier = 0;
            for (int k = 0; k < 3; ++k)
              if (this->getStructure()->GetLink(triangle.myEdges[k]).Movability() == BRepMesh_Frontier)
                frontier |= 1 << k;
          }
          if (frontier & (1 << side)) continue;
        }
        worst = d, worstI = i, worstJ = j;
      }
    if (worstI < 0) return;
    const double s = double(worstI) / kSteps, t = double(worstJ) / kSteps;
    gp_XY uv[3];
    for (int k = 0; k < 3; ++k)
      uv[k] = this->getRangeSplitter().Scale(this->getStructure()->GetNode(n[k]).Coord(), Standard_False).XY();
    const gp_XY at = uv[0] + (uv[1] - uv[0]) * s + (uv[2] - uv[0]) * t;
    if (!taken.insert({at.X(), at.Y()}).second) return;
    const gp_Pnt2d point(at);
    if (this->getClassifier()->Perform(point) != TopAbs_IN) return;
    added.Append(this->registerNode(this->getRangeSplitter().Point(point), point, BRepMesh_Free, Standard_False));
  }

  gp_XYZ origin_, axis_;
  double major_ = 0, minor_ = 0;
};

}  // namespace step_read
