/*
 * Builds polygon objects from small hand-made meshes and checks what comes out: which faces
 * survive welding, which feature edges are found, which holes are fitted to closed chains and what
 * outline the model shows from above. Face lists are passed by reference and come back without
 * their collapsed faces, so a test rebuilds the list before building again. Edge finding depends
 * on library-wide settings, which a guard puts back when a test ends. Outlines are traced on a
 * grid, so they are compared with the exact silhouette to within one or two cells.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/EdgeSettings.h"
#include "tolvane/PolygonObject.h"
#include "tv/Box.h"

#include "TestMeshes.h"

namespace {

using testmeshes::boxFaces;

// The stored normal is (0,0,1) whatever the corners, upright walls included; the checks built on
// these faces look at corners, counts and outlines.
CFace2 face(const Point& a, const Point& b, const Point& c) {
  return CFace2(a, b, c, Point(0, 0, 1));
}

// Restores the library-wide edge settings when a test is done with them.
struct EdgeSettingsGuard {
  // The member initialisers read the settings at construction, so a guard has to be declared
  // before the test changes them. Its destructor also runs when a failed REQUIRE leaves the test
  // by exception.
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
    // The modulo gives the last point the angle of the first, so the loop closes exactly; an angle
    // of 2 pi would leave a rounding gap. A call with n = 24 yields 25 points.
    const double a = 2 * 3.141592653589793 * (i % n) / n;
    p.Add(Pointf(Point(cx + r * std::cos(a), cy + r * std::sin(a), z)));
  }
  return p;
}

}  // namespace

TEST_CASE("buildPolygonObject welds and drops collapsed faces") {
  EdgeSettingsGuard guard;
  SUBCASE("corners in one weld cell collapse the face; neighbouring cells do not") {
    // The values fit cells of 0.0025 with rounding to the nearest: 0.0012 / 0.0025 = 0.48 falls in
    // cell 0, as 0.0001 does, while 0.00124 gives 0.496 and 0.00126 gives 0.504, cells 0 and 1.
    // The cell decides, not the distance: corners 0.0011 apart weld, corners 0.00002 apart do not.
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
    // Collapsed faces are removed from the caller's list and the rest move up: old indices 0, 2
    // and 3 are now 0, 1 and 2.
    CHECK(Point(faces[0].p2).IsExactlyEqual(Point(1, 0, 0)));
    CHECK(Point(faces[1].p1).IsExactlyEqual(Point(2, 0, 0)));
    // The survivor keeps its own coordinates; it is not snapped to the cell.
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
    // Only the cube's 12 edges count: neighbours there meet at 90 degrees, above the 20 set here,
    // while the diagonal of each side joins two coplanar triangles. Edges meeting at a corner are
    // not joined, hence twelve chains of two points.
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
    // The cube has 12 faces: a limit of 11 turns the search off, a limit of 12 still allows it.
    setEdgeMaxTriangles(11);
    faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    CHECK(buildPolygonObject(0, faces)->GetEdges()->empty());

    setEdgeMaxTriangles(12);
    faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    CHECK(buildPolygonObject(0, faces)->GetOpenChains().size() == 12);
  }
  SUBCASE("chains given with the faces") {
    std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(10, 10, 10));
    // A thirteenth face whose first two corners weld, to show that this overload drops collapsed
    // faces too.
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
    // One record for each given chain and none from a search, though edge finding is on and the
    // cube has twelve edges to find.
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

    // The list from the first call is passed on, so the rim at z 0 meets the hole found at z 10:
    // same centre and diameter, hence one hole that spans both.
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
    // Equal in diameter and different only in zmax; the merged hole keeps the larger one.
    holes[0].diameter = holes[1].diameter = 3;
    holes[1].zmax = 4;
    collectHolesFromEdges(bare, holes, 0.005);
    REQUIRE(holes.size() == 1);
    CHECK(holes[0].zmax == doctest::Approx(4));
  }
}

namespace {

// Distance from p to the closed loop through the points.
double distanceToLoop(const std::vector<Point2d>& loop, const Point2d& p) {
  // Large enough to lose to the first segment; an empty loop returns it and so is near nothing.
  double best = 1e300;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2d& a = loop[i];
    const Point2d& b = loop[(i + 1) % loop.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    // Position of the nearest point along the segment, clamped to its ends. For a = (0,0), b =
    // (10,0), p = (13,4) it is 1.3, clamped to 1, and the distance is hypot(3,4) = 5. A repeated
    // point has zero length and takes 0, avoiding a division by zero.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

// How far an outline may stray from the silhouette moved half a cell right
// and down (a traced corner is recorded at the cell to its lower right): the
// covered cells are the nearest ones, so one cell, and one more to the left or
// below where the rasteriser's single-precision line steps truncate a
// fraction below a whole row or column.
constexpr double kNear = 1 + 1e-6, kFar = 2 + 1e-6;

// Each expected loop (outer loops counter-clockwise, holes clockwise) has an
// outline of the same turn, each within kFar cells of the other.
void checkOutlines(const std::vector<CPolyline2d>& outlines,
                   const std::vector<std::vector<Point2d>>& expected, double cell) {
  REQUIRE(outlines.size() == expected.size());
  const double tol = cell * kFar;
  for (auto loop : expected) {
    for (auto& p : loop) p = Point2d(p.x + cell / 2, p.y - cell / 2);
    CPolyline2d want;
    want.m_points = loop;
    const int turn = want.Orientation();
    // Extra points along the sides make the second test below catch an outline that passes near
    // the corners but strays between them.
    want.Densify(cell / 4, true);
    bool found = false;
    for (const auto& outline : outlines) {
      if (outline.Orientation() != turn) continue;
      bool near = true;
      // Both directions are needed: outline near loop alone would accept an outline covering just
      // part of it, loop near outline alone one with extra excursions.
      for (const auto& p : outline.m_points) near = near && distanceToLoop(loop, p) <= tol;
      for (const auto& p : want.m_points) near = near && distanceToLoop(outline.m_points, p) <= tol;
      found = found || near;
    }
    CHECK(found);
  }
}

// The outline's bounds against the moved silhouette's.
void checkBounds(const CPolyline2d& outline, double x0, double y0, double x1, double y1,
                 double cell) {
  const Box2d b = outline.GetBounds2d();
  const double dx0 = (b.min.x - (x0 + cell / 2)) / cell, dx1 = (b.max.x - (x1 + cell / 2)) / cell;
  const double dy0 = (b.min.y - (y0 - cell / 2)) / cell, dy1 = (b.max.y - (y1 - cell / 2)) / cell;
  // Offsets are in cells, negative meaning left or down. Only the left and bottom sides get the
  // wider margin: for x0 = 0 and a cell of 0.026, b.min.x may lie from about -0.039 to 0.039.
  CHECK((dx0 >= -kFar && dx0 <= kNear));
  CHECK((dy0 >= -kFar && dy0 <= kNear));
  CHECK(std::fabs(dx1) <= kNear);
  CHECK(std::fabs(dy1) <= kNear);
}

// Counter-clockwise from the lower left corner; the frame test relies on indices 0 and 2 being
// opposite corners.
std::vector<Point2d> rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Point2d> reversed(std::vector<Point2d> loop) {
  std::reverse(loop.begin(), loop.end());
  return loop;
}

// A prism over a counter-clockwise loop that is a union of the given
// rectangles (x0, y0, x1, y1), from z0 to z1: top and bottom from the
// rectangles, walls from the loop.
std::vector<CFace2> prismFaces(const std::vector<Point2d>& loop,
                               const std::vector<std::vector<double>>& rects, double z0,
                               double z1) {
  std::vector<CFace2> faces;
  for (const auto& r : rects)
    for (double z : {z0, z1}) {
      faces.push_back(face(Point(r[0], r[1], z), Point(r[2], r[1], z), Point(r[2], r[3], z)));
      faces.push_back(face(Point(r[0], r[1], z), Point(r[2], r[3], z), Point(r[0], r[3], z)));
    }
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2d& a = loop[i];
    const Point2d& b = loop[(i + 1) % loop.size()];
    faces.push_back(face(Point(a.x, a.y, z0), Point(b.x, b.y, z0), Point(b.x, b.y, z1)));
    faces.push_back(face(Point(a.x, a.y, z0), Point(b.x, b.y, z1), Point(a.x, a.y, z1)));
  }
  return faces;
}

}  // namespace

// The number passed in sets the cell: in these cases the model's x extent, grown by 0.2 on each
// side, is divided by it.
TEST_CASE("computeModelOutline traces the model seen from above") {
  using Objects = std::vector<std::shared_ptr<tvPolygonObject>>;

  SUBCASE("a box: one counter-clockwise outline on the grid's cell positions") {
    // Bounds 10 x 10 grown to 10.4: cell 10.4 / 400 = 0.026 from (-0.2, 4.8).
    const Objects objects{makePolygonObject(0, boxFaces(Point(0, 5, 2), Point(10, 15, 7)))};
    const auto outlines = computeModelOutline(objects, 400);
    const double cell = 0.026;
    checkOutlines(outlines, {rect(0, 5, 10, 15)}, cell);
    checkBounds(outlines[0], 0, 5, 10, 15, cell);
    for (const auto& p : outlines[0].m_points) {
      // Recovers column and row from the grid origin (-0.2, 4.8); both must be whole numbers.
      const double i = (p.x + 0.2) / cell, j = (p.y - 4.8) / cell;
      CHECK(std::fabs(i - std::round(i)) < 1e-6);
      CHECK(std::fabs(j - std::round(j)) < 1e-6);
    }
    CHECK(outlines[0].Area() == doctest::Approx(100).epsilon(0.01));
  }

  SUBCASE("an L-shaped prism keeps its inner corner") {
    const std::vector<Point2d> loop{{0, 0}, {20, 0}, {20, 8}, {8, 8}, {8, 20}, {0, 20}};
    const Objects objects{
        makePolygonObject(0, prismFaces(loop, {{0, 0, 20, 8}, {0, 8, 8, 20}}, -3, 4))};
    const double cell = 20.4 / 500;
    checkOutlines(computeModelOutline(objects, 500), {loop}, cell);
  }

  SUBCASE("a frame of four bars: outer outline and a clockwise hole") {
    std::vector<CFace2> faces;
    // The bars overlap in the corner squares as separate closed boxes; only their union may show.
    for (const auto& r : {rect(0, 0, 12, 2), rect(0, 10, 12, 12), rect(0, 0, 2, 12),
                          rect(10, 0, 12, 12)}) {
      const auto bar = boxFaces(Point(r[0].x, r[0].y, 0), Point(r[2].x, r[2].y, 3));
      faces.insert(faces.end(), bar.begin(), bar.end());
    }
    const auto outlines = computeModelOutline({makePolygonObject(0, faces)}, 300);
    const double cell = 12.4 / 300;
    checkOutlines(outlines, {rect(0, 0, 12, 12), reversed(rect(2, 2, 10, 10))}, cell);
  }

  SUBCASE("separate objects give separate outlines; supports are left out") {
    // Type 4 is a support. Placed far away, it would also stretch the bounds if it counted; the
    // cell of 14.4 / 300 = 0.048 comes from the two parts alone.
    auto support = makePolygonObject(4, boxFaces(Point(-50, -50, -9), Point(-40, -40, 0)));
    REQUIRE(support->IsSupport());
    const Objects objects{makePolygonObject(0, boxFaces(Point(0, 0, 0), Point(4, 4, 1))), support,
                          makePolygonObject(0, boxFaces(Point(10, 1, 0.5), Point(14, 3, 2)))};
    const double cell = 14.4 / 300;
    const auto outlines = computeModelOutline(objects, 300);
    checkOutlines(outlines, {rect(0, 0, 4, 4), rect(10, 1, 14, 3)}, cell);
    REQUIRE(outlines.size() == 2);
    // The order of the outlines is left open, so the one starting left of x = 5 is taken for the
    // first box.
    const int left = outlines[0].GetBounds2d().min.x < 5 ? 0 : 1;
    checkBounds(outlines[left], 0, 0, 4, 4, cell);
    checkBounds(outlines[1 - left], 10, 1, 14, 3, cell);
  }

  SUBCASE("a thin vertical wall still shows from above") {
    // Two faces standing upright along y = 0: no area seen from above, but
    // the cells under the wall are covered.
    const Objects objects{makePolygonObject(
        0, {face(Point(0, 0, 0), Point(6, 0, 0), Point(6, 0, 5)),
            face(Point(0, 0, 0), Point(6, 0, 5), Point(0, 0, 5))})};
    const auto outlines = computeModelOutline(objects, 100);
    REQUIRE(outlines.size() == 1);
    // y0 and y1 are both 0, so the outline may be a strip at most three cells high.
    checkBounds(outlines[0], 0, 0, 6, 0, 6.4 / 100);
  }

  SUBCASE("no outline without a part object") {
    // Three ways to have nothing to trace: no objects, a support alone, and a part without faces.
    CHECK(computeModelOutline({}, 8000).empty());
    CHECK(computeModelOutline({makePolygonObject(4, boxFaces(Point(0, 0, 0), Point(1, 1, 1)))},
                              8000)
              .empty());
    CHECK(computeModelOutline({makePolygonObject(0)}, 8000).empty());
  }
}
