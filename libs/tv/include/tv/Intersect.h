#pragma once
// Intersections and closest approaches of lines, segments, circles and triangles.
// Parameters run along a line given by two points: 0 at the first, 1 at the
// second. Degenerate input (zero directions, parallel lines) is reported by the
// result, with the outputs left unwritten unless a function says otherwise.
// Zero tests use 1e-8 (absolute); the triangle tests accept hits up to 1e-4
// outside the triangle and the segment, in parameter units.
//
// The segment and projection queries on points (Point::ProjectOntoLine,
// Point::ClosestPointOnSegment, Point::ClosestPointToZAxis and their 2-D and
// float forms) are declared with the point types.

#include "tv/Primitives.h"

// Closest approach of the lines a1-a2 and b1-b2 in the plane: writes the point on
// the first line and, where not null, both parameters. False for a degenerate or
// (nearly) parallel pair.
bool lineLineIntersection2d(const Point2d& a1, const Point2d& a2, const Point2d& b1,
                            const Point2d& b2, Point2d& out, double* ua = nullptr,
                            double* ub = nullptr);
// The same in 3-D: 1 with the parameters and the point on the first line, else 0.
int lineLineIntersection3d(const Point& a1, const Point& a2, const Point& b1, const Point& b2,
                           double& ua, double& ub, Point& out);
// As lineLineIntersection3d with both parameters inside 0..1. The distance
// between the lines is not tested, so skew segments can "intersect".
int segmentSegmentIntersection3d(const Point& a1, const Point& a2, const Point& b1,
                                 const Point& b2, double& ua, double& ub, Point& out);
// The nearest points pa, pb of the two lines and their parameters.
bool closestPointsOfLines(const Point& a1, const Point& a2, const Point& b1, const Point& b2,
                          Point& pa, Point& pb, double& ua, double& ub);
// Distance between the two infinite lines.
bool segmentSegmentDistance3d(const Point& a1, const Point& a2, const Point& b1,
                              const Point& b2, double& distance);
// The line a-b against a circle in XY: 0 (t1 = t2 = 0), 1 for a tangent or 2
// crossings with t1 >= t2; the points interpolate z along the line.
int lineCircleIntersectionXY(const Point& a, const Point& b, const Point& centre, double radius,
                             double& t1, double& t2, Point& pt1, Point& pt2);
// The infinite line a-b against the triangle p1 p2 p3. The plane hit is written
// even when it then falls outside the triangle.
int lineTriangleIntersection(const Point& p1, const Point& p2, const Point& p3, const Point& a,
                             const Point& b, Point& hit);
// As lineTriangleIntersection for the segment a-b.
int segmentTriangleIntersectionPts(const Point& p1, const Point& p2, const Point& p3,
                                   const Point& a, const Point& b, Point& hit);
