/*
 * Pins down how the CZData grid template behaves from outside: which error text a bad coordinate
 * gives, how cells are laid out, and what resizing, assigning and copying do to the contents.
 * Error texts are compared exactly, through a helper that turns a thrown exception into its
 * message. Contents are mostly checked through GetCells, which exposes the cells in storage order.
 * Each test builds its own grids, so no state passes between them.
 */
#include <doctest/doctest.h>

#include <string>

#include "tv/ZData.h"

namespace {

// Catches only tv::Exception, so any other exception type escapes and doctest fails the test. The
// fallback text equals none of the expected messages, so a call that wrongly succeeds shows up as
// a mismatch.
template <class F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const tv::Exception& e) {
    return e.GetMessage();
  }
  return "(nothing thrown)";
}

}  // namespace

TEST_CASE("CZData bounds errors name the coordinate at fault") {
  CZData<int> grid(3, 2, 7);
  // The const reference makes overload resolution pick the const GetData on the same cells.
  const CZData<int>& cgrid = grid;
  const std::string getX = "CZData::GetData- x > Width or < 0";
  const std::string getY = "CZData::GetData- y > Height or < 0";
  const std::string getYConst = "CZData::GetData const- y > Height or < 0";
  const std::string setX = "CZData::SetData- x > Width or < 0";
  const std::string setY = "CZData::SetData- y > Height or < 0";
  struct Case {
    int x, y;
    std::string get, getConst, set;
  };
  const Case cases[] = {
      {3, 0, getX, getX, setX},            // x == width
      {-1, 0, getX, getX, setX},
      {0, 2, getY, getYConst, setY},       // y == height
      {0, -1, getY, getYConst, setY},
      {-1, -1, getX, getX, setX},          // both bad: the column wins
      {5, 9, getX, getX, setX},
  };
  for (const auto& c : cases) {
    CAPTURE(c.x);
    CAPTURE(c.y);
    CHECK(thrownText([&] { grid.GetData(c.x, c.y); }) == c.get);
    CHECK(thrownText([&] { (void)cgrid.GetData(c.x, c.y); }) == c.getConst);
    CHECK(thrownText([&] { grid.SetData(c.x, c.y, 1); }) == c.set);
  }
  for (int v : grid.GetCells()) CHECK(v == 7);  // failed writes changed nothing

  CZData<float> empty;
  CHECK(empty.GetWidth() == 0);
  CHECK(empty.GetHeight() == 0);
  // With width 0, x = 0 already equals the width, so the column error is expected here too.
  CHECK(thrownText([&] { empty.GetData(0, 0); }) == getX);
  CHECK(thrownText([&] { empty.SetData(0, 0, 1.0f); }) == setX);
}

TEST_CASE("CZData stores row by row") {
  CZData<int> grid(3, 2, 0);
  int n = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) grid.SetData(x, y, n++);
  CHECK(grid.GetCells() == std::vector<int>{0, 1, 2, 3, 4, 5});
  // Cell (x, y) sits at y * width + x, here 1 * 3 + 2 = 5, and the fill stored each cell's own
  // index.
  CHECK(grid.GetData(2, 1) == 5);
  grid.GetData(1, 1) = 40;  // writable reference
  CHECK(grid.GetCells()[4] == 40);

  CZData<bool> flags(4, 3, false);  // packed cells still read and write per cell
  flags.GetData(3, 2) = true;
  flags.SetData(0, 1, true);
  CHECK(flags.GetData(3, 2));
  CHECK(flags.GetData(0, 1));
  CHECK_FALSE(flags.GetData(1, 1));
}

TEST_CASE("CZData resize, assign and copies") {
  SUBCASE("Resize keeps nothing of the former cells") {
    CZData<int> grid(2, 2, 9);
    grid.Resize(2, 2, 0);
    CHECK(grid.GetCells() == std::vector<int>{0, 0, 0, 0});
    grid.Resize(3, 1, 4);
    CHECK(grid.GetWidth() == 3);
    CHECK(grid.GetHeight() == 1);
    CHECK(grid.GetCells() == std::vector<int>{4, 4, 4});
  }
  SUBCASE("Assign takes the first width x height values, or zeros when too few") {
    CZData<int> grid;
    // Three values for four cells: the expected result is all zeros, not a partial 1, 2, 3, 0.
    grid.Assign(2, 2, {1, 2, 3});
    CHECK(grid.GetCells() == std::vector<int>{0, 0, 0, 0});
    grid.Assign(2, 1, {1, 2, 3});
    CHECK(grid.GetCells() == std::vector<int>{1, 2});
    CHECK(grid.GetWidth() == 2);
    CHECK(grid.GetHeight() == 1);
  }
  SUBCASE("Assign from the grid's own cells") {
    CZData<int> grid(2, 2, 0);
    grid.GetCells() = {5, 6, 7, 8};
    // The source is the grid's own storage, so its values must survive while that storage is being
    // replaced.
    grid.Assign(2, 2, grid.GetCells());
    CHECK(grid.GetCells() == std::vector<int>{5, 6, 7, 8});
    grid.Assign(1, 2, grid.GetCells());
    CHECK(grid.GetCells() == std::vector<int>{5, 6});
  }
  SUBCASE("copies are independent") {
    CZData<int> a(2, 2, 1);
    CZData<int> b(a);
    b.SetData(1, 1, 5);
    CHECK(a.GetData(1, 1) == 1);
    CZData<int> c;
    c = b;
    c.SetData(0, 0, 8);
    CHECK(b.GetData(0, 0) == 1);
    CHECK(c.GetData(1, 1) == 5);
  }
  SUBCASE("negative sizes are refused and leave the grid as it was") {
    CZData<int> grid(2, 1, 3);
    CHECK_THROWS_AS(grid.Resize(-1, 2, 0), tv::Exception);
    CHECK_THROWS_AS(grid.Assign(2, -2, {}), tv::Exception);
    CHECK(grid.GetWidth() == 2);
    CHECK(grid.GetCells() == std::vector<int>{3, 3});
  }
}
