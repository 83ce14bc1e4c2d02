#include "camlib/RampEntry.h"

#include <algorithm>
#include <cmath>

namespace {

// Angles become radians with this value of pi, so ramp lengths match the
// program's stored results.
constexpr double kRampPi = 3.14159;
constexpr double kMinAngle = 0.25;
constexpr double kSimplifyTolerance = 0.001;
// Chord deviation of the helix steps.
constexpr double kHelixChord = 0.075;

double slopeOf(double angle) { return std::tan(angle * kRampPi / 180); }

CPolyline trimmed(const CPolyline& p, double length) {
  CPolyline out = p;
  out.TrimToLength(length);
  return out;
}

CPolyline reversed(const CPolyline& p) {
  CPolyline out = p;
  out.Reverse();
  return out;
}

// `count` whole copies of the path, every odd copy reversed when `alternate`,
// followed by a copy trimmed to `rest` (reversed first when alternating and the
// count is odd).
CPolyline repeatAlong(const CPolyline& path, int count, double rest, bool alternate) {
  CPolyline out;
  for (int i = 0; i < count; ++i) out.Append(alternate && (i & 1) ? reversed(path) : path);
  CPolyline last = alternate && (count & 1) ? reversed(path) : path;
  last.TrimToLength(rest);
  out.Append(last);
  return out;
}

// Heights along the run: z = max(bottom, own z, base + sign * length so far * slope).
void applyHeights(CPolyline& run, double bottom, double base, double sign, double slope) {
  double sum = 0;
  for (int i = 0; i < run.Size(); ++i) {
    if (i > 0) sum += run[i - 1].DistanceXY(run[i]);
    Point& p = run[i];
    p.z = std::max({bottom, p.z, base + sign * sum * slope});
  }
}

CPolyline raisedTo(const CPolyline& path, double bottom) {
  CPolyline out = path;
  out.LimitZMin(bottom);
  return out;
}

}  // namespace

RampEntry::RampEntry(const CPolyline& path_) : path(path_) {}

bool RampEntry::Calculate(double top, double bottom) {
  ramp.Clear();
  pathAtDepth.Clear();
  if (path.Size() < 2) return false;
  const bool closed = path.GetFirst() == path.GetLast();
  if (angle < kMinAngle) angle = kMinAngle;
  if (angle >= 90) {
    pathAtDepth = raisedTo(path, bottom);
    return true;
  }
  if (closed)
    rampClosedPath(path, pathAtDepth, ramp, top, bottom, angle, zigZagLength, zigZag);
  else
    rampOpenPath(path, pathAtDepth, ramp, top, bottom, angle, zigZagLength, zigZag);
  ramp.Simplify(kSimplifyTolerance);
  pathAtDepth.Simplify(kSimplifyTolerance);
  return true;
}

void rampOpenPath(const CPolyline& path, CPolyline& pathAtDepth, CPolyline& ramp, double top,
                  double bottom, double angle, double /*zigZagLength*/, bool zigZag) {
  double depth = std::fabs(bottom - top);
  const double slope = slopeOf(angle);
  if (zigZag) depth /= 2;
  const double L = depth / slope;
  const double len = path.LengthXY();
  pathAtDepth = raisedTo(path, bottom);
  ramp.Clear();
  // A path without XY length gives nothing to ramp along: plunge.
  if (!(len > 0)) return;

  CPolyline run;
  if (len > L) {
    run = trimmed(path, L);
  } else {
    const double n = std::floor(L / len);
    run = repeatAlong(path, static_cast<int>(n), L - n * len, true);
  }
  if (zigZag) {
    CPolyline back = reversed(run);
    run.RemoveLast();
    run.Append(back);
  }
  applyHeights(run, bottom, bottom, 1.0, slope);
  run.Reverse();
  ramp = run;
}

void rampClosedPath(CPolyline& path, CPolyline& pathAtDepth, CPolyline& ramp, double top,
                    double bottom, double angle, double zigZagLength, bool zigZag) {
  const double depth = std::fabs(bottom - top);
  const double slope = slopeOf(angle);
  const double L = depth / slope;
  const double len = path.LengthXY();
  ramp.Clear();
  if (!(len > 0)) {
    pathAtDepth = raisedTo(path, bottom);
    return;
  }

  if (zigZag) {
    // An even number of legs, so the ramp ends where it began. A leg limit that
    // is not positive sets no limit.
    int m = 1;
    if (zigZagLength > 0) m = std::max(1, static_cast<int>(std::min(std::floor(L / zigZagLength), 1e6)));
    if (m & 1) ++m;
    const double leg = L / m;
    CPolyline piece;
    if (len > leg) {
      piece = trimmed(path, leg);
    } else {
      const double k = std::floor(leg / len);
      piece = repeatAlong(path, static_cast<int>(k), leg - k * len, false);
    }
    const CPolyline back = reversed(piece);
    for (int i = 0; i < m; ++i) ramp.Append(i & 1 ? back : piece);
  } else if (len > L) {
    ramp = trimmed(path, L);
    path = restartClosedPolyline(path, L);
  } else {
    const double n = std::floor(L / len);
    const double rest = L - n * len;
    ramp = repeatAlong(path, static_cast<int>(n), rest, false);
    path = restartClosedPolyline(path, rest);
  }
  applyHeights(ramp, bottom, top, -1.0, slope);
  pathAtDepth = raisedTo(path, bottom);
}

CPolyline restartClosedPolyline(const CPolyline& points, double distance) {
  if (points.Size() < 2) return points;
  CPolyline q;
  q.Reserve(points.Size() + 1);
  q.Add(points[0]);
  int k = -1;
  double sum = 0;
  for (int i = 1; i < points.Size(); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    const double seg = a.DistanceXY(b);
    if (k < 0 && distance < sum + seg) {
      q.Add(a + (b - a) * ((distance - sum) / seg));
      k = q.Size() - 1;
    }
    sum += seg;
    q.Add(b);
  }
  if (k < 0) return q;
  if (q.GetFirst() == q.GetLast()) {
    q.RemoveLast();
  }
  std::rotate(q.m_points.begin(), q.m_points.begin() + k, q.m_points.end());
  q.Add(q.GetFirst());
  return q;
}

void makeHelixEntry(CPolyline& out, const Point& centre, double top, double diameter,
                    double angle, bool counterClockwise) {
  out.Clear();
  if (angle < kMinAngle) angle = kMinAngle;
  if (!(top - centre.z > 0)) return;
  const double r = diameter / 2;
  const double slope = slopeOf(angle);
  // acos needs (r - chord) / r >= -1, that is r >= chord / 2; a smaller circle
  // cannot be stepped. A slope that does not rise would never reach the top.
  if (!(r > 0) || (r - kHelixChord) / r < -1) return;
  if (!(slope > 0) || !std::isfinite(slope)) return;
  double step = std::acos((r - kHelixChord) / r);
  if (counterClockwise) step = -step;

  // Built from the bottom up, then reversed.
  out.Add(centre);
  double theta = 0;
  while (top > out.Last().z) {
    Point p(centre.x + r * std::cos(theta), centre.y + r * std::sin(theta), 0);
    p.z = out.Last().z + slope * out.Last().DistanceXY(p);
    out.Add(p);
    theta += step;
  }
  out.Reverse();
}
