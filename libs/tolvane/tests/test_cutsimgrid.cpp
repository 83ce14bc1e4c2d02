/*
 * Checks the simulation's stock grid, which keeps a height and a cut index for each cell and a
 * dirty flag for each tile of 250 by 250 cells. Cuts reach it through CutCell, which takes one
 * cell to the bottom, or ApplyTool, which asks a cutter shape about the cells inside that shape's
 * bounds. Two small shapes stand in for real cutters: a disc with a known result and a probe that
 * records which cells it was asked about. Reading a dirty flag clears it, so tests that look for
 * the marks of a cut first consume the flags a new grid starts with.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tolvane/CutsimGrid.h"
#include "tv/Exception.h"

namespace {

// A flat disc of radius r with its bottom at z: lowers the cells within r in XY.
class Disc : public cut_tool_pixel {
public:
  // x, y and z give the centre of the disc's underside in world coordinates, r its radius in the
  // same unit.
  Disc(double x, double y, double z, double r) : m_x(x), m_y(y), m_z(z), m_r(r) {}
  // On entry p.z is the cell's present height; on success it becomes the new one. A cell already
  // at the disc's height counts as unchanged, which is why repeating a cut must answer false.
  bool Cut(Point& p) const override {
    if (m_z >= p.z) return false;
    if (std::hypot(p.x - m_x, p.y - m_y) > m_r) return false;
    p.z = m_z;
    return true;
  }
  // The square round the disc also takes in corner cells beyond r, so Cut has to test the distance
  // itself.
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override {
    xmin = m_x - m_r;
    ymin = m_y - m_r;
    xmax = m_x + m_r;
    ymax = m_y + m_r;
  }

private:
  double m_x, m_y, m_z, m_r;
};

// Reports the bounds it is given and records every cell it is asked about,
// lowering each to z.
class Probe : public cut_tool_pixel {
public:
  Probe(double xmin, double ymin, double xmax, double ymax, double z)
      : m_b{xmin, ymin, xmax, ymax}, m_z(z) {}
  bool Cut(Point& p) const override {
    // Recorded before the height test, with the height the cell had when asked, so cells the probe
    // leaves alone are counted too.
    asked.push_back(p);
    if (m_z >= p.z) return false;
    p.z = m_z;
    return true;
  }
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override {
    xmin = m_b[0];
    ymin = m_b[1];
    xmax = m_b[2];
    ymax = m_b[3];
  }
  // Mutable because Cut is const in the interface, yet has to log its calls.
  mutable std::vector<Point> asked;

private:
  double m_b[4];
  double m_z;
};

// Consumes every tile flag; answers the tiles that were dirty.
std::vector<int32_t> takeDirty(CCutsimGrid& g) {
  // Tiles come out in ascending order, so the result can be compared directly with a sorted list.
  // A second call with no cut in between gives an empty list.
  std::vector<int32_t> dirty;
  for (int32_t t = 0; t < g.GetTilesAcross() * g.GetTilesDown(); ++t)
    if (g.TakeTileDirty(t)) dirty.push_back(t);
  return dirty;
}

// An empty result means that nothing was thrown, so comparing with a message also fails when the
// error is missing. Exceptions of other types pass through.
std::string exceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const tv::Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_CASE("a new stock grid stands at the top everywhere with nothing recorded and every tile dirty") {
  struct Case {
    int32_t w, h, across, down;
    double mb;
  };
  // Tile counts round up: 2048 / 250 = 8.19 gives 9. The memory figures come to five bytes a cell:
  // 2048 * 2048 * 5 / 1048576 = 20 MB. The last case is oblong, so a mix-up of width and height
  // would show.
  const Case cases[] = {{2048, 2048, 9, 9, 20.0},
                        {1024, 1024, 5, 5, 5.0},
                        {512, 512, 3, 3, 1.25},
                        {256, 256, 2, 2, 0.3125},
                        {300, 600, 2, 3, 300.0 * 5 * 600 / 1048576.0}};
  for (const Case& c : cases) {
    CAPTURE(c.w);
    // The origin's z of 99 differs from both the top and the bottom; the heights must come from
    // the separate arguments.
    CCutsimGrid g(c.w, c.h, 0.5, 10.0, -2.0, Point(3, 4, 99));
    CHECK(g.GetWidth() == c.w);
    CHECK(g.GetHeight() == c.h);
    CHECK(g.GetTilesAcross() == c.across);
    CHECK(g.GetTilesDown() == c.down);
    CHECK(g.GetMemoryMB() == doctest::Approx(c.mb));
    CHECK(g.GetOriginX() == 3.0);
    CHECK(g.GetOriginY() == 4.0);
    CHECK(g.GetCellSize() == 0.5);
    CHECK(g.GetBottomZ() == -2.0);
    // The first sweep finds each tile dirty and clears it, so the next one must find none.
    CHECK(takeDirty(g).size() == static_cast<size_t>(c.across * c.down));
    CHECK(takeDirty(g).empty());
  }
  CCutsimGrid g(256, 256, 0.5, 10.0, -2.0, Point(3, 4, 0));
  // The results are gathered into two flags so that 65,536 cells make two checks instead of two
  // per cell.
  bool allTop = true, noneRecorded = true;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      allTop = allTop && g.GetZ(x, y) == 10.0f;
      noneRecorded = noneRecorded && g.GetCutIndex(x, y) == -1;
    }
  CHECK(allTop);
  CHECK(noneRecorded);
  const std::vector<double> volumes = g.GetRemovedVolumes();
  // Volumes are kept for cut indices 0 to 253 only.
  CHECK(volumes.size() == 254);
  CHECK(std::all_of(volumes.begin(), volumes.end(), [](double v) { return v == 0; }));

  CHECK_THROWS_AS(CCutsimGrid(-1, 10, 1.0, 0, -1, Point()), tv::Exception);
}

TEST_CASE("cells belong to the 250-cell tile they lie in, clamped onto the tiles") {
  CCutsimGrid small(256, 256, 1.0, 0, -1, Point());
  CHECK(small.GetTileIndex(0, 0) == 0);
  CHECK(small.GetTileIndex(249, 0) == 0);
  CHECK(small.GetTileIndex(255, 0) == 1);
  CHECK(small.GetTileIndex(0, 250) == 2);
  CHECK(small.GetTileIndex(255, 255) == 3);
  // Each coordinate is clamped by itself: x = -300 goes to tile column 0 and y = 9999 to the last
  // row, 1, so the index is 1 * 2 + 0 = 2.
  CHECK(small.GetTileIndex(-300, 9999) == 2);
  CCutsimGrid big(2048, 2048, 1.0, 0, -1, Point());
  // Tiles are numbered row by row: cell 2047 lies in column 8 and row 8 of nine, so 8 * 9 + 8 =
  // 80, the highest index. Asking for tile 81 or -1 answers false.
  CHECK(big.GetTileIndex(2047, 2047) == 80);
  CHECK(big.GetTileIndex(250, 500) == 2 * 9 + 1);
  CHECK_FALSE(big.TakeTileDirty(81));
  CHECK_FALSE(big.TakeTileDirty(-1));
}

TEST_CASE("cutting a cell through lowers it to the bottom, records its index and marks its tile") {
  CCutsimGrid g(512, 512, 0.5, 5.0, 1.0, Point(-10, -10, 0));
  takeDirty(g);

  SUBCASE("outside the grid nothing happens") {
    g.CutCell(-1, 0, 3);
    // Row 512 is the first one past the grid, whose rows run from 0 to 511.
    g.CutCell(0, 512, 3);
    CHECK(takeDirty(g).empty());
    CHECK(g.GetRemovedVolumes()[3] == 0);
  }
  SUBCASE("index -1 lowers the cell and records nothing") {
    g.CutCell(300, 10, -1);
    CHECK(g.GetZ(300, 10) == 1.0f);
    CHECK(g.GetZ(299, 10) == 5.0f);
    CHECK(g.GetCutIndex(300, 10) == -1);
    // Column 300 lies in tile column 1 and row 10 in tile row 0, hence tile 1 alone.
    CHECK(takeDirty(g) == std::vector<int32_t>{1});
  }
  SUBCASE("a second cut of the same cell removes nothing more") {
    g.CutCell(7, 400, 2);
    g.CutCell(7, 400, 2);
    CHECK(g.GetCutIndex(7, 400) == 2);
    const std::vector<double> v = g.GetRemovedVolumes();
    // The cell falls from 5 to 1 over an area of 0.5 * 0.5, so the volume is 4 * 0.25 = 1.
    // Counting the second cut as well would double it.
    CHECK(v[2] == doctest::Approx(4.0 * 0.25));
    CHECK(v[0] == 0);
    CHECK(takeDirty(g) == std::vector<int32_t>{3});
  }
  SUBCASE("index 254 is recorded without a removed depth, 255 not at all") {
    // The two indices sit on either side of the last one that can be recorded. Cell (2, 1) is
    // still lowered with 255, but its index stays at -1.
    g.CutCell(1, 1, 254);
    g.CutCell(2, 1, 255);
    CHECK(g.GetCutIndex(1, 1) == 254);
    CHECK(g.GetCutIndex(2, 1) == -1);
    CHECK(g.GetZ(2, 1) == 1.0f);
    const std::vector<double> v = g.GetRemovedVolumes();
    CHECK(std::all_of(v.begin(), v.end(), [](double x) { return x == 0; }));
  }
}

TEST_CASE("a cutter shape lowers the cells it reaches within its clamped bounds") {
  SUBCASE("removed depth of one lowered cell") {
    CCutsimGrid g(256, 256, 0.5, 5.0, 0.0, Point(0, 0, 0));
    Probe one(1.0, 1.0, 1.0, 1.0, 3.5);  // cell (2, 2) alone
    CHECK(g.ApplyTool(one, 0));
    REQUIRE(one.asked.size() == 1);
    CHECK(one.asked[0].x == 1.0);
    CHECK(one.asked[0].y == 1.0);
    CHECK(one.asked[0].z == 5.0);
    CHECK(g.GetZ(2, 2) == 3.5f);
    CHECK(g.GetCutIndex(2, 2) == 0);
    // (5 - 3.5) * 0.5 * 0.5 = 0.375.
    CHECK(g.GetRemovedVolumes()[0] == doctest::Approx(0.375));
  }
  SUBCASE("cells are asked row by row over the nearest cells of the bounds") {
    CCutsimGrid g(20, 20, 1.0, 5.0, 0.0, Point(0, 0, 0));
    // The edges round to the nearest cell: x 2.4 to 4.4 becomes columns 2 to 4, y 3.6 to 5.4
    // becomes rows 4 and 5, six cells in all.
    Probe p(2.4, 3.6, 4.4, 5.4, 6.0);  // never below a cell: nothing changes
    CHECK_FALSE(g.ApplyTool(p, 1));
    std::vector<std::pair<double, double>> asked, expected;
    for (const Point& q : p.asked) asked.emplace_back(q.x, q.y);
    for (int j = 4; j <= 5; ++j)
      for (int i = 2; i <= 4; ++i) expected.emplace_back(i, j);
    CHECK(asked == expected);
  }
  SUBCASE("bounds outside the grid are clamped onto it") {
    CCutsimGrid g(20, 20, 1.0, 5.0, 0.0, Point(100, 100, 0));
    // These bounds end short of the origin at (100, 100), so both corners clamp to cell (0, 0),
    // which is still asked about.
    Probe below(0, 0, 50, 50, 1.0);
    CHECK(g.ApplyTool(below, -1));
    CHECK(below.asked.size() == 1);
    CHECK(g.GetZ(0, 0) == 1.0f);
    Probe across(0, 105.2, 1000, 106.6, 1.0);  // every column of rows 5 to 7
    CHECK(g.ApplyTool(across, -1));
    CHECK(across.asked.size() == 20 * 3);
    // Bounds that are not numbers must end at a single cell, neither running over the grid nor
    // indexing outside it.
    Probe nan(std::nan(""), std::nan(""), std::nan(""), std::nan(""), 1.0);
    g.ApplyTool(nan, -1);
    CHECK(nan.asked.size() == 1);
  }
  SUBCASE("a disc cut marks exactly the tiles of its changed cells and never raises a cell") {
    CCutsimGrid g(512, 512, 1.0, 5.0, 0.0, Point(0, 0, 0));
    takeDirty(g);
    // The disc covers columns 247 to 253, across the tile border between columns 249 and 250, so
    // one cut has to mark two tiles.
    Disc d(250, 100, 2.0, 3.0);
    CHECK(g.ApplyTool(d, 7));
    CHECK(takeDirty(g) == std::vector<int32_t>{0, 1});
    int lowered = 0;
    for (int32_t y = 90; y <= 110; ++y)
      for (int32_t x = 240; x <= 260; ++x) {
        // The rim is included, matching Disc::Cut, which refuses only distances greater than r.
        const bool inside = std::hypot(x - 250.0, y - 100.0) <= 3.0;
        CHECK(g.GetZ(x, y) == (inside ? 2.0f : 5.0f));
        CHECK(g.GetCutIndex(x, y) == (inside ? 7 : -1));
        lowered += inside;
      }
    CHECK(g.GetRemovedVolumes()[7] == doctest::Approx(3.0 * lowered));
    // The same cut again, and a shallower one, change nothing.
    CHECK_FALSE(g.ApplyTool(d, 7));
    // At 4.0 this disc lies above the floor of 2.0 left by the first cut but below the untouched
    // cells around it; having the same radius, it reaches none of those.
    CHECK_FALSE(g.ApplyTool(Disc(250, 100, 4.0, 3.0), 8));
    CHECK(takeDirty(g).empty());
    CHECK(g.GetRemovedVolumes()[7] == doctest::Approx(3.0 * lowered));
  }
}

TEST_CASE("reading a cut index outside the grid raises the grid's bounds errors") {
  CCutsimGrid g(10, 10, 1.0, 0, -1, Point());
  // The exact texts are compared, so rewording an error message in the grid breaks this test. The
  // message for y differs from the one for x in more than the letter.
  CHECK(exceptionText([&] { g.GetCutIndex(10, 0); }) == "CZData::GetData- x > Width or < 0");
  CHECK(exceptionText([&] { g.GetCutIndex(-1, 0); }) == "CZData::GetData- x > Width or < 0");
  CHECK(exceptionText([&] { g.GetCutIndex(0, 10); }) == "CZData::GetData const- y > Height or < 0");
}

TEST_CASE("tile flags consumed on another thread while cutting lose no mark") {
  CCutsimGrid g(1024, 1024, 1.0, 5.0, 0.0, Point());
  // Without this the flags of the new grid would fill seen by themselves and a lost mark would go
  // unnoticed.
  takeDirty(g);
  const int32_t tiles = g.GetTilesAcross() * g.GetTilesDown();
  std::atomic<bool> done{false};
  // Only the reader touches this until it is joined; the main thread uses it after that, so it
  // needs no lock.
  std::vector<char> seen(static_cast<size_t>(tiles), 0);
  std::thread reader([&] {
    while (!done.load()) {
      for (int32_t t = 0; t < tiles; ++t)
        if (g.TakeTileDirty(t)) seen[static_cast<size_t>(t)] = 1;
    }
  });
  // One disc cut in every tile, each a little deeper than the cell stands.
  for (int32_t ty = 0; ty < g.GetTilesDown(); ++ty)
    for (int32_t tx = 0; tx < g.GetTilesAcross(); ++tx)
      g.ApplyTool(Disc(tx * 250 + 10, ty * 250 + 10, 1.0, 5.0), -1);
  // Set after the last cut. The reader may leave its loop without another sweep, so the marks it
  // did not collect are picked up after the join.
  done = true;
  reader.join();
  for (int32_t t = 0; t < tiles; ++t)
    if (g.TakeTileDirty(t)) seen[static_cast<size_t>(t)] = 1;
  CHECK(std::count(seen.begin(), seen.end(), 1) == tiles);
}
