// Extruding a large drawing, as the 2-D import does once its outlines are
// gathered: a sheet of separate 0.5 mm squares, each drawn as four LINEs and
// joined into an outline, made into the slab model (fill, walls, nesting,
// feature edges). The argument is the number of squares.
#include <benchmark/benchmark.h>

#include <vector>

#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"
#include "tolvane/PolygonModel2.h"

namespace {

// Four LINEs per square, squares on a 1 mm pitch in rows of 500.
std::vector<CPolyline> squareOutlines(int squares) {
  DxfLayer layer;
  layer.layer = "0";
  const auto line = [&](double x0, double y0, double x1, double y1) {
    CPolyline p;
    p.Add(x0, y0, 0);
    p.Add(x1, y1, 0);
    layer.polylines.push_back(std::move(p));
  };
  for (int k = 0; k < squares; ++k) {
    const double x = (k % 500) * 1.0, y = (k / 500) * 1.0, s = 0.5;
    line(x, y, x + s, y);
    line(x + s, y, x + s, y + s);
    line(x + s, y + s, x, y + s);
    line(x, y + s, x, y);
  }
  std::vector<CPolyline> closed, open;
  chainDxfLayers({layer}, dxfJoinTolerance(true, true), closed, open);
  return closed;
}

void BM_ExtrudeSquares(benchmark::State& state) {
  const std::vector<CPolyline> closed = squareOutlines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto model = makeExtrudedModel(closed, 3.0);
    benchmark::DoNotOptimize(model.get());
  }
  state.counters["outlines"] = static_cast<double>(closed.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtrudeSquares)->Arg(3125)->Arg(25000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
