// Polyline simplification on a dense toolpath-like polyline of a million
// points: the 3-D reduction with its pre-pass, the chunked form, and the float
// and 2-D reductions. Then the float and 2-D reductions of a closed comb
// outline (teeth 0.1 mm apart, 1 mm high), which the farthest-point splits
// peel one tooth at a time. Argument: teeth. Last, a contour (outside) and a
// pocket (inside, stepover 2.4) of the outline of a comb of 10,001 teeth
// (10,003 vertices) at a depth of 5, tolerance 0.025, a flat 0.8 mm cutter,
// one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "PinnedToOneCpu.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/progress.h"

namespace {

// A wavy raster pass: dense samples along x with a slow wave in y and a small
// deterministic jitter in z, as a finishing pass over a relief gives.
CPolyline densePath(int n) {
  CPolyline p;
  p.Reserve(n);
  uint32_t seed = 7u;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double jitter = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.002;
    const double x = i * 0.01;
    p.Add(x, 5 * std::sin(x * 0.05), std::sin(x * 0.7) + jitter);
  }
  return p;
}

void BM_Simplify(benchmark::State& state) {
  const CPolyline source = densePath(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    CPolyline p = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.Simplify(0.01));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Simplify)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SimplifyInChunks(benchmark::State& state) {
  const CPolyline source = densePath(1000000);
  for (auto _ : state) {
    state.PauseTiming();
    CPolyline p = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        p.SimplifyInChunks(0.01, std::make_shared<tv::progress>(), static_cast<int>(state.range(0))));
  }
}
BENCHMARK(BM_SimplifyInChunks)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SimplifyFloat(benchmark::State& state) {
  const CPolylinef source(densePath(1000000));
  for (auto _ : state) {
    state.PauseTiming();
    CPolylinef p = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.Simplify(0.01));
  }
}
BENCHMARK(BM_SimplifyFloat)->Unit(benchmark::kMillisecond);

void BM_Simplify2d(benchmark::State& state) {
  const CPolyline2d source(densePath(1000000));
  for (auto _ : state) {
    state.PauseTiming();
    CPolyline2d p = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.Simplify(0.01));
  }
}
BENCHMARK(BM_Simplify2d)->Unit(benchmark::kMillisecond);

CPolyline combOutline(int teeth) {
  CPolyline p;
  p.Add(0, -10, 0);
  for (int i = 0; i < teeth; ++i) p.Add(i * 0.1, i % 2, 0);
  p.Add((teeth - 1) * 0.1, -10, 0);
  p.Add(0, -10, 0);
  return p;
}

template <class Polyline>
void simplifyComb(benchmark::State& state) {
  const Polyline source(combOutline(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    Polyline p = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.Simplify(0.0002));
  }
}

void BM_SimplifyCombFloat(benchmark::State& state) { simplifyComb<CPolylinef>(state); }
void BM_SimplifyComb2d(benchmark::State& state) { simplifyComb<CPolyline2d>(state); }
BENCHMARK(BM_SimplifyCombFloat)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyComb2d)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

template <class Op>
void machineComb(benchmark::State& state, bool outside) {
  PinnedToOneCpu pin;
  CPolyline outline = combOutline(10001);
  outline.Translate(Point(0, 0, -5));
  const Box3 box(Point(-20, -30, -20), Point(1020, 20, 0));
  size_t moves = 0;
  for (auto _ : state) {
    Op op;
    CContourRef contour{CPolylinef(outline)};
    contour.SetFlip(outside);
    op.AddContour(contour);
    op.SetTool(makeEndMillMM(1, 0.8, 20, 0.8, 50, 2));
    op.SetTolerance(Dimension(1, 0.025));
    if constexpr (std::is_same_v<Op, tvOpPocket>) op.SetStepover(Dimension(1, 2.4));
    op.Calculate(box, Point(0, 0, 0), nullptr);
    moves = op.GetMoves().size();
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void BM_ContourComb(benchmark::State& state) { machineComb<tvOpContour>(state, true); }
void BM_PocketComb(benchmark::State& state) { machineComb<tvOpPocket>(state, false); }
BENCHMARK(BM_ContourComb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PocketComb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
