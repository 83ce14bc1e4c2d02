/*
 * Checks PathArcFitter, which turns polylines into arc and linear moves, and the PathLinker that
 * receives them. Points sampled from circles and straight runs go in through AddPath, and the
 * tests read the moves back from the linker's paths. They look at the kind of move, the turning
 * direction, the joints between moves and the exact path ends. The last case leaves the fitter out
 * and looks at the moves the linker puts around a path.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "camlib/PathArcFitter.h"

namespace {

// Points on a circle about (cx, cy) from angle a0 to a1 (radians), n intervals.
// The samples must be closer than the chord whose sagitta is the tolerance.
void addArc(CPolyline& p, double cx, double cy, double r, double a0, double a1, int n, double z,
            bool skipFirst) {
  // Gives n + 1 points, both ends included. The sign of a1 - a0 sets the direction, so going from
  // M_PI to 0 runs clockwise. A half circle of radius 10 in 100 intervals has a sagitta of about
  // 10 * 0.0157^2 / 2 = 0.0012, well under the 0.01 tolerance.
  for (int i = skipFirst ? 1 : 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    p.Add(cx + r * std::cos(a), cy + r * std::sin(a), z);
  }
}

template <class T>
const T* as(const std::shared_ptr<CMove>& m) {
  // Null when the move is of another kind, so the result serves as a type test and has to be
  // checked before use. The linker's list still owns the move.
  return dynamic_cast<const T*>(m.get());
}

constexpr double kTol = 0.01;

// The linker is declared first because the fitter is built with its address and must be destroyed
// before it. A copy's fitter would still point at the original's linker.
struct Fitted {
  PathLinker linker;
  PathArcFitter fitter{kTol, kTol, 1e-8, 3.0, &linker};
};

}  // namespace

TEST_CASE("arc fitting of a sampled arc between two straight runs") {
  // Line along y = -10 to (0, -10), a counter-clockwise half circle of radius 10
  // about the origin to (0, 10), then a line back along y = 10.
  CPolyline p;
  for (int i = 0; i < 10; ++i) p.Add(-20 + 2 * i, -10, -1);
  addArc(p, 0, 0, 10, -M_PI / 2, M_PI / 2, 100, -1, false);
  // Starts at 1 because the arc has already added (0, 10).
  for (int i = 1; i <= 10; ++i) p.Add(-2.0 * i, 10, -1);

  Fitted f;
  f.fitter.AddPath(p);
  REQUIRE(f.linker.GetPathCount() == 1);
  const PathLinker::path_t& path = f.linker.GetPath(0);
  CHECK(path.start.IsExactlyEqual(p.GetFirst()));
  CHECK(path.end.IsExactlyEqual(p.GetLast()));

  const CArcMoveXY* arc = nullptr;
  int arcs = 0;
  for (const auto& m : path.moves)
    if (const CArcMoveXY* a = as<CArcMoveXY>(m)) {
      arc = a;
      ++arcs;
    }
  REQUIRE(arcs == 1);
  CHECK(arc->IsCounterClockwise());
  // The centre comes from the fit, not from the input, so it is held to a distance and not to
  // equality.
  CHECK(std::hypot(arc->GetCentre().x, arc->GetCentre().y) < 0.02);
  CHECK(arc->GetCentre().z == -1);
  CHECK(arc->GetStart().z == -1);
  CHECK(std::hypot(arc->GetStart().x, arc->GetStart().y) == doctest::Approx(10).epsilon(1e-3));
  CHECK(std::hypot(arc->GetEnd().x, arc->GetEnd().y) == doctest::Approx(10).epsilon(1e-3));
  // The arc covers most of the half circle.
  CHECK(arc->GetStart().y < -9);
  CHECK(arc->GetEnd().y > 9);

  // The straight runs are linear moves, simplified to their corners, and the
  // moves follow each other without gaps.
  REQUIRE(path.moves.size() == 3);
  const CMultiLinearMove* lead = as<CMultiLinearMove>(path.moves[0]);
  const CMultiLinearMove* tail = as<CMultiLinearMove>(path.moves[2]);
  REQUIRE(lead);
  REQUIRE(tail);
  CHECK(lead->GetPoints().GetFirst() == Pointf(-20, -10, -1));
  CHECK(lead->GetPoints().GetLast().DistanceXY(arc->GetStart()) < 1e-5);
  CHECK(tail->GetPoints().GetLast() == Pointf(-20, 10, -1));
  // The ten samples of the tail shrink to its two ends and at most one point between.
  CHECK(tail->GetPoints().Size() <= 3);
}

TEST_CASE("arc fitting: clockwise arc first, path ends are the polyline's") {
  CPolyline p;
  // Starts at (-3, 5), passes over (5, 13) and ends at (13, 5), where the line down to (13, 0)
  // carries on along the tangent.
  addArc(p, 5, 5, 8, M_PI, 0, 80, 2, false);  // clockwise over the top
  for (int i = 1; i <= 5; ++i) p.Add(13, 5 - i, 2);
  Fitted f;
  f.fitter.AddPath(p);
  REQUIRE(f.linker.GetPathCount() == 1);
  const PathLinker::path_t& path = f.linker.GetPath(0);
  REQUIRE(path.moves.size() >= 1);
  const CArcMoveXY* arc = as<CArcMoveXY>(path.moves[0]);
  REQUIRE(arc);
  CHECK_FALSE(arc->IsCounterClockwise());
  CHECK(path.start.IsExactlyEqual(p.GetFirst()));
  CHECK(path.end.IsExactlyEqual(p.GetLast()));
  CHECK(as<CMultiLinearMove>(path.moves.back()));
}

TEST_CASE("arc fitting: a full circle becomes two half arcs") {
  CPolyline p;
  // The last of the 201 points falls back on the first, apart from rounding. A single arc would
  // then have the same start and end, which does not tell a full turn from none; halves meeting at
  // (-10, 0) do.
  addArc(p, 0, 0, 10, 0, 2 * M_PI, 200, 0, false);
  Fitted f;
  f.fitter.AddPath(p);
  REQUIRE(f.linker.GetPathCount() == 1);
  const MoveList& moves = f.linker.GetPath(0).moves;
  REQUIRE(moves.size() == 2);
  const CArcMoveXY* a = as<CArcMoveXY>(moves[0]);
  const CArcMoveXY* b = as<CArcMoveXY>(moves[1]);
  REQUIRE(a);
  REQUIRE(b);
  CHECK(a->GetStart().x == doctest::Approx(10).epsilon(1e-4));
  CHECK(a->GetEnd().x == doctest::Approx(-10).epsilon(1e-3));
  CHECK(a->GetEnd().y == doctest::Approx(0).epsilon(1e-3));
  CHECK(b->GetStart() == a->GetEnd());
  CHECK(b->GetEnd().x == doctest::Approx(10).epsilon(1e-4));
  CHECK(a->IsCounterClockwise());
  CHECK(b->IsCounterClockwise());
}

TEST_CASE("arc fitting: no arc") {
  SUBCASE("a straight run is one simplified linear move") {
    CPolyline p;
    for (int i = 0; i <= 50; ++i) p.Add(i, 2 * i, 1);
    Fitted f;
    f.fitter.AddPath(p);
    REQUIRE(f.linker.GetPathCount() == 1);
    const MoveList& moves = f.linker.GetPath(0).moves;
    REQUIRE(moves.size() == 1);
    const CMultiLinearMove* m = as<CMultiLinearMove>(moves[0]);
    REQUIRE(m);
    CHECK(m->GetPoints().Size() == 2);
  }
  SUBCASE("a rising helix keeps its Z and is never an arc") {
    CPolyline p;
    for (int i = 0; i <= 200; ++i) {
      const double a = 2 * M_PI * i / 200;
      // Seen from above this is a full circle, but Z climbs by 0.01 at each sample up to 2, so it
      // may not become a flat arc.
      p.Add(10 * std::cos(a), 10 * std::sin(a), 0.01 * i);
    }
    Fitted f;
    f.fitter.AddPath(p);
    REQUIRE(f.linker.GetPathCount() == 1);
    const MoveList& moves = f.linker.GetPath(0).moves;
    REQUIRE(moves.size() == 1);
    const CMultiLinearMove* m = as<CMultiLinearMove>(moves[0]);
    REQUIRE(m);
    CHECK(m->GetPoints().GetLast().z == doctest::Approx(2));
    // Simplifying must still follow the circle: 20 chords round radius 10 would stray by about
    // 0.12, far over the 0.01 tolerance.
    CHECK(m->GetPoints().Size() > 20);
  }
}

TEST_CASE("arc fitting: short polylines and fitting off") {
  CPolyline one;
  one.Add(1, 2, 3);
  SUBCASE("fitting on: 0 or 1 point adds nothing") {
    Fitted f;
    f.fitter.AddPath(CPolyline());
    f.fitter.AddPath(one);
    CHECK(f.linker.GetPathCount() == 0);
  }
  SUBCASE("fitting off: the linker receives the polyline unchanged") {
    Fitted f;
    // Has to come before AddPath, which hands its moves to the linker at once.
    f.fitter.SetEnabled(false);
    CPolyline p;
    addArc(p, 0, 0, 10, 0, M_PI, 40, 0, false);
    f.fitter.AddPath(p);
    f.fitter.AddPath(one);
    REQUIRE(f.linker.GetPathCount() == 2);
    const MoveList& moves = f.linker.GetPath(0).moves;
    REQUIRE(moves.size() == 1);
    const CMultiLinearMove* m = as<CMultiLinearMove>(moves[0]);
    REQUIRE(m);
    // All 41 samples are kept, so the polyline is not even simplified. The single point, dropped
    // when fitting is on, becomes a path of its own here.
    CHECK(m->GetPoints().Size() == p.Size());
    CHECK(f.linker.GetPath(1).start.IsExactlyEqual(one[0]));
  }
}

TEST_CASE("linker moves: rapid, plunge, the path, retract") {
  PathLinker linker;
  CPolyline p;
  p.Add(1, 2, -3);
  p.Add(4, 5, -3);
  linker.AddPath(p);
  MoveList moves;
  linker.GetMoves(moves);
  REQUIRE(moves.size() == 4);
  // REQUIRE ends the case on a null cast, which keeps the next line from reading through it. The
  // rapid's target carries the path's own z of -3, and the plunge then goes to that same depth.
  REQUIRE(as<CXYRapidMove>(moves[0]));
  CHECK(as<CXYRapidMove>(moves[0])->GetTarget() == Pointf(1, 2, -3));
  REQUIRE(as<CPlungeMove>(moves[1]));
  CHECK(as<CPlungeMove>(moves[1])->GetZ() == -3);
  CHECK(as<CMultiLinearMove>(moves[2]));
  CHECK(as<CRetractMove>(moves[3]));
}
