/*
 * Checks how dimensioned_data_map turns world positions into cell indices and back, guards cell
 * access, and behaves before Init or with unusable coordinates. Init sets origin, size, cell size
 * and fill value, and the later calls build on these.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "tv/dimensioned_data_map.h"

TEST_CASE("dimensioned_data_map world and cell conversions") {
  dimensioned_data_map<float> map;
  map.Init(10, 20, 4, 3, 0.5, 0.0f);
  struct Case {
    double x, y;
    int i, j;
    bool inside;
  };
  // Cell centres lie on the origin plus whole steps, so the index is floor((x - 10) / 0.5 + 0.5):
  // 10.25 gives 1, 9.75 gives 0 and 9.74 gives -1.
  const Case cases[] = {
      {10.25, 20, 1, 0, true},     // an exact half goes to the larger index
      {9.75, 20, 0, 0, true},
      {9.74, 20, -1, 0, false},    // written all the same
      {11.5, 21.0, 3, 2, true},    // the last cell
      {11.75, 20, 4, 0, false},    // one past the last column
      {10, 21.25, 0, 3, false},    // one past the last row
      {10, 19.7, 0, -1, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.x);
    CAPTURE(c.y);
    // The preset 99 reveals whether the indices are written even when the result is false.
    int32_t i = 99, j = 99;
    CHECK(map.WorldToCell(c.x, c.y, i, j) == c.inside);
    CHECK(i == c.i);
    CHECK(j == c.j);
  }
  double x = 0, y = 0;
  CHECK(map.CellToWorld(3, 2, x, y));
  CHECK(x == 11.5);
  CHECK(y == 21.0);
  CHECK(map.CellToWorld(-1, 0, x, y));  // no bounds test
  CHECK(x == 9.5);
  CHECK(y == 20.0);
}

TEST_CASE("dimensioned_data_map cell access never throws") {
  dimensioned_data_map<int> map;
  map.Init(0, 0, 3, 2, 1.0, 0);
  CHECK(map.GetCell(3, 0) == nullptr);
  CHECK(map.GetCell(0, -1) == nullptr);
  CHECK(map.GetCell(0, 2) == nullptr);
  CHECK_FALSE(map.SetCell(-1, 0, 5));
  CHECK_FALSE(map.SetCell(0, 2, 5));
  CHECK(map.SetCell(2, 1, 5));
  REQUIRE(map.GetCell(2, 1) != nullptr);
  CHECK(*map.GetCell(2, 1) == 5);
  // Cells are stored row by row: 1 * 3 + 2 = 5.
  CHECK(map.GetCell(2, 1) == &map.GetData().GetCells()[5]);  // the last cell
  *map.GetCell(0, 0) = 7;
  CHECK(map.GetData().GetData(0, 0) == 7);
  CHECK(map.InBounds(2, 1));
  CHECK_FALSE(map.InBounds(3, 1));

  // Init replaces every cell, whatever the old size.
  map.Init(1, 1, 2, 2, 0.25, -3);
  CHECK(map.GetWidth() == 2);
  CHECK(map.GetHeight() == 2);
  for (int v : map.GetData().GetCells()) CHECK(v == -3);
}

TEST_CASE("dimensioned_data_map without a usable cell size or point") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  dimensioned_data_map<float> fresh;  // cell size -1 until Init
  CHECK(fresh.GetCellSize() == -1.0);
  CHECK(fresh.GetCell(0, 0) == nullptr);
  int32_t i = 0, j = 0;
  CHECK_FALSE(fresh.WorldToCell(0, 0, i, j));
  CHECK(i == -1);
  CHECK(j == -1);

  dimensioned_data_map<float> map;
  map.Init(0, 0, 10, 10, 1.0, 0.0f);
  CHECK_FALSE(map.WorldToCell(nan, 1, i, j));
  CHECK(i == -1);
  // Indices beyond the int32_t range are clamped to its ends, since converting such a double
  // directly would be undefined behaviour.
  CHECK_FALSE(map.WorldToCell(1e300, -1e300, i, j));
  CHECK(i == std::numeric_limits<int32_t>::max());
  CHECK(j == std::numeric_limits<int32_t>::min());
}
