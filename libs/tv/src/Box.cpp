/*
 * Axis-aligned boxes in two forms, one with a validity flag for each axis and one with a single
 * flag. An empty box takes both corners from the first point given to Extend, and later points
 * only push them outward. Containment and overlap tests answer false when either box is empty,
 * while intersection and union treat an empty box as absent and hand back the other. Edges count
 * as inside throughout, and both forms share one range test for overlap.
 */
#include "tv/Box.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Box3

Box3::Box3(const Point& a, const Point& b) {
  // Going through Extend orders the coordinates, so any two opposite corners will do.
  Extend(a);
  Extend(b);
}

void Box3::Reset() {
  // The corners are cleared along with the flags because operator== compares them even when both
  // boxes are empty.
  min = Point();
  max = Point();
  validX = validY = validZ = false;
}

void Box3::Scale(double factor) {
  // The corners are scaled about the origin and not reordered, so the factor must not be negative.
  min *= factor;
  max *= factor;
}

void Box3::Extend(const Point& p) {
  if (!IsValid()) {
    min = max = p;
    validX = validY = validZ = true;
    return;
  }
  // Comparisons with NaN are false: a NaN coordinate here changes nothing, but one taken from the
  // first point stays in the box.
  if (p.x > max.x) max.x = p.x;
  if (p.x < min.x) min.x = p.x;
  if (p.y > max.y) max.y = p.y;
  if (p.y < min.y) min.y = p.y;
  if (p.z > max.z) max.z = p.z;
  if (p.z < min.z) min.z = p.z;
}

void Box3::Extend(const Box3& b) {
  if (!b.IsValid()) return;
  Extend(b.min);
  Extend(b.max);
}

namespace {
void extendAxis(double v, double& lo, double& hi, bool& flag) {
  if (flag) {
    lo = std::min(v, lo);
    hi = std::max(v, hi);
  } else {
    lo = hi = v;
    flag = true;
  }
}
}  // namespace

void Box3::ExtendX(double v) { extendAxis(v, min.x, max.x, validX); }
void Box3::ExtendY(double v) { extendAxis(v, min.y, max.y, validY); }
void Box3::ExtendZ(double v) { extendAxis(v, min.z, max.z, validZ); }

bool Box3::Contains(const Box3& b) const {
  if (!IsValid() || !b.IsValid()) return false;
  return min.x <= b.min.x && min.y <= b.min.y && min.z <= b.min.z && b.max.x <= max.x &&
         b.max.y <= max.y && b.max.z <= max.z;
}

bool Box3::Contains(const Point& p) const {
  if (!IsValid()) return false;
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z &&
         p.z <= max.z;
}

bool Box3::ContainsXY(const Box3& b) const {
  if (!IsValid() || !b.IsValid()) return false;
  return min.x <= b.min.x && min.y <= b.min.y && b.max.x <= max.x && b.max.y <= max.y;
}

bool Box3::ContainsXY(const Point& p) const {
  if (!IsValid()) return false;
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y;
}

namespace {
// Centre-distance test: touching boxes overlap.
bool rangesOverlap(double min1, double max1, double min2, double max2) {
  // Ranges meet when the sum of their lengths reaches twice the distance between their centres:
  // [0, 2] and [2, 5] give 2 + 3 = 5 against 2 * |1 - 3.5| = 5, an overlap.
  const double c1 = (max1 + min1) / 2, c2 = (max2 + min2) / 2;
  return (max1 - min1) + (max2 - min2) >= 2 * std::fabs(c1 - c2);
}
}  // namespace

bool Box3::OverlapsXY(const Box3& b) const {
  if (!IsValid() || !b.IsValid()) return false;
  return rangesOverlap(min.x, max.x, b.min.x, b.max.x) &&
         rangesOverlap(min.y, max.y, b.min.y, b.max.y);
}

Box3 Box3::IntersectXY(const Box3& b) const {
  if (!IsValid()) return b;
  if (!b.IsValid()) return *this;
  // Boxes equal in XY keep this box's Z; the intersection worked out below has Z 0 at both
  // corners.
  if (min.x == b.min.x && min.y == b.min.y && max.x == b.max.x && max.y == b.max.y)
    return *this;
  // The two-corner constructor orders the values, so disjoint boxes give the gap.
  return Box3(Point(std::max(min.x, b.min.x), std::max(min.y, b.min.y), 0),
              Point(std::min(max.x, b.max.x), std::min(max.y, b.max.y), 0));
}

Box3 Box3::Union(const Box3& b) const {
  if (!IsValid()) return b;
  if (!b.IsValid()) return *this;
  Box3 r = *this;
  r.Extend(b.min);
  r.Extend(b.max);
  return r;
}

void Box3::InflateXY(double margin) {
  if (!IsValid()) return;
  // A negative margin shrinks the box, and the corners are not reordered: -3 on a range of 0 to 4
  // gives min 3 and max 1.
  min.x -= margin;
  min.y -= margin;
  max.x += margin;
  max.y += margin;
}

bool Box3::operator==(const Box3& b) const {
  return max == b.max && min == b.min && IsValid() == b.IsValid();
}

// ---------------------------------------------------------------------------
// Box2d

Box2d::Box2d(const Point2d& a, const Point2d& b) {
  Extend(a);
  Extend(b);
}

void Box2d::Reset() {
  min = Point2d();
  max = Point2d();
  valid = false;
}

void Box2d::Scale(double factor) {
  min *= factor;
  max *= factor;
}

void Box2d::Extend(const Point2d& p) {
  if (!valid) {
    min = max = p;
    valid = true;
    return;
  }
  if (p.x > max.x) max.x = p.x;
  if (p.x < min.x) min.x = p.x;
  if (p.y > max.y) max.y = p.y;
  if (p.y < min.y) min.y = p.y;
}

void Box2d::Extend(const Box2d& b) {
  if (!b.valid) return;
  Extend(b.min);
  Extend(b.max);
}

bool Box2d::Contains(const Box2d& b) const {
  if (!valid || !b.valid) return false;
  return min.x <= b.min.x && min.y <= b.min.y && b.max.x <= max.x && b.max.y <= max.y;
}

bool Box2d::Contains(const Point2d& p) const {
  if (!valid) return false;
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y;
}

bool Box2d::Overlaps(const Box2d& b) const {
  if (!valid || !b.valid) return false;
  return rangesOverlap(min.x, max.x, b.min.x, b.max.x) &&
         rangesOverlap(min.y, max.y, b.min.y, b.max.y);
}

Box2d Box2d::Intersect(const Box2d& b) const {
  if (!valid) return b;
  if (!b.valid) return *this;
  if (min.x == b.min.x && min.y == b.min.y && max.x == b.max.x && max.y == b.max.y)
    return *this;
  // Disjoint ranges come out as the gap between them: [0, 2] and [5, 7] give 5 and 2, which the
  // constructor orders to [2, 5]. Call Overlaps to tell this from a real intersection.
  return Box2d(Point2d(std::max(min.x, b.min.x), std::max(min.y, b.min.y)),
               Point2d(std::min(max.x, b.max.x), std::min(max.y, b.max.y)));
}

Box2d Box2d::Union(const Box2d& b) const {
  if (!valid) return b;
  if (!b.valid) return *this;
  Box2d r = *this;
  r.Extend(b.min);
  r.Extend(b.max);
  return r;
}

void Box2d::Inflate(double margin) {
  if (!valid) return;
  min.x -= margin;
  min.y -= margin;
  max.x += margin;
  max.y += margin;
}

bool Box2d::operator==(const Box2d& b) const {
  return max == b.max && min == b.min && valid == b.valid;
}
