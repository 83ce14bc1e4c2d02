// Unified finishing at a fine tolerance on scan_patch_noisy.stl (15 x 15 mm
// of a scanned relief, 0.2 mm grid, 0.1 mm of noise): a fine V against a
// small ball. The set is built as a setup builds it for the one tool, the
// operation runs on every core over the scan's box, 0.1 mm stepover and
// 0.5 mm stepdown. The V should cost no more than about four times the ball.
//
// BM_VUnifiedScan arguments: the cutter (0 a 1 mm ball, 1 a 6 mm V at 30
// degrees to its axis with a 0.2 mm tip, 2 the same at 15 degrees: 30
// included), the tolerance in thousandths of
// a millimetre and the work (0 unified finishing; 1, 2, 3 its waterline,
// parallel and pencil parts alone, set up as it sets them up). Counters: the
// program's feed points and the drops.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchRegion.h"
#include "BenchTools.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpWaterline.h"

namespace {

void BM_VUnifiedScan(benchmark::State& state) {
  const std::vector<CFace2>* faces = noisyScanPatch(state);
  if (!faces) return;
  static const polygon_geometry model = modelOf(*faces);
  std::shared_ptr<CTool> tool;
  if (state.range(0) == 0) {
    tool = makeBallMillMM(1, 1.0, 4.0, 1.0, 50, 2);
  } else {
    // 30 degrees to the axis, or 30 degrees included.
    tool = makeToolFromDescription(6, state.range(0) == 1 ? 30 : 15, 1, 0, 16000);
    tool->SetDiameter(0.2);
  }
  const double tol = 0.001 * static_cast<double>(state.range(1));
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), tol);
  CountedScanRun run(model.GetBoundingBox(false), set);
  double points = 0;
  for (auto _ : state) {
    tvOpFinish op;
    op.SetTool(tool);
    op.SetTolerance(Dimension(1, tol));
    op.SetStepover(Dimension(1, 0.1));
    op.SetStepdown(Dimension(1, 0.5));
    CMachineOp3D* work = &op;
    if (state.range(2) == 1) work = &op.GetWaterline();
    if (state.range(2) == 2) work = &op.GetParallel();
    if (state.range(2) == 3) work = &op.GetPencil();
    work->Calculate(run.counting, std::make_shared<tv::cl_net>(0.001), run.box, &run.region, Point(0, 0, 0),
                    std::make_shared<tv::progress>());
    points = static_cast<double>(feedPointsOf(op.GetWaterline().GetMoves()) +
                                 feedPointsOf(op.GetParallel().GetMoves()) + feedPointsOf(op.GetPencil().GetMoves()));
  }
  state.counters["feed_points"] = points;
  state.counters["drops"] = static_cast<double>(run.counting->Drops());
}
BENCHMARK(BM_VUnifiedScan)
    ->ArgNames({"cutter", "tol_um", "work"})
    ->ArgsProduct({{0, 1, 2}, {5, 10}, {0}})
    ->ArgsProduct({{0, 1, 2}, {5}, {1, 2, 3}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
