// Pencil finishing of a small part at 0.025 mm tolerance: a 30 x 30 mm plate
// with a 10 x 10 x 6 mm boss and a 4 mm pocket, traced with a 3 mm ball
// (argument 0) and with a V (6 mm, 30 degrees to its axis, the tool library's
// 0.025 mm tip; argument 1); on mount_rush.stl, pencil finishing and the
// cutout with a tool of each shape, and on scan_patch_noisy.stl pencil
// finishing at 0.05 mm with the same tools. The drop-cutter set is built once,
// as a setup builds it for that tool; each iteration computes the operation
// on a fresh net. Counters: the net's step, the feed points, the deepest a
// feed point lies below where the cutter rests on the part at its XY (large
// beside a vertical wall even for a graze: the rest height jumps there), and
// how far beyond the tolerance the feed moves go into the part along the
// surface's normal (sampled every 0.05 mm); on the larger models the moves
// and the drops of one calculation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../libs/camlib/tests/FinishingFixtures.h"
#include "../libs/camlib/tests/MountRushTabs.h"
#include "BenchRegion.h"
#include "BenchTools.h"
#include "MountRushModel.h"
#include "camlib/ModelClearance.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kPencilTolerance = 0.025;

void addBox(std::vector<CFace2>& out, Point lo, Point hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& t : f) out.emplace_back(c[t[0]], c[t[1]], c[t[2]], Point(0, 0, 1));
}

// Plate, boss and the walls around a pocket, as closed blocks.
std::vector<CFace2> smallPart() {
  std::vector<CFace2> faces;
  addBox(faces, Point(0, 0, -12), Point(30, 30, -10));
  addBox(faces, Point(4, 4, -10), Point(14, 14, -4));
  addBox(faces, Point(18, 18, -10), Point(28, 20, -6));
  addBox(faces, Point(18, 26, -10), Point(28, 28, -6));
  addBox(faces, Point(18, 20, -10), Point(20, 26, -6));
  addBox(faces, Point(26, 20, -10), Point(28, 26, -6));
  return faces;
}

void BM_PencilSmallPart(benchmark::State& state) {
  const auto tool = state.range(0) ? makeToolFromDescription(6, 30, 2, 0, 10000)
                                   : makeBallMillMM(1, 3.0, 12, 3.0, 50, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(smallPart(), false)));
  const auto target = model.BuildCLGeometryForCutters(
      {cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(kPencilTolerance) / 3,
      kPencilTolerance, std::make_shared<tv::progress>());
  const Box3 box(Point(-4, -4, -12), Point(34, 34, 0));
  MachineRegion region = boxRegion(box);
  tvOpPencil op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kPencilTolerance));
  for (auto _ : state) {
    op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  long points = 0;
  double deepest = 0, beyond = 0;
  // The cutter thinned by the tolerance on every side: where it rests above a
  // feed point the cutter goes into the part by more than the tolerance along
  // the surface's normal.
  const double t = kPencilTolerance;
  const drop_cutter thinned = thinnedCutter(cutter, t);
  for (const auto& move : op.GetMoves()) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 0; i < pts.Size(); ++i) {
      ++points;
      tv::cl_point rest(Point(pts[i].x, pts[i].y, box.min.z - 1));
      target->DropCutter(rest, cutter, 0);
      deepest = std::max(deepest, double(rest.z) - pts[i].z);
      if (i == 0) continue;
      // Along the move from the previous point, every 0.05 mm.
      const Point a(pts[i - 1].x, pts[i - 1].y, pts[i - 1].z), b(pts[i].x, pts[i].y, pts[i].z);
      const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.05)));
      for (int k = 0; k <= n; ++k) {
        const Point m = a + (b - a) * (static_cast<double>(k) / n);
        tv::cl_point thin(Point(m.x, m.y, box.min.z - 1));
        target->DropCutter(thin, thinned, 0);
        beyond = std::max(beyond, double(thin.z) - m.z);
      }
    }
  }
  state.counters["net_step_mm"] = outlineNetStep(cutter, kPencilTolerance);
  state.counters["points"] = static_cast<double>(points);
  state.counters["deepest_below_rest_mm"] = deepest;
  state.counters["beyond_tolerance_mm"] = beyond;
}
BENCHMARK(BM_PencilSmallPart)
    ->ArgName("v")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 6 mm tool of each shape: 0 ball, 1 V (30 degrees to its axis), 2 flat,
// 3 bull nose with a 1 mm corner, 4 tapered ball (1 mm tip, 10 degrees to
// its axis, 5 mm flutes, 6 mm shank).
std::shared_ptr<CTool> mountRushTool(int64_t shape) {
  switch (shape) {
    case 1:
      return makeToolFromDescription(6, 30, 2, 0, 10000);
    case 2:
      return makeEndMillMM(3, 6.0, 12, 6.0, 50, 2);
    case 3: {
      auto bull = makeEndMillMM(4, 6.0, 12, 6.0, 50, 2);
      bull->SetCornerRadiusMM(1.0);
      return bull;
    }
    case 4: {
      auto tapered = makeToolFromDescription(6, 10, 5, 1, 10000);
      tapered->SetDiameter(1.0);
      tapered->SetCornerRadius(0.5);
      return tapered;
    }
    default:
      return makeBallMillMM(1, 6.0, 12, 6.0, 50, 2);
  }
}

// Calculates the operation on a fresh net each iteration, its drops counted
// through the set; counts its moves and the drops of one calculation.
template <class Op>
void calculateCounted(benchmark::State& state, Op& op, const std::shared_ptr<tv::cl_geometry>& set,
                      const Box3& box, MachineRegion& region) {
  // Counts the drops; never cancels.
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  for (auto _ : state) {
    op.Calculate(counting, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["moves"] = static_cast<double>(op.GetMoves().size());
  state.counters["drops"] = static_cast<double>(counting->Drops()) / static_cast<double>(state.iterations());
  state.counters["program_hash"] = static_cast<double>(programHash(op.GetMoves()));
}

// The same on mount_rush.stl with a 6 mm tool of each shape (see
// mountRushTool), at 0.025 mm: the time of the whole operation, net included.
void BM_PencilMountRush(benchmark::State& state) {
  const MountRushModel model = loadMountRushModel(3.0);
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const auto tool = mountRushTool(state.range(0));
  Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  tvOpPencil op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kPencilTolerance));
  calculateCounted(state, op, model.geometry, box, region);
  state.counters["net_step_mm"] = outlineNetStep(tool->MakeCutter(1, 0.0), kPencilTolerance);
}
BENCHMARK(BM_PencilMountRush)
    ->ArgName("v")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// mount_rush.stl's geometry over the box (the model's, 10 mm larger in X and
// Y), with `tabs` four level holding tabs (6 mm wide, 3 mm high) at the
// model's mid-height placed as the supports command places them (see
// MountRushTabs.h); empty when the file is missing.
std::shared_ptr<tv::cl_geometry> mountRushGeometry(const Box3& box, bool withTabs) {
  if (rushtabs::model().part.empty()) return nullptr;
  return rushtabs::geometry(withTabs, 0.001, box);
}

// Calculates the operation on mount_rush.stl in a box 10 mm larger than the
// model, on a fresh net each iteration, without (tabs 0) and with four
// holding tabs (tabs 1, see mountRushGeometry): the whole operation, net
// included. The geometry is asked directly (a wrapper would hide its tabs),
// so no drops are counted; the CPU time is the process's, every thread's.
template <class Op>
void calculateWithTabs(benchmark::State& state, Op& op) {
  const MountRushModel model = loadMountRushModel(3.0);
  const Box3 box = model.GrownBox(10);
  const auto geometry = model.geometry ? mountRushGeometry(box, state.range(1) != 0) : nullptr;
  if (!geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  MachineRegion region = boxRegion(box);
  for (auto _ : state) {
    op.Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["moves"] = static_cast<double>(op.GetMoves().size());
  state.counters["program_hash"] = static_cast<double>(programHash(op.GetMoves()));
}

// Pencil finishing of mount_rush.stl at 0.025 mm with a 6 mm tool of each
// shape (see mountRushTool), without and with holding tabs.
void BM_PencilMountRushTabs(benchmark::State& state) {
  tvOpPencil op;
  op.SetTool(mountRushTool(state.range(0)));
  op.SetTolerance(Dimension(1, kPencilTolerance));
  calculateWithTabs(state, op);
}
BENCHMARK(BM_PencilMountRushTabs)
    ->ArgNames({"v", "tabs"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The cutout of the same, 5 mm stepdown, with the tools of BM_CutoutMountRush.
void BM_CutoutMountRushTabs(benchmark::State& state) {
  tvOp2D op;
  op.SetTool(mountRushTool(state.range(0)));
  op.SetTolerance(Dimension(1, kPencilTolerance));
  op.SetStepdown(Dimension(1, 5.0));
  calculateWithTabs(state, op);
}
BENCHMARK(BM_CutoutMountRushTabs)
    ->ArgNames({"tool", "tabs"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The cutout of mount_rush.stl at 0.025 mm, 5 mm stepdown, with a 6 mm tool
// of each shape: the whole operation, net included.
void BM_CutoutMountRush(benchmark::State& state) {
  const MountRushModel model = loadMountRushModel(3.0);
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  tvOp2D op;
  op.SetTool(mountRushTool(state.range(0)));
  op.SetTolerance(Dimension(1, kPencilTolerance));
  op.SetStepdown(Dimension(1, 5.0));
  calculateCounted(state, op, model.geometry, box, region);
}
BENCHMARK(BM_CutoutMountRush)
    ->ArgName("tool")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Pencil finishing of scan_patch_noisy.stl (15 x 15 mm of a noisy relief,
// a V's tip follows every bump) at 0.05 mm with a 6 mm tool of each shape
// (see mountRushTool): the whole operation, net included.
void BM_PencilScan(benchmark::State& state) {
  const std::vector<CFace2>* faces = noisyScanPatch(state);
  if (!faces) return;
  constexpr double kTol = 0.05;
  const auto tool = mountRushTool(state.range(0));
  const polygon_geometry model = modelOf(*faces);
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), kTol);
  Box3 box = model.GetBoundingBox(false);
  box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
  MachineRegion region = boxRegion(box);
  tvOpPencil op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTol));
  calculateCounted(state, op, set, box, region);
}
BENCHMARK(BM_PencilScan)
    ->ArgName("tool")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
