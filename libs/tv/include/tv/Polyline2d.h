#pragma once
// CPolyline2d: the planar polyline (region and pocket outlines, boundaries for
// the polygon booleans, picking outlines). An ordered array of Point2d and
// nothing else. Whether it is read as open or closed is up to each operation:
// area, orientation and winding number always count the closing edge from the
// last point back to the first; ClosestSegment and Densify take a flag; the
// rest ignore it. Segment i runs from point i-1 to point i; the closing segment
// is reported as index Size().

#include <list>
#include <vector>

#include "tv/Primitives.h"

class Box2d;
class Box3;
class CPolyline;
struct SimplifyWork;
class json_value;

// Squared distance from p to the segment a-b, with the squared segment length
// floored at 1e-5 (short segments pull the nearest point towards a).
double distanceSquaredToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p);
double distanceSquaredToSegment2d(const Point2d& a, const Point2d& b, const Point2d& p,
                                  Point2d& nearest);

class CPolyline2d {
public:
  std::vector<Point2d> m_points;

  CPolyline2d() = default;
  CPolyline2d(const CPolyline& other);

  int Size() const { return static_cast<int>(m_points.size()); }
  void Clear() { m_points.clear(); }
  void Reserve(int n) { if (n > 0) m_points.reserve(static_cast<size_t>(n)); }

  void Add(const Point2d& p) { m_points.push_back(p); }
  void Add(double x, double y) { m_points.emplace_back(x, y); }
  void Add(const Point& p) { m_points.emplace_back(p.x, p.y); }
  CPolyline2d& operator+=(const Point2d& p) { m_points.push_back(p); return *this; }
  CPolyline2d& Append(const Point2d& p) { m_points.push_back(p); return *this; }
  CPolyline2d& Append(double x, double y) { m_points.emplace_back(x, y); return *this; }
  CPolyline2d& Append(const CPolyline2d& other);
  CPolyline2d& AppendZeros(int n);

  // Unchecked access: the index must be valid, the polyline non-empty.
  Point2d& operator[](int i) { return m_points[static_cast<size_t>(i)]; }
  const Point2d& operator[](int i) const { return m_points[static_cast<size_t>(i)]; }
  Point2d GetPoint(int i) const { return m_points[static_cast<size_t>(i)]; }
  Point2d GetFirst() const { return m_points.front(); }
  Point2d GetLast() const { return m_points.back(); }

  void Reverse();
  void Translate(const Point2d& offset);
  void Translate(double x, double y) { Translate(Point2d(x, y)); }
  Box3 GetBounds() const;
  Box2d GetBounds2d() const;

  // Erases points index.. to the end; throws tv::Exception when index >= Size().
  void Trim(int index);
  void SetStartIndex(int i);
  // Appends the first point unless the last equals it exactly (needs 2 points).
  void Close();

  double Length() const;
  double Area() const;
  int Orientation() const;
  bool MakeCCW();
  bool MakeCW();
  int WindingNumber(const Point2d& p) const;
  int LowestPointIndex() const;

  double Distance(const Point2d& p) const;
  bool IsNear(const Point2d& p, double r) const;
  int ClosestVertex(const Point2d& p) const;
  int ClosestVertex(const Point& p) const { return ClosestVertex(Point2d(p.x, p.y)); }
  int ClosestSegment(const Point2d& p, bool closed) const;
  Point2d ClosestPoint(const Point2d& p) const;
  // Fraction of the length where the nearest point lies; -1 when empty.
  double ClosestPointAlong(const Point2d& p, Point2d& closest, double& distance) const;
  double MaxDistance(const CPolyline2d& other) const;

  Point2d PointAtFraction(double t) const;
  int InsertAtFraction(double t, double tolerance);

  // Counter-clockwise for positive angles.
  void RotateAbout(double degrees, double cx, double cy);

  int Simplify(double tolerance);
  void Densify(double step, bool closed);
  bool Smooth(double moveLimit, double driftLimit, double blend, int passes);
};

// Douglas-Peucker over a list of planar points, range first..last inclusive;
// returns the number of elements erased. The work is reported to `work` when
// given.
int douglasPeuckerList2d(std::list<Point2d>& points, std::list<Point2d>::iterator first,
                         std::list<Point2d>::iterator last, double tolerance,
                         SimplifyWork* work = nullptr);

// JSON form: an array of {"x","y"} point objects. Direction 1 reads, any other
// value writes.
bool serializeJson(json_value& node, int direction, CPolyline2d& polyline);
