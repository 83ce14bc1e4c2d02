/*
 * Answers point by point whether a parameter pair lies inside a face, with fewer walks round the
 * boundary by the mesher's classifier. The constructor lays a grid over the parameter range and
 * marks the cells close to the boundary's polygon. Inside() then looks up the point's cell: a
 * marked one sends the point itself to the classifier, while one not yet answered goes to fill(),
 * which spreads a single answer over its region. The grid therefore changes during queries.
 */
#include "FaceNodeClassifier.h"

#include <algorithm>
#include <cmath>

#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>

namespace step_read {

// The caller's handle is kept by reference, so it must outlive this object.
FaceNodeClassifier::FaceNodeClassifier(const IMeshData::IFaceHandle& face, const Handle(BRepMesh_Classifier)& classifier,
                                       const std::pair<double, double>& rangeU,
                                       const std::pair<double, double>& rangeV,
                                       const std::pair<double, double>& tolerance, double widthOverHeight,
                                       size_t nodes)
    : classifier_(classifier), u0_(rangeU.first), v0_(rangeV.first) {
  const double width = rangeU.second - rangeU.first, height = rangeV.second - rangeV.first;
  // The negated tests catch NaN too. Returning here leaves cells_ empty, and Inside() then puts
  // every point to the classifier.
  if (!(width > 0) || !(height > 0) || !(widthOverHeight > 0)) return;
  const double cells = std::clamp(static_cast<double>(nodes) / 2, 1.0, 4.0e6);
  // 800 nodes at a ratio of 4 give 400 cells: sqrt(1600) = 40 columns and sqrt(100) = 10 rows.
  columns_ = std::clamp(static_cast<int>(std::lround(std::sqrt(cells * widthOverHeight))), 1, 4096);
  rows_ = std::clamp(static_cast<int>(std::lround(std::sqrt(cells / widthOverHeight))), 1, 4096);
  cellU_ = width / columns_;
  cellV_ = height / rows_;
  marginU_ = 2 * tolerance.first + 1e-9 * width;
  marginV_ = 2 * tolerance.second + 1e-9 * height;
  cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), kUnknown);
  // The boundary's polygon as the mesher gives it to the classifier: each
  // wire's edges in turn, each edge's points but its last, closed.
  std::vector<gp_Pnt2d> polygon;
  for (int w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    polygon.clear();
    for (int e = 0; e < wire->EdgesNb(); ++e) {
      const IMeshData::IPCurveHandle& curve =
          wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
      // A curve of 4 points gives 0, 1, 2 when forward and 3, 2, 1 when not.
      const int count = curve->ParametersNb();
      if (curve->IsForward())
        for (int i = 0; i + 1 < count; ++i) polygon.push_back(curve->GetPoint(i));
      else
        for (int i = count - 1; i > 0; --i) polygon.push_back(curve->GetPoint(i));
    }
    for (size_t i = 0; i < polygon.size(); ++i) mark(polygon[i], polygon[(i + 1) % polygon.size()]);
  }
}

bool FaceNodeClassifier::Inside(const gp_Pnt2d& p) {
  const double x = std::floor((p.X() - u0_) / cellU_), y = std::floor((p.Y() - v0_) / cellV_);
  // The range is tested on doubles, before the casts, since converting a double too large for int
  // is undefined. Points off the grid go to the classifier.
  if (cells_.empty() || !(x >= 0 && x < columns_ && y >= 0 && y < rows_)) return classify(p);
  const int i = static_cast<int>(x), j = static_cast<int>(y);
  const char state = cells_[index(i, j)];
  if (state == kNear) return classify(p);
  if (state == kUnknown) fill(i, j);
  return cells_[index(i, j)] == kIn;
}

void FaceNodeClassifier::mark(const gp_Pnt2d& a, const gp_Pnt2d& b) {
  // A side spanning 3.5 columns and 1.2 rows is cut into 4 pieces. Marking each piece's own box
  // keeps a slanting side from marking the whole rectangle between its ends.
  const double pieces = 1 + std::floor(std::max(std::fabs(b.X() - a.X()) / cellU_, std::fabs(b.Y() - a.Y()) / cellV_));
  if (!(pieces < 1e5)) {
    // A side of no sensible length: every cell asks the classifier.
    std::fill(cells_.begin(), cells_.end(), kNear);
    return;
  }
  const int n = static_cast<int>(pieces);
  for (int k = 0; k < n; ++k) {
    const double t0 = static_cast<double>(k) / n, t1 = static_cast<double>(k + 1) / n;
    const double x0 = a.X() + (b.X() - a.X()) * t0, x1 = a.X() + (b.X() - a.X()) * t1;
    const double y0 = a.Y() + (b.Y() - a.Y()) * t0, y1 = a.Y() + (b.Y() - a.Y()) * t1;
    // Clamping to -1 .. count keeps the cast defined and still shows a piece off the grid: wholly
    // to the left, iHigh is -1 and the loops below do nothing.
    const auto cell = [](double x, double origin, double size, int count) {
      return static_cast<int>(std::clamp(std::floor((x - origin) / size), -1.0, static_cast<double>(count)));
    };
    const int iLow = std::max(0, cell(std::min(x0, x1) - marginU_, u0_, cellU_, columns_));
    const int iHigh = std::min(columns_ - 1, cell(std::max(x0, x1) + marginU_, u0_, cellU_, columns_));
    const int jLow = std::max(0, cell(std::min(y0, y1) - marginV_, v0_, cellV_, rows_));
    const int jHigh = std::min(rows_ - 1, cell(std::max(y0, y1) + marginV_, v0_, cellV_, rows_));
    for (int j = jLow; j <= jHigh; ++j)
      for (int i = iLow; i <= iHigh; ++i) cells_[index(i, j)] = kNear;
  }
}

void FaceNodeClassifier::fill(int i, int j) {
  const char state = classify(gp_Pnt2d(u0_ + (i + 0.5) * cellU_, v0_ + (j + 0.5) * cellV_)) ? kIn : kOut;
  std::vector<std::pair<int, int>> pending{{i, j}};
  cells_[index(i, j)] = state;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    for (const auto& [dx, dy] : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      // Near cells stop the spread, which keeps the answer on one side of the boundary.
      if (nx < 0 || ny < 0 || nx >= columns_ || ny >= rows_ || cells_[index(nx, ny)] != kUnknown) continue;
      // Set before the push, so a cell enters the stack at most once.
      cells_[index(nx, ny)] = state;
      pending.emplace_back(nx, ny);
    }
  }
}

}  // namespace step_read
