/*
 * Checks pocketSort2 and pocketSort2Regions on outlines whose results can be worked out by hand,
 * then against a slower reference. The first cases fix the returned count and the areas,
 * direction, closing and order of the outlines. After that pairwiseSort redoes the merge with
 * plain booleans, and samePoints demands identical points in identical order. The last case reads
 * a running counter of booleans before and after one call, so it tests the amount of work as well
 * as the result. pocketSort2 rewrites the list it is given, so cases that need their input again
 * pass a copy.
 */
#include <doctest/doctest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "camlib/PocketSort2.h"
#include "camlib/PolygonGeometry.h"
#include "tv/Box.h"
#include "tv/clipper_poly2.h"

namespace {

// The corners run counter-clockwise from the lower left for a positive side; cases that need a
// clockwise path reverse the result. Close repeats the first point at the end, and the duplicate
// case has to pop that repeat before it moves the start.
CPolyline2d square2d(double x, double y, double side) {
  CPolyline2d p;
  p.Add(x, y);
  p.Add(x + side, y);
  p.Add(x + side, y + side);
  p.Add(x, y + side);
  p.Close();
  return p;
}

CPolyline square(double x, double y, double side) { return CPolyline(square2d(x, y, side)); }

double area(const CPolyline& p) { return CPolyline2d(p).Area(); }

// Each call makes its own progress object, so cancelling one in a case cannot stop the calls of
// another.
std::shared_ptr<tv::progress> fresh() { return std::make_shared<tv::progress>(); }

// A U shape opening to the right (open == true) or to the left.
CPolyline uShape(double x, bool opensRight) {
  // Both variants are a 10 x 10 square less an 8 x 6 notch, so the area is 100 - 48 = 52 and the
  // walls are 2 thick. Placed at x = 0 and x = 9 and facing each other, their arms overlap over x
  // 9..10, and the union encloses a hole from x = 2 to x = 17.
  CPolyline2d p;
  if (opensRight) {
    p.Add(x, 0); p.Add(x + 10, 0); p.Add(x + 10, 2); p.Add(x + 2, 2);
    p.Add(x + 2, 8); p.Add(x + 10, 8); p.Add(x + 10, 10); p.Add(x, 10);
  } else {
    p.Add(x, 0); p.Add(x + 10, 0); p.Add(x + 10, 10); p.Add(x, 10);
    p.Add(x, 8); p.Add(x + 8, 8); p.Add(x + 8, 2); p.Add(x, 2);
  }
  p.Close();
  return CPolyline(p);
}

}  // namespace

TEST_CASE("pocketSort2 drops degenerate contours and duplicates") {
  SUBCASE("an empty list stays empty") {
    std::vector<CPolyline> list;
    CHECK(pocketSort2(list, fresh()) == 0);
    CHECK(list.empty());
  }
  SUBCASE("contours without area are dropped") {
    // Four ways to enclose nothing: a single point, a segment, three points on one line and, added
    // in the list below, a contour with no points at all.
    CPolyline one, two, line;
    one.Add(1, 1, 0);
    two.Add(0, 0, 0);
    two.Add(5, 5, 0);
    line.Add(0, 0, 0);
    line.Add(1, 1, 0);
    line.Add(2, 2, 0);
    std::vector<CPolyline> list = {one, two, line, CPolyline(), square(0, 0, 5)};
    // The return value counts duplicates removed and outlines merged. Contours dropped for lack of
    // area do not add to it: four of the five go here and it stays 0.
    CHECK(pocketSort2(list, fresh()) == 0);
    REQUIRE(list.size() == 1);
    CHECK(area(list[0]) == doctest::Approx(25));
  }
  SUBCASE("the same outline from another start and in the other direction comes back once") {
    CPolyline2d other = square2d(0, 0, 10);
    // The closing repeat has to go before the start moves; otherwise it would end up as a doubled
    // point in the middle of the path.
    other.m_points.pop_back();
    other.SetStartIndex(2);
    other.Reverse();
    other.Close();
    std::vector<CPolyline> list = {square(0, 0, 10), CPolyline(other)};
    CHECK(pocketSort2(list, fresh()) == 1);
    REQUIRE(list.size() == 1);
    CHECK(area(list[0]) == doctest::Approx(100));
  }
  SUBCASE("a clockwise contour comes back counter-clockwise and closed") {
    CPolyline2d cw = square2d(0, 0, 10);
    cw.Reverse();
    std::vector<CPolyline> list = {CPolyline(cw)};
    pocketSort2(list, fresh());
    REQUIRE(list.size() == 1);
    CHECK(list[0].Orientation() == 1);
    CHECK(list[0].GetFirst().IsExactlyEqual(list[0].GetLast()));
  }
}

TEST_CASE("pocketSort2 merges overlapping outlines and keeps nested ones") {
  // The expected return value and the expected areas, the latter in the order in which the
  // outlines must come back.
  struct Case {
    const char* name;
    std::vector<CPolyline> in;
    int count;
    std::vector<double> areas;
  };
  // The squares at 0 and 5 share a 5 x 5 corner, so their union has 100 + 100 - 25 = 175. A nested
  // square stays separate although its union with the outer one is a single path. The facing U
  // shapes overlap but also stay separate, since merging them would need an outer path and a hole.
  const Case cases[] = {
      {"partly overlapping squares", {square(0, 0, 10), square(5, 5, 10)}, 1, {175}},
      {"squares sharing an edge", {square(0, 0, 10), square(10, 0, 10)}, 1, {200}},
      {"squares apart", {square(0, 0, 10), square(20, 0, 10)}, 0, {100, 100}},
      {"a square inside another", {square(0, 0, 10), square(2, 2, 4)}, 0, {100, 16}},
      {"facing U shapes whose union has a hole", {uShape(0, true), uShape(9, false)}, 0, {52, 52}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<CPolyline> list = c.in;
    CHECK(pocketSort2(list, fresh()) == c.count);
    // Stops the case on a wrong number of outlines, because the loop below indexes the expected
    // areas by position in the list.
    REQUIRE(list.size() == c.areas.size());
    for (size_t i = 0; i < list.size(); ++i) CHECK(area(list[i]) == doctest::Approx(c.areas[i]));
  }
}

TEST_CASE("pocketSort2 honours cancellation") {
  auto progress = fresh();
  progress->Cancel();
  std::vector<CPolyline> list = {square(0, 0, 10), square(5, 5, 10)};
  // These two squares overlap and would otherwise merge with a count of 1, so a count of 0 and two
  // remaining entries show that the call stopped early.
  CHECK(pocketSort2(list, progress) == 0);
  CHECK(list.size() == 2);  // cancelled while validating: untouched
  // A cancelled grouping returns no regions at all, whereas the cancelled call above leaves its
  // list as it was.
  CHECK(pocketSort2Regions(list, 0, 0.01, progress).empty());
}

TEST_CASE("pocketSort2Regions groups contours by containment") {
  SUBCASE("a square inside a larger one is its island") {
    const auto regions =
        pocketSort2Regions(std::vector<CPolyline2d>{square2d(0, 0, 10), square2d(2, 2, 4)}, 0, 0.01,
                           fresh());
    REQUIRE(regions.size() == 1);
    // The areas are compared without sign, so the case does not depend on the direction in which
    // outers and islands run.
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(100));
    REQUIRE(regions[0].islands.size() == 1);
    CHECK(std::fabs(regions[0].islands[0].Area()) == doctest::Approx(16));
    CHECK(regions[0].outer.GetFirst().IsExactlyEqual(regions[0].outer.GetLast()));
  }
  SUBCASE("three nested squares give two regions, depth first") {
    // The squares are given out of order, so the nesting has to come from containment and not from
    // the position in the list. Side 10 is an outer, side 6 inside it is its island (36), and side
    // 2 inside the island starts a region of its own (4).
    const auto regions = pocketSort2Regions(
        std::vector<CPolyline>{square(2, 2, 6), square(0, 0, 10), square(4, 4, 2)}, 0, 0.01,
        fresh());
    REQUIRE(regions.size() == 2);
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(100));
    REQUIRE(regions[0].islands.size() == 1);
    CHECK(std::fabs(regions[0].islands[0].Area()) == doctest::Approx(36));
    CHECK(std::fabs(regions[1].outer.Area()) == doctest::Approx(4));
    CHECK(regions[1].islands.empty());
  }
  SUBCASE("duplicates are cleaned, or cancel each other when cleaning is skipped") {
    // The third argument chooses the path: 0 cleans first, so one square is left and gives one
    // region; 1 passes both copies on, and two identical outlines leave no region.
    const std::vector<CPolyline> twice = {square(0, 0, 10), square(0, 0, 10)};
    CHECK(pocketSort2Regions(twice, 0, 0.01, fresh()).size() == 1);
    CHECK(pocketSort2Regions(twice, 1, 0.01, fresh()).empty());
  }
  SUBCASE("overlapping outlines become one region") {
    const auto regions = pocketSort2Regions(
        std::vector<CPolyline>{square(0, 0, 10), square(5, 5, 10)}, 0, 0.01, fresh());
    REQUIRE(regions.size() == 1);
    CHECK(std::fabs(regions[0].outer.Area()) == doctest::Approx(175));
  }
}

namespace {

// The merge step as plain pairwise booleans on every pair whose boxes
// overlap, each pair in the order pocketSort2 visits them: the definition the
// cleaning is checked against. Validation, duplicates and output as there.
std::vector<CPolyline> pairwiseSort(const std::vector<CPolyline>& contours, int& count) {
  count = 0;
  std::vector<CPolyline> W;
  // A contour intersected with itself comes out empty when it encloses nothing, which is how
  // points and straight lines are sorted out. The size test first keeps contours without points
  // away from the boolean.
  for (const CPolyline& c : contours)
    if (c.Size() > 0 && !clipper_poly2(c).Intersection(clipper_poly2(c)).IsEmpty()) W.push_back(c);
  std::vector<CPolyline> kept;
  // The earliest of several equal contours is kept. Later ones are cleared in place instead of
  // erased, so the indexes stay valid, and the size tests skip them from then on.
  for (size_t i = 0; i < W.size(); ++i) {
    if (W[i].Size() == 0) continue;
    const Box3 bi = W[i].GetBounds();
    for (size_t j = i + 1; j < W.size(); ++j) {
      if (W[j].Size() == 0) continue;
      const Box3 bj = W[j].GetBounds();
      // A cheap test before the boolean comparison: equal outlines have equal boxes, so a pair
      // whose lower or upper corners lie more than 0.1 apart cannot be the same.
      if (bi.GetMin().DistanceXY(bj.GetMin()) > 0.1 || bi.GetMax().DistanceXY(bj.GetMax()) > 0.1)
        continue;
      if (clipper_poly2(W[i]).IsSame(clipper_poly2(W[j]))) {
        ++count;
        W[j].Clear();
      }
    }
    kept.push_back(W[i]);
  }
  // The two vectors run in parallel: entry i of the second is the box of the set at entry i of the
  // first, and a merge has to update both.
  std::vector<clipper_poly2> P;
  std::vector<Box3> B;
  for (const CPolyline& c : kept) {
    P.emplace_back(c);
    B.push_back(c.GetBounds());
  }
  for (size_t i = 0; i < P.size(); ++i) {
    if (P[i].IsEmpty()) continue;
    // Starts at 0 and not at i + 1, because a set that has grown may reach one passed earlier.
    // With squares of side 4 at x = 0, 9, 3, 6, 12, the first takes in those at 3 and 6 and spans
    // 0..10, but has already passed the one at 9. When i reaches that one, it absorbs the grown
    // set and then the square at 12: one outline, four merges.
    for (size_t j = 0; j < P.size(); ++j) {
      if (j == i || P[j].IsEmpty() || !B[i].OverlapsXY(B[j])) continue;
      clipper_poly2 U = P[j].Union(P[i]);
      // A union of one path means that the two meet and leave no hole. Nested outlines also give
      // one path, the outer one, so the two containment tests are needed to keep the inner outline
      // from being swallowed.
      if (U.Size() == 1 && !P[j].Contains(P[i]) && !P[i].Contains(P[j])) {
        P[i] = std::move(U);
        // The box has to grow with the set; otherwise an outline that only the merged part reaches
        // would fail the overlap test for the remaining j.
        B[i].Extend(B[j]);
        P[j].Clear();
        ++count;
      }
    }
  }
  std::vector<CPolyline> out;
  for (const clipper_poly2& set : P)
    for (int k = 0; k < static_cast<int>(set.Size()); ++k) {
      CPolyline path;
      bool hole = false;
      // Only paths not reported as holes go out, so a set with a hole comes back without it.
      if (set.GetPolyline(k, path, hole) && !hole) out.push_back(std::move(path));
    }
  return out;
}

// Compares without any tolerance and position by position. The same region with another start
// point, or with coordinates rounded differently, counts as different.
bool samePoints(const std::vector<CPolyline>& a, const std::vector<CPolyline>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Size() != b[i].Size()) return false;
    for (int k = 0; k < a[i].Size(); ++k)
      if (!a[i][k].IsExactlyEqual(b[i][k])) return false;
  }
  return true;
}

CPolyline polygon(std::initializer_list<std::pair<double, double>> points) {
  CPolyline p;
  for (const auto& xy : points) p.Add(xy.first, xy.second, 0);
  p.Close();
  return p;
}

// A star-shaped loop round (cx, cy): radii drawn between r/3 and r.
CPolyline randomStar(std::mt19937& rng, double cx, double cy, double r) {
  std::uniform_real_distribution<double> radius(r / 3, r);
  // Gives 5 to 16 corners. The angles rise evenly and the radii stay positive, so the loop goes
  // round its centre once without crossing itself.
  const int n = 5 + static_cast<int>(rng() % 12);
  CPolyline p;
  for (int k = 0; k < n; ++k) {
    const double a = 6.283185307179586 * k / n, q = radius(rng);
    p.Add(cx + q * std::cos(a), cy + q * std::sin(a), 0);
  }
  p.Close();
  return p;
}

// The top of a scanned relief on a grid of `cells` x `cells` cells of `size`
// mm: with `ragged`, cells are missing along the border, more often the
// nearer the edge, up to `band` cells in (a fixed seed); outlined from above
// as a setup does (traced, then simplified with the tolerance).
std::vector<CPolyline> sheetOutline(int cells, double size, int band, bool ragged, double tolerance) {
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::array<Point, 3>> triangles;
  // Corners are computed from their grid indexes alone, so neighbouring triangles get
  // bit-identical shared points. The height stays between 2 and 4.
  const auto at = [size](int i, int j) {
    const double x = i * size, y = j * size;
    return Point(x, y, 3 + std::sin(x / 3) * std::cos(y / 5));
  };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int depth = std::min({i, j, cells - 1 - i, cells - 1 - j});
      // The chance of a missing cell falls linearly with the depth: with a band of 10 it is 0.55
      // at the edge, 0.275 at depth 5 and 0.055 at depth 9. A skipped cell loses both its
      // triangles. Random numbers are drawn only for cells in the band, and the seed makes the
      // same gaps on every call with the same arguments.
      if (ragged && depth < band && u(rng) < 0.55 * (band - depth) / band) continue;
      triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  Box3 box;
  for (const auto& t : triangles)
    for (const Point& p : t) box.Extend(p);
  std::vector<CPolyline> loops;
  for (CPolyline2d loop : traceTriangleOutline(box, 1500, triangles)) {
    loop.Simplify(tolerance);
    loops.emplace_back(loop);
  }
  return loops;
}

}  // namespace

TEST_CASE("pocketSort2 gives the pairwise merge's result") {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> place(0, 40);
  std::vector<CPolyline> stars;
  // The radii cycle through 2 to 8 on a field of 40 x 40, which mixes overlapping, nested and
  // separate stars.
  for (int k = 0; k < 60; ++k) stars.push_back(randomStar(rng, place(rng), place(rng), 2 + k % 7));
  // A path round a square and back round a smaller one inside it, over one
  // bridge: its even-odd region is a ring. A square in the ring's hole stays
  // apart from it; one over the whole hole crosses the bridge, and the union
  // is one outline that neither holds.
  const CPolyline ring = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}});
  const CPolyline figureEight = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
  // Squares over the border band, each placed among the loops so that the
  // border grows by merges while the loops after it are still to come.
  std::vector<CPolyline> raggedWithSquares = sheetOutline(60, 0.4, 10, true, 0.025);
  std::uniform_real_distribution<double> band(-0.5, 3.5);
  for (int k = 0; k < 24; ++k) {
    // The sheet is 60 x 0.4 = 24 wide, so scaling by 0.6 brings 0..40 down to its length. Across
    // the border the squares start between -0.5 and 3.5, within or just outside the ragged band of
    // 10 x 0.4 = 4. Odd k puts them along the bottom edge, even k along the left one.
    const double along = place(rng) * 0.6, across = band(rng);
    const CPolyline sq = k % 2 ? square(along, across, 0.7) : square(across, along, 0.7);
    // The position depends on the current size, which grows with each insertion. The modulo needs
    // a list that is not empty, which the traced sheet provides.
    raggedWithSquares.insert(raggedWithSquares.begin() + (k * 7) % raggedWithSquares.size(), sq);
  }
  struct Case {
    const char* name;
    std::vector<CPolyline> in;
  };
  const Case cases[] = {
      {"a chain of overlapping squares, each merge reaching the next",
       {square(0, 0, 4), square(9, 0, 4), square(3, 0, 4), square(6, 0, 4), square(12, 0, 4)}},
      {"nested squares and one crossing the middle one",
       {square(0, 0, 20), square(2, 2, 16), square(4, 4, 12), square(15, 8, 6), square(6, 6, 2)}},
      {"a square in the hole of a ring-shaped path", {ring, square(3, 3, 4)}},
      {"a square over the hole of a ring-shaped path", {square(3, 3, 4), ring, square(1, 1, 8)}},
      {"a figure eight with squares in and beside its lobes",
       {figureEight, square(4.5, 1, 1), square(11, 4, 2), square(-3, -3, 16)}},
      {"outlines touching at a corner, along an edge, a hair apart",
       {square(0, 0, 5), square(5, 5, 5), square(10, 0, 5), square(15.001, 0, 5), square(2, 2, 1)}},
      {"facing U shapes round a square", {uShape(0, true), uShape(9, false), square(4, 4, 2)}},
      {"sixty random stars", stars},
      {"a ragged scan sheet", sheetOutline(60, 0.4, 10, true, 0.025)},
      {"a ragged scan sheet with squares across its border", raggedWithSquares},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    int expectedCount = 0;
    const std::vector<CPolyline> expected = pairwiseSort(c.in, expectedCount);
    // Works on a copy, since the case is const and the call changes its list.
    std::vector<CPolyline> list = c.in;
    CHECK(pocketSort2(list, fresh()) == expectedCount);
    CHECK(samePoints(list, expected));
  }
}

TEST_CASE("pocketSort2 settles a ragged scan's border loops without a boolean each") {
  // Thousands of loops along a scan's ragged border, all inside the box of
  // the border itself: a boolean of the whole border with each of them made
  // the cleaning grow with the square of the loops.
  const std::vector<CPolyline> straight = sheetOutline(120, 0.4, 10, false, 0.025);
  const std::vector<CPolyline> ragged = sheetOutline(120, 0.4, 10, true, 0.025);
  REQUIRE(straight.size() == 1);
  REQUIRE(ragged.size() > 200);
  std::vector<CPolyline> list = ragged;
  // The counter keeps running between calls, so only the difference around this one call tells its
  // work.
  const long long before = pocketSort2MergeBooleans();
  pocketSort2(list, fresh());
  const long long booleans = pocketSort2MergeBooleans() - before;
  CAPTURE(ragged.size());
  // Fewer than one boolean for every four loops: with 400 loops the limit would be 100. The
  // earlier requirement of more than 200 loops keeps this limit meaningful.
  CHECK(booleans < static_cast<long long>(ragged.size()) / 4);
  // The border's box holds every other loop, and the border still bounds them all.
  Box3 all;
  for (const CPolyline& loop : ragged) all.Extend(loop.GetBounds());
  Box3 out;
  for (const CPolyline& loop : list) out.Extend(loop.GetBounds());
  // If the border were lost, or broken up and partly dropped, the box of the result would shrink
  // and its corners would move from those of the input.
  CHECK(out.GetMin().DistanceXY(all.GetMin()) < 1e-3);
  CHECK(out.GetMax().DistanceXY(all.GetMax()) < 1e-3);
}
