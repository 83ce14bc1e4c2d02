/*
 * Exercises a single polygon object: its faces, the edge chains that belong to them, and the edge
 * records with uuids made from those chains. The uuid is the main probe, since a rebuilt record
 * gets a new one while a kept or copied record does not. A cube gives 12 records when each chain
 * becomes a record and 6 once BuildEdges has joined the flat edges, so the count also tells which
 * path ran. Edge settings are global, so the cases that move or store the cube hold a guard that
 * puts them back.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <vector>

#include "TestMeshes.h"
#include "tolvane/EdgeSettings.h"
#include "tolvane/PolygonObject.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/json.h"

namespace {

// The member initialisers read the global settings when the guard is made, and the destructor
// writes them back, also when a failed REQUIRE leaves the test by an exception. It must be
// declared before a setting is changed, or the changed value is what gets restored.
struct SettingsGuard {
  bool find = getFindEdges();
  int limit = getEdgeMaxTriangles();
  ~SettingsGuard() {
    setFindEdges(find);
    setEdgeMaxTriangles(limit);
  }
};

// The normal follows from the corner order: counter-clockwise corners give a normal towards the
// viewer. For (0,0,0), (1,0,0), (1,1,0) the factors are (-1,-1,0) and (0,-1,0), whose cross
// product is (0,0,1).
CFace2 face(Point a, Point b, Point c) {
  Point n = (a - c).Cross(b - c);
  n.TryMakeUnit();
  return CFace2(a, b, c, n);
}

// Box of side 10 with outward faces.
std::vector<CFace2> cube() {
  std::vector<Point> v;
  std::vector<IndexedFace> t;
  testmeshes::cube(v, t);
  std::vector<CFace2> faces;
  // The normals are derived from the corner order alone, so they point outward only as long as the
  // indexed faces are wound that way.
  for (const IndexedFace& f : t) faces.push_back(face(v[f.i0], v[f.i1], v[f.i2]));
  return faces;
}

// Two triangles that share the diagonal from (0, 0) to (1, 1), both facing +Z.
std::vector<CFace2> square() {
  return {face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}), face({0, 0, 0}, {1, 1, 0}, {0, 1, 0})};
}

}  // namespace

TEST_CASE("polygon object construction, copies and state") {
  const std::vector<CPolylinef> open = {CPolylinef(Pointf(0, 0, 0), Pointf(1, 0, 0))};
  // A closed chain repeats its first point at the end, so this triangular outline has four points.
  const std::vector<CPolylinef> closed = {
      CPolylinef(Pointf(0, 0, 0), Pointf(1, 0, 0), Pointf(0, 1, 0), Pointf(0, 0, 0))};
  auto obj = makePolygonObject(0, square(), open, closed);
  CHECK(obj->GetTriangleCount() == 2);
  CHECK(obj->GetBounds().GetMax().IsExactlyEqual(Point(1, 1, 0)));
  auto edges = obj->GetEdges();
  REQUIRE(edges->size() == 2);
  CHECK((*edges)[0].polyline.Size() == 2);  // open chains first
  CHECK((*edges)[1].polyline.Size() == 4);

  obj->SetName(L"part");
  auto copy = obj->Clone();
  // The clone has a list of its own, but the records in it keep their uuids, so an id names the
  // same edge in both objects.
  CHECK(copy->GetEdges().get() != obj->GetEdges().get());
  CHECK((*copy->GetEdges())[1].uuid == (*edges)[1].uuid);
  CHECK(copy->GetName() == L"part");

  SUBCASE("type and state values") {
    tvPolygonObject o(0);
    // Highlighting is worth 1 and selection 2, so both together give 3 and dropping the selection
    // leaves 1. A support object stays at 4 whichever of the two is set, and type 5 is not changed
    // by highlighting either.
    o.SetSelected(true);
    o.SetHighlighted(true);
    CHECK(o.GetType() == 3);
    CHECK(o.IsHighlighted());
    CHECK(o.IsSelected());
    o.SetSelected(false);
    CHECK(o.GetType() == 1);
    o.SetSupport(true);
    o.SetHighlighted(true);
    o.SetSelected(true);
    CHECK(o.GetType() == 4);
    CHECK(o.IsSupport());
    o.SetType(5);
    o.SetHighlighted(true);
    CHECK(o.GetType() == 5);
  }
  SUBCASE("memory estimate and edge polylines") {
    tvPolygonObject o(0, square(), {CPolylinef(Pointf(0, 0, 0), Pointf(1, 0, 0), Pointf(1, 1, 0))}, {});
    // An object without faces and records is counted as 256, as the check after Clear shows. The
    // two faces and the one edge record make up the other 156.
    CHECK(o.GetMemorySize() == 412);
    std::vector<CPolylinef> lines;
    o.AppendEdgePolylines(lines);
    CHECK(lines.size() == 1);
    o.Clear();
    CHECK(o.GetMemorySize() == 256);
    CHECK(o.GetEdges()->empty());
    // Polylines are added behind what the vector already holds, so the line from the first call is
    // still there when the cleared object adds none.
    o.AppendEdgePolylines(lines);
    CHECK(lines.size() == 1);
  }
  SUBCASE("indexed form is flagged unless plain") {
    CHECK_FALSE(obj->MakeIndexedObject()->IsFlagged());
    CHECK(obj->MakeIndexedObject()->GetTriangleCount() == 2);
    obj->SetSupport(true);
    CHECK(obj->MakeIndexedObject()->IsFlagged());
  }
}

TEST_CASE("CheckModel repairs faces") {
  SUBCASE("no faces") {
    tvPolygonObject o(0);
    // Without faces the check fails and the revision is not raised.
    CHECK_FALSE(o.CheckModel());
    CHECK(o.GetRevision() == 0);
  }
  SUBCASE("a face with two corners 1e-6 apart is erased") {
    tvPolygonObject o(0, {CFace2(Point(0, 0, 0), Point(1e-6, 0, 0), Point(0, 1, 0), Point(0, 0, 1))});
    // Corners 1e-6 apart count as one point, so the face has no area and goes. The result is true
    // even though the object is now empty, so callers must test IsEmpty separately.
    CHECK(o.CheckModel());
    CHECK(o.GetRevision() == 1);
    CHECK(o.IsEmpty());
  }
  SUBCASE("a clockwise face is reordered to its normal") {
    // The corner order gives a normal along -Z while the stored one points to +Z. The stored
    // normal wins: the first two corners swap and the length of 2 becomes 1. Unlike erasing a
    // face, this leaves the revision at 0.
    tvPolygonObject o(0, {CFace2(Point(0, 0, 0), Point(0, 1, 0), Point(1, 0, 0), Point(0, 0, 2))});
    CHECK(o.CheckModel());
    CHECK(o.GetRevision() == 0);
    const CFace2& f = o.GetTriangle(0);
    CHECK(f.p1.IsExactlyEqual(Pointf(0, 1, 0)));
    CHECK(f.p2.IsExactlyEqual(Pointf(0, 0, 0)));
    CHECK(f.normal.z == doctest::Approx(1));
  }
  SUBCASE("a normal lying in the face's plane is replaced") {
    // The face lies in z = 0 and its normal along X, so the normal cannot say which side is the
    // front. Either sign of Z is accepted, provided it matches the corner order.
    tvPolygonObject o(0, {CFace2(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(1, 0, 0))});
    CHECK(o.CheckModel());
    REQUIRE(o.GetTriangleCount() == 1);
    CHECK(o.GetTriangle(0).CheckOrder());
    CHECK(std::fabs(o.GetTriangle(0).normal.z) == doctest::Approx(1));
  }
}

TEST_CASE("moving, scaling and placing objects") {
  SettingsGuard guard;
  tvPolygonObject o(0, cube());
  std::vector<CPolylinef> open, closed;
  // The first object only supplies faces for the edge search; the one assigned next carries the
  // chains found on them, one for each of the cube's 12 edges.
  findFaceEdges(o.GetTriangles(), open, closed);
  o = tvPolygonObject(0, cube(), open, closed);
  REQUIRE(o.GetEdges()->size() == 12);  // one record per chain
  const std::string firstId = (*o.GetEdges())[0].uuid;

  SUBCASE("translate moves faces and chains and rebuilds the edge records") {
    const int rev = o.Translate(5, 0, 0);
    CHECK(rev == 1);
    CHECK(o.GetBounds().GetMin().IsExactlyEqual(Point(5, 0, 0)));
    CHECK(o.GetOpenChains()[0].First().x >= 5);
    // Flat edges join into the top and bottom loops; the four upright ones stay.
    CHECK(o.GetEdges()->size() == 6);
    CHECK((*o.GetEdges())[0].uuid != firstId);
  }
  SUBCASE("rotation about Z through the origin") {
    // Each point (x, y) goes to (y, -x): x stays within 0..10 and y moves to -10..0.
    o.RotateZ(90);
    const Box3 b = o.GetBounds();
    // The kernel's positive Z rotation takes +X to -Y.
    CHECK(b.GetMin().y == doctest::Approx(-10));
    CHECK(b.GetMax().x == doctest::Approx(10));
    CHECK(b.GetMax().y == doctest::Approx(0).epsilon(1e-9));
    for (int i = 0; i < o.GetTriangleCount(); ++i) CHECK(o.GetTriangle(i).CheckOrder());
  }
  SUBCASE("scale mirrors vertices and keeps normals") {
    const std::vector<CFace2> before = o.GetTriangles();
    o.Scale(-1, 1, 1);
    CHECK(o.GetBounds().GetMin().x == -10);
    for (int i = 0; i < o.GetTriangleCount(); ++i) {
      // Faces are compared slot by slot, so this also shows that scaling keeps their order. Unlike
      // Translate, Scale leaves the uuids of the edge records alone.
      CHECK(o.GetTriangle(i).normal.IsExactlyEqual(before[static_cast<size_t>(i)].normal));
      CHECK(o.GetTriangle(i).p1.x == -before[static_cast<size_t>(i)].p1.x);
    }
    CHECK((*o.GetEdges())[0].uuid == firstId);
  }
  SUBCASE("default placement keeps vertices and recomputes normals") {
    // A normal of length 5 makes the work visible: even a default placement is not skipped, so the
    // normal comes back with unit length and the revision rises.
    o.GetTriangle(0).normal = Pointf(0, 0, -5);
    o.ApplyPlacement();
    CHECK(o.GetRevision() == 1);
    CHECK(o.GetTriangle(0).normal.z == doctest::Approx(-1));
    CHECK(o.GetBounds().GetMax().IsExactlyEqual(Point(10, 10, 10)));
  }
  SUBCASE("placement moves faces, chains and edge records") {
    CObjectTransform p;
    p.SetPosition(Point(1, 2, 3));
    p.SetRotationZ(90);
    o.SetPlacement(p);
    const Box3 placed = o.GetPlacedBounds();
    // The minimum corner ends up at the placement's position, (1, 2, 3), which fits a quarter turn
    // about the cube's own middle. A turn about the origin would bring the minimum to x = -9 or y
    // = -8.
    CHECK(placed.GetMin().x == doctest::Approx(1));
    CHECK(placed.GetMin().z == doctest::Approx(3));
    int count = 0;
    // The visitor receives placed copies of the corners; the stored faces stay where they were
    // until ApplyPlacement moves them.
    o.ForEachPlacedTriangle([&](const Pointf& a, const Pointf&, const Pointf&, const Pointf& n) {
      CHECK(a.z >= 3 - 1e-4);
      CHECK(n.Length() == doctest::Approx(1));
      ++count;
    });
    CHECK(count == 12);
    o.ApplyPlacement();
    CHECK(o.GetBounds().GetMin().y == doctest::Approx(2));
    CHECK(o.GetPlacement().GetPosition().IsExactlyEqual(Point(0, 0, 0)));
    for (const PolygonEdge& e : *o.GetEdges())
      for (const Pointf& q : e.polyline.m_points) CHECK(q.z >= 3 - 1e-4);
  }
  SUBCASE("records read without chains survive a transform") {
    tvPolygonObject bare(0, cube());
    auto list = newPolygonEdgeList();
    list->emplace_back(CPolylinef(Pointf(0, 0, 0), Pointf(10, 0, 0)));
    bare.SetEdges(list);
    // With no chains there is nothing to rebuild the records from, so the stored record itself is
    // moved along with the faces.
    bare.Translate(0, 0, 1);
    REQUIRE(bare.GetEdges()->size() == 1);
    CHECK((*bare.GetEdges())[0].polyline[0].z == 1);
  }
  SUBCASE("append and clear") {
    tvPolygonObject other(0, square());
    // Append returns the new face total, 12 + 2, and empties the edge records, which no longer
    // match the faces. BuildEdges(false) then fills the empty list from the cube's chains; the
    // square brought none.
    CHECK(o.Append(other) == 14);
    CHECK(o.GetEdges()->empty());
    o.BuildEdges(false);
    CHECK(o.GetEdges()->size() == 6);
    const int rev = o.GetRevision();
    // Clear removes the faces and raises the revision by one, but the 12 open chains stay in the
    // object.
    CHECK(o.Clear() == rev + 1);
    CHECK(o.IsEmpty());
    CHECK(o.GetOpenChains().size() == 12);
  }
  SUBCASE("BuildEdges without force keeps the list") {
    o.BuildEdges(false);
    CHECK((*o.GetEdges())[0].uuid == firstId);
    o.BuildEdges(true);
    CHECK((*o.GetEdges())[0].uuid != firstId);
  }
}

TEST_CASE("line test against an object") {
  tvPolygonObject o(0, {face({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}), face({-1, -1, 5}, {1, -1, 5}, {0, 1, 5})});
  Point first, last;
  // The two points define a line, not a segment: the hit at z = 5 lies beyond the second point at
  // z = 1.
  CHECK(o.IntersectLine(Point(0, 0, -1), Point(0, 0, 1), first, last));
  CHECK(first.IsExactlyEqual(Point(0, 0, 0)));
  CHECK(last.IsExactlyEqual(Point(0, 0, 5)));
  tvPolygonObject one(0, {face({-1, -1, 0}, {1, -1, 0}, {0, 1, 0})});
  // A single crossing is written to both outputs.
  CHECK(one.IntersectLine(Point(0, 0, -1), Point(0, 0, 1), first, last));
  CHECK(first == Point(0, 0, 0));
  CHECK(last == Point(0, 0, 0));
  SUBCASE("hits behind the start are negative") {
    // The face at z = -3 is behind the start at z = -1 and still comes first, because hits are
    // ordered along the line's direction and not by nearness.
    tvPolygonObject below(0, {face({-1, -1, -3}, {1, -1, -3}, {0, 1, -3}), face({-1, -1, 5}, {1, -1, 5}, {0, 1, 5})});
    CHECK(below.IntersectLine(Point(0, 0, -1), Point(0, 0, 1), first, last));
    CHECK(first.z == -3);
    CHECK(last.z == 5);
  }
  CHECK_FALSE(one.IntersectLine(Point(5, 5, -1), Point(5, 5, 1), first, last));
}

TEST_CASE("polygon objects round-trip through JSON") {
  SettingsGuard guard;
  tvPolygonObject o(0, cube());
  std::vector<CPolylinef> open, closed;
  findFaceEdges(cube(), open, closed);
  o = tvPolygonObject(2, cube(), open, closed);
  o.SetName(L"Bracket \u00e9");
  json_value value;
  CHECK(o.Serialize(value, 0));
  CHECK(value.Find("type").IsInt());
  CHECK(value.Find("triangles").Size() == 12);
  CHECK(value.Find("edges").Size() == 12);

  SUBCASE("reading finds the chains again and keeps stored records that lie on the faces") {
    std::shared_ptr<tvPolygonObject> back;
    CHECK(serializePolygonObject(value, 1, back));
    REQUIRE(static_cast<bool>(back));
    CHECK(back->GetType() == 2);
    CHECK(back->GetName() == L"Bracket \u00e9");
    CHECK(back->GetTriangleCount() == 12);
    CHECK(back->GetOpenChains().size() == 12);
    // Twelve records with their old uuids mean that the stored list was kept; a rebuild would have
    // given six with new ones.
    REQUIRE(back->GetEdges()->size() == 12);
    for (size_t i = 0; i < 12; ++i) CHECK((*back->GetEdges())[i].uuid == (*o.GetEdges())[i].uuid);
    CHECK(back->GetBounds().GetMax().IsExactlyEqual(Point(10, 10, 10)));
    json_value again;
    CHECK(back->Serialize(again, 0));
    std::string first, second;
    value.Write(first);
    again.Write(second);
    CHECK(second == first);
  }
  SUBCASE("stored records off the faces are rebuilt from the faces") {
    json_value& point = value["edges"].At(0)["polyline"].At(0);
    // One corner moved to x = 55.5 leaves the cube, and the whole list is then replaced, not just
    // the record that was changed.
    point["x"].SetDouble(55.5);
    std::shared_ptr<tvPolygonObject> back;
    CHECK(serializePolygonObject(value, 1, back));
    REQUIRE(static_cast<bool>(back));
    REQUIRE(back->GetEdges()->size() == 6);
    CHECK((*back->GetEdges())[0].uuid != (*o.GetEdges())[0].uuid);
  }
  SUBCASE("at the face limit the stored records stay") {
    // The limit equals the cube's 12 faces, which tests the boundary itself.
    setEdgeMaxTriangles(12);
    tvPolygonObject back(0);
    CHECK(back.Serialize(value, 1));
    REQUIRE(back.GetEdges()->size() == 12);
    CHECK((*back.GetEdges())[0].uuid == (*o.GetEdges())[0].uuid);
  }
  SUBCASE("with edge finding off the object has no chains and no records") {
    // The record still holds 12 edges, yet none are taken over while edge finding is off.
    setFindEdges(false);
    tvPolygonObject back(0);
    CHECK(back.Serialize(value, 1));
    CHECK(back.GetOpenChains().empty());
    CHECK(back.GetEdges()->empty());
  }
  SUBCASE("missing type or name keeps the type and fails") {
    json_value noType = value;
    noType.RemoveMember("type");
    tvPolygonObject back(5);
    CHECK_FALSE(back.Serialize(noType, 1));
    CHECK(back.GetType() == 5);
    CHECK(back.GetTriangleCount() == 12);
    json_value noName = value;
    noName.RemoveMember("name");
    // The record does hold type 2 here, but the object stays at 5: the type is taken over only
    // when the name can be read as well.
    CHECK_FALSE(back.Serialize(noName, 1));
    CHECK(back.GetType() == 5);
  }
  SUBCASE("a broken face keeps the faces before it") {
    // The face at index 3 loses a coordinate, so the faces at 0, 1 and 2 remain and the list ends
    // there.
    value["triangles"].At(3).At(1).RemoveMember("y");
    tvPolygonObject back(0);
    CHECK_FALSE(back.Serialize(value, 1));
    CHECK(back.GetTriangleCount() == 3);
  }
  SUBCASE("an empty pointer writes nothing") {
    std::shared_ptr<tvPolygonObject> none;
    json_value out;
    // Writing from an empty pointer fails before the output is touched, so the value remains
    // unset.
    CHECK_FALSE(serializePolygonObject(out, 0, none));
    CHECK_FALSE(out.IsSet());
  }
}
