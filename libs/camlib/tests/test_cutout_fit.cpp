// Cutout: wherever the cutter fits, the part is cut out as close as the
// cutter reaches. Slots a little wider than the cutter are cut to their
// floors whatever their place against the net; on thin slabs V and tapered
// cutters close their final loop round the part; notches that narrow keep at
// most the tolerance; and the final passes run along the floor at the cutting
// feed. The cases marked "measure" are a driver that prints a table over
// many cutters, tolerances, slabs and offsets (run them with --no-skip).

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CutoutOp.h"
#include "ExactLoops.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"

using exactloops::Loop;
using optest::Triangle;

namespace {

constexpr double kPi = 3.141592653589793;

// A convex loop (counter-clockwise) as a closed prism from z 0 to `height`.
void addPrism(std::vector<Triangle>& out, const Loop& loop, double height) {
  const size_t n = loop.size();
  for (size_t i = 0; i < n; ++i) {
    const Point2d& a = loop[i];
    const Point2d& b = loop[(i + 1) % n];
    const Point a0(a.x, a.y, 0), b0(b.x, b.y, 0), a1(a.x, a.y, height), b1(b.x, b.y, height);
    out.push_back({a0, b0, b1});
    out.push_back({a0, b1, a1});
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    out.push_back({Point(loop[0].x, loop[0].y, height), Point(loop[i].x, loop[i].y, height),
                   Point(loop[i + 1].x, loop[i + 1].y, height)});
    out.push_back({Point(loop[0].x, loop[0].y, 0), Point(loop[i + 1].x, loop[i + 1].y, 0),
                   Point(loop[i].x, loop[i].y, 0)});
  }
}

// A loop that every ray from the origin crosses once, as a slab: its walls
// and two fans round the origin.
std::vector<Triangle> radialSlab(const Loop& loop, double height) {
  std::vector<Triangle> out;
  const Point top(0, 0, height), bottom(0, 0, 0);
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2d& a = loop[i];
    const Point2d& b = loop[(i + 1) % loop.size()];
    const Point a0(a.x, a.y, 0), b0(b.x, b.y, 0), a1(a.x, a.y, height), b1(b.x, b.y, height);
    out.push_back({a0, b0, b1});
    out.push_back({a0, b1, a1});
    out.push_back({top, a1, b1});
    out.push_back({bottom, b0, a0});
  }
  return out;
}

// A gear of straight-flanked teeth: of each pitch the gap's floor takes 0.32,
// each flank 0.2, the top 0.28.
Loop gear(int teeth, double root, double tip) {
  Loop loop;
  const double pitch = 2 * kPi / teeth;
  const auto at = [](double r, double a) { return Point2d(r * std::cos(a), r * std::sin(a)); };
  for (int i = 0; i < teeth; ++i) {
    const double a = (i - 0.66) * pitch;
    loop.push_back(at(root, a));
    loop.push_back(at(root, a + 0.32 * pitch));
    loop.push_back(at(tip, a + 0.52 * pitch));
    loop.push_back(at(tip, a + 0.8 * pitch));
  }
  return loop;
}

Loop star(int points, double inner, double outer) {
  Loop loop;
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 ? inner : outer, a = kPi * i / points;
    loop.push_back(Point2d(r * std::cos(a), r * std::sin(a)));
  }
  return loop;
}

// A part: its loops (material on their left) and its facets.
struct Part {
  std::vector<Loop> loops;
  std::vector<Triangle> facets;
};

Part radialPart(const Loop& loop, double height) { return {{loop}, radialSlab(loop, height)}; }

// A plate 40 mm high from x0 with open slots 12 mm deep, one per width, 10 mm
// apart from x0 + 10; their floors at y 28.
Part slottedPlate(double x0, double y0, const std::vector<double>& widths, double height) {
  Part part;
  const double x1 = x0 + 10 * (widths.size() + 1);
  optest::addBlock(part.facets, Point(x0, y0, 0), Point(x1, y0 + 28, height));
  std::vector<std::pair<double, double>> teeth;
  double left = x0;
  for (size_t i = 0; i < widths.size(); ++i) {
    const double c = x0 + 10 * (i + 1);
    teeth.emplace_back(left, c - widths[i] / 2);
    left = c + widths[i] / 2;
  }
  teeth.emplace_back(left, x1);
  // Round from the lower left corner, along the top from right to left.
  Loop loop{{x0, y0}, {x1, y0}};
  for (size_t i = teeth.size(); i-- > 0;) {
    const auto [a, b] = teeth[i];
    optest::addBlock(part.facets, Point(a, y0 + 28 - 1e-3, 0), Point(b, y0 + 40, height));
    loop.push_back({b, y0 + 40});
    loop.push_back({a, y0 + 40});
    if (i > 0) {
      loop.push_back({a, y0 + 28});
      loop.push_back({teeth[i - 1].second, y0 + 28});
    }
  }
  part.loops.push_back(loop);
  return part;
}

// A plate 20 mm high with a sawtooth top edge of `teeth` teeth `pitch` wide
// and `depth` deep, each rising slowly and falling steeply.
Part sawtooth(int teeth, double pitch, double depth, double height) {
  Part part;
  const double w = teeth * pitch;
  optest::addBlock(part.facets, Point(0, 0, 0), Point(w, 20, height));
  Loop loop{{0, 0}, {w, 0}, {w, 20}};
  for (int i = teeth - 1; i >= 0; --i) {
    const double a = i * pitch;
    addPrism(part.facets, {{a, 20 - 1e-3}, {a + pitch, 20 - 1e-3}, {a + 0.8 * pitch, 20 + depth}}, height);
    loop.push_back({a + 0.8 * pitch, 20 + depth});
    loop.push_back({a, 20});
  }
  part.loops.push_back(loop);
  return part;
}

struct Result {
  double left = 0;      // the most material left on a wall the cutter touches
  Point2d leftAt;
  double nearest = 0;   // the least clearance of a final pass from the part
  double gap = 0;       // the largest break in the final loop, in XY
  double plunged = 0;   // length of final-pass moves along the floor at the plunge rate
  double lowest = 0;    // the lowest point of every feed move
  std::vector<std::pair<Point2d, Point2d>> passes;  // the final passes, in XY
  bool ok = false;
};

struct Job {
  toolshape::Shape shape;
  double tolerance = 0.01;  // mm
  double height = 10;       // of the slab
  bool inch = false;
  bool ramp = false;
};

Result cutOut(const Part& part, const Job& job) {
  Result res;
  Box3 bounds;
  for (const Triangle& t : part.facets)
    for (const Point& p : t) bounds.Extend(p);
  const std::shared_ptr<CTool> tool = job.shape.Tool(job.inch);
  // The cutter's widest radius within the slab's height of its tip.
  double r = 0;
  for (double hi = job.shape.S; hi - r > 1e-9;) {
    const double d = (r + hi) / 2;
    (job.shape.Height(d) <= job.height ? r : hi) = d;
  }
  const double margin = r * 2 + 4;
  const Box3 box(Point(bounds.min.x - margin, bounds.min.y - margin, 0),
                 Point(bounds.max.x + margin, bounds.max.y + margin, job.height));
  CPolylinef square;
  for (const Point& p : {Point(box.min.x, box.min.y, 0), Point(box.max.x, box.min.y, 0),
                         Point(box.max.x, box.max.y, 0), Point(box.min.x, box.max.y, 0),
                         Point(box.min.x, box.min.y, 0)})
    square.Add(Pointf(p));
  auto geometry = makeClGeometry(box, 1, job.tolerance, 6.0, true);
  for (const Triangle& t : part.facets) geometry->Add(t[0], t[1], t[2], false);
  geometry->Build(std::make_shared<tv::progress>());

  auto op = optest::makeCutout();
  op->SetTool(tool);
  const double unit = job.inch ? 25.4 : 1.0;
  op->SetTolerance(Dimension(job.inch ? 0 : 1, job.tolerance / unit));
  op->SetStepdown(Dimension(job.inch ? 0 : 1, 5 / unit));
  op->SetFeedrate(Dimension(job.inch ? 0 : 1, 1000 / unit));
  op->SetPlungerate(Dimension(job.inch ? 0 : 1, 300 / unit));
  op->SetRampEntry(job.ramp);
  MachineRegion region({square});
  res.ok = op->Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                         std::make_shared<tv::progress>());
  if (!res.ok) return res;

  // Walks the moves with the feed in force.
  struct Walker : optest::SegmentWalker {
    double feed = 0;
    void SetFeedrate(double r) override { feed = r; }
  } walker;
  const double plunge = op->GetPlungerate().ToMM();
  // A pass within a tenth of the tolerance of the floor stands on it.
  const double floorLevel = job.tolerance / 10;
  const double alongFloor = job.tolerance;
  std::vector<std::pair<Point, Point>> floorRuns;
  res.lowest = 1e300;
  walker.onFeed = [&](const Point& a, const Point& b) {
    res.lowest = std::min({res.lowest, a.z, b.z});
    if (a.z < floorLevel && b.z < floorLevel) {
      res.passes.emplace_back(Point2d(a.x, a.y), Point2d(b.x, b.y));
      floorRuns.emplace_back(a, b);
    }
    if (a.z < alongFloor && b.z < alongFloor && a.DistanceXY(b) > 0 && std::fabs(walker.feed - plunge) < 1e-9)
      res.plunged += a.DistanceXY(b);
  };
  walker.Walk(op->GetMoves());
  if (std::getenv("CUTOUT_DUMP")) {
    optest::SegmentWalker dump;
    dump.onFeed = [&](const Point& a, const Point& b) {
      if (a.z < 0.5 && b.z < 0.5) std::printf("  %.4f %.4f %.5f -> %.4f %.4f %.5f\n", a.x, a.y, a.z, b.x, b.y, b.z);
    };
    dump.Walk(op->GetMoves());
  }
  for (size_t i = 0; i < floorRuns.size(); ++i) {
    const Point& end = floorRuns[i].second;
    const Point& next = floorRuns[(i + 1) % floorRuns.size()].first;
    res.gap = std::max(res.gap, end.DistanceXY(next));
  }
  if (floorRuns.empty()) res.gap = 1e300;
  const exactloops::WallsWeighed w = exactloops::weighWalls(res.passes, part.loops, r);
  res.left = w.left;
  res.leftAt = w.leftAt;
  res.nearest = w.nearest - r;
  return res;
}

// The floor left in each slot of a slotted plate that the cutter fits by more
// than the tolerance: how far short of the floor's middle the nearest final
// pass stops, less the cutter's radius.
double worstSlotFloor(const Result& res, double x0, double y0, const std::vector<double>& widths, double r,
                      double tolerance, double* worstWidth) {
  double worst = -1e300;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (!(widths[i] - 2 * r > tolerance)) continue;
    const Point2d floor(x0 + 10 * (i + 1), y0 + 28);
    double nearest = 1e300;
    for (const auto& [a, b] : res.passes) nearest = std::min(nearest, exactloops::segmentDistance(a, b, floor));
    if (nearest - r > worst) {
      worst = nearest - r;
      if (worstWidth) *worstWidth = widths[i];
    }
  }
  return worst;
}

struct Cutter {
  const char* name;
  toolshape::Shape shape;
};

// Every shape, and the slot cutters.
const Cutter kCutters[] = {
    {"flat 3.175", {1.5875, 0, 0, 20, 1.5875}},
    {"ball 3.175", {1.5875, 1.5875, 0, 20, 1.5875}},
    {"flat 6", {3, 0, 0, 20, 3}},
    {"ball 6", {3, 3, 0, 20, 3}},
    {"bull 6, corner 1", {3, 1, 0, 20, 3}},
    {"V 90 sharp", {0.0125, 0, 45, 10, 3}},
    {"V 30, 0.5 flat tip", {0.25, 0, 15, 10, 3}},
    {"tapered ball 5 degrees, tip radius 0.5", {0.5, 0.5, 5, 20, 3}},
    {"tapered bull 10 degrees, tip 2, corner 0.25", {1, 0.25, 10, 20, 3}},
};

std::vector<double> slotWidths(double diameter) {
  std::vector<double> widths;
  for (double extra : {0.005, 0.012, 0.025, 0.05, 0.075, 0.1, 0.175, 0.3, 0.5, 1.0}) widths.push_back(diameter + extra);
  return widths;
}

}  // namespace

TEST_CASE("Cutout measure: slots a little wider than the cutter" * doctest::skip()) {
  std::printf("%-12s %-6s %8s %8s | %10s %7s %10s\n", "cutter", "units", "tol", "offset", "slot left", "width",
              "wall left");
  for (int c : {0, 1, 2}) {
    const Cutter& cutter = kCutters[c];
    const double d = 2 * cutter.shape.R;
    const std::vector<double> widths = slotWidths(d);
    for (bool inch : {false, true}) {
      if (inch && c != 0) continue;
      const std::vector<double> tolerances =
          inch ? std::vector<double>{0.0001 * 25.4, 0.0004 * 25.4, 0.002 * 25.4}
               : std::vector<double>{0.002, 0.005, 0.01, 0.02, 0.05};
      for (double tol : tolerances) {
        for (double offset : {0.0, 0.0731, 0.1553, 0.3187}) {
          const double x0 = offset, y0 = 0.6 * offset;
          const Part part = slottedPlate(x0, y0, widths, 10);
          const Job job{cutter.shape, tol, 10, inch};
          const Result res = cutOut(part, job);
          double width = 0;
          const double slot = worstSlotFloor(res, x0, y0, widths, cutter.shape.R, job.tolerance, &width);
          std::printf("%-12s %-6s %8.4f %8.4f | %10.4f %7.3f %10.4f %s\n", cutter.name, inch ? "inch" : "mm",
                      job.tolerance, offset, slot, width, res.left, slot > job.tolerance ? "FAIL" : "");
          std::fflush(stdout);
        }
      }
    }
  }
}

TEST_CASE("Cutout measure: one case" * doctest::skip()) {
  const Part part = std::getenv("CUTOUT_SLOT") ? slottedPlate(0, 0, slotWidths(3.175), 10)
                                               : radialPart(gear(40, 37.5, 42), std::atof(std::getenv("CUTOUT_H")));
  const Result res = cutOut(part, {kCutters[std::atoi(std::getenv("CUTOUT_C"))].shape,
                                   std::atof(std::getenv("CUTOUT_T")), std::atof(std::getenv("CUTOUT_H"))});
  std::printf("left %.4f at %.3f %.3f nearest %.4f gap %.4f plunged %.3f\n", res.left, res.leftAt.x, res.leftAt.y,
              res.nearest, res.gap, res.plunged);
}

TEST_CASE("Cutout measure: gears, stars and sawtooth with every cutter and slab" * doctest::skip()) {
  struct Shape {
    const char* name;
    Part (*make)(double height);
  };
  const Shape shapes[] = {
      {"gear 40", [](double h) { return radialPart(gear(40, 37.5, 42), h); }},
      {"gear 80 m1", [](double h) { return radialPart(gear(80, 38.75, 41), h); }},
      {"star 12", [](double h) { return radialPart(star(12, 25, 40), h); }},
      {"sawtooth", [](double h) { return sawtooth(12, 6, 4, h); }},
  };
  std::printf("%-10s %-44s %5s %6s | %8s %8s %8s %8s %8s\n", "shape", "cutter", "slab", "tol", "left", "nearest",
              "gap", "plunged", "lowest");
  for (const Shape& shape : shapes)
    for (const Cutter& cutter : kCutters)
      for (double height : {1.0, 3.0, 10.0})
        for (double tol : {0.002, 0.01, 0.05}) {
          if (std::getenv("CUTOUT_QUICK") && tol == 0.002) continue;
          const Part part = shape.make(height);
          const Result res = cutOut(part, {cutter.shape, tol, height});
          const bool bad = res.left > tol || res.gap > 1e-3 || res.nearest < -tol || res.plunged > 0;
          std::printf("%-10s %-44s %5.1f %6.3f | %8.4f %8.4f %8.4f %8.3f %8.4f %s (%.3f %.3f)\n", shape.name,
                      cutter.name, height, tol, res.left, res.nearest, res.gap, res.plunged, res.lowest,
                      bad ? "FAIL" : "", res.leftAt.x, res.leftAt.y);
          std::fflush(stdout);
        }
}

TEST_CASE("Cutout: slots a little wider than the cutter are cut to their floors wherever they lie against the net") {
  const std::vector<double> widths{3.2, 3.25, 3.4};
  for (double tol : {0.01, 0.05})
    for (double offset : {0.0, 0.1553}) {
      CAPTURE(tol);
      CAPTURE(offset);
      const Part part = slottedPlate(offset, 0.6 * offset, widths, 10);
      const Result res = cutOut(part, {kCutters[0].shape, tol, 10});
      REQUIRE(res.ok);
      double width = 0;
      const double left = worstSlotFloor(res, offset, 0.6 * offset, widths, kCutters[0].shape.R, tol, &width);
      CAPTURE(width);
      CHECK(left <= tol);
      CHECK(res.nearest >= -tol);
    }
}

TEST_CASE("Cutout: on thin slabs the final pass runs round the whole part on the floor, at the cutting feed") {
  // A V of 0.5 mm flat tip, a sharp V, a tapered ball and a ball, on 1 and 3 mm.
  for (int c : {6, 5, 7, 1})
    for (double height : {1.0, 3.0}) {
      CAPTURE(std::string(kCutters[c].name));
      CAPTURE(height);
      const Result res = cutOut(radialPart(gear(40, 37.5, 42), height), {kCutters[c].shape, 0.01, height});
      REQUIRE(res.ok);
      // The final pass runs along every wall the cutter can touch, within a
      // hair of it: no web holds the part.
      CHECK(res.left <= 0.12);
      CHECK(res.nearest >= -0.01);
      CHECK(res.plunged == 0);
    }
}
