/*
 * Pins down the arithmetic of Point, Point2d and Pointf: equality, conversions, products, unit
 * vectors, rotations and printing. Results that must come out exactly are compared with
 * IsExactlyEqual or on the bare coordinates; the tolerant == serves where rounding may leave a
 * trace. Methods that change a point in place are also checked on the object itself.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "tv/Primitives.h"

namespace {
// The point types throw plain string literals, so only const char* is caught; any other exception
// escapes and fails the test. An empty result means nothing was thrown.
template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}
}  // namespace

TEST_CASE("points: tolerant and exact equality") {
  // The tolerance includes its limit: 1e-5 apart is still equal, 1.1e-5 is not.
  CHECK(Point(0, 0, 0) == Point(0, 0, 1e-5));
  CHECK_FALSE(Point(0, 0, 0) != Point(0, 0, 1e-5));
  CHECK(Point(0, 0, 0) != Point(0, 0, 1.1e-5));
  CHECK_FALSE(Point(0, 0, 0) == Point(0, 0, 1.1e-5));
  CHECK_FALSE(Point(0, 0, 0).IsExactlyEqual(Point(0, 0, 1e-9)));
  CHECK(Point(1, 2, 3).IsExactlyEqual(Point(1, 2, 3)));

  const Point nan(std::nan(""), 0, 0);
  // Both operators are false for NaN, so != cannot be replaced by the negation of ==.
  CHECK_FALSE(nan == nan);
  CHECK_FALSE(nan != nan);
  CHECK_FALSE(nan.IsExactlyEqual(nan));

  CHECK(Point2d(0, 0) == Point2d(1e-5, 0));
  CHECK(Point2d(0, 0) != Point2d(0, 1.1e-5));
  CHECK(Pointf(0, 0, 0) == Pointf(0, 9e-6f, 0));
  CHECK(Pointf(0, 0, 0) != Pointf(0, 2e-5f, 0));
}

TEST_CASE("points: conversions") {
  const Point widened(Pointf(Point(0.1, 0, 0)));
  CHECK(widened.x == 0.10000000149011612);
  const Point p(Point2d(1, 2));
  CHECK(p.IsExactlyEqual(Point(1, 2, 0)));
  CHECK(Point(Point2d(1, 2), 7).IsExactlyEqual(Point(1, 2, 7)));
  CHECK(Point2d(Point(4, 5, 6)).IsExactlyEqual(Point2d(4, 5)));
  CHECK(Pointf(Point2d(1.5, 2.5)).IsExactlyEqual(Pointf(1.5f, 2.5f, 0)));

  const Point g(7, 8, 9);
  CHECK(g.GetCoord(0) == 7);
  CHECK(g.GetCoord(1) == 8);
  CHECK(g.GetCoord(2) == 9);
  // An index other than 1 or 2 falls back to x, without an error.
  CHECK(g.GetCoord(3) == 7);
  CHECK(g.GetCoord(-1) == 7);
}

TEST_CASE("points: arithmetic, products and orientation") {
  Point a(1, 2, 3);
  const Point b(4, -5, 6);
  CHECK((b - a).IsExactlyEqual(Point(3, -7, 3)));
  CHECK((a * 2).IsExactlyEqual(Point(2, 4, 6)));
  CHECK((a += b).IsExactlyEqual(Point(5, -3, 9)));
  CHECK(a.IsExactlyEqual(Point(5, -3, 9)));
  CHECK(Point(1, 0, 0).Cross(Point(0, 1, 0)).IsExactlyEqual(Point(0, 0, 1)));
  CHECK(Point(1, 2, 3).Dot(Point(4, 5, 6)) == 32);
  // Only x and y enter: 2*3 - 0*0 = 6, whatever the heights 5 and 1.
  CHECK(Point(2, 0, 5).CrossZ(Point(0, 3, 1)) == 6);
  CHECK(Point2d(2, 0).Cross(Point2d(0, 3)) == 6);

  // Division by zero follows IEEE rules.
  const Point inf = Point(1, -1, 0) / 0.0;
  CHECK(std::isinf(inf.x));
  CHECK(std::isnan(inf.z));

  // Pointf rounds the factor to float first.
  const Pointf f = Pointf(1, 1, 1) * 0.1;
  CHECK(f.x == 0.1f);

  const Point o(0, 0, 0), e(1, 0, 0);
  // 1 means the second argument lies left of the line from o to e, -1 right of it. 0 means on the
  // line, even beyond e as here.
  CHECK(o.IsLeft(e, Point(0, 1, 0)) == 1);
  CHECK(o.IsLeft(e, Point(0, -1, 0)) == -1);
  CHECK(o.IsLeft(e, Point(2, 0, 0)) == 0);
  CHECK(o.Ccw(e, Point(0, 1, 5)) == 1);
  CHECK(Point2d(0, 0).IsLeft(Point2d(1, 0), Point2d(0, 1)) == 1);
  CHECK(Pointf(0, 0, 0).IsLeft(Pointf(1, 0, 0), Pointf(0, -1, 0)) == -1);

  // The offsets 3 and 4 give 5; the height difference of 13 is ignored.
  CHECK(Point(1, 2, 3).DistanceXY(Point(4, 6, -10)) == 5);
  CHECK(Point2d(1, 2).Distance(Point(4, 6, 100)) == 5);
  CHECK(Pointf(0, 0, 0).Distance(Pointf(3, 4, 0)) == 5);
}

TEST_CASE("points: unit vectors") {
  Point p(3, 0, 4);
  CHECK(p.MakeUnit());
  CHECK(p.IsExactlyEqual(Point(0.6, 0, 0.8)));

  Point zero;
  // TryMakeUnit reports a zero vector by returning false and leaves it unchanged, where MakeUnit
  // throws a text that names the type.
  CHECK_FALSE(zero.TryMakeUnit());
  CHECK(zero.IsExactlyEqual(Point()));
  CHECK(thrownText([&] { zero.MakeUnit(); }) == "ERROR: Point::MakeUnit(), Point=<0,0,0>");

  Point2d z2;
  CHECK(thrownText([&] { z2.MakeUnit(); }) == "ERROR: Point2d::MakeUnit(), Point=<0,0>");
  CHECK_FALSE(z2.TryMakeUnit());
  Pointf zf;
  CHECK(thrownText([&] { zf.MakeUnit(); }) == "ERROR: Pointf::MakeUnit(), Point=<0,0,0>");
  CHECK_FALSE(zf.TryMakeUnit());

  // Only an exact zero fails.
  Point tiny(0, 0, 1e-150);  // length 1e-150, squares near 1e-300
  CHECK(tiny.TryMakeUnit());
  CHECK(tiny.z == 1);
}

TEST_CASE("points: rotations turn counter-clockwise about the positive axis") {
  const double q = 3.141592653589793 / 2;
  Point z(1, 0, 0);
  z.RotateZ(q);
  // q is only the double nearest to a quarter turn, so its cosine is about 6.1e-17. The rotation
  // keeps that remainder and does not snap it to 0.
  CHECK(z.x == doctest::Approx(6.1e-17).epsilon(0.01));
  CHECK(z.x != 0);
  CHECK(z.y == 1);

  struct Case { int axis; Point in; Point out; };
  const Case cases[] = {
      {0, Point(0, 1, 0), Point(0, 0, 1)},  // X: y -> z
      {1, Point(0, 0, 1), Point(1, 0, 0)},  // Y: z -> x
      {2, Point(1, 0, 0), Point(0, 1, 0)},  // Z: x -> y
  };
  for (const Case& c : cases) {
    CAPTURE(c.axis);
    Point p = c.in, d = c.in;
    Pointf f(c.in);
    if (c.axis == 0) { p.RotateX(q); d.RotateXDegrees(90); f.RotateXDegrees(90); }
    if (c.axis == 1) { p.RotateY(q); d.RotateYDegrees(90); f.RotateYDegrees(90); }
    if (c.axis == 2) { p.RotateZ(q); d.RotateZDegrees(90); f.RotateZDegrees(90); }
    CHECK(p == c.out);
    // Exact equality requires the degree versions to turn 90 into the very same angle as q; the
    // comparison with c.out needs the tolerance for the remainder.
    CHECK(d.IsExactlyEqual(p));
    CHECK(Point(f) == c.out);
  }

  Point2d r(1, 0);
  CHECK(r.RotateDegrees(90) == Point2d(0, 1));
  CHECK(Point2d(0, 1).Rotate(q) == Point2d(-1, 0));
}

TEST_CASE("points: text output") {
  std::ostringstream os;
  os << Point(1, -2.5, 0);
  CHECK(os.str() == "<1.000,-2.500,0.000>");

  std::ostringstream o2;
  o2 << Point(1, 2, 3) << ' ' << 0.5 << ' ' << 1.23456;
  // Printing a point leaves precision 3 on the stream but not the fixed notation: 0.5 stays short,
  // and 1.23456 shrinks to 1.23.
  CHECK(o2.str() == "<1.000,2.000,3.000> 0.5 1.23");

  std::ostringstream o3;
  o3 << Pointf(0.25f, 1, 2) << Point2d(-1, 0.0625);
  // 0.0625 lies exactly halfway between 0.062 and 0.063 and is rounded to the even digit.
  CHECK(o3.str() == "<0.250,1.000,2.000><-1.000,0.062>");
}
