/*
 * Checks how a height grid is split into tiles and turned into triangles, at full resolution, tile
 * by tile and reduced. Meshes are boiled down to bounds, areas and counts by stats, so the tests
 * compare them with the box of the stock instead of listing triangles. Cuts mark tiles as dirty,
 * and building the tile meshes uses up those marks, so the rebuild tests first build a baseline
 * and then compare pointers against it. The last test goes through the simulation state, which
 * skips unforced work when nothing has changed.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "tolvane/CutsimGrid.h"
#include "tolvane/CutsimState.h"

namespace {

struct MeshStats {
  // The bounds start inside out, so the first corner replaces them and an empty mesh keeps the
  // infinities.
  Point min{HUGE_VAL, HUGE_VAL, HUGE_VAL}, max{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  double topArea = 0;   // projected area of the triangles lying at the top
  double wallArea = 0;  // area of the vertical triangles
  int top = 0, walls = 0, other = 0;
  bool clockwiseTop = true;
};

MeshStats stats(const std::vector<tri>& mesh, double topZ) {
  MeshStats s;
  for (const tri& t : mesh) {
    for (const Pointf& q : t.p) {
      s.min = Point(std::min(s.min.x, double(q.x)), std::min(s.min.y, double(q.y)),
                    std::min(s.min.z, double(q.z)));
      s.max = Point(std::max(s.max.x, double(q.x)), std::max(s.max.y, double(q.y)),
                    std::max(s.max.z, double(q.z)));
    }
    const Point a(t.p[0]), b(t.p[1]), c(t.p[2]);
    // The length of n is twice the triangle's area, and n.z twice its area seen from above. A
    // negative n.z means the corners run clockwise from above.
    const Point n = (b - a).Cross(c - a);
    // The top test comes first and is exact; what is neither top nor vertical, such as a slope or
    // a lower floor, falls into other.
    if (a.z == topZ && b.z == topZ && c.z == topZ) {
      ++s.top;
      s.topArea += std::fabs(n.z) / 2;
      if (n.z >= 0) s.clockwiseTop = false;
    } else if (std::fabs(n.z) < 1e-9) {
      ++s.walls;
      s.wallArea += n.Length() / 2;
    } else {
      ++s.other;
    }
  }
  return s;
}

// Runs f with the standard output captured; what it wrote.
template <class F>
std::string captureStdout(F f) {
  std::ostringstream text;
  std::streambuf* old = std::cout.rdbuf(text.rdbuf());
  f();
  // The old buffer must be back before text goes out of scope, or std::cout would keep pointing at
  // a destroyed buffer.
  std::cout.rdbuf(old);
  return text.str();
}

}  // namespace

TEST_CASE("tile bounds share a column of quads with their neighbours") {
  CCutsimGrid g(2048, 2048, 0.1, 0, -1, Point(0, 0, 0));
  int32_t x0, y0, x1, y1;
  struct Case {
    int32_t tile, x0, y0, x1, y1;
  };
  // A tile owns 250 cells per axis, widened by one on each side and held to the grid, with the end
  // exclusive. Tile 1 owns 250..499 and so gets 249..501, sharing samples 249 and 250 with tile 0.
  // There are 9 tiles in a row, so tile 10 is the second of the second row.
  const Case cases[] = {{0, 0, 0, 251, 251}, {1, 249, 0, 501, 251}, {8, 1999, 0, 2048, 251},
                        {80, 1999, 1999, 2048, 2048}, {10, 249, 249, 501, 501}};
  for (const Case& c : cases) {
    CAPTURE(c.tile);
    REQUIRE(g.GetTileBounds(c.tile, x0, y0, x1, y1));
    CHECK(x0 == c.x0);
    CHECK(y0 == c.y0);
    CHECK(x1 == c.x1);
    CHECK(y1 == c.y1);
  }
  CHECK_FALSE(g.GetTileBounds(81, x0, y0, x1, y1));
  CHECK_FALSE(g.GetTileBounds(-1, x0, y0, x1, y1));
  CCutsimGrid empty(0, 0, 0.1, 0, -1, Point(0, 0, 0));
  CHECK_FALSE(empty.GetTileBounds(0, x0, y0, x1, y1));
}

TEST_CASE("full-resolution mesh of an untouched stock is its box") {
  // 11 x 6 samples, cell 2: the box (1, 2, -5) .. (21, 12, 3).
  CCutsimGrid g(11, 6, 2, 3, -5, Point(1, 2, 0));
  std::vector<tri> mesh;
  g.TriangulateAll(mesh, 0);
  const MeshStats s = stats(mesh, 3);
  CHECK(s.min == Point(1, 2, -5));
  CHECK(s.max == Point(21, 12, 3));
  // One merged quad per row of quads, walls on the four outer sides only.
  CHECK(s.top == 2 * 5);
  CHECK(s.topArea == doctest::Approx(20 * 10));
  CHECK(s.clockwiseTop);
  // Quads merge along x only: the two sides along y keep 5 quads each, the two along x become one
  // each, and each quad is two triangles.
  CHECK(s.walls == 2 * (5 + 5 + 1 + 1));
  CHECK(s.wallArea == doctest::Approx(2 * (20 + 10) * 8));
  CHECK(s.other == 0);
  CHECK(mesh.size() == size_t(s.top + s.walls));
  // Surface first, then walls.
  for (int i = 0; i < s.top; ++i) CHECK(mesh[i].p[0].z == 3);
}

TEST_CASE("cells cut through leave holes with walls") {
  CCutsimGrid g(6, 6, 1, 0, -2, Point(0, 0, 0));
  SUBCASE("one cell: its quads give one triangle at most and a wall") {
    g.CutCell(2, 2, -1);
    std::vector<tri> mesh;
    g.TriangulateAll(mesh, 0);
    for (const tri& t : mesh) {
      const bool atHole = (t.p[0].x == 2 && t.p[0].y == 2) || (t.p[1].x == 2 && t.p[1].y == 2) ||
                          (t.p[2].x == 2 && t.p[2].y == 2);
      CHECK_FALSE(atHole);  // no triangle reaches down to the cut sample
    }
    const MeshStats s = stats(mesh, 0);
    CHECK(s.other == 0);
    CHECK(s.min.z == -2);
    CHECK(g.GetZ(2, 2) == -3);  // pushed below the bottom while meshing
    // The outer walls alone have a perimeter of 20 and a height of 2, so 40; anything above that
    // stands around the hole.
    CHECK(s.wallArea > 2 * (5 + 5) * 2);  // the outer walls and some around the hole
  }
  SUBCASE("margin: a cell at bottom + margin counts as cut, one above it stays") {
    std::vector<tri> mesh;
    // Lower two cells with a flat cutter that reaches exactly bottom + 0.5 and just above.
    g.ApplyTool(endmill(Point(1, 1, -1.5), 0.1), -1);
    g.ApplyTool(endmill(Point(3, 3, -1.49), 0.1), -1);
    // With the bottom at -2 the limit is -2 + 0.5 = -1.5. The cell at -1.5 is on it and gets
    // pushed to -3, the one at -1.49 is kept.
    g.TriangulateAll(mesh, -0.5);  // the sign of the margin does not matter
    CHECK(g.GetZ(1, 1) == -3);
    CHECK(g.GetZ(3, 3) == doctest::Approx(-1.49));
  }
  SUBCASE("everything cut through: nothing to show") {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) g.CutCell(x, y, -1);
    std::vector<tri> mesh;
    g.TriangulateAll(mesh, 0);
    CHECK(mesh.empty());
  }
}

TEST_CASE("tile meshes are rebuilt only where cells changed") {
  // 600 x 600 cells of 0.1: 3 x 3 tiles.
  CCutsimGrid g(600, 600, 0.1, 0, -10, Point(0, 0, 0));
  std::vector<tri_mesh_ptr> first, second;
  g.GetTileMeshes(first, 0);
  REQUIRE(first.size() == 9);
  for (const auto& m : first) CHECK_FALSE(m->empty());
  // The build has to leave no tile dirty, or the subcases below would see rebuilds that their own
  // cuts did not cause.
  for (int t = 0; t < 9; ++t) CHECK_FALSE(g.TakeTileDirty(t));

  SUBCASE("no cuts: nothing rebuilt") {
    g.GetTileMeshes(second, 0);
    for (int t = 0; t < 9; ++t) CHECK(second[t] == first[t]);
  }
  SUBCASE("a cut inside one tile rebuilds that tile alone; old meshes stay valid") {
    const size_t before = first[4]->size();
    CHECK(g.ApplyTool(endmill(Point(37, 37, -2), 1), -1));  // cells 360..380: tile 4
    g.GetTileMeshes(second, 0);
    for (int t = 0; t < 9; ++t) CHECK((second[t] == first[t]) == (t != 4));
    // A rebuild makes a new mesh and leaves the old one as it was, so a holder of the earlier
    // pointer can go on using it.
    CHECK(first[4]->size() == before);
    CHECK(second[4]->size() > before);
  }
  SUBCASE("a seam sample marks only the tile that owns the cell") {
    // Cell 250 is the first one tile 1 owns, though the bounds of tile 0 also take in that sample.
    g.CutCell(250, 10, -1);
    g.GetTileMeshes(second, 0);
    CHECK(second[0] == first[0]);
    CHECK(second[1] != first[1]);
  }
  SUBCASE("forced update rebuilds all; the merged mesh is the tiles in order") {
    g.UpdateDirtyTiles(0, true);
    g.GetTileMeshes(second, 0);
    size_t total = 0;
    for (int t = 0; t < 9; ++t) {
      CHECK(second[t] != first[t]);
      total += second[t]->size();
    }
    // Starts with three stray triangles to show that the merge replaces the contents instead of
    // appending.
    std::vector<tri> merged(3);
    CHECK(g.GetMergedTileMesh(merged, 0) == 9);
    REQUIRE(merged.size() == total);
    CHECK(merged.front().p[0] == second[0]->front().p[0]);
    CHECK(merged.back().p[2] == second[8]->back().p[2]);
  }
}

TEST_CASE("reduced mesh of the whole grid") {
  SUBCASE("untouched stock: its box, and the count on the standard output") {
    CCutsimGrid g(256, 256, 0.1, 2, -3, Point(-5, 4, 0));
    std::vector<tri> mesh;
    const std::string text = captureStdout([&] { g.Render(mesh); });
    CHECK(text == "Render " + std::to_string(mesh.size()) + " triangles\n");
    const MeshStats s = stats(mesh, 2);
    CHECK(s.min == Point(-5, 4, -3));
    CHECK(s.max == Point(-5 + 25.5, 4 + 25.5, 2));
    // Two triangles for each of the 255 x 255 quads would be 130050, so flat stock comes out at
    // about a quarter of that.
    CHECK(s.top == 32768);
    CHECK(s.topArea == doctest::Approx(25.5 * 25.5));
    CHECK(s.wallArea == doctest::Approx(4 * 25.5 * 5));
    CHECK(s.other == 0);
  }
  SUBCASE("through the simulation state: nothing new, nothing built unless forced") {
    CCutsim sim;
    REQUIRE(sim.Init(256, 256, 0.1, 0, -3, Point(0, 0, 0)));
    std::vector<tri> mesh;
    captureStdout([&] { CHECK(sim.Render(mesh, false)); });
    const size_t n = mesh.size();
    CHECK(n > 0);
    // Nothing was cut since the last call, so the call returns false and the mesh keeps its
    // triangles.
    captureStdout([&] { CHECK_FALSE(sim.Render(mesh, false)); });
    CHECK(mesh.size() == n);
    sim.SetTool(makeEndTool(2, 5));
    CHECK(sim.CutPoint(Point(12, 12, -1), -1));
    CHECK(sim.IsDirty());
    std::vector<tri> cut;
    captureStdout([&] { CHECK(sim.Render(cut, false)); });
    CHECK(cut.size() > n);  // refined around the pocket
    CHECK_FALSE(sim.IsDirty());

    // The single triangle is a marker: an unforced call with nothing new must leave it there, the
    // forced one then replaces it.
    std::vector<tri> full{tri()};
    CHECK_FALSE(sim.TriangulateAll(full, 0, false));
    CHECK(full.size() == 1);
    CHECK(sim.TriangulateAll(full, 0, true));
    CHECK(stats(full, 0).min.z == -3);
    std::vector<tri_mesh_ptr> tiles;
    CHECK(sim.GetTileMeshes(tiles, 0, 0));
    // 256 cells need two tiles of 250 per axis, so 2 x 2.
    CHECK(tiles.size() == 4);
  }
}
