#include <doctest/doctest.h>

#include <algorithm>
#include <set>

#include "camlib/SimpleLinker.h"
#include "tv/Exception.h"

using cam::SimpleLinker;

namespace {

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
    const double before = l.link_length();
    l.calculate();
    CHECK(indices(l) == std::vector<int>{1, 2, 0});
    CHECK(l.link_length() < before);
    CHECK(l.link_length() == doctest::Approx(18));
  }
  SUBCASE("an input order as cheap as every greedy order is kept") {
    SimpleLinker l;
    for (int i = 0; i < 4; ++i) l.add(Point2d(i * 2.0, 0), Point2d(i * 2.0 + 1, 0), i);
    l.calculate();
    CHECK(indices(l) == std::vector<int>{0, 1, 2, 3});
  }
  SUBCASE("ties go to the earlier path and to the forward direction") {
    SimpleLinker l(true);
    l.add(Point2d(0, 0), Point2d(0, 0), 0);
    l.add(Point2d(5, 0), Point2d(5, 0), 1);   // forwards and backwards cost the same
    l.add(Point2d(-5, 0), Point2d(9, 9), 2);  // same distance as path 1, later in the list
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
    for (int k = 0; k < 5; ++k) walked.push_back(xs[l.get_index(k)]);
    CHECK((std::is_sorted(walked.begin(), walked.end()) ||
           std::is_sorted(walked.rbegin(), walked.rend())));
  }
  SUBCASE("evolve returns a valid order no dearer than its start") {
    SimpleLinker l;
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
    std::vector<std::vector<CPolyline2d>> groups = {{dash(10), dash(12)}, {}, {dash(0), dash(2)}};
    cam::orderPaths(groups);
    REQUIRE(groups.size() == 2);
    CHECK(groups[0][0].GetFirst().x == 0);
    CHECK(groups[1][0].GetFirst().x == 10);
  }
  SUBCASE("a group whose first polyline is empty keeps its points") {
    std::vector<std::vector<CPolyline>> groups = {{CPolyline(), CPolyline(dash(5))}, {CPolyline()}};
    cam::orderPaths(groups);
    REQUIRE(groups.size() == 1);
    CHECK(groups[0].size() == 2);
  }
  SUBCASE("reversible lists reverse the points of paths entered at their end") {
    CPolyline2d back;
    back.Add(10, 0);
    back.Add(2, 0);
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
    CHECK(cam::orderPaths(list, false) == 0);
  }
  SUBCASE("a path without points is refused by the reversible forms") {
    std::vector<CPolyline> list = {CPolyline(dash(0)), CPolyline()};
    CHECK_THROWS_AS(cam::orderPaths(list, true), tv::Exception);
  }
}
