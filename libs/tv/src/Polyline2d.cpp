// Planar polylines: measuring, orientation, nearest points, fractions along the
// length, simplification, densification, smoothing and the JSON form; also the
// conversions between CPolyline2d and the 3-D polylines.

#include "tv/Polyline2d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "DouglasPeucker.h"
#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"
#include "tv/json.h"

#include "PolylineWinding.h"

namespace {

// Lower bound for the divisor in distanceSquaredToSegment2d. It corresponds to a segment about
// 0.0032 long, so coincident ends cannot cause a division by zero.
constexpr double kMinSegmentLengthSquared = 1e-5;

}  // namespace

// ---------------------------------------------------------------------------
// Segment functions

double distanceSquaredToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p,
                                  Point2d& nearest) {
  const Point2d v = b - a;
  const Point2d w = p - a;
  // t is the position of the foot of the perpendicular, 0 at a and 1 at b. With a equal to b the
  // dot product is 0, so t is 0 and the distance is measured to a. Below the length floor t comes
  // out smaller than the true ratio, which keeps nearest closer to a.
  double t = w.Dot(v) / std::max(v.Dot(v), kMinSegmentLengthSquared);
  t = std::max(0.0, t);
  t = std::min(1.0, t);
  nearest = a + v * t;
  return p.DistanceSquared(nearest);
}

double distanceSquaredToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p) {
  Point2d nearest;
  return distanceSquaredToSegment2d(a, b, p, nearest);
}

// Returns the plain distance, not its square, and always writes t. Without clamp, t may lie
// outside 0..1 and the foot then falls on the line beyond the segment. A zero-length segment gives
// t = 0 and the distance to its start. projected may be null.
double Point2d::ProjectOntoSegment(const Point2d& b, const Point2d& p, Point2d* projected,
                                   double& t, bool clamp) const {
  const Point2d& a = *this;
  const Point2d d = b - a;
  const double len2 = d.Dot(d);
  Point2d q = a;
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

// Accepts p when its perpendicular foot lies on the segment and is closer than r. A point just
// past an end is rejected even if that end is within r, because t is not clamped here.
bool Point2d::IsNearSegment(const Point2d& b, const Point2d& p, double r) const {
  const Point2d& a = *this;
  // Must come before the division below, since d.Dot(d) is 0 for identical ends.
  if (a == b) return false;
  const Point2d d = b - a;
  const double t = (p - a).Dot(d) / d.Dot(d);
  const Point2d q = a + d * t;
  return t >= 0 && t <= 1 && q.Distance(p) < r;
}

// ---------------------------------------------------------------------------
// Conversions

CPolyline2d::CPolyline2d(const CPolyline& other) {
  m_points.reserve(other.m_points.size());
  for (const Point& p : other.m_points) m_points.emplace_back(p.x, p.y);
}

// The planar points land on the plane z = 0; the opposite conversion above drops z, so a round
// trip loses the heights.
CPolyline::CPolyline(const CPolyline2d& other) {
  m_points.reserve(other.m_points.size());
  for (const Point2d& p : other.m_points) m_points.emplace_back(p.x, p.y, 0.0);
}

CPolylinef::CPolylinef(const CPolyline2d& other) {
  m_points.reserve(other.m_points.size());
  for (const Point2d& p : other.m_points) m_points.emplace_back(p);
}

// ---------------------------------------------------------------------------
// Building and editing

CPolyline2d& CPolyline2d::Append(const CPolyline2d& other) {
  m_points.insert(m_points.end(), other.m_points.begin(), other.m_points.end());
  return *this;
}

CPolyline2d& CPolyline2d::AppendZeros(int n) {
  if (n > 0) m_points.resize(m_points.size() + static_cast<size_t>(n), Point2d(0, 0));
  return *this;
}

void CPolyline2d::Reverse() { std::reverse(m_points.begin(), m_points.end()); }

void CPolyline2d::Translate(const Point2d& offset) {
  for (Point2d& p : m_points) p += offset;
}

Box3 CPolyline2d::GetBounds() const {
  Box3 box;
  for (const Point2d& p : m_points) box.Extend(Point(p.x, p.y, 0.0));
  return box;
}

Box2d CPolyline2d::GetBounds2d() const {
  Box2d box;
  for (const Point2d& p : m_points) box.Extend(p);
  return box;
}

// Keeps the first index points and drops the rest. An index equal to the size throws rather than
// doing nothing, and index 0 empties the polyline.
void CPolyline2d::Trim(int index) {
  if (index >= Size()) throw tv::Exception("CPolyline2d::Trim(), index >= size");
  TV_ASSERT(index >= 0);
  m_points.erase(m_points.begin() + index, m_points.end());
}

// Makes vertex i the first one and moves the vertices before it to the end in order: A, B, C with
// i = 1 becomes B, C, A. i equal to Size() leaves the order as it was. A stored closing point gets
// no special handling and ends up inside the sequence.
void CPolyline2d::SetStartIndex(int i) {
  if (i == 0) return;
  TV_ASSERT(i > 0 && i <= Size());
  std::rotate(m_points.begin(), m_points.begin() + i, m_points.end());
}

void CPolyline2d::Close() {
  if (m_points.size() < 2) return;
  // The comparison is exact, so ends that differ by a tiny amount still get a closing point.
  // Calling Close again then adds nothing, as the ends now match.
  if (!m_points.back().IsExactlyEqual(m_points.front())) m_points.push_back(m_points.front());
}

// ---------------------------------------------------------------------------
// Measuring and orientation

double CPolyline2d::Length() const {
  double sum = 0;
  for (size_t i = 1; i < m_points.size(); ++i) sum += m_points[i - 1].Distance(m_points[i]);
  return sum;
}

// Treats the points as a closed ring, starting with the edge from the last point to the first. A
// repeated closing point contributes 0. For the unit square (0,0), (1,0), (1,1), (0,1) the sum is
// -2, which gives an area of 1.
double CPolyline2d::Area() const {
  const size_t n = m_points.size();
  if (n < 3) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point2d& prev = m_points[i == 0 ? n - 1 : i - 1];
    const Point2d& cur = m_points[i];
    sum += (prev.x + cur.x) * (prev.y - cur.y);
  }
  return std::fabs(sum / 2);
}

// Sign of twice the ring's area, with the last point joined to the first: 1 for counter-clockwise,
// -1 for clockwise, 0 for fewer than three points or a zero sum. The counter-clockwise unit square
// sums to 2.
int CPolyline2d::Orientation() const {
  const size_t n = m_points.size();
  if (n < 3) return 0;
  double s = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point2d& a = m_points[i];
    const Point2d& b = m_points[(i + 1) % n];
    s += (a.x + b.x) * (b.y - a.y);
  }
  return s > 0 ? 1 : s < 0 ? -1 : 0;
}

bool CPolyline2d::MakeCCW() {
  // An orientation of 0 also reverses the points, so a degenerate ring comes back in the opposite
  // order and the result is false. MakeCW behaves the same way.
  if (Orientation() <= 0) Reverse();
  return Orientation() > 0;
}

bool CPolyline2d::MakeCW() {
  if (Orientation() >= 0) Reverse();
  return Orientation() < 0;
}

int CPolyline2d::WindingNumber(const Point2d& p) const { return tv::detail::windingNumber(m_points, p); }

int CPolyline2d::LowestPointIndex() const {
  int best = 0;
  for (int i = 1; i < Size(); ++i) {
    const Point2d& p = m_points[static_cast<size_t>(i)];
    const Point2d& b = m_points[static_cast<size_t>(best)];
    // Among equally low points the one with the larger x wins, and exact duplicates keep the
    // earlier index. An empty polyline yields 0, so callers must check the size before using the
    // index.
    if (p.y < b.y || (p.y == b.y && p.x > b.x)) best = i;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Distances

double CPolyline2d::Distance(const Point2d& p) const {
  // -1 means there is no segment to measure; a single point counts as none. Callers comparing the
  // result with a limit must test for it first.
  if (m_points.size() < 2) return -1;
  double best = distanceSquaredToSegment2d(m_points[0], m_points[1], p);
  for (size_t i = 2; i < m_points.size(); ++i)
    best = std::min(best, distanceSquaredToSegment2d(m_points[i - 1], m_points[i], p));
  return std::sqrt(best);
}

// The vertex pass lets a single point match and includes a distance of exactly r. The segment pass
// that follows uses a strict comparison.
bool CPolyline2d::IsNear(const Point2d& p, double r) const {
  const double r2 = r * r;
  for (const Point2d& v : m_points)
    if (v.DistanceSquared(p) <= r2) return true;
  for (size_t i = 1; i < m_points.size(); ++i)
    if (distanceSquaredToSegment2d(m_points[i - 1], m_points[i], p) < r2) return true;
  return false;
}

int CPolyline2d::ClosestVertex(const Point2d& p) const {
  TV_ASSERT(Size() > 0);
  int best = 0;
  double bestDistance = p.DistanceSquared(m_points[0]);
  for (int i = 1; i < Size(); ++i) {
    const double d = p.DistanceSquared(m_points[static_cast<size_t>(i)]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Result i names the segment that ends at vertex i, and n the closing segment. 0 means that no
// segment is nearer than the first vertex, or that the polyline is empty. On a tie the earlier
// result stays.
int CPolyline2d::ClosestSegment(const Point2d& p, bool closed) const {
  const int n = Size();
  if (n == 0) return 0;
  double best = p.Distance(m_points[0]);
  int result = 0;
  for (int i = 1; i < n; ++i) {
    const double d = m_points[static_cast<size_t>(i - 1)].ClosestPointOnSegment(m_points[static_cast<size_t>(i)], p);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  if (closed) {
    const double d = m_points.back().ClosestPointOnSegment(m_points.front(), p);
    if (d < best) result = n;
  }
  return result;
}

Point2d CPolyline2d::ClosestPoint(const Point2d& p) const {
  Point2d best(0, 0);
  double bestDistance = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    Point2d nearest;
    const double d = distanceSquaredToSegment2d(m_points[i - 1], m_points[i], p, nearest);
    // The first segment has to seed the search because bestDistance starts at 0, which no later
    // distance could beat. With fewer than two points the result remains (0, 0).
    if (i == 1 || d < bestDistance) {
      bestDistance = d;
      best = nearest;
    }
  }
  return best;
}

// Returns the position of the nearest point as a fraction of the length. On (0,0), (10,0), (10,10)
// the point (12,5) is nearest to (10,5), at 10 + 5 of 20, so the result is 0.75 and distance is 2.
// An empty polyline returns -1 and leaves both outputs untouched; a single point returns 1.
double CPolyline2d::ClosestPointAlong(const Point2d& p, Point2d& closest,
                                      double& distance) const {
  if (m_points.empty()) return -1;
  if (m_points.size() == 1) {
    distance = p.Distance(m_points[0]);
    closest = m_points[0];
    return 1;
  }
  double best = p.Distance(m_points[0]);
  Point2d bestPoint = m_points[0];
  double bestAlong = 0;
  double along = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point2d& s = m_points[i - 1];
    const Point2d& e = m_points[i];
    Point2d q;
    const double d = s.ClosestPointOnSegment(e, p, &q);
    if (d < best) {
      best = d;
      bestPoint = q;
      // along still holds the length before this segment, so it may be increased only after this
      // step.
      bestAlong = along + q.Distance(s);
    }
    along += s.Distance(e);
  }
  distance = best;
  closest = bestPoint;
  // Zero length: every point is at the start.
  return along > 0 ? bestAlong / along : 0.0;
}

// One-sided: measures from the vertices of this polyline to the segments of other, so swapping the
// two can change the result. It is also -1 when other has a single point, as Distance then returns
// -1.
double CPolyline2d::MaxDistance(const CPolyline2d& other) const {
  if (m_points.empty() || other.m_points.empty()) return -1;
  double result = -1;
  for (const Point2d& v : m_points) result = std::max(result, other.Distance(v));
  return result;
}

// ---------------------------------------------------------------------------
// Fractions of the length

Point2d CPolyline2d::PointAtFraction(double t) const {
  if (m_points.empty()) return Point2d(0, 0);
  if (t <= 0) return m_points.front();
  if (t >= 1) return m_points.back();
  const double target = t * Length();
  double acc = 0;
  for (size_t i = 1; i < m_points.size(); ++i) {
    const Point2d& a = m_points[i - 1];
    const Point2d& b = m_points[i];
    const double c = a.Distance(b);
    // The strict comparison passes over zero-length segments, so c is above 0 when it divides.
    if (c > target - acc) return a + (b - a) * ((target - acc) / c);
    acc += c;
  }
  return Point2d(0, 0);
}

// Returns the index of the vertex at fraction t, inserting one if needed. On (0,0), (10,0),
// (10,10) with t = 0.75 the target is 15, so (10,5) goes in at index 2.
int CPolyline2d::InsertAtFraction(double t, double tolerance) {
  // Written as a negated range test so that a NaN is refused too.
  if (m_points.size() < 2 || !(t >= 0 && t <= 1)) return -1;
  const double target = t * Length();
  double acc = 0;
  for (size_t j = 1; j < m_points.size(); ++j) {
    const Point2d a = m_points[j - 1];
    const Point2d b = m_points[j];
    const double e = a.Distance(b);
    if (target <= acc + e) {
      // A zero-length segment gives 0/0; max() turns that into 0.
      double u = std::max(0.0, (target - acc) / e);
      u = std::min(1.0, u);
      const Point2d q = a + (b - a) * u;
      // A neighbour within tolerance is reused instead of creating a near-duplicate. The caller
      // can tell reuse from insertion by comparing the size before and after.
      if (q.Distance(a) < tolerance) return static_cast<int>(j - 1);
      if (q.Distance(b) < tolerance) return static_cast<int>(j);
      m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(j), q);
      return static_cast<int>(j);
    }
    acc += e;
  }
  return -1;
}

void CPolyline2d::RotateAbout(double degrees, double cx, double cy) {
  const double angle = 3.141592653589793 * degrees / 180;
  const double c = std::cos(angle), s = std::sin(angle);
  for (Point2d& p : m_points) {
    // Both offsets are taken before p.x is overwritten, since the new y needs the old x. Positive
    // degrees turn counter-clockwise: (1,0) about the origin by 90 gives (0,1).
    const double dx = p.x - cx, dy = p.y - cy;
    p.x = dx * c - dy * s + cx;
    p.y = dx * s + dy * c + cy;
  }
}

// ---------------------------------------------------------------------------
// Simplification, densification, smoothing

namespace {

// Distances of planar points to the chord of a range: to its start when the
// ends are equal within 1e-5, otherwise to the segment.
class Chord2d {
public:
  Chord2d(const Point2d& s, const Point2d& e) : s_(s), e_(e), loop_(s == e) {}

  double Distance(const Point2d& p) const {
    if (loop_) return p.Distance(s_);
    double t;
    return s_.ProjectOntoSegment(e_, p, nullptr, t, true);
  }

private:
  Point2d s_, e_;
  bool loop_;
};

// The first interior point farther than the tolerance may split a range,
// however near its chord.
constexpr double kAnySplit = -std::numeric_limits<double>::infinity();

}  // namespace

int douglasPeuckerList2d(std::list<Point2d>& points, std::list<Point2d>::iterator first,
                         std::list<Point2d>::iterator last, double tolerance,
                         SimplifyWork* work) {
  return tv::detail::douglasPeuckerListRange<Chord2d>(points, first, last, tolerance, kAnySplit,
                                                      work);
}

int CPolyline2d::Simplify(double tolerance) {
  int count = 0;
  if (m_points.size() > 2)
    count = tv::detail::douglasPeuckerVector<Chord2d>(m_points, tolerance, kAnySplit, nullptr);
  // The two remaining ends may themselves be closer than the tolerance; then the first alone is
  // kept and the removal is counted.
  if (m_points.size() == 2 && m_points[0].Distance(m_points[1]) < tolerance) {
    m_points.pop_back();
    ++count;
  }
  return count;
}

void CPolyline2d::Densify(double step, bool closed) {
  // A step of 0 or less (or NaN) would ask for endless points.
  if (!(step > 0)) return;
  const size_t n = m_points.size();
  if (n == 0) return;
  std::vector<Point2d> result;
  result.reserve(n);
  // A closed polyline also has its last-to-first segment divided, but the first point is not
  // repeated at the end. The early return for n == 0 keeps n - 1 from wrapping around.
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Point2d& a = m_points[i];
    const Point2d& b = m_points[(i + 1) % n];
    result.push_back(a);
    const double d = a.Distance(b);
    if (d > 0) {
      // Rounding up keeps each piece no longer than step: a length of 10 with step 4 gives k = 3
      // and two new points, at one third and two thirds.
      const int k = static_cast<int>(std::ceil(d / step));
      for (int j = 1; j < k; ++j) {
        const double f = static_cast<double>(j) / k;
        result.push_back(a * (1 - f) + b * f);
      }
    }
  }
  if (!closed) result.push_back(m_points.back());
  m_points.swap(result);
}

// Each pass first computes candidates from unchanged positions, then moves the vertices whose
// relative move exceeds that of both neighbours. The two end points stay fixed.
bool CPolyline2d::Smooth(double moveLimit, double driftLimit, double blend, int passes) {
  const size_t n = m_points.size();
  if (n < 3) return true;
  // Drift is measured against these original positions, so many small passes together cannot carry
  // a vertex to driftLimit or beyond.
  const std::vector<Point2d> start = m_points;
  std::vector<double> ratio(n, 0.0);
  std::vector<Point2d> candidate(n);
  std::vector<bool> frozen(n);

  for (int pass = 0; pass < passes; ++pass) {
    candidate.front() = m_points.front();
    candidate.back() = m_points.back();
    std::fill(frozen.begin(), frozen.end(), false);

    for (size_t i = 1; i + 1 < n; ++i) {
      const Point2d& p = m_points[i - 1];
      const Point2d& c = m_points[i];
      const Point2d& nx = m_points[i + 1];
      const double d1 = c.Distance(p);
      const double d2 = c.Distance(nx);
      const double chord = p.Distance(nx);
      if (d1 + d2 == 0 || chord == 0) {
        // The chord point or the ratio is undefined: hold this vertex and its
        // neighbours for this pass.
        frozen[i - 1] = frozen[i] = frozen[i + 1] = true;
        ratio[i] = 0;
        candidate[i] = c;
        continue;
      }
      const double m = (d1 + d2) / 2;
      // Point on the chord that divides it in the ratio d1 to d2. With d1 = 1 and d2 = 3, m is 2
      // and the target is 0.75 p + 0.25 nx.
      const Point2d target = (nx * (d1 / m) + p * (d2 / m)) / 2;
      // A blend of 1 leaves the vertex in place and 0 puts it on the chord.
      const Point2d o = target + (c - target) * blend;
      const double move = o.Distance(c);
      candidate[i] = move < moveLimit ? c : o;
      ratio[i] = move / chord;
    }

    double moved = 0;
    for (size_t k = 1; k + 1 < n; ++k) {
      if (frozen[k]) continue;
      const double left = k - 1 == 0 ? 0.0 : ratio[k - 1];
      const double right = k + 1 == n - 1 ? 0.0 : ratio[k + 1];
      // The strict comparisons mean two adjacent vertices cannot both move in one pass, so a moved
      // vertex still has the neighbours its candidate was computed from.
      if (ratio[k] > left && ratio[k] > right && candidate[k].Distance(start[k]) < driftLimit) {
        moved += candidate[k].Distance(m_points[k]);
        m_points[k] = candidate[k];
      }
    }
    // With a positive moveLimit a vertex moves by at least that much or not at all, so this stops
    // once a pass changes nothing. With a moveLimit of 0 the test cannot succeed and all passes
    // run.
    if (moved < moveLimit / 10000) break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// JSON form

bool serializeJson(json_value& node, int direction, CPolyline2d& polyline) {
  if (direction == 1) {
    bool ok = node.SerializeArray(1);
    polyline.Clear();
    const int count = node.Size();
    for (int i = 0; i < count; ++i) {
      Point2d p;
      if (!node.At(i).SerializePoint2d(1, p)) {
        ok = false;
        break;
      }
      polyline.Add(p);
    }
    return ok;
  }
  bool ok = node.SerializeArray(direction);
  // Works on a copy because SerializePoint2d takes a point it can also fill in, as the reading
  // branch shows.
  for (Point2d p : polyline.m_points) {
    auto item = std::make_unique<json_value>();
    // The call stands before ok so that it still runs after an earlier failure, and each point
    // gets its item in the array.
    ok = item->SerializePoint2d(direction, p) && ok;
    node.AppendOwned(item.release());
  }
  return ok;
}
