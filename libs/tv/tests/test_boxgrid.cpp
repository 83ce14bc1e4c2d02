// BoxGrid: the boxes that hold a point or overlap a box, found through the
// grid's cells.

#include <doctest/doctest.h>

#include <algorithm>
#include <vector>

#include "tv/BoxGrid.h"

TEST_CASE("BoxGrid finds every box that holds a point, and no other") {
  // Small boxes on a grid, one box round them all, a long thin one across,
  // an invalid one; points inside, on edges, between and outside.
  std::vector<Box2d> boxes;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) boxes.emplace_back(Point2d(i * 2.0, j * 2.0), Point2d(i * 2.0 + 1, j * 2.0 + 1));
  boxes.emplace_back(Point2d(-1, -1), Point2d(41, 41));
  boxes.emplace_back(Point2d(0, 10.5), Point2d(40, 10.6));
  boxes.emplace_back();
  const BoxGrid grid(boxes);
  for (double x = -2; x <= 42; x += 0.25)
    for (double y = -2; y <= 42; y += 0.25) {
      const Point2d p(x, y);
      std::vector<size_t> found, expected;
      grid.ForEachHolding(p, [&](size_t i) { found.push_back(i); });
      for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].Contains(p)) expected.push_back(i);
      std::sort(found.begin(), found.end());
      CAPTURE(x);
      CAPTURE(y);
      CHECK(found == expected);
    }
}

TEST_CASE("BoxGrid finds every box that overlaps a box, each once, and no other") {
  // Small boxes on a grid, some spanning several cells, one round them all;
  // query boxes small and large, touching, between, outside and invalid.
  std::vector<Box2d> boxes;
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 15; ++j) boxes.emplace_back(Point2d(i * 2.0, j * 2.0), Point2d(i * 2.0 + 1 + (i % 3), j * 2.0 + 1));
  boxes.emplace_back(Point2d(-1, -1), Point2d(35, 31));
  boxes.emplace_back();
  const BoxGrid grid(boxes);
  std::vector<Box2d> queries = {Box2d()};
  for (double x = -3; x <= 33; x += 0.75)
    for (double y = -3; y <= 33; y += 1.25)
      for (double w : {0.0, 0.5, 3.0, 40.0}) queries.emplace_back(Point2d(x, y), Point2d(x + w, y + w / 2));
  for (const Box2d& q : queries) {
    std::vector<size_t> found, expected;
    grid.ForEachOverlapping(q, [&](size_t i) { found.push_back(i); });
    for (size_t i = 0; i < boxes.size(); ++i)
      if (q.IsValid() && boxes[i].IsValid() && boxes[i].Overlaps(q)) expected.push_back(i);
    CAPTURE(q.min.x);
    CAPTURE(q.min.y);
    CAPTURE(q.max.x);
    CHECK(found == expected);
  }
}

TEST_CASE("BoxGrid of no boxes or of flat ones") {
  const BoxGrid empty({});
  int calls = 0;
  empty.ForEachHolding(Point2d(0, 0), [&](size_t) { ++calls; });
  CHECK(calls == 0);
  const BoxGrid flat({Box2d(Point2d(0, 0), Point2d(0, 5)), Box2d(Point2d(0, 0), Point2d(0, 5))});
  flat.ForEachHolding(Point2d(0, 2), [&](size_t) { ++calls; });
  CHECK(calls == 2);
}
