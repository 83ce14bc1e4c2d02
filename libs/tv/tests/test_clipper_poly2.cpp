/*
 * Drives clipper_poly2 and its path helpers through their public calls and checks the results
 * against areas and vertices worked out by hand. Outlines go in as model-unit polylines, are held
 * as integer paths at 1000 units per model unit, and come back as polylines, so a 10 x 10 square
 * has a stored area of 100000000. Direction carries meaning throughout: outer boundaries run
 * counter-clockwise with positive area, holes clockwise with negative area. Overlapping paths in
 * one set are read by the even-odd rule. Doctest reruns a test case from its top for each subcase,
 * so shared set-up is fresh every time.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"

namespace {

// Starts at the lower left corner in both directions, so the two variants cover the same region
// and differ only in vertex order. The outline is left open, with four vertices; closing it is up
// to the code under test.
CPolyline2d square2d(double x0, double y0, double size, bool ccw = true) {
  CPolyline2d p;
  p.Add(x0, y0);
  if (ccw) {
    p.Add(x0 + size, y0);
    p.Add(x0 + size, y0 + size);
    p.Add(x0, y0 + size);
  } else {
    p.Add(x0, y0 + size);
    p.Add(x0 + size, y0 + size);
    p.Add(x0 + size, y0);
  }
  return p;
}

CPolyline square3d(double x0, double y0, double size, double z) {
  CPolyline p;
  p.Add(x0, y0, z);
  p.Add(x0 + size, y0, z);
  p.Add(x0 + size, y0 + size, z);
  p.Add(x0, y0 + size, z);
  return p;
}

// Square model units.
double areaMM(const clipper_poly2& s) { return s.TotalArea() / 1e6; }

// Two lobes touching where the path crosses itself at (2, 2): a 2 x 2 square
// (area 4) and a side x side square beyond it.
CPolyline figureEight(double side) {
  // The edge x = 2 going up crosses the edge y = 2 coming back, and (2, 2) is not itself a vertex.
  // The first lobe runs counter-clockwise and the second clockwise, so a plain signed area gives 4
  // - side * side: for side 4 that is -12, although 20 is filled.
  CPolyline p;
  p.Add(0, 0, 0);
  p.Add(2, 0, 0);
  p.Add(2, 2 + side, 0);
  p.Add(2 + side, 2 + side, 0);
  p.Add(2 + side, 2, 0);
  p.Add(0, 2, 0);
  return p;
}

}  // namespace

TEST_CASE("clipper_poly2: building, reading back and areas") {
  SUBCASE("outer square") {
    const clipper_poly2 s(square2d(0, 0, 10));
    CHECK(s.Size() == 1);
    CHECK(s.GetArea(0) == 100000000.0);
    CHECK(s.TotalArea() == 100000000.0);
    // An index outside the set, on either side, reads as area 0 rather than as an error.
    CHECK(s.GetArea(1) == 0);
    CHECK(s.GetArea(-1) == 0);
    CPolyline out;
    bool hole = true;
    REQUIRE(s.GetPolyline(0, out, hole));
    CHECK_FALSE(hole);
    // Four stored vertices come back as five, because reading appends a copy of the first to close
    // the outline.
    REQUIRE(out.Size() == 5);
    CHECK(out[4].IsExactlyEqual(out[0]));
    CPolyline untouched;
    // The marker vertex shows that a failed read leaves the caller's polyline as it was.
    untouched.Add(9, 9, 9);
    CHECK_FALSE(s.GetPolyline(1, untouched, hole));
    CHECK(untouched.Size() == 1);
    CPolyline2d out2;
    CHECK_FALSE(s.GetPolyline2d(-1, out2));
  }
  SUBCASE("the same square as a hole is stored clockwise") {
    clipper_poly2 s;
    CHECK(s.AddPolyline(square2d(0, 0, 10), true));
    CHECK(s.GetArea(0) == -100000000.0);
    // The set is not empty here, but its one path is a hole, so filtering for outer paths leaves
    // nothing.
    CHECK(s.OuterPaths().IsEmpty());
    bool hole = false;
    CPolyline2d out;
    REQUIRE(s.GetPolyline2d(0, out, hole));
    CHECK(hole);
  }
  SUBCASE("a clockwise outline is turned to run as an outer boundary") {
    const clipper_poly2 s(square2d(0, 0, 10, false));
    CHECK(s.GetArea(0) == 100000000.0);
  }
  SUBCASE("z is carried in and out; truncation toward zero") {
    const CPolyline p = square3d(0, 0, 10, 2.5);
    CHECK(clipper_poly2(p).paths[0][0].Z == 2500);
    // Built from raw integer units, which skips the scaling and truncation on input: 1001 units
    // read back as exactly 1.001.
    const clipper_poly2 s(ClipPath{{1001, 0, 2500}, {10000, 0, 2500}, {10000, 10000, 2500}});
    CPolyline out;
    REQUIRE(s.GetPolyline(0, out));
    CHECK(out[0].z == 0);  // the form without hole flag drops z
    bool hole = false;
    REQUIRE(s.GetPolyline(0, out, hole));
    CHECK(out[1].z == 2.5);
    CHECK(out[0].x == 1.001);
    // 1.001 multiplies to 1000.9999999999999 and is stored as 1000.
    clipper_poly2 again;
    again.AddPolyline(out, false);
    CHECK(again.paths[0][0].X == 1000);
  }
  SUBCASE("outer paths go out and back, gaining the closing vertex") {
    clipper_poly2 s(square2d(0, 0, 10));
    // The hole is a separate path with negative area, so the total is 100 - 4 = 96 without running
    // any boolean.
    s.AddPolyline(square2d(2, 2, 2), true);
    const clipper_poly2 outer = s.OuterPaths();
    REQUIRE(outer.Size() == 1);
    CHECK(outer.paths[0].size() == 5);
    CHECK(areaMM(s) == doctest::Approx(96));
  }
  SUBCASE("iteration gives closed 2-D outlines; copies and moves") {
    clipper_poly2 s(square2d(0, 0, 10));
    s.AddPolyline(square2d(20, 0, 5), false);
    std::vector<int> sizes;
    for (const CPolyline2d& p : s) sizes.push_back(p.Size());
    // Each four-vertex square is handed out with its closing vertex, hence 5 and 5.
    CHECK(sizes == std::vector<int>{5, 5});
    clipper_poly2 copy = s;
    clipper_poly2 moved = std::move(copy);
    CHECK(moved.Size() == 2);
    CHECK(moved.IsSame(s));
    clipper_poly2& alias = moved;
    moved = alias;  // self-assignment keeps the paths
    CHECK(moved.Size() == 2);
    moved.Clear();
    CHECK(moved.IsEmpty());
  }
}

TEST_CASE("clipper_poly2: booleans and the tests built on them") {
  const clipper_poly2 empty;
  const clipper_poly2 sq(square2d(0, 0, 10));
  // Covers x from 5 to 15, so it shares a 5 x 10 strip with sq. The expected areas follow: union
  // 100 + 100 - 50 = 150, each difference 100 - 50 = 50, exclusive-or 50 + 50 = 100.
  const clipper_poly2 right(square2d(5, 0, 10));

  SUBCASE("with an empty set") {
    CHECK(empty.Union(sq).IsSame(sq));
    CHECK_FALSE(sq.Intersects(empty));
    // The empty set counts as contained in a square, yet it does not intersect it, so containment
    // does not imply intersection when an operand is empty.
    CHECK(sq.Contains(empty));
    CHECK(empty.IsSame(clipper_poly2()));
    CHECK_FALSE(empty.Contains(sq));
  }
  SUBCASE("areas of the four booleans") {
    CHECK(areaMM(sq.Union(right)) == doctest::Approx(150));
    CHECK(areaMM(sq.Intersection(right)) == doctest::Approx(50));
    CHECK(areaMM(sq.Difference(right)) == doctest::Approx(50));
    CHECK(areaMM(right.Difference(sq)) == doctest::Approx(50));
    CHECK(areaMM(sq.Xor(right)) == doctest::Approx(100));
    CHECK(sq.Intersects(right));
    CHECK_FALSE(sq.Contains(right));
    CHECK(sq.Contains(clipper_poly2(square2d(1, 1, 3))));
    // Sameness is about the region covered: the clockwise input still matches.
    CHECK(sq.IsSame(clipper_poly2(square2d(0, 0, 10, false))));
    // The operands stay as they were.
    CHECK(sq.Size() == 1);
    CHECK(areaMM(sq) == doctest::Approx(100));
  }
  SUBCASE("a hole comes out clockwise") {
    const clipper_poly2 ring = sq.Difference(clipper_poly2(square2d(2, 2, 2)));
    REQUIRE(ring.Size() == 2);
    int holes = 0;
    // The order of the two paths is not assumed; the hole is recognised by its negative area
    // alone.
    for (int i = 0; i < 2; ++i) holes += ring.GetArea(i) < 0;
    CHECK(holes == 1);
    CHECK(areaMM(ring) == doctest::Approx(96));
  }
  SUBCASE("two overlapping squares in one set read as their exclusive-or") {
    clipper_poly2 both(square2d(0, 0, 10));
    // The overlap, from 5 to 10 in x and y, is covered twice and therefore counts as outside under
    // even-odd fill. A probe from 6 to 9 finds nothing there, while one from 1 to 4 lies in singly
    // covered ground. The area is 100 + 100 - 2 * 25 = 150.
    both.AddPolyline(square2d(5, 5, 10), false);
    CHECK_FALSE(both.Intersects(clipper_poly2(square2d(6, 6, 3))));  // inside the overlap
    CHECK(both.Intersects(clipper_poly2(square2d(1, 1, 3))));
    CHECK(areaMM(empty.Union(both)) == doctest::Approx(150));
  }
  SUBCASE("static overloads on pairs of polylines") {
    CHECK(areaMM(clipper_poly2::Union(square2d(0, 0, 10), square2d(5, 0, 10))) ==
          doctest::Approx(150));
    CHECK(areaMM(clipper_poly2::Intersection(square3d(0, 0, 10, 0), square3d(5, 0, 10, 0))) ==
          doctest::Approx(50));
    CHECK(areaMM(clipper_poly2::Xor(square3d(0, 0, 10, 0), square3d(5, 0, 10, 0))) ==
          doctest::Approx(100));
  }
}

TEST_CASE("clipper_poly2: Z is carried through a boolean") {
  // Input vertices keep their z; vertices made where edges cross get 0; where
  // both operands have a vertex at the same place the first operand's wins.
  const clipper_poly2 a(square3d(0, 0, 10, 1.5));
  // The union has eight corners. Corner (10, 10) of a and corner (5, 5) of b fall inside the other
  // square and vanish, leaving three corners from each operand plus the crossings (10, 5) and (5,
  // 10).
  const clipper_poly2 b(square3d(5, 5, 10, 2.5));
  const clipper_poly2 u = a.Union(b);
  REQUIRE(u.Size() == 1);
  CPolyline out;
  bool hole = false;
  REQUIRE(u.GetPolyline(0, out, hole));
  int fromA = 0, fromB = 0, crossings = 0;
  // Stops one short of the end because the last vertex repeats the first and would be counted
  // twice.
  for (int i = 0; i + 1 < out.Size(); ++i) {
    const Point& p = out[i];
    // Exact comparison is fine here: the stored values are whole units such as 5000 and 10000,
    // which divide by 1000 without error. The crossings must be tested first, since both would
    // also pass the x <= 10 and y <= 10 test meant for a.
    if ((p.x == 10 && p.y == 5) || (p.x == 5 && p.y == 10)) {
      CHECK(p.z == 0);
      ++crossings;
    } else if (p.x <= 10 && p.y <= 10) {
      CHECK(p.z == 1.5);
      ++fromA;
    } else {
      CHECK(p.z == 2.5);
      ++fromB;
    }
  }
  CHECK(fromA == 3);
  CHECK(fromB == 3);
  CHECK(crossings == 2);

  // Shared corner: the subject's z.
  const clipper_poly2 c(square3d(0, 0, 10, 7));
  // The squares meet along x = 10 and both have vertices at (10, 0) and (10, 10), with z 7 in one
  // and 9 in the other. Swapping the operands below must therefore swap the z that survives.
  const clipper_poly2 d(square3d(10, 0, 10, 9));
  const clipper_poly2 cd = c.Union(d);
  REQUIRE(cd.Size() == 1);
  for (const ClipPoint& v : cd.paths[0]) {
    if (v.X == 10000) CHECK(v.Z == 7000);
  }
  const clipper_poly2 dc = d.Union(c);
  REQUIRE(dc.Size() == 1);
  for (const ClipPoint& v : dc.paths[0]) {
    if (v.X == 10000) CHECK(v.Z == 9000);
  }

  // Simplify and a zero offset keep input Z too.
  clipper_poly2 s = a;
  s.Simplify();
  for (const ClipPoint& v : s.paths[0]) CHECK(v.Z == 1500);
  // 0.0004 is 0.4 stored units and rounds to a distance of 0, so the input vertices survive with
  // their z. A real offset makes new vertices, which have z 0.
  const clipper_poly2 still = a.Offset(0.0004);
  const clipper_poly2 grown = a.Offset(1);
  REQUIRE(still.Size() == 1);
  REQUIRE(grown.Size() == 1);
  for (const ClipPoint& v : still.paths[0]) CHECK(v.Z == 1500);
  for (const ClipPoint& v : grown.paths[0]) CHECK(v.Z == 0);
}

TEST_CASE("clipper_poly2: Inset and Offset") {
  SUBCASE("inset of a square, either direction") {
    for (bool ccw : {true, false}) {
      CAPTURE(ccw);
      const CPolyline2d sq = square2d(0, 0, 10, ccw);
      std::vector<CPolyline2d> out;
      // Insetting by 1 takes 1 off each side, giving 8 x 8 = 64 with every corner coordinate at 1
      // or 9. The distance points inward whichever way the outline runs.
      CHECK(clipper_poly2::Inset(sq, out, 1));
      REQUIRE(out.size() == 1);
      CHECK(out[0].Size() == 5);
      CHECK(std::fabs(out[0].Area()) == doctest::Approx(64));
      for (int i = 0; i < out[0].Size(); ++i) {
        CHECK((out[0][i].x == doctest::Approx(1) || out[0][i].x == doctest::Approx(9)));
      }

      out.clear();
      // At half the side length the square is used up. This is still a success: the call returns
      // true and adds no loops, so callers have to look at the output and not only at the result.
      CHECK(clipper_poly2::Inset(sq, out, 5));
      CHECK(out.empty());
      CHECK(clipper_poly2::Inset(sq, out, 7));
      CHECK(out.empty());

      out.emplace_back();  // out is appended to, not cleared
      CHECK(clipper_poly2::Inset(sq, out, -1));
      REQUIRE(out.size() == 2);
      // A negative distance grows the outline: the square's 100, four side strips of 10 x 1, and
      // four quarter circles of radius 1 that add up to pi.
      CHECK(std::fabs(out[1].Area()) == doctest::Approx(100 + 40 + M_PI).epsilon(1e-4));
      // Dense rounding (arc tolerance 1/6000 unit), far beyond Offset's.
      CHECK(out[1].Size() > 1500);
      CHECK(clipper_poly2(sq).Offset(1).paths[0].size() < 200);
    }
  }
  SUBCASE("float outlines keep their lowest z") {
    CPolylinef f;
    // Two corners are at z 3 and two at z 5. The inset loop takes 3 everywhere, even along the
    // side next to the z 5 corners, so z is neither interpolated nor copied from the nearest
    // vertex.
    f.Add(0, 0, 3);
    f.Add(10, 0, 3);
    f.Add(10, 10, 5);
    f.Add(0, 10, 5);
    std::vector<CPolylinef> out;
    CHECK(clipper_poly2::Inset(f, out, 1));
    REQUIRE(out.size() == 1);
    CHECK(out[0].Size() == 5);
    for (int i = 0; i < out[0].Size(); ++i) CHECK(out[0][i].z == 3.0f);
  }
  SUBCASE("offset rounds the distance to whole units") {
    const clipper_poly2 sq(square2d(0, 0, 10));
    CHECK(sq.Offset(0.0004).TotalArea() == 100000000.0);
    // 0.5 units rounds up to 1 unit, which adds a strip of 10000 square units along each of the
    // four sides, plus a little at the rounded corners.
    CHECK(sq.Offset(0.0005).TotalArea() > 100000000.0 + 4 * 10000 - 1);
    CHECK(areaMM(sq.Offset(1)) == doctest::Approx(100 + 40 + M_PI).epsilon(1e-3));
    CHECK(areaMM(sq.Offset(-1)) == doctest::Approx(64));
    // A hole shrinks when outer boundaries grow.
    clipper_poly2 ring(square2d(0, 0, 10));
    // Offsetting by 1 grows the outer square to 140 + pi and closes the 4 x 4 hole in from each
    // side to 2 x 2, which takes away 4.
    ring.AddPolyline(square2d(3, 3, 4), true);
    CHECK(areaMM(ring.Offset(1)) == doctest::Approx((140 + M_PI) - 4).epsilon(1e-3));
  }
}

TEST_CASE("clipper_poly2: Inset of an outline that crosses itself offsets the area it fills") {
  // The figure eight's lobes run opposite ways round; a star drawn in one
  // stroke winds its middle twice, a hole of its even-odd fill.
  CPolyline2d star;
  // Each step turns by 144 degrees, so five vertices on a circle of radius 30 are joined by
  // strokes that cross in the middle.
  for (int k = 0; k < 5; ++k) star.Add(30 * std::cos(M_PI / 2 + k * 4 * M_PI / 5), 30 * std::sin(M_PI / 2 + k * 4 * M_PI / 5));
  const CPolyline2d eight(figureEight(4));
  struct Case {
    const char* name;
    CPolyline2d outline;
    // Uses Inset's sign, positive inward, which is why the reference below passes -distance to
    // Offset. The loop count includes the holes.
    double distance;
    size_t loops, holes;
  };
  // Growing the figure eight fuses its lobes where they touch, while insetting by 0.5 parts them
  // into 1 x 1 and 3 x 3 squares. The star's middle is a hole: growing by 2 leaves one outer loop
  // and a smaller hole, and insetting by 1 cuts the five tips apart.
  const Case cases[] = {
      {"figure eight, outward", eight, -1, 1, 0},
      {"figure eight, inward", eight, 0.5, 2, 0},
      {"star, outward", star, -2, 2, 1},
      {"star, inward", star, 1, 5, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // The fill the engine's even-odd booleans give, offset the same way.
    clipper_poly2 fill(c.outline);
    // Simplify has to come before Offset: it resolves the crossings into separate outer and hole
    // paths, so the offset moves the boundary of the filled area and not the raw stroke.
    fill.Simplify();
    const double expected = fill.Offset(-c.distance).TotalArea() / 1e6;
    for (bool withTolerance : {false, true}) {
      CAPTURE(withTolerance);
      std::vector<CPolyline2d> out;
      if (withTolerance) {
        std::vector<CPolylinef> loops;
        // The overload with a tolerance works on float polylines, so the outline is converted on
        // the way in and the loops on the way out. Both routes are held to the same loop count,
        // hole count and area.
        CHECK(clipper_poly2::Inset(CPolylinef(CPolyline(c.outline)), loops, c.distance, 0.001));
        for (const CPolylinef& l : loops) out.emplace_back(CPolyline(l));
      } else {
        CHECK(clipper_poly2::Inset(c.outline, out, c.distance));
      }
      CHECK(out.size() == c.loops);
      size_t holes = 0;
      double area = 0;
      for (const CPolyline2d& l : out) {
        holes += l.Orientation() < 0;
        // Weighting by orientation subtracts the holes, which makes the sum comparable with the
        // signed TotalArea of the reference.
        area += l.Orientation() * l.Area();
      }
      CHECK(holes == c.holes);
      CHECK(area == doctest::Approx(expected).epsilon(1e-3));
    }
  }
}

TEST_CASE("clipper_poly2: reductions") {
  SUBCASE("DropSmallRegions") {
    // The lobes have areas 4 and 1. The threshold is in square model units: 2 drops the smaller
    // lobe and 0.5 keeps both.
    const clipper_poly2 kept = clipper_poly2::DropSmallRegions(figureEight(1), 2);
    REQUIRE(kept.Size() == 1);
    CHECK(areaMM(kept) == doctest::Approx(4));
    CHECK(clipper_poly2::DropSmallRegions(figureEight(1), 0.5).Size() == 2);
    // One path is returned whatever its area.
    CHECK(clipper_poly2::DropSmallRegions(square3d(0, 0, 1, 0), 1000).Size() == 1);
  }
  SUBCASE("LargestRegion") {
    const clipper_poly2 big = clipper_poly2::LargestRegion(figureEight(1));
    REQUIRE(big.Size() == 1);
    CHECK(std::fabs(big.GetArea(0)) / 1e6 == doctest::Approx(4));
    // Equal lobes: the first one of the cleaned, simplified set.
    const CPolyline twins = figureEight(2);
    // Repeats Clean and then Simplify to learn the path order, so that the exact comparison of
    // vertices below pins down which of two lobes of area 4 wins the tie.
    clipper_poly2 s = clipper_poly2(twins).Clean();
    s.Simplify();
    REQUIRE(s.Size() == 2);
    const clipper_poly2 first = clipper_poly2::LargestRegion(twins);
    REQUIRE(first.Size() == 1);
    CHECK(first.paths[0] == s.paths[0]);
    CHECK(clipper_poly2::LargestRegion(square2d(0, 0, 3)).Size() == 1);
  }
  SUBCASE("Clean drops a vertex within 1.415 units of its neighbour") {
    CPolyline2d p = square2d(0, 0, 10);
    p.Add(0, 0.001);  // one unit from the first vertex
    const clipper_poly2 s(p);
    CHECK(s.paths[0].size() == 5);
    // The extra vertex (0, 1) in stored units lies 1 unit from (0, 0), inside the limit, so five
    // vertices become four.
    CHECK(s.Clean().paths[0].size() == 4);
  }
  SUBCASE("ClipOpenPolyline") {
    const clipper_poly2 sq(square2d(0, 0, 10));
    CPolyline2d line;
    line.Add(-5, 5);
    line.Add(15, 5);
    const std::vector<CPolyline2d> pieces = sq.ClipOpenPolyline(line);
    REQUIRE(pieces.size() == 1);
    REQUIRE(pieces[0].Size() == 2);
    // Collecting the ends in a set keeps the check independent of the direction in which the
    // clipped piece runs.
    std::set<double> xs{pieces[0][0].x, pieces[0][1].x};
    CHECK(xs == std::set<double>{0, 10});
    CHECK(pieces[0][0].y == 5);
    CPolyline2d outside;
    outside.Add(-5, 20);
    outside.Add(15, 20);
    CHECK(sq.ClipOpenPolyline(outside).empty());
  }
  SUBCASE("thinClosedPath keeps every point within the tolerance, however long the path") {
    // Noisy rings and combs of a few to many thousand points: the result is
    // taken from the path in order, and every point of the path lies within
    // the tolerance of it (long paths are reduced in pieces).
    uint64_t seed = 7;
    // A fixed-seed generator, so that every run sees the same paths. The 64-bit product wraps by
    // design; the top 24 bits divided by 2^24, less 0.5, give a value from -0.5 up to but not
    // including 0.5.
    const auto noise = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(seed >> 40) / static_cast<double>(1ULL << 24) - 0.5;
    };
    std::vector<ClipPath> paths;
    for (int n : {400, 1500, 2048, 2049, 9000}) {
      ClipPath ring;
      for (int i = 0; i < n; ++i) {
        // The radius strays by at most 150 units, well under the tolerance of 400, so most of this
        // noise may be thinned away.
        const double a = 2 * M_PI * i / n, r = 100000 + 300 * noise();
        ring.emplace_back(std::llround(r * std::cos(a)), std::llround(r * std::sin(a)), 0);
      }
      paths.push_back(ring);
      ClipPath comb;  // teeth with jagged sides along x, then back along the bar
      // Each tooth takes 16 points: eight going up at x = 3000 * t and eight coming down 1500
      // further on. The tips are 5000 high and the gaps wider than the tolerance, so a result that
      // skips a tooth fails the distance check.
      for (int t = 0; t < n / 16; ++t) {
        for (int k = 0; k < 8; ++k) comb.emplace_back(3000 * t + std::llround(20 * noise()), 625 * k, 0);
        for (int k = 8; k > 0; --k) comb.emplace_back(3000 * t + 1500 + std::llround(20 * noise()), 625 * k, 0);
      }
      comb.emplace_back(3000 * (n / 16), -5000, 0);
      comb.emplace_back(0, -5000, 0);
      paths.push_back(comb);
    }
    const double tolerance = 400;
    for (const ClipPath& path : paths) {
      CAPTURE(path.size());
      const ClipPath thin = thinClosedPath(path, tolerance, 3);
      REQUIRE(thin.size() >= 3);
      CHECK(thin.size() < path.size());
      // In the path's order.
      size_t at = 0;
      for (const ClipPoint& q : thin) {
        while (at < path.size() && (path[at].X != q.X || path[at].Y != q.Y)) ++at;
        CHECK(at < path.size());
      }
      double worst = 0;
      for (const ClipPoint& p : path) {
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < thin.size(); ++i) {
          const ClipPoint& a = thin[i];
          // The modulo adds the edge from the last vertex back to the first; without it, points
          // along the closing edge would seem far away.
          const ClipPoint& b = thin[(i + 1) % thin.size()];
          const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
          const double px = static_cast<double>(p.X - a.X), py = static_cast<double>(p.Y - a.Y);
          const double l2 = dx * dx + dy * dy;
          // Clamping keeps the nearest point on the segment itself and not on its endless line. A
          // zero-length segment uses its start, which avoids dividing by zero.
          const double t = l2 > 0 ? std::clamp((px * dx + py * dy) / l2, 0.0, 1.0) : 0.0;
          best = std::min(best, std::hypot(px - t * dx, py - t * dy));
        }
        worst = std::max(worst, best);
      }
      CHECK(worst <= tolerance);
    }
  }
  SUBCASE("IsSpikeFree") {
    CHECK(clipper_poly2(square2d(0, 0, 10)).IsSpikeFree());
    struct Case {
      const char* name;
      std::vector<ClipPoint> path;
    };
    const Case cases[] = {
        {"repeated vertex", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"vertex on the segment between its neighbours", {{0, 0}, {5, 0}, {10, 0}, {10, 10}}},
        {"turning back", {{0, 0}, {10, 0}, {0, 0}, {0, 10}}},
    };
    for (const Case& c : cases) {
      CAPTURE(c.name);
      CHECK_FALSE(clipper_poly2(ClipPath(c.path)).IsSpikeFree());
    }
  }
}

TEST_CASE("clipper_poly2: relation codes") {
  // The cases fix the codes: 4 same region, 3 a contains b, 2 b contains a, 0 partial overlap, 1
  // apart or one outline empty. Swapping the arguments turns 3 into 2.
  struct Case {
    const char* name;
    CPolyline2d a, b;
    bool checkBounds;
    int code;
  };
  // A C shape whose opening a bar closes: the union encloses a hole.
  CPolyline2d cShape;
  for (const auto& xy : std::vector<std::pair<double, double>>{
           {0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 8}, {10, 8}, {10, 10}, {0, 10}})
    cShape.Add(xy.first, xy.second);
  const Case cases[] = {
      {"same square", square2d(0, 0, 10), square2d(0, 0, 10, false), false, 4},
      {"a contains b", square2d(0, 0, 10), square2d(2, 2, 3), false, 3},
      {"b contains a", square2d(2, 2, 3), square2d(0, 0, 10), false, 2},
      {"overlap at a corner", square2d(0, 0, 10), square2d(5, 5, 10), false, 0},
      {"apart", square2d(0, 0, 10), square2d(20, 0, 10), false, 1},
      {"apart, bounds checked", square2d(0, 0, 10), square2d(20, 0, 10), true, 1},
      {"empty outline", CPolyline2d(), square2d(0, 0, 10), true, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(polygonRelation2d(c.a, c.b, c.checkBounds) == c.code);
    // The 3-D overload must agree with the 2-D one on every case.
    CHECK(polygonRelation2d(CPolyline(c.a), CPolyline(c.b), c.checkBounds) == c.code);
  }
  CPolyline2d bar;
  bar.Add(9, 1);
  bar.Add(12, 1);
  bar.Add(12, 9);
  bar.Add(9, 9);
  // The bar overlaps both arms of the C, for instance from (9, 1) to (10, 2), and still the
  // expected code is 1. That code alone therefore does not prove two outlines disjoint.
  CHECK(polygonRelation2d(cShape, bar, true) == 1);

  SUBCASE("the tags are written into the caller's paths") {
    ClipPath a = polyline2dToPath(square2d(0, 0, 10));
    ClipPath b = polyline2dToPath(square2d(2, 2, 3));
    // Z is overwritten in both arguments, 1 throughout the first and 2 throughout the second. A
    // caller that needs its own z values must keep a copy.
    CHECK(clipper_poly2::GetOrientation(a, b) == 3);
    for (const ClipPoint& v : a) CHECK(v.Z == 1);
    for (const ClipPoint& v : b) CHECK(v.Z == 2);
    ClipPath none;
    CHECK(clipper_poly2::GetOrientation(none, a) == 1);
  }
  SUBCASE("an input that falls apart into lobes is still answered as apart") {
    ClipPath lobes = polylineToPath(figureEight(1));
    ClipPath far = polyline2dToPath(square2d(20, 0, 1));
    CHECK(clipper_poly2::GetOrientation(lobes, far) == 1);  // three paths in the union
  }
}

TEST_CASE("Point2d::IsOnSegment") {
  const Point2d s(0, 0), e(10, 0);
  struct Case {
    Point2d p;
    bool on;
  };
  // Two tolerances are at work. Along the segment the limit is the 1e-7 passed in, so 5e-8 off
  // passes and 1e-6 off fails; near an end point the wider point tolerance applies, so 5e-6
  // passes.
  const Case cases[] = {
      {{5, 0}, true},        {{0, 5e-6}, true},  // at the start within the point tolerance
      {{5, 1e-6}, false},    {{5, 5e-8}, true},   {{11, 0}, false}, {{-1, 0}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.p.x);
    CAPTURE(c.p.y);
    CHECK(s.IsOnSegment(e, c.p, 1e-7) == c.on);
  }
  // When the ends coincide within the point tolerance the answer is true even for (3, 3), so it
  // says nothing about distance in that case.
  CHECK(s.IsOnSegment(Point2d(0, 5e-6), Point2d(3, 3), 1e-7));  // degenerate segment
}

TEST_CASE("clipper_poly2: path helpers") {
  // Ranges are closed: touching at the single value 1 counts as overlap.
  CHECK(rangesOverlap(0, 1, 1, 2));
  CHECK_FALSE(rangesOverlap(0, 1, 1.5, 2));
  CHECK(boxesOverlap2d({0, 0}, {2, 2}, {1, 1}, {3, 3}));
  // The flat box runs through the inside of the other one, but a box without height is not
  // reported as overlapping.
  CHECK_FALSE(boxesOverlap2d({0, 0}, {2, 0}, {1, -1}, {3, 3}));  // flat box
  CHECK_FALSE(boxesOverlap2d({0, 0}, {2, 2}, {3, 0}, {4, 2}));
  Point2d mn(7, 7), mx(7, 7);
  CHECK_FALSE(pathBounds(ClipPath(), mn, mx));
  // With an empty path the bounds keep the caller's values, so they may be used only after a true
  // result.
  CHECK(mn.x == 7);
  REQUIRE(pathBounds(ClipPath{{3, -1}, {-2, 4}, {0, 0}}, mn, mx));
  CHECK(mn.IsExactlyEqual({-2, -1}));
  CHECK(mx.IsExactlyEqual({3, 4}));
  CHECK_FALSE(pathBoundsOverlap(ClipPath(), ClipPath{{0, 0}, {1, 1}}));

  CHECK(pathCommonZ(ClipPath()) == 0);
  CHECK(pathCommonZ(ClipPath{{0, 0, 5}, {1, 0, 5}}) == 5);
  // Mixed z values and an empty path both give 0, which cannot be told apart from a path whose
  // common z is 0.
  CHECK(pathCommonZ(ClipPath{{0, 0, 5}, {1, 0, 6}}) == 0);

  const ClipPath closed = polyline2dToPath(square2d(0, 0, 1, false), 1000.0);
  CHECK(closed.size() == 5);  // first vertex repeated, orientation untouched
  CHECK(closed[1].X == 0);
  CHECK(closed[1].Y == 1000);
  bool isHole = false;
  const CPolyline2d back = pathToPolyline2d(closed, isHole);
  CHECK(isHole);
  // The path already ends on its first vertex, and the conversion still appends another: 5 + 1 =
  // 6.
  CHECK(back.Size() == 6);
  CHECK(pathToPolyline2d(ClipPath{{0, 0}, {1000, 0}, {0, 1000}}, false).Size() == 3);
  CHECK(pathToPolyline(ClipPath{{0, 0, 2000}, {1000, 0, 0}}, true).Size() == 2);
  CHECK(pathToPolyline(ClipPath{{0, 0, 2000}, {1000, 0, 0}}, true)[0].z == 2);
}

TEST_CASE("clipper_poly2: coordinates out of range never reach a silent conversion") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = 1e300;
  for (double bad : {nan, huge, -huge, std::numeric_limits<double>::infinity()}) {
    CAPTURE(bad);
    CPolyline2d p = square2d(0, 0, 10);
    p[2].x = bad;
    const clipper_poly2 s(p);  // saturated, not undefined
    bool saturated = false;
    // The magnitude test needs symmetric saturation: a large negative value has to become minus
    // the int64 maximum, because the int64 minimum has no positive counterpart for llabs to
    // return.
    for (const ClipPoint& v : s.paths[0])
      saturated = saturated || std::llabs(v.X) == std::numeric_limits<int64_t>::max();
    CHECK(saturated);
    const clipper_poly2 ok(square2d(0, 0, 1));
    CHECK_THROWS_AS(s.Union(ok), std::exception);
    CHECK_THROWS_AS(s.Offset(1), std::exception);
    if (!std::isnan(bad)) {  // (simplification may drop a NaN point before the inset)
      std::vector<CPolyline2d> out;
      CHECK_THROWS_AS(clipper_poly2::Inset(p, out, 1), std::exception);
      // The exception leaves the output vector as it was, with no partial loops.
      CHECK(out.empty());
    }
  }
  const clipper_poly2 sq(square2d(0, 0, 10));
  // The distance is checked as well: valid geometry with a NaN or huge distance throws too.
  CHECK_THROWS_AS(sq.Offset(nan), std::exception);
  CHECK_THROWS_AS(sq.Offset(1e300), std::exception);
}
