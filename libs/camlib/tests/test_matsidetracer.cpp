/*
 * Checks the tracer that links loose cutter points into ordered paths, and the two side helpers it
 * is tested alongside. Trace takes points out of the input list, grows a chain from the first one
 * forward and then from its other end, and appends each finished chain to the output with the
 * forward end first. It returns false when a point ends up alone or the trace is cancelled. Input
 * order settles ties, so the tests fix it carefully and compare the points exactly.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "camlib/MatSideTracer.h"
#include "tv/progress.h"

namespace {

tv::cl_point pt(double x, double y, double z, int side = 0) {
  tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  p.SetSide(side);
  return p;
}

// The path's points as doubles, for comparison.
std::vector<Point> pointsOf(const MatSideTracer::path_t& path) {
  std::vector<Point> out;
  for (const tv::cl_point& p : path) out.push_back(p.ToPoint());
  return out;
}

void checkPath(const MatSideTracer::path_t& path, const std::vector<Point>& expected) {
  const std::vector<Point> got = pointsOf(path);
  REQUIRE(got.size() == expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    INFO("point " << i);
    // The expected point takes the same trip through single precision as the traced one; otherwise
    // a value such as 1.1 would never compare equal.
    CHECK(got[i].IsExactlyEqual(Point(tv::cl_point(expected[i]))));
  }
}

}  // namespace

TEST_CASE("material side: side directions and the left test") {
  CHECK(sideDirection(1).IsExactlyEqual(Point(1, 0, 0)));
  CHECK(sideDirection(3).IsExactlyEqual(Point(0, 1, 0)));
  CHECK(sideDirection(4).IsExactlyEqual(Point(0, -1, 0)));
  // Codes other than 1, 3 and 4 fall back to -X, and that includes 0, the default of pt().
  for (int code : {0, 2, 5, 6, 7}) CHECK(sideDirection(code).IsExactlyEqual(Point(-1, 0, 0)));

  // Travelling +X: +Y material is on the left, -Y on the right, along counts as left.
  CHECK(isMaterialOnLeft(3, Point(5, 0, 0)));
  CHECK_FALSE(isMaterialOnLeft(4, Point(5, 0, 0)));
  CHECK(isMaterialOnLeft(1, Point(5, 0, 0)));
  CHECK(isMaterialOnLeft(2, Point(-0.001, 0, 0)));
  // Only XY counts: travel (0, 2) crossed with side (1, 0) gives 0 * 0 - 2 * 1 = -2, which is the
  // right; the 7 in Z plays no part.
  CHECK_FALSE(isMaterialOnLeft(1, Point(0, 2, 7)));  // +X is right of +Y travel
  CHECK(isMaterialOnLeft(4, Point(0, 0, 0)));         // no direction counts as left
}

TEST_CASE("tracer: trivial inputs") {
  MatSideTracer tracer;
  std::vector<MatSideTracer::path_t> out;

  SUBCASE("nothing in, nothing out, success") {
    std::list<tv::cl_point> in;
    CHECK(tracer.Trace(in, out, 1.0));
    CHECK(out.empty());
  }
  SUBCASE("a lone point is a path of one and a failure") {
    std::list<tv::cl_point> in{pt(1, 2, 3)};
    // The point is still handed out as a path, so false reports a stray point, not a lost one.
    CHECK_FALSE(tracer.Trace(in, out, 1.0));
    CHECK(in.empty());
    REQUIRE(out.size() == 1);
    checkPath(out[0], {Point(1, 2, 3)});
  }
  SUBCASE("two points: the forward end first; the output is appended to") {
    // An empty path is already there, so a Trace that cleared its output would be noticed.
    out.resize(1);
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(0.5, 0, 0)};
    CHECK(tracer.Trace(in, out, 1.0));
    REQUIRE(out.size() == 2);
    CHECK(out[0].empty());
    checkPath(out[1], {Point(0.5, 0, 0), Point(0, 0, 0)});
  }
  SUBCASE("range is inclusive, in XY only") {
    // The XY distance equals the range of 1.0 exactly, while the distance in space is over 100.
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 100)};
    CHECK(tracer.Trace(in, out, 1.0));
    REQUIRE(out.size() == 1);
    CHECK(out[0].size() == 2);
  }
  SUBCASE("points keep their packed word") {
    tv::cl_point a = pt(0, 0, 0, 3), b = pt(0.5, 0, 0, 4);
    b.SetBendMark(true);
    b.SetPackedValue(0.25);
    std::list<tv::cl_point> in{a, b};
    CHECK(tracer.Trace(in, out, 1.0));
    REQUIRE(out.size() == 1);
    // The second input point comes out first because it is the forward end. Comparing the whole
    // word covers side, bend mark and packed value together.
    CHECK(out[0].front().GetWord() == b.GetWord());
    CHECK(out[0].back().GetWord() == a.GetWord());
  }
}

TEST_CASE("tracer: a shuffled loop becomes one ordered chain, and the tracer is reusable") {
  // One tracer serves both runs, so anything left over from the first would disturb the second.
  MatSideTracer tracer;
  for (int run = 0; run < 2; ++run) {
    const int n = 36;
    std::vector<tv::cl_point> ring;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      ring.push_back(pt(10 * std::cos(a), 10 * std::sin(a), -1, 1));
    }
    // A fixed shuffle: i -> (i * 7 + run) mod n visits every point once.
    std::list<tv::cl_point> in;
    // Each point is visited once because 7 and 36 share no factor; run changes which point the
    // trace starts from.
    for (int i = 0; i < n; ++i) in.push_back(ring[(i * 7 + run) % n]);

    std::vector<MatSideTracer::path_t> out;
    // Neighbours on the ring are 20 * sin(5°) = 1.74 apart and next-but-one points 3.47, so a
    // range of 2.0 reaches neighbours only. The 1.8 limit below confirms that each link joins two
    // neighbours.
    CHECK(tracer.Trace(in, out, 2.0));
    CHECK(in.empty());
    REQUIRE(out.size() == 1);
    const std::vector<Point> chain = pointsOf(out[0]);
    CHECK(chain.size() == static_cast<size_t>(n));
    for (size_t i = 1; i < chain.size(); ++i) CHECK(chain[i].DistanceXY(chain[i - 1]) < 1.8);
  }
}

TEST_CASE("tracer: choosing the next point") {
  MatSideTracer tracer;
  std::vector<MatSideTracer::path_t> out;
  const Point A(0, 0, 0), B(1, 0, 0);

  SUBCASE("several steep candidates end the phase; they chain among themselves") {
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0), pt(1.1, 0, 20), pt(1.2, 0, -20)};
    CHECK(tracer.Trace(in, out, 1.5));
    REQUIRE(out.size() == 2);
    checkPath(out[0], {B, A});
    // The second chain starts at (1.1, 0, 20), where one candidate is left. A lone steep candidate
    // is accepted, so no path has a single point and Trace succeeds.
    checkPath(out[1], {Point(1.2, 0, -20), Point(1.1, 0, 20)});
  }
  SUBCASE("a lone steep candidate is taken") {
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0), pt(1.2, 0, 5)};
    CHECK(tracer.Trace(in, out, 1.5));
    REQUIRE(out.size() == 1);
    checkPath(out[0], {Point(1.2, 0, 5), B, A});
  }
  SUBCASE("equally straight candidates: the one first in the input wins") {
    // Side codes chosen so that both keep the material on the same side.
    const tv::cl_point up = pt(2, 1, 0, 2), down = pt(2, -1, 0, 1);
    for (bool upFirst : {true, false}) {
      out.clear();
      std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0)};
      in.push_back(upFirst ? up : down);
      in.push_back(upFirst ? down : up);
      CHECK_FALSE(tracer.Trace(in, out, 1.5));  // the loser is left alone
      // The loser is 2 away from the winner and 2.24 from A, both beyond the range of 1.5, so
      // neither end of the chain can pick it up.
      REQUIRE(out.size() == 2);
      const Point winner = upFirst ? Point(2, 1, 0) : Point(2, -1, 0);
      const Point loser = upFirst ? Point(2, -1, 0) : Point(2, 1, 0);
      checkPath(out[0], {winner, B, A});
      checkPath(out[1], {loser});
    }
  }
  SUBCASE("a level candidate beats a better aligned sloping one") {
    // From B the point (2.2, 0, 0.36) is dead ahead but climbs 0.36 over 1.2, while (2, 0.5, 0) is
    // level and off the line. The level one is taken first, and the sloping one is then still
    // within reach, 0.54 away.
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0), pt(2.2, 0, 0.36), pt(2, 0.5, 0)};
    CHECK(tracer.Trace(in, out, 1.5));
    REQUIRE(out.size() == 1);
    checkPath(out[0], {Point(2.2, 0, 0.36), Point(2, 0.5, 0), B, A});
  }
  SUBCASE("points short of the pick are passed over, points behind are kept") {
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0), pt(1.3, 0.1, 0), pt(2, 0, 0),
                               pt(0.9, 0.5, 0)};
    CHECK(tracer.Trace(in, out, 1.1));
    CHECK(in.empty());
    REQUIRE(out.size() == 1);
    // From B the straight point (2, 0, 0) is picked, and (1.3, 0.1, 0), which lies short of it,
    // ends up in no path although the input is empty. The point behind B stays in the input until
    // the chain grows from its other end, where A is 1.03 from it. Do not expect a trace to return
    // as many points as it was given.
    checkPath(out[0], {Point(2, 0, 0), B, A, Point(0.9, 0.5, 0)});
  }
  SUBCASE("candidates that keep the material side are preferred") {
    // Travelling +X with +Y material (left). Both next candidates are equally
    // straight; the first in the input has its material on the right.
    std::list<tv::cl_point> in{pt(0, 0, 0, 3), pt(1, 0, 0, 3), pt(2, 0.2, 0, 4),
                               pt(2, -0.2, 0, 3)};
    CHECK(tracer.Trace(in, out, 1.5));
    REQUIRE(out.size() == 1);
    // (2, -0.2, 0) joins first although it comes later in the input; the other is then 0.4 away
    // and follows. Paths list the last point joined first.
    checkPath(out[0], {Point(2, 0.2, 0), Point(2, -0.2, 0), B, A});
  }
  SUBCASE("when every candidate agrees on the side, the side decides nothing") {
    std::list<tv::cl_point> in{pt(0, 0, 0, 3), pt(1, 0, 0, 3), pt(2, 0.2, 0, 4),
                               pt(2, -0.2, 0, 4)};
    CHECK(tracer.Trace(in, out, 1.5));
    REQUIRE(out.size() == 1);
    // Both candidates now have the material on the right, so input order decides and (2, 0.2, 0)
    // joins first.
    checkPath(out[0], {Point(2, -0.2, 0), Point(2, 0.2, 0), B, A});
  }
  SUBCASE("duplicates and non-numbers end without a hang or a lost chain") {
    // Comparisons with a NaN are false, so a distance or slope test on these points never
    // succeeds.
    const float nan = std::nanf("");
    std::list<tv::cl_point> in{pt(0, 0, 0), pt(1, 0, 0), pt(1, 0, 0), pt(2, 0, 0), pt(2, 0, 0),
                               tv::cl_point(1.5f, 0, nan), tv::cl_point(nan, nan, nan)};
    tracer.Trace(in, out, 1.1);
    CHECK(in.empty());
    size_t total = 0;
    for (const auto& p : out) total += p.size();
    // Seven points go in. Points short of a pick may be dropped, so the total can fall below seven
    // but must not exceed it.
    CHECK(total >= 4);
    CHECK(total <= 7);
  }
}

TEST_CASE("tracer: a cancelled trace stops and says so") {
  // Two rows of 100 points, two chains.
  const auto rows = [] {
    std::list<tv::cl_point> in;
    for (int i = 0; i < 100; ++i) {
      in.push_back(pt(i * 0.5, 0, 0));
      in.push_back(pt(i * 0.5, 10, 0));
    }
    return in;
  };
  std::list<tv::cl_point> plainIn = rows();
  std::vector<MatSideTracer::path_t> plain;
  MatSideTracer tracer;
  // Points in a row are 0.5 apart and the rows 10 apart, so a range of 0.6 reaches only the next
  // point in the same row and gives one chain per row.
  REQUIRE(tracer.Trace(plainIn, plain, 0.6));
  REQUIRE(plain.size() == 2);

  struct Case {
    const char* what;
    bool cancelled;
  };
  for (const Case& c : {Case{"a live node changes nothing", false}, Case{"a cancelled one stops at once", true}}) {
    CAPTURE(c.what);
    auto node = std::make_shared<tv::progress>();
    if (c.cancelled) node->Cancel();
    std::list<tv::cl_point> in = rows();
    std::vector<MatSideTracer::path_t> out;
    // The expected result is the opposite of cancelled: true with a live node, false with a
    // cancelled one.
    CHECK(tracer.Trace(in, out, 0.6, node.get()) != c.cancelled);
    if (c.cancelled) {
      CHECK(out.empty());
      // The node is cancelled before the call, so all 2 * 100 points must still be in the input.
      CHECK(in.size() == 200);
    } else {
      REQUIRE(out.size() == plain.size());
      for (size_t k = 0; k < out.size(); ++k) checkPath(out[k], pointsOf(plain[k]));
    }
  }
}
