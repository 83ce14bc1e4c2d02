// Parallel finishing with a pass laid exactly one cutter radius off an
// upright side: the side of an untapered cutter only grazes it there, so the
// pass runs on along the floor, without a dive or climb narrower than the
// cutter could enter. Built on two blocks whose common side the pass runs
// along, with a 0.03 mm gap between them, and on a knife ridge whose upright
// end the pass runs across; ball and bull nose, millimetres and inches,
// passes along X and along Y. Each path is held against the tool's exact
// solid: it cuts nowhere into the part, and along the grazing pass it stands
// nowhere above the solid's own lowest place by more than the tolerance.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/dimension.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

constexpr double kFloor = 1.5;

enum class part_t { gap, ridge };

// The part in a frame where the passes run along u and lie across v; `wall`
// is the v of the upright side the grazing pass runs beside, the part
// standing on its far side. Along Y, u is Y and v is X.
std::vector<Triangle> partOf(part_t kind, double wall, bool alongX) {
  const auto at = [alongX](double u, double v, double z) { return alongX ? Point(u, v, z) : Point(v, u, z); };
  std::vector<Triangle> m;
  const auto facet = [&](Point a, Point b, Point c) {
    if (!alongX) std::swap(b, c);  // the swap of axes mirrors the part: keep the facets facing out
    m.push_back({a, b, c});
  };
  const auto plate = [&](double u0, double v0, double u1, double v1, double z) {
    facet(at(u0, v0, z), at(u1, v0, z), at(u1, v1, z));
    facet(at(u0, v0, z), at(u1, v1, z), at(u0, v1, z));
  };
  plate(-5, wall - 10, 35, wall + 15, kFloor);
  if (kind == part_t::gap) {
    // Two blocks 5 high whose sides at `wall` line up, 0.03 apart.
    for (const auto& [u0, u1] : {std::pair<double, double>{5, 14.985}, {15.015, 25}}) {
      std::vector<Triangle> block;
      optest::addBlock(block, Point(u0, wall, kFloor), Point(u1, wall + 8, kFloor + 5));
      for (const Triangle& t : block) facet(at(t[0].x, t[0].y, t[0].z), at(t[1].x, t[1].y, t[1].z), at(t[2].x, t[2].y, t[2].z));
    }
  } else {
    // A knife ridge 0.44 wide at its foot, its crest at 5.57, running from
    // its upright end at `wall` away from the pass.
    const double uc = 15, half = 0.22, top = 5.57, far = wall + 10;
    const Point a = at(uc - half, wall, kFloor), b = at(uc + half, wall, kFloor), c = at(uc, wall, top);
    const Point a1 = at(uc - half, far, kFloor), b1 = at(uc + half, far, kFloor), c1 = at(uc, far, top);
    facet(a, c, b);
    facet(a1, b1, c1);
    facet(a, a1, c1);
    facet(a, c1, c);
    facet(b, c1, b1);
    facet(b, c, c1);
  }
  return m;
}

struct tangency_case {
  const char* name;
  part_t part;
  toolshape::Shape tool;
  bool inch;
  int direction;  // 0: passes along X, 1: along Y
};

// Finishes the part with a pass laid exactly the cutter's radius off its
// upright side, and holds the path against the tool's exact solid.
void checkGrazingPass(const tangency_case& c) {
  const double f = c.inch ? 1 / 25.4 : 1.0;
  const int units = c.inch ? 0 : 1;
  const auto tool = c.tool.Tool(c.inch);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const double R = cutter.GetRadius();
  const double tol = Dimension(units, 0.01 * f).ToMM();
  const double stepover = Dimension(units, 0.5 * f).ToMM();
  const bool alongX = c.direction == 0;

  // The passes lie 1 short of the region's edge and then a stepover apart
  // each: the fifth is the grazing one, the part's side a radius beyond it.
  const double regionLow = 2.0;
  double grazing = regionLow - 1;
  for (int k = 0; k < 4; ++k) grazing += stepover;
  const double wall = grazing + R;
  const std::vector<Triangle> part = partOf(c.part, wall, alongX);

  const polygon_geometry model = finishtest::modelOf(part);
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                   cutter.StepoverForScallop(tol) / 3, tol,
                                                   std::make_shared<tv::progress>());
  REQUIRE(static_cast<bool>(set));
  const double v1 = wall + 4;
  MachineRegion region = alongX ? finishtest::rectangleRegion(0, regionLow, 30, v1)
                                : finishtest::rectangleRegion(regionLow, 0, v1, 30);
  const Box3 box = alongX ? Box3(Point(0, regionLow, kFloor), Point(30, v1, 7))
                          : Box3(Point(regionLow, 0, kFloor), Point(v1, 30, 7));
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(units, 0.01 * f));
  op.SetStepover(Dimension(units, 0.5 * f));
  op.SetDirection(c.direction);
  REQUIRE(op.Calculate(set, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));

  clearance::Mesh mesh(clearance::facetsOf(part), 2.0);
  const clearance::Cutter solid = clearance::cutterSolid(cutter, 40.0);
  // No move cuts into the part.
  clearance::Checker gouge(mesh, solid, -tol);
  // Where the solid, a hair thinner than the tool (so that touching is not
  // taken for cutting), fits without meeting the part.
  clearance::Checker fits(mesh, solid, -1e-4);
  const auto fitsAt = [&fits](double x, double y, double z) {
    const clearance::V3 p(Point(x, y, z));
    return fits.Move(p, p);
  };
  const double above = (1 + getPathSimplifyFraction()) * tol;
  const float grazingStored = static_cast<float>(grazing);
  const auto across = [alongX](const Point& p) { return alongX ? p.y : p.x; };
  const auto along = [alongX](const Point& p) { return alongX ? p.x : p.y; };

  // The points of the grazing pass in order along it, and how far its moves
  // stand above the solid's lowest place at worst (every 0.01 mm).
  std::vector<Point> pass;
  double worst = 0;
  Point worstAt;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) {
    gouge.Move(clearance::V3(a), clearance::V3(b));
    if (across(a) != grazingStored || across(b) != grazingStored) return;
    if (pass.empty() || !pass.back().IsExactlyEqual(a)) pass.push_back(a);
    pass.push_back(b);
    const double length = a.DistanceXY(b);
    const int n = std::max(1, static_cast<int>(std::ceil(length / 0.01)));
    for (int i = 0; i <= n; ++i) {
      const Point p = a + (b - a) * (static_cast<double>(i) / n);
      if (p.z - above <= kFloor || !fitsAt(p.x, p.y, p.z - above)) continue;
      // It fits lower: how much lower, found by halving.
      double lo = kFloor, hi = p.z - above;
      for (int k = 0; k < 30; ++k) {
        const double mid = (lo + hi) / 2;
        (fitsAt(p.x, p.y, mid) ? hi : lo) = mid;
      }
      if (p.z - hi > worst) worst = p.z - hi, worstAt = p;
    }
  };
  walker.Walk(op.GetMoves());
  CHECK(gouge.Moves() > 20);
  CHECK_MESSAGE(gouge.Faults() == 0, gouge.Faults() << " moves cut into the part:" << clearance::describeFaults(gouge));
  REQUIRE(pass.size() >= 2);

  // No dive or climb beyond the tolerance that comes back within the
  // cutter's radius along the pass.
  std::ostringstream jumps;
  int narrow = 0;
  for (size_t i = 0; i + 2 < pass.size(); ++i)
    for (size_t j = i + 2; j < pass.size() && std::fabs(along(pass[j]) - along(pass[i])) < R; ++j) {
      const double low = std::min(pass[i].z, pass[j].z), high = std::max(pass[i].z, pass[j].z);
      for (size_t k = i + 1; k < j; ++k)
        if (pass[k].z < low - tol || pass[k].z > high + tol) {
          if (++narrow <= 3)
            jumps << " (" << pass[i].x << ", " << pass[i].y << ", " << pass[i].z << ") -> (" << pass[k].x << ", "
                  << pass[k].y << ", " << pass[k].z << ") -> (" << pass[j].x << ", " << pass[j].y << ", "
                  << pass[j].z << ");";
          break;
        }
    }
  CHECK_MESSAGE(narrow == 0, narrow << " narrow dives or climbs along the grazing pass:" << jumps.str());
  CHECK_MESSAGE(worst <= above, "the grazing pass stands " << worst << " above where the tool fits, at ("
                                                            << worstAt.x << ", " << worstAt.y << ", " << worstAt.z
                                                            << ")");
}

}  // namespace

TEST_CASE("parallel finishing runs a pass laid one radius off an upright side along the floor, "
          "with no dive or climb the part does not have") {
  const toolshape::Shape ball{1.5, 1.5, 0, 12, 1.5}, bull{3, 0.5, 0, 20, 3};
  const tangency_case cases[] = {
      {"ball 3 beside two blocks with a gap", part_t::gap, ball, false, 0},
      {"ball 3 beside two blocks with a gap", part_t::gap, ball, false, 1},
      {"ball 3 beside two blocks with a gap", part_t::gap, ball, true, 0},
      {"ball 3 across a knife ridge's end", part_t::ridge, ball, false, 0},
      {"bull 6 corner 0.5 across a knife ridge's end", part_t::ridge, bull, false, 0},
      {"bull 6 corner 0.5 across a knife ridge's end", part_t::ridge, bull, false, 1},
      {"bull 6 corner 0.5 across a knife ridge's end", part_t::ridge, bull, true, 1},
      {"bull 6 corner 0.5 beside two blocks with a gap", part_t::gap, bull, true, 0},
  };
  for (const tangency_case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    CAPTURE(c.inch);
    CAPTURE(c.direction);
    checkGrazingPass(c);
  }
}
