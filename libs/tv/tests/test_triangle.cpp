/*
 * Covers triangles, planes and the intersection routines between lines, planes and faces. The
 * routines return a small integer that names the kind of contact and write points through output
 * arguments. Before many calls these arguments are set to (9,9,9), a value no result here takes,
 * so the tests can tell whether a call wrote to them. Faces store their corners and normal in
 * float form, which is why members are turned back into Point before a comparison.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"

namespace {
bool near(const Point& a, const Point& b, double tol = 1e-9) { return a.Distance(b) <= tol; }
CFace2 face(Point a, Point b, Point c, Point n) { return CFace2(a, b, c, n); }
}  // namespace

TEST_CASE("CFace2: winding, normals and validity") {
  const Point o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
  CFace2 up = face(o, x, y, Point(0, 0, 1));
  // The winding is compared with the stored normal: (p2 - p1) x (p3 - p1) is +z here, which agrees
  // with (0,0,1).
  CHECK(up.CheckOrder());
  CFace2 down = face(o, x, y, Point(0, 0, -1));
  CHECK_FALSE(down.CheckOrder());
  // Swaps the first two corners and leaves the normal alone: the stored normal decides which side
  // is up, and the corners follow it.
  down.FixOrder();
  CHECK(Point(down.p1).IsExactlyEqual(x));
  CHECK(Point(down.p2).IsExactlyEqual(o));
  CHECK(down.CheckOrder());
  CHECK(Point(down.normal).IsExactlyEqual(Point(0, 0, -1)));

  // Indexing gives a reference to the member itself, so writing through it changes the face.
  CHECK(&up[0] == &up.p1);
  CHECK(&up[2] == &up.p3);
  bool threw = false;
  try {
    up[3];
  } catch (const char* text) {
    threw = std::string(text) == "Illegal Index";
  }
  CHECK(threw);

  SUBCASE("RecalcNormal keeps the side and a degenerate face keeps its normal") {
    CFace2 f = face(o, x, y, Point(0, 0, 5));
    f.RecalcNormal();
    CHECK(Point(f.normal).IsExactlyEqual(Point(0, 0, 1)));
    // Three equal corners give a zero cross product. The old normal is kept, even with its length
    // of 5.
    CFace2 g = face(x, x, x, Point(0, 0, 5));
    g.RecalcNormal();
    CHECK(Point(g.normal).IsExactlyEqual(Point(0, 0, 5)));
    // Out of order: the reversed product is taken.
    CFace2 h = face(o, x, y, Point(0, 0, -3));
    h.RecalcNormal();
    CHECK(Point(h.normal).IsExactlyEqual(Point(0, 0, -1)));
  }
  SUBCASE("IsValid") {
    CHECK(up.IsValid());
    CHECK_FALSE(face(o, o, y, Point(0, 0, 1)).IsValid());
    CHECK_FALSE(face(o, Point(1, 1, 1), Point(2, 2, 2), Point(0, 0, 1)).IsValid());
    // The corners are distinct and not in one line, but an edge of 5e-6 is too short to count.
    CHECK_FALSE(face(o, x, Point(0, 5e-6, 0), Point(0, 0, 1)).IsValid());
  }
  SUBCASE("Transform moves corners and recomputes the normal") {
    RigidTransform t;
    t.SetRotation(Point(1, 0, 0), 3.141592653589793 / 2);
    t.SetTranslation(Point(0, 0, 10));
    CFace2 f = up;
    // With true the transform is applied forward, with false its inverse. The quarter turn takes
    // (0,1,0) to (0,0,-1), and the shift by 10 makes that (0,0,9).
    f.Transform(t, true);
    CHECK(Point(f.p2) == Point(1, 0, 10));
    CHECK(Point(f.p3) == Point(0, 0, 9));  // y turns to -z
    CHECK(Point(f.normal) == Point(0, 1, 0));
    CHECK(f.CheckOrder());
    f.Transform(t, false);
    CHECK(Point(f.p3) == y);
    CHECK(Point(f.normal) == Point(0, 0, 1));

    CFace2 bad = down;
    // The corners of down were ordered for a normal of -z. Turning the normal round makes the two
    // disagree, and Transform refuses such a face.
    bad.normal = Pointf(0, 0, 1);
    CHECK_THROWS_AS(bad.Transform(t, true), tv::Exception);
  }
  SUBCASE("Scale, bounds and face lists") {
    CFace2 f = face(Point(1, -2, 3), Point(4, 5, -6), Point(0, 0, 0), Point(0, 0, 1));
    Point lo, hi;
    f.GetBounds(lo, hi);
    CHECK(lo.IsExactlyEqual(Point(0, -2, -6)));
    CHECK(hi.IsExactlyEqual(Point(4, 5, 3)));
    f.Scale(2);
    CHECK(Point(f.p2).IsExactlyEqual(Point(8, 10, -12)));
    // Scaling moves the corners only; the normal keeps its length.
    CHECK(Point(f.normal).IsExactlyEqual(Point(0, 0, 1)));

    // An empty list gives a box that is not valid, so callers must ask IsValid before using its
    // corners.
    CHECK_FALSE(facesBounds({}).IsValid());
    const Box3 b = facesBounds({up, f});
    // Here f is already scaled by 2, so its corners are (2,-4,6), (8,10,-12) and the origin.
    CHECK(b.GetMin().IsExactlyEqual(Point(0, -4, -12)));
    CHECK(b.GetMax().IsExactlyEqual(Point(8, 10, 6)));
  }
}

TEST_CASE("IndexedFace") {
  const std::vector<Point> pts = {Point(0, 0, 0), Point(2, 0, 0), Point(0, 2, 0), Point(1, 1, 0)};
  // Holds only indices, so each query needs the point list they refer to.
  const IndexedFace f{0, 1, 2};
  const CFace2 c = f.ToFace(pts);
  // The raw cross product is (0,0,4); the face gets it at unit length.
  CHECK(Point(c.normal).IsExactlyEqual(Point(0, 0, 1)));
  CHECK(c.CheckOrder());
  CHECK(Point(c.p2).IsExactlyEqual(Point(2, 0, 0)));
  const IndexedFace flat{1, 3, 2};  // collinear: zero normal stays zero
  CHECK(Point(flat.GetNormal(pts)).IsExactlyEqual(Point()));
}

TEST_CASE("Plane: construction and side tests") {
  // Built from four numbers, the plane is scaled to a unit normal: (0,0,2) with 4 becomes (0,0,1)
  // through z = 4 / 2 = 2. GetD is then minus N times P, which is -2.
  const Plane z2(0, 0, 2, 4);
  CHECK(z2.N.IsExactlyEqual(Point(0, 0, 1)));
  CHECK(z2.P.IsExactlyEqual(Point(0, 0, 2)));
  CHECK(z2.GetD() == -2);

  const Plane kept(Point(0, 0, 1), Point(0, 0, 3));
  // Built from a point and a normal, the plane keeps the normal's length. Distance allows for
  // that: the point at z = 3 lies 2 from z = 1, not 6.
  CHECK(kept.N.IsExactlyEqual(Point(0, 0, 3)));
  CHECK(kept.Distance(Point(5, 5, 3)) == 2);

  const Plane z0(Point(0, 0, 0), Point(0, 0, 1));
  // Both tests accept points within a small tolerance, so a point very near the plane is above and
  // below at once. Code that needs one clear answer should use Side, which gives a single sign or
  // 0.
  CHECK(z0.IsAbove(Point(0, 0, 5e-6)));
  CHECK(z0.IsBelow(Point(0, 0, 5e-6)));
  CHECK_FALSE(z0.IsAbove(Point(0, 0, -1)));
  CHECK(z0.IsBelow(Point(0, 0, -1)));
  CHECK(z0.Side(Point(0, 0, 5e-9)) == 0);
  CHECK(z0.Side(Point(0, 0, 1)) == 1);
  CHECK(z0.Side(Point(0, 0, -1)) == -1);
  // One corner lies on the plane and the others are above it. Touching does not stop a face from
  // being above, but the raised corners stop it from being below.
  CHECK(z0.IsFaceAbove(face(Point(0, 0, 0), Point(1, 0, 1), Point(0, 1, 1), Point(0, 0, 1))));
  CHECK_FALSE(z0.IsFaceBelow(face(Point(0, 0, 0), Point(1, 0, 1), Point(0, 1, 1), Point(0, 0, 1))));

  std::ostringstream os;
  os << z0;
  CHECK(os.str() == "Plane: N:<0.000,0.000,1.000> P:<0.000,0.000,0.000>");
}

TEST_CASE("three planes and line-plane intersections") {
  Point out(9, 9, 9);
  const Plane a(Point(1, 0, 0), Point(1, 0, 0)), b(Point(0, 2, 0), Point(0, 1, 0)),
      c(Point(0, 0, 3), Point(0, 0, 1));
  CHECK(threePlanesPoint(a, b, c, out) == 1);
  CHECK(out.IsExactlyEqual(Point(-1, -2, -3)));
  out = Point(9, 9, 9);
  CHECK(threePlanesPoint(Plane(1, 0, 0, 1), Plane(0, 1, 0, 2), Plane(0, 0, 1, 3), out) == 1);
  CHECK(out.IsExactlyEqual(Point(-1, -2, -3)));
  out = Point(9, 9, 9);
  // Two equal planes have no single point in common with the third: the result is 0 and out is not
  // written.
  CHECK(threePlanesPoint(a, a, c, out) == 0);
  CHECK(out.IsExactlyEqual(Point(9, 9, 9)));

  const Plane z0(Point(0, 0, 0), Point(0, 0, 1));
  // The two points define an endless line: the hit at z = 0 lies outside the stretch from z = 1 to
  // z = 2.
  CHECK(linePlaneIntersection(z0, Point(0, 0, 1), Point(0, 0, 2), out) == 1);
  CHECK(out.IsExactlyEqual(Point(0, 0, 0)));
  out = Point(9, 9, 9);
  // 2 means that the line lies in the plane, 0 that it runs parallel beside it. Neither call
  // writes out.
  CHECK(linePlaneIntersection(z0, Point(0, 0, 0), Point(1, 0, 0), out) == 2);
  CHECK(linePlaneIntersection(z0, Point(0, 0, 1), Point(1, 0, 1), out) == 0);
  CHECK(out.IsExactlyEqual(Point(9, 9, 9)));
}

TEST_CASE("plane cuts of triangles") {
  const Plane z0(Point(0, 0, 0), Point(0, 0, 1));
  Point o1(9, 9, 9), o2(9, 9, 9);
  SUBCASE("a corner alone on its side, each corner in turn") {
    // The lone corner is rotated through p1, p2, p3; the cut is the same segment.
    const Point lone(0, 0, 1), m1(1, 0, -1), m2(0, 1, -1);
    const CFace2 faces[] = {face(m1, m2, lone, Point(0, 0, 1)), face(lone, m1, m2, Point(0, 0, 1)),
                            face(m1, lone, m2, Point(0, 0, 1))};
    for (const CFace2& f : faces) {
      CHECK(planeTriangleIntersection(z0, f, o1, o2) == 2);
      // Which end comes first depends on where the lone corner stands in the face, so both orders
      // are accepted. Each cut point is the middle of an edge from z = 1 to z = -1, for example
      // (0.5,0,0).
      const bool forward = near(o1, Point(0.5, 0, 0)) && near(o2, Point(0, 0.5, 0));
      const bool backward = near(o2, Point(0.5, 0, 0)) && near(o1, Point(0, 0.5, 0));
      // doctest cannot take an expression with || apart, so the extra parentheses make it a single
      // bool.
      CHECK((forward || backward));
    }
    CHECK(planeTriangleIntersection(
              z0, face(Point(0, 0, 1), Point(1, 0, -1), Point(0, 1, -1), Point(0, 0, 1)), o1,
              o2) == 2);
    // With the lone corner as p1 the order is fixed: o1 lies on the edge to p2 and o2 on the edge
    // to p3.
    CHECK(near(o1, Point(0.5, 0, 0)));
    CHECK(near(o2, Point(0, 0.5, 0)));
  }
  SUBCASE("touching, vertex-through, edge-in-plane, coplanar and missing") {
    // The result is 1 for a single touching corner, 2 for a segment, 3 for a face lying in the
    // plane and 0 for no contact.
    CHECK(planeTriangleIntersection(
              z0, face(Point(0, 0, 0), Point(1, 0, 1), Point(0, 1, 1), Point(0, 0, 1)), o1,
              o2) == 1);
    CHECK(o1.IsExactlyEqual(Point(0, 0, 0)));
    CHECK(planeTriangleIntersection(
              z0, face(Point(0, 0, 0), Point(1, 0, 1), Point(0, 1, -1), Point(0, 0, 1)), o1,
              o2) == 2);
    CHECK(o1.IsExactlyEqual(Point(0, 0, 0)));
    // The plane passes through p1 and cuts the opposite edge halfway between (1,0,1) and (0,1,-1).
    CHECK(near(o2, Point(0.5, 0.5, 0)));
    CHECK(planeTriangleIntersection(
              z0, face(Point(1, 0, 2), Point(0, 0, 0), Point(0, 1, 0), Point(0, 0, 1)), o1,
              o2) == 2);
    CHECK(o1.IsExactlyEqual(Point(0, 0, 0)));
    CHECK(o2.IsExactlyEqual(Point(0, 1, 0)));
    CHECK(planeTriangleIntersection(
              z0, face(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)), o1,
              o2) == 3);
    // Earlier calls have written to both points, so they are reset before checking that a miss
    // leaves them alone.
    o1 = o2 = Point(9, 9, 9);
    CHECK(planeTriangleIntersection(
              z0, face(Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 2), Point(0, 0, 1)), o1,
              o2) == 0);
    CHECK(o1.IsExactlyEqual(Point(9, 9, 9)));
  }
  SUBCASE("a degenerate face is a caller error") {
    // Two equal corners raise an exception instead of giving a result code, so callers must sort
    // out such faces first.
    CHECK_THROWS_AS(planeTriangleIntersection(z0,
                                              face(Point(0, 0, 1), Point(0, 0, 1),
                                                   Point(0, 1, -1), Point(0, 0, 1)),
                                              o1, o2),
                    tv::Exception);
  }
}

TEST_CASE("segment against a stored face") {
  const CFace2 f = face(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1));
  Point hit(9, 9, 9);
  CHECK(segmentTriangleIntersection(f, Point(0.2, 0.2, 1), Point(0.2, 0.2, -1), hit) == 1);
  CHECK(near(hit, Point(0.2, 0.2, 0)));
  hit = Point(9, 9, 9);
  CHECK(segmentTriangleIntersection(f, Point(0.2, 0.2, 1), Point(0.2, 0.2, 0.5), hit) == 0);
  CHECK(hit.IsExactlyEqual(Point(9, 9, 9)));
  // The segment stops 0.00005 short of the face and still counts as a hit, while a gap of 0.5 does
  // not.
  CHECK(segmentTriangleIntersection(f, Point(0.2, 0.2, 1), Point(0.2, 0.2, 0.00005), hit) == 1);
  // Beside the face: the plane point is written although the result is 0.
  CHECK(segmentTriangleIntersection(f, Point(0.8, 0.8, 1), Point(0.8, 0.8, -1), hit) == 0);
  // The point (0.8,0.8) is outside because its coordinates add up to more than 1. Since hit may be
  // written on a miss, callers must check the result before using it.
  CHECK(near(hit, Point(0.8, 0.8, 0)));
  CHECK(segmentTriangleIntersection(f, Point(0, 0, 1), Point(1, 0, 1), hit) == 0);  // parallel
}

TEST_CASE("closest point of two lines and distance to a segment") {
  Point out(9, 9, 9);
  CHECK(lineLineClosestPoint(Point(0, 0, 0), Point(1, 0, 0), Point(0.5, -1, 1), Point(0.5, 1, 1),
                             out) == 1);
  // The point returned lies on the first line. The second line passes above it at z = 1, so the
  // two never meet.
  CHECK(near(out, Point(0.5, 0, 0)));
  out = Point(9, 9, 9);
  CHECK(lineLineClosestPoint(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(2, 1, 0),
                             out) == 0);
  // Two equal points give the first line no direction, which is answered with 0 just like parallel
  // lines.
  CHECK(lineLineClosestPoint(Point(1, 1, 1), Point(1, 1, 1), Point(0, 1, 0), Point(2, 1, 0),
                             out) == 0);
  CHECK(out.IsExactlyEqual(Point(9, 9, 9)));

  const Point a(0, 0, 0), b(10, 0, 0);
  // The object is one end of the segment, the first argument the other end and the second the
  // point measured. Beyond an end the distance is to that end: from (-3,4,0) to the origin it is
  // 5, while the endless line is only 4 away.
  CHECK(a.DistanceToSegment(b, Point(-3, 4, 0)) == 5);
  CHECK(a.DistanceToSegment(b, Point(5, 2, 0)) == 2);
  CHECK(a.DistanceToSegment(b, Point(13, 4, 0)) == 5);
  CHECK(a.DistanceToSegment(Point(0, 0, 1e-6), Point(3, 4, 0)) == 5);
}
