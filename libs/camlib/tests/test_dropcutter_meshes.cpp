// Drops on whole meshes against a brute-force drop over every facet, edge and
// corner: a drafted boss on a plate, a dome whose facets are split into
// slivers, given zero-area companions and repeated, and the same dome twenty
// times larger. Every cutter shape, from 1 mm across up.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "DropCutterMeshes.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

using dropmeshes::closedHeightfield;
using dropmeshes::dome;
using dropmeshes::draftedBoss;
using dropmeshes::Facet;
using dropmeshes::splitDome;
constexpr double kLow = -1e6;
constexpr double kTolerance = 0.025;
constexpr double kPi = 3.14159265358979323846;

// The drop over every facet, edge and corner as stored (floats).
struct BruteForce {
  std::vector<tv::cl_triangle> triangles;
  std::vector<tv::cl_line> lines;
  std::vector<Point> corners;

  explicit BruteForce(const std::vector<Facet>& facets) {
    for (const Facet& f : facets) {
      Facet g;
      for (int k = 0; k < 3; ++k) g[k] = Point(Pointf(f[k]));
      triangles.emplace_back(g[0], g[1], g[2]);
      for (int k = 0; k < 3; ++k) {
        corners.push_back(g[k]);
        if (!Pointf(g[k]).IsExactlyEqual(Pointf(g[(k + 1) % 3])))
          lines.emplace_back(g[k], g[(k + 1) % 3], Point(0, 0, 1), 0.001);
      }
    }
  }

  double Drop(double x, double y, const drop_cutter& c) const {
    Point p(x, y, kLow);
    const double r = c.GetMaxRadius() + 1e-4;
    const auto near = [&](double x0, double y0, double x1, double y1) {
      const double dx = std::max({x0 - x, x - x1, 0.0});
      const double dy = std::max({y0 - y, y - y1, 0.0});
      return dx * dx + dy * dy <= r * r;
    };
    for (const auto& t : triangles)
      if (near(std::min({t.low_.x, t.mid_.x, t.high_.x}), std::min({t.low_.y, t.mid_.y, t.high_.y}),
               std::max({t.low_.x, t.mid_.x, t.high_.x}), std::max({t.low_.y, t.mid_.y, t.high_.y})))
        c.DropOnTriangle(p, t, nullptr);
    for (const auto& l : lines)
      if (near(std::min(l.low_.x, l.high_.x), std::min(l.low_.y, l.high_.y),
               std::max(l.low_.x, l.high_.x), std::max(l.low_.y, l.high_.y)))
        c.DropOnLine(p, l, nullptr);
    for (const auto& v : corners) c.DropOnPoint(p, v, nullptr);
    return p.z;
  }
};

struct NamedCutter {
  std::string name;
  drop_cutter cutter;
};

// Every shape at the given diameter: flat, ball, bull nose, V of 60 degrees.
std::vector<NamedCutter> shapesOf(double dia) {
  const double r = dia / 2;
  return {
      {"flat", drop_cutter(r, r, 0, 4 * dia, r, 0)},
      {"ball", drop_cutter(r, r, r, 4 * dia, r, 0)},
      {"bull", drop_cutter(r, r, r / 3, 4 * dia, r, 0)},
      {"V", drop_cutter(r, 0, 0, r / std::tan(kPi / 6), r, 0)},
  };
}

polygon_geometry modelOf(const std::vector<Facet>& facets) {
  std::vector<CFace2> faces;
  for (const Facet& f : facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return model;
}

// The set a setup builds for this one cutter.
std::shared_ptr<tv::cl_geometry> setupSet(const polygon_geometry& model, const drop_cutter& c) {
  const double step = c.StepoverForScallop(kTolerance);
  return model.BuildCLGeometryForCutters({c}, 2 * c.GetMaxRadius(), step / 3, kTolerance,
                                         std::make_shared<tv::progress>());
}

// A set whose buckets, `cell` wide, have their borders on the lines x0 + k
// cell and y0 + k cell.
std::shared_ptr<tv::cl_geometry> gridSet(const std::vector<Facet>& facets, double x0, double y0,
                                         double cell, int nx, int ny) {
  const double x = x0 - cell / 2, y = y0 - cell / 2;
  auto set = std::make_shared<tv::cl_geometry>(nx, ny, x, y, x + nx * cell, y + ny * cell, kTolerance);
  for (const Facet& f : facets) set->Add(f[0], f[1], f[2], false);
  REQUIRE(set->Build(std::make_shared<tv::progress>()));
  return set;
}

struct TestMesh {
  std::string name;
  std::vector<Facet> facets;
  double size;                      // across X and Y
  std::vector<Point> rows;          // (x0, x1, y) of rows of drops besides the random ones
  double gridX0, gridY0, gridCell;  // bucket borders on the mesh's own grid lines
  int gridNx, gridNy;
};

std::vector<TestMesh> testMeshes() {
  std::vector<TestMesh> out;
  // Bucket borders every 0.4 mm: on the boss's top edges among others.
  TestMesh boss{"drafted boss", draftedBoss(), 60, {}, 0, 0, 0.4, 151, 101};
  // Rows across the walls, beside their top and foot edges.
  for (double y = 13.3; y <= 14.1; y += 0.2) boss.rows.emplace_back(18, 42, y);
  for (double y = 25.9; y <= 26.7; y += 0.2) boss.rows.emplace_back(18, 42, y);
  out.push_back(boss);
  // Bucket borders every 3/7 of the dome's grid: on every second grid line
  // in X, and on every ninth in Y.
  out.push_back({"split dome", splitDome(1, 1), 60, {}, 0, 0, 3.0 / 7, 141, 141});
  out.push_back({"split dome, second draw", splitDome(2, 1), 60, {}, 0, 0, 3.0 / 7, 141, 141});
  out.push_back({"dome 20 times larger", dome(20), 1200, {}, 0, 0, 60.0 / 7, 141, 141});
  return out;
}

// Heights from the set against the brute-force drop: the worst shortfall
// (the cutter in the part) and the worst excess, over random positions and
// the mesh's rows.
struct Worst {
  double below = 0, above = 0, x = 0, y = 0;
};

Worst compareDrops(const tv::cl_geometry& set, const BruteForce& brute, const drop_cutter& c,
                   const TestMesh& m, unsigned seed) {
  std::vector<Point> at;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2, m.size + 2);
  for (int k = 0; k < 150; ++k) at.emplace_back(u(rng), u(rng), 0);
  for (const Point& row : m.rows)
    for (double x = row.x; x <= row.y; x += 0.7) at.emplace_back(x, row.z, 0);
  Worst w;
  for (const Point& p : at) {
    const double want = brute.Drop(p.x, p.y, c);
    tv::cl_point q(Point(p.x, p.y, kLow));
    set.DropCutter(q, c, 0);
    if (want - q.z > w.below) w.below = want - q.z, w.x = p.x, w.y = p.y;
    w.above = std::max(w.above, double(q.z) - want);
  }
  return w;
}

}  // namespace

TEST_CASE("drops on a drafted boss, a split dome and a large dome rest on the model's highest contact") {
  for (const TestMesh& m : testMeshes()) {
    CAPTURE(m.name);
    const BruteForce brute(m.facets);
    const polygon_geometry model = modelOf(m.facets);
    const auto grid = gridSet(m.facets, m.gridX0, m.gridY0, m.gridCell, m.gridNx, m.gridNy);
    // Single-precision heights: agreement within a few units of the last place.
    const double match = 2e-6 * m.size + 5e-5;
    for (const double dia : {1.0, 2.0, 3.175, 6.0})
      for (const NamedCutter& n : shapesOf(dia)) {
        CAPTURE(n.name);
        CAPTURE(dia);
        const auto set = setupSet(model, n.cutter);
        REQUIRE(static_cast<bool>(set));
        for (const auto* s : {set.get(), grid.get()}) {
          const Worst w = compareDrops(*s, brute, n.cutter, m, 11);
          CAPTURE(w.x);
          CAPTURE(w.y);
          CHECK(w.below < match);
          CHECK(w.above < match);
        }
      }
  }
}

TEST_CASE("finishing, waterline and roughing keep small cutters out of a drafted boss") {
  const std::vector<Facet> facets = draftedBoss();
  const polygon_geometry model = modelOf(facets);
  clearance::Mesh mesh(clearance::facetsOf(facets), 2.0);
  const Box3 box(Point(0, 0, 0), Point(60, 40, 15));
  for (const auto& [name, tool] : std::vector<std::pair<std::string, std::shared_ptr<CTool>>>{
           {"ball 2", makeBallMillMM(1, 2, 12, 2, 40, 2)},
           {"ball 3.175", makeBallMillMM(2, 3.175, 12, 3.175, 40, 2)},
           {"flat 2", makeEndMillMM(3, 2, 12, 2, 40, 2)},
           {"V 60", makeToolFromDescription(6, 30, 4, 0, 16000)}}) {
    // C++17 lambdas cannot capture structured bindings: name them again.
    const std::string cutterName = name;
    const std::shared_ptr<CTool> cutterTool = tool;
    CAPTURE(cutterName);
    const drop_cutter cutter = tool->MakeCutter(1, 0.0);
    const auto set = setupSet(model, cutter);
    REQUIRE(static_cast<bool>(set));
    const auto check = [&](auto& op) {
      MachineRegion region = finishtest::rectangleRegion(16, 10, 44, 30);
      op.SetTool(cutterTool);
      op.SetTolerance(Dimension(1, kTolerance));
      REQUIRE(op.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
      clearance::Checker checker(mesh, clearance::cutterSolid(cutter, 60.0), -kTolerance);
      optest::SegmentWalker walker;
      walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
      walker.Walk(op.GetMoves());
      CHECK(checker.Moves() > 20);
      CHECK_MESSAGE(checker.Faults() == 0, checker.Faults() << " moves cut into the part:"
                                                            << clearance::describeFaults(checker));
    };
    SUBCASE("parallel finishing") {
      tvOpParallelFinish op;
      check(op);
    }
    SUBCASE("waterline") {
      tvOpWaterline op;
      check(op);
    }
    SUBCASE("roughing") {
      tvOpRough op;
      op.SetStepdown(Dimension(1, 2.5));
      check(op);
    }
  }
}
