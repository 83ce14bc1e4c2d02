// Operations of one setup share the cutter-location net: a pencil finishing
// and a waterline with the same 3 mm ball at 0.025 mm on mount_rush.stl,
// taken in turn twice (pencil, waterline, pencil, waterline) on one net, as a
// setup calculates them. The net is kept only for the very inputs of its last
// build, so each waterline builds its own (coarse, unrefined) net after a
// pencil. Timed: the four calculations. Counters: the moves of each kind.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchRegion.h"
#include "MountRushModel.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

namespace {

void BM_SharedNetPencilThenWaterline(benchmark::State& state) {
  static const MountRushModel m = loadMountRushModel(1.5);
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const auto tool = makeBallMillMM(1, 3.0, 12, 3.0, 50, 2);
  const Dimension tolerance(1, 0.025);
  tvOpPencil pencil;
  pencil.SetTool(tool);
  pencil.SetTolerance(tolerance);
  tvOpWaterline waterline;
  waterline.SetTool(tool);
  waterline.SetTolerance(tolerance);
  waterline.SetStepdown(Dimension(1, 2.0));
  const Box3 box = m.GrownBox(3);
  MachineRegion region = boxRegion(box);
  size_t pencilMoves = 0, waterlineMoves = 0;
  for (auto _ : state) {
    auto net = std::make_shared<tv::cl_net>(0.001);
    for (int turn = 0; turn < 2; ++turn) {
      MachineRegion pencilRegion = region, waterlineRegion = region;
      pencil.Invalidate();
      pencil.Calculate(m.geometry, net, box, &pencilRegion, Point(0, 0, 0), std::make_shared<tv::progress>());
      waterline.Invalidate();
      waterline.Calculate(m.geometry, net, box, &waterlineRegion, Point(0, 0, 0), std::make_shared<tv::progress>());
      pencilMoves = pencil.GetMoves().size();
      waterlineMoves = waterline.GetMoves().size();
    }
  }
  state.counters["pencil_moves"] = static_cast<double>(pencilMoves);
  state.counters["waterline_moves"] = static_cast<double>(waterlineMoves);
}
BENCHMARK(BM_SharedNetPencilThenWaterline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
