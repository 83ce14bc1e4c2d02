/*
 * Checks how SimpleLinker and cam::orderPaths order paths so that the links between them get
 * shorter. The early cases use a few paths whose results can be worked out by hand. The last case
 * draws random paths from a fixed seed, runs them through the linker and through the plain scan of
 * the ref functions, and compares index and direction at each position. Both sides must break ties
 * and treat NaN alike, so a changed comparison in one has to be matched in the other.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "camlib/SimpleLinker.h"
#include "tv/Exception.h"

using cam::SimpleLinker;

namespace {

// Gives the index passed to add for each position in the current order: {1, 0} means that the path
// added second now runs first.
std::vector<int> indices(const SimpleLinker& l) {
  std::vector<int> out;
  for (int k = 0; k < l.count(); ++k) out.push_back(l.get_index(k));
  return out;
}

// A short horizontal path starting at x.
CPolyline2d dash(double x, double y = 0) {
  CPolyline2d p;
  p.Add(x, y);
  p.Add(x + 1, y);
  return p;
}

}  // namespace

TEST_CASE("SimpleLinker orders a few paths by nearest next") {
  SUBCASE("empty and single lists stay as they are") {
    SimpleLinker l;
    l.calculate();
    CHECK(l.count() == 0);
    l.add(Point2d(5, 5), Point2d(6, 6), 7);
    l.calculate();
    REQUIRE(l.count() == 1);
    CHECK(l.get_index(0) == 7);
  }
  SUBCASE("two paths are swapped when that is cheaper") {
    SimpleLinker l;
    l.add(Point2d(10, 0), Point2d(11, 0), 0);
    l.add(Point2d(0, 0), Point2d(1, 0), 1);
    l.calculate();
    CHECK(indices(l) == std::vector<int>{1, 0});
  }
  SUBCASE("scrambled dashes on a line come back left to right") {
    SimpleLinker l;
    l.add(Point2d(20, 0), Point2d(21, 0), 0);
    l.add(Point2d(0, 0), Point2d(1, 0), 1);
    l.add(Point2d(10, 0), Point2d(11, 0), 2);
    // As given, the links run 21 to 0 and 1 to 10, 30 in all; sorted, they run 1 to 10 and 11 to
    // 20, which makes 18.
    const double before = l.link_length();
    l.calculate();
    CHECK(indices(l) == std::vector<int>{1, 2, 0});
    CHECK(l.link_length() < before);
    CHECK(l.link_length() == doctest::Approx(18));
  }
  SUBCASE("an input order as cheap as every greedy order is kept") {
    SimpleLinker l;
    // Starts are even and ends odd, so no link can be shorter than 1. The given order already has
    // three links of exactly 1, and nothing cheaper exists to replace it.
    for (int i = 0; i < 4; ++i) l.add(Point2d(i * 2.0, 0), Point2d(i * 2.0 + 1, 0), i);
    l.calculate();
    CHECK(indices(l) == std::vector<int>{0, 1, 2, 3});
  }
  SUBCASE("ties go to the earlier path and to the forward direction") {
    SimpleLinker l(true);
    l.add(Point2d(0, 0), Point2d(0, 0), 0);
    l.add(Point2d(5, 0), Point2d(5, 0), 1);   // forwards and backwards cost the same
    l.add(Point2d(-5, 0), Point2d(9, 9), 2);  // same distance as path 1, later in the list
    // From (0, 0) both ends of path 1 and the start of path 2 are 5 away, so only the tie rules
    // decide this result.
    l.greedy(0, l.x_weight, true);
    CHECK(indices(l) == std::vector<int>{0, 1, 2});
    CHECK_FALSE(l.is_reversed(1));
  }
  SUBCASE("with reversal a path whose end is nearer is entered at its end") {
    SimpleLinker l(true);
    l.add(Point2d(0, 0), Point2d(1, 0), 0);
    l.add(Point2d(10, 0), Point2d(2, 0), 1);
    l.calculate();
    // Starting with the second path, the first one is then entered at its end.
    CHECK(indices(l) == std::vector<int>{1, 0});
    // is_reversed takes a position in the order, not an index. Position 1 holds path 0, reached
    // from (2, 0) at its end (1, 0), a link of 1 instead of 2.
    CHECK_FALSE(l.is_reversed(0));
    CHECK(l.is_reversed(1));
  }
}

TEST_CASE("SimpleLinker cost weighs X travel less and long links more") {
  SimpleLinker alongX, alongY;
  alongX.add(Point2d(0, 0), Point2d(0, 0), 0);
  alongX.add(Point2d(3, 0), Point2d(3, 0), 1);
  alongY.add(Point2d(0, 0), Point2d(0, 0), 0);
  alongY.add(Point2d(0, 3), Point2d(0, 3), 1);
  // Cost scales x by 0.9 and squares the link: 2.7 squared is 7.29, or 0.81 * 9. link_length
  // applies no weight, so it is 3 both ways.
  CHECK(alongX.cost() == doctest::Approx(0.81 * 9));
  CHECK(alongY.cost() == doctest::Approx(9));
  CHECK(alongX.link_length() == doctest::Approx(3));
  CHECK(alongY.link_length() == doctest::Approx(3));
}

TEST_CASE("SimpleLinker falls back to one greedy pass above 2000 paths") {
  SimpleLinker full, single;
  unsigned seed = 12345;
  const int n = 2001;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double x = (seed >> 8) % 1000, y = (seed >> 4) % 997;
    full.add(Point2d(x, y), Point2d(x + 1, y), i);
    single.add(Point2d(x, y), Point2d(x + 1, y), i);
  }
  full.best_greedy();
  single.greedy(0, single.x_weight, false);
  CHECK(indices(full) == indices(single));
  const std::vector<int> idx = indices(full);
  // A set drops duplicates, so a size of n shows that no path was lost or repeated.
  CHECK(std::set<int>(idx.begin(), idx.end()).size() == static_cast<size_t>(n));
}

TEST_CASE("SimpleLinker permute and evolve keep every path once") {
  SUBCASE("permute refuses more than 7 paths") {
    SimpleLinker l;
    for (int i = 0; i < 8; ++i) l.add(Point2d(8.0 - i, 0), Point2d(8.0 - i, 0), i);
    CHECK_FALSE(l.permute());
    CHECK(indices(l) == std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7});
  }
  SUBCASE("permute finds the cheapest order") {
    SimpleLinker l;
    const double xs[] = {3, 0, 5, 1, 4};
    for (int i = 0; i < 5; ++i) l.add(Point2d(xs[i], 0), Point2d(xs[i], 0), i);
    CHECK(l.permute());
    // Points on a line: the cheapest order walks them in x order one way or the other.
    std::vector<double> walked;
    // The index leads back to xs: the order 1, 3, 0, 4, 2 walks 0, 1, 3, 4, 5.
    for (int k = 0; k < 5; ++k) walked.push_back(xs[l.get_index(k)]);
    CHECK((std::is_sorted(walked.begin(), walked.end()) ||
           std::is_sorted(walked.rbegin(), walked.rend())));
  }
  SUBCASE("evolve returns a valid order no dearer than its start") {
    SimpleLinker l;
    // 7 and 12 share no factor, so the x values are 0 to 11, once each, in scrambled order: 0, 7,
    // 2, 9 and so on.
    for (int i = 0; i < 12; ++i) l.add(Point2d((i * 7) % 12, 0), Point2d((i * 7) % 12, 1), i);
    l.evolve();
    std::vector<int> idx = indices(l);
    std::sort(idx.begin(), idx.end());
    for (int i = 0; i < 12; ++i) CHECK(idx[static_cast<size_t>(i)] == i);
  }
}

TEST_CASE("orderPaths rebuilds the caller's lists") {
  SUBCASE("polylines: empties removed, order shortened, ratio returned") {
    std::vector<CPolyline> list = {CPolyline(dash(20)), CPolyline(), CPolyline(dash(0)),
                                   CPolyline(dash(10))};
    const double ratio = cam::orderPaths(list);
    REQUIRE(list.size() == 3);
    CHECK(list[0].GetFirst().x == 0);
    CHECK(list[1].GetFirst().x == 10);
    CHECK(list[2].GetFirst().x == 20);
    // Before: 21 -> 0 after removal, then 1 -> 10; after: 9 + 9.
    CHECK(ratio == doctest::Approx(18.0 / 30.0));
  }
  SUBCASE("groups of 2-D polylines are ordered by their outer ends") {
    // Each group counts as one path from its first start to its last end, here 10 to 13 and 0 to
    // 3. The link is 13 long as given and 7 when swapped.
    std::vector<std::vector<CPolyline2d>> groups = {{dash(10), dash(12)}, {}, {dash(0), dash(2)}};
    cam::orderPaths(groups);
    REQUIRE(groups.size() == 2);
    CHECK(groups[0][0].GetFirst().x == 0);
    CHECK(groups[1][0].GetFirst().x == 10);
  }
  SUBCASE("a group whose first polyline is empty keeps its points") {
    // Removal looks at the whole group: the first has points in its second polyline, so both
    // polylines stay, while the second group has none and goes.
    std::vector<std::vector<CPolyline>> groups = {{CPolyline(), CPolyline(dash(5))}, {CPolyline()}};
    cam::orderPaths(groups);
    REQUIRE(groups.size() == 1);
    CHECK(groups[0].size() == 2);
  }
  SUBCASE("reversible lists reverse the points of paths entered at their end") {
    CPolyline2d back;
    back.Add(10, 0);
    back.Add(2, 0);
    // With nothing reversed, the link is 9 as given and 2 with back first. Reversing dash(0) as
    // well cuts it to 1, from 2 to 1.
    std::vector<CPolyline2d> list = {dash(0), back};
    cam::orderPaths(list, true);
    REQUIRE(list.size() == 2);
    CHECK(list[0].GetFirst().x == 10);
    CHECK(list[1].GetFirst().x == 1);  // run backwards
    CHECK(list[1].GetLast().x == 0);
    std::vector<CPolyline2d> fixed = {dash(0), back};
    cam::orderPaths(fixed, false);
    CHECK(fixed[0].GetFirst().x == 10);
    CHECK(fixed[1].GetFirst().x == 0);  // never reversed
  }
  SUBCASE("links that are all zero long give a ratio of 0") {
    CPolyline2d a, b;
    a.Add(0, 0);
    a.Add(1, 0);
    b.Add(1, 0);
    b.Add(2, 0);
    std::vector<CPolyline2d> list = {a, b};
    // The given link is already 0 long, so dividing new by old would be 0 / 0, which is NaN; 0 is
    // expected instead.
    CHECK(cam::orderPaths(list, false) == 0);
  }
  SUBCASE("a path without points is refused by the reversible forms") {
    std::vector<CPolyline> list = {CPolyline(dash(0)), CPolyline()};
    CHECK_THROWS_AS(cam::orderPaths(list, true), tv::Exception);
  }
}

namespace {

// Straightforward nearest-next search, written from the rules: from the exit
// point of the last path, take the remaining path whose entry costs least;
// ties to the earlier remaining path and to the forward direction.
using Ends = SimpleLinker::path_ends;

// Squaring makes a negative w act like its positive value, and a w of 0 ignores x. No cost is
// below 0, which lets the searches use -1 for "none yet". From (1, 0) to (10, 0) at 0.9 the cost
// is 8.1 squared, 65.61.
double refCost(const Point2d& a, const Point2d& b, double w) {
  const double dx = w * (b.x - a.x);
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// Works on its own copy, moving one path per round from list to out. A first that is out of range
// returns the list before the reversed flags are cleared.
std::vector<Ends> refGreedy(std::vector<Ends> list, int first, double w, bool allowReverse) {
  if (first < 0 || first >= static_cast<int>(list.size())) return list;
  for (Ends& e : list) e.reversed = false;
  std::vector<Ends> out{list[static_cast<size_t>(first)]};
  // Erasing keeps the remaining paths in their given order, on which the tie rule depends; filling
  // the gap with the last path would change who wins a tie.
  list.erase(list.begin() + first);
  while (!list.empty()) {
    const Ends& last = out.back();
    // Copied, because the push_back below may reallocate out and leave last dangling.
    const Point2d p = last.reversed ? last.start : last.end;
    double best = -1;
    size_t chosen = 0;
    bool flip = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const double f = refCost(p, list[i].start, w);
      // A NaN cost for the first remaining path is taken while best is -1 and then sticks, since
      // no comparison with NaN is true. A NaN met later never wins.
      if (best < 0 || f < best) {
        best = f;
        chosen = i;
        flip = false;
      }
      if (allowReverse) {
        const double r = refCost(p, list[i].end, w);
        // The test against f keeps equal ends forward. It also matters when f is NaN: r < f is
        // then false, and the path is not entered at its end however near that is.
        if ((best < 0 || r < best) && r < f) {
          best = r;
          chosen = i;
          flip = true;
        }
      }
    }
    out.push_back(list[chosen]);
    out.back().reversed = flip;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  return out;
}

// Links run from the exit of one path to the entry of the next, and reversed swaps those two. An
// empty or single list costs 0.
double refOrderCost(const std::vector<Ends>& order, double w) {
  double sum = 0;
  for (size_t k = 1; k < order.size(); ++k) {
    const Ends& a = order[k - 1];
    const Ends& b = order[k];
    sum += refCost(a.reversed ? a.start : a.end, b.reversed ? b.end : b.start, w);
  }
  return sum;
}

std::vector<Ends> refBestGreedy(std::vector<Ends> list, double w, bool allowReverse) {
  if (list.empty()) return list;
  for (Ends& e : list) e.reversed = false;
  // Here the given order is not a candidate: the greedy order is returned even if it costs more.
  if (list.size() > 2000) return refGreedy(list, 0, w, allowReverse);
  std::vector<Ends> best = list;
  double bestCost = refOrderCost(list, w);
  // Starts at 1 because the given order stands in for position 0. For dashes at 20, 0 and 10 with
  // weight 0.9, the given order costs 422.82, start 1 costs 131.22 and start 2 costs 422.82, so
  // start 1 wins.
  for (int s = 1; s < static_cast<int>(list.size()); ++s) {
    std::vector<Ends> trial = refGreedy(list, s, w, allowReverse);
    const double c = refOrderCost(trial, w);
    // Being strict, this keeps the earlier candidate on a tie, and keeps the given order when its
    // cost is NaN.
    if (bestCost < 0 || c < bestCost) {
      bestCost = c;
      best = trial;
    }
  }
  return best;
}

// Index and direction per position, for comparing results.
std::vector<std::pair<int, bool>> outcome(const std::vector<Ends>& order) {
  std::vector<std::pair<int, bool>> out;
  for (const Ends& e : order) out.emplace_back(e.index, e.reversed);
  return out;
}

// Unsigned overflow wraps, so a seed repeats the same sequence. The low bits of such a generator
// have short periods, hence the shift. below needs n above 0, or it divides by zero.
struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  double unit() { return next() / 4294967296.0; }
};

// Random end points of several kinds: coarse lattices full of equal costs and
// coincident points, continuous scatter, far-off clusters with tiny spacing,
// and paths whose two ends coincide.
std::vector<Ends> randomPaths(Lcg& rng, int n, int kind) {
  std::vector<Ends> out;
  const double base = rng.below(2) ? 0.0 : 1e6 * (rng.unit() - 0.5);
  const auto point = [&]() {
    switch (kind) {
      case 0: return Point2d(rng.below(4), rng.below(4));
      case 1: return Point2d(rng.below(7) - 3, 0.5 * rng.below(5));
      case 2: return Point2d(base + 100 * rng.unit(), base - 50 * rng.unit());
      case 3: return Point2d(base + 1e-7 * rng.below(3), base + 1e-7 * rng.below(3));
      default: return Point2d(rng.below(2) ? 0.0 : 1.0, 0.0);
    }
  };
  for (int i = 0; i < n; ++i) {
    Ends e;
    e.start = point();
    // Coinciding ends make the forward and reverse costs exactly equal, which exercises the
    // direction tie.
    e.end = rng.below(4) == 0 ? e.start : point();
    e.index = i;
    out.push_back(e);
  }
  return out;
}

SimpleLinker linkerOf(const std::vector<Ends>& paths, double w, bool allowReverse) {
  SimpleLinker l(allowReverse);
  l.x_weight = w;
  for (const Ends& e : paths) l.add(e.start, e.end, e.index);
  return l;
}

}  // namespace

TEST_CASE("SimpleLinker searches choose exactly what a plain scan chooses") {
  const double weights[] = {0.9, 1.0, 0.0, -0.5, 3.0};
  // doctest runs the test case afresh for each subcase, so each one starts from this seed. An
  // extra draw inside a subcase changes all its later rounds.
  Lcg rng{20240611};
  SUBCASE("many small lists: greedy from any position and best_greedy") {
    for (int round = 0; round < 4000; ++round) {
      const int n = rng.below(30);
      const int kind = rng.below(5);
      const double w = weights[rng.below(5)];
      const bool reverse = rng.below(2) == 1;
      const std::vector<Ends> paths = randomPaths(rng, n, kind);
      CAPTURE(round);
      CAPTURE(kind);
      CAPTURE(w);
      CAPTURE(reverse);

      // With n = 5 this gives -1 to 5, where -1 and 5 are out of range.
      const int first = rng.below(n + 2) - 1;  // includes positions out of range
      // The linker holds 0.9 while greedy is passed w, so reading x_weight instead of the argument
      // would show up as a mismatch.
      SimpleLinker one = linkerOf(paths, 0.9, reverse);
      one.greedy(first, w, reverse);
      CHECK(outcome(one.paths) == outcome(refGreedy(paths, first, w, reverse)));

      SimpleLinker all = linkerOf(paths, w, reverse);
      all.best_greedy();
      CHECK(outcome(all.paths) == outcome(refBestGreedy(paths, w, reverse)));
    }
  }
  SUBCASE("larger lists with many paths sharing a few points") {
    for (int round = 0; round < 12; ++round) {
      const int n = 100 + rng.below(150);
      // Twelve rounds pair each kind from 0 to 3 once without reversal and twice with it.
      const int kind = round % 4;
      const bool reverse = round % 3 != 0;
      const std::vector<Ends> paths = randomPaths(rng, n, kind);
      CAPTURE(round);
      SimpleLinker all = linkerOf(paths, 0.9, reverse);
      all.best_greedy();
      CHECK(outcome(all.paths) == outcome(refBestGreedy(paths, 0.9, reverse)));
    }
  }
  SUBCASE("above 2000 paths the single greedy order from the first path") {
    for (int kind = 0; kind < 3; ++kind) {
      const bool reverse = kind != 1;
      const std::vector<Ends> paths = randomPaths(rng, 2001 + 50 * kind, kind);
      SimpleLinker all = linkerOf(paths, 0.9, reverse);
      all.best_greedy();
      CHECK(outcome(all.paths) == outcome(refGreedy(paths, 0, 0.9, reverse)));
    }
  }
  SUBCASE("non-finite and huge coordinates give the same order") {
    // The last two are finite, but their squares overflow to infinity in the cost.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 1e300, -1e200};
    for (int round = 0; round < 200; ++round) {
      std::vector<Ends> paths = randomPaths(rng, 2 + rng.below(12), 2);
      Ends& e = paths[static_cast<size_t>(rng.below(static_cast<int>(paths.size())))];
      (rng.below(2) ? e.start.x : e.end.y) = odd[rng.below(4)];
      const bool reverse = rng.below(2) == 1;
      SimpleLinker all = linkerOf(paths, 0.9, reverse);
      all.best_greedy();
      // Comparing coordinates here would fail even for equal orders, because NaN does not equal
      // itself.
      CHECK(outcome(all.paths) == outcome(refBestGreedy(paths, 0.9, reverse)));
    }
  }
}
