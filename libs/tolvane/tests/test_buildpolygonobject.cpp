#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/EdgeSettings.h"
#include "tolvane/PolygonObject.h"
#include "tv/Box.h"

namespace {

std::vector<CFace2> boxFaces(const Point& lo, const Point& hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<CFace2> faces;
  for (const auto& q : quads) {
    Point n = (c[q[1]] - c[q[0]]).Cross(c[q[2]] - c[q[0]]);
    n.MakeUnit();
    faces.emplace_back(c[q[0]], c[q[1]], c[q[2]], n);
    faces.emplace_back(c[q[0]], c[q[2]], c[q[3]], n);
  }
  return faces;
}

CFace2 face(const Point& a, const Point& b, const Point& c) {
  return CFace2(a, b, c, Point(0, 0, 1));
}

// Restores the library-wide edge settings when a test is done with them.
struct EdgeSettingsGuard {
  bool find = getFindEdges();
  int limit = getEdgeMaxTriangles();
  double angle = getEdgeAngle();
  ~EdgeSettingsGuard() {
    setFindEdges(find);
    setEdgeMaxTriangles(limit);
    setEdgeAngle(angle);
  }
};

// A closed circle of `n` points (first repeated at the end) at height z.
CPolylinef circle(double cx, double cy, double r, double z, int n) {
  CPolylinef p;
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * 3.141592653589793 * (i % n) / n;
    p.Add(Pointf(Point(cx + r * std::cos(a), cy + r * std::sin(a), z)));
  }
  return p;
}

}  // namespace

TEST_CASE("buildPolygonObject welds and drops collapsed faces") {
  EdgeSettingsGuard guard;
  SUBCASE("corners in one weld cell collapse the face; neighbouring cells do not") {
    std::vector<CFace2> faces = {
        face(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)),
        face(Point(0.0001, 0, 0), Point(0.0012, 0, 0), Point(0, 1, 0)),    // weld together
        face(Point(2, 0, 0), Point(3, 0, 0), Point(2, 1, 0)),
        face(Point(0.00124, 0, 0), Point(0.00126, 0, 0), Point(0, 1, 0)),  // cells 0 and 1
        face(Point(0, 0, 0), Point(0.001, 0, 0), Point(5, 5, 0)),          // weld together
    };
    auto object = buildPolygonObject(0, faces);
    REQUIRE(object.get() != nullptr);
    REQUIRE(faces.size() == 3);
    CHECK(Point(faces[0].p2).IsExactlyEqual(Point(1, 0, 0)));
    CHECK(Point(faces[1].p1).IsExactlyEqual(Point(2, 0, 0)));
    CHECK(Point(faces[2].p1).x == doctest::Approx(0.00124));
    CHECK(object->GetTriangleCount() == 3);
    CHECK(object->GetType() == 0);
  }
  SUBCASE("an empty list and a list that all collapses give empty objects") {
    std::vector<CFace2> none;
    auto empty = buildPolygonObject(0, none);
    REQUIRE(empty.get() != nullptr);
    CHECK(empty->IsEmpty());
    CHECK(empty->GetOpenChains().empty());
    std::vector<CFace2> flat = {face(Point(0, 0, 0), Point(0, 0, 0), Point(1, 0, 0))};
    auto collapsed = buildPolygonObject(0, flat);
    CHECK(flat.empty());
    CHECK(collapsed->IsEmpty());
    CHECK(collapsed->GetEdges()->empty());
  }
}

TEST_CASE("buildPolygonObject finds a cube's feature edges") {
  EdgeSettingsGuard guard;
  setEdgeAngle(20);
  setFindEdges(true);
  setEdgeMaxTriangles(1500000);

  SUBCASE("edge finding on") {
    std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    auto cube = buildPolygonObject(0, faces);
    CHECK(cube->GetTriangleCount() == 12);
    const Box3 b = cube->GetBounds();
    CHECK(b.GetMin().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(b.GetMax().IsExactlyEqual(Point(10, 10, 10)));
    const auto open = cube->GetOpenChains();
    CHECK(cube->GetClosedChains().empty());
    REQUIRE(open.size() == 12);
    for (const CPolylinef& chain : open) {
      REQUIRE(chain.Size() == 2);
      CHECK(Point(chain[0]).Distance(Point(chain[1])) == doctest::Approx(10));
    }
    CHECK(cube->GetEdges()->size() == 12);
  }
  SUBCASE("edge finding off, or more faces than the limit") {
    setFindEdges(false);
    std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    auto cube = buildPolygonObject(0, faces);
    CHECK(cube->GetOpenChains().empty());
    CHECK(cube->GetEdges()->empty());

    setFindEdges(true);
    setEdgeMaxTriangles(11);
    faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    CHECK(buildPolygonObject(0, faces)->GetEdges()->empty());

    setEdgeMaxTriangles(12);
    faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    CHECK(buildPolygonObject(0, faces)->GetOpenChains().size() == 12);
  }
  SUBCASE("chains given with the faces") {
    std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    faces.push_back(face(Point(0, 0, 0), Point(0.001, 0, 0), Point(5, 5, 0)));
    CPolylinef line;
    line.Add(Pointf(0, 0, 10));
    line.Add(Pointf(10, 0, 10));
    std::vector<CPolylinef> open = {line};
    std::vector<CPolylinef> closed = {circle(5, 5, 1, 10, 12)};
    auto object = buildPolygonObject(0, faces, open, closed, 0.0025);
    CHECK(faces.size() == 12);
    CHECK(object->GetTriangleCount() == 12);
    CHECK(object->GetOpenChains().size() == 1);
    CHECK(object->GetClosedChains().size() == 1);
    CHECK(object->GetEdges()->size() == 2);
  }
}

TEST_CASE("collectHolesFromEdges fits holes to edge records") {
  std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
  const std::vector<CPolylinef> none;
  SUBCASE("circles of enough points become holes; similar holes merge") {
    auto top = makePolygonObject(0, faces, none,
                                 std::vector<CPolylinef>{circle(3, 3, 1, 10, 24),
                                                         circle(7, 7, 2, 10, 36)});
    auto bottom = makePolygonObject(0, faces, none,
                                    std::vector<CPolylinef>{circle(3, 3, 1, 0, 24)});
    std::vector<CHole> holes;
    collectHolesFromEdges(top, holes, 0.005);
    REQUIRE(holes.size() == 2);
    CHECK(holes[0].diameter == doctest::Approx(2).epsilon(0.01));
    CHECK(holes[1].diameter == doctest::Approx(4).epsilon(0.01));
    CHECK(holes[1].centre.x == doctest::Approx(7).epsilon(0.001));

    collectHolesFromEdges(bottom, holes, 0.005);
    REQUIRE(holes.size() == 2);  // the bottom rim joins the first hole
    CHECK(holes[0].zmin == doctest::Approx(0));
    CHECK(holes[0].zmax == doctest::Approx(10));
    CHECK(holes[0].profiles.size() == 2);
  }
  SUBCASE("profiles of fewer than 10 points and other shapes are not holes") {
    CPolylinef nine = circle(3, 3, 1, 10, 8);  // 9 points with the closing one
    CPolylinef slot;  // a rounded slot: its box is far from square
    for (int i = 0; i <= 24; ++i) {
      const double a = 2 * 3.141592653589793 * (i % 24) / 24;
      slot.Add(Pointf(Point(5 + 3 * std::cos(a), 5 + std::sin(a), 10)));
    }
    auto object = makePolygonObject(0, faces, none, std::vector<CPolylinef>{nine, slot});
    std::vector<CHole> holes;
    collectHolesFromEdges(object, holes, 0.005);
    CHECK(holes.empty());
  }
  SUBCASE("an object without edge records still merges the list") {
    auto bare = makePolygonObject(0, faces);
    std::vector<CHole> holes(2);
    holes[0].diameter = holes[1].diameter = 3;
    holes[1].zmax = 4;
    collectHolesFromEdges(bare, holes, 0.005);
    REQUIRE(holes.size() == 1);
    CHECK(holes[0].zmax == doctest::Approx(4));
  }
}
