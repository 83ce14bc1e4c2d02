/*
 * Pins down which mesh edges the two feature-edge functions report and how they chain them into
 * polylines. One form takes vertices with indexed triangles; the other takes faces that carry
 * their own corners, plus a weld distance. Both append loops to one vector and open chains to
 * another. An edge is reported when a single triangle uses it, or when two triangles meet there at
 * no less than the given angle in degrees. Several cases also fix the start point and order of the
 * chains, so a changed traversal fails here even if it finds the same edges.
 */
#include <doctest/doctest.h>

#include <vector>

#include "TestMeshes.h"
#include "tolvane/FindPolygonEdges.h"

namespace {

using testmeshes::cube;
using testmeshes::tri;

// Start point, direction and order all count: a loop rotated by one vertex does not match. The
// expected doubles are narrowed to Pointf first, so 0.1 equals its stored float form.
bool samePoints(const CPolylinef& line, const std::vector<Point>& expected) {
  if (line.Size() != static_cast<int>(expected.size())) return false;
  for (int i = 0; i < line.Size(); ++i)
    if (!line[i].IsExactlyEqual(Pointf(expected[static_cast<size_t>(i)]))) return false;
  return true;
}

// Each face gets its own copy of its corners, so the sharing held in the indices is lost and the
// face form has to weld it back.
std::vector<CFace2> facesOf(const std::vector<Point>& v, const std::vector<IndexedFace>& t) {
  std::vector<CFace2> faces;
  for (const IndexedFace& f : t) faces.push_back(f.ToFace(v));
  return faces;
}

}  // namespace

TEST_CASE("feature edges of small meshes, indexed form") {
  // doctest reruns the case from the top for each subcase path, so both vectors start empty every
  // time.
  std::vector<CPolylinef> closed, open;

  SUBCASE("empty inputs append nothing") {
    // This placeholder must survive both calls: the function appends and may not clear what the
    // caller already holds.
    open.push_back(CPolylinef());
    // The triangle's indices point into an empty vertex list, so the call has to return before it
    // looks one up.
    findPolygonEdges({}, {tri(0, 1, 2)}, closed, open, 20);
    findPolygonEdges({{0, 0, 0}}, {}, closed, open, 20);
    CHECK(closed.empty());
    CHECK(open.size() == 1);
  }

  SUBCASE("one triangle closes into one loop 1, 2, 0, 1") {
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    findPolygonEdges(v, {tri(0, 1, 2)}, closed, open, 20);
    REQUIRE(closed.size() == 1);
    CHECK(open.empty());
    CHECK(samePoints(closed[0], {v[1], v[2], v[0], v[1]}));

    SUBCASE("a second call appends again") {
      findPolygonEdges(v, {tri(0, 1, 2)}, closed, open, 20);
      CHECK(closed.size() == 2);
    }
  }

  SUBCASE("a soup of unconnected triangles: one loop per triangle, in triangle order") {
    // Every corner its own vertex; every edge is a boundary.
    std::vector<Point> v;
    std::vector<IndexedFace> t;
    for (int k = 0; k < 300; ++k) {
      // The integer division k / 20 is intended: it gives the row. For k = 47 the corner is at x =
      // 7, y = 2, z = 0.5. Corners sit 1 apart and legs are 0.5 long, so no two triangles touch.
      const double x = k % 20, y = k / 20, z = 0.1 * (k % 7);
      v.insert(v.end(), {{x, y, z}, {x + 0.5, y, z + 0.2}, {x, y + 0.5, z}});
      t.push_back(tri(3 * k, 3 * k + 1, 3 * k + 2));
    }
    findPolygonEdges(v, t, closed, open, 20);
    CHECK(open.empty());
    REQUIRE(closed.size() == 300);
    bool same = true;
    for (size_t k = 0; k < 300 && same; ++k)
      same = samePoints(closed[k], {v[3 * k + 1], v[3 * k + 2], v[3 * k], v[3 * k + 1]});
    CHECK(same);
  }

  SUBCASE("two coplanar triangles give one loop of five points") {
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    findPolygonEdges(v, {tri(0, 1, 2), tri(0, 2, 3)}, closed, open, 20);
    REQUIRE(closed.size() == 1);
    // Four outer edges plus the repeated first point make five; the diagonal 0-2 lies between
    // parallel faces and drops out.
    CHECK(closed[0].Size() == 5);
    CHECK(closed[0].First().IsExactlyEqual(closed[0].Last()));
    CHECK(open.empty());
  }

  SUBCASE("a pair folded at 90 degrees: junction segment first, then the two sides") {
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0, 1}};
    // Vertices 0 and 1 each end three feature edges, which makes them junctions where chains stop.
    // Vertices 2 and 3 have only two, so the chains run on through them.
    findPolygonEdges(v, {tri(0, 1, 2), tri(0, 1, 3)}, closed, open, 20);
    CHECK(closed.empty());
    REQUIRE(open.size() == 3);
    CHECK(samePoints(open[0], {v[0], v[1]}));
    CHECK(samePoints(open[1], {v[0], v[2], v[1]}));
    CHECK(samePoints(open[2], {v[0], v[3], v[1]}));
  }

  SUBCASE("a pair folded back onto itself counts as flat") {
    // The second triangle's normal is about (0, 0.0001, -1), opposite the first one's (0, 0, 1).
    // Nearly opposite normals must therefore count as parallel, not as a 180 degree crease.
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 1, 0.0001}};
    findPolygonEdges(v, {tri(0, 1, 2), tri(1, 0, 3)}, closed, open, 20);
    // The shared edge is no crease, so the four free edges form one loop.
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 5);
  }

  SUBCASE("the cube gives twelve two-point chains between junctions") {
    std::vector<Point> v;
    std::vector<IndexedFace> t;
    cube(v, t);
    findPolygonEdges(v, t, closed, open, 20);
    CHECK(closed.empty());
    // Three creases meet at each corner, so every chain stops after one edge. The face diagonals
    // are flat and do not appear.
    REQUIRE(open.size() == 12);
    for (const CPolylinef& line : open) {
      REQUIRE(line.Size() == 2);
      CHECK(line[0].Distance(line[1]) == doctest::Approx(10));
    }
    SUBCASE("at 90 degrees the right angles still crease, above it nothing does") {
      std::vector<CPolylinef> c2, o2;
      findPolygonEdges(v, t, c2, o2, 90);
      CHECK(o2.size() == 12);
      std::vector<CPolylinef> c3, o3;
      // A closed mesh has no boundary edges, so once the right angles fall below the threshold
      // nothing is left to report.
      findPolygonEdges(v, t, c3, o3, 91);
      CHECK(c3.empty());
      CHECK(o3.empty());
    }
  }

  SUBCASE("an edge used by three triangles is never a feature") {
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0, 1}, {0.5, -1, 0.2}};
    findPolygonEdges(v, {tri(0, 1, 2), tri(0, 1, 3), tri(0, 1, 4)}, closed, open, 20);
    for (const CPolylinef& line : open) {
      const bool isShared = line.Size() == 2 &&
                            ((line[0].IsExactlyEqual(Pointf(v[0])) && line[1].IsExactlyEqual(Pointf(v[1]))) ||
                             (line[0].IsExactlyEqual(Pointf(v[1])) && line[1].IsExactlyEqual(Pointf(v[0]))));
      CHECK_FALSE(isShared);
    }
    // The six free sides pair up through vertices 2, 3 and 4 into three chains between 0 and 1.
    CHECK(open.size() == 3);
  }

  SUBCASE("triangles with a repeated index contribute nothing") {
    const std::vector<Point> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    findPolygonEdges(v, {tri(0, 0, 1), tri(2, 1, 2)}, closed, open, 20);
    CHECK(closed.empty());
    CHECK(open.empty());
  }
}

TEST_CASE("feature edges of small meshes, face form") {
  std::vector<CPolylinef> closed, open;

  SUBCASE("one triangle closes, welding its own corners") {
    const std::vector<CFace2> faces = {
        CFace2(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1))};
    findPolygonEdgesFromFaces(faces, closed, open, 20, 1e-4);
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 4);
    CHECK(open.empty());
  }

  SUBCASE("nearby corners weld and a zero normal adds no edges") {
    // The corners that should meet differ by 0.00001, well inside the 0.001 weld distance. Welded,
    // the first two faces share a diagonal and leave one square loop; unwelded they would give two
    // loops of four points.
    const std::vector<CFace2> faces = {
        CFace2(Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 0, 1)),
        CFace2(Point(0.00001, 0, 0), Point(1, 1.00001, 0), Point(0, 1, 0), Point(0, 0, 1)),
        CFace2(Point(5, 5, 5), Point(6, 5, 5), Point(5, 6, 5), Point(0, 0, 0))};
    findPolygonEdgesFromFaces(faces, closed, open, 20, 1e-3);
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 5);
    CHECK(open.empty());
  }

  SUBCASE("the cube runs through corners and starts on flat edges") {
    std::vector<Point> v;
    std::vector<IndexedFace> t;
    cube(v, t);
    findPolygonEdgesFromFaces(facesOf(v, t), closed, open, 20, 1e-4);
    // A polyline of n points covers n - 1 edges. Only the total is checked, since the split into
    // loops and chains is not fixed here.
    int edgesUsed = 0;
    for (const CPolylinef& line : closed) edgesUsed += line.Size() - 1;
    for (const CPolylinef& line : open) edgesUsed += line.Size() - 1;
    CHECK(edgesUsed == 12);
    // The first chain starts on a horizontal edge and follows the flattest.
    const CPolylinef& first = closed.empty() ? open[0] : closed[0];
    CHECK(first[0].z == first[1].z);
  }
  SUBCASE("no faces, nothing appended") {
    findPolygonEdgesFromFaces({}, closed, open, 20, 1e-4);
    CHECK(closed.empty());
    CHECK(open.empty());
  }
}
