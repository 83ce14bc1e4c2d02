#include "camlib/cl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tv/Exception.h"
#include "tv/Intersect.h"
#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/utils.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Internal consistency checks of the cutter code. They never stop the program:
// the text goes to the error stream and the caller carries on with a safe value.
void reportAssertion(const char* text) { std::fprintf(stderr, "%s\n", text); }

// Merges an object's normal into a contact-normal output: the more upward one wins.
inline void mergeNormal(Pointf* out, const Pointf& n) {
  if (!out) return;
  if ((out->x == 0 && out->y == 0 && out->z == 0) || n.z > out->z) *out = n;
}

// True when w lies on the same side as each corner of the line through the
// other two (or on it), in XY.
inline bool insideXY(const Point& w, const Point& a, const Point& b, const Point& c) {
  const auto side = [](const Point& p, const Point& q, const Point& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  if (side(b, c, w) * side(b, c, a) < 0) return false;
  if (side(c, a, w) * side(c, a, b) < 0) return false;
  if (side(a, b, w) * side(a, b, c) < 0) return false;
  return true;
}

// Corners of a facet relative to the axis at (px, py); z stays absolute.
struct RelativeFacet {
  Point c[3];
  Point n;
  const Point* ref = nullptr;  // first corner off the axis, null when none

  RelativeFacet(const tv::cl_triangle& t, double px, double py) {
    c[0] = Point(t.low_.x - px, t.low_.y - py, t.low_.z);
    c[1] = Point(t.mid_.x - px, t.mid_.y - py, t.mid_.z);
    c[2] = Point(t.high_.x - px, t.high_.y - py, t.high_.z);
    n = Point(t.normal_);
    for (const Point& p : c)
      if (p.x != 0 || p.y != 0) {
        ref = &p;
        break;
      }
  }
};

// Height of the facet at the XY position w (relative to the axis, as the
// facet's corners are), taken from its corners: never beyond their heights,
// whatever the rounding of the facet's normal. NaN when the facet has no
// area seen from above.
double heightFromCorners(const RelativeFacet& f, const Point& w) {
  const Point &a = f.c[0], &b = f.c[1], &c = f.c[2];
  const auto side = [](const Point& p, const Point& q, const Point& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double area = side(a, b, c);
  if (area == 0) return std::numeric_limits<double>::quiet_NaN();
  const double la = std::max(0.0, side(b, c, w) / area);
  const double lb = std::max(0.0, side(c, a, w) / area);
  const double lc = std::max(0.0, side(a, b, w) / area);
  const double sum = la + lb + lc;
  if (!(sum > 0)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(std::max((la * a.z + lb * b.z + lc * c.z) / sum, a.z), c.z);
}

// A disc of radius R with a torus of tube radius c around its rim (c = 0: a
// plain disc; R = 0: a ball or point) lowered onto a facet.
bool dropDiscOnFacet(Point& point, const tv::cl_triangle& t, double R, double c, double o) {
  if (t.IsVertical()) return false;
  const double px = point.x, py = point.y;
  if (t.IsHorizontal()) {
    Point hit;
    const Point lo(t.low_.x - px, t.low_.y - py, t.low_.z);
    const Point mi(t.mid_.x - px, t.mid_.y - py, t.mid_.z);
    const Point hi(t.high_.x - px, t.high_.y - py, t.high_.z);
    if (!segmentTriangleIntersectionPts(lo, mi, hi, Point(0, 0, double(t.low_.z) - 1),
                                        Point(0, 0, double(t.high_.z) + 1), hit))
      return false;
    const double candidate = hit.z + o;
    if (candidate >= point.z) {
      point.z = candidate;
      return true;
    }
    return false;
  }
  const RelativeFacet f(t, px, py);
  Point d;
  if (R > 0) {
    Point dxy(f.n.x, f.n.y, 0);
    if (!dxy.TryMakeUnit()) return false;
    d = dxy * R;
  }
  const Point e = f.n * c;
  if (!f.ref) return false;
  const Point de = d + e;
  const double u = f.n.Dot(*f.ref + de) / f.n.z;
  const Point w(-de.x, -de.y, u - de.z);
  if (!insideXY(w, f.c[0], f.c[1], f.c[2])) return false;
  double candidate = u + o - c;
  // The contact lies on the facet, so no higher than its top. Where the
  // plane through the rounded normal puts it above (a rim on a steep
  // facet's top edge), its height is taken from the corners instead.
  if (!(candidate <= double(t.high_.z) + o + 1e-8)) {
    const double z = heightFromCorners(f, w);
    if (std::isnan(z)) return false;
    candidate = z + de.z + o - c;
  }
  if (candidate > point.z) {
    point.z = candidate;
    return true;
  }
  return false;
}

// A ball of radius R whose usable surface ends at radius L from the axis,
// lowered onto a facet.
bool dropBallOnFacet(Point& point, const tv::cl_triangle& t, double R, double L, double o) {
  if (t.IsVertical()) return false;
  const RelativeFacet f(t, point.x, point.y);
  if (!f.ref) return false;
  const double u = f.n.Dot(*f.ref + f.n * R) / f.n.z;
  double candidate = u + o - R;
  if (point.z > candidate) return false;
  const Point w(-R * f.n.x, -R * f.n.y, u - R * f.n.z);
  if (w.x * w.x + w.y * w.y > L * L) return false;
  if (!insideXY(w, f.c[0], f.c[1], f.c[2])) return false;
  // As for the disc: a contact the rounded plane lifts above the facet's top
  // takes its height from the corners.
  if (!(candidate <= double(t.high_.z) + o + 1e-8)) {
    const double z = heightFromCorners(f, w);
    if (std::isnan(z)) return false;
    candidate = z + R * f.n.z + o - R;
    if (point.z > candidate) return false;
  }
  point.z = candidate;
  return true;
}

// Region codes of a point against an XY box: bit (3 row + column), rows and
// columns 0 below/left, 1 inside, 2 above/right.
inline int regionCode(const Pointf& p, const Point2d& mn, const Point2d& mx) {
  const int col = p.x < mn.x ? 0 : (p.x > mx.x ? 2 : 1);
  const int row = p.y < mn.y ? 0 : (p.y > mx.y ? 2 : 1);
  return 1 << (row * 3 + col);
}

constexpr int kLeftColumn = 1 | 8 | 64;
constexpr int kRightColumn = 4 | 32 | 256;
constexpr int kBottomRow = 1 | 2 | 4;
constexpr int kTopRow = 64 | 128 | 256;

inline bool within(int codes, int set) { return (codes & ~set) == 0; }

// Decides a facet by its lowest corner's code and the other two codes
// together: 1 hit, 0 miss, -1 undecided.
int regionTable(int a, int o) {
  const auto any = [o](std::initializer_list<int> values) {
    for (int v : values)
      if (o == v) return true;
    return false;
  };
  switch (a) {
    case 1:
      if (any({96, 132, 160})) return 1;
      if (within(o, kLeftColumn) || within(o, kBottomRow)) return 0;
      break;
    case 2:
      if (any({96, 264})) return 1;
      if (within(o, kBottomRow)) return 0;
      break;
    case 4:
      if (any({129, 136, 264})) return 1;
      if (within(o, kRightColumn) || within(o, kBottomRow)) return 0;
      break;
    case 8:
      if (any({132, 258})) return 1;
      if (within(o, kLeftColumn)) return 0;
      break;
    case 32:
      if (any({66, 129})) return 1;
      if (within(o, kRightColumn)) return 0;
      break;
    case 64:
      if (any({33, 34, 258})) return 1;
      if (within(o, kLeftColumn) || within(o, kTopRow)) return 0;
      break;
    case 128:
      if (any({12, 33})) return 1;
      if (within(o, kTopRow)) return 0;
      break;
    case 256:
      if (any({10, 12, 66})) return 1;
      if (within(o, kRightColumn) || within(o, kTopRow)) return 0;
      break;
    default:
      break;
  }
  return -1;
}

// Whether the facet's XY triangle and the box share a point, once the region
// codes have left it undecided: no side of the box nor edge of the facet may
// separate them (a box that only touches the facet counts as met, and a hair
// of slack keeps rounding from parting what touches). An edge that only
// crosses one of the box's side lines beyond the box does not make a long,
// thin facet reach into every bucket of its box.
bool triangleMeetsBox(const Pointf& p0, const Pointf& p1, const Pointf& p2, const Point2d& mn,
                      const Point2d& mx) {
  const double x[3] = {p0.x, p1.x, p2.x}, y[3] = {p0.y, p1.y, p2.y};
  if (std::max({x[0], x[1], x[2]}) < mn.x || std::min({x[0], x[1], x[2]}) > mx.x ||
      std::max({y[0], y[1], y[2]}) < mn.y || std::min({y[0], y[1], y[2]}) > mx.y)
    return false;
  const double cx[4] = {mn.x, mx.x, mx.x, mn.x}, cy[4] = {mn.y, mn.y, mx.y, mx.y};
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double nx = -(y[j] - y[i]), ny = x[j] - x[i];
    if (nx == 0 && ny == 0) continue;
    const double own = nx * (x[k] - x[i]) + ny * (y[k] - y[i]);
    if (own == 0) continue;  // no area: the codes and the other edges decide
    const double sign = own > 0 ? 1 : -1;
    const double slack = 1e-9 * (std::fabs(nx) + std::fabs(ny)) *
                         (1 + std::fabs(mn.x) + std::fabs(mn.y) + std::fabs(mx.x) + std::fabs(mx.y));
    bool allOutside = true;
    for (int c = 0; c < 4 && allOutside; ++c)
      allOutside = sign * (nx * (cx[c] - x[i]) + ny * (cy[c] - y[i])) < -slack;
    if (allOutside) return false;
  }
  return true;
}

inline bool pointInBox(const Pointf& p, const Point2d& mn, const Point2d& mx) {
  return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y;
}

}  // namespace

namespace tv {

// ---------------------------------------------------------------------------
// Vertex

bool cl_obj_point::Equals(const cl_object& other) const {
  const cl_obj_point* o = other.AsPoint();
  return o && point_ == o->point_;
}

bool cl_obj_point::IsNear(const Point& p, double distance) const {
  return Point(point_).DistanceSquaredXY(p) <= std::max(distance * distance, 1e-8);
}

bool cl_obj_point::IntersectsBox(const Point2d& min, const Point2d& max) const {
  return pointInBox(point_, min, max);
}

// ---------------------------------------------------------------------------
// Edge

cl_line::cl_line(const Point& first, const Point& second, const Point& normal, double tolerance)
    : cl_object(normal),
      low_(first),
      high_(second),
      length_(static_cast<float>(first.Distance(second))),
      slope_(kVerticalSlope) {
  if (low_.z > high_.z) std::swap(low_, high_);
  direction_ = high_ - low_;
  // Ends that differ only below single precision would leave a zero direction.
  if (length_ == 0 || low_.IsExactlyEqual(high_))
    throw tv::Exception("tv::cl_line::cl_line() length is zero");
  direction_ /= length_;
  // Classified by the stored ends themselves, never by a tolerance on the
  // direction: a cutter beside an edge that leans ever so little touches the
  // edge alone, and a flat bottom crossing an edge that rises ever so little
  // rests where it is highest, not where it comes nearest the axis.
  (void)tolerance;
  if (low_.z == high_.z) flags_ |= kHorizontal;
  if (low_.x == high_.x && low_.y == high_.y) {
    flags_ |= kVertical;
  } else {
    slope_ = direction_.z / std::sqrt(direction_.x * direction_.x + direction_.y * direction_.y);
  }
}

bool cl_line::Equals(const cl_object& other) const {
  const cl_line* o = other.AsLine();
  return o && low_ == o->low_ && high_ == o->high_;
}

bool cl_line::IsNear(const Point& p, double distance) const {
  return distanceToSegment2d(Point2d(low_.x, low_.y), Point2d(high_.x, high_.y),
                             Point2d(p.x, p.y)) <= std::max(distance, 1e-8);
}

bool cl_line::IntersectsBox(const Point2d& min, const Point2d& max) const {
  if (pointInBox(low_, min, max) || pointInBox(high_, min, max)) return true;
  const Point2d a(low_.x, low_.y), b(high_.x, high_.y);
  const Point2d corners[4] = {min, Point2d(max.x, min.y), max, Point2d(min.x, max.y)};
  for (int i = 0; i < 4; ++i) {
    Point2d hit;
    double ua = 0, ub = 0;
    if (lineLineIntersection2d(a, b, corners[i], corners[(i + 1) % 4], hit, &ua, &ub) &&
        ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Facet

cl_triangle::cl_triangle(const Point& p0, const Point& p1, const Point& p2)
    : cl_object(Point()), low_(p0), mid_(p1), high_(p2) {
  if (low_.z > mid_.z) std::swap(low_, mid_);
  if (low_.z > high_.z) std::swap(low_, high_);
  if (mid_.z > high_.z) std::swap(mid_, high_);
  Pointf n = (low_ - mid_).Cross(high_ - mid_);
  n.TryMakeUnit();
  if (n.z < 0) n = Pointf(-n.x, -n.y, -n.z);
  normal_ = n;
  if (isNearlyEqual(normal_.z, 1.0)) {
    flags_ |= kHorizontal;
  } else if (isNearlyEqual(normal_.z, 0.0)) {
    flags_ |= kVertical;
  } else if (std::fabs(double(low_.z) - double(high_.z)) < 1e-8) {
    flags_ |= kHorizontal;
    normal_ = Pointf(0, 0, 1);
  }
}

bool cl_triangle::Equals(const cl_object& other) const {
  const cl_triangle* o = other.AsTriangle();
  return o && low_ == o->low_ && mid_ == o->mid_ && high_ == o->high_;
}

bool cl_triangle::IsNear(const Point& p, double distance) const {
  const Point2d a(low_.x, low_.y), b(mid_.x, mid_.y), c(high_.x, high_.y), q(p.x, p.y);
  const double limit = std::max(1e-8, distance * distance);
  if (distanceSquaredToSegment2d(a, b, q) <= limit || distanceSquaredToSegment2d(b, c, q) <= limit ||
      distanceSquaredToSegment2d(c, a, q) <= limit)
    return true;
  const double h = (a - c).Cross(q - c);
  const double l = (b - a).Cross(q - a);
  if (h != 0 && l != 0 && ((h < 0) != (l < 0))) return false;
  const double cz = (c - b).Cross(q - b);
  return cz == 0 || ((cz < 0) == (h + l <= 0));
}

bool cl_triangle::IntersectsBox(const Point2d& min, const Point2d& max) const {
  const int a = regionCode(low_, min, max);
  const int b = regionCode(mid_, min, max);
  const int c = regionCode(high_, min, max);
  for (int pair : {a | b, a | c, b | c})
    if ((pair & 16) || pair == 40 || pair == 130) return true;
  const int decided = regionTable(a, b | c);
  if (decided >= 0) return decided == 1;
  return triangleMeetsBox(low_, mid_, high_, min, max);
}

}  // namespace tv

// ---------------------------------------------------------------------------
// Cutter

drop_cutter::drop_cutter(double A, double B, double C, double D, double E, double F) {
  A = std::max(A, B);
  if (D <= 0 && A != B) {
    reportAssertion("ERROR in drop_cutter() Flute Length <= 0");
    D = 1.0;
  }
  C = std::min(C, B);
  shaftRadius_ = std::max(E, A);
  topRadius_ = A;
  cornerRadius_ = C;
  fluteLength_ = D;
  radialOffset_ = F;
  // Flank angle from the tip radius up to the top radius at the flute length.
  // An untapered flank is vertical whatever the flute length (atan2 of a zero
  // or negative length would tilt it).
  const double th = A == B ? kPi / 2 : std::atan2(D, A - B);
  flatRadius_ = std::max(0.0, B - C);
  tangentRadius_ = flatRadius_ + C * std::sin(th);
  cornerRadiusSq_ = C * C;
  flankHeight_ = D - C * (1 - std::cos(th));
  tangentHeight_ = C - C * std::cos(th);
  if (C > 0 && B != A) {
    // Tapered with a corner (a ball or a bull nose): the flank is the tangent
    // from the flute-top point to the corner arc, centred C above the tip at
    // the flat's edge. The top point lies no nearer the centre than C.
    const double x = A - flatRadius_;
    const double P = std::sqrt(x * x + (D - C) * (D - C));
    const double T = std::sqrt(std::max(0.0, P * P - C * C));
    const double phi = kPi - std::atan2(x, D - C) - std::atan2(T, C);
    tangentHeight_ = C * (1 - std::cos(phi));
    flankHeight_ = D - tangentHeight_;
    tangentRadius_ = flatRadius_ + C * std::sin(phi);
  }
  fluteLength_ = flankHeight_ + tangentHeight_;
  tapered_ = !isNearlyEqual(th, kPi / 2);
  hasCorner_ = !isNearlyEqual(C, 0);
}

bool drop_cutter::Equals(const drop_cutter& o) const {
  return shaftRadius_ == o.shaftRadius_ && topRadius_ == o.topRadius_ &&
         cornerRadius_ == o.cornerRadius_ && cornerRadiusSq_ == o.cornerRadiusSq_ &&
         fluteLength_ == o.fluteLength_ && radialOffset_ == o.radialOffset_ &&
         flatRadius_ == o.flatRadius_ && tangentRadius_ == o.tangentRadius_ &&
         flankHeight_ == o.flankHeight_ && tangentHeight_ == o.tangentHeight_ &&
         tapered_ == o.tapered_ && hasCorner_ == o.hasCorner_;
}

double drop_cutter::GrazeMargin(double x, double y) const {
  if (tapered_) return 0;
  // An object within the cutter's reach and the point itself each stand
  // within half a step of a float (6e-8 of their coordinates) of where they
  // were meant: twice that, on coordinates no larger than the point's and the
  // reach together.
  const double margin = 2.5e-7 * (1 + std::fabs(x) + std::fabs(y) + GetMaxRadius());
  return GetRadius() > 4 * margin ? margin : 0;
}

drop_cutter drop_cutter::Thinned(double margin) const {
  // The flat bottom comes in by the margin and the corner with it; where the
  // flat is narrower than that, the corner shrinks to the rest about the
  // cutter's lowest point (a ball's tip), as the constructor caps it.
  const double radius = GetRadius() - margin;
  const double shaft = shaftRadius_ > topRadius_ ? shaftRadius_ - margin : radius;
  return drop_cutter(radius, radius, cornerRadius_, fluteLength_, shaft, radialOffset_);
}

int drop_cutter::DropOnObject(Point& point, const tv::cl_object& object, Pointf* normal) const {
  if (const tv::cl_triangle* t = object.AsTriangle())
    return DropOnTriangle(point, *t, normal) ? 3 : 0;
  if (const tv::cl_obj_point* p = object.AsPoint()) {
    if (!DropOnPoint(point, Point(p->point_), nullptr)) return 0;
    mergeNormal(normal, p->normal_);
    return 1;
  }
  if (const tv::cl_line* l = object.AsLine()) return DropOnLine(point, *l, normal) ? 2 : 0;
  return 0;
}

bool drop_cutter::ProfileAt(double d, double& height) const {
  if (d <= flatRadius_) {
    height = 0;
  } else if (d <= tangentRadius_) {
    const double x = d - flatRadius_;
    height = cornerRadius_ - std::sqrt(cornerRadiusSq_ - x * x);
  } else if (d <= topRadius_ && tapered_) {
    height = tangentHeight_ + flankHeight_ * (d - tangentRadius_) / (topRadius_ - tangentRadius_);
  } else if (shaftRadius_ > topRadius_ && d <= shaftRadius_) {
    height = fluteLength_;
  } else {
    return false;
  }
  return true;
}

bool drop_cutter::DropOnPoint(Point& point, const Point& vertex, Pointf*) const {
  double height;
  if (!ProfileAt(std::sqrt(point.DistanceSquaredXY(vertex)), height)) return false;
  const double candidate = vertex.z + radialOffset_ - height;
  if (candidate > point.z) {
    point.z = candidate;
    return true;
  }
  return false;
}

bool drop_cutter::DropOnLine(Point& point, const tv::cl_line& line, Pointf* normal) const {
  const double lowZ = line.low_.z, highZ = line.high_.z;
  if (point.z > highZ + radialOffset_) return false;
  // Ends one above the other: no point of the edge holds the cutter higher
  // than its top end does, and that end is a vertex of its own.
  if (line.IsVertical()) return false;

  // The edge seen from the axis, worked out from the stored ends alone: the
  // single-precision direction and slope lose the lean of a nearly vertical
  // edge and the rise of a nearly level one. `run` is the edge's length seen
  // from above, `foot` how far along it (from the low end) lies the point of
  // its line nearest the axis, and `a` how far that point is from the axis.
  const double lx = double(line.low_.x) - point.x, ly = double(line.low_.y) - point.y;
  const double dx = double(line.high_.x) - double(line.low_.x);
  const double dy = double(line.high_.y) - double(line.low_.y);
  const double run = std::sqrt(dx * dx + dy * dy);
  if (!(run > 0)) return false;
  const double ux = dx / run, uy = dy / run;
  const double foot = -(lx * ux + ly * uy);
  const double a = std::fabs(lx * uy - ly * ux);
  // An edge exactly the cutter's reach away touches its rim.
  if (!(a <= shaftRadius_)) return false;

  if (line.IsHorizontal()) {
    // A level edge is highest under the cutter where it comes nearest the
    // axis, at the distance `a` worked out above (its foot's position taken
    // again would round a rim contact away).
    if (foot < 0 || foot > run) return false;
    double height;
    if (!ProfileAt(a, height)) return false;
    const double candidate = lowZ + radialOffset_ - height;
    if (!(candidate > point.z)) return false;
    point.z = candidate;
    mergeNormal(normal, line.normal_);
    return true;
  }

  const double rise = highZ - lowZ;
  const double length = std::sqrt(run * run + rise * rise);
  const double a2 = a * a;
  bool raised = false;
  // A contact s along the edge beyond the foot (towards the high end), seen
  // from above, if it lies on the edge, holds the tip at the edge's height
  // there less the cutter's profile height `drop` at that contact. Each case
  // below is a true contact of the cutter, so the highest of them is the
  // answer wherever the best contact lies inside the edge; one beyond an end
  // is that end's vertex.
  const auto take = [&](double s, double drop) {
    const double q = foot + s;
    if (!(q >= 0 && q <= run)) return;
    const double candidate = lowZ + rise * (q / run) - drop + radialOffset_;
    if (candidate > point.z) {
      point.z = candidate;
      raised = true;
    }
  };

  // Flat bottom: the rim of the disc, where the rising edge is highest.
  if (flatRadius_ > 0 && a <= flatRadius_) take(std::sqrt(flatRadius_ * flatRadius_ - a2), 0);

  // The tangent circle where the corner meets the flank.
  if (hasCorner_ && tangentRadius_ >= a && cornerRadius_ > 0)
    take(std::sqrt(tangentRadius_ * tangentRadius_ - a2), tangentHeight_);
  if (hasCorner_ && tangentRadius_ > a) {
    if (flatRadius_ != 0) {
      // Bull nose: bisect for the point of the torus whose slope along the
      // edge equals the edge's slope.
      const double m = rise / run;
      double lo_s = a < flatRadius_ ? std::sqrt(flatRadius_ * flatRadius_ - a2) : 0;
      const double outer = flatRadius_ + cornerRadius_;
      double hi_s = std::sqrt(outer * outer - a2);
      double s = (lo_s + hi_s) / 2;
      // The contact lies between lo_s and hi_s, where the edge is no higher
      // than at hi_s (nor than its top) and the corner no lower than at
      // lo_s: when even that cannot raise the point, the search is spared.
      const auto cannotRaise = [&](double lo, double hi) {
        const double r = std::sqrt(lo * lo + a2) - flatRadius_;
        const double least = r > 0 ? cornerRadius_ - std::sqrt(std::max(0.0, cornerRadiusSq_ - r * r)) : 0;
        const double edge = std::min(lowZ + rise * ((foot + hi) / run), highZ);
        return edge - least + radialOffset_ + 1e-9 < point.z;
      };
      bool spared = cannotRaise(lo_s, hi_s);
      for (int i = 0; i < 32 && !spared; ++i) {
        const double r2 = s * s + a2, r = std::sqrt(r2);
        const double g = std::fabs(s * (flatRadius_ - r)) /
                         std::sqrt(cornerRadiusSq_ * r2 - r2 * (r - flatRadius_) * (r - flatRadius_));
        if (std::fabs(g - m) < 1e-8) break;
        if (g < m) lo_s = s;
        if (g > m) hi_s = s;
        s = (lo_s + hi_s) / 2;
        if ((i & 3) == 3) spared = cannotRaise(lo_s, hi_s);
      }
      if (!spared) {
        const double r2 = s * s + a2;
        const double up = std::sqrt(2 * flatRadius_ * std::sqrt(r2) -
                                    (r2 + flatRadius_ * flatRadius_ - cornerRadiusSq_));
        take(s, cornerRadius_ - up);
      }
    } else {
      // Ball: its centre stands where the axis is the corner radius from the
      // edge's line. Across the edge the centre is w from the line seen in the
      // edge's vertical plane; the contact lies w rise / length beyond the
      // foot, and the centre w run / length above it.
      const double inner = cornerRadiusSq_ - a2;
      if (inner > 0) {
        const double w = std::sqrt(inner);
        take(w * rise / length, cornerRadius_ - w * run / length);
      }
    }
  }

  if (tapered_ && topRadius_ > a) {
    // Flank cone: height fluteLength_ - k (topRadius_ - r); contact where its
    // slope along the edge, k s / r, equals the edge's, rise / run. Edges as
    // steep as the flank or steeper meet the rim at the top instead.
    const double k = flankHeight_ / (topRadius_ - tangentRadius_);
    const double across = (k * run) * (k * run) - rise * rise;
    if (across > 0) {
      const double root = std::sqrt(across);
      const double s = a * rise / root;
      const double kr = a * k * k * run / root;
      const double r2 = a2 + s * s;
      // On a pointed cutter the contact may be the point itself.
      if (r2 >= tangentRadius_ * tangentRadius_ && r2 < topRadius_ * topRadius_)
        take(s, kr - k * topRadius_ + fluteLength_);
    }
  }

  // Rim at the top of a tapered cutter's flutes: an edge steeper than the
  // flank meets the cutter there (as a facet does).
  if (tapered_ && topRadius_ >= a) take(std::sqrt(topRadius_ * topRadius_ - a2), fluteLength_);

  // Underside of a shank wider than the flutes.
  if (shaftRadius_ > topRadius_ && shaftRadius_ >= a)
    take(std::sqrt(shaftRadius_ * shaftRadius_ - a2), fluteLength_);

  if (raised) mergeNormal(normal, line.normal_);
  return raised;
}

bool drop_cutter::DropOnTriangle(Point& point, const tv::cl_triangle& triangle, Pointf* normal,
                                 bool spareLow) const {
  bool raised = false;
  if (flatRadius_ > 0) {
    raised |= dropDiscOnFacet(point, triangle, flatRadius_, cornerRadius_, radialOffset_);
  } else if (hasCorner_) {
    raised |= dropBallOnFacet(point, triangle, cornerRadius_, tangentRadius_, radialOffset_);
  } else {
    // A pointed tip (V cutter): its point can rest inside the facet.
    raised |= dropDiscOnFacet(point, triangle, 0, 0, radialOffset_);
  }
  // A disc's contact lies on the facet (or takes its height from the
  // corners), so it holds the tip no higher than the facet's top plus the
  // disc's offset; the margin covers the level facet's intersection.
  const bool shank = shaftRadius_ > topRadius_;
  if ((tapered_ || shank) &&
      !(spareLow && double(triangle.high_.z) + radialOffset_ - fluteLength_ + 1e-6 < point.z)) {
    if (tapered_) raised |= dropDiscOnFacet(point, triangle, topRadius_, 0, radialOffset_ - fluteLength_);
    if (shank) raised |= dropDiscOnFacet(point, triangle, shaftRadius_, 0, radialOffset_ - fluteLength_);
  }
  if (raised && normal) *normal = triangle.normal_;
  return raised;
}

bool drop_cutter::DropOnSegment(Point& point, const Point& p0, const Point& p1,
                                double tolerance) const {
  try {
    const tv::cl_line line(p0, p1, Point(0, 0, 1), tolerance);
    return DropOnLine(point, line, nullptr);
  } catch (...) {
    return false;
  }
}

bool drop_cutter::DropOnTrianglePoints(Point& point, const Point& p0, const Point& p1,
                                       const Point& p2) const {
  const tv::cl_triangle triangle(p0, p1, p2);
  Pointf normal(0, 0, 1);
  return DropOnTriangle(point, triangle, &normal);
}

double scallopStep(double h, double r) {
  if (h > r) return 2 * r;
  const double q = 8 * h * r - 4 * h * h;
  if (q < 0) return 2 * r;
  const double step = std::sqrt(q);
  return step <= 2 * r ? step : 2 * r;
}

double drop_cutter::StepoverForScallop(double h) const {
  if (h <= 0) h = 0.001;
  // The tip: a flat bottom counts as a ball of its radius, a corner by the
  // larger of its radius and the flat's.
  const double r = hasCorner_ ? std::max(cornerRadius_, flatRadius_) : flatRadius_;
  double step = scallopStep(h, r);
  if (tangentRadius_ > 0) step = std::min(step, scallopStep(h, tangentRadius_));
  // A tapered cutter whose tip stays below the cusp: the cusp stands on the
  // flanks of neighbouring passes, which meet h above level ground where each
  // is as wide as the cutter is at that height; sloping ground (less steep
  // than the flank) leaves lower cusps between the same passes. A flat tip
  // counts so only where it is narrower than the step it gives itself: a
  // wide flat bottom leaves its own steps on sloping ground.
  if (tapered_ && topRadius_ > tangentRadius_ && h > tangentHeight_ &&
      (hasCorner_ || !(step < 2 * tangentRadius_))) {
    const double k = flankHeight_ / (topRadius_ - tangentRadius_);  // rise per unit of radius
    const double width = tangentRadius_ + (h - tangentHeight_) / k;
    step = 2 * std::min(width, topRadius_);
  }
  if (step <= 0) step = h;
  return step;
}
