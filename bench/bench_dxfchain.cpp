// Joining the pieces of a large drawing into outlines, as the 2-D import does
// after reading a DXF file: a sheet of closed 0.5 mm squares, each drawn as
// four separate LINEs (one layer, millimetres), chained per layer and then
// across layers with the growing tolerances.
#include <benchmark/benchmark.h>

#include <vector>

#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"

namespace {

// `lines` LINEs (a multiple of 4): squares of side 0.5 on a 1 mm pitch, rows of
// 500, each square's sides in turn as the drawing program wrote them, the
// second and fourth reversed.
DxfLayer squareSheet(int lines) {
  DxfLayer layer;
  layer.layer = "0";
  layer.polylines.reserve(lines);
  const auto line = [&](double x0, double y0, double x1, double y1) {
    CPolyline p;
    p.Add(x0, y0, 0);
    p.Add(x1, y1, 0);
    layer.polylines.push_back(std::move(p));
  };
  for (int k = 0; k < lines / 4; ++k) {
    const double x = (k % 500) * 1.0, y = (k / 500) * 1.0, s = 0.5;
    line(x, y, x + s, y);
    line(x + s, y + s, x + s, y);
    line(x + s, y + s, x, y + s);
    line(x, y, x, y + s);
  }
  return layer;
}

void BM_DxfChainSquareLines(benchmark::State& state) {
  const std::vector<DxfLayer> layers = {squareSheet(static_cast<int>(state.range(0)))};
  const double t = dxfJoinTolerance(true, true);
  size_t outlines = 0;
  for (auto _ : state) {
    std::vector<CPolyline> closed, open;
    chainDxfLayers(layers, t, closed, open, dxfSimplifyTolerance(CDxfReader::kCurveToleranceMM));
    outlines = closed.size();
    benchmark::DoNotOptimize(closed.data());
  }
  state.counters["outlines"] = static_cast<double>(outlines);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DxfChainSquareLines)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// LINEs far beyond any model, as gen_far_lines.py writes them: `lines` vertical
// LINEs at x = k 1e15, none within the tolerance of another. Joining them
// costs about their count, far out as near the origin.
void BM_DxfChainFarLines(benchmark::State& state) {
  DxfLayer layer;
  layer.layer = "0";
  for (int k = 1; k <= state.range(0); ++k) {
    CPolyline p;
    p.Add(k * 1e15, 1e15, 0);
    p.Add(k * 1e15, 2e15, 0);
    layer.polylines.push_back(std::move(p));
  }
  const std::vector<DxfLayer> layers = {layer};
  const double t = dxfJoinTolerance(true, true);
  for (auto _ : state) {
    std::vector<CPolyline> closed, open;
    chainDxfLayers(layers, t, closed, open, dxfSimplifyTolerance(CDxfReader::kCurveToleranceMM));
    benchmark::DoNotOptimize(open.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DxfChainFarLines)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
