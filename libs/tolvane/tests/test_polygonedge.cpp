/*
 * The tests cover the identity of PolygonEdge records and their passage through JSON, singly and
 * as lists. One Serialize call works both ways: direction 0 writes the record into the value and 1
 * fills the record from it. A malformed point raises an exception, whereas a list that meets a
 * record without an id returns false and keeps what it had read.
 */
#include <doctest/doctest.h>

#include "tolvane/PolygonEdge.h"
#include "tv/json.h"

namespace {

// Each coordinate is exact in binary, so the round trip can be compared without a tolerance.
CPolylinef threePoints() {
  return CPolylinef(Pointf(0, 0, 0), Pointf(1, 2, 3), Pointf(-4.5f, 0.25f, 7));
}

}  // namespace

TEST_CASE("edge records draw fresh ids and copies keep theirs") {
  const PolygonEdge a(threePoints());
  const PolygonEdge b(threePoints());
  // Equal geometry does not give equal ids.
  CHECK(a.uuid != b.uuid);
  CHECK(a.uuid.size() == 64);
  CHECK(a.polyline.Size() == 3);

  PolygonEdge copy(a);
  CHECK(copy.uuid == a.uuid);
  PolygonEdge assigned;
  CHECK(assigned.polyline.Size() == 0);
  // An empty record has an id of its own too, which the assignment below replaces.
  CHECK(assigned.uuid != a.uuid);
  assigned = a;
  CHECK(assigned.uuid == a.uuid);
  CHECK(assigned.polyline[1].IsExactlyEqual(Pointf(1, 2, 3)));
}

TEST_CASE("edge records round-trip through JSON") {
  PolygonEdge edge(threePoints());
  json_value value;
  CHECK(edge.Serialize(value, 0));
  std::string text;
  REQUIRE(value.WriteCompact(text));
  // The search text has no spaces, so it fits only the compact form.
  CHECK(text.find("\"uuid\":\"" + edge.uuid + "\"") != std::string::npos);

  json_value parsed;
  REQUIRE(parsed.Parse(text));
  PolygonEdge back;
  CHECK(back.Serialize(parsed, 1));
  CHECK(back.uuid == edge.uuid);
  REQUIRE(back.polyline.Size() == 3);
  for (int i = 0; i < 3; ++i) CHECK(back.polyline[i].IsExactlyEqual(edge.polyline[i]));

  // doctest runs the whole test case again for each subcase, so each starts from freshly built
  // records.
  SUBCASE("any direction but 1 writes") {
    json_value other;
    CHECK(edge.Serialize(other, 2));
    CHECK(other.Find("uuid").IsString());
  }
  SUBCASE("a point without a coordinate throws") {
    json_value bad;
    REQUIRE(bad.Parse(R"({"polyline":[{"x":1,"y":2}],"uuid":"u"})"));
    PolygonEdge target;
    CHECK_THROWS_AS(target.Serialize(bad, 1), json_archive_error);
  }
}

TEST_CASE("edge lists read up to the first bad record") {
  PolygonEdgeList list{PolygonEdge(threePoints()), PolygonEdge(CPolylinef(Pointf(5, 5, 5), Pointf(6, 6, 6)))};
  json_value value;
  CHECK(serializePolygonEdges(value, 0, list));
  REQUIRE(value.IsArray());
  CHECK(value.Size() == 2);

  // The list starts with one record and must end with two, so reading replaces the old content.
  PolygonEdgeList back{PolygonEdge()};
  CHECK(serializePolygonEdges(value, 1, back));
  REQUIRE(back.size() == 2);
  CHECK(back[0].uuid == list[0].uuid);
  CHECK(back[1].uuid == list[1].uuid);
  CHECK(back[1].polyline[1].IsExactlyEqual(Pointf(6, 6, 6)));

  SUBCASE("second item without a uuid") {
    // The first item stays intact, so the failure comes after one good record.
    value.At(1).RemoveMember("uuid");
    PolygonEdgeList partial;
    CHECK_FALSE(serializePolygonEdges(value, 1, partial));
    REQUIRE(partial.size() == 1);
    CHECK(partial[0].uuid == list[0].uuid);
  }
  SUBCASE("not an array") {
    json_value object;
    object.SetObject();
    // The list starts filled, to show that it is emptied even when the input is refused.
    PolygonEdgeList cleared{PolygonEdge()};
    CHECK_FALSE(serializePolygonEdges(object, 1, cleared));
    CHECK(cleared.empty());
  }
  CHECK(static_cast<bool>(newPolygonEdgeList()));
  CHECK(newPolygonEdgeList()->empty());
}
