// CPolyline and CPolylinef: editing, lengths, fraction walking, distances,
// orientation and the JSON form.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"
#include "tv/PolylineNear.h"
#include "tv/json.h"

namespace {

// Adds the points one at a time in list order, so repeated points and a repeated closing point
// reach the polyline as written. The closing and zero-length cases depend on that.
CPolyline make(std::initializer_list<Point> points) {
  CPolyline p;
  for (const Point& q : points) p.Add(q);
  return p;
}

// doctest scales the tolerance by 1 plus the larger magnitude, so a wanted 0 still gets a margin
// of about eps instead of none.
void checkPoint(const Point& got, const Point& want, double eps = 1e-12) {
  CHECK(got.x == doctest::Approx(want.x).epsilon(eps));
  CHECK(got.y == doctest::Approx(want.y).epsilon(eps));
  CHECK(got.z == doctest::Approx(want.z).epsilon(eps));
}

// Compares exactly, so it suits results that are copied or fall on representable numbers. REQUIRE
// ends the test on a wrong size, before got[i] could run past the end.
void checkPoints(const CPolyline& got, std::initializer_list<Point> want) {
  REQUIRE(got.Size() == static_cast<int>(want.size()));
  int i = 0;
  for (const Point& w : want) {
    CAPTURE(i);
    CHECK(got[i].IsExactlyEqual(w));
    ++i;
  }
}

// Left open: the first corner is not repeated at the end. It is const and shared by several tests,
// which copy it before reversing or closing.
const CPolyline kSquareCCW = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

// Gives the text of the exception, or an empty string when Trim succeeded, in which case p has
// really been shortened. Other exception types pass through.
std::string trimMessage(CPolyline& p, int i) {
  try {
    p.Trim(i);
  } catch (const tv::Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// With no vertices, distances and insertions report -1, lengths, orientation and winding number
// report 0, and the bounds are invalid. ClosestVertex has no index to give and throws.
TEST_CASE("An empty polyline answers every query by value") {
  CPolyline p;
  CHECK(p.Distance(Point(1, 2, 3)) == -1);
  CHECK(p.DistanceXY(Point(1, 2, 3)) == -1);
  CHECK_FALSE(p.GetBounds().IsValid());
  CHECK(p.Length() == 0);
  CHECK(p.LengthXY() == 0);
  CHECK(p.Orientation() == 0);
  CHECK(p.WindingNumber(Point()) == 0);
  CHECK_FALSE(p.RemoveLast());
  CHECK(trimMessage(p, 0) == "CPolyline::Trim(), index >= size");
  CHECK(p.InsertAtFraction(0.5) == -1);
  CHECK(leadingPart(p, 3).Size() == 0);
  // The odd starting values show that a result of -1 leaves both output arguments unwritten, so a
  // caller must look at the return value before using them.
  Point nearest(7, 7, 7);
  double distance = 42;
  CHECK(p.ClosestPointXY(Point(), nearest, distance) == -1);
  CHECK(nearest.IsExactlyEqual(Point(7, 7, 7)));
  CHECK(distance == 42);
  CHECK_THROWS_AS(p.ClosestVertex(Point()), tv::Exception);
  // This is the fixed part. Each double vertex adds 24 bytes, so the one-point test expects 48.
  CHECK(p.MemorySize() == 24u);
  // An empty polyline on either side gives -1, which also compares as smaller than a positive
  // tolerance. The withinDistance test at the end meets that case.
  CHECK(p.MaxDistance(kSquareCCW, 0) == -1);
  CHECK(kSquareCCW.MaxDistance(p, 0) == -1);
}

TEST_CASE("A one-point polyline measures in XY and returns itself as nearest") {
  // With x = 3 and y = 4 the XY distance from the origin is 5, and z = 9 must not enter it. From
  // (3, 4, 0) only the height is left, so the 3-D distance is 9.
  CPolyline p = make({{3, 4, 9}});
  CHECK(p.DistanceXY(Point(0, 0, 0)) == 5);
  CHECK(p.Distance(Point(3, 4, 0)) == 9);
  Point nearest;
  double distance = 0;
  // A single point counts as the end of the line: the fraction is 1, not 0.
  CHECK(p.ClosestPointXY(Point(0, 0, 0), nearest, distance) == 1);
  CHECK(nearest.IsExactlyEqual(Point(3, 4, 9)));
  CHECK(distance == 5);
  CHECK(p.MemorySize() == 48u);
}

TEST_CASE("Lengths and bounds") {
  // The first segment measures 5 and the second is vertical with 12, so the 3-D length is 17 while
  // XY sees only the 5.
  CPolyline p = make({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
  CHECK(p.Length() == 17);
  CHECK(p.LengthXY() == 5);
  Box3 box = p.GetBounds();
  REQUIRE(box.IsValid());
  CHECK(box.GetMin().IsExactlyEqual(Point(0, 0, 0)));
  CHECK(box.GetMax().IsExactlyEqual(Point(3, 4, 12)));
  CPolylinef f(p);
  // Three float vertices take 12 bytes each on top of the same fixed 24.
  CHECK(f.MemorySize() == 24u + 36u);
  CHECK(f.GetBounds().GetMax().IsExactlyEqual(Point(3, 4, 12)));
}

TEST_CASE("Walking fractions of the XY length") {
  CPolyline p = make({{0, 0, 0}, {10, 0, 5}});
  // The fraction runs over the XY length, and an interior point gets z 0, not the 1.25 that
  // interpolation would give. The ends come back as stored, z included, and fractions outside 0 to
  // 1 are clamped to them.
  checkPoint(p.PointAtFraction(0.25), Point(2.5, 0, 0));
  CHECK(p.PointAtFraction(0).IsExactlyEqual(Point(0, 0, 0)));
  CHECK(p.PointAtFraction(1).IsExactlyEqual(Point(10, 0, 5)));
  CHECK(p.PointAtFraction(-3).IsExactlyEqual(Point(0, 0, 0)));
  CHECK(p.PointAtFraction(7).IsExactlyEqual(Point(10, 0, 5)));

  // doctest runs the test case from the top for each subcase, so every one starts with an unedited
  // p.
  SUBCASE("inserting in the middle places an interpolated vertex with z 0") {
    CHECK(p.InsertAtFraction(0.5) == 1);
    checkPoints(p, {{0, 0, 0}, {5, 0, 0}, {10, 0, 5}});
  }
  SUBCASE("inserting at the ends copies the end points") {
    // The result is the index of the new vertex. At fraction 1 that is the old size, 2, because
    // the copy goes behind the last point; at fraction 0 the copy goes in front and becomes index
    // 0.
    CHECK(p.InsertAtFraction(1) == 2);
    checkPoints(p, {{0, 0, 0}, {10, 0, 5}, {10, 0, 5}});
    CHECK(p.InsertAtFraction(0) == 0);
    CHECK(p.Size() == 4);
    CHECK(p[0].IsExactlyEqual(p[1]));
  }
  SUBCASE("a polyline of zero XY length has no interior point") {
    // Both points share x and y, so there is no XY length to divide. PointAtFraction then gives
    // the origin, which is not on the line, and InsertAtFraction gives -1 and adds nothing.
    CPolyline vertical = make({{1, 1, 0}, {1, 1, 5}});
    CHECK(vertical.PointAtFraction(0.5).IsExactlyEqual(Point(0, 0, 0)));
    CHECK(vertical.InsertAtFraction(0.5) == -1);
    CHECK(vertical.Size() == 2);
  }
  SUBCASE("walking crosses segments") {
    CPolyline l = make({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // The XY length is 20 and 0.75 of it is 15: 10 uses up the first segment and the remaining 5
    // lies on the second. The new vertex goes between the last two, at index 2.
    checkPoint(l.PointAtFraction(0.75), Point(10, 5, 0));
    CHECK(l.InsertAtFraction(0.75) == 2);
    checkPoint(l[2], Point(10, 5, 0));
  }
}

TEST_CASE("Leading parts of a given XY length") {
  SUBCASE("z is interpolated at the cut") {
    // A cut at 2.5 of 10 is a quarter of the way, so z becomes 2.5. This differs from
    // InsertAtFraction, which writes z 0 for an interior point.
    CPolyline p = make({{0, 0, 0}, {10, 0, 10}});
    checkPoints(leadingPart(p, 2.5), {{0, 0, 0}, {2.5, 0, 2.5}});
  }
  CPolyline p = make({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  SUBCASE("a cut on a vertex repeats it") {
    // The vertex at length 10 is copied first and the cut point is added behind it at the same
    // place. A cut at 0 likewise yields two equal points, not one.
    checkPoints(leadingPart(p, 10), {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}});
    checkPoints(leadingPart(p, 0), {{0, 0, 0}, {0, 0, 0}});
  }
  SUBCASE("a length past the end copies everything") {
    // At or past the full length of 20 no cut point is added, so the last vertex is not repeated
    // as an inner one would be.
    checkPoints(leadingPart(p, 25), {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    checkPoints(leadingPart(p, 20), {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  }
  SUBCASE("TrimToLength keeps the leading part in place") {
    p.TrimToLength(15);
    checkPoints(p, {{0, 0, 0}, {10, 0, 0}, {15, 0, 0}});
  }
}

TEST_CASE("Editing: insert, start index, trim, close") {
  const Point A(1, 0, 0), B(2, 0, 0), C(3, 0, 0), D(4, 0, 0);
  SUBCASE("SetStartIndex rotates the cycle") {
    CPolyline p = make({A, B, C, D});
    // The index refers to the present order. After the first call C is vertex 0, so
    // SetStartIndex(0) changes nothing and does not bring A back to the front.
    p.SetStartIndex(2);
    checkPoints(p, {C, D, A, B});
    p.SetStartIndex(0);
    checkPoints(p, {C, D, A, B});
  }
  SUBCASE("Insert clamps the index to the ends") {
    CPolyline p = make({A, B});
    // Step by step: -5 puts C in front for C A B, 99 puts D at the end for C A B D, and
    // InsertAfter(0, B) places B behind C.
    p.Insert(-5, C);
    p.Insert(99, D);
    p.InsertAfter(0, B);
    checkPoints(p, {C, B, A, B, D});
  }
  SUBCASE("Trim erases to the end and refuses an index at the end") {
    CPolyline p = make({A, B, C});
    // Trim(i) keeps vertices 0 to i - 1. An index equal to the size is refused and leaves the
    // polyline as it was.
    CHECK(trimMessage(p, 3) == "CPolyline::Trim(), index >= size");
    CHECK(p.Size() == 3);
    p.Trim(1);
    checkPoints(p, {A});
    p.Trim(0);
    CHECK(p.Size() == 0);
    CPolylinef f(make({A, B}));
    try {
      f.Trim(2);
      // FAIL throws doctest's own exception type, so the handler for tv::Exception does not
      // swallow it.
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()) == "CPolylinef::Trim(), index >= size");
    }
    CHECK(f.Size() == 2);
  }
  SUBCASE("Close compares exactly, IsClosed within 1e-5") {
    CPolyline p = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    CHECK_FALSE(p.IsClosed());
    p.Close();
    checkPoints(p, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
    CHECK(p.IsClosed());
    // The ends are now exactly equal, so a second Close adds nothing.
    p.Close();
    CHECK(p.Size() == 4);

    // A gap of 1e-7 already counts as closed for IsClosed, yet Close still appends a copy of the
    // first point because the two are not identical. Asking IsClosed first therefore changes the
    // result.
    CPolyline near = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1e-7, 0, 0}});
    CHECK(near.IsClosed());
    near.Close();
    CHECK(near.Size() == 5);

    // Two equal points are not a closed outline, and a single point is its own end, so Close
    // leaves it alone.
    CPolyline two = make({{0, 0, 0}, {0, 0, 0}});
    CHECK_FALSE(two.IsClosed());
    CPolyline one = make({{0, 0, 0}});
    one.Close();
    CHECK(one.Size() == 1);
  }
}

TEST_CASE("Transforms turn the documented way") {
  SUBCASE("RotateAboutXY is counter-clockwise") {
    CPolyline p = make({{1, 0, 7}, {3, 2, 1}});
    p.RotateAboutXY(90, 0, 0);
    checkPoint(p[0], Point(0, 1, 7), 1e-12);
    // The cosine of 90 degrees does not come out as exactly 0 in floating point, so the test
    // allows a tiny remainder.
    CHECK(std::fabs(p[0].x) < 1e-15);
    p.RotateAboutXY(90, 1, 1);  // about (1, 1): (0, 1) -> (1, 0)
    CHECK(p[0].x == doctest::Approx(1));
    CHECK(std::fabs(p[0].y) < 1e-12);
  }
  SUBCASE("CPolylinef::RotateZ is clockwise seen from above") {
    // The same angle turns the opposite way to RotateAboutXY: (1, 0) goes to (0, -1) and (0, 2) to
    // (2, 0). Swapping one call for the other needs the sign of the angle changed.
    CPolylinef f(Pointf(1, 0, 0), Pointf(0, 2, 5));
    f.RotateZ(90);
    CHECK(std::fabs(f[0].x) < 1e-6);
    CHECK(f[0].y == doctest::Approx(-1));
    CHECK(f[1].x == doctest::Approx(2));
    CHECK(std::fabs(f[1].y) < 1e-6);
    CHECK(f[1].z == 5);
  }
  SUBCASE("translate, scale, z limits") {
    CPolyline p = make({{1, 2, 3}, {-1, 0, -4}});
    p.Translate(1, 1);
    checkPoints(p, {{2, 3, 3}, {0, 1, -4}});
    // Scaling includes z, so -4 becomes -8 before LimitZMin(0) raises it to 0; the 6 of the other
    // vertex is above the limit and stays.
    p *= 2;
    p.LimitZMin(0);
    checkPoints(p, {{4, 6, 6}, {0, 2, 0}});
    p.SetZ(1.5);
    CHECK(p[1].z == 1.5);
    CPolylinef f(p);
    // Vertex 0 starts as (4, 6, 1.5), scales to (4, -6, 3) and moves to (4.5, -6, 3). All of these
    // are exact in float, which allows the exact comparison.
    f.Scale(1, -1, 2);
    f.Translate(0.5, 0, 0);
    CHECK(Point(f[0]).IsExactlyEqual(Point(4.5, -6, 3)));
  }
}

TEST_CASE("Distances to polylines") {
  SUBCASE("the squared segment length is floored at 1e-5") {
    // The squared length 1e-6 is replaced by 1e-5 as divisor, so the parameter is 0.1 instead of
    // 1. The nearest point is then taken at x = 0.0001, and the distance is 0.0009 although the
    // query lies on the segment's end.
    const double d = distanceToSegment3d(Point(0, 0, 0), Point(0.001, 0, 0), Point(0.001, 0, 0));
    CHECK(d == doctest::Approx(0.0009).epsilon(1e-9));
    CHECK(distanceToSegmentXY(Point(0, 0, 5), Point(0.001, 0, 9), Point(0.001, 0, 0)) ==
          doctest::Approx(0.0009).epsilon(1e-9));
    CHECK(distanceSquaredToSegment3d(Point(0, 0, 0), Point(10, 0, 0), Point(5, 3, 4)) == 25);
  }
  SUBCASE("projection onto a segment has no floor and may be unbounded") {
    Point projected;
    double t = 0;
    const Point a(0, 0, 0), b(0.001, 0, 0);
    // The same short segment without the floor: the parameter reaches 1 and the distance is
    // exactly 0.
    CHECK(a.ProjectOntoSegment(b, Point(0.001, 0, 0), &projected, t, true) == 0);
    CHECK(t == 1);
    // With the last argument false the parameter is not clamped: 200 / 100 = 2 puts the foot at
    // (20, 0, 0), beyond the end, at distance 1.
    CHECK(CPolyline::ProjectOntoSegment(a, Point(10, 0, 0), Point(20, 1, 0), &projected, t,
                                        false) == 1);
    CHECK(t == 2);
    CHECK(projected.IsExactlyEqual(Point(20, 0, 0)));
    // A segment of zero length gives parameter 0 and the distance to its start. The output point
    // may be null.
    CHECK(a.ProjectOntoSegment(a, Point(3, 4, 0), nullptr, t, true) == 5);
    CHECK(t == 0);
  }
  CPolyline l = make({{0, 0, 0}, {10, 0, 0}, {10, 10, 10}});
  SUBCASE("3-D and XY distances") {
    CHECK(l.Distance(Point(5, 3, 4)) == 5);
    CHECK(l.DistanceXY(Point(5, 3, 4)) == 3);
    CHECK(l.DistanceXY(Point(13, 5, -50)) == doctest::Approx(3));
    // In 3-D the squared distances are 82 to vertex 1 and 102 to vertex 2, whose height counts. In
    // XY they are 82 and 2, so the answer changes.
    CHECK(l.ClosestVertex(Point(9, 9, 0)) == 1);
    CHECK(l.ClosestVertexXY(Point(9, 9, 0)) == 2);
    // Both vertices are 1 away; a tie goes to the lower index.
    CHECK(make({{1, 0, 0}, {-1, 0, 0}}).ClosestVertex(Point()) == 0);
  }
  SUBCASE("nearest point and its fraction along the XY length") {
    Point nearest;
    double distance = 0;
    // The foot is 10 + 5 along an XY length of 20, hence 0.75. Its z is 0, though the segment
    // itself is at height 5 there.
    CHECK(l.ClosestPointXY(Point(12, 5, 3), nearest, distance) == doctest::Approx(0.75));
    CHECK(distance == doctest::Approx(2));
    checkPoint(nearest, Point(10, 5, 0));
    CHECK(l.ClosestPointXY(Point(-1, -1, 0), nearest, distance) == 0);
    CHECK(nearest.IsExactlyEqual(Point(0, 0, 0)));
    CPolyline vertical = make({{1, 1, 0}, {1, 1, 5}});
    // Without XY length the fraction is 0, unlike the single point above, which gives 1.
    CHECK(vertical.ClosestPointXY(Point(4, 5, 0), nearest, distance) == 0);
    CHECK(distance == 5);
  }
  SUBCASE("one-sided largest distance with an early exit at the limit") {
    CPolyline other = make({{0, 1, 0}, {10, 1, 0}});
    CPolyline mine = make({{0, 0, 0}, {5, 4, 0}, {10, 0, 0}});
    // The vertices of mine are 1, 3 and 1 away from the other line, so the largest is 3. A limit
    // of 0 means no limit; when a positive limit is reached, the limit itself is returned, so 2.5
    // does not tell how far the lines really are apart.
    CHECK(mine.MaxDistanceXY(other) == 3);
    CHECK(mine.MaxDistanceXY(other, 0) == 3);
    CHECK(mine.MaxDistanceXY(other, 2.5) == 2.5);
    CHECK(mine.MaxDistance(other, 10) == 3);
    // Measured from the other side, (0, 1) is 5 / sqrt(41), about 0.78, from the slope through (5,
    // 4). The measure is not symmetric.
    CHECK(other.MaxDistanceXY(mine, 0) == doctest::Approx(5 / std::sqrt(41.0)));
    CPolylinef mf(mine), of(other);
    CHECK(mf.MaxDistanceXY(of, 0) == 3);
    CHECK(mf.MaxDistance(of, 2) == 2);
    CHECK(mf.Distance(Pointf(5, 4, 3)) == 3);
    CHECK(of.DistanceXY(Pointf(5, 4, 3)) == 3);
  }
}

TEST_CASE("Orientation, winding number and lowest point") {
  CPolyline ccw = kSquareCCW;
  CPolyline cw = ccw;
  cw.Reverse();
  // Repeating the first point at the end must change neither orientation nor winding number.
  CPolyline closed = ccw;
  closed.Close();
  CHECK(ccw.Orientation() == 1);
  CHECK(cw.Orientation() == -1);
  CHECK(closed.Orientation() == 1);
  CHECK(pointsOrientation(cw.m_points) == -1);
  CHECK(ccw.WindingNumber(Point(0.5, 0.5, 0)) == 1);
  CHECK(cw.WindingNumber(Point(0.5, 0.5, 0)) == -1);
  CHECK(ccw.WindingNumber(Point(2, 2, 0)) == 0);
  CHECK(closed.WindingNumber(Point(0.5, 0.5, 0)) == 1);

  CPolylinef fccw(ccw), fcw(cw), fclosed(closed);
  CHECK(fccw.Orientation() == 1);
  CHECK(fcw.Orientation() == -1);
  CHECK(fclosed.Orientation() == 1);
  CPolylinef fclosedCw(cw);
  fclosedCw.Close();
  CHECK(fclosedCw.Orientation() == -1);
  CHECK(fcw.WindingNumber(Pointf(0.5f, 0.5f, 0)) == -1);
  // Vertices 0 and 1 share the lowest y; the larger x decides, giving index 1.
  CHECK(CPolylinef(Pointf(0, 0, 0), Pointf(5, 0, 0), Pointf(3, 1, 0)).LowestPointIndex() == 1);

  SUBCASE("MakeCCW and MakeCW") {
    CHECK(cw.MakeCCW());
    CHECK(cw.Orientation() == 1);
    CHECK(cw.MakeCW());
    CHECK(cw.Orientation() == -1);
    CHECK(fcw.MakeCCW());
    CHECK(fcw.Orientation() == 1);
  }
  SUBCASE("degenerate outlines are reversed and report false") {
    CPolyline line = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Collinear points have orientation 0, which no reversal can change. Each call still turns the
    // order round, so the second one restores it.
    CHECK_FALSE(line.MakeCCW());
    checkPoints(line, {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    CHECK_FALSE(line.MakeCW());
    CHECK(line[0].IsExactlyEqual(Point(0, 0, 0)));
    CHECK(make({{0, 0, 0}, {1, 1, 0}}).Orientation() == 0);
  }
}

TEST_CASE("Conversions between the polyline classes") {
  CPolyline p = make({{0.1, 2, 3}});
  CPolylinef f(p);
  // The double 0.1 is rounded to float here, and converting back keeps that rounded value instead
  // of recovering 0.1.
  CHECK(f[0].x == 0.1f);
  CPolyline back(f);
  CHECK(back[0].x == 0.10000000149011612);
  CPolylinef five(Pointf(1, 0, 0), Pointf(2, 0, 0), Pointf(3, 0, 0), Pointf(4, 0, 0),
                  Pointf(5, 0, 0));
  CHECK(five.Size() == 5);
  five.RemoveFirst();
  five.RemoveLast();
  CHECK(five.GetFirst().x == 2);
  CHECK(five.GetLast().x == 4);
  CPolylinef none;
  // Removing from an empty polyline does nothing, so the append that follows ends with just the
  // three points of five.
  none.RemoveFirst();
  none.RemoveLast();
  CHECK(none.Append(five).Size() == 3);
}

TEST_CASE("JSON form of the 3-D and float polylines") {
  CPolyline p = make({{1, 2, 3}, {-1.5, 0, 0.25}});
  SUBCASE("writing gives an array of point objects in order") {
    json_value node;
    // The node already holds a number; writing replaces it with an array. The second argument of
    // serializeJson selects the direction: 0 writes and 1 reads.
    node.SetInt(5);
    CHECK(serializeJson(node, 0, p));
    std::string text;
    node.WriteCompact(text);
    CHECK(text ==
          "[{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000},"
          "{\"x\":-1.500000,\"y\":0.000000,\"z\":0.250000}]");
    // The old vertex shows that reading replaces the contents and does not append to them.
    CPolyline back = make({{9, 9, 9}});
    CHECK(serializeJson(node, 1, back));
    checkPoints(back, {{1, 2, 3}, {-1.5, 0, 0.25}});

    CPolyline empty;
    json_value e;
    CHECK(serializeJson(e, 0, empty));
    CHECK(e.IsArray());
    CHECK(e.Size() == 0);
  }
  SUBCASE("reading stops at the first element that fails") {
    json_value node;
    REQUIRE(node.Parse("[{\"x\":1,\"y\":2,\"z\":3},{\"x\":4,\"y\":5},{\"x\":7,\"y\":8,\"z\":9}]"));
    CPolyline back;
    // The second element has no z. The point before it is kept, and the valid third one is never
    // reached.
    CHECK_FALSE(serializeJson(node, 1, back));
    checkPoints(back, {{1, 2, 3}});
    json_value notArray;
    notArray.SetInt(3);
    back = make({{1, 1, 1}});
    // With no array at all the result is false too, but the old vertex is gone.
    CHECK_FALSE(serializeJson(notArray, 1, back));
    CHECK(back.Size() == 0);
  }
  SUBCASE("the float form reads strictly") {
    json_value node;
    REQUIRE(node.Parse("[{\"x\":1,\"y\":2,\"z\":3},{\"x\":4,\"y\":5}]"));
    CPolylinef f;
    // The float form throws on the missing z where the double form returns false, so callers of
    // the two need different error handling.
    CHECK_THROWS_AS(serializeJson(node, 1, f), json_archive_error);
    CPolylinef g(p);
    json_value out;
    CHECK(serializeJson(out, 0, g));
    CPolylinef h;
    CHECK(serializeJson(out, 1, h));
    REQUIRE(h.Size() == 2);
    CHECK(h[1].z == 0.25f);
  }
  SUBCASE("polylinefToJson and polylinefFromJson skip unreadable items") {
    CPolylinef f(p);
    json_value v = polylinefToJson(f);
    REQUIRE(v.Size() == 2);
    v.AppendInt(7);
    // This overwrites the 7 just appended, so the array holds two points, one unreadable string
    // and, after the next append, one point in array form. Three of the four can be read.
    v.At(2).SetString("junk");
    json_value arrayForm;
    REQUIRE(arrayForm.Parse("[4,5,6]"));
    v.Append(arrayForm);
    CPolylinef g(Pointf(9, 9, 9), Pointf(8, 8, 8));
    CHECK(polylinefFromJson(v, g));
    REQUIRE(g.Size() == 3);
    CHECK(Point(g[2]).IsExactlyEqual(Point(4, 5, 6)));
    json_value notArray;
    notArray.SetInt(1);
    // Unlike serializeJson, a failed polylinefFromJson leaves the target as it was.
    CHECK_FALSE(polylinefFromJson(notArray, g));
    CHECK(g.Size() == 3);
    CHECK(polylinefToJson(CPolylinef()).IsArray());
  }
}

TEST_CASE("withinDistance answers as MaxDistance below the tolerance") {
  // x counts up, y jumps between shift and 3 + shift, and z cycles through 0, 1, 2. Reversed gives
  // the same points from the other end: for n = 50 the first has k = 49.
  const auto zigzag = [](int n, double shift, bool reversed) {
    CPolyline p;
    for (int i = 0; i < n; ++i) {
      const int k = reversed ? n - 1 - i : i;
      p.Add(k, (k % 2) * 3 + shift, k % 3);
    }
    return p;
  };
  const CPolyline base = zigzag(50, 0, false);
  const CPolyline cases[] = {base, zigzag(50, 0, true), zigzag(50, 0.5, false),
                             zigzag(25, 0, false), zigzag(80, 0, true), CPolyline()};
  for (const CPolyline& other : cases) {
    // A peak shifted by 0.5 is 0.5 from its original in XY, so 0.4 and 0.6 fall on either side of
    // that answer.
    for (double tol : {0.01, 0.4, 0.6, 1.0, 5.0}) {
      CAPTURE(tol);
      CHECK(withinDistanceXY(other, base, tol) == (other.MaxDistanceXY(base) < tol));
      CHECK(withinDistanceXY(base, other, tol) == (base.MaxDistanceXY(other) < tol));
      // The comparison is strict. For the empty polyline MaxDistance is -1, so withinDistance has
      // to answer true.
      CHECK(withinDistance(other, base, tol) == (other.MaxDistance(base, 0) < tol));
      CPolylinef a, b;
      for (const Point& q : other.m_points) a.Add(Pointf(q));
      for (const Point& q : base.m_points) b.Add(Pointf(q));
      CHECK(withinDistanceXY(a, b, tol) == (a.MaxDistanceXY(b) < tol));
      CHECK(withinDistance(a, b, tol) == (a.MaxDistance(b, 0) < tol));
    }
  }
}
