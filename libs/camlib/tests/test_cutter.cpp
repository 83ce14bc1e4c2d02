/*
 * Checks drop_cutter, which lowers a cutter of a given shape onto vertices, edges and facets and
 * reports the tip height at first contact. Expected heights come from closed forms and from a
 * brute-force search: profile gives the cutter's outline, touch turns one model point into a tip
 * height, and the brute functions take the highest touch over many sampled points. The drop side
 * does the same in pieces, since a facet's face, its edges and its vertices are separate calls
 * that each can only raise the same point. Further cases cover the derived shape values, the
 * stepover for a cusp height, and the box, nearness, equality and copy behaviour of the stored
 * objects.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "camlib/cl.h"
#include "tv/Exception.h"

namespace {

// The height a drop starts from, and also what the brute-force functions return when nothing is in
// reach. Both sides share the value, so a miss compares equal to a miss, while a contact found by
// one side alone differs by about 1e9 and fails.
constexpr double kLow = -1e9;
// Objects keep single-precision slopes and normals; heights agree to about this.
constexpr double kSingleTolerance = 2e-5;

struct NamedCutter {
  const char* name;
  drop_cutter cutter;
};

// Radius 3 (tapered ones: tip radius 2 or 3, top radius 5), one with a wider
// shank and one with a radial offset.
std::vector<NamedCutter> testCutters() {
  // The arguments are top radius, tip radius, corner radius, flute length, shank radius and radial
  // offset. The fifth entry, (5, 3, 3, 20, 5, 0), thus widens from a ball of radius 3 to radius 5
  // at height 20.
  return {
      {"flat", drop_cutter(3, 3, 0, 12, 3, 0)},
      {"ball", drop_cutter(3, 3, 3, 12, 3, 0)},
      {"bull", drop_cutter(3, 3, 1, 12, 3, 0)},
      {"tapered flat", drop_cutter(5, 2, 0, 15, 5, 0)},
      {"tapered ball", drop_cutter(5, 3, 3, 20, 5, 0)},
      {"tapered bull", drop_cutter(5, 3, 1, 15, 5, 0)},
      {"v cutter", drop_cutter(5, 0, 0, 10, 5, 0)},
      {"ball, wide shank", drop_cutter(3, 3, 3, 4, 6, 0)},
      {"bull, offset", drop_cutter(3, 3, 1, 12, 3, 0.25)},
  };
}

// Height of the cutter surface above its tip at distance d from the axis; NaN
// beyond the cutter.
double profile(const drop_cutter& c, double d) {
  // The zones are tested from the axis outwards, and each test relies on the ones before it having
  // failed: the flat, the corner arc, the flank, then the shank's underside.
  const double flat = c.GetFlatRadius(), corner = c.GetCornerRadius();
  const double tR = c.GetTangentRadius(), top = c.GetTopRadius();
  if (d <= flat) return 0;
  // The lower part of a circle of the corner radius centred above the flat's rim. For the bull
  // nose with flat 2 and corner 1, d = 2.5 gives 1 - sqrt(1 - 0.25), about 0.134.
  if (d <= tR) return corner - std::sqrt(corner * corner - (d - flat) * (d - flat));
  if (c.IsTapered() && d < top)
    return c.GetTangentHeight() + c.GetFlankHeight() * (d - tR) / (top - tR);
  // A shank wider than the flutes adds a level ring at the flute length. The cutter with radius 3,
  // flute length 4 and shank 6 has height 4 at d = 5.
  if (c.GetShaftRadius() > top && d <= c.GetShaftRadius()) return c.GetFluteLength();
  return std::numeric_limits<double>::quiet_NaN();
}

// Tip height at which the cutter standing at (x, y) touches the model point q
// (NaN when out of reach).
double touch(const drop_cutter& c, double x, double y, const Point& q) {
  const double d = std::hypot(q.x - x, q.y - y);
  // A NaN from profile passes through the sum. The searches compare with v > best, which is false
  // for NaN, so points out of reach drop out without a test of their own.
  return q.z + c.GetRadialOffset() - profile(c, d);
}

// Highest touch over a parametric set of model points, sampled on a grid and
// then refined around the best sample (a max of a piecewise smooth function).
template <class Fn>
double bruteMax1(Fn at, int n) {
  // With no sample in reach best stays at kLow, and the refinement then searches near t = 0
  // without changing it.
  double best = kLow, bestT = 0, step = 1.0 / n;
  for (int i = 0; i <= n; ++i) {
    const double v = at(i * step);
    if (v > best) best = v, bestT = i * step;
  }
  for (int round = 0; round < 6; ++round) {
    // The span is taken before the step shrinks, so each round covers two old steps on either side
    // of the best sample, about 80 new ones. From n = 4000 six rounds bring the step from 2.5e-4
    // down to about 4e-12.
    const double centre = bestT, span = 2 * step;
    step /= 20;
    for (double t = std::max(0.0, centre - span); t <= std::min(1.0, centre + span); t += step) {
      const double v = at(t);
      if (v > best) best = v, bestT = t;
    }
  }
  return best;
}

// Highest touch of the cutter on the inside of a facet, sampled over the
// cutter's own polar coordinates (radius, angle) so that the rim is a grid
// line; contacts on the facet's boundary are left to the edge samples.
double bruteFacetInside(const drop_cutter& c, double x, double y, const Point& a,
                        const Point& b, const Point& d) {
  // Twice the facet's signed area in XY. It is zero for a facet seen edge-on, which has no inside
  // to sample from above; its contacts come from the edge samples.
  const double det = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
  if (det == 0) return kLow;
  const double twoPi = 6.283185307179586, maxR = c.GetMaxRadius();
  const auto at = [&](double r, double th) {
    const double qx = x + r * std::cos(th), qy = y + r * std::sin(th);
    // Solves q = a + u (b - a) + v (d - a) in XY. Dividing by the signed area makes the inside
    // test below work for either winding of the corners.
    const double u = ((qx - a.x) * (d.y - a.y) - (d.x - a.x) * (qy - a.y)) / det;
    const double v = ((b.x - a.x) * (qy - a.y) - (qx - a.x) * (b.y - a.y)) / det;
    if (u < 0 || v < 0 || u + v > 1) return kLow;
    const double h = profile(c, r);
    if (std::isnan(h)) return kLow;
    // The facet's height at q, interpolated with the same u and v, then turned into a tip height
    // as touch does.
    return a.z + (b.z - a.z) * u + (d.z - a.z) * v + c.GetRadialOffset() - h;
  };
  const int nr = 200, nt = 360;
  double best = kLow, br = 0, bt = 0, sr = maxR / nr, st = twoPi / nt;
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j < nt; ++j) {
      // The clamp guards against i * sr rounding to just above maxR at the last ring, where
      // profile would return NaN.
      const double r = std::min(i * sr, maxR), v = at(r, j * st);
      if (v > best) best = v, br = r, bt = j * st;
    }
  // No grid sample met the facet, so there is no best sample to refine round. A facet too small or
  // too far to be hit is left to the caller's edge samples.
  if (best == kLow) return best;
  // Refine around the best sample; radii are clamped so the rim is always sampled.
  for (int round = 0; round < 6; ++round) {
    // The centre is copied because br and bt move as better samples turn up; the grid of a round
    // has to stay where it began. Twenty steps of a tenth cover two old steps each way.
    const double cr = br, ct = bt;
    sr /= 10, st /= 10;
    for (int i = -20; i <= 20; ++i)
      for (int j = -20; j <= 20; ++j) {
        // Only the radius needs limits; an angle past a full turn or below zero names the same
        // point again.
        const double r = std::clamp(cr + i * sr, 0.0, maxR), t = ct + j * st;
        const double v = at(r, t);
        if (v > best) best = v, br = r, bt = t;
      }
  }
  return best;
}

// Full contact with an edge: DropOnSegment covers contacts between the ends, and the two vertex
// drops cover the ends. Each call keeps the higher of its contact and p.z, so their order does not
// matter, and kLow comes back if none touches.
double dropEdge(const drop_cutter& c, double x, double y, const Point& a, const Point& b) {
  Point p(x, y, kLow);
  c.DropOnSegment(p, a, b, 1e-6);
  c.DropOnPoint(p, a, nullptr);
  c.DropOnPoint(p, b, nullptr);
  return p.z;
}

// Full contact with a facet: its face, three edges and three vertices. Leaving out one piece would
// give a height too low wherever that piece is the one touched first.
double dropFacet(const drop_cutter& c, double x, double y, const Point& a, const Point& b,
                 const Point& d) {
  Point p(x, y, kLow);
  c.DropOnTrianglePoints(p, a, b, d);
  c.DropOnSegment(p, a, b, 1e-6);
  c.DropOnSegment(p, b, d, 1e-6);
  c.DropOnSegment(p, d, a, 1e-6);
  for (const Point& v : {a, b, d}) c.DropOnPoint(p, v, nullptr);
  return p.z;
}

// Small deterministic generator; coordinates rounded to floats so the objects
// store exactly the points the brute force samples.
struct Rng {
  // The state must not be zero, since shifts and exclusive ors would keep it there. The fixed
  // start gives each new Rng the same run of numbers.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  double Next(double lo, double hi) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    // The top 53 bits fit a double exactly, so the fraction lies from 0 up to but not including 1
    // before it is scaled to the range.
    return lo + (hi - lo) * double(s >> 11) / double(1ull << 53);
  }
  Point NextPoint(double r, double zr) {
    return Point(float(Next(-r, r)), float(Next(-r, r)), float(Next(-zr, zr)));
  }
};

}  // namespace

TEST_CASE("cutter construction: shapes and flags") {
  SUBCASE("flat, ball and bull nose") {
    const drop_cutter flat(3, 3, 0, 12, 3, 0), ball(3, 3, 3, 12, 3, 0), bull(3, 3, 1, 12, 3, 0);
    CHECK_FALSE(flat.IsTapered());
    CHECK_FALSE(flat.HasCorner());
    CHECK(flat.GetFlatRadius() == 3);
    CHECK(flat.GetTangentRadius() == doctest::Approx(3));
    CHECK(ball.HasCorner());
    CHECK_FALSE(ball.IsTapered());
    CHECK(ball.GetFlatRadius() == 0);
    CHECK(ball.GetTangentRadius() == doctest::Approx(3));
    CHECK(ball.GetTangentHeight() == doctest::Approx(3));
    CHECK(bull.GetFlatRadius() == 2);
    CHECK(bull.GetTangentRadius() == doctest::Approx(3));
    CHECK(bull.GetRadius() == 3);
    CHECK(bull.GetFluteLength() == doctest::Approx(12));
  }
  SUBCASE("tapered ball: flank tangent to the ball") {
    const drop_cutter c(5, 3, 3, 20, 5, 0);
    CHECK(c.IsTapered());
    CHECK(c.HasCorner());
    // The flank is the tangent from the flute top (5, 20) to the ball centred at (0, 3). The
    // tangent point's height of 2.653 leaves 20 - 2.653 = 17.347 for the flank.
    CHECK(c.GetTangentRadius() == doctest::Approx(2.980).epsilon(1e-3));
    CHECK(c.GetTangentHeight() == doctest::Approx(2.653).epsilon(1e-3));
    CHECK(c.GetFlankHeight() == doctest::Approx(17.347).epsilon(1e-3));
    CHECK(c.GetFluteLength() == doctest::Approx(20));
    // The tangent point lies on the ball, and the flank from it to the flute top
    // is perpendicular to the radius there.
    const double tx = c.GetTangentRadius(), tz = c.GetTangentHeight();
    CHECK(tx * tx + (tz - 3) * (tz - 3) == doctest::Approx(9));
    // Approx adds 1 to the magnitude it scales epsilon by, so a comparison with zero still has a
    // usable tolerance.
    CHECK((5 - tx) * tx + (20 - tz) * (tz - 3) == doctest::Approx(0).epsilon(1e-9));
  }
  SUBCASE("tapered bull: flank tangent to the corner") {
    const drop_cutter c(5, 3, 1, 15, 5, 0);
    CHECK(c.GetFlatRadius() == 2);
    CHECK(c.GetFluteLength() == doctest::Approx(15));
    // The tangent point lies on the corner arc (centre (2, 1)), and the flank
    // from it to the flute top is perpendicular to the radius there.
    const double tx = c.GetTangentRadius(), tz = c.GetTangentHeight();
    // Two tangents run from the flute top to the corner circle, and both satisfy the two equations
    // below. These bounds pick the outer, lower one, near (2.99, 0.86), over the one near (1.04,
    // 1.28).
    CHECK(tx > 2);
    CHECK(tz < 1);
    CHECK((tx - 2) * (tx - 2) + (tz - 1) * (tz - 1) == doctest::Approx(1));
    CHECK((5 - tx) * (tx - 2) + (15 - tz) * (tz - 1) == doctest::Approx(0).epsilon(1e-9));
    CHECK(c.GetFlankHeight() == doctest::Approx(15 - tz));
  }
  SUBCASE("radii are kept in order") {
    const drop_cutter c(1, 3, 5, 12, 2, 0);  // top below radius, corner above radius
    CHECK(c.GetTopRadius() == 3);
    CHECK(c.GetCornerRadius() == 3);
    // The shank, given as 2, is raised as well, so it is never narrower here than the top radius
    // of 3.
    CHECK(c.GetShaftRadius() == 3);
    CHECK(c.GetMaxRadius() == 3);
    CHECK(drop_cutter(3, 3, 3, 12, 6, 0).GetMaxRadius() == 6);
  }
  SUBCASE("an untapered cutter without flute length stays untapered") {
    const drop_cutter c(3, 3, 1, 0, 3, 0);
    CHECK_FALSE(c.IsTapered());
    CHECK(c.GetTangentRadius() == doctest::Approx(3));
  }
  SUBCASE("equality and the default cutter") {
    const drop_cutter a(3, 3, 1, 12, 3, 0.1), b(3, 3, 1, 12, 3, 0.1), c(3, 3, 1, 12, 3, 0.2);
    CHECK(a.Equals(b));
    CHECK_FALSE(a.Equals(c));
    const drop_cutter zero;
    CHECK(zero.GetMaxRadius() == 0);
    CHECK(zero.GetRadius() == 0);
    CHECK_FALSE(zero.IsTapered());
    CHECK_FALSE(zero.HasCorner());
    CHECK(zero.Equals(drop_cutter()));
  }
}

TEST_CASE("dropping on a vertex") {
  const drop_cutter ball(3, 3, 3, 12, 3, 0);
  SUBCASE("ball at the rim and just beyond") {
    // The vertex is exactly 3 from the axis, so the rim counts as in reach. The ball's surface
    // there is 3 above the tip, which puts the tip at 1 - 3 = -2.
    Point p(3, 0, kLow);
    CHECK(ball.DropOnPoint(p, Point(0, 0, 1), nullptr));
    CHECK(p.z == doctest::Approx(1 - 3));
    Point q(3.0001, 0, kLow);
    CHECK_FALSE(ball.DropOnPoint(q, Point(0, 0, 1), nullptr));
    CHECK(q.z == kLow);
  }
  SUBCASE("known heights") {
    // Each vertex lies at height 0, so the expected tip height is the offset less the cutter's
    // height at distance d. The tapered flank rises 15 between radii 2 and 5, so 1.5 beyond the
    // flat it is 7.5 up.
    struct Case {
      drop_cutter c;
      double d, expected;
    } cases[] = {
        {drop_cutter(3, 3, 0, 12, 3, 0), 2.9, 0},                           // flat bottom
        {ball, 1.5, -(3 - std::sqrt(9 - 2.25))},                            // ball
        {drop_cutter(3, 3, 1, 12, 3, 0), 2.5, -(1 - std::sqrt(0.75))},      // bull corner
        {drop_cutter(3, 3, 1, 12, 3, 0), 1.5, 0},                           // bull flat
        {drop_cutter(5, 2, 0, 15, 5, 0), 3.5, -15 * 1.5 / 3},               // tapered flank
        {drop_cutter(3, 3, 3, 4, 6, 0), 5, -4},                             // shank underside
        {drop_cutter(3, 3, 1, 12, 3, 0.25), 1, 0.25},                       // offset
    };
    for (const Case& k : cases) {
      Point p(k.d, 0, kLow);
      CHECK(k.c.DropOnPoint(p, Point(0, 0, 0), nullptr));
      CHECK(p.z == doctest::Approx(k.expected));
    }
  }
  SUBCASE("only raises") {
    Point p(0, 0, 5);
    // On the axis the contact would put the tip at 1, below the present 5, so the call reports no
    // contact and leaves p alone.
    CHECK_FALSE(ball.DropOnPoint(p, Point(0, 0, 1), nullptr));
    CHECK(p.z == 5);
  }
  SUBCASE("through an object, with its normal") {
    const tv::cl_obj_point v(Point(1, 0, 2), Point(0, 0.6, 0.8));
    Point p(0, 0, kLow);
    Pointf n;
    CHECK(ball.DropOnObject(p, v, &n) == 1);
    CHECK(n.y == doctest::Approx(0.6));
    // The point already rests on the vertex. Reaching the same height again is not a raise, so the
    // result is 0.
    CHECK(ball.DropOnObject(p, v, &n) == 0);
  }
}

TEST_CASE("dropping on an edge") {
  const drop_cutter flat(3, 3, 0, 12, 3, 0), ball(3, 3, 3, 12, 3, 0), bull(3, 3, 1, 12, 3, 0);
  SUBCASE("level edge: the foot is tested as a vertex") {
    Point p(0, 0, kLow);
    CHECK(ball.DropOnSegment(p, Point(-5, 2, 1), Point(5, 2, 1), 1e-6));
    // The edge passes 2 from the axis, where the ball is 3 - sqrt(5), about 0.764, above its tip,
    // so the tip rests at about 0.236.
    CHECK(p.z == doctest::Approx(1 - (3 - std::sqrt(5))));
  }
  SUBCASE("level edge whose foot lies beyond its ends") {
    Point p(0, 0, kLow);
    // Both ends are within the radius of 3, but the foot of the perpendicular from the axis falls
    // before the first end. The segment drop reports nothing and leaves such contacts to the
    // vertex drops.
    CHECK_FALSE(flat.DropOnSegment(p, Point(1, 0, 1), Point(2.5, 0.5, 1), 1e-6));
    CHECK(p.z == kLow);
  }
  SUBCASE("sloped edge: flat rim and ball, closed forms") {
    // Edge in the plane y = a rising with slope m along x.
    const double a = 1, m = 0.5;
    const Point e0(-10, a, -5), e1(10, a, 5);
    Point p(0, 0, kLow);
    CHECK(flat.DropOnSegment(p, e0, e1, 1e-6));
    // The rim crosses the line y = 1 at x = sqrt(8), and the edge there is at half that height,
    // about 1.414.
    CHECK(p.z == doctest::Approx(m * std::sqrt(9 - a * a)));
    Point q(0, 0, kLow);
    CHECK(ball.DropOnSegment(q, e0, e1, 1e-6));
    // The plane y = 1 cuts the ball in a circle of radius sqrt(8). Resting on slope 0.5, its
    // centre is sqrt(8 / 0.8) = sqrt(10) above the edge at the axis, so the tip ends at about
    // 0.162.
    const double dz2 = m * m / (1 + m * m);
    CHECK(q.z == doctest::Approx(std::sqrt((9 - a * a) / (1 - dz2)) - 3).epsilon(1e-6));
  }
  SUBCASE("bull nose contact lies inside the edge") {
    const Point e0(-10, 1.5, -3), e1(10, 1.5, 7);
    Point p(0, 0, kLow);
    CHECK(bull.DropOnSegment(p, e0, e1, 1e-6));
    const double brute = bruteMax1(
        [&](double t) { return touch(bull, 0, 0, e0 + (e1 - e0) * t); }, 20000);
    CHECK(p.z == doctest::Approx(brute).epsilon(1e-7));
  }
  SUBCASE("vertical edges and zero-length edges") {
    const tv::cl_line v(Point(0, 1, 0), Point(0, 1, 5), Point(1, 0, 0), 1e-6);
    CHECK(v.IsVertical());
    // A vertical edge has no finite slope, so a fixed large value stands in for it.
    CHECK(v.slope_ == 100000.0f);
    Point p(0, 0, kLow);
    // The edge is only 1 from the axis, yet a vertical edge gives no contact of its own; its upper
    // end, dropped on as a vertex, gives the height.
    CHECK_FALSE(ball.DropOnLine(p, v, nullptr));
    CHECK_THROWS_WITH_AS(tv::cl_line(Point(1, 2, 3), Point(1, 2, 3), Point(0, 0, 1), 1e-6),
                         "tv::cl_line::cl_line() length is zero", tv::Exception);
    // Ends that differ only below single precision.
    CHECK_THROWS_AS(tv::cl_line(Point(1, 2, 3), Point(1, 2, 3 + 1e-12), Point(0, 0, 1), 1e-6),
                    tv::Exception);
    Point q(0, 0, kLow);
    // Given the raw points, a zero-length segment is a plain miss, where constructing a cl_line
    // from them throws.
    CHECK_FALSE(ball.DropOnSegment(q, Point(1, 2, 3), Point(1, 2, 3), 1e-6));
  }
  SUBCASE("construction orders the ends and classifies") {
    const tv::cl_line l(Point(3, 4, 2), Point(0, 0, 0), Point(0, 0, 1), 1e-6);
    CHECK(l.low_.z == 0);
    CHECK(l.high_.z == 2);
    // Slope is rise over the horizontal run, 2 over 5 from the 3-4-5 triangle, while length_ is
    // measured in space: sqrt(25 + 4).
    CHECK(l.slope_ == doctest::Approx(2.0 / 5));
    CHECK(l.length_ == doctest::Approx(std::sqrt(29.0)));
    CHECK_FALSE(l.IsHorizontal());
    CHECK(tv::cl_line(Point(0, 0, 1), Point(3, 0, 1), Point(0, 0, 1), 1e-6).IsHorizontal());
  }
}

TEST_CASE("dropping on a facet") {
  SUBCASE("closed forms on a tilted plane") {
    // Large facet in the plane z = m x, axis well inside it.
    const double m = 0.4, al = std::atan(m);
    // The facet's nearest edge is over 20 from the axis, well beyond the widest cutter here, so
    // only the face can be touched.
    const Point a(-50, -50, -50 * m), b(50, -50, 50 * m), c(0, 60, 0);
    struct Case {
      drop_cutter cutter;
      double expected;
    } cases[] = {
        {drop_cutter(3, 3, 0, 12, 3, 0), 3 * m},                                    // flat rim
        {drop_cutter(3, 3, 3, 12, 3, 0), 3 / std::cos(al) - 3},                      // ball
        {drop_cutter(3, 3, 1, 12, 3, 0), 2 * m + 1 / std::cos(al) - 1},              // bull
        {drop_cutter(5, 2, 0, 15, 5, 0), 2 * m},                                     // flat tip under a flank
        {drop_cutter(5, 0, 0, 10, 5, 0), 0},                                         // V point
        {drop_cutter(3, 3, 1, 12, 3, 0.25), 2 * m + 1 / std::cos(al) - 1 + 0.25},    // offset
    };
    for (const Case& k : cases) {
      Point p(0, 0, kLow);
      Pointf n;
      CHECK(k.cutter.DropOnTrianglePoints(p, a, b, c));
      CHECK(p.z == doctest::Approx(k.expected).epsilon(1e-6));
      Point q(0, 0, kLow);
      const tv::cl_triangle t(a, b, c);
      // The result tells the kind of object touched: 3 for a facet, where the vertex case above
      // gets 1.
      CHECK(k.cutter.DropOnObject(q, t, &n) == 3);
      CHECK(n.z == doctest::Approx(std::cos(al)));
    }
  }
  SUBCASE("a facet steeper than the flank meets the rim") {
    const drop_cutter c(5, 2, 0, 15, 5, 0);  // flank rises 5 per unit radius
    const double m = 10;
    Point p(0, 0, kLow);
    CHECK(c.DropOnTrianglePoints(p, Point(-20, -20, -200), Point(20, -20, 200), Point(0, 30, 0)));
    // The plane rises 10 per unit against the flank's 5, so contact moves out to radius 5. The
    // plane is at 50 there and the flute top 15 above the tip, which gives 35; the flat's rim at
    // radius 2 would give only 20.
    CHECK(p.z == doctest::Approx(5 * m - 15));
  }
  SUBCASE("flat facet") {
    const drop_cutter flat(3, 3, 0, 12, 3, 0);
    Point p(1, 1, kLow);
    CHECK(flat.DropOnTrianglePoints(p, Point(0, 0, 2), Point(4, 0, 2), Point(0, 4, 2)));
    CHECK(p.z == 2);
    Point q(5, 5, kLow);
    CHECK_FALSE(flat.DropOnTrianglePoints(q, Point(0, 0, 2), Point(4, 0, 2), Point(0, 4, 2)));
  }
  SUBCASE("facet flags") {
    const tv::cl_triangle flat(Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 1));
    CHECK(flat.IsHorizontal());
    const tv::cl_triangle wall(Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, 1));
    CHECK(wall.IsVertical());
    // Three points on one line enclose no area in any view, so the facet is classed with the walls
    // and has no face to land on.
    const tv::cl_triangle sliver(Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2));
    CHECK(sliver.IsVertical());
    const tv::cl_triangle down(Point(0, 0, 3), Point(0, 1, 0), Point(1, 0, 0));
    // The corners as given wind so that their cross product points down; the stored normal is
    // turned upwards.
    CHECK(down.normal_.z > 0);
    CHECK(down.low_.z == 0);
    CHECK(down.high_.z == 3);
    Point p(0.2, 0.2, kLow);
    // The wall is within the ball's radius, but a vertical facet's face is never landed on; its
    // edges and vertices carry the contact.
    CHECK_FALSE(drop_cutter(3, 3, 3, 12, 3, 0).DropOnTriangle(p, wall, nullptr));
  }
}

TEST_CASE("drops equal a brute-force touch of the sampled object") {
  // One generator runs through all the cutters, so each meets different geometry. Adding or
  // reordering a cutter changes the trials of those after it.
  Rng rng;
  for (const NamedCutter& nc : testCutters()) {
    const std::string name = nc.name;
    CAPTURE(name);
    const drop_cutter& c = nc.cutter;
    for (int trial = 0; trial < 40; ++trial) {
      CAPTURE(trial);
      const double x = rng.Next(-3, 3), y = rng.Next(-3, 3);
      // Vertex.
      const Point v = rng.NextPoint(6, 4);
      Point pv(x, y, kLow);
      c.DropOnPoint(pv, v, nullptr);
      const double tv = touch(c, x, y, v);
      if (std::isnan(tv)) {
        CHECK(pv.z == kLow);
      } else {
        CHECK(pv.z == doctest::Approx(tv).epsilon(1e-9));
      }
      // Edge with both its vertices.
      const Point e0 = rng.NextPoint(6, 4), e1 = rng.NextPoint(6, 4);
      const double edge = dropEdge(c, x, y, e0, e1);
      const double be = bruteMax1([&](double t) { return touch(c, x, y, e0 + (e1 - e0) * t); },
                                  4000);
      // The limit is absolute, since edge heights pass through single-precision values in the
      // objects; the vertex check above can be far tighter.
      CHECK(std::fabs(edge - be) < kSingleTolerance);
      // Facet with its edges and vertices.
      const Point f0 = rng.NextPoint(6, 4), f1 = rng.NextPoint(6, 4), f2 = rng.NextPoint(6, 4);
      const double facet = dropFacet(c, x, y, f0, f1, f2);
      // The inside samples leave out contacts on the boundary, so the three edges are searched as
      // well and the highest of all is compared.
      double bf = bruteFacetInside(c, x, y, f0, f1, f2);
      const Point corners[4] = {f0, f1, f2, f0};
      for (int k = 0; k < 3; ++k) {
        const Point s0 = corners[k], s1 = corners[k + 1];
        bf = std::max(bf, bruteMax1([&](double t) { return touch(c, x, y, s0 + (s1 - s0) * t); },
                                    4000));
      }
      CHECK(std::fabs(facet - bf) < kSingleTolerance);
    }
  }
}

TEST_CASE("stepover for a cusp height") {
  const drop_cutter ball(3, 3, 3, 12, 3, 0);
  // Two passes of radius R leave a cusp h when they are sqrt(8hR - 4h^2) apart. With h = 0.01 and
  // R = 3 that is sqrt(0.24 - 0.0004), about 0.49.
  CHECK(ball.StepoverForScallop(0.01) == doctest::Approx(std::sqrt(0.24 - 0.0004)));
  // Zero and negative cusp heights are taken as 0.001, so the stepover never becomes zero or
  // undefined for them.
  CHECK(ball.StepoverForScallop(0) == doctest::Approx(ball.StepoverForScallop(0.001)));
  CHECK(ball.StepoverForScallop(-1) == doctest::Approx(std::sqrt(8 * 0.001 * 3 - 4e-6)));
  // A cusp higher than the ball's radius sets no limit, and the stepover stops at the full
  // diameter.
  CHECK(ball.StepoverForScallop(4) == 6);
  // A bull nose uses the larger of corner and flat radius.
  CHECK(drop_cutter(3, 3, 1, 12, 3, 0).StepoverForScallop(0.01) ==
        doctest::Approx(scallopStep(0.01, 2)));
  // A V cutter steps by its flank: twice its radius at the cusp height (the
  // flank rises 2 per unit of radius).
  const drop_cutter v(5, 0, 0, 10, 5, 0);
  CHECK(v.StepoverForScallop(0.1) == doctest::Approx(2 * 0.1 / 2));
  // A cusp of 20 is above the flute length of 10, so the step is held at the diameter rather than
  // growing to 20.
  CHECK(v.StepoverForScallop(20) == 10);
  CHECK(scallopStep(0.5, 0.2) == doctest::Approx(0.4));
  // With the cusp equal to the radius the formula gives sqrt(8 - 4) = 2, the diameter, so it meets
  // the capped case without a jump.
  CHECK(scallopStep(1, 1) == doctest::Approx(2));
}

namespace {

// Exact overlap of a triangle and a box in XY by separating axes.
bool overlapsExactly(const Pointf t[3], const Point2d& mn, const Point2d& mx) {
  const Point2d box[4] = {mn, Point2d(mx.x, mn.y), mx, Point2d(mn.x, mx.y)};
  std::vector<Point2d> axes = {Point2d(1, 0), Point2d(0, 1)};
  // The box's own two directions and the normals of the three edges are enough to separate two
  // convex shapes in the plane. The axes need no unit length, as only the order of projections on
  // the same axis counts.
  for (int i = 0; i < 3; ++i) {
    const Pointf& a = t[i];
    const Pointf& b = t[(i + 1) % 3];
    axes.emplace_back(-(double(b.y) - a.y), double(b.x) - a.x);
  }
  for (const Point2d& ax : axes) {
    double t0 = 1e300, t1 = -1e300, b0 = 1e300, b1 = -1e300;
    for (int i = 0; i < 3; ++i) {
      const double d = ax.x * t[i].x + ax.y * t[i].y;
      t0 = std::min(t0, d), t1 = std::max(t1, d);
    }
    for (const Point2d& p : box) {
      const double d = ax.Dot(p);
      b0 = std::min(b0, d), b1 = std::max(b1, d);
    }
    // Strict comparisons make shapes that merely touch count as overlapping.
    if (t1 < b0 || b1 < t0) return false;
  }
  return true;
}

}  // namespace

TEST_CASE("object nearness and box tests") {
  SUBCASE("a facet never misses a box it overlaps") {
    Rng rng;
    int overlaps = 0;
    for (int i = 0; i < 20000; ++i) {
      const tv::cl_triangle t(rng.NextPoint(3, 1), rng.NextPoint(3, 1), rng.NextPoint(3, 1));
      // Reads the corners back from the object, so the exact test sees the single-precision points
      // that IntersectsBox works with.
      const Pointf c[3] = {t.low_, t.mid_, t.high_};
      const Point2d mn(-0.5, -0.25), mx(0.5, 0.25);
      if (overlapsExactly(c, mn, mx)) {
        ++overlaps;
        CHECK(t.IntersectsBox(mn, mx));
      }
    }
    // Keeps the loop from passing without having tested anything much, should the random facets
    // cease to meet the box.
    CHECK(overlaps > 1000);
  }
  SUBCASE("a facet enters no box it stays clear of") {
    // Long slivers, as a fan closing a scan's bottom has them, beside boxes
    // their own boxes hold: the facet reaches into those along it only.
    Rng rng;
    int clear = 0;
    for (int i = 0; i < 20000; ++i) {
      const Point apex = rng.NextPoint(3, 1);
      const Point rim = rng.NextPoint(3, 1);
      const Point side(rim.x + rng.Next(-0.1, 0.1), rim.y + rng.Next(-0.1, 0.1), rim.z);
      const tv::cl_triangle t(apex, rim, i % 2 ? side : rng.NextPoint(3, 1));
      const Pointf c[3] = {t.low_, t.mid_, t.high_};
      const Point2d mn(-0.5, -0.25), mx(0.5, 0.25), hair(1e-6, 1e-6);
      // The box is grown by a hair first, so facets within 1e-6 of touching it are not held to
      // either answer.
      if (!overlapsExactly(c, mn - hair, mx + hair)) {
        ++clear;
        CHECK_FALSE(t.IntersectsBox(mn, mx));
      }
    }
    CHECK(clear > 1000);
  }
  SUBCASE("facet, edge and vertex against boxes") {
    const tv::cl_triangle t(Point(0, 0, 0), Point(4, 0, 1), Point(0, 4, 2));
    CHECK(t.IntersectsBox(Point2d(1, 1), Point2d(1.5, 1.5)));
    CHECK(t.IntersectsBox(Point2d(-1, -1), Point2d(5, 5)));    // box around the facet
    CHECK(t.IntersectsBox(Point2d(0.5, 0.5), Point2d(0.6, 0.6)));  // box inside the facet
    CHECK_FALSE(t.IntersectsBox(Point2d(5, 5), Point2d(6, 6)));
    CHECK_FALSE(t.IntersectsBox(Point2d(-3, -3), Point2d(-2, -2)));
    const tv::cl_line l(Point(-2, 0.5, 0), Point(2, 0.5, 1), Point(0, 0, 1), 1e-6);
    CHECK(l.IntersectsBox(Point2d(0, 0), Point2d(1, 1)));  // crosses the box
    CHECK(l.IntersectsBox(Point2d(1.9, 0.4), Point2d(3, 3)));  // end inside
    CHECK_FALSE(l.IntersectsBox(Point2d(0, 1), Point2d(1, 2)));
    const tv::cl_obj_point v(Point(1, 1, 0), Point(0, 0, 1));
    CHECK(v.IntersectsBox(Point2d(1, 0), Point2d(2, 1)));  // on the corner
    CHECK_FALSE(v.IntersectsBox(Point2d(1.01, 0), Point2d(2, 1)));
  }
  SUBCASE("nearness") {
    const tv::cl_triangle t(Point(0, 0, 0), Point(4, 0, 1), Point(0, 4, 2));
    CHECK(t.IsNear(Point(1, 1, 0), 0));  // inside
    CHECK(t.IsNear(Point(5, 0, 0), 1));
    CHECK_FALSE(t.IsNear(Point(5, 0, 0), 0.9));
    // The point is about 1.41 from the slanted side x + y = 4, though it lies inside the facet's
    // bounding box.
    CHECK_FALSE(t.IsNear(Point(3, 3, 0), 0.5));
    const tv::cl_line l(Point(0, 0, 0), Point(4, 0, 1), Point(0, 0, 1), 1e-6);
    // Nearness is measured in XY: the height of 9 plays no part, and a distance equal to the limit
    // counts as near.
    CHECK(l.IsNear(Point(2, 1, 9), 1));
    CHECK_FALSE(l.IsNear(Point(2, 1, 9), 0.99));
    const tv::cl_obj_point v(Point(0, 0, 0), Point(0, 0, 1));
    CHECK(v.IsNear(Point(3, 4, 0), 5));
    CHECK_FALSE(v.IsNear(Point(3, 4, 0), 4.99));
  }
  SUBCASE("equality, copies and sizes") {
    const tv::cl_line a(Point(0, 0, 0), Point(4, 0, 1), Point(0, 0, 1), 1e-6);
    // The same edge with its ends swapped, another normal and one height off by a millionth; none
    // of these makes the lines unequal.
    tv::cl_line b(Point(4, 0, 1), Point(0, 0, 0.000001), Point(1, 0, 0), 1e-6);
    CHECK(a.Equals(b));
    const tv::cl_obj_point v(Point(0, 0, 0), Point(0, 0, 1));
    CHECK_FALSE(a.Equals(v));
    b.SetMarker(true);
    b.SetWallGuard(true);
    // The copy has to carry both flags along with the geometry.
    const tv::cl_line c(b);
    CHECK(c.IsMarked());
    CHECK(c.IsWallGuard());
    // These are exact figures, so a change to what GetMemorySize reports for a class has to be
    // matched here.
    CHECK(v.GetMemorySize() == 48);
    CHECK(a.GetMemorySize() == 80);
    CHECK(tv::cl_triangle(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)).GetMemorySize() == 72);
  }
}
