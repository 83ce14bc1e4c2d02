/*
 * Checks how tvOpDrilling orders its holes, moves them into the setup's frame, drops those outside
 * the machining region and warns when the tool is wider than the hole. Holes go in through
 * AddLocation in model coordinates; after Calculate, drilled() reads them back from the moves in
 * drilling order and setup coordinates. The ordering is also tested directly on random points
 * through orderDrillLocations. Other tests cover the written output, the JSON round trip and the
 * rules for names, defaults and the dirty flag.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "ExactLoops.h"
#include "RecordingOutput.h"
#include "camlib/MachineRegion.h"
#include "camlib/OpDrilling.h"
#include "camlib/Tool.h"
#include "tv/progress.h"

namespace {

// A position and the height of the hole's bottom. It serves both for the model coordinates given
// and for the setup coordinates read back.
struct Hole {
  double x, y, z;
};

// The holes in the order they are drilled, read back from the moves, which
// must come in threes: XY rapid, drill, retract.
std::vector<Hole> drilled(const tvOpDrilling& op) {
  std::vector<Hole> holes;
  const MoveList& moves = op.GetMoves();
  // The loop below reads moves[i + 2], so a count that is not a multiple of three has to stop the
  // test here.
  REQUIRE(moves.size() % 3 == 0);
  for (size_t i = 0; i < moves.size(); i += 3) {
    auto rapid = std::dynamic_pointer_cast<CXYRapidMove>(moves[i]);
    auto drill = std::dynamic_pointer_cast<CDrillMove>(moves[i + 1]);
    auto retract = std::dynamic_pointer_cast<CRetractMove>(moves[i + 2]);
    REQUIRE(rapid);
    REQUIRE(drill);
    REQUIRE(retract);
    holes.push_back({rapid->GetTarget().x, rapid->GetTarget().y, drill->GetZ()});
  }
  return holes;
}

// The holes are added without a diameter, so the check of the tool against the hole size does not
// apply to them.
std::shared_ptr<tvOpDrilling> makeDrilling(const std::vector<Hole>& holes) {
  auto op = std::make_shared<tvOpDrilling>();
  op->SetTool(makeEndMillMM(5, 3, 20, 3, 50, 2));
  for (const Hole& h : holes) op->AddLocation(h.x, h.y, h.z);
  return op;
}

// The tests vary the region and the origin; the other arguments stay null or a default box. With a
// null region no hole is dropped.
bool calculate(tvOpDrilling& op, MachineRegion* region, Point origin = Point(0, 0, 0)) {
  return op.Calculate(nullptr, nullptr, Box3(), region, origin, nullptr);
}

// The corners are in the setup's frame, the same one the holes are in once the origin is taken
// off. The first point is repeated at the end to close the loop.
MachineRegion squareRegion(double x0, double y0, double x1, double y1) {
  CPolylinef loop;
  loop.Add(Pointf(Point(x0, y0, 0)));
  loop.Add(Pointf(Point(x1, y0, 0)));
  loop.Add(Pointf(Point(x1, y1, 0)));
  loop.Add(Pointf(Point(x0, y1, 0)));
  loop.Add(Pointf(Point(x0, y0, 0)));
  return MachineRegion(std::vector<CPolylinef>{loop});
}

}  // namespace

TEST_CASE("drilling order: the first hole, then nearest neighbours") {
  struct Case {
    const char* name;
    std::vector<Hole> given, expected;
  };
  // In the square, (10, 0) and (0, 10) are both 10 from the start, and the one given first wins.
  // From (10, 0) the hole at (10, 10) is 10 away and (0, 10) is 14.1, so the path goes round the
  // square.
  const Case cases[] = {
      {"square: equal distances never swap",
       {{0, 0, -5}, {10, 0, -5}, {0, 10, -5}, {10, 10, -5}},
       {{0, 0, -5}, {10, 0, -5}, {10, 10, -5}, {0, 10, -5}}},
      {"a lower hole not to the right comes first", {{5, 5, -1}, {0, 0, -2}}, {{0, 0, -2}, {5, 5, -1}}},
      {"a hole to the right at the same height does not", {{0, 5, -1}, {3, 5, -1}}, {{0, 5, -1}, {3, 5, -1}}},
      {"a row in mixed order starts at its first hole (no hole is lower)",
       {{30, 0, -1}, {10, 0, -1}, {20, 0, -1}, {0, 0, -1}},
       {{30, 0, -1}, {20, 0, -1}, {10, 0, -1}, {0, 0, -1}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = makeDrilling(c.given);
    REQUIRE(calculate(*op, nullptr));
    CHECK_FALSE(op->IsDirty());
    const auto holes = drilled(*op);
    REQUIRE(holes.size() == c.expected.size());
    for (size_t i = 0; i < holes.size(); ++i) {
      CHECK(holes[i].x == c.expected[i].x);
      CHECK(holes[i].y == c.expected[i].y);
      CHECK(holes[i].z == c.expected[i].z);
    }
  }
}

TEST_CASE("drilling order: every next hole is a nearest one among those left") {
  // A fixed seed keeps the points the same from run to run with a given C library, so a failure
  // can be repeated.
  std::srand(7);
  std::vector<Point> points;
  // With 200 points on a 100 by 100 grid of whole numbers, equal distances are common and two
  // points may coincide. The permutation check below counts such duplicates, so losing one would
  // fail.
  for (int i = 0; i < 200; ++i) points.emplace_back(std::rand() % 100, std::rand() % 100, 0);
  std::vector<Point> ordered = points;
  orderDrillLocations(ordered);
  REQUIRE(ordered.size() == points.size());
  CHECK(std::is_permutation(ordered.begin(), ordered.end(), points.begin(), points.end(),
                            [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }));
  for (size_t k = 1; k < ordered.size(); ++k) {
    const double d = std::hypot(ordered[k].x - ordered[k - 1].x, ordered[k].y - ordered[k - 1].y);
    // No hole still to be drilled may be nearer to the previous one than the hole chosen. Ties are
    // allowed, so the test does not fix which of two equally near holes comes first.
    for (size_t l = k + 1; l < ordered.size(); ++l)
      CHECK(std::hypot(ordered[l].x - ordered[k - 1].x, ordered[l].y - ordered[k - 1].y) >= d);
  }
}

TEST_CASE("drilling: the setup frame and the machining region") {
  // With the origin at (100, 50, -20), a hole at (110, 60) down to -25 is
  // drilled at (10, 10) down to -5; one outside the region is dropped.
  auto op = makeDrilling({{110, 60, -25}, {300, 60, -25}});
  // Given in the setup's frame: the hole at x 300 becomes 200 there, well beyond the edge at 50.
  MachineRegion region = squareRegion(0, 0, 50, 50);
  REQUIRE(calculate(*op, &region, Point(100, 50, -20)));
  const auto holes = drilled(*op);
  REQUIRE(holes.size() == 1u);
  CHECK(holes[0].x == 10);
  CHECK(holes[0].y == 10);
  CHECK(holes[0].z == -5);

  // No hole inside: no moves, and still a success.
  auto outside = makeDrilling({{300, 60, -25}});
  CHECK(calculate(*outside, &region, Point(100, 50, -20)));
  CHECK(outside->GetMoveCount() == 0);
  RecordingOutput out;
  REQUIRE(outside->Output(&out, nullptr));
  // The operation's comment is still written when there is nothing to drill.
  CHECK(out.calls == std::vector<std::string>{"Comment Drilling"});

  // No locations at all.
  tvOpDrilling empty;
  CHECK(calculate(empty, &region));
  CHECK(empty.GetMoveCount() == 0);
}

TEST_CASE("drilling writes a rapid, a plunge to the hole bottom and a retract per hole") {
  auto op = makeDrilling({{0, 0, -4}, {10, 0, -6}});
  REQUIRE(calculate(*op, nullptr));
  RecordingOutput out;
  REQUIRE(op->Output(&out, nullptr));
  const std::vector<std::string> expected = {"Comment Drilling", "XYRapid (0,0,0)",  "Plunge -4", "Retract",
                                             "XYRapid (10,0,0)", "Plunge -6", "Retract"};
  CHECK(out.calls == expected);
  // The flag changes the heading of the output, and Output has to work with the moves already
  // calculated.
  op->SetSpotDrill(true);
  RecordingOutput spot;
  REQUIRE(op->Output(&spot, nullptr));
  CHECK(spot.calls.front() == "Comment Spot Drilling");
}

TEST_CASE("drilling keeps its holes, spot flag and parameters through JSON") {
  auto op = makeDrilling({{5, 5, -3}, {0, 0, -2.5}, {20, 5, -10}});
  op->SetSpotDrill(true);
  op->SetPlungerate(Dimension(1, 120));
  op->SetTolerance(Dimension(1, 0.02));
  op->SetRpm(9000);
  // Switched off so that a value other than the usual one has to survive the round trip.
  op->SetEnabled(false);
  op->SetDescription(L"Holes");
  REQUIRE(calculate(*op, nullptr));

  auto back = std::dynamic_pointer_cast<tvOpDrilling>(CMachineOp::CreateFromJSON(op->ToJSON()));
  REQUIRE(back);
  CHECK(back->IsSpotDrill());
  // Only the plunge rate was set above, yet the feed rate has to read back as 120 too.
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(120));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(120));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetRpm() == 9000);
  CHECK_FALSE(back->IsEnabled());
  CHECK(back->GetDescription() == L"Holes");
  REQUIRE(back->GetTool());
  CHECK(back->GetTool()->GetToolNumber() == 5);
  REQUIRE(back->GetLocations().size() == 3u);
  // Compared index by index and without a tolerance: the list must keep its order, and the
  // coordinates must pass through JSON unchanged.
  for (size_t i = 0; i < 3; ++i) {
    CHECK(back->GetLocations()[i].centre.x == op->GetLocations()[i].centre.x);
    CHECK(back->GetLocations()[i].centre.y == op->GetLocations()[i].centre.y);
    CHECK(back->GetLocations()[i].z == op->GetLocations()[i].z);
  }
  REQUIRE(calculate(*back, nullptr));
  // Both are switched on again, so that the comparison does not depend on what a disabled
  // operation writes.
  op->SetEnabled(true);
  back->SetEnabled(true);
  RecordingOutput first, second;
  REQUIRE(op->Output(&first, nullptr));
  REQUIRE(back->Output(&second, nullptr));
  CHECK(first.calls == second.calls);
}

TEST_CASE("drilling: display names, defaults and registry") {
  auto op = std::dynamic_pointer_cast<tvOpDrilling>(CMachineOp::CreateByType("drilling"));
  REQUIRE(op);
  CHECK_FALSE(op->GetTool());
  CHECK(op->GetDisplayName() == L"Drill");  // no tool: no crash
  CHECK(op->GetDefaultsKey() == "drillingDefaults");
  CHECK(op->GetRpm() == 5000);
  CHECK(op->GetFeedrate().IsInch());
  CHECK(op->GetFeedrate().Value() == 1.0);
  CHECK_FALSE(op->UsesModelGeometry());

  auto tool = makeEndMillMM(7, 6.35, 20, 6.35, 50, 2);
  tool->SetRpm(4000);
  op->SetTool(tool);
  // Taking a tool also takes its spindle speed, in place of the 5000 the operation started with.
  CHECK(op->GetRpm() == 4000);
  CHECK(op->GetDisplayName() == L"6.350 Drill");
  op->SetSpotDrill(true);
  // The spot flag wins over the tool, so the diameter is left out of the name.
  CHECK(op->GetDisplayName() == L"Spot Drill");
  op->SetTool(nullptr);  // an empty tool is stored
  CHECK_FALSE(op->GetTool());

  // Succeeds without a tool or a hole, and clears the dirty flag for the checks that follow.
  REQUIRE(calculate(*op, nullptr));
  op->SetFeedrate(Dimension(1, 50));
  CHECK_FALSE(op->IsDirty());
  op->AddLocation(1, 2, -3);
  CHECK(op->IsDirty());
}

TEST_CASE("drilling names the holes the tool is wider than, from program zero") {
  using namespace exactloops;
  // Holes 3 mm across, tops at z 0, drilled 5 mm deep (a V tool 1 or 2 mm);
  // the tolerance is 0.0254 mm.
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double depth;
    double past;  // mm past the wall; 0 for no warning
  };
  // The excess is the tool's radius where it meets the hole's top, less the hole's radius of 1.5.
  // A flat 3.175 gives 1.5875 - 1.5 = 0.0875, while a flat 3.04 gives 0.02, below the tolerance. A
  // 90 degree V widens in radius as fast as it goes deeper, so it fits at 1 mm and is about half a
  // millimetre too wide at 2 mm.
  const std::vector<Case> cases = {
      {"flat 6", flat6(), 5, 1.5},
      {"flat 3.175", makeEndMillMM(6, 3.175, 20, 3.175, 50, 2), 5, 0.0875},
      {"flat 3", makeEndMillMM(7, 3, 20, 3, 50, 2), 5, 0},
      {"flat 3.04, within the tolerance", makeEndMillMM(8, 3.04, 20, 3.04, 50, 2), 5, 0},
      {"ball 6", ball6(), 5, 1.5},
      {"bull nose 6", bull6(), 5, 1.5},
      {"V 90, 1 mm deep", vee90(), 1, 0},
      {"V 90, 2 mm deep", vee90(), 2, 0.5125},
  };
  // Shifts the holes at x 20 and 40, y 10 to (30, 5) and (50, 5), the positions the warning has to
  // give.
  const Point origin(-10, 5, -20);
  for (const Case& k : cases) {
    CAPTURE(std::string(k.name));
    auto op = std::make_shared<tvOpDrilling>();
    op->SetTool(k.tool);
    // The last two values are the hole's diameter and the height of its top.
    op->AddLocation(20, 10, -k.depth, 3, 0);
    op->AddLocation(40, 10, -k.depth, 3, 0);
    op->AddLocation(60, 10, -k.depth);               // size not known: not checked
    op->AddLocation(500, 10, -k.depth, 3, 0);        // outside the region: not drilled
    MachineRegion region = squareRegion(0, -20, 100, 50);
    REQUIRE(calculate(*op, &region, origin));
    if (k.past == 0) {
      CHECK(op->GetWarnings().empty());
      continue;
    }
    // Two holes with the same size and fault share a single warning. The text searched for below
    // runs from the size to the colon after the last position, so a third hole in the list would
    // break the match.
    REQUIRE(op->GetWarnings().size() == 1u);
    const std::string text = op->GetWarnings()[0];
    CAPTURE(text);
    CHECK(text.find(fmt::format("{:.3f} mm past", k.past)) != std::string::npos);
    // Named where the program drills them, and only those.
    CHECK(text.find("the 3.000 mm holes at (30.000, 5.000), (50.000, 5.000):") != std::string::npos);
    // Ties the warning to the program: a position it names must be one that the moves really
    // drill.
    const std::vector<Hole> holes = drilled(*op);
    CHECK(std::any_of(holes.begin(), holes.end(), [](const Hole& h) { return h.x == 30 && h.y == 5; }));
    // Warnings belong to one calculation and must go when its result is discarded.
    op->Invalidate();
    CHECK(op->GetWarnings().empty());
  }
}

TEST_CASE("drilling keeps each hole's size through the job file") {
  auto op = std::make_shared<tvOpDrilling>();
  op->AddLocation(1, 2, -3, 4.5, 0.5);
  // Added without a size, which has to read back as diameter 0, the mark for a hole that is not
  // checked.
  op->AddLocation(6, 7, -8);
  auto back = std::make_shared<tvOpDrilling>();
  back->FromJSON(op->ToJSON());
  REQUIRE(back->GetLocations().size() == 2u);
  CHECK(back->GetLocations()[0].diameter == 4.5);
  CHECK(back->GetLocations()[0].top == 0.5);
  CHECK(back->GetLocations()[1].diameter == 0);
}
