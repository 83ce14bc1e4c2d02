/*
 * Checks a polygon model as a container of triangle objects with a separate list of tabs, from an
 * empty model to one read from an STL file. Small builders supply boxes, single triangles and
 * fixed tabs, so the expected bounds can be worked out by hand. Two observers run through the
 * cases: the change count, which edits such as Translate raise, and the cached extents, which must
 * follow an edit. The extents cover plain objects, while support objects (type 4) and tabs widen
 * the full bounding box. Doctest runs a case afresh for each subcase, so edits in one do not reach
 * the next.
 */
#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestMeshes.h"
#include "camlib/CAMGeometry.h"
#include "camlib/clGeometry.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolygonSupport.h"
#include "tv/json.h"
#include "tv/progress.h"

namespace {

using testmeshes::boxFaces;

// Type 0 makes a plain part object. The tests pass 4 for a support object, which the part bounds
// and the extents leave out.
std::shared_ptr<tvPolygonObject> boxObject(const Point& lo, const Point& hi, int type = 0) {
  return makePolygonObject(type, boxFaces(lo, hi));
}

// A triangle in the plane x = xPlane around the X axis, normal along X.
CFace2 crossingFace(double xPlane) {
  // The corners (-1, -1), (1, -1) and (0, 2) in Y and Z surround the origin, so a line along the X
  // axis crosses the face at x = xPlane.
  return CFace2(Point(xPlane, -1, -1), Point(xPlane, 1, -1), Point(xPlane, 0, 2), Point(1, 0, 0));
}

// Setting both ends makes the tab fixed, so it builds without a part to run into and without a
// valid stock box; callers can therefore pass Box3(). With width 2 and height 1, a tab from (10,
// 0, 5) to (0, 0, 5) spans y from -1 to 1 and z from 4.5 to 5.5.
PolygonSupport fixedSupport(const Point& start, const Point& end) {
  PolygonSupport s;
  s.SetEnds(start, end);
  s.SetSize(2, 1);
  return s;
}

bool near(const Point& a, const Point& b, double tol = 1e-5) { return a.Distance(b) <= tol; }

Point extentsMin(CPolygonModel2& m) {
  Point lo, hi;
  m.GetExtents(lo, hi);
  return lo;
}
Point extentsMax(CPolygonModel2& m) {
  Point lo, hi;
  m.GetExtents(lo, hi);
  return hi;
}

}  // namespace

TEST_CASE("a new polygon model") {
  CPolygonModel2 model;
  CHECK(model.IsEmpty());
  CHECK_FALSE(model.Is2D());
  CHECK(model.IsPolygonal());
  CHECK(model.GetTriangleCount() == 0);
  CHECK(model.GetChangeCount().GetCount() == 0);
  // The corners start at (1, 1, 1) so that zeros prove GetExtents wrote them. On an empty model it
  // returns true with a zero box, whereas GetBoundingBox returns an invalid one.
  Point lo(1, 1, 1), hi(1, 1, 1);
  CHECK(model.GetExtents(lo, hi));
  CHECK(lo.IsExactlyEqual(Point()));
  CHECK(hi.IsExactlyEqual(Point()));
  CHECK_FALSE(model.GetBoundingBox(false).IsValid());

  REQUIRE(model.AddSupport(fixedSupport(Point(10, 0, 5), Point(0, 0, 5)), Box3()));
  CHECK(model.IsEmpty());  // tabs are not objects
  CHECK(model.GetSupportCount() == 1);
}

TEST_CASE("polygon model bounds, extents and support objects") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  model.AddObject(boxObject(Point(-5, 2, 0), Point(0, 4, 2), 4));  // a support object
  REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
  CHECK(model.GetTriangleCount() == 24);

  const Box3 parts = model.GetBoundingBox(true);
  CHECK(near(parts.GetMin(), Point(0, 0, 0)));
  CHECK(near(parts.GetMax(), Point(10, 10, 10)));
  const Box3 all = model.GetBoundingBox(false);
  CHECK(near(all.GetMin(), Point(-5, -8, 0)));  // the tab reaches y = -8
  CHECK(near(all.GetMax(), Point(10, 10, 10)));
  // The extents agree with the part bounds: neither the support object at x = -5 nor the tab at y
  // = -8 widens them.
  CHECK(near(extentsMin(model), Point(0, 0, 0)));
  CHECK(near(extentsMax(model), Point(10, 10, 10)));

  RigidTransform shift;
  shift.SetTranslation(Point(1, 1, 1));
  // The box is seen through the inverse of shift, so the translation is subtracted: (-5, -8, 0)
  // becomes (-6, -9, -1), and the part's maximum of 10 becomes 9.
  const Box3 seen = model.GetTransformedBoundingBox(shift, false);
  CHECK(near(seen.GetMin(), Point(-6, -9, -1)));
  CHECK(near(model.GetTransformedBoundingBox(shift, true).GetMax(), Point(9, 9, 9)));

  SUBCASE("removing an object changes the extents but not the change count") {
    const int before = model.GetChangeCount().GetCount();
    // The extents were already read above, so a removal that left the cache alone would still show
    // the box at 0. After the new object is added the minimum x must be 20, as the remaining
    // support object does not count.
    model.RemoveObject(0);
    CHECK(model.GetChangeCount().GetCount() == before);
    model.AddObject(boxObject(Point(20, 20, 0), Point(21, 22, 3)));
    CHECK(near(extentsMin(model), Point(20, 20, 0)));
    CHECK(near(extentsMax(model), Point(21, 22, 3)));
  }
  SUBCASE("removing the support objects") {
    model.RemoveSupportObjects();
    CHECK(model.GetObjectCount() == 1);
    // The type 4 object is gone, which brings the minimum x back from -5 to 0, while y = -8 shows
    // that the tab is still there.
    CHECK(near(model.GetBoundingBox(false).GetMin(), Point(0, -8, 0)));
  }
}

TEST_CASE("polygon model edits") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
  // Held as a copy taken before the edits, so the subcases can tell a tab that moved from one that
  // stayed.
  const Box3 tab = model.GetSupport(0).GetBounds();
  CHECK(near(extentsMin(model), Point(0, 0, 0)));  // fills the cache

  SUBCASE("Translate moves the objects, not the tabs") {
    const int before = model.GetChangeCount().GetCount();
    CHECK(model.Translate(Point(1, 2, 3)));
    CHECK(model.GetChangeCount().GetCount() > before);
    CHECK(near(extentsMin(model), Point(1, 2, 3)));
    CHECK(near(extentsMax(model), Point(11, 12, 13)));
    CHECK(model.GetSupport(0).GetBounds() == tab);
  }
  SUBCASE("Transform moves both") {
    RigidTransform shift;
    shift.SetTranslation(Point(1, 2, 3));
    // With true the shift is applied forwards, to objects and tabs alike.
    // GetTransformedBoundingBox uses the same kind of shift the opposite way.
    model.Transform(shift, true);
    CHECK(near(extentsMin(model), Point(1, 2, 3)));
    CHECK(near(model.GetSupport(0).GetBounds().GetMin(), tab.GetMin() + Point(1, 2, 3), 1e-4));
  }
  SUBCASE("RotateZ turns about the centre") {
    CPolygonModel2 m;
    m.AddObject(makePolygonObject(
        0, std::vector<CFace2>{CFace2(Point(6, 5, 0), Point(7, 5, 0), Point(6, 6, 0), Point(0, 0, 1))}));
    const int before = m.GetChangeCount().GetCount();
    CHECK(near(extentsMin(m), Point(6, 5, 0)));
    CHECK(m.RotateZ(Point(5, 5, 0), 90));
    CHECK(m.GetChangeCount().GetCount() > before);
    Pointf a, b, c;
    m.GetObject(0)->GetTriangleVertices(0, a, b, c);
    // A quarter turn about the centre, in the sense of the objects' own rotation.
    auto probe = makePolygonObject(
        0, std::vector<CFace2>{CFace2(Point(1, 0, 0), Point(2, 0, 0), Point(1, 1, 0), Point(0, 0, 1))});
    // The probe turns (1, 0, 0) about the origin and gives the sign of y, so the expected points
    // follow the objects' own convention. With a sense of -1 the corner at (6, 5), one unit from
    // the centre, lands on (5, 4), and the corner at (7, 5) lands on (5, 3).
    probe->RotateZ(90);
    const double sense = probe->GetTriangle(0).p1.y;  // +1 or -1
    REQUIRE(std::fabs(std::fabs(sense) - 1) < 1e-5);
    CHECK(near(Point(a), Point(5, 5 + sense, 0), 1e-4));
    CHECK(near(Point(b), Point(5, 5 + 2 * sense, 0), 1e-4));
    CHECK(m.GetBoundingBox(true).GetSize().y == doctest::Approx(1));
  }
  SUBCASE("RotateX and RotateY keep the centre in place") {
    // A cube turned by 90 degrees about its own centre fills the same box, so the extents stay.
    // The half turn about the origin that follows sends x and z from 0..10 to -10..0.
    CHECK(model.RotateX(Point(5, 5, 5), 90));
    CHECK(near(extentsMin(model), Point(0, 0, 0), 1e-4));
    CHECK(model.RotateY(Point(0, 0, 0), 180));
    CHECK(near(extentsMin(model), Point(-10, 0, -10), 1e-4));
  }
  SUBCASE("Scale is about the origin and leaves the tabs") {
    CHECK(model.Scale(2, 3, 0.5));
    CHECK(near(extentsMax(model), Point(20, 30, 5)));
    CHECK(model.GetSupport(0).GetBounds() == tab);
  }
  SUBCASE("ApplyPlacements bakes the pending placements and refreshes the extents") {
    CObjectTransform placement;
    placement.Translate(0, 0, 4);
    // SetPlacement stores the move without changing vertices or extents. ApplyPlacements writes it
    // into the vertices and sets the placement's position back to zero, so the move is not still
    // pending afterwards.
    model.GetObject(0)->SetPlacement(placement);
    CHECK(near(extentsMin(model), Point(0, 0, 0)));  // a placement alone is not an edit
    const int before = model.GetChangeCount().GetCount();
    model.ApplyPlacements();
    CHECK(model.GetChangeCount().GetCount() > before);
    CHECK(near(extentsMin(model), Point(0, 0, 4), 1e-4));
    CHECK(near(model.GetObject(0)->GetPlacement().GetPosition(), Point(0, 0, 0)));
  }
  SUBCASE("CheckModels") {
    CPolygonModel2 empty;
    // A model without objects fails the check. With a sound box the change count rises by exactly
    // one, even though all 12 triangles are kept.
    CHECK_FALSE(empty.CheckModels());
    const int before = model.GetChangeCount().GetCount();
    CHECK(model.CheckModels());
    CHECK(model.GetChangeCount().GetCount() == before + 1);
    CHECK(model.GetTriangleCount() == 12);
  }
}

TEST_CASE("polygon model clone") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
  model.Set2D(true);
  const auto copy = std::dynamic_pointer_cast<CPolygonModel2>(model.Clone());
  REQUIRE(copy.get() != nullptr);
  // A clone starts its own history: the change count begins at 0 and the id is new, while the 2D
  // flag, the tabs and the objects are carried over.
  CHECK(copy->GetChangeCount().GetCount() == 0);
  CHECK(copy->GetId() != model.GetId());
  CHECK(copy->Is2D());
  CHECK(copy->GetSupportCount() == 1);
  REQUIRE(copy->GetObjectCount() == 1);
  CHECK(copy->GetObject(0).get() != model.GetObject(0).get());
  // Scaling the clone's object must leave the source at 10, which holds only if the faces were
  // copied and not shared.
  copy->GetObject(0)->Scale(2, 2, 2);
  CHECK(near(model.GetObject(0)->GetBounds().GetMax(), Point(10, 10, 10)));
}

TEST_CASE("polygon model supports list") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  const Box3 stock(Point(-20, -20, 0), Point(30, 30, 10));

  PolygonSupport loose;
  // Without ends, the tab runs from this reference on the stock's x = -20 side towards +X until it
  // meets the part at x = 0. The false selects the minimum side.
  loose.SetReference(Point(-20, 5, 5), false);
  REQUIRE(model.AddSupport(loose, stock));
  int count = model.GetChangeCount().GetCount();

  PolygonSupport missing;
  missing.SetReference(Point(-20, 15, 5), false);  // its line misses the part
  // A tab that cannot be built is not put in the list, and the change count stays as it was.
  CHECK_FALSE(model.AddSupport(missing, stock));
  CHECK(model.GetSupportCount() == 1);
  CHECK(model.GetChangeCount().GetCount() == count);

  REQUIRE(model.AddSupport(fixedSupport(Point(5, -20, 5), Point(5, 0, 5)), stock));
  CHECK(model.GetSupportCount() == 2);

  // A stock box that no longer holds the loose tab: it fails, the fixed one rebuilds.
  count = model.GetChangeCount().GetCount();
  CHECK_FALSE(model.RebuildSupports(Box3(Point(-5, -30, 0), Point(30, 30, 10))));
  // The failed tab keeps its place in the list without triangles, and it keeps its reference, so
  // the later rebuild with the wide stock box brings it back. A false result does not mean that
  // nothing happened: the change count still rises.
  CHECK_FALSE(model.GetSupport(0).HasTriangles());
  CHECK(model.GetSupport(1).HasTriangles());
  CHECK(model.GetChangeCount().GetCount() > count);
  CHECK(model.RebuildSupports(stock));
  CHECK(model.GetSupport(0).HasTriangles());

  model.RemoveSupport(0);
  CHECK(model.GetSupportCount() == 1);
  model.ClearSupports();
  CHECK(model.GetSupportCount() == 0);
  count = model.GetChangeCount().GetCount();
  CHECK(model.RebuildSupports(stock));
  CHECK(model.GetChangeCount().GetCount() == count);  // nothing to rebuild
}

TEST_CASE("polygon model line test") {
  CPolygonModel2 model;
  Point nearHit(7, 7, 7), farHit(8, 8, 8);
  CHECK_FALSE(model.IntersectLine(Point(0, 0, 0), Point(1, 0, 0), nearHit, farHit));

  model.AddObject(makePolygonObject(0, std::vector<CFace2>{crossingFace(3)}));
  model.AddObject(makePolygonObject(4, std::vector<CFace2>{crossingFace(-2), crossingFace(0.5)}));
  // The two points define an endless line, so crossings behind the first point and beyond the
  // second count too. Of the crossings at -2, 0.5 and 3, the near output gets the smallest and the
  // far output the largest, taken over both objects, including the one of type 4.
  REQUIRE(model.IntersectLine(Point(0, 0, 0), Point(1, 0, 0), nearHit, farHit));
  CHECK(near(nearHit, Point(-2, 0, 0)));
  CHECK(near(farHit, Point(3, 0, 0)));

  SUBCASE("no face on the line leaves the outputs alone") {
    nearHit = Point(7, 7, 7);
    farHit = Point(8, 8, 8);
    // At y = 5 the line passes beside the faces, which reach only from y = -1 to y = 1.
    CHECK_FALSE(model.IntersectLine(Point(0, 5, 0), Point(1, 5, 0), nearHit, farHit));
    CHECK(nearHit.IsExactlyEqual(Point(7, 7, 7)));
    CHECK(farHit.IsExactlyEqual(Point(8, 8, 8)));
  }
  SUBCASE("a line parallel to the faces misses them") {
    // The line runs along Y, at right angles to the face normals, so there is no single crossing
    // point to report.
    CHECK_FALSE(model.IntersectLine(Point(0, 0, 0), Point(0, 1, 0), nearHit, farHit));
  }
}

TEST_CASE("polygon model display JSON") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  PolygonSupport tab = fixedSupport(Point(5, -8, 5), Point(5, 0, 5));
  // The tab is built against the model but not added with AddSupport. Its 120 triangles go in as a
  // type 4 object, and these are the 120 check_surfaces, while the 12 faces of the box go under
  // model.
  REQUIRE(tab.Build(model, Box3()));
  model.AddObject(makePolygonObject(4, tab.GetTriangles()));
  const json_value v = model.ToJson(2.0);
  std::string type;
  CHECK(v.Find("type").GetString(type));
  CHECK(type == "polygon");
  CHECK(v.Find("model").Size() == 12);
  CHECK(v.Find("check_surfaces").Size() == 120);
  // The objects were made without edge chains, so there is nothing to list, yet the key is still
  // written as an array.
  CHECK(v.Find("edges").IsArray());
  CHECK(v.Find("edges").Size() == 0);
  // Coordinates are scaled.
  double x = 0;
  CHECK(v.Find("model").At(0).At(1).Find("x").GetDouble(x));
  CHECK(x == doctest::Approx(0.0));
  CHECK(v.Find("model").At(2).At(0).Find("x").GetDouble(x));
}

TEST_CASE("polygon model record") {
  CPolygonModel2 model;
  model.Set2D(true);
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  model.AddObject(boxObject(Point(20, 0, 0), Point(25, 5, 5)));
  REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
  Point lo, hi;
  model.GetExtents(lo, hi);

  json_value v;
  // Direction 0 writes and direction 1 reads. The record goes through text and the parser before
  // it is read, so number formatting is covered as well.
  CHECK(model.Serialize(v, 0));
  std::string text;
  REQUIRE(v.Write(text, 0));
  json_value parsed;
  REQUIRE(parsed.Parse(text));

  SUBCASE("read back") {
    CPolygonModel2 back;
    CHECK(back.Serialize(parsed, 1));
    CHECK(back.Is2D());
    // Reading a record does not count as an edit, so the count is still 0 although objects and a
    // tab were added.
    CHECK(back.GetChangeCount().GetCount() == 0);
    CHECK(back.GetSupportCount() == 1);
    CHECK(back.GetSupport(0).GetTriangles().size() == 120);
    CHECK(back.GetSupport(0).IsFixed());
    REQUIRE(back.GetObjectCount() == 2);
    CHECK(back.GetTriangleCount() == 24);
    CHECK(near(extentsMin(back), Point(0, 0, 0), 1e-5));
    CHECK(near(extentsMax(back), Point(25, 10, 10), 1e-5));
  }
  SUBCASE("stored extents are replaced by the recomputed ones") {
    // A wrong maximum in the record has no lasting effect: the extents come from the objects that
    // were read, whose largest x is 25.
    parsed["max"]["x"].SetDouble(999);
    CPolygonModel2 back;
    CHECK(back.Serialize(parsed, 1));
    CHECK(extentsMax(back).x == doctest::Approx(25));
  }
  SUBCASE("a missing list reports false; the other keys are read") {
    json_value partial;
    partial.Assign(parsed);
    // With a string in place of the list, Serialize returns false but still fills in the two
    // objects and the 2D flag. A caller that needs all or nothing must discard the model on false.
    partial["supports"].SetString("none");
    CPolygonModel2 back;
    CHECK_FALSE(back.Serialize(partial, 1));
    CHECK(back.GetSupportCount() == 0);
    CHECK(back.GetObjectCount() == 2);
    CHECK(back.Is2D());
  }
  SUBCASE("an object that fails to read ends the list") {
    json_value partial;
    partial.Assign(parsed);
    json_value& objects = partial["objects"];
    json_value broken;
    broken.Assign(objects.At(1));
    broken["triangles"].At(0).At(0).SetObject();  // a corner without coordinates
    json_value list;
    list.SetArray();
    // The list becomes good, broken, good. A count of 1 shows that the broken object is dropped
    // and that the good one behind it is not read.
    list.Append(objects.At(0));
    list.Append(broken);
    list.Append(objects.At(0));
    objects.Assign(list);
    CPolygonModel2 back;
    CHECK_FALSE(back.Serialize(partial, 1));
    CHECK(back.GetObjectCount() == 1);
  }
}

TEST_CASE("polygon model drop-cutter set") {
  SUBCASE("small faces enter as points") {
    CPolygonModel2 model;
    model.AddObject(makePolygonObject(
        0, std::vector<CFace2>{CFace2(Point(0, 0, 1), Point(0.015625, 0, 1), Point(0, 0.03125, 1),
                                      Point(0, 0, -1))}));
    auto node = std::make_shared<tv::progress>();
    // The legs are 1/64 and 1/32 long, which a float holds exactly, and the third side is about
    // 0.035. A limit of 0.05 is above all three sides, so the face enters as its corners. The
    // limit 0.03125 used next equals the longer leg, and there the face stays a triangle.
    auto asPoints = model.BuildCLGeometry(3.0, 0.05, 0.01, node);
    REQUIRE(asPoints.get() != nullptr);
    CHECK(asPoints->IsBuilt());
    CHECK(asPoints->GetTriangles().empty());
    CHECK(asPoints->GetPoints().size() == 3);

    auto asTriangle = model.BuildCLGeometry(3.0, 0.03125, 0.01, node);
    REQUIRE(asTriangle.get() != nullptr);
    CHECK(asTriangle->GetTriangles().size() == 1);
  }
  SUBCASE("objects and tabs are cut on") {
    CPolygonModel2 model;
    model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
    REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
    auto set = model.BuildCLGeometry(3.0, 0.0, 0.01, std::make_shared<tv::progress>());
    REQUIRE(set.get() != nullptr);
    CHECK(set->IsBuilt());
    // Upright faces enter as their edges only; the box's top and bottom stay facets.
    CHECK(set->GetTriangles().size() > 4);
    // A minimum y of -8 can only come from the tab. The triangle count above 4 points to it too,
    // as the box's top and bottom give just four facets.
    CHECK(set->GetBounds().GetMin().y == doctest::Approx(-8));
  }
  SUBCASE("a build cancelled while it runs gives nothing") {
    CPolygonModel2 model;
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 40; ++j)
        model.AddObject(boxObject(Point(i * 2, j * 2, 0), Point(i * 2 + 1, j * 2 + 1, 1)));
    // The node cancels itself the first time the build touches it.
    auto node = std::make_shared<tv::progress>();
    tv::progress* raw = node.get();
    std::atomic<bool> sent{false};
    // The listener holds a raw pointer, because a shared_ptr to the node stored in the node's own
    // listener would keep the node alive for good. The exchange lets only the first call reach
    // Cancel, so a notification raised by the cancelling itself would not cancel again.
    node->SetListener([raw, &sent] {
      if (!sent.exchange(true)) raw->Cancel();
    });
    auto set = model.BuildCLGeometry(3.0, 0.0, 0.01, node);
    // Without this check a null result could not be tied to the cancellation, as the listener
    // might not have run at all.
    REQUIRE(sent);
    CHECK_FALSE(set.get() != nullptr);
  }
}

TEST_CASE("polygon model machinable form") {
  CPolygonModel2 model;
  model.AddObject(boxObject(Point(0, 0, 0), Point(10, 10, 10)));
  model.AddObject(boxObject(Point(-5, 2, 0), Point(0, 4, 2), 4));
  REQUIRE(model.AddSupport(fixedSupport(Point(5, -8, 5), Point(5, 0, 5)), Box3()));
  const auto cam = model.GetCAMGeometry();
  REQUIRE(cam.get() != nullptr);
  // The flag means the same on this form as on the model: true leaves out the support object and
  // the tab, and false brings in x = -5 and y = -8.
  const Box3 plain = cam->GetBoundingBox(true);
  CHECK(near(plain.GetMin(), Point(0, 0, 0), 1e-4));
  CHECK(near(plain.GetMax(), Point(10, 10, 10), 1e-4));
  const Box3 all = cam->GetBoundingBox(false);
  CHECK(near(all.GetMin(), Point(-5, -8, 0), 1e-4));
  // Each call makes a new form; moving it leaves the model alone.
  RigidTransform shift;
  shift.SetTranslation(Point(100, 0, 0));
  cam->Transform(shift, true);
  CHECK(near(model.GetCAMGeometry()->GetBoundingBox(true).GetMin(), Point(0, 0, 0), 1e-4));
  CHECK(near(extentsMin(model), Point(0, 0, 0)));
}

TEST_CASE("a model read from an ASCII STL file has the part's bounds") {
  const std::string narrow = std::string(TV_MODELS_DIR) + "/textbox.stl";
  // Each char is widened on its own, which gives the right path as long as it is plain ASCII.
  const std::wstring path(narrow.begin(), narrow.end());
  std::vector<CFace2> faces;
  std::wstring error;
  REQUIRE(readAsciiStl(path.c_str(), faces, error));
  REQUIRE_FALSE(faces.empty());
  CPolygonModel2 model;
  model.AddObject(buildPolygonObject(0, faces));
  Point lo, hi;
  REQUIRE(model.GetExtents(lo, hi));
  const Point size = hi - lo;
  // The epsilon is relative, so 130 may be off by about 0.013 and 10 by about 0.001.
  CHECK(size.x == doctest::Approx(130).epsilon(1e-4));
  CHECK(size.y == doctest::Approx(50).epsilon(1e-4));
  CHECK(size.z == doctest::Approx(10).epsilon(1e-4));
  // Equal counts mean that buildPolygonObject neither dropped nor split a face of the file.
  CHECK(model.GetTriangleCount() == static_cast<int>(faces.size()));
  const Box3 all = model.GetBoundingBox(false);
  CHECK(all.GetMin() == lo);
  CHECK(all.GetMax() == hi);
}
