/*
 * Draws small height maps as text, traces the outlines of the cells above a level and checks their
 * number, direction and area. Outer outlines run counter-clockwise and holes clockwise, so signed
 * areas add up to the area of the inside cells. The drawn cases cover borders, rings and diagonal
 * contacts, and random grids then test the same area sum on arbitrary shapes.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "camlib/HeightContourTracer.h"
#include "tv/Box.h"

namespace {

// Map from a picture: rows top (highest y) first, '#' a cell at 5, '=' a cell
// exactly at the level 1, anything else 0.
dimensioned_data_map<float> mapFrom(const std::vector<std::string>& rows, double x0 = 0,
                                    double y0 = 0, double cell = 1) {
  dimensioned_data_map<float> map;
  const int h = static_cast<int>(rows.size());
  // The first row sets the width for the whole map, so the other rows must be at least as long. No
  // rows at all gives a 0 x 0 map.
  const int w = h ? static_cast<int>(rows[0].size()) : 0;
  map.Init(x0, y0, w, h, cell, 0.0f);
  for (int r = 0; r < h; ++r)
    for (int i = 0; i < w; ++i) {
      const char c = rows[static_cast<size_t>(r)][static_cast<size_t>(i)];
      // Pictures read from the top down while row indices grow with Y, so the row is flipped: in a
      // picture of three rows, r = 0 fills row 2. The value 1.0f is exact in binary, so '=' really
      // equals the level.
      map.SetCell(i, h - 1 - r, c == '#' ? 5.0f : c == '=' ? 1.0f : 0.0f);
    }
  return map;
}

// The tracer lives only in this call, so the outlines are returned by value.
std::vector<CPolyline2d> trace(const dimensioned_data_map<float>& map, double level = 1.0) {
  height_contour_tracer tracer(map, level);
  tracer.TraceAll();
  return tracer.contours;
}

// Area is positive whatever the direction, as the ring test shows for its hole, so the sign has to
// come from Orientation: 1 for counter-clockwise, -1 for clockwise.
double signedArea(const CPolyline2d& p) { return p.Area() * p.Orientation(); }

double totalSignedArea(const std::vector<CPolyline2d>& contours) {
  double sum = 0;
  for (const auto& c : contours) sum += signedArea(c);
  return sum;
}

// Every outline point sits on a corner: x0 + i * cell, y0 + j * cell.
void checkOnCorners(const std::vector<CPolyline2d>& contours, double x0, double y0, double cell) {
  for (const auto& c : contours)
    for (const auto& p : c.m_points) {
      // Dividing by the cell size turns the position into a corner index, so the tolerance below
      // is a fraction of a cell and not a length.
      const double i = (p.x - x0) / cell, j = (p.y - y0) / cell;
      CHECK(std::fabs(i - std::round(i)) < 1e-9);
      CHECK(std::fabs(j - std::round(j)) < 1e-9);
    }
}

}  // namespace

TEST_CASE("height_contour_tracer: nothing above the level gives no outline") {
  SUBCASE("empty grid") { CHECK(trace(dimensioned_data_map<float>()).empty()); }
  SUBCASE("all cells low") { CHECK(trace(mapFrom({"....", "....", "...."})).empty()); }
  SUBCASE("cells exactly at the level are outside") {
    CHECK(trace(mapFrom({"====", "====", "===="})).empty());
  }
}

TEST_CASE("height_contour_tracer: single cell and square plateau") {
  SUBCASE("one cell gives a counter-clockwise unit square that survives simplification") {
    const auto contours = trace(mapFrom({"...", ".#.", "..."}, 10, 20, 0.5));
    REQUIRE(contours.size() == 1);
    const CPolyline2d& c = contours[0];
    // Four points for four corners: the start point is not repeated at the end.
    CHECK(c.Size() == 4);
    CHECK(c.Orientation() == 1);
    CHECK(c.Area() == doctest::Approx(0.25));
    // Corner (x, y) is placed at the XY of cell (x, y): the square of cell
    // (1, 1) runs over the corners x 1..2, y 0..1.
    const Box2d b = c.GetBounds2d();
    CHECK(b.min.x == doctest::Approx(10.5));
    CHECK(b.max.x == doctest::Approx(11.0));
    CHECK(b.min.y == doctest::Approx(20.0));
    CHECK(b.max.y == doctest::Approx(20.5));
  }
  SUBCASE("a 3 x 3 plateau is one square simplified to its corners") {
    const auto contours = trace(mapFrom({"......", ".###..", ".###..", ".###..", "......"}, -1, 2, 0.25));
    REQUIRE(contours.size() == 1);
    CHECK(contours[0].Orientation() == 1);
    CHECK(contours[0].Area() == doctest::Approx(9 * 0.0625));
    // Walking round the block takes 12 unit edges, so a limit of 5 proves that the points along
    // straight sides were dropped, with room for one beyond the four corners.
    CHECK(contours[0].Size() <= 5);
    checkOnCorners(contours, -1, 2, 0.25);
  }
}

TEST_CASE("height_contour_tracer: ring, separate blobs and diagonal contacts") {
  SUBCASE("ring gives an outer outline and a clockwise hole") {
    const auto contours = trace(mapFrom({"........",
                                         ".######.",
                                         ".######.",
                                         ".##..##.",
                                         ".##..##.",
                                         ".######.",
                                         ".######.",
                                         "........"}));
    REQUIRE(contours.size() == 2);
    // The order of the two outlines is not assumed; the index of the outer one is found from its
    // direction.
    int outer = contours[0].Orientation() > 0 ? 0 : 1;
    CHECK(contours[outer].Orientation() == 1);
    CHECK(contours[outer].Area() == doctest::Approx(36));
    CHECK(contours[1 - outer].Orientation() == -1);
    CHECK(contours[1 - outer].Area() == doctest::Approx(4));
    // The 6 x 6 block less its 2 x 2 hole: 36 - 4 = 32.
    CHECK(totalSignedArea(contours) == doctest::Approx(32));
  }
  SUBCASE("two blobs give two outlines") {
    const auto contours = trace(mapFrom({"..........",
                                         ".##.......",
                                         ".##...###.",
                                         "......###.",
                                         ".........."}));
    REQUIRE(contours.size() == 2);
    for (const auto& c : contours) CHECK(c.Orientation() == 1);
    CHECK(contours[0].Area() + contours[1].Area() == doctest::Approx(10));
    // A sum of 10 and a product of 24 can only be areas 4 and 6, so both blobs are checked without
    // fixing their order.
    CHECK(contours[0].Area() * contours[1].Area() == doctest::Approx(24));
  }
  // Cells touching only at a corner are separate outlines; neither may be
  // lost because the other's walk passed their shared corner.
  for (const auto& picture : {std::vector<std::string>{"....", ".#..", "..#.", "...."},
                              std::vector<std::string>{"....", "..#.", ".#..", "...."}}) {
    // Shows which of the two diagonals failed, as the second row differs between the pictures.
    CAPTURE(picture[1]);
    const auto contours = trace(mapFrom(picture));
    REQUIRE(contours.size() == 2);
    for (const auto& c : contours) {
      CHECK(c.Size() == 4);
      CHECK(c.Orientation() == 1);
      CHECK(c.Area() == doctest::Approx(1));
    }
  }
  SUBCASE("one region whose outline passes a diagonal corner twice") {
    // The hole leaks out through the corner at the top right, so the region
    // has a single outline that crosses that corner on both sides.
    const auto contours = trace(mapFrom({"###.",
                                         "#..#",
                                         "#..#",
                                         "####"}));
    // The count is the telling check. Joining the two cells across that corner would give an outer
    // outline of 15 and a hole of 4, whose signed sum is also 11.
    CHECK(contours.size() == 1);
    CHECK(totalSignedArea(contours) == doctest::Approx(11));
  }
}

TEST_CASE("height_contour_tracer: shapes touching the grid border") {
  SUBCASE("every cell inside gives one outline around the whole grid") {
    const auto contours = trace(mapFrom({"####", "####", "####"}, 0, 0, 2));
    REQUIRE(contours.size() == 1);
    CHECK(contours[0].Orientation() == 1);
    CHECK(contours[0].Area() == doctest::Approx(12 * 4));
    const Box2d b = contours[0].GetBounds2d();
    CHECK(b.min.x == doctest::Approx(0));
    CHECK(b.max.x == doctest::Approx(8));
    // A cell in row j spans corners j - 1 to j in Y, so the bottom row reaches one cell, here 2,
    // below the origin. In X column i spans i to i + 1, hence 0 to 8.
    CHECK(b.min.y == doctest::Approx(-2));
    CHECK(b.max.y == doctest::Approx(4));
  }
  SUBCASE("an L along the left and bottom border") {
    const auto contours = trace(mapFrom({"#...", "#...", "####"}));
    REQUIRE(contours.size() == 1);
    CHECK(contours[0].Area() == doctest::Approx(6));
    checkOnCorners(contours, 0, 0, 1);
  }
}

TEST_CASE("height_contour_tracer: outlines of random grids account for every inside cell") {
  // Outer outlines count positive, holes negative: their sum is the number
  // of inside cells whatever the shapes, so nothing was lost or doubled.
  std::mt19937 rng(12345);
  // The fixed seed and the standard's definition of mt19937 give the same grids on every run, so a
  // captured round number is enough to find a failure again.
  for (int round = 0; round < 60; ++round) {
    // Widths run from 1 to 17 and heights from 1 to 13, which takes in single rows, single columns
    // and single cells.
    const int w = 1 + static_cast<int>(rng() % 17), h = 1 + static_cast<int>(rng() % 13);
    const unsigned density = 2 + rng() % 4;
    dimensioned_data_map<float> map;
    map.Init(3, -4, w, h, 0.5, 0.0f);
    int inside = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (rng() % density != 0) {
          map.SetCell(i, j, 2.0f);
          ++inside;
        }
    CAPTURE(round);
    const auto contours = trace(map);
    // Each inside cell adds 0.5 * 0.5 = 0.25. An empty grid must give a sum of zero.
    CHECK(totalSignedArea(contours) == doctest::Approx(inside * 0.25));
    checkOnCorners(contours, 3, -4, 0.5);
  }
}

TEST_CASE("height_contour_tracer: the mesh model's name and entry point") {
  // Both names must be one type, so code written for either gets the same tracer.
  static_assert(std::is_same<data_map_contour_tracer, height_contour_tracer>::value);
  const auto map = mapFrom({"##", "##"});
  data_map_contour_tracer tracer(map, 0.5);
  tracer.Trace();
  CHECK(tracer.GetContours().size() == 1);
  // Tracing again gives the same list, not a second copy.
  tracer.TraceAll();
  CHECK(tracer.GetContours().size() == 1);
}
