#pragma once
// Value types for coordinates: Point (doubles) for geometry and vectors, Pointf
// (floats) for mesh data, Point2d for planar outlines. Plain structs, no heap,
// no virtuals, so vectors of them are contiguous coordinate arrays.
//
// Equality (==, !=) is tolerant: two points are the same when at most 1e-5 apart.
// Rotations turn counter-clockwise seen from the positive end of the axis.

#include <cmath>
#include <iosfwd>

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
