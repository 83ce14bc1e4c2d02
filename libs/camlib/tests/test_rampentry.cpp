/*
 * Checks the moves that bring a cutter down to depth, either as a ramp along a path or as a helix
 * ending at a point. Each ramp case builds a RampEntry from a polyline, calls Calculate with the
 * top height and then the depth, and reads the results from ramp and pathAtDepth. Expected ramp
 * lengths follow from depth / tan(angle), about 19.08 for a depth of 1 at 3 degrees. Restarting a
 * closed loop and building a helix are free functions, called directly.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "camlib/RampEntry.h"

namespace {

const double kSlope3 = std::tan(3 * 3.14159 / 180);

CPolyline line(double x0, double x1, double z) {
  CPolyline p;
  p.Add(x0, 0, z);
  p.Add(x1, 0, z);
  return p;
}

// Closed square of side 10 (perimeter 40) starting at the origin.
CPolyline square(double z) {
  CPolyline p;
  p.Add(0, 0, z);
  p.Add(10, 0, z);
  p.Add(10, 10, z);
  p.Add(0, 10, z);
  p.Add(0, 0, z);
  return p;
}

bool allFinite(const CPolyline& p) {
  for (const Point& q : p.m_points)
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return false;
  return true;
}

// Every step descends (or stays level), so the ramp never climbs.
bool neverClimbs(const CPolyline& p) {
  for (int i = 1; i < p.Size(); ++i)
    if (p[i].z > p[i - 1].z + 1e-12) return false;
  return true;
}

}  // namespace

TEST_CASE("ramp length uses the stored value of pi") {
  // Scaling by 1e4 makes the tiny difference visible: 190811.53 rounds up, while 190811.37 from
  // M_PI rounds down. The default tolerance of Approx is too coarse to tell the two apart.
  CHECK(std::round(1e4 / kSlope3) == 190812);
  // With the full-precision value the length would be 19.0811.
  CHECK(std::round(1e4 / std::tan(3 * M_PI / 180)) == 190811);
}

TEST_CASE("ramp along an open straight path") {
  // doctest runs the case again from the top for each subcase, so setting zigZag in one does not
  // reach the others.
  RampEntry r(line(0, 10, -1));
  SUBCASE("back and forth when the path is short") {
    REQUIRE(r.Calculate(0, -1));
    REQUIRE(r.ramp.Size() == 3);
    // The ramp is measured back from the path's start, where it must end. Of its 19.0812, the path
    // takes 10, and the remaining 9.0812 folds back from the far end, so the top lies at 10 -
    // 9.0812 = 0.9188.
    CHECK(r.ramp[0].x == doctest::Approx(10 - (1 / kSlope3 - 10)));
    CHECK(r.ramp[0].x == doctest::Approx(0.9188).epsilon(1e-4));
    CHECK(r.ramp[0].z == doctest::Approx(0));
    CHECK(r.ramp[1].x == doctest::Approx(10));
    // Height follows the distance still to go: 10 before the end it is -1 + 0.5241 = -0.4759.
    CHECK(r.ramp[1].z == doctest::Approx(-1 + 10 * kSlope3));
    CHECK(r.ramp[2].x == 0);
    CHECK(r.ramp[2].z == -1);
    CHECK(r.ramp.LengthXY() == doctest::Approx(1 / kSlope3));
    CHECK(neverClimbs(r.ramp));
    REQUIRE(r.pathAtDepth.Size() == 2);
    CHECK(r.pathAtDepth.GetFirst().IsExactlyEqual(Point(0, 0, -1)));
  }
  SUBCASE("zig-zag goes out half the length and returns to the start") {
    r.zigZag = true;
    REQUIRE(r.Calculate(0, -1));
    REQUIRE(r.ramp.Size() == 3);
    CHECK(r.ramp[0].x == 0);
    CHECK(r.ramp[0].z == doctest::Approx(0));
    // Half of 19.0812; the turn therefore comes at half the depth.
    CHECK(r.ramp[1].x == doctest::Approx(9.5406).epsilon(1e-4));
    CHECK(r.ramp[1].z == doctest::Approx(-0.5));
    CHECK(r.ramp[2].IsExactlyEqual(Point(0, 0, -1)));
  }
  SUBCASE("a long path is ramped along its leading part") {
    RampEntry longPath(line(0, 100, -1));
    REQUIRE(longPath.Calculate(0, -1));
    // 19.08 fits into 100 without folding, so a single segment runs back to the start of the path.
    REQUIRE(longPath.ramp.Size() == 2);
    CHECK(longPath.ramp[0].x == doctest::Approx(1 / kSlope3));
    CHECK(longPath.ramp[0].z == doctest::Approx(0));
    CHECK(longPath.ramp[1].IsExactlyEqual(Point(0, 0, -1)));
  }
  SUBCASE("path points below the depth are raised to it") {
    RampEntry deep(line(0, 100, -5));
    REQUIRE(deep.Calculate(0, -1));
    for (const Point& p : deep.pathAtDepth.m_points) CHECK(p.z == -1);
    CHECK(deep.ramp.GetLast().z == -1);
  }
}

TEST_CASE("ramp along a closed loop") {
  SUBCASE("follows the loop and restarts it where the ramp ends") {
    RampEntry r(square(-1));
    REQUIRE(r.Calculate(0, -1));
    const double L = 1 / kSlope3;
    CHECK(r.ramp.LengthXY() == doctest::Approx(L));
    CHECK(r.ramp.GetFirst().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(r.ramp.GetLast().x == doctest::Approx(10));
    // The bottom edge uses up 10 of the 19.08, which leaves 9.08 up the right side.
    CHECK(r.ramp.GetLast().y == doctest::Approx(L - 10));
    CHECK(r.ramp.GetLast().z == doctest::Approx(-1));
    CHECK(neverClimbs(r.ramp));
    // The pass starts where the ramp reached the depth and is still the same loop.
    CHECK(r.pathAtDepth.GetFirst() == r.ramp.GetLast());
    CHECK(r.pathAtDepth.GetLast() == r.pathAtDepth.GetFirst());
    CHECK(r.pathAtDepth.LengthXY() == doctest::Approx(40));
    // The restart drops the repeated corner from the square's 5 points and adds the split point at
    // both ends: 5 - 1 + 2 = 6.
    CHECK(r.pathAtDepth.Size() == 6);
  }
  SUBCASE("a loop shorter than the ramp is gone round more than once") {
    RampEntry r(square(-3));
    REQUIRE(r.Calculate(0, -3));  // L = 57.24: once round and 17.24 further
    CHECK(r.ramp.LengthXY() == doctest::Approx(3 / kSlope3));
    CHECK(r.pathAtDepth.GetFirst().x == doctest::Approx(10));
    // 57.24 less one round of 40 leaves 17.24: 10 along the bottom edge and 7.24 up the right
    // side, hence L - 50.
    CHECK(r.pathAtDepth.GetFirst().y == doctest::Approx(3 / kSlope3 - 50));
  }
  SUBCASE("zig-zag legs go out and back, the loop is not restarted") {
    RampEntry r(square(-100));
    r.zigZag = true;
    // The depth is worked back from the wanted length and comes to about 3.14. The square at -100
    // lies far below it, so its points are raised.
    const double depth = 60 * kSlope3;  // L = 60: two legs of 30
    REQUIRE(r.Calculate(0, -depth));
    CHECK(r.ramp.LengthXY() == doctest::Approx(60));
    CHECK(r.ramp.GetFirst().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(r.ramp.GetLast().x == doctest::Approx(0));
    CHECK(r.ramp.GetLast().y == doctest::Approx(0));
    CHECK(r.ramp.GetLast().z == doctest::Approx(-depth));
    // The turning point lies 30 along the loop: (10, 10) then 10 back along y = 10.
    bool turned = false;
    for (const Point& p : r.ramp.m_points)
      if (std::fabs(p.x - 0) < 1e-9 && std::fabs(p.y - 10) < 1e-9) turned = true;
    CHECK(turned);
    CHECK(neverClimbs(r.ramp));
    CHECK(r.pathAtDepth.GetFirst().IsExactlyEqual(Point(0, 0, -depth)));
  }
}

TEST_CASE("ramp edge cases") {
  SUBCASE("fewer than 2 points") {
    CPolyline one;
    one.Add(1, 2, 3);
    RampEntry r(one);
    // A leftover point shows that a refused calculation also clears the earlier result.
    r.ramp.Add(0, 0, 0);
    CHECK_FALSE(r.Calculate(0, -1));
    CHECK(r.ramp.Size() == 0);
    CHECK(r.pathAtDepth.Size() == 0);
  }
  SUBCASE("a tiny angle is raised to 0.25 degrees") {
    RampEntry r(line(0, 1000, -1));
    r.angle = 0.1;
    REQUIRE(r.Calculate(0, -1));
    // The limit is written back to the member, so a caller reads the angle actually used. The ramp
    // is then about 229 long, which the path of 1000 holds without folding.
    CHECK(r.angle == 0.25);
    CHECK(r.ramp.LengthXY() == doctest::Approx(1 / std::tan(0.25 * 3.14159 / 180)));
  }
  SUBCASE("90 degrees or more gives no ramp") {
    RampEntry r(line(0, 10, -5));
    r.angle = 90;
    // Having no ramp is not a failure: the answer is still true and the pass is still brought to
    // the depth.
    REQUIRE(r.Calculate(0, -1));
    CHECK(r.ramp.Size() == 0);
    REQUIRE(r.pathAtDepth.Size() == 2);
    CHECK(r.pathAtDepth[0].z == -1);
  }
  SUBCASE("zero depth gives the first point twice at the bottom") {
    RampEntry r(line(0, 10, -1));
    // With top equal to depth the ramp length is 0, yet the ramp still holds two points.
    REQUIRE(r.Calculate(-1, -1));
    REQUIRE(r.ramp.Size() == 2);
    CHECK(r.ramp[0].IsExactlyEqual(Point(0, 0, -1)));
    CHECK(r.ramp[1].IsExactlyEqual(Point(0, 0, -1)));
  }
  SUBCASE("a path without XY length cannot be ramped along") {
    // Two points at one XY place give a path length of 0, which must not turn into a division by
    // zero in the results.
    CPolyline vertical;
    vertical.Add(5, 5, 0);
    vertical.Add(5, 5, -2);
    RampEntry r(vertical);
    REQUIRE(r.Calculate(0, -1));
    CHECK(r.ramp.Size() == 0);
    CHECK(allFinite(r.pathAtDepth));
  }
}

TEST_CASE("restarting a closed loop") {
  const CPolyline loop = square(0);
  // 15 along the loop is 10 across the bottom and 5 up the right side, so the new start is (10,
  // 5).
  const CPolyline r = restartClosedPolyline(loop, 15);
  REQUIRE(r.Size() == 6);
  CHECK(r[0].IsExactlyEqual(Point(10, 5, 0)));
  CHECK(r[1].IsExactlyEqual(Point(10, 10, 0)));
  CHECK(r[4].IsExactlyEqual(Point(10, 0, 0)));
  CHECK(r[5].IsExactlyEqual(Point(10, 5, 0)));
  CHECK(r.LengthXY() == doctest::Approx(40));
  // At or beyond the loop's length the loop comes back as it was.
  CHECK(restartClosedPolyline(loop, 40).Size() == loop.Size());
  CHECK(restartClosedPolyline(loop, 40)[0].IsExactlyEqual(loop[0]));
}

TEST_CASE("helix entry") {
  SUBCASE("diameter 6, angle 3, depth 1, counter-clockwise") {
    CPolyline h;
    const Point c(5, 5, -1);
    makeHelixEntry(h, c, 0, 6, 3, true);
    REQUIRE(h.Size() > 2);
    CHECK(h.GetLast().IsExactlyEqual(c));
    CHECK(h[0].z >= 0);
    CHECK(h[h.Size() - 2].z < 0);  // the last rise stays below the top
    // The angle whose arc strays 0.075 from its chord's end radius projection: acos(2.925 / 3) =
    // 12.84 degrees, a little over 28 steps a turn.
    const double step = std::acos((3 - 0.075) / 3);
    CHECK(step * 180 / M_PI == doctest::Approx(12.84).epsilon(1e-3));
    CHECK(std::floor(2 * M_PI / step) == 28);
    // Rises by the chord times the slope per step: about 1 / (chord * slope) steps.
    const double chord = 2 * 3 * std::sin(step / 2);
    // The closing move from circle to centre covers the radius of 3 and descends 0.157 itself. The
    // circle must climb the other 0.843 at 0.0352 a step, so 24 steps and 25 points; the centre
    // makes 26.
    const int expected = static_cast<int>(std::ceil((1 - 3 * kSlope3) / (chord * kSlope3))) + 1;
    CHECK(h.Size() == expected + 1);
    // Every point but the centre lies on the circle, turning counter-clockwise
    // and descending at the ramp angle.
    for (int i = 0; i + 1 < h.Size() - 1; ++i) {
      const Point a = h[i] - c, b = h[i + 1] - c;
      CHECK(std::hypot(a.x, a.y) == doctest::Approx(3));
      CHECK(a.CrossZ(b) > 0);
      CHECK(h[i].z - h[i + 1].z == doctest::Approx(h[i].DistanceXY(h[i + 1]) * kSlope3));
    }
    CHECK(allFinite(h));
  }
  SUBCASE("clockwise turns the other way") {
    CPolyline h;
    makeHelixEntry(h, Point(0, 0, -1), 0, 6, 3, false);
    REQUIRE(h.Size() > 3);
    CHECK(h[0].CrossZ(h[1]) < 0);
  }
  SUBCASE("no points") {
    CPolyline h;
    // The point put in beforehand must be gone after each of the nested subcases, which share the
    // check at the end.
    h.Add(1, 1, 1);
    SUBCASE("top at the centre's depth") { makeHelixEntry(h, Point(0, 0, -1), -1, 6, 3, true); }
    // Radius 0.035 would put (0.035 - 0.075) / 0.035 = -1.14 into the acos, outside its domain.
    SUBCASE("radius too small to step") { makeHelixEntry(h, Point(0, 0, -1), 0, 0.07, 3, true); }
    SUBCASE("zero diameter") { makeHelixEntry(h, Point(0, 0, -1), 0, 0, 3, true); }
    SUBCASE("an angle past the vertical") { makeHelixEntry(h, Point(0, 0, -1), 0, 6, 120, true); }
    CHECK(h.Size() == 0);
  }
  SUBCASE("smallest radius that can be stepped has finite points") {
    CPolyline h;
    // Radius 0.0375 gives acos(-1), a step of half a turn, right at the edge of the domain.
    makeHelixEntry(h, Point(0, 0, -1), 0, 0.075, 30, true);
    CHECK(h.Size() > 2);
    CHECK(allFinite(h));
  }
  SUBCASE("a tiny angle is raised to 0.25 degrees") {
    CPolyline a, b;
    // Unraised, 0.01 degrees would need about 850 steps here against about 30 at 0.25, so equal
    // sizes show the limit at work.
    makeHelixEntry(a, Point(0, 0, -0.1), 0, 6, 0.01, true);
    makeHelixEntry(b, Point(0, 0, -0.1), 0, 6, 0.25, true);
    CHECK(a.Size() == b.Size());
  }
}
