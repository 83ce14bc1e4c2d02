/*
 * Checks how pocket_sort turns closed contours and islands into nodes, how two such trees
 * intersect, and how outlines nest and open paths are filed in them. The shapes are axis-parallel
 * squares, a bar and a sliver whose areas can be worked out by hand, so a node is mostly
 * recognised by its area and by the counts of its islands, children and paths. Build and merge
 * calls also take a progress object, and one cancelled beforehand must leave no result.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <memory>

#include "camlib/PocketSort.h"
#include "tv/Polyline2d.h"

namespace {

// Runs counterclockwise from the lower left corner (x, y); Close makes the last side.
CPolyline square(double x, double y, double side) {
  CPolyline p;
  p.Add(x, y, 0);
  p.Add(x + side, y, 0);
  p.Add(x + side, y + side, 0);
  p.Add(x, y + side, 0);
  p.Close();
  return p;
}

CPolyline segment(double x0, double y0, double x1, double y1) {
  CPolyline p;
  p.Add(x0, y0, 0);
  p.Add(x1, y1, 0);
  return p;
}

// The absolute value makes the checks independent of the direction in which a result's outline
// runs.
double area(const CPolyline& p) { return std::fabs(CPolyline2d(p).Area()); }

std::shared_ptr<tv::progress> fresh() { return std::make_shared<tv::progress>(); }

}  // namespace

TEST_CASE("pocket_sort::BuildPocketTree cleans, merges and trims") {
  // doctest runs the case anew for each subcase, so each one starts with an empty tree.
  pocket_sort tree;
  SUBCASE("no contours: no nodes whatever the islands") {
    tree.BuildPocketTree({}, {square(0, 0, 5)}, fresh());
    CHECK(tree.size() == 0);
  }
  SUBCASE("a contour of 2 square units of the working resolution is removed") {
    CPolyline tiny;
    // A right triangle with legs of 0.002 has an area of 0.002 * 0.002 / 2 = 2e-6, which is 2
    // squares of 0.001.
    tiny.Add(0, 0, 0);
    tiny.Add(0.002, 0, 0);
    tiny.Add(0, 0.002, 0);
    tiny.Close();
    tree.BuildPocketTree({tiny, square(10, 10, 5)}, {}, fresh());
    REQUIRE(tree.size() == 1);
    CHECK(area(tree[0]->contour) == doctest::Approx(25));
  }
  SUBCASE("identical contours make one node; an identical island removes it") {
    tree.BuildPocketTree({square(0, 0, 10), square(0, 0, 10)}, {}, fresh());
    CHECK(tree.size() == 1);
    // The tree still holds the node of the build before; a count of 0 shows that a build replaces
    // the old nodes too.
    tree.BuildPocketTree({square(0, 0, 10)}, {square(0, 0, 10)}, fresh());
    CHECK(tree.size() == 0);
  }
  SUBCASE("partly overlapping contours become one node of their union") {
    tree.BuildPocketTree({square(0, 0, 10), square(5, 5, 10)}, {}, fresh());
    REQUIRE(tree.size() == 1);
    // The squares share 5..10 in x and y, so the union is 100 + 100 - 25.
    CHECK(area(tree[0]->contour) == doctest::Approx(175));
  }
  SUBCASE("an island crossing the outline cuts the contour and is not kept") {
    tree.BuildPocketTree({square(0, 0, 10)}, {square(8, 2, 4)}, fresh());
    REQUIRE(tree.size() == 1);
    // The island spans 8..12 by 2..6, and only its part up to x = 10, 2 by 4, comes off the
    // contour.
    CHECK(area(tree[0]->contour) == doctest::Approx(100 - 8));
    CHECK(tree[0]->islands.empty());
  }
  SUBCASE("an island across the middle cuts the contour in two") {
    CPolyline bar;
    // The bar overshoots the square by 1 at both ends, so it severs it completely and leaves 4 by
    // 10 on each side.
    bar.Add(4, -1, 0);
    bar.Add(6, -1, 0);
    bar.Add(6, 11, 0);
    bar.Add(4, 11, 0);
    bar.Close();
    tree.BuildPocketTree({square(0, 0, 10)}, {bar}, fresh());
    REQUIRE(tree.size() == 2);
    CHECK(area(tree[0]->contour) == doctest::Approx(40));
    CHECK(area(tree[1]->contour) == doctest::Approx(40));
  }
  SUBCASE("an island inside belongs to the node; a contour inside an island is its own node") {
    // The second contour, 42..46 by 2..6, lies wholly within the island 40..50 by 0..10. That
    // island neither removes it nor is listed among its islands.
    tree.BuildPocketTree({square(0, 0, 20), square(42, 2, 4)}, {square(5, 5, 3), square(40, 0, 10)},
                         fresh());
    REQUIRE(tree.size() == 2);
    REQUIRE(tree[0]->islands.size() == 1);
    CHECK(area(tree[0]->islands[0]) == doctest::Approx(9));
    CHECK(area(tree[1]->contour) == doctest::Approx(16));
    CHECK(tree[1]->islands.empty());
  }
  SUBCASE("overlapping islands inside a contour are merged") {
    tree.BuildPocketTree({square(0, 0, 20)}, {square(2, 2, 4), square(4, 4, 4)}, fresh());
    REQUIRE(tree.size() == 1);
    REQUIRE(tree[0]->islands.size() == 1);
    // Two areas of 16 that share 2 by 2: 16 + 16 - 4.
    CHECK(area(tree[0]->islands[0]) == doctest::Approx(28));
  }
  SUBCASE("a cancelled build leaves no nodes") {
    auto progress = fresh();
    progress->Cancel();
    tree.BuildPocketTree({square(0, 0, 10)}, {}, progress);
    CHECK(tree.size() == 0);
  }
}

TEST_CASE("mergeOverlappingContours") {
  // The third square overlaps the first two, the fifth lies inside the fourth without touching it,
  // and the last outline has no points.
  std::vector<CPolyline> list = {square(0, 0, 10), square(0, 0, 10), square(5, 5, 10),
                                 square(30, 0, 10), square(32, 2, 2), CPolyline()};
  SUBCASE("drops, joins and keeps nested outlines apart") {
    // The return value counts the outlines that went: 6 before, 3 after. The union stands where
    // the first square stood.
    CHECK(mergeOverlappingContours(list, fresh()) == 3);  // empty, duplicate, merged
    REQUIRE(list.size() == 3);
    CHECK(area(list[0]) == doctest::Approx(175));
    CHECK(area(list[1]) == doctest::Approx(100));
    CHECK(area(list[2]) == doctest::Approx(4));
  }
  SUBCASE("cancelled: nothing changes") {
    auto progress = fresh();
    progress->Cancel();
    CHECK(mergeOverlappingContours(list, progress) == 0);
    // Even the empty outline and the duplicate are still there.
    CHECK(list.size() == 6);
  }
}

TEST_CASE("pocket_sort::Intersect intersects regions and their islands") {
  pocket_sort a, b, result;
  // The island at 2..4 lies left of the overlap, which begins at x = 10, so it leaves no trace in
  // the result.
  a.BuildPocketTree({square(0, 0, 20)}, {square(2, 2, 2), square(8, 14, 4)}, fresh());
  b.BuildPocketTree({square(10, 0, 20)}, {square(12, 12, 2)}, fresh());
  REQUIRE(a.size() == 1);
  REQUIRE(b.size() == 1);
  CHECK(a.Intersect(b, result, fresh()) == 1);
  REQUIRE(result.size() == 1);
  // The overlap 10..20 x 0..20 less the piece of a's island at 10..12 x 14..18;
  // b's island lies wholly inside and comes back as an island.
  CHECK(area(result[0]->contour) == doctest::Approx(200 - 8));
  REQUIRE(result[0]->islands.size() == 1);
  CHECK(area(result[0]->islands[0]) == doctest::Approx(4));
  CHECK(result[0].get() != a[0].get());  // new nodes, not shared

  pocket_sort apart;
  apart.BuildPocketTree({square(100, 100, 5)}, {}, fresh());
  // The result still holds the node from above; regions that don't meet must empty it.
  CHECK(a.Intersect(apart, result, fresh()) == 0);
  CHECK(result.size() == 0);
}

TEST_CASE("pocket_sort nesting tree and filing of open paths") {
  SUBCASE("an outer outline given first takes the inner one as its child") {
    pocket_sort tree;
    tree.BuildFromPolylines({square(0, 0, 20), square(5, 5, 10)});
    REQUIRE(tree.size() == 1);
    REQUIRE(tree[0]->children.size() == 1);
    CHECK(area(tree[0]->children[0]->contour) == doctest::Approx(100));
  }
  // The order of the input matters: an outline that comes later does not adopt a smaller one
  // already at the top level.
  SUBCASE("given the other way round both are top-level") {
    pocket_sort tree;
    tree.BuildFromPolylines({square(5, 5, 10), square(0, 0, 20)});
    CHECK(tree.size() == 2);
    CHECK(tree[0]->children.empty());
  }
  SUBCASE("open paths go to the innermost enclosing node") {
    pocket_sort tree;
    tree.BuildFromPolylines({square(0, 0, 20), square(5, 5, 10)});
    const auto& outer = tree[0];
    const auto& inner = outer->children[0];
    // The paths are all offered to the outer node, which hands this one down to its child.
    CHECK(outer->Insert(segment(6, 6, 14, 14)));   // inside the inner square
    CHECK(outer->Insert(segment(1, 1, 19, 1)));    // between the squares
    // A path that leaves the outline, here at x = 20, is refused and filed nowhere, as the counts
    // below show.
    CHECK_FALSE(outer->Insert(segment(1, 1, 25, 1)));  // crosses the outer outline
    CHECK(inner->inner_paths.size() == 1);
    CHECK(outer->inner_paths.size() == 1);
    CHECK(outer->islands.empty());
    CHECK(inner->islands.empty());
  }
  SUBCASE("paths filed before a new inner outline move down into it") {
    // With no child yet, both paths stay with the outer node.
    auto outer = std::make_shared<pocket_sort::pocket_node>(square(0, 0, 20));
    CHECK(outer->Insert(segment(6, 6, 14, 14)));
    CHECK(outer->Insert(segment(1, 1, 19, 1)));
    REQUIRE(outer->inner_paths.size() == 2);
    const CPolyline inner = square(5, 5, 10);
    // The outline is passed in two forms, both made from the same polyline.
    CHECK(outer->InsertContour(inner, clipper_poly2(inner)));
    REQUIRE(outer->children.size() == 1);
    CHECK(outer->children[0]->inner_paths.size() == 1);
    REQUIRE(outer->inner_paths.size() == 1);
    // The path that starts at (1,1) stayed; the one from (6,6) lies inside 5..15 and moved.
    CHECK(outer->inner_paths[0].GetFirst().x == 1);
    const CPolyline away = square(50, 50, 1);
    CHECK_FALSE(outer->InsertContour(away, clipper_poly2(away)));
  }
}
