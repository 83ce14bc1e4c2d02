/*
 * Tests chainPolylines, which joins open pieces end to end and moves those that close into a
 * second list, and fitCircle. Most of the weight rests on a comparison: plainChain does the same
 * joining by a full scan, and checkSameAsPlain runs both on copies of one input and demands
 * identical points in identical order. The input is written by hand, drawn from a seeded
 * generator, or built as a large regular drawing. Because the comparison is exact, a change to the
 * joining, pruning or simplifying of one side has to be matched in the other.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tolvane/PolylineChain.h"

namespace {

CPolyline poly(std::initializer_list<Point> points) {
  CPolyline p;
  for (const Point& q : points) p.Add(q);
  return p;
}

// The joining written the plain way: every open piece against every other,
// pass after pass, until a pass changes nothing. Slow (quadratic in the
// pieces), but its order of joins is the definition the real one must keep.
void plainChain(std::vector<CPolyline>& open, std::vector<CPolyline>& closed, double tol) {
  // One NaN or infinite coordinate drops the whole polyline. An empty polyline passes, since
  // all_of over no points is true; in the open list it is skipped by the loops and erased after
  // them.
  const auto finite = [](const CPolyline& p) {
    return std::all_of(p.m_points.begin(), p.m_points.end(), [](const Point& q) {
      return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    });
  };
  for (std::vector<CPolyline>* list : {&open, &closed})
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const CPolyline& p) { return !finite(p); }),
                list->end());
  // Repeats have to go before the joining. Two copies of a segment A-B would match at B, the
  // second would be reversed and appended, and A B B A would count as a closed outline.
  pruneDuplicatePolylines(closed, tol, true);
  pruneDuplicatePolylines(open, tol, true);
  // Squaring loses the sign, so a tolerance of -0.002 joins like 0.002. With 0 no squared distance
  // is below the limit, and only the equality test on the ends can still close a piece.
  const double tol2 = tol * tol;
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < open.size(); ++i) {
      // A piece that was joined or closed stays as an empty slot until the loops end. Erasing it
      // here would shift the indices, and with them the scan order, and would invalidate the
      // references p and q.
      if (open[i].Size() == 0) continue;
      CPolyline& p = open[i];
      // This equality allows a small difference: the test with ends at x = 3 and x = 3.000001
      // relies on it. It has no condition on the size, so a one-point piece is closed here too.
      if (p.First() == p.Last()) {
        closed.push_back(p);
        p.Clear();
        changed = true;
        continue;
      }
      // Without the size condition, a two-point segment shorter than the tolerance would turn into
      // an outline. Close() makes the ring end exactly on its first point.
      if (p.Size() > 2 && p.First().DistanceSquaredXY(p.Last()) < tol2) {
        p.Close();
        closed.push_back(p);
        p.Clear();
        changed = true;
        continue;
      }
      // The scan goes on with the grown p, so each join changes which later pieces fit. A piece
      // already passed that fits only the new end waits for the next pass, as does closing p
      // itself; setting changed guarantees that pass.
      for (size_t j = 0; j < open.size(); ++j) {
        if (j == i || open[j].Size() == 0) continue;
        CPolyline& q = open[j];
        // When several ends are near, the first test that holds decides the join, so the order of
        // the four is part of the definition. Each branch leaves p ending where q begins. For
        // example, p = A B and q = C A become B A and A C, which append to B A A C.
        if (p.Last().DistanceSquaredXY(q.First()) < tol2) {
        } else if (p.Last().DistanceSquaredXY(q.Last()) < tol2) {
          q.Reverse();
        } else if (p.First().DistanceSquaredXY(q.First()) < tol2) {
          p.Reverse();
        } else if (p.First().DistanceSquaredXY(q.Last()) < tol2) {
          p.Reverse();
          q.Reverse();
        } else {
          continue;
        }
        // Both points of the joint are kept, so two segments give four points. Only the
        // simplifying at the end can remove one of them.
        p.Append(q);
        q.Clear();
        changed = true;
      }
    }
  }
  open.erase(std::remove_if(open.begin(), open.end(),
                            [](const CPolyline& p) { return p.Size() == 0; }),
             open.end());
  // Joining can build outlines or chains that equal others in their list, so duplicates are
  // removed a second time.
  pruneDuplicatePolylines(closed, tol, true);
  pruneDuplicatePolylines(open, tol, true);
  // At a tolerance of 0.001 the limit is 0.0002: coinciding joint points disappear, while the two
  // sides of a 0.0005 gap both stay.
  for (CPolyline& p : closed) p.Simplify(tol / 5);
  for (CPolyline& p : open) p.Simplify(tol / 5);
}

// Empty when both lists hold the same polylines, point for point, in the same
// order; otherwise where they first differ.
std::string difference(const std::vector<CPolyline>& a, const std::vector<CPolyline>& b) {
  // The sizes are compared before the points, which keeps the indices into b within range.
  if (a.size() != b.size())
    return std::to_string(a.size()) + " polylines against " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Size() != b[i].Size())
      return "polyline " + std::to_string(i) + ": " + std::to_string(a[i].Size()) +
             " points against " + std::to_string(b[i].Size());
    for (int k = 0; k < a[i].Size(); ++k)
      if (!a[i][k].IsExactlyEqual(b[i][k]))
        return "polyline " + std::to_string(i) + " point " + std::to_string(k);
  }
  return {};
}

// Chains the pieces both ways and checks that the results agree exactly.
void checkSameAsPlain(const std::vector<CPolyline>& open, const std::vector<CPolyline>& closed,
                      double tol) {
  // Both functions change their lists in place, so each gets its own copies.
  std::vector<CPolyline> open1 = open, closed1 = closed, open2 = open, closed2 = closed;
  chainPolylines(open1, closed1, tol);
  plainChain(open2, closed2, tol);
  // Comparing the text with an empty one, rather than testing a flag, makes a failure print the
  // place of the first difference.
  CHECK_MESSAGE(difference(open1, open2) == "", "open");
  CHECK_MESSAGE(difference(closed1, closed2) == "", "closed");
}

// A small deterministic generator, the same on every platform.
struct Random {
  uint64_t state;
  // The odd multiplier keeps different seeds apart modulo 2^64, and the added 1 lets a seed of 0
  // start from state 1.
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Unsigned overflow wraps by definition, which the recurrence relies on. The low bits of such a
  // generator repeat after short periods, so the result is taken from the top of the state.
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1, so n must be positive; 0 would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() / 4294967296.0); }
};

// A drawing of pieces whose ends meet at a few shared places (several pieces
// at one place, so the order of the joins decides the chains), a little off
// each place, in both directions, with duplicates, one-point pieces and rings.
std::vector<CPolyline> randomPieces(Random& r, double offset, double spread, double jitter) {
  // There are 2 to 31 places for up to 60 pieces, so crowded places are common.
  std::vector<Point> places(2 + r.Below(30));
  for (Point& p : places) p = Point(offset + r.Uniform(0, spread), offset + r.Uniform(0, spread), 0);
  // About one end in three is the place itself, which gives joints that meet exactly. The
  // occasional shift in z does not affect the joining distances, as those are measured in XY.
  const auto near = [&](const Point& p) {
    const double dz = r.Below(8) == 0 ? r.Uniform(-jitter, jitter) : 0.0;
    return r.Below(3) == 0 ? p : Point(p.x + r.Uniform(-jitter, jitter), p.y + r.Uniform(-jitter, jitter), p.z + dz);
  };
  std::vector<CPolyline> pieces;
  const int count = 1 + r.Below(60);
  for (int k = 0; k < count; ++k) {
    const int kind = r.Below(20);
    // The first piece can't be a repeat, so kind 0 then falls through to an ordinary piece. The
    // result therefore holds at least one piece, which the caller needs for pieces[0].
    if (kind == 0 && !pieces.empty()) {  // a repeat of an earlier piece
      pieces.push_back(pieces[r.Below(static_cast<int>(pieces.size()))]);
      continue;
    }
    CPolyline p;
    const Point a = places[r.Below(static_cast<int>(places.size()))];
    p.Add(near(a));
    if (kind == 1) {  // a single point
      pieces.push_back(p);
      continue;
    }
    const int middle = r.Below(4);
    for (int m = 0; m < middle; ++m)
      p.Add(offset + r.Uniform(0, spread), offset + r.Uniform(0, spread), 0);
    // Kind 2 returns to the place it started from and gives a ring, which has only two points when
    // middle is 0.
    p.Add(near(kind == 2 ? a : places[r.Below(static_cast<int>(places.size()))]));
    pieces.push_back(p);
  }
  return pieces;
}

}  // namespace

TEST_CASE("chainPolylines joins pieces into outlines") {
  SUBCASE("a square of four separate segments in mixed directions closes") {
    // In the plain scan all four join in the first pass: the chain grows to 8 points, from (1, 1)
    // round to (1, 1), and the second pass closes it.
    std::vector<CPolyline> open = {
        poly({{0, 0, 0}, {1, 0, 0}}),
        poly({{1, 1, 0}, {1, 0, 0}}),  // reversed
        poly({{0, 1, 0}, {0, 0, 0}}),
        poly({{1, 1, 0}, {0, 1, 0}}),
    };
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    const CPolyline& square = closed[0];
    REQUIRE(square.Size() == 5);  // joints kept twice, then simplified away
    CHECK(square.First().IsExactlyEqual(square.Last()));
    // The direction of the ring depends on which pieces were reversed, so only the magnitude of
    // the orientation and of the area is checked.
    CHECK(std::fabs(static_cast<double>(square.Orientation())) == 1);
    double area = 0;
    for (int i = 0; i + 1 < square.Size(); ++i)
      area += square[i].x * square[i + 1].y - square[i + 1].x * square[i].y;
    CHECK(std::fabs(area / 2) == doctest::Approx(1));
  }
  SUBCASE("a small gap joins within the tolerance and not below it") {
    // The ends miss by 0.0005. Its square, 2.5e-7, is below 1e-6 for the first tolerance but above
    // 1e-8 for the second.
    const std::vector<CPolyline> pieces = {poly({{0, 0, 0}, {1, 0, 0}}),
                                           poly({{1, 0.0005, 0}, {2, 0, 0}})};
    std::vector<CPolyline> open = pieces, closed;
    chainPolylines(open, closed, 0.001);
    CHECK(closed.empty());
    REQUIRE(open.size() == 1);
    CHECK(open[0].Size() == 4);
    CHECK(open[0].First().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(open[0].Last().IsExactlyEqual(Point(2, 0, 0)));

    open = pieces;
    chainPolylines(open, closed, 0.0001);
    CHECK(open.size() == 2);
    CHECK(closed.empty());
  }
  SUBCASE("pieces of an outline with gaps, some reversed, close into one ring") {
    // A triangle drawn as three pieces whose ends miss by up to 0.0007.
    std::vector<CPolyline> open = {
        poly({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}),
        poly({{5, 8.0004, 0}, {10.0007, 0, 0}}),
        poly({{5.0003, 8, 0}, {0, 0.0005, 0}}),
    };
    // The gaps are about 0.0007, 0.0005 and 0.0005. The last is too wide for the equality test, so
    // the ring closes through the tolerance rule for three points or more.
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].First().IsExactlyEqual(closed[0].Last()));
  }
  SUBCASE("a nearly closed polyline closes when it has 3 points or more") {
    std::vector<CPolyline> open = {poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.0005, 0, 0}})};
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 5);
    CHECK(closed[0].Last().IsExactlyEqual(Point(0, 0, 0)));

    // The same 0.0005 gap as above, but with two points the piece has to stay open.
    open = {poly({{0, 0, 0}, {0.0005, 0, 0}})};
    closed.clear();
    chainPolylines(open, closed, 0.001);
    CHECK(open.size() == 1);
    CHECK(closed.empty());
  }
  SUBCASE("ends within 1e-5 close whatever the number of points") {
    std::vector<CPolyline> open = {poly({{3, 3, 0}, {3.000001, 3, 0}})};
    std::vector<CPolyline> closed;
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    CHECK(closed.size() == 1);
  }
  SUBCASE("identical closed outlines leave one; empty entries disappear") {
    const CPolyline ring = poly({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
    std::vector<CPolyline> open = {CPolyline()};
    std::vector<CPolyline> closed = {ring, ring};
    chainPolylines(open, closed, 0.001);
    CHECK(open.empty());
    CHECK(closed.size() == 1);
  }
  SUBCASE("polylines with coordinates that are not numbers are dropped") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The piece with the NaN also ends at (1, 0), where it would join the good one, so the filter
    // has to run before the joining.
    std::vector<CPolyline> open = {poly({{nan, 0, 0}, {1, 0, 0}}), poly({{0, 0, 0}, {1, 0, 0}}),
                                   poly({{std::numeric_limits<double>::infinity(), 0, 0}})};
    std::vector<CPolyline> closed = {poly({{0, nan, 0}, {1, 1, 0}, {0, 1, 0}})};
    chainPolylines(open, closed, 0.001);
    CHECK(open.size() == 1);
    CHECK(closed.empty());
  }
}

TEST_CASE("chainPolylines joins in the order of a scan over every pair of pieces") {
  SUBCASE("random drawings, near and far from the origin, at several tolerances") {
    struct Case {
      double offset, spread, jitter;
    };
    // The far offsets use up the precision of a double. Near 3e15 the values are 0.5 apart, and at
    // 1e300 a jitter of 1 vanishes, while the square of a nonzero distance overflows to infinity.
    const Case cases[] = {
        {0, 10, 0.0008},     {0, 0.05, 0.002},   {-3, 1, 0.004},   {1e5, 20, 0.003},
        {-7.5e11, 5, 0.003}, {3e15, 1e3, 0.3},   {1e300, 1e300, 1},
    };
    // The square of 1e200 overflows to infinity, so ends whose squared distance is still finite
    // all count as near.
    const double tolerances[] = {0.001, 0.002, 0.008, 0.05, 0, -0.002, 1e200};
    for (uint64_t seed = 1; seed <= 150; ++seed) {
      Random r(seed);
      // The seven cases take turns, so each one gets 21 or 22 of the 150 seeds.
      const Case& c = cases[seed % (sizeof cases / sizeof cases[0])];
      const std::vector<CPolyline> pieces = randomPieces(r, c.offset, c.spread, c.jitter);
      std::vector<CPolyline> closed;
      // The piece goes in as it is, whether or not its ends meet, and also stays among the open
      // pieces.
      if (r.Below(4) == 0) closed.push_back(pieces[0]);  // some outlines are already closed
      for (double tol : tolerances) {
        CAPTURE(seed);
        CAPTURE(tol);
        checkSameAsPlain(pieces, closed, tol);
      }
    }
  }
  SUBCASE("a sheet of squares drawn as separate lines, and a long outline in pieces") {
    std::vector<CPolyline> squares;
    for (int k = 0; k < 300; ++k) {
      // There are 20 squares to a row, so k = 45 lands at x = 5, y = 2. Sides of 0.5 leave gaps of
      // 0.5, far wider than the tolerance, so neighbours can't join.
      const double x = (k % 20) * 1.0, y = (k / 20) * 1.0;
      squares.push_back(poly({{x, y, 0}, {x + 0.5, y, 0}}));
      squares.push_back(poly({{x + 0.5, y + 0.5, 0}, {x + 0.5, y, 0}}));
      squares.push_back(poly({{x + 0.5, y + 0.5, 0}, {x, y + 0.5, 0}}));
      squares.push_back(poly({{x, y, 0}, {x, y + 0.5, 0}}));
    }
    checkSameAsPlain(squares, {}, 0.0254);

    // A wavy ring of 2,000 segments, every third reversed, in a shuffled order,
    // with a few pieces missing so that open chains remain too.
    std::vector<CPolyline> ring;
    const int n = 2000;
    // The radius swings between 9 and 11. at(n) equals at(0) only up to rounding, so that joint
    // depends on the tolerance.
    const auto at = [&](int i) {
      const double a = 6.283185307179586 * i / n;
      return Point((10 + std::sin(7 * a)) * std::cos(a), (10 + std::sin(7 * a)) * std::sin(a), 0);
    };
    for (int i = 0; i < n; ++i) {
      // Leaves out segments 7, 507, 1007 and 1507, which cuts the ring into four open chains.
      if (i % 500 == 7) continue;
      ring.push_back(i % 3 == 0 ? poly({at(i + 1), at(i)}) : poly({at(i), at(i + 1)}));
    }
    Random r(42);
    // A Fisher-Yates shuffle with the local generator, because the order std::shuffle gives may
    // differ between standard libraries. The list must not be empty, or size() - 1 would wrap.
    for (size_t i = ring.size() - 1; i > 0; --i)
      std::swap(ring[i], ring[static_cast<size_t>(r.Below(static_cast<int>(i + 1)))]);
    checkSameAsPlain(ring, {}, 0.001);
    // One piece fewer splits or shortens a chain and moves up the index of the pieces behind it.
    ring.erase(ring.begin() + 5);
    checkSameAsPlain(ring, {}, 0.001);
  }
}

TEST_CASE("fitCircle") {
  CPolyline circle;
  // Steps of 10 degrees that stop at 350, so the first point is not repeated and the fit has to
  // accept an outline without it.
  for (int i = 0; i < 36; ++i) {
    const double a = i * 3.141592653589793 / 18;
    circle.Add(3 + 5 * std::cos(a), -2 + 5 * std::sin(a), 0);
  }
  Point2d centre;
  double radius = 0;
  REQUIRE(fitCircle(circle, 0.01, centre, radius));
  CHECK(radius == doctest::Approx(5).epsilon(0.002));
  CHECK(centre.Distance(Point2d(3, -2)) < 0.01);

  const CPolyline rectangle =
      poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  CHECK_FALSE(fitCircle(rectangle, 0.01, centre, radius));
  // A square is as wide as it is high, but its points are not on a circle.
  const CPolyline square =
      poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  // From the middle (1, 1) the corners are 1.414 away and the points halfway along the sides only
  // 1.
  CHECK_FALSE(fitCircle(square, 0.01, centre, radius));
  // Three corners always lie on some circle, here the one around (0.5, 0.5), so the distances of
  // the points alone would not justify this refusal.
  CHECK_FALSE(fitCircle(poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 0.01, centre, radius));
}

TEST_CASE("chainPolylines far beyond any model joins what a scan over every pair joins") {
  // Lines 1e15 apart that never meet (the ends of a drawing whose coordinates
  // are out of range, which once crowded into one clamped cell), a square
  // whose corners meet exactly, and pieces a few doubles apart.
  std::vector<CPolyline> pieces;
  for (int k = 1; k <= 2000; ++k) pieces.push_back(poly({{k * 1e15, 1e15, 0}, {k * 1e15, 2e15, 0}}));
  const double x = 3e18, y = -5e17, s = 1e18;
  // Shared corners come from the same expressions and are therefore equal bit for bit, so the
  // square closes at both tolerances.
  pieces.push_back(poly({{x, y, 0}, {x + s, y, 0}}));
  pieces.push_back(poly({{x + s, y + s, 0}, {x + s, y, 0}}));
  pieces.push_back(poly({{x + s, y + s, 0}, {x, y + s, 0}}));
  pieces.push_back(poly({{x, y, 0}, {x, y + s, 0}}));
  // At 2e20 the doubles are 32768 apart: with a tolerance of 1e5 (where 2e20
  // lies beyond 2^48 cells) ends one and three doubles apart are within it.
  const double far = 2e20, step = std::nextafter(far, 2 * far) - far;
  // The pieces below count on this spacing: their gaps of 32768 and 98304 are both under 1e5 and
  // both far above 0.001.
  REQUIRE(step == 32768);
  pieces.push_back(poly({{far, far, 0}, {far, 2 * far, 0}}));
  pieces.push_back(poly({{far, far - step, 0}, {4 * far, far, 0}}));
  pieces.push_back(poly({{-far, -far, 0}, {-far, -2 * far, 0}}));
  pieces.push_back(poly({{-far - 3 * step, -far, 0}, {-4 * far, -far, 0}}));
  for (double tol : {0.001, 1e5}) {
    CAPTURE(tol);
    checkSameAsPlain(pieces, {}, tol);
    std::vector<CPolyline> open = pieces, closed;
    chainPolylines(open, closed, tol);
    CHECK(closed.size() == 1);
    // The 2000 lines and the four far pieces make 2004; at 1e5 the far pieces join in two pairs
    // and leave 2002.
    CHECK(open.size() == (tol > 1 ? 2002u : 2004u));
  }
}
