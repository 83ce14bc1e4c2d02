/*
 * Tests a grid of heights from its cells up to the model that cutters are dropped on. Heights are
 * stored relative to the origin's Z, so positions and bounds add it and a translation has only the
 * origin to move. Archives must come back exactly or leave the grid untouched. The drop-cutter
 * part checks when a grid is turned into triangles, when into points, and when a large grid needs
 * both.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camlib/HeightmapGeometry.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/binaryfile.h"
#include "tv/json.h"
#include "tv/progress.h"

namespace {

// A grid filled from a height function of the cell indices.
template <class F>
heightmap_geometry makeGrid(int w, int h, double dx, double dy, const Point& origin, F f) {
  heightmap_geometry g(w, h, dx, dy, origin);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.SetHeight(x, y, f(x, y));
  return g;
}

// Scales the expected vector to unit length, so callers can write a normal straight from the
// slopes as (-slope in X, -slope in Y, 1).
void checkUnit(const Point& n, const Point& want) {
  Point w = want;
  w.MakeUnit();
  CHECK(n.x == doctest::Approx(w.x));
  CHECK(n.y == doctest::Approx(w.y));
  CHECK(n.z == doctest::Approx(w.z));
}

}  // namespace

TEST_CASE("heightmap cells, positions and normals") {
  heightmap_geometry g = makeGrid(5, 4, 2.0, 0.5, Point(10, 20, 1), [](int x, int) { return 0.5 * x; });
  // X is 10 + 3 * 2 = 16, Y is 20 + 2 * 0.5 = 21, and Z is the origin's 1 plus the stored 1.5.
  CHECK(g.GetPosition(3, 2) == Point(16, 21, 2.5));
  CHECK_THROWS_WITH_AS(g.SetHeight(5, 0, 1), "CZData::SetData- x > Width or < 0", tv::Exception);
  CHECK_THROWS_AS(g.SetHeight(0, -1, 1), tv::Exception);

  Point n;
  // Height rises 0.5 per cell, dx 2: slope 0.25 per millimetre.
  REQUIRE(g.GetNormal(2, 1, n));
  checkUnit(n, Point(-0.25, 0, 1));
  heightmap_geometry gy = makeGrid(4, 4, 1.0, 1.0, Point(), [](int, int y) { return 0.5 * y; });
  REQUIRE(gy.GetNormal(1, 2, n));
  checkUnit(n, Point(0, -0.5, 1));

  // A corner uses its one complete quadrant.
  heightmap_geometry bumpy = makeGrid(3, 3, 1.0, 1.0, Point(), [](int x, int y) { return x * x + 2 * y; });
  // The squared term bends the surface, so the one-sided differences tell the corners apart: 1 - 0
  // = 1 at x 0, but 4 - 1 = 3 at x 2.
  REQUIRE(bumpy.GetNormal(0, 0, n));
  checkUnit(n, Point(-1, -2, 1));  // right +1, up +2
  REQUIRE(bumpy.GetNormal(2, 2, n));
  checkUnit(n, Point(-3, -2, 1));  // left -3, down -2

  heightmap_geometry one(1, 1, 1, 1, Point());
  CHECK_FALSE(one.GetNormal(0, 0, n));
  // The vector still held the previous normal, so zero here shows that a failed call clears it.
  CHECK(n == Point(0, 0, 0));
}

TEST_CASE("heightmap bounds, outline and description") {
  heightmap_geometry g = makeGrid(6, 5, 1.0, 2.0, Point(-3, 4, 10), [](int x, int y) {
    return (x >= 2 && x <= 3 && y >= 1 && y <= 3) ? 5.0 : 1.0;
  });
  const Box3 box = g.GetBoundingBox(false);
  CHECK(box.GetMin() == Point(-3, 4, 11));
  // The box counts a full cell for every sample: X ends at -3 + 6 * 1 = 3 and Y at 4 + 5 * 2 = 14,
  // one spacing beyond the last sample. Z is 10 + 5 = 15.
  CHECK(box.GetMax() == Point(3, 14, 15));
  const json_value json = g.ToJson();
  std::string type;
  CHECK(json.Find("TYPE").GetString(type));
  CHECK(type == "heightmap");
  double maxY = 0;
  CHECK(json.Find("BOUNDS").Find("max").Find("y").GetDouble(maxY, false));
  CHECK(maxY == doctest::Approx(14));

  CHECK(g.GetOutline(10.5).size() == 1);  // below every cell: around the whole grid
  CHECK(g.GetOutline(16).empty());
  const auto island = g.GetOutline(13);  // the raised block alone
  REQUIRE(island.size() == 1);
  // Rows lie 2 apart: the block's cells stand at x -1..0 and y 6..10, and its
  // outline spans them along Y as along X (not the rows' indices at X's spacing).
  double loX = 1e9, hiX = -1e9, loY = 1e9, hiY = -1e9;
  for (const Point2d& p : island[0].m_points) {
    loX = std::min(loX, p.x), hiX = std::max(hiX, p.x);
    loY = std::min(loY, p.y), hiY = std::max(hiY, p.y);
  }
  CHECK(loX <= -1);
  CHECK(hiX >= 0);
  CHECK(loY <= 6);
  // The one exact bound: the block's last row is 3, so 4 + 3 * 2 = 10. Rows placed at X's spacing
  // would end at 7.
  CHECK(hiY == doctest::Approx(10));

  heightmap_geometry empty(0, 0, 1, 1, Point());
  CHECK_THROWS_AS(empty.GetBoundingBox(false), tv::Exception);
}

TEST_CASE("heightmap archive and transform") {
  heightmap_geometry g = makeGrid(7, 3, 0.25, 0.5, Point(1.5, -2, 0.125),
                                  [](int x, int y) { return std::sin(x * 0.7 + y) * 3.1; });
  tv::archive_buffer_out out;
  REQUIRE(g.Write(out));
  REQUIRE(g.WriteExtra(out));
  const std::string bytes = out.GetBuffer();
  // Five 8-byte values, two 4-byte sizes, 7 * 3 = 21 heights of 4 bytes and 4 bytes more make 136.
  // The damaged archives below rely on this layout: the sizes start at byte 40 and the heights at
  // byte 48.
  CHECK(bytes.size() == 5 * 8 + 2 * 4 + 21 * 4 + 4);

  SUBCASE("round trip restores everything") {
    // Same size but another origin and spacing, so the matches below can only come from the
    // archive.
    heightmap_geometry back(7, 3, 1, 1, Point());
    tv::archive_buffer_in in(bytes);
    REQUIRE(back.Read(in));
    CHECK(back.ReadExtra(in));
    CHECK(back.GetOrigin().IsExactlyEqual(g.GetOrigin()));
    CHECK(back.GetDx() == 0.25);
    CHECK(back.GetDy() == 0.5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) CHECK(back.GetStoredHeight(x, y) == g.GetStoredHeight(x, y));
    // A grid of another size takes the stored size.
    heightmap_geometry other(2, 2, 1, 1, Point());
    tv::archive_buffer_in again(bytes);
    REQUIRE(other.Read(again));
    CHECK(other.GetWidth() == 7);
    CHECK(other.GetHeight() == 3);
  }

  SUBCASE("damaged archives change nothing") {
    std::string corrupt = bytes;
    corrupt[60] ^= 0x10;  // inside the heights
    // Byte 70 falls within the heights, so the header is whole but the data runs out.
    std::string truncated = bytes.substr(0, 70);
    std::string hugeSize = bytes;
    const int32_t big = 1 << 30;
    // Overwrites the first stored size with 2 to the power 30, far more than the archive holds.
    std::memcpy(&hugeSize[40], &big, 4);
    for (const std::string& data : {corrupt, truncated, hugeSize, std::string("xyz")}) {
      // The origin, size and height differ from the archive's, so a Read that stored any of them
      // before failing would show up below.
      heightmap_geometry back(2, 2, 1, 1, Point(9, 9, 9));
      back.SetHeight(1, 1, 4);
      tv::archive_buffer_in in(data);
      CHECK_FALSE(back.Read(in));
      CHECK(back.GetOrigin() == Point(9, 9, 9));
      CHECK(back.GetWidth() == 2);
      CHECK(back.GetStoredHeight(1, 1) == 4.0f);
    }
  }

  SUBCASE("translations only") {
    RigidTransform t;
    t.SetIdentity();
    t.SetTranslation(Point(1, 2, 3));
    g.Transform(t, true);
    // The origin (1.5, -2, 0.125) plus (1, 2, 3). Passing false afterwards subtracts the same
    // offset and restores it.
    CHECK(g.GetOrigin() == Point(2.5, 0, 3.125));
    g.Transform(t, false);
    CHECK(g.GetOrigin() == Point(1.5, -2, 0.125));
    RigidTransform r;
    r.SetIdentity();
    r.SetRotation(Point(0, 0, 1), 0.1);
    CHECK_THROWS_WITH_AS(g.Transform(r, true), "heightmap_geometry::Transform - only translations allowed",
                         tv::Exception);
    // The rotation is rejected before anything is changed.
    CHECK(g.GetOrigin() == Point(1.5, -2, 0.125));
    auto copy = std::dynamic_pointer_cast<heightmap_geometry>(g.Clone());
    REQUIRE(copy.get() != nullptr);
    // Writing to the clone must not reach the original, so each needs its own heights.
    copy->SetHeight(0, 0, 99);
    CHECK(g.GetStoredHeight(0, 0) != 99.0f);
  }
}

TEST_CASE("heightmap drop-cutter geometry") {
  SUBCASE("facets for small grids, points for large ones") {
    // Each square between four samples gives two triangles, 2 * (w - 1) * (h - 1) in all, so a
    // grid one sample wide has none. The last two cases straddle the switch: 89700 samples still
    // give facets, 90000 give points.
    struct Case {
      int w, h;
      size_t triangles, points;
    } cases[] = {{2, 2, 2, 0}, {1, 5, 0, 0}, {300, 299, 2 * 299 * 298, 0}, {300, 300, 0, 90000}};
    for (const Case& c : cases) {
      CAPTURE(c.w);
      CAPTURE(c.h);
      heightmap_geometry g = makeGrid(c.w, c.h, 0.1, 0.1, Point(), [](int x, int y) { return 0.01 * (x + y); });
      auto target = g.BuildCLGeometry(3, 0, 0.001, std::make_shared<tv::progress>());
      REQUIRE(target.get() != nullptr);
      CHECK(target->IsBuilt());
      CHECK(target->GetTriangles().size() == c.triangles);
      // Cases that expect facets leave the number of points unchecked.
      if (c.points) CHECK(target->GetPoints().size() == c.points);
    }
  }

  SUBCASE("on large grids the cutters decide where the points hold them") {
    // The full set of facets for 300 x 300 samples, 178802. A large grid gets either this many or
    // none; its 90000 points are there in both cases.
    const size_t all = 2 * 299 * 299;
    const drop_cutter flat(1.5875, 1.5875, 0, 12, 1.5875, 0);
    const drop_cutter ball(1.5875, 1.5875, 1.5875, 12, 1.5875, 0);
    const drop_cutter vee(3, 0.0125, 0, 2.9875, 3, 0);  // 90 degrees, 0.025 mm tip
    // Whether points are enough depends on slope and cutter together. The flat needs no facets on
    // level ground but does at 45 degrees, while the ball manages without in both. The V's 0.025
    // mm tip fits between samples 0.1 mm apart. One cutter that needs facets brings them in for
    // the whole list.
    struct Case {
      const char* name;
      double slope;
      std::vector<drop_cutter> cutters;
      size_t triangles;
    } cases[] = {
        {"level, no cutter", 0, {}, 0},      {"level, flat", 0, {flat}, 0},
        {"level, ball", 0, {ball}, 0},       {"level, V", 0, {vee}, all},
        {"45 degrees, flat", 1, {flat}, all}, {"45 degrees, ball", 1, {ball}, 0},
        {"45 degrees, ball and flat", 1, {ball, flat}, all},
    };
    for (const Case& c : cases) {
      CAPTURE(std::string(c.name));
      // The height grows by the slope times the 0.1 spacing, so a slope of 1 is 45 degrees.
      heightmap_geometry g = makeGrid(300, 300, 0.1, 0.1, Point(), [&](int x, int) { return c.slope * 0.1 * x; });
      auto target = g.BuildCLGeometryForCutters(c.cutters, 3.175, 0, 0.025, std::make_shared<tv::progress>());
      REQUIRE(target.get() != nullptr);
      CHECK(target->GetPoints().size() == 90000);
      CHECK(target->GetTriangles().size() == c.triangles);
    }
  }

  SUBCASE("a ball rests on the relief") {
    heightmap_geometry g = makeGrid(20, 20, 1.0, 1.0, Point(0, 0, 1), [](int, int) { return 2.0; });
    auto node = std::make_shared<tv::progress>();
    auto target = g.BuildCLGeometry(6, 0, 0.001, node);
    REQUIRE(target.get() != nullptr);
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    const drop_cutter ball(3, 3, 3, 20, 3, 0);
    tv::cl_point p(9.5f, 9.5f, -10.0f);
    CHECK(target->DropCutter(p, ball, 0));
    // The origin's 1 plus the height 2. The result is the height of the ball's tip; its centre
    // would be at 6. The drop starts below the surface, at -10, and returns true because the point
    // was raised.
    CHECK(p.z == doctest::Approx(3.0));
  }

  SUBCASE("cancelled builds give nothing") {
    heightmap_geometry g = makeGrid(20, 20, 1.0, 1.0, Point(), [](int, int) { return 0.0; });
    auto node = std::make_shared<tv::progress>();
    node->Cancel();
    // A cancelled build returns a null pointer and does not throw, so callers have to test the
    // result before using it.
    CHECK(g.BuildCLGeometry(6, 0, 0.001, node).get() == nullptr);
  }
}
