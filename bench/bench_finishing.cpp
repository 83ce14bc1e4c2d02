// Finishing on mount_rush.stl with a 3 mm ball.
//
// Waterline: one level at z = -10, at a tolerance that gives the net a
// 0.1 mm step, and at 0.01 mm tolerance: the net build (grid samples), the
// slice with its crossings located on the model, the tracing and conditioning
// of the contours, and their linking, measured the way bench_clnet measures
// the net: a fresh net every iteration. Counters: contour points and the
// worst distance of a sample of contour vertices, and of every chord's middle,
// from the level's true offset (see offsetError).
//
// Parallel finishing: passes along X at 0.2 mm stepover over the part's box,
// on one core (argument 1: the calculating thread and the workers it starts
// pinned to one CPU) and on every core (argument 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "BenchRegion.h"
#include "MountRushModel.h"
#include "PinnedToOneCpu.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

namespace {

const MountRushModel& finishModel() {
  static const MountRushModel model = loadMountRushModel(3.0);
  return model;
}

std::shared_ptr<CTool> ball3mm() { return makeBallMillMM(1, 3.0, 12, 3.0, 50, 2); }

// How far the vertex lies from the level's true offset: the smaller of the
// height difference between the cutter resting on the part at the vertex and
// the level, and the XY distance, along d (unit, across the contour), to
// where the cutter at the level goes from touching the part to clear
// (searched in 1 um steps up to `limit`). On steep walls the second is the
// smaller, on nearly level ground the first.
double offsetError(const tv::cl_geometry& geometry, const drop_cutter& cutter, const Point& v,
                   const Point& d, double floor, double limit) {
  tv::cl_point rest(Point(v.x, v.y, floor));
  geometry.DropCutter(rest, cutter, 0);
  const double vertical = std::fabs(rest.z - v.z);
  const auto raised = [&](double e) {
    tv::cl_point q(Point(v.x + d.x * e, v.y + d.y * e, v.z));
    geometry.DropCutter(q, cutter, 0);
    return q.z > v.z + 1e-6;
  };
  for (double e = 0; e <= std::min(limit, vertical); e += 0.001) {
    if (raised(e) != raised(e + 0.001)) return e;
    if (raised(-e) != raised(-e - 0.001)) return e;
  }
  return std::min(limit, vertical);
}

void BM_WaterlineMountRushOneLevel(benchmark::State& state, double tolerance) {
  const MountRushModel& m = finishModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const auto tool = ball3mm();
  tvOpWaterline op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tolerance));
  op.SetStepdown(Dimension(1, 1.0));
  op.SetFullRetractsOnly(true);
  // One level: the box top a stepdown above -10, its bottom just below.
  const Box3 box(Point(m.box.min.x - 3, m.box.min.y - 3, -10.2), Point(m.box.max.x + 3, m.box.max.y + 3, -9.0));
  MachineRegion region = boxRegion(box);
  for (auto _ : state) {
    auto net = std::make_shared<tv::cl_net>(0.001);
    op.Calculate(m.geometry, net, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  long points = 0, sampled = 0, over = 0;
  double worst = 0;
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  for (const auto& move : op.GetMoves()) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 1; i + 1 < pts.Size(); ++i) {
      ++points;
      if (i % 10 != 0) continue;  // a sample of the vertices
      Point d = Point(pts[i + 1]) - Point(pts[i - 1]);
      d = Point(-d.y, d.x, 0);
      if (!d.TryMakeUnit()) continue;
      const double e = offsetError(*m.geometry, cutter, Point(pts[i]), d, box.min.z, 0.1);
      worst = std::max(worst, e);
      ++sampled;
      over += e > tolerance ? 1 : 0;
    }
  }
  // Every chord's middle against the true offset: what the straight moves
  // between the vertices leave or cut.
  double worstChord = 0;
  for (const auto& move : op.GetMoves()) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 0; i + 1 < pts.Size(); ++i) {
      const Point a(pts[i]), b(pts[i + 1]);
      if (a.z != b.z) continue;
      Point d = b - a;
      d = Point(-d.y, d.x, 0);
      if (!d.TryMakeUnit()) continue;
      const double e = offsetError(*m.geometry, cutter, (a + b) / 2, d, box.min.z, 0.1);
      worstChord = std::max(worstChord, e);
    }
  }
  state.counters["worst_chord_middle_error_mm"] = worstChord;
  state.counters["contour_points"] = static_cast<double>(points);
  state.counters["worst_offset_error_mm"] = worst;
  state.counters["share_over_tolerance"] = sampled ? static_cast<double>(over) / sampled : 0.0;
  state.counters["tolerance_mm"] = tolerance;
}
// The tolerance (mm) is the case's name: 0.00167 gives the net step
// max(S / sqrt 2, 2 t) = 0.1 mm, that is S = 0.1 sqrt 2 and t = S^2 / (8 r);
// 0.01 gives a net step of 0.245 mm.
BENCHMARK_CAPTURE(BM_WaterlineMountRushOneLevel, tolerance_0_00167mm, 0.02 / (8 * 1.5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WaterlineMountRushOneLevel, tolerance_0_01mm, 0.01)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: 1 for one core, 0 for every core.
void BM_ParallelFinishMountRush(benchmark::State& state) {
  const MountRushModel& m = finishModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  std::unique_ptr<PinnedToOneCpu> pin;
  if (state.range(0) == 1) pin = std::make_unique<PinnedToOneCpu>();
  tvOpParallelFinish op;
  op.SetTool(ball3mm());
  op.SetTolerance(Dimension(1, 0.01));
  op.SetStepover(Dimension(1, 0.2));
  const Box3 box(Point(m.box.min.x, m.box.min.y, m.box.min.z - 1), m.box.max);
  MachineRegion region = boxRegion(box);
  for (auto _ : state) {
    op.Calculate(m.geometry, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  long points = 0;
  for (const auto& move : op.GetMoves())
    if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move)) points += multi->GetPoints().Size();
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ParallelFinishMountRush)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
