/*
 * Exercises the pocket operation by calculating tool moves for simple rectangles and measuring
 * what comes out. The cutting tests share one route: an operation is built with a 6 mm end mill,
 * contours are added, Calculate fills the moves, and oppasses::split turns those into passes, each
 * with a plunge height and an XY path. Geometry is then judged from the passes alone, by depth, by
 * clearance from the walls and by coverage of the floor. The remaining tests cover cancelled and
 * refused input, the trip through JSON, the defaults and the dirty flag.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "OpPasses.h"
#include "RecordingOutput.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using oppasses::box;
using oppasses::rectangle;

namespace {

// Unit 1 in Dimension is millimetres: the JSON test reads the same numbers back through ToMM.
// Contours are left to the caller, and the 6 mm cutter is where the 3 mm clearances below come
// from.
std::shared_ptr<tvOpPocket> makePocket(double stepdown, double stepover) {
  auto op = std::make_shared<tvOpPocket>();
  op->SetTool(makeEndMillMM(2, 6, 20, 6, 50, 2));
  op->SetStepdown(Dimension(1, stepdown));
  op->SetStepover(Dimension(1, stepover));
  return op;
}

// Z is zeroed on both ends of each segment, so this is a plan distance that ignores depth. With no
// segment to measure it returns 1e300, which fails any upper limit.
double distanceToPaths(const std::vector<oppasses::Pass>& passes, const Point& p) {
  double best = 1e300;
  for (const auto& pass : passes)
    for (int i = 1; i < pass.path.Size(); ++i)
      best = std::min(best, distanceToSegmentXY(Point(pass.path[i - 1].x, pass.path[i - 1].y, 0),
                                                Point(pass.path[i].x, pass.path[i].y, 0), p));
  return best;
}

// XY distance from p to the outline of an axis-aligned square.
double distanceToSquare(double x0, double y0, double x1, double y1, const Point& p) {
  // Each term is zero while p lies between the two sides on that axis. For the square 25..35 and p
  // = (22, 30), dx is 3 and dy is 0, giving 3.
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({y0 - p.y, 0.0, p.y - y1});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  // Inside, the distance to the nearest side is positive too, so (30, 30) gives 5. Callers must
  // test for the inside separately.
  return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

// Already in setup coordinates: the origin passed to Calculate shifts the contours, not this box.
// Its top at 0 is where the depths start.
const Box3 kBox = box(-10, -10, -20, 110, 110, 0);

}  // namespace

TEST_CASE("pocket with an island: the tool stays off the walls and clears the rest") {
  // Model coordinates; the setup origin moves them to 0..60 with the island at 25..35.
  const Point origin(100, 50, -20);
  auto op = makePocket(2.5, 3.0);
  // The origin's Z is subtracted as well: -26 - (-20) = -6, a depth of 6. A stepdown of 2.5 then
  // needs three steps, of 2 each.
  op->AddContour(CContourRef(rectangle(100, 50, 160, 110, -26)));
  op->AddContour(CContourRef(rectangle(125, 75, 135, 85, -26)));
  REQUIRE(op->Calculate(kBox, origin, nullptr));
  CHECK_FALSE(op->IsDirty());
  const auto passes = oppasses::split(op->GetMoves());
  oppasses::checkConsistent(passes);
  REQUIRE_FALSE(passes.empty());
  // The loop below reads i + 1 and i + 2, so an incomplete group of three must stop the test here.
  REQUIRE(passes.size() % 3 == 0);
  // Every path at -2, -4 and -6 (equal steps to the contours' lowest point), top first.
  for (size_t i = 0; i < passes.size(); i += 3) {
    CHECK(passes[i].plungeZ == doctest::Approx(-2));
    CHECK(passes[i + 1].plungeZ == doctest::Approx(-4));
    CHECK(passes[i + 2].plungeZ == doctest::Approx(-6));
    for (int j = 0; j < passes[i].path.Size(); ++j) {
      CHECK(passes[i + 1].path[j].x == passes[i].path[j].x);
      CHECK(passes[i + 2].path[j].y == passes[i].path[j].y);
    }
  }
  // The tool centre keeps its radius from the walls and from the island.
  for (const auto& pass : passes) {
    for (const Pointf& q : pass.path.m_points) {
      const Point p(q.x, q.y, 0);
      CHECK(p.x >= 3 - 0.01);
      CHECK(p.x <= 57 + 0.01);
      CHECK(p.y >= 3 - 0.01);
      CHECK(p.y <= 57 + 0.01);
      CHECK(distanceToSquare(25, 25, 35, 35, p) >= 3 - 0.01);
      // A point deep in the island would pass the distance check above, hence this separate one.
      const bool insideIsland = p.x > 25 && p.x < 35 && p.y > 25 && p.y < 35;
      CHECK_FALSE(insideIsland);
    }
  }
  // Every spot the tool centre may reach is within a tool radius of a path.
  int sampled = 0;
  // 37 positions on each axis give 1369 points, of which 117 fall on the island or within 3 mm of
  // it, leaving 1252.
  for (double x = 3; x <= 57; x += 1.5) {
    for (double y = 3; y <= 57; y += 1.5) {
      const Point p(x, y, 0);
      const bool island = x > 25 && x < 35 && y > 25 && y < 35;
      if (island || distanceToSquare(25, 25, 35, 35, p) < 3) continue;
      ++sampled;
      CAPTURE(x);
      CAPTURE(y);
      CHECK(distanceToPaths(passes, p) <= 3.0 + 0.01);
    }
  }
  // Guards against a skip condition that drops nearly everything and lets the coverage check pass
  // on too few points.
  CHECK(sampled > 1000);
}

TEST_CASE("pocket depth range: the box top down to the lowest contour, never below the box") {
  struct Case {
    const char* name;
    double boxBottom;
    double zA, zB;
    std::vector<double> heights;
  };
  // The lowest contour sets the depth for both squares: with -3 and -8, the one at -3 is also cut
  // to -8, in four steps of 2 because 8 / 2.5 is 3.2.
  const Case cases[] = {
      {"contour at -6", -20, -6, -6, {-2, -4, -6}},
      {"box bottom at -4", -4, -6, -6, {-2, -4}},
      {"contours at -3 and -8", -20, -3, -8, {-2, -4, -6, -8}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = makePocket(2.5, 3.0);
    op->AddContour(CContourRef(rectangle(0, 0, 30, 30, c.zA)));
    op->AddContour(CContourRef(rectangle(50, 0, 80, 30, c.zB)));
    REQUIRE(op->Calculate(box(-10, -10, c.boxBottom, 110, 110, 0), Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    REQUIRE_FALSE(passes.empty());
    REQUIRE(passes.size() % c.heights.size() == 0);
    // The squares span X 0..30 and 50..80, so 40 lies in the gap and tells which one a pass starts
    // in.
    bool leftSquare = false, rightSquare = false;
    for (size_t i = 0; i < passes.size(); ++i) {
      // The heights of one path follow each other, top first, so the index modulo their count
      // gives the expected one.
      CHECK(passes[i].plungeZ == doctest::Approx(c.heights[i % c.heights.size()]).epsilon(1e-6));
      (passes[i].rapid.x < 40 ? leftSquare : rightSquare) = true;
    }
    CHECK(leftSquare);
    CHECK(rightSquare);
  }
}

TEST_CASE("pocket: cancelled, too small, no tool and refused steps") {
  auto cancelled = makePocket(2.0, 3.0);
  cancelled->AddContour(CContourRef(rectangle(0, 0, 30, 30, -4)));
  auto progress = std::make_shared<tv::progress>();
  progress->Cancel();
  CHECK_FALSE(cancelled->Calculate(kBox, Point(0, 0, 0), progress));
  CHECK(cancelled->IsDirty());
  CHECK(cancelled->GetMoveCount() == 0);

  auto small = makePocket(2.0, 3.0);
  // A 6 mm cutter leaves its centre no room in a 5 mm square. That counts as success with no
  // moves, unlike cancelling.
  small->AddContour(CContourRef(rectangle(0, 0, 5, 5, -4)));
  CHECK(small->Calculate(kBox, Point(0, 0, 0), nullptr));
  CHECK(small->GetMoveCount() == 0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double stepdown, stepover;
    const char* word;
  };
  // NaN needs its own rows because it compares false with everything, so a plain "<= 0" test would
  // not catch it.
  const Case cases[] = {{0, 3, "stepdown"}, {-1, 3, "stepdown"}, {nan, 3, "stepdown"},
                        {2, 0, "stepover"}, {2, -3, "stepover"}, {2, nan, "stepover"}};
  for (const Case& c : cases) {
    CAPTURE(c.stepdown);
    CAPTURE(c.stepover);
    auto op = makePocket(c.stepdown, c.stepover);
    op->AddContour(CContourRef(rectangle(0, 0, 30, 30, -4)));
    try {
      op->Calculate(kBox, Point(0, 0, 0), nullptr);
      // FAIL throws doctest's own exception type, so the handler below does not swallow it.
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find(c.word) != std::string::npos);
    }
    CHECK(op->IsDirty());
  }
}

TEST_CASE("pocket keeps every parameter through JSON and recomputes the same moves") {
  auto op = makePocket(1.0, 3.0);
  op->SetFeedrate(Dimension(1, 900));
  op->SetPlungerate(Dimension(1, 200));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetRpm(18000);
  op->SetEntryAngle(2);
  op->AddContour(CContourRef(rectangle(0, 0, 30, 20, -3)));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));

  // The cast yields null if the JSON brings back another type of operation, and the next line
  // stops the test.
  auto back = std::dynamic_pointer_cast<tvOpPocket>(CMachineOp::CreateFromJSON(op->ToJSON()));
  REQUIRE(back);
  CHECK(back->GetStepdown().ToMM() == doctest::Approx(1.0));
  CHECK(back->GetStepover().ToMM() == doctest::Approx(3.0));
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(900));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(200));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.01));
  CHECK(back->GetRpm() == 18000);
  CHECK(back->GetEntryAngle() == 2);
  REQUIRE(back->GetContours().size() == 1u);
  REQUIRE(back->Calculate(kBox, Point(0, 0, 0), nullptr));
  // The pocketing orders its paths with rand(): compare the passes as a set.
  auto key = [](const oppasses::Pass& p) {
    // The key holds the depth and every point in order, so two passes match only with the same
    // start and direction.
    std::string k = RecordingOutput::Num(p.plungeZ);
    for (const Pointf& q : p.path.m_points) k += " " + RecordingOutput::Num(q.x) + "," + RecordingOutput::Num(q.y);
    return k;
  };
  // A multiset also counts repeats, so a pass that is lost or doubled shows up.
  std::multiset<std::string> a, b;
  for (const auto& p : oppasses::split(op->GetMoves())) a.insert(key(p));
  for (const auto& p : oppasses::split(back->GetMoves())) b.insert(key(p));
  CHECK(a == b);
  RecordingOutput out;
  REQUIRE(back->Output(&out, nullptr));
  CHECK(out.calls.front() == "Comment pocket");

  // An older object: one value under "stepdown" for both steps.
  json_value old = json_value::MakeObject();
  old["stepdown"] = json_value::MakeDouble(3.0);
  tvOpPocket fresh;
  // Every other key is absent, and loading must still succeed.
  CHECK(fresh.FromJSON(old));
  CHECK(fresh.GetStepdown().ToMM() == 3.0);
  CHECK(fresh.GetStepover().ToMM() == 3.0);
}

TEST_CASE("pocket: defaults, registry and dirty rules") {
  auto op = std::dynamic_pointer_cast<tvOpPocket>(CMachineOp::CreateByType("pocket"));
  REQUIRE(op);
  CHECK(op->GetDisplayName() == L"Pocket");
  CHECK(op->GetDefaultsKey() == "pocketDefaults");
  CHECK(op->GetRpm() == 1000);
  int32_t rpm = 0;
  CHECK(op->ToJSON().Find("rpm").GetInt(rpm));
  CHECK(rpm == 1000);
  CHECK(op->GetStepover().IsInch());
  CHECK(op->GetStepover().Value() == 0.1);
  // An unset stepdown is not refused as zero is: Calculate below has to succeed with it.
  CHECK_FALSE(op->GetStepdown().IsSet());

  op->AddContour(CContourRef(rectangle(0, 0, 30, 30, -2)));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  CHECK_FALSE(op->IsDirty());
  // 2 mm differs from the default 0.1 inch (2.54 mm), so this is a real change after a finished
  // calculation.
  op->SetStepover(Dimension(1, 2.0));
  CHECK(op->IsDirty());
}
