// Cutting simulation speed on a realistic stock, 100 x 100 mm at 0.1 mm cells
// (1001 x 1001 samples): a ball cutter finishing a wavy surface in raster
// passes lowers the grid, and the reduced display mesh is built from the
// result; also the reduction of a 2048-sample grid with a flat pocket.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <cmath>
#include <memory>
#include <vector>

#include "tolvane/CutsimGrid.h"
#include "tolvane/CutsimState.h"
#include "tolvane/MeshReduction.h"

namespace {

constexpr int32_t kSide = 1001;
constexpr double kCell = 0.1;

// Raster passes 1 mm apart along X, each a chain of 1 mm segments following
// z = -3 + sin(x / 8) * cos(y / 11).
void rasterFinish(CCutsimGrid& g) {
  for (int row = 0; row <= 100; ++row) {
    const double y = row;
    Point prev(0, y, -3 + std::cos(y / 11));
    for (int step = 1; step <= 100; ++step) {
      const double x = step;
      const Point next(x, y, -3 + std::sin(x / 8) * std::cos(y / 11));
      g.ApplyTool(ballmill_segment(prev, next, 3.0), -1);
      prev = next;
    }
  }
}

void BM_GridRasterFinish(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<CCutsimGrid>(kSide, kSide, kCell, 0.0, -10.0, Point(0, 0, 0));
    state.ResumeTiming();
    rasterFinish(*g);
    benchmark::DoNotOptimize(g->GetZ(500, 500));
  }
  state.SetItemsProcessed(state.iterations() * 101 * 100);  // segments
}
BENCHMARK(BM_GridRasterFinish)->Unit(benchmark::kMillisecond);

void BM_ReduceRasterFinished(benchmark::State& state) {
  CCutsimGrid g(kSide, kSide, kCell, 0.0, -10.0, Point(0, 0, 0));
  rasterFinish(g);
  size_t triangles = 0;
  for (auto _ : state) {
    std::vector<tri> out;
    ReduceMesh(out, g, kCell, 1.0, 0.001, 10.0, -10.0);
    triangles = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ReduceRasterFinished)->Unit(benchmark::kMillisecond);

void BM_ReducePocket2048(benchmark::State& state) {
  CCutsimGrid g(2048, 2048, kCell, 10.0, 0.0, Point(0, 0, 0));
  endmill_segment wide(Point(60, 100, 4), Point(140, 100, 4), 40.0);
  g.ApplyTool(wide, -1);
  size_t triangles = 0;
  for (auto _ : state) {
    std::vector<tri> out;
    ReduceMesh(out, g, kCell, 1.0, 0.001, 10.0, 0.0);
    triangles = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ReducePocket2048)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
