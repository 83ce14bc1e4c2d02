// Cutter-location net: a full build (row and column sampling and refinement)
// on mount_rush.stl with a 3 mm ball at several grid steps, and the slicing of
// the built net at the middle height. Each build uses a fresh net, so nothing
// is reused between iterations.
#include <benchmark/benchmark.h>

#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "MountRushModel.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "tv/progress.h"

namespace {

const MountRushModel& netModel() {
  static const MountRushModel model = loadMountRushModel(3.0);
  return model;
}

const drop_cutter kBall3mm(1.5, 1.5, 1.5, 12, 1.5, 0);
constexpr double kTolerance = 0.01;

void BM_ClNetBuildMountRush(benchmark::State& state) {
  const MountRushModel& m = netModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const double step = state.range(0) / 100.0;
  const double minSegment = kTolerance / getClToleranceDivisor();
  long points = 0;
  for (auto _ : state) {
    tv::cl_net net(0.001);
    net.Build(m.geometry, m.box, step, minSegment, kBall3mm, m.box.min.z - 1, kTolerance,
              std::make_shared<tv::progress>());
    points = (net.GetMemoryUse() - 352) / 16;
    benchmark::DoNotOptimize(net.GetRows().data());
  }
  state.counters["step_mm"] = step;
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ClNetBuildMountRush)->Arg(100)->Arg(50)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_ClNetSliceMountRush(benchmark::State& state) {
  const MountRushModel& m = netModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  tv::cl_net net(0.001);
  net.Build(m.geometry, m.box, 0.5, kTolerance / getClToleranceDivisor(), kBall3mm,
            m.box.min.z - 1, kTolerance, std::make_shared<tv::progress>());
  const double z = (m.box.min.z + m.box.max.z) / 2;
  std::list<tv::cl_point> out;
  for (auto _ : state) {
    net.SliceAtZ(out, z);
    benchmark::DoNotOptimize(out.size());
  }
  state.counters["crossings"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ClNetSliceMountRush)->Unit(benchmark::kMillisecond);

}  // namespace
