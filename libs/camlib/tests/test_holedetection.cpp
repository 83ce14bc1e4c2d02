/*
 * Checks how round holes are fitted to profiles, merged, stored as JSON and sorted into drill
 * groups. One builder makes rings of points for the fitting functions, another makes hole records
 * for the rest. A fit answers true or false and fills the hole passed to it, so the tests look at
 * both. Merging and clustering work on the lists they are given, which the tests then inspect.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <vector>

#include "camlib/HoleDetection.h"
#include "tv/Box.h"
#include "tv/json.h"

namespace {

// The ring is left open, its last point one step short of the first, so n gives exactly n points.
// The tests of the smallest point count depend on that.
CPolylinef circle(double cx, double cy, double z, double r, int n) {
  CPolylinef p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    p.Add(Pointf(static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)),
                 static_cast<float>(z)));
  }
  return p;
}

hole makeHole(double x, double y, double d, double zmin = 0, double zmax = 1) {
  hole h;
  h.centre = Point2d(x, y);
  h.diameter = d;
  h.zmin = zmin;
  h.zmax = zmax;
  return h;
}

}  // namespace

TEST_CASE("fitting holes to profiles") {
  hole h;
  SUBCASE("a 36-point circle fits") {
    CHECK(holeFromProfile(h, circle(20, 30, -3, 5, 36), 0.127, 10));
    CHECK(h.diameter == doctest::Approx(10).epsilon(1e-5));
    CHECK(h.centre.x == doctest::Approx(20).epsilon(1e-6));
    CHECK(h.centre.y == doctest::Approx(30).epsilon(1e-6));
    CHECK(h.zmin == -3);
    CHECK(h.zmax == -3);
    CHECK(h.profiles.size() == 1);
    CHECK(h.enabled);
    CHECK(h.type == 0);
  }
  SUBCASE("too few points") {
    // Nine points miss the minimum of 10 and ten meet it. An empty profile is refused even with a
    // minimum of 0.
    CHECK_FALSE(holeFromProfile(h, circle(0, 0, 0, 5, 9), 0.127, 10));
    CHECK(holeFromProfile(h, circle(0, 0, 0, 5, 10), 0.127, 10));
    CHECK_FALSE(holeFromProfile(h, CPolylinef(), 0.127, 0));
  }
  SUBCASE("a box far from square") {
    CPolylinef p = circle(0, 0, 0, 5, 36);
    p.Scale(1.0, 1.12, 1.0);  // 10.0 by 11.2
    const hole before = h;
    CHECK_FALSE(holeFromProfile(h, p, 0.05, 10));
    // A refused fit must leave the hole as it was.
    CHECK(h.profiles.empty());
    CHECK(h.diameter == before.diameter);
  }
  SUBCASE("a square is no hole, its four corners are") {
    CPolylinef square;
    for (int i = 0; i <= 40; ++i) {
      const float s = static_cast<float>(i % 10);
      const int side = i / 10;
      const Pointf p = side == 0 ? Pointf(s, 0, 0) : side == 1 ? Pointf(10, s, 0)
                     : side == 2 ? Pointf(10 - s, 10, 0) : Pointf(0, 10 - s, 0);
      square.Add(p);
    }
    // Seen from the centre (5, 5), the points range from 5 at a side's middle to 7.07 at a corner,
    // far beyond the 0.127 allowed. The corners alone are all 7.07 away, so they fit once the
    // minimum drops to 4.
    CHECK_FALSE(holeFromProfile(h, square, 0.127, 10));
    const CPolylinef corners(Pointf(0, 0, 0), Pointf(10, 0, 0), Pointf(10, 10, 0), Pointf(0, 10, 0));
    CHECK(holeFromProfile(h, corners, 0.127, 4));
    CHECK(h.diameter == doctest::Approx(std::sqrt(200.0)));
  }
  SUBCASE("the spread limit is inclusive") {
    // Distances exactly 4.5 and 5.5 from (0, 0): spread 1, ratio 0.1.
    CPolylinef p;
    for (int i = 0; i < 12; ++i) {
      // 4.5 and 5.5 are exact in binary, so no rounding blurs the test at the limit itself. Each
      // point comes three times, and the repeats count towards the minimum of 10.
      const Pointf axis[4] = {Pointf(4.5f, 0, 0), Pointf(0, 5.5f, 0), Pointf(-4.5f, 0, 0),
                              Pointf(0, -5.5f, 0)};
      p.Add(axis[i % 4]);
    }
    CHECK(holeFromProfile(h, p, 1.0, 10));
    hole other;
    CHECK_FALSE(holeFromProfile(other, p, 0.99, 10));
  }
}

TEST_CASE("circles through three points") {
  Pointf c;
  double r = 0;
  SUBCASE("general position") {
    CHECK(circleThroughPoints(Pointf(6, 1, 0), Pointf(1, 6, 0), Pointf(-4, 1, 0), c, r));
    CHECK(c.x == doctest::Approx(1));
    CHECK(c.y == doctest::Approx(1));
    CHECK(r == doctest::Approx(5));
  }
  SUBCASE("a vertical first chord and a horizontal second") {
    CHECK(circleThroughPoints(Pointf(0, 0, 0), Pointf(0, 4, 0), Pointf(6, 4, 0), c, r));
    CHECK(c.x == doctest::Approx(3));
    CHECK(c.y == doctest::Approx(2));
  }
  SUBCASE("chords where a slope would divide by zero") {
    // The bisectors y = 2 and x + y = 8 meet at (6, 2), sqrt(40) from all three points.
    CHECK(circleThroughPoints(Pointf(0, 0, 0), Pointf(0, 4, 0), Pointf(4, 8, 0), c, r));
    CHECK(std::isfinite(c.x));
    CHECK(c.Distance(Pointf(0, 0, 0)) == doctest::Approx(c.Distance(Pointf(4, 8, 0))));
    CHECK(circleThroughPoints(Pointf(-5, 0, 0), Pointf(5, 0, 0), Pointf(0, 5, 0), c, r));
    CHECK(c.x == doctest::Approx(0));
    CHECK(c.y == doctest::Approx(0).epsilon(1e-6));
    CHECK(r == doctest::Approx(5));
  }
  SUBCASE("collinear points") {
    CHECK_FALSE(circleThroughPoints(Pointf(0, 0, 0), Pointf(1, 1, 0), Pointf(2, 2, 0), c, r));
    CHECK_FALSE(circleThroughPoints(Pointf(0, 0, 0), Pointf(0, 1, 0), Pointf(0, 2, 0), c, r));
  }
  SUBCASE("fit by circle needs ten points") {
    hole h;
    // Nine points are refused although the last argument is 3, so a low value there does not lift
    // the limit of ten.
    CHECK_FALSE(holeFromProfileByCircle(h, circle(2, 3, 0, 4, 9), 0.1, 3));
    CHECK(holeFromProfileByCircle(h, circle(2, 3, 0, 4, 24), 0.1, 10));
    CHECK(h.diameter == doctest::Approx(8).epsilon(1e-4));
  }
}

TEST_CASE("merging similar and coincident holes") {
  std::vector<hole> holes;
  CHECK(mergeSimilarHoles(holes, 0.125));
  hole a = makeHole(0, 0, 6.0, -5, 0);
  a.profiles.push_back(circle(0, 0, 0, 3, 10));
  hole b = makeHole(0.125, 0, 6.125, -8, -1);
  b.profiles.push_back(circle(0.125, 0, 0, 3, 10));
  // The centres and the diameters of a and b both differ by exactly 0.125, so the limit is
  // inclusive. The far hole between them shows that partners need not be neighbours in the list.
  // The first hole keeps its centre and diameter, and the z ranges -5..0 and -8..-1 join to -8..0.
  holes = {a, makeHole(50, 50, 3), b};
  CHECK(mergeSimilarHoles(holes, 0.125));
  REQUIRE(holes.size() == 2);
  CHECK(holes[0].centre.x == 0);
  CHECK(holes[0].diameter == 6.0);
  CHECK(holes[0].zmin == -8);
  CHECK(holes[0].zmax == 0);
  CHECK(holes[0].profiles.size() == 2);

  auto shared = makeHoleList();
  shared->push_back(makeHole(0, 0, 1));
  shared->push_back(makeHole(0, 0, 1.5));
  CHECK(mergeSimilarHoles(shared, 0.1));
  CHECK(shared->size() == 2);

  CDrillGroup group;
  group.holes = {makeHole(0, 0, 5, -2, 0), makeHole(0.1, 0, 7, -9, 1), makeHole(0.05, 0, 5, 0, 0),
                 makeHole(10, 0, 5)};
  // Diameter plays no part here: 5 and 7 merge because their centres lie within 0.127.
  group.MergeCoincident(0.127);
  REQUIRE(group.holes.size() == 2);
  CHECK(group.holes[0].zmin == -9);
  CHECK(group.holes[0].zmax == 1);
}

TEST_CASE("holes round-trip through JSON") {
  hole h = makeHole(1.5, -2.25, 6.35, -10, 0);
  h.enabled = false;
  h.type = 2;
  h.profiles.push_back(circle(1.5, -2.25, 0, 3, 10));
  json_value value;
  // Mode 0 writes the hole into the value, mode 1 reads it back.
  CHECK(h.Serialize(value, 0));
  CHECK(value.Find("emabled").IsBool());
  CHECK(value.Find("p").Find("y").IsDouble());
  hole back;
  CHECK(back.Serialize(value, 1));
  CHECK(back.centre.y == -2.25);
  CHECK(back.diameter == 6.35);
  CHECK_FALSE(back.enabled);
  CHECK(back.type == 2);
  REQUIRE(back.profiles.size() == 1);
  CHECK(back.profiles[0].Size() == 10);
  CHECK(back.GetMemorySize() > h.profiles[0].Size() * 12);

  // A profile of the wrong kind makes the read fail, and the profile read before is gone too.
  value["profiles"].At(0).SetString("x");
  CHECK_FALSE(back.Serialize(value, 1));
  CHECK(back.profiles.empty());
}

TEST_CASE("drill groups by diameter") {
  CDrillGroupList groups;
  CHECK(clusterHoleDiameters({}, 2, groups, true, 100) == 0);
  CHECK(groups.empty());

  const std::vector<hole> holes = {makeHole(0, 0, 3), makeHole(1, 0, 6), makeHole(2, 0, 3),
                                   makeHole(3, 0, 6)};
  // Empty groups are reseeded at random, so try until the pass limit is not what ends it.
  double deviation = -1;
  for (int attempt = 0; attempt < 20 && deviation != 0; ++attempt)
    deviation = clusterHoleDiameters(holes, 2, groups, true, 100);
  CHECK(deviation == 0);
  REQUIRE(groups.size() == 2);
  // The order of the groups depends on the random seeding, so sort before indexing.
  groups.SortDescending();
  CHECK(groups[0].diameter == 6);
  CHECK(groups[1].diameter == 3);
  CHECK(groups[0].holes.size() == 2);

  std::vector<hole> withDisabled = holes;
  withDisabled[1].enabled = false;
  withDisabled[3].enabled = false;
  withDisabled.push_back(makeHole(4, 0, 4));
  // The list still holds two groups from before and must be replaced, not added to. The disabled 6
  // mm holes are left out, which leaves 3, 3 and 4.
  clusterHoleDiameters(withDisabled, 1, groups, true, 100);
  REQUIRE(groups.size() == 1);
  CHECK(groups[0].holes.size() == 3);

  CDrillGroup g;
  CHECK(g.diameter == doctest::Approx(2.54));  // 0.1 in
  CHECK(g.plungeRate == doctest::Approx(254));  // 10 in/min
  CHECK(g.GetMaxDeviation() == 0);
  g.diameter = 6.3449;
  g.holes = {makeHole(0, 0, 6.3), makeHole(1, 1, 6.4)};
  CHECK(g.GetMeanDiameter() == doctest::Approx(6.35));
  // Rounds the group's own diameter, not the mean of 6.35, and gives the result to its holes.
  // 6.3449 goes down and 6.3461 goes up, so it rounds to nearest.
  g.RoundDiameter(2);
  CHECK(g.diameter == doctest::Approx(6.34));
  CHECK(g.holes[1].diameter == g.diameter);
  g.diameter = 6.3461;
  g.RoundDiameter(2);
  CHECK(g.diameter == doctest::Approx(6.35));

  CDrillGroupList list;
  for (double d : {3.0, 8.0, 5.0}) {
    CDrillGroup x;
    x.diameter = d;
    list.push_back(x);
  }
  list.SortDescending();
  CHECK(list[0].diameter == 8);
  CHECK(list[1].diameter == 5);
  CHECK(list[2].diameter == 3);
}
