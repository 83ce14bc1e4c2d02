/*
 * Runs tvOpContour on squares whose tool paths can be worked out by hand and compares the
 * generated moves with those numbers. The helpers supply a 6 mm end mill, 20 mm square loops and a
 * shared machining box, and oppasses::split turns the flat move list back into passes with a
 * plunge height and a path. Calculate has to run before the moves or the output can be read, and
 * it clears the dirty flag that a new stepdown sets again. The JSON test closes the circle by
 * recalculating a restored operation and comparing what both write to a RecordingOutput.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

#include "OpPasses.h"
#include "RecordingOutput.h"
#include "camlib/OpContour.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"

using oppasses::box;
using oppasses::rectangle;

namespace {

// A NaN stepdown leaves the operation's own value alone, so a test can ask for the "not set"
// state. The second tool argument is the 6 mm diameter, so a path lies 3 mm to one side of its
// contour.
std::shared_ptr<tvOpContour> makeContour(double stepdown) {
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(makeEndMillMM(2, 6, 20, 6, 50, 2));
  if (!std::isnan(stepdown)) op->SetStepdown(Dimension(1, stepdown));
  return op;
}

// (x, y) is the lower left corner, and z is the height the passes go down to. Without flip the
// tool runs inside the loop, with flip outside it.
CContourRef square20(double x, double y, double z, bool flip) {
  CContourRef c(rectangle(x, y, x + 20, y + 20, z));
  c.SetFlip(flip);
  return c;
}

// The top at z 0 is where the depth steps start. The bottom at -20 lies below the loops used here,
// so the loop height decides the last pass, not the box.
const Box3 kBox = box(-50, -50, -20, 150, 150, 0);

}  // namespace

TEST_CASE("contour loops: 14 x 14 inside a 20 mm square, 26 x 26 rounded outside") {
  const Point origin(100, 50, -20);  // model z -30 is -10 in the setup's frame
  for (bool flip : {false, true}) {
    CAPTURE(flip);
    auto op = makeContour(3.0);
    // Less the origin, the corner (110, 60) lands on (10, 10). The tool radius of 3 then puts the
    // inside path at 13 to 27 and the outside path at 7 to 33.
    op->AddContour(square20(110, 60, -30, flip));
    REQUIRE(op->Calculate(kBox, origin, nullptr));
    CHECK_FALSE(op->IsDirty());
    const auto passes = oppasses::split(op->GetMoves());
    oppasses::checkConsistent(passes);
    // 10 mm at no more than 3 mm a step needs 4 passes, so each is 2.5 mm deep. These values are
    // exact in binary and can be compared without a tolerance.
    const std::vector<double> expected = {-2.5, -5.0, -7.5, -10.0};  // equal steps, not 3
    REQUIRE(oppasses::heights(passes) == std::vector<double>(expected));
    for (const auto& pass : passes) {
      CHECK(pass.path.First() == pass.path.Last());
      const Box3 b = CPolyline(pass.path).GetBounds();
      const double size = flip ? 26 : 14, lo = flip ? 7 : 13;
      CHECK(b.max.x - b.min.x == doctest::Approx(size).epsilon(1e-4));
      CHECK(b.max.y - b.min.y == doctest::Approx(size).epsilon(1e-4));
      CHECK(b.min.x == doctest::Approx(lo).epsilon(1e-4));
      // Sharp corners inside; outside, the corner point (7, 7) is cut round.
      double nearest = 1e9;
      // Measures how close the path's points come to the corner (lo, lo). An arc of radius 3 about
      // (10, 10) passes (7, 7) at 3 * sqrt(2) - 3, about 1.24 mm, so 0.8 tells it from a sharp
      // corner, which has a point right there.
      for (const Pointf& p : pass.path.m_points) nearest = std::min(nearest, std::hypot(p.x - lo, p.y - lo));
      if (flip)
        CHECK(nearest > 0.8);
      else
        CHECK(nearest < 1e-3);
    }
  }
}

TEST_CASE("contour passes: equal steps to the loop's height, loop by loop") {
  struct Case {
    double stepdown;  // NaN: never set
    std::vector<double> heights;
  };
  const double unset = std::numeric_limits<double>::quiet_NaN();
  // A step of 5 divides the 10 mm exactly and must not add a third pass. A stepdown that is unset,
  // or larger than the depth, gives one pass at the full depth.
  const Case cases[] = {{3.0, {-2.5, -5, -7.5, -10}}, {5.0, {-5, -10}}, {unset, {-10}}, {20.0, {-10}}};
  for (const Case& c : cases) {
    CAPTURE(c.stepdown);
    auto op = makeContour(c.stepdown);
    op->AddContour(square20(0, 0, -10, false));
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto z = oppasses::heights(oppasses::split(op->GetMoves()));
    REQUIRE(z.size() == c.heights.size());
    for (size_t i = 0; i < z.size(); ++i) CHECK(z[i] == doctest::Approx(c.heights[i]));
  }

  // Two contours, two passes each: the first loop at both depths, then the second.
  auto op = makeContour(5.0);
  op->AddContour(square20(0, 0, -10, false));
  op->AddContour(square20(40, 0, -6, false));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  const auto passes = oppasses::split(op->GetMoves());
  REQUIRE(passes.size() == 4u);
  // The second loop is 6 mm deep, so a 5 mm limit gives two steps of 3. The lowest x, 3 or 43,
  // tells which loop a pass belongs to.
  const double zs[] = {-5, -10, -3, -6};
  const double xs[] = {3, 3, 43, 43};
  for (size_t i = 0; i < 4; ++i) {
    CHECK(passes[i].plungeZ == doctest::Approx(zs[i]));
    CHECK(CPolyline(passes[i].path).GetBounds().min.x == doctest::Approx(xs[i]).epsilon(1e-4));
  }
}

TEST_CASE("contour: a contour narrower than the tool, an empty tool, and refused stepdowns") {
  // A 6 mm tool has no room in a 4 mm wide loop. That counts as a success with no moves, not as an
  // error.
  auto narrow = makeContour(2.0);
  narrow->AddContour(CContourRef(rectangle(0, 0, 4, 30, -5)));
  CHECK(narrow->Calculate(kBox, Point(0, 0, 0), nullptr));
  CHECK(narrow->GetMoveCount() == 0);

  auto keepsTool = std::make_shared<tvOpContour>();
  keepsTool->SetTool(nullptr);  // an empty tool is ignored
  REQUIRE(keepsTool->GetTool());
  CHECK(keepsTool->GetTool()->GetToolNumber() == 102);

  for (double bad : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    CAPTURE(bad);
    auto op = makeContour(1.0);
    // Set here and not through makeContour, which would skip the NaN and leave the stepdown unset,
    // a valid state.
    op->SetStepdown(Dimension(1, bad));
    op->AddContour(square20(0, 0, -10, false));
    try {
      op->Calculate(kBox, Point(0, 0, 0), nullptr);
      // FAIL throws a type of doctest's own, so the handler below does not swallow it.
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find("stepdown") != std::string::npos);
    }
    CHECK(op->IsDirty());
  }
}

TEST_CASE("contour keeps every parameter through JSON and recomputes the same moves") {
  auto op = makeContour(2.5);
  // Unit 0 is inches and 1 is millimetres. The rate has to come back as 40 * 25.4 = 1016 mm
  // whichever unit is stored.
  op->SetFeedrate(Dimension(0, 40));
  op->SetPlungerate(Dimension(1, 150));
  op->SetTolerance(Dimension(1, 0.02));
  op->SetRpm(16000);
  op->SetEntryAngle(4);
  op->SetDescription(L"Outline");
  op->AddContour(square20(0, 0, -10, true));
  op->AddContour(square20(40, 0, -6, false));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));

  const json_value json = op->ToJSON();
  auto back = std::dynamic_pointer_cast<tvOpContour>(CMachineOp::CreateFromJSON(json));
  REQUIRE(back);
  CHECK(back->GetStepdown().ToMM() == doctest::Approx(2.5));
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(40 * 25.4));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(150));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetRpm() == 16000);
  CHECK(back->GetEntryAngle() == 4);
  CHECK(back->GetDescription() == L"Outline");
  REQUIRE(back->GetContours().size() == 2u);
  CHECK(back->GetContours()[0].GetFlip());
  CHECK_FALSE(back->GetContours()[1].GetFlip());
  REQUIRE(back->Calculate(kBox, Point(0, 0, 0), nullptr));
  RecordingOutput first, second;
  REQUIRE(op->Output(&first, nullptr));
  REQUIRE(back->Output(&second, nullptr));
  CHECK(first.calls == second.calls);
  CHECK(first.calls.front() == "Comment Contour");

  // Reading replaces the contours the operation holds.
  auto other = makeContour(1.0);
  // Three contours are put in before reading two, so appending would show up as five.
  other->AddContour(square20(0, 0, 0, false));
  other->AddContour(square20(0, 0, 0, false));
  other->AddContour(square20(0, 0, 0, false));
  CHECK(other->FromJSON(json));
  CHECK(other->GetContours().size() == 2u);

  // A stepdown never set survives the round trip as not set.
  auto unset = std::make_shared<tvOpContour>();
  auto unsetBack = std::dynamic_pointer_cast<tvOpContour>(CMachineOp::CreateFromJSON(unset->ToJSON()));
  REQUIRE(unsetBack);
  CHECK_FALSE(unsetBack->GetStepdown().IsSet());
}

TEST_CASE("contour: defaults, registry and dirty rules") {
  auto op = std::dynamic_pointer_cast<tvOpContour>(CMachineOp::CreateByType("contour"));
  REQUIRE(op);
  CHECK(op->GetDisplayName() == L"Contour");
  CHECK(op->GetDefaultsKey() == "contourDefaults");
  CHECK(op->GetRpm() == 5000);
  CHECK(op->GetFeedrate().IsInch());
  CHECK(op->GetFeedrate().Value() == 1.0);
  CHECK_FALSE(op->GetStepdown().IsSet());
  CHECK(op->GetStepover().Value() == 0);  // no stepover of its own
  REQUIRE(op->GetTool());
  CHECK(op->GetTool()->GetToolNumber() == 102);

  op->AddContour(square20(0, 0, -5, false));
  // Clears the dirty flag first, so that the checks below show which setters raise it: a feed rate
  // leaves the path as it is, a stepdown does not.
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  op->SetFeedrate(Dimension(1, 100));
  CHECK_FALSE(op->IsDirty());
  op->SetStepdown(Dimension(1, 1));
  CHECK(op->IsDirty());
  auto clone = std::dynamic_pointer_cast<tvOpContour>(op->Clone());
  REQUIRE(clone);
  // A clone takes the contours along but not the calculated moves, so it has to be calculated
  // before it can cut.
  CHECK(clone->GetMoveCount() == 0);
  CHECK(clone->GetContours().size() == 1u);
}
