// Whether a straight move between two dropped cutter positions follows the
// model: the check that lets a pass be sampled coarsely where the surface
// needs no more points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "camlib/clGeometry.h"
#include "clGeometryEntry.h"

namespace {

using tv::cl_entry::kIndexMask;

// Objects a check may weigh one by one before it gives up (and the pass is
// sampled densely instead): keeps a check cheaper than the drops it saves.
constexpr int kMaxWeighed = 4096;
constexpr int kMaxVisited = 8 * kMaxWeighed;
// Drops onto single objects at the places a probe may stand that a check may
// make before it gives up (and the probes are dropped instead). A probe
// searches the model for its highest drop and drops onto about a dozen
// objects, so a check that drops many more times than it has places costs
// more than the probes it would spare: it is allowed a few drops a place and
// a few hundred besides, never more than the most; and it looks at no more
// pairs of an object and a place than the last.
constexpr size_t kPlaceDropsPerPlace = 4;
constexpr size_t kPlaceDropsBesides = 256;
constexpr size_t kMostPlaceDrops = 16384;
constexpr size_t kMostPlaceLooks = 16 * kMostPlaceDrops;

// The cutter's profile, as the drop tests take it: height of its surface above
// the tip at XY distance d from the axis, or infinity beyond the cutter.
double profileAt(const drop_cutter& c, double d) {
  if (d <= c.GetFlatRadius()) return 0;
  if (d <= c.GetTangentRadius()) {
    const double x = d - c.GetFlatRadius(), r = c.GetCornerRadius();
    return r - std::sqrt(std::max(0.0, r * r - x * x));
  }
  if (c.IsTapered() && d <= c.GetTopRadius() && c.GetTopRadius() > c.GetTangentRadius())
    return c.GetTangentHeight() +
           c.GetFlankHeight() * (d - c.GetTangentRadius()) / (c.GetTopRadius() - c.GetTangentRadius());
  if (c.GetShaftRadius() > c.GetTopRadius() && d <= c.GetShaftRadius()) return c.GetFluteLength();
  return std::numeric_limits<double>::infinity();
}

// How high the profile has risen at least at distance sqrt(d2), taken a
// little nearer than measured (the entries are floats).
double riseAt(const drop_cutter& c, double d2) {
  // Within the flat bottom (the common case of a flat end mill) it has not
  // risen at all.
  if (d2 <= c.GetFlatRadius() * c.GetFlatRadius()) return 0;
  const double d = std::max(0.0, std::sqrt(d2) * (1 - 1e-6) - 1e-5);
  const double h = profileAt(c, d);
  return std::isinf(h) ? h : std::max(0.0, h * (1 - 1e-9) - 1e-9);
}

// The most a contact on a plane of slope m (rise per unit run) can hold the
// tip above that plane's height at the axis: the largest m d - profile(d)
// over the cutter's radii d. A point q of the plane at distance d from the
// axis lies at most m d above the plane's height there, and holds the tip
// profile(d) below itself.
double planeLift(const drop_cutter& c, double m) {
  const double flat = c.GetFlatRadius(), r = c.GetCornerRadius(), tangent = c.GetTangentRadius();
  double best = m * flat;
  if (tangent > flat && r > 0) {
    // On the corner arc the best radius is where its slope is m.
    const double u = std::min(r * m / std::sqrt(1 + m * m), tangent - flat);
    best = std::max(best, m * (flat + u) - (r - std::sqrt(std::max(0.0, r * r - u * u))));
    best = std::max(best, m * tangent - profileAt(c, tangent));
  }
  if (c.IsTapered() && c.GetTopRadius() > tangent)
    best = std::max(best, m * c.GetTopRadius() - (c.GetTangentHeight() + c.GetFlankHeight()));
  if (c.GetShaftRadius() > c.GetTopRadius())
    best = std::max(best, m * c.GetShaftRadius() - c.GetFluteLength());
  return best + 1e-7 * (1 + best);
}

struct chord_t {
  double ax, ay, az, bx, by, bz;
  double minX, minY, maxX, maxY;  // XY box of the move
  double low;                     // the lower end's height
  double allowance, offset;
  double length, ux, uy, rise;  // XY length, XY direction, rise per unit of it
  double Z(double t) const { return az + (bz - az) * t; }
  // Squared XY distance from an entry's box to the move's box: no nearer
  // than the move itself.
  double Distance2(const tv::cl_geometry::entry_t& e) const { return Distance2(e, 0); }
  // The same with the box taken `grow` wider on every side.
  double Distance2(const tv::cl_geometry::entry_t& e, double grow) const {
    const double ox = std::max({double(e.minX) - grow - maxX, minX - double(e.maxX) - grow, 0.0});
    const double oy = std::max({double(e.minY) - grow - maxY, minY - double(e.maxY) - grow, 0.0});
    return ox * ox + oy * oy;
  }
};

// True when the plane through the object's points with the object's normal
// shows that the object cannot hold the tip above the move by more than the
// allowance: every point of it lies on or under that plane (lifted by the
// highest of them above it), and what the plane holds is linear along the
// move, so its two ends decide.
// What the object's plane tells beyond that (see coneFromPlane): its slope,
// the most its points stand above it, and how far it stands above the move's
// ends. Unset (`slope` NaN) where the plane was not weighed.
struct plane_over_t {
  double slope = std::numeric_limits<double>::quiet_NaN();
  double lift = 0, overA = 0, overB = 0;
};

bool planeBounds(const chord_t& m, const drop_cutter& c, const Pointf& normal, const Pointf* points,
                 int count, plane_over_t* over = nullptr) {
  const double nx = normal.x, ny = normal.y, nz = normal.z;
  if (!(nz > 1e-3)) return false;
  const Pointf& o = points[0];
  const auto plane = [&](double x, double y) { return o.z - (nx * (x - o.x) + ny * (y - o.y)) / nz; };
  double lift = 0;
  for (int k = 1; k < count; ++k) lift = std::max(lift, points[k].z - plane(points[k].x, points[k].y));
  const double slope = std::sqrt(nx * nx + ny * ny) / nz;
  const double top = lift + m.offset + planeLift(c, slope);
  const double atA = plane(m.ax, m.ay), atB = plane(m.bx, m.by);
  if (over) *over = {slope, lift, atA - m.az, atB - m.bz};
  return atA + top <= m.az + m.allowance && atB + top <= m.bz + m.allowance;
}

// An upper bound of what the cone of slope k from any point of an object
// rises over the move, from the object's plane (its slope below k) and its
// XY distance `near` from the move: a point q of the object stands at most
// `lift` over the plane, which rises at most slope |q - P| from P, so q's
// cone stands over P (the move's point, Z its height) at most plane(P) +
// lift - (k - slope) |q - P| - Z, and plane(P) - Z is linear along the
// move. Infinity where the plane is too steep or was not weighed.
double coneFromPlane(const plane_over_t& p, double k, double near) {
  if (!(p.slope < k)) return std::numeric_limits<double>::infinity();
  return std::max(p.overA, p.overB) + p.lift - (k - p.slope) * near;
}

// A tapered cutter stands on nothing more steeply than a cone: its profile is
// at least `slope` d - `lift` at every distance d within its reach (the
// flank's slope from the tangent circle, less steep where a wider shank sits
// lower than the flank would reach). No cone where the cutter is not tapered.
struct cone_t {
  double slope = 0, lift = 0;
  bool usable = false;
};

cone_t coneUnder(const drop_cutter& c) {
  cone_t cone;
  const double f = c.GetTangentRadius();
  double k = c.GetFlankSlope();
  if (!(k > 0)) return cone;
  if (c.GetShaftRadius() > c.GetTopRadius()) k = std::min(k, c.GetFluteLength() / (c.GetShaftRadius() - f));
  if (!(k > 0) || !std::isfinite(k)) return cone;
  cone.slope = k;
  cone.lift = k * f;
  cone.usable = true;
  return cone;
}

// The squared distance beyond which the cone has risen more than `height`,
// taken a little further out than measured.
double coneReach2(const cone_t& cone, double height) {
  const double d = ((cone.lift + std::max(0.0, height)) / cone.slope) * (1 + 1e-6) + 1e-5;
  return d * d;
}

// The most of base + c s - k sqrt((s - s0)^2 + h^2) over s in [0, len]: a
// point's cone met along a line (h its distance from the line, s0 where it
// stands along it). Concave in s: where its slope c is less steep than the
// cone it peaks at s0 + c h / sqrt(k^2 - c^2) at base + c s0 - h sqrt(k^2 -
// c^2), else it only rises (or only falls) along the line; beyond the ends
// the nearer end holds the most.
double hyperbolaMaxAt(double base, double c, double s0, double h, double len, double k, double& at) {
  const auto f = [&](double s) { return base + c * s - k * std::sqrt((s - s0) * (s - s0) + h * h); };
  if (c >= k) return f(at = len);
  if (c <= -k) return f(at = 0);
  const double q = std::sqrt(k * k - c * c);
  const double s = s0 + c * h / q;
  if (s <= 0) return f(at = 0);
  if (s >= len) return f(at = len);
  at = s;
  return base + c * s0 - h * q;
}

double hyperbolaMax(double base, double c, double s0, double h, double len, double k) {
  double at;
  return hyperbolaMaxAt(base, c, s0, h, len, k, at);
}

// How far the cone from a point q of the model, slope k, rises above the
// move anywhere along it: the most of q.z - k |P(t) - q| - Z(t).
double pointOverMove(const chord_t& m, double k, double qx, double qy, double qz) {
  const double rx = qx - m.ax, ry = qy - m.ay;
  if (!(m.length > 1e-12)) return qz - k * std::sqrt(rx * rx + ry * ry) - std::min(m.az, m.bz);
  return hyperbolaMax(qz - m.az, -m.rise, rx * m.ux + ry * m.uy, std::fabs(rx * m.uy - ry * m.ux), m.length, k);
}

// A segment p q of the model against a move: its direction and length in
// XY and its rise along it.
struct segment_frame_t {
  Point p;
  double fx, fy, flen, dz, rise;
  segment_frame_t(const Point& p0, const Point& p1)
      : p(p0), fx(p1.x - p0.x), fy(p1.y - p0.y), flen(std::sqrt(fx * fx + fy * fy)), dz(p1.z - p0.z),
        rise(flen > 1e-12 ? dz / flen : 0) {}
  // The most the cone (slope k) from a point of the segment rises above the
  // point (ex, ey, ez) of the move: where that point stands along the
  // segment (s0) and beside it (h), and where along it the most lies (at).
  double AgainstEnd(double ex, double ey, double ez, double k, double& s0, double& h, double& at) const {
    const double rx = ex - p.x, ry = ey - p.y;
    s0 = (rx * fx + ry * fy) / flen, h = std::fabs(rx * fy - ry * fx) / flen;
    return hyperbolaMaxAt(p.z - ez, rise, s0, h, flen, k, at);
  }
  // How far the segment stands above the move where the two cross in XY
  // (the cone's apex on the segment); minus infinity where they do not.
  double OverCrossing(const chord_t& m) const {
    const double dx = m.bx - m.ax, dy = m.by - m.ay;
    const double det = dx * fy - dy * fx;
    if (std::fabs(det) > 1e-12 * std::sqrt(dx * dx + dy * dy) * flen) {
      const double wx = p.x - m.ax, wy = p.y - m.ay;
      const double t = (wx * fy - wy * fx) / det, e = (wx * dy - wy * dx) / det;
      if (t >= 0 && t <= 1 && e >= 0 && e <= 1) return p.z + e * dz - m.Z(t);
    }
    return -std::numeric_limits<double>::infinity();
  }
};

// The same for every point of the segment p0 p1, given what its ends make
// of it (`ends`). Over (t, e), t along the move and e along the segment,
// e.z - k |P(t) - E(e)| - Z(t) is concave, so its most lies where the two
// cross in XY (the cone's apex on the segment) or on a side of the square:
// a segment's end against the move, or an end of the move against the
// segment.
double segmentOverMove(const chord_t& m, double k, const Pointf& p0, const Pointf& p1, double ends) {
  const segment_frame_t f{Point(p0), Point(p1)};
  if (!(f.flen > 1e-12)) return ends;
  double s0, h, at;
  return std::max({ends, f.AgainstEnd(m.ax, m.ay, m.az, k, s0, h, at), f.AgainstEnd(m.bx, m.by, m.bz, k, s0, h, at),
                   f.OverCrossing(m)});
}

double pointOverMove(const chord_t& m, double k, const Pointf& q) { return pointOverMove(m, k, q.x, q.y, q.z); }

// A flat end mill's bottom holds the tip at the highest point of the model
// within its radius R. A point q of the model is within it for the part of
// the move within w = sqrt(R^2 - h^2) of where q stands along it (h its
// distance from the move's line), where the move stands no lower than its
// line at w before (after, when the move falls): q stands over the move by
// at most f(q) = q.z - Z(s_q) + |rise| w, Z taken along the move's line.
// Along a segment f is a linear part plus a concave one, so its most is
// where its slope is zero or at an end of the stretch within R of the line;
// over a facet the linear part's slope along the move cannot vanish but on a
// set of no area, so the facet's edges hold its most.
template <class P>
double flatRiseOverMove(const chord_t& m, double R, const P& p0, const P& p1) {
  const auto at = [&](const P& p, double& along, double& side) {
    const double x = double(p.x) - m.ax, y = double(p.y) - m.ay;
    along = x * m.ux + y * m.uy, side = x * m.uy - y * m.ux;
    return double(p.z) - (m.az + m.rise * along);
  };
  double s0, h0, s1, h1;
  const double alpha = at(p0, s0, h0), beta = at(p1, s1, h1) - alpha, dh = h1 - h0;
  const double r = std::fabs(m.rise);
  const auto f = [&](double t) {
    const double h = h0 + dh * t;
    return alpha + beta * t + r * std::sqrt(std::max(0.0, R * R - h * h));
  };
  double t0 = 0, t1 = 1;
  if (dh == 0) {
    if (std::fabs(h0) > R) return -std::numeric_limits<double>::infinity();
  } else {
    double ta = (-R - h0) / dh, tb = (R - h0) / dh;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta), t1 = std::min(t1, tb);
    if (t0 > t1) return -std::numeric_limits<double>::infinity();
  }
  double best = std::max(f(t0), f(t1));
  if (r > 0 && dh != 0) {
    const double q = std::sqrt(beta * beta + dh * dh * r * r);
    if (q > 0) {
      const double y = (beta * dh >= 0 ? 1 : -1) * std::fabs(beta) * R / q;
      best = std::max(best, f(std::clamp((y - h0) / dh, t0, t1)));
    }
  }
  return best;
}

double segmentTopNear(const chord_t& m, double reach, double inner, const Point& p, const Point& q);
double facetTopNear(const chord_t& m, double reach, const tv::cl_triangle& t);

// True when the points (a vertex, an edge's ends or a facet's corners) show
// that the object cannot hold a flat end mill's tip above the move by more
// than `limit`; beyond the bottom a wider shank holds the tip a flute length
// below the object's top. A cutter with a corner or a flank is not judged
// here. `facet` is the object where it is a facet that is not level (a
// level one the drop takes a hair wider), null for a vertex or an edge.
bool flatBottomBounds(const chord_t& m, const drop_cutter& c, const Pointf* points, int count,
                      double limit, const tv::cl_triangle* facet) {
  if (c.IsTapered() || c.GetCornerRadius() > 0 || !(c.GetFlatRadius() > 0) || !(m.length > 1e-12))
    return false;
  // A hair wider than measured: the corners are floats.
  const double R = c.GetFlatRadius() * (1 + 1e-6) + 1e-5;
  double top = -std::numeric_limits<double>::infinity(), over = top;
  for (int k = 0; k < count; ++k) {
    const double x = double(points[k].x) - m.ax, y = double(points[k].y) - m.ay;
    over = std::max(over, double(points[k].z) - (m.az + m.rise * (x * m.ux + y * m.uy)));
    top = std::max(top, double(points[k].z));
  }
  // f is linear over the object but for its rim term, which is at most
  // |rise| R: the corners with the whole of it often settle the object at once.
  if (over + std::fabs(m.rise) * R + m.offset > limit) {
    double rise = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < count; ++k)
      rise = std::max(rise, flatRiseOverMove(m, R, points[k], points[(k + 1) % count]));
    // f takes the move's line on beyond its ends, where a point's reach along
    // it runs past them; but the flat bottom holds the tip no higher than the
    // object's highest point within its reach of the move, and the move runs
    // no lower than its lower end. On steep ground an object reaching far
    // along the move (a long edge, a sliver facet) settles only so.
    if (rise + m.offset > limit) {
      if (count == 3 && !facet) return false;
      const double near = count == 3 ? facetTopNear(m, R, *facet)
                                     : segmentTopNear(m, R, 0, Point(points[0]), Point(points[count - 1]));
      if (near + m.offset - m.low > limit) return false;
    }
  }
  if (c.GetShaftRadius() > c.GetFlatRadius() && top + m.offset - c.GetFluteLength() > m.low + limit)
    return false;
  return true;
}

// True when an object inside the entry's box, its top (with the radial
// offset) at `top`, cannot hold the tip above the move by more than `limit`,
// judged by the move's own height along the stretch where the box is within
// the cutter's reach rather than by the move's lower end: no cutter holds the
// tip above an object's top. On a steep move most objects within a flat end
// mill's reach stand above the lower end, and each would be weighed.
bool boxClears(const chord_t& m, const tv::cl_geometry::entry_t& e, double top, double reach,
               double limit) {
  if (!(m.length > 1e-12)) return false;
  const double xs[2] = {double(e.minX) - m.ax, double(e.maxX) - m.ax};
  const double ys[2] = {double(e.minY) - m.ay, double(e.maxY) - m.ay};
  double s0 = std::numeric_limits<double>::infinity(), s1 = -s0;
  for (double x : xs)
    for (double y : ys) {
      const double s = x * m.ux + y * m.uy;
      s0 = std::min(s0, s), s1 = std::max(s1, s);
    }
  const auto lowest = [&](double from, double to) {
    from = std::clamp(from, 0.0, m.length), to = std::clamp(to, 0.0, m.length);
    return std::min(m.az + m.rise * from, m.az + m.rise * to);
  };
  return top - lowest(s0 - reach, s1 + reach) <= limit;
}

// The part [t0, t1] of the move (0 at a, 1 at b) that lies over the
// triangle in XY, with a hair of slack so that neighbours sharing an edge
// overlap; false when it misses the triangle or the triangle has no area.
bool spanOver(const chord_t& m, const tv::cl_triangle& t, double& t0, double& t1) {
  const Pointf* p[3] = {&t.low_, &t.mid_, &t.high_};
  const double area = (double(p[1]->x) - p[0]->x) * (double(p[2]->y) - p[0]->y) -
                      (double(p[1]->y) - p[0]->y) * (double(p[2]->x) - p[0]->x);
  if (!(std::fabs(area) > 0)) return false;
  const double sign = area > 0 ? 1 : -1;
  t0 = 0, t1 = 1;
  for (int k = 0; k < 3; ++k) {
    const Pointf& u = *p[k];
    const Pointf& v = *p[(k + 1) % 3];
    const double ex = double(v.x) - u.x, ey = double(v.y) - u.y;
    // Inside: the move's point at t lies left of (counter-clockwise) u -> v.
    const double ra = sign * (ex * (m.ay - u.y) - ey * (m.ax - u.x));
    const double rb = sign * (ex * (m.by - u.y) - ey * (m.bx - u.x));
    // Both ends inside without the slack stay inside with it: the side cuts
    // nothing off, and its length (a root) is not needed.
    if (ra >= 0 && rb >= 0) continue;
    const double len = std::sqrt(ex * ex + ey * ey);
    const double slack = 1e-7 * len * (1 + std::fabs(u.x) + std::fabs(u.y));
    const double fa = ra + slack, fb = rb + slack;
    if (fa < 0 && fb < 0) return false;
    if (fa < 0) t0 = std::max(t0, fa / (fa - fb));
    else if (fb < 0) t1 = std::min(t1, fa / (fa - fb));
  }
  return t0 <= t1;
}

// The facet's height at the move's point t.
double facetHeight(const chord_t& m, const tv::cl_triangle& t, double tt) {
  const double x = m.ax + (m.bx - m.ax) * tt, y = m.ay + (m.by - m.ay) * tt;
  const double x0 = t.low_.x, y0 = t.low_.y, z0 = t.low_.z;
  const double x1 = double(t.mid_.x) - x0, y1 = double(t.mid_.y) - y0, z1 = double(t.mid_.z) - z0;
  const double x2 = double(t.high_.x) - x0, y2 = double(t.high_.y) - y0, z2 = double(t.high_.z) - z0;
  const double det = x1 * y2 - x2 * y1;
  const double u = ((x - x0) * y2 - x2 * (y - y0)) / det, v = (x1 * (y - y0) - (x - x0) * y1) / det;
  return z0 + u * z1 + v * z2;
}

// Narrows [e0, e1] to where v0 + e dv lies within [lo, hi].
void keepBetween(double v0, double dv, double lo, double hi, double& e0, double& e1) {
  if (dv == 0) {
    if (v0 < lo || v0 > hi) e0 = 1, e1 = 0;
    return;
  }
  double a = (lo - v0) / dv, b = (hi - v0) / dv;
  if (a > b) std::swap(a, b);
  e0 = std::max(e0, a), e1 = std::min(e1, b);
}

// A facet's plane over XY, from its corners; `area` is twice its signed
// area in XY (0 for a facet seen edge on).
struct facet_plane_t {
  const tv::cl_triangle* t;
  double x0, y0, z0, gx = 0, gy = 0, area;
  explicit facet_plane_t(const tv::cl_triangle& f) : t(&f), x0(f.low_.x), y0(f.low_.y), z0(f.low_.z) {
    const double x1 = double(f.mid_.x) - x0, y1 = double(f.mid_.y) - y0, z1 = double(f.mid_.z) - z0;
    const double x2 = double(f.high_.x) - x0, y2 = double(f.high_.y) - y0, z2 = double(f.high_.z) - z0;
    area = x1 * y2 - x2 * y1;
    if (std::fabs(area) > 0) gx = (z1 * y2 - z2 * y1) / area, gy = (x1 * z2 - x2 * z1) / area;
  }
  double Z(double x, double y) const { return z0 + gx * (x - x0) + gy * (y - y0); }
  // Narrows [l0, l1] to where (x + dx l, y + dy l) lies in the facet, with
  // a hair of slack (as spanOver takes it).
  void Keep(double x, double y, double dx, double dy, double& l0, double& l1) const {
    const Pointf* p[3] = {&t->low_, &t->mid_, &t->high_};
    const double sign = area > 0 ? 1 : -1;
    for (int k = 0; k < 3 && l0 <= l1; ++k) {
      const Pointf& u = *p[k];
      const Pointf& v = *p[(k + 1) % 3];
      const double ex = double(v.x) - u.x, ey = double(v.y) - u.y;
      const double slack = 1e-7 * std::sqrt(ex * ex + ey * ey) * (1 + std::fabs(u.x) + std::fabs(u.y));
      const double f0 = sign * (ex * (y - u.y) - ey * (x - u.x)) + slack;
      const double df = sign * (ex * dy - ey * dx);
      keepBetween(f0, df, 0, std::numeric_limits<double>::infinity(), l0, l1);
    }
  }
  bool Inside(double x, double y) const {
    double l0 = 0, l1 = 0;
    Keep(x, y, 0, 0, l0, l1);
    return l0 <= l1;
  }
};

// The most a flat bottom of radius f resting on the facet (and nothing else)
// stands above the facet under its axis, and where its rim stands then: moved
// by (dx, dy) from the axis, uphill on the facet. False for a level facet or
// no flat bottom.
bool rimUphill(const tv::cl_triangle& t, double f, double& dx, double& dy) {
  if (!(f > 0)) return false;
  const facet_plane_t plane(t);
  if (!(std::fabs(plane.area) > 0)) return false;
  const double g = std::sqrt(plane.gx * plane.gx + plane.gy * plane.gy);
  if (!(g > 1e-9) || !std::isfinite(g)) return false;
  dx = f * plane.gx / g, dy = f * plane.gy / g;
  return true;
}

// Where a point stands against the move: along it from its start (s), and
// to its side (h).
void moveFrame(const chord_t& m, double x, double y, double& s, double& h) {
  const double rx = x - m.ax, ry = y - m.ay;
  s = rx * m.ux + ry * m.uy, h = rx * m.uy - ry * m.ux;
}

// The squared XY distance from the move of the point that stands s along it
// and h to its side.
double offMove2(const chord_t& m, double s, double h) {
  s = s < 0 ? s : (s > m.length ? s - m.length : 0);
  return s * s + h * h;
}

// The part [e0, e1] of the segment p q (e from 0 at p to 1 at q) whose
// points lie within `rho` of the move in XY: the band beside the move and
// the discs at its ends, whose union is convex, so the parts met make one
// stretch. False where no point of it does.
bool withinOfMove(const chord_t& m, double rho, const Point& p, const Point& q, double& e0, double& e1) {
  double sp, hp, sq, hq;
  moveFrame(m, p.x, p.y, sp, hp);
  moveFrame(m, q.x, q.y, sq, hq);
  // Most often both ends lie within it, and so does the whole segment.
  if (offMove2(m, sp, hp) <= rho * rho && offMove2(m, sq, hq) <= rho * rho) {
    e0 = 0, e1 = 1;
    return true;
  }
  const double ds = sq - sp, dh = hq - hp;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  double a = 0, b = 1;
  keepBetween(sp, ds, 0, m.length, a, b);
  keepBetween(hp, dh, -rho, rho, a, b);
  if (a <= b) lo = a, hi = b;
  const double dd = ds * ds + dh * dh;
  for (const double c : {0.0, m.length}) {
    const double x = sp - c, bb = x * ds + hp * dh, cc = x * x + hp * hp - rho * rho;
    if (!(dd > 0)) {
      if (cc <= 0) lo = std::min(lo, 0.0), hi = std::max(hi, 1.0);
      continue;
    }
    const double disc = bb * bb - dd * cc;
    if (disc < 0) continue;
    const double r = std::sqrt(disc);
    lo = std::min(lo, (-bb - r) / dd), hi = std::max(hi, (-bb + r) / dd);
  }
  e0 = std::max(0.0, lo), e1 = std::min(1.0, hi);
  return e0 <= e1;
}

// How a tapered cutter's object is weighed against a move. The cutter's
// profile is at least k (d - tip) within its reach, and never below its tip:
// so an object holds the tip no higher than its points' cones of slope k,
// lifted by k tip (`lift`). The wide weighing takes the cone from every point
// of the object, the lift left to it, a cheap first bound. The closer
// weighing (`close`), which both chord checks come to, takes the cone only
// where the cutter stands at least `tip` from the point, and there the point
// itself where it stands nearer; points beyond the reach hold nothing.
struct cone_weigh_t {
  double k, lift, tip, reach;
  bool close;
};

// The most the cone (slope k) from a point of the segment p q rises above the
// move, over the pairs of a point of the move and a point of the segment no
// nearer each other than `tip` in XY. The cone's height above the move is
// concave over the pairs, so where its most lies nearer than `tip` (as where
// the two cross), its most over the pairs further apart lies where they are
// `tip` apart, which the tip's own weighing covers; otherwise it lies on a
// side of the square (an end of either against the other), found as its most
// along that side and kept only where that lies `tip` apart or more, by the
// same reasoning along the side.
double segmentConeOverMove(const chord_t& m, double k, double tip, const Point& p, const Point& q) {
  double best = -std::numeric_limits<double>::infinity();
  const auto keep = [&](double value, double along, double across) {
    if (!(tip > 0) || along * along + across * across >= tip * tip) best = std::max(best, value);
  };
  for (const Point* e : {&p, &q}) {
    double s0, h, at;
    moveFrame(m, e->x, e->y, s0, h);
    h = std::fabs(h);
    const double value = hyperbolaMaxAt(e->z - m.az, -m.rise, s0, h, m.length, k, at);
    keep(value, at - s0, h);
  }
  const segment_frame_t f{p, q};
  if (!(f.flen > 1e-12)) return best;
  for (const int end : {0, 1}) {
    double s0, h, at;
    const double value = f.AgainstEnd(end ? m.bx : m.ax, end ? m.by : m.ay, end ? m.bz : m.az, k, s0, h, at);
    keep(value, at - s0, h);
  }
  if (!(tip > 0)) best = std::max(best, f.OverCrossing(m));
  return best;
}

// The most a point of the segment p q within `tip` of the move stands above
// it: the flat of that radius over the segment (flatRiseOverMove), the
// segment first cut to the stretch of the move's line that reaches it.
double segmentTipOverMove(const chord_t& m, double tip, const Point& p, const Point& q) {
  double sp, hp, sq, hq;
  moveFrame(m, p.x, p.y, sp, hp);
  moveFrame(m, q.x, q.y, sq, hq);
  double e0 = 0, e1 = 1;
  keepBetween(sp, sq - sp, -tip, m.length + tip, e0, e1);
  if (!(e0 <= e1)) return -std::numeric_limits<double>::infinity();
  return flatRiseOverMove(m, tip, e0 > 0 ? p + (q - p) * e0 : p, e1 < 1 ? p + (q - p) * e1 : q);
}

// How high the segment p q (a point where p is q) can hold a tapered
// cutter's tip above the move: its part within the cutter's reach, weighed
// by the cone from its points and, near the tip, by the points themselves.
double edgeOverMove(const chord_t& m, const cone_weigh_t& w, const Pointf& p0, const Pointf& p1) {
  // The wide weighing takes the cone from every point of the segment (its
  // lift left to the caller), as does the closer weighing a move with no
  // length in XY.
  if (!w.close || !(m.length > 1e-12)) {
    const double cone = segmentOverMove(m, w.k, p0, p1, std::max(pointOverMove(m, w.k, p0), pointOverMove(m, w.k, p1)));
    return w.close ? cone + w.lift : cone;
  }
  const Point p(p0), q(p1);
  double e0, e1;
  if (!withinOfMove(m, w.reach, p, q, e0, e1)) return -std::numeric_limits<double>::infinity();
  double best = segmentConeOverMove(m, w.k, w.tip, e0 > 0 ? p + (q - p) * e0 : p,
                                    e1 < 1 ? p + (q - p) * e1 : q) +
                w.lift;
  if (w.tip > 0) best = std::max(best, segmentTipOverMove(m, w.tip, p, q));
  return best;
}

// An open table of slots, each stamped with the walk it was filled in, so
// that forgetting them all takes one increment. At most half of it is
// filled, and a key not met within `Probes` slots of its hash is not kept:
// a full table costs time only.
template <class Slot, int Bits, size_t Probes>
class stamped_slots_t {
public:
  static constexpr int kBits = Bits;
  // Forgets every slot (for the next walk).
  void Clear() {
    if (++generation_ == 0) {
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
    kept_ = 0;
  }
  // The filled slot from `hash` on that `same` owns; else null, with `free`
  // the first slot not filled in this walk (null where none was met).
  template <class Same>
  Slot* Find(uint64_t hash, Same same, Slot*& free) {
    free = nullptr;
    for (size_t probe = 0; probe < Probes; ++probe) {
      Slot& s = slots_[(hash + probe) & (kSlots - 1)];
      if (s.generation != generation_) {
        free = &s;
        return nullptr;
      }
      if (same(s)) return &s;
    }
    return nullptr;
  }
  // Stamps `free` filled, where the table keeps more; false where not.
  bool Keep(Slot* free) {
    if (!free || kept_ >= kSlots / 2) return false;
    free->generation = generation_;
    ++kept_;
    return true;
  }

private:
  static constexpr size_t kSlots = size_t(1) << Bits;
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  uint32_t generation_ = 0;
  size_t kept_ = 0;
};

// What edgeOverMove gives each edge met within one check: an edge of the
// model is weighed as a line and again with each facet it bounds. Keyed by
// the ends in their order (the value's rounding may depend on it).
class edge_memo_t {
public:
  // Forgets every edge (for the next check); with `keep` false, keeps none
  // in that check either.
  void Clear(bool keep) {
    keep_ = keep;
    slots_.Clear();
  }
  double Over(const chord_t& m, const cone_weigh_t& w, const Pointf& p0, const Pointf& p1) {
    if (!keep_) return edgeOverMove(m, w, p0, p1);
    // The ends' bits as three words, mixed by one multiply each: the
    // lookup is made for every edge of every facet weighed, and most find
    // their edge kept.
    const float ends[6] = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z};
    uint64_t key[3];
    std::memcpy(key, ends, sizeof key);
    const uint64_t mixed = (key[0] * 0x9E3779B97F4A7C15ull) ^ (key[1] * 0xBF58476D1CE4E5B9ull) ^
                           (key[2] * 0x94D049BB133111EBull);
    const uint64_t h = (mixed ^ (mixed >> 29)) * 0xD6E8FEB86659FD93ull >> (64 - slots_t::kBits);
    slot_t* free;
    const auto same = [&key](const slot_t& s) {
      return s.key[0] == key[0] && s.key[1] == key[1] && s.key[2] == key[2];
    };
    if (const slot_t* kept = slots_.Find(h, same, free)) return kept->value;
    const double value = edgeOverMove(m, w, p0, p1);
    if (slots_.Keep(free)) {
      std::memcpy(free->key, key, sizeof key);
      free->value = value;
    }
    return value;
  }

private:
  struct slot_t {
    uint32_t generation = 0;
    uint64_t key[3];
    double value;
  };
  using slots_t = stamped_slots_t<slot_t, 11, 8>;
  slots_t slots_;
  bool keep_ = true;
};

// Which objects a walk over several buckets has met already (an object is
// listed in every bucket its box overlaps), by kind and index. Where the
// table is full, further objects are met as often as they are listed.
class seen_t {
public:
  // Forgets every object (for the next walk).
  void Clear() { slots_.Clear(); }
  // False where the object was met before in this walk.
  bool First(uint32_t key) {
    const uint64_t h = (uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - slots_t::kBits);
    slot_t* free;
    if (slots_.Find(h, [key](const slot_t& s) { return s.key == key; }, free)) return false;
    if (slots_.Keep(free)) free->key = key;
    return true;
  }

private:
  struct slot_t {
    uint32_t generation = 0, key = 0;
  };
  using slots_t = stamped_slots_t<slot_t, 13, 16>;
  slots_t slots_;
};

// Where the move runs over the facet, the facet's own plane under the
// apex (linear along the move, so the ends of that stretch decide); negative
// infinity where it does not. The stretch is taken a hair long (see
// spanOver), so this may stand a little above any point of the facet.
double facetUnderMove(const chord_t& m, const tv::cl_triangle& t) {
  double t0, t1;
  if (!spanOver(m, t, t0, t1)) return -std::numeric_limits<double>::infinity();
  return std::max(facetHeight(m, t, t0) - m.Z(t0), facetHeight(m, t, t1) - m.Z(t1));
}

// A level facet holds the tip at its height wherever the drop finds the axis
// over it, and the drop finds it there a little beyond the facet's edges: it
// lets each barycentric coordinate fall 1e-4 below zero, which takes in the
// facet grown by 3e-4 about its centroid (a few micrometres beside the edges
// of a facet a few centimetres across). The facet as the drop takes it,
// grown by a little more (its corners are floats).
constexpr double kLevelFacetGrowth = 4e-4;

// How much wider than its box a level facet inside the box may be taken by
// the drop: its corners move off the centroid by the growth times their
// distance from it, no more than the box's diagonal.
double levelFacetReach(const tv::cl_geometry::entry_t& e) {
  return kLevelFacetGrowth * std::hypot(double(e.maxX) - e.minX, double(e.maxY) - e.minY);
}

// At least levelFacetReach, without its root: the box's two sides together
// are no shorter than its diagonal (and a hair more covers the rounding).
double levelFacetReachAbove(const tv::cl_geometry::entry_t& e) {
  return kLevelFacetGrowth * (((double(e.maxX) - e.minX) + (double(e.maxY) - e.minY)) * (1 + 1e-9));
}

// facetUnderMove for a level facet as the drop takes it.
double levelFacetUnderMove(const chord_t& m, const tv::cl_triangle& t) {
  const Point p[3] = {Point(t.low_), Point(t.mid_), Point(t.high_)};
  const Point c = (p[0] + p[1] + p[2]) * (1.0 / 3);
  const tv::cl_triangle grown(c + (p[0] - c) * (1 + kLevelFacetGrowth), c + (p[1] - c) * (1 + kLevelFacetGrowth),
                              c + (p[2] - c) * (1 + kLevelFacetGrowth));
  return facetUnderMove(m, grown);
}

// The XY point that stands s along the move and h to its side.
void fromMoveFrame(const chord_t& m, double s, double h, double& x, double& y) {
  x = m.ax + s * m.ux + h * m.uy, y = m.ay + s * m.uy - h * m.ux;
}

// The facet's greatest height at the arcs' ends of the edge of the reach of
// the move and where an arc runs straight up the facet, raising `top` to it.
void raiseToArcsOnPlane(const chord_t& m, double reach, const facet_plane_t& plane, double& top) {
  const auto take = [&](double x, double y) {
    if (plane.Inside(x, y)) top = std::max(top, plane.Z(x, y));
  };
  const double g = std::sqrt(plane.gx * plane.gx + plane.gy * plane.gy);
  for (const double s : {0.0, m.length}) {
    double x, y;
    fromMoveFrame(m, s, 0, x, y);
    if (g > 0) take(x + reach * plane.gx / g, y + reach * plane.gy / g);
    for (const double h : {-reach, reach}) {
      fromMoveFrame(m, s, h, x, y);
      take(x, y);
    }
  }
}

// Where the facet reaches beyond the cutter's reach of the move, the most
// the cone from its points where the edge of that reach crosses it can rise
// above the move: such a point stands `reach` or further from every point of
// the move, so no higher than its height less k reach above the move's lower
// end. Along that edge (two arcs and two sides) the facet's height is
// greatest where an arc runs straight up the facet, at the arcs' ends, or
// where the facet's edges cross it.
double facetRimOverMove(const chord_t& m, double k, double reach, const facet_plane_t& plane) {
  const tv::cl_triangle& t = *plane.t;
  double top = -std::numeric_limits<double>::infinity();
  raiseToArcsOnPlane(m, reach, plane, top);
  const Pointf* corner[3] = {&t.low_, &t.mid_, &t.high_};
  for (int c = 0; c < 3; ++c) {
    const Point p(*corner[c]), q(*corner[(c + 1) % 3]);
    double e0, e1;
    if (!withinOfMove(m, reach, p, q, e0, e1)) continue;
    if (e0 > 0) top = std::max(top, (p + (q - p) * e0).z);
    if (e1 < 1) top = std::max(top, (p + (q - p) * e1).z);
  }
  return top - k * reach - std::min(m.az, m.bz);
}

// Narrows [t0, t1] to the part of the segment p q (t from 0 at p to 1 at q)
// within `rho` of (cx, cy) in XY.
void keepWithinOf(double cx, double cy, double rho, const Point& p, const Point& q, double& t0, double& t1) {
  const double dx = q.x - p.x, dy = q.y - p.y, rx = p.x - cx, ry = p.y - cy;
  const double dd = dx * dx + dy * dy, bb = rx * dx + ry * dy, cc = rx * rx + ry * ry - rho * rho;
  if (!(dd > 0)) {
    if (cc > 0) t0 = 1, t1 = 0;
    return;
  }
  const double disc = bb * bb - dd * cc;
  if (disc < 0) {
    t0 = 1, t1 = 0;
    return;
  }
  const double r = std::sqrt(disc);
  t0 = std::max(t0, (-bb - r) / dd), t1 = std::min(t1, (-bb + r) / dd);
}

// The highest point of the segment p q within `reach` of the move in XY,
// leaving out (where `inner` > 0) the part within `inner` of both of the
// move's ends; negative infinity where none. The height runs linearly along
// the segment, so the ends of the parts decide.
double segmentTopNear(const chord_t& m, double reach, double inner, const Point& p, const Point& q) {
  double e0, e1;
  if (!withinOfMove(m, reach, p, q, e0, e1)) return -std::numeric_limits<double>::infinity();
  double c0 = 1, c1 = 0;
  if (inner > 0) {
    c0 = 0, c1 = 1;
    keepWithinOf(m.ax, m.ay, inner, p, q, c0, c1);
    keepWithinOf(m.bx, m.by, inner, p, q, c0, c1);
  }
  double top = -std::numeric_limits<double>::infinity();
  const auto take = [&](double t) {
    if (t >= e0 && t <= e1 && !(t > c0 && t < c1)) top = std::max(top, p.z + (q.z - p.z) * t);
  };
  take(e0), take(e1);
  if (c0 <= c1) take(c0), take(c1);
  return top;
}

// The highest point of the facet within `reach` of the move in XY: on its
// edges, or where the edge of that reach (two arcs and two sides) crosses it
// (the height is linear over the facet, and the part within reach convex).
double facetTopNear(const chord_t& m, double reach, const tv::cl_triangle& t) {
  const Point corner[3] = {Point(t.low_), Point(t.mid_), Point(t.high_)};
  double top = -std::numeric_limits<double>::infinity();
  for (int c = 0; c < 3; ++c) top = std::max(top, segmentTopNear(m, reach, 0, corner[c], corner[(c + 1) % 3]));
  const facet_plane_t plane(t);
  if (!(std::fabs(plane.area) > 0) || !std::isfinite(plane.gx) || !std::isfinite(plane.gy)) return top;
  raiseToArcsOnPlane(m, reach, plane, top);
  return top;
}

// Whether every corner of the facet lies within `reach` of the move in XY
// (so the whole facet does).
bool facetWithin(const chord_t& m, double reach, const tv::cl_triangle& t) {
  for (const Pointf* p : {&t.low_, &t.mid_, &t.high_}) {
    double s, h;
    moveFrame(m, p->x, p->y, s, h);
    if (offMove2(m, s, h) > reach * reach) return false;
  }
  return true;
}

// The most a point of the facet within `tip` of the move stands above it.
// Over the facet the flat's bound (flatRiseOverMove) runs linearly along the
// move, so it is greatest on the facet's edges or on the ends of the stretch
// of the move's line that reaches the facet; the edges are weighed with the
// facet's edges.
double facetTipEndsOverMove(const chord_t& m, double tip, const facet_plane_t& plane) {
  double best = -std::numeric_limits<double>::infinity();
  for (const double s : {-tip, m.length + tip}) {
    double x, y;
    fromMoveFrame(m, s, -tip, x, y);
    const double dx = 2 * tip * m.uy, dy = -2 * tip * m.ux;
    double l0 = 0, l1 = 1;
    plane.Keep(x, y, dx, dy, l0, l1);
    if (!(l0 <= l1)) continue;
    const Point p(x + dx * l0, y + dy * l0, plane.Z(x + dx * l0, y + dy * l0));
    const Point q(x + dx * l1, y + dy * l1, plane.Z(x + dx * l1, y + dy * l1));
    best = std::max(best, flatRiseOverMove(m, tip, p, q));
  }
  return best;
}

// The same for every point of the facet within the cutter's reach: its three
// edges, the facet under the apex (or near the tip, the facet under the
// tip), and where the facet runs out of the reach, the edge of the reach.
double triangleOverMove(const chord_t& m, const cone_weigh_t& w, const tv::cl_triangle& t, edge_memo_t& edges) {
  double best = std::max(
      {edges.Over(m, w, t.low_, t.mid_), edges.Over(m, w, t.mid_, t.high_), edges.Over(m, w, t.high_, t.low_)});
  if (!w.close) return std::max(best, facetUnderMove(m, t));
  if (!(m.length > 1e-12) || !(w.tip > 0)) best = std::max(best, facetUnderMove(m, t) + w.lift);
  if (!(m.length > 1e-12)) return best;
  const facet_plane_t plane(t);
  if (!(std::fabs(plane.area) > 0) || !std::isfinite(plane.gx) || !std::isfinite(plane.gy)) return best;
  if (!facetWithin(m, w.reach, t)) best = std::max(best, facetRimOverMove(m, w.k, w.reach, plane) + w.lift);
  if (w.tip > 0) best = std::max(best, facetTipEndsOverMove(m, w.tip, plane));
  return best;
}

}  // namespace

namespace tv {

double cl_geometry::HighestOver(double minX, double minY, double maxX, double maxY) const {
  double top = -std::numeric_limits<double>::infinity();
  if (!built_) return top;
  int i0, j0, i1, j1;
  NodeOf(minX, minY, i0, j0);
  NodeOf(maxX, maxY, i1, j1);
  const size_t stride = static_cast<size_t>(nx_) + 1;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const size_t bucket = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
      for (int kind = 0; kind < 3; ++kind)
        if (start_[kind][bucket] != start_[kind][bucket + 1])
          top = std::max(top, double(listBoxes_[kind][bucket].zmax));
    }
  return top;
}

bool cl_geometry::NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const {
  if (!chordShortcuts_) return false;
  if (!built_) return true;
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
      !std::isfinite(reach) || std::isnan(z))
    return false;
  EnsureRuns();
  chord_t m{};
  m.ax = a.x, m.ay = a.y, m.az = a.z, m.bx = b.x, m.by = b.y, m.bz = b.z;
  m.minX = std::min(a.x, b.x), m.maxX = std::max(a.x, b.x);
  m.minY = std::min(a.y, b.y), m.maxY = std::max(a.y, b.y);
  m.length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  m.ux = m.length > 0 ? (b.x - a.x) / m.length : 0;
  m.uy = m.length > 0 ? (b.y - a.y) / m.length : 0;
  const double reach2 = reach * reach;
  // The ends' reach, a hair short for rounding.
  const double inner = std::max(0.0, reach * (1 - 1e-6) - 1e-5), inner2 = inner * inner;
  const auto nearBothEnds = [&](const entry_t& e) {
    for (const Point* p : {&a, &b}) {
      const double dx = std::max(std::fabs(double(e.minX) - p->x), std::fabs(double(e.maxX) - p->x));
      const double dy = std::max(std::fabs(double(e.minY) - p->y), std::fabs(double(e.maxY) - p->y));
      if (dx * dx + dy * dy > inner2) return false;
    }
    return true;
  };
  const size_t stride = static_cast<size_t>(nx_) + 1;
  int i0, j0, i1, j1;
  NodeOf(m.minX - reach, m.minY - reach, i0, j0);
  NodeOf(m.maxX + reach, m.maxY + reach, i1, j1);
  // Each part and run is ordered highest top first, as the chord check
  // walks them: a part ends at the first object no higher than z.
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const size_t bucket = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
      for (int kind = 0; kind < 3; ++kind) {
        if (start_[kind][bucket] == start_[kind][bucket + 1]) continue;
        const entry_t& list = listBoxes_[kind][bucket];
        if (!(double(list.zmax) > z) || m.Distance2(list) > reach2) continue;
        const entry_t* const base = PartEntries(kind).data();
        for (uint32_t part = partFirst_[kind][bucket]; part < partFirst_[kind][bucket + 1]; ++part) {
          const entry_t& partBox = partBoxes_[kind][part];
          if (!(double(partBox.zmax) > z) || m.Distance2(partBox) > reach2) continue;
          const uint32_t first = partStart_[kind][part], last = partStart_[kind][part + 1];
          const entry_t* const runs = runBoxes_[kind].data() + runFirst_[kind][part];
          for (uint32_t at = first; at < last; at += kRunLength) {
            const entry_t& run = runs[(at - first) / kRunLength];
            if (!(double(run.zmax) > z)) break;
            if (m.Distance2(run) > reach2) continue;
            for (const entry_t *e = base + at, *const end = base + std::min(at + kRunLength, last); e != end; ++e) {
              if (!(double(e->zmax) > z)) break;
              if (m.Distance2(*e) > reach2 || nearBothEnds(*e)) continue;
              // The object itself, where its box reaches too far.
              const uint32_t index = e->index & kIndexMask;
              double top;
              if (kind == 0) {
                const Point q(points_[index].point_);
                top = segmentTopNear(m, reach, inner, q, q);
              } else if (kind == 1) {
                top = segmentTopNear(m, reach, inner, Point(lines_[index].low_), Point(lines_[index].high_));
              } else {
                top = facetTopNear(m, reach, triangles_[index]);
              }
              if (top > z) return false;
            }
          }
        }
      }
    }
  return true;
}

bool cl_geometry::ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b,
                               double floorZ, double allowance) const {
  return ChordCheck(cutter, a, b, floorZ, allowance, nullptr);
}

bool cl_geometry::ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                            double allowance) const {
  return ChordCheck(cutter, a, b, floorZ, allowance, nullptr, true);
}

bool cl_geometry::ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                                  const std::vector<Point>* places) const {
  if (!chordShortcuts_ || !coneUnder(cutter).usable) return false;
  return ChordCheck(cutter, a, b, std::max(a.z, b.z), allowance, places);
}

bool cl_geometry::ChordCheck(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                             double allowance, const std::vector<Point>* places, bool belowOnly) const {
  if (!built_ || !(allowance > 0)) return false;
  EnsureRuns();
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
      !std::isfinite(b.y) || !std::isfinite(b.z))
    return false;
  // Above, a tapered cutter under a shank wider than its flutes is weighed
  // as two bodies, as below: its profile is the lower of the flutes' own
  // (which stays under the flute length within the flutes' reach) and the
  // shank's flat underside (a flat end mill of the shank's radius, a flute
  // length up), so it rests at the higher of the two bodies' drops and stands
  // no higher above the move than the allowance where neither does. The
  // flutes' cone is steeper than the whole cutter's, which the shank holds
  // down to its underside's rim, and the underside is mostly out of reach of
  // everything. The underside is asked first: where the shank carries the
  // cutter (on slopes steeper than the flutes reach over) it fails there,
  // sooner than the flutes' weighing would end. Below, the whole cutter is
  // asked as ChordHeld asks it.
  if (!belowOnly && cutter.GetShaftRadius() > cutter.GetTopRadius() && coneUnder(cutter).usable) {
    const double up = cutter.GetFluteLength(), shankR = cutter.GetShaftRadius();
    const drop_cutter underside(shankR, shankR, 0, up, shankR, cutter.GetRadialOffset());
    const Point lift(0, 0, up);
    const double top = std::max(a.z, b.z);
    std::vector<Point> raised;
    if (places) {
      raised = *places;
      for (Point& p : raised) p.z += up;
    }
    return ChordCheck(underside, a + lift, b + lift, top + up, allowance, places ? &raised : nullptr) &&
           ChordCheck(cutter.Flutes(), a, b, top, allowance, places) &&
           (!(top > floorZ + allowance) || ChordCheck(cutter, a, b, floorZ, allowance, nullptr, true));
  }
  chord_t m;
  m.ax = a.x, m.ay = a.y, m.az = a.z, m.bx = b.x, m.by = b.y, m.bz = b.z;
  m.minX = std::min(a.x, b.x), m.maxX = std::max(a.x, b.x);
  m.minY = std::min(a.y, b.y), m.maxY = std::max(a.y, b.y);
  m.low = std::min(a.z, b.z);
  m.length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  m.ux = m.length > 0 ? (b.x - a.x) / m.length : 0;
  m.uy = m.length > 0 ? (b.y - a.y) / m.length : 0;
  m.rise = m.length > 0 ? (b.z - a.z) / m.length : 0;
  m.allowance = allowance;
  m.offset = cutter.GetRadialOffset();
  const double R = cutter.GetMaxRadius();
  const double reach = R * (1 + 1e-6) + 1e-5, reach2 = reach * reach;
  const size_t stride = static_cast<size_t>(nx_) + 1;
  int weighed = 0, visited = 0;
  size_t placeDrops = 0, placeLooks = 0;
  const size_t placeBudget =
      places ? std::min(kMostPlaceDrops, kPlaceDropsBesides + kPlaceDropsPerPlace * places->size()) : 0;
  const cone_t cone = coneUnder(cutter);
  // The drops' heights are floats.
  const double slack = 1e-6 * (1 + std::fabs(a.z) + std::fabs(b.z));
  // What a bound that settles an object ahead of its exact weighing keeps in
  // hand for rounding, so that it settles none the exact weighing would not.
  const double boundMargin = 1e-9 * (1 + std::fabs(a.z) + std::fabs(b.z) + R);
  // The most a cone bound may give an object that the bound settles.
  const double coneLimit = allowance - slack - cone.lift - m.offset - boundMargin;
  // How an object is weighed against the cone.
  const cone_weigh_t weigh{cone.slope, cone.lift, cone.usable ? cone.lift / cone.slope : 0, reach, true};
  const cone_weigh_t wide{weigh.k, weigh.lift, weigh.tip, weigh.reach, false};

  // Below, a shank wider than the flutes is weighed as a body of its own:
  // the cutter rests as high as the higher of its flutes alone and the
  // shank's flat underside (a flat end mill of the shank's radius, a flute
  // length up), and each of the two is convex.
  const bool shank = cutter.GetShaftRadius() > cutter.GetTopRadius();
  const bool bodies = belowOnly && shank;
  const drop_cutter flutes = cutter.Flutes();
  const double shankUp = cutter.GetFluteLength();
  // The drop passes over an object that an untapered cutter's upright side
  // only grazes, and takes the cutter thinned by a hair there (see
  // drop_cutter::GrazeMargin): what holds the cutter up below (the facets
  // under its flat bottom, the objects' drops) is asked of the cutter thinned
  // by the most margin the drop takes anywhere along the move (at an end: the
  // margin grows with |x| + |y|). That cutter lies inside the one the drop
  // thins, so what holds it holds the drop at least as high. Above, the whole
  // cutter is weighed: thinning never raises the drop.
  const double grazeMargin = std::max(cutter.GrazeMargin(a.x, a.y), cutter.GrazeMargin(b.x, b.y));
  const drop_cutter grazed = grazeMargin > 0 ? cutter.Thinned(grazeMargin) : cutter;
  const drop_cutter heldFlutes = grazed.Flutes();
  const double shankR = grazed.GetShaftRadius();
  const drop_cutter underside = bodies ? drop_cutter(shankR, shankR, 0, shankUp, shankR, m.offset) : heldFlutes;
  // How far the underside stands above the tip, taken a little lower (as
  // riseAt takes the profile).
  const double undersideRise = std::max(0.0, shankUp * (1 - 1e-9) - 1e-9);

  // Whether the object (kind in bits 30-31, the body in bit 32: the flutes
  // 0, the shank's underside 1) holds the cutter at the move's point t within
  // the allowance of the move. Without bodies the flutes are the cutter.
  const auto holdsAt = [&](uint64_t id, double t) {
    const bool onShank = (id >> 32) != 0;
    if (onShank && !bodies) return false;
    const double need = m.Z(t) - allowance + slack;
    const double up = onShank ? shankUp : 0;
    const drop_cutter& body = onShank ? underside : heldFlutes;
    const uint32_t kind = static_cast<uint32_t>(id >> 30) & 3u, index = static_cast<uint32_t>(id) & ~(3u << 30);
    Point p(m.ax + (m.bx - m.ax) * t, m.ay + (m.by - m.ay) * t, need + up);
    const bool raised = kind == 0   ? body.DropOnPoint(p, Point(points_[index].point_), nullptr)
                        : kind == 1 ? body.DropOnLine(p, lines_[index], nullptr)
                                    : body.DropOnTriangle(p, triangles_[index], nullptr);
    return raised && p.z - up >= need;
  };
  // Calls f(id, far) for every unmarked object that may hold the cutter at
  // the move's point t within the allowance (an object in several buckets
  // once a bucket, or with the shortcuts once; with bodies, once for each
  // body that may), `far` how far its box reaches along the move from the
  // point (onward where `way` is 1, back where it is -1, either way where
  // 0). An object met again in another bucket has the same box and top, so
  // it answers as it did the first time: with the shortcuts it is passed
  // over, and so is a list whose box is out of reach or too low, and the
  // flutes' profile is not worked out beyond their reach (a bottom of a
  // groove within a wide shank's reach has thousands of entries above it,
  // a quarter of them met again bucket by bucket).
  static thread_local seen_t seen;
  // Beyond this the flutes' profile has risen past any height (riseAt is
  // infinite there), taken well out.
  const double flutesReach =
      std::max({flutes.GetMaxRadius(), flutes.GetTangentRadius(), flutes.GetFlatRadius()}) * (1 + 1e-3) + 1e-3;
  const double flutesReach2 = flutesReach * flutesReach;
  const auto mayHoldAt = [&](double t, int way, const auto& f, const bool* done = nullptr) {
    const double x = m.ax + (m.bx - m.ax) * t, y = m.ay + (m.by - m.ay) * t;
    const double need = m.Z(t) - allowance + slack;
    const bool once = chordShortcuts_;
    if (once) seen.Clear();
    // Squared XY distance from the point to an entry's box (a part's or a
    // run's box holds each of its entries' boxes, so it is no further).
    const auto off2 = [&](const entry_t& e) {
      const double ox = std::max({double(e.minX) - x, x - double(e.maxX), 0.0});
      const double oy = std::max({double(e.minY) - y, y - double(e.maxY), 0.0});
      return ox * ox + oy * oy;
    };
    // One entry; false where it and every entry after it in its list stand
    // too low (the list goes on lower still).
    const auto consider = [&](uint32_t kind, const entry_t& e) {
      // A marked object holds up only the drops that ask for it.
      if (e.index & tv::cl_entry::kMarkedEntry) return true;
      const double top = double(e.zmax) + m.offset;
      if (top < need) return false;
      const double d2 = off2(e);
      if (d2 > reach2) return true;
      const bool byFlutes = !(once && d2 > flutesReach2) && top - riseAt(flutes, d2) >= need;
      const bool byShank = bodies && top - undersideRise >= need;
      if (!byFlutes && !byShank) return true;
      if (once && !seen.First((kind << 30) | (e.index & kIndexMask))) return true;
      const double x0 = (double(e.minX) - x) * m.ux, x1 = (double(e.maxX) - x) * m.ux;
      const double y0 = (double(e.minY) - y) * m.uy, y1 = (double(e.maxY) - y) * m.uy;
      const double onward = std::max(x0, x1) + std::max(y0, y1), back = -(std::min(x0, x1) + std::min(y0, y1));
      const double far = way > 0 ? onward : way < 0 ? back : std::max(onward, back);
      const uint64_t id = (kind << 30) | (e.index & kIndexMask);
      if (byFlutes) f(id, far);
      if (byShank) f(id | (uint64_t(1) << 32), far);
      return true;
    };
    int i0, j0, i1, j1;
    NodeOf(x - reach, y - reach, i0, j0);
    NodeOf(x + reach, y + reach, i1, j1);
    for (int j = std::max(0, j0 - 1); j <= std::min(ny_, j1 + 1); ++j)
      for (int i = std::max(0, i0 - 1); i <= std::min(nx_, i1 + 1); ++i) {
        const size_t bucket = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
        for (uint32_t kind = 0; kind < 3; ++kind) {
          if (start_[kind][bucket] == start_[kind][bucket + 1]) continue;
          if (!once) {
            for (uint32_t at = start_[kind][bucket]; at < start_[kind][bucket + 1]; ++at)
              if (!consider(kind, entries_[kind][at])) break;
            continue;
          }
          const entry_t& list = listBoxes_[kind][bucket];
          if (double(list.zmax) + m.offset < need || off2(list) > reach2) continue;
          // With the shortcuts the list is walked part by part and run by
          // run, as the check above walks it: each is ordered highest top
          // first, with its top and the box of its objects, so a part or a
          // run out of reach is passed over whole and one too low ends the
          // part. An object in several parts is met once (see `seen`); the
          // objects met are those of the list, so the answers are the same.
          // A caller that has found what it sought (`done`) has no use for
          // the rest.
          const entry_t* const base = PartEntries(kind).data();
          for (uint32_t part = partFirst_[kind][bucket]; part < partFirst_[kind][bucket + 1]; ++part) {
            const entry_t& partBox = partBoxes_[kind][part];
            if (double(partBox.zmax) + m.offset < need || off2(partBox) > reach2) continue;
            const uint32_t first = partStart_[kind][part], last = partStart_[kind][part + 1];
            const entry_t* const runs = runBoxes_[kind].data() + runFirst_[kind][part];
            bool rest = true;
            for (uint32_t at = first; rest && at < last; at += kRunLength) {
              if (done && *done) return;
              const entry_t& run = runs[(at - first) / kRunLength];
              if (double(run.zmax) + m.offset < need) break;
              if (off2(run) > reach2) continue;
              for (uint32_t e = at, end = std::min(at + kRunLength, last); e < end; ++e)
                if (!consider(kind, base[e])) {
                  rest = false;
                  break;
                }
            }
          }
        }
      }
  };
  // Whether single objects hold the cutter up along the whole move to within
  // the allowance below it. The cutter's underside (with its offset) is a
  // convex body unless a shank wider than the flutes sits over them (then,
  // below, each of the two bodies is asked on its own), and the
  // drop of a convex body onto a convex object (a facet with its edges and
  // corners, an edge with its ends, a vertex) is concave along a straight
  // line; the model's drop stands no lower than any object's. So the places
  // along the move (the move linear) where one object holds the cutter within
  // the allowance of the move make one stretch, and the move is held all
  // along where such stretches cover it: where places 0 = t0 < t1 < ... <
  // tn = 1 are found, each two neighbours held by one object. An object's drop
  // is asked of the object alone, and no higher than the closed object's: a
  // facet's only inside it, an edge's only along it.
  //
  // The places are found by halving. A stretch [s, e] is left to prove with
  // the objects found holding at s or before (A) and at e or after (B): the
  // stretch is proven where one of A holds at e, one of B at s, or one of each
  // at its middle. Where only A's hold at the middle, the stretch goes on from
  // there with them (one of A that fails at the middle holds nowhere beyond
  // it), and the same the other way; where neither does, objects that hold
  // at the middle are sought (there are none where the move is not held
  // there), and both halves are proven with them.
  const auto heldAlong = [&]() {
    if ((shank && !bodies) || !(m.length > 1e-12)) return false;
    constexpr size_t kMostDrops = 256;
    size_t drops = 0;
    bool spent = false;
    const auto holds = [&](uint64_t id, double t) {
      if (++drops > kMostDrops) {
        spent = true;
        return false;
      }
      return holdsAt(id, t);
    };
    // The sets of objects, as stretches [first, last) of one pool.
    static thread_local std::vector<uint64_t> pool;
    static thread_local std::vector<std::pair<double, uint64_t>> near;
    pool.clear();
    // Adds objects that hold the cutter at the move's point t to the pool as
    // a set: every one, or the first kEnough found (a flat bottom over a
    // level top stands on a hundred facets), those that may hold it furthest
    // on asked first: whose boxes reach furthest along the move from the
    // point (onward where `way` is 1, back where it is -1, either way where
    // 0). False where none holds or the drops run out.
    constexpr size_t kEnough = 8;
    const auto holdersAt = [&](double t, int way, uint32_t& first, uint32_t& last) {
      near.clear();
      mayHoldAt(t, way, [&](uint64_t id, double far) { near.emplace_back(-far, id); });
      // An object listed in several buckets is asked once: its box, and so
      // how far it reaches, is the same in each, so its repeats sort next to
      // it.
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      first = static_cast<uint32_t>(pool.size());
      for (const auto& n : near) {
        if (holds(n.second, t)) pool.push_back(n.second);
        if (spent) return false;
        if (pool.size() - first >= kEnough) break;
      }
      last = static_cast<uint32_t>(pool.size());
      return last > first;
    };
    // Whether one of the set holds the cutter at t.
    const auto oneHolds = [&](uint32_t first, uint32_t last, double t) {
      for (uint32_t k = first; k < last; ++k)
        if (holds(pool[k], t)) return true;
      return false;
    };
    // Adds those of the set that hold the cutter at t to the pool as a set;
    // false where none does.
    const auto keepHolding = [&](uint32_t first, uint32_t last, double t, uint32_t& kept0, uint32_t& kept1) {
      kept0 = static_cast<uint32_t>(pool.size());
      for (uint32_t k = first; k < last; ++k) {
        const uint64_t id = pool[k];
        if (holds(id, t)) pool.push_back(id);
      }
      kept1 = static_cast<uint32_t>(pool.size());
      return kept1 > kept0;
    };
    uint32_t a0, a1, b0, b1;
    if (!holdersAt(0, 1, a0, a1)) return false;
    if (oneHolds(a0, a1, 1)) return true;
    if (spent || !holdersAt(1, -1, b0, b1)) return false;
    // A stretch left to prove; whether A is still to be asked at its end and
    // B at its start; how short it is to be before it is walked at its
    // middle though one side holds there.
    struct stretch_t {
      double s, e;
      uint32_t a0, a1, b0, b1;
      bool askA, askB;
      double walkAt;
    };
    static thread_local std::vector<stretch_t> left;
    left.clear();
    // Where one side's objects hold up to a place and the other's from it on
    // (a facet's drop is asked only inside it, so two facets hand over
    // exactly at their common edge), halving finds no place between them:
    // once the stretch is shorter than half the allowance, the objects that
    // hold at its middle are found (the edge), and then each time it is
    // sixteen times shorter. Halving stops a micrometre's hundredth short: a
    // hand-over narrower than that is not sought.
    left.push_back({0, 1, a0, a1, b0, b1, false, false, 0.5 * allowance / m.length});
    const double shortest = 1e-5 / m.length;
    while (!left.empty()) {
      stretch_t w = left.back();
      left.pop_back();
      if ((w.askA && oneHolds(w.a0, w.a1, w.e)) || (w.askB && oneHolds(w.b0, w.b1, w.s))) continue;
      for (;;) {
        if (spent || !(w.e - w.s > shortest)) return false;
        const double t = 0.5 * (w.s + w.e);
        const bool close = w.e - w.s <= w.walkAt;
        uint32_t k0, k1;
        if (!close && keepHolding(w.a0, w.a1, t, k0, k1)) {
          if (oneHolds(w.b0, w.b1, t)) break;
          w.s = t, w.a0 = k0, w.a1 = k1;
        } else if (!close && keepHolding(w.b0, w.b1, t, k0, k1)) {
          w.e = t, w.b0 = k0, w.b1 = k1;
        } else {
          uint32_t h0, h1;
          if (spent || !holdersAt(t, 0, h0, h1)) return false;
          const double walkAt = close ? (w.e - w.s) / 16 : w.walkAt;
          left.push_back({t, w.e, h0, h1, w.b0, w.b1, true, false, walkAt});
          w.e = t, w.b0 = h0, w.b1 = h1, w.walkAt = walkAt;
          if (oneHolds(h0, h1, w.s)) break;
        }
      }
    }
    return !spent;
  };

  // Below only: an object that holds the cutter at both ends holds it all
  // along (its drop is concave along the move), and such objects are looked
  // for before the objects' drops are asked in turn (below). The one that
  // last held a whole move on this thread is asked before anything else:
  // neighbouring moves mostly lie on the same object, and it changes no
  // answer, as it is one of those objects.
  static thread_local uint64_t lastHeld = 0;
  static thread_local uint64_t lastHeldBuild = 0;
  const bool single = (!shank || bodies) && m.length > 1e-12;
  if (belowOnly && single && chordShortcuts_ && lastHeldBuild == buildId_ && holdsAt(lastHeld, 0) &&
      holdsAt(lastHeld, 1))
    return true;

  // Below, asked first (it walks only the buckets under the move, and on
  // rough ground it is the likelier to fail): a move at or near the floor
  // cannot leave more than the floor does; any other must lie over facets all
  // the way, none lower than the move by more than the allowance (the tip
  // stands on or above the facet under it).
  bool askHeld = false;
  if (std::max(a.z, b.z) > floorZ + allowance) {
    const double length = m.length;
    // The move with its ends moved by (dx, dy) in XY, at the same heights.
    const auto shifted = [&](double dx, double dy) {
      chord_t s = m;
      s.ax += dx, s.bx += dx, s.ay += dy, s.by += dy;
      return s;
    };
    static thread_local std::vector<std::pair<double, double>> spans;
    spans.clear();
    // Below only, too many facets leave the objects' drops to be asked (so
    // that the answer is the same whatever was asked first, above).
    bool spansSpent = false;
    // The stretches over which the flat bottom (of radius `flat`, `lift`
    // above the tip) stands on facets.
    const auto spansOf = [&](double flat, double lift) {
      const double offset = m.offset - lift;
      // Facets within the flat bottom's radius of the move may hold it.
      const double rim = flat > 0 ? flat * (1 + 1e-6) + 1e-5 : 0, rim2 = rim * rim;
      int i0, j0, i1, j1;
      NodeOf(m.minX - rim, m.minY - rim, i0, j0);
      NodeOf(m.maxX + rim, m.maxY + rim, i1, j1);
      for (int j = std::max(0, j0 - 1); j <= std::min(ny_, j1 + 1) && !spansSpent; ++j)
        for (int i = std::max(0, i0 - 1); i <= std::min(nx_, i1 + 1) && !spansSpent; ++i) {
          const size_t bucket = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
          if (start_[2][bucket] == start_[2][bucket + 1]) continue;
          if (m.Distance2(listBoxes_[2][bucket]) > rim2) continue;
          const entry_t* e = entries_[2].data() + start_[2][bucket];
          const entry_t* const end = entries_[2].data() + start_[2][bucket + 1];
          for (; e != end; ++e) {
            // Facets wholly below the move by more than the allowance cannot
            // hold it (the list goes on lower still).
            if (double(e->zmax) + offset < m.low - allowance) break;
            const double d2 = m.Distance2(*e);
            if (d2 > rim2) continue;
            if (++weighed > 2 * kMaxWeighed) {
              spansSpent = true;
              break;
            }
            const cl_triangle& t = triangles_[e->index & kIndexMask];
            double t0, t1;
            // Where the point of the cutter moved (dx, dy) from the axis lies
            // over the facet, the cutter stands at least as high as the facet
            // there; a stretch `grow` long beyond either end too, where that
            // point lies within the flat bottom still and the move has risen
            // no more than its slope along it.
            const auto holds = [&](double dx, double dy, double grow) {
              const chord_t at = shifted(dx, dy);
              const double limit = allowance - std::fabs(m.rise) * grow;
              if (!spanOver(at, t, t0, t1) || facetHeight(at, t, t0) + offset < m.Z(t0) - limit ||
                  facetHeight(at, t, t1) + offset < m.Z(t1) - limit)
                return false;
              if (grow > 0 && length > 0) t0 -= grow / length, t1 += grow / length;
              return true;
            };
            // A flat bottom stands on the facet wherever any point of it lies
            // over the facet: the point of its rim uphill stands highest (on a
            // slope the facet under the axis lies lower than the tip by the
            // slope times its radius). Taken a hair inside the rim, so that
            // neighbouring facets' stretches (each moved its own way) overlap.
            double dx, dy;
            if (!(d2 <= 0 && holds(0, 0, 0))) {
              const double grow = std::min(1e-4, 0.01 * flat);
              if (!rimUphill(t, flat - grow, dx, dy) || !holds(dx, dy, grow)) continue;
            }
            spans.emplace_back(t0, t1);
          }
        }
    };
    spansOf(grazed.GetFlatRadius(), 0);
    if (spansSpent && !belowOnly) return false;
    const double gap = length > 0 ? 1e-6 / length : 1.0;
    const auto coveredWhole = [&] {
      std::sort(spans.begin(), spans.end());
      double covered = 0;
      for (const auto& s : spans) {
        if (s.first > covered + gap) return false;
        covered = std::max(covered, s.second);
      }
      return covered >= 1 - gap;
    };
    // The objects' drops are asked last, once the move is known to stay
    // under the cutter: they cost more than the rest of the check.
    askHeld = spansSpent || !coveredWhole();
    // Where the tip's spans leave gaps, the shank's underside may stand on
    // facets over them.
    if (askHeld && bodies && !spansSpent) {
      spansOf(shankR, shankUp);
      askHeld = spansSpent || !coveredWhole();
    }
  }
  if (belowOnly) {
    if (!askHeld) return true;
    if (!single) return false;
    bool both = false;
    mayHoldAt(
        0, 0,
        [&](uint64_t id, double) {
          if (!both && holdsAt(id, 0) && holdsAt(id, 1)) both = true, lastHeld = id, lastHeldBuild = buildId_;
        },
        &both);
    return both || heldAlong();
  }

  weighed = 0;
  static thread_local edge_memo_t edges, closeEdges;
  edges.Clear(chordShortcuts_);
  closeEdges.Clear(chordShortcuts_);
  // Above: no object within the cutter's reach of the move may hold the tip
  // higher than the move by more than the allowance. Each list is searched
  // part by part and run by run, as the drops search it: a part or a run is
  // ordered highest top first, and no object of it lies nearer than its box,
  // so it ends where even the profile's rise at that box leaves its top
  // within the allowance, and a run out of reach is passed over whole.
  {
    const double limit = m.low + allowance;
    // Whether an object (a part, a run) this high and this near could hold
    // the tip above the move by more than the allowance.
    const auto mayRise = [&](double top, double d2) {
      if (top <= limit || d2 > reach2) return false;
      // A tapered cutter's cone rises no faster than its profile: its reach
      // settles it without a square root.
      if (cone.usable) return d2 <= coneReach2(cone, top - limit);
      return top - riseAt(cutter, d2) > limit;
    };
    const entry_t* const base[3] = {PartEntries(0).data(), PartEntries(1).data(), PartEntries(2).data()};
    // How near the move a box of facets comes: taken as near as a level
    // facet inside it may be found by the drop.
    const auto near2 = [&](int kind, const entry_t& box) {
      return kind == 2 ? m.Distance2(box, levelFacetReach(box)) : m.Distance2(box);
    };
    int i0, j0, i1, j1;
    NodeOf(m.minX - R, m.minY - R, i0, j0);
    NodeOf(m.maxX + R, m.maxY + R, i1, j1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const size_t bucket = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
        for (int kind = 0; kind < 3; ++kind) {
          if (start_[kind][bucket] == start_[kind][bucket + 1]) continue;
          const entry_t& list = listBoxes_[kind][bucket];
          if (double(list.zmax) + m.offset <= limit) continue;
          if (!mayRise(double(list.zmax) + m.offset, near2(kind, list))) continue;
          for (uint32_t part = partFirst_[kind][bucket]; part < partFirst_[kind][bucket + 1]; ++part) {
            const entry_t& partBox = partBoxes_[kind][part];
            const double partD2 = near2(kind, partBox);
            if (!mayRise(double(partBox.zmax) + m.offset, partD2)) continue;
            // The profile has risen at least this much at every object of
            // the part.
            const double partRise = riseAt(cutter, partD2);
            const uint32_t first = partStart_[kind][part], last = partStart_[kind][part + 1];
            const entry_t* const runs = runBoxes_[kind].data() + runFirst_[kind][part];
            bool rest = true;
            for (uint32_t at = first; rest && at < last; at += kRunLength) {
              const entry_t& run = runs[(at - first) / kRunLength];
              if (double(run.zmax) + m.offset - partRise <= limit) break;
              if (!mayRise(double(run.zmax) + m.offset, near2(kind, run))) continue;
              for (const entry_t *e = base[kind] + at, *const end = base[kind] + std::min(at + kRunLength, last);
                   e != end; ++e) {
                const double top = double(e->zmax) + m.offset;
                if (top - partRise <= limit) {
                  rest = false;
                  break;
                }
                if (++visited > kMaxVisited) return false;
                // A level facet's reach is a root; the sum of its box's sides
                // bounds it from above, and so brings the box no further off
                // than near2 does: where even that leaves the facet unable to
                // rise, it is passed over without the root.
                if (kind == 2 && !mayRise(top, m.Distance2(*e, levelFacetReachAbove(*e))))
                  continue;
                const double d2 = near2(kind, *e);
                if (!mayRise(top, d2)) continue;
                if (!cone.usable && boxClears(m, *e, top, reach, allowance - slack)) continue;
                // The closer weighing takes the cutter's own profile at the
                // object's box, which rises faster than the cone where a
                // shank wider than the flutes stands on the object (a level
                // top beside the move holds the shank's underside, and no
                // higher).
                if (top - riseAt(cutter, d2) <= limit - slack) continue;
                if (++weighed > kMaxWeighed) return false;
                const uint32_t index = e->index & kIndexMask;
                Pointf corners[3];
                int count;
                Pointf normal;
                if (kind == 0) {
                  corners[0] = points_[index].point_, count = 1, normal = points_[index].normal_;
                } else if (kind == 1) {
                  const cl_line& o = lines_[index];
                  corners[0] = o.low_, corners[1] = o.high_, count = 2, normal = o.normal_;
                } else {
                  const cl_triangle& o = triangles_[index];
                  corners[0] = o.low_, corners[1] = o.mid_, corners[2] = o.high_, count = 3, normal = o.normal_;
                }
                // A level facet is weighed as the drop takes it too: the move
                // over the margin the drop adds to it holds the tip at its
                // height.
                const auto levelRises = [&] {
                  return kind == 2 && triangles_[index].IsHorizontal() &&
                         levelFacetUnderMove(m, triangles_[index]) + m.offset > allowance - slack;
                };
                // A tapered cutter's cone from each point of the object, met
                // along the move, bounds it more closely than the object's
                // plane on a rough surface; a flat end mill's bottom is
                // bounded by the reach of its rim along the move. Either
                // bound settles the object; the cheaper is asked first (a
                // point's cone is one hyperbola), and an edge or a facet is
                // first put to its plane and distance together, which settle
                // about one object in five of those the plane alone leaves
                // (on mount_rush) for a few products.
                if (cone.usable && kind == 0 && chordShortcuts_ &&
                    pointOverMove(m, cone.slope, corners[0]) + m.offset + cone.lift <= allowance - slack)
                  continue;
                const auto objectOverMove = [&](const cone_weigh_t& w, edge_memo_t& memo) {
                  if (kind == 0) return w.close ? edgeOverMove(m, w, corners[0], corners[0])
                                                : pointOverMove(m, w.k, corners[0]);
                  if (kind == 1) return memo.Over(m, w, corners[0], corners[1]);
                  return triangleOverMove(m, w, triangles_[index], memo);
                };
                // An edge is weighed by its cone before its plane: the cone
                // settles nearly every edge, the plane seldom one, and the
                // facets beside it find its cone kept. Either bound settles it,
                // so the order leaves the answer as it is.
                if (cone.usable && kind == 1 && objectOverMove(wide, edges) + m.offset + cone.lift <= allowance - slack)
                  continue;
                plane_over_t plane;
                bool bounded = planeBounds(m, cutter, normal, corners, count, &plane);
                // The facet under the apex is weighed as the exact weighing
                // weighs it (its stretch a hair long), the rest by the plane.
                if (!bounded && cone.usable && kind != 0 && chordShortcuts_ &&
                    coneFromPlane(plane, cone.slope, std::sqrt(d2)) <= coneLimit &&
                    (kind == 1 ||
                     facetUnderMove(m, triangles_[index]) + m.offset + cone.lift <= allowance - slack) &&
                    !levelRises())
                  continue;
                if (!bounded && cone.usable) {
                  // The cone from every point of the object first; the closer
                  // weighing (a bound of its own) only where that leaves it.
                  bounded = objectOverMove(wide, edges) + m.offset + cone.lift <= allowance - slack;
                  if (!bounded && weigh.close) bounded = objectOverMove(weigh, closeEdges) + m.offset <= allowance - slack;
                } else if (!bounded) {
                  bounded = flatBottomBounds(m, cutter, corners, count, allowance - slack,
                                             kind == 2 && !triangles_[index].IsHorizontal() ? &triangles_[index]
                                                                                            : nullptr);
                }
                if (bounded && levelRises()) bounded = false;
                // Where the places a probe may stand are given, an object the
                // weighing leaves is dropped onto at each of them where it
                // could raise the cutter above the place, as the drop would
                // drop onto it there: within the cutter's reach, and with its
                // top above the place by more than the profile has risen at
                // its box (the cutter's surface rises from the tip outwards).
                // A facet too low for the discs at the top of the flutes and
                // under a shank is not dropped onto them, as the drop spares
                // them.
                if (!bounded && places) {
                  bounded = true;
                  const double grow = kind == 2 ? levelFacetReach(*e) : 0;
                  for (const Point& place : *places) {
                    if (++placeLooks > kMostPlaceLooks) return false;
                    const double ox = std::max({double(e->minX) - grow - place.x, place.x - double(e->maxX) - grow, 0.0});
                    const double oy = std::max({double(e->minY) - grow - place.y, place.y - double(e->maxY) - grow, 0.0});
                    const double placeD2 = ox * ox + oy * oy;
                    if (placeD2 > reach2 || top - riseAt(cutter, placeD2) + slack < place.z) continue;
                    if (++placeDrops > placeBudget) return false;
                    Point at = place;
                    const bool raised = kind == 0   ? cutter.DropOnPoint(at, Point(points_[index].point_), nullptr)
                                        : kind == 1 ? cutter.DropOnLine(at, lines_[index], nullptr)
                                                    : cutter.DropOnTriangle(at, triangles_[index], nullptr, true);
                    if (raised) {
                      bounded = false;
                      break;
                    }
                  }
                }
                if (!bounded) return false;
              }
            }
          }
        }
      }
  }
  return !askHeld || heldAlong();
}

}  // namespace tv
