/*
 * Checks cam::ParallelPocket2, which cuts the region held in a raster_pocket with evenly spaced
 * lines at a given angle and stores the joined paths back in that pocket. Loops are added first,
 * then the call fills the paths and returns their number. Upright rectangles are compared point by
 * point, while turned, notched or island shapes go through checkCoverage, which turns loops and
 * paths until the lines lie along X. One case works a level lower, on the crossings between a loop
 * and a single line from which the paths are built.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "RasterCoverage.h"
#include "camlib/ParallelPocket2.h"
#include "tv/progress.h"

using namespace rastertest;

namespace {

// Gives a run a progress node of its own, so no count carries over from another run.
std::shared_ptr<tv::progress> node() { return std::make_shared<tv::progress>(); }

// Every raster line is cut exactly where it lies inside the region, once.
void checkCoverage(const cam::raster_pocket& pocket, double spacing, double angle) {
  // Copies, since they are turned below while the pocket keeps its own for the caller's later
  // checks.
  std::vector<CPolyline> loops = pocket.loops, paths = pocket.paths;
  // lineHeights gets the angle as well, so it has to see the loops before they are turned; the
  // heights then hold for the turned loops and paths.
  const std::vector<double> ys = lineHeights(loops, spacing, angle);
  rotate(loops, angle);
  rotate(paths, angle);
  double total = 0;
  for (double y : ys) {
    CAPTURE(y);
    total += insideLength(loops, y);
    CHECK(cutMatches(loops, paths, y));
  }
  CHECK(total > 0);
  CHECK(allFinite(pocket.paths));
}

}  // namespace

TEST_CASE("raster pocket 2: loops are stored oriented") {
  cam::raster_pocket rp;
  CPolyline cw = rect(0, 0, 10, 10);
  cw.Reverse();
  rp.AddOuter(cw);
  rp.AddIsland(rect(2, 2, 4, 4));
  // Two points enclose no area, so this loop is dropped. With the three collinear points also
  // dropped, just the outer and the island remain, at 1 and -1.
  CPolyline two;
  two.Add(0, 0, 0);
  two.Add(1, 1, 0);
  rp.AddOuter(two);
  CPolyline collinear = two;
  collinear.Add(2, 2, 0);
  rp.AddLoop(collinear, false);  // simplifies to 2 points: dropped
  REQUIRE(rp.loops.size() == 2);
  CHECK(rp.loops[0].Orientation() == 1);
  CHECK(rp.loops[1].Orientation() == -1);
}

TEST_CASE("raster pocket 2: no outer loop gives nothing") {
  cam::raster_pocket rp;
  CHECK(cam::ParallelPocket2(rp, 2, 0, true, node()) == 0);
  // A pocket with islands only has no region to cut, so even the request to append loops yields
  // nothing.
  rp.AddIsland(rect(0, 0, 10, 10));
  CHECK(cam::ParallelPocket2(rp, 2, 0, true, node()) == 0);
  CHECK(rp.paths.empty());
}

TEST_CASE("raster pocket 2: rectangle 10 x 5 at spacing 2") {
  cam::raster_pocket rp;
  rp.AddOuter(rect(0, 0, 10, 5));
  REQUIRE(cam::ParallelPocket2(rp, 2, 0, false, node()) == 1);
  const CPolyline& p = rp.GetPath(0);
  REQUIRE(p.Size() == 4);
  CHECK(p[0].IsExactlyEqual(Point(10, 1.5, 0)));
  CHECK(p[1].IsExactlyEqual(Point(0, 1.5, 0)));
  CHECK(p[2].IsExactlyEqual(Point(0, 3.5, 0)));
  CHECK(p[3].IsExactlyEqual(Point(10, 3.5, 0)));

  SUBCASE("with the loops appended, closed") {
    REQUIRE(cam::ParallelPocket2(rp, 2, 0, true, node()) == 2);
    const CPolyline& loop = rp.GetPath(1);
    CHECK(loop.Size() == 5);
    CHECK(loop.GetLast().IsExactlyEqual(loop.GetFirst()));
  }
  // A region narrower than the spacing is not skipped: its single line goes to the middle, 5 / 2 =
  // 2.5.
  SUBCASE("a spacing wider than the region gives one pass through the middle") {
    REQUIRE(cam::ParallelPocket2(rp, 20, 0, false, node()) == 1);
    const CPolyline& q = rp.GetPath(0);
    REQUIRE(q.Size() == 2);
    CHECK(q[0].IsExactlyEqual(Point(0, 2.5, 0)));
    CHECK(q[1].IsExactlyEqual(Point(10, 2.5, 0)));
  }
  SUBCASE("a spacing that is not positive gives nothing") {
    CHECK(cam::ParallelPocket2(rp, 0, 0, false, node()) == 0);
    CHECK(cam::ParallelPocket2(rp, -1, 0, false, node()) == 0);
  }
  SUBCASE("the progress is stepped") {
    auto pr = node();
    cam::ParallelPocket2(rp, 2, 0, false, pr);
    CHECK(pr->GetFraction() > 0);
  }
}

TEST_CASE("raster pocket 2: angles") {
  SUBCASE("90 degrees runs the passes along Y, spaced along X") {
    cam::raster_pocket rp;
    rp.AddOuter(rect(0, 0, 10, 5));
    REQUIRE(cam::ParallelPocket2(rp, 2, 90, false, node()) >= 1);
    double along = 0;
    for (const CPolyline& p : rp.paths)
      for (int i = 1; i < p.Size(); ++i) {
        const Point d = p[i] - p[i - 1];
        // Tells passes from links: at 90 degrees a pass changes y, while a link along the
        // rectangle's side changes only x, apart from rounding left by the turning.
        if (std::fabs(d.y) > 1e-6) {
          CHECK(std::fabs(d.x) < 1e-9);
          along += std::fabs(d.y);
        }
      }
    CHECK(along == doctest::Approx(5 * 5));  // five passes across x = 0..10
    checkCoverage(rp, 2, 90);
  }
  SUBCASE("a square and a rectangle at an angle") {
    const struct {
      CPolyline loop;
      double spacing, angle;
    } cases[] = {
        {rect(0, 0, 10, 10), 1.5, 30},
        {rect(-3, 2, 47, 14), 2.5, 45},
        {rect(0, 0, 20, 7), 0.7, -20},
    };
    for (const auto& c : cases) {
      CAPTURE(c.angle);
      cam::raster_pocket rp;
      rp.AddOuter(c.loop);
      REQUIRE(cam::ParallelPocket2(rp, c.spacing, c.angle, false, node()) >= 1);
      checkCoverage(rp, c.spacing, c.angle);
    }
  }
  SUBCASE("a rectangle turned to match the raster angle is cut like an upright one") {
    // Turning by -30 is undone by the raster's own 30 degrees, which shows the sign: an angle
    // turns the region by +angle to bring its lines along X. The result matches the upright
    // rectangle's 1.5 and 3.5, though only approximately after two rotations.
    CPolyline turned = rect(0, 0, 10, 5);
    for (Point& p : turned.m_points) p.RotateZDegrees(-30);
    cam::raster_pocket rp;
    rp.AddOuter(turned);
    REQUIRE(cam::ParallelPocket2(rp, 2, 30, false, node()) == 1);
    CPolyline p = rp.GetPath(0);
    for (Point& q : p.m_points) q.RotateZDegrees(30);
    REQUIRE(p.Size() == 4);
    CHECK(p[0].x == doctest::Approx(10));
    CHECK(p[0].y == doctest::Approx(1.5));
    CHECK(p[3].x == doctest::Approx(10));
    CHECK(p[3].y == doctest::Approx(3.5));
  }
}

TEST_CASE("raster pocket 2: an island splits the passes") {
  cam::raster_pocket rp;
  rp.AddOuter(rect(0, 0, 30, 30));
  rp.AddIsland(rect(10, 10, 20, 20));
  // The lines beside the island are cut in two parts, which one continuous zigzag does not join
  // here, so at least two paths come out.
  const int n = cam::ParallelPocket2(rp, 1.3, 0, false, node());
  CHECK(n >= 2);
  checkCoverage(rp, 1.3, 0);
  // No path crosses the island.
  for (const CPolyline& p : rp.paths)
    for (int i = 1; i < p.Size(); ++i) {
      const Point m = (p[i] + p[i - 1]) * 0.5;
      CHECK_FALSE((m.x > 10 + 1e-9 && m.x < 20 - 1e-9 && m.y > 10 + 1e-9 && m.y < 20 - 1e-9));
    }
}

TEST_CASE("raster pocket 2: outlines that leave paths off the end of a line still get cut") {
  // Comb, U and staircase shapes with islands make searches whose first leg runs
  // off a line; the search must go on to the crossings that remain.
  std::vector<std::vector<CPolyline>> shapes;
  {
    CPolyline comb;
    comb.Add(0, 0, 0);
    comb.Add(40, 0, 0);
    // Each turn adds a tooth's top and then the floor of the notch to its left; for k = 4 the top
    // runs from x = 40 to 36 and the floor, at y = 8, from 36 to 34. The next tooth's point at
    // (30, 30) makes that notch's left side slant.
    for (int k = 4; k > 0; --k) {
      comb.Add(10.0 * k, 30, 0);
      comb.Add(10.0 * k - 4, 30, 0);
      comb.Add(10.0 * k - 4, 8, 0);
      comb.Add(10.0 * k - 6, 8, 0);
    }
    // Takes off the last turn's floor points (6, 8) and (4, 8), so the outline goes straight from
    // (6, 30) to (0, 30) and has three notches.
    comb.m_points.pop_back();
    comb.m_points.pop_back();
    comb.Add(0, 30, 0);
    shapes.push_back({comb});
  }
  {
    CPolyline u;
    u.Add(0, 0, 0);
    u.Add(30, 0, 0);
    u.Add(30, 25, 0);
    u.Add(22, 25, 0);
    u.Add(22, 6, 0);
    u.Add(8, 6, 0);
    u.Add(8, 25, 0);
    u.Add(0, 25, 0);
    // One island stands inside the left arm; the other reaches from the right arm down into the
    // base, below the notch floor at y = 6.
    shapes.push_back({u, rect(2, 10, 5, 20), rect(24, 3, 28, 20)});
  }
  {
    CPolyline stair;
    stair.Add(0, 0, 0);
    // Each row is 6 high and reaches 8 further right than the one below, from 8 wide at the bottom
    // to 40 at the top.
    for (int k = 0; k < 5; ++k) {
      stair.Add(8.0 * (k + 1), 6.0 * k, 0);
      stair.Add(8.0 * (k + 1), 6.0 * (k + 1), 0);
    }
    stair.Add(0, 30, 0);
    shapes.push_back({stair, rect(3, 12, 9, 16)});
  }
  for (size_t s = 0; s < shapes.size(); ++s)
    for (double angle : {0.0, 17.0, 90.0, 135.0}) {
      CAPTURE(s);
      CAPTURE(angle);
      cam::raster_pocket rp;
      // The first loop of a shape is its outline and the rest are islands.
      rp.AddOuter(shapes[s][0]);
      for (size_t i = 1; i < shapes[s].size(); ++i) rp.AddIsland(shapes[s][i]);
      cam::ParallelPocket2(rp, 1.1, angle, false, node());
      checkCoverage(rp, 1.1, angle);
    }
}

TEST_CASE("raster pocket 2: crossings of a loop with one line") {
  auto listOf = [](const CPolyline& p) {
    cam::path_point_list l;
    for (const Point& q : p.m_points) l.push_back(std::make_shared<cam::path_point>(q));
    return l;
  };
  auto lineAt = [](double y) {
    cam::path_point_list l;
    // The line reaches from -1 to 11, past the loops' 0 to 10 at both ends, so crossings fall
    // between its two end points.
    l.push_back(std::make_shared<cam::path_point>(Point(-1, y, 0)));
    l.push_back(std::make_shared<cam::path_point>(Point(11, y, 0)));
    return l;
  };
  CPolyline diamond;
  diamond.Add(5, 0, 0);
  diamond.Add(10, 5, 0);
  diamond.Add(5, 10, 0);
  diamond.Add(0, 5, 0);
  CPolyline step;  // a rectangle with its top-left quarter cut away
  step.Add(0, 0, 0);
  step.Add(10, 0, 0);
  step.Add(10, 10, 0);
  step.Add(5, 10, 0);
  step.Add(5, 5, 0);
  step.Add(0, 5, 0);
  // loopSize shows where points are inserted: a crossing inside an edge adds one to the loop,
  // while one at a vertex uses the vertex. The square grows from 4 to 6 at y = 5 but stays at 4 at
  // y = 0; the step gains only (10, 5), from 6 to 7.
  const struct {
    CPolyline loop;
    double y;
    int crossings;
    size_t loopSize;
  } cases[] = {
      {rect(0, 0, 10, 10), 5, 2, 6},   // two edge crossings
      {rect(0, 0, 10, 10), 0, 2, 4},   // an edge on the line: its two ends
      {diamond, 0, 0, 4},              // a vertex touching from one side
      {diamond, 5, 2, 4},              // vertices between opposite neighbours
      {diamond, 12, 0, 4},
      // The step's edge along the line is crossed once, at its end over the
      // lower part, so the line pairs (0, 5) with (10, 5).
      {step, 5, 2, 7},
  };
  for (const auto& c : cases) {
    CAPTURE(c.y);
    cam::path_point_list loop = listOf(c.loop), line = lineAt(c.y);
    // Both lists are indexed before they are intersected, and the line is sorted only after the
    // crossings are in it.
    cam::indexPathPoints(loop);
    cam::indexPathPoints(line);
    cam::raster_segment seg;
    seg.start = line.front()->pos;
    seg.end = line.back()->pos;
    CHECK(cam::intersectLoopWithLine(loop, line, seg) == c.crossings);
    CHECK(line.size() == 2 + static_cast<size_t>(c.crossings));
    CHECK(loop.size() == c.loopSize);
    cam::sortPathPoints(line);
    double last = -1;
    // In sorted order t must rise strictly, so no two crossings share a place on the line. A
    // crossing on the line and its partner on the loop refer to each other and lie at exactly the
    // same point.
    for (const auto& p : line) {
      if (!p->is_crossing) continue;
      CHECK(p->t > last);
      last = p->t;
      REQUIRE(static_cast<bool>(p->partner));
      CHECK((p->partner->partner.get() == p.get()));
      CHECK(p->pos.IsExactlyEqual(p->partner->pos));
      // The two partners hold each other by owning pointers, so neither would be freed when the
      // lists go. Clearing one side breaks the ring.
      p->partner->partner.reset();
    }
  }
}

TEST_CASE("raster pocket 2: a search that runs off its line does not end the joining") {
  // Outlines with vertices on the raster lines, where a search starts at a
  // crossing whose walk leaves the line at once while other crossings are left.
  auto loopOf = [](std::initializer_list<Point2d> pts) {
    CPolyline p;
    for (const Point2d& q : pts) p.Add(q.x, q.y, 0);
    return p;
  };
  const struct {
    CPolyline outer;
    bool island;
    double spacing;
  } cases[] = {
      {loopOf({{11, 0}, {4, 3}, {2, 5}, {-1, 10}, {-1, 2}, {-7, 2}, {-8, -2}, {-5, -6}, {-1, -6},
               {1, -2}, {2, -1}}),
       false, 1},
      {loopOf({{8, 0}, {1, 1}, {0, 7}, {-1, 1}, {-4, 0}, {-8, -8}, {0, -6}, {4, -4}}), true, 3},
  };
  for (const auto& c : cases) {
    cam::raster_pocket rp;
    rp.AddOuter(c.outer);
    if (c.island) rp.AddIsland(rect(-1, -1, 1, 1));
    // Joining that stopped early would still return some paths, so the count alone shows little;
    // checkCoverage finds any line left uncut.
    REQUIRE(cam::ParallelPocket2(rp, c.spacing, 0, false, node()) > 0);
    checkCoverage(rp, c.spacing, 0);
  }
}
