/*
 * Checks the height cutter shapes leave in a single cell, then the simulation state that applies
 * such shapes to a whole grid. A shape is built from one point or from the two ends of a move, and
 * its Cut lowers the z of the cell passed to it or leaves it alone. Simple positions are compared
 * with heights worked out by hand, random moves with a brute-force reference that takes the lowest
 * of many standing cutters. The state tests need Init before a cut, and the cutter set after Init,
 * since Init drops it.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "tolvane/CutsimState.h"
#include "tv/Exception.h"

namespace {

// Runs one shape over one cell standing at z; the cell's new height.
double cutAt(const cut_tool_pixel& shape, double x, double y, double z, bool* changed = nullptr) {
  Point p(x, y, z);
  const bool c = shape.Cut(p);
  if (changed) *changed = c;
  // Cut gets the cell by reference and may change z alone, so x and y are compared exactly.
  CHECK(p.x == x);
  CHECK(p.y == y);
  return p.z;
}

// Height of a cutter's lower surface at XY distance d from its axis, relative
// to its tip; +inf outside it.
using Profile = std::function<double(double d)>;

Profile flatProfile(double R) {
  return [R](double d) { return d <= R ? 0.0 : HUGE_VAL; };
}
Profile ballProfile(double R) {
  return [R](double d) { return d <= R ? R - std::sqrt(R * R - d * d) : HUGE_VAL; };
}
// Flat out to R - rho, then a quarter arc of radius rho up to the rim. With R = 3 and rho = 1, a
// cell at d = 2.5 gives e = 0.5 and a height of 1 - sqrt(0.75), about 0.134.
Profile bullProfile(double R, double rho) {
  return [R, rho](double d) {
    if (d > R) return HUGE_VAL;
    if (d <= R - rho) return 0.0;
    const double e = d - (R - rho);
    return rho - std::sqrt(rho * rho - e * e);
  };
}

// The swept surface by brute force: the cutter stood at many points of the move.
double sweptHeight(const Profile& profile, const Point& a, const Point& b, double x, double y) {
  // Stays infinite when no sampled position covers the cell, which callers read as "not cut".
  // Because only samples are tried, the result can lie slightly above the true swept surface,
  // never below it beyond rounding.
  double best = HUGE_VAL;
  const int steps = 4000;
  for (int i = 0; i <= steps; ++i) {
    const Point c = a + (b - a) * (double(i) / steps);
    const double d = std::hypot(x - c.x, y - c.y);
    best = std::min(best, c.z + profile(d));
  }
  return best;
}

double rnd(double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); }

}  // namespace

TEST_CASE("cutter records and the taper") {
  CHECK(makeEndTool(2, 10).kind == 0);
  CHECK(makeEndTool(2, 10).cornerRadius == 0);
  const CCutsim::tool_t ball = makeBallTool(1.5, 8);
  CHECK(ball.kind == 2);
  CHECK(ball.cornerRadius == 1.5);
  CHECK(ball.fluteLength == 8);
  const CCutsim::tool_t bull = makeBullTool(2, 0.5, 8);
  CHECK(bull.kind == 3);
  CHECK(bull.cornerRadius == 0.5);
  CHECK(bull.taperAngle == 0);

  SUBCASE("angle held to 89") {
    CCutsim::tool_t t = makeEndTool(1, 5);
    t.SetTaper(95, 3);
    CHECK(t.taperAngle == 89);
  }
  SUBCASE("flat cutter") {
    CCutsim::tool_t t = makeEndTool(1, 5);
    t.SetTaper(30, 3);
    CHECK(t.taperStartRadius == 1);
    CHECK(t.taperStartHeight == 0);
    CHECK(t.shaftRadius == 3);
    // The flank widens from radius 1 to 3 at 30 degrees from the axis, so its length is 2 /
    // tan(30) = 3.4641.
    CHECK(t.taperLength == doctest::Approx(3.4641).epsilon(1e-4));
  }
  SUBCASE("bull cutter: the flank starts where it touches the corner") {
    CCutsim::tool_t t = makeBullTool(2, 1, 5);
    t.SetTaper(30, 3);
    // The corner arc is centred at radius 1, height 1. A 30 degree flank touches it at radius 1 +
    // cos(30) = 1.8660 and height 1 - sin(30) = 0.5, which leaves (3 - 1.8660) / tan(30) = 1.9641
    // of length up to the shaft.
    CHECK(t.taperStartRadius == doctest::Approx(1.8660).epsilon(1e-4));
    CHECK(t.taperStartHeight == doctest::Approx(0.5));
    CHECK(t.taperLength == doctest::Approx(1.9641).epsilon(1e-4));
  }
}

TEST_CASE("cutters standing at a point") {
  SUBCASE("flat: the rim is included") {
    endmill s(Point(0, 0, -1), 2);
    bool c = false;
    CHECK(cutAt(s, 2, 0, 0, &c) == -1);
    CHECK(c);
    CHECK(cutAt(s, 2.001, 0, 0, &c) == 0);
    CHECK_FALSE(c);
    CHECK(cutAt(s, 0, 0, -3, &c) == -3);  // below the tip: never raised
    CHECK_FALSE(c);
  }
  SUBCASE("ball") {
    ballmill s(Point(0, 0, 0), 1);
    CHECK(cutAt(s, 0.6, 0, 5) == doctest::Approx(0.2));
    CHECK(cutAt(s, 0.6, 0, 0.1) == 0.1);
  }
  SUBCASE("bull as a segment of length 0") {
    // With both ends equal the move has no direction, yet the result must be that of the standing
    // cutter. The flat part reaches 3 - 1 = 2, so the cell at exactly 2 is still cut to the tip.
    bullmill_segment s(Point(0, 0, 0), Point(0, 0, 0), 3, 1);
    CHECK(cutAt(s, 2, 0, 5) == 0);
    CHECK(cutAt(s, 0, 2.5, 5) == doctest::Approx(1 - std::sqrt(0.75)));
    CHECK(cutAt(s, 3.01, 0, 5) == 5);
  }
  double x0, y0, x1, y1;
  ballmill(Point(1, 2, 3), 0.5).GetBounds(x0, y0, x1, y1);
  CHECK(x0 == 0.5);
  CHECK(y0 == 1.5);
  CHECK(x1 == 1.5);
  CHECK(y1 == 2.5);
}

TEST_CASE("flat cutter along a segment") {
  SUBCASE("vertical: only the disc at the lower end") {
    endmill_segment s(Point(0, 0, 5), Point(0, 0, -1), 1);
    CHECK(cutAt(s, 0.5, 0.5, 0) == -1);
    CHECK(cutAt(s, 1.5, 0, 0) == 0);
  }
  SUBCASE("level") {
    endmill_segment s(Point(0, 0, -2), Point(10, 0, -2), 1);
    // Steps of 0.25 are exact in binary, so the loop lands right on the rim and on both ends, and
    // heights can be compared with ==.
    for (double x = -1.5; x <= 11.5; x += 0.25)
      for (double y = -1.5; y <= 1.5; y += 0.25) {
        // Distance along x past the nearer end, 0 between the ends. The cut area is thus a strip
        // with a half disc at each end: x = 11, y = 0 gives dx = 1 and is still inside.
        const double dx = x < 0 ? x : x > 10 ? x - 10 : 0;
        const bool inside = std::hypot(dx, y) <= 1;
        CAPTURE(x);
        CAPTURE(y);
        CHECK(cutAt(s, x, y, 0) == (inside ? -2 : 0));
      }
    double x0, y0, x1, y1;
    s.GetBounds(x0, y0, x1, y1);
    CHECK(x0 == -1);
    CHECK(y0 == -1);
    CHECK(x1 == 11);
    CHECK(y1 == 1);
  }
  SUBCASE("nearly vertical: nothing below the lower end, even at the rim") {
    // The move climbs 1 over 1e-9 in XY, so a rounding error in the position along the path grows
    // a billionfold in z. The scan goes once round the rim in steps of 0.1 degree to catch a
    // height extrapolated past the lower end.
    endmill_segment s(Point(0, 0, 0), Point(1e-9, 0, 1), 1);
    for (int i = 0; i <= 3600; ++i) {
      const double a = i * 3.141592653589793 / 1800;
      for (const double r : {1 - 1e-16, 1.0, 1 + 1e-16, 0.5}) {
        const double z = cutAt(s, r * std::cos(a), r * std::sin(a), 2);
        CHECK(z >= 0);
      }
    }
  }
  SUBCASE("sloped: the lowest disc that still covers the cell") {
    endmill_segment s(Point(0, 0, 0), Point(10, 0, -10), 1);
    // At 0.6 off the path the disc covers the cell while its centre is within sqrt(1 - 0.36) = 0.8
    // along x. The lowest such centre is at x = 5.8, where the path is at z = -5.8.
    CHECK(cutAt(s, 5, 0.6, 0) == doctest::Approx(-5.8));
  }
}

TEST_CASE("swept cutters agree with the cutter stood at many points of the move") {
  // A fixed seed repeats the same moves and cells on each run with the same C library, so a
  // failure can be reproduced.
  std::srand(7);
  struct Case {
    const char* name;
    int kind;
    double R, rho;
  };
  const Case cases[] = {{"flat", 0, 1.5, 0}, {"ball", 2, 1.5, 1.5}, {"bull", 3, 2, 0.5}};
  for (const Case& k : cases) {
    CAPTURE(k.name);
    const Profile profile = k.kind == 0   ? flatProfile(k.R)
                            : k.kind == 2 ? ballProfile(k.R)
                                          : bullProfile(k.R, k.rho);
    for (int m = 0; m < 12; ++m) {
      Point a(rnd(-3, 3), rnd(-3, 3), rnd(-3, 0));
      Point b(rnd(-3, 3), rnd(-3, 3), m % 3 == 0 ? a.z : rnd(-3, 0));  // some level moves
      CAPTURE(a);
      CAPTURE(b);
      endmill_segment flat(a, b, k.R);
      ballmill_segment ball(a, b, k.R);
      bullmill_segment bull(a, b, k.R, k.rho);
      // The casts give all three branches one common type, so the reference binds to the chosen
      // local shape without copying it.
      const cut_tool_pixel& shape = k.kind == 0   ? static_cast<const cut_tool_pixel&>(flat)
                                    : k.kind == 2 ? static_cast<const cut_tool_pixel&>(ball)
                                                  : static_cast<const cut_tool_pixel&>(bull);
      // The cutters reach at most 3 + 2 = 5 from the origin and the cells go out to 6, so misses
      // are tested as well as cuts.
      for (int c = 0; c < 300; ++c) {
        const double x = rnd(-6, 6), y = rnd(-6, 6);
        const double ref = sweptHeight(profile, a, b, x, y);
        const double z = cutAt(shape, x, y, 1.0);
        CAPTURE(x);
        CAPTURE(y);
        if (ref >= 1.0) {
          CHECK(z == 1.0);
        } else {
          // The last epsilon call wins, so the tolerance is 0.02 * (1 + the larger magnitude):
          // about 0.02 near z = 0 and 0.08 near z = -3.
          CHECK(z == doctest::Approx(ref).epsilon(0).scale(1).epsilon(0.02));
        }
      }
    }
  }
}

TEST_CASE("tapered flank along a segment") {
  // Flank from radius 1 at the tip to radius 3 two units higher.
  SUBCASE("level move: cone profile either side of the path") {
    taper_segment s(Point(0, 0, 0), Point(10, 0, 0), 1, 3, 0, 2);
    CHECK(cutAt(s, 5, 0.5, 5) == 0);
    // The flank rises 2 over a radius growing by 2, so 2 off the path it stands (2 - 1) * 2 / 2 =
    // 1 above the tip.
    CHECK(cutAt(s, 5, 2, 5) == doctest::Approx(1));
    CHECK(cutAt(s, 5, 3.2, 5) == 5);
    double x0, y0, x1, y1;
    s.GetBounds(x0, y0, x1, y1);
    CHECK(x0 == -3);
    CHECK(y1 == 3);
  }
  SUBCASE("a path steeper than the flank cuts only through the end tests") {
    taper_segment s(Point(0, 0, 0), Point(1, 0, 10), 1, 3, 0, 2);
    // The lower end's cone decides; the sweep between the ends adds nothing.
    CHECK(cutAt(s, 0.5, 2.9, 50) == doctest::Approx(std::hypot(0.5, 2.9) - 1));
    CHECK(cutAt(s, 0.5, -2.9, 50) == doctest::Approx(std::hypot(0.5, 2.9) - 1));
  }
  SUBCASE("with the flat end below it, a gentle slope follows the cone stood along the move") {
    std::srand(3);
    const Point a(0, 0, 0), b(8, 2, 1), up(0, 0, 0.5);
    taper_segment flank(a, b, 1, 3, 0.5, 2);
    // The flat end is raised by 0.5 to the height where the flank starts, so the two shapes meet
    // at radius 1 without a step.
    endmill_segment end(a + up, b + up, 1);
    const Profile cone = [](double d) {
      return d > 3 ? HUGE_VAL : d < 1 ? 0.5 : 0.5 + 2 * (d - 1) / 2;
    };
    double worst = 0;
    for (int c = 0; c < 400; ++c) {
      const double x = rnd(-4, 12), y = rnd(-4, 6);
      const double ref = sweptHeight(cone, a, b, x, y);
      Point p(x, y, 10);
      // Both shapes cut the same point, so p.z ends as the lower of the two results.
      end.Cut(p);
      flank.Cut(p);
      CAPTURE(x);
      CAPTURE(y);
      if (ref >= 10) {
        CHECK(p.z == 10);
      } else {
        // Too deep is checked cell by cell; too high is gathered in worst and checked once after
        // the loop. Together they hold the surface within 0.02 of the reference.
        CHECK(p.z >= ref - 0.02);
        worst = std::max(worst, p.z - ref);
      }
    }
    CHECK(worst < 0.02);
  }
}

TEST_CASE("simulation state: grid, cutter and the changed flag") {
  // doctest runs the case afresh for each subcase, so each starts from a new state with an uncut
  // grid and no cutter.
  CCutsim sim;
  CHECK_FALSE(sim.HasGrid());
  CHECK(sim.GetMemoryMB() == 0);
  CHECK_THROWS_AS(sim.GetWidth(), tv::Exception);
  std::vector<tri> mesh;
  CHECK_FALSE(sim.Render(mesh, true));
  CHECK_FALSE(sim.ApplyTool(endmill(Point(0, 0, 0), 1), -1));

  // 41 x 41 cells of 0.25 over (0, 0) .. (10, 10), top 0, bottom -5.
  REQUIRE(sim.Init(41, 41, 0.25, 0, -5, Point(0, 0, 0)));
  CHECK(sim.GetWidth() == 41);
  CHECK(sim.GetCellSize() == 0.25);
  CHECK(sim.GetTopZ() == 0);
  CHECK(sim.GetBottomZ() == -5);

  SUBCASE("no cutter: cuts do nothing") {
    CHECK_FALSE(sim.CutSegment(Point(0, 5, -1), Point(10, 5, -1), -1));
    CHECK_FALSE(sim.CutPoint(Point(5, 5, -1), -1));
    int lowered = 0;
    sim.ForEachCell([&](int32_t, int32_t, double z) { lowered += z < 0; });
    CHECK(lowered == 0);
  }
  SUBCASE("a set cutter cuts; Init forgets it") {
    sim.SetTool(makeEndTool(1, 5));
    CHECK(sim.CutPoint(Point(5, 5, -1), -1));
    CHECK(sim.GetLastPosition() == Point(5, 5, -1));
    REQUIRE(sim.Init(41, 41, 0.25, 0, -5, Point(0, 0, 0)));
    CHECK_FALSE(sim.HasTool());
    CHECK_FALSE(sim.CutPoint(Point(5, 5, -1), -1));
  }
  SUBCASE("positions that are not numbers change nothing") {
    sim.SetTool(makeBallTool(1, 5));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CHECK_FALSE(sim.CutSegment(Point(5, 5, nan), Point(6, 5, -1), -1));
    CHECK_FALSE(sim.CutPoint(Point(nan, 5, -1), -1));
    bool finite = true;
    // The comparison with 0 fails for a NaN height as well as for a lowered one, so either kind of
    // damage is caught.
    sim.ForEachCell([&](int32_t, int32_t, double z) { finite = finite && z == 0; });
    CHECK(finite);
  }
  SUBCASE("visit order and the callbacks") {
    std::vector<std::pair<int, int>> order;
    sim.ForEachCellWithIndex([&](int32_t x, int32_t y, double z, int32_t index) {
      if (order.size() < 3) order.emplace_back(x, y);
      CHECK(z == 0);
      CHECK(index == -1);
    });
    // x runs fastest: the first three cells visited lie along row 0.
    CHECK(order == std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}});
    CHECK_THROWS_AS(sim.ForEachCell({}), std::bad_function_call);
    CHECK(sim.GetRemovedVolumes().size() == 254);
  }
  SUBCASE("a taper widens the cut above the flank's start") {
    CCutsim::tool_t t = makeEndTool(0.5, 5);
    t.SetTaper(45, 2);  // flank from radius 0.5 at the tip to 2 at 1.5 up
    sim.SetTool(t);
    CHECK(sim.CutSegment(Point(0, 5, -1), Point(10, 5, -1), -1));
    const CCutsimGrid& g = *sim.GetGrid();
    CHECK(g.GetZ(20, 20) == -1);                     // under the flat end
    // Row 24 is at y = 24 * 0.25 = 6, 1 off the path at y = 5. The flank there stands 1 - 0.5 =
    // 0.5 above the tip at -1.
    CHECK(g.GetZ(20, 24) == doctest::Approx(-0.5));  // 1 off the path: on the flank
    CHECK(g.GetZ(20, 28) == 0);  // 2 off: the flank is that wide only at 0.5
  }
}
