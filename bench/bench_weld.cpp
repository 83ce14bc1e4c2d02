// Vertex welding speed: VertexLookup on the corners of a square grid of
// vertices arriving in sorted (row by row) and in shuffled order, and the
// feature-edge finder, which welds every face corner, on mount_rush.stl.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "tv/VertexLookup.h"

#ifdef TV_BENCH_HAS_TOLVANE
#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "tolvane/FindPolygonEdges.h"

#endif

namespace {

// side x side vertices 0.5 mm apart on a flat plate, sorted by x, then y: the
// order a height field or a scanned surface often comes in, and the worst one
// for a 3-d tree that is never rebalanced.
std::vector<Pointf> gridPoints(int count) {
  std::vector<Pointf> pts;
  pts.reserve(static_cast<size_t>(count));
  int side = 1;
  while (side * side < count) ++side;
  for (int i = 0; i < side && static_cast<int>(pts.size()) < count; ++i)
    for (int j = 0; j < side && static_cast<int>(pts.size()) < count; ++j)
      pts.emplace_back(0.5f * static_cast<float>(i), 0.5f * static_cast<float>(j), 0.0f);
  return pts;
}

void weld(benchmark::State& state, const std::vector<Pointf>& pts) {
  for (auto _ : state) {
    VertexLookup lookup(1e-4f);
    int last = 0;
    for (const Pointf& p : pts) last = lookup.AddVertex(p);
    benchmark::DoNotOptimize(last);
    state.counters["vertices"] = static_cast<double>(lookup.GetVertexCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}

void BM_WeldSortedGrid(benchmark::State& state) {
  weld(state, gridPoints(static_cast<int>(state.range(0))));
}

void BM_WeldShuffledGrid(benchmark::State& state) {
  std::vector<Pointf> pts = gridPoints(static_cast<int>(state.range(0)));
  std::shuffle(pts.begin(), pts.end(), std::mt19937(12345));
  weld(state, pts);
}

#ifdef TV_BENCH_HAS_TOLVANE
void BM_FeatureEdgesMountRush(benchmark::State& state) {
  const std::vector<CFace2> faces = teststl::readBinaryStl(TV_MODELS_DIR "/mount_rush.stl");
  if (faces.empty()) {
    state.SkipWithError("cannot read mount_rush.stl");
    return;
  }
  for (auto _ : state) {
    std::vector<CPolylinef> closed, open;
    findPolygonEdgesFromFaces(faces, closed, open, 20, 1e-4);
    benchmark::DoNotOptimize(closed.size() + open.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(faces.size()));
}
BENCHMARK(BM_FeatureEdgesMountRush)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_WeldSortedGrid)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeldShuffledGrid)->Arg(1000000)->Unit(benchmark::kMillisecond);
