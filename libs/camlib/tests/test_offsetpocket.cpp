/*
 * Checks pocket clearing with concentric rings. Calculate insets the contours by the tool radius
 * and then by one stepover after another, links the rings from the innermost outwards into one
 * chain, and appends a group for each separate pocket to results. The helpers cut such a chain
 * back into rings and measure them, so the tests can compare ring sizes with plain arithmetic.
 * Cancelling makes Calculate return false, while unusable numbers make it throw.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>

#include "camlib/OffsetPocket.h"
#include "tv/Box.h"
#include "tv/Exception.h"

namespace {

CPolyline2d square(double x, double y, double side) {
  CPolyline2d p;
  p.Add(x, y);
  p.Add(x + side, y);
  p.Add(x + side, y + side);
  p.Add(x, y + side);
  p.Close();
  return p;
}

// Splits a chain back into its closed rings: a ring ends where it comes back
// to its own first point.
std::vector<CPolyline2d> rings(const CPolyline2d& chain) {
  std::vector<CPolyline2d> out;
  int start = 0;
  const int n = chain.Size();
  while (start < n) {
    CPolyline2d ring;
    ring.Add(chain[start]);
    int j = start + 1;
    for (; j < n; ++j) {
      ring.Add(chain[j]);
      // A closed ring needs at least four points, a triangle plus its repeated start, so an
      // earlier return to the start does not end it. The closing point belongs to this ring, and
      // the next one begins right after it.
      if (ring.Size() > 3 && chain[j].IsExactlyEqual(chain[start])) break;
    }
    out.push_back(ring);
    start = j + 1;
  }
  return out;
}

// Measures the extent in X only, which is enough for rings that are axis-aligned squares.
double side(const CPolyline2d& ring) {
  const Box3 b = ring.GetBounds();
  return b.GetMax().x - b.GetMin().x;
}

bool hasNaN(const std::vector<std::vector<CPolyline2d>>& groups) {
  for (const auto& g : groups)
    for (const auto& p : g)
      for (const Point2d& q : p.m_points)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return true;
  // Infinities are caught as well as NaN, since the test is for finite values.
  return false;
}

}  // namespace

TEST_CASE("OffsetPocket clears a square with concentric rings") {
  OffsetPocket pocket({square(0, 0, 40)});
  pocket.toolRadius = 3;
  pocket.stepover = 6;
  REQUIRE(pocket.Calculate());
  CHECK(pocket.done);
  REQUIRE(pocket.results.size() == 1);
  REQUIRE(pocket.results[0].size() == 1);
  const std::vector<CPolyline2d> r = rings(pocket.results[0][0]);
  // Innermost first: the last ring one radius further in, then 10, 22, 34.
  REQUIRE(r.size() == 4);
  // The first ring is 40 - 2 * 3 = 34 wide and each further one loses 2 * 6 = 12, giving 22 and
  // 10. Another full step would leave nothing, so the last ring steps in by the radius instead: 10
  // - 2 * 3 = 4.
  const double sides[] = {4, 10, 22, 34};
  for (size_t i = 0; i < r.size(); ++i) {
    CAPTURE(i);
    CHECK(side(r[i]) == doctest::Approx(sides[i]).epsilon(1e-3));
    CHECK(r[i].Orientation() == -1);  // clockwise
    const Box3 b = r[i].GetBounds();
    CHECK(b.GetMin().x == doctest::Approx(20 - sides[i] / 2).epsilon(1e-3));
  }
  // Each ring is entered at the point nearest to where the previous one ended.
  const double gaps[] = {3, 6, 6};
  for (size_t i = 0; i + 1 < r.size(); ++i)
    CHECK(r[i].GetLast().Distance(r[i + 1].GetFirst()) == doctest::Approx(gaps[i]).epsilon(1e-3));
  // The innermost ring of equal angles starts at its second vertex, a corner.
  const Point2d s = r[0].GetFirst();
  CHECK(std::fabs(std::fabs(s.x - 20) - 2) < 1e-6);
  CHECK(std::fabs(std::fabs(s.y - 20) - 2) < 1e-6);
  CHECK_FALSE(hasNaN(pocket.results));
}

TEST_CASE("OffsetPocket radius and stepover variants") {
  struct Case {
    double radius, stepover;
    std::vector<double> sides;
  };
  const Case cases[] = {
      {0, 6, {4, 16, 28, 40}},  // the contour itself is the first ring; no second chance
      {6, 6, {4, 16, 28}},      // radius not below the stepover: no last ring
      {6, 5, {8, 18, 28}},
  };
  // Same arithmetic as above: radius 6 and stepover 5 give 40 - 12 = 28, then 18 and 8. One more
  // inset by the radius would leave 8 - 12, below zero, so no last ring is possible.
  for (const Case& c : cases) {
    CAPTURE(c.radius);
    CAPTURE(c.stepover);
    OffsetPocket pocket({square(0, 0, 40)});
    pocket.toolRadius = c.radius;
    pocket.stepover = c.stepover;
    REQUIRE(pocket.Calculate());
    REQUIRE(pocket.results.size() == 1);
    const std::vector<CPolyline2d> r = rings(pocket.results[0][0]);
    REQUIRE(r.size() == c.sides.size());
    for (size_t i = 0; i < r.size(); ++i) CHECK(side(r[i]) == doctest::Approx(c.sides[i]).epsilon(1e-3));
  }
}

TEST_CASE("OffsetPocket keeps the tool clear of an island") {
  // The inner contour is found to be an island by nesting alone.
  OffsetPocket pocket({square(0, 0, 60), square(25, 25, 10)});
  pocket.toolRadius = 3;
  pocket.stepover = 5;
  REQUIRE(pocket.Calculate());
  REQUIRE_FALSE(pocket.results.empty());
  CHECK_FALSE(hasNaN(pocket.results));
  const CPolyline2d island = square(25, 25, 10);
  const CPolyline2d wall = square(0, 0, 60);
  int aroundIsland = 0, outerRings = 0;
  for (const auto& group : pocket.results) {
    REQUIRE(group.size() == 1);
    for (const CPolyline2d& ring : rings(group[0])) {
      for (const Point2d& q : ring.m_points) {
        // Distance alone is not enough: the middle of the island is 5 from its edges and would
        // pass the limit of 3, so the point must also lie outside it.
        CHECK(island.WindingNumber(q) == 0);
        CHECK(island.Distance(q) >= 3 - 1e-3);
        CHECK(wall.Distance(q) >= 3 - 1e-3);
      }
      // (30, 30) is the middle of the island. Rings that do not enclose it, such as ones left over
      // in a corner, are counted in neither total.
      if (ring.WindingNumber(Point2d(30, 30)) != 0) {
        if (ring.Orientation() == 1)
          ++aroundIsland;
        else
          ++outerRings;
      }
    }
  }
  // Rings around the island run counter-clockwise, rings along the walls clockwise.
  CHECK(aroundIsland >= 2);
  CHECK(outerRings >= 2);
}

TEST_CASE("OffsetPocket edge cases") {
  SUBCASE("no contours: nothing to cut, completed") {
    OffsetPocket pocket({});
    CHECK(pocket.Calculate());
    CHECK(pocket.results.empty());
    CHECK(pocket.done);
  }
  SUBCASE("a degenerate contour gives nothing") {
    CPolyline2d flat;
    flat.Add(0, 0);
    flat.Add(10, 0);
    flat.Add(20, 0);
    OffsetPocket pocket({flat});
    // Three points on one line enclose no area. That counts as a completed run with nothing to
    // cut, not as a failure.
    CHECK(pocket.Calculate());
    CHECK(pocket.results.empty());
  }
  SUBCASE("two pockets give two groups; a second run appends them again") {
    OffsetPocket pocket({square(0, 0, 20), square(40, 0, 20)});
    REQUIRE(pocket.Calculate());
    CHECK(pocket.results.size() == 2);
    // Calculate does not clear results, so 2 + 2 groups are there afterwards; a caller that runs
    // it again must empty them first.
    REQUIRE(pocket.Calculate());
    CHECK(pocket.results.size() == 4);
  }
  SUBCASE("cancelled: false, done set, results unchanged") {
    OffsetPocket pocket({square(0, 0, 40)});
    pocket.progress->Cancel();
    CHECK_FALSE(pocket.Calculate());
    // done is set on this path too, so it tells only that the run is over; success is told by the
    // return value.
    CHECK(pocket.done);
    CHECK(pocket.results.empty());
  }
  SUBCASE("a stepover that would never shrink a ring is refused") {
    // Zero would repeat the same ring for ever and -1 would make it grow. NaN needs its own care,
    // because it compares false with everything and slips past a plain "<= 0" test.
    for (double bad : {0.0, -1.0, std::nan("")}) {
      OffsetPocket pocket({square(0, 0, 40)});
      pocket.stepover = bad;
      CHECK_THROWS_AS(pocket.Calculate(), tv::Exception);
    }
  }
  SUBCASE("coordinates and distances beyond the polygon engine's range are refused") {
    OffsetPocket far({square(0, 0, 40)});
    far.toolRadius = 1e300;
    CHECK_THROWS_AS(far.Calculate(), std::exception);
    CPolyline2d bad = square(0, 0, 40);
    // One bad vertex is enough for the whole contour to be refused.
    bad[1].x = std::nan("");
    OffsetPocket nan({bad});
    CHECK_THROWS_AS(nan.Calculate(), std::exception);
  }
}
