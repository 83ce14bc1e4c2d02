/*
 * Checks ParallelPocket, which fills a region of outer loops and islands with parallel passes
 * along X or Y and joins them into paths. A case adds its loops, calls Calculate and reads the
 * resulting paths, whose number Calculate returns. Simple shapes are compared with exact points;
 * irregular outlines go through checkCoverage, which works out the pass positions on its own and
 * compares region and paths on each of them. Calculate replaces the earlier result, so one pocket
 * can be calculated again with other arguments.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "RasterCoverage.h"
#include "camlib/ParallelPocket.h"
#include "tv/Box.h"

using namespace rastertest;

namespace {

// Pass coordinates across the passes: from one outside the loops' box, stepover apart.
std::vector<double> passCoordinates(const std::vector<CPolyline>& loops, double stepover,
                                    bool alongX) {
  Box3 box;
  for (const CPolyline& l : loops)
    for (const Point& p : l.m_points) box.Extend(p);
  // The start has to agree with Calculate's own, or the checks would look between the passes: a
  // square from 0 to 10 at stepover 3 gives -1, 2, 5, 8 and 11, of which 2, 5 and 8 cut it.
  const double lo = (alongX ? box.min.y : box.min.x) - 1;
  const double hi = (alongX ? box.max.y : box.max.x) + 1;
  std::vector<double> v;
  // The extra stepover in the limit carries the last coordinate up to hi or past it, so no pass
  // near the far side is left out.
  for (double o = 0; o < hi - lo + stepover; o += stepover) v.push_back(lo + o);
  return v;
}

// Each pass is cut exactly where it lies inside the region, once.
void checkCoverage(const ParallelPocket& pp, double stepover, bool alongX) {
  std::vector<CPolyline> loops = pp.loops, paths = pp.paths;
  // Taken before the turn below, while passes along Y are still told apart by x. The turn maps (x,
  // y) to (-y, x), so the old x becomes the new y and these values stay valid.
  const std::vector<double> at = passCoordinates(loops, stepover, alongX);
  if (!alongX) {
    // Passes along Y become passes along X a quarter turn on.
    for (auto* list : {&loops, &paths})
      for (CPolyline& p : *list)
        for (Point& q : p.m_points) q = Point(-q.y, q.x, q.z);
  }
  double total = 0;
  for (double c : at) {
    CAPTURE(c);
    total += insideLength(loops, c);
    CHECK(cutMatches(loops, paths, c));
  }
  // Without this, a list of positions that all miss the region would have nothing to compare.
  CHECK(total > 0);
  CHECK(allFinite(pp.paths));
}

}  // namespace

TEST_CASE("parallel pocket: no outer loop gives nothing") {
  ParallelPocket pp;
  CHECK(pp.Calculate(3, true, nullptr, true) == 0);
  // An island alone gives no path, not even its own loop, although the last argument asks for the
  // loops to be appended.
  pp.AddLoop(rect(0, 0, 10, 10), true);
  CHECK(pp.loops[0].Orientation() == -1);
  CHECK(pp.Calculate(3, true, nullptr, true) == 0);
  CHECK(pp.GetPathCount() == 0);
}

TEST_CASE("parallel pocket: square 10 x 10 at stepover 3") {
  ParallelPocket pp;
  CPolyline cw = rect(0, 0, 10, 10);
  cw.Reverse();
  pp.AddLoop(cw, false);
  REQUIRE(pp.loops[0].Orientation() == 1);
  REQUIRE(pp.Calculate(3, true, nullptr, false) == 1);
  const CPolyline& p = pp.GetPath(0);
  // One zigzag: each pass is linked to the next along the square's side, so the three passes make
  // a single path of six points.
  const Point expected[] = {{10, 2, 0}, {0, 2, 0}, {0, 5, 0}, {10, 5, 0}, {10, 8, 0}, {0, 8, 0}};
  REQUIRE(p.Size() == 6);
  for (int i = 0; i < 6; ++i) CHECK(p[i].IsExactlyEqual(expected[i]));

  SUBCASE("calculating again gives the same paths") {
    REQUIRE(pp.Calculate(3, true, nullptr, false) == 1);
    for (int i = 0; i < 6; ++i) CHECK(pp.GetPath(0)[i].IsExactlyEqual(expected[i]));
  }
  SUBCASE("with the loops appended, closed exactly") {
    REQUIRE(pp.Calculate(3, true, nullptr, true) == 2);
    const CPolyline& loop = pp.GetPath(1);
    CHECK(loop.Size() == 5);
    CHECK(loop.Orientation() == 1);
    CHECK(loop.GetLast().IsExactlyEqual(loop.GetFirst()));
  }
  SUBCASE("along Y the passes run towards -Y and step in X") {
    REQUIRE(pp.Calculate(3, false, nullptr, false) == 1);
    const CPolyline& q = pp.GetPath(0);
    const Point alongY[] = {{2, 0, 0}, {2, 10, 0}, {5, 10, 0}, {5, 0, 0}, {8, 0, 0}, {8, 10, 0}};
    REQUIRE(q.Size() == 6);
    for (int i = 0; i < 6; ++i) CHECK(q[i].IsExactlyEqual(alongY[i]));
  }
  SUBCASE("given positions are absolute coordinates, up to the box's far side") {
    // The stepover of 0 is not used when positions are given. 11 lies beyond the far side at 10
    // and ends the list, so the 3 after it is not cut either: three passes of 10 make 30.
    const std::vector<double> at = {1, 4, 9.5, 11, 3};
    REQUIRE(pp.Calculate(0, true, &at, false) >= 1);
    double cut = 0;
    for (const CPolyline& path : pp.paths)
      for (int i = 1; i < path.Size(); ++i)
        if (path[i].y == path[i - 1].y) {
          CHECK((path[i].y == 1 || path[i].y == 4 || path[i].y == 9.5));
          cut += std::fabs(path[i].x - path[i - 1].x);
        }
    CHECK(cut == doctest::Approx(30));
  }
  SUBCASE("a stepover that is not positive gives nothing") {
    CHECK(pp.Calculate(0, true, nullptr, false) == 0);
  }
}

TEST_CASE("parallel pocket: a loop between two passes gets no path") {
  ParallelPocket pp;
  // The passes start at 0.2 - 1 = -0.8 and the next is at 2.2, so none meets the strip from 0.2 to
  // 0.8. Only the appended loop remains.
  pp.AddLoop(rect(0, 0.2, 10, 0.8), false);
  CHECK(pp.Calculate(3, true, nullptr, false) == 0);
  CHECK(pp.Calculate(3, true, nullptr, true) == 1);
}

TEST_CASE("parallel pocket: an island splits the band") {
  for (bool alongX : {true, false}) {
    CAPTURE(alongX);
    ParallelPocket pp;
    pp.AddLoop(rect(0, 0, 30, 20), false);
    pp.AddLoop(rect(10, 5, 20, 15), true);
    CHECK(pp.Calculate(1.7, alongX, nullptr, false) >= 2);
    checkCoverage(pp, 1.7, alongX);
    for (const CPolyline& p : pp.paths)
      for (int i = 1; i < p.Size(); ++i) {
        // A move across the island has its midpoint inside it; the 1e-9 margin still lets links
        // run along the island's sides.
        const Point m = (p[i] + p[i - 1]) * 0.5;
        CHECK_FALSE((m.x > 10 + 1e-9 && m.x < 20 - 1e-9 && m.y > 5 + 1e-9 && m.y < 15 - 1e-9));
      }
  }
}

TEST_CASE("parallel pocket: passes at the loops' lowest Z, crossings interpolated") {
  ParallelPocket pp;
  // Z rises from -2 at y = 0 to -1 at y = 10, so a crossing at y has z = -2 + y / 10.
  CPolyline tilted;
  tilted.Add(0, 0, -2);
  tilted.Add(10, 0, -2);
  tilted.Add(10, 10, -1);
  tilted.Add(0, 10, -1);
  pp.AddLoop(tilted, false);
  REQUIRE(pp.Calculate(3, true, nullptr, false) == 1);
  const CPolyline& p = pp.GetPath(0);
  CHECK(p[0].z == doctest::Approx(-1.8));  // on the loop at y = 2
  CHECK(p[2].z == doctest::Approx(-1.5));  // at y = 5
}

TEST_CASE("parallel pocket: outlines with vertices and edges on the passes are cut whole") {
  // Steps in the outline whose edges lie along a pass, with and without an island.
  auto loopOf = [](std::initializer_list<Point2d> pts) {
    CPolyline p;
    for (const Point2d& q : pts) p.Add(q.x, q.y, 0);
    return p;
  };
  // Whole-number vertices and stepovers put passes right on the outline. In the first case the
  // lowest y is -9, so the passes lie at -10, -8 and on to 2, where the edge from (-1, 2) to (-7,
  // 2) lies.
  const struct {
    CPolyline outer;
    double stepover;
    bool island;
  } cases[] = {
      {loopOf({{5, 0}, {6, 5}, {1, 5}, {-1, 2}, {-7, 2}, {-10, -4}, {-5, -9}, {1, -8}, {6, -5}}), 2,
       false},
      {loopOf({{11, 0}, {3, 2}, {1, 2}, {-1, 9}, {-3, 4}, {-3, 1}, {-9, -3}, {-7, -8}, {-1, -6},
               {2, -4}, {3, -2}}),
       1, false},
      {loopOf({{6, 0}, {3, 2}, {6, 10}, {0, 10}, {-3, 6}, {-6, 3}, {-4, 0}, {-3, -2}, {-1, -2},
               {0, -9}, {2, -3}, {6, -4}}),
       1, true},
  };
  for (const auto& c : cases)
    for (bool alongX : {true, false}) {
      CAPTURE(c.stepover);
      CAPTURE(alongX);
      ParallelPocket pp;
      pp.AddLoop(c.outer, false);
      // The island's fractional sides stay off the whole-number passes, so only y = 0, or x = 0
      // along Y, goes through it.
      if (c.island) pp.AddLoop(rect(-0.5, -0.7, 0.6, 0.8), true);
      pp.Calculate(c.stepover, alongX, nullptr, false);
      checkCoverage(pp, c.stepover, alongX);
    }
}

TEST_CASE("parallel pocket: given passes where a search runs off its pass") {
  CPolyline outer;
  for (const Point2d& q : {Point2d(8, 0), Point2d(1, 1), Point2d(0, 7), Point2d(-1, 1),
                           Point2d(-4, 0), Point2d(-8, -8), Point2d(0, -6), Point2d(4, -4)})
    outer.Add(q.x, q.y, 0);
  ParallelPocket pp;
  pp.AddLoop(outer, false);
  pp.AddLoop(rect(-1, -1, 1, 1), true);
  const std::vector<double> at = {-8, -5, -2, 1, 4, 7};
  REQUIRE(pp.Calculate(0, true, &at, false) > 0);
  // checkCoverage would not do here: it would start at -9, one below the outline, and miss the
  // given positions. At y = 1 the pass meets two outline vertices and the island's top side at
  // once.
  for (double y : at) {
    CAPTURE(y);
    CHECK(cutMatches(pp.loops, pp.paths, y));
  }
}
