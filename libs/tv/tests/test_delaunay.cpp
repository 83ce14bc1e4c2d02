/*
 * Checks an incremental Delaunay triangulation built inside a super-triangle. InsertSite adds
 * points one by one, InsertSegment forces an edge between two vertices already inserted, and
 * CollectTriangles and ForEachEdge read the result back. InsertSite may move a point by up to 5e-6
 * in x and y and writes the stored position into the caller's variable, so later comparisons and
 * InsertSegment calls use that updated point. Passing true to CollectTriangles leaves out faces
 * that touch the super-triangle; false returns these as well, along with the clockwise outer face.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tv/Delaunay.h"

namespace {

// Only the sign is used: positive for a counter-clockwise face, negative for a clockwise one.
double ccw(const DelaunayFace& f) { return f.p1.Ccw(f.p2, f.p3); }

bool sameXY(const Point& a, const Point& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

// Number of distinct undirected edges reported, and every edge seen once per direction.
size_t checkEdgesTwice(DelaunaySubdivision& dt) {
  // Keyed by coordinates, since the callback receives points and no vertex identity. Including z
  // keeps apart vertices that share x and y.
  std::map<std::pair<std::vector<double>, std::vector<double>>, int> seen;
  dt.ForEachEdge([&seen](Point a, Point b) {
    ++seen[{{a.x, a.y, a.z}, {b.x, b.y, b.z}}];
  });
  size_t undirected = 0;
  for (const auto& kv : seen) {
    CHECK(kv.second == 1);
    CHECK(seen.count({kv.first.second, kv.first.first}) == 1);
    ++undirected;
  }
  // The loop counted directed edges, and each was found to have its reverse, so half of them is
  // the number of undirected edges.
  return undirected / 2;
}

// No vertex lies strictly inside the circumcircle of any face.
void checkDelaunay(const std::vector<DelaunayFace>& faces, const std::vector<Point>& vertices) {
  for (const DelaunayFace& f : faces) {
    for (const Point& v : vertices) {
      // A face's own corners lie on its circle, where rounding could tip the test either way.
      if (v == f.p1 || v == f.p2 || v == f.p3) continue;
      CHECK_FALSE(inCircle(f.p1, f.p2, f.p3, v));
    }
  }
}

}  // namespace

TEST_CASE("DelaunaySubdivision: the bare super-triangle") {
  DelaunaySubdivision dt({-100, -100, 0}, {100, -100, 0}, {0, 100, 0});
  std::vector<DelaunayFace> faces;
  // The only inner face is the super-triangle itself, so it is left out; the full list has that
  // face and the outer one.
  CHECK(dt.CollectTriangles(faces, true) == 0);
  REQUIRE(dt.CollectTriangles(faces, false) == 2);
  // The inside counter-clockwise, the outer face clockwise.
  CHECK(ccw(faces[0]) > 0);
  CHECK(ccw(faces[1]) < 0);
  int edges = 0;
  dt.ForEachEdge([&edges](Point, Point) { ++edges; });
  // The three edges of the super-triangle are not reported.
  CHECK(edges == 0);
}

TEST_CASE("DelaunaySubdivision: inserting points") {
  DelaunaySubdivision dt({-1000, -1000, 0}, {1000, -1000, 0}, {0, 1000, 0});

  SUBCASE("one point: three faces around it, new vertex first, clockwise") {
    Point p(1, 2, 3);
    const Point given = p;
    std::vector<DelaunayFace> changed;
    REQUIRE(dt.InsertSite(p, &changed));
    CHECK(std::fabs(p.x - given.x) <= 5e-6);
    CHECK(std::fabs(p.y - given.y) <= 5e-6);
    CHECK(p.z == 3);
    REQUIRE(changed.size() == 3);
    for (const DelaunayFace& f : changed) {
      CHECK(f.p1.IsExactlyEqual(p));
      CHECK(ccw(f) < 0);
    }
    std::vector<DelaunayFace> faces;
    CHECK(dt.CollectTriangles(faces, true) == 0);
    // Three faces around the new point plus the outer face. All three touch a super corner, which
    // is why the filtered count above is 0.
    CHECK(dt.CollectTriangles(faces, false) == 4);
  }

  SUBCASE("four points in convex position: two triangles, five edges") {
    // The z values 0 to 3 serve as labels, so an edge can be identified later even though x and y
    // are jittered.
    std::vector<Point> pts{{0, 0, 0}, {10, 0, 1}, {11, 9, 2}, {0, 10, 3}};
    for (Point& p : pts) {
      const Point given = p;
      REQUIRE(dt.InsertSite(p, nullptr));
      CHECK(sameXY(p, given, 5e-6));
    }
    std::vector<DelaunayFace> faces;
    REQUIRE(dt.CollectTriangles(faces, true) == 2);
    for (const DelaunayFace& f : faces) CHECK(ccw(f) > 0);
    checkDelaunay(faces, pts);
    CHECK(checkEdgesTwice(dt) == 5);
    // The Delaunay diagonal is 1-3: (11, 9) lies outside the circle through the other three.
    std::set<double> diagonalEnds;
    dt.ForEachEdge([&](Point a, Point b) {
      // Only a diagonal spans more than 5 in both x and y; each side of the quadrilateral is short
      // in one of them. Edges come in both directions, so collecting the start alone gathers both
      // ends.
      if (std::fabs(a.x - b.x) > 5 && std::fabs(a.y - b.y) > 5) diagonalEnds.insert(a.z);
    });
    CHECK(diagonalEnds == std::set<double>{1, 3});
  }

  SUBCASE("a point at an existing vertex is refused and changes nothing") {
    Point a(5, 5, 0);
    REQUIRE(dt.InsertSite(a, nullptr));
    const size_t records = dt.RecordCount();
    // a is the stored position now; a second jitter moves a copy by at most
    // 5e-6 in x and y, so it always stays within 1e-5 of the vertex.
    for (int i = 0; i < 10; ++i) {
      Point again = a;
      std::vector<DelaunayFace> changed;
      CHECK_FALSE(dt.InsertSite(again, &changed));
      CHECK(changed.empty());
    }
    CHECK(dt.RecordCount() == records);
  }

  SUBCASE("same x and y but z more than 1e-5 away is a separate vertex") {
    Point a(5, 5, 0), b(5, 5, 1);
    REQUIRE(dt.InsertSite(a, nullptr));
    REQUIRE(dt.InsertSite(b, nullptr));
    // Each point may shift by 5e-6, so the two can end up 1e-5 apart; the extra 1e-12 absorbs
    // rounding.
    CHECK(sameXY(a, b, 1e-5 + 1e-12));
    std::vector<DelaunayFace> faces;
    // Each inserted vertex adds two faces to the initial two: 2 + 2 * 2 = 6.
    CHECK(dt.CollectTriangles(faces, false) == 6);
  }

  SUBCASE("a scattered set stays Delaunay and every face is counter-clockwise") {
    std::vector<Point> pts;
    unsigned seed = 11;
    // Fixed-seed generator with wrapping unsigned arithmetic; it yields multiples of 0.01 from 0
    // to 99.99, well inside the super-triangle.
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) % 10000) / 100.0;
    };
    for (int i = 0; i < 60; ++i) {
      Point p(next(), next(), i);
      if (dt.InsertSite(p, nullptr)) pts.push_back(p);
    }
    CHECK(pts.size() == 60);
    std::vector<DelaunayFace> faces;
    dt.CollectTriangles(faces, false);
    // Only the outer face (bounded by the three super edges) runs clockwise.
    int clockwise = 0;
    for (const DelaunayFace& f : faces) clockwise += ccw(f) < 0;
    CHECK(clockwise == 1);
    // 60 points and 3 corners inside one triangle: 2 * 63 - 3 - 2 inner faces plus the outer one.
    CHECK(faces.size() == 2 * 63 - 3 - 2 + 1);
    // The super corners are vertices too, so the empty-circle rule has to hold against them as
    // well.
    std::vector<Point> all = pts;
    all.push_back({-1000, -1000, 0});
    all.push_back({1000, -1000, 0});
    all.push_back({0, 1000, 0});
    std::vector<DelaunayFace> inner;
    for (const DelaunayFace& f : faces)
      if (ccw(f) > 0) inner.push_back(f);
    checkDelaunay(inner, all);
  }
}

TEST_CASE("DelaunaySubdivision: forced segments") {
  DelaunaySubdivision dt({-1000, -1000, 0}, {1000, -1000, 0}, {0, 1000, 0});
  // A thin rhombus whose Delaunay diagonal is the short one, 1-3.
  std::vector<Point> pts{{0, 0, 0}, {5, -1, 10}, {10, 0, 0}, {5, 1, 20}};
  for (Point& p : pts) REQUIRE(dt.InsertSite(p, nullptr));

  SUBCASE("between joined vertices nothing is inserted") {
    const size_t records = dt.RecordCount();
    CHECK(dt.InsertSegment(pts[0], pts[1], nullptr) == 0);
    CHECK(dt.RecordCount() == records);
  }

  SUBCASE("across one edge: one vertex at the crossing, z interpolated") {
    std::vector<DelaunayFace> changed;
    CHECK(dt.InsertSegment(pts[0], pts[2], &changed) == 1);
    // The new vertex splits the two triangles on either side of the crossed edge into four.
    CHECK(changed.size() == 4);
    std::vector<Point> added;
    dt.ForEachEdge([&](Point a, Point) {
      bool known = false;
      // Exact comparison works because pts holds the stored positions. The new vertex starts
      // several edges, so it appears in added more than once.
      for (const Point& p : pts) known = known || p.IsExactlyEqual(a);
      if (!known) added.push_back(a);
    });
    REQUIRE_FALSE(added.empty());
    for (const Point& a : added) {
      CHECK(sameXY(a, Point(5, 0, 0), 1e-5));
      // Halfway along the crossed edge z is (10 + 20) / 2 = 15. The forced segment's own ends are
      // at z 0, so the height comes from the existing edge.
      CHECK(a.z == doctest::Approx(15).epsilon(1e-4));
    }
    // The segment is now made of triangle edges: both halves are present.
    std::vector<DelaunayFace> faces;
    dt.CollectTriangles(faces, true);
    CHECK(faces.size() == 4);
  }
}

TEST_CASE("Delaunay predicates") {
  const Point o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
  CHECK(isCcw(o, x, y));
  CHECK_FALSE(isCcw(o, y, x));
  // Three points on one line are not counter-clockwise; the test is strict.
  CHECK_FALSE(isCcw(o, x, Point(2, 0, 0)));
  CHECK(inCircle(o, x, y, Point(0.5, 0.5, 0)));
  CHECK_FALSE(inCircle(o, x, y, Point(2, 2, 0)));
  CHECK_FALSE(inCircle(o, x, y, Point(1, 1, 0)));  // on the circle: strict

  DelaunaySubdivision dt({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});
  QuadEdge::Edge* e = dt.MakeEdge();
  e->SetEndPoints(std::make_shared<Point>(0, 0, 0), std::make_shared<Point>(4, 0, 0));
  CHECK(onEdge(Point(2, 0, 0), e));
  // The point is 5e-9 off the line and still accepted, while 1e-6 off is rejected below.
  CHECK(onEdge(Point(4, 5e-9, 0), e));
  CHECK_FALSE(onEdge(Point(2, 1e-6, 0), e));
  CHECK_FALSE(onEdge(Point(5, 0, 0), e));
  // Sides are judged looking from the first end point to the second, here along +x, so negative y
  // is on the right.
  CHECK(rightOf(Point(2, -1, 0), e));
  CHECK(leftOf(Point(2, 1, 0), e));

  QuadEdge::Edge* f = dt.MakeEdge();
  f->SetEndPoints(std::make_shared<Point>(4, 0, 0), std::make_shared<Point>(4, 3, 0));
  DelaunayFace face;
  // The second edge starts where the first one ends, at (4, 0), so its far end becomes the third
  // corner. The edge g below shares no end point and is refused.
  REQUIRE(e->TriangleWith(f, face));
  CHECK(face.p3.IsExactlyEqual(Point(4, 3, 0)));
  QuadEdge::Edge* g = dt.MakeEdge();
  g->SetEndPoints(std::make_shared<Point>(7, 7, 0), std::make_shared<Point>(8, 8, 0));
  CHECK_FALSE(e->TriangleWith(g, face));
}
