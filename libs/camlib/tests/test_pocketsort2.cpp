#include <doctest/doctest.h>

#include <cmath>
#include <memory>

#include "camlib/PocketSort2.h"

namespace {

CPolyline2d square2d(double x, double y, double side) {
  CPolyline2d p;
  p.Add(x, y);
  p.Add(x + side, y);
  p.Add(x + side, y + side);
  p.Add(x, y + side);
  p.Close();
  return p;
}

CPolyline square(double x, double y, double side) { return CPolyline(square2d(x, y, side)); }

double area(const CPolyline& p) { return CPolyline2d(p).Area(); }

std::shared_ptr<tv::progress> fresh() { return std::make_shared<tv::progress>(); }

// A U shape opening to the right (open == true) or to the left.
CPolyline uShape(double x, bool opensRight) {
  CPolyline2d p;
  if (opensRight) {
    p.Add(x, 0); p.Add(x + 10, 0); p.Add(x + 10, 2); p.Add(x + 2, 2);
    p.Add(x + 2, 8); p.Add(x + 10, 8); p.Add(x + 10, 10); p.Add(x, 10);
  } else {
    p.Add(x, 0); p.Add(x + 10, 0); p.Add(x + 10, 10); p.Add(x, 10);
    p.Add(x, 8); p.Add(x + 8, 8); p.Add(x + 8, 2); p.Add(x, 2);
  }
  p.Close();
  return CPolyline(p);
}

}  // namespace

TEST_CASE("pocketSort2 drops degenerate contours and duplicates") {
  SUBCASE("an empty list stays empty") {
    std::vector<CPolyline> list;
    CHECK(pocketSort2(list, fresh()) == 0);
    CHECK(list.empty());
  }
  SUBCASE("contours without area are dropped") {
    CPolyline one, two, line;
    one.Add(1, 1, 0);
    two.Add(0, 0, 0);
    two.Add(5, 5, 0);
    line.Add(0, 0, 0);
    line.Add(1, 1, 0);
    line.Add(2, 2, 0);
    std::vector<CPolyline> list = {one, two, line, CPolyline(), square(0, 0, 5)};
    CHECK(pocketSort2(list, fresh()) == 0);
    REQUIRE(list.size() == 1);
    CHECK(area(list[0]) == doctest::Approx(25));
  }
  SUBCASE("the same outline from another start and in the other direction comes back once") {
    CPolyline2d other = square2d(0, 0, 10);
    other.m_points.pop_back();
    other.SetStartIndex(2);
    other.Reverse();
    other.Close();
    std::vector<CPolyline> list = {square(0, 0, 10), CPolyline(other)};
    CHECK(pocketSort2(list, fresh()) == 1);
    REQUIRE(list.size() == 1);
    CHECK(area(list[0]) == doctest::Approx(100));
  }
  SUBCASE("a clockwise contour comes back counter-clockwise and closed") {
    CPolyline2d cw = square2d(0, 0, 10);
    cw.Reverse();
    std::vector<CPolyline> list = {CPolyline(cw)};
    pocketSort2(list, fresh());
    REQUIRE(list.size() == 1);
    CHECK(list[0].Orientation() == 1);
    CHECK(list[0].GetFirst().IsExactlyEqual(list[0].GetLast()));
  }
}

TEST_CASE("pocketSort2 merges overlapping outlines and keeps nested ones") {
  struct Case {
    const char* name;
    std::vector<CPolyline> in;
    int count;
    std::vector<double> areas;
  };
  const Case cases[] = {
      {"partly overlapping squares", {square(0, 0, 10), square(5, 5, 10)}, 1, {175}},
      {"squares sharing an edge", {square(0, 0, 10), square(10, 0, 10)}, 1, {200}},
      {"squares apart", {square(0, 0, 10), square(20, 0, 10)}, 0, {100, 100}},
      {"a square inside another", {square(0, 0, 10), square(2, 2, 4)}, 0, {100, 16}},
      {"facing U shapes whose union has a hole", {uShape(0, true), uShape(9, false)}, 0, {52, 52}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<CPolyline> list = c.in;
    CHECK(pocketSort2(list, fresh()) == c.count);
    REQUIRE(list.size() == c.areas.size());
    for (size_t i = 0; i < list.size(); ++i) CHECK(area(list[i]) == doctest::Approx(c.areas[i]));
  }
}

TEST_CASE("pocketSort2 honours cancellation") {
  auto progress = fresh();
  progress->Cancel();
  std::vector<CPolyline> list = {square(0, 0, 10), square(5, 5, 10)};
  CHECK(pocketSort2(list, progress) == 0);
  CHECK(list.size() == 2);  // cancelled while validating: untouched
  CHECK(pocketSort2Regions(list, 0, 0.01, progress).empty());
}

TEST_CASE("pocketSort2Regions groups contours by containment") {
  SUBCASE("a square inside a larger one is its island") {
    const auto regions =
        pocketSort2Regions(std::vector<CPolyline2d>{square2d(0, 0, 10), square2d(2, 2, 4)}, 0, 0.01,
                           fresh());
    REQUIRE(regions.size() == 1);
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(100));
    REQUIRE(regions[0].islands.size() == 1);
    CHECK(std::fabs(regions[0].islands[0].Area()) == doctest::Approx(16));
    CHECK(regions[0].outer.GetFirst().IsExactlyEqual(regions[0].outer.GetLast()));
  }
  SUBCASE("three nested squares give two regions, depth first") {
    const auto regions = pocketSort2Regions(
        std::vector<CPolyline>{square(2, 2, 6), square(0, 0, 10), square(4, 4, 2)}, 0, 0.01,
        fresh());
    REQUIRE(regions.size() == 2);
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(100));
    REQUIRE(regions[0].islands.size() == 1);
    CHECK(std::fabs(regions[0].islands[0].Area()) == doctest::Approx(36));
    CHECK(std::fabs(regions[1].outer.Area()) == doctest::Approx(4));
    CHECK(regions[1].islands.empty());
  }
  SUBCASE("duplicates are cleaned, or cancel each other when cleaning is skipped") {
    const std::vector<CPolyline> twice = {square(0, 0, 10), square(0, 0, 10)};
    CHECK(pocketSort2Regions(twice, 0, 0.01, fresh()).size() == 1);
    CHECK(pocketSort2Regions(twice, 1, 0.01, fresh()).empty());
  }
  SUBCASE("overlapping outlines become one region") {
    const auto regions = pocketSort2Regions(
        std::vector<CPolyline>{square(0, 0, 10), square(5, 5, 10)}, 0, 0.01, fresh());
    REQUIRE(regions.size() == 1);
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(175));
  }
}
