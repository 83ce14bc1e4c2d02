// Entity readers of CDxfReader for the curves: CIRCLE, ARC, ELLIPSE, SPLINE,
// POLYLINE and LWPOLYLINE, flattened into polylines of straight segments.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "DxfCurves.h"
#include "tolvane/DxfReader.h"

namespace {

// The full turn used wherever angles are converted or sampled.
constexpr double kFullTurn = 6.28318530718;
// Flag of a VERTEX that is a control point of a spline-fit polyline's frame.
constexpr int kSplineFrameVertex = 16;
// Fewest points of a whole circle or ellipse (four chords), and of an arc
// (its ends and its middle).
constexpr int kClosedCurvePoints = 5;
constexpr int kArcPoints = 3;
// A sweep this far (radians) above a whole number of turns is a full turn
// written rounded up, as 6.28318531 for 2 pi.
constexpr double kTurnSlack = 1e-4;

bool isGroup(const DxfGroup& g, int code, const char* text) {
  return g.code == code && g.text == text;
}

DxfGroup popFront(DxfGroups& groups) {
  DxfGroup g = std::move(groups.front());
  groups.pop_front();
  return g;
}

// A point count from a double that may be huge or NaN: at most the cap.
int boundedCount(double count, int minimum) {
  if (std::isnan(count) || count < minimum) return minimum;
  if (count > kMaxCurvePoints) return kMaxCurvePoints;
  return static_cast<int>(count);
}

// The angle a chord may span on an arc of the radius and stray no more than
// `deviation` from it (its sagitta, r (1 - cos(angle / 2))): 4 asin(sqrt(d / 2r)),
// a form that keeps its digits when the radius is many times the deviation.
double chordStep(double radius, double deviation) {
  return 4 * std::asin(std::sqrt(std::min(1.0, deviation / (2 * radius))));
}

double ratioOrZero(double numerator, double denominator) {
  if (numerator == 0 || denominator == 0) return 0;
  return numerator / denominator;
}

// Basis values of the given degree at u, computed only over the window of
// indices that can be non-zero: values[t] is N_(lo + t). Equal, value for value,
// to the full Cox-de Boor recursion, whose other entries are all 0. False when
// every value is 0.
bool basisWindow(double u, int degree, const std::vector<double>& knots, bool sorted,
                 std::vector<double>& values, int& lo) {
  const int m = static_cast<int>(knots.size());
  values.clear();
  if (m < 2 || degree < 0) return false;
  int hi = -1;
  lo = -1;
  if (sorted) {
    // The one interval k_i <= u < k_(i+1).
    const auto bound = std::upper_bound(knots.begin(), knots.end(), u);
    const int j = static_cast<int>(bound - knots.begin());
    if (j >= 1 && j <= m - 1) {
      lo = hi = j - 1;
      values.push_back(1.0);
    }
  } else {
    for (int i = 0; i + 1 < m; ++i) {
      if (knots[i] <= u && u < knots[i + 1]) {
        if (lo < 0) lo = i;
        hi = i;
      }
    }
    if (lo >= 0) {
      values.assign(static_cast<size_t>(hi - lo + 1), 0.0);
      for (int i = lo; i <= hi; ++i)
        if (knots[i] <= u && u < knots[i + 1]) values[i - lo] = 1.0;
    }
  }
  if (lo < 0) return false;

  std::vector<double> next;
  for (int d = 1; d <= degree; ++d) {
    const int newLo = std::max(0, lo - 1);
    const int newHi = std::min(hi, m - d - 2);
    if (newLo > newHi) {
      values.clear();
      return false;
    }
    next.assign(static_cast<size_t>(newHi - newLo + 1), 0.0);
    for (int i = newLo; i <= newHi; ++i) {
      const double mi = (i >= lo && i <= hi) ? values[i - lo] : 0.0;
      const double mi1 = (i + 1 >= lo && i + 1 <= hi) ? values[i + 1 - lo] : 0.0;
      if (mi == 0 && mi1 == 0) continue;
      const double alpha = ratioOrZero(u - knots[i], knots[i + d] - knots[i]);
      const double beta = ratioOrZero(knots[i + d + 1] - u, knots[i + d + 1] - knots[i + 1]);
      next[i - newLo] = alpha * mi + beta * mi1;
    }
    values.swap(next);
    lo = newLo;
    hi = newHi;
  }
  return true;
}

bool knotsSorted(const std::vector<double>& knots) {
  for (size_t i = 1; i < knots.size(); ++i)
    if (!(knots[i] >= knots[i - 1])) return false;
  return true;
}

// An entity's own coordinate system, from its extrusion direction (210, 220,
// 230). Without one, with one of no length or with one along +z (the world's
// own system), points stay as they are.
struct ObjectAxes {
  bool given = false;
  Point normal{0, 0, 1};  // as read
  Point ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};

  void SetNormal(const Point& n) {
    normal = n;
    const double length = n.Length();
    given = std::isfinite(length) && length > 0 && !(n.x == 0 && n.y == 0 && n.z > 0);
    if (!given) return;
    const auto axes = arbitraryAxis(n);
    ax = axes.first;
    ay = axes.second;
    az = n * (1 / length);
  }
  Point ToWorld(const Point& p) const { return given ? ax * p.x + ay * p.y + az * p.z : p; }
};

ObjectAxes readObjectAxes(const DxfGroups& groups) {
  ObjectAxes axes;
  double nx = 0, ny = 0, nz = 1;
  if (findGroupValue(groups, 210, nx) & findGroupValue(groups, 220, ny) &
      findGroupValue(groups, 230, nz))
    axes.SetNormal(Point(nx, ny, nz));
  return axes;
}

// A sweep that is negative or more than one turn, reduced to at most one turn
// going counter-clockwise from the start (angles repeat every turn); a whole
// number of turns, or one no more than `slack` above it, is one turn. `start`
// is reduced with it.
void reduceSweep(double& start, double& sweep, double turn, double slack) {
  if (sweep >= 0 && sweep <= turn) return;
  sweep = std::fmod(sweep, turn);
  if (sweep < 0) sweep += turn;
  if (sweep <= slack) sweep = turn;
  start = std::fmod(start, turn);
}

// Points (ends included) that keep every chord of a sweep (radians) on a
// circle of the radius within `deviation` of it: at least `fewest`. An
// ellipse sampled evenly in its parameter is the circle of its major radius
// squeezed across, so its chords keep within the same bound.
int curveSamples(double sweep, double radius, double deviation, int fewest) {
  double needed = 0;
  if (radius > deviation && sweep != 0) needed = std::ceil(std::fabs(sweep) / chordStep(radius, deviation)) + 1;
  return boundedCount(needed, fewest);
}

bool pointFromWindow(const std::vector<double>& values, int lo, const std::vector<double>& weights,
                     const std::vector<double>& xs, const std::vector<double>& ys, double& x,
                     double& y) {
  double sw = 0, sx = 0, sy = 0;
  const int count = static_cast<int>(std::min(xs.size(), ys.size()));
  for (size_t t = 0; t < values.size(); ++t) {
    const int j = lo + static_cast<int>(t);
    if (j < 0 || j >= count) continue;
    const double w = (static_cast<size_t>(j) < weights.size() ? weights[j] : 1.0) * values[t];
    sw += w;
    sx += w * xs[j];
    sy += w * ys[j];
  }
  if (sw == 0) return false;
  x = sx / sw;
  y = sy / sw;
  return std::isfinite(x) && std::isfinite(y);
}

// A spline point in homogeneous form: the position times the weight, and the weight.
struct Homogeneous {
  double x = 0, y = 0, w = 0;
};

Homogeneous mix(const Homogeneous& a, const Homogeneous& b, double t) {
  // Written so that t = 0 and t = 1 give a and b exactly.
  const double s = 1 - t;
  return {s * a.x + t * b.x, s * a.y + t * b.y, s * a.w + t * b.w};
}

// One polynomial piece of a spline in Bezier form (degree + 1 homogeneous
// control points): the curve starts on the first and ends on the last.
struct BezierPiece {
  std::array<Homogeneous, CDxfReader::kMaxSplineDegree + 1> points;
  size_t degree = 0;

  const Homogeneous& Start() const { return points[0]; }
  const Homogeneous& End() const { return points[degree]; }

  // The pieces before and after t (de Casteljau).
  void Split(double t, BezierPiece& left, BezierPiece& right) const {
    BezierPiece work = *this;
    left.degree = right.degree = degree;
    for (size_t r = 0; r <= degree; ++r) {
      left.points[r] = work.points[0];
      right.points[degree - r] = work.points[degree - r];
      for (size_t j = 0; j + r < degree; ++j) work.points[j] = mix(work.points[j], work.points[j + 1], t);
    }
  }
};

// The Bezier form of the span k_i..k_(i+1) (k_i < k_(i+1)) of a spline of
// degree p: control points j = 0..p are the blossom of the curve at p - j
// arguments k_i and j arguments k_(i+1), each found by de Boor's steps over
// the p + 1 control points that carry the span, P_(i-p)..P_i.
BezierPiece spanPiece(size_t i, size_t p, const std::vector<double>& knots, const std::vector<Homogeneous>& ctrl) {
  BezierPiece piece;
  piece.degree = p;
  const size_t base = i - p;
  std::array<Homogeneous, CDxfReader::kMaxSplineDegree + 1> d;
  for (size_t j = 0; j <= p; ++j) {
    std::copy(ctrl.begin() + static_cast<std::ptrdiff_t>(base), ctrl.begin() + static_cast<std::ptrdiff_t>(i + 1),
              d.begin());
    for (size_t r = 1; r <= p; ++r) {
      const double u = r + j <= p ? knots[i] : knots[i + 1];
      for (size_t t = p; t >= r; --t) {
        // The knots span k_i..k_(i+1) at least: never the same.
        const double lo = knots[base + t], hi = knots[i + 1 + t - r];
        d[t] = mix(d[t - 1], d[t], (u - lo) / (hi - lo));
      }
    }
    piece.points[j] = d[p];
  }
  return piece;
}

// Flattens Bezier pieces into points, each piece split until it lies within
// the tolerance of its chord.
class PieceFlattener {
public:
  // `reach`: how far from the origin the curve can go where its weights are
  // all of one sign (it then lies in the hull of its control points).
  PieceFlattener(double tolerance, double reach, CPolyline& out, const std::function<bool(size_t)>& spend)
      : m_tolerance(tolerance), m_reach(reach), m_out(out), m_spend(spend) {}

  // Adds the piece's start (a new point only for the first piece, or where
  // the spline jumps at a knot), then points up to its end.
  bool Add(const BezierPiece& piece) {
    Point start;
    if (project(piece.Start(), start)) Emit(start);
    Flatten(piece);
    return Charge(0);
  }
  bool Ok() const { return m_ok; }

private:
  // Shortest step (a share of the piece's parameter range): far below the
  // tolerance of any drawing. With it and the drawing's point budget, no
  // input is split without end.
  static constexpr double kLeastStep = 0x1p-40;
  // Shortest step where the weights are not all of one sign: where they cross
  // 0 the curve runs out to infinity, and no step makes it flat.
  static constexpr double kLeastUnboundedStep = 0x1p-12;
  // Points charged to the budget at a time.
  static constexpr size_t kChargeStep = 4096;

  static bool project(const Homogeneous& h, Point& p) {
    if (h.w == 0) return false;
    p = Point(h.x / h.w, h.y / h.w, 0);
    return std::isfinite(p.x) && std::isfinite(p.y);
  }

  // Adds a point unless it repeats the last one exactly.
  void Emit(const Point& p) {
    if (m_out.Size() > 0 && m_out.Last().IsExactlyEqual(p)) return;
    m_out.Add(p);
    ++m_pending;
  }

  bool Charge(size_t atLeast) {
    if (!m_ok || m_pending < atLeast) return m_ok;
    m_ok = m_spend(m_pending);
    m_pending = 0;
    return m_ok;
  }

  // A bound on how far the piece strays from its chord: infinite when it
  // cannot be bounded (weights of both signs, or numbers out of range).
  double Deviation(const BezierPiece& piece) const {
    const size_t p = piece.degree;
    if (p <= 1) return 0;
    bool positive = true, negative = true;
    std::array<Point, CDxfReader::kMaxSplineDegree + 1> q;
    for (size_t j = 0; j <= p; ++j) {
      const double w = piece.points[j].w;
      positive = positive && w > 0;
      negative = negative && w < 0;
      // Beyond the reach of the control points only weights of both signs
      // take the curve, towards infinity.
      if (!project(piece.points[j], q[j]) || std::fabs(q[j].x) > m_reach || std::fabs(q[j].y) > m_reach)
        return std::numeric_limits<double>::infinity();
    }
    if (!positive && !negative) return std::numeric_limits<double>::infinity();
    // With weights of one sign the curve lies in the hull of its control
    // points: within the farthest of them from the chord.
    const Point a = q[0], b = q[p];
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    double hull = 0, across = 0, interiorWeight = 0;
    bool alongChord = length > 0;
    for (size_t j = 1; j < p; ++j) {
      const Point& c = q[j];
      const double ex = c.x - a.x, ey = c.y - a.y;
      interiorWeight = std::max(interiorWeight, std::fabs(piece.points[j].w));
      if (!(length > 0)) {
        hull = std::max(hull, std::hypot(ex, ey));
        continue;
      }
      const double along = (ex * dx + ey * dy) / length;
      const double side = std::fabs(ex * dy - ey * dx) / length;
      across = std::max(across, side);
      if (along < 0)
        hull = std::max(hull, std::hypot(ex, ey));
      else if (along > length)
        hull = std::max(hull, std::hypot(c.x - b.x, c.y - b.y));
      else
        hull = std::max(hull, side);
      alongChord = alongChord && along >= 0 && along <= length;
    }
    if (!alongChord) return std::isnan(hull) ? std::numeric_limits<double>::infinity() : hull;
    // Where the curve stays between the chord's ends its distance from the
    // chord is the weighted mean of the control points' distances, in which
    // the two ends (distance 0) together carry a share of at least
    // s0 = 2^(1-p) of the basis, each end at its own weight.
    const double s0 = std::ldexp(1.0, 1 - static_cast<int>(p));
    const double endWeight = std::min(std::fabs(piece.Start().w), std::fabs(piece.End().w));
    const double inner = interiorWeight * (1 - s0);
    const double bound = across * inner / (inner + endWeight * s0);
    return std::isnan(bound) ? std::numeric_limits<double>::infinity() : bound;
  }

  // Walks the piece from its start, each step the longest the tolerance
  // allows: a step's distance from its chord grows with the square of its
  // length, which sets the next step from the last one; a step found too
  // long is shortened and tried again.
  void Flatten(const BezierPiece& piece) {
    const double whole = Deviation(piece);
    double step = whole <= m_tolerance ? 1.0 : nextStep(1.0, whole);
    double t = 0;
    BezierPiece head, rest, sub;
    while (m_ok && t < 1) {
      const double end = step >= 1 - t ? 1.0 : t + step;
      piece.Split(end, head, rest);
      head.Split(t / end, rest, sub);
      const double deviation = Deviation(sub);
      const bool bounded = deviation <= std::numeric_limits<double>::max();
      const double least = bounded ? kLeastStep : kLeastUnboundedStep;
      if (deviation > m_tolerance && step > least) {
        step = std::max(least, bounded ? std::min(0.9 * step, nextStep(step, deviation)) : step / 2);
        continue;
      }
      Point p;
      if (project(sub.End(), p)) Emit(p);
      Charge(kChargeStep);
      t = end;
      // A step that stays too far from its chord at the least length runs
      // out towards infinity (the weights near 0): no step makes it flat, and
      // the walk goes on past it in steps as where the weights change sign.
      if (deviation > m_tolerance)
        step = std::max(step, kLeastUnboundedStep);
      else
        step = std::max(kLeastStep, nextStep(step, deviation));
    }
  }

  // The step that would stray by about 90 % of the tolerance, from one that
  // strayed `deviation`: at most twice as long, at least a fifth.
  double nextStep(double step, double deviation) const {
    const double grow = deviation > 0 ? 0.95 * std::sqrt(m_tolerance / deviation) : 2.0;
    return step * std::clamp(grow, 0.2, 2.0);
  }

  double m_tolerance;
  double m_reach;
  CPolyline& m_out;
  const std::function<bool(size_t)>& m_spend;
  size_t m_pending = 0;
  bool m_ok = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

void appendBulgeArc(CPolyline& polyline, const Point& from, const Point& to, double bulge,
                    double tolerance) {
  if (bulge == 0 || !std::isfinite(bulge)) return;
  const double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
  const double c = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  // Coincident ends have no arc through them (and no centre to divide by).
  if (!(c > 0) || !std::isfinite(c)) return;
  // The bulge is the arc's height over half the chord: an arc that lies within
  // the tolerance of its chord stays the chord, however large its radius.
  if (std::fabs(bulge) * c / 2 <= tolerance) return;
  const double theta = 4 * std::atan(bulge);
  const double radius = std::fabs((c / 2) / std::sin(theta / 2));
  // Rounding can leave R^2 - c^2/4 a hair below 0 for a half circle.
  double h = std::sqrt(std::max(0.0, radius * radius - c * c / 4));
  const bool negative = theta < 0;
  const bool large = std::fabs(bulge) > 1;
  if (negative || large) h = -h;
  if (negative && large) h = -h;
  const double cx = (x0 + x1) / 2 - h * (y1 - y0) / c;
  const double cy = (y0 + y1) / 2 + h * (x1 - x0) / c;
  int n = 20;
  if (radius > tolerance)
    n = boundedCount(std::floor(std::fabs(theta) / chordStep(radius, tolerance) + 0.5), 0);
  // Each point is the start turned about the centre, taken as the start plus
  // its move: far from a flat arc's distant centre the sum keeps its digits.
  const double vx = x0 - cx, vy = y0 - cy;
  for (int k = 1; k <= n; ++k) {
    const double a = k * theta / (n + 1);
    const double s = std::sin(a / 2);
    const double cm1 = -2 * s * s;  // cos a - 1
    const double sa = std::sin(a);
    polyline.Add(x0 + cm1 * vx - sa * vy, y0 + sa * vx + cm1 * vy, from.z);
  }
}

std::pair<Point, Point> arbitraryAxis(const Point& normal) {
  Point ax;
  if (std::fabs(normal.x) < 1.0 / 64 && std::fabs(normal.y) < 1.0 / 64)
    ax = Point(0, 1, 0).Cross(normal);
  else
    ax = Point(0, 0, 1).Cross(normal);
  ax.TryMakeUnit();
  Point ay = normal.Cross(ax);
  ay.TryMakeUnit();
  return {ax, ay};
}

std::vector<double> splineBasis(double u, int degree, const std::vector<double>& knots) {
  std::vector<double> basis(knots.size(), 0.0);
  std::vector<double> values;
  int lo = 0;
  if (basisWindow(u, degree, knots, knotsSorted(knots), values, lo))
    for (size_t t = 0; t < values.size(); ++t) basis[lo + t] = values[t];
  return basis;
}

bool splinePoint(double u, int degree, const std::vector<double>& knots,
                 const std::vector<double>& weights, const std::vector<double>& xs,
                 const std::vector<double>& ys, double& x, double& y) {
  std::vector<double> values;
  int lo = 0;
  if (!basisWindow(u, degree, knots, knotsSorted(knots), values, lo)) return false;
  return pointFromWindow(values, lo, weights, xs, ys, x, y);
}

bool flattenSpline(int degree, const std::vector<double>& knots, const std::vector<double>& weights,
                   const std::vector<double>& xs, const std::vector<double>& ys, double tolerance,
                   CPolyline& out, const std::function<bool(size_t)>& spend) {
  if (degree < 0 || degree > CDxfReader::kMaxSplineDegree) return true;
  const size_t p = static_cast<size_t>(degree);
  const size_t controls = std::min(xs.size(), ys.size());
  if (controls <= p || knots.size() != controls + p + 1) return true;
  std::vector<Homogeneous> ctrl(controls);
  double extent = 0;
  for (size_t j = 0; j < controls; ++j) {
    const double w = j < weights.size() ? weights[j] : 1.0;
    ctrl[j] = {xs[j] * w, ys[j] * w, w};
    if (std::isfinite(xs[j])) extent = std::max(extent, std::fabs(xs[j]));
    if (std::isfinite(ys[j])) extent = std::max(extent, std::fabs(ys[j]));
  }
  // A billionth of the drawing's extent: far finer than any machine cuts, and
  // it keeps the points of a tolerance of 0 (or less) bounded.
  const double floor = 1e-9 * std::max(extent, 1.0);
  // Where the weights keep the curve in the hull of its control points, its
  // pieces are bounded; beyond 1e150 the bounds' sums would overflow.
  const double reach = std::min(2 * extent + 1, 1e150);
  PieceFlattener flattener(tolerance >= floor ? tolerance : floor, reach, out, spend);
  // Every non-empty span of the defined range k_p..k_n, ends included, so
  // that every knot (a corner where it repeats to the degree) is a point.
  for (size_t i = p; i < controls; ++i)
    if (knots[i] < knots[i + 1] && !flattener.Add(spanPiece(i, p, knots, ctrl))) return false;
  return flattener.Ok();
}

// ---------------------------------------------------------------------------
// Entity readers

void CDxfReader::ReadCircle(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  // The elevation (30) is optional: 0 when absent.
  double cx = 0, cy = 0, cz = 0, r = 0;
  const bool ok = findGroupValue(g, 10, cx) & findGroupValue(g, 20, cy) & findGroupValue(g, 40, r);
  findGroupValue(g, 30, cz);
  if (!ok) AddError("Circle error", m_entityLine);
  if (!curvesAsPolylines) {
    record.circles.push_back(DxfCircle{Point(cx, cy, cz), r});
    return;
  }
  const int n = curveSamples(kFullTurn, std::fabs(r), tolerance * kFlattenShare, kClosedCurvePoints);
  if (!SpendCurvePoints(static_cast<size_t>(n))) return;
  const ObjectAxes axes = readObjectAxes(g);
  CPolyline circle;
  circle.Reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = kFullTurn * i / (n - 1);
    circle.Add(axes.ToWorld(Point(cx + r * std::cos(a), cy + r * std::sin(a), cz)));
  }
  if (!isFinitePolyline(circle)) {
    if (ok) AddError("Circle error", m_entityLine);
    return;
  }
  record.polylines.push_back(std::move(circle));
}

void CDxfReader::ReadArc(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  // The elevation (30) is optional: 0 when absent.
  double cx = 0, cy = 0, cz = 0, r = 0, startDeg = 0, endDeg = 0;
  const bool ok = findGroupValue(g, 10, cx) & findGroupValue(g, 20, cy) &
                  findGroupValue(g, 40, r) & findGroupValue(g, 50, startDeg) &
                  findGroupValue(g, 51, endDeg);
  findGroupValue(g, 30, cz);
  if (!ok) AddError("Arc error", m_entityLine);
  const ObjectAxes axes = readObjectAxes(g);
  if (!curvesAsPolylines) {
    record.arcs.push_back(DxfArc{Point(cx, cy, cz), axes.normal, r, startDeg, endDeg});
    return;
  }
  if (startDeg > endDeg) endDeg += 360;
  {
    double sweepDeg = endDeg - startDeg;
    if (std::isfinite(sweepDeg) && (sweepDeg < 0 || sweepDeg > 360)) {
      reduceSweep(startDeg, sweepDeg, 360, kTurnSlack * 360 / kFullTurn);
      endDeg = startDeg + sweepDeg;
    }
  }
  const double start = kFullTurn * startDeg / 360;
  const double end = kFullTurn * endDeg / 360;
  const double sweep = end - start;
  // A negative radius draws no arc; one of no size is a point.
  if (r < 0 && ok) AddError("Arc error", m_entityLine);
  if (!(r > 0)) return;
  // An arc within the tolerance of its centre is its ends and its middle: each
  // half, at most half a turn, lies within its radius of its chord.
  const int n = curveSamples(sweep, r, tolerance * kFlattenShare, kArcPoints);
  if (!SpendCurvePoints(static_cast<size_t>(n))) return;
  CPolyline arc;
  arc.Reserve(n);
  for (int k = 0; k < n; ++k) {
    const double a = start + sweep * k / (n - 1);
    const double px = cx + r * std::cos(a), py = cy + r * std::sin(a);
    arc.Add(axes.ToWorld(Point(px, py, cz)));
  }
  if (!isFinitePolyline(arc)) {
    if (ok) AddError("Arc error", m_entityLine);
    return;
  }
  record.polylines.push_back(std::move(arc));
}

void CDxfReader::ReadEllipse(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  // The centre's z (30) and the major axis's z (31) are optional: 0 when absent.
  double cx = 0, cy = 0, cz = 0, mx = 0, my = 0, mz = 0, ratio = 0, start = 0, end = 0;
  const bool ok = findGroupValue(g, 10, cx) & findGroupValue(g, 20, cy) &
                  findGroupValue(g, 11, mx) & findGroupValue(g, 21, my) &
                  findGroupValue(g, 40, ratio) & findGroupValue(g, 41, start) &
                  findGroupValue(g, 42, end);
  findGroupValue(g, 30, cz);
  findGroupValue(g, 31, mz);
  if (!ok) AddError("Ellipse error", m_entityLine);
  if (!curvesAsPolylines) {
    record.ellipses.push_back(DxfEllipse{Point(cx, cy, cz), ratio, mx, my, start, end});
    return;
  }
  // Parameters run counter-clockwise: an end below the start wraps by a turn.
  if (start > end) end += kFullTurn;
  {
    double sweep = end - start;
    if (std::isfinite(sweep) && (sweep < 0 || sweep > kFullTurn)) {
      reduceSweep(start, sweep, kFullTurn, kTurnSlack);
      end = start + sweep;
    }
  }
  // The centre and the major axis are world coordinates; the extrusion
  // direction only turns the minor axis (normal x major axis).
  const ObjectAxes axes = readObjectAxes(g);
  const Point centre(cx, cy, cz), major(mx, my, mz);
  const Point minor = axes.az.Cross(major) * ratio;
  const double theta = std::atan2(my, mx);
  const double a = std::sqrt(mx * mx + my * my);
  const double b = ratio * a;
  const double ct = std::cos(theta), st = std::sin(theta);
  // The larger axis sets the spacing (a ratio above 1 makes the minor axis the larger).
  const int n = curveSamples(end - start, std::max(major.Length(), std::fabs(b)), tolerance * kFlattenShare,
                             kClosedCurvePoints);
  if (!SpendCurvePoints(static_cast<size_t>(n))) return;
  CPolyline ellipse;
  ellipse.Reserve(n);
  for (int i = 0; i < n; ++i) {
    const double t = start + (end - start) * i / (n - 1);
    const double c = std::cos(t), s = std::sin(t);
    if (axes.given)
      ellipse.Add(centre + major * c + minor * s);
    else
      ellipse.Add(cx + a * c * ct - b * s * st, cy + a * c * st + b * s * ct, 0);
  }
  if (!isFinitePolyline(ellipse)) {
    if (ok) AddError("Ellipse error", m_entityLine);
    return;
  }
  record.polylines.push_back(std::move(ellipse));
}

void CDxfReader::ReadSpline(DxfGroups& groups, DxfLayer& record) {
  // Up to the spline's data only the layer counts. The data marker must come
  // before the next entity: a spline without it ends there, so the entities
  // after it are not swallowed.
  for (;;) {
    if (groups.empty()) return;
    if (groups.front().code == 0) {
      AddError("Spline error", m_entityLine);
      return;
    }
    const DxfGroup g = popFront(groups);
    if (g.code == 8) record.layer = g.text;
    if (isGroup(g, 100, "AcDbSpline")) break;
  }

  int flags = 0, degree = 0, knotCount = 0, controlCount = 0, fitCount = 0;
  std::vector<double> xs, ys, knots, weights, fitXs, fitYs;
  for (;;) {
    if (groups.empty()) return;  // cut short: the spline is dropped
    if (groups.front().code == 0) break;
    const DxfGroup g = popFront(groups);
    switch (g.code) {
      case 70: flags = dxfTruncate(g.value); break;
      case 71: degree = dxfTruncate(dxfNumber(g.text)); break;
      case 72: knotCount = dxfTruncate(dxfNumber(g.text)); break;
      case 73: controlCount = dxfTruncate(dxfNumber(g.text)); break;
      case 74: fitCount = dxfTruncate(dxfNumber(g.text)); break;
      case 10: xs.push_back(g.value); break;
      case 20: ys.push_back(g.value); break;
      case 40: knots.push_back(g.value); break;
      case 41: weights.push_back(g.value); break;
      case 11: fitXs.push_back(g.value); break;
      case 21: fitYs.push_back(g.value); break;
      default: break;
    }
  }
  const int errorLine = m_entityLine;
  const long long controls = static_cast<long long>(xs.size());
  if (xs.size() != ys.size()) {
    AddError("Number of X and Y values differ", errorLine);
    return;
  }
  if (static_cast<long long>(fitXs.size()) != fitCount ||
      static_cast<long long>(fitYs.size()) != fitCount) {
    AddError("Incorrect number of fit points", errorLine);
    return;
  }
  // The curve is built from its control points; fit points alone give none.
  if (controls == 0 && fitCount > 0) {
    AddError("SPLINE given only by fit points; only splines with control points are read", errorLine);
    return;
  }
  // The knot list must also fit the degree, so that no basis value is looked
  // up beyond it.
  if (static_cast<long long>(knots.size()) != knotCount || degree < 0 ||
      static_cast<long long>(knots.size()) != controls + degree + 1) {
    AddError("Incorrect number of knot points", errorLine);
    return;
  }
  if (controls != controlCount) {
    AddError("Incorrect number of control points", errorLine);
    return;
  }
  // Each span costs the cube of the degree and each point its square, which
  // must not go up without bound.
  if (degree > kMaxSplineDegree) {
    AddError("SPLINE degree " + std::to_string(degree) + " is above " +
                 std::to_string(kMaxSplineDegree) + ", which is not supported",
             errorLine);
    return;
  }
  if (!knotsSorted(knots)) {
    AddError("SPLINE knots are not in ascending order", errorLine);
    return;
  }
  if (controls == 0) return;
  if (static_cast<long long>(weights.size()) != controls) weights.assign(xs.size(), 1.0);

  // Degree p over control points 0..n defines the curve from knot p to knot
  // n + 1, where p + 1 basis functions carry it. Beyond, a periodic or
  // unclamped spline would run out to its end control points (a clamped one
  // has nothing there).
  const double first = knots[static_cast<size_t>(degree)];
  const double last = knots[static_cast<size_t>(controls)];
  if (!(first < last)) {
    AddError("SPLINE whose knots leave it no span to draw", errorLine);
    return;
  }
  CPolyline spline;
  if (!flattenSpline(degree, knots, weights, xs, ys, tolerance * kFlattenShare, spline,
                     [this](size_t count) { return SpendCurvePoints(count); }))
    return;
  if (spline.Size() == 0) return;
  if ((flags & 1) && spline.First() != spline.Last()) spline.Add(spline.GetFirst());
  if (!isFinitePolyline(spline)) {
    AddError("Spline error", errorLine);
    return;
  }
  record.polylines.push_back(std::move(spline));
}

void CDxfReader::ReadPolyline(DxfGroups& groups, DxfLayer& record, bool lightweight) {
  if (groups.empty()) return;
  spdlog::info("DXF ReadPolyline on line {}", groups.front().line);
  bool closed = false;
  // Vertices lie in the entity's own coordinate system at its elevation, unless
  // the polyline is a 3-D one (world coordinates).
  bool threeD = false;
  double elevation = 0;
  double normal[3] = {0, 0, 1};
  bool hasNormal[3] = {false, false, false};
  const auto readPlaneGroup = [&](const DxfGroup& g) {
    if (g.code == 38) {
      elevation = dxfNumber(g.text);
    } else if (g.code >= 210 && g.code <= 230 && g.code % 10 == 0) {
      const int axis = (g.code - 210) / 10;
      normal[axis] = dxfNumber(g.text);
      hasNormal[axis] = true;
    }
  };
  Point previous(0, 0, 0);
  std::optional<double> previousBulge;
  CPolyline polyline;
  size_t charged = 0;
  // False once the drawing's point budget is spent.
  const auto charge = [&] {
    const size_t size = static_cast<size_t>(polyline.Size());
    const bool ok = SpendCurvePoints(size - charged);
    charged = size;
    return ok;
  };
  const auto addVertex = [&](const Point& p, std::optional<double> bulge) {
    if (previousBulge) appendBulgeArc(polyline, previous, p, *previousBulge, tolerance * kFlattenShare);
    polyline.Add(p);
    previous = p;
    previousBulge = bulge;
    return charge();
  };
  const auto isOdd = [](const DxfGroup& g) { return (dxfTruncate(g.value) & 1) != 0; };

  if (lightweight) {
    // Vertices listed inside the entity, after its own groups. "Unset" is
    // tracked explicitly, so any coordinate value is a real coordinate.
    double x = 0, y = 0;
    bool hasX = false, hasY = false;
    std::optional<double> bulge;
    for (;;) {
      if (groups.empty()) return;  // cut short: the polyline is dropped
      if (groups.front().code == 0) break;
      const DxfGroup v = popFront(groups);
      if (v.code == 8) {
        record.layer = v.text;
      } else if (v.code == 70) {
        if (isOdd(v)) closed = true;
      } else if (v.code == 10) {
        x = v.value;
        hasX = true;
      } else if (v.code == 20) {
        y = v.value;
        hasY = true;
      } else if (v.code == 42) {
        bulge = v.value;
      } else {
        readPlaneGroup(v);
      }
      // Widths, vertex ids and the bulge follow a vertex's coordinates.
      const int next = groups.empty() ? -1 : groups.front().code;
      if (next == 42 || next == 40 || next == 41 || next == 91 || !hasX || !hasY) continue;
      // The elevation may come after the vertices: z is set at the end.
      if (!addVertex(Point(x, y, 0), bulge)) return;
      hasX = hasY = false;
      bulge.reset();
    }
    for (Point& p : polyline.m_points) p.z = elevation;
    previous.z = elevation;
  } else {
    // A POLYLINE's own groups, in any order (66 may be missing), then the
    // VERTEX entities that follow it up to its SEQEND, which stays. Any other
    // entity also ends the list, so a missing SEQEND does not swallow the rest
    // of the drawing.
    for (;;) {
      if (groups.empty()) return;
      if (groups.front().code == 0) break;
      const DxfGroup g = popFront(groups);
      if (g.code == 8) {
        record.layer = g.text;
      } else if (g.code == 70) {
        if (isOdd(g)) closed = true;
        if ((dxfTruncate(g.value) & 8) != 0) threeD = true;
      } else if (g.code == 30) {
        elevation = dxfNumber(g.text);
      } else if (isGroup(g, 100, "AcDb3dPolyline")) {
        spdlog::info("UNIMPLEMENTED: AcDb3dPolyline");
        threeD = true;
      } else {
        readPlaneGroup(g);
      }
    }
    while (isGroup(groups.front(), 0, "VERTEX")) {
      groups.pop_front();
      const DxfGroups vg = takeEntityGroups(groups);
      if (groups.empty()) return;  // cut short: the polyline is dropped
      // The polyline is drawn on its own layer, whatever its vertices name. A
      // spline-fit polyline keeps its control frame (vertex flag 16) beside
      // the fitted vertices (flag 8), which are the curve drawn.
      double flags = 0;
      findGroupValue(vg, 70, flags);
      if (dxfTruncate(flags) & kSplineFrameVertex) continue;
      // A 2-D polyline lies in its plane at its elevation; only a 3-D one
      // gives each vertex its own z.
      double x = 0, y = 0, z = elevation, b = 0;
      findGroupValue(vg, 10, x);
      findGroupValue(vg, 20, y);
      if (threeD) findGroupValue(vg, 30, z);
      std::optional<double> bulge;
      if (findGroupValue(vg, 42, b)) bulge = b;
      if (!addVertex(Point(x, y, z), bulge)) return;
    }
  }

  // A single point is no line: no outline is made of it.
  if (polyline.Size() < 2) return;
  if (closed) {
    const Point first = polyline.GetFirst();
    if (previousBulge) appendBulgeArc(polyline, previous, first, *previousBulge, tolerance * kFlattenShare);
    if (first != polyline.Last()) polyline.Add(first);
    if (!charge()) return;
  }
  if (!threeD && hasNormal[0] && hasNormal[1] && hasNormal[2]) {
    ObjectAxes axes;
    axes.SetNormal(Point(normal[0], normal[1], normal[2]));
    for (Point& p : polyline.m_points) p = axes.ToWorld(p);
  }
  if (!isFinitePolyline(polyline)) {
    AddError("Polyline error", m_entityLine);
    return;
  }
  record.polylines.push_back(std::move(polyline));
}
