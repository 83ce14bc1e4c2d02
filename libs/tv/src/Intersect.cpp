/*
 * Finds where lines, segments, circles and triangles meet, and which point of a line lies nearest
 * a given point or the Z axis. The line pairs share solveLines, which yields the two parameters of
 * closest approach; the triangle tests share lineTriangle, which meets the plane first and the
 * triangle second. Parameters run from 0 at the first point to 1 at the second. Where a function
 * returns a count or bool, test it before using the outputs.
 */
#include "tv/Intersect.h"

#include <cmath>

#include "tv/utils.h"

namespace {

bool nearlyZero(double v) { return isNearlyEqual(v, 0); }

// Parameters of the closest approach of the lines a1 + da*ua and b1 + db*ub.
template <typename P>
bool lineParameters(const P& a1, const P& a2, const P& b1, const P& b2, double& ua,
                    double& ub) {
  // At closest approach the joining vector ab + da*ua - db*ub is perpendicular to both directions,
  // so e3 + e5*ua = e2*ub and e1 + e2*ua = e4*ub; solving that pair gives the formulas below.
  const P ab = a1 - b1, db = b2 - b1, da = a2 - a1;
  const double e1 = ab.Dot(db), e2 = db.Dot(da), e3 = ab.Dot(da), e4 = db.Dot(db),
               e5 = da.Dot(da);
  // Depends on length as well as angle: perpendicular directions of length 0.005 give 6.25e-10 and
  // fail. Passing also means e4 is above zero for the second division.
  const double denom = e5 * e4 - e2 * e2;
  // Absolute test: parallel lines fail, and so do very short ones.
  if (std::fabs(denom) < 1e-8) return false;
  ua = (e1 * e2 - e3 * e4) / denom;
  ub = (e1 + e2 * ua) / e4;
  return true;
}

bool tinyDirection(const Point& v) {
  return nearlyZero(v.x) && nearlyZero(v.y) && nearlyZero(v.z);
}
bool tinyDirection(const Point2d& v) { return nearlyZero(v.x) && nearlyZero(v.y); }

// Zero directions (every coordinate within 1e-8) fail before the solve.
template <typename P>
bool solveLines(const P& a1, const P& a2, const P& b1, const P& b2, double& ua, double& ub) {
  if (tinyDirection(b2 - b1) || tinyDirection(a2 - a1)) return false;
  return lineParameters(a1, a2, b1, b2, ua, ub);
}

// Shared body of the triangle tests: the line (or segment) a-b against the
// plane through p1 with normal n, then the hit against the triangle p1 p2 p3.
int lineTriangle(const Point& p1, const Point& p2, const Point& p3, const Point& n,
                 const Point& a, const Point& b, Point& hit, bool segment) {
  // Slack of 0.0001 in parameter units, not distance; a hit on an edge shared by two triangles can
  // count for both.
  static const double lo = -std::sqrt(1e-8);
  static const double hi = 1 + std::sqrt(1e-8);
  const Point u = p2 - p1, w = p3 - p1;
  const Point r = b - a;
  const double den = n.Dot(r);
  if (std::fabs(den) < 1e-8) return 0;
  const double t = -n.Dot(a - p1) / den;
  if (segment && (t < lo || t > hi)) return 0;
  // Written before the inside test, so hit can change even when the result is 0.
  hit = a + r * t;
  const double uu = u.Dot(u), uv = u.Dot(w), ww = w.Dot(w);
  const Point d = hit - p1;
  const double du = d.Dot(u), dw = d.Dot(w);
  // Solves d = sigma*u + tau*w. With u = (1,0,0), w = (0,1,0) and d = (0.25,0.5,0), D is -1, sigma
  // 0.25 and tau 0.5: inside. If D is 0, the positive form of the last test turns a NaN into 0.
  const double D = uv * uv - uu * ww;
  const double sigma = (uv * dw - ww * du) / D;
  if (sigma < lo || sigma > hi) return 0;
  const double tau = (uv * du - uu * dw) / D;
  return (tau >= lo && sigma + tau <= hi) ? 1 : 0;
}

}  // namespace

bool lineLineIntersection2d(const Point2d& a1, const Point2d& a2, const Point2d& b1,
                            const Point2d& b2, Point2d& out, double* ua, double* ub) {
  double pa = 0, pb = 0;
  if (!solveLines(a1, a2, b1, b2, pa, pb)) return false;
  out = a1 + (a2 - a1) * pa;
  if (ua) *ua = pa;
  if (ub) *ub = pb;
  return true;
}

// Skew lines also give 1: out is the point of the first line nearest the second, and the gap is
// not tested.
int lineLineIntersection3d(const Point& a1, const Point& a2, const Point& b1, const Point& b2,
                           double& ua, double& ub, Point& out) {
  double pa = 0, pb = 0;
  if (!solveLines(a1, a2, b1, b2, pa, pb)) return 0;
  ua = pa;
  ub = pb;
  out = a1 + (a2 - a1) * pa;
  return 1;
}

// Both parameters must lie in 0 to 1, ends included and without slack; otherwise the outputs stay
// untouched.
int segmentSegmentIntersection3d(const Point& a1, const Point& a2, const Point& b1,
                                 const Point& b2, double& ua, double& ub, Point& out) {
  double pa = 0, pb = 0;
  Point p;
  if (!lineLineIntersection3d(a1, a2, b1, b2, pa, pb, p)) return 0;
  if (pa < 0 || pa > 1 || pb < 0 || pb > 1) return 0;
  ua = pa;
  ub = pb;
  out = p;
  return 1;
}

bool closestPointsOfLines(const Point& a1, const Point& a2, const Point& b1, const Point& b2,
                          Point& pa, Point& pb, double& ua, double& ub) {
  double u = 0, v = 0;
  if (!solveLines(a1, a2, b1, b2, u, v)) return false;
  pa = a1 + (a2 - a1) * u;
  pb = b1 + (b2 - b1) * v;
  ua = u;
  ub = v;
  return true;
}

bool segmentSegmentDistance3d(const Point& a1, const Point& a2, const Point& b1,
                              const Point& b2, double& distance) {
  Point pa, pb;
  double ua = 0, ub = 0;
  // The parameters are not limited, so this measures the gap between the infinite lines; parallel
  // lines leave distance alone.
  if (!closestPointsOfLines(a1, a2, b1, b2, pa, pb, ua, ub)) return false;
  distance = pa.Distance(pb);
  return true;
}

int lineCircleIntersectionXY(const Point& a, const Point& b, const Point& centre, double radius,
                             double& t1, double& t2, Point& pt1, Point& pt2) {
  const Point ma = a - centre, mb = b - centre;
  const double dx = mb.x - ma.x, dy = mb.y - ma.y;
  // Solves A*t*t + B*t + C = 0 for the line parameter. A line from x = -2 to 2 through the centre
  // of a unit circle has A = 16, B = -16, C = 3 and disc = 64, so t1 = 0.75 and t2 = 0.25.
  const double A = dx * dx + dy * dy;
  const double B = 2 * (dx * ma.x + dy * ma.y);
  const double C = ma.x * ma.x + ma.y * ma.y - radius * radius;
  const double disc = B * B - 4 * A * C;
  // A is the squared XY length, so vertical lines end here too; pt1 and pt2 keep their old values.
  if (std::fabs(A) < 1e-8 || disc < 0) {
    t1 = t2 = 0;
    return 0;
  }
  const double root = std::sqrt(disc);
  t1 = (root - B) / (2 * A);
  t2 = (-B - root) / (2 * A);
  pt1 = a + (b - a) * t1;
  pt2 = a + (b - a) * t2;
  return nearlyZero(disc) ? 1 : 2;
}

// The normal is not normalised; collinear corners make it zero, which lineTriangle refuses like a
// parallel line.
int lineTriangleIntersection(const Point& p1, const Point& p2, const Point& p3, const Point& a,
                             const Point& b, Point& hit) {
  return lineTriangle(p1, p2, p3, (p3 - p2).Cross(p1 - p2), a, b, hit, false);
}

int segmentTriangleIntersectionPts(const Point& p1, const Point& p2, const Point& p3,
                                   const Point& a, const Point& b, Point& hit) {
  return lineTriangle(p1, p2, p3, (p3 - p2).Cross(p1 - p2), a, b, hit, true);
}

// The face's stored normal stands for the plane.
int segmentTriangleIntersection(const CFace2& face, const Point& a, const Point& b, Point& out) {
  return lineTriangle(Point(face.p1), Point(face.p2), Point(face.p3), Point(face.normal), a, b,
                      out, true);
}

// ---------------------------------------------------------------------------
// Point queries

int Point::ProjectOntoLine(const Point& b, const Point& q, double& distance, Point* projected,
                           double& t, bool bounded) const {
  const Point& a = *this;
  const Point ab = b - a;
  // Divides by the squared length, so this and b must differ. t is set even when a bounded call
  // returns 0.
  t = (q - a).Dot(ab) / ab.LengthSquared();
  if (bounded && (t < 0 || t > 1)) return 0;
  const Point proj = a + ab * t;
  distance = q.Distance(proj);
  if (projected) *projected = proj;
  return 1;
}

void Point2d::ProjectOntoLine(const Point2d& b, const Point2d& q, double& distance,
                              Point2d* projected, double* t) const {
  const Point2d& a = *this;
  const double len = a.Distance(b);
  const double u = (q - a).Dot(b - a) / (len * len);
  const Point2d proj = a + (b - a) * u;
  distance = q.Distance(proj);
  if (projected) *projected = proj;
  if (t) *t = u;
}

double Point::ClosestPointOnSegment(const Point& b, const Point& q, Point* nearest,
                                    double* t) const {
  const Point& a = *this;
  double distance = 0, u = 0;
  Point proj;
  // Projects onto the endless line, then snaps to an end: from (0,0,0) to (4,0,0), q = (7,4,0) has
  // u = 1.75, so b is nearest at distance 5.
  ProjectOntoLine(b, q, distance, &proj, u, false);
  if (u < 0) {
    proj = a;
    distance = q.Distance(a);
    u = 0;
  } else if (u > 1) {
    proj = b;
    distance = q.Distance(b);
    u = 1;
  }
  if (nearest) *nearest = proj;
  if (t) *t = u;
  return distance;
}

double Point2d::ClosestPointOnSegment(const Point2d& b, const Point2d& q, Point2d* nearest,
                                      double* t) const {
  const Point2d& a = *this;
  double distance = 0, u = 0;
  Point2d proj;
  ProjectOntoLine(b, q, distance, &proj, &u);
  if (u < 0) {
    proj = a;
    distance = q.Distance(a);
    u = 0;
  } else if (u > 1) {
    proj = b;
    distance = q.Distance(b);
    u = 1;
  }
  if (nearest) *nearest = proj;
  if (t) *t = u;
  return distance;
}

bool Point::ClosestPointToZAxis(const Point& b, Point& out, double& t) const {
  const Point& a = *this;
  const Point d = b - a;
  if (nearlyZero(d.x) && nearlyZero(d.y) && nearlyZero(d.z)) return false;
  // Minimises x*x + y*y along the line; the z terms cancel out of g and h. From (2,-1,0) to
  // (2,1,4), g = 4 and h = 2, so t = 0.5 and out is (2,0,2).
  const double g = (d.x * d.x + d.y * d.y + d.z * d.z) - d.z * d.z;
  if (nearlyZero(g)) return false;  // vertical line
  const double h = a.z * d.z - (a.x * d.x + a.y * d.y + a.z * d.z);
  t = h / g;
  out = a + d * t;
  return true;
}

bool Pointf::ClosestPointToZAxis(const Pointf& b, Point& out, double& t) const {
  const Pointf& a = *this;
  const Pointf d = b - a;
  if (nearlyZero(d.x) && nearlyZero(d.y) && nearlyZero(d.z)) return false;
  // In float the XY part can vanish beside a large d.z: with d = (0.1, 0, 1000) the sum rounds to
  // 1000000, g is 0 and the line counts as vertical.
  const float g = (d.x * d.x + d.y * d.y + d.z * d.z) - d.z * d.z;
  if (nearlyZero(g)) return false;
  const float h = a.z * d.z - (a.x * d.x + a.y * d.y + a.z * d.z);
  const float tf = h / g;
  t = tf;
  out = Point(a + d * tf);
  return true;
}
