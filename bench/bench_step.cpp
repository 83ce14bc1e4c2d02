// STEP reading and meshing of a model of 18 curved solids (spheres,
// cylinders, tori) written by the benchmark: the faces meshed one after the
// other (argument 0) and shared out over every core (argument 1).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "StepFixture.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StepFile.h"

namespace {

const std::string& stepModel() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / "tv_bench_solids.step").string();
    return stepfixture::writeSolidGrid(file, 6, 3) ? file : std::string();
  }();
  return path;
}

void BM_StepMeshSolids(benchmark::State& state) {
  const std::string& path = stepModel();
  if (path.empty()) {
    state.SkipWithError("the STEP model could not be written");
    return;
  }
  size_t triangles = 0;
  for (auto _ : state) {
    CPolygonModel2 model;
    loadStepFile(path, model, state.range(0) == 1);
    triangles = model.GetTriangleCount();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_StepMeshSolids)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
