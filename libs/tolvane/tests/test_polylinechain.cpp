#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tolvane/PolylineChain.h"

namespace {

CPolyline poly(std::initializer_list<Point> points) {
  CPolyline p;
  for (const Point& q : points) p.Add(q);
  return p;
}

}  // namespace

TEST_CASE("chainPolylines joins pieces into outlines") {
  SUBCASE("a square of four separate segments in mixed directions closes") {
    std::vector<CPolyline> open = {
        poly({{0, 0, 0}, {1, 0, 0}}),
        poly({{1, 1, 0}, {1, 0, 0}}),  // reversed
        poly({{0, 1, 0}, {0, 0, 0}}),
        poly({{1, 1, 0}, {0, 1, 0}}),
    };
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    const CPolyline& square = closed[0];
    REQUIRE(square.Size() == 5);  // joints kept twice, then simplified away
    CHECK(square.First().IsExactlyEqual(square.Last()));
    CHECK(std::fabs(static_cast<double>(square.Orientation())) == 1);
    double area = 0;
    for (int i = 0; i + 1 < square.Size(); ++i)
      area += square[i].x * square[i + 1].y - square[i + 1].x * square[i].y;
    CHECK(std::fabs(area / 2) == doctest::Approx(1));
  }
  SUBCASE("a small gap joins within the tolerance and not below it") {
    const std::vector<CPolyline> pieces = {poly({{0, 0, 0}, {1, 0, 0}}),
                                           poly({{1, 0.0005, 0}, {2, 0, 0}})};
    std::vector<CPolyline> open = pieces, closed;
    chainPolylines(open, closed, 0.001);
    CHECK(closed.empty());
    REQUIRE(open.size() == 1);
    CHECK(open[0].Size() == 4);
    CHECK(open[0].First().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(open[0].Last().IsExactlyEqual(Point(2, 0, 0)));

    open = pieces;
    chainPolylines(open, closed, 0.0001);
    CHECK(open.size() == 2);
    CHECK(closed.empty());
  }
  SUBCASE("pieces of an outline with gaps, some reversed, close into one ring") {
    // A triangle drawn as three pieces whose ends miss by up to 0.0007.
    std::vector<CPolyline> open = {
        poly({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}),
        poly({{5, 8.0004, 0}, {10.0007, 0, 0}}),
        poly({{5.0003, 8, 0}, {0, 0.0005, 0}}),
    };
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].First().IsExactlyEqual(closed[0].Last()));
  }
  SUBCASE("a nearly closed polyline closes when it has 3 points or more") {
    std::vector<CPolyline> open = {poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.0005, 0, 0}})};
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 5);
    CHECK(closed[0].Last().IsExactlyEqual(Point(0, 0, 0)));

    open = {poly({{0, 0, 0}, {0.0005, 0, 0}})};
    closed.clear();
    chainPolylines(open, closed, 0.001);
    CHECK(open.size() == 1);
    CHECK(closed.empty());
  }
  SUBCASE("ends within 1e-5 close whatever the number of points") {
    std::vector<CPolyline> open = {poly({{3, 3, 0}, {3.000001, 3, 0}})};
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    CHECK(closed.size() == 1);
  }
  SUBCASE("identical closed outlines leave one; empty entries disappear") {
    const CPolyline ring = poly({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
    std::vector<CPolyline> open = {CPolyline()};
    std::vector<CPolyline> closed = {ring, ring};
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    CHECK(closed.size() == 1);
  }
  SUBCASE("polylines with coordinates that are not numbers are dropped") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<CPolyline> open = {poly({{nan, 0, 0}, {1, 0, 0}}), poly({{0, 0, 0}, {1, 0, 0}}),
                                   poly({{std::numeric_limits<double>::infinity(), 0, 0}})};
    std::vector<CPolyline> closed = {poly({{0, nan, 0}, {1, 1, 0}, {0, 1, 0}})};
    chainPolylines(open, closed, 0.001);
    CHECK(open.size() == 1);
    CHECK(closed.empty());
  }
}

TEST_CASE("fitCircle") {
  CPolyline circle;
  for (int i = 0; i < 36; ++i) {
    const double a = i * 3.141592653589793 / 18;
    circle.Add(3 + 5 * std::cos(a), -2 + 5 * std::sin(a), 0);
  }
  Point2d centre;
  double radius = 0;
  REQUIRE(fitCircle(circle, 0.01, centre, radius));
  CHECK(radius == doctest::Approx(5).epsilon(0.002));
  CHECK(centre.Distance(Point2d(3, -2)) < 0.01);

  const CPolyline rectangle =
      poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  CHECK_FALSE(fitCircle(rectangle, 0.01, centre, radius));
  // A square is as wide as it is high, but its points are not on a circle.
  const CPolyline square =
      poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  CHECK_FALSE(fitCircle(square, 0.01, centre, radius));
  CHECK_FALSE(fitCircle(poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 0.01, centre, radius));
}
