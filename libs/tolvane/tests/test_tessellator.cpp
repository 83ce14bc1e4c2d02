#include <doctest/doctest.h>

#include <cmath>
#include <vector>

#include "tolvane/Tessellator.h"

namespace {

CPolyline square(double x0, double y0, double size, bool ccw) {
  CPolyline p;
  p.Add(x0, y0, 0);
  if (ccw) {
    p.Add(x0 + size, y0, 0);
    p.Add(x0 + size, y0 + size, 0);
    p.Add(x0, y0 + size, 0);
  } else {
    p.Add(x0, y0 + size, 0);
    p.Add(x0 + size, y0 + size, 0);
    p.Add(x0 + size, y0, 0);
  }
  p.Add(x0, y0, 0);
  return p;
}

double triangleArea(const TessTriangle& t) {
  return std::fabs((t.p[1] - t.p[0]).CrossZ(t.p[2] - t.p[0])) / 2;
}

double totalArea(const std::vector<TessTriangle>& triangles) {
  double a = 0;
  for (const TessTriangle& t : triangles) a += triangleArea(t);
  return a;
}

Point centroid(const TessTriangle& t) { return (t.p[0] + t.p[1] + t.p[2]) / 3.0; }

bool inside(const Point& p, double x0, double y0, double size) {
  return p.x > x0 && p.x < x0 + size && p.y > y0 && p.y < y0 + size;
}

// One polygon of the given contours under the given rule, starting from a clear list.
std::vector<TessTriangle> tessellate(const std::vector<CPolyline>& contours,
                                     int rule = CTessellator::kWindingOdd) {
  CTessellator& t = CTessellator::Instance();
  t.triangles.clear();
  t.SetWindingRule(rule);
  t.BeginPolygon();
  for (const CPolyline& c : contours) t.AddContour(c);
  t.EndPolygon();
  CHECK(t.vertexRecords.empty());
  CHECK(t.primitivePoints.empty());
  CHECK(t.primitiveType == -1);
  return t.triangles;
}

}  // namespace

TEST_CASE("CTessellator: a closed square gives two triangles covering it") {
  for (bool ccw : {true, false}) {
    const auto triangles = tessellate({square(0, 0, 2, ccw)});
    CHECK(triangles.size() == 2);
    CHECK(totalArea(triangles) == doctest::Approx(4));
    for (const TessTriangle& t : triangles)
      for (const Point& p : t.p) CHECK((p.x >= 0 && p.x <= 2 && p.y >= 0 && p.y <= 2));
  }
}

TEST_CASE("CTessellator: a square with a square hole is a ring") {
  for (bool outerCcw : {true, false}) {
    for (bool innerCcw : {true, false}) {
      INFO("outer ccw " << outerCcw << ", inner ccw " << innerCcw);
      const auto triangles = tessellate({square(0, 0, 4, outerCcw), square(1, 1, 2, innerCcw)});
      CHECK(triangles.size() == 8);
      CHECK(totalArea(triangles) == doctest::Approx(16 - 4));
      for (const TessTriangle& t : triangles) CHECK_FALSE(inside(centroid(t), 1, 1, 2));
    }
  }
  SUBCASE("an island in the hole is filled again") {
    const auto triangles =
        tessellate({square(0, 0, 10, true), square(2, 2, 6, true), square(4, 4, 2, false)});
    CHECK(totalArea(triangles) == doctest::Approx(100 - 36 + 4));
  }
  SUBCASE("float outlines") {
    CTessellator& t = CTessellator::Instance();
    t.triangles.clear();
    t.SetWindingRule(CTessellator::kWindingOdd);
    t.BeginPolygon();
    t.AddContour(CPolylinef(square(0, 0, 4, true)));
    t.AddContour(CPolylinef(square(1, 1, 2, false)));
    t.AddContour(CPolylinef());  // an empty outline adds nothing
    t.EndPolygon();
    CHECK(totalArea(t.triangles) == doctest::Approx(12));
  }
}

TEST_CASE("CTessellator: winding rules") {
  const std::vector<CPolyline> overlapping = {square(0, 0, 2, true), square(1, 1, 2, true)};
  const auto odd = tessellate(overlapping);
  CHECK(totalArea(odd) == doctest::Approx(4 + 4 - 2 * 1));
  for (const TessTriangle& t : odd) CHECK_FALSE(inside(centroid(t), 1, 1, 1));
  const auto nonZero = tessellate(overlapping, CTessellator::kWindingNonZero);
  CHECK(totalArea(nonZero) == doctest::Approx(4 + 4 - 1));
  // The rule stays set until changed.
  CTessellator& t = CTessellator::Instance();
  t.triangles.clear();
  t.BeginPolygon();
  for (const CPolyline& c : overlapping) t.AddContour(c);
  t.EndPolygon();
  CHECK(totalArea(t.triangles) == doctest::Approx(7));
  tessellate({}, CTessellator::kWindingOdd);
}

TEST_CASE("CTessellator: contours that add nothing") {
  CPolyline collinear;
  collinear.Add(0, 0, 0);
  collinear.Add(1, 0, 0);
  collinear.Add(2, 0, 0);
  collinear.Add(0, 0, 0);
  CPolyline twoPoints;
  twoPoints.Add(0, 0, 0);
  twoPoints.Add(1, 1, 0);
  CHECK(tessellate({collinear}).empty());
  CHECK(tessellate({twoPoints, CPolyline()}).empty());
  // They do not disturb an outline beside them.
  CHECK(totalArea(tessellate({twoPoints, square(0, 0, 1, true)})) == doctest::Approx(1));
}

TEST_CASE("CTessellator: a figure eight uses a combined vertex at its crossing") {
  CPolyline eight;
  eight.Add(0, 0, 0);
  eight.Add(2, 2, 0);
  eight.Add(2, 0, 0);
  eight.Add(0, 2, 0);
  eight.Add(0, 0, 0);
  const auto triangles = tessellate({eight});
  CHECK(triangles.size() == 2);
  CHECK(totalArea(triangles) == doctest::Approx(2));
  int atCrossing = 0;
  for (const TessTriangle& t : triangles)
    for (const Point& p : t.p)
      if (p == Point(1, 1, 0)) ++atCrossing;
  CHECK(atCrossing == 2);
}

TEST_CASE("CTessellator: triangles accumulate until the caller clears them") {
  CTessellator& t = CTessellator::Instance();
  CHECK(&t == &CTessellator::Instance());
  t.triangles.clear();
  t.SetWindingRule(CTessellator::kWindingOdd);
  t.BeginPolygon();
  t.AddContour(square(0, 0, 1, true));
  t.EndPolygon();
  t.BeginPolygon();
  t.AddContour(square(10, 10, 3, true));
  t.EndPolygon();
  REQUIRE(t.triangles.size() == 4);
  for (int i = 0; i < 2; ++i) CHECK(centroid(t.triangles[static_cast<size_t>(i)]).x < 1);
  for (int i = 2; i < 4; ++i) CHECK(centroid(t.triangles[static_cast<size_t>(i)]).x > 10);
  t.triangles.clear();
}

TEST_CASE("CTessellator: outlines out of the XY plane keep their z") {
  CPolyline tilted;
  tilted.Add(0, 0, 0);
  tilted.Add(1, 0, 1);
  tilted.Add(1, 1, 1);
  tilted.Add(0, 1, 0);
  const auto triangles = tessellate({tilted});
  REQUIRE(triangles.size() == 2);
  for (const TessTriangle& t : triangles)
    for (const Point& p : t.p) CHECK(p.z == doctest::Approx(p.x));
}
