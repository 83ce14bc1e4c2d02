/*
 * Checks the arc fitter on polylines sampled from circles of known centre, radius and sweep, so
 * the expected values follow from the sample. The cases go from clean quarter circles through
 * refusals and limits to closed loops, straight lead-ins and NaN input, and end with fitArc,
 * circleThrough3Points and the refits. Most fits take their settings from quarterSettings, where
 * only the window varies. In a quarter sampled every degree from 0, a point's index equals its
 * angle in degrees, which is how the checks on first and last are to be read.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "tv/Polyline.h"
#include "tv/arcfit.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Points on a circle about (cx, cy) from `fromDeg` to `toDeg` every `stepDeg` degrees.
CPolyline arcPoints(double radius, double fromDeg, double toDeg, double stepDeg, double cx = 0,
                    double cy = 0) {
  CPolyline pl;
  // Rounded, not cut, so a quotient just under a whole number does not lose the last point. Both
  // ends are included: 0 to 90 by 1 gives 91 points.
  const int count = static_cast<int>(std::lround((toDeg - fromDeg) / stepDeg));
  for (int i = 0; i <= count; ++i) {
    // Worked out from i each time, so rounding errors do not add up along the arc.
    const double a = (fromDeg + i * stepDeg) * kPi / 180;
    pl.Add(cx + radius * std::cos(a), cy + radius * std::sin(a), 0);
  }
  return pl;
}

// Takes its argument by value, so the caller's polyline keeps its direction.
CPolyline reversed(CPolyline pl) {
  pl.Reverse();
  return pl;
}

// Tolerance 0.01, z tolerance 1e-8, radius 0.1..100, no minimum length or sweep.
ArcFitSettings quarterSettings(int window) {
  return ArcFitSettings(0.01, 1e-8, window, 0.1, 100, 0, 0);
}

bool allFinite(const ArcFit& a) {
  return std::isfinite(a.centre.x) && std::isfinite(a.centre.y) && std::isfinite(a.radius) &&
         std::isfinite(a.sweep) && std::isfinite(a.error) && std::isfinite(a.start.x) &&
         std::isfinite(a.end.y);
}

}  // namespace

TEST_CASE("FindArc fits a sampled quarter circle in both directions") {
  const CPolyline ccw = arcPoints(10, 0, 90, 1);
  REQUIRE(ccw.Size() == 91);

  // Windows 3 and 4 make a quarter-window of 0, which must not class every arc clockwise.
  for (int window : {3, 4, 5, 12}) {
    CAPTURE(window);
    const ArcFitSettings settings = quarterSettings(window);
    // A fresh result for each window, so values left by the previous pass cannot satisfy the
    // checks.
    ArcFit arc;
    REQUIRE(settings.FindArc(ccw, 0, arc));
    CHECK(arc.first == 0);
    CHECK(arc.last == 90);
    // doctest multiplies epsilon by one plus the larger magnitude, so this allows about 0.0011;
    // around 0 the margin is about epsilon itself.
    CHECK(arc.radius == doctest::Approx(10).epsilon(1e-4));
    CHECK(arc.centre.x == doctest::Approx(0).epsilon(1e-3));
    CHECK(std::fabs(arc.centre.y) < 1e-2);
    CHECK(arc.sweep == doctest::Approx(kPi / 2).epsilon(1e-6));
    CHECK(arc.counterClockwise);
    // Exact on purpose: cos(0) is 1, so the first sample is exactly 10, and the ends must be the
    // polyline's own points, not points moved onto the fitted circle.
    CHECK(arc.start.x == 10);
    CHECK(arc.end.x == ccw[90].x);
    CHECK(arc.error < 0.01);

    ArcFit back;
    REQUIRE(settings.FindArc(reversed(ccw), 0, back));
    CHECK(back.first == 0);
    CHECK(back.last == 90);
    // The sweep is signed: the reversed points run from 90 degrees down to 0, so it is negative.
    CHECK(back.sweep == doctest::Approx(-kPi / 2).epsilon(1e-6));
    CHECK_FALSE(back.counterClockwise);
  }

  SUBCASE("an arc crossing the negative x axis keeps its sweep") {
    // Angles from atan2 jump from 180 to -180 degrees inside this arc. A plain difference of the
    // end angles would be -150 - 150 = -300 degrees instead of 60.
    const CPolyline pl = arcPoints(5, 150, 210, 1, 3, -2);
    ArcFit arc;
    REQUIRE(quarterSettings(5).FindArc(pl, 0, arc));
    CHECK(arc.sweep == doctest::Approx(kPi / 3).epsilon(1e-6));
    CHECK(arc.centre.x == doctest::Approx(3).epsilon(1e-3));
    ArcFit back;
    REQUIRE(quarterSettings(5).FindArc(reversed(pl), 0, back));
    CHECK(back.sweep == doctest::Approx(-kPi / 3).epsilon(1e-6));
  }
}

TEST_CASE("FindArc refuses what is not an arc") {
  const ArcFitSettings settings = quarterSettings(5);
  ArcFit arc;

  SUBCASE("points farther apart than the sagitta allows") {
    // Ten degrees between points on radius 10 give a sagitta of 10 * (1 - cos 5°), about 0.038,
    // above the tolerance of 0.01. One degree gives only about 0.0004.
    CHECK_FALSE(settings.FindArc(arcPoints(10, 0, 90, 10), 0, arc));
  }
  SUBCASE("lines stay lines") {
    // The oblique direction also has length 1 (0.36 + 0.64), so all three lines have points 0.1
    // apart.
    for (const Point& dir : {Point(1, 0, 0), Point(0, 1, 0), Point(0.6, -0.8, 0)}) {
      CPolyline line;
      for (int i = 0; i < 50; ++i) line.Add(dir * (0.1 * i));
      CHECK_FALSE(settings.FindArc(line, 0, arc));
      for (int window : {3, 4}) CHECK_FALSE(quarterSettings(window).FindArc(line, 0, arc));
    }
  }
  SUBCASE("window below 3 and too few points from the start") {
    const CPolyline pl = arcPoints(10, 0, 90, 1);
    CHECK_FALSE(quarterSettings(2).FindArc(pl, 0, arc));
    // Points 87 to 90 are only four, fewer than the window of 5.
    CHECK_FALSE(settings.FindArc(pl, 87, arc));
    CHECK_FALSE(settings.FindArc(pl, 86, arc));  // 4 degrees: below the chord sweep
    // Points 84 to 90 sweep 6 degrees, enough for both the window and the chord sweep.
    REQUIRE(settings.FindArc(pl, 84, arc));
    CHECK(arc.first == 84);
    CHECK(arc.last == 90);
    CHECK_FALSE(settings.FindArc(CPolyline(), 0, arc));
  }
  SUBCASE("z varying beyond the z tolerance") {
    CPolyline pl = arcPoints(10, 0, 90, 1);
    // Rises to 0.09 over the arc: far beyond 1e-8, yet well within the 1.0 used by loose.
    for (int i = 0; i < pl.Size(); ++i) pl[i].z = 0.001 * i;
    CHECK_FALSE(settings.FindArc(pl, 0, arc));
    const ArcFitSettings loose(0.01, 1.0, 5, 0.1, 100, 0, 0);
    CHECK(loose.FindArc(pl, 0, arc));
  }
  SUBCASE("radius outside the limits") {
    const CPolyline pl = arcPoints(10, 0, 90, 1);
    // The true radius of 10 is just below the minimum of 11 here, and just above the maximum of 9
    // in the next check.
    CHECK_FALSE(ArcFitSettings(0.01, 1e-8, 5, 11, 100, 0, 0).FindArc(pl, 0, arc));
    CHECK_FALSE(ArcFitSettings(0.01, 1e-8, 5, 0.1, 9, 0, 0).FindArc(pl, 0, arc));
  }
}

TEST_CASE("FindArc sweep and length limits") {
  ArcFit arc;
  // For radius 10 and tolerance 0.01 an arc must sweep 2 acos(0.999), about 5.13 degrees.
  CHECK_FALSE(quarterSettings(5).FindArc(arcPoints(10, 0, 5, 1), 0, arc));
  // The 0.999 above is 1 - 0.01 / 10, where the sagitta equals the tolerance; 5 and 6 degrees lie
  // on either side of that bound.
  REQUIRE(quarterSettings(5).FindArc(arcPoints(10, 0, 6, 1), 0, arc));
  CHECK(arc.sweep == doctest::Approx(6 * kPi / 180).epsilon(1e-6));

  const CPolyline quarter = arcPoints(10, 0, 90, 1);  // about 15.7 long
  // The last argument is the least sweep in degrees and the one before it the least length. The
  // quarter's 90 degrees lie between 80 and 100, its length between 15 and 20.
  CHECK(ArcFitSettings(0.01, 1e-8, 5, 0.1, 100, 0, 80).FindArc(quarter, 0, arc));
  CHECK_FALSE(ArcFitSettings(0.01, 1e-8, 5, 0.1, 100, 0, 100).FindArc(quarter, 0, arc));
  CHECK(ArcFitSettings(0.01, 1e-8, 5, 0.1, 100, 15, 0).FindArc(quarter, 0, arc));
  CHECK_FALSE(ArcFitSettings(0.01, 1e-8, 5, 0.1, 100, 20, 0).FindArc(quarter, 0, arc));
}

TEST_CASE("FindArc on a closed circle and after a straight lead-in") {
  SUBCASE("a closed loop is one arc of a full turn") {
    CPolyline loop = arcPoints(10, 0, 359, 1);
    // Copying the point matters: a sample at 360 degrees would differ from the start by rounding.
    // With both ends equal, their angles alone would give a sweep of 0, not a full turn.
    loop.Add(loop.GetFirst());  // exact repeat of the start
    ArcFit arc;
    REQUIRE(quarterSettings(5).FindArc(loop, 0, arc));
    CHECK(arc.first == 0);
    CHECK(arc.last == loop.Size() - 1);
    CHECK(arc.sweep == doctest::Approx(2 * kPi));
    CHECK(arc.radius == doctest::Approx(10).epsilon(1e-4));

    ArcFit back;
    REQUIRE(quarterSettings(5).FindArc(reversed(loop), 0, back));
    CHECK(back.sweep == doctest::Approx(-2 * kPi));
  }

  SUBCASE("the arc starts where the line ends") {
    CPolyline pl;
    for (int i = 0; i < 20; ++i) pl.Add(10, -2 + 0.1 * i, 0);  // up the tangent at (10, 0)
    pl.Append(arcPoints(10, 0, 90, 1));
    ArcFit arc;
    REQUIRE(quarterSettings(5).FindArc(pl, 0, arc));
    // The true arc begins at index 20, but the last line points hardly leave the circle: index 17
    // at (10, -0.3) is only about 0.0045 outside it, within tolerance, so a slightly early start
    // is accepted.
    CHECK(arc.first >= 17);
    CHECK(arc.first <= 20);
    CHECK(arc.last == pl.Size() - 1);
    CHECK(arc.counterClockwise);
    CHECK(arc.radius == doctest::Approx(10).epsilon(1e-3));
  }

  SUBCASE("no NaN leaves the fitter") {
    CPolyline pl = arcPoints(10, 0, 90, 1);
    // Comparisons with NaN are false, so such a point can slip through a test of the form
    // "deviation > tolerance". No arc may include index 45.
    pl[45].x = std::numeric_limits<double>::quiet_NaN();
    ArcFit arc;
    int start = 0;
    int found = 0;
    while (quarterSettings(3).FindArc(pl, start, arc)) {
      CHECK(allFinite(arc));
      CHECK((arc.last < 45 || arc.first > 45));
      // Moves past the arc just found; without this the loop would find the same one for ever.
      start = arc.last + 1;
      ++found;
    }
    // Without this the case would also pass if nothing were found, as the loop body would never
    // run.
    CHECK(found >= 1);
  }
}

TEST_CASE("fitArc derives the maximum radius from the minimum") {
  const CPolyline pl = arcPoints(10, 0, 90, 1);
  ArcFit arc;
  CHECK(fitArc(pl, 0, 5, 0.01, 0, 0, arc, 0.1, 0, 0));  // radius limits 0.1..100
  CHECK(arc.last == 90);
  // The upper limit is a thousand times the lower, so a minimum of 0.001 caps the radius at 1 and
  // refuses the true 10.
  CHECK_FALSE(fitArc(pl, 0, 5, 0.01, 0, 0, arc, 0.001, 0, 0));  // 0.001..1
}

TEST_CASE("circleThrough3Points") {
  Point c;
  double r = 0;
  // The z of 2 on the first point must not matter: the circle is found in x and y only.
  REQUIRE(circleThrough3Points(Point(10, 0, 2), Point(0, 10, 0), Point(-10, 0, 0), c, r));
  CHECK(c.x == doctest::Approx(0));
  CHECK(c.y == doctest::Approx(0));
  CHECK(r == doctest::Approx(10));

  // Vertical then horizontal chord: the right-angle shortcut.
  REQUIRE(circleThrough3Points(Point(0, 0, 0), Point(0, 2, 0), Point(2, 2, 0), c, r));
  // The chords' perpendicular bisectors are y = 1 and x = 1, so they cross at (1, 1), sqrt(2) from
  // each point.
  CHECK(c.x == doctest::Approx(1));
  CHECK(c.y == doctest::Approx(1));
  CHECK(r == doctest::Approx(std::sqrt(2.0)));

  // Points on one line have no circle through them, whether the line is oblique or level.
  CHECK_FALSE(circleThrough3Points(Point(0, 0, 0), Point(1, 1, 0), Point(3, 3, 0), c, r));
  CHECK_FALSE(circleThrough3Points(Point(0, 0, 0), Point(1, 0, 0), Point(3, 0, 0), c, r));
}

TEST_CASE("arc refits with held ends") {
  const CPolyline pl = arcPoints(10, 0, 90, 1);
  ArcFit arc;
  REQUIRE(quarterSettings(5).FindArc(pl, 0, arc));
  // Start from a centre that is off, so that every refit has to move it.
  ArcFit off = arc;
  off.centre = Point2d(0.3, 0.1);

  SUBCASE("through both ends") {
    ArcFit a = off;
    REQUIRE(refitArcThroughEnds(pl, 0.01, a));
    CHECK(a.centre.x == doctest::Approx(0).epsilon(0.01));
    CHECK(std::fabs(a.centre.y) < 0.01);
    CHECK(a.radius == doctest::Approx(10).epsilon(1e-3));
  }
  SUBCASE("tangent at both ends") {
    ArcFit a = off;
    // The normals at (10, 0) and (0, 10) are the x and y axes, which cross at the origin. The
    // centre is thus fixed by the tangents, hence the tight bounds.
    REQUIRE(refitArcTangentAtBothEnds(pl, 0.01, a, Point(0, 1, 0), Point(-1, 0, 0)));
    CHECK(std::fabs(a.centre.x) < 1e-6);
    CHECK(std::fabs(a.centre.y) < 1e-6);
    CHECK(a.radius == doctest::Approx(10));
    ArcFit b = off;
    // A tangent along z has no direction in the plane, so the refit is refused and the arc must
    // keep its old centre.
    CHECK_FALSE(refitArcTangentAtBothEnds(pl, 0.01, b, Point(0, 0, 1), Point(-1, 0, 0)));
    CHECK(b.centre.x == 0.3);
  }
  SUBCASE("tangent at one end") {
    ArcFit a = off;
    a.radius = 10.2;
    REQUIRE(refitArcTangentAtStart(pl, 0.01, a, Point(0, 1, 0)));
    CHECK(std::fabs(a.centre.x) < 0.01);
    // The centre stays on the normal through the start point, here the x axis, so y is near exact
    // while x is only fitted. At the other end the roles swap.
    CHECK(std::fabs(a.centre.y) < 1e-9);
    ArcFit b = off;
    b.radius = 9.8;
    REQUIRE(refitArcTangentAtEnd(pl, 0.01, b, Point(-1, 0, 0)));
    CHECK(std::fabs(b.centre.y) < 0.01);
    CHECK(std::fabs(b.centre.x) < 1e-9);
    ArcFit c = off;
    c.radius = 50;  // the search along the normal cannot reach the centre
    CHECK_FALSE(refitArcTangentAtEnd(pl, 0.01, c, Point(-1, 0, 0)));
    CHECK(c.radius == 50);
  }
}
