/*
 * Pins the faces and polylines that the display builders put out by count, index and corner
 * position, so a change in their order shows up as well as a change in shape. A typical case calls
 * a builder with small round numbers and compares the result with values worked out by hand. Apart
 * from the axis letters, which come back as a struct, the builders write to a vector passed in by
 * the caller, so a case that reuses one clears it or relies on its being empty. The span finder is
 * tested on its own, on rings of double coordinates.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstring>

#include "ReliefTestUtil.h"
#include "tolvane/DisplayMeshes.h"
#include "tv/Box.h"
#include "tv/spans.h"

namespace {

// Compares a float point with a double one, each coordinate on its own, because values such as
// 23.1 do not survive the narrowing exactly. A NaN coordinate fails, since it compares false with
// the tolerance.
bool near(const Pointf& a, const Point& b, double tol = 1e-5) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// The first point is not repeated at the end: the span tests rely on the finder adding the closing
// edge itself.
CPolyline ring(std::initializer_list<Point> pts) {
  CPolyline p;
  for (const Point& q : pts) p.Add(q);
  return p;
}

}  // namespace

TEST_CASE("Cube, cone, arrow and cylinder meshes") {
  SUBCASE("a cube of edge 2 at the origin") {
    std::vector<CFace2> t;
    makeCubeMesh(Point(0, 0, 0), 2, t);
    REQUIRE(t.size() == 12);
    CHECK(near(t[0].p1, Point(-1, -1, -1)));
    CHECK(near(t[0].p2, Point(1, -1, -1)));
    CHECK(near(t[0].p3, Point(1, 1, -1)));
    // The normal agrees with the order of the corners: (2, 0, 0) x (2, 2, 0) points along +z.
    CHECK(near(t[0].normal, Point(0, 0, 1)));
    const Box3 b = facesBounds(t);
    CHECK(b.min == Point(-1, -1, -1));
    CHECK(b.max == Point(1, 1, 1));
  }
  SUBCASE("a full cone of 60 segments: 120 side triangles and two caps of 60") {
    std::vector<CFace2> t;
    makeConeMesh(Point(0, 0, 0), Point(0, 0, 10), 2, 1, 60, 0, 360, t);
    REQUIRE(t.size() == 240);
    // The cone narrows from 2 to 1 over a length of 10, so normals square to the slanted faces
    // would lean in z; the builder's stay level. Approx(0) still allows about 1e-6, because
    // doctest adds a scale of 1 to its relative tolerance.
    for (int i = 0; i < 120; ++i) {
      // Radial normals: perpendicular to the axis, unit length.
      CHECK(t[i].normal.z == doctest::Approx(0).epsilon(1e-6));
      CHECK(Point(t[i].normal).Length() == doctest::Approx(1));
    }
    // The base ring lies at radius 2, the top ring at radius 1.
    CHECK(std::hypot(t[0].p1.x, t[0].p1.y) == doctest::Approx(2).epsilon(1e-5));
    CHECK(std::hypot(t[0].p3.x, t[0].p3.y) == doctest::Approx(1).epsilon(1e-5));
    // Caps: first at p1 facing away from p0, then at p0 facing away from p1.
    CHECK(near(t[120].normal, Point(0, 0, 1)));
    CHECK(near(t[120].p1, Point(0, 0, 10)));
    CHECK(near(t[180].normal, Point(0, 0, -1)));
    CHECK(near(t[180].p1, Point(0, 0, 0)));
  }
  SUBCASE("an arrow is 480 triangles, the head twice as wide over the last fifth") {
    std::vector<CFace2> t;
    makeArrowMesh(Point(0, 0, 0), Point(20, 0, 0), 1, t);
    // The shaft's 240 triangles come first and the head's 240 follow, so index 240 below is the
    // first face of the head. It starts at 20 - 20 / 5 = 16.
    REQUIRE(t.size() == 480);
    const Box3 b = facesBounds(t);
    CHECK(b.min.x == doctest::Approx(0));
    CHECK(b.max.x == doctest::Approx(20));
    CHECK(b.max.y == doctest::Approx(2).epsilon(1e-5));
    // Head's base ring at x = 16.
    CHECK(t[240].p1.x == doctest::Approx(16));
  }
  SUBCASE("a closed cylinder") {
    std::vector<CFace2> t;
    makeCylinderMesh(Point(1, 1, 0), Point(1, 1, 5), 0.5, 16, t);
    CHECK(t.size() == 16 * 2 + 16 * 2);
    const Box3 b = facesBounds(t);
    CHECK(b.min.z == doctest::Approx(0));
    CHECK(b.max.z == doctest::Approx(5));
    // This holds only if one of the 16 ring corners points along +x: with the corners turned by
    // half a step the bound would be 1 + 0.5 cos 11.25 degrees, about 1.490.
    CHECK(b.max.x == doctest::Approx(1.5).epsilon(1e-5));
  }
  SUBCASE("a zero axis raises the unit-vector error") {
    std::vector<CFace2> t;
    bool thrown = false;
    // The error is thrown as a plain string, so it is caught as const char* and known by its text.
    // Without a throw the flag stays false and the check below fails.
    try {
      makeCylinderMesh(Point(1, 2, 3), Point(1, 2, 3), 1, 8, t);
    } catch (const char* text) {
      thrown = std::strstr(text, "Point::MakeUnit") != nullptr;
    }
    CHECK(thrown);
  }
}

TEST_CASE("Rectangles and the box wireframe") {
  std::vector<CPolylinef> l;
  makeRectangleWithCross(Point(0, 0, 1), Point(10, 4, 3), l);
  REQUIRE(l.size() == 3);
  REQUIRE(l[0].Size() == 5);
  CHECK(near(l[0][1], Point(10, 0, 1)));
  // The two given corners lie at heights 1 and 3. The outline takes 3 at the far corner alone,
  // while both cross lines climb from 1 to 3.
  CHECK(near(l[0][2], Point(10, 4, 3)));
  CHECK(near(l[0][3], Point(0, 4, 1)));
  CHECK(near(l[0][4], Point(0, 0, 1)));
  CHECK(near(l[1][0], Point(5, 0, 1)));
  CHECK(near(l[1][1], Point(5, 4, 3)));
  CHECK(near(l[2][0], Point(0, 2, 1)));
  CHECK(near(l[2][1], Point(10, 2, 3)));

  std::vector<CFace2> q;
  makeRectangleQuad(Point(0, 0, 0), Point(2, 3, 0), q);
  REQUIRE(q.size() == 2);
  CHECK(near(q[1].p1, Point(2, 3, 0)));
  CHECK(near(q[0].normal, Point(0, 0, 1)));

  l.clear();
  makeBoxWireframe(Point(0, 0, -10), Point(100, 50, 0), l);
  REQUIRE(l.size() == 6);
  CHECK(l[0].Size() == 5);
  CHECK(l[1].Size() == 5);
  CHECK(near(l[0][1], Point(0, 50, 0)));
  CHECK(near(l[1][2], Point(100, 50, -10)));
  // The four uprights follow the top and bottom rings and run downwards. Their heights are
  // compared exactly, since 0 and -10 have exact float values.
  for (int i = 2; i < 6; ++i) {
    CHECK(l[i].Size() == 2);
    CHECK(l[i][0].z == 0);
    CHECK(l[i][1].z == -10);
  }
}

TEST_CASE("Hatching and the span finder") {
  SUBCASE("a 10 x 10 square at 2.54: the closed square and five 45-degree lines") {
    CPolylinef square(Pointf(0, 0, 2), Pointf(10, 0, 2), Pointf(10, 10, 2), Pointf(0, 10, 2));
    std::vector<CPolylinef> l;
    makeHatchLines(square, 2.54, l);
    REQUIRE(l.size() == 6);
    CHECK(l[0].Size() == 5);
    CHECK(near(l[0].Last(), Point(0, 0, 2)));
    // A line's height is (x + y) / sqrt(2), which reaches 20 / 1.414 = 14.14 at the far corner.
    // Five multiples of 2.54 fit below that; the sixth, 15.24, would miss the square.
    const double heights[5] = {2.54, 5.08, 7.62, 10.16, 12.70};
    for (int i = 0; i < 5; ++i) {
      const CPolylinef& h = l[i + 1];
      REQUIRE(h.Size() == 2);
      for (const Pointf& p : h.m_points) {
        // On the rotated height, inside the square, at the outline's height.
        CHECK((p.x + p.y) / std::sqrt(2.0) == doctest::Approx(heights[i]).epsilon(1e-5));
        CHECK(p.x >= -1e-4);
        CHECK(p.x <= 10 + 1e-4);
        CHECK(p.y >= -1e-4);
        CHECK(p.y <= 10 + 1e-4);
        CHECK(p.z == doctest::Approx(2));
      }
      // Both ends lie on the square's border.
      for (const Pointf& p : h.m_points) {
        const double d = std::min(std::min(std::fabs(p.x), std::fabs(p.x - 10)),
                                  std::min(std::fabs(p.y), std::fabs(p.y - 10)));
        CHECK(d < 1e-4);
      }
    }
  }
  SUBCASE("an empty outline adds nothing, a spacing of 0 the outline alone") {
    std::vector<CPolylinef> l;
    makeHatchLines(CPolylinef(), 2.54, l);
    CHECK(l.empty());
    makeHatchLines(CPolylinef(Pointf(0, 0, 0), Pointf(1, 0, 0), Pointf(1, 1, 0)), 0, l);
    CHECK(l.size() == 1);
  }
  SUBCASE("spans: a vertex crossed counts once, a vertex touched not at all") {
    // A diamond: the line through its left and right corners, and through the top one.
    const std::vector<CPolyline> rings = {
        ring({Point(0, 0, 0), Point(5, -5, 0), Point(10, 0, 0), Point(5, 5, 0)})};
    const tv::spans<CPolyline> finder(rings);
    CHECK(finder.GetBounds().max == Point(10, 5, 0));
    // At y = 0 the line runs through the left and right corners. Each is shared by two edges, so
    // counting per edge would give 0, 0, 10, 10 and two empty spans instead of one from 0 to 10.
    auto s = finder.GetSpans(0);
    REQUIRE(s.size() == 1);
    CHECK(s[0].start == doctest::Approx(0));
    CHECK(s[0].end == doctest::Approx(10));
    CHECK(finder.GetSpans(5).empty());
    s = finder.GetSpans(2.5);
    REQUIRE(s.size() == 1);
    CHECK(s[0].start == doctest::Approx(2.5));
    CHECK(s[0].end == doctest::Approx(7.5));
  }
  SUBCASE("spans: two rings give paired runs; an odd count drops its last value") {
    const std::vector<CPolyline> rings = {
        ring({Point(0, 0, 0), Point(4, 0, 0), Point(4, 4, 0), Point(0, 4, 0)}),
        ring({Point(6, 0, 0), Point(9, 0, 0), Point(9, 4, 0), Point(6, 4, 0)})};
    auto s = tv::spans<CPolyline>(rings).GetSpans(1);
    // The crossings at y = 1 are 0, 4, 6 and 9, paired in order as 0 to 4 and 6 to 9, so the gap
    // between the rings stays empty.
    REQUIRE(s.size() == 2);
    CHECK(s[1].start == doctest::Approx(6));
    CHECK(s[1].end == doctest::Approx(9));
    // A horizontal edge on the line leaves one crossing: no span, no abort.
    const std::vector<CPolyline> odd = {ring(
        {Point(0, 0, 0), Point(5, 2, 0), Point(10, 2, 0), Point(10, 5, 0), Point(0, 5, 0)})};
    CHECK(tv::spans<CPolyline>(odd).GetSpans(2).empty());
  }
}

TEST_CASE("Axis letters face the viewer at 1.125 axis lengths") {
  // The letters sit at 1.125 x 20 = 22.5 from the origin along their axes, so X is centred at 1 +
  // 22.5 = 23.5. The up and right vectors have lengths 5 and 3, yet the strokes reach exactly
  // 1.25: only their directions count.
  const AxisLetterStrokes s =
      makeAxisLetterStrokes(Point(1, 2, 3), Point(20, 0, 0), Point(0, 20, 0), Point(0, 0, 20),
                            Point(0, 5, 0), Point(3, 0, 0), 1.25);
  REQUIRE(s.x.size() == 2);
  REQUIRE(s.y.size() == 3);
  REQUIRE(s.z.size() == 3);
  // X: upper-left to lower-right about (23.5, 2, 3).
  CHECK(near(s.x[0][0], Point(23.5 - 1.25, 2 + 1.25, 3)));
  CHECK(near(s.x[0][1], Point(23.5 + 1.25, 2 - 1.25, 3)));
  // Y: three strokes from its centre, the last straight down.
  CHECK(near(s.y[2][0], Point(1, 24.5, 3)));
  CHECK(near(s.y[2][1], Point(1, 24.5 - 1.25, 3)));
  // Z: top bar, diagonal, bottom bar.
  CHECK(near(s.z[0][0], Point(1 - 1.25, 2 + 1.25, 25.5)));
  CHECK(near(s.z[2][1], Point(1 + 1.25, 2 - 1.25, 25.5)));
}

TEST_CASE("Grid triangles: two per cell, facing up") {
  auto point = [](int x, int y) { return Point(x * 0.5, y * 2.0, x + y); };
  std::vector<CFace2> t;
  appendGridTriangles(3, 2, point, t);
  REQUIRE(t.size() == 4);
  CHECK(near(t[0].p1, Point(0, 0, 0)));
  CHECK(near(t[0].p2, Point(0.5, 0, 1)));
  CHECK(near(t[0].p3, Point(0, 2, 1)));
  CHECK(near(t[1].p1, Point(0.5, 2, 2)));
  for (const CFace2& f : t) CHECK(f.normal.z > 0);
  t.clear();
  // A grid one point wide in either direction has no cells, so neither call may add a face.
  appendGridTriangles(5, 1, point, t);
  appendGridTriangles(1, 5, point, t);
  CHECK(t.empty());
}

TEST_CASE("Relief triangles follow its lattice") {
  auto relief = relief_test::makeRelief(3, 2, 0.5, 0.25, Point(10, 20, 1),
                                        [](int x, int y) { return x + 2.0 * y; });
  std::vector<CFace2> t;
  buildReliefTriangles(*relief, t);
  REQUIRE(t.size() == 4);
  // Heights are added to the origin's z of 1: lattice point (1, 0) lies at 1 + 1 = 2, (0, 1) at 1
  // + 2 = 3 and (2, 1) at 1 + 4 = 5.
  CHECK(near(t[0].p1, Point(10, 20, 1)));
  CHECK(near(t[0].p2, Point(10.5, 20, 2)));
  CHECK(near(t[0].p3, Point(10, 20.25, 3)));
  CHECK(near(t[3].p1, Point(11, 20.25, 5)));
  for (const CFace2& f : t) CHECK(f.normal.z > 0);
}
