// Polyline simplification (3-D, float and 2-D), the pre-pass for long
// polylines, cancellation, chunks, densification, smoothing and duplicate pruning.

#include <doctest/doctest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/progress.h"

namespace {

CPolyline make(std::initializer_list<Point> points) {
  CPolyline p;
  for (const Point& q : points) p.Add(q);
  return p;
}

void checkPoints(const CPolyline& got, std::initializer_list<Point> want, double eps = 0) {
  REQUIRE(got.Size() == static_cast<int>(want.size()));
  int i = 0;
  for (const Point& w : want) {
    CAPTURE(i);
    CHECK(got[i].Distance(w) <= eps);
    ++i;
  }
}

bool contains(const CPolyline& p, const Point& q) {
  for (const Point& v : p.m_points)
    if (v.IsExactlyEqual(q)) return true;
  return false;
}

// Deterministic pseudo-random walk.
CPolyline randomWalk(int n, uint32_t seed) {
  CPolyline p;
  double x = 0, y = 0, z = 0;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  for (int i = 0; i < n; ++i) {
    x += next();
    y += next();
    z += 0.1 * next();
    p.Add(x, y, z);
  }
  return p;
}

// Plain recursive reduction, the textbook form, to compare results with; the
// distance to a chord as each polyline type measures it.
double chordDistance(const Point& s, const Point& e, const Point& p) {
  double t;
  return s == e ? p.Distance(s) : s.ProjectOntoSegment(e, p, nullptr, t, true);
}

double chordDistance(const Pointf& s, const Pointf& e, const Pointf& p) {
  return Point(s) == Point(e) ? p.Distance(s) : Point(s).ClosestPointOnSegment(Point(e), Point(p));
}

double chordDistance(const Point2d& s, const Point2d& e, const Point2d& p) {
  double t;
  return s == e ? p.Distance(s) : s.ProjectOntoSegment(e, p, nullptr, t, true);
}

template <class P>
void referenceReduce(const std::vector<P>& pts, size_t first, size_t last, double tol,
                     std::vector<bool>& keep) {
  if (last - first < 2) return;
  double best = 0;
  size_t split = 0;
  for (size_t i = first + 1; i < last; ++i) {
    const double d = chordDistance(pts[first], pts[last], pts[i]);
    if (d > tol && d > best) {
      best = d;
      split = i;
    }
  }
  if (split == 0) {
    for (size_t i = first + 1; i < last; ++i) keep[i] = false;
    return;
  }
  referenceReduce(pts, first, split, tol, keep);
  referenceReduce(pts, split, last, tol, keep);
}

// The textbook result for `original` held as a `Polyline`, widened to 3-D.
template <class Polyline>
CPolyline referenceResult(const CPolyline& original, double tol) {
  const Polyline typed(original);
  std::vector<bool> keep(typed.m_points.size(), true);
  referenceReduce(typed.m_points, 0, typed.m_points.size() - 1, tol, keep);
  Polyline kept;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) kept.m_points.push_back(typed.m_points[i]);
  return CPolyline(kept);
}

// The comb of a drawing: a 10 mm bar with teeth points 0.1 mm apart along x,
// alternately 1 mm high and at the root, closed back to its first point when
// `closed`. The farthest point of a slanted chord over the teeth is the tooth
// at one of its ends, so the classic reduction peels one tooth per range.
CPolyline comb(int teeth, bool closed) {
  CPolyline p;
  p.Add(0, -10, 0);
  for (int i = 0; i < teeth; ++i) p.Add(i * 0.1, i % 2, 0);
  p.Add((teeth - 1) * 0.1, -10, 0);
  if (closed) p.Add(0, -10, 0);
  return p;
}

// A raster of passes joined end to end, as a zigzag finishing path gives
// them: rows `length` long, `step` apart, `perRow` points each, with a small
// wave in z.
CPolyline raster(int rows, int perRow, double length, double step) {
  CPolyline p;
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < perRow; ++k) {
      const double f = static_cast<double>(k) / (perRow - 1);
      const double x = (r % 2 ? 1 - f : f) * length;
      p.Add(x, r * step, 0.3 * std::sin(x * 0.7) * std::cos(r * step * 0.3));
    }
  return p;
}

// A sampled circle, closed by repeating its first point.
CPolyline circle(int n, double radius) {
  CPolyline p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    p.Add(radius * std::cos(a), radius * std::sin(a), 0);
  }
  p.Add(p.First());
  return p;
}

// A 60 x 30 plate with R5 corners, as a drawing's outline comes in: the
// sides sampled every 0.1, the corners every degree, closed.
CPolyline roundedPlate() {
  CPolyline p;
  const double cx[] = {55, 5, 5, 55}, cy[] = {25, 25, 5, 5};
  for (int corner = 0; corner < 4; ++corner) {
    for (int k = 0; k <= 90; ++k) {
      const double a = (corner * 90 + k) * M_PI / 180;
      p.Add(cx[corner] + 5 * std::cos(a), cy[corner] + 5 * std::sin(a), 0);
    }
    const Point from = p.Last();
    const int next = (corner + 1) % 4;
    const double a = (next * 90) * M_PI / 180;
    const Point to(cx[next] + 5 * std::cos(a), cy[next] + 5 * std::sin(a), 0);
    const int steps = static_cast<int>(from.Distance(to) / 0.1);
    for (int k = 1; k < steps; ++k) p.Add(from + (to - from) * (static_cast<double>(k) / steps));
  }
  p.Add(p.First());
  return p;
}

// Every point of `original` that `simplified` left out lies within the
// tolerance of the chord between the kept points on either side of it (of
// the first of them for a chord whose ends meet), checked point by point.
// Returns the largest such distance, or a huge value when `simplified` is not
// `original` with points left out, ends kept.
double farthestDropped(const CPolyline& original, const CPolyline& simplified) {
  const std::vector<Point>& o = original.m_points;
  const std::vector<Point>& k = simplified.m_points;
  constexpr double kBroken = 1e300;
  if (k.empty() || !k.front().IsExactlyEqual(o.front()) || !k.back().IsExactlyEqual(o.back()))
    return kBroken;
  double farthest = 0;
  size_t j = 0;  // index in o of the kept point k[m]
  for (size_t m = 0; m + 1 < k.size(); ++m) {
    size_t next = j + 1;
    while (next < o.size() && !o[next].IsExactlyEqual(k[m + 1])) ++next;
    if (next == o.size()) return kBroken;
    for (size_t i = j + 1; i < next; ++i) {
      double t;
      const double d = k[m] == k[m + 1] ? o[i].Distance(k[m])
                                        : k[m].ProjectOntoSegment(k[m + 1], o[i], nullptr, t, true);
      farthest = std::max(farthest, d);
    }
    j = next;
  }
  return farthest;
}
// One simplification as one of the polyline types runs it: `original` is the
// polyline as that type holds it, widened back to 3-D, `simplified` the
// result, `removed` the count it returned, `work` the work it reported.
struct Reduced {
  CPolyline original, simplified;
  int removed = 0;
  SimplifyWork work;
};

Reduced reduce3d(const CPolyline& polyline, double tolerance) {
  Reduced r;
  r.original = r.simplified = polyline;
  r.removed = r.simplified.SimplifyWithProgress(tolerance, std::make_shared<tv::progress>(), &r.work);
  return r;
}

// The float and 2-D polylines reduce through their lists, which report the
// work; their Simplify must give the same points.
template <class Polyline, class P>
Reduced reduceList(const CPolyline& polyline, double tolerance,
                   int (*listReduce)(std::list<P>&, typename std::list<P>::iterator,
                                     typename std::list<P>::iterator, double, SimplifyWork*)) {
  const Polyline typed(polyline);
  std::list<P> list(typed.m_points.begin(), typed.m_points.end());
  Reduced r;
  r.original = CPolyline(typed);
  r.removed = listReduce(list, list.begin(), std::prev(list.end()), tolerance, &r.work);
  Polyline simplified;
  simplified.m_points.assign(list.begin(), list.end());
  r.simplified = CPolyline(simplified);
  Polyline direct = typed;
  CHECK(direct.Simplify(tolerance) == r.removed);
  CHECK(CPolyline(direct).m_points.size() == r.simplified.m_points.size());
  bool same = true;
  for (size_t i = 0; same && i < r.simplified.m_points.size(); ++i)
    same = CPolyline(direct).m_points[i].IsExactlyEqual(r.simplified.m_points[i]);
  CHECK(same);
  return r;
}

Reduced reduceFloat(const CPolyline& polyline, double tolerance) {
  return reduceList<CPolylinef, Pointf>(polyline, tolerance, douglasPeuckerList);
}

Reduced reduce2d(const CPolyline& polyline, double tolerance) {
  return reduceList<CPolyline2d, Point2d>(polyline, tolerance, douglasPeuckerList2d);
}

const struct Reducer {
  const char* name;
  Reduced (*reduce)(const CPolyline&, double);
  CPolyline (*reference)(const CPolyline&, double);
} kReducers[] = {{"3-D", reduce3d, referenceResult<CPolyline>},
                 {"float", reduceFloat, referenceResult<CPolylinef>},
                 {"2-D", reduce2d, referenceResult<CPolyline2d>}};

CPolyline zigzag(int n) {
  CPolyline p;
  for (int i = 0; i < n; ++i) p.Add(i, i % 2, 0);
  return p;
}

// Runs fn on a thread with a small stack.
template <class Fn>
void runWithSmallStack(Fn fn) {
  struct Box {
    Fn* fn;
  } box{&fn};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  REQUIRE(pthread_create(
              &thread, &attr,
              [](void* arg) -> void* {
                (*static_cast<Box*>(arg)->fn)();
                return nullptr;
              },
              &box) == 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST_CASE("Simplify: small polylines and tolerances") {
  SUBCASE("0, 1 and 2 points are left alone") {
    for (int n = 0; n <= 2; ++n) {
      CPolyline p;
      for (int i = 0; i < n; ++i) p.Add(i * 1e-9, 0, 0);
      CHECK(p.Simplify(1) == 0);
      CHECK(p.Size() == n);
      CPolylinef f(p);
      CHECK(f.Simplify(1) == 0);
      CHECK(f.Size() == n);
    }
  }
  SUBCASE("a middle point goes or stays by the tolerance") {
    const CPolyline bump = make({{0, 0, 0}, {1, 0.001, 0}, {2, 0, 0}});
    struct Case {
      double tolerance;
      int removed;
    } cases[] = {{0.01, 1}, {0.0005, 0}};
    for (const Case& c : cases) {
      CAPTURE(c.tolerance);
      CPolyline p = bump;
      CHECK(p.Simplify(c.tolerance) == c.removed);
      CHECK(p.Size() == 3 - c.removed);
      CPolylinef f(bump);
      CHECK(f.Simplify(c.tolerance) == c.removed);
      CHECK(f.Size() == 3 - c.removed);
    }
    // A distance equal to the tolerance is within it.
    CPolyline p = make({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}});
    CHECK(p.Simplify(0.5) == 1);
  }
  SUBCASE("collinear points keep only the ends") {
    CPolyline p = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    CHECK(p.Simplify(0.01) == 3);
    checkPoints(p, {{0, 0, 0}, {4, 0, 0}});
    CPolyline q = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    CHECK(q.Simplify(0) == 3);
  }
  SUBCASE("a closed loop is measured from its start point") {
    CPolyline square = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    CHECK(square.Simplify(0.1) == 0);
    CHECK(square.Size() == 5);
    CPolylinef f(square);
    CHECK(f.Simplify(0.1) == 0);
    CHECK(f.Size() == 5);
  }
  SUBCASE("exact consecutive duplicates collapse without being counted") {
    CPolyline p = make({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    CHECK(p.Simplify(0.5) == 0);
    checkPoints(p, {{0, 0, 0}, {1, 0, 0}});
  }
  SUBCASE("the one-argument form completes its node; the node form too") {
    CPolyline p = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    auto node = std::make_shared<tv::progress>();
    CHECK(p.Simplify(0.1, node) == 1);
    CHECK(node->GetFraction() == 1.0);
  }
}

TEST_CASE("Simplify matches the recursive reduction on ordinary polylines") {
  struct Case {
    CPolyline polyline;
    double tol;
  } cases[] = {{randomWalk(3000, 12345u), 0.05}, {randomWalk(3000, 12345u), 0.5},
               {randomWalk(3000, 12345u), 3.0},  {randomWalk(20000, 99u), 0.05},
               {circle(5000, 30), 0.001},        {circle(200, 1000), 0.01},
               {roundedPlate(), 0.001},          {roundedPlate(), 0.05}};
  for (const Reducer& reducer : kReducers)
    for (const Case& c : cases) {
      const std::string type = reducer.name;
      const double tol = c.tol;
      CAPTURE(type);
      CAPTURE(tol);
      CAPTURE(c.polyline.Size());
      const Reduced r = reducer.reduce(c.polyline, tol);
      const CPolyline expected = reducer.reference(r.original, tol);
      CHECK(r.removed == r.original.Size() - expected.Size());
      REQUIRE(r.simplified.Size() == expected.Size());
      bool same = true;
      for (int i = 0; i < expected.Size(); ++i)
        same = same && r.simplified[i].IsExactlyEqual(expected[i]);
      CHECK(same);
      // The reduction never moves the shape by more than the tolerance.
      double farthest = 0;
      for (const Point& v : r.original.m_points)
        farthest = std::max(farthest, r.simplified.Distance(v));
      CHECK(farthest <= tol);
    }
}

TEST_CASE("Simplify takes n log n work on outlines of many equal features") {
  // The classic splits peel these one tooth or one row per range: a depth of
  // thousands and about n^2 / 4 distances. They are kept while they cost at
  // most 16 distances a point and 4,000,000 more (each of their levels then
  // costs over n / 2); after that the work is n log n.
  struct Case {
    const char* name;
    CPolyline polyline;
  } cases[] = {{"open comb", comb(10001, false)},
               {"closed comb", comb(10001, true)},
               {"comb of 40001", comb(40001, true)},
               {"raster of 1000 rows", raster(1000, 20, 50, 0.05)}};
  for (const Reducer& reducer : kReducers)
    for (const Case& c : cases) {
      const std::string type = reducer.name, name = c.name;
      CAPTURE(type);
      CAPTURE(name);
      const Reduced r = reducer.reduce(c.polyline, 0.0002);
      const double n = r.original.Size();
      CAPTURE(r.work.depth);
      CAPTURE(r.work.distances);
      const double classic = 16 * n + 4e6;
      CHECK(static_cast<double>(r.work.depth) <= 8 * std::log2(n) + 16 + classic / (n / 2));
      CHECK(static_cast<double>(r.work.distances) <= 8 * n * std::log2(n) + classic);
      CHECK(r.removed == r.original.Size() - r.simplified.Size());
      CHECK(farthestDropped(r.original, r.simplified) <= 0.0002);
      // The comb's corners are all needed: nothing is dropped.
      if (name.find("comb") != std::string::npos) CHECK(r.removed == 0);
    }
}

TEST_CASE("Simplify keeps every dropped point within the tolerance of its chord") {
  struct Case {
    const char* name;
    CPolyline polyline;
    double tolerance;
  } cases[] = {
      {"comb", comb(3001, true), 0.0002},
      {"comb, coarse", comb(3001, true), 0.6},
      {"raster", raster(60, 200, 20, 0.05), 0.01},
      {"random walk", randomWalk(20000, 99u), 0.05},
      {"random walk, coarse", randomWalk(20000, 7u), 2.0},
      {"circle", circle(5000, 30), 0.001},
      {"rounded plate", roundedPlate(), 0.005},
      {"zigzag", zigzag(5000), 0.5},
      {"zigzag, coarse", zigzag(5000), 1.5},
  };
  for (const Reducer& reducer : kReducers)
    for (const Case& c : cases) {
      const std::string type = reducer.name, name = c.name;
      CAPTURE(type);
      CAPTURE(name);
      const Reduced r = reducer.reduce(c.polyline, c.tolerance);
      CHECK(r.removed == r.original.Size() - r.simplified.Size());
      CHECK(farthestDropped(r.original, r.simplified) <= c.tolerance);
    }
}

TEST_CASE("Long polylines simplify without deep recursion") {
  const int n = 4000;
  const CPolyline teeth = zigzag(n);
  int removed3d = -1, removedf = -1, removed2d = -1;
  int size3d = 0, sizef = 0, size2d = 0;
  runWithSmallStack([&] {
    CPolyline p = teeth;
    removed3d = p.Simplify(0.5);
    size3d = p.Size();
    CPolylinef f(teeth);
    removedf = f.Simplify(0.5);
    sizef = f.Size();
    CPolyline2d q(teeth);
    removed2d = q.Simplify(0.5);
    size2d = q.Size();
  });
  CHECK(removed3d == 0);
  CHECK(size3d == n);
  CHECK(removedf == 0);
  CHECK(sizef == n);
  CHECK(removed2d == 0);
  CHECK(size2d == n);
}

TEST_CASE("A long sampled curve simplifies to its shape") {
  {
    CPolyline p;
    const int n = 200000;
    p.Reserve(n);
    for (int i = 0; i < n; ++i) p.Add(i * 0.005, std::sin(i * 0.005), 0);
    const CPolyline original = p;
    const int removed = p.Simplify(0.01);
    CHECK(removed > n - 5000);
    CHECK(p.Size() == n - removed);
    CHECK(p.First().IsExactlyEqual(original.First()));
    CHECK(p.Last().IsExactlyEqual(original.Last()));
    // Dropped samples stay near the result (the pre-pass adds up to half the
    // tolerance on top of the reduction's own).
    double farthest = 0;
    for (int i = 0; i < n; i += 97) farthest = std::max(farthest, p.Distance(original[i]));
    CHECK(farthest <= 0.015);
  }
}

TEST_CASE("The pre-pass runs above 100000 points only") {
  // A spike (0, 10) followed closely by (0, 9.8): the pre-pass drops the spike
  // and keeps its neighbour, the full reduction keeps the spike.
  auto build = [](int n) {
    CPolyline p;
    p.Add(0, 0, 0);
    p.Add(0, 10, 0);
    p.Add(0, 9.8, 0);
    for (int k = 1; p.Size() < n; ++k) p.Add(k, 0, 0);
    return p;
  };
  CPolyline exact = build(100000);
  CHECK(exact.Simplify(1) == 100000 - 4);
  CHECK(contains(exact, Point(0, 10, 0)));
  CHECK_FALSE(contains(exact, Point(0, 9.8, 0)));

  CPolyline longer = build(100001);
  CHECK(longer.Simplify(1) == 100001 - 4);
  CHECK_FALSE(contains(longer, Point(0, 10, 0)));
  CHECK(contains(longer, Point(0, 9.8, 0)));
}

TEST_CASE("PreSimplify thins dense runs and stops on its kill flag") {
  CPolyline dense;
  for (int i = 0; i <= 10; ++i) dense.Add(i * 0.01, 0, 0);
  dense.Add(5, 0, 0);
  auto node = std::make_shared<tv::progress>();
  SUBCASE("a live flag") {
    CPolyline p = dense;
    const int removed = p.PreSimplify(0.05, node->NewKillFlag());
    CHECK(removed > 0);
    CHECK(p.Size() == dense.Size() - removed);
    CHECK(p.First().IsExactlyEqual(dense.First()));
    CHECK(p.Last().IsExactlyEqual(dense.Last()));
  }
  SUBCASE("a killed flag") {
    auto flag = node->NewKillFlag();
    node->Cancel();
    CPolyline p = dense;
    CHECK(p.PreSimplify(0.05, flag) == 0);
    CHECK(p.Size() == dense.Size());
  }
  SUBCASE("three points have no anchor") {
    CPolyline p = make({{0, 0, 0}, {0.001, 0, 0}, {0.002, 0, 0}});
    CHECK(p.PreSimplify(1, node->NewKillFlag()) == 0);
    CHECK(p.Size() == 3);
  }
}

TEST_CASE("Cancelling a running simplification returns 0 and keeps the points") {
  // Long teeth (every point kept) keep the reduction busy for some
  // milliseconds; the collinear tail would be removed if it ran to the end,
  // the duplicate at the start is collapsed first. Below the pre-pass's
  // threshold.
  CPolyline p;
  p.Add(0, 0, 0);
  p.Add(0, 0, 0);
  const CPolyline teeth = zigzag(90000);
  for (const Point& q : teeth.m_points) p.Add(q.x + 1, q.y, 0);
  for (int i = 0; i < 50; ++i) p.Add(90001 + i, 1, 0);
  const int before = p.Size();

  // The node's touches in a whole run are counted; the run cancelled by its
  // own node half way through them returns 0.
  std::atomic<long> touches{0};
  {
    CPolyline q = p;
    auto node = std::make_shared<tv::progress>();
    node->SetListener([&touches] { ++touches; });
    REQUIRE(q.SimplifyWithProgress(0.5, node) > 0);
  }
  REQUIRE(touches > 4);
  CPolyline q = p;
  auto node = std::make_shared<tv::progress>();
  tv::progress* raw = node.get();
  std::atomic<long> seen{0};
  const long cancelAt = touches / 2;
  node->SetListener([&seen, raw, cancelAt] {
    if (++seen == cancelAt) raw->Cancel();
  });
  CHECK(q.SimplifyWithProgress(0.5, node) == 0);
  CHECK(q.Size() == before - 1);
}

TEST_CASE("SimplifyInChunks keeps the seams") {
  const CPolyline seven = make(
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
  SUBCASE("a chunk of 3 makes chunks of 3, 3 and 1 points") {
    CPolyline p = seven;
    auto node = std::make_shared<tv::progress>();
    CHECK(p.SimplifyInChunks(0.1, node, 3) == 2);
    checkPoints(p, {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {6, 0, 0}});
    CHECK(node->GetFraction() == 1.0);
  }
  SUBCASE("a chunk of 0 is the whole polyline") {
    CPolyline p = seven;
    CHECK(p.SimplifyInChunks(0.1, std::make_shared<tv::progress>(), 0) == 5);
    checkPoints(p, {{0, 0, 0}, {6, 0, 0}});
    CPolyline empty;
    CHECK(empty.SimplifyInChunks(0.1, std::make_shared<tv::progress>(), 0) == 0);
  }
  SUBCASE("a cancelled node leaves the polyline unchanged") {
    CPolyline p = seven;
    auto node = std::make_shared<tv::progress>();
    node->Cancel();
    CHECK(p.SimplifyInChunks(0.1, node, 3) == 0);
    CHECK(p.Size() == 7);
  }
}

TEST_CASE("douglasPeuckerList works on a sub-range") {
  std::list<Pointf> list{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
  auto last = std::next(list.begin(), 2);
  CHECK(douglasPeuckerList(list, list.begin(), last, 0.1) == 1);
  CHECK(list.size() == 4);
}

TEST_CASE("Densify divides segments into equal pieces") {
  SUBCASE("open") {
    CPolyline p = make({{0, 0, 0}, {2.5, 0, 0}});
    p.Densify(1, false);
    checkPoints(p, {{0, 0, 0}, {2.5 / 3, 0, 0}, {5.0 / 3, 0, 0}, {2.5, 0, 0}}, 1e-12);
  }
  SUBCASE("closed: the closing segment is divided, the first point not repeated") {
    CPolyline tri = make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    tri.Densify(10, true);
    checkPoints(tri, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    CPolyline two = make({{0, 0, 0}, {2, 0, 2}});
    two.Densify(1.5, true);
    checkPoints(two, {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {1, 0, 1}}, 1e-12);
  }
  SUBCASE("float twin and a step that is not positive") {
    CPolylinef f(make({{0, 0, 0}, {3, 0, 0}}));
    f.Densify(1, false);
    CHECK(f.Size() == 4);
    CHECK(f[2].x == doctest::Approx(2.0));
    CPolyline p = make({{0, 0, 0}, {3, 0, 0}});
    p.Densify(0, false);
    p.Densify(-1, true);
    CHECK(p.Size() == 2);
  }
}

TEST_CASE("Smooth moves the most bent vertices towards their chord") {
  const CPolyline tent = make({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  struct Case {
    double maxDrift;
    double keep;
    Point middle;
  } cases[] = {{10, 0, {1, 0, 0}}, {10, 0.5, {1, 0.5, 0}}, {0.5, 0, {1, 1, 0}}};
  for (const Case& c : cases) {
    CAPTURE(c.keep);
    CAPTURE(c.maxDrift);
    CPolyline p = tent;
    CHECK(p.Smooth(0.001, c.maxDrift, c.keep, 1));
    checkPoints(p, {{0, 0, 0}, c.middle, {2, 0, 0}}, 1e-12);
  }
  SUBCASE("short polylines and equal neighbours do not move") {
    CPolyline two = make({{0, 0, 0}, {1, 1, 0}});
    CHECK(two.Smooth(0.001, 10, 0, 5));
    checkPoints(two, {{0, 0, 0}, {1, 1, 0}});
    const CPolyline saw = make({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}});
    CPolyline p = saw;
    CHECK(p.Smooth(0.001, 10, 0, 3));
    checkPoints(p, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}});
  }
  SUBCASE("z of a moved vertex is kept") {
    CPolyline p = make({{0, 0, 5}, {1, 1, 7}, {2, 0, 9}});
    p.Smooth(0.001, 10, 0, 1);
    checkPoints(p, {{0, 0, 5}, {1, 0, 7}, {2, 0, 9}}, 1e-12);
  }
  SUBCASE("undefined chords hold the vertex and its neighbours") {
    CPolyline p = make({{0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {3, 0, 0}});
    CHECK(p.Smooth(0.001, 10, 0, 1));
    for (const Point& v : p.m_points) CHECK((std::isfinite(v.x) && std::isfinite(v.y)));
    checkPoints(p, {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1e-12);
    CPolyline stacked = make({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 3, 0}, {3, 0, 0}});
    CHECK(stacked.Smooth(0.001, 10, 0, 2));
    for (const Point& v : stacked.m_points) CHECK((std::isfinite(v.x) && std::isfinite(v.y)));
    CHECK(stacked[2].IsExactlyEqual(Point(1, 0, 0)));
  }
}

TEST_CASE("pruneDuplicatePolylines") {
  const CPolyline a = make({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}});
  SUBCASE("any number of copies count as one") {
    for (size_t copies : {2u, 3u, 4u, 5u, 8u}) {
      CAPTURE(copies);
      CPolyline other = a;
      other.Translate(20, 0);
      std::vector<CPolyline> list(copies, a);
      list.insert(list.end(), copies, other);
      pruneDuplicatePolylines(list, 0.01, true);
      CHECK(list.size() == 2);
      std::vector<CPolyline> xy(copies, a);
      pruneDuplicatePolylines(xy, 0.01);
      CHECK(xy.size() == 1);
      std::vector<CPolylinef> full(copies, CPolylinef(a));
      pruneDuplicatePolylinesf(full, 0.01, false);
      CHECK(full.size() == 1);
    }
  }
  SUBCASE("XY and 3-D comparisons") {
    CPolyline raised = a;
    raised.SetZ(3);
    std::vector<CPolyline> xy{a, raised};
    pruneDuplicatePolylines(xy, 0.01, true);
    CHECK(xy.size() == 1);
    std::vector<CPolyline> full{a, raised};
    pruneDuplicatePolylines(full, 0.01, false);
    CHECK(full.size() == 2);
    std::vector<CPolylinef> fullf{CPolylinef(a), CPolylinef(raised)};
    pruneDuplicatePolylinesf(fullf, 0.01);
    CHECK(fullf.size() == 1);
  }
  SUBCASE("without duplicates empty polylines stay, sorted by minimum x") {
    CPolyline right = a;
    right.Translate(10, 0);
    CPolyline left = a;
    left.Translate(1, 0);
    std::vector<CPolyline> list{right, CPolyline(), left};
    pruneDuplicatePolylines(list, 0.01, true);
    REQUIRE(list.size() == 3);
    CHECK(list[0].Size() == 0);
    CHECK(list[1].First().x == 1);
    CHECK(list[2].First().x == 10);
  }
  SUBCASE("a near copy within the tolerance is a duplicate, a shifted one is not") {
    CPolyline near = a;
    near.Translate(0.005, 0);
    CPolyline shifted = a;
    shifted.Translate(0.5, 0);
    std::vector<CPolyline> list{a, near, shifted, CPolyline()};
    pruneDuplicatePolylines(list, 0.01, true);
    REQUIRE(list.size() == 2);
    CHECK(list[0].First().x == 0);
    CHECK(list[1].First().x == 0.5);
  }
}
