/*
 * Checks how PolylineOutput turns a stream of tool moves into two lists of polylines, one for
 * rapid moves and one for feed moves. The cases make moves on an output, take the lists with
 * GetPolylines and mostly compare them point for point. The order of the calls matters, since the
 * height and position left by earlier ones decide where the next polyline starts. The last case
 * sends the moves through a list of move objects instead of direct calls.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "camlib/Move.h"
#include "tolvane/PolylineOutput.h"

namespace {

using Lines = std::vector<std::vector<Pointf>>;

Lines pts(const std::vector<CPolylinef>& polys) {
  Lines out;
  for (const auto& p : polys) out.push_back(p.m_points);
  return out;
}

bool same(const Lines& a, const Lines& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k)
      if (!a[i][k].IsExactlyEqual(b[i][k])) return false;
  }
  return true;
}

}  // namespace

TEST_CASE("PolylineOutput splits a cut into rapid and feed polylines") {
  PolylineOutput out;
  out.SetRetractHeight(5);
  out.Retract();  // nothing open: only makes the height known
  // The target's z of -3 is not used: the expected rapid starts at (1, 2, 5), at the height set by
  // the retract.
  out.XYRapid(Point(1, 2, -3));
  out.Plunge(-3);  // drawn as part of the rapid
  // The feed starts with the point where the plunge ended, so (1, 2, -3) appears in both lists.
  out.LinearTo(Point(4, 2, -3));
  out.Retract();  // drawn as part of the feed
  CHECK(out.GetRetractHeight() == 5);

  std::vector<CPolylinef> rapids(3), feeds(1);  // discarded by GetPolylines
  out.GetPolylines(rapids, feeds);
  CHECK(same(pts(rapids), {{{1, 2, 5}, {1, 2, -3}}}));
  CHECK(same(pts(feeds), {{{1, 2, -3}, {4, 2, -3}, {4, 2, 5}}}));

  SUBCASE("a second hand-over is empty") {
    out.GetPolylines(rapids, feeds);
    CHECK(rapids.empty());
    CHECK(feeds.empty());
  }
  SUBCASE("the next operation's path joins the last position") {
    // Handing over the lists keeps the position, so this feed starts at (4, 2, 5), where the
    // retract ended.
    out.LinearTo(Point(7, 0, 0));
    out.GetPolylines(rapids, feeds);
    CHECK(rapids.empty());
    CHECK(same(pts(feeds), {{{4, 2, 5}, {7, 0, 0}}}));
  }
}

TEST_CASE("PolylineOutput with the position not yet known") {
  std::vector<CPolylinef> rapids, feeds;
  SUBCASE("a first XY rapid opens an empty polyline that is dropped") {
    PolylineOutput out;
    // No height has been given yet, so there is no complete point to record.
    out.XYRapid(Point(1, 1, 0));
    out.GetPolylines(rapids, feeds);
    CHECK(rapids.empty());
    CHECK(feeds.empty());
  }
  SUBCASE("plunge and retract with nothing open record nothing but move the tool") {
    PolylineOutput out;
    out.SetRetractHeight(3);
    out.Plunge(-1);
    out.Retract();
    out.RapidZ(10);  // X and Y never set: nothing drawn yet
    // This is the first move with all three coordinates. Its polyline has a single point and is
    // still handed over, unlike an empty one.
    out.Rapid(Point(2, 2, 2));
    out.GetPolylines(rapids, feeds);
    CHECK(same(pts(rapids), {{{2, 2, 2}}}));
  }
  SUBCASE("SetPosition starts the next polyline there") {
    PolylineOutput out;
    out.SetPosition(Pointf(1, 1, 1));
    out.Drill(-2);  // nothing open: recorded nowhere
    // The drill left the tool at z = -2, so the feed starts at (1, 1, -2) and not at the height
    // given to SetPosition.
    out.LinearTo(Point(3, 1, -2));
    out.GetPolylines(rapids, feeds);
    CHECK(same(pts(feeds), {{{1, 1, -2}, {3, 1, -2}}}));
  }
}

TEST_CASE("PolylineOutput draws arcs as feed moves and ignores targets that are not numbers") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PolylineOutput out;
  out.SetPosition(Pointf(10, 0, -1));
  // A quarter circle of radius 10 around the origin, starting at the position set just before.
  out.ArcXY(Point(0, 0, -1), Point(10, 0, -1), Point(0, 10, -1), true);
  // A NaN target adds no point and leaves the position alone, so the feed still ends where the arc
  // does.
  out.LinearTo(Point(nan, 0, 0));
  out.Rapid(Point(0, nan, 0));
  out.Plunge(nan);
  std::vector<CPolylinef> rapids, feeds;
  out.GetPolylines(rapids, feeds);
  CHECK(rapids.empty());
  REQUIRE(feeds.size() == 1);
  // The position, then the 113 points of the arc (the first repeats the start).
  CHECK(feeds[0].Size() == 114);
  CHECK(feeds[0].Last() == Pointf(0, 10, -1));
  for (const auto& p : feeds[0].m_points) {
    CHECK(std::isfinite(p.x));
    CHECK(std::fabs(std::hypot(p.x, p.y) - 10) < 1e-4);
  }
}

TEST_CASE("PolylineOutput gives the same lines for every replay of a move list") {
  CPolyline cut;
  cut.Add(0, 0, -1);
  cut.Add(10, 0, -1);
  cut.Add(10, 10, -1);
  MoveList moves{std::make_shared<CXYRapidMove>(Pointf(0, 0, -1)),
                 std::make_shared<CPlungeMove>(-1),
                 makeMultiLinearMove(cut),
                 std::make_shared<CRetractMove>(),
                 std::make_shared<CXYRapidMove>(Pointf(20, 0, -2)),
                 std::make_shared<CDrillMove>(-2),
                 std::make_shared<CRetractMove>()};
  // Each replay gets a fresh output but shares the move objects, so the results agree only if Emit
  // leaves nothing behind in them.
  auto draw = [&](std::vector<CPolylinef>& rapids, std::vector<CPolylinef>& feeds) {
    PolylineOutput out;
    out.SetRetractHeight(5);
    out.Retract();
    for (const auto& m : moves) m->Emit(out);
    out.GetPolylines(rapids, feeds);
  };
  std::vector<CPolylinef> r1, f1, r2, f2;
  draw(r1, f1);
  draw(r2, f2);
  CHECK(same(pts(r1), pts(r2)));
  CHECK(same(pts(f1), pts(f2)));
  // The second rapid starts where the feed's retract ended, ignores the z of -2 in the XY move,
  // and takes in the drill and the retract after it.
  CHECK(same(pts(r1), {{{0, 0, 5}, {0, 0, -1}}, {{10, 10, 5}, {20, 0, 5}, {20, 0, -2}, {20, 0, 5}}}));
  // The point (0, 0, -1) comes twice: once as the position that opens the feed and once as the
  // first point of the cut.
  CHECK(same(pts(f1), {{{0, 0, -1}, {0, 0, -1}, {10, 0, -1}, {10, 10, -1}, {10, 10, 5}}}));
}
