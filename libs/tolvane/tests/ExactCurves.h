#pragma once
// Outlines read from drawings against their exact curves: how far apart the
// two are, both ways, and whether an outside contour round what was read keeps
// every cutter out of the exact shape.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "../../camlib/tests/ExactLoops.h"
#include "camlib/OpContour.h"
#include "camlib/Tool.h"
#include "tv/Polyline.h"

namespace exactcurves {

// A dense polyline standing for an exact curve.
using Curve = std::vector<Point2d>;

inline Curve toCurve(const CPolyline& p) {
  Curve c;
  for (const Point& q : p.m_points) c.emplace_back(q.x, q.y);
  return c;
}


// Distances from points to the segments of a polyline, through a grid of
// cells `cell` wide: a point farther than `cell` from every segment is
// reported `cell` away.
class SegmentGrid {
public:
  SegmentGrid(const Curve& c, double cell) : m_curve(c), m_cell(cell) {
    for (size_t i = 1; i < c.size(); ++i) {
      const long x0 = Key(std::min(c[i - 1].x, c[i].x)), x1 = Key(std::max(c[i - 1].x, c[i].x));
      const long y0 = Key(std::min(c[i - 1].y, c[i].y)), y1 = Key(std::max(c[i - 1].y, c[i].y));
      for (long x = x0; x <= x1; ++x)
        for (long y = y0; y <= y1; ++y) m_cells[Hash(x, y)].push_back(i);
    }
  }
  double Distance(const Point2d& p) const {
    double best = m_cell;
    const long kx = Key(p.x), ky = Key(p.y);
    for (long x = kx - 1; x <= kx + 1; ++x)
      for (long y = ky - 1; y <= ky + 1; ++y) {
        const auto found = m_cells.find(Hash(x, y));
        if (found == m_cells.end()) continue;
        for (size_t i : found->second)
          best = std::min(best, exactloops::segmentDistance(m_curve[i - 1], m_curve[i], p));
      }
    return best;
  }

private:
  long Key(double v) const { return static_cast<long>(std::floor(v / m_cell)); }
  static long long Hash(long x, long y) { return static_cast<long long>(x) * 1000003LL + y; }
  const Curve& m_curve;
  double m_cell;
  std::unordered_map<long long, std::vector<size_t>> m_cells;
};

// The largest distance from a point of `a` (walked every `step`) to `b`.
inline double farthest(const Curve& a, const Curve& b, double step, double cell) {
  const SegmentGrid grid(b, cell);
  double worst = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    const int n = std::max(1, static_cast<int>(std::ceil(a[i].Distance(a[i - 1]) / step)));
    for (int k = 0; k < n; ++k) {
      const Point2d q = a[i - 1] + (a[i] - a[i - 1]) * (static_cast<double>(k) / n);
      worst = std::max(worst, grid.Distance(q));
    }
  }
  if (!a.empty()) worst = std::max(worst, grid.Distance(a.back()));
  return worst;
}

// How far apart the read outline and the exact curve are, both ways (at least
// `cell` when they are farther apart than that; a smaller cell is quicker
// where the curves are dense).
inline double deviation(const Curve& read, const Curve& exact, double cell = 1.0) {
  return std::max(farthest(read, exact, 0.02, cell), farthest(exact, read, 0.02, cell));
}

// The least clearance between an outside contour round the outline and the
// material, less what the cutter needs at the pass's height (negative: how far
// the cutter goes into it; a pass inside the material counts -radius), at the
// job tolerance (0.025 mm unless given), for each cutter shape: flat, ball,
// bull nose, V and tapered, 6 mm across, cutting 5 mm deep. The cutter may go no
// deeper into the material than `allowed` (the tolerance unless given).
inline void checkOutsideContour(const CPolyline& outline, const exactloops::Material& material, const Box3& box,
                         double tolerance = 0.025, double allowed = -1) {
  CPolylinef path;
  for (const Point& p : outline.m_points) path.Add(Pointf(Point(p.x, p.y, -5)));
  path.Add(path.First());
  // A tapered tool of 10 degrees a side, 6 mm across its shaft, with a 0.025 mm tip.
  const auto tapered10 = makeToolFromDescription(6, 10, 7, 0, 18000);
  for (const auto& tool : {exactloops::flat6(), exactloops::ball6(), exactloops::bull6(), exactloops::vee90(), tapered10}) {
    CAPTURE(tool->GetTaperAngle());
    CAPTURE(tool->GetCornerRadiusMM());
    CContourRef ref(path);
    ref.SetFlip(true);
    auto op = std::make_shared<tvOpContour>();
    op->SetTool(tool);
    op->SetTolerance(Dimension(1, tolerance));
    op->SetStepdown(Dimension(1, 5.0));
    op->AddContour(ref);
    REQUIRE(op->Calculate(box, Point(0, 0, 0), nullptr));
    const std::vector<oppasses::Pass> passes = oppasses::split(op->GetMoves());
    REQUIRE_FALSE(passes.empty());
    const bool vee = tool->GetTaperAngle() > 0;
    double worst = 1e300;
    for (const oppasses::Pass& pass : passes) {
      // A tapered tool's radius at the top of its cut from the pass's height.
      const double need = tool == tapered10
                              ? std::min(3.0, 0.0125 + (0.0 - pass.plungeZ) * std::tan(10 * M_PI / 180))
                              : vee ? exactloops::veeRadiusAt(pass.plungeZ) : 3.0;
      for (int i = 1; i < pass.path.Size(); ++i) {
        const Point2d a(pass.path[i - 1].x, pass.path[i - 1].y), b(pass.path[i].x, pass.path[i].y);
        const int steps = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.05)));
        for (int k = 0; k <= steps; ++k)
          worst = std::min(worst, material(a + (b - a) * (static_cast<double>(k) / steps)) - need);
      }
    }
    CHECK(worst >= -(allowed >= 0 ? allowed : tolerance));
  }
}

}  // namespace exactcurves
