// Parallel roughing of mount_rush.stl with a 6 mm flat end mill, 2 mm stepdown
// and 40 % stepover over the part's box, on one core and on every core. Each
// iteration uses a fresh net, so the net build is part of the time. One core
// means the calculating thread and the workers it starts are pinned to one CPU.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <string>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"
#include "tv/progress.h"

namespace {

struct RoughModel {
  Box3 box;
  std::shared_ptr<tv::cl_geometry> geometry;
};

const RoughModel& roughModel() {
  static const RoughModel model = [] {
    RoughModel m;
    const auto facets =
        teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    if (facets.empty()) return m;
    for (const auto& f : facets)
      for (const Point& p : f) m.box.Extend(p);
    m.geometry = makeClGeometry(m.box, static_cast<int>(facets.size()), 0.001, 6.0, true);
    for (const auto& f : facets) m.geometry->Add(f[0], f[1], f[2], false);
    m.geometry->Build(std::make_shared<tv::progress>());
    return m;
  }();
  return model;
}

// Pins the calling thread (and the threads it starts) to one CPU for a scope.
class OneCpu {
public:
  OneCpu() {
    pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        break;
      }
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~OneCpu() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }

private:
  cpu_set_t saved_;
};

void BM_RoughingMountRush(benchmark::State& state) {
  const RoughModel& m = roughModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  std::unique_ptr<OneCpu> pin;
  if (state.range(0) == 1) pin = std::make_unique<OneCpu>();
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
  state.counters["moves"] = static_cast<double>(moves);
  state.counters["points"] = static_cast<double>(points);
}
// Argument: 1 for one core, 0 for every core.
BENCHMARK(BM_RoughingMountRush)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
