/*
 * Checks the machining boundary record and the offsetter that grows or shrinks closed loops. The
 * offsetter is used in a fixed order: add the loops, run it with a distance, then fetch the
 * regions, each an outer loop with its holes. Most cases go through one helper that does these
 * steps, while those about kept state drive the offsetter directly. Expected results come from
 * plain geometry: bounding boxes, distances to the input and counts of regions and holes.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <memory>

#include "camlib/MachineBoundary.h"
#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

CPolyline2d square(double x0, double y0, double side) {
  CPolyline2d p;
  p.Add(x0, y0);
  p.Add(x0 + side, y0);
  p.Add(x0 + side, y0 + side);
  p.Add(x0, y0 + side);
  p.Close();
  return p;
}

CPolyline2d circle(double cx, double cy, double r, bool clockwise = false) {
  CPolyline2d p;
  // One step is 2 degrees, so at radius 10 the chords stray from the true circle by about 0.0015,
  // well inside the 0.02 allowed below.
  const int n = 180;
  for (int i = 0; i < n; ++i) {
    const double a = (clockwise ? -1 : 1) * 2 * M_PI * i / n;
    p.Add(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  p.Close();
  return p;
}

// The offsetter gets a tolerance of 0.01, on which the limits in the tests rest. Run must report
// success even where no region is expected.
std::vector<BoundaryRegion> offsetLoops(const std::vector<CPolyline2d>& loops, double distance) {
  BoundaryOffsetter offsetter(0.01);
  for (const auto& loop : loops) offsetter.AddPolyline(loop);
  CHECK(offsetter.Run(distance, std::make_shared<tv::progress>()));
  return getClippedBoundary(offsetter);
}

// Every point of the loop lies at distance r (within tol) from the centre.
void checkCircle(const CPolyline& loop, double cx, double cy, double r, double tol) {
  // Without a least size, an empty loop would pass the check of its points unnoticed.
  REQUIRE(loop.Size() > 8);
  // doctest's epsilon is relative, hence tol / r. For r = 8 and tol = 0.02 it allows 0.0025 * (1 +
  // 8), about 0.0225.
  for (const Point& p : loop.m_points) CHECK(std::hypot(p.x - cx, p.y - cy) == doctest::Approx(r).epsilon(tol / r));
}

}  // namespace

TEST_CASE("machining boundary records keep their loop, text and a fresh id") {
  CPolyline loop(square(0, 0, 10));
  CMachineBoundary a(loop), b(loop, L"keep out");
  CHECK(a.GetId().size() == 64);
  CHECK(a.GetId() != b.GetId());
  // Four corners and the closing point.
  CHECK(a.GetLoop().Size() == 5);
  CHECK(a.GetText().empty());
  CHECK(b.GetText() == L"keep out");
  CHECK(a.GetFlag() == 0);
  a.SetFlag(3);
  a.SetText(L"x");
  CHECK(a.GetFlag() == 3);
  CHECK(a.GetText() == L"x");
}

TEST_CASE("boundary offsetter grows outlines and shrinks their holes") {
  SUBCASE("a square grows with round corners") {
    auto regions = offsetLoops({square(0, 0, 100)}, 5);
    REQUIRE(regions.size() == 1);
    CHECK(regions[0].holes.empty());
    const CPolyline& outer = regions[0].outer;
    CHECK(outer.IsClosed());
    Box3 box = outer.GetBounds();
    CHECK(box.min.x == doctest::Approx(-5).epsilon(1e-3));
    CHECK(box.min.y == doctest::Approx(-5).epsilon(1e-3));
    CHECK(box.max.x == doctest::Approx(105).epsilon(1e-4));
    CHECK(box.max.y == doctest::Approx(105).epsilon(1e-4));
    // Every point lies 5 from the square, within half the offsetter's
    // tolerance (corners rounded within a sixth, loops simplified within a
    // third); the corners are arcs about the corners.
    CPolyline original(square(0, 0, 100));
    int cornerPoints = 0;
    for (const Point& p : outer.m_points) {
      CHECK(std::fabs(original.DistanceXY(p) - 5) <= 0.005);
      // Counts points beyond the corner (100, 100) in both directions. A sharp corner would put a
      // single point there, (105, 105), so two or more mean an arc.
      if (p.x > 100.5 && p.y > 100.5) ++cornerPoints;
    }
    CHECK(cornerPoints >= 2);
  }
  SUBCASE("a circular hole shrinks by the distance") {
    auto regions = offsetLoops({square(-50, -50, 100), circle(0, 0, 10, true)}, 2);
    REQUIRE(regions.size() == 1);
    REQUIRE(regions[0].holes.size() == 1);
    checkCircle(regions[0].holes[0], 0, 0, 8, 0.02);
    CHECK(regions[0].outer.GetBounds().max.x == doctest::Approx(52).epsilon(1e-3));
  }
  SUBCASE("a hole narrower than twice the distance vanishes") {
    // The hole is 3 wide and loses 2 on each side, so nothing is left of it.
    auto regions = offsetLoops({square(-50, -50, 100), circle(0, 0, 1.5)}, 2);
    REQUIRE(regions.size() == 1);
    CHECK(regions[0].holes.empty());
  }
  SUBCASE("outlines farther apart than twice the distance stay apart") {
    // The gap is 10 and the two outlines take 4 each, which leaves 2 between them. In the next
    // case the gap of 5 closes, and the merged region runs from -4 to 25 + 4 = 29.
    auto regions = offsetLoops({square(0, 0, 10), square(20, 0, 10)}, 4);
    CHECK(regions.size() == 2);
  }
  SUBCASE("closer outlines merge into one region") {
    auto regions = offsetLoops({square(0, 0, 10), square(15, 0, 10)}, 4);
    REQUIRE(regions.size() == 1);
    Box3 box = regions[0].outer.GetBounds();
    CHECK(box.min.x == doctest::Approx(-4).epsilon(1e-3));
    CHECK(box.max.x == doctest::Approx(29).epsilon(1e-3));
    CHECK(regions[0].holes.empty());
  }
  SUBCASE("distance 0 reproduces the loops with their holes") {
    // Both squares run the same way round, so it is the nesting that makes the inner one a hole,
    // not its direction.
    auto regions = offsetLoops({square(0, 0, 100), square(40, 40, 20)}, 0);
    REQUIRE(regions.size() == 1);
    REQUIRE(regions[0].holes.size() == 1);
    Box3 outer = regions[0].outer.GetBounds();
    Box3 hole = regions[0].holes[0].GetBounds();
    CHECK(outer == Box3(Point(0, 0, 0), Point(100, 100, 0)));
    CHECK(hole == Box3(Point(40, 40, 0), Point(60, 60, 0)));
  }
  SUBCASE("an island inside a hole is a region of its own") {
    auto regions =
        offsetLoops({square(0, 0, 100), square(20, 20, 60), square(45, 45, 10)}, 1);
    REQUIRE(regions.size() == 2);
    // Counts the regions with a hole rather than indexing them, so the test does not depend on
    // their order. The frame has the hole and the island has none.
    int withHole = 0;
    for (const auto& r : regions) withHole += r.holes.size() == 1 ? 1 : 0;
    CHECK(withHole == 1);
  }
  SUBCASE("loops far out in X are taken for frame remnants and dropped") {
    auto regions = offsetLoops({square(12000, 0, 100)}, 1);
    CHECK(regions.empty());
  }
  SUBCASE("no loops, no regions") {
    CHECK(offsetLoops({}, 5).empty());
  }
}

TEST_CASE("boundary offsetter caches its result until the next run") {
  BoundaryOffsetter offsetter(0.01);
  offsetter.AddPolyline(square(0, 0, 10));
  offsetter.Run(1, nullptr);
  auto first = getClippedBoundary(offsetter);
  auto second = getClippedBoundary(offsetter);
  REQUIRE(first.size() == 1);
  REQUIRE(second.size() == 1);
  CHECK(first[0].outer.m_points == second[0].outer.m_points);
  CHECK(offsetter.GetSign() == 1);
  CHECK(offsetter.GetDistance() == 1);

  // The first square is still held after a run, so the next run covers both. Each is now 10 + 2 *
  // 2 = 14 wide, which also shows that the stored result was renewed.
  offsetter.AddPolyline(square(100, 0, 10));
  offsetter.Run(2, nullptr);
  auto third = getClippedBoundary(offsetter);
  CHECK(third.size() == 2);
  CHECK(third[0].outer.GetBounds().GetSize().x == doctest::Approx(14).epsilon(1e-3));
}

TEST_CASE("boundary offsetter: a negative distance shrinks outlines and grows holes") {
  BoundaryOffsetter offsetter(0.01);
  offsetter.AddPolyline(square(0, 0, 100));
  offsetter.AddPolyline(square(40, 40, 20));
  offsetter.Run(-5, nullptr);
  // The sign and the size of the distance are kept apart, so GetDistance gives 5 for a run with
  // -5.
  CHECK(offsetter.GetSign() == -1);
  CHECK(offsetter.GetDistance() == 5);
  auto regions = getClippedBoundary(offsetter);
  REQUIRE(regions.size() == 1);
  // Shrinking keeps the corners of a square sharp, so the box can be compared exactly. The hole
  // grows by 5 on each side, from 20 to 30.
  CHECK(regions[0].outer.GetBounds() == Box3(Point(5, 5, 0), Point(95, 95, 0)));
  REQUIRE(regions[0].holes.size() == 1);
  CHECK(regions[0].holes[0].GetBounds().GetSize().x == doctest::Approx(30).epsilon(1e-3));
}

TEST_CASE("boundary offsetter input accessors check their index") {
  BoundaryOffsetter offsetter(0.01);
  offsetter.AddPolyline(square(0, 0, 1));
  CHECK(offsetter.GetPolylineCount() == 1);
  CHECK(offsetter.GetPolyline(0).Size() == 5);
  CHECK_THROWS_AS(offsetter.GetPolyline(1), tv::Exception);
  CHECK_THROWS_AS(offsetter.GetPolyline(-1), tv::Exception);
  offsetter.ClearPolylines();
  CHECK(offsetter.GetPolylineCount() == 0);
}

namespace {

// A closed loop round the origin of n points whose radius waves by `wave`
// every 5 degrees and is moved at random by up to `noise`.
CPolyline2d wavyLoop(double r, double wave, double noise, int n, bool clockwise) {
  // A fixed seed gives the same loop on each run. The product wraps at 32 bits, which is well
  // defined for unsigned values.
  uint32_t seed = 12345;
  CPolyline2d loop;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits scaled to -1..1, with 1 itself left out.
    const double jitter = noise * (2.0 * (seed >> 8) / double(1u << 24) - 1.0);
    const double a = (clockwise ? -1 : 1) * 2 * M_PI * i / n;
    const double radius = r + wave * std::sin(72 * a) + jitter;
    loop.Add(radius * std::cos(a), radius * std::sin(a));
  }
  loop.Close();
  return loop;
}

// Measures to each edge in turn, with the foot of the perpendicular clamped to the edge's ends and
// an edge of no length taken as a point. It does not join the last point to the first, so the loop
// must be closed.
double distanceToLoop(const CPolyline2d& loop, const Point2d& p) {
  double best = 1e300;
  for (int i = 0; i + 1 < loop.Size(); ++i) {
    const Point2d a = loop[i], d = loop[i + 1] - a;
    const double l2 = d.LengthSquared();
    const double t = l2 > 0 ? std::min(1.0, std::max(0.0, (p - a).Dot(d) / l2)) : 0.0;
    best = std::min(best, (a + d * t).Distance(p));
  }
  return best;
}

}  // namespace

TEST_CASE("boundary offsetter: a long border grown a stretch at a time lies at the distance from it") {
  // Too many points for one offset call: the border is grown by stretches.
  // Every point of the loops made, along their moves too, lies at the
  // distance from the part (an outline and a hole in it) within the
  // tolerance.
  constexpr double kTol = 0.01, kDistance = 8;
  const std::vector<CPolyline2d> part = {wavyLoop(60, 1.5, 0.02, 6000, false), wavyLoop(30, 1.5, 0.02, 3000, true)};
  const std::vector<BoundaryRegion> regions = offsetLoops(part, kDistance);
  REQUIRE(regions.size() == 1u);
  REQUIRE(regions[0].holes.size() == 1u);
  const auto toPart = [&](const Point2d& p) { return std::min(distanceToLoop(part[0], p), distanceToLoop(part[1], p)); };
  for (const CPolyline* loop : {&regions[0].outer, &regions[0].holes[0]}) {
    // Guards against a loop too small to prove anything.
    REQUIRE(loop->Size() > 100);
    double worst = 0;
    for (int i = 0; i + 1 < loop->Size(); ++i) {
      const Point2d a((*loop)[i].x, (*loop)[i].y), b((*loop)[i + 1].x, (*loop)[i + 1].y);
      // Samples lie at most 0.05 apart: a move of 0.12 gets 3 steps, at 0, 1/3 and 2/3. Its end is
      // measured as the start of the next move.
      const int steps = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.05)));
      for (int k = 0; k < steps; ++k)
        worst = std::max(worst, std::fabs(toPart(a + (b - a) * (static_cast<double>(k) / steps)) - kDistance));
    }
    CHECK(worst <= kTol);
  }
}
