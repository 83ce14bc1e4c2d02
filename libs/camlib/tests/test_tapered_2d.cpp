// Tapered cutters in the 2-D operations: offset by the cone's radius at the
// top of the cut, so that the cone never enters a wall.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/OpStockEdgePrep.h"

using namespace exactloops;
using oppasses::box;

TEST_CASE("cutting radius: the widest part of the cutter within a depth of its tip") {
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double depth, radius;
  };
  auto taperedBall = makeToolFromDescription(6, 10, 6, 1, 18000);  // 0.025 tip ball, 10 degrees
  auto noShaft = makeToolFromDescription(6, 45, 7, 0, 18000);
  noShaft->SetShaftDiameterMM(0);  // no shaft given: the taper up to the flutes' top
  auto inchVee = makeTool();
  inchVee->SetMetric(false);
  inchVee->SetDiameter(0.01);
  inchVee->SetShaftDiameter(0.25);
  inchVee->SetFluteLength(0.5);
  inchVee->SetTaperAngle(30);
  const Case cases[] = {
      {"flat", flat6(), 6, 3},
      {"ball, shallow", ball6(), 0.5, 3},
      {"bull", bull6(), 10, 3},
      {"V at 1", vee90(), 1, 1.0125},
      {"V at 2", vee90(), 2, 2.0125},
      {"V at 6: the shaft", vee90(), 6, 3},
      {"V beyond the flutes", vee90(), 30, 3},
      {"V at 0", vee90(), 0, 0.0125},
      {"V at NaN", vee90(), std::nan(""), 0.0125},
      {"tapered ball at 5", taperedBall, 5, taperBullRadiusAtHeight(0.0125, 0.0125, 10, 5)},
      {"V without shaft, at 4", noShaft, 4, 4.0125},
      {"V without shaft, beyond the flutes", noShaft, 30, 10.0125},
      {"inch V at 5 mm", inchVee, 5, 0.127 + 5 * std::tan(30 * kPi / 180)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.tool->GetCuttingRadiusMM(c.depth) == doctest::Approx(c.radius).epsilon(1e-9));
  }
}

TEST_CASE("a V cutter's contours keep the cone out of the walls") {
  // A 40 x 30 plate cut outside and a 20 x 10 slot in it cut inside, 6 mm deep
  // in steps of 2: the cone is 3 mm in radius at the top of the last passes.
  const Loop plate = rect(0, 0, 40, 30), slot = rect(10, 10, 30, 20);
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(vee90());
  op->SetStepdown(Dimension(1, 2.0));
  op->AddContour(contour(plate, -6, true));
  op->AddContour(contour(slot, -6, false));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  const auto passes = oppasses::split(op->GetMoves());
  REQUIRE(passes.size() == 6u);
  checkClearance(passes, {solid({plate, slot})}, veeRadiusAt);
  // Offset by the cone's radius at the top of the cut, no further.
  CHECK(nearestPathPoint(passes, {20, -3}) < 0.01);
  CHECK(nearestPathPoint(passes, {20, 13}) < 0.01);
  CHECK(op->GetWarnings().empty());

  // A hole narrower than the cone at that depth is not cut, and the user is told.
  auto small = std::make_shared<tvOpContour>();
  small->SetTool(vee90());
  small->AddContour(contour(rect(0, 0, 5, 5), -6, false));
  REQUIRE(small->Calculate(kBox, Point(0, 0, 0), nullptr));
  CHECK(small->GetMoveCount() == 0);
  REQUIRE(small->GetWarnings().size() == 1u);
  CHECK(small->GetWarnings()[0].find("too small") != std::string::npos);
}

TEST_CASE("a V cutter's pocket keeps the cone out of the walls and the island") {
  const Loop outer = rect(0, 0, 60, 40), island = rect(25, 15, 35, 25);
  for (double stepover : {0.5, 2.0}) {
    CAPTURE(stepover);
    auto op = std::make_shared<tvOpPocket>();
    op->SetTool(vee90());
    op->SetStepdown(Dimension(1, 2.0));
    op->SetStepover(Dimension(1, stepover));
    op->SetTolerance(Dimension(1, 0.005));
    op->AddContour(CContourRef(toPath(outer, -6)));
    op->AddContour(CContourRef(toPath(island, -6)));
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    REQUIRE_FALSE(passes.empty());
    // The rings' own accuracy round corners is held by the pocketing's tests;
    // here the cone's few millimetres are what counts.
    checkClearance(passes, {walls({outer}), solid({island})}, veeRadiusAt, 0.05);
    CHECK(op->GetWarnings().empty());
  }

  // A pocket too small for the cone at 6 mm (a flat of the same width fits).
  auto small = std::make_shared<tvOpPocket>();
  small->SetTool(vee90());
  small->SetStepover(Dimension(1, 1.0));
  small->AddContour(CContourRef(toPath(rect(0, 0, 5, 5), -6)));
  small->AddContour(CContourRef(toPath(rect(20, 0, 40, 20), -6)));
  REQUIRE(small->Calculate(kBox, Point(0, 0, 0), nullptr));
  REQUIRE(small->GetWarnings().size() == 1u);
  CHECK(small->GetWarnings()[0].find("(2.500, 2.500)") != std::string::npos);
  const auto passes = oppasses::split(small->GetMoves());
  REQUIRE_FALSE(passes.empty());
  for (const auto& pass : passes) CHECK(pass.path.First().x > 20);
}

TEST_CASE("stock edge preparation with a V cutter keeps the cone at the margin") {
  // Box 100 x 50, 2 mm margins, 2 mm deep: the cone is 2.0125 in radius at the
  // top, so its centre runs 0.0125 outside the box, not 1.9875 inside it.
  auto op = std::make_shared<tvOpStockEdgePrep>();
  op->SetTool(vee90());
  op->SetMargins(2.0, 2.0);
  op->SetMaxDepth(2.0);
  REQUIRE(op->Calculate(box(0, 0, -10, 100, 50, 0), Point(0, 0, 0), nullptr));
  const CPolyline& edge = op->GetEdgePath();
  REQUIRE(edge.Size() == 5);
  CHECK(edge[0].x == doctest::Approx(-0.0125));
  CHECK(edge[0].y == doctest::Approx(-0.0125));
  CHECK(edge[2].x == doctest::Approx(100.0125));
  CHECK(edge[2].y == doctest::Approx(50.0125));

  // A flat cutter is placed as before.
  auto flat = std::make_shared<tvOpStockEdgePrep>();
  flat->SetTool(flat6());
  flat->SetMargins(2.0, 2.0);
  REQUIRE(flat->Calculate(box(0, 0, -10, 100, 50, 0), Point(0, 0, 0), nullptr));
  CHECK(flat->GetEdgePath()[0].x == doctest::Approx(-1.0));
}

