/*
 * Checks triangulate and BuildCircumCircle by geometric properties more than by fixed lists, since
 * a valid result can differ in triangle order and choice of diagonal. triangulate reorders and
 * extends the caller's point vector, so the triangle and hull indices are read against that vector
 * as it stands after the call. The cases run from one triangle to a jittered grid, then to refused
 * input, and end with the circle computation on its own.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "tv/triangulate.h"

namespace {

// The sign depends on the order of the corners, so the caller sums absolute values.
double signedArea(const std::vector<Point>& pts, const DelaunayTriangle& t) {
  return pts[t.p1].Ccw(pts[t.p2], pts[t.p3]) / 2;
}

// Every triangle's circumcircle is empty of the other input points (Delaunay).
void checkDelaunay(const std::vector<Point>& pts, int n, const std::vector<DelaunayTriangle>& tris) {
  for (const DelaunayTriangle& t : tris) {
    for (int i = 0; i < n; ++i) {
      if (i == t.p1 || i == t.p2 || i == t.p3) continue;
      const double d = std::hypot(pts[i].x - t.xc, pts[i].y - t.yc);
      // The slack lets a fourth point on the same circle pass in spite of rounding.
      CHECK(d >= t.r - 1e-9);
    }
  }
}

}  // namespace

TEST_CASE("triangulate: one triangle and its hull") {
  std::vector<Point> pts{{0, 0, 7}, {1, 0, 8}, {0, 1, 9}};
  std::vector<DelaunayTriangle> tris;
  // The stale edge here and the count of -1 below show that a successful call replaces old
  // results.
  std::vector<DelaunayEdge> hull{{5, 6}};
  int count = -1;
  REQUIRE(triangulate(pts, tris, count, &hull) == kTriangulateOk);
  CHECK(count == 1);
  REQUIRE(tris.size() == 1);
  // Three extra points stay behind the input, 3 + 3 = 6.
  CHECK(pts.size() == 6);
  const DelaunayTriangle& t = tris[0];
  CHECK(std::set<int>{t.p1, t.p2, t.p3} == std::set<int>{0, 1, 2});
  // In a right triangle the centre is the middle of the hypotenuse, (0.5, 0.5), and the radius is
  // half of sqrt(2), which is sqrt(0.5).
  CHECK(t.xc == doctest::Approx(0.5));
  CHECK(t.yc == doctest::Approx(0.5));
  CHECK(t.r == doctest::Approx(std::sqrt(0.5)));

  // z rides along; the three input points come first, sorted by x.
  for (int i = 0; i < 2; ++i) CHECK(pts[i].x <= pts[i + 1].x);
  // Compared as a set because two points share x = 0 and may come in either order.
  std::set<double> zs{pts[0].z, pts[1].z, pts[2].z};
  CHECK(zs == std::set<double>{7, 8, 9});

  REQUIRE(hull.size() == 3);
  std::set<std::pair<int, int>> edges;
  for (const DelaunayEdge& e : hull) edges.insert({std::min(e.p1, e.p2), std::max(e.p1, e.p2)});
  CHECK(edges == std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}});
}

TEST_CASE("triangulate: square and a scattered set cover their hull") {
  SUBCASE("unit square: two triangles, either diagonal") {
    std::vector<Point> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<DelaunayTriangle> tris;
    int count = 0;
    REQUIRE(triangulate(pts, tris, count, nullptr) == kTriangulateOk);
    REQUIRE(count == 2);
    double area = 0;
    // All four corners lie on one circle, so both diagonals are valid; either way the areas add up
    // to 0.5 + 0.5.
    for (const DelaunayTriangle& t : tris) area += std::fabs(signedArea(pts, t));
    CHECK(area == doctest::Approx(1.0));
  }
  SUBCASE("grid with jitter: Delaunay, no super corners, hull closed") {
    std::vector<Point> pts;
    unsigned seed = 7;
    // The fixed seed makes the cloud repeatable; results run from 0 to 0.999.
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) % 1000) / 1000.0;
    };
    // Jitter below 0.3 on a spacing of 1 keeps neighbours more than 0.7 apart in x or y, so no two
    // points coincide.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 5; ++j) pts.emplace_back(i + 0.3 * next(), j + 0.3 * next(), i * j);
    const int n = static_cast<int>(pts.size());
    std::vector<DelaunayTriangle> tris;
    std::vector<DelaunayEdge> hull;
    int count = 0;
    REQUIRE(triangulate(pts, tris, count, &hull) == kTriangulateOk);
    CHECK(count == static_cast<int>(tris.size()));
    CHECK(pts.size() == static_cast<size_t>(n + 3));
    CHECK(std::is_sorted(pts.begin(), pts.begin() + n, sortPointsByX));
    // Indices from n upwards belong to the three extra points, which no triangle may still use.
    for (const DelaunayTriangle& t : tris) {
      CHECK(t.p1 < n);
      CHECK(t.p2 < n);
      CHECK(t.p3 < n);
    }
    checkDelaunay(pts, n, tris);
    // Euler for a triangulated convex region: T = 2n - h - 2.
    CHECK(count == 2 * n - static_cast<int>(hull.size()) - 2);
    // Each hull vertex has exactly two hull edges.
    std::vector<int> degree(static_cast<size_t>(n), 0);
    for (const DelaunayEdge& e : hull) {
      ++degree[static_cast<size_t>(e.p1)];
      ++degree[static_cast<size_t>(e.p2)];
    }
    // Degree 0 is a point off the outline; a 1 would mean a gap in it.
    for (int d : degree) CHECK((d == 0 || d == 2));
  }
}

TEST_CASE("triangulate: refused input leaves everything unchanged") {
  struct Case {
    const char* name;
    std::vector<Point> pts;
    int expected;
  };
  // The last case repeats (0, 0) with another z, so x and y alone decide whether points coincide.
  const Case cases[] = {
      {"empty", {}, kTriangulateEmptyInput},
      {"one point", {{1, 2, 3}}, kTriangulateCoincidentPoints},
      {"all coincide", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, kTriangulateCoincidentPoints},
      {"a duplicate among others", {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 0, 5}},
       kTriangulateCoincidentPoints},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<Point> pts = c.pts;
    std::vector<DelaunayTriangle> tris;
    std::vector<DelaunayEdge> hull{{1, 2}};
    int count = 99;
    CHECK(triangulate(pts, tris, count, &hull) == c.expected);
    // The count is reset even on refusal, while the hull keeps its old edge.
    CHECK(count == 0);
    CHECK(tris.empty());
    CHECK(pts.size() == c.pts.size());
    CHECK(hull.size() == 1);
  }
}

TEST_CASE("BuildCircumCircle: level rows and the general case") {
  double xc = 42, yc = 42, r = 42;
  // The third point is only 5e-9 off the line through the others, which counts as no circle, and
  // the outputs must keep their 42.
  CHECK_FALSE(BuildCircumCircle({0, 0, 0}, {1, 0, 0}, {2, 5e-9, 0}, xc, yc, r));
  CHECK(xc == 42);
  CHECK(r == 42);

  struct Case {
    Point a, b, c;
  };
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},  // first two level
      {{0, 2, 0}, {0, 0, 0}, {2, 0, 0}},  // last two level
      {{0, 2, 0}, {2, 0, 0}, {3, 3.5, 0}},             // general
  };
  for (const Case& c : cases) {
    REQUIRE(BuildCircumCircle(c.a, c.b, c.c, xc, yc, r));
    // Equal distance r from all three corners defines the circle, so no expected centre is listed;
    // the first case has centre (1, 1) and r = sqrt(2).
    CHECK(std::hypot(c.a.x - xc, c.a.y - yc) == doctest::Approx(r));
    CHECK(std::hypot(c.b.x - xc, c.b.y - yc) == doctest::Approx(r));
    CHECK(std::hypot(c.c.x - xc, c.c.y - yc) == doctest::Approx(r));
  }
}
