// Parallel finishing with a ball on short flutes under a wider shank, over
// knife ridges higher than the flutes are long (the shank's underside rests
// on the ridges' tops over a wide band beside each) and over terraces. The chord split
// weighs such a chord as the flutes alone where the underside stays within
// the tolerance of it, so the operation takes about the drops the same ball
// with long flutes takes (before, several times as many), and its program
// still cuts nowhere into the model with the flutes or the shank.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "DropCutterMeshes.h"
#include "DropFollowCheck.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/progress.h"

namespace {

// Knife ridges 5 mm high on a 2 mm floor, 14 x 10 mm on a 0.1 mm grid: two
// along Y of flank slope 3 and 8, and one across them of slope 4.
double knifeRidges(double x, double y) {
  const double along = std::max(5 - 3 * std::fabs(x - 3.5), 5 - 8 * std::fabs(x - 9.5));
  const double diagonal = 5 - 4 * std::fabs(0.6 * (x - 2) - 0.8 * (y - 1));
  return 2 + std::max({0.0, along, diagonal});
}

const polygon_geometry& knifeRidgesModel() {
  static const polygon_geometry model = [] {
    std::vector<double> xs, ys;
    for (int k = 0; k <= 140; ++k) xs.push_back(0.1 * k);
    for (int k = 0; k <= 100; ++k) ys.push_back(0.1 * k);
    return finishtest::modelOf(dropmeshes::closedHeightfield(xs, ys, knifeRidges));
  }();
  return model;
}

// Terraces 0.8 mm apart on a rolling relief, 12 x 12 mm on a 0.25 mm grid:
// level plateaus joined by steep steps one grid cell wide, which the shank's
// underside rests on level.
double terraces(double x, double y) {
  const double z = 4 + 2.5 * std::sin(0.35 * x) * std::cos(0.28 * y) + 0.04 * x * y / 4;
  return 1 + 0.8 * std::floor(z / 0.8);
}

const polygon_geometry& terracesModel() {
  static const polygon_geometry model = [] {
    std::vector<double> lines;
    for (int k = 0; k <= 48; ++k) lines.push_back(0.25 * k);
    return finishtest::modelOf(dropmeshes::closedHeightfield(lines, lines, terraces));
  }();
  return model;
}

struct short_flutes_run_t {
  long drops = 0;
  double deepest = 0;  // how far a feed move goes under the whole cutter's drop
  dropcheck::above_drop_t above;
};

// Parallel finishing along X at 0.01 with a 0.5 mm ball of the flute length
// under the shank, counting the drops it asks for.
short_flutes_run_t finish(const polygon_geometry& model, double flutes, double shank) {
  const Box3 box = model.GetBoundingBox(false);
  const double tol = 0.01;
  const auto tool = makeBallMillMM(1, 0.5, flutes, shank, 60, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                   cutter.StepoverForScallop(tol) / 3, tol,
                                                   std::make_shared<tv::progress>());
  REQUIRE(static_cast<bool>(set));
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tol));
  op.SetStepover(Dimension(1, 0.3));
  op.SetDirection(0);
  REQUIRE(op.Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
  short_flutes_run_t run;
  run.drops = counting->Drops();
  const double bound = (1 + getPathSimplifyFraction()) * tol;
  run.above = dropcheck::aboveDrop(op.GetMoves(), *set, cutter, box, box.min.z, bound);
  // Under the drop: every feed move weighed every 0.01 mm against the whole
  // cutter (flutes and shank).
  std::vector<std::pair<Point, Point>> feeds;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { feeds.emplace_back(a, b); };
  walker.Walk(op.GetMoves());
  for (const auto& [a, b] : feeds) {
    const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.01)));
    for (int i = 0; i <= n; ++i) {
      const Point q = a + (b - a) * (static_cast<double>(i) / n);
      tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(box.min.z));
      set->DropCutter(p, cutter, 0);
      run.deepest = std::max(run.deepest, double(p.z) - (a.DistanceXY(b) < 1e-9 ? std::min(a.z, b.z) : q.z));
    }
  }
  return run;
}

}  // namespace

TEST_CASE("parallel finishing with a ball on short flutes under a wider shank costs about what long flutes cost, "
          "and cuts into nothing") {
  const double tol = 0.01, bound = (1 + getPathSimplifyFraction()) * tol;
  const struct {
    const char* name;
    const polygon_geometry& model;
    double shank;
  } cases[] = {{"knife ridges", knifeRidgesModel(), 6}, {"knife ridges", knifeRidgesModel(), 3},
               {"terraces", terracesModel(), 6}};
  for (const auto& c : cases) {
    CAPTURE(c.name);
    CAPTURE(c.shank);
    const short_flutes_run_t longFlutes = finish(c.model, 10, c.shank);
    const short_flutes_run_t shortFlutes = finish(c.model, 2, c.shank);
    INFO("long flutes: " << longFlutes.drops << " drops; 2 mm flutes: " << shortFlutes.drops << " drops");
    CHECK(shortFlutes.drops <= 2 * longFlutes.drops);
    CHECK(shortFlutes.deepest <= bound);
    CHECK_MESSAGE(shortFlutes.above.over == 0, dropcheck::describe(shortFlutes.above));
  }
}
