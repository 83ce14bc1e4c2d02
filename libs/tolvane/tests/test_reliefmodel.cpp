/*
 * Pins down the relief model: its extents, transforms, copying, normals, interpolated heights,
 * display JSON and the geometry it hands to machining code. Cells hold heights relative to the
 * origin's z, while GetZ and the extents add that z back, and many expected numbers rest on this.
 * Lattice points sit at the origin plus index times dx or dy, so the last one is count - 1 steps
 * away. The helpers build a small relief with known corners and compare extents exactly.
 */
#include <doctest/doctest.h>

#include <cstring>

#include "ReliefTestUtil.h"
#include "camlib/HeightmapGeometry.h"
#include "camlib/clGeometry.h"
#include "tolvane/ReliefModel.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/progress.h"

using relief_test::makeRelief;

namespace {

// Heights 0, 1, 2, 3 row by row, origin (10, 20, 5), dx 0.5, dy 2.
std::shared_ptr<tvReliefModel> smallRelief() {
  // dx and dy differ so that swapped axes show up in the extents: x ends at 10 + 0.5 and y at 20 +
  // 2.
  return makeRelief(2, 2, 0.5, 2, Point(10, 20, 5), [](int x, int y) { return x + 2 * y; });
}

void checkExtents(tvReliefModel& r, const Point& lo, const Point& hi) {
  Point a, b;
  REQUIRE(r.GetExtents(a, b));
  CHECK(a.IsExactlyEqual(lo));
  CHECK(b.IsExactlyEqual(hi));
}

// Catches only a thrown const char*; an exception of another type passes on to doctest. The
// pointer is used after the handler has ended, so the text must outlive the throw, as a string
// literal does. When nothing is thrown the result is an empty string, which strcmp can still take.
const char* thrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

}  // namespace

TEST_CASE("a default relief") {
  tvReliefModel r;
  CHECK(r.GetWidth() == 100);
  CHECK(r.GetHeight() == 100);
  CHECK(r.GetDx() == 0.01);
  CHECK(r.GetDy() == 0.01);
  CHECK(r.GetOrigin().IsExactlyEqual(Point(0, 0, 0)));
  CHECK(r.GetImage().width == 100);
  CHECK(r.GetImage().rgb.size() == 30000);
  CHECK_FALSE(r.IsEmpty());
  CHECK_FALSE(r.IsPolygonal());
  CHECK_FALSE(r.Is2D());
  // 100 points span 99 steps, so the far corner is at 99 * 0.01 = 0.99 and not at 1.
  checkExtents(r, Point(0, 0, 0), Point(0.99, 0.99, 0));
}

TEST_CASE("relief extents follow every change") {
  auto r = smallRelief();
  checkExtents(*r, Point(10, 20, 5), Point(10.5, 22, 8));
  CHECK(r->GetBoundingBox(false).GetMax().IsExactlyEqual(Point(10.5, 22, 8)));

  SUBCASE("translate recomputes although the heights did not change") {
    // Only the origin moves here, so extents cached against the heights alone would be stale.
    REQUIRE(r->Translate(Point(1, 0, 0)));
    checkExtents(*r, Point(11, 20, 5), Point(11.5, 22, 8));
  }
  SUBCASE("scale keeps the centre") {
    // The box has the centre (10.25, 21, 6.5) and the size (0.5, 2, 3). Doubling it about that
    // centre gives the size (1, 4, 6), which takes a new origin as well as new cell sizes.
    REQUIRE(r->Scale(2, 2, 2));
    Point a, b;
    REQUIRE(r->GetExtents(a, b));
    CHECK(((a + b) / 2) == Point(10.25, 21, 6.5));
    CHECK((b - a) == Point(1, 4, 6));
    CHECK(r->GetDx() == 1.0);
    CHECK(r->GetDy() == 4.0);
  }
  SUBCASE("a transform moves the origin, backwards when not forward") {
    RigidTransform t;
    t.SetTranslation(Point(1, 2, 3));
    // False applies the inverse, here a subtraction: (10, 20, 5) - (1, 2, 3) = (9, 18, 2). The
    // transformed box below subtracts once more from the moved relief and gets (8, 16, -1).
    r->Transform(t, false);
    CHECK(r->GetOrigin().IsExactlyEqual(Point(9, 18, 2)));
    checkExtents(*r, Point(9, 18, 2), Point(9.5, 20, 5));
    CHECK(r->GetTransformedBoundingBox(t, false).GetMin().IsExactlyEqual(Point(8, 16, -1)));
  }
  SUBCASE("a rotation is refused before anything changes") {
    RigidTransform t;
    t.SetRotation(Point(0, 0, 1), 0.5);
    // Taken before the refused call, so that a change made ahead of the throw would show.
    const int count = r->GetChangeCount().GetCount();
    CHECK_THROWS_WITH_AS(r->Transform(t, true), "tvReliefModel::Transform - only translations allowed",
                         tv::Exception);
    CHECK(r->GetChangeCount().GetCount() == count);
    // The axis rotations throw plain text, which a handler for tv::Exception does not catch, hence
    // the helper.
    CHECK(std::strcmp(thrownText([&] { r->RotateX(Point(), 90); }),
                      "tvReliefModel::RotateX() : Cannot rotate a bitmap geometry") == 0);
    CHECK(std::strcmp(thrownText([&] { r->RotateY(Point(), 90); }),
                      "tvReliefModel::RotateY() : Cannot rotate a bitmap geometry") == 0);
    CHECK(std::strcmp(thrownText([&] { r->RotateZ(Point(), 90); }),
                      "tvReliefModel::RotateZ() : Cannot rotate a bitmap geometry") == 0);
  }
  SUBCASE("a grid of another size is refused") {
    // A 3 x 2 grid does not fit the 2 x 2 relief, so SetGrid returns false and the old pointer
    // stays.
    auto other = std::make_shared<ReliefGrid>(3, 2, 0.0f);
    const auto before = r->GetGrid();
    CHECK_FALSE(r->SetGrid(other));
    CHECK(r->GetGrid() == before);
  }
}

TEST_CASE("a relief copy is deep and new") {
  auto r = smallRelief();
  auto copy = std::dynamic_pointer_cast<tvReliefModel>(r->Clone());
  REQUIRE(copy);
  CHECK(copy->GetId() != r->GetId());
  CHECK(copy->GetGrid() != r->GetGrid());
  CHECK(copy->GetGrid()->GetCells() == r->GetGrid()->GetCells());
  // SetZ takes a height above the origin while GetZ returns the absolute z, so 7 reads back as 5 +
  // 7 = 12. The copy's lowest height is now 1, which lifts its lower extent to 5 + 1 = 6.
  copy->SetZ(0, 0, 7);
  CHECK(r->GetZ(0, 0) == 5);
  CHECK(copy->GetZ(0, 0) == 12);
  checkExtents(*copy, Point(10, 20, 6), Point(10.5, 22, 12));
}

TEST_CASE("relief normals and interpolated heights") {
  const double k = 0.5, dx = 2, dy = 3;
  auto r = makeRelief(4, 4, dx, dy, Point(), [k](int, int y) { return k * y; });
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) {
      // Neighbouring points give the edges (dx, 0, 0) and (0, dy, k), whose cross product is (0,
      // -k * dx, dx * dy). The length of the normal is left open: f recovers the factor from z,
      // and x and y are checked against it.
      const Point n = r->GetNormal(x, y);
      const double f = n.z / (dx * dy);
      CHECK(f > 0);
      CHECK(n.x == doctest::Approx(0));
      CHECK(n.y == doctest::Approx(f * -k * dx));
    }
  auto row = makeRelief(3, 1, 1, 1, Point(), [](int x, int) { return x; });
  // A single row has no neighbour in y to span a surface with, so the result is the zero vector,
  // which a caller cannot normalise.
  CHECK(row->GetNormal(1, 0).IsExactlyEqual(Point(0, 0, 0)));

  double z = 0;
  // y = 4.5 is 1.5 rows of 3, halfway between the heights 0.5 and 1, hence 0.75.
  REQUIRE(r->GetHeightAt(1, 4.5, z));
  CHECK(z == doctest::Approx(0.75));
  CHECK(r->GetHeightAt(6, 9, z));  // the last lattice point
  CHECK(z == doctest::Approx(1.5));
  // The lattice covers x from 0 to 3 * 2 = 6; outside it there is no extrapolation, the call
  // returns false.
  CHECK_FALSE(r->GetHeightAt(-0.1, 0, z));
  CHECK_FALSE(r->GetHeightAt(6.1, 0, z));
}

TEST_CASE("relief display description") {
  auto r = makeRelief(3, 2, 1, 1, Point(1, 0, 0), [](int x, int y) { return x * y; });
  const json_value v = r->ToJson(2.0);
  std::string type;
  CHECK((v.Find("type").GetString(type) && type == "relief"));
  CHECK(v.Find("points").Size() == 6);
  CHECK(v.Find("normals").Size() == 3);
  Point p;
  REQUIRE(pointFromJson(v.Find("points").At(5), p));
  // Point 5 is cell (2, 1) with x = 1 + 2 = 3, y = 1 and z = 2 * 1 = 2, all multiplied by the
  // argument 2.0.
  CHECK(p.IsExactlyEqual(Point(6, 2, 4)));
  REQUIRE(pointFromJson(v.Find("normals").At(2), p));
  CHECK(p.IsExactlyEqual(Point(0, 0, 1)));
  REQUIRE(pointFromJson(v.Find("normals").At(0), p));
  CHECK(p.Length() == doctest::Approx(1));
  CHECK(v.Find("model").IsArray());
  CHECK(v.Find("edges").IsArray());
  CHECK(v.Find("check_surfaces").IsArray());
}

TEST_CASE("relief drop-cutter geometry: facets below 300 pixels a side, points above") {
  SUBCASE("triangles") {
    auto r = makeRelief(299, 3, 0.1, 0.1, Point(), [](int x, int y) { return (x + y) % 3; });
    auto set = r->BuildCLGeometry(3, 0, 0.01, std::make_shared<tv::progress>());
    REQUIRE(set);
    CHECK(set->IsBuilt());
    CHECK_FALSE(set->IsPolygonal());
    // 299 x 3 points enclose 298 * 2 squares, and a square is split into two triangles.
    CHECK(set->GetTriangles().size() == 2u * 298 * 2);
  }
  SUBCASE("points") {
    auto r = makeRelief(300, 300, 0.1, 0.1, Point(), [](int x, int y) { return (x * y) % 5; });
    auto set = r->BuildCLGeometry(3, 0, 0.01, nullptr);
    REQUIRE(set);
    CHECK(set->GetPoints().size() == 90000u);
    CHECK(set->GetTriangles().empty());
  }
  SUBCASE("the machinable form has the relief's cells") {
    auto r = smallRelief();
    auto map = std::dynamic_pointer_cast<heightmap_geometry>(r->GetCAMGeometry());
    REQUIRE(map);
    CHECK(map->GetWidth() == 2);
    // The heightmap reports absolute positions, so the origin has to be carried over with the
    // heights; this corner is (10.5, 22, 8).
    CHECK(map->GetPosition(1, 1).IsExactlyEqual(r->GetPoint(1, 1)));
  }
}
