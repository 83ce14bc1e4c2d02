/*
 * Checks that a set of outlines is sorted into regions and that each region is cut along parallel
 * passes. A case fills a RegionPocket with loops, sets its options, calls Calculate and reads
 * paths. The results go to checkRegion, which compares them line by line with the even-odd fill of
 * the loops expected for that region. Where several regions are cut, the paths are first separated
 * by place, since they come back in one list.
 */
#include <doctest/doctest.h>

#include "RasterCoverage.h"
#include "camlib/RegionPocket.h"
#include "tv/Box.h"
#include "tv/progress.h"

using namespace rastertest;

namespace {

// The paths lying within the box of the given loops.
std::vector<CPolyline> pathsWithin(const std::vector<CPolyline>& paths,
                                   const std::vector<CPolyline>& loops) {
  Box3 box;
  for (const CPolyline& l : loops) box.Extend(l.GetBounds());
  // The slack keeps paths that run exactly along the box's edge from being lost to rounding.
  box.InflateXY(1e-6);
  std::vector<CPolyline> out;
  for (const CPolyline& p : paths)
    if (box.ContainsXY(p.GetBounds())) out.push_back(p);
  return out;
}

// The region's raster lines are cut where they lie inside it (even-odd over
// its loops) and nowhere else.
void checkRegion(const std::vector<CPolyline>& paths, const std::vector<CPolyline>& loops,
                 double stepover) {
  // The raster heights come from the first loop alone, so callers must pass the region's outer
  // loop first.
  for (double y : lineHeights({loops.front()}, stepover, 0)) {
    CAPTURE(y);
    CHECK(cutMatches(loops, paths, y));
  }
  // The paths stay at z = 0 whatever the height of the outlines; the first test draws its
  // rectangle at -3 to show it.
  for (const CPolyline& p : paths)
    for (const Point& q : p.m_points) CHECK(q.z == 0);
}

}  // namespace

TEST_CASE("region pocket: one rectangle") {
  RegionPocket rp({rect(0, 0, 100, 50, -3)});
  // The check below counts on this default, as it passes a stepover of 6 without setting one.
  CHECK(rp.stepover == 6.0);
  CHECK(rp.angle == 0.0);
  CHECK(rp.tolerance == 0.025);
  REQUIRE(rp.Calculate());
  REQUIRE(rp.paths.size() == 1);
  checkRegion(rp.paths, {rect(0, 0, 100, 50)}, 6);
}

TEST_CASE("region pocket: a pocket with an island") {
  RegionPocket rp({rect(0, 0, 100, 50), rect(30, 15, 60, 35)});
  rp.stepover = 4;
  REQUIRE(rp.Calculate());
  CHECK(rp.paths.size() >= 2);
  checkRegion(rp.paths, {rect(0, 0, 100, 50), rect(30, 15, 60, 35)}, 4);
  for (const CPolyline& p : rp.paths)
    for (int i = 1; i < p.Size(); ++i) {
      // Midpoints catch a link that cuts straight across the island. The margin of 1e-9 still lets
      // a path run along the island's edge.
      const Point m = (p[i] + p[i - 1]) * 0.5;
      CHECK_FALSE((m.x > 30 + 1e-9 && m.x < 60 - 1e-9 && m.y > 15 + 1e-9 && m.y < 35 - 1e-9));
    }
}

TEST_CASE("region pocket: several regions") {
  SUBCASE("two disjoint rectangles, region by region") {
    const CPolyline a = rect(0, 0, 40, 20), b = rect(60, 0, 90, 30);
    RegionPocket rp({a, b});
    rp.stepover = 3;
    REQUIRE(rp.Calculate());
    const auto inA = pathsWithin(rp.paths, {a}), inB = pathsWithin(rp.paths, {b});
    // Equal sums mean that no path joins the two rectangles or lies outside both.
    CHECK(inA.size() + inB.size() == rp.paths.size());
    checkRegion(inA, {a}, 3);
    checkRegion(inB, {b}, 3);
    // The paths of one region are not interleaved with the other's.
    int changes = 0;
    // x = 50 falls in the gap between 40 and 60, so it tells the regions apart. One change of side
    // means that one was finished before the other began.
    for (size_t i = 1; i < rp.paths.size(); ++i)
      if ((rp.paths[i].GetFirst().x < 50) != (rp.paths[i - 1].GetFirst().x < 50)) ++changes;
    CHECK(changes == 1);
  }
  SUBCASE("two partly overlapping rectangles are one region") {
    RegionPocket rp({rect(0, 0, 40, 20), rect(20, 10, 60, 30)});
    rp.stepover = 3;
    REQUIRE(rp.Calculate());
    // The expected outline is the union, traced by hand. Passing the two rectangles instead would
    // make their overlap a hole under the even-odd rule.
    CPolyline merged;
    for (const Point2d& q : {Point2d(0, 0), Point2d(40, 0), Point2d(40, 10), Point2d(60, 10),
                             Point2d(60, 30), Point2d(20, 30), Point2d(20, 20), Point2d(0, 20)})
      merged.Add(q.x, q.y, 0);
    checkRegion(rp.paths, {merged}, 3);
  }
  SUBCASE("an outline inside an island is a region of its own") {
    const CPolyline outer = rect(0, 0, 60, 60), island = rect(10, 10, 50, 50),
                    inner = rect(20, 20, 40, 40);
    RegionPocket rp({outer, island, inner});
    rp.stepover = 2.5;
    REQUIRE(rp.Calculate());
    const auto inInner = pathsWithin(rp.paths, {inner});
    REQUIRE(!inInner.empty());
    checkRegion(inInner, {inner}, 2.5);
    // What is left after taking out the inner square's paths must fill only the band between outer
    // and island.
    std::vector<CPolyline> ring;
    for (const CPolyline& p : rp.paths)
      if (!rect(20, 20, 40, 40).GetBounds().ContainsXY(p.GetBounds())) ring.push_back(p);
    checkRegion(ring, {outer, island}, 2.5);
  }
}

TEST_CASE("region pocket: empty input, angle and cancellation") {
  SUBCASE("no outlines") {
    RegionPocket rp({});
    // Nothing to cut counts as success, not as a failure.
    CHECK(rp.Calculate());
    CHECK(rp.paths.empty());
  }
  SUBCASE("an outline without area gives no region") {
    CPolyline flat;
    flat.Add(0, 0, 0);
    flat.Add(10, 0, 0);
    flat.Add(20, 0, 0);
    RegionPocket rp({flat});
    CHECK(rp.Calculate());
    CHECK(rp.paths.empty());
  }
  SUBCASE("the angle reaches the passes") {
    RegionPocket rp({rect(0, 0, 30, 30)});
    rp.angle = 90;
    rp.stepover = 5;
    REQUIRE(rp.Calculate());
    REQUIRE(!rp.paths.empty());
    // At 90 degrees the first segment is a pass along y, so x stays the same.
    CHECK(std::fabs(rp.paths[0][1].x - rp.paths[0][0].x) < 1e-9);
  }
  SUBCASE("a cancelled progress answers false") {
    RegionPocket rp({rect(0, 0, 30, 30)});
    rp.progress = std::make_shared<tv::progress>();
    // Cancelled before the start, so the outcome does not depend on timing.
    rp.progress->Cancel();
    CHECK_FALSE(rp.Calculate());
  }
  SUBCASE("the progress is complete afterwards") {
    RegionPocket rp({rect(0, 0, 30, 30)});
    auto pr = std::make_shared<tv::progress>();
    rp.progress = pr;
    REQUIRE(rp.Calculate());
    CHECK(pr->GetFraction() == doctest::Approx(1));
  }
}

TEST_CASE("region pocket: closed outlines with corners and edges on the passes") {
  // The regions come back closed (first point repeated), so the closing corner
  // of each outline meets a pass twice over.
  CPolyline ell;
  // The last point repeats the first, as in the triangle below. The notch gives the shape a level
  // edge at y = 5 as well as at 0 and 10.
  for (const Point2d& q : {Point2d(0, 0), Point2d(20, 0), Point2d(20, 10), Point2d(10, 10),
                           Point2d(10, 5), Point2d(0, 5), Point2d(0, 0)})
    ell.Add(q.x, q.y, 0);
  CPolyline tri;
  for (const Point2d& q : {Point2d(0, 3), Point2d(10, -2), Point2d(12, 8), Point2d(0, 3)})
    tri.Add(q.x, q.y, 0);
  // The L shape runs at two stepovers, so that its level edges and corners meet a different set of
  // passes.
  const struct {
    CPolyline outline;
    double stepover;
  } cases[] = {{rect(0, 0, 10, 4), 1}, {ell, 1}, {ell, 0.5}, {tri, 1}};
  for (const auto& c : cases) {
    CAPTURE(c.stepover);
    RegionPocket rp({c.outline});
    rp.stepover = c.stepover;
    REQUIRE(rp.Calculate());
    checkRegion(rp.paths, {c.outline}, c.stepover);
  }
}
