// CPolyline2d: orientation, area, nearest points, fractions, simplification,
// densification, smoothing, the segment functions and the JSON form.

#include <doctest/doctest.h>

#include <cmath>
#include <string>

#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/json.h"

namespace {

CPolyline2d make(std::initializer_list<Point2d> points) {
  CPolyline2d p;
  for (const Point2d& q : points) p.Add(q);
  return p;
}

// With the default eps of 0 the points must coincide. A NaN coordinate fails as well, since its
// distance never compares as at most eps.
void checkPoints(const CPolyline2d& got, std::initializer_list<Point2d> want, double eps = 0) {
  REQUIRE(got.Size() == static_cast<int>(want.size()));
  int i = 0;
  for (const Point2d& w : want) {
    CAPTURE(i);
    CHECK(got[i].Distance(w) <= eps);
    ++i;
  }
}

// Four corners without a repeated first one, so orientation and area treat it as closed while
// Length does not. Tests that change it work on a copy.
const CPolyline2d kSquare = make({{0, 0}, {1, 0}, {1, 1}, {0, 1}});

}  // namespace

TEST_CASE("2-D orientation, area, winding number and lowest point") {
  CPolyline2d cw = kSquare;
  cw.Reverse();
  CHECK(kSquare.Orientation() == 1);
  CHECK(kSquare.Area() == 1);
  CHECK(cw.Orientation() == -1);
  // The area carries no sign; only the orientation tells the direction.
  CHECK(cw.Area() == 1);
  CHECK(kSquare.WindingNumber(Point2d(0.5, 0.5)) == 1);
  CHECK(cw.WindingNumber(Point2d(0.5, 0.5)) == -1);
  CHECK(kSquare.WindingNumber(Point2d(2, 0.5)) == 0);
  // Two vertices share y = 0, and the one with the larger x wins.
  CHECK(make({{0, 1}, {0, 0}, {2, 0}}).LowestPointIndex() == 2);

  SUBCASE("two points have no orientation; both makers reverse and fail") {
    CPolyline2d two = make({{0, 0}, {1, 0}});
    CHECK(two.Orientation() == 0);
    CHECK(two.Area() == 0);
    // Two points have no direction to reach, so the call fails but still reverses them. The second
    // failing call puts them back.
    CHECK_FALSE(two.MakeCCW());
    checkPoints(two, {{1, 0}, {0, 0}});
    CHECK_FALSE(two.MakeCW());
    checkPoints(two, {{0, 0}, {1, 0}});
  }
  SUBCASE("MakeCCW and MakeCW") {
    CHECK(cw.MakeCCW());
    CHECK(cw.Orientation() == 1);
    // The outline already runs the wanted way and the answer is true again: the result tells which
    // direction was reached, not whether anything was reversed.
    CHECK(cw.MakeCCW());
    CHECK(cw.MakeCW());
    CHECK(cw.Orientation() == -1);
  }
}

TEST_CASE("2-D editing, bounds and conversions") {
  SUBCASE("Trim and SetStartIndex") {
    CPolyline2d p = make({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    try {
      p.Trim(4);
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()) == "CPolyline2d::Trim(), index >= size");
    }
    CHECK(p.Size() == 4);
    // Vertex 3 moves to the front and the others follow in cyclic order.
    p.SetStartIndex(3);
    checkPoints(p, {{3, 0}, {0, 0}, {1, 0}, {2, 0}});
    p.Trim(0);
    CHECK(p.Size() == 0);
    // Once the polyline is empty even index 0 equals the size and is refused.
    CHECK_THROWS_AS(p.Trim(0), tv::Exception);
  }
  SUBCASE("Close compares exactly") {
    CPolyline2d p = make({{0, 0}, {1, 0}});
    p.Close();
    checkPoints(p, {{0, 0}, {1, 0}, {0, 0}});
    p.Close();
    CHECK(p.Size() == 3);
    // A gap of 1e-9 is still a gap, so a fourth point is added.
    CPolyline2d almost = make({{0, 0}, {1, 0}, {1e-9, 0}});
    almost.Close();
    CHECK(almost.Size() == 4);
  }
  SUBCASE("building, bounds, translation and rotation") {
    CPolyline2d p;
    // The points are (1, 2), (3, 4), two zeros, (-1, 0) and (5, 6), the last with its z dropped:
    // six in all. Append returns the polyline, which is what lets the calls chain.
    p.Append(1, 2).Append(Point2d(3, 4)).AppendZeros(2);
    p += Point2d(-1, 0);
    p.Add(Point(5, 6, 7));
    CHECK(p.Size() == 6);
    CHECK(p[2].IsExactlyEqual(Point2d(0, 0)));
    CHECK(p.GetLast().IsExactlyEqual(Point2d(5, 6)));
    const Box2d b2 = p.GetBounds2d();
    CHECK(b2.IsValid());
    CHECK(b2.GetMin().IsExactlyEqual(Point2d(-1, 0)));
    CHECK(b2.GetMax().IsExactlyEqual(Point2d(5, 6)));
    const Box3 b3 = p.GetBounds();
    CHECK(b3.GetMax().IsExactlyEqual(Point(5, 6, 0)));
    CHECK_FALSE(CPolyline2d().GetBounds().IsValid());
    CHECK_FALSE(CPolyline2d().GetBounds2d().IsValid());

    CPolyline2d r = make({{2, 1}});
    // The path is (2, 1) to (1, 0), then (0, 1) after 90 degrees, then (0, 3) after half a turn
    // about (0, 2).
    r.Translate(-1, -1);
    r.RotateAbout(90, 0, 0);
    CHECK(std::fabs(r[0].x) < 1e-15);
    CHECK(r[0].y == doctest::Approx(1));
    r.RotateAbout(180, 0, 2);
    CHECK(r[0].y == doctest::Approx(3));
  }
  SUBCASE("conversions to and from the 3-D classes") {
    CPolyline p3;
    p3.Add(1, 2, 3);
    CPolyline2d p2(p3);
    CHECK(p2[0].IsExactlyEqual(Point2d(1, 2)));
    // The height 3 does not survive the way through the 2-D class; it comes back as 0.
    CPolyline back(p2);
    CHECK(back[0].IsExactlyEqual(Point(1, 2, 0)));
    CPolylinef f(p2);
    CHECK(Point(f[0]).IsExactlyEqual(Point(1, 2, 0)));
  }
}

TEST_CASE("2-D distances and nearest points") {
  const CPolyline2d l = make({{0, 0}, {10, 0}, {10, 10}});
  SUBCASE("distance and near test") {
    CHECK(l.Distance(Point2d(5, 3)) == 3);
    CHECK(l.Distance(Point2d(12, 5)) == 2);
    // Only segments are measured here, so a single point gives -1, where the 3-D class measures to
    // the point itself.
    CHECK(make({{1, 1}}).Distance(Point2d()) == -1);
    CHECK(l.IsNear(Point2d(5, 3), 3.01));
    CHECK_FALSE(l.IsNear(Point2d(5, 3), 3));  // segments: strictly closer
    // (13, 14) is exactly 5 from the corner (10, 10), so only the inclusive vertex test can accept
    // it.
    CHECK(l.IsNear(Point2d(13, 14), 5));      // vertices: inclusive
    CHECK_FALSE(CPolyline2d().IsNear(Point2d(), 100));
    // The vertices of l are 1, 1 and 9 away from the line y = 1. If the other polyline has no
    // segment, the answer is -1.
    CHECK(l.MaxDistance(make({{0, 1}, {10, 1}})) == 9);
    CHECK(l.MaxDistance(make({{0, 1}})) == -1);
    CHECK(l.MaxDistance(CPolyline2d()) == -1);
  }
  SUBCASE("closest vertex and segment") {
    CHECK(l.ClosestVertex(Point2d(9, 9)) == 2);
    CHECK(l.ClosestVertex(Point(6, 0, 99)) == 1);
    CHECK(make({{1, 0}, {-1, 0}}).ClosestVertex(Point2d()) == 0);
    CHECK_THROWS_AS(CPolyline2d().ClosestVertex(Point2d()), tv::Exception);
    // Segments are numbered from 1; 0 is the answer here, where the nearest place is the start
    // vertex.
    CHECK(l.ClosestSegment(Point2d(-1, -1), false) == 0);
    CHECK(l.ClosestSegment(Point2d(5, 1), false) == 1);
    CHECK(l.ClosestSegment(Point2d(11, 5), false) == 2);
    // Both segments are 6 away and the first one wins. Counting the closing segment from (10, 10)
    // to (0, 0), which is about 1.41 away, the answer becomes 3.
    CHECK(l.ClosestSegment(Point2d(4, 6), false) == 1);
    CHECK(l.ClosestSegment(Point2d(4, 6), true) == 3);
    CHECK(CPolyline2d().ClosestSegment(Point2d(), true) == 0);
  }
  SUBCASE("closest point") {
    CHECK(l.ClosestPoint(Point2d(11, 4)).IsExactlyEqual(Point2d(10, 4)));
    CHECK(l.ClosestPoint(Point2d(4, -2)).IsExactlyEqual(Point2d(4, 0)));
    // With one vertex there is no segment to project on, and the origin comes back, not (3, 3).
    // ClosestPointAlong below does handle a single vertex.
    CHECK(make({{3, 3}}).ClosestPoint(Point2d(1, 1)).IsExactlyEqual(Point2d(0, 0)));
  }
  SUBCASE("closest point along") {
    Point2d closest(7, 7);
    double distance = 42;
    // An empty polyline gives -1 and writes neither output, which the preset values prove.
    CHECK(CPolyline2d().ClosestPointAlong(Point2d(), closest, distance) == -1);
    CHECK(closest.IsExactlyEqual(Point2d(7, 7)));
    CHECK(distance == 42);
    CHECK(make({{3, 4}}).ClosestPointAlong(Point2d(), closest, distance) == 1);
    CHECK(closest.IsExactlyEqual(Point2d(3, 4)));
    CHECK(distance == 5);
    CHECK(l.ClosestPointAlong(Point2d(12, 5), closest, distance) == doctest::Approx(0.75));
    CHECK(closest.IsExactlyEqual(Point2d(10, 5)));
    CHECK(distance == 2);
    // Coincident points: the fraction is 0 rather than 0/0.
    CHECK(make({{1, 1}, {1, 1}}).ClosestPointAlong(Point2d(), closest, distance) == 0);
    CHECK(distance == doctest::Approx(std::sqrt(2.0)));
  }
}

TEST_CASE("2-D segment functions") {
  SUBCASE("the squared distance floors short segments") {
    Point2d nearest;
    // The squared length 1e-6 is raised to 1e-5, making the parameter 0.1. The nearest point is x
    // = 0.0001 and the distance 0.0009, even though the query sits on the segment's end.
    const double d2 =
        distanceSquaredToSegment2d(Point2d(0, 0), Point2d(0.001, 0), Point2d(0.001, 0), nearest);
    CHECK(std::sqrt(d2) == doctest::Approx(0.0009).epsilon(1e-9));
    CHECK(nearest.x == doctest::Approx(0.0001).epsilon(1e-9));
    CHECK(distanceSquaredToSegment2d(Point2d(0, 0), Point2d(10, 0), Point2d(13, 4)) == 25);
    CHECK(distanceToSegment2d(Point2d(0, 0), Point2d(10, 0), Point2d(5, -2)) == 2);
  }
  SUBCASE("projection onto a segment or its line") {
    Point2d q;
    double t = 0;
    const Point2d a(0, 0), b(10, 0);
    CHECK(a.ProjectOntoSegment(b, Point2d(20, 3), &q, t, false) == 3);
    CHECK(t == 2);
    CHECK(q.IsExactlyEqual(Point2d(20, 0)));
    // Clamped to the end (10, 0), the offsets are 10 and 3, hence sqrt(109). Unclamped, the same
    // query gave 3.
    CHECK(a.ProjectOntoSegment(b, Point2d(20, 3), nullptr, t, true) == doctest::Approx(std::sqrt(109.0)));
    CHECK(t == 1);
    CHECK(a.ProjectOntoSegment(a, Point2d(3, 4), &q, t, true) == 5);
    CHECK(t == 0);
    CHECK(q.IsExactlyEqual(a));
  }
  SUBCASE("near a segment only where the point projects onto it") {
    const Point2d a(0, 0), b(10, 0);
    CHECK(a.IsNearSegment(b, Point2d(5, 0.5), 1));
    // Neither a distance equal to the limit nor a foot beyond the end counts as near. The very
    // short segment two lines below is refused although the query is its start point.
    CHECK_FALSE(a.IsNearSegment(b, Point2d(5, 1), 1));
    CHECK_FALSE(a.IsNearSegment(b, Point2d(10.5, 0), 1));
    CHECK_FALSE(a.IsNearSegment(Point2d(0, 1e-6), Point2d(0, 0), 1));
    CHECK(a.IsLeft(b, Point2d(3, 1)) > 0);
  }
}

TEST_CASE("2-D fractions of the length") {
  CPolyline2d p = make({{0, 0}, {10, 0}});
  CHECK(p.PointAtFraction(0.5).IsExactlyEqual(Point2d(5, 0)));
  CHECK(p.PointAtFraction(-1).IsExactlyEqual(Point2d(0, 0)));
  CHECK(p.PointAtFraction(2).IsExactlyEqual(Point2d(10, 0)));
  CHECK(CPolyline2d().PointAtFraction(0.5).IsExactlyEqual(Point2d(0, 0)));
  // The length is 20, so 15 is 10 along the first segment and 5 up the second.
  CHECK(make({{0, 0}, {10, 0}, {10, 10}}).PointAtFraction(0.75).IsExactlyEqual(Point2d(10, 5)));

  SUBCASE("inserting within the tolerance of a vertex reuses it") {
    CHECK(p.InsertAtFraction(0.5, 0.01) == 1);
    checkPoints(p, {{0, 0}, {5, 0}, {10, 0}});
    CHECK(p.InsertAtFraction(0.5, 0.01) == 1);
    CHECK(p.Size() == 3);
    // The tolerance is a length, not a fraction: 0.001 of 10 is 0.01 from the start, well within
    // 0.5, so vertex 0 is reused and nothing is inserted.
    CHECK(p.InsertAtFraction(0.001, 0.5) == 0);
    CHECK(p.InsertAtFraction(1, 0.01) == 2);
    CHECK(p.Size() == 3);
  }
  SUBCASE("refusals") {
    // Fractions outside 0 to 1 are refused, while PointAtFraction clamps them.
    CHECK(p.InsertAtFraction(1.5, 0.01) == -1);
    CHECK(p.InsertAtFraction(-0.1, 0.01) == -1);
    CHECK(make({{0, 0}}).InsertAtFraction(0.5, 0.01) == -1);
    CPolyline2d flat = make({{1, 1}, {1, 1}});
    // With zero length the place asked for falls on the first vertex, which is reused. The 3-D
    // class answers -1 in this case.
    CHECK(flat.InsertAtFraction(0.5, 0.01) == 0);
    CHECK(flat.Size() == 2);
  }
  SUBCASE("length ignores the closing segment") {
    CHECK(kSquare.Length() == 3);
  }
}

TEST_CASE("2-D simplification") {
  // removed is the expected return value of Simplify and size the vertex count it leaves behind.
  struct Case {
    const char* name;
    CPolyline2d input;
    double tolerance;
    int removed;
    int size;
  } cases[] = {
      {"two close points", make({{0, 0}, {0.5, 0}}), 1, 1, 1},
      {"two far points", make({{0, 0}, {2, 0}}), 1, 0, 2},
      {"collinear", make({{0, 0}, {1, 0}, {2, 0}}), 0.1, 1, 2},
      {"closed square", make({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), 0.1, 0, 5},
      {"one point", make({{3, 3}}), 1, 0, 1},
      {"empty", CPolyline2d(), 1, 0, 0},
      {"a short result of 2 drops its end", make({{0, 0}, {0.1, 0.01}, {0.2, 0}}), 0.5, 2, 1},
  };
  // Taken by non-const reference, because Simplify edits the stored polyline in place and its size
  // is checked afterwards. In the last row the middle point goes first, and then the end, being
  // only 0.2 from the start with a tolerance of 0.5.
  for (Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.input.Simplify(c.tolerance) == c.removed);
    CHECK(c.input.Size() == c.size);
  }
  std::list<Point2d> list{{0, 0}, {1, 0}, {2, 0}, {2, 5}};
  // (2, 0) is about 1.86 from the chord and stays; (1, 0) then lies on the line from the start to
  // it and is erased.
  CHECK(douglasPeuckerList2d(list, list.begin(), std::prev(list.end()), 0.1) == 1);
  CHECK(list.size() == 3);
}

TEST_CASE("2-D densify and smooth") {
  SUBCASE("densify open and closed") {
    CPolyline2d open = make({{0, 0}, {3, 0}});
    open.Densify(1, false);
    checkPoints(open, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1e-12);
    CPolyline2d closed = make({{0, 0}, {3, 0}});
    // The closing segment from (3, 0) back to the start is divided too, but the start itself is
    // not repeated at the end.
    closed.Densify(1, true);
    checkPoints(closed, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}}, 1e-12);
    CPolyline2d same = make({{1, 1}, {1, 1}});
    same.Densify(0.1, false);
    CHECK(same.Size() == 2);
    CPolyline2d none;
    none.Densify(1, false);
    CHECK(none.Size() == 0);
    // A step of 0 cannot divide a segment, and the polyline stays as it was.
    open.Densify(0, false);
    CHECK(open.Size() == 4);
  }
  SUBCASE("smooth moves local maxima only, within the drift limit") {
    // The middle vertex is 1 from the midpoint (1, 0) of its neighbours. Blend 0 moves it all the
    // way and blend 0.5 keeps half the offset; a drift limit of 0.5 is less than the needed move,
    // so the vertex stays.
    struct Case {
      double drift;
      double blend;
      Point2d middle;
    } cases[] = {{10, 0, {1, 0}}, {10, 0.5, {1, 0.5}}, {0.5, 0, {1, 1}}};
    for (const Case& c : cases) {
      CPolyline2d p = make({{0, 0}, {1, 1}, {2, 0}});
      CHECK(p.Smooth(0.001, c.drift, c.blend, 1));
      checkPoints(p, {{0, 0}, c.middle, {2, 0}}, 1e-12);
    }
    // Each of the three inner vertices is equally far, 1, from the midpoint of its neighbours, so
    // none is a local maximum and nothing moves.
    CPolyline2d saw = make({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    saw.Smooth(0.001, 10, 0, 4);
    checkPoints(saw, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    CPolyline2d stacked = make({{0, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 3}, {3, 0}});
    CHECK(stacked.Smooth(0.001, 10, 0, 2));
    // Coincident neighbours have zero length between them, where a division would give NaN. The
    // inner parentheses are needed because doctest cannot take apart an expression with &&.
    for (const Point2d& v : stacked.m_points) CHECK((std::isfinite(v.x) && std::isfinite(v.y)));
    CHECK(stacked[4].IsExactlyEqual(Point2d(2, 0)));
  }
}

TEST_CASE("2-D JSON form") {
  CPolyline2d p = make({{1, 2}, {-3, 0.5}});
  json_value node;
  CHECK(serializeJson(node, 0, p));
  std::string text;
  node.WriteCompact(text);
  CHECK(text == "[{\"x\":1.000000,\"y\":2.000000},{\"x\":-3.000000,\"y\":0.500000}]");
  // The old vertex must be gone after the read, since reading replaces the contents.
  CPolyline2d back = make({{9, 9}});
  CHECK(serializeJson(node, 1, back));
  checkPoints(back, {{1, 2}, {-3, 0.5}});

  SUBCASE("not an array: false and empty") {
    json_value v;
    v.SetString("x");
    // back still holds two points from the read above; the failed read clears them.
    CHECK_FALSE(serializeJson(v, 1, back));
    CHECK(back.Size() == 0);
  }
  SUBCASE("a bad element stops the read") {
    json_value v;
    REQUIRE(v.Parse("[{\"x\":1,\"y\":2},{\"x\":3},{\"x\":5,\"y\":6}]"));
    // The second element lacks y, so only the first point is kept and the third is not read.
    CHECK_FALSE(serializeJson(v, 1, back));
    checkPoints(back, {{1, 2}});
  }
}
