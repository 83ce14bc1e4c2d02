#pragma once
// Value types for coordinates: Point (doubles) for geometry and vectors, Pointf
// (floats) for mesh data, Point2d for planar outlines. Plain structs, no heap,
// no virtuals, so vectors of them are contiguous coordinate arrays.
//
// Equality (==, !=) is tolerant: two points are the same when at most 1e-5 apart.
// Rotations turn counter-clockwise seen from the positive end of the axis.

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <vector>

struct Point;
struct Pointf;
struct Point2d;

// Tolerance under which two points count as the same.
constexpr double kPointEqualTolerance = 1e-5;
// Degrees to radians, multiplication first.
inline double DegreesToRadians(double degrees) { return degrees * 3.141592653589793 / 180; }

struct Point {
  double x = 0, y = 0, z = 0;

  Point() = default;
  Point(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  Point(const Point&) = default;
  Point& operator=(const Point&) = default;
  Point(const Pointf& p);
  Point(const Point2d& p);
  Point(const Point2d& p, double z_);

  void Set(const Point& p) { *this = p; }
  void Set(double x_, double y_, double z_) { x = x_; y = y_; z = z_; }
  // Axis 1 is y, axis 2 is z, anything else x.
  double GetCoord(int axis) const { return axis == 1 ? y : axis == 2 ? z : x; }

  Point operator+(const Point& o) const { return Point(x + o.x, y + o.y, z + o.z); }
  Point operator-(const Point& o) const { return Point(x - o.x, y - o.y, z - o.z); }
  Point operator*(double f) const { return Point(x * f, y * f, z * f); }
  Point operator/(double f) const { return Point(x / f, y / f, z / f); }
  Point& operator+=(const Point& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Point& operator-=(const Point& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Point& operator*=(double f) { x *= f; y *= f; z *= f; return *this; }
  Point& operator/=(double f) { x /= f; y /= f; z /= f; return *this; }

  bool operator==(const Point& o) const { return Distance(o) <= kPointEqualTolerance; }
  bool operator!=(const Point& o) const { return Distance(o) > kPointEqualTolerance; }
  bool IsExactlyEqual(const Point& o) const { return x == o.x && y == o.y && z == o.z; }

  double LengthSquared() const { return x * x + y * y + z * z; }
  double Length() const { return std::sqrt(LengthSquared()); }
  double DistanceSquared(const Point& o) const {
    const double dx = o.x - x, dy = o.y - y, dz = o.z - z;
    return dx * dx + dy * dy + dz * dz;
  }
  double Distance(const Point& o) const { return std::sqrt(DistanceSquared(o)); }
  double DistanceSquaredXY(const Point& o) const {
    const double dx = o.x - x, dy = o.y - y;
    return dx * dx + dy * dy;
  }
  double DistanceXY(const Point& o) const { return std::sqrt(DistanceSquaredXY(o)); }

  double Dot(const Point& o) const { return x * o.x + y * o.y + z * o.z; }
  Point Cross(const Point& o) const {
    return Point(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  double CrossZ(const Point& o) const { return x * o.y - y * o.x; }
  // > 0 when c lies left of the directed line this->b in XY (counter-clockwise turn).
  double IsLeft(const Point& b, const Point& c) const {
    return (b.x - x) * (c.y - y) - (c.x - x) * (b.y - y);
  }
  double Ccw(const Point& b, const Point& c) const { return IsLeft(b, c); }

  // Normalises in place; throws the C string "ERROR: Point::MakeUnit(), Point=<0,0,0>"
  // when the length is exactly 0.
  bool MakeUnit();
  // Normalises in place; false (point unchanged) when the length is exactly 0.
  bool TryMakeUnit();

  Point& RotateX(double a);
  Point& RotateY(double a);
  Point& RotateZ(double a);
  Point& RotateXDegrees(double d) { return RotateX(DegreesToRadians(d)); }
  Point& RotateYDegrees(double d) { return RotateY(DegreesToRadians(d)); }
  Point& RotateZDegrees(double d) { return RotateZ(DegreesToRadians(d)); }

  // Segment and line queries, all called on the start point a of the line a-b.
  // Distance from q to the segment a-b (a == b within 1e-5: distance to a).
  double DistanceToSegment(const Point& b, const Point& q) const;
  // Projects q on the line a-b: writes t first; with `bounded` and t outside 0..1
  // returns 0 and writes nothing else, otherwise writes the distance and the
  // projection (when not null) and returns 1.
  int ProjectOntoLine(const Point& b, const Point& q, double& distance, Point* projected,
                      double& t, bool bounded) const;
  // Distance from q to the segment a-b; nearest point and t (clamped to 0..1)
  // are written where the pointers are not null.
  double ClosestPointOnSegment(const Point& b, const Point& q, Point* nearest = nullptr,
                               double* t = nullptr) const;
  // Where the line a-b passes nearest the Z axis in XY; false for a zero or
  // vertical direction (outputs untouched).
  bool ClosestPointToZAxis(const Point& b, Point& out, double& t) const;
  // Distance from p to its projection on the line a-b (on the segment when
  // `clamp`); writes t and the projection when the pointer is not null.
  // Implemented with the polylines.
  double ProjectOntoSegment(const Point& b, const Point& p, Point* projected, double& t,
                            bool clamp) const;
};

struct Pointf {
  float x = 0, y = 0, z = 0;

  Pointf() = default;
  Pointf(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Pointf(const Pointf&) = default;
  Pointf& operator=(const Pointf&) = default;
  Pointf(const Point& p)
      : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
  Pointf(const Point2d& p);

  void Set(const Pointf& p) { *this = p; }
  void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }

  Pointf operator+(const Pointf& o) const { return Pointf(x + o.x, y + o.y, z + o.z); }
  Pointf operator-(const Pointf& o) const { return Pointf(x - o.x, y - o.y, z - o.z); }
  Pointf operator*(double f) const {
    const float g = static_cast<float>(f);
    return Pointf(x * g, y * g, z * g);
  }
  Pointf operator/(double f) const {
    const float g = static_cast<float>(f);
    return Pointf(x / g, y / g, z / g);
  }
  Pointf& operator+=(const Pointf& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Pointf& operator-=(const Pointf& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Pointf& operator*=(double f) {
    const float g = static_cast<float>(f);
    x *= g; y *= g; z *= g;
    return *this;
  }
  Pointf& operator/=(double f) {
    const float g = static_cast<float>(f);
    x /= g; y /= g; z /= g;
    return *this;
  }

  bool operator==(const Pointf& o) const { return Distance(o) <= kPointEqualTolerance; }
  bool operator!=(const Pointf& o) const { return Distance(o) > kPointEqualTolerance; }
  bool IsExactlyEqual(const Pointf& o) const { return x == o.x && y == o.y && z == o.z; }

  // Sum of squares in float, widened.
  double LengthSquared() const { return static_cast<double>(x * x + y * y + z * z); }
  double Length() const { return std::sqrt(LengthSquared()); }
  // Each difference and square in float, widened before summing in double.
  double DistanceSquared(const Pointf& o) const {
    const float dx = o.x - x, dy = o.y - y, dz = o.z - z;
    return static_cast<double>(dx * dx) + static_cast<double>(dy * dy) +
           static_cast<double>(dz * dz);
  }
  double Distance(const Pointf& o) const { return std::sqrt(DistanceSquared(o)); }
  double DistanceSquaredXY(const Pointf& o) const {
    const float dx = o.x - x, dy = o.y - y;
    return static_cast<double>(dx * dx) + static_cast<double>(dy * dy);
  }
  double DistanceXY(const Pointf& o) const { return std::sqrt(DistanceSquaredXY(o)); }

  float Dot(const Pointf& o) const { return x * o.x + y * o.y + z * o.z; }
  Pointf Cross(const Pointf& o) const {
    return Pointf(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  double CrossZ(const Pointf& o) const { return static_cast<double>(x * o.y - y * o.x); }
  double IsLeft(const Pointf& b, const Pointf& c) const {
    return static_cast<double>((b.x - x) * (c.y - y) - (c.x - x) * (b.y - y));
  }

  // Float arithmetic throughout; throws "ERROR: Pointf::MakeUnit(), Point=<0,0,0>"
  // when the length is exactly 0.
  bool MakeUnit();
  bool TryMakeUnit();

  Pointf& RotateX(double a);
  Pointf& RotateY(double a);
  Pointf& RotateZ(double a);
  Pointf& RotateXDegrees(double d) { return RotateX(DegreesToRadians(d)); }
  Pointf& RotateYDegrees(double d) { return RotateY(DegreesToRadians(d)); }
  Pointf& RotateZDegrees(double d) { return RotateZ(DegreesToRadians(d)); }

  // As Point::ClosestPointToZAxis, computed in float; results widened.
  bool ClosestPointToZAxis(const Pointf& b, Point& out, double& t) const;
};

struct Point2d {
  double x = 0, y = 0;

  Point2d() = default;
  Point2d(double x_, double y_) : x(x_), y(y_) {}
  Point2d(const Point2d&) = default;
  Point2d& operator=(const Point2d&) = default;
  Point2d(const Point& p) : x(p.x), y(p.y) {}

  void Set(const Point2d& p) { *this = p; }
  void Set(double x_, double y_) { x = x_; y = y_; }

  Point2d operator+(const Point2d& o) const { return Point2d(x + o.x, y + o.y); }
  Point2d operator-(const Point2d& o) const { return Point2d(x - o.x, y - o.y); }
  Point2d operator*(double f) const { return Point2d(x * f, y * f); }
  Point2d operator/(double f) const { return Point2d(x / f, y / f); }
  Point2d& operator+=(const Point2d& o) { x += o.x; y += o.y; return *this; }
  Point2d& operator-=(const Point2d& o) { x -= o.x; y -= o.y; return *this; }
  Point2d& operator*=(double f) { x *= f; y *= f; return *this; }
  Point2d& operator/=(double f) { x /= f; y /= f; return *this; }

  bool operator==(const Point2d& o) const { return Distance(o) <= kPointEqualTolerance; }
  bool operator!=(const Point2d& o) const { return Distance(o) > kPointEqualTolerance; }
  bool IsExactlyEqual(const Point2d& o) const { return x == o.x && y == o.y; }

  double LengthSquared() const { return x * x + y * y; }
  double Length() const { return std::sqrt(LengthSquared()); }
  double DistanceSquared(const Point2d& o) const {
    const double dx = o.x - x, dy = o.y - y;
    return dx * dx + dy * dy;
  }
  double Distance(const Point2d& o) const { return std::sqrt(DistanceSquared(o)); }
  // Distance in the plane to the x and y of a 3-D point.
  double Distance(const Point& o) const { return Distance(Point2d(o.x, o.y)); }

  double Dot(const Point2d& o) const { return x * o.x + y * o.y; }
  double Cross(const Point2d& o) const { return x * o.y - y * o.x; }
  double IsLeft(const Point2d& b, const Point2d& c) const {
    return (b.x - x) * (c.y - y) - (c.x - x) * (b.y - y);
  }

  // Throws "ERROR: Point2d::MakeUnit(), Point=<0,0>" when the length is exactly 0.
  bool MakeUnit();
  bool TryMakeUnit();

  // About the origin, counter-clockwise for a positive angle.
  Point2d& Rotate(double a);
  Point2d& RotateDegrees(double d) { return Rotate(DegreesToRadians(d)); }

  // Segment and line queries, called on the start point a of the line a-b.
  // Projects q on the infinite line a-b; writes the distance, then the
  // projection and t where the pointers are not null.
  void ProjectOntoLine(const Point2d& b, const Point2d& q, double& distance,
                       Point2d* projected = nullptr, double* t = nullptr) const;
  double ClosestPointOnSegment(const Point2d& b, const Point2d& q, Point2d* nearest = nullptr,
                               double* t = nullptr) const;
  // Implemented with the 2-D polylines.
  double ProjectOntoSegment(const Point2d& b, const Point2d& p, Point2d* projected, double& t,
                            bool clamp) const;
  bool IsNearSegment(const Point2d& b, const Point2d& p, double r) const;
  // Implemented with the polygon booleans.
  bool IsOnSegment(const Point2d& end, const Point2d& p, double tolerance) const;
};

inline Point::Point(const Pointf& p) : x(p.x), y(p.y), z(p.z) {}
inline Point::Point(const Point2d& p) : x(p.x), y(p.y), z(0) {}
inline Point::Point(const Point2d& p, double z_) : x(p.x), y(p.y), z(z_) {}
inline Pointf::Pointf(const Point2d& p)
    : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(0) {}

// "<x,y,z>" with 3 fixed decimals; the stream's flags are restored, its precision stays 3.
std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Pointf& p);
std::ostream& operator<<(std::ostream& os, const Point2d& p);

// ---------------------------------------------------------------------------
// Triangles and planes

class RigidTransform;
class Box3;

// The stored triangle of a mesh: three float corners and a stored normal. A face is
// "in order" when (p1 - p3) x (p2 - p3) points to the side of the normal.
struct CFace2 {
  Pointf p1, p2, p3;
  Pointf normal;

  CFace2() = default;
  CFace2(const Point& a, const Point& b, const Point& c, const Point& n)
      : p1(a), p2(b), p3(c), normal(n) {}
  CFace2(const CFace2&) = default;
  CFace2& operator=(const CFace2&) = default;

  // p1, p2, p3 for 0, 1, 2; any other index throws the C string "Illegal Index".
  Pointf& operator[](int i);
  const Pointf& operator[](int i) const;
  void GetVertices(Pointf& a, Pointf& b, Pointf& c) const { a = p1; b = p2; c = p3; }

  bool CheckOrder() const;
  // Swaps p1 and p2 when out of order; the normal is left alone.
  void FixOrder();
  // New unit normal from the corners on the old normal's side; a degenerate
  // face keeps its old normal.
  void RecalcNormal();
  // False for corners closer than 1e-5 or an exactly zero cross product.
  bool IsValid() const;
  // Moves the corners by the transform (or its inverse) and recomputes the normal.
  // The face must be in order.
  void Transform(const RigidTransform& t, bool forward);
  void Scale(double factor);
  void GetBounds(Point& min, Point& max) const;
};

// Box of all corners of the faces; invalid for no faces (include tv/Box.h to use).
Box3 facesBounds(const std::vector<CFace2>& faces);

// A triangle by three indices into a point array (indices are not range-checked).
struct IndexedFace {
  int32_t i0 = 0, i1 = 0, i2 = 0;

  CFace2 ToFace(const std::vector<Point>& points) const;
  Pointf GetNormal(const std::vector<Point>& points) const;
};

// A plane by normal N and point P: the points q with N . (q - P) = 0.
struct Plane {
  Point N;
  Point P;

  Plane() = default;
  // Keeps the normal as given (not normalised).
  Plane(const Point& point, const Point& normal) : N(normal), P(point) {}
  // The plane a x + b y + c z = d, with a unit normal.
  Plane(double a, double b, double c, double d);
  Plane(const Plane&) = default;
  Plane& operator=(const Plane&) = default;

  double GetD() const { return -N.Dot(P); }
  double Distance(const Point& q) const;
  // Both true within 1e-5 of the plane.
  bool IsAbove(const Point& q) const;
  bool IsBelow(const Point& q) const;
  bool IsFaceAbove(const CFace2& f) const;
  bool IsFaceBelow(const CFace2& f) const;
  // 0 within 1e-8 of the plane, 1 above, -1 below.
  int Side(const Point& q) const;
};

std::ostream& operator<<(std::ostream& os, const Plane& p);

// Solves N_i . x = GetD_i for three planes; 0 (out untouched) when the normals
// are dependent.
int threePlanesPoint(const Plane& p1, const Plane& p2, const Plane& p3, Point& out);
// Infinite line a-b against the plane: 1 with the point, 2 when the line lies in
// the plane, 0 when parallel.
int linePlaneIntersection(const Plane& plane, const Point& a, const Point& b, Point& out);
// Cut of a valid face by a plane: 0 none, 1 a corner touches, 2 a segment
// (out1-out2), 3 the face lies in the plane.
int planeTriangleIntersection(const Plane& plane, const CFace2& face, Point& out1, Point& out2);
// Segment a-b against the face, with a 1e-4 band in parameter units.
int segmentTriangleIntersection(const CFace2& face, const Point& a, const Point& b, Point& out);
// Point of the line a-b nearest the line c-d; 0 for degenerate or parallel lines.
int lineLineClosestPoint(const Point& a, const Point& b, const Point& c, const Point& d,
                         Point& out);
// printf to standard output, returning printf's count.
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
