// Parallel finishing: raster sampling, pass directions, the slope and top
// limits, piece cutting, the stored form and the calculation's contract.
#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

#include "FinishingFixtures.h"
#include "RecordingOutput.h"
#include "camlib/Tool.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using namespace finishtest;

namespace {

// A pass of points at the given heights, one millimetre apart along X; each
// point lies on a level surface unless a slope value is given.
struct PassPoint {
  double x, z;
  // The slope value is the cosine of the surface's angle from level: 1 is flat, about 0.707 is 45
  // degrees, and smaller is steeper.
  double slope = 1.0;
  bool flag23 = false;
  // Leaves the slope value unwritten, which is a different state from a stored 1.0.
  bool slopeUnset = false;
};

struct PassFixture {
  // Holds the points that the pass refers to by pointer. It is declared first so that it is
  // destroyed after the pass.
  tv::cl_point_heap heap;
  tv::cl_path pass;
  explicit PassFixture(const std::vector<PassPoint>& points) {
    for (const PassPoint& pp : points) {
      tv::cl_point p(Point(pp.x, 0, pp.z));
      // Written for both true and false, so the outcome does not depend on the state a new point
      // starts in.
      p.SetFlag23(pp.flag23);
      if (!pp.slopeUnset) p.SetPackedValue(pp.slope);
      pass.push_back(tv::copyHeapPoint(heap, p));
    }
  }
  // One entry per point in pass order, so a test can compare the whole pattern at once and a
  // failure shows which point differs.
  std::vector<bool> Marks() const {
    std::vector<bool> marks;
    for (const tv::cl_point* p : pass) marks.push_back(p->GetFinishMark());
    return marks;
  }
};

// Operation over a model, computed with region (0,0)-(20,20) and the box.
struct Run {
  std::shared_ptr<tv::cl_geometry> geometry;
  Box3 box;
  // Keeps its default when a Run is built from geometry and box alone, as the tests do. The plates
  // reach 5 beyond it, so border passes still have a surface below them.
  MachineRegion region = rectangleRegion(0, 0, 20, 20);

  bool Calculate(tvOpParallelFinish& op, std::shared_ptr<tv::progress> progress = nullptr) {
    return op.Calculate(geometry, nullptr, box, &region, Point(0, 0, 0), progress);
  }
};

// Direction 0 gives passes along X, 1 along Y, and 2 both, with the X passes first.
std::shared_ptr<tvOpParallelFinish> makeOp(double stepover, int direction) {
  auto op = std::make_shared<tvOpParallelFinish>();
  op->SetTool(ballMM(3.0));
  op->SetStepover(Dimension(1, stepover));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetDirection(direction);
  return op;
}

// Segments of the feed chains longer than `length`, split by direction.
struct LongSegments {
  std::vector<size_t> alongX, alongY;  // running index of each segment
};
LongSegments longSegments(const MoveList& moves, double length) {
  LongSegments result;
  // Runs on across all chains and is not reset per chain, so an index from one chain can be
  // compared with one from another to tell which was cut first.
  size_t index = 0;
  for (const CPolyline& chain : cutChains(moves)) {
    // The index advances in the loop header, so segments skipped by "continue" are counted too and
    // the numbers keep the true cutting order.
    for (int i = 1; i < chain.Size(); ++i, ++index) {
      const Point d = chain[i] - chain[i - 1];
      // Leaves out the short links between neighbouring passes. With a stepover of 1 and a length
      // of 2, a link of 1 is ignored while a pass of 20 counts.
      if (std::hypot(d.x, d.y) <= length) continue;
      if (std::fabs(d.y) < 1e-6) result.alongX.push_back(index);
      else if (std::fabs(d.x) < 1e-6) result.alongY.push_back(index);
    }
  }
  return result;
}

}  // namespace

TEST_CASE("parallel finishing: raster polylines are sampled at the spacing") {
  tv::cl_point_heap heap;
  // The spacing is an upper limit, not a fixed step: 2.5 at spacing 1 is divided into three equal
  // parts of about 0.833, so the last point falls exactly on the line's end.
  SUBCASE("2.5 spacings get two points, at a third and two thirds") {
    CPolyline line;
    line.Add(0, 0, 0);
    line.Add(2.5, 0, 0);
    tv::cl_path pass;
    tvOpParallelFinish::SamplePolyline(line, 1.0, heap, pass);
    std::vector<double> xs;
    for (const tv::cl_point* p : pass) xs.push_back(p->x);
    // Stops the test here if the count is wrong, because the checks below index up to 3.
    REQUIRE(xs.size() == 4);
    CHECK(xs[1] == doctest::Approx(2.5 / 3));
    CHECK(xs[2] == doctest::Approx(5.0 / 3));
    CHECK(xs[3] == doctest::Approx(2.5));
  }
  SUBCASE("exactly one spacing gets none; one point gives no pass") {
    CPolyline line;
    line.Add(0, 0, 0);
    line.Add(0, 1.0, 0);
    tv::cl_path pass;
    tvOpParallelFinish::SamplePolyline(line, 1.0, heap, pass);
    // A length equal to the spacing is already fine enough, so the two end points are all there
    // is.
    CHECK(pass.size() == 2);
    CPolyline single;
    single.Add(1, 1, 0);
    tv::cl_path none;
    tvOpParallelFinish::SamplePolyline(single, 1.0, heap, none);
    // A single point spans no distance, so nothing is added, not even that point.
    CHECK(none.empty());
  }
  SUBCASE("a fresh point has flag 23 and no slope value") {
    CPolyline line;
    line.Add(0, 0, 0);
    line.Add(1, 0, 0);
    tv::cl_path pass;
    tvOpParallelFinish::SamplePolyline(line, 1.0, heap, pass);
    // MarkSteepPoints removes points in either of these states while the limit is active, so a
    // sample whose state has not been updated since is not mistaken for a level one.
    for (const tv::cl_point* p : pass) {
      CHECK(p->Flag23());
      CHECK(p->IsSlopeUnset());
    }
  }
}

TEST_CASE("parallel finishing: the slope limit marks steep points") {
  tvOpParallelFinish op;
  op.SetLimitSurfaceAngle(true);
  // The limit as a cosine, about 0.7071. The table sits just on both sides of it: 0.6971 is too
  // steep and 0.7171 is kept.
  const double c45 = std::cos(45 * 0.017453292519943295);
  // A point can fall for its own surface or for the climb leading to it. The step from x = 4 to 5
  // rises 2 over 1, about 63 degrees, and the next one 0.5 over 1, about 27 degrees.
  const std::vector<PassPoint> points = {
      {0, 0},                  // level, kept
      {1, 0, 1.0, true},       // rests on a support or on nothing: flag 23
      {2, 0, 1.0, false, true},  // no slope value
      {3, 0, c45 - 0.01},      // surface steeper than 45
      {4, 0, c45 + 0.01},      // surface just under 45
      {5, 2},                  // climbs 2 over 1: the segment is steep
      {6, 2.5},                // climbs 0.5 over 1: kept
  };
  SUBCASE("45 degrees") {
    op.SetMaxAngle(45);
    PassFixture f(points);
    op.MarkSteepPoints(f.pass);
    // The steep step marks the point it ends at, number 5, and not number 4 where it starts.
    CHECK(f.Marks() == std::vector<bool>{false, true, true, true, false, true, false});
  }
  SUBCASE("90 and -1 remove nothing, not even flag 23; off removes nothing") {
    for (double angle : {90.0, -1.0, 120.0}) {
      op.SetMaxAngle(angle);
      // The marks are stored in the points, so each angle needs new ones; marks left from an
      // earlier round would spoil the comparison.
      PassFixture f(points);
      op.MarkSteepPoints(f.pass);
      CHECK(f.Marks() == std::vector<bool>(points.size(), false));
    }
    // The angle goes back to 45 first. With the loop's last value of 120 nothing would be removed
    // anyway, and the check would say nothing about the switch.
    op.SetMaxAngle(45);
    op.SetLimitSurfaceAngle(false);
    PassFixture f(points);
    op.MarkSteepPoints(f.pass);
    CHECK(f.Marks() == std::vector<bool>(points.size(), false));
  }
  SUBCASE("0 degrees removes every slope below 1 and every change of height") {
    op.SetMaxAngle(0);
    // The cosine of 0 degrees is 1, so 0.99999 already fails. The rise of 0.001 marks the fourth
    // point, while the fifth lies level with it and stays.
    PassFixture f({{0, 0}, {1, 0, 0.99999}, {2, 0}, {3, 0.001}, {4, 0.001}});
    op.MarkSteepPoints(f.pass);
    CHECK(f.Marks() == std::vector<bool>{false, true, false, true, false});
  }
  SUBCASE("a steep first segment marks the first point") {
    op.SetMaxAngle(45);
    // The climb of 3 over 1 is about 72 degrees. No segment leads to the first point, so it is
    // judged by the one that leaves it; the third point is level with the second and is kept.
    PassFixture f({{0, 0}, {1, 3}, {2, 3}});
    op.MarkSteepPoints(f.pass);
    CHECK(f.Marks() == std::vector<bool>{true, true, false});
  }
}

TEST_CASE("parallel finishing: marked passes are cut into pieces") {
  const double spacing = 1.0;
  // Marks points by their position in the pass, standing in for MarkSteepPoints so that the
  // cutting is tested on its own.
  auto mark = [](PassFixture& f, std::initializer_list<int> indices) {
    int i = 0;
    for (tv::cl_point* p : f.pass) {
      for (int k : indices)
        if (k == i) p->SetFinishMark(true);
      ++i;
    }
  };
  SUBCASE("runs not longer than twice the spacing are dropped") {
    // 0 1 2 | 3 marked | 4 .. 9: the first run is 2 long (dropped), the second 5.
    std::vector<PassPoint> pts;
    for (int i = 0; i < 10; ++i) pts.push_back({static_cast<double>(i), 0});
    PassFixture f(pts);
    mark(f, {3});
    std::vector<tv::cl_path> pieces;
    tvOpParallelFinish::SplitAtMarks(pieces, f.pass, spacing);
    REQUIRE(pieces.size() == 1);
    // Points 4 to 9 make six; the marked point itself goes into neither run.
    CHECK(pieces[0].size() == 6);
    CHECK(pieces[0].front()->x == 4.0f);
  }
  SUBCASE("a run after a gap that starts within the spacing continues the last piece") {
    std::vector<PassPoint> first, second;
    for (int i = 0; i < 5; ++i) first.push_back({static_cast<double>(i), 0});
    // The next pass: one removed point, then a run starting 0.5 from the end.
    second.push_back({10, 0});
    for (int i = 0; i < 5; ++i) second.push_back({4.5 + i, 0});
    PassFixture a(first), b(second);
    // The removed point at the start is what makes this a run after a gap. The subcase below uses
    // the same run without it and gets two pieces.
    mark(b, {0});
    std::vector<tv::cl_path> pieces;
    tvOpParallelFinish::SplitAtMarks(pieces, a.pass, spacing);
    // The second call must get the same list, because the join looks at its last piece: that ends
    // at x = 4 and the new run starts at 4.5, within the spacing of 1.
    tvOpParallelFinish::SplitAtMarks(pieces, b.pass, spacing);
    REQUIRE(pieces.size() == 1);
    CHECK(pieces[0].size() == 10);
  }
  SUBCASE("a run at the start of a pass (no gap before it) starts a piece of its own") {
    std::vector<PassPoint> first, second;
    for (int i = 0; i < 5; ++i) first.push_back({static_cast<double>(i), 0});
    for (int i = 0; i < 5; ++i) second.push_back({4.5 + i, 0});
    // Both runs are 4 long, more than twice the spacing, so neither is dropped and the count of
    // two shows only that they were not joined.
    PassFixture a(first), b(second);
    std::vector<tv::cl_path> pieces;
    tvOpParallelFinish::SplitAtMarks(pieces, a.pass, spacing);
    tvOpParallelFinish::SplitAtMarks(pieces, b.pass, spacing);
    CHECK(pieces.size() == 2);
  }
}

TEST_CASE("parallel finishing: passes along X, along Y and both") {
  std::vector<Facet> facets;
  appendPlate(facets, -5, -5, 25, 25, 0);
  Run run{makeGeometry(facets), Box3(Point(-5, -5, -5), Point(25, 25, 5))};

  struct Case {
    int direction;
    bool wantX, wantY;
  };
  for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    CAPTURE(c.direction);
    auto op = makeOp(1.0, c.direction);
    REQUIRE(run.Calculate(*op));
    CHECK_FALSE(op->IsDirty());
    const auto points = cutPoints(op->GetMoves());
    REQUIRE(points.size() > 20);
    for (const Point& p : points) {
      CHECK(std::fabs(p.z) < 1e-4);
      CHECK(p.x >= -1e-6);
      CHECK(p.x <= 20 + 1e-6);
    }
    // Twice the stepover, so links from one pass to the next are not taken for passes in the other
    // direction.
    const LongSegments segments = longSegments(op->GetMoves(), 2.0);
    // Passes when "there are such segments" equals what the row wants, so an unwanted direction
    // fails just as a missing one does.
    CHECK(segments.alongX.empty() != c.wantX);
    CHECK(segments.alongY.empty() != c.wantY);
    // front() and back() are undefined on an empty list, and the two checks above do not stop the
    // test when they fail.
    if (c.direction == 2 && !segments.alongX.empty() && !segments.alongY.empty())
      CHECK(segments.alongX.back() < segments.alongY.front());
    // Passes one stepover apart: the heights they cover, seen across.
    if (c.direction == 0) {
      std::vector<double> ys;
      for (const CPolyline& chain : cutChains(op->GetMoves()))
        for (int i = 1; i < chain.Size(); ++i)
          if (chain[i].DistanceXY(chain[i - 1]) > 2.0) ys.push_back(chain[i].y);
      // Sorting has to come first, because unique only merges neighbours and one pass may supply
      // several segments with the same y.
      std::sort(ys.begin(), ys.end());
      ys.erase(std::unique(ys.begin(), ys.end(), [](double a, double b) { return std::fabs(a - b) < 1e-4; }),
               ys.end());
      // Over a width of 20 at stepover 1 there are 19 lines strictly inside the region, so the
      // count holds whether or not its two edges get a pass.
      REQUIRE(ys.size() >= 19);
      for (size_t i = 1; i < ys.size(); ++i) CHECK(ys[i] - ys[i - 1] == doctest::Approx(1.0).epsilon(1e-4));
    }
  }
}

TEST_CASE("parallel finishing: the slope limit keeps the passes off steep surfaces") {
  // Plate at 0, a 60 degree slope from x = 8 to 10, a plateau beyond. A 3 mm
  // ball touches the slope itself with its tip between x = 6.70 and 8.70;
  // beyond that it rolls over the plateau's edge, which is not a steep surface.
  const double h = 2 * std::tan(60 * 0.017453292519943295);
  std::vector<Facet> facets;
  appendPlate(facets, -5, -5, 8, 25, 0);
  facets.push_back({Point(8, -5, 0), Point(10, -5, h), Point(10, 25, h)});
  facets.push_back({Point(8, -5, 0), Point(10, 25, h), Point(8, 25, 0)});
  appendPlate(facets, 10, -5, 25, 25, h);
  Run run{makeGeometry(facets), Box3(Point(-5, -5, -5), Point(25, 25, 10))};
  // Both ends of the height range are cut off by 0.01 to leave out the plate and the plateau, and
  // x stops at 8.6, just before the ball reaches the edge at 8.70.
  const auto onSlope = [&](const Point& p) { return p.z > 0.01 && p.z < h - 0.01 && p.x < 8.6; };

  // Along X the passes climb the slope. Along Y they run level across it, so there only the
  // surface's slope value can show that it is steep.
  for (int direction : {0, 1}) {
    CAPTURE(direction);
    // The control run: without the limit the slope must be cut. Otherwise the limited run could
    // pass merely because nothing ever gets there.
    auto free = makeOp(0.5, direction);
    REQUIRE(run.Calculate(*free));
    int freeSlope = 0;
    // Tests the middle of each segment, since a straight climb can have both its ends off the
    // slope.
    for (const CPolyline& chain : cutChains(free->GetMoves()))
      for (int i = 1; i < chain.Size(); ++i) freeSlope += onSlope((chain[i] + chain[i - 1]) * 0.5) ? 1 : 0;
    CHECK(freeSlope > 3);

    auto limited = makeOp(0.5, direction);
    limited->SetLimitSurfaceAngle(true);
    // The limit of 30 degrees is a cosine of about 0.866, and the 60 degree slope has 0.5, so it
    // is clearly beyond the limit.
    limited->SetMaxAngle(30);
    REQUIRE(run.Calculate(*limited));
    const auto points = cutPoints(limited->GetMoves());
    REQUIRE(points.size() > 20);
    int plate = 0, plateau = 0;
    for (const Point& p : points) {
      CHECK_FALSE(onSlope(p));
      // Counting both levels shows that the surfaces below and above the slope are still cut.
      plate += p.z < 1e-4 ? 1 : 0;
      plateau += p.z > h - 1e-4 ? 1 : 0;
    }
    CHECK(plate > 4);
    CHECK(plateau > 4);
  }
  // The guards added for the limit are gone again.
  CHECK(run.geometry->IsBuilt());
  for (const auto& line : run.geometry->GetLines()) CHECK_FALSE(line.IsWallGuard());
}

TEST_CASE("parallel finishing: the top of the box can be left alone") {
  std::vector<Facet> facets;
  appendPlate(facets, -5, -5, 25, 25, 0);
  appendBox(facets, Box3(Point(6, -5, 0), Point(14, 25, 4)));
  // The box ends at 4, exactly the height of the block's top. That match is what makes the block's
  // top the one to be left alone.
  Run run{makeGeometry(facets), Box3(Point(-5, -5, -5), Point(25, 25, 4))};
  // Feed segments across the middle of the block's top.
  const auto acrossTop = [](const MoveList& moves) {
    int n = 0;
    for (const CPolyline& chain : cutChains(moves))
      for (int i = 1; i < chain.Size(); ++i) {
        const Point m = (chain[i] + chain[i - 1]) * 0.5;
        // The block spans x from 6 to 14. A margin of 1 on each side leaves out segments at its
        // edges, and both ends must be at the top, so climbs do not count.
        if (m.x > 7 && m.x < 13 && chain[i].z > 3.99 && chain[i - 1].z > 3.99) ++n;
      }
    return n;
  };

  auto all = makeOp(1.0, 0);
  REQUIRE(run.Calculate(*all));
  // Each pass along X crosses the block, and the region is 20 wide at stepover 1, so there must be
  // at least about one crossing per line.
  CHECK(acrossTop(all->GetMoves()) >= 20);

  auto skip = makeOp(1.0, 0);
  skip->SetDontMachineTop(true);
  REQUIRE(run.Calculate(*skip));
  CHECK(acrossTop(skip->GetMoves()) == 0);
  int plate = 0;
  for (const Point& p : cutPoints(skip->GetMoves())) {
    CHECK(p.z < 4 - 1e-6);
    plate += p.z < 1e-4 ? 1 : 0;
  }
  // Shows that the setting removes only the top; without this check, a calculation without moves
  // would pass too.
  CHECK(plate > 20);
}

TEST_CASE("parallel finishing: the calculation's contract") {
  std::vector<Facet> facets;
  appendPlate(facets, -5, -5, 25, 25, 0);
  Run run{makeGeometry(facets), Box3(Point(-5, -5, -5), Point(25, 25, 5))};

  SUBCASE("zero, negative or NaN steps are refused, naming the value") {
    // The message has to show the value with four decimals, so 0 is looked for as 0.0000.
    struct Bad {
      double stepover;
      const char* text;
    };
    // NaN needs a row of its own: every ordered comparison with it is false, so a plain test for
    // "zero or less" would let it through.
    for (const Bad& bad : {Bad{0.0, "0.0000"}, Bad{-2.0, "-2.0000"},
                           Bad{std::numeric_limits<double>::quiet_NaN(), "NaN"}}) {
      auto op = makeOp(bad.stepover, 0);
      // Caught by hand because the text is examined. The exception by which FAIL ends the test is
      // doctest's own, so this handler does not take it for the expected one.
      try {
        run.Calculate(*op);
        FAIL("no exception");
      } catch (const tv::Exception& e) {
        CHECK(std::string(e.what()).find(bad.text) != std::string::npos);
        CHECK(std::string(e.what()).find("stepover") != std::string::npos);
      }
      CHECK(op->IsDirty());
    }
  }
  SUBCASE("a cancelled calculation leaves the operation dirty") {
    for (int direction : {0, 2}) {
      // A limit of 1 stops at the very start, and 500 lets the calculation get under way first.
      for (long after : {1L, 500L}) {
        CAPTURE(direction);
        CAPTURE(after);
        auto op = makeOp(1.0, direction);
        auto progress = std::make_shared<tv::progress>();
        auto target = std::make_shared<CancellingTarget>(run.geometry, after);
        target->progress = progress;
        CHECK_FALSE(op->Calculate(target, nullptr, run.box, &run.region, Point(0, 0, 0), progress));
        CHECK(op->IsDirty());
      }
    }
  }
  SUBCASE("an empty setup region gives no moves") {
    auto op = makeOp(1.0, 0);
    MachineRegion empty;
    // An empty region is a valid input that leaves nothing to cut, so the calculation succeeds.
    CHECK(op->Calculate(run.geometry, nullptr, run.box, &empty, Point(0, 0, 0), nullptr));
    CHECK(op->GetMoves().empty());
  }
  SUBCASE("the operation's own region is moved by the origin and cuts the area down") {
    auto op = makeOp(1.0, 0);
    // In world coordinates 110..115; the setup origin is at 100.
    op->SetRegion(rectangleRegion(110, 110, 115, 115));
    // The operation's region becomes 110 - 100 = 10 to 15, but the setup region stays at 0 to 20.
    // If that were moved as well it would lie at -100 to -80, and the two would not overlap.
    CHECK(op->Calculate(run.geometry, nullptr, run.box, &run.region, Point(100, 100, 0), nullptr));
    const auto points = cutPoints(op->GetMoves());
    REQUIRE_FALSE(points.empty());
    for (const Point& p : points) {
      CHECK(p.x >= 10 - 1e-6);
      CHECK(p.x <= 15 + 1e-6);
      CHECK(p.y >= 10 - 1e-6);
      CHECK(p.y <= 15 + 1e-6);
    }
  }
  SUBCASE("a clone is dirty, without moves; output of a disabled operation writes nothing") {
    auto op = makeOp(1.0, 0);
    REQUIRE(run.Calculate(*op));
    REQUIRE_FALSE(op->GetMoves().empty());
    auto copy = std::dynamic_pointer_cast<tvOpParallelFinish>(op->Clone());
    REQUIRE(static_cast<bool>(copy));
    CHECK(copy->IsDirty());
    CHECK(copy->GetMoves().empty());
    // The clone keeps the id of its source, so the id alone does not tell the two apart.
    CHECK(copy->GetUuid() == op->GetUuid());
    RecordingOutput out;
    CHECK(op->Output(&out, nullptr));
    REQUIRE_FALSE(out.calls.empty());
    CHECK(out.calls.front() == "Comment Parallel Finish");
    // The moves are still there from the calculation above, so it is the switch and not a lack of
    // moves that silences the output.
    op->SetEnabled(false);
    RecordingOutput none;
    CHECK(op->Output(&none, nullptr));
    CHECK(none.calls.empty());
  }
  SUBCASE("feeds do not make the operation dirty; geometric parameters do") {
    auto op = makeOp(1.0, 0);
    // The calculation clears the dirty flag that a new operation starts with; the setters below
    // are judged from that state.
    REQUIRE(run.Calculate(*op));
    op->SetFeedrate(Dimension(1, 100));
    op->SetPlungerate(Dimension(1, 100));
    op->SetRpm(100);
    op->SetEnabled(true);
    CHECK_FALSE(op->IsDirty());
    op->SetMaxAngle(10);
    CHECK(op->IsDirty());
  }
}

TEST_CASE("parallel finishing: the stored form keeps every parameter") {
  tvOpParallelFinish op;
  op.SetTool(ballMM(3.0));
  op.SetTolerance(Dimension(1, 0.02));
  op.SetStepover(Dimension(1, 0.25));
  op.SetFeedrate(Dimension(1, 900));
  op.SetPlungerate(Dimension(1, 250));
  op.SetRpm(16000);
  op.SetDirection(2);
  op.SetMaxAngle(35);
  op.SetLimitSurfaceAngle(true);
  op.SetDontMachineTop(true);
  op.SetEnabled(false);
  op.SetDescription(L"Cross finish");
  const json_value stored = op.ToJSON();

  auto back = std::dynamic_pointer_cast<tvOpParallelFinish>(CMachineOp::CreateFromJSON(stored));
  REQUIRE(static_cast<bool>(back));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetStepover().ToMM() == doctest::Approx(0.25));
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(900));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(250));
  CHECK(back->GetRpm() == 16000);
  CHECK(back->GetDirection() == 2);
  CHECK(back->GetMaxAngle() == doctest::Approx(35));
  CHECK(back->GetLimitSurfaceAngle());
  CHECK(back->GetDontMachineTop());
  CHECK_FALSE(back->IsEnabled());
  CHECK(back->GetUuid() == op.GetUuid());
  CHECK(back->GetDescription() == L"Cross finish");
  REQUIRE(static_cast<bool>(back->GetTool()));
  CHECK(back->GetTool()->GetDiameterMM() == doctest::Approx(3.0));
  // The tool's kind must survive as well as its diameter, since a flat tool of the same size would
  // pass the check above.
  CHECK(back->GetTool()->IsBallMill());

  struct AngleCase {
    double stored, read;
  };
  // Negative angles all become -1, which stands for no limit, and angles above 90 become 90. Zero
  // must stay zero: it is the strictest limit, not a missing one.
  for (const AngleCase& c : {AngleCase{-1, -1}, AngleCase{-7, -1}, AngleCase{120, 90}, AngleCase{0, 0}}) {
    json_value o = stored;
    o["maxAngle"] = json_value::MakeDouble(c.stored);
    tvOpParallelFinish r;
    CHECK(r.FromJSON(o));
    CHECK(r.GetMaxAngle() == c.read);
  }
  // An unknown direction, too high or negative, becomes 0 and is not clamped, so 5 does not turn
  // into 2.
  for (int direction : {5, -1}) {
    json_value o = stored;
    o["direction"] = json_value::MakeInt(direction);
    tvOpParallelFinish r;
    r.FromJSON(o);
    CHECK(r.GetDirection() == 0);
  }
  SUBCASE("missing keys keep the parameters; numbers may come as text") {
    // Only type and stepover are present. The text "0.5" must be read as 0.5 mm, and the rpm of
    // 1234 set beforehand must not return to a default.
    json_value o = json_value::MakeObject();
    o["type"].SetString("parallelfinish");
    o["stepover"].SetString("0.5");
    tvOpParallelFinish r;
    r.SetRpm(1234);
    CHECK(r.FromJSON(o));
    CHECK(r.GetStepover().ToMM() == doctest::Approx(0.5));
    CHECK(r.GetRpm() == 1234);
    // A stand-alone raster starts without an angle limit, unlike the one inside the composite,
    // which is given 45.
    CHECK(r.GetMaxAngle() == -1);
    // Without a stored tool the operation still has one after reading.
    CHECK(static_cast<bool>(r.GetTool()));
  }
}
