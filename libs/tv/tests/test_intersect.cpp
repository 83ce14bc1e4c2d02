/*
 * Checks line, segment, circle, triangle and Z-axis geometry against small inputs whose answers
 * can be worked out by hand, so most results are compared exactly and not within a tolerance.
 * Output arguments start from values no correct answer would have, which shows both what a call
 * wrote and what it left alone. Within a test the same output variables pass from one check to the
 * next, so the resets between checks matter and reordering them can change what a check proves.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "tv/Intersect.h"

namespace {
bool near(const Point& a, const Point& b, double tol = 1e-9) { return a.Distance(b) <= tol; }
// Not an expected result of any check, so an output still equal to it was not written.
const Point kUnset(9, 9, 9);
}  // namespace

TEST_CASE("two lines") {
  Point2d p;
  double ua = -1, ub = -1;
  // The two diagonals of a 2 by 2 square cross at its centre. ua and ub are fractions along the
  // first and second line, hence 0.5 each.
  CHECK(lineLineIntersection2d(Point2d(0, 0), Point2d(2, 2), Point2d(0, 2), Point2d(2, 0), p, &ua,
                               &ub));
  CHECK(p.IsExactlyEqual(Point2d(1, 1)));
  CHECK(ua == 0.5);
  CHECK(ub == 0.5);
  Point2d q;
  // The two fractions are optional outputs; the point comes out the same without them.
  CHECK(lineLineIntersection2d(Point2d(0, 0), Point2d(2, 2), Point2d(0, 2), Point2d(2, 0), q));
  CHECK(q.IsExactlyEqual(Point2d(1, 1)));
  Point2d untouched(7, 7);
  // The lines y = 0 and y = 1 are parallel, so the call fails and must leave the point as it was.
  CHECK_FALSE(lineLineIntersection2d(Point2d(0, 0), Point2d(1, 0), Point2d(0, 1), Point2d(3, 1),
                                     untouched, &ua, &ub));
  CHECK(untouched.IsExactlyEqual(Point2d(7, 7)));

  Point out = kUnset;
  // These lines never touch: the first runs along X at z = 0, the second crosses above x = 2 at z
  // = 1. The result is the nearest point on the first line, and ua = 2 places it one length past
  // that line's end.
  CHECK(lineLineIntersection3d(Point(0, 0, 0), Point(1, 0, 0), Point(2, -1, 1), Point(2, 1, 1), ua,
                               ub, out) == 1);
  CHECK(ua == 2);
  CHECK(ub == 0.5);
  CHECK(out.IsExactlyEqual(Point(2, 0, 0)));
  out = kUnset;
  // The same pair taken as segments: the nearest approach at x = 2 lies outside the first one,
  // which ends at x = 1, so nothing is written to the point.
  CHECK(segmentSegmentIntersection3d(Point(0, 0, 0), Point(1, 0, 0), Point(2, -1, 1),
                                     Point(2, 1, 1), ua, ub, out) == 0);
  CHECK(out.IsExactlyEqual(kUnset));

  // Skew segments whose closest approach lies within both count as crossing.
  CHECK(segmentSegmentIntersection3d(Point(0, 0, 0), Point(1, 0, 0), Point(0.5, -1, 1),
                                     Point(0.5, 1, 1), ua, ub, out) == 1);
  CHECK(out.IsExactlyEqual(Point(0.5, 0, 0)));
  double dist = -1;
  // The segments pass at x = 0.5 with only the height between them, z = 0 against z = 1, so the
  // distance is 1.
  CHECK(segmentSegmentDistance3d(Point(0, 0, 0), Point(1, 0, 0), Point(0.5, -1, 1),
                                 Point(0.5, 1, 1), dist));
  CHECK(dist == 1);
  Point pa, pb;
  CHECK(closestPointsOfLines(Point(0, 0, 0), Point(1, 0, 0), Point(0.5, -1, 1), Point(0.5, 1, 1),
                             pa, pb, ua, ub));
  // The second point lies on the second line and keeps its z of 1, while the intersection above
  // reported the point on the first line at z = 0.
  CHECK(pb.IsExactlyEqual(Point(0.5, 0, 1)));

  // Short lines fail every two-line function.
  const Point s1(0, 0, 0), s2(1e-5, 0, 0), s3(0, 1, 0), s4(0, 1 + 1e-5, 0);
  // Reset so that the check after the failed calls can show the distance was not written.
  dist = -1;
  CHECK_FALSE(lineLineIntersection2d(Point2d(s1), Point2d(s2), Point2d(s3), Point2d(s4), p));
  CHECK(lineLineIntersection3d(s1, s2, s3, s4, ua, ub, out) == 0);
  CHECK(segmentSegmentIntersection3d(s1, s2, s3, s4, ua, ub, out) == 0);
  CHECK_FALSE(closestPointsOfLines(s1, s2, s3, s4, pa, pb, ua, ub));
  CHECK_FALSE(segmentSegmentDistance3d(s1, s2, s3, s4, dist));
  CHECK(dist == -1);
  // Zero-length lines too.
  CHECK(lineLineIntersection3d(s1, s1, s3, Point(5, 5, 5), ua, ub, out) == 0);
}

TEST_CASE("line and circle in XY") {
  double t1 = -1, t2 = -1;
  Point p1 = kUnset, p2 = kUnset;
  // Only X and Y decide the crossing, and z follows along the line. At t = 0.75, x = -2 + 4 * 0.75
  // = 1 and z = 4 * 0.75 = 3. The crossing with the larger t comes first.
  CHECK(lineCircleIntersectionXY(Point(-2, 0, 0), Point(2, 0, 4), Point(0, 0, 0), 1, t1, t2, p1,
                                 p2) == 2);
  CHECK(t1 == 0.75);
  CHECK(t2 == 0.25);
  CHECK(p1.IsExactlyEqual(Point(1, 0, 3)));
  CHECK(p2.IsExactlyEqual(Point(-1, 0, 1)));

  // The line y = 1 touches the unit circle at one point, so the count is 1 and both parameters
  // hold the same value.
  CHECK(lineCircleIntersectionXY(Point(-2, 1, 0), Point(2, 1, 0), Point(0, 0, 0), 1, t1, t2, p1,
                                 p2) == 1);
  CHECK(t1 == 0.5);
  CHECK(t2 == 0.5);

  // A miss sets both parameters to 0 but leaves the points, so 0 alone does not mean a crossing at
  // the line's start; the returned count decides.
  p1 = p2 = kUnset;
  CHECK(lineCircleIntersectionXY(Point(-2, 2, 0), Point(2, 2, 0), Point(0, 0, 0), 1, t1, t2, p1,
                                 p2) == 0);
  CHECK(t1 == 0);
  CHECK(t2 == 0);
  CHECK(p1.IsExactlyEqual(kUnset));

  // Off-centre circle, and a line with no XY extent.
  CHECK(lineCircleIntersectionXY(Point(0, 5, 0), Point(10, 5, 0), Point(5, 5, 7), 2, t1, t2, p1,
                                 p2) == 2);
  // The centre's z of 7 plays no part: the points take their z from the line, which lies at 0.
  CHECK(p1 == Point(7, 5, 0));
  CHECK(p2 == Point(3, 5, 0));
  CHECK(lineCircleIntersectionXY(Point(0, 0, 0), Point(0, 0, 5), Point(0, 0, 0), 1, t1, t2, p1,
                                 p2) == 0);
}

TEST_CASE("line and segment against a triangle") {
  const Point a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  Point hit = kUnset;
  // The two points stop at z = 4, above the triangle; the line through them goes on down to z = 0
  // and hits it.
  CHECK(lineTriangleIntersection(a, b, c, Point(0.2, 0.2, 5), Point(0.2, 0.2, 4), hit) == 1);
  CHECK(near(hit, Point(0.2, 0.2, 0)));
  hit = kUnset;
  // The same two points as a segment end before the triangle, so there is no hit and the output
  // stays unset.
  CHECK(segmentTriangleIntersectionPts(a, b, c, Point(0.2, 0.2, 5), Point(0.2, 0.2, 4), hit) == 0);
  CHECK(hit.IsExactlyEqual(kUnset));
  CHECK(segmentTriangleIntersectionPts(a, b, c, Point(0.2, 0.2, 1), Point(0.2, 0.2, -1), hit) == 1);

  // The tolerance band just outside an edge.
  CHECK(lineTriangleIntersection(a, b, c, Point(1.00005, 0, 1), Point(1.00005, 0, -1), hit) == 1);
  // An offset of 0.00005 past the corner was accepted above; 0.001 is outside the band.
  CHECK(lineTriangleIntersection(a, b, c, Point(1.001, 0, 1), Point(1.001, 0, -1), hit) == 0);
  CHECK(near(hit, Point(1.001, 0, 0)));  // the plane hit is written anyway
  CHECK(lineTriangleIntersection(a, b, c, Point(-0.001, 0.5, 1), Point(-0.001, 0.5, -1), hit) == 0);
  // Beyond the slanted edge from b to c, where x + y may be at most 1 and is 1.2 here.
  CHECK(lineTriangleIntersection(a, b, c, Point(0.6, 0.6, 1), Point(0.6, 0.6, -1), hit) == 0);
  // Parallel to the face.
  hit = kUnset;
  // There is no plane hit to report here, so unlike a miss beside the triangle this leaves the
  // output alone.
  CHECK(lineTriangleIntersection(a, b, c, Point(0, 0, 1), Point(1, 1, 1), hit) == 0);
  CHECK(hit.IsExactlyEqual(kUnset));
  // Winding does not matter.
  CHECK(lineTriangleIntersection(a, c, b, Point(0.2, 0.2, 5), Point(0.2, 0.2, 4), hit) == 1);
}

TEST_CASE("projections on lines and segments") {
  const Point a(0, 0, 0), b(10, 0, 0);
  double d = -1, t = -1;
  Point proj = kUnset;
  // The object is the line's start and the first argument its end. The last argument, true,
  // accepts only projections that fall between the two.
  CHECK(a.ProjectOntoLine(b, Point(5, 5, 0), d, &proj, t, true) == 1);
  CHECK(t == 0.5);
  CHECK(d == 5);
  CHECK(proj.IsExactlyEqual(Point(5, 0, 0)));
  d = -1;
  proj = kUnset;
  // A refusal still writes t, here -5 / 10 = -0.5, so a caller can tell on which side the point
  // fell. Distance and projection are not written.
  CHECK(a.ProjectOntoLine(b, Point(-5, 5, 0), d, &proj, t, true) == 0);
  CHECK(t == -0.5);
  CHECK(d == -1);
  CHECK(proj.IsExactlyEqual(kUnset));
  CHECK(a.ProjectOntoLine(b, Point(-5, 5, 0), d, nullptr, t, false) == 1);
  CHECK(d == 5);  // distance to the infinite line

  Point nearest;
  // The foot of the perpendicular would lie at x = -5, so the result is held at the start: t = 0
  // and the distance is that from (-5, 5) to the origin.
  CHECK(a.ClosestPointOnSegment(b, Point(-5, 5, 0), &nearest, &t) == std::sqrt(50));
  CHECK(nearest.IsExactlyEqual(a));
  CHECK(t == 0);
  CHECK(a.ClosestPointOnSegment(b, Point(12, 0, 0), &nearest, &t) == 2);
  CHECK(nearest.IsExactlyEqual(b));
  CHECK(t == 1);
  CHECK(a.ClosestPointOnSegment(b, Point(3, 0, 4)) == 4);

  const Point2d a2(0, 0), b2(10, 0);
  Point2d p2;
  // The 2D form has no switch for the segment: it projects onto the infinite line, and t = 1.5 is
  // past the end.
  a2.ProjectOntoLine(b2, Point2d(15, -5), d, &p2, &t);
  CHECK(d == 5);
  CHECK(t == 1.5);
  CHECK(p2.IsExactlyEqual(Point2d(15, 0)));
  a2.ProjectOntoLine(a2, Point2d(1, 1), d);  // zero-length line: NaN, no failure
  CHECK(std::isnan(d));
  CHECK(a2.ClosestPointOnSegment(b2, Point2d(15, -5), &p2, &t) == std::sqrt(50));
  CHECK(p2.IsExactlyEqual(b2));
  CHECK(t == 1);
  CHECK(a2.ClosestPointOnSegment(b2, Point2d(4, 3)) == 3);
}

TEST_CASE("nearest approach to the Z axis") {
  Point out = kUnset;
  double t = -1;
  // Seen from above, the line runs along y = 1 and is nearest the axis at x = 0, halfway. The
  // point returned is on the line, not on the axis.
  CHECK(Point(-1, 1, 0).ClosestPointToZAxis(Point(1, 1, 2), out, t));
  CHECK(t == 0.5);
  CHECK(out.IsExactlyEqual(Point(0, 1, 1)));
  out = kUnset;
  // A line parallel to Z is equally near everywhere and a zero-length one has no direction; both
  // fail without touching the outputs.
  CHECK_FALSE(Point(1, 1, 0).ClosestPointToZAxis(Point(1, 1, 5), out, t));
  CHECK_FALSE(Point(1, 1, 0).ClosestPointToZAxis(Point(1, 1, 0), out, t));
  CHECK(out.IsExactlyEqual(kUnset));

  // The single-precision form reports through the same Point and double outputs.
  CHECK(Pointf(-1, 1, 0).ClosestPointToZAxis(Pointf(1, 1, 2), out, t));
  CHECK(t == 0.5);
  CHECK(out.IsExactlyEqual(Point(0, 1, 1)));
  CHECK_FALSE(Pointf(1, 1, 0).ClosestPointToZAxis(Pointf(1, 1, 5), out, t));
}
