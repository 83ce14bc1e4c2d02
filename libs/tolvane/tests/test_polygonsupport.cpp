/*
 * Tests a support tab: how it gets its two ends, how the bar between them is meshed, and how it is
 * moved and stored. Ends come either from SetEnds, which makes the tab fixed, or from a reference
 * on the stock's side, from which Build runs along X or Y until it meets the part. A separate
 * function works out level ends that stop inside the part. The finished bar has 120 triangles in
 * groups of three, two side faces and one cap face.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <vector>

#include "TestMeshes.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolygonSupport.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/json.h"

namespace {

using testmeshes::boxFaces;

bool near(const Point& a, const Point& b, double tol = 1e-5) { return a.Distance(b) <= tol; }

}  // namespace

TEST_CASE("a fixed support builds a capped elliptical bar between its ends") {
  PolygonSupport support;
  support.SetEnds(Point(10, 0, 5), Point(0, 0, 5));
  support.SetSize(2, 1);
  CPolygonModel2 model;
  REQUIRE(support.Build(model, Box3()));
  REQUIRE(support.IsFixed());
  const std::vector<CFace2>& t = support.GetTriangles();
  REQUIRE(t.size() == 120);

  for (const CFace2& f : t)
    for (int k = 0; k < 3; ++k) {
      const Point p(f[k]);
      // The bar has no ring between its ends, so a corner lies at x = 10 or x = 0. Width and
      // height are full sizes: 2 allows y to be 1 off the axis, and 1 allows z to be 0.5 off.
      CHECK((std::fabs(p.x) < 1e-5 || std::fabs(p.x - 10) < 1e-5));
      CHECK(std::fabs(p.y) <= 1 + 1e-5);
      CHECK(p.z >= 4.5 - 1e-5);
      CHECK(p.z <= 5.5 + 1e-5);
    }
  // Ring point 0 at the start, then at the end.
  CHECK(near(Point(t[0].p1), Point(10, 1, 5)));
  CHECK(near(Point(t[0].p2), Point(0, 1, 5)));

  int caps = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Point p1(t[i].p1), p2(t[i].p2), p3(t[i].p3), n(t[i].normal);
    // The third triangle of each group is the cap face, which gives 120 / 3 = 40 of them. They all
    // lie at the start, x = 10, and look away from the bar; the end at x = 0 has none.
    if (i % 3 == 2) {
      ++caps;
      CHECK(std::fabs(p1.x - 10) < 1e-5);
      CHECK(std::fabs(p2.x - 10) < 1e-5);
      CHECK(std::fabs(p3.x - 10) < 1e-5);
      CHECK(near(n, Point(1, 0, 0)));
    } else {
      // Side faces look away from the bar's axis (y = 0, z = 5).
      const Point centroid = (p1 + p2 + p3) / 3;
      // Leaving out x turns the centroid into its offset from the axis, so a positive product
      // means the face looks outward. A face looking along the bar would give zero and fail.
      CHECK(n.Dot(Point(0, centroid.y, centroid.z - 5)) > 0);
    }
  }
  CHECK(caps == 40);

  const Box3 b = support.GetBounds();
  CHECK(near(b.GetMin(), Point(0, -1, 4.5)));
  CHECK(near(b.GetMax(), Point(10, 1, 5.5)));
}

TEST_CASE("a fixed support with both ends equal builds a solid of no length") {
  PolygonSupport support;
  support.SetEnds(Point(3, 4, 5), Point(3, 4, 5));
  CPolygonModel2 model;
  // Equal ends give no direction, yet the build succeeds with the usual number of triangles. The
  // ring gets no spread in x or y, so callers cannot rely on Build to refuse such a tab.
  CHECK(support.Build(model, Box3()));
  CHECK(support.GetTriangles().size() == 120);
  const Box3 b = support.GetBounds();
  CHECK(b.GetSize().x == doctest::Approx(0));
  CHECK(b.GetSize().y == doctest::Approx(0));
}

TEST_CASE("a support placed from a reference runs to the part along its axis") {
  CPolygonModel2 model;
  model.AddObject(makePolygonObject(0, boxFaces(Point(0, 0, 0), Point(10, 10, 10))));
  const Box3 stock(Point(-20, -20, 0), Point(30, 30, 10));

  SUBCASE("along X from the minimum side") {
    PolygonSupport support;
    // The run starts at the stock's minimum x of -20 and ends on the first face of the part, at x
    // = 0. Start and end are filled in by Build.
    support.SetReference(Point(-20, 5, 5), false);
    support.SetSize(2, 1);
    REQUIRE(support.Build(model, stock));
    CHECK(near(support.GetStart(), Point(-20, 5, 5)));
    CHECK(near(support.GetEnd(), Point(0, 5, 5)));
    const Box3 b = support.GetBounds();
    CHECK(b.GetMin().x == doctest::Approx(-20));
    CHECK(b.GetMax().x == doctest::Approx(0));
  }
  SUBCASE("along Y from the maximum side") {
    PolygonSupport support;
    support.SetReference(Point(5, 30, 5), true);
    // With horizontal off the run is along Y, and the true above starts it at the maximum side, so
    // it goes from y = 30 down to the part's face at y = 10.
    support.SetHorizontal(false);
    REQUIRE(support.Build(model, stock));
    CHECK(near(support.GetEnd(), Point(5, 10, 5)));
  }
  SUBCASE("a line that misses the part fails") {
    PolygonSupport support;
    support.SetReference(Point(-20, 15, 5), false);
    // The part ends at y = 10, so a run along X at y = 15 meets nothing, and the tab is left
    // without triangles.
    CHECK_FALSE(support.Build(model, stock));
    CHECK_FALSE(support.HasTriangles());
  }
  SUBCASE("a reference outside the stock box in X or Y fails") {
    for (const Point& ref : {Point(-25, 5, 5), Point(5, 35, 5)}) {
      PolygonSupport support;
      support.SetReference(ref, false);
      // The first point runs along X and the second along Y, so each lies outside the stock box, x
      // = -25 or y = 35, on the axis it runs along.
      support.SetHorizontal(ref.y < 30);
      CHECK_FALSE(support.Build(model, stock));
      CHECK_FALSE(support.HasTriangles());
    }
  }
  SUBCASE("an invalid stock box fails") {
    PolygonSupport support;
    support.SetReference(Point(-20, 5, 5), false);
    // A tab placed by reference needs a valid stock box, unlike a fixed one, which builds with
    // Box3().
    CHECK_FALSE(support.Build(model, Box3()));
  }
}

TEST_CASE("a level support runs at its height into the part, or is refused where the part has no surface") {
  // A box 10 mm wide and 10 high; a plate 1 mm thick beside it; a support
  // object above both, which a support never meets.
  CPolygonModel2 model;
  model.AddObject(makePolygonObject(0, boxFaces(Point(0, 0, -10), Point(10, 10, 0))));
  model.AddObject(makePolygonObject(0, boxFaces(Point(20, 0, -10), Point(21, 10, 0))));
  auto support = makePolygonObject(0, boxFaces(Point(-30, -30, 2), Point(30, 30, 3)));
  support->SetSupport(true);
  model.AddObject(support);
  struct Case {
    Point from, toward;
    // reach is how far the tab goes in behind the surface, but at most half of the part's
    // thickness there. In the box from x = 0 to 10 a reach of 8 stops at 5; in the plate, entered
    // at x = 21 and 1 thick, a reach of 3 stops at 20.5.
    double z, reach;
    bool placed;
    Point end;
  };
  const Case cases[] = {
      // From the left toward a point beyond the box's side: 2 mm in.
      {Point(-20, 5, 7), Point(0, 5, 0), -5, 2, true, Point(2, 5, -5)},
      // A reach beyond the middle of the box stops there.
      {Point(-20, 5, 7), Point(0, 5, 0), -5, 8, true, Point(5, 5, -5)},
      // Into the thin plate from its right: half way through.
      {Point(40, 5, 0), Point(30, 5, 0), -1, 3, true, Point(20.5, 5, -1)},
      // Above the part (the support object alone lies there) and past it.
      {Point(-20, 5, 0), Point(0, 5, 0), 2.5, 2, false, Point()},
      {Point(-20, 15, 0), Point(0, 15, 0), -5, 2, false, Point()},
      // No direction.
      {Point(-20, 5, 0), Point(-20, 5, -3), -5, 2, false, Point()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.from);
    CAPTURE(c.z);
    // Both outputs start at (1, 1, 1), so a refused case can show that it wrote to neither.
    Point start(1, 1, 1), end(1, 1, 1);
    REQUIRE(levelSupportEnds(model, c.from, c.toward, c.z, c.reach, start, end) == c.placed);
    if (!c.placed) {
      CHECK(near(start, Point(1, 1, 1)));
      CHECK(near(end, Point(1, 1, 1)));
      continue;
    }
    // The start takes x and y from the first point and its height from z; the first point's own
    // height, such as 7, plays no part.
    CHECK(near(start, Point(c.from.x, c.from.y, c.z), 1e-9));
    CHECK(near(end, c.end, 1e-9));
  }
}

TEST_CASE("support transforms, bounds and meshes") {
  PolygonSupport support;
  support.SetEnds(Point(10, 0, 5), Point(0, 0, 5));
  support.SetSize(2, 1);
  CPolygonModel2 model;
  REQUIRE(support.Build(model, Box3()));

  RigidTransform shift;
  shift.SetTranslation(Point(1, 2, 3));
  // The bounds are seen through the inverse of the shift, so (0, -1, 4.5) minus (1, 2, 3) gives
  // (-1, -3, 1.5).
  const Box3 seen = support.GetTransformedBounds(shift);
  CHECK(near(seen.GetMin(), Point(-1, -3, 1.5)));

  support.Transform(shift, true);
  CHECK(near(support.GetBounds().GetMin(), Point(1, 1, 7.5)));
  // The flag false applies the inverse, which undoes the move before it. The wider tolerance
  // leaves room for rounding in the two steps.
  support.Transform(shift, false);
  CHECK(near(support.GetBounds().GetMin(), Point(0, -1, 4.5), 1e-4));

  const auto mesh = supportSolidMesh(support);
  REQUIRE(mesh.get() != nullptr);
  // The mesh of a tab is flagged, as the indexed form of a support object is.
  CHECK(mesh->IsFlagged());
  CHECK(mesh->GetTriangleCount() == 120);
}

TEST_CASE("support JSON") {
  SUBCASE("a new support writes maxDir false") {
    PolygonSupport support;
    json_value v;
    CHECK(support.Serialize(v, 0));
    // The variable starts out as the opposite of the expected value, so the check fails unless the
    // key was really read. The same is done with false further down.
    bool maxDir = true;
    CHECK(v["maxDir"].GetBool(maxDir, false));
    CHECK_FALSE(maxDir);
    CHECK(v["triangles"].IsArray());
  }
  SUBCASE("written and read back") {
    PolygonSupport support;
    support.SetReference(Point(1, 2, 3), true);
    support.SetEnds(Point(10.25, 0, 5), Point(0, 0.5, 5));
    support.SetSize(2, 1.5);
    support.SetHorizontal(false);
    CPolygonModel2 model;
    REQUIRE(support.Build(model, Box3()));
    json_value v;
    CHECK(support.Serialize(v, 2));  // any direction but 1 writes

    std::string text;
    REQUIRE(v.Write(text, 0));
    json_value parsed;
    REQUIRE(parsed.Parse(text));
    // Build is not called on this tab, so its 120 triangles come from the record and can be
    // compared corner by corner.
    PolygonSupport back;
    CHECK(back.Serialize(parsed, 1));
    CHECK(back.IsFixed());
    CHECK_FALSE(back.IsHorizontal());
    CHECK(back.GetWidth() == doctest::Approx(2));
    CHECK(back.GetHeight() == doctest::Approx(1.5));
    CHECK(near(back.GetStart(), Point(10.25, 0, 5)));
    CHECK(near(back.GetEnd(), Point(0, 0.5, 5)));
    // The reference is stored even though the tab is fixed and does not use it for its ends.
    CHECK(near(back.GetReference(), Point(1, 2, 3)));
    REQUIRE(back.GetTriangles().size() == 120);
    for (size_t i = 0; i < 120; ++i) {
      const CFace2& a = support.GetTriangles()[i];
      const CFace2& b = back.GetTriangles()[i];
      for (int k = 0; k < 3; ++k) CHECK(near(Point(a[k]), Point(b[k]), 1e-5));
      CHECK(near(Point(a.normal), Point(b.normal), 1e-5));
    }
    json_value again;
    back.Serialize(again, 0);
    bool maxDir = false;
    CHECK(again["maxDir"].GetBool(maxDir, false));
    CHECK(maxDir);
  }
  SUBCASE("a bad key reports false and the other keys are still read") {
    PolygonSupport support;
    support.SetEnds(Point(10, 0, 5), Point(0, 0, 5));
    CPolygonModel2 model;
    REQUIRE(support.Build(model, Box3()));
    json_value v;
    support.Serialize(v, 0);
    // An array cannot be read as a number, so the width keeps its default of 0.1, while the height
    // after it is still taken over.
    v["width"].SetArray();
    v["height"].SetDouble(7);
    // A triangle whose second corner lacks its coordinates ends the list there.
    json_value broken;
    broken.SetArray();
    // A stored triangle has four entries, the three corners and the normal. Entry 1 becomes an
    // empty object, so the fault sits in the middle of the triangle and not at its end.
    for (int k = 0; k < 4; ++k) {
      json_value p;
      if (k != 1) p = pointToJson(Point(k, 0, 0));
      else p.SetObject();
      broken.Append(p);
    }
    json_value& list = v["triangles"];
    // The new list is put together separately because it takes its elements from the list that it
    // then replaces.
    json_value rebuilt;
    rebuilt.SetArray();
    rebuilt.Append(list.At(0));
    rebuilt.Append(broken);
    rebuilt.Append(list.At(1));
    list.Assign(rebuilt);

    PolygonSupport back;
    CHECK_FALSE(back.Serialize(v, 1));
    CHECK(back.GetWidth() == doctest::Approx(0.1));
    CHECK(back.GetHeight() == doctest::Approx(7));
    CHECK(back.IsFixed());
    // Of the good, broken and good triangles only the first is kept: the broken one is dropped and
    // reading does not go on behind it.
    CHECK(back.GetTriangles().size() == 1);
  }
}
