// 3-D and float polylines: editing, measuring, fractions along the length,
// orientation and the JSON form. Simplification and smoothing live in
// PolylineSimplify.cpp.

#include "tv/Polyline.h"
#include "tv/PolylineNear.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/json.h"

#include "PolylineWinding.h"

namespace {

// Floor of the squared segment length in the segment-distance helpers.
constexpr double kMinSegmentLengthSquared = 1e-5;

// With 0.0 as the first argument of max, a NaN parameter comes out as 0; swapped, it would pass
// through.
double clamp01(double t) {
  t = std::max(0.0, t);
  return std::min(1.0, t);
}

// The float segment rule: differences, dot products and the projected point in
// float, the floored squared length and the parameter in double.
double distanceToSegmentf(const Pointf& a, const Pointf& b, const Pointf& p) {
  const Pointf d = b - a;
  const Pointf w = p - a;
  // The floor takes over below a length of about 0.0032 and keeps the division defined for a
  // repeated point, where d is zero and the projection is a itself.
  const double len2 = std::max(static_cast<double>(d.Dot(d)), kMinSegmentLengthSquared);
  const double t = clamp01(static_cast<double>(w.Dot(d)) / len2);
  const Pointf projected = a + d * t;
  return p.Distance(projected);
}

// Whether every vertex of `mine` lies closer than tol to the polyline `other`:
// to its first vertex (vertexDistance) or to one of its segments
// (segmentDistance (a, b, p)). The segments are searched outwards from the one
// the previous vertex was found at.
template <class P, class VertexDistance, class SegmentDistance>
bool allVerticesWithin(const std::vector<P>& mine, const std::vector<P>& other, double tol,
                       VertexDistance vertexDistance, SegmentDistance segmentDistance) {
  if (mine.empty() || other.empty()) return -1 < tol;  // as MaxDistance's -1
  // A single vertex in other leaves no segments, so the first-vertex test alone decides.
  const size_t segments = other.size() - 1;
  size_t hint = 1;  // segment i joins other[i - 1] and other[i]
  for (const P& v : mine) {
    if (vertexDistance(v, other[0]) < tol) continue;
    bool found = false;
    // Tries the hinted segment, then one further on each side: with hint 3 of 5 segments the order
    // is 3, 4, 2, 5, 1. The loop ends once both sides are used up, so a poor hint costs time but
    // cannot change the answer.
    for (size_t step = 0; !found && (step < hint || hint + step <= segments); ++step) {
      if (hint + step <= segments && segmentDistance(other[hint + step - 1], other[hint + step], v) < tol) {
        hint += step;
        found = true;
      } else if (step > 0 && step < hint &&
                 segmentDistance(other[hint - step - 1], other[hint - step], v) < tol) {
        hint -= step;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Segment distances

double distanceSquaredToSegment3d(const Point& a, const Point& b, const Point& p) {
  // The clamp makes a point past an end measure to that end: from (0,0,0) to (10,0,0), p =
  // (13,4,0) has t = 1.3, cut to 1, and the result is 9 + 16 = 25.
  const Point d = b - a;
  const Point w = p - a;
  const double len2 = std::max(d.Dot(d), kMinSegmentLengthSquared);
  const double t = clamp01(w.Dot(d) / len2);
  return p.DistanceSquared(a + d * t);
}

double distanceToSegment3d(const Point& a, const Point& b, const Point& p) {
  return std::sqrt(distanceSquaredToSegment3d(a, b, p));
}

double distanceToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p) {
  const Point2d d = b - a;
  const Point2d w = p - a;
  const double len2 = std::max(d.Dot(d), kMinSegmentLengthSquared);
  const double t = clamp01(w.Dot(d) / len2);
  return p.Distance(a + d * t);
}

double distanceToSegmentXY(const Point& a, const Point& b, const Point& p) {
  return distanceToSegment2d(Point2d(a), Point2d(b), Point2d(p));
}

// No floor here: only an exactly zero length is special, giving t = 0 and the start point. Without
// clamp, t may leave 0 to 1 and the distance is to the endless line.
double Point::ProjectOntoSegment(const Point& b, const Point& p, Point* projected, double& t,
                                 bool clamp) const {
  const Point& a = *this;
  const Point d = b - a;
  const double len2 = d.Dot(d);
  Point q = a;
  if (len2 == 0) {
    t = 0;
  } else {
    t = (p - a).Dot(d) / len2;
    if (clamp) {
      if (t < 0) t = 0;
      if (t > 1) t = 1;
    }
    q = a + d * t;
  }
  if (projected) *projected = q;
  return p.Distance(q);
}

double CPolyline::ProjectOntoSegment(const Point& a, const Point& b, const Point& p,
                                     Point* projected, double& t, bool clamp) {
  return a.ProjectOntoSegment(b, p, projected, t, clamp);
}

// ---------------------------------------------------------------------------
// CPolyline: construction and editing

CPolyline::CPolyline(const CPolylinef& other) {
  m_points.reserve(other.m_points.size());
  for (const Pointf& p : other.m_points) m_points.emplace_back(p);
}

CPolyline& CPolyline::Append(const CPolyline& other) {
  m_points.insert(m_points.end(), other.m_points.begin(), other.m_points.end());
  return *this;
}

bool CPolyline::RemoveLast() {
  if (m_points.empty()) return false;
  m_points.pop_back();
  return true;
}

// Out-of-range indices are pulled in: a negative one inserts at the front, one at or past the size
// appends.
void CPolyline::Insert(int i, const Point& p) {
  if (i < 0) i = 0;
  if (i < Size()) {
    m_points.insert(m_points.begin() + i, p);
  } else {
    m_points.push_back(p);
  }
}

void CPolyline::Reverse() { std::reverse(m_points.begin(), m_points.end()); }

// Keeps the points before i, so Trim(0) empties a polyline that has points. An index equal to the
// size throws though nothing would be cut, so Trim(0) on an empty polyline throws too.
void CPolyline::Trim(int i) {
  if (i >= Size()) throw tv::Exception("CPolyline::Trim(), index >= size");
  TV_ASSERT(i >= 0);
  m_points.erase(m_points.begin() + i, m_points.end());
}

// Rotates the points: A B C D with 2 becomes C D A B. A repeated closing point moves like the
// rest, so A B C A with 1 gives B C A A.
void CPolyline::SetStartIndex(int i) {
  if (i == 0) return;
  TV_ASSERT(i > 0 && i <= Size());
  std::vector<Point> rotated;
  rotated.reserve(m_points.size());
  rotated.insert(rotated.end(), m_points.begin() + i, m_points.end());
  rotated.insert(rotated.end(), m_points.begin(), m_points.begin() + i);
  m_points.swap(rotated);
}

// Compares exactly, so a second call adds nothing, while an end that is merely near the start
// still gets a closing point. A B becomes A B A.
void CPolyline::Close() {
  if (m_points.size() < 2) return;
  if (!m_points.back().IsExactlyEqual(m_points.front())) m_points.push_back(m_points.front());
}

bool CPolyline::IsClosed() const {
  return m_points.size() >= 3 && m_points.front() == m_points.back();
}

void CPolyline::SetZ(double z) {
  for (Point& p : m_points) p.z = z;
}

// Raises stored points only; no point is added where a segment crosses z.
void CPolyline::LimitZMin(double z) {
  for (Point& p : m_points)
    if (p.z < z) p.z = z;
}

void CPolyline::Translate(const Point& offset) {
  for (Point& p : m_points) p += offset;
}

void CPolyline::Translate(double x, double y) {
  for (Point& p : m_points) {
    p.x += x;
    p.y += y;
  }
}

void CPolyline::Translate(double x, double y, double z) { Translate(Point(x, y, z)); }

CPolyline& CPolyline::operator*=(double k) {
  for (Point& p : m_points) p *= k;
  return *this;
}

// Positive angles turn counter-clockwise seen from +z: 90 degrees about (1,0) takes (2,0) to
// (1,1). Both differences are taken before p.x is overwritten, since the new y needs the old x.
void CPolyline::RotateAboutXY(double degrees, double cx, double cy) {
  const double a = degrees * 3.141592653589793 / 180;
  const double c = std::cos(a), s = std::sin(a);
  for (Point& p : m_points) {
    const double dx = p.x - cx, dy = p.y - cy;
    p.x = dx * c - dy * s + cx;
    p.y = dx * s + dy * c + cy;
  }
}

// ---------------------------------------------------------------------------
// CPolyline: measuring

Box3 CPolyline::GetBounds() const {
  Box3 box;
  for (const Point& p : m_points) box.Extend(p);
  return box;
}

double CPolyline::Length() const {
  double sum = 0;
  for (size_t i = 1; i < m_points.size(); ++i) sum += m_points[i - 1].Distance(m_points[i]);
  return sum;
}

// Vertical segments add nothing. The fraction and trimming functions below measure along this XY
// length, not the 3-D one.
double CPolyline::LengthXY() const {
  double sum = 0;
  for (size_t i = 1; i < m_points.size(); ++i) sum += m_points[i - 1].DistanceXY(m_points[i]);
  return sum;
}

uint32_t CPolyline::MemorySize() const {
  return static_cast<uint32_t>(24 + 24 * m_points.size());
}

// Starting from the first vertex lets a single point work. An empty polyline gives -1, which
// callers must tell apart from a real distance.
double CPolyline::Distance(const Point& p) const {
  if (m_points.empty()) return -1;
  double best = p.Distance(m_points[0]);
  for (size_t i = 1; i < m_points.size(); ++i)
    best = std::min(best, distanceToSegment3d(m_points[i - 1], m_points[i], p));
  return best;
}

double CPolyline::DistanceXY(const Point& p) const {
  if (m_points.empty()) return -1;
  double best = p.DistanceXY(m_points[0]);
  for (size_t i = 1; i < m_points.size(); ++i)
    best = std::min(best, distanceToSegmentXY(m_points[i - 1], m_points[i], p));
  return best;
}

// Measures one way, from the vertices of this polyline to the whole of other, so swapping the two
// can change the result. With limit above 0 the scan stops at the first vertex beyond it and
// returns limit itself: distances 0.1, 3, 5 with limit 1 give 1.
double CPolyline::MaxDistance(const CPolyline& other, double limit) const {
  if (m_points.empty() || other.m_points.empty()) return -1;
  double result = -1;
  for (const Point& v : m_points) {
    const double d = other.Distance(v);
    if (limit > 0 && d > limit) return limit;
    result = std::max(result, d);
  }
  return result;
}

double CPolyline::MaxDistanceXY(const CPolyline& other, double limit) const {
  if (m_points.empty() || other.m_points.empty()) return -1;
  double result = -1;
  for (const Point& v : m_points) {
    const double d = other.DistanceXY(v);
    if (limit > 0 && d > limit) return limit;
    result = std::max(result, d);
  }
  return result;
}

// Asks whether a.MaxDistance(b) is below tolerance, but stops at the first vertex of a that is too
// far. A distance equal to tolerance fails.
bool withinDistance(const CPolyline& a, const CPolyline& b, double tolerance) {
  return allVerticesWithin(
      a.m_points, b.m_points, tolerance, [](const Point& p, const Point& q) { return p.Distance(q); },
      [](const Point& a, const Point& b, const Point& p) { return distanceToSegment3d(a, b, p); });
}

bool withinDistanceXY(const CPolyline& a, const CPolyline& b, double tolerance) {
  return allVerticesWithin(
      a.m_points, b.m_points, tolerance, [](const Point& p, const Point& q) { return p.DistanceXY(q); },
      [](const Point& a, const Point& b, const Point& p) { return distanceToSegmentXY(a, b, p); });
}

// The strict comparison keeps the lowest index on a tie, so a closed polyline reports 0 and not
// its repeated last point.
int CPolyline::ClosestVertex(const Point& p) const {
  TV_ASSERT(Size() > 0);
  int best = 0;
  double bestDistance = p.Distance(m_points[0]);
  for (int i = 1; i < Size(); ++i) {
    const double d = p.Distance(m_points[static_cast<size_t>(i)]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int CPolyline::ClosestVertexXY(const Point& p) const {
  TV_ASSERT(Size() > 0);
  int best = 0;
  double bestDistance = p.DistanceXY(m_points[0]);
  for (int i = 1; i < Size(); ++i) {
    const double d = p.DistanceXY(m_points[static_cast<size_t>(i)]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Returns the nearest point's place as a fraction of LengthXY, or -1 for an empty polyline with
// the outputs untouched. A single point returns 1 and keeps its z; otherwise nearest.z is 0.
double CPolyline::ClosestPointXY(const Point& p, Point& nearest, double& distance) const {
  if (m_points.empty()) return -1;
  if (m_points.size() == 1) {
    distance = p.DistanceXY(m_points[0]);
    nearest = m_points[0];
    return 1;
  }
  const Point2d q(p);
  double best = q.Distance(Point2d(m_points[0]));
  double bestAlong = 0;
  Point2d bestPoint(m_points[0]);
  double along = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point2d s(m_points[i - 1]);
    const Point2d e(m_points[i]);
    Point2d onSegment;
    const double d = s.ClosestPointOnSegment(e, q, &onSegment);
    // A segment whose ends share one XY position gives a NaN distance; the comparison is then
    // false and the segment is skipped.
    if (d < best) {
      best = d;
      // For (0,0), (10,0), (10,10) and p = (12,5) the second segment wins: 10 before it plus 5
      // along it is 15, and 15 of 20 gives 0.75.
      bestAlong = along + onSegment.Distance(s);
      bestPoint = onSegment;
    }
    along += e.Distance(s);
  }
  distance = best;
  nearest = Point(bestPoint.x, bestPoint.y, 0.0);
  const double total = LengthXY();
  // Zero XY length: every point is at the start.
  return total > 0 ? bestAlong / total : 0.0;
}

// The end points come back with their z, but points between them have z 0.
Point CPolyline::PointAtFraction(double t) const {
  if (m_points.empty()) return Point();
  if (t <= 0) return m_points.front();
  if (t >= 1) return m_points.back();
  const double target = t * LengthXY();
  double acc = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point& prev = m_points[i - 1];
    const Point& cur = m_points[i];
    const double d = prev.DistanceXY(cur);
    // On the line (0,0), (10,0), (10,10), t = 0.75 makes the target 15; the first segment is used
    // up and f = 5/10 gives (10,5). The strict test passes over zero-length segments, which would
    // divide by zero.
    if (d > target - acc) {
      const double f = (target - acc) / d;
      return Point(prev.x + (cur.x - prev.x) * f, prev.y + (cur.y - prev.y) * f, 0.0);
    }
    acc += d;
  }
  // Reached when no segment runs past the target, as when all points share one XY position.
  return Point();
}

// Returns the index of the new point, or -1 when none was inserted. At or beyond either end the
// end point is duplicated, so the size still grows by one.
int CPolyline::InsertAtFraction(double t) {
  if (m_points.empty()) return -1;
  if (t <= 0) {
    const Point first = m_points.front();
    m_points.insert(m_points.begin(), first);
    return 0;
  }
  if (t >= 1) {
    const Point last = m_points.back();
    m_points.push_back(last);
    return Size() - 1;
  }
  const double target = t * LengthXY();
  double acc = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point prev = m_points[i - 1];
    const Point cur = m_points[i];
    const double d = prev.DistanceXY(cur);
    if (d > target - acc) {
      const double f = (target - acc) / d;
      const Point q(prev.x + (cur.x - prev.x) * f, prev.y + (cur.y - prev.y) * f, 0.0);
      m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(i), q);
      return static_cast<int>(i);
    }
    acc += d;
  }
  return -1;
}

// Measures in XY but interpolates all three coordinates: cutting (0,0,0), (10,0,4) at 5 ends at
// (5,0,2). A length beyond the end returns the whole polyline. length must not be negative, or the
// first segment is extrapolated backwards.
CPolyline leadingPart(const CPolyline& polyline, double length) {
  CPolyline result;
  const std::vector<Point>& p = polyline.m_points;
  if (p.empty()) return result;
  result.Add(p[0]);
  double acc = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    const double b = p[i - 1].DistanceXY(p[i]);
    if (length < acc + b) {
      result.Add(p[i - 1] + (p[i] - p[i - 1]) * ((length - acc) / b));
      break;
    }
    acc += b;
    result.Add(p[i]);
  }
  return result;
}

void CPolyline::TrimToLength(double length) { *this = leadingPart(*this, length); }

// ---------------------------------------------------------------------------
// CPolyline: orientation

int pointsOrientation(const std::vector<Point>& points) {
  const size_t n = points.size();
  if (n < 3) return 0;
  double s = 0;
  // Sums twice the signed area, the modulo joining the last point to the first; a repeated closing
  // point adds zero. The square (0,0), (1,0), (1,1), (0,1) adds 0, 2, 0 and 0, so the result is 1,
  // counter-clockwise.
  for (size_t i = 0; i < n; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    s += (a.x + b.x) * (b.y - a.y);
  }
  return s > 0 ? 1 : s < 0 ? -1 : 0;
}

int CPolyline::Orientation() const { return pointsOrientation(m_points); }

// Orientation 0 (too few points or no net area) is reversed as well and then returns false.
bool CPolyline::MakeCCW() {
  if (Orientation() <= 0) Reverse();
  return Orientation() > 0;
}

bool CPolyline::MakeCW() {
  if (Orientation() >= 0) Reverse();
  return Orientation() < 0;
}

int CPolyline::WindingNumber(const Point& p) const { return tv::detail::windingNumber(m_points, p); }

// ---------------------------------------------------------------------------
// CPolylinef

CPolylinef::CPolylinef(const Pointf& a, const Pointf& b) : m_points{a, b} {}
CPolylinef::CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c) : m_points{a, b, c} {}
CPolylinef::CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c, const Pointf& d)
    : m_points{a, b, c, d} {}
CPolylinef::CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c, const Pointf& d,
                       const Pointf& e)
    : m_points{a, b, c, d, e} {}

CPolylinef::CPolylinef(const CPolyline& other) {
  m_points.reserve(other.m_points.size());
  for (const Point& p : other.m_points) m_points.emplace_back(p);
}

CPolylinef& CPolylinef::Append(const CPolylinef& other) {
  m_points.insert(m_points.end(), other.m_points.begin(), other.m_points.end());
  return *this;
}

void CPolylinef::RemoveLast() {
  if (!m_points.empty()) m_points.pop_back();
}

// Erasing at the front moves the remaining points down, so the cost grows with the size.
void CPolylinef::RemoveFirst() {
  if (!m_points.empty()) m_points.erase(m_points.begin());
}

void CPolylinef::Reverse() { std::reverse(m_points.begin(), m_points.end()); }

void CPolylinef::Trim(int i) {
  if (i >= Size()) throw tv::Exception("CPolylinef::Trim(), index >= size");
  TV_ASSERT(i >= 0);
  m_points.erase(m_points.begin() + i, m_points.end());
}

void CPolylinef::Close() {
  if (m_points.size() < 2) return;
  if (!m_points.back().IsExactlyEqual(m_points.front())) m_points.push_back(m_points.front());
}

void CPolylinef::SetZ(double z) {
  const float zf = static_cast<float>(z);
  for (Pointf& p : m_points) p.z = zf;
}

// The limit is rounded to float first, so raised points can end slightly below the double z.
void CPolylinef::LimitZMin(double z) {
  const float zf = static_cast<float>(z);
  for (Pointf& p : m_points)
    if (p.z < zf) p.z = zf;
}

void CPolylinef::Translate(const Point& offset) { Translate(offset.x, offset.y, offset.z); }

void CPolylinef::Translate(double x, double y) {
  const float xf = static_cast<float>(x), yf = static_cast<float>(y);
  for (Pointf& p : m_points) {
    p.x += xf;
    p.y += yf;
  }
}

void CPolylinef::Translate(double x, double y, double z) {
  const Pointf offset(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  for (Pointf& p : m_points) p += offset;
}

CPolylinef& CPolylinef::operator*=(double k) {
  for (Pointf& p : m_points) p *= k;
  return *this;
}

// Scales about the origin. A negative sx or sy alone mirrors the outline and swaps clockwise and
// counter-clockwise.
void CPolylinef::Scale(double sx, double sy, double sz) {
  const float fx = static_cast<float>(sx), fy = static_cast<float>(sy),
              fz = static_cast<float>(sz);
  for (Pointf& p : m_points) {
    p.x *= fx;
    p.y *= fy;
    p.z *= fz;
  }
}

// Turns about the z axis through the origin; unlike CPolyline::RotateAboutXY it takes no centre.
void CPolylinef::RotateZ(double degrees) {
  RigidTransform transform;
  transform.SetRotation(Point(0, 0, 1), degrees * 3.141592653589793 / 180);
  for (Pointf& p : m_points) p = transform.Apply(p);
}

Box3 CPolylinef::GetBounds() const {
  Box3 box;
  for (const Pointf& p : m_points) box.Extend(Point(p));
  return box;
}

uint32_t CPolylinef::MemorySize() const {
  return static_cast<uint32_t>(24 + 12 * m_points.size());
}

double CPolylinef::Distance(const Pointf& p) const {
  if (m_points.empty()) return -1;
  double best = p.Distance(m_points[0]);
  for (size_t i = 1; i < m_points.size(); ++i)
    best = std::min(best, distanceToSegmentf(m_points[i - 1], m_points[i], p));
  return best;
}

double CPolylinef::DistanceXY(const Pointf& p) const {
  if (m_points.empty()) return -1;
  double best = p.DistanceXY(m_points[0]);
  const Point2d q(p.x, p.y);
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point2d a(m_points[i - 1].x, m_points[i - 1].y);
    const Point2d b(m_points[i].x, m_points[i].y);
    const double d = a.ClosestPointOnSegment(b, q);
    // A repeated point yields NaN, fails this comparison and leaves best alone.
    if (d < best) best = d;
  }
  return best;
}

// The same one-way measure and limit rule as CPolyline::MaxDistance, using the float segment rule.
double CPolylinef::MaxDistance(const CPolylinef& other, double limit) const {
  if (m_points.empty() || other.m_points.empty()) return -1;
  double result = -1;
  for (const Pointf& v : m_points) {
    const double d = other.Distance(v);
    if (limit > 0 && d > limit) return limit;
    result = std::max(result, d);
  }
  return result;
}

double CPolylinef::MaxDistanceXY(const CPolylinef& other, double limit) const {
  if (m_points.empty() || other.m_points.empty()) return -1;
  double result = -1;
  for (const Pointf& v : m_points) {
    const double d = other.DistanceXY(v);
    if (limit > 0 && d > limit) return limit;
    result = std::max(result, d);
  }
  return result;
}

bool withinDistance(const CPolylinef& a, const CPolylinef& b, double tolerance) {
  return allVerticesWithin(
      a.m_points, b.m_points, tolerance, [](const Pointf& p, const Pointf& q) { return p.Distance(q); },
      [](const Pointf& a, const Pointf& b, const Pointf& p) { return distanceToSegmentf(a, b, p); });
}

bool withinDistanceXY(const CPolylinef& a, const CPolylinef& b, double tolerance) {
  return allVerticesWithin(
      a.m_points, b.m_points, tolerance,
      [](const Pointf& p, const Pointf& q) { return p.DistanceXY(q); },
      [](const Pointf& a, const Pointf& b, const Pointf& p) {
        // The same segment measure as DistanceXY; a zero-length segment gives NaN, which is not
        // below the tolerance, so it is passed over.
        return Point2d(a.x, a.y).ClosestPointOnSegment(Point2d(b.x, b.y), Point2d(p.x, p.y));
      });
}

// Lowest y wins and equal y goes to the largest x, which picks a corner of the convex hull. An
// empty polyline gives 0, so check the size before using the index.
int CPolylinef::LowestPointIndex() const {
  int best = 0;
  for (int i = 1; i < Size(); ++i) {
    const Pointf& p = m_points[static_cast<size_t>(i)];
    const Pointf& b = m_points[static_cast<size_t>(best)];
    if (p.y < b.y || (p.y == b.y && p.x > b.x)) best = i;
  }
  return best;
}

int CPolylinef::Orientation() const {
  const int n = Size();
  if (n < 3) return 0;
  // Judges by one corner, not by the whole area as CPolyline does: at an extreme corner of a
  // simple outline the turn has the outline's own direction. For outlines that cross themselves
  // the two classes can disagree.
  int i = LowestPointIndex();
  int prev = (n + i - 1) % n;
  // A repeated closing point would make a zero-length edge at the corner.
  if ((i == 0 || i == n - 1) && m_points.front() == m_points.back()) {
    // Indices 0 and n - 1 hold the same point, so the predecessor is n - 2: in a closed square
    // with n = 5 the neighbours are 3 and 1.
    i = 0;
    prev = n - 2;
  }
  const int next = (i + 1) % n;
  const Pointf& a = m_points[static_cast<size_t>(prev)];
  const Pointf& b = m_points[static_cast<size_t>(i)];
  const Pointf& c = m_points[static_cast<size_t>(next)];
  // Twice the signed area of triangle a b c. For the square (0,0), (1,0), (1,1), (0,1) the corner
  // is (1,0), between (0,0) and (1,1), and v = 1 means counter-clockwise.
  const float v = a.x * b.y - a.y * b.x + a.y * c.x - a.x * c.y + b.x * c.y - c.x * b.y;
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool CPolylinef::MakeCCW() {
  if (Orientation() <= 0) Reverse();
  return Orientation() > 0;
}

bool CPolylinef::MakeCW() {
  if (Orientation() >= 0) Reverse();
  return Orientation() < 0;
}

int CPolylinef::WindingNumber(const Pointf& p) const { return tv::detail::windingNumber(m_points, p); }

// ---------------------------------------------------------------------------
// JSON form

bool serializeJson(json_value& node, int direction, CPolyline& polyline) {
  // Direction 1 reads, any other value writes. The old points are cleared even when SerializeArray
  // fails, and reading stops at the first bad point, keeping those before it and returning false.
  if (direction == 1) {
    bool ok = node.SerializeArray(1);
    polyline.Clear();
    const int count = node.Size();
    for (int i = 0; i < count; ++i) {
      Point p(0, 0, 0);
      if (!node.At(i).SerializePoint(1, p)) {
        ok = false;
        break;
      }
      polyline.Add(p);
    }
    return ok;
  }
  node.SetArray();
  for (Point p : polyline.m_points) {
    auto item = std::make_unique<json_value>();
    item->SerializePoint(0, p);
    // Until release hands the pointer on, the unique_ptr frees the item if SerializePoint throws.
    node.AppendOwned(item.release());
  }
  return true;
}

bool serializeJson(json_value& node, int direction, CPolylinef& polyline) {
  // Reads and writes as the overload above does; an exception from the strict form leaves polyline
  // holding the points read so far.
  if (direction == 1) {
    bool ok = node.SerializeArray(1);
    polyline.Clear();
    const int count = node.Size();
    for (int i = 0; i < count; ++i) {
      Pointf p(0, 0, 0);
      // A coordinate that cannot be read throws json_archive_error.
      if (!node.At(i).SerializePointStrict(1, p)) {
        ok = false;
        break;
      }
      polyline.Add(p);
    }
    return ok;
  }
  node.SetArray();
  for (Pointf p : polyline.m_points) {
    auto item = std::make_unique<json_value>();
    item->SerializePointStrict(0, p);
    node.AppendOwned(item.release());
  }
  return true;
}

json_value polylinefToJson(const CPolylinef& polyline) {
  json_value result;
  result.SetArray();
  for (const Pointf& p : polyline.m_points) result.Append(pointfToJson(p));
  return result;
}

// More lenient than serializeJson: an unreadable element is skipped and the result is still true,
// so three elements with a bad middle one give two points. A value that is not an array leaves
// polyline untouched.
bool polylinefFromJson(const json_value& value, CPolylinef& polyline) {
  if (!value.IsArray()) return false;
  polyline.Clear();
  const int count = value.Size();
  for (int i = 0; i < count; ++i) {
    Pointf p;
    if (pointfFromJson(value.At(i), p)) polyline.Add(p);
  }
  return true;
}
