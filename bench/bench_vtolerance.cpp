// V cutters as the tolerance shrinks, on mount_rush.stl (each set built once
// for a 3 mm cutter radius, as the other mount_rush benchmarks build it), each
// operation on every core, its box the part's grown by 4 mm. The CPU column is
// the whole process's time (every worker's). Counters: the program's feed
// points and the drops of one calculation.
//
// BM_VBallParallelTolerance: parallel finishing at 0.5 mm stepover; arguments
// the cutter (0 a 6 mm ball, 1 a 6 mm V at 30 degrees to its axis as the tool
// library describes it) and the tolerance in thousandths of a millimetre.
//
// BM_SlimVWaterline: the model at 0.4 scale, tolerance 0.01, 0.5 mm stepdown,
// Vs on a 6 mm shank with 60 mm of flutes (the taper meets the shank within
// them) and the tool library's 0.025 mm tip; arguments the operation (0
// waterline, 1 unified finishing at 0.5 mm stepover) and the half angle in
// degrees.
#include <benchmark/benchmark.h>

#include <memory>

#include "../libs/camlib/tests/FinishingFixtures.h"
#include "BenchRegion.h"
#include "BenchTools.h"
#include "MountRushModel.h"
#include "camlib/Move.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

namespace {

template <class Op>
long programFeedPoints(Op& op) {
  return feedPointsOf(op.GetMoves());
}

// Unified finishing's program: its waterline, parallel and pencil passes.
long programFeedPoints(tvOpFinish& op) {
  return feedPointsOf(op.GetWaterline().GetMoves()) + feedPointsOf(op.GetParallel().GetMoves()) +
         feedPointsOf(op.GetPencil().GetMoves());
}

// Runs the operation over the model at the tolerance (on a fresh net where it
// takes one), counting the drops.
template <class Op>
void runOn(benchmark::State& state, const MountRushModel& model, Op& op, bool net, double tolerance) {
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  op.SetTolerance(Dimension(1, tolerance));
  const auto counting = std::make_shared<finishtest::CancellingTarget>(model.geometry, 0);
  for (auto _ : state) {
    op.Calculate(counting, net ? std::make_shared<tv::cl_net>(0.001) : nullptr, box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(&op);
  }
  state.counters["feed_points"] = static_cast<double>(programFeedPoints(op));
  state.counters["drops"] = static_cast<double>(counting->Drops());
}

void BM_VBallParallelTolerance(benchmark::State& state) {
  static const MountRushModel model = loadMountRushModel(3.0);
  tvOpParallelFinish op;
  op.SetTool(sixMillimetreCutter(state.range(0) == 0 ? 1 : 2));
  op.SetStepover(Dimension(1, 0.5));
  runOn(state, model, op, false, 0.001 * static_cast<double>(state.range(1)));
}
BENCHMARK(BM_VBallParallelTolerance)
    ->ArgNames({"cutter", "tol_um"})
    ->ArgsProduct({{0, 1}, {50, 25, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

void BM_SlimVWaterline(benchmark::State& state) {
  static const MountRushModel model = loadMountRushModel(3.0, 0.4);
  auto tool = makeToolFromDescription(6, static_cast<double>(state.range(1)), 1, 0, 16000);
  tool->SetFluteLength(60.0);
  if (state.range(0) == 0) {
    tvOpWaterline op;
    op.SetTool(tool);
    op.SetStepdown(Dimension(1, 0.5));
    runOn(state, model, op, true, 0.01);
  } else {
    tvOpFinish op;
    op.SetTool(tool);
    op.SetStepdown(Dimension(1, 0.5));
    op.SetStepover(Dimension(1, 0.5));
    runOn(state, model, op, true, 0.01);
  }
}
BENCHMARK(BM_SlimVWaterline)
    ->ArgNames({"op", "half_angle"})
    ->ArgsProduct({{0, 1}, {3, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
