// A cancel is heard in every phase of a calculation: while the part's
// outline is grown into the machining boundary, in pencil finishing after
// its net is built (tracing, classifying, following and keeping the corners
// off the part, linking), in a cutout's work after its net (tracing,
// classifying, shaping and cutting the outlines), while a roughing pass is
// cut at the model, in parallel finishing's projection, refinement and chord
// checks, while a long outline is offset in stages (contours and pockets) and
// while many drill locations are put in order. The cancelled calculation
// reports nothing done. Cancels are placed by counting
// the calls a calculation makes, never by the clock.

#include <doctest/doctest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "ProjectionTargets.h"
#include "camlib/MachineBoundary.h"
#include "camlib/MatSideTracer.h"
#include "camlib/ModelClearance.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpPocket.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/PathProjection.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "tv/ThreadPool.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/progresslisten.h"

namespace {

// A closed loop round (cx, cy) whose radius steps between r and r - depth at
// every vertex: a ragged border like a traced scan's, n vertices.
CPolyline2d raggedLoop(double cx, double cy, double r, double depth, int n) {
  CPolyline2d loop;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double radius = i % 2 ? r - depth : r;
    loop.Add(cx + radius * std::cos(a), cy + radius * std::sin(a));
  }
  loop.Close();
  return loop;
}

// Calls `touched` with the root's fraction each time the work touches the
// root or a node below it (a step, a fraction set, a cancel check), one call
// at a time: pool workers touch nodes too, and the fraction is read under the
// same lock, so the values come in the order they were read.
void listenToRoot(const std::shared_ptr<tv::progress>& root, std::function<void(tv::progress&, double)> touched) {
  auto mutex = std::make_shared<std::mutex>();
  tv::progress* node = root.get();
  root->SetListener([mutex, node, touched = std::move(touched)] {
    std::lock_guard<std::mutex> lock(*mutex);
    touched(*node, node->GetFraction());
  });
}

// Counts the drops and cancels its progress node at the given one (see
// finishtest::CancellingTarget); also notes the count when the first drop
// after a phase is made: the phase's node, picked from the root by `phase`
// once the calculation has made it, complete (by default the root's first
// child: the net).
class PhaseCancellingTarget : public finishtest::NotingTarget {
public:
  using PhaseOf = std::function<std::shared_ptr<tv::progress>(tv::progress& root)>;
  PhaseCancellingTarget(
      std::shared_ptr<cam::DropCutterTarget> inner, std::shared_ptr<tv::progress> node, long cancelAt,
      PhaseOf phase = [](tv::progress& root) { return root.Child(0); })
      : NotingTarget(std::move(inner), cancelAt > 0 ? cancelAt : LONG_MAX), phase_(std::move(phase)) {
    progress = std::move(node);
  }

  mutable std::atomic<long> firstAfterPhase{-1};

private:
  void Note() const override {
    if (firstAfterPhase >= 0 || phase_(*progress)->GetFraction() < 1.0) return;
    long none = -1;
    firstAfterPhase.compare_exchange_strong(none, Drops() + 1);
  }

  PhaseOf phase_;
};


}  // namespace

TEST_CASE("growing a long ragged outline into the boundary hears a cancel") {
  // 4000 vertices 0.05 mm apart in radius, grown by 8 mm at 0.005 mm: in one
  // offset call every rounded corner overlaps hundreds of others.
  const auto offsetterFor = [] {
    BoundaryOffsetter offsetter(0.005);
    offsetter.AddPolyline(raggedLoop(50, 40, 30, 0.05, 4000));
    return offsetter;
  };

  SUBCASE("a cancel before the offset: nothing is offset") {
    BoundaryOffsetter offsetter = offsetterFor();
    auto node = std::make_shared<tv::progress>();
    node->Cancel();
    CHECK_FALSE(offsetter.Run(8.0, node));
    CHECK(offsetter.GetOffsetLoops().empty());
    CHECK(getClippedBoundary(offsetter).empty());
  }
  SUBCASE("a cancel while the outline is grown: the offset stops short of its end") {
    BoundaryOffsetter offsetter = offsetterFor();
    auto node = std::make_shared<tv::progress>();
    // The node cancels itself once the growing has moved it: the loops are
    // cleaned and added in a moment (under a third of the bar), then the
    // growing takes the rest.
    bool sent = false;
    listenToRoot(node, [&](tv::progress& root, double f) {
      if (!sent && f > 0.3 && f < 1.0) {
        root.Cancel();
        sent = true;
      }
    });
    const bool result = offsetter.Run(8.0, node);
    REQUIRE(sent);
    CHECK_FALSE(result);
    CHECK(offsetter.GetOffsetLoops().empty());
    CHECK(node->GetFraction() < 1.0);
  }
  SUBCASE("uncancelled, the outline grows by the margin all round and the node ends at 1") {
    BoundaryOffsetter offsetter = offsetterFor();
    auto node = std::make_shared<tv::progress>();
    REQUIRE(offsetter.Run(8.0, node));
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    const std::vector<BoundaryRegion> regions = getClippedBoundary(offsetter);
    REQUIRE(regions.size() == 1u);
    CHECK(regions[0].holes.empty());
    // Every point of the grown loop lies 8 mm outside the outer vertices'
    // circle, within the tolerance.
    for (const Point& p : regions[0].outer.m_points) {
      const double r = std::hypot(p.x - 50, p.y - 40);
      CHECK(r == doctest::Approx(38.0).epsilon(0.005 / 38.0));
    }
  }
}

TEST_CASE("tracing the part's outline steps its node and stops once it is cancelled") {
  // A plate of 2 x 40 x 40 small triangles, 40 x 40 mm, seen from above, on
  // a grid of 8000 cells across: several bands of rows.
  std::vector<std::array<Point, 3>> triangles;
  Box3 box;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) {
      const Point a(i, j, 0), b(i + 1, j, 0), c(i + 1, j + 1, 0), d(i, j + 1, 0);
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
      for (const Point& p : {a, c}) box.Extend(p);
    }
  auto node = std::make_shared<tv::progress>();
  const std::vector<CPolyline2d> whole = traceTriangleOutline(box, 8000, triangles, node.get());
  REQUIRE(whole.size() == 1u);
  CHECK(node->GetFraction() == doctest::Approx(1.0));
  CHECK(node->TakeActivity());  // stepped as it went
  node->Cancel();
  CHECK(traceTriangleOutline(box, 8000, triangles, node.get()).empty());
}

TEST_CASE("the material-side tracer moves its bar to the end and traces the same chains") {
  // Two rows of 300 points: two chains, each step looking through the rest.
  const auto rows = [] {
    std::list<tv::cl_point> in;
    for (int i = 0; i < 300; ++i) {
      in.emplace_back(static_cast<float>(i * 0.5), 0.0f, 0.0f);
      in.emplace_back(static_cast<float>(i * 0.5), 10.0f, 0.0f);
    }
    return in;
  };
  std::list<tv::cl_point> plainIn = rows();
  std::vector<MatSideTracer::path_t> plain;
  MatSideTracer tracer;
  REQUIRE(tracer.Trace(plainIn, plain, 0.6));

  auto node = std::make_shared<tv::progress>();
  std::list<tv::cl_point> in = rows();
  std::vector<MatSideTracer::path_t> out;
  REQUIRE(tracer.Trace(in, out, 0.6, node.get(), node.get()));
  CHECK(node->GetFraction() == doctest::Approx(1.0));
  REQUIRE(out.size() == plain.size());
  for (size_t k = 0; k < out.size(); ++k) {
    REQUIRE(out[k].size() == plain[k].size());
    CHECK(std::equal(out[k].begin(), out[k].end(), plain[k].begin(),
                     [](const tv::cl_point& a, const tv::cl_point& b) { return a.ToPoint().IsExactlyEqual(b.ToPoint()); }));
  }
}

namespace {

// Counts the drops of a whole calculation of `makeOp()`'s operation over the
// blocks and where the work after its net begins, then cancels it at 20
// places spread over that work: each one returns false and leaves no moves.
// Only the paths in hand when it came are finished, so the drops made after
// the cancels are far fewer than the drops that were left to make.
template <class MakeOp>
void cancelledAfterItsNetReportsNothing(const Box3& box, MakeOp makeOp) {
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  long total = 0, netDrops = 0;
  {
    auto op = makeOp();
    auto node = std::make_shared<tv::progress>();
    auto counting = std::make_shared<PhaseCancellingTarget>(geometry, node, -1);
    MachineRegion region = optest::boxRegion();
    REQUIRE(op->Calculate(counting, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0), node));
    REQUIRE_FALSE(op->GetMoves().empty());
    total = counting->Drops();
    netDrops = counting->firstAfterPhase;
  }
  REQUIRE(netDrops > 0);
  REQUIRE(total - netDrops > 100);
  long made = 0, left = 0;
  for (int k = 0; k < 20; ++k) {
    const long cancelAt = netDrops + (total - netDrops) * k / 20;
    CAPTURE(cancelAt);
    auto op = makeOp();
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<PhaseCancellingTarget>(geometry, node, cancelAt);
    MachineRegion region = optest::boxRegion();
    CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0), node));
    CHECK(op->IsDirty());
    CHECK(op->GetMoves().empty());
    made += target->Drops() - cancelAt;
    left += total - cancelAt;
  }
  CHECK(made < left / 2);
}

}  // namespace

TEST_CASE("a pencil cancelled in any phase after its net returns at once and reports nothing done") {
  cancelledAfterItsNetReportsNothing(Box3(Point(0, 0, -12), Point(40, 30, 0)), [] {
    auto op = std::make_shared<tvOpPencil>();
    op->SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.01));
    return op;
  });
}

TEST_CASE("a pencil moves its bar while it keeps its paths off the part and links them, not a path at a time") {
  // The feet of the blocks: a few long paths whose keeping is most of the
  // work after the net. The bar stood still while the last paths were kept
  // (about a sixth of the questions put), and while the corners' chains were
  // joined.
  tvOpPencil op;
  // From the end of the following of the corners' ends (the third of the
  // five parts of the work after the net) on.
  const finishtest::BarStand stand = finishtest::barStandOverBlocks(
      op, [](tv::progress& node) { return node.Child(1)->Child(2)->GetFraction() >= 1.0; });
  CAPTURE(stand.calculated);
  CAPTURE(stand.end);
  CAPTURE(stand.longest);
  CAPTURE(stand.noted);
  CHECK(stand.SteadyWithin(10));
}

TEST_CASE("a cutout cancelled in any phase after its net returns at once and reports nothing done") {
  // The cutout's tracing, classifying, shaping and cutting of the outlines
  // after the net, each cancelled in turn; the box reaches round the plate.
  cancelledAfterItsNetReportsNothing(Box3(Point(-4, -4, -12), Point(44, 34, 0)), [] {
    auto op = std::make_shared<tvOp2D>();
    op->SetTool(makeEndMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.01));
    op->SetStepdown(Dimension(1, 2.0));
    return op;
  });
}

TEST_CASE("cutting a pass at the model stops within a drop of a cancel") {
  // A level pass 40 mm long at -5 over a wall from x 15 to 25 standing to 0:
  // two pieces, sampled every 0.05 mm. Cancelled at the first drop, within
  // the first piece, at the wall and near the end, it returns no pieces and
  // drops no more than once after the cancel.
  auto node = std::make_shared<tv::progress>();
  long cancelAt = 0, drops = 0;
  auto wall = std::make_shared<projtest::FunctionTarget>([&](double x, double) {
    if (++drops == cancelAt) node->Cancel();
    return x > 15 && x < 25 ? 0.0 : -10.0;
  });
  const drop_cutter cutter = finishtest::ballMM(3.0)->MakeCutter(1, 0.0);
  CPolyline pass;
  pass.Add(0, 0, -5);
  pass.Add(40, 0, -5);
  bool deep = false;
  REQUIRE(splitPathAtModel(pass, *wall, cutter, -11, 0.01, 0.05, 0.1, deep, node.get()).size() == 2);
  const long total = drops;
  REQUIRE(total > 400);
  for (const long at : {1L, 100L, total / 2, total - 2}) {
    CAPTURE(at);
    node = std::make_shared<tv::progress>();
    drops = 0;
    cancelAt = at;
    CHECK(splitPathAtModel(pass, *wall, cutter, -11, 0.01, 0.05, 0.1, deep, node.get()).empty());
    CHECK(drops - at <= 1);
  }
  node = std::make_shared<tv::progress>();
  node->Cancel();
  drops = 0;
  cancelAt = 0;
  CHECK(splitPathAtModel(pass, *wall, cutter, -11, 0.01, 0.05, 0.1, deep, node.get()).empty());
  CHECK(drops == 0);
}

TEST_CASE("parallel finishing stops within a few drops of a cancel, wherever it comes") {
  // One worker, so that the drops after the cancel are the ones the
  // calculation makes before it hears it, not those of other threads in
  // flight. Cancels spread over the whole calculation: the projection, the
  // refinement and the chord checks. Each stops within one chord's checks (a
  // few dozen drops here), where the rest of a pass's chords took thousands.
  tv::ThreadPool::FixedWorkerCount oneWorker(1);
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  const auto makeParallel = [] {
    auto op = std::make_shared<tvOpParallelFinish>();
    op->SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.01));
    op->SetStepover(Dimension(1, 1.0));
    return op;
  };
  long total = 0;
  {
    auto op = makeParallel();
    auto counting = std::make_shared<finishtest::CancellingTarget>(geometry, -1);
    MachineRegion region = optest::boxRegion();
    REQUIRE(op->Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
    REQUIRE_FALSE(op->GetMoves().empty());
    total = counting->Drops();
  }
  REQUIRE(total > 1000);
  long most = 0;
  for (int k = 1; k < 20; ++k) {
    const long cancelAt = total * k / 20;
    CAPTURE(cancelAt);
    auto op = makeParallel();
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<finishtest::CancellingTarget>(geometry, cancelAt);
    target->progress = node;
    MachineRegion region = optest::boxRegion();
    CHECK_FALSE(op->Calculate(target, nullptr, box, &region, Point(0, 0, 0), node));
    CHECK(op->IsDirty());
    CHECK(op->GetMoves().empty());
    most = std::max(most, target->Drops() - cancelAt);
  }
  CHECK(most <= 100);
}

TEST_CASE("refining a triple across a steep wall stops at a cancel") {
  // Three points 1.5 mm apart, the middle one on top of a wall rising 5 mm
  // within 0.2 mm of the first stretch: the halving runs down to the
  // shortest length on the wall, many drops. Cancelled at the first drop,
  // half-way and near the end, it drops no more.
  auto node = std::make_shared<tv::progress>();
  long cancelAt = 0, drops = 0;
  projtest::FunctionTarget wall([&](double x, double) {
    if (++drops == cancelAt) node->Cancel();
    return std::clamp((x - 0.9) * 25, 0.0, 5.0);
  });
  const drop_cutter cutter = finishtest::ballMM(3.0)->MakeCutter(1, 0.0);
  const auto refine = [&](long at) {
    tv::cl_point_heap heap;
    tv::cl_path path;
    for (const double x : {0.0, 1.5, 3.0}) {
      tv::cl_point p(Point(x, 0, -1));
      wall.DropCutter(p, cutter, 0);
      path.push_back(tv::copyHeapPoint(heap, p));
    }
    node = std::make_shared<tv::progress>();
    drops = 0;
    cancelAt = at;
    refinePathTriple(wall, heap, path, path.begin(), std::next(path.begin()), std::prev(path.end()), 0.001, cutter,
                     -1, node.get());
    return drops;
  };
  const long total = refine(0);
  REQUIRE(total > 50);
  for (const long at : {1L, total / 2, total - 1}) {
    CAPTURE(at);
    CHECK(refine(at) == at);
  }
}

TEST_CASE("offsetting a long ragged outline in stages hears a cancel") {
  // 4000 vertices 0.05 mm apart in radius, offset 3 mm inward at 0.005 mm
  // (a contour's or a pocket's first ring): several stages, each in strips.
  CPolylinef loop;
  for (const Point2d& p : raggedLoop(50, 40, 30, 0.05, 4000).m_points) loop.Add(Pointf(Point(p.x, p.y, -3)));
  const auto inset = [&](const std::shared_ptr<tv::progress>& node, std::vector<CPolylinef>& out) {
    return clipper_poly2::Inset(loop, out, 3.0, 0.005, node.get());
  };
  std::vector<CPolylinef> whole;
  REQUIRE(clipper_poly2::Inset(loop, whole, 3.0, 0.005));
  REQUIRE(whole.size() == 1u);

  SUBCASE("uncancelled, the node only listens: the same offset") {
    auto node = std::make_shared<tv::progress>();
    std::vector<CPolylinef> out;
    REQUIRE(inset(node, out));
    CHECK(node->TakeActivity());  // asked as it went
    REQUIRE(out.size() == whole.size());
    CHECK(out[0].Size() == whole[0].Size());
  }
  SUBCASE("cancelled before: nothing is offset") {
    auto node = std::make_shared<tv::progress>();
    node->Cancel();
    std::vector<CPolylinef> out;
    CHECK_FALSE(inset(node, out));
    CHECK(out.empty());
  }
  SUBCASE("cancelled once the offset is under way: it stops with nothing") {
    // The node cancels itself at the first touch after the bar has moved:
    // the first stages are done, the others to come.
    auto node = std::make_shared<tv::progress>();
    std::vector<CPolylinef> out;
    bool sent = false;
    listenToRoot(node, [&](tv::progress& root, double f) {
      if (!sent && f > 0) {
        root.Cancel();
        sent = true;
      }
    });
    const bool result = inset(node, out);
    REQUIRE(sent);
    CHECK_FALSE(result);
    CHECK(out.empty());
  }
}

TEST_CASE("putting many drill locations in order steps its node and stops once it is cancelled") {
  // 3000 points on a grid, taken in a scattered order.
  std::vector<Point> points;
  for (int i = 0; i < 3000; ++i) {
    const int k = i * 1237 % 3000;
    points.emplace_back(k % 60 * 1.5, k / 60 * 1.5, -5);
  }
  std::vector<Point> plain = points;
  orderDrillLocations(plain);
  std::vector<Point> stepped = points;
  auto node = std::make_shared<tv::progress>();
  REQUIRE(orderDrillLocations(stepped, node.get()));
  CHECK(stepped == plain);  // the node changes nothing in the order
  CHECK(node->TakeActivity());
  CHECK(node->GetFraction() > 0.99);
  std::vector<Point> stopped = points;
  node->Cancel();
  CHECK_FALSE(orderDrillLocations(stopped, node.get()));
  CHECK(stopped != plain);
}

TEST_CASE("work that cannot be stopped is listened to: a cancel ends the wait while it runs") {
  SUBCASE("cancelled while the work runs: false at once, the work ends alone") {
    auto node = std::make_shared<tv::progress>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The work waits for the test to release it, which it does only once the
    // wait has ended: a wait deaf to the cancel would never end. The cancel
    // comes from the waiting itself, the first time it is told the time.
    const bool result = tv::runListening(
        node.get(),
        [release, ended] {
          while (!*release) std::this_thread::yield();
          *ended = true;
        },
        [&node](double) { node->Cancel(); });
    CHECK_FALSE(result);
    CHECK_FALSE(*ended);
    *release = true;
    while (!*ended) std::this_thread::yield();
  }
  SUBCASE("uncancelled: the work is done before it returns, its error passed on") {
    auto node = std::make_shared<tv::progress>();
    int value = 0;
    CHECK(tv::runListening(node.get(), [&value] { value = 7; }));
    CHECK(value == 7);
    CHECK_THROWS_AS(tv::runListening(node.get(), [] { throw std::runtime_error("engine"); }), std::runtime_error);
    CHECK(tv::runListening(nullptr, [&value] { value = 8; }));
    CHECK(value == 8);
  }
  SUBCASE("cancelled before: the work is not begun") {
    auto node = std::make_shared<tv::progress>();
    node->Cancel();
    bool ran = false;
    CHECK_FALSE(tv::runListening(node.get(), [&ran] { ran = true; }));
    CHECK_FALSE(ran);
  }
  SUBCASE("the waiting is told the time taken as the work runs, and moves a bar by it") {
    // The work ends only once the waiting has been told three times: a wait
    // that told nothing would never end.
    auto node = std::make_shared<tv::progress>();
    auto told = std::make_shared<std::atomic<int>>(0);
    std::vector<double> seconds;
    CHECK(tv::runListening(
        node.get(), [told] { while (*told < 3) std::this_thread::yield(); },
        [&](double s) {
          seconds.push_back(s);
          node->SetFraction(tv::pacedFraction(s, 0.01));
          ++*told;
        }));
    REQUIRE(seconds.size() >= 3u);
    CHECK(std::is_sorted(seconds.begin(), seconds.end()));
    CHECK(seconds.front() > 0);
    CHECK(node->GetFraction() > 0);
    CHECK(node->GetFraction() < 1);
  }
}

TEST_CASE("a bar paced by time passes half way at the time expected and never reaches its end") {
  const struct {
    double seconds, expected, low, high;
  } cases[] = {
      {0, 1, 0, 0},         {-1, 1, 0, 0},     {0.5, 1, 0.33, 0.34}, {1, 1, 0.5, 0.5},
      {9, 1, 0.9, 0.9},     {1e9, 1, 0.99, 1}, {1, 0, 0.5, 0.5},     {1, -1, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    CAPTURE(c.seconds);
    CAPTURE(c.expected);
    const double f = tv::pacedFraction(c.seconds, c.expected);
    CHECK(f >= c.low - 1e-12);
    CHECK(f <= c.high + 1e-12);
    CHECK(f < 1);
  }
  CHECK(tv::pacedFraction(2, 1) > tv::pacedFraction(1, 1));
}

TEST_CASE("a contour and a pocket of a long ragged outline move their bars through the offset") {
  // 4000 vertices: the offset is made in stages, each in strips. The bar is
  // read as the calculation runs: it takes many values on its way, where a bar
  // that stood through the offset would show only its ends.
  CPolylinef loop;
  for (const Point2d& p : raggedLoop(50, 40, 30, 0.05, 4000).m_points) loop.Add(Pointf(Point(p.x, p.y, -1)));
  const auto contour = [&]() -> std::shared_ptr<CContourOp2D> {
    auto op = std::make_shared<tvOpContour>();
    op->AddContour(CContourRef(loop));
    return op;
  };
  const auto pocket = [&]() -> std::shared_ptr<CContourOp2D> {
    auto op = std::make_shared<tvOpPocket>();
    op->SetStepover(Dimension(1, 3.0));
    op->AddContour(CContourRef(loop));
    return op;
  };
  for (const std::function<std::shared_ptr<CContourOp2D>()>& make :
       std::vector<std::function<std::shared_ptr<CContourOp2D>()>>{contour, pocket}) {
    const std::shared_ptr<CContourOp2D> op = make();
    op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.005));
    auto root = std::make_shared<tv::progress>();
    std::set<double> seen;
    double last = 0;
    bool backwards = false;
    listenToRoot(root, [&](tv::progress&, double f) {
      if (f < last) backwards = true;
      last = f;
      if (f > 0 && f < 1) seen.insert(f);
    });
    const bool result = op->Calculate(Box3(Point(0, 0, -2), Point(100, 100, 0)), Point(0, 0, 0), root);
    CHECK(result);
    CHECK_FALSE(backwards);
    CHECK(root->GetFraction() == 1.0);
    CHECK(seen.size() >= 8u);
  }
}

TEST_CASE("offsetting a plate of many holes in stages moves its bar through the thinning between them") {
  // A square round 900 holes of 1 mm (32 sides) on a 3 mm pitch, offset 0.4 mm
  // inward at 0.005 mm on the grid of 0.00001 mm: four stages, each one engine
  // offset of every hole (the inner holes stay apart; those at the edge meet
  // the square), the grown holes thinned after each of the first three. The
  // bar is read as the offset runs: a value inside a thinning's share is the
  // thinning asking its node.
  constexpr int kSide = 30;
  constexpr int64_t kPitch = 300000, kRadius = 100000;
  ClipPaths plate;
  const int64_t w = kSide * kPitch;
  plate.push_back({{0, 0, 0}, {w, 0, 0}, {w, w, 0}, {0, w, 0}});
  for (int k = 0; k < kSide * kSide; ++k) {
    const double cx = kPitch / 2 + kPitch * (k % kSide), cy = kPitch / 2 + kPitch * (k / kSide);
    ClipPath hole;
    for (int i = 32; i > 0; --i)  // clockwise: a hole
      hole.emplace_back(std::llround(cx + kRadius * std::cos(2 * M_PI * i / 32)),
                        std::llround(cy + kRadius * std::sin(2 * M_PI * i / 32)), 0);
    plate.push_back(std::move(hole));
  }
  const std::vector<double> stages = offsetStages(40000, 500);
  REQUIRE(stages.size() == 4u);
  // Inside a thinning's share of the bar: after the offset's share of a stage
  // (the offset's own bar, paced by time, moves only within that) and before
  // the stage's end.
  const double n = static_cast<double>(stages.size());
  const auto inThinning = [&](double f) {
    for (size_t i = 0; i + 1 < stages.size(); ++i)
      if (f > (i + 0.8) / n + 1e-9 && f < (i + 1) / n - 1e-9) return true;
    return false;
  };
  const auto offset = [&](const std::shared_ptr<tv::progress>& node) {
    return offsetInStages(plate, stages, true, 60, 20, node.get(), node.get());
  };
  const ClipPaths whole = offset(nullptr);
  REQUIRE(whole.size() > kSide * kSide / 2);  // the inner holes, apart

  SUBCASE("uncancelled: the same offset, the bar seen inside the thinning") {
    auto node = std::make_shared<tv::progress>();
    std::set<double> between;
    listenToRoot(node, [&](tv::progress&, double f) {
      if (inThinning(f)) between.insert(f);
    });
    const ClipPaths out = offset(node);
    CHECK(out == whole);
    CHECK(between.size() >= 2u);
  }
  SUBCASE("cancelled while the holes are thinned: it stops with nothing") {
    auto node = std::make_shared<tv::progress>();
    bool sent = false;
    listenToRoot(node, [&](tv::progress& root, double f) {
      if (!sent && inThinning(f)) {
        root.Cancel();
        sent = true;
      }
    });
    const ClipPaths out = offset(node);
    REQUIRE(sent);
    CHECK(out.empty());
  }
}

TEST_CASE("a pocket of a plate of many holes asks its node while it reads the holes, before its bar moves") {
  // A square round 1600 holes of 1 mm on a 3 mm pitch. Reading and thinning
  // the walls comes before any step of the bar, asking the node at every
  // wall; the node cancels itself when it is asked the 800th time, half way
  // through the walls, and its bar has not moved yet: that ends it with
  // nothing.
  auto op = std::make_shared<tvOpPocket>();
  op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
  op->SetTolerance(Dimension(1, 0.005));
  op->SetStepover(Dimension(1, 1.0));
  constexpr int kSide = 40;
  CPolylinef square;
  for (const auto& [x, y] : {std::pair{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}, {0, 0}})
    square.Add(Pointf(Point(3.0 * x, 3.0 * y, -1)));
  op->AddContour(CContourRef(square));
  for (int k = 0; k < kSide * kSide; ++k) {
    CPolylinef hole;
    for (int i = 0; i <= 32; ++i)
      hole.Add(Pointf(Point(1.5 + 3.0 * (k % kSide) + std::cos(2 * M_PI * (i % 32) / 32),
                            1.5 + 3.0 * (k / kSide) + std::sin(2 * M_PI * (i % 32) / 32), -1)));
    op->AddContour(CContourRef(hole));
  }
  auto root = std::make_shared<tv::progress>();
  int touches = 0;
  bool sent = false;
  listenToRoot(root, [&](tv::progress& node, double f) {
    if (++touches == kSide * kSide / 2 && f == 0) {
      node.Cancel();
      sent = true;
    }
  });
  const bool result =
      op->Calculate(Box3(Point(-1, -1, -2), Point(3.0 * kSide + 1, 3.0 * kSide + 1, 0)), Point(0, 0, 0), root);
  REQUIRE(sent);
  CHECK_FALSE(result);
  CHECK(op->IsDirty());
}

namespace {

// The net over the blocks of finishtest::barStandOverBlocks (a 3 mm ball at
// 0.01 mm) built on `target` and its bends traced with `node`.
struct BlocksBends {
  drop_cutter cutter = makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2)->MakeCutter(1, 0.0);
  double s = outlineNetStep(cutter, 0.01);
  Box3 box{Point(0, 0, -12), Point(40, 30, 0)};
  MachineRegion region = optest::boxRegion();

  void Build(tv::cl_net& net, const std::shared_ptr<cam::DropCutterTarget>& target) {
    REQUIRE(net.Build(target, box, s, 0.01 / 5, cutter, box.min.z, 0.01, std::make_shared<tv::progress>()));
  }
  std::vector<MatSideTracer::path_t> Trace(tv::cl_net& net, tv::progress* node) {
    return traceOutlineBends(net, box.max.z, &region, MachineRegion(), Point(0, 0, 0),
                             s * std::sqrt(2.0) * 1.1 + 1e-8, node);
  }
};

}  // namespace

TEST_CASE("tracing a net's bends hears a cancel while the bends are placed, and moves its bar as they are") {
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  BlocksBends blocks;
  SUBCASE("a cancel among the drops that place the bends is heard within one bend's") {
    // One worker: the drops after the cancel are those of the bend in hand.
    tv::ThreadPool::FixedWorkerCount oneWorker(1);
    long netDrops = 0, total = 0;
    {
      auto counting = std::make_shared<finishtest::CancellingTarget>(geometry, -1);
      tv::cl_net net(0.001);
      blocks.Build(net, counting);
      netDrops = counting->Drops();
      REQUIRE_FALSE(blocks.Trace(net, nullptr).empty());
      total = counting->Drops();
    }
    REQUIRE(total - netDrops > 1000);
    for (int k = 0; k < 5; ++k) {
      const long cancelAt = netDrops + 1 + (total - netDrops) * k / 5;
      CAPTURE(cancelAt);
      auto node = std::make_shared<tv::progress>();
      auto target = std::make_shared<finishtest::CancellingTarget>(geometry, cancelAt);
      target->progress = node;
      tv::cl_net net(0.001);
      blocks.Build(net, target);
      REQUIRE(target->Drops() == netDrops);
      CHECK(blocks.Trace(net, node.get()).empty());
      // A bend is placed in at most 40 halvings.
      CHECK(target->Drops() - cancelAt <= 40);
    }
  }
  SUBCASE("the bar moves with the bends placed and ends at 1") {
    auto node = std::make_shared<tv::progress>();
    bool placing = false;
    auto target = std::make_shared<finishtest::BarNotingTarget>(geometry, node,
                                                                 [&](tv::progress&) { return placing; });
    tv::cl_net net(0.001);
    blocks.Build(net, target);
    placing = true;
    REQUIRE_FALSE(blocks.Trace(net, node.get()).empty());
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    const std::pair<long, long> stand = target->LongestStand();
    CAPTURE(stand.first);
    REQUIRE(stand.second > 1000);
    CHECK(stand.first < stand.second / 20);
  }
}

TEST_CASE("keeping one long move off the model hears a cancel within a few drops") {
  // A level move 40 mm long at -5 across a wall from x 15 to 25 standing to
  // 0, sampled every 0.05 mm: the move goes over the wall, after the tries
  // to step aside from it. Cancelled at the first drop, within the move and
  // near its end, the move is left as it was after a few more drops.
  auto node = std::make_shared<tv::progress>();
  long cancelAt = 0, drops = 0;
  projtest::FunctionTarget wall([&](double x, double) {
    if (++drops == cancelAt) node->Cancel();
    return x > 15 && x < 25 ? 0.0 : -10.0;
  });
  const drop_cutter cutter = finishtest::ballMM(3.0)->MakeCutter(1, 0.0);
  CPolyline move;
  move.Add(0, 0, -5);
  move.Add(40, 0, -5);
  const auto keep = [&](long at) {
    node = std::make_shared<tv::progress>();
    drops = 0;
    cancelAt = at;
    CPolyline path = move;
    keepPathAboveModel(path, wall, cutter, -11, std::numeric_limits<double>::max(), 0.01, 0.05, 1, node.get());
    return path;
  };
  const CPolyline kept = keep(0);
  REQUIRE(kept.Size() > 2);
  const long total = drops;
  REQUIRE(total > 1000);
  for (const long at : {1L, 100L, total / 2, total - 20}) {
    CAPTURE(at);
    const CPolyline path = keep(at);
    CHECK(path.Size() == 2);
    CHECK(drops - at <= 20);
  }
}

TEST_CASE("a pencil cutout moves its bar along each move as it keeps it off the part") {
  // The feet of the blocks: few paths, their moves long and looked along at
  // many samples each. The bar stood still through each move.
  tvOpPencil op;
  op.SetCutoutOnly(true);
  // While the paths are kept: from the end of the following of the corners'
  // ends (the third of the five parts of the work after the net) to the end
  // of the keeping (the fourth).
  const finishtest::BarStand stand = finishtest::barStandOverBlocks(op, [](tv::progress& node) {
    return node.Child(1)->Child(2)->GetFraction() >= 1.0 && node.Child(1)->Child(3)->GetFraction() < 1.0;
  });
  CAPTURE(stand.calculated);
  CAPTURE(stand.end);
  CAPTURE(stand.longest);
  CAPTURE(stand.noted);
  CHECK(stand.SteadyWithin(50));
}

namespace {

// A pencil's keeping its paths off the part: the fourth part of the work
// after its net.
std::shared_ptr<tv::progress> pencilKeeping(tv::progress& root) { return root.Child(1)->Child(3); }

}  // namespace

TEST_CASE("a pencil cancelled while it links its paths links no more of them") {
  // One worker, the pencil over the blocks: cancels spread over the linking.
  // Each stops within the link in hand (a few dozen drops here), where the
  // joining after a cancel tried the links of all the paths left.
  tv::ThreadPool::FixedWorkerCount oneWorker(1);
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  const auto makePencil = [] {
    auto op = std::make_shared<tvOpPencil>();
    op->SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.01));
    return op;
  };
  long total = 0, kept = 0;
  {
    auto op = makePencil();
    auto node = std::make_shared<tv::progress>();
    auto counting = std::make_shared<PhaseCancellingTarget>(geometry, node, -1, pencilKeeping);
    MachineRegion region = optest::boxRegion();
    REQUIRE(op->Calculate(counting, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0), node));
    total = counting->Drops();
    kept = counting->firstAfterPhase;
  }
  REQUIRE(kept > 0);
  REQUIRE(total - kept > 300);
  long most = 0;
  for (int k = 0; k < 10; ++k) {
    const long cancelAt = kept + (total - kept) * k / 10;
    CAPTURE(cancelAt);
    auto op = makePencil();
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<PhaseCancellingTarget>(geometry, node, cancelAt, pencilKeeping);
    MachineRegion region = optest::boxRegion();
    CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0), node));
    CHECK(op->GetMoves().empty());
    most = std::max(most, target->Drops() - cancelAt);
  }
  CAPTURE(total - kept);
  CAPTURE(most);
  CHECK(most <= (total - kept) / 8);
}

TEST_CASE("keeping one long move off the model moves its bar with the drops, to its steps, and keeps it alike") {
  // The move and wall of the cancelled keeping above: the bar is read at
  // every drop, and never stands for long; it ends at the steps the keeping
  // gives, and the move is kept as without it.
  auto bar = std::make_shared<tv::progress>();
  std::vector<double> seen;
  projtest::FunctionTarget wall([&](double x, double) {
    seen.push_back(bar->GetFraction());
    return x > 15 && x < 25 ? 0.0 : -10.0;
  });
  const drop_cutter cutter = finishtest::ballMM(3.0)->MakeCutter(1, 0.0);
  CPolyline move;
  move.Add(0, 0, -5);
  move.Add(40, 0, -5);
  const long long steps = keepingSteps(move, cutter, 0.01, 0.05);
  REQUIRE(steps > 0);
  bar->Reset(static_cast<int>(steps) + 1);
  CPolyline plain = move, watched = move;
  keepPathAboveModel(plain, wall, cutter, -11, std::numeric_limits<double>::max(), 0.01, 0.05, 1);
  seen.clear();
  keepPathAboveModel(watched, wall, cutter, -11, std::numeric_limits<double>::max(), 0.01, 0.05, 1, bar.get(),
                     bar.get());
  REQUIRE(watched.Size() == plain.Size());
  for (int k = 0; k < plain.Size(); ++k) CHECK(watched[k].IsExactlyEqual(plain[k]));
  // One step short of the end: the steps given were the keeping's own.
  CHECK(bar->GetFraction() == doctest::Approx(static_cast<double>(steps) / static_cast<double>(steps + 1)));
  REQUIRE(seen.size() > 1000);
  long longest = 0, run = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    run = k > 0 && seen[k] == seen[k - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  CAPTURE(longest);
  CHECK(longest < static_cast<long>(seen.size()) / 50);
}
