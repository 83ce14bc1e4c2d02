// Waterline finishing: level placement, the block case, path conditioning,
// stack order, the stored form and the calculation's contract.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "FinishingFixtures.h"
#include "ProjectionTargets.h"
#include "RecordingOutput.h"
#include "ToolShape.h"
#include "camlib/clNet.h"
#include "camlib/tvOpWaterline.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using namespace finishtest;

namespace {

// XY distance from p to the outline of the rectangle (x0, y0)-(x1, y1).
double distanceToRectangle(const Point& p, double x0, double y0, double x1, double y1) {
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
  const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

// A 20 x 20 block from z -10 to 5.
struct BlockRun {
  std::shared_ptr<tv::cl_geometry> geometry;
  Box3 box{Point(-10, -10, -3), Point(30, 30, 0)};
  MachineRegion region = rectangleRegion(-10, -10, 30, 30);
  BlockRun() {
    std::vector<Facet> facets;
    appendBox(facets, Box3(Point(0, 0, -10), Point(20, 20, 5)));
    geometry = makeGeometry(facets);
  }
  bool Calculate(tvOpWaterline& op, std::shared_ptr<tv::progress> progress = nullptr) {
    auto net = std::make_shared<tv::cl_net>(0.001);
    return op.Calculate(geometry, net, box, &region, Point(0, 0, 0), progress);
  }
};

std::shared_ptr<tvOpWaterline> makeOp(double stepdown) {
  auto op = std::make_shared<tvOpWaterline>();
  op->SetTool(ballMM(3.0));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetStepdown(Dimension(1, stepdown));
  return op;
}

MatSideTracer::path_t tracedPath(const std::vector<Point>& points, double slope) {
  MatSideTracer::path_t path;
  for (const Point& p : points) {
    tv::cl_point c(p);
    c.SetPackedValue(slope);
    path.push_back(c);
  }
  return path;
}

// A bore of the radius round the z axis, its floor at -10 and the top at 0,
// seen by a context at tolerance 0.01; `height` is the cutter's resting
// height at (x, y).
MachiningContext boreContext(std::function<double(double, double)> height) {
  MachiningContext context;
  context.target = std::make_shared<projtest::FunctionTarget>(std::move(height));
  context.tolerance = 0.01;
  context.floorZ = -10;
  return context;
}

// A closed 12-gon on the circle of the radius round the z axis, at z -5.
std::vector<Point> twelveGon(double radius) {
  std::vector<Point> polygon;
  for (int i = 0; i <= 12; ++i) {
    const double a = (i % 12) * 2 * M_PI / 12;
    polygon.push_back(Point(radius * std::cos(a), radius * std::sin(a), -5));
  }
  return polygon;
}

// Points every `step` around the square (0,0)-(side,side), closed.
std::vector<Point> squareLoop(double side, double step) {
  std::vector<Point> points;
  const Point corners[5] = {Point(0, 0, 0), Point(side, 0, 0), Point(side, side, 0), Point(0, side, 0),
                            Point(0, 0, 0)};
  for (int c = 0; c < 4; ++c) {
    const int n = static_cast<int>(std::round(side / step));
    for (int i = 0; i < n; ++i) points.push_back(corners[c] + (corners[c + 1] - corners[c]) * (double(i) / n));
  }
  points.push_back(corners[0]);
  return points;
}

}  // namespace

TEST_CASE("waterline: levels lie a stepdown apart below the top of the box") {
  CHECK(tvOpWaterline::LevelHeights(0, -3, 1) == std::vector<double>{-1, -2, -3});
  CHECK(tvOpWaterline::LevelHeights(0, -0.5, 1).empty());
  const auto levels = tvOpWaterline::LevelHeights(5, 0, 0.7);
  REQUIRE(levels.size() == 7);
  CHECK(levels.back() >= 0);
}

TEST_CASE("waterline: a block under a shallow box is cut at -1 and -2, a tool radius off its walls") {
  BlockRun run;
  auto op = makeOp(1.0);
  REQUIRE(run.Calculate(*op));
  CHECK_FALSE(op->IsDirty());
  const auto points = cutPoints(op->GetMoves());
  REQUIRE(points.size() > 40);
  std::set<double> heights;
  for (const Point& p : points) {
    heights.insert(std::round(p.z * 1000) / 1000);
    CHECK(distanceToRectangle(p, 0, 0, 20, 20) == doctest::Approx(1.5).epsilon(0).scale(1).epsilon(0.03));
  }
  CHECK(heights == std::set<double>{-2, -1});
  // Each level goes all the way round: the contour's extent is the block's
  // grown by the radius.
  for (double z : {-1.0, -2.0}) {
    Box3 extent;
    for (const Point& p : points)
      if (std::fabs(p.z - z) < 1e-6) extent.Extend(p);
    CHECK(extent.min.x == doctest::Approx(-1.5).epsilon(0.02));
    CHECK(extent.max.x == doctest::Approx(21.5).epsilon(0.02));
    CHECK(extent.min.y == doctest::Approx(-1.5).epsilon(0.02));
    CHECK(extent.max.y == doctest::Approx(21.5).epsilon(0.02));
  }
  // The top level is finished before the one below it.
  CHECK(points.front().z == doctest::Approx(-1));
  CHECK(points.back().z == doctest::Approx(-2));

  SUBCASE("full retracts only: every path is entered from above and left with a retract") {
    auto retracting = makeOp(1.0);
    retracting->SetFullRetractsOnly(true);
    REQUIRE(run.Calculate(*retracting));
    RecordingOutput out;
    for (const auto& m : retracting->GetMoves()) m->Emit(out);
    REQUIRE(out.calls.size() >= 4);
    for (size_t i = 0; i < out.calls.size(); ++i) {
      const std::string& call = out.calls[i];
      if (call.rfind("XYRapid", 0) == 0) {
        REQUIRE(i + 1 < out.calls.size());
        CHECK(out.calls[i + 1].rfind("Plunge", 0) == 0);
        CHECK((i == 0 || out.calls[i - 1] == "Retract"));
      }
    }
    CHECK(out.calls.front().rfind("XYRapid", 0) == 0);
    CHECK(out.calls.back() == "Retract");
  }
  SUBCASE("without depth first the levels follow each other too") {
    auto flat = makeOp(1.0);
    flat->SetDepthFirst(false);
    REQUIRE(run.Calculate(*flat));
    const auto pts = cutPoints(flat->GetMoves());
    REQUIRE_FALSE(pts.empty());
    for (size_t i = 1; i < pts.size(); ++i) CHECK(pts[i].z <= pts[i - 1].z + 1e-9);
  }
}

TEST_CASE("waterline: a box shorter than the stepdown gives no level and succeeds") {
  BlockRun run;
  run.box = Box3(Point(-10, -10, -0.5), Point(30, 30, 0));
  auto op = makeOp(1.0);
  CHECK(run.Calculate(*op));
  CHECK(op->GetMoves().empty());
  CHECK_FALSE(op->IsDirty());
}

TEST_CASE("waterline: traced paths are conditioned into pieces") {
  tvOpWaterline op;  // minimum angle 45
  MachiningContext context;  // no target: no side probes
  const double R = 1.5;
  SUBCASE("two points give nothing") {
    auto path = tracedPath({Point(0, 0, 0), Point(1, 0, 0)}, 0.1);
    CHECK(op.ConditionPath(path, R, context).empty());
  }
  SUBCASE("a flat closed contour at least 3R long gives nothing; a shorter one stays whole") {
    auto longFlat = tracedPath(squareLoop(2.0, 0.25), 1.0);  // 8 mm round
    CHECK(op.ConditionPath(longFlat, R, context).empty());
    auto shortFlat = tracedPath(squareLoop(1.0, 0.25), 1.0);  // 4 mm < 4.5
    const auto pieces = op.ConditionPath(shortFlat, R, context);
    REQUIRE(pieces.size() == 1);
    CHECK(pieces[0].Size() == static_cast<int>(shortFlat.size()));
  }
  SUBCASE("more than three quarters steep: one piece with every point, flats and all") {
    // A straight path of points 0.25 apart: `steep` steep points, then a flat tail.
    auto path = [](int steep, int flat) {
      std::vector<Point> pts;
      for (int i = 0; i < steep + flat; ++i) pts.push_back(Point(i * 0.25, 0, 0));
      auto traced = tracedPath(pts, 0.1);
      int k = 0;
      for (auto& p : traced)
        if (k++ >= steep) p.SetPackedValue(1.0);
      return traced;
    };
    // 40 of 52 steep; the 2.75 mm flat tail is longer than 3R = 1.5.
    auto mostlySteep = path(40, 12);
    auto pieces = op.ConditionPath(mostlySteep, 0.5, context);
    REQUIRE(pieces.size() == 1);
    CHECK(pieces[0].Size() == 52);
    // 32 of 53 steep: the 5 mm flat tail goes.
    auto halfSteep = path(32, 21);
    pieces = op.ConditionPath(halfSteep, R, context);
    REQUIRE(pieces.size() == 1);
    CHECK(pieces[0].Size() == 32);
  }
  SUBCASE("a flat stretch shorter than 3R stays, a longer one splits the path") {
    std::vector<Point> pts;
    for (int i = 0; i <= 60; ++i) pts.push_back(Point(i * 0.25, 0, 0));
    auto shortGap = tracedPath(pts, 0.1);
    auto longGap = tracedPath(pts, 0.1);
    int k = 0;
    for (auto& p : shortGap) {
      if (k >= 20 && k < 36) p.SetPackedValue(1.0);  // 16 points, 3.75 mm < 4.5
      ++k;
    }
    k = 0;
    for (auto& p : longGap) {
      if (k >= 20 && k < 40) p.SetPackedValue(1.0);  // 20 points, 4.75 mm > 4.5
      ++k;
    }
    const auto whole = op.ConditionPath(shortGap, R, context);
    REQUIRE(whole.size() == 1);
    CHECK(whole[0].Size() == 61);
    const auto split = op.ConditionPath(longGap, R, context);
    REQUIRE(split.size() == 2);
    CHECK(split[0].Size() == 20);
    CHECK(split[1].Size() == 21);
  }
}

TEST_CASE("waterline: chords across a bore are pulled out to its wall") {
  // The cutter's resting height in a bore: down to -10 while its centre is
  // within 6.5 of the axis, on the top (0) beyond. At z -5 the offset is that
  // circle, with the part outside it; a 12-gon on the circle stands off it by
  // 0.22 mm in the middle of every side.
  const double radius = 6.5;
  const MachiningContext context =
      boreContext([radius](double x, double y) { return std::hypot(x, y) < radius ? -10.0 : 0.0; });
  auto traced = tracedPath(twelveGon(radius), 0.1);
  tvOpWaterline op;
  const auto pieces = op.ConditionPath(traced, 1.5, context);
  REQUIRE(pieces.size() == 1);
  const CPolyline& path = pieces[0];
  CHECK(path.Size() > 13);
  for (int i = 0; i + 1 < path.Size(); ++i) {
    const Point m = (path[i] + path[i + 1]) / 2;
    CAPTURE(i);
    // The middle stands off the wall by no more than the tolerance, and no
    // point lies inside the part.
    CHECK(radius - std::hypot(m.x, m.y) <= context.tolerance);
    CHECK(std::hypot(path[i].x, path[i].y) <= radius + 1e-5);
  }
}

TEST_CASE("waterline: a tapered cutter's chord that bridges a notch of the offset away from its middle goes down it") {
  // A wall along y = 0 at the level z -5 (the part below it, the resting
  // height rising 3 a unit into it), with a notch 0.1 wide and 0.3 deep at
  // x 0.2 to 0.3. The traced path runs along the wall; its chord from (0, 0)
  // to (1, 0) follows the wall at its middle but bridges the notch.
  const Point wall[] = {Point(-2, 0, 0), Point(0.2, 0, 0), Point(0.2, -0.3, 0), Point(0.3, -0.3, 0),
                        Point(0.3, 0, 0), Point(3, 0, 0)};
  const auto height = [](double x, double y) { return -5 + 3 * ((x > 0.2 && x < 0.3 ? -0.3 : 0.0) - y); };
  MachiningContext context = boreContext(height);
  context.cutter = toolshape::kEveryShape[3].shape.Tool(false)->MakeCutter(1, 0.0);
  REQUIRE(context.cutter.IsTapered());
  auto traced = tracedPath({Point(-1, 0, -5), Point(0, 0, -5), Point(1, 0, -5), Point(2, 0, -5)}, 0.1);
  tvOpWaterline op;
  const auto pieces = op.ConditionPath(traced, 1.5, context);
  REQUIRE(!pieces.empty());
  // No place of the path clear of the part lies farther than the tolerance
  // from the wall, the notch's included.
  for (const CPolyline& path : pieces)
    for (int i = 0; i + 1 < path.Size(); ++i)
      for (int k = 0; k <= 100; ++k) {
        const Point q = path[i] + (path[i + 1] - path[i]) * (k / 100.0);
        if (height(q.x, q.y) > -5) continue;
        double nearest = 1e9;
        for (size_t j = 0; j + 1 < std::size(wall); ++j) {
          const Point d = wall[j + 1] - wall[j];
          const double t = std::clamp(((q.x - wall[j].x) * d.x + (q.y - wall[j].y) * d.y) / (d.x * d.x + d.y * d.y), 0.0, 1.0);
          nearest = std::min(nearest, std::hypot(q.x - wall[j].x - t * d.x, q.y - wall[j].y - t * d.y));
        }
        CAPTURE(q);
        CHECK(nearest <= context.tolerance);
      }
}

TEST_CASE("waterline: conditioning stops within a few drops of a cancel, wherever it comes") {
  // The bore of the case above: every chord of the 12-gon is pulled out to
  // the wall, hundreds of drops, then the path is oriented, two a point. The
  // cut-in search, its checks and the orienting are each cancelled in turn;
  // with a tapered cutter, so is the sampling along each chord.
  const double radius = 6.5;
  const std::shared_ptr<CTool> tools[] = {ballMM(3.0), toolshape::kEveryShape[3].shape.Tool(false)};
  for (const auto& tool : tools) {
    auto node = std::make_shared<tv::progress>();
    long cancelAt = 0, drops = 0;
    MachiningContext context = boreContext([&](double x, double y) {
      if (++drops == cancelAt) node->Cancel();
      return std::hypot(x, y) < radius ? -10.0 : 0.0;
    });
    context.cutter = tool->MakeCutter(1, 0.0);
    const bool tapered = context.cutter.IsTapered();
    CAPTURE(tapered);
    const std::vector<Point> polygon = twelveGon(radius);
    tvOpWaterline op;
    auto whole = tracedPath(polygon, 0.1);
    REQUIRE(op.ConditionPath(whole, 1.5, context, node.get()).size() == 1);
    const long total = drops;
    REQUIRE(total > 400);
    for (const long at : {1L, 2L, 50L, total / 2, total - 3}) {
      CAPTURE(at);
      node = std::make_shared<tv::progress>();
      drops = 0;
      cancelAt = at;
      auto traced = tracedPath(polygon, 0.1);
      CHECK(op.ConditionPath(traced, 1.5, context, node.get()).empty());
      CHECK(drops - at <= 8);
    }
    // Cancelled before it starts: no drop at all.
    node = std::make_shared<tv::progress>();
    node->Cancel();
    drops = 0;
    cancelAt = 0;
    auto traced = tracedPath(polygon, 0.1);
    CHECK(op.ConditionPath(traced, 1.5, context, node.get()).empty());
    CHECK(drops == 0);
  }
}

TEST_CASE("waterline: a level moves its bar as its paths are conditioned, to the end") {
  // The bore above, one level at -5. The root's bar is read at every drop
  // after the net is made: most of them check the chords round the wall, and
  // over none but a tenth of them does the bar stand still.
  const double radius = 6.5;
  auto progress = std::make_shared<tv::progress>();
  std::mutex mutex;
  long after = 0, still = 0, longest = 0;
  double last = -1;
  const auto target = std::make_shared<projtest::FunctionTarget>([&](double x, double y) {
    std::lock_guard<std::mutex> lock(mutex);
    if (progress->Child(0)->GetFraction() >= 1) {
      const double f = progress->GetFraction();
      ++after;
      still = f == last ? still + 1 : 0;
      last = f;
      longest = std::max(longest, still);
    }
    return std::hypot(x, y) < radius ? -10.0 : 0.0;
  });
  auto op = makeOp(5.0);
  MachineRegion region = rectangleRegion(-10, -10, 10, 10);
  REQUIRE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), Box3(Point(-10, -10, -9), Point(10, 10, 0)),
                        &region, Point(0, 0, 0), progress));
  CHECK(progress->GetFraction() == doctest::Approx(1.0));
  REQUIRE(after > 1000);
  CAPTURE(after);
  CHECK(longest < after / 10);
}

TEST_CASE("waterline: a closed loop starts nearest the lower-left corner of its bounds") {
  std::vector<tv::cl_point> path;
  for (const Point& p : {Point(5, 5, 0), Point(5, 10, 0), Point(0, 10, 0), Point(0.5, 0, 0), Point(5, 0, 0),
                         Point(5, 5, 0)})
    path.emplace_back(p);
  tvOpWaterline::MoveStartOfClosedPath(path);
  REQUIRE(path.size() == 6);
  CHECK(path.front().x == 0.5f);
  CHECK(path.front().y == 0.0f);
  CHECK(path.back().ToPoint().IsExactlyEqual(path.front().ToPoint()));
  CHECK(path[1].x == 5.0f);
  // An open path is left as it is.
  std::vector<tv::cl_point> open(path.begin(), path.end() - 1);
  const auto before = open.front().ToPoint();
  tvOpWaterline::MoveStartOfClosedPath(open);
  CHECK(open.front().ToPoint().IsExactlyEqual(before));
}

TEST_CASE("waterline: stacks of a level are ordered") {
  auto loop = [](double x0, double y0, double side, double z) {
    auto s = std::make_shared<tvOpWaterline::stack_t>();
    for (const Point& p : {Point(x0, y0, z), Point(x0 + side, y0, z), Point(x0 + side, y0 + side, z),
                           Point(x0, y0 + side, z), Point(x0, y0, z)})
      s->outline.Add(p);
    s->z = z;
    return s;
  };
  SUBCASE("an enclosed contour goes before the one around it") {
    auto outer = loop(0, 0, 10, -1), inner = loop(4, 4, 2, -1);
    std::vector<std::shared_ptr<tvOpWaterline::stack_t>> stacks = {outer, inner};
    tvOpWaterline::OrderStacks(stacks, nullptr);
    CHECK(stacks[0].get() == inner.get());
    CHECK(stacks[1].get() == outer.get());
  }
  SUBCASE("disjoint contours: smaller first; higher before lower; open before closed") {
    auto big = loop(0, 0, 5, -1), small = loop(20, 0, 2, -1), high = loop(40, 0, 9, 0);
    auto open = loop(60, 0, 9, -1);
    open->outline.RemoveLast();
    std::vector<std::shared_ptr<tvOpWaterline::stack_t>> stacks = {big, small, open, high};
    tvOpWaterline::OrderStacks(stacks, nullptr);
    CHECK(stacks[0].get() == high.get());
    CHECK(stacks[1].get() == open.get());
    CHECK(stacks[2].get() == small.get());
    CHECK(stacks[3].get() == big.get());
  }
}

TEST_CASE("waterline: the calculation's contract") {
  BlockRun run;
  SUBCASE("zero, negative or NaN stepdowns are refused, naming the value") {
    for (double d : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
      auto op = makeOp(d);
      CHECK_THROWS_AS(run.Calculate(*op), tv::Exception);
      CHECK(op->IsDirty());
    }
    auto op = makeOp(-1.0);
    try {
      run.Calculate(*op);
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find("stepdown") != std::string::npos);
      CHECK(std::string(e.what()).find("-1.0000") != std::string::npos);
    }
  }
  SUBCASE("a cancelled calculation leaves the operation dirty with no moves") {
    for (long after : {1L, 2000L, 20000L}) {
      CAPTURE(after);
      auto op = makeOp(1.0);
      auto progress = std::make_shared<tv::progress>();
      auto target = std::make_shared<CancellingTarget>(run.geometry, after);
      target->progress = progress;
      auto net = std::make_shared<tv::cl_net>(0.001);
      CHECK_FALSE(op->Calculate(target, net, run.box, &run.region, Point(0, 0, 0), progress));
      CHECK(op->IsDirty());
      CHECK(op->GetMoves().empty());
    }
  }
  SUBCASE("a calculation resets the adaptive step and sets the arc-fit tolerance") {
    auto op = makeOp(1.0);
    op->SetAdaptiveStep(2);
    REQUIRE(run.Calculate(*op));
    const json_value stored = op->ToJSON();
    int32_t adaptive = -1;
    CHECK(stored.Find("adaptiveStep").GetInt(adaptive));
    CHECK(adaptive == 0);
    double arcFit = 0;
    CHECK(stored.Find("arcFitTolerance").GetDouble(arcFit));
    CHECK(arcFit == doctest::Approx(0.02));
    // The same levels as without the adaptive step.
    auto plain = makeOp(1.0);
    REQUIRE(run.Calculate(*plain));
    CHECK(cutPoints(plain->GetMoves()).size() == cutPoints(op->GetMoves()).size());
  }
  SUBCASE("the operation's own region keeps the contour inside it") {
    auto op = makeOp(1.0);
    op->SetRegion(rectangleRegion(100 - 5, 100 - 5, 100 + 10, 100 + 25));  // world coordinates
    auto net = std::make_shared<tv::cl_net>(0.001);
    REQUIRE(op->Calculate(run.geometry, net, run.box, &run.region, Point(100, 100, 0), nullptr));
    const auto points = cutPoints(op->GetMoves());
    REQUIRE_FALSE(points.empty());
    for (const Point& p : points) CHECK(p.x <= 10 + 1e-6);
  }
  SUBCASE("a clone is dirty, without moves") {
    auto op = makeOp(1.0);
    REQUIRE(run.Calculate(*op));
    auto copy = std::dynamic_pointer_cast<tvOpWaterline>(op->Clone());
    REQUIRE(static_cast<bool>(copy));
    CHECK(copy->IsDirty());
    CHECK(copy->GetMoves().empty());
    RecordingOutput out;
    CHECK(op->Output(&out, nullptr));
    CHECK(out.calls.front() == "Comment Waterline Finish");
  }
}

TEST_CASE("waterline: the stored form keeps every parameter") {
  tvOpWaterline op;
  op.SetTool(ballMM(3.0));
  op.SetTolerance(Dimension(1, 0.02));
  op.SetStepdown(Dimension(1, 0.5));
  op.SetFeedrate(Dimension(1, 800));
  op.SetPlungerate(Dimension(1, 200));
  op.SetRpm(15000);
  op.SetEnabled(false);
  op.SetMinAngle(30);
  op.SetFullRetractsOnly(true);
  op.SetAdaptiveStep(2);
  op.SetEnableArcFit(true);
  op.SetArcFitTolerance(Dimension(1, 0.07));
  op.SetDepthFirst(false);
  op.SetHelixAngle(3.5);
  op.SetDescription(L"Walls");
  const json_value stored = op.ToJSON();

  auto back = std::dynamic_pointer_cast<tvOpWaterline>(CMachineOp::CreateFromJSON(stored));
  REQUIRE(static_cast<bool>(back));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetStepdown().ToMM() == doctest::Approx(0.5));
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(800));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(200));
  CHECK(back->GetRpm() == 15000);
  CHECK_FALSE(back->IsEnabled());
  CHECK(back->GetMinAngle() == doctest::Approx(30));
  CHECK(back->GetFullRetractsOnly());
  CHECK(back->GetAdaptiveStep() == 2);
  CHECK(back->GetEnableArcFit());
  CHECK(back->GetArcFitTolerance().ToMM() == doctest::Approx(0.07));
  CHECK_FALSE(back->GetDepthFirst());
  CHECK(back->GetHelixAngle() == doctest::Approx(3.5));
  CHECK(back->GetDescription() == L"Walls");
  CHECK(back->GetUuid() == op.GetUuid());
  REQUIRE(static_cast<bool>(back->GetTool()));
  CHECK(back->GetTool()->GetDiameterMM() == doctest::Approx(3.0));

  SUBCASE("minAngle 120 reads as 90") {
    json_value o = stored;
    o["minAngle"] = json_value::MakeDouble(120);
    tvOpWaterline r;
    CHECK(r.FromJSON(o));
    CHECK(r.GetMinAngle() == 90);
  }
  SUBCASE("a boolean given as a number, or a missing required key, refuses the object") {
    json_value o = stored;
    o["enabled"] = json_value::MakeInt(1);
    CHECK_FALSE(static_cast<bool>(CMachineOp::CreateFromJSON(o)));
    json_value missing = json_value::MakeObject();
    for (const char* key : {"type", "tolerance", "feedrate", "plungerate", "rpm", "minAngle", "enabled",
                            "fullRetractsOnly", "adaptiveStep", "enableArcFit", "arcFitTolerance"})
      missing[key] = stored.Find(key);
    CHECK_FALSE(static_cast<bool>(CMachineOp::CreateFromJSON(missing)));  // no "stepdown"
    missing["stepdown"] = stored.Find("stepdown");
    CHECK(static_cast<bool>(CMachineOp::CreateFromJSON(missing)));  // the optional keys may be missing
  }
}
