/*
 * Checks the output that turns tool motions into cuts on a simulated stock. An output is built
 * from the stock's corners and units, given a tool and then driven by motion calls or by moves
 * that emit themselves into it; the cell heights are compared with the cutter's shape worked out
 * here independently. The first motion call sets the position without cutting, so several tests
 * spend it on a retract. The remaining tests cover grid sizing, tool conversion and the extent of
 * the rendered mesh.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camlib/Move.h"
#include "camlib/Tool.h"
#include "tolvane/CutsimOutput.h"
#include "tv/Exception.h"

namespace {

// Lengths are in the tool's own unit: units 0 means inches and 1 millimetres. A corner radius of 0
// gives a flat cutter, one equal to half the diameter a ball, and one in between a bull.
std::shared_ptr<CTool> makeTool(int units, double diameter, double corner, double taper = 0,
                                double shaft = 0) {
  auto t = std::make_shared<CTool>();
  t->SetMetric(units);
  t->SetDiameter(diameter);
  t->SetCornerRadius(corner);
  t->SetFluteLength(10);
  t->SetTaperAngle(taper);
  t->SetShaftDiameter(shaft);
  return t;
}

// World XY of a cell of the output's grid.
Point cellXY(const CCutsimOutput& out, const Point& stockMin, int i, int j) {
  // A cell stands for a sample point at its lower corner, not its middle: cell 0 lies exactly on
  // the stock's minimum.
  const double c = out.GetSimulation().GetCellSize();
  return Point(stockMin.x + i * c, stockMin.y + j * c, 0);
}

// Lower-surface height of a cutter above its tip at XY distance d; +inf outside.
double profile(int kind, double R, double rho, double d) {
  // Infinity loses in a minimum, so a cutter out of reach leaves the height as it was. Returning
  // here also keeps the square roots below from going negative.
  if (d > R) return HUGE_VAL;
  if (kind == 0) return 0;
  // A ball of radius 2 at d = 1 stands 2 - sqrt(4 - 1) = 0.268 above its tip.
  if (kind == 2) return R - std::sqrt(R * R - d * d);
  if (d <= R - rho) return 0;
  // The bull is flat out to R - rho and rounded beyond. With R = 2, rho = 1 and d = 1.6, e is 0.6
  // and the height 1 - sqrt(1 - 0.36) = 0.2.
  const double e = d - (R - rho);
  return rho - std::sqrt(rho * rho - e * e);
}

// Captures what f prints to cout, which keeps the test log quiet and lets the caller check the
// text. The old buffer goes back before text is destroyed, since cout must not keep pointing into
// it.
std::string silently(const std::function<void()>& f) {
  std::ostringstream text;
  std::streambuf* old = std::cout.rdbuf(text.rdbuf());
  f();
  std::cout.rdbuf(old);
  return text.str();
}

}  // namespace

TEST_CASE("grid size follows the stock") {
  struct Case {
    Point min, max;
    int units;
    int32_t n;
    double cell;
  };
  // The longer side decides the cell: it is split into n cells, and n grows with the stock. The
  // unit matters to n: 2 inches, or 50.8 mm, gets 1024 cells where 5 mm gets 256, while the cell
  // size stays in the stock's unit.
  const Case cases[] = {
      {Point(0, 0, -10), Point(100, 50, 0), 1, 1024, 100.0 / 1024},
      {Point(-500, -500, -20), Point(500, 500, 0), 1, 2048, 1000.0 / 2048},
      {Point(0, 0, -1), Point(5, 5, 0), 1, 256, 5.0 / 256},
      {Point(0, 0, -1), Point(2, 1, 0), 0, 1024, 2.0 / 1024},  // inches
  };
  for (const Case& c : cases) {
    CAPTURE(c.max);
    CCutsimOutput out(c.min, c.max, c.units);
    const CCutsim& sim = out.GetSimulation();
    CHECK(sim.GetWidth() == c.n);
    CHECK(sim.GetHeight() == c.n);
    CHECK(sim.GetCellSize() == doctest::Approx(c.cell));
    CHECK(sim.GetTopZ() == c.max.z);
    CHECK(sim.GetBottomZ() == c.min.z);
    // The default retract height is twice the stock's thickness above its top: for the first case
    // 0 + 2 * 10 = 20.
    CHECK(out.GetRetractHeight() == doctest::Approx(c.max.z + 2 * (c.max.z - c.min.z)));
  }

  SUBCASE("the square grid beyond the stock's shorter side is cut through") {
    CCutsimOutput out(Point(0, 0, -10), Point(100, 50, 0), 1);
    const CCutsimGrid& g = *out.GetSimulation().GetGrid();
    // A cell is 100 / 1024 = 0.0977, so row 512 lies exactly on the edge at y = 50 and stays
    // whole, while row 513 at 50.1 is cut to the bottom.
    CHECK(g.GetZ(1023, 512) == 0);
    CHECK(g.GetZ(0, 513) == -10);
    CHECK(g.GetZ(1023, 1023) == -10);
    // Reads as a double negative: the simulation must be dirty as soon as it is built.
    CHECK_FALSE(out.GetSimulation().IsDirty() == false);
  }
  SUBCASE("a stock that cannot be simulated is refused") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The three refused stocks have no area in XY, a maximum x below the minimum, and a coordinate
    // that is not a number.
    CHECK_THROWS_AS(CCutsimOutput(Point(0, 0, 0), Point(0, 0, 1), 1), tv::Exception);
    CHECK_THROWS_AS(CCutsimOutput(Point(10, 0, 0), Point(0, 10, 1), 1), tv::Exception);
    CHECK_THROWS_AS(CCutsimOutput(Point(0, 0, 0), Point(nan, 10, 1), 1), tv::Exception);
  }
}

TEST_CASE("the simulated cutter follows the tool") {
  CCutsimOutput out(Point(0, 0, -5), Point(20, 20, 0), 1);
  SUBCASE("inch ball on a millimetre output") {
    // 0.25 in is 6.35 mm, so the radius is 3.175 mm. The corner of 0.125 in comes to the same
    // length, which makes the kind a ball.
    CHECK(out.SetTool(makeTool(0, 0.25, 0.125)));
    const CCutsim::tool_t& t = out.GetSimulation().GetTool();
    CHECK(t.kind == 2);
    CHECK(t.radius == doctest::Approx(3.175));
    CHECK(t.cornerRadius == doctest::Approx(3.175));
    CHECK(t.taperAngle == 0);
  }
  SUBCASE("end, bull and taper") {
    CHECK(out.SetTool(makeTool(1, 6, 0)));
    CHECK(out.GetSimulation().GetTool().kind == 0);
    // Radius 3 with corner 1 makes a bull. The taper of 95 degrees is limited to 89, and the
    // shaft's diameter of 10 is stored as a radius of 5.
    CHECK(out.SetTool(makeTool(1, 6, 1, 95, 10)));
    const CCutsim::tool_t& t = out.GetSimulation().GetTool();
    CHECK(t.kind == 3);
    CHECK(t.cornerRadius == 1);
    CHECK(t.taperAngle == 89);
    CHECK(t.shaftRadius == 5);
  }
  SUBCASE("no tool") {
    // Setting no tool reports false and leaves the simulation without one.
    CHECK_FALSE(out.SetTool(nullptr));
    CHECK_FALSE(out.GetSimulation().HasTool());
  }
}

TEST_CASE("motion: the first call sets the position, later ones cut") {
  const Point lo(0, 0, -10), hi(40, 40, 0);
  CCutsimOutput out(lo, hi, 1);
  // A flat cutter leaves its own tip height over its whole width, so the cell under its centre can
  // be compared exactly.
  out.SetTool(makeTool(1, 4, 0));
  out.SetRetractHeight(5);
  const CCutsimGrid& g = *out.GetSimulation().GetGrid();
  const double c = g.GetCellSize();

  out.Plunge(-3);  // first call: nothing cut, the position becomes (0, 0, -3)
  CHECK(out.GetPosition() == Point(0, 0, -3));
  CHECK(g.GetZ(0, 0) == 0);
  // The position is (0, 0, -3) although nothing was cut on the way there, so this move starts
  // inside the stock and is the first to remove material.
  out.Retract();  // straight up through the stock at the origin: cuts there
  CHECK(g.GetZ(0, 0) == -3);
  // The z of -5 in the argument is ignored. If it were used, the rapid would run through the stock
  // and the cell at (10, 10) would be lowered.
  out.XYRapid(Point(10, 10, -5));  // keeps the retract height
  CHECK(out.GetPosition() == Point(10, 10, 5));
  CHECK(g.GetZ(int(10 / c), int(10 / c)) == 0);
  // Unlike XYRapid, this one follows z as well, and rapids cut just as feeds do.
  out.Rapid(Point(10, 10, -4));  // a rapid into material gouges
  CHECK(g.GetZ(int(std::lround(10 / c)), int(std::lround(10 / c))) == -4);
  out.RapidZ(5);
  // Forgets the position, so the next call is a first call again. Without it, the line from (10,
  // 10, 5) to (30, 30, -6) would cut the cell checked below.
  out.ResetPosition();
  out.LinearTo(Point(30, 30, -6));  // only sets the position again
  CHECK(g.GetZ(int(std::lround(30 / c)), int(std::lround(30 / c))) == 0);
  // Starts from the -6 set just above and cuts straight down at (30, 30).
  out.Drill(-7);  // a plunge
  CHECK(g.GetZ(int(std::lround(30 / c)), int(std::lround(30 / c))) == -7);

  SUBCASE("a rotary move sweeps one full turn and ends where it began") {
    out.Retract();
    const Point before = out.GetPosition();
    out.RotaryMove(90);
    CHECK(out.GetPosition().Distance(before) < 1e-9);
  }
}

TEST_CASE("flat, ball and bull cutters leave the expected slot and arc") {
  struct Case {
    std::string name;
    double diameter, corner;
    int kind;
  };
  const Case cases[] = {{"flat", 4, 0, 0}, {"ball", 4, 2, 2}, {"bull", 4, 1, 3}};
  const Point lo(0, 0, -10), hi(20, 20, 0);
  for (const Case& k : cases) {
    CAPTURE(k.name);
    CCutsimOutput out(lo, hi, 1);
    CHECK(out.SetTool(makeTool(1, k.diameter, k.corner)));
    out.SetRetractHeight(5);
    // Uses up the first call, so the cutter stands at height 5 before it travels.
    out.Retract();
    // Slot along y = 5 at depth 2, entering and leaving outside the stock.
    out.XYRapid(Point(-5, 5, 0));
    out.Plunge(-2);
    // With a radius of 2, the cutter is clear of the stock both at x = -5 and at x = 25, so the
    // slot has no rounded ends and its depth depends on y alone.
    out.LinearTo(Point(25, 5, -2));
    out.Retract();
    // Arc of radius 5 about (10, 13) at depth 1, counter-clockwise over the top.
    out.XYRapid(Point(15, 13, 0));
    out.Plunge(-1);
    // The arc peaks at y = 18 and the cutter reaches down to y = 11 at its ends, clear of the
    // slot, which stops at y = 7.
    out.ArcXY(Point(10, 13, -1), Point(15, 13, -1), Point(5, 13, -1), true);
    out.Retract();

    const CCutsimGrid& g = *out.GetSimulation().GetGrid();
    const double R = k.diameter / 2;
    // The arc arrives as chords within 0.001, so near a steep rim its height is
    // taken from a cutter 0.002 nearer or farther.
    auto bottom = [&](double d, double depth, double slack) {
      // Heights are capped at the stock's top of 0. For the flat cutter at d = 2.001 and depth -1,
      // a slack of -0.002 gives -1 and +0.002 gives 0, so either height passes at the rim.
      return std::min(0.0, depth + profile(k.kind, R, k.corner, std::max(0.0, d + slack)));
    };
    int slotCells = 0, arcCells = 0;
    for (int j = 0; j < g.GetHeight(); ++j)
      for (int i = 0; i < g.GetWidth(); ++i) {
        const Point p = cellXY(out, lo, i, j);
        // deep and shallow are the lowest and highest height accepted for the cell. The slot is a
        // straight move, so it needs no slack and both start equal.
        double deep = bottom(std::fabs(p.y - 5), -2, 0), shallow = deep;
        if (p.y >= 13) {
          // Distance in XY from the cell to the arc's centre line, which has radius 5 about (10,
          // 13).
          const double r = std::fabs(std::hypot(p.x - 10, p.y - 13) - 5);
          deep = std::min(deep, bottom(r, -1, -0.002));
          shallow = std::min(shallow, bottom(r, -1, 0.002));
        } else {
          // Below the arc's ends: the cutter stood at (15, 13) and (5, 13).
          for (const Point& e : {Point(15, 13, 0), Point(5, 13, 0)}) {
            // The half circle ends at y = 13, so below that line only the cutter's round footprint
            // at each end point can have cut.
            const double d = std::hypot(p.x - e.x, p.y - e.y);
            deep = std::min(deep, bottom(d, -1, 0));
            shallow = std::min(shallow, bottom(d, -1, 0));
          }
        }
        CAPTURE(p);
        const double z = g.GetZ(i, j);
        CHECK(z >= deep - 0.005);
        CHECK(z <= shallow + 0.005);
        slotCells += shallow < 0 && std::fabs(p.y - 5) <= R;
        arcCells += shallow < 0 && p.y >= 13;
      }
    // These counts come from the expected shape and make sure that the loop has compared a good
    // number of cut cells, not just untouched stock.
    CHECK(slotCells > 1000);
    CHECK(arcCells > 1000);
  }
}

TEST_CASE("a replayed move list lowers only the cells the cutter reached") {
  const Point lo(0, 0, -8), hi(30, 30, 0);
  CCutsimOutput out(lo, hi, 1);
  out.SetRetractHeight(10);
  // Called before a tool is set; as the first motion it only puts the position at height 10.
  out.Retract();
  CHECK(out.SetTool(makeTool(1, 3, 1.5)));  // ball, radius 1.5

  // A pocket outline at depth 2 and a ramp out of it.
  CPolyline path;
  path.Add(8, 8, -2);
  path.Add(22, 8, -2);
  path.Add(22, 22, -2);
  // The last leg climbs from -2 to -1 while moving in x, so heights along a slope are tested too.
  // The path is left open.
  path.Add(8, 22, -1);
  MoveList moves{std::make_shared<CXYRapidMove>(Pointf(8, 8, 0)),
                 std::make_shared<CPlungeMove>(-2),
                 std::make_shared<CMultiLinearMove>(path),
                 std::make_shared<CRetractMove>(),
                 std::make_shared<CXYRapidMove>(Pointf(0, 0, 0))};
  // Each move calls the matching motion on the output, so this takes the same route as a real move
  // list.
  for (const auto& m : moves) m->Emit(out);

  const CCutsimGrid& g = *out.GetSimulation().GetGrid();
  // The ball stood at many points of the path: its lowest height over each cell.
  std::vector<Point> stations;
  // Each leg is 14 mm long in XY, so the stations lie 0.035 apart. A leg leaves out its own end
  // point, which the next leg starts with; the path's last point is added afterwards.
  for (int s = 0; s + 1 < path.Size(); ++s)
    for (int q = 0; q < 400; ++q) stations.push_back(path[s] + (path[s + 1] - path[s]) * (q / 400.0));
  stations.push_back(path[path.Size() - 1]);
  int lowered = 0;
  for (int j = 0; j < g.GetHeight(); ++j)
    for (int i = 0; i < g.GetWidth(); ++i) {
      const Point p = cellXY(out, lo, i, j);
      // Stays infinite for a cell no station comes near, which then counts as out of reach.
      double reach = HUGE_VAL;
      for (const Point& c : stations)
        if (std::fabs(c.x - p.x) <= 1.5 && std::fabs(c.y - p.y) <= 1.5)
          reach = std::min(reach, c.z + profile(2, 1.5, 1.5, c.DistanceXY(p)));
      const double z = g.GetZ(i, j);
      CAPTURE(p);
      if (reach >= 0.01) CHECK(z == 0);  // out of the ball's reach: untouched
      // Heights within 0.01 of the top are not judged, as the stations only approximate the
      // continuous sweep there.
      if (reach < -0.01) CHECK(z < 0);
      lowered += z < 0;
    }
  CHECK(lowered > 3000);

  std::vector<tri> mesh;
  const std::string text = silently([&] { CHECK(out.Render(mesh)); });
  // Searching backwards from position 0 can only match at the start, so this asks whether the text
  // begins with "Render ".
  CHECK(text.rfind("Render ", 0) == 0);
  REQUIRE_FALSE(mesh.empty());
  double minZ = HUGE_VAL, maxX = -HUGE_VAL;
  for (const tri& t : mesh)
    for (const Pointf& q : t.p) {
      minZ = std::min(minZ, double(q.z));
      maxX = std::max(maxX, double(q.x));
    }
  // The mesh must reach down to the stock's bottom, far below the deepest cut at -2.
  CHECK(minZ == -8);
  // Samples run from the stock's minimum in steps of a cell: the last lies a cell short.
  CHECK(maxX == doctest::Approx(30 - out.GetSimulation().GetCellSize()));
}

TEST_CASE("mesh of an untouched oblong stock stops at the stock's edge") {
  const Point lo(-10, 5, -4), hi(30, 15, 1);
  // The grid is a square of 40 by 40 over a stock only 10 deep in y. The cells beyond y = 15 count
  // as cut through and must not appear in the mesh. No tool is needed to render.
  CCutsimOutput out(lo, hi, 1);
  std::vector<tri> mesh;
  silently([&] { out.Render(mesh); });
  Point mn(HUGE_VAL, HUGE_VAL, HUGE_VAL), mx(-HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
  for (const tri& t : mesh)
    for (const Pointf& q : t.p) {
      mn = Point(std::min(mn.x, double(q.x)), std::min(mn.y, double(q.y)), std::min(mn.z, double(q.z)));
      mx = Point(std::max(mx.x, double(q.x)), std::max(mx.y, double(q.y)), std::max(mx.z, double(q.z)));
    }
  const double cell = out.GetSimulation().GetCellSize();
  CHECK(mn.x == doctest::Approx(-10));
  CHECK(mn.y == doctest::Approx(5));
  CHECK(mn.z == -4);
  CHECK(mx.x == doctest::Approx(30 - cell));
  // The edge in y comes from where the cut-through cells begin, so it is allowed to lie up to one
  // cell to either side of 15.
  CHECK(mx.y <= 15 + cell);
  CHECK(mx.y >= 15 - cell);
  CHECK(mx.z == 1);
}
