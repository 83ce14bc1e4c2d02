// Building the polygon object of a "triangle soup": facets that share no
// corner with any other, as some exporters write them. Each is a closed
// boundary of its own, so welding, edge finding and the edge records see
// three boundary edges and one closed chain per facet. The argument is the
// facet count; the time should grow in step with it.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <cstdint>
#include <vector>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonObject.h"

namespace {

// Small triangles, each in its own 1 mm cell of a 1000-cell-wide sheet, at
// pseudo-random heights and shapes (a fixed linear congruential sequence).
std::vector<CFace2> triangleSoup(int count) {
  uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  std::vector<CFace2> faces;
  faces.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const double x = k % 1000, y = k / 1000, z = 5 * next();
    const Point a(x + 0.1 * next(), y + 0.1 * next(), z + next());
    const Point b(x + 0.5 + 0.3 * next(), y + 0.1 * next(), z + next());
    const Point c(x + 0.1 * next(), y + 0.5 + 0.3 * next(), z + next());
    faces.emplace_back(a, b, c, (b - a).Cross(c - a));
  }
  return faces;
}

void BM_BuildTriangleSoup(benchmark::State& state) {
  const std::vector<CFace2> soup = triangleSoup(static_cast<int>(state.range(0)));
  size_t edges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CFace2> faces = soup;
    state.ResumeTiming();
    auto object = buildPolygonObject(0, faces);
    edges = object->GetEdges()->size();
    state.PauseTiming();
    object.reset();
    state.ResumeTiming();
  }
  state.counters["edges"] = static_cast<double>(edges);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTriangleSoup)->ArgName("facets")->Arg(100000)->Arg(200000)->Arg(400000)->Arg(800000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif
