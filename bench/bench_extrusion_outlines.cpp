// Extruding long outlines of the kinds drawings bring, each at two sizes 4x
// apart (the argument): a coastline (a fractal, star-shaped border; points), a
// disc traced in pixel steps (radius in pixels), a plate perforated with R0.6 holes
// (holes) and a comb of rectangular teeth (vertices). Built in code, made into
// the slab model as the 2-D import does once its outlines are gathered.
// The second argument 0 fills each outline whole, as one region of the
// tessellator, 1 in cells as the import does.
// Counters: outline points and the faces of the slab.
#include <benchmark/benchmark.h>

#include "ExtrusionOutlines.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/Tessellator.h"

namespace {

void extrude(benchmark::State& state, const std::vector<CPolyline>& outlines) {
  CTessellator& tess = CTessellator::Instance();
  const int cellPoints = tess.cellPoints;
  if (state.range(1) == 0) tess.cellPoints = 0;
  size_t faces = 0;
  for (auto _ : state) {
    auto model = makeExtrudedModel(outlines, 3.0);
    if (!model) {
      state.SkipWithError("the outlines were not extruded");
      break;
    }
    faces = static_cast<size_t>(model->GetObject(0)->GetTriangleCount());
    benchmark::DoNotOptimize(model.get());
  }
  tess.cellPoints = cellPoints;
  size_t points = 0;
  for (const CPolyline& p : outlines) points += static_cast<size_t>(p.Size());
  state.counters["points"] = static_cast<double>(points);
  state.counters["faces"] = static_cast<double>(faces);
}

void BM_ExtrudeCoastline(benchmark::State& state) {
  extrude(state, {benchoutlines::coastline(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_ExtrudeCoastline)->ArgsProduct({{16384, 65536}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtrudePixelDisc(benchmark::State& state) {
  extrude(state, {benchoutlines::pixelDisc(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_ExtrudePixelDisc)->ArgsProduct({{2000, 8000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtrudePerforatedPlate(benchmark::State& state) {
  extrude(state, benchoutlines::perforatedPlate(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ExtrudePerforatedPlate)->ArgsProduct({{5000, 20000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtrudeRectangularComb(benchmark::State& state) {
  extrude(state, {benchoutlines::rectangularComb(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_ExtrudeRectangularComb)->ArgsProduct({{10000, 40000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
