// Thread pool costs: a ParallelFor over a reused pool, and a fresh pool per
// call (how the cutter-location code's one-shot parallel loop uses it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tv/ThreadPool.h"

namespace {

void work(std::vector<double>& out, int b, int e) {
  for (int i = b; i < e; ++i) out[i] = std::sqrt(static_cast<double>(i)) * 1.0001;
}

void BM_ParallelForReusedPool(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> out(n);
  tv::ThreadPool pool;
  for (auto _ : state) {
    pool.ParallelFor(n, [&](int b, int e) { work(out, b, e); }, -1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParallelForReusedPool)->Arg(1000)->Arg(1000000)->UseRealTime();

void BM_ParallelForFreshPool(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> out(n);
  for (auto _ : state) {
    tv::ThreadPool pool;
    pool.ParallelFor(n, [&](int b, int e) { work(out, b, e); }, -1);
    pool.Finish(true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParallelForFreshPool)->Arg(1000)->Arg(1000000)->UseRealTime();

}  // namespace
