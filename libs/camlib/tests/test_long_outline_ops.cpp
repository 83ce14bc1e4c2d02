// Contours and pockets of long outlines (a coastline, a disc traced in pixels,
// a comb with its teeth along y and one with its teeth along x) with every
// cutter shape the 2-D operations take: the paths keep to the drawing's
// offsets within the tolerance, and a comb's pocket reaches every wall. The
// outlines are long enough that the offsets are made in strips and joined
// again; a comb with its teeth along y is pocketed turned a quarter turn.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExtrusionOutlines.h"
#include "OpPasses.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"

namespace {

constexpr double kTolerance = 0.025;

// The distance from a point to the nearest edge of the loops, the edges filed
// in square cells so that only those near the point are measured.
class EdgeDistance {
public:
  EdgeDistance(const std::vector<CPolyline>& loops, double cell, bool closed = true) : m_cell(cell) {
    for (const CPolyline& loop : loops)
      for (size_t i = 0; i + (closed ? 0 : 1) < loop.m_points.size(); ++i) {
        const Point& p = loop.m_points[i];
        const Point& q = loop.m_points[(i + 1) % loop.m_points.size()];
        const Point2d a(p.x, p.y), b(q.x, q.y);
        const size_t k = m_edges.size();
        m_edges.emplace_back(a, b);
        for (long x = Key(std::min(a.x, b.x)); x <= Key(std::max(a.x, b.x)); ++x)
          for (long y = Key(std::min(a.y, b.y)); y <= Key(std::max(a.y, b.y)); ++y) m_cells[{x, y}].push_back(k);
      }
  }

  // The distance, or `beyond` when no edge lies within it.
  double operator()(const Point2d& p, double beyond) const {
    double best = beyond;
    const long r = static_cast<long>(std::ceil(beyond / m_cell));
    for (long x = Key(p.x) - r; x <= Key(p.x) + r; ++x)
      for (long y = Key(p.y) - r; y <= Key(p.y) + r; ++y) {
        const auto it = m_cells.find({x, y});
        if (it == m_cells.end()) continue;
        for (size_t k : it->second) {
          const auto& [a, b] = m_edges[k];
          const Point2d d = b - a;
          const double l2 = d.LengthSquared();
          const double t = l2 > 0 ? std::clamp((p - a).Dot(d) / l2, 0.0, 1.0) : 0.0;
          best = std::min(best, (a + d * t).Distance(p));
        }
      }
    return best;
  }

private:
  long Key(double v) const { return static_cast<long>(std::floor(v / m_cell)); }
  double m_cell;
  std::vector<std::pair<Point2d, Point2d>> m_edges;
  std::map<std::pair<long, long>, std::vector<size_t>> m_cells;
};

std::shared_ptr<CTool> cutter(const std::string& shape, double diameter) {
  if (shape == "ball") return makeBallMillMM(1, diameter, 20, diameter, 50, 2);
  if (shape == "vee") return makeToolFromDescription(diameter, 45, 1, 0, 18000);
  if (shape == "tapered") {
    // A tapered ball: tip radius a third of the diameter, 10 degrees a side.
    auto t = makeTool();
    t->SetMetric(true);
    t->SetDiameter(diameter * 2 / 3);
    t->SetCornerRadius(diameter / 3);
    t->SetTaperAngle(10);
    t->SetFluteLength(5);
    t->SetShaftDiameter(2 * diameter);
    t->SetOverallLength(50);
    return t;
  }
  auto t = makeEndMillMM(1, diameter, 20, diameter, 50, 2);
  if (shape == "bull") t->SetCornerRadiusMM(diameter / 5);
  return t;
}

// A comb turned a quarter turn counter-clockwise: its teeth along x.
CPolyline turned(const CPolyline& p) {
  CPolyline out;
  for (const Point& q : p.m_points) out.Add(-q.y, q.x, q.z);
  return out;
}

void addLoops(CContourOp2D& op, const std::vector<CPolyline>& loops, bool outside) {
  for (const CPolyline& l : loops) {
    CPolylinef p;
    for (const Point& q : l.m_points) p.Add(Pointf(Point(q.x, q.y, -1)));
    p.Add(p.First());
    CContourRef ref(p);
    ref.SetFlip(outside);
    op.AddContour(ref);
  }
}

// Every point of every pass (walked every 0.05 mm) lies at least `least`
// from the drawing, and, when `most` is given, no further than it.
void checkDistances(const std::vector<oppasses::Pass>& passes, const EdgeDistance& distance, double least,
                    double most) {
  double nearest = 1e300, farthest = 0;
  Point2d nearAt, farAt;
  for (const oppasses::Pass& pass : passes)
    for (int i = 1; i < pass.path.Size(); ++i) {
      const Point2d a(pass.path[i - 1].x, pass.path[i - 1].y), b(pass.path[i].x, pass.path[i].y);
      const int steps = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.05)));
      for (int k = 0; k < steps; ++k) {
        const Point2d p = a + (b - a) * (static_cast<double>(k) / steps);
        const double d = distance(p, most > 0 ? most + 1 : least + 1);
        if (d < nearest) nearest = d, nearAt = p;
        if (d > farthest) farthest = d, farAt = p;
      }
    }
  CAPTURE(nearAt.x);
  CAPTURE(nearAt.y);
  CHECK(nearest >= least);
  if (most > 0) {
    CAPTURE(farAt.x);
    CAPTURE(farAt.y);
    CHECK(farthest <= most);
  }
}

// Every point of every pass lies in the area the loops bound under the
// even-odd rule (never within an island).
void checkInside(const std::vector<oppasses::Pass>& passes, const std::vector<CPolyline>& loops) {
  const auto inside = [&loops](double x, double y) {
    bool in = false;
    for (const CPolyline& l : loops)
      for (size_t i = 0, j = l.m_points.size() - 1; i < l.m_points.size(); j = i++) {
        const Point& a = l.m_points[i];
        const Point& b = l.m_points[j];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x)) in = !in;
      }
    return in;
  };
  int outside = 0;
  Point2d at;
  for (const oppasses::Pass& pass : passes)
    for (int i = 0; i < pass.path.Size(); ++i)
      if (!inside(pass.path[i].x, pass.path[i].y)) ++outside, at = Point2d(pass.path[i].x, pass.path[i].y);
  CAPTURE(at.x);
  CAPTURE(at.y);
  CHECK(outside == 0);
}

// Every point of the drawing's walls (every 0.05 mm) lies within `most` of a
// pass: the pocket's first ring follows every wall.
void checkReach(const std::vector<CPolyline>& loops, const std::vector<oppasses::Pass>& passes, double most) {
  std::vector<CPolyline> paths;
  for (const oppasses::Pass& pass : passes) {
    CPolyline p;
    for (int i = 0; i < pass.path.Size(); ++i) p.Add(pass.path[i].x, pass.path[i].y, 0);
    paths.push_back(std::move(p));
  }
  const EdgeDistance toPasses(paths, 1.0, false);
  double farthest = 0;
  Point2d farAt;
  for (const CPolyline& loop : loops)
    for (size_t i = 0; i < loop.m_points.size(); ++i) {
      const Point& p = loop.m_points[i];
      const Point& q = loop.m_points[(i + 1) % loop.m_points.size()];
      const Point2d a(p.x, p.y), b(q.x, q.y);
      const int steps = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.05)));
      for (int k = 0; k < steps; ++k) {
        const Point2d w = a + (b - a) * (static_cast<double>(k) / steps);
        const double d = toPasses(w, most + 1);
        if (d > farthest) farthest = d, farAt = w;
      }
    }
  CAPTURE(farAt.x);
  CAPTURE(farAt.y);
  CHECK(farthest <= most);
}

}  // namespace

TEST_CASE("contours and pockets of long outlines keep to the drawing's offsets with every cutter shape") {
  struct Shape {
    const char* name;
    std::vector<CPolyline> loops;
    double diameter, stepover;
  };
  const CPolyline comb = benchoutlines::rectangularComb(4 * 600 + 2, 1.5, 1.5, 5, 5);
  // A comb on a bar 12 mm wide, with two islands in the bar, each with a
  // pocket of its own inside: regions nested three deep (few enough paths
  // for the offsets in strips).
  std::vector<CPolyline> islands = {benchoutlines::rectangularComb(4 * 700 + 2, 1.5, 1.5, 5, 12)};
  for (const double x : {300.0, 1500.0}) {
    for (const double half : {2.5, 1.3}) {
      CPolyline square;
      square.Add(x - half, -6 - half, 0);
      square.Add(x + half, -6 - half, 0);
      square.Add(x + half, -6 + half, 0);
      square.Add(x - half, -6 + half, 0);
      islands.push_back(square);
    }
  }
  CPolyline diagonal;
  for (const Point& q : comb.m_points) diagonal.Add((q.x - q.y) * M_SQRT1_2, (q.x + q.y) * M_SQRT1_2, 0);
  const std::vector<Shape> shapes = {
      {"coastline", {benchoutlines::coastline(8192)}, 3.0, 1.2},
      {"pixel disc", {benchoutlines::pixelDisc(500, 0.08)}, 3.0, 1.2},
      {"comb", {comb}, 1.0, 0.4},
      {"comb, teeth along x", {turned(comb)}, 1.0, 0.4},
      {"comb on the diagonal", {diagonal}, 1.0, 0.4},
      {"comb with islands", islands, 1.0, 0.4},
  };
  const Box3 box(Point(-100, -100, -20), Point(4000, 4000, 0));
  for (const Shape& shape : shapes) {
    const EdgeDistance distance(shape.loops, 1.0);
    for (const char* kind : {"flat", "ball", "vee", "bull", "tapered"}) {
      CAPTURE(std::string(shape.name));
      CAPTURE(std::string(kind));
      const auto tool = cutter(kind, shape.diameter);
      const double radius = tool->GetCuttingRadiusMM(1.0);
      {
        tvOpContour op;
        addLoops(op, shape.loops, true);
        op.SetTool(tool);
        op.SetTolerance(Dimension(1, kTolerance));
        REQUIRE(op.Calculate(box, Point(0, 0, 0), nullptr));
        const auto passes = oppasses::split(op.GetMoves());
        REQUIRE_FALSE(passes.empty());
        // The ring round a drawing with no gap narrower than the cutter is its
        // offset by the radius.
        for (const auto& pass : passes) CHECK(pass.path.First() == pass.path.Last());
        checkDistances(passes, distance, radius - kTolerance, radius + kTolerance);
      }
      {
        tvOpPocket op;
        addLoops(op, shape.loops, false);
        op.SetTool(tool);
        op.SetTolerance(Dimension(1, kTolerance));
        op.SetStepover(Dimension(1, shape.stepover));
        REQUIRE(op.Calculate(box, Point(0, 0, 0), nullptr));
        const auto passes = oppasses::split(op.GetMoves());
        REQUIRE_FALSE(passes.empty());
        checkDistances(passes, distance, radius - kTolerance, 0);
        checkInside(passes, shape.loops);
        // A comb's walls are all straight and no gap is narrower than the
        // cutter: the corners of its teeth are the farthest from the rings.
        if (std::string(shape.name).find("comb") == 0) checkReach(shape.loops, passes, radius * std::sqrt(2.0) + kTolerance);
      }
    }
  }
}

TEST_CASE("a long comb's pocket in inches, either way round, keeps off and reaches its walls") {
  // Every cutter shape; tools, tolerance and stepover in inches, the drawing in
  // millimetres.
  const CPolyline comb = benchoutlines::rectangularComb(4 * 600 + 2, 1.5, 1.5, 5, 5);
  const double tolerance = 0.001 * 25.4;
  const Box3 box(Point(-4000, -100, -20), Point(4000, 4000, 0));
  for (const bool alongX : {false, true}) {
    const std::vector<CPolyline> loops = {alongX ? turned(comb) : comb};
    const EdgeDistance distance(loops, 1.0);
    std::vector<std::shared_ptr<CTool>> tools;
    for (const char* kind : {"flat", "ball", "vee", "bull", "tapered"}) {
      auto t = cutter(kind, 1.0);
      // The same tool given in inches.
      auto inch = makeTool();
      inch->SetMetric(false);
      inch->SetDiameter(t->GetDiameterMM() / 25.4);
      inch->SetCornerRadius(t->GetCornerRadiusMM() / 25.4);
      inch->SetTaperAngle(t->GetTaperAngle());
      inch->SetFluteLength(t->GetFluteLengthMM() / 25.4);
      inch->SetShaftDiameter(t->GetShaftDiameterMM() / 25.4);
      inch->SetOverallLength(50 / 25.4);
      tools.push_back(inch);
    }
    for (const auto& tool : tools) {
      CAPTURE(alongX);
      CAPTURE(tool->GetTaperAngle());
      CAPTURE(tool->GetCornerRadiusMM());
      const double radius = tool->GetCuttingRadiusMM(1.0);
      tvOpPocket op;
      addLoops(op, loops, false);
      op.SetTool(tool);
      op.SetTolerance(Dimension(0, 0.001));
      op.SetStepover(Dimension(0, 0.4 / 25.4));
      REQUIRE(op.Calculate(box, Point(0, 0, 0), nullptr));
      const auto passes = oppasses::split(op.GetMoves());
      REQUIRE_FALSE(passes.empty());
      checkDistances(passes, distance, radius - tolerance, 0);
      checkReach(loops, passes, radius * std::sqrt(2.0) + tolerance);
    }
  }
}
