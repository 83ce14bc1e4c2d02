// The drop-cutter set of mount_rush.stl as a setup builds it at 0.025 mm
// tolerance (the cutters of the setup decide what may be left out by size),
// and a drop of each of those cutters on every core over a 0.2 mm grid across
// the model. Argument: 0 a 3 mm ball alone; 1 a 6 mm flat end mill with a 6 mm
// ball; 2 a 6 mm bull nose with a 1 mm corner. Timed: the build and the drops.
// Counters: the set's objects and memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

std::vector<drop_cutter> setupCutters(int which) {
  switch (which) {
    case 0:
      return {makeBallMillMM(1, 3, 12, 3, 50, 2)->MakeCutter(1, 0)};
    case 1:
      return {makeEndMillMM(1, 6, 20, 6, 50, 2)->MakeCutter(1, 0),
              makeBallMillMM(2, 6, 20, 6, 50, 2)->MakeCutter(1, 0)};
    default:
      return {drop_cutter(3, 3, 1, 20, 3, 0)};
  }
}

void BM_SetupSetMountRush(benchmark::State& state) {
  const auto faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  if (faces.empty()) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  const Box3 box = model.GetBoundingBox(false);
  const std::vector<drop_cutter> cutters = setupCutters(static_cast<int>(state.range(0)));
  constexpr double kTol = 0.025;
  // The first cutter is the setup's smallest.
  const double minSize = cutters.front().StepoverForScallop(kTol) / 3;
  double reach = 0;
  for (const drop_cutter& c : cutters) reach = std::max(reach, 2 * c.GetMaxRadius());
  std::vector<tv::cl_point> grid;
  for (double y = box.min.y; y <= box.max.y; y += 0.2)
    for (double x = box.min.x; x <= box.max.x; x += 0.2)
      grid.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(box.min.z - 10));
  std::shared_ptr<tv::cl_geometry> set;
  for (auto _ : state) {
    set = model.BuildCLGeometryForCutters(cutters, reach, minSize, kTol, std::make_shared<tv::progress>());
    for (const drop_cutter& c : cutters) {
      std::vector<tv::cl_point> pts = grid;
      parallelFor(static_cast<int>(pts.size()), [&](int a, int b) {
        for (int k = a; k < b; ++k) set->DropCutter(pts[static_cast<size_t>(k)], c, 0);
      });
      benchmark::DoNotOptimize(pts.data());
    }
  }
  state.counters["points"] = static_cast<double>(set->GetPoints().size());
  state.counters["edges"] = static_cast<double>(set->GetLines().size());
  state.counters["facets"] = static_cast<double>(set->GetTriangles().size());
  state.counters["set_MB"] = set->GetMemoryUse() / 1048576.0;
  state.counters["drops"] = static_cast<double>(grid.size() * cutters.size());
}
BENCHMARK(BM_SetupSetMountRush)
    ->ArgName("cutters")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
