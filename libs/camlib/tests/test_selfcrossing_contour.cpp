// Contours of outlines that cross themselves (a bow tie, a figure eight). The
// drawn area is the outline's even-odd fill, as the slab and the pocket take
// it: a contour cut outside keeps the cutter out of all of it, one cut inside
// keeps it within, and every stretch of its edge the cutter can touch is cut.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include "camlib/OpContour.h"

using namespace exactloops;

namespace {

// Two triangles meeting at (30, 25), as a drawing gives it: one closed outline.
const Loop kBowTie = {{10, 10}, {50, 40}, {50, 10}, {10, 40}};

// A figure eight of 400 points crossing itself at (60, 25), between vertices;
// its lobes run opposite ways round.
Loop figureEight() {
  Loop l;
  for (int i = 0; i < 400; ++i) {
    const double t = 2 * kPi * (i + 0.5) / 400;
    l.push_back({60 + 40 * std::cos(t), 25 + 25 * std::sin(2 * t)});
  }
  return l;
}

// A five-pointed star drawn in one stroke round (110, 25): its middle is
// wound twice, a hole of its even-odd fill.
Loop star() {
  Loop l;
  for (int k = 0; k < 5; ++k) {
    const double a = kPi / 2 + k * 4 * kPi / 5;
    l.push_back({110 + 30 * std::cos(a), 25 + 30 * std::sin(a)});
  }
  return l;
}

// Every point of the loops' edges where a cutter of radius r, set beside it
// on its side of the fill (outside it, or inside for a contour cut inside),
// touches nothing else of the fill: some pass comes within r of it.
void checkEdgesReached(const std::vector<oppasses::Pass>& passes, const std::vector<Loop>& loops, bool outside,
                       double r, double tol = kTol) {
  int unreached = 0;
  double worst = 0;
  Point2d where;
  for (const Loop& l : loops)
    for (size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) {
      const Point2d a = l[j], b = l[i];
      const double length = a.Distance(b);
      Point2d n(-(b.y - a.y) / length, (b.x - a.x) / length);
      const Point2d middle = (a + b) * 0.5;
      if (insideLoops(loops, middle + n * 1e-4) == outside) n = n * -1.0;  // the cutter's side
      const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.25)));
      for (int k = 0; k <= steps; ++k) {
        const Point2d p = a + (b - a) * (static_cast<double>(k) / steps);
        if (p.Distance(a) < 0.05 || p.Distance(b) < 0.05) continue;  // the corners: no one side
        const Point2d c = p + n * r;
        if (insideLoops(loops, c) == outside || edgeDistance(loops, c) < r - 1e-6) continue;  // out of reach
        const double d = nearestPathPoint(passes, p) - r;
        if (d > tol) {
          ++unreached;
          if (d > worst) worst = d, where = p;
        }
      }
    }
  CAPTURE(where.x);
  CAPTURE(where.y);
  CAPTURE(worst);
  CHECK(unreached == 0);
}

std::string toolName(const std::shared_ptr<CTool>& tool) {
  if (tool->GetTaperAngle() > 0) return "V";
  if (tool->IsBallMill()) return "ball";
  return tool->GetCornerRadiusMM() > 0 ? "bull nose" : "flat";
}

}  // namespace

TEST_CASE("contours of self-crossing outlines keep to the outline's fill and cut all of its edge") {
  const Loop eight = figureEight(), pentagram = star();
  struct Case {
    const char* name;
    const Loop* loop;
  };
  const Case shapes[] = {{"bow tie", &kBowTie}, {"figure eight", &eight}, {"star", &pentagram}};
  // 2 mm deep in steps of 1: the V reaches 2.0125 mm at the top of the cut.
  for (const auto& tool : {flat6(), ball6(), bull6(), vee90()}) {
    const double r = tool->GetCuttingRadiusMM(2.0);
    for (const Case& shape : shapes) {
      for (bool outside : {true, false}) {
        CAPTURE(toolName(tool));
        CAPTURE(std::string(shape.name));
        CAPTURE(outside);
        auto op = std::make_shared<tvOpContour>();
        op->SetTool(tool);
        op->SetStepdown(Dimension(1, 1.0));
        op->AddContour(contour(*shape.loop, -2, outside));
        REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
        const auto passes = oppasses::split(op->GetMoves());
        oppasses::checkConsistent(passes);
        REQUIRE_FALSE(passes.empty());
        for (const auto& pass : passes) CHECK(pass.path.First() == pass.path.Last());
        const Material material = outside ? solid({*shape.loop}) : walls({*shape.loop});
        checkClearance(passes, {material}, [r](double) { return r; });
        checkEdgesReached(passes, {*shape.loop}, outside, r);
        // The star's tips are sharper than a cutter can follow from inside, and
        // the user is told so; its middle, no part of the fill, is not named.
        const bool tips = shape.loop == &pentagram && !outside;
        CHECK(op->GetWarnings().size() == (tips ? 1u : 0u));
        if (tips && !op->GetWarnings().empty()) {
          CHECK(op->GetWarnings()[0].find("narrower than the tool") != std::string::npos);
          CHECK(op->GetWarnings()[0].find("(110.000, 2") == std::string::npos);
          CHECK(op->GetWarnings()[0].find(" more") == std::string::npos);
        }
      }
    }
  }
}

TEST_CASE("a self-crossing outline beside another shape is kept from that shape's contour") {
  // A 20 x 30 block 2 mm to the right of the bow tie, both cut outside: the
  // block's ring is cut back where it would enter the bow tie's right triangle.
  const Loop block = rect(52, 10, 72, 40);
  for (const auto& tool : {flat6(), ball6(), bull6(), vee90()}) {
    CAPTURE(toolName(tool));
    const double r = tool->GetCuttingRadiusMM(2.0);
    auto op = std::make_shared<tvOpContour>();
    op->SetTool(tool);
    op->AddContour(contour(kBowTie, -2, true));
    op->AddContour(contour(block, -2, true));
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    oppasses::checkConsistent(passes);
    checkClearance(passes, {solid({kBowTie}), solid({block})}, [r](double) { return r; });
    REQUIRE(op->GetWarnings().size() == 1u);
    CHECK(op->GetWarnings()[0].find("cannot pass") != std::string::npos);
  }
}
