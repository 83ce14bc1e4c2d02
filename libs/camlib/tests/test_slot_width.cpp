// Slots as wide as the cutter: the inside contour and the pocket cut them along
// their centre line when the cutter fits within the tolerance, and report them
// when it does not; and paths held to a tolerance finer than the old fixed
// thinning.

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"

using namespace exactloops;

namespace {

// A slot along x from x0 to x1 at y = 15, `width` wide; rounded ends are half
// circles of 64 edges each.
Loop slot(double x0, double x1, double width, bool rounded) {
  const double h = width / 2;
  if (!rounded) return rect(x0, 15 - h, x1, 15 + h);
  Loop l;
  const int n = 64;
  for (int i = 0; i <= n; ++i) {
    const double a = -kPi / 2 + kPi * i / n;
    l.push_back({x1 - h + h * std::cos(a), 15 + h * std::sin(a)});
  }
  for (int i = 0; i <= n; ++i) {
    const double a = kPi / 2 + kPi * i / n;
    l.push_back({x0 + h + h * std::cos(a), 15 + h * std::sin(a)});
  }
  return l;
}

std::shared_ptr<CTool> flat1() { return makeEndMillMM(3, 1, 10, 1, 40, 2); }

// The first place a warning names ("near (x, y)").
Point2d warnedPlace(const std::string& text) {
  const size_t at = text.find("near (");
  REQUIRE(at != std::string::npos);
  double x = 0, y = 0;
  REQUIRE(std::sscanf(text.c_str() + at, "near (%lf, %lf)", &x, &y) == 2);
  return Point2d(x, y);
}

// The largest distance of any point of the passes (every 0.05 mm) from the
// segment a-b.
double farthestFrom(const std::vector<oppasses::Pass>& passes, const Point2d& a, const Point2d& b) {
  double worst = 0;
  for (const auto& pass : passes)
    for (int i = 1; i < pass.path.Size(); ++i) {
      const Point2d p(pass.path[i - 1].x, pass.path[i - 1].y), q(pass.path[i].x, pass.path[i].y);
      const int steps = std::max(1, static_cast<int>(std::ceil(p.Distance(q) / 0.05)));
      for (int k = 0; k <= steps; ++k)
        worst = std::max(worst, segmentDistance(a, b, p + (q - p) * (static_cast<double>(k) / steps)));
    }
  return worst;
}

// A pocket over the loops (the first the wall, the rest islands), or a
// contour cutting the first inside and the rest outside.
std::shared_ptr<CContourOp2D> slotOperation(bool pocket, const std::shared_ptr<CTool>& tool,
                                            const std::vector<Loop>& loops, double tolerance) {
  std::shared_ptr<CContourOp2D> op;
  if (pocket) {
    auto p = std::make_shared<tvOpPocket>();
    p->SetStepover(Dimension(1, tool->GetDiameterMM() * 0.4));
    for (const Loop& l : loops) p->AddContour(CContourRef(toPath(l, -6)));
    op = p;
  } else {
    op = std::make_shared<tvOpContour>();
    for (size_t i = 0; i < loops.size(); ++i) op->AddContour(contour(loops[i], -6, i > 0));
  }
  op->SetTool(tool);
  op->SetStepdown(Dimension(1, 3.0));
  op->SetTolerance(Dimension(1, tolerance));
  return op;
}

}  // namespace

TEST_CASE("a slot as wide as the cutter, within the tolerance, is cut along its centre line") {
  const double tol = 0.0254;  // the operations' own default
  for (bool pocket : {false, true})
    for (const auto& tool : {flat6(), ball6(), bull6(), vee90(), flat1()})
      for (bool rounded : {true, false})
        for (double extra : {-0.02, 0.0, 0.02}) {
          const double r = tool->GetCuttingRadiusMM(6);
          const double width = 2 * r + extra;
          CAPTURE(pocket);
          CAPTURE(tool->GetDiameterMM());
          CAPTURE(tool->GetTaperAngle());
          CAPTURE(rounded);
          CAPTURE(width);
          const Loop l = slot(10, 30, width, rounded);
          auto op = slotOperation(pocket, tool, {l}, tol);
          REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
          CHECK(op->GetWarnings().empty());
          const auto passes = oppasses::split(op->GetMoves());
          REQUIRE_FALSE(passes.empty());
          oppasses::checkConsistent(passes);
          // Nothing is cut into the walls beyond the tolerance (the cone of the V
          // at the top of the cut is what reaches them).
          const bool vee = tool->GetTaperAngle() > 0;
          checkClearance(passes, {walls({l})}, [vee, r](double z) { return vee ? veeRadiusAt(z) : r; }, tol);
          // The cutter runs along the centre line, from end to end.
          const double reach = rounded ? width / 2 : r;
          const Point2d a(10 + reach, 15), b(30 - reach, 15);
          CHECK(farthestFrom(passes, a, b) <= tol);
          CHECK(nearestPathPoint(passes, a) <= tol);
          CHECK(nearestPathPoint(passes, b) <= tol);
          CHECK(nearestPathPoint(passes, (a + b) * 0.5) <= tol);
        }
}

TEST_CASE("a slot narrower than the cutter by more than the tolerance is reported, not cut") {
  // At 0.01 the slot 0.02 narrower than the cutter is too narrow; at 0.0254 it
  // is cut (above).
  for (bool pocket : {false, true})
    for (const auto& tool : {flat6(), ball6(), vee90(), flat1()})
      for (bool rounded : {true, false}) {
        const double width = 2 * tool->GetCuttingRadiusMM(6) - 0.02;
        CAPTURE(pocket);
        CAPTURE(tool->GetDiameterMM());
        CAPTURE(rounded);
        auto op = slotOperation(pocket, tool, {slot(10, 30, width, rounded)}, 0.01);
        REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
        CHECK(op->GetMoveCount() == 0);
        REQUIRE(op->GetWarnings().size() == 1u);
        CHECK(op->GetWarnings()[0].find("too small") != std::string::npos);
        // The place named is in the slot.
        const Point2d place = warnedPlace(op->GetWarnings()[0]);
        CHECK(std::fabs(place.x - 20) < 0.01);
        CHECK(std::fabs(place.y - 15) < 0.01);
      }
}

namespace {

// A gear of 12 teeth: tips on a circle of 20, roots on 16, each drawn as arcs of
// one-degree steps, joined by straight flanks.
Loop gear() {
  Loop l;
  auto arc = [&l](double r, double fromDeg, double toDeg) {
    for (double d = fromDeg; d <= toDeg + 1e-9; d += 1.0)
      l.push_back({30 + r * std::cos(d * kPi / 180), 30 + r * std::sin(d * kPi / 180)});
  };
  for (int t = 0; t < 12; ++t) {
    const double a = 30.0 * t;
    arc(20, a, a + 10);
    arc(16, a + 15, a + 25);
  }
  return l;
}

}  // namespace

TEST_CASE("contour and pocket paths keep to a tolerance of 0.001") {
  const double tol = 0.001;
  const Loop g = gear();
  SUBCASE("outside contour: every point of the path lies the radius from the gear, within the tolerance") {
    auto op = std::make_shared<tvOpContour>();
    op->SetTool(flat6());
    op->SetTolerance(Dimension(1, tol));
    op->AddContour(contour(g, -5, true));
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    REQUIRE(passes.size() == 1u);
    const Material gearMaterial = solid({g});
    double nearest = 1e300, farthest = 0;
    for (int i = 1; i < passes[0].path.Size(); ++i) {
      const Point2d p(passes[0].path[i - 1].x, passes[0].path[i - 1].y), q(passes[0].path[i].x, passes[0].path[i].y);
      const int steps = std::max(1, static_cast<int>(std::ceil(p.Distance(q) / 0.01)));
      for (int k = 0; k <= steps; ++k) {
        const double d = gearMaterial(p + (q - p) * (static_cast<double>(k) / steps));
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
      }
    }
    CHECK(nearest >= 3.0 - tol);
    CHECK(farthest <= 3.0 + tol);
  }
  SUBCASE("pocket: no ring comes nearer the gear's walls or its round island than the radius less the tolerance") {
    Loop island;
    for (int d = 0; d < 360; ++d) island.push_back({30 + 6 * std::cos(d * kPi / 180), 30 + 6 * std::sin(d * kPi / 180)});
    auto op = std::make_shared<tvOpPocket>();
    op->SetTool(flat6());
    op->SetTolerance(Dimension(1, tol));
    op->SetStepover(Dimension(1, 2.4));
    op->AddContour(CContourRef(toPath(g, -5)));
    op->AddContour(CContourRef(toPath(island, -5)));
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    REQUIRE_FALSE(passes.empty());
    checkClearance(passes, {walls({g}), solid({island})}, [](double) { return 3.0; }, tol);
  }
}

TEST_CASE("a plate cut outside with a slot as wide as the cutter cut inside: the slot is cut along its centre") {
  // The drawing of the report: a 40 x 30 plate, a rounded slot 6.00 wide.
  const Loop plate = rect(0, 0, 40, 30), s = slot(10, 30, 6.0, true);
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(flat6());
  op->AddContour(contour(plate, -6, true));
  op->AddContour(contour(s, -6, false));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  CHECK(op->GetWarnings().empty());
  const auto passes = oppasses::split(op->GetMoves());
  checkClearance(passes, {solid({plate, s})}, [](double) { return 3.0; }, 0.0254);
  for (const Point2d& p : {Point2d(13, 15), Point2d(20, 15), Point2d(27, 15), Point2d(20, -3), Point2d(43, 15)}) {
    CAPTURE(p.x);
    CAPTURE(p.y);
    CHECK(nearestPathPoint(passes, p) < 0.0254);
  }
}

namespace {

// Drawings laid out in a frame of their own, turned 30 degrees and moved, so
// that no wall runs along an axis.
struct Turned {
  Point2d origin{50, 40};
  double angle = kPi / 6;
  Point2d World(const Point2d& p) const {
    return origin + Point2d(p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle));
  }
  Point2d Local(const Point2d& q) const {
    const Point2d p = q - origin;
    return Point2d(p.x * std::cos(angle) + p.y * std::sin(angle), -p.x * std::sin(angle) + p.y * std::cos(angle));
  }
  Loop World(const Loop& l) const {
    Loop out;
    for (const Point2d& p : l) out.push_back(World(p));
    return out;
  }
};

// A keyhole: a round opening of radius 8 (128 edges) round the frame's origin,
// a neck `width` wide running out of it along x to a square end at x = 28.
constexpr double kNeckEnd = 28;
Loop keyhole(double width) {
  const double h = width / 2, r = 8;
  const double a0 = std::asin(h / r);
  Loop l;
  const int n = 128;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (2 * kPi - 2 * a0) * i / n;
    l.push_back({r * std::cos(a), r * std::sin(a)});
  }
  l.push_back({kNeckEnd, -h});
  l.push_back({kNeckEnd, h});
  return l;
}

// A pocket of 60 x 40 round the frame's origin with a channel `width` wide
// along y: between two islands, or between an island and the wall.
std::vector<Loop> channel(double width, bool toWall) {
  const Loop wall = rect(-30, -20, 30, 20);
  if (toWall) return {wall, rect(-20, -10, 30 - width, 10)};
  return {wall, rect(-22, -10, -width / 2, 10), rect(width / 2, -10, 22, 10)};
}

struct Narrow {
  const char* name;
  bool pocket;
  bool toWall;  // channels only
  bool isKeyhole;
};
const Narrow kNarrow[] = {{"keyhole, contour", false, false, true},
                          {"keyhole, pocket", true, false, true},
                          {"channel between islands", true, false, false},
                          {"channel beside the wall", true, true, false}};

std::vector<Loop> narrowDrawing(const Narrow& c, double width, const Turned& frame) {
  std::vector<Loop> loops = c.isKeyhole ? std::vector<Loop>{keyhole(width)} : channel(width, c.toWall);
  for (Loop& l : loops) l = frame.World(l);
  return loops;
}

// The material that must stay: outside the first loop, inside the others.
std::vector<Material> mustStay(const std::vector<Loop>& loops) {
  std::vector<Material> m{walls({loops[0]})};
  for (size_t i = 1; i < loops.size(); ++i) m.push_back(solid({loops[i]}));
  return m;
}

// The neck's or the channel's centre line, in the frame: from off the round
// opening to a radius short of the neck's end; across the islands' length.
std::vector<Point2d> centreLine(const Narrow& c, double width, double r) {
  if (c.isKeyhole) return {{10, 0}, {18, 0}, {kNeckEnd - r, 0}};
  const double x = c.toWall ? 30 - width / 2 : 0;
  return {{x, -9}, {x, 0}, {x, 9}};
}

}  // namespace

TEST_CASE("a neck or channel as wide as the cutter, within the tolerance, off a wider area is cut to its end") {
  const double tol = 0.0254;
  const Turned frame;
  for (const Narrow& c : kNarrow)
    for (const auto& tool : {flat6(), ball6(), bull6(), vee90()})
      for (double extra : {-0.01, 0.0, 0.01}) {
        const double r = tool->GetCuttingRadiusMM(6);
        const double width = 2 * r + extra;
        const std::string name = c.name;
        CAPTURE(name);
        CAPTURE(tool->GetTaperAngle());
        CAPTURE(tool->GetCornerRadiusMM());
        CAPTURE(width);
        const std::vector<Loop> loops = narrowDrawing(c, width, frame);
        auto op = slotOperation(c.pocket, tool, loops, tol);
        REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
        CHECK(op->GetWarnings().empty());
        const auto passes = oppasses::split(op->GetMoves());
        REQUIRE_FALSE(passes.empty());
        oppasses::checkConsistent(passes);
        const bool vee = tool->GetTaperAngle() > 0;
        checkClearance(passes, mustStay(loops), [vee, r](double z) { return vee ? veeRadiusAt(z) : r; }, tol);
        // The final depth reaches along the centre line to the end.
        std::vector<oppasses::Pass> deepest;
        for (const auto& pass : passes)
          if (pass.plungeZ < -6 + 1e-6) deepest.push_back(pass);
        for (const Point2d& p : centreLine(c, width, r)) {
          CAPTURE(p.x);
          CAPTURE(p.y);
          CHECK(nearestPathPoint(deepest, frame.World(p)) <= tol);
        }
      }
}

TEST_CASE("a neck or channel narrower than the cutter by more than the tolerance is reported with its place") {
  const double tol = 0.01;
  const Turned frame;
  for (const Narrow& c : kNarrow)
    for (const auto& tool : {flat6(), ball6(), bull6(), vee90()})
      for (double less : {0.02, 2.0}) {
        const double r = tool->GetCuttingRadiusMM(6);
        const double width = 2 * r - less;
        const std::string name = c.name;
        CAPTURE(name);
        CAPTURE(tool->GetTaperAngle());
        CAPTURE(tool->GetCornerRadiusMM());
        CAPTURE(width);
        const std::vector<Loop> loops = narrowDrawing(c, width, frame);
        auto op = slotOperation(c.pocket, tool, loops, tol);
        REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
        // The wider area is cut, clear of the walls.
        const auto passes = oppasses::split(op->GetMoves());
        REQUIRE_FALSE(passes.empty());
        const bool vee = tool->GetTaperAngle() > 0;
        checkClearance(passes, mustStay(loops), [vee, r](double z) { return vee ? veeRadiusAt(z) : r; }, tol);
        REQUIRE(op->GetWarnings().size() == 1u);
        CHECK(op->GetWarnings()[0].find("narrower than the tool") != std::string::npos);
        // The place named lies in the neck or the channel.
        const Point2d at = frame.Local(warnedPlace(op->GetWarnings()[0]));
        CAPTURE(at.x);
        CAPTURE(at.y);
        if (c.isKeyhole) {
          CHECK(std::fabs(at.y) < width / 2);
          CHECK(at.x > 8);
          CHECK(at.x < kNeckEnd);
        } else {
          CHECK(std::fabs(at.x - (c.toWall ? 30 - width / 2 : 0)) < width / 2);
          CHECK(std::fabs(at.y) < 10);
        }
      }
}
