#pragma once
// Axis-aligned boxes. Both start empty and grow by taking in points. Box3 keeps
// one validity flag per axis and counts as valid only when all three are set;
// every operation that combines or tests boxes looks at validity first, so an
// empty box never contributes its zero corners.

#include "tv/Primitives.h"

class Box3 {
public:
  Point min;
  Point max;
  bool validX = false, validY = false, validZ = false;

  Box3() = default;
  // The box of the two corners, given in any order.
  Box3(const Point& a, const Point& b);
  ~Box3() = default;

  Point GetMin() const { return min; }
  Point GetMax() const { return max; }
  Point GetSize() const { return max - min; }
  Point GetCenter() const { return (max + min) / 2; }
  // Product of the extents, whatever the flags.
  double Volume() const { return (max.x - min.x) * (max.y - min.y) * (max.z - min.z); }
  bool IsValid() const { return validX && validY && validZ; }
  void Reset();
  // Scales both corners about the origin; a negative factor leaves them swapped.
  void Scale(double factor);
  void SetMinZ(double z) { min.z = z; }
  void SetMaxZ(double z) { max.z = z; }

  // A box that is not fully valid restarts at the point.
  void Extend(const Point& p);
  void Extend(double x, double y, double z) { Extend(Point(x, y, z)); }
  // Only a valid box extends this one.
  void Extend(const Box3& b);
  // Grow one axis, setting only its flag.
  void ExtendX(double v);
  void ExtendY(double v);
  void ExtendZ(double v);
  Box3& operator+=(const Box3& b) { Extend(b); return *this; }
  Box3& operator+=(const Point& p) { Extend(p); return *this; }

  // Inclusive tests; false when a box involved is not valid.
  bool Contains(const Box3& b) const;
  bool Contains(const Point& p) const;
  bool ContainsXY(const Box3& b) const;
  bool ContainsXY(const Point& p) const;
  // Touching boxes overlap; z is not tested.
  bool OverlapsXY(const Box3& b) const;
  // XY intersection with z [0,0]. Identical XY ranges return this box as it is;
  // boxes apart on an axis give the gap between them on that axis.
  Box3 IntersectXY(const Box3& b) const;
  Box3 Union(const Box3& b) const;
  // Moves the four XY sides outwards by the margin (valid boxes only).
  void InflateXY(double margin);
  // Corners equal within 1e-5 and the same validity.
  bool operator==(const Box3& b) const;
};

class Box2d {
public:
  Point2d min;
  Point2d max;
  bool valid = false;

  Box2d() = default;
  Box2d(const Point2d& a, const Point2d& b);
  ~Box2d() = default;

  Point2d GetMin() const { return min; }
  Point2d GetMax() const { return max; }
  Point2d GetSize() const { return max - min; }
  Point2d GetCenter() const { return (max + min) / 2; }
  bool IsValid() const { return valid; }
  void Reset();
  void Scale(double factor);

  void Extend(const Point2d& p);
  void Extend(double x, double y) { Extend(Point2d(x, y)); }
  void Extend(const Box2d& b);
  Box2d& operator+=(const Box2d& b) { Extend(b); return *this; }
  Box2d& operator+=(const Point2d& p) { Extend(p); return *this; }

  bool Contains(const Box2d& b) const;
  bool Contains(const Point2d& p) const;
  bool Overlaps(const Box2d& b) const;
  Box2d Intersect(const Box2d& b) const;
  Box2d Union(const Box2d& b) const;
  void Inflate(double margin);
  bool operator==(const Box2d& b) const;
};
