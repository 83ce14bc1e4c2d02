/*
 * Checks the box types by building small boxes with known corners and comparing the results of
 * growing, combining and querying them. The central rule is validity: a Box3 becomes valid once
 * all its axes have been extended, and an invalid box contains nothing, overlaps nothing and
 * leaves the other box unchanged in a union. The last test repeats the main rules for Box2d.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "tv/Box.h"

namespace {
// Exact comparison, so that a small error can't hide behind the tolerance that Box3's own ==
// allows.
bool same(const Point& a, const Point& b) { return a.IsExactlyEqual(b); }
}  // namespace

TEST_CASE("Box3: empty boxes and growth") {
  Box3 b;
  CHECK_FALSE(b.IsValid());
  CHECK(same(b.GetSize(), Point()));
  CHECK(b.Volume() == 0);

  b.Extend(1, 2, 3);
  CHECK(b.IsValid());
  CHECK(same(b.GetMin(), Point(1, 2, 3)));
  CHECK(same(b.GetMax(), Point(1, 2, 3)));

  // The corners are sorted axis by axis: y is given as 5 and 2 and stored as 2 to 5. The volume is
  // 2 * 3 * 4 = 24.
  const Box3 c(Point(1, 5, 0), Point(3, 2, 4));
  CHECK(same(c.GetMin(), Point(1, 2, 0)));
  CHECK(same(c.GetMax(), Point(3, 5, 4)));
  CHECK(same(c.GetCenter(), Point(2, 3.5, 2)));
  CHECK(c.Volume() == 24);

  SUBCASE("a NaN coordinate changes nothing once valid") {
    Box3 d = c;
    // Comparisons with NaN are false, so x keeps its range of 1 to 3, while y still grows from 5
    // to 10.
    d.Extend(Point(std::nan(""), 10, 0));
    CHECK(same(d.GetMin(), Point(1, 2, 0)));
    CHECK(same(d.GetMax(), Point(3, 10, 4)));
  }
  SUBCASE("single-axis growth sets only its flag") {
    Box3 d;
    d.ExtendX(2);
    CHECK_FALSE(d.IsValid());
    d.Extend(5, 5, 5);  // a partly valid box restarts at the point
    CHECK(same(d.GetMin(), Point(5, 5, 5)));
    CHECK(same(d.GetMax(), Point(5, 5, 5)));

    Box3 e;
    e.ExtendX(2);
    e.ExtendX(-1);
    e.ExtendY(4);
    e.ExtendZ(7);
    CHECK(e.IsValid());
    CHECK(same(e.GetMin(), Point(-1, 4, 7)));
    CHECK(same(e.GetMax(), Point(2, 4, 7)));
  }
  SUBCASE("extending by a partly valid box changes nothing") {
    Box3 d = c, part;
    // Without a z extent this box is not valid, so its 100s must not leak into d.
    part.ExtendX(100);
    part.ExtendY(100);
    d.Extend(part);
    d += part;
    CHECK(d == c);
    d += Point(0, 0, 0);
    CHECK(same(d.GetMin(), Point(0, 0, 0)));
  }
  SUBCASE("reset, scale and inflate") {
    Box3 d = c;
    // The maximum becomes (-3, -5, -4), below the minimum on each axis, so code that scales by a
    // negative factor can't rely on min <= max afterwards.
    d.Scale(-1);
    CHECK(same(d.GetMin(), Point(-1, -2, 0)));  // corners are not re-ordered
    d.Reset();
    CHECK_FALSE(d.IsValid());
    CHECK(same(d.GetMax(), Point()));
    // Inflating an invalid box must not turn it into a real one around the origin.
    d.InflateXY(1);
    CHECK_FALSE(d.IsValid());
    CHECK(same(d.GetMin(), Point()));

    Box3 e = c;
    e.InflateXY(0.5);
    CHECK(same(e.GetMin(), Point(0.5, 1.5, 0)));
    CHECK(same(e.GetMax(), Point(3.5, 5.5, 4)));
  }
}

TEST_CASE("Box3: containment, overlap, intersection, union, equality") {
  const Box3 unit(Point(0, 0, 0), Point(1, 1, 1));
  CHECK(unit.Contains(unit));
  CHECK(unit.Contains(unit.GetMin()));
  CHECK(unit.Contains(unit.GetMax()));
  CHECK_FALSE(unit.Contains(Point(0.5, 0.5, 1.1)));
  CHECK(unit.ContainsXY(Point(0.5, 0.5, 9)));
  CHECK(unit.ContainsXY(Box3(Point(0.2, 0.2, -5), Point(0.8, 0.8, 5))));
  CHECK_FALSE(unit.Contains(Box3(Point(0.2, 0.2, -5), Point(0.8, 0.8, 5))));
  CHECK_FALSE(unit.Contains(Box3()));
  CHECK_FALSE(Box3().Contains(Point()));

  // Edges belong to the box, so sharing the single corner (1, 1) counts as overlap, and the z
  // ranges play no part.
  CHECK(unit.OverlapsXY(Box3(Point(1, 1, 7), Point(2, 2, 8))));
  CHECK_FALSE(unit.OverlapsXY(Box3(Point(1.001, 0, 0), Point(2, 1, 0))));
  CHECK_FALSE(unit.OverlapsXY(Box3()));

  const Box3 tall(Point(0, 0, 0), Point(1, 1, 5));
  const Box3 self = tall.IntersectXY(tall);
  CHECK(same(self.GetMax(), Point(1, 1, 5)));
  // Both corners come back with z 0, though the two boxes share the heights 3 to 4. Don't take a
  // height from such a result.
  const Box3 part = tall.IntersectXY(Box3(Point(0.5, 0.5, 3), Point(2, 2, 4)));
  CHECK(same(part.GetMin(), Point(0.5, 0.5, 0)));
  CHECK(same(part.GetMax(), Point(1, 1, 0)));
  // The boxes are apart, yet the result is a valid box spanning the gap from 1 to 2. Ask
  // OverlapsXY first; IsValid doesn't tell whether they met.
  const Box3 gap = tall.IntersectXY(Box3(Point(2, 2, 0), Point(3, 3, 1)));
  CHECK(gap.IsValid());
  CHECK(same(gap.GetMin(), Point(1, 1, 0)));
  CHECK(same(gap.GetMax(), Point(2, 2, 0)));
  CHECK(Box3().IntersectXY(tall) == tall);
  CHECK(tall.IntersectXY(Box3()) == tall);

  CHECK(tall.Union(Box3()) == tall);
  CHECK(Box3().Union(tall) == tall);
  const Box3 u = unit.Union(Box3(Point(-1, 2, 0), Point(0, 3, 0.5)));
  CHECK(same(u.GetMin(), Point(-1, 0, 0)));
  CHECK(same(u.GetMax(), Point(1, 3, 1)));

  Box3 notValid;
  // Writing the corners directly doesn't mark the box as valid, so it differs from a box with the
  // same corners.
  notValid.min = unit.min;
  notValid.max = unit.max;
  CHECK_FALSE(notValid == unit);
  CHECK(Box3(Point(0, 0, 0), Point(1, 1, 1 + 5e-6)) == unit);
}

TEST_CASE("Box2d: the same rules in the plane") {
  Box2d b;
  CHECK_FALSE(b.IsValid());
  const Box2d c(Point2d(1, 5), Point2d(3, 2));
  CHECK(c.GetMin().IsExactlyEqual(Point2d(1, 2)));
  CHECK(c.GetMax().IsExactlyEqual(Point2d(3, 5)));
  CHECK(c.Contains(c));
  CHECK(c.Contains(Point2d(3, 5)));
  CHECK_FALSE(c.Contains(Point2d(3.01, 5)));

  const Box2d unit(Point2d(0, 0), Point2d(1, 1));
  CHECK(unit.Overlaps(Box2d(Point2d(1, 1), Point2d(2, 2))));
  CHECK_FALSE(unit.Overlaps(Box2d(Point2d(1.001, 0), Point2d(2, 1))));
  const Box2d gap = unit.Intersect(Box2d(Point2d(2, 2), Point2d(3, 3)));
  CHECK(gap.GetMin().IsExactlyEqual(Point2d(1, 1)));
  CHECK(gap.GetMax().IsExactlyEqual(Point2d(2, 2)));
  CHECK(unit.Union(Box2d()) == unit);
  CHECK(Box2d().Union(unit) == unit);

  Box2d d = unit;
  d.Inflate(1);
  CHECK(d.GetMin().IsExactlyEqual(Point2d(-1, -1)));
  CHECK(d.GetMax().IsExactlyEqual(Point2d(2, 2)));
  // The point lies outside in both directions: x grows to 5, and the minimum y drops from -1 to -3
  // while the maximum stays at 2.
  d += Point2d(5, -3);
  CHECK(d.GetMax().IsExactlyEqual(Point2d(5, 2)));
  d.Reset();
  d.Inflate(1);
  CHECK_FALSE(d.IsValid());
  CHECK(d.GetMin().IsExactlyEqual(Point2d()));
  Box2d e;
  e.min = unit.min;
  e.max = unit.max;
  CHECK_FALSE(e == unit);
}
