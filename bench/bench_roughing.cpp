// Parallel roughing of mount_rush.stl with a 6 mm flat end mill, 2 mm stepdown
// and 40 % stepover over the part's box, on one core and on every core. Each
// iteration uses a fresh net, so the net build is part of the time. One core
// means the calculating thread and the workers it starts are pinned to one CPU.
// Counters: the feed and rapid length of the toolpath, in metres.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "MountRushModel.h"
#include "PinnedToOneCpu.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"
#include "tolvane/CalcTimeOutput.h"
#include "tv/progress.h"

namespace {

const MountRushModel& roughModel() {
  static const MountRushModel model = loadMountRushModel(6.0);
  return model;
}

void BM_RoughingMountRush(benchmark::State& state) {
  const MountRushModel& m = roughModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  std::unique_ptr<PinnedToOneCpu> pin;
  if (state.range(0) == 1) pin = std::make_unique<PinnedToOneCpu>();
  Box3 box = m.box;
  box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
  CPolylinef loop;
  for (const Point& p : {Point(box.min.x, box.min.y, 0), Point(box.max.x, box.min.y, 0),
                         Point(box.max.x, box.max.y, 0), Point(box.min.x, box.max.y, 0),
                         Point(box.min.x, box.min.y, 0)})
    loop.Add(Pointf(p));
  MachineRegion region({loop});
  size_t moves = 0, points = 0;
  for (auto _ : state) {
    tvOpRough op;
    op.SetTool(makeEndMillMM(1, 6.0, 30.0, 6.0, 60.0, 2));
    op.SetStepdown(Dimension(1, 2.0));
    op.SetStepover(Dimension(1, 2.4));
    auto net = std::make_shared<tv::cl_net>(0.001);
    op.Calculate(m.geometry, net, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    moves = op.GetMoves().size();
    points = 0;
    for (const auto& move : op.GetMoves())
      if (auto chain = std::dynamic_pointer_cast<CMultiLinearMove>(move))
        points += chain->GetPoints().Size();
  }
  // Feed and rapid length of the result, retracting 5 mm above the box.
  {
    tvOpRough op;
    op.SetTool(makeEndMillMM(1, 6.0, 30.0, 6.0, 60.0, 2));
    op.SetStepdown(Dimension(1, 2.0));
    op.SetStepover(Dimension(1, 2.4));
    auto net = std::make_shared<tv::cl_net>(0.001);
    op.Calculate(m.geometry, net, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    CCalcTimeOutput out;
    out.SetRetractHeight(box.max.z + 5);
    for (const auto& move : op.GetMoves()) move->Emit(out);
    state.counters["feed_m"] = out.GetFeedDistance() / 1000;
    state.counters["rapid_m"] = out.GetRapidDistance() / 1000;
  }
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["points"] = static_cast<double>(points);
}
// Argument: 1 for one core, 0 for every core.
BENCHMARK(BM_RoughingMountRush)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
