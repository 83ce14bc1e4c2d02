#pragma once
// CPolyline: the polyline of the whole program (toolpaths, contours, boundaries,
// outlines), an ordered array of Point and nothing else. CPolylinef is its float
// twin for display data and mesh outlines.
//
// There is no closed flag: a polyline is closed when its last point repeats the
// first. Operations that treat the points as a cycle (orientation, winding
// number, SetStartIndex) always count the edge from the last point back to the
// first. XY operations ignore z. Counter-clockwise (x right, y up) is positive.
// Nothing is cached; every query scans the points.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "tv/Primitives.h"

class Box3;
class json_value;
class CPolyline2d;
class CPolylinef;

namespace tv {
class progress;
struct kill_flag_t;
}  // namespace tv

// Segment distances. The squared segment length is floored at 1e-5, so points
// near very short segments are projected with a shrunken parameter.
double distanceToSegment3d(const Point& a, const Point& b, const Point& p);
double distanceSquaredToSegment3d(const Point& a, const Point& b, const Point& p);
double distanceToSegmentXY(const Point& a, const Point& b, const Point& p);
double distanceToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p);

// The work of one simplification: how many point-to-chord distances it took
// and how deeply its ranges nested (the whole polyline is depth 1).
struct SimplifyWork {
  uint64_t distances = 0;
  uint32_t depth = 0;
};

class CPolyline {
public:
  std::vector<Point> m_points;

  CPolyline() = default;
  CPolyline(const CPolylinef& other);
  CPolyline(const CPolyline2d& other);

  int Size() const { return static_cast<int>(m_points.size()); }
  void Clear() { m_points.clear(); }
  void Reserve(int n) { if (n > 0) m_points.reserve(static_cast<size_t>(n)); }

  void Add(const Point& p) { m_points.push_back(p); }
  void Add(double x, double y, double z) { m_points.emplace_back(x, y, z); }
  void Add(const Point2d& p) { m_points.emplace_back(p.x, p.y, 0.0); }
  void AddPoint(const Point& p) { m_points.push_back(p); }
  CPolyline& operator+=(const Point& p) { m_points.push_back(p); return *this; }
  CPolyline& Append(double x, double y, double z) { Add(x, y, z); return *this; }
  CPolyline& Append(const Point& p) { Add(p); return *this; }
  CPolyline& Append(const CPolyline& other);

  // Unchecked access: the index must be valid, the polyline non-empty.
  Point& First() { return m_points.front(); }
  const Point& First() const { return m_points.front(); }
  Point& Last() { return m_points.back(); }
  const Point& Last() const { return m_points.back(); }
  Point& operator[](int i) { return m_points[static_cast<size_t>(i)]; }
  const Point& operator[](int i) const { return m_points[static_cast<size_t>(i)]; }
  Point GetFirst() const { return m_points.front(); }
  Point GetLast() const { return m_points.back(); }
  Point GetPoint(int i) const { return m_points[static_cast<size_t>(i)]; }

  bool RemoveLast();
  // Negative i inserts in front, i at or past the end appends.
  void Insert(int i, const Point& p);
  void InsertAfter(int i, const Point& p) { Insert(i + 1, p); }
  void Reverse();
  // Erases points i to the end; throws tv::Exception when i >= Size().
  void Trim(int i);
  // Rotates the cyclic order so that point i comes first.
  void SetStartIndex(int i);
  // Appends the first point unless the last equals it exactly (needs 2 points).
  void Close();
  // At least 3 points and the last within 1e-5 of the first.
  bool IsClosed() const;

  void SetZ(double z);
  void LimitZMin(double z);
  void Translate(const Point& offset);
  void Translate(double x, double y);
  void Translate(double x, double y, double z);
  CPolyline& operator*=(double k);
  // Counter-clockwise for positive angles, about the vertical axis through (cx, cy).
  void RotateAboutXY(double degrees, double cx, double cy);

  Box3 GetBounds() const;
  double Length() const;
  double LengthXY() const;
  uint32_t MemorySize() const;

  // Smallest distance from p to the polyline; -1 when empty.
  double Distance(const Point& p) const;
  double DistanceXY(const Point& p) const;
  // One-sided: largest distance from this polyline's vertices to other; returns
  // the limit itself as soon as a vertex is farther than a positive limit.
  double MaxDistance(const CPolyline& other, double limit) const;
  double MaxDistanceXY(const CPolyline& other, double limit = 0) const;
  int ClosestVertex(const Point& p) const;
  int ClosestVertexXY(const Point& p) const;
  // Fraction of the XY length where the nearest point lies; -1 when empty.
  double ClosestPointXY(const Point& p, Point& nearest, double& distance) const;
  Point PointAtFraction(double t) const;
  int InsertAtFraction(double t);
  void TrimToLength(double length);

  int Orientation() const;
  bool MakeCCW();
  bool MakeCW();
  int WindingNumber(const Point& p) const;

  // Projection of p onto the line a-b (the segment when clamp is set); returns
  // the 3-D distance to the projection and writes t (and the point when given).
  static double ProjectOntoSegment(const Point& a, const Point& b, const Point& p,
                                   Point* projected, double& t, bool clamp);

  // Simplification (Douglas-Peucker over an explicit stack): points within the
  // tolerance of the chord of their range are dropped; returns the count removed.
  // The ranges nest at most logarithmically deep, so the time is n log n
  // whatever the shape. `work`, when given, receives what the reduction took.
  int Simplify(double tolerance);
  int Simplify(double tolerance, const std::shared_ptr<tv::progress>& progress);
  int SimplifyWithProgress(double tolerance, const std::shared_ptr<tv::progress>& progress,
                           SimplifyWork* work = nullptr);
  // One linear sweep that thins dense runs; 0 (unchanged) when killed.
  int PreSimplify(double tolerance, const std::shared_ptr<tv::kill_flag_t>& kill);
  int SimplifyInChunks(double tolerance, const std::shared_ptr<tv::progress>& progress,
                       int chunk);
  // Adds points so that no segment is longer than step (step must be > 0).
  void Densify(double step, bool closed);
  // Moves the most bent vertices towards the chord of their neighbours.
  bool Smooth(double minMove, double maxDrift, double keepFraction, int passes);
};

class CPolylinef {
public:
  std::vector<Pointf> m_points;

  CPolylinef() = default;
  CPolylinef(const Pointf& a, const Pointf& b);
  CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c);
  CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c, const Pointf& d);
  CPolylinef(const Pointf& a, const Pointf& b, const Pointf& c, const Pointf& d,
             const Pointf& e);
  CPolylinef(const CPolyline& other);
  CPolylinef(const CPolyline2d& other);

  int Size() const { return static_cast<int>(m_points.size()); }
  void Clear() { m_points.clear(); }
  void Reserve(int n) { if (n > 0) m_points.reserve(static_cast<size_t>(n)); }

  void Add(const Pointf& p) { m_points.push_back(p); }
  void Add(float x, float y, float z) { m_points.emplace_back(x, y, z); }
  CPolylinef& operator+=(const Pointf& p) { m_points.push_back(p); return *this; }
  CPolylinef& Append(const CPolylinef& other);

  Pointf& First() { return m_points.front(); }
  const Pointf& First() const { return m_points.front(); }
  Pointf& Last() { return m_points.back(); }
  const Pointf& Last() const { return m_points.back(); }
  Pointf& operator[](int i) { return m_points[static_cast<size_t>(i)]; }
  const Pointf& operator[](int i) const { return m_points[static_cast<size_t>(i)]; }
  Pointf GetFirst() const { return m_points.front(); }
  Pointf GetLast() const { return m_points.back(); }
  Pointf GetPoint(int i) const { return m_points[static_cast<size_t>(i)]; }

  void RemoveLast();
  void RemoveFirst();
  void Reverse();
  // Erases points i to the end; throws tv::Exception when i >= Size().
  void Trim(int i);
  void Close();

  void SetZ(double z);
  void LimitZMin(double z);
  void Translate(const Point& offset);
  void Translate(double x, double y);
  void Translate(double x, double y, double z);
  CPolylinef& operator*=(double k);
  void Scale(double sx, double sy, double sz);
  // Through a RigidTransform about +Z: positive angles turn clockwise seen from above.
  void RotateZ(double degrees);

  Box3 GetBounds() const;
  uint32_t MemorySize() const;

  double Distance(const Pointf& p) const;
  double DistanceXY(const Pointf& p) const;
  double MaxDistance(const CPolylinef& other, double limit) const;
  double MaxDistanceXY(const CPolylinef& other, double limit = 0) const;

  // Orientation at the lowest vertex (skipping a repeated closing point).
  int Orientation() const;
  bool MakeCCW();
  bool MakeCW();
  int WindingNumber(const Pointf& p) const;
  // Smallest y, then largest x, then the first of exact duplicates.
  int LowestPointIndex() const;

  int Simplify(double tolerance);
  // As Simplify, with the fixed allowance of classic splits given (see
  // DouglasPeucker.h): with 0, an outline of many equal features (a comb)
  // costs n log n however few its points.
  int Simplify(double tolerance, uint64_t classicAllowance);
  void Densify(double step, bool closed);
};

// The leading part of the given XY length, its last point interpolated in 3-D.
CPolyline leadingPart(const CPolyline& polyline, double length);
// 1 counter-clockwise, -1 clockwise, 0 for fewer than 3 points or zero area.
int pointsOrientation(const std::vector<Point>& points);

// Douglas-Peucker over a list of float points, range first..last inclusive;
// returns the number of elements erased. The work is reported to `work` when
// given.
int douglasPeuckerList(std::list<Pointf>& points, std::list<Pointf>::iterator first,
                       std::list<Pointf>::iterator last, double tolerance,
                       SimplifyWork* work = nullptr);

// Sorts the list by the minimum x of each polyline's bounds and drops polylines
// that repeat an earlier one within the tolerance.
void pruneDuplicatePolylines(std::vector<CPolyline>& list, double tolerance, bool xy);
void pruneDuplicatePolylines(std::vector<CPolyline>& list, double tolerance);
void pruneDuplicatePolylinesf(std::vector<CPolylinef>& list, double tolerance, bool xy);
void pruneDuplicatePolylinesf(std::vector<CPolylinef>& list, double tolerance);

// JSON form: an array of {"x","y","z"} point objects. Direction 1 reads, any
// other value writes.
bool serializeJson(json_value& node, int direction, CPolyline& polyline);
bool serializeJson(json_value& node, int direction, CPolylinef& polyline);
json_value polylinefToJson(const CPolylinef& polyline);
bool polylinefFromJson(const json_value& value, CPolylinef& polyline);
