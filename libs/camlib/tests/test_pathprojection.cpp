/*
 * Exercises the point heap, the dropping of sampled points onto a surface, and the refinement that
 * adds points where the surface needs them. The surfaces are plain functions of X and Y, so
 * expected heights can be worked out by hand. Paths are lists of pointers to points that belong to
 * a heap: points are copied in, dropped in place, joined by inserted ones, and must be given back,
 * which the live counts verify. Long paths are worked on by several threads, so many checks
 * compare order, exact counts or repeated runs. Cancelling through a progress node must leave a
 * usable path or line behind.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ProjectionTargets.h"
#include "camlib/PathProjection.h"
#include "camlib/Tunables.h"
#include "camlib/cl.h"
#include "tv/Polyline.h"
#include "tv/progress.h"

using projtest::FunctionTarget;

namespace {

const drop_cutter kBall(3, 3, 3, 20, 3, 0);

// Coordinates are stored as float and widened here. Comparing them exactly with literals works
// only for values a float holds exactly, such as 38.75.
std::vector<double> xsOf(const tv::cl_path& path) {
  std::vector<double> xs;
  for (const tv::cl_point* p : path) xs.push_back(p->x);
  return xs;
}

// A path of the given XY points at the given height, from the heap.
tv::cl_path makePath(tv::cl_point_heap& heap, const std::vector<Point>& pts) {
  // The list holds pointers only and the heap owns the points. Dropping the list does not give
  // them back, so tests that check the live count call freeHeapPoints or release the points one by
  // one.
  tv::cl_path path;
  for (const Point& p : pts) path.push_back(tv::copyHeapPoint(heap, tv::cl_point(p)));
  return path;
}

}  // namespace

TEST_CASE("point heap and path list") {
  tv::cl_point_heap heap;
  tv::cl_path path;
  for (int i = 0; i < 10000; ++i) path.push_back(tv::copyHeapPoint(heap, tv::cl_point(i, 0, 0)));
  CHECK(heap.LiveCount() == 10000);
  CHECK(path.size() == 10000);
  auto it = std::next(path.begin(), 5);
  const auto kept = std::next(it);
  // The new point goes in front of index 6 and so becomes index 6 itself, while the iterators to
  // its neighbours stay valid.
  auto added = path.insert(kept, tv::newHeapPoint(heap));
  CHECK(std::prev(added) == it);
  CHECK(std::next(added) == kept);
  CHECK((*added)->Flag23());  // default-constructed point
  CHECK(path.size() == 10001);

  // Copying the list copies pointers, not points, so both lists share them. Once the points are
  // freed below, the copy's pointers must not be followed, and only its size is read.
  tv::cl_path copy(path);
  CHECK(copy.size() == path.size());
  CHECK(*std::next(copy.begin(), 6) == *added);

  freeHeapPoints(heap, path);
  CHECK(heap.LiveCount() == 0);
  // Released cells are handed out again.
  tv::cl_point* again = tv::newHeapPoint(heap);
  CHECK(heap.LiveCount() == 1);
  heap.Release(again);

  // Concurrent allocation and release from several threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&heap] {
      std::vector<tv::cl_point*> mine;
      for (int i = 0; i < 5000; ++i) mine.push_back(tv::copyHeapPoint(heap, tv::cl_point(i, i, i)));
      // Each thread writes its own index and reads it back only after all its allocations. A cell
      // handed to two threads at once could show up here as a foreign value.
      for (int i = 0; i < 5000; ++i) CHECK(mine[static_cast<size_t>(i)]->y == float(i));
      for (tv::cl_point* p : mine) heap.Release(p);
    });
  for (auto& t : threads) t.join();
  CHECK(heap.LiveCount() == 0);

  tv::cl_path moved(std::move(copy));
  CHECK(moved.size() == 10001);
  CHECK(copy.empty());
}

TEST_CASE("point heap: cells one thread releases are handed out again to the others") {
  // Workers take points, one thread gives them all back (as the linking
  // does), and the workers take as many again: they get the released cells
  // back, bar the few each thread keeps at hand, rather than new room.
  tv::cl_point_heap heap;
  constexpr int kThreads = 4, kEach = 20000;
  // Each worker fills only its own inner vector, so no lock is needed. The outer vector has its
  // full size before the threads start and is never resized.
  std::vector<std::vector<tv::cl_point*>> taken(kThreads);
  const auto take = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // The function runs twice, and by the second run the old pointers have been released.
        taken[t].clear();
        for (int i = 0; i < kEach; ++i) taken[t].push_back(tv::copyHeapPoint(heap, tv::cl_point(t, i, 0)));
      });
    for (auto& t : threads) t.join();
  };
  take();
  // A set drops repeats, so a size of 80000 proves that no cell was handed out twice while all
  // were live.
  std::set<const tv::cl_point*> first;
  for (const auto& mine : taken)
    for (tv::cl_point* p : mine) first.insert(p), heap.Release(p);
  CHECK(first.size() == size_t(kThreads * kEach));
  CHECK(heap.LiveCount() == 0);
  take();
  CHECK(heap.LiveCount() == size_t(kThreads * kEach));
  int reused = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      reused += first.count(taken[t][i]) ? 1 : 0;
      CHECK(taken[t][i]->x == float(t));
    }
  // Of the 80000 points, 16 * 512 = 8192 may come from new room, so at least 71808 must be cells
  // from the first round.
  CHECK(reused >= kThreads * kEach - 16 * 512);
  for (const auto& mine : taken)
    for (tv::cl_point* p : mine) heap.Release(p);
  CHECK(heap.LiveCount() == 0);
}

TEST_CASE("sampling and projecting straight segments") {
  // A slope rising 0.5 per unit of X, so each expected height is half the point's X, whatever
  // height the point started from.
  FunctionTarget target([](double x, double) { return 0.5 * x; });

  SUBCASE("samples one step apart from the start") {
    // The end is sampled only when a whole number of steps reaches it. Over a length of 10, a step
    // of 3 stops at 9, a step of 2.5 lands on 10, and a step of 20 leaves the start alone.
    struct Case {
      double step;
      std::vector<double> xs;
    } cases[] = {{3, {0, 3, 6, 9}}, {2.5, {0, 2.5, 5, 7.5, 10}}, {20, {0}}};
    for (const Case& c : cases) {
      std::vector<tv::cl_point> out;
      sampleSegmentOnTarget(target, out, Point(0, 0, 0), Point(10, 0, 0), c.step, kBall, -5);
      REQUIRE(out.size() == c.xs.size());
      for (size_t i = 0; i < out.size(); ++i) {
        CHECK(out[i].x == doctest::Approx(c.xs[i]));
        CHECK(out[i].z == doctest::Approx(0.5 * c.xs[i]));
      }
    }
    std::vector<tv::cl_point> same;
    // The ends differ only in height. Length counts in XY, so this is a segment of no length and
    // gives one sample.
    sampleSegmentOnTarget(target, same, Point(4, 4, 0), Point(4, 4, 9), 1, kBall, -5);
    REQUIRE(same.size() == 1);
    CHECK(same[0].x == 4.0f);
    std::vector<tv::cl_point> none;
    sampleSegmentOnTarget(target, none, Point(0, 0, 0), Point(10, 0, 0), 0, kBall, -5);
    CHECK(none.size() == 1);  // a zero step gives the start alone
  }

  SUBCASE("linker segments include both ends") {
    tv::cl_point_heap heap;
    tv::cl_path path;
    // The segment is divided evenly so that its end is always included. A length of 10 at step 3
    // gives five pieces of 2, hence six points.
    projectSegmentOnTarget(target, heap, path, Point(0, 0, 7), Point(10, 0, 7), 3, kBall, -5);
    const std::vector<double> xs = xsOf(path);
    REQUIRE(xs.size() == 6);
    for (size_t i = 0; i < xs.size(); ++i) CHECK(xs[i] == doctest::Approx(2.0 * i));
    CHECK(path.back()->z == doctest::Approx(5.0));

    tv::cl_path one;
    // Even a segment of no length gives both its ends, so the path gets two points at the same
    // place, at height 0.5 * 2 = 1.
    projectSegmentOnTarget(target, heap, one, Point(2, 1, 0), Point(2, 1, 0), 3, kBall, -5);
    REQUIRE(one.size() == 2);
    for (const tv::cl_point* p : one) CHECK(p->z == doctest::Approx(1.0));
    freeHeapPoints(heap, path);
    freeHeapPoints(heap, one);
    CHECK(heap.LiveCount() == 0);
  }

  SUBCASE("roughing polylines are resampled and dropped") {
    // The first segment, 2.4 long, becomes two pieces of 1.2, so a piece may be longer than the
    // step of 1. The second is exactly 1 long and stays whole, which makes four points.
    CPolyline line;
    line.Add(0, 0, 0);
    line.Add(2.4, 0, 0);
    line.Add(3.4, 0, 0);
    auto node = std::make_shared<tv::progress>();
    CHECK(projectPolylineOnTarget(target, line, kBall, -5, 1.0, node));
    REQUIRE(line.Size() == 4);
    const double xs[] = {0, 1.2, 2.4, 3.4};
    for (int i = 0; i < 4; ++i) {
      CHECK(line[i].x == doctest::Approx(xs[i]));
      CHECK(line[i].z == doctest::Approx(0.5 * xs[i]).epsilon(1e-6));
    }
    CHECK(node->GetFraction() == doctest::Approx(1.0));

    // Many points: every one is dropped, in order.
    CPolyline many;
    // The points start at 100, above the slope, and checking one in 499 still spreads the samples
    // over the whole line.
    for (int i = 0; i < 5000; ++i) many.Add(i * 0.01, 0, 100);
    CHECK(dropPolylineOnTarget(target, many, kBall, -5, node));
    for (int i = 0; i < 5000; i += 499) CHECK(many[i].z == doctest::Approx(0.5 * float(i * 0.01)));
  }

  SUBCASE("a cancelled drop leaves unstarted points alone") {
    // The first drop cancels; work items that start afterwards do nothing.
    auto node = std::make_shared<tv::progress>();
    FunctionTarget cancelling([node](double, double) {
      node->Cancel();
      return 1.0;
    });
    CPolyline many;
    for (int i = 0; i < 200000; ++i) many.Add(i, 0, 100);
    dropPolylineOnTarget(cancelling, many, kBall, -5, node);
    int dropped = 0;
    for (const Point& p : many.m_points) dropped += p.z == 1.0;
    // Points are handed out in work items of 1000. An item that has begun runs to its end even
    // after the cancel, so the number dropped is a multiple of 1000 and no more than one item per
    // thread. The floor of 2 covers hardware_concurrency answering 0.
    CHECK(dropped >= 1);
    CHECK(dropped % 1000 == 0);
    CHECK(dropped <= 1000 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
  }

  SUBCASE("a cancelled path projection stops soon and leaves a valid path") {
    auto node = std::make_shared<tv::progress>();
    std::atomic<int> drops{0};
    FunctionTarget cancelling([node, &drops](double, double) {
      // The counter is atomic and is compared with exactly 10, so a single thread cancels, however
      // many are dropping at the time.
      if (++drops == 10) node->Cancel();
      return 1.0;
    });
    constexpr int kCount = 200000;
    tv::cl_point_heap heap;
    std::vector<Point> pts;
    for (int i = 0; i < kCount; ++i) pts.emplace_back(i, 0, 100);
    tv::cl_path path = makePath(heap, pts);
    // The caller sets the node's total to the number of points before projecting.
    node->Reset(kCount);
    projectPathsParallel(cancelling, path, kBall, -5, node);
    CHECK(path.size() == size_t(kCount));
    int dropped = 0, left = 0;
    // Each point must be either fully dropped, at 1, or untouched, at 100. Any other height would
    // break the sum.
    for (const tv::cl_point* p : path) dropped += p->z == 1.0f, left += p->z == 100.0f;
    CHECK(dropped + left == kCount);
    // Each work item running when it was cancelled finishes at most its
    // batch of steps; none starts afterwards.
    CHECK(dropped < 64 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()) + 1));
  }

  SUBCASE("paths are dropped in place") {
    tv::cl_point_heap heap;
    std::vector<Point> pts;
    for (int i = 0; i < 2500; ++i) pts.emplace_back(i * 0.1, 0, 50);
    tv::cl_path path = makePath(heap, pts);
    auto node = std::make_shared<tv::progress>();
    node->Reset(2500);
    CHECK(projectPathsParallel(target, path, kBall, -5, node));
    int i = 0;
    for (const tv::cl_point* p : path) CHECK(p->z == doctest::Approx(0.5 * float(0.1 * i++)));
    CHECK(node->GetFraction() == doctest::Approx(1.0));
  }

  SUBCASE("a long path is dropped once a point, each in its own place") {
    // Not a whole number of chunks; every point at its own height.
    FunctionTarget ramp([](double x, double y) { return x + 1e-3 * y; });
    constexpr int kCount = 123457;
    tv::cl_point_heap heap;
    std::vector<Point> pts;
    // X repeats every 1000 points and Y counts the rows, so with this ramp no two points share a
    // height. Index 123456 sits at x 456, y 123 and must land at 456.123, which exposes a point
    // dropped in another's place.
    for (int i = 0; i < kCount; ++i) pts.emplace_back(i % 1000, i / 1000, 5000);
    tv::cl_path path = makePath(heap, pts);
    // Keeps the pointers in their first order. The comparison below fails if a point was moved,
    // replaced or lost, even if its heights happen to match.
    const std::vector<tv::cl_point*> order(path.begin(), path.end());
    auto node = std::make_shared<tv::progress>();
    node->Reset(kCount);
    CHECK(projectPathsParallel(ramp, path, kBall, -5, node));
    CHECK(ramp.drops == kCount);
    CHECK(std::equal(order.begin(), order.end(), path.begin(), path.end()));
    int wrong = 0, i = 0;
    for (const tv::cl_point* p : path) {
      // The expected height is worked out in double and then rounded to float, as the stored
      // height is, so the two can be compared exactly.
      wrong += p->z != float((i % 1000) + 1e-3 * (i / 1000));
      ++i;
    }
    CHECK(wrong == 0);
    CHECK(node->GetFraction() == doctest::Approx(1.0));
  }
}

TEST_CASE("profile cosine") {
  // Takes two direction vectors as pairs, and their lengths cancel out: (1, 0) and (2, 0) still
  // give 1.
  CHECK(profileCosine(1, 0, 2, 0) == doctest::Approx(1.0));
  CHECK(profileCosine(1, 1, 1, -1) == doctest::Approx(0.0));
  // A vector of no length gives 0 divided by 0. Callers must expect NaN when two points coincide.
  CHECK(std::isnan(profileCosine(0, 0, 1, 0)));
}

TEST_CASE("path refinement") {
  tv::cl_point_heap heap;

  SUBCASE("short paths are left alone") {
    FunctionTarget target([](double x, double) { return std::sin(x); });
    // Three points are too few to refine. The call still succeeds and fills the progress, without
    // a single drop on the target.
    tv::cl_path path = makePath(heap, {Point(0, 0, 0), Point(5, 0, 0), Point(10, 0, 0)});
    auto node = std::make_shared<tv::progress>();
    CHECK(refinePathsOnTarget(target, heap, path, 0.01, kBall, -5, node));
    CHECK(path.size() == 3);
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    CHECK(target.drops == 0);
  }

  SUBCASE("a flat path gains only the end densification") {
    FunctionTarget target([](double, double) { return 0.0; });
    tv::cl_path path = makePath(heap, {Point(0, 0, 0), Point(10, 0, 0), Point(20, 0, 0),
                                       Point(30, 0, 0), Point(40, 0, 0)});
    CHECK(refinePathsOnTarget(target, heap, path, 0.5, kBall, -5, nullptr));
    // The outermost piece at each end is halved three times, 10 to 5 to 2.5 to 1.25, which adds
    // three points per end. The inner segments gain nothing because the surface is flat.
    const std::vector<double> want = {0, 1.25, 2.5, 5, 10, 20, 30, 35, 37.5, 38.75, 40};
    CHECK(xsOf(path) == want);
    CHECK(path.size() == want.size());
  }

  SUBCASE("end densification respects the minimum length") {
    FunctionTarget target([](double, double) { return 0.0; });
    tv::cl_path path = makePath(heap, {Point(0, 0, 0), Point(3, 0, 0), Point(20, 0, 0),
                                       Point(30, 0, 0), Point(40, 0, 0)});
    // The length is tested before a split, not after. The piece of 1.5 is over the minimum of 1
    // and is halved to 0.75, so a piece can end up shorter than the minimum.
    refinePathsOnTarget(target, heap, path, 1.0, kBall, -5, nullptr);
    // 3 -> 1.5 -> 0.75 stops; 10 -> 5 -> 2.5 -> 1.25 all split.
    const std::vector<double> want = {0, 0.75, 1.5, 3, 20, 30, 35, 37.5, 38.75, 40};
    CHECK(xsOf(path) == want);
  }

  SUBCASE("a steep wall is subdivided down to the minimum length") {
    // A step of 5 mm at x = 10.3.
    FunctionTarget target([](double x, double) { return x < 10.3 ? 0.0 : 5.0; });
    std::vector<Point> pts;
    for (int i = 0; i <= 20; ++i) pts.emplace_back(i, 0, i < 10.3 ? 0.0 : 5.0);
    tv::cl_path path = makePath(heap, pts);
    refinePathsOnTarget(target, heap, path, 0.05, kBall, -5, nullptr);
    double prevX = -1, wallGap = 1e9;
    for (auto it = path.begin(); it != path.end(); ++it) {
      CHECK((*it)->x > prevX);
      prevX = (*it)->x;
      auto nx = std::next(it);
      // Heights are only 0 or 5, so the one pair that differs spans the wall, and its width shows
      // how far the splitting went.
      if (nx != path.end() && (*it)->z != (*nx)->z) wallGap = (*nx)->x - (*it)->x;
    }
    // Halving the chord of 1 from x 10 to x 11 passes 0.0625, still over the limit, and reaches
    // 0.03125. The small allowance is for float rounding of the coordinates.
    CHECK(wallGap <= 0.05 + 1e-6);
    CHECK(wallGap > 0);
  }

  SUBCASE("a segment not longer than the minimum length is never split") {
    FunctionTarget target([](double x, double) { return x < 0.5 ? 0.0 : 50.0; });
    // The middle segment is exactly as long as the minimum of 1. Its jump of 50 would call for
    // many splits, so an unchanged size shows that the limit itself is not split.
    tv::cl_path path = makePath(heap, {Point(-0.5, 0, 0), Point(0, 0, 0), Point(1, 0, 50),
                                       Point(1.5, 0, 50)});
    refinePathsOnTarget(target, heap, path, 1.0, kBall, -5, nullptr);
    CHECK(path.size() == 4);
  }

  SUBCASE("long paths refine the same on every run, with an exact count") {
    FunctionTarget target([](double x, double y) { return 3 * std::sin(x * 0.7) + std::cos(y); });
    std::vector<Point> pts;
    for (int i = 0; i < 1200; ++i) pts.emplace_back(i * 0.25, 1, 0);
    std::vector<std::vector<double>> runs;
    // The points are refined by several threads whose timing differs from run to run. The result
    // must depend only on the path, so all three runs are compared exactly.
    for (int run = 0; run < 3; ++run) {
      tv::cl_path path = makePath(heap, pts);
      auto node = std::make_shared<tv::progress>();
      CHECK(refinePathsOnTarget(target, heap, path, 0.01, kBall, -5, node));
      // Counted by walking the list, because its stored size must still agree after points were
      // inserted from several threads.
      size_t counted = 0;
      for (auto it = path.begin(); it != path.end(); ++it) ++counted;
      CHECK(counted == path.size());
      // Densifying the two ends accounts for 6 points at most, so anything above that comes from
      // following the surface.
      CHECK(path.size() > pts.size() + 6);
      runs.push_back(xsOf(path));
      freeHeapPoints(heap, path);
    }
    CHECK(runs[0] == runs[1]);
    CHECK(runs[0] == runs[2]);
    for (size_t i = 1; i < runs[0].size(); ++i) CHECK(runs[0][i] > runs[0][i - 1]);
    CHECK(heap.LiveCount() == 0);
  }

  SUBCASE("refined a stretch at a time, a path comes out as refined at once") {
    // Long enough that the workers take the chunks in groups of several.
    FunctionTarget target([](double x, double y) { return 3 * std::sin(x * 0.7) + std::cos(y); });
    std::vector<Point> pts;
    for (int i = 0; i < 40000; ++i) pts.emplace_back(i * 0.25, 1, 0);
    tv::cl_path whole = makePath(heap, pts);
    CHECK(refinePathsOnTarget(target, heap, whole, 0.01, kBall, -5, nullptr));
    std::vector<double> want;
    // Packs X and height into one number, so a single comparison covers both.
    for (const tv::cl_point* p : whole) want.push_back(p->x + 1e3 * p->z);
    freeHeapPoints(heap, whole);
    for (const std::size_t chunks : {std::size_t(1), std::size_t(7), std::size_t(64)}) {
      CAPTURE(chunks);
      tv::cl_path path = makePath(heap, pts);
      // Each stretch leaves the path as soon as it is settled.
      std::vector<double> got;
      int stretches = 0;
      bool endSeen = false;
      CHECK(refinePathsOnTarget(target, heap, path, 0.01, kBall, -5, nullptr, chunks,
                                [&](tv::cl_path::iterator upTo) {
                                  CHECK_FALSE(endSeen);
                                  // Reaching the end of the path marks the last stretch, and the
                                  // check above fails if another call follows it.
                                  endSeen = upTo == path.end();
                                  ++stretches;
                                  for (auto p = path.begin(); p != upTo; p = path.erase(p)) {
                                    got.push_back((*p)->x + 1e3 * (*p)->z);
                                    heap.Release(*p);
                                  }
                                  return true;
                                }));
      CHECK(endSeen);
      CHECK(path.empty());
      // More than two stretches shows that the path was really handed over piecemeal, even at 64
      // chunks at a time.
      CHECK(stretches > 2);
      CHECK(got == want);
    }
    CHECK(heap.LiveCount() == 0);
  }

  SUBCASE("a cancelled refinement leaves a valid path") {
    auto node = std::make_shared<tv::progress>();
    // The lambda captures by copy and an atomic cannot be copied, so the counter is shared through
    // a pointer.
    auto count = std::make_shared<std::atomic<int>>(0);
    FunctionTarget target([node, count](double x, double) {
      if (++*count == 50) node->Cancel();
      return 3 * std::sin(x * 0.7);
    });
    std::vector<Point> pts;
    for (int i = 0; i < 1200; ++i) pts.emplace_back(i * 0.25, 0, 3 * std::sin(i * 0.25 * 0.7));
    tv::cl_path path = makePath(heap, pts);
    // The call answers true although it was cancelled, so only the node tells a caller that the
    // refinement is incomplete.
    CHECK(refinePathsOnTarget(target, heap, path, 0.01, kBall, -5, node));
    CHECK(node->IsCancelled());
    size_t counted = 0;
    double prevX = -1;
    for (const tv::cl_point* p : path) {
      CHECK(p->x > prevX);
      prevX = p->x;
      ++counted;
    }
    CHECK(counted == path.size());
    // Refinement only ever adds points. However early it stops, the 1200 original ones must still
    // be there.
    CHECK(counted >= pts.size());
  }
}

TEST_CASE("cutter-location line refinement") {
  SUBCASE("flat lines keep their samples") {
    FunctionTarget target([](double, double) { return 1.0; });
    std::vector<tv::cl_point> line;
    sampleSegmentOnTarget(target, line, Point(0, 0, 0), Point(10, 0, 0), 1, kBall, -5);
    const size_t n = line.size();
    auto node = std::make_shared<tv::progress>();
    CHECK(refineClLine(target, line, 0.01, kBall, -5, 0.001, 0.0001, node));
    // Eleven samples at height 1 lie on a straight line, so no midpoint is off it and none is
    // added.
    CHECK(line.size() == n);
    CHECK(node->GetFraction() == doctest::Approx(1.0));
  }

  SUBCASE("accept and keep tolerances") {
    // A 0.5 micron tent at x = 1 makes the midpoint a turning point.
    FunctionTarget target([](double x, double) { return std::max(0.0, 0.0005 * (1 - std::fabs(x - 1))); });
    struct Case {
      double keep, accept;
      size_t points;
    } cases[] = {{0.01, 0.001, 2}, {0.001, 0.0001, 3}};
    for (const Case& c : cases) {
      // The output must already hold the segment's start. The call appends whatever points it
      // keeps and then the end.
      std::vector<tv::cl_point> out{tv::cl_point(0, 0, 0)};
      const int depth = refineClLineSegment(target, out, tv::cl_point(2, 0, 0), 0.01, kBall, -5,
                                            c.keep, c.accept, 0);
      CHECK(depth == 0);
      REQUIRE(out.size() == c.points);
      CHECK(out.back().x == 2.0f);
      if (c.points == 3) CHECK(out[1].z == doctest::Approx(0.0005));
    }
  }

  SUBCASE("depth never passes 14") {
    // With a minimum length of 0 nothing but the depth stops the halving at this jump. Fourteen
    // levels give at most 2^14 = 16384 pieces, so 16385 points.
    FunctionTarget target([](double x, double) { return x < 0.3 ? 0.0 : 10.0; });
    std::vector<tv::cl_point> out{tv::cl_point(0, 0, 0)};
    const int depth =
        refineClLineSegment(target, out, tv::cl_point(1, 0, 10), 0.0, kBall, -5, 0.0001, 0.00001, 0);
    CHECK(depth == 14);
    CHECK(out.size() <= (1u << 14) + 1);
    for (size_t i = 1; i < out.size(); ++i) CHECK(out[i].x >= out[i - 1].x);
    CHECK(out.back().x == 1.0f);
  }

  SUBCASE("a net line's sampling and refinement stop within a few drops of a cancel") {
    // A half circle sampled every 0.01 mm and refined: cancelled before it
    // starts, at its first drop and part way, each stops at once; a cancelled
    // refinement leaves the line as it was.
    auto node = std::make_shared<tv::progress>();
    // Both are captured by reference, so the cases below can reset them. The count is raised
    // before it is compared, so a cancelAt of 0 never matches and the first two runs measure the
    // full number of drops.
    long cancelAt = 0, drops = 0;
    FunctionTarget target([&](double x, double) {
      if (++drops == cancelAt) node->Cancel();
      return std::sqrt(std::max(0.0, 25 - (x - 5) * (x - 5)));
    });
    std::vector<tv::cl_point> line;
    sampleSegmentOnTarget(target, line, Point(0, 0, 0), Point(10, 0, 0), 0.01, kBall, -5, node.get());
    REQUIRE(line.size() == 1001);
    const long sampled = drops;
    std::vector<tv::cl_point> refined = line;
    drops = 0;
    // The last argument is the node watched for a cancel. It is separate from the progress node
    // before it, which may be null.
    REQUIRE(refineClLine(target, refined, 0.0001, kBall, -5, 1e-6, 1e-7, nullptr, node.get()));
    const long refining = drops;
    REQUIRE(refining > 100);
    struct Case {
      long at;  // the drop that cancels; 0 before the start
      bool refine;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{sampled / 2, false}, Case{0, true}, Case{1, true},
                          Case{refining / 2, true}}) {
      CAPTURE(c.at);
      CAPTURE(c.refine);
      // A cancelled node stays cancelled, so each case needs a new one. The target captures the
      // variable by reference and cancels whichever node it holds at the time.
      node = std::make_shared<tv::progress>();
      if (c.at == 0) node->Cancel();
      drops = 0;
      cancelAt = c.at;
      if (c.refine) {
        std::vector<tv::cl_point> same = line;
        CHECK_FALSE(refineClLine(target, same, 0.0001, kBall, -5, 1e-6, 1e-7, nullptr, node.get()));
        REQUIRE(same.size() == line.size());
        // A cancelled refinement is all or nothing: the line comes back exactly as it went in,
        // with no partly refined stretch.
        for (size_t i = 0; i < same.size(); ++i) CHECK(same[i].ToPoint().IsExactlyEqual(line[i].ToPoint()));
      } else {
        std::vector<tv::cl_point> out;
        sampleSegmentOnTarget(target, out, Point(0, 0, 0), Point(10, 0, 0), 0.01, kBall, -5, node.get());
        // Sampling, by contrast, keeps what it had so far, so the output is merely shorter than
        // the full 1001 points.
        CHECK(out.size() < line.size());
      }
      // Drops made after the cancelling one: refinement may finish one more, sampling up to 16.
      CHECK(drops - c.at <= (c.refine ? 1 : 16));
    }
  }

  SUBCASE("a curved line gains points where it bends") {
    // The upper half of a circle of radius 5 around x 5. The max keeps the root defined where
    // rounding puts X slightly beyond 0 or 10.
    FunctionTarget target([](double x, double) { return std::sqrt(std::max(0.0, 25 - (x - 5) * (x - 5))); });
    std::vector<tv::cl_point> line;
    sampleSegmentOnTarget(target, line, Point(0, 0, 0), Point(10, 0, 0), 1, kBall, -5);
    const size_t n = line.size();
    refineClLine(target, line, 0.01, kBall, -5, 0.001, 0.0001, nullptr);
    CHECK(line.size() > n);
    for (size_t i = 1; i < line.size(); ++i) {
      CHECK(line[i].x > line[i - 1].x);
      // Every inserted point lies on the surface.
      CHECK(line[i].z == doctest::Approx(std::sqrt(std::max(0.0, 25 - (line[i].x - 5.0) * (line[i].x - 5.0)))).epsilon(1e-4));
    }
  }
}

namespace {

// Every segment of the path, as the parallel finishing splits them.
int splitGougingChords(const FunctionTarget& target, tv::cl_point_heap& heap, tv::cl_path& path,
                       double tolerance, double minLength, const drop_cutter& cutter, double startZ) {
  int inserted = 0;
  // With an empty path std::next(path.begin()) would step past the end, and a single point has no
  // chord.
  if (path.size() < 2) return inserted;
  for (auto b = std::next(path.begin()); b != path.end(); ++b)
    inserted += splitGougingChord(target, heap, path, std::prev(b), b, tolerance, minLength, cutter, startZ);
  return inserted;
}

}  // namespace

TEST_CASE("chords that cut into the surface are split") {
  tv::cl_point_heap heap;
  constexpr double kTolerance = 0.01;
  // How far below the surface the straight moves of the path go at worst.
  const auto deepestCut = [](const tv::cl_path& path, const std::function<double(double)>& surface) {
    // Starting at 0 means that chords lying above the surface count as no cut, so the result is
    // never negative.
    double worst = 0;
    for (auto b = std::next(path.begin()); b != path.end(); ++b) {
      const Point p = (*std::prev(b))->ToPoint(), q = (*b)->ToPoint();
      // Looks at the 63 inner points of each chord. Its ends are path points and are left out.
      for (int k = 1; k < 64; ++k) {
        const Point s = p + (q - p) * (k / 64.0);
        worst = std::max(worst, surface(s.x) - s.z);
      }
    }
    return worst;
  };

  SUBCASE("a dome: level top and steep flanks, within the tolerance off the arc") {
    // A cylinder of radius 5 lying along Y: steep near x = +-5.
    const auto dome = [](double x) { return x * x < 25 ? std::sqrt(25 - x * x) : 0.0; };
    FunctionTarget target([&](double x, double) { return dome(x); });
    std::vector<Point> pts;
    // Gives 20 points, from -4.99 to 4.51. The first chord climbs from about 0.32 to 2.2 within
    // half a unit of X, which is where a coarse path cuts deepest.
    for (double x = -4.99; x <= 5.0; x += 0.5) pts.emplace_back(x, 0, dome(x));
    tv::cl_path path = makePath(heap, pts);
    const double before = deepestCut(path, dome);
    const int inserted = splitGougingChords(target, heap, path, kTolerance, 1e-3, kBall, -5);
    CHECK(inserted > 0);
    CHECK(path.size() == pts.size() + static_cast<size_t>(inserted));
    // Measured across the arc: the distance from the cylinder's axis.
    double worst = 0;
    for (auto b = std::next(path.begin()); b != path.end(); ++b) {
      const Point p = (*std::prev(b))->ToPoint(), q = (*b)->ToPoint();
      for (int k = 1; k < 64; ++k) {
        const Point s = p + (q - p) * (k / 64.0);
        // On a steep flank the vertical gap is far larger than the distance to the surface itself.
        // The tolerance therefore applies to the radius minus the distance from the axis, not to
        // the height difference.
        worst = std::max(worst, 5 - std::hypot(s.x, s.z));
      }
    }
    CAPTURE(before);
    // Makes sure the unsplit path was really bad, over 0.1 deep, so that the check after it means
    // something.
    CHECK(before > 10 * kTolerance);
    CHECK(worst <= kTolerance);
    double x = -10;
    for (const tv::cl_point* p : path) {
      CHECK(p->x > x);  // still in order
      x = p->x;
    }
  }

  SUBCASE("valleys and straight slopes gain nothing") {
    // The curve bends upward everywhere, so a chord between two of its points runs above it and
    // never cuts in. The chords are at least 2 long, beyond the length below which they would not
    // be probed.
    const auto valley = [](double x) { return 0.05 * x * x + 0.3 * x; };
    FunctionTarget target([&](double x, double) { return valley(x); });
    std::vector<Point> pts;
    for (double x = -10; x <= 10; x += 2) pts.emplace_back(x, 0, valley(x));
    tv::cl_path path = makePath(heap, pts);
    CHECK(splitGougingChords(target, heap, path, kTolerance, 1e-3, kBall, -5) == 0);
    CHECK(path.size() == pts.size());
    CHECK(deepestCut(path, valley) <= 0);
  }

  SUBCASE("short chords are left to the cutter's own roundness") {
    // Chords within sqrt(8 r t) of a ball of radius 3 are not probed.
    FunctionTarget target([](double, double) { return 0.0; });
    // sqrt(8 * 3 * 0.01) is about 0.49, and both chords are 0.4 long, so the target is not asked
    // even once.
    tv::cl_path path = makePath(heap, {Point(0, 0, 0), Point(0.4, 0, 0), Point(0.8, 0, 0)});
    CHECK(splitGougingChords(target, heap, path, kTolerance, 1e-3, kBall, -5) == 0);
    CHECK(target.drops == 0);
  }
}
