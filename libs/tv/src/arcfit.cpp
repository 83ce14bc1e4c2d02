/*
 * Finds circular arcs in a polyline and adjusts a found arc to fixed ends or end tangents. FindArc
 * slides a window along the points, fits a circle, grows the run while points keep to it, then
 * rejects runs that are too short, straight or inconsistent. The fit starts from a circle through
 * three points and improves the centre by a grid search on radial spread, the measure the refits
 * use too. The refits read the index range and other values FindArc stored, so they come after it,
 * and they change the arc only on success. Distances are taken in XY; z only decides flatness.
 */
#include "tv/arcfit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tv/Intersect.h"
#include "tv/Polyline.h"
#include "tv/utils.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

double distanceXY(const Point& a, const Point& b) { return a.DistanceXY(b); }

// Smallest and largest XY distance from the centre to points a..b.
void distanceRange(const CPolyline& pl, int a, int b, const Point& centre, double& lo,
                   double& hi) {
  // An empty range (a > b) leaves lo at plus and hi at minus infinity, so callers need a <= b.
  lo = std::numeric_limits<double>::infinity();
  hi = -std::numeric_limits<double>::infinity();
  for (int i = a; i <= b; ++i) {
    const double d = distanceXY(pl[i], centre);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
}

// Whether the point order (a, b, c) gives chords the slope formula can use.
bool isUsableOrder(const Point& a, const Point& b, const Point& c) {
  const double dx1 = b.x - a.x, dy1 = b.y - a.y;
  const double dx2 = c.x - b.x, dy2 = c.y - b.y;
  // A vertical chord followed by a horizontal one has no finite first slope, but
  // circleThrough3Points solves that right angle without slopes.
  if (std::fabs(dx1) <= 1e-9 && std::fabs(dy2) <= 1e-9) return true;
  // dx1 and dx2 are the denominators of the two slopes, and a flat first chord would make the
  // bisector's slope -1/ma infinite.
  if (std::fabs(dy1) <= 1e-7 || std::fabs(dx1) <= 1e-9) return false;
  if (std::fabs(dy2) <= 1e-7 || std::fabs(dx2) <= 1e-9) return false;
  return true;
}

// Angle of v in 0..2 pi.
double positiveAngle(const Point& v) {
  double a = std::atan2(v.y, v.x);
  // atan2 returns -pi..pi, so (0, -1) comes out as -pi/2 and is moved to 3 pi/2.
  if (a < 0) a += kTwoPi;
  return a;
}

// Angle within which an arc of radius r stays within t of its chord; clamped so a
// radius below the tolerance gives a full turn instead of NaN.
double chordSweepLimit(double r, double t) {
  double c = (r - t) / r;
  // The negated test also catches the NaN of 0/0. For r = 10 and t = 0.1, c is 0.99 and the limit
  // is about 0.283 radians, or 16 degrees.
  if (!(c > -1)) c = -1;
  if (c > 1) c = 1;
  return 2 * std::acos(c);
}

// Shared search of the tangent refits: centres on the unit normal n through p,
// at distance base + k step for k = -count..count.
bool searchAlongNormal(const CPolyline& pl, const ArcFit& arc, double tolerance, const Point& p,
                       const Point& n, double base, double step, int count, Point& best) {
  double bestSpread = std::numeric_limits<double>::infinity();
  bool found = false;
  for (int k = -count; k <= count; ++k) {
    const Point c = p + n * (base + k * step);
    const double spread = radialSpread(pl, arc.first, arc.last, c);
    // The strict comparison keeps the lowest k on equal spreads, and best is written only when a
    // centre passes the tolerance.
    if (spread <= tolerance && spread < bestSpread) {
      bestSpread = spread;
      best = c;
      found = true;
    }
  }
  return found;
}

// Unit normal in XY of a direction: direction x (0, 0, zSign).
bool unitNormal(const Point& direction, double zSign, Point& n) {
  // With zSign 1 the normal points to the right of the direction, with -1 to the left: (1, 0, 0)
  // gives (0, -1, 0) or (0, 1, 0).
  n = direction.Cross(Point(0, 0, zSign));
  return n.TryMakeUnit();
}

}  // namespace

// The sweep limit is stored in degrees; FindArc converts it to radians.
ArcFitSettings::ArcFitSettings(double tolerance_, double zTolerance_, int window_,
                               double minRadius_, double maxRadius_, double minLength_,
                               double minSweepDegrees)
    : tolerance(tolerance_), window(window_), minRadius(minRadius_), maxRadius(maxRadius_),
      minLength(minLength_), minSweep(minSweepDegrees), zTolerance(zTolerance_) {}

// Zero means the points lie on one circle about centre. An empty range gives minus infinity, which
// would pass an upper limit test.
double radialSpread(const CPolyline& pl, int a, int b, const Point& centre) {
  double lo, hi;
  distanceRange(pl, a, b, centre, lo, hi);
  return hi - lo;
}

double radialSpread(const CPolyline& pl, int a, int b, const Point& centre, double& meanRadius) {
  double lo, hi;
  distanceRange(pl, a, b, centre, lo, hi);
  // This is the middle of the extremes, not the average, so no point is further from it than half
  // the spread: distances 9.9, 10 and 10.3 give radius 10.1 and spread 0.4.
  meanRadius = (lo + hi) / 2;
  return hi - lo;
}

// The circle fit works in XY alone, so without this test a run that climbs in z could pass as a
// plane arc.
bool isFlatZ(const CPolyline& pl, int a, int b, double zTolerance) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (int i = a; i <= b; ++i) {
    lo = std::min(lo, pl[i].z);
    hi = std::max(hi, pl[i].z);
  }
  // Written so that a NaN z fails.
  return hi - lo <= zTolerance;
}

bool isStraight(const CPolyline& pl, int a, int b, double tolerance) {
  const Point2d from(pl[a]);
  Point2d to(pl[b]);
  // A closed run has a chord of zero length, so its points are measured against the segment to the
  // middle point instead.
  if (from.IsExactlyEqual(to)) to = Point2d(pl[(a + b) / 2]);
  for (int i = a + 1; i < b; ++i) {
    if (!(from.ClosestPointOnSegment(to, Point2d(pl[i])) <= tolerance)) return false;
  }
  return true;
}

// Reads first, last, centre and radius from arc, so these must be set before the call.
double arcRmsError(const CPolyline& pl, const ArcFit& arc) {
  const Point centre(arc.centre);
  double sum = 0;
  for (int i = arc.first; i <= arc.last; ++i) {
    const double d = distanceXY(pl[i], centre) - arc.radius;
    sum += d * d;
  }
  const int count = arc.last - arc.first + 1;
  return count > 0 ? std::sqrt(sum / count) : 0;
}

// Tries the six orders of the points until one suits the slope formula, because horizontal or
// vertical chords break it in some orders. The outputs are written only on success, and the centre
// takes its z from the first point of the order used.
bool circleThrough3Points(const Point& p1, const Point& p2, const Point& p3, Point& centre,
                          double& radius) {
  const Point* orders[6][3] = {{&p1, &p2, &p3}, {&p1, &p3, &p2}, {&p2, &p1, &p3},
                               {&p2, &p3, &p1}, {&p3, &p2, &p1}, {&p3, &p1, &p2}};
  for (const auto& order : orders) {
    const Point& a = *order[0];
    const Point& b = *order[1];
    const Point& c = *order[2];
    if (!isUsableOrder(a, b, c)) continue;
    Point m;
    // The angle at b is a right angle, so a to c is a diameter: (0, 0), (0, 2), (4, 2) give the
    // centre (2, 1).
    if (isNearlyEqual(b.x - a.x, 0) && isNearlyEqual(c.y - b.y, 0)) {
      m = Point(0.5 * (b.x + c.x), 0.5 * (a.y + b.y), a.z);
    } else {
      const double ma = (b.y - a.y) / (b.x - a.x);
      const double mb = (c.y - b.y) / (c.x - b.x);
      // Two chords that share b and have equal slopes lie on one line; no other order would change
      // that, and mb - ma below would be zero.
      if (isNearlyEqual(ma - mb, 0)) return false;  // collinear
      const double x =
          (ma * mb * (a.y - c.y) + mb * (a.x + b.x) - ma * (b.x + c.x)) / (2 * (mb - ma));
      // Takes y from the perpendicular bisector of a and b. For (0, 0), (1, 1), (2, 0) the slopes
      // are 1 and -1, x is 1 and y is 0.
      const double y = -(x - (a.x + b.x) / 2) / ma + (a.y + b.y) / 2;
      m = Point(x, y, a.z);
    }
    centre = m;
    radius = distanceXY(m, a);
    return true;
  }
  return false;
}

// Each level tries an 11 by 11 grid reaching h to either side of the current centre, then halves h
// round the best one. The grid includes the current centre, so a level cannot end with a worse
// cost than it started from.
void refineArcCentre(const CPolyline& pl, int a, int b, double h, int levels, Point& centre) {
  Point current(centre.x, centre.y, 0);
  for (int level = 0; level < levels; ++level) {
    double bestCost = std::numeric_limits<double>::infinity();
    Point best = current;
    for (int i = -5; i <= 5; ++i) {
      for (int j = -5; j <= 5; ++j) {
        const Point c(current.x + j * h / 5, current.y + i * h / 5, 0);
        // The heavily weighted second term keeps the centre about equally far from the two end
        // points, so the arc meets both.
        const double cost = radialSpread(pl, a, b, c) +
                            10 * std::fabs(distanceXY(c, pl[a]) - distanceXY(c, pl[b]));
        if (cost < bestCost) {
          bestCost = cost;
          best = c;
        }
      }
    }
    current = best;
    h /= 2;
  }
  centre = current;
}

// Leaves centre and radius untouched on failure. FindArc relies on this while growing: a failed
// refit must not spoil the last good circle.
bool fitWindowCircle(const CPolyline& pl, int a, int b, double t, double zTolerance,
                     Point& centre, double& radius) {
  if (!isFlatZ(pl, a, b, zTolerance)) return false;
  const int middle = (a + b) / 2;
  int third = b;
  // A closed loop would offer its start twice.
  if (pl[a].IsExactlyEqual(pl[b]) && b - a > 15) third = a + (2 * (b - a)) / 3;

  Point c;
  double r = 0;
  if (!circleThrough3Points(pl[a], pl[middle], pl[third], c, r)) {
    // The retry moves the third point back by one, which needs enough segments to keep it clear of
    // the middle one.
    if (b - a < 5) return false;
    if (!circleThrough3Points(pl[a], pl[middle], pl[third - 1], c, r)) return false;
  }

  // Segments longer than the chord whose sagitta is t cannot be trusted.
  const double maxSegmentSquared = 2 * r * t - t * t + 1e-8;
  for (int i = a; i < b; ++i) {
    if (!(pl[i].DistanceSquaredXY(pl[i + 1]) <= maxSegmentSquared)) return false;
  }

  // Three levels from 4 t search in steps of 0.8 t, 0.4 t and 0.2 t, so the centre moves at most 7
  // t along either axis.
  refineArcCentre(pl, a, b, 4 * t, 3, c);
  double mean = 0;
  radialSpread(pl, a, b, c, mean);
  for (int i = a; i <= b; ++i) {
    if (!(std::fabs(distanceXY(pl[i], c) - mean) <= t)) return false;
  }
  centre = c;
  radius = mean;
  return true;
}

// Returns the first acceptable arc starting at or after s0. Read arc only after a true result,
// since a candidate rejected late has already written some of its fields.
bool ArcFitSettings::FindArc(const CPolyline& pl, int s0, ArcFit& arc) const {
  const double minSweepRadians = minSweep * kTwoPi / 360;
  if (window < 3) return false;
  const int n = pl.Size();
  // With a window of 3 or 4 a quarter of it would be 0 and both direction tests
  // would read zero cross products, classing every arc clockwise.
  const int q = std::max(1, window / 4);

  for (int s = std::max(s0, 0);; ++s) {
    // This is the loop's only way out without an arc. The wide type keeps a large start index from
    // overflowing the sum.
    if (static_cast<long long>(s) + window - 1 >= n) return false;
    const int e = s + window - 1;

    Point centre;
    double radius = 0;
    if (!fitWindowCircle(pl, s, e, tolerance, zTolerance, centre, radius)) continue;
    if (!(radius >= minRadius && radius <= maxRadius)) continue;

    // Grow while the points keep to the circle, refitting when one strays.
    int last = e;
    // Records whether the circle was fitted to exactly s..last. Points taken on without a refit
    // make a final fit necessary below.
    bool lastRefitted = false;
    for (int i = e; i < n; ++i) {
      if (std::fabs(distanceXY(pl[i], centre) - radius) < tolerance) {
        last = i;
        lastRefitted = false;
      } else if (fitWindowCircle(pl, s, i, tolerance, zTolerance, centre, radius)) {
        last = i;
        lastRefitted = true;
      } else {
        break;
      }
    }

    if (minLength > 0) {
      double length = 0;
      // Stops summing once the length exceeds the minimum, as the exact total is not needed.
      for (int i = s + 1; i <= last && length <= minLength; ++i)
        length += distanceXY(pl[i - 1], pl[i]);
      if (length < minLength) continue;
    }
    if (isStraight(pl, s, last, tolerance)) continue;
    if (!lastRefitted && !fitWindowCircle(pl, s, last, tolerance, zTolerance, centre, radius))
      continue;
    // Growing and refitting can move the radius out of the range checked for the first window.
    if (!(radius >= minRadius && radius <= maxRadius)) continue;

    const Point va = pl[s] - centre;
    const Point vb = pl[s + q] - centre;
    const Point vc = pl[last - q] - centre;
    const Point vd = pl[last] - centre;
    const bool startCcw = va.CrossZ(vb) > 0;
    const bool endCcw = vc.CrossZ(vd) > 0;
    // The turning direction is sampled q points in from either end; a run that turns one way at
    // its start and the other at its end is no single arc.
    if (startCcw != endCcw) continue;

    arc.counterClockwise = startCcw;
    arc.centre = Point2d(centre);
    arc.radius = radius;
    arc.start = Point2d(pl[s]);
    arc.end = Point2d(pl[last]);

    const double A = positiveAngle(va);
    const double B = positiveAngle(vd);
    double sweep;
    // Counterclockwise sweeps are positive, clockwise ones negative, both taken across the zero
    // angle if needed: 350 to 10 degrees is +20 counterclockwise, 10 to 350 is -20 clockwise.
    if (startCcw)
      sweep = B > A ? B - A : kTwoPi - A + B;
    else
      sweep = B > A ? -(kTwoPi - (B - A)) : -(A - B);
    // Equal angles give zero in the clockwise branch but already a full turn in the other.
    if (std::fabs(sweep) < 1e-8) sweep = startCcw ? kTwoPi : -kTwoPi;  // closes on itself
    arc.sweep = sweep;

    if (std::fabs(sweep) < minSweepRadians) continue;
    // An arc this short stays within tolerance of its chord and cannot be told from a straight
    // line.
    if (std::fabs(sweep) < chordSweepLimit(radius, tolerance)) continue;

    arc.first = s;
    arc.last = last;
    arc.error = arcRmsError(pl, arc);
    // A NaN makes the two sweep comparisons above false and so gets past them; it is stopped here.
    if (!std::isfinite(arc.error) || !std::isfinite(arc.sweep)) continue;
    return true;
  }
}

bool fitArc(const CPolyline& pl, int start, int window, double tolerance, double, double,
            ArcFit& arc, double minRadius, double minSweepDegrees, double minLength) {
  const ArcFitSettings settings(tolerance, 1e-8, window, minRadius, 1000 * minRadius, minLength,
                                minSweepDegrees);
  return settings.FindArc(pl, start, arc);
}

// Moves the centre onto the perpendicular bisector of the end points, so one radius reaches both
// exactly.
bool refitArcThroughEnds(const CPolyline& pl, double tolerance, ArcFit& arc) {
  const Point p0(pl[arc.first].x, pl[arc.first].y, 0);
  const Point p1(pl[arc.last].x, pl[arc.last].y, 0);
  Point n(-(p1.y - p0.y), p1.x - p0.x, 0);
  if (!n.TryMakeUnit()) return false;
  const Point mid = (p0 + p1) * 0.5;
  double distance = 0, t = 0;
  Point foot;
  if (!mid.ProjectOntoLine(mid + n, Point(arc.centre), distance, &foot, t, false)) return false;
  if (!std::isfinite(foot.x) || !std::isfinite(foot.y)) return false;

  double bestSpread = std::numeric_limits<double>::infinity();
  Point best;
  bool found = false;
  // Searches 100 tolerances to either side of the old centre's foot: for 0.1, steps of 0.02 out to
  // 10.
  for (int k = -500; k <= 500; ++k) {
    const Point c = foot + n * (k * tolerance / 5);
    const double spread = radialSpread(pl, arc.first, arc.last, c);
    if (spread < tolerance && spread < bestSpread) {
      bestSpread = spread;
      best = c;
      found = true;
    }
  }
  if (!found) return false;
  arc.start = Point2d(p0);
  arc.end = Point2d(p1);
  arc.centre = Point2d(best);
  arc.radius = distanceXY(p0, best);
  return true;
}

// The centre must lie on the normals at both ends, so their intersection fixes it and nothing is
// searched. The sign of the normals does not matter, as ua and ub are not examined.
bool refitArcTangentAtBothEnds(const CPolyline& pl, double tolerance, ArcFit& arc,
                               const Point& startDirection, const Point& endDirection) {
  Point n0, n1;
  if (!unitNormal(startDirection, 1, n0) || !unitNormal(endDirection, 1, n1)) return false;
  const Point p0(pl[arc.first].x, pl[arc.first].y, 0);
  const Point p1(pl[arc.last].x, pl[arc.last].y, 0);
  double ua = 0, ub = 0;
  Point c;
  if (!lineLineIntersection3d(p0, p0 + n0, p1, p1 + n1, ua, ub, c)) return false;
  // The spread limit also bounds how far the last point may lie off the circle, whose radius is
  // measured from the first.
  if (!(radialSpread(pl, arc.first, arc.last, c) < tolerance)) return false;
  arc.start = Point2d(p0);
  arc.end = Point2d(p1);
  arc.centre = Point2d(c);
  arc.radius = distanceXY(p0, c);
  return true;
}

bool refitArcTangentAtEnd(const CPolyline& pl, double tolerance, ArcFit& arc,
                          const Point& endDirection) {
  Point n;
  // The centre of a counterclockwise arc lies to the left of its direction of travel, hence the
  // sign. It requires counterClockwise and radius from the earlier fit.
  if (!unitNormal(endDirection, arc.counterClockwise ? -1 : 1, n)) return false;
  const Point p1(pl[arc.last].x, pl[arc.last].y, 0);
  Point best;
  // Tries centres up to 50 tolerances nearer or further than the old radius; staying on the normal
  // keeps the tangent fixed.
  if (!searchAlongNormal(pl, arc, tolerance, p1, n, arc.radius, tolerance / 2, 100, best))
    return false;
  arc.centre = Point2d(best);
  arc.radius = distanceXY(p1, best);
  arc.start = Point2d(pl[arc.first]);
  return true;
}

bool refitArcTangentAtStart(const CPolyline& pl, double tolerance, ArcFit& arc,
                            const Point& startDirection) {
  Point n;
  if (!unitNormal(startDirection, arc.counterClockwise ? -1 : 1, n)) return false;
  const Point p0(pl[arc.first].x, pl[arc.first].y, 0);
  Point best;
  if (!searchAlongNormal(pl, arc, tolerance, p0, n, arc.radius, tolerance / 2, 100, best))
    return false;
  arc.centre = Point2d(best);
  // Measuring from p0 puts the start point exactly on the circle, while the other points keep
  // within the spread tolerance.
  arc.radius = distanceXY(p0, best);
  arc.start = Point2d(pl[arc.first]);
  return true;
}
