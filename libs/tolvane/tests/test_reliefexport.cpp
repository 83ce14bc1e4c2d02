/*
 * Small height grids are written as STL, DXF or PNG into a temporary directory, read back, and
 * compared by triangle counts, extents, normals or pixels. makeRelief takes columns, rows, the
 * spacing in x and y, an origin whose z is added to each height, and a height function; the
 * expected numbers follow from these. Other cases force a failure or a cancel and expect the save
 * call to return false.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefModel.h"

using relief_test::makeRelief;
using relief_test::readBytes;
using relief_test::readStl;
using relief_test::ScriptedBar;
using relief_test::StlTriangle;
using relief_test::TempDir;

namespace {

size_t countOf(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Starts inside out, so that the first corner sets both ends. Without triangles lo stays above hi.
struct Bounds {
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
};

Bounds boundsOf(const std::vector<StlTriangle>& triangles) {
  Bounds b;
  for (const auto& t : triangles)
    for (const auto& c : t.corner)
      for (int i = 0; i < 3; ++i) {
        b.lo[i] = std::min(b.lo[i], c[i]);
        b.hi[i] = std::max(b.hi[i], c[i]);
      }
  return b;
}

}  // namespace

TEST_CASE("relief surface export: two triangles per cell") {
  TempDir dir;
  auto r = makeRelief(3, 2, 0.5, 2, Point(10, 20, 1), [](int x, int y) { return x + y; });
  std::vector<StlTriangle> triangles;
  REQUIRE(r->SaveSurface(dir.file("s.stl")));
  REQUIRE(readStl(dir.file("s.stl"), triangles));
  CHECK(triangles.size() == 4);
  // Columns stand at 10, 10.5 and 11, rows at 20 and 22, and the top is 1 + (2 + 1) = 4; two cells
  // give the four triangles.
  const Bounds b = boundsOf(triangles);
  CHECK(b.lo[0] == 10.0f);
  CHECK(b.hi[0] == 11.0f);
  CHECK(b.hi[1] == 22.0f);
  CHECK(b.hi[2] == 4.0f);
  for (const auto& t : triangles) CHECK(t.normal[2] > 0);

  REQUIRE(r->SaveSurface(dir.file("s.DXF")));
  CHECK(countOf(readBytes(dir.file("s.DXF")), "3DFACE") == 4);

  // One column has no cells: the export still succeeds, and its file holds no triangle.
  auto strip = makeRelief(1, 5, 1, 1, Point(), [](int, int y) { return y; });
  REQUIRE(strip->SaveSurface(dir.file("strip.stl")));
  REQUIRE(readStl(dir.file("strip.stl"), triangles));
  CHECK(triangles.empty());
}

TEST_CASE("relief export refuses other extensions and reports failed files") {
  TempDir dir;
  auto r = makeRelief(3, 3, 1, 1, Point(), [](int x, int) { return x; });
  CHECK_FALSE(r->SaveSurface(dir.file("s.obj")));
  CHECK_FALSE(r->SaveSolid(dir.file("s.obj")));
  CHECK_FALSE(std::filesystem::exists(dir.file("s.obj")));
  CHECK_FALSE(r->SaveSurface(dir.file("missing/s.stl")));
  CHECK_FALSE(r->SaveSolid(dir.file("missing/s.stl")));
  // Every write into /dev/full fails: the export must not report success.
  std::filesystem::create_symlink("/dev/full", dir.file("full.stl"));
  // Opening the device works, and a short write may sit in a buffer until the flush or close, so a
  // failure there has to count too.
  CHECK_FALSE(r->SaveSurface(dir.file("full.stl")));
  CHECK_FALSE(r->SaveSolid(dir.file("full.stl")));
  std::filesystem::create_symlink("/dev/full", dir.file("full.png"));
  CHECK_FALSE(r->SaveBitmap(dir.file("full.png")));
}

TEST_CASE("relief solid export") {
  TempDir dir;
  std::vector<StlTriangle> triangles;

  SUBCASE("a flat relief keeps only its corners") {
    // Height 0 on an origin at z = 2 puts the top at 2 and the back at 1.9. The other grid points
    // lie in the plane of the corners and add no triangles.
    auto r = makeRelief(6, 4, 1, 1, Point(0, 0, 2), [](int, int) { return 0; });
    ScriptedBar bar;
    REQUIRE(r->SaveSolid(dir.file("flat.STL"), &bar));
    REQUIRE(readStl(dir.file("flat.STL"), triangles));
    // 2 front, 2 back, 2 per wall edge.
    CHECK(triangles.size() == 12);
    const Bounds b = boundsOf(triangles);
    // The walls run from z = 0 down to the back plate, 0.1 below the lowest point.
    CHECK(b.lo[2] == 0.0f);
    CHECK(b.hi[2] == 2.0f);
    CHECK(bar.ranges == std::vector<std::wstring>{L"Analyzing Relief", L"Triangulating Front",
                                                  L"Triangulating Back", L"Writing Front",
                                                  L"Writing back", L"Writing back"});
    // The back faces down.
    size_t down = 0;
    for (const auto& t : triangles)
      if (t.normal[2] < -0.99f) {
        ++down;
        for (const auto& c : t.corner) CHECK(c[2] == doctest::Approx(1.9));
      }
    CHECK(down == 2);
    // The top faces up and every wall faces away from the middle.
    for (const auto& t : triangles) {
      // The grid spans 0 to 5 and 0 to 3, so its middle is 2.5, 1.5. A positive dot product with
      // the way from there to the triangle's centre means an outward normal.
      const float cx = (t.corner[0][0] + t.corner[1][0] + t.corner[2][0]) / 3 - 2.5f;
      const float cy = (t.corner[0][1] + t.corner[1][1] + t.corner[2][1]) / 3 - 1.5f;
      if (t.corner[0][2] == 2 && t.corner[1][2] == 2 && t.corner[2][2] == 2)
        CHECK(t.normal[2] > 0.99f);
      else if (std::fabs(t.normal[2]) < 0.01f)
        CHECK(t.normal[0] * cx + t.normal[1] * cy > 0);
    }
  }
  SUBCASE("a plane sloping along x keeps its bottom and top rows") {
    const int w = 5;
    // With w = 5 the solid has 8 front, 8 back and 20 wall triangles, 36 in all; the two middle
    // rows lie in the plane and add none.
    auto r = makeRelief(w, 4, 1, 1, Point(), [](int x, int) { return 1 + 0.5 * x; });
    REQUIRE(r->SaveSolid(dir.file("slope.stl")));
    REQUIRE(readStl(dir.file("slope.stl"), triangles));
    // Front and back: two rows of w points, 2 (w - 1) triangles each; the
    // back's outline has 2 w edges of two triangles each.
    CHECK(triangles.size() == size_t(2 * (w - 1) + 2 * (w - 1) + 2 * 2 * w));
  }
  SUBCASE("rows are spaced by dy") {
    auto r = makeRelief(3, 3, 0.5, 1, Point(7, 7, 0), [](int x, int y) { return 1 + x * y; });
    REQUIRE(r->SaveSolid(dir.file("cells.stl")));
    REQUIRE(readStl(dir.file("cells.stl"), triangles));
    const Bounds b = boundsOf(triangles);
    // The solid starts at 0 although the origin is at 7, 7, unlike the surface export, which keeps
    // the origin's x and y.
    CHECK(b.lo[0] == 0.0f);
    CHECK(b.hi[0] == 1.0f);
    CHECK(b.hi[1] == 2.0f);
  }
  SUBCASE("a back plate at z = 0 writes zero normals instead of failing") {
    // The lowest point, 0.1, less the plate's 0.1 puts the back at z = 0, where the walls start
    // too: without height their triangles have no area, and so no direction for a normal.
    auto r = makeRelief(3, 3, 1, 1, Point(0, 0, 0.1), [](int x, int y) { return x * y; });
    REQUIRE(r->SaveSolid(dir.file("zero.stl")));
    REQUIRE(readStl(dir.file("zero.stl"), triangles));
    CHECK(std::any_of(triangles.begin(), triangles.end(), [](const StlTriangle& t) {
      return t.normal[0] == 0 && t.normal[1] == 0 && t.normal[2] == 0;
    }));
  }
  SUBCASE("a cancelled analysis writes nothing") {
    auto r = makeRelief(4, 4, 1, 1, Point(), [](int x, int) { return x * x; });
    ScriptedBar bar;
    // Cancel comes while the grid is analysed, before the output file is created, so no partial
    // file is left.
    bar.cancelAt = 2;
    CHECK_FALSE(r->SaveSolid(dir.file("cancel.stl"), &bar));
    CHECK_FALSE(std::filesystem::exists(dir.file("cancel.stl")));
  }
}

TEST_CASE("relief bitmap export") {
  TempDir dir;
  ReliefImage image;
  SUBCASE("flat is black") {
    // Grey is relative to the lowest point, so neither the height 2 nor the origin's 3 shows, and
    // an empty height range must still give a picture.
    auto r = makeRelief(4, 3, 1, 1, Point(0, 0, 3), [](int, int) { return 2; });
    REQUIRE(r->SaveBitmap(dir.file("flat.png")));
    REQUIRE(readReliefImage(dir.file("flat.png"), image));
    CHECK(image.width == 4);
    CHECK(image.height == 3);
    CHECK(std::all_of(image.rgb.begin(), image.rgb.end(), [](uint8_t v) { return v == 0; }));
  }
  SUBCASE("heights map to grey, row 0 at the bottom") {
    // Grid row 0 holds heights 0 and 1, row 1 holds 2 and 3. Scaled from 0..3 to 0..255, one unit
    // of height is 85 grey levels.
    auto r = makeRelief(2, 2, 1, 1, Point(), [](int x, int y) { return x + 2 * y; });
    REQUIRE(r->SaveBitmap(dir.file("grey.png")));
    REQUIRE(readReliefImage(dir.file("grey.png"), image));
    // Top row of the picture is grid row 1: heights 2, 3.
    CHECK(image.Pixel(0, 0)[0] == 170);
    CHECK(image.Pixel(1, 0)[0] == 255);
    CHECK(image.Pixel(0, 1)[0] == 0);
    CHECK(image.Pixel(1, 1)[0] == 85);
    CHECK(image.Pixel(1, 1)[1] == 85);
  }
  auto r = makeRelief(2, 2, 1, 1, Point(), [](int x, int) { return x; });
  CHECK_FALSE(r->SaveBitmap(dir.file("missing/x.png")));
}
