// Cutout: a notch that narrows (a gear's tooth gap, the gap between a star's
// points) is cut as far in as the cutter reaches, within the tolerance, with
// flat, ball and V cutters, with and without a holding tab, plunging or
// ramping into the levels. The passes at the
// final depth are held against the exact drawing: on every stretch of wall
// that a cutter standing on the floor can touch, the material left is the
// distance from the wall to the nearest final pass less the cutter's radius
// there; and no final pass comes nearer to the part than that radius less the
// tolerance.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CutoutOp.h"
#include "ExactLoops.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"

using exactloops::Loop;
using optest::Triangle;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHeight = 10;  // the slab, standing on the floor at z 0
constexpr double kTol = 0.01;

// A gear of `teeth` straight-flanked teeth between the root and tip radii:
// of each tooth's pitch the gap's floor takes 0.32, each flank 0.2 and the
// top 0.28. A tooth's top is centred on the x axis.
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

// A star of `points` points between the inner and outer radii, one point on
// the x axis.
Loop star(int points, double inner, double outer) {
  Loop loop;
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 ? inner : outer, a = kPi * i / points;
    loop.push_back(Point2d(r * std::cos(a), r * std::sin(a)));
  }
  return loop;
}

// The loop (counter-clockwise, seen whole from the origin) as a closed slab
// from the floor up to kHeight: its walls and two fans round the origin.
std::vector<Triangle> slab(const Loop& loop) {
  std::vector<Triangle> out;
  const Point top(0, 0, kHeight), bottom(0, 0, 0);
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2d& a = loop[i];
    const Point2d& b = loop[(i + 1) % loop.size()];
    const Point a0(a.x, a.y, 0), b0(b.x, b.y, 0), a1(a.x, a.y, kHeight), b1(b.x, b.y, kHeight);
    out.push_back({a0, b0, b1});
    out.push_back({a0, b1, a1});
    out.push_back({top, a1, b1});
    out.push_back({bottom, b0, a0});
  }
  return out;
}

// The feed segments of the moves that run at the floor (z 0), in XY.
std::vector<std::pair<Point2d, Point2d>> finalPasses(const MoveList& moves) {
  std::vector<std::pair<Point2d, Point2d>> passes;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) {
    if (a.z < 1e-6 && b.z < 1e-6) passes.emplace_back(Point2d(a.x, a.y), Point2d(b.x, b.y));
  };
  walker.Walk(moves);
  return passes;
}

}  // namespace

TEST_CASE("Cutout: narrowing notches are cut as far in as the cutter reaches, within the tolerance") {
  struct Shape {
    const char* name;
    Loop loop;
    double tip;  // its radius
  };
  const Shape shapes[] = {{"40-tooth gear", gear(40, 37.5, 42), 42}, {"12-point star", star(12, 25, 40), 40}};
  struct Cutter {
    const char* name;
    std::shared_ptr<CTool> tool;
  };
  const Cutter cutters[] = {{"flat 3.175", makeEndMillMM(1, 3.175, 20, 3.175, 50, 2)},
                            {"flat 6", exactloops::flat6()},
                            {"ball 6", exactloops::ball6()},
                            {"V 90 degrees", exactloops::vee90()}};
  const Box3 box(Point(-55, -55, 0), Point(55, 55, kHeight));
  CPolylinef square;
  for (const Point& p : {Point(-55, -55, 0), Point(55, -55, 0), Point(55, 55, 0), Point(-55, 55, 0), Point(-55, -55, 0)})
    square.Add(Pointf(p));
  for (const Shape& shape : shapes) {
    for (const Cutter& cutter : cutters) {
      // Plunged with no tab, plunged beside a tab, ramped.
      for (const auto& [tab, ramp] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        CAPTURE(std::string(shape.name));
        CAPTURE(std::string(cutter.name));
        CAPTURE(tab);
        CAPTURE(ramp);
        std::vector<Triangle> model = slab(shape.loop);
        // A holding tab on the floor, from the tooth or point on the x axis
        // outwards.
        std::vector<Box3> tabs;
        if (tab) tabs.push_back(Box3(Point(shape.tip - 2, -1.5, 0), Point(52, 1.5, 2)));
        auto geometry = makeClGeometry(box, 1, kTol, 6.0, true);
        for (const Triangle& t : model) geometry->Add(t[0], t[1], t[2], false);
        std::vector<Triangle> tabFacets;
        for (const Box3& b : tabs) optest::addBlock(tabFacets, b.min, b.max);
        for (const Triangle& t : tabFacets) geometry->Add(t[0], t[1], t[2], true);
        geometry->Build(std::make_shared<tv::progress>());

        auto op = optest::makeCutout();
        op->SetTool(cutter.tool);
        op->SetTolerance(Dimension(1, kTol));
        op->SetStepdown(Dimension(1, 5));
        op->SetRampEntry(ramp);
        MachineRegion region({square});
        REQUIRE(op->Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                              std::make_shared<tv::progress>()));
        const auto passes = finalPasses(op->GetMoves());
        REQUIRE_FALSE(passes.empty());
        // The cutter's radius at the top of the walls.
        const double r = cutter.tool->GetCuttingRadiusMM(kHeight);
        // Beside the tab the passes climb over it.
        const auto byTab = [&](const Point2d& q) {
          for (const Box3& b : tabs)
            if (q.x > b.min.x - r - 1 && q.x < b.max.x + r + 1 && q.y > b.min.y - r - 1 && q.y < b.max.y + r + 1)
              return true;
          return false;
        };
        const exactloops::WallsWeighed w = exactloops::weighWalls(passes, {shape.loop}, r, byTab);
        exactloops::checkWalls(w, r, kTol, 1000);
      }
    }
  }
}
