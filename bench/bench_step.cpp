// STEP reading and meshing as opening a file in the program does it
// (loadStepFile: read, transfer, mesh, gather triangles and edges, build one
// object per solid), on models the benchmark writes itself:
// - BM_StepMeshSolids: 18 small curved solids (spheres, cylinders, tori); its
//   argument turns the parallel meshing of the faces off (0) or on (1), and
//   each run still times reading and building too.
// - BM_StepOpenMachinedPart: a part meshed to about 800,000 triangles at the
//   fixed 0.0025 mm deflection (a grooved tube of 38 tori and a plate with
//   144 round holes), as many triangles as a real machined part gives.
#include <benchmark/benchmark.h>

#include <string>

#include "PrivateTempFile.h"
#include "StepFixture.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

namespace {

const std::string& solidGridModel() {
  static const PrivateTempFile file("tv_bench_solids", ".step");
  static const bool written = stepfixture::writeSolidGrid(file.Path(), 6, 3);
  static const std::string none;
  return written ? file.Path() : none;
}

const std::string& machinedPartModel() {
  static const PrivateTempFile file("tv_bench_machined_part", ".step");
  static const bool written = stepfixture::writeMachinedPart(file.Path(), 38, 12, 12);
  static const std::string none;
  return written ? file.Path() : none;
}

void openStep(benchmark::State& state, const std::string& path, bool parallelMeshing) {
  if (path.empty()) {
    state.SkipWithError("the STEP model could not be written");
    return;
  }
  size_t triangles = 0, edges = 0;
  for (auto _ : state) {
    CPolygonModel2 model;
    loadStepFile(path, model, parallelMeshing);
    triangles = model.GetTriangleCount();
    edges = 0;
    for (int i = 0; i < model.GetObjectCount(); ++i) edges += model.GetObject(i)->GetEdges()->size();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["edges"] = static_cast<double>(edges);
}

void BM_StepMeshSolids(benchmark::State& state) { openStep(state, solidGridModel(), state.range(0) == 1); }
BENCHMARK(BM_StepMeshSolids)->ArgName("parallel_meshing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepOpenMachinedPart(benchmark::State& state) { openStep(state, machinedPartModel(), true); }
BENCHMARK(BM_StepOpenMachinedPart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
