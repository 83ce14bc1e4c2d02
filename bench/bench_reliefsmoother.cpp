// Relief smoothing speed and memory on a 2000 x 1500 relief: seconds per
// iteration on one thread and on the thread pool (all cores), with the peak
// resident memory of the process reported as a counter.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <sys/resource.h>

#include <cmath>
#include <memory>

#include "tolvane/ReliefModel.h"
#include "tolvane/ReliefSmoother.h"

namespace {

std::shared_ptr<tvReliefModel> makeBenchRelief() {
  constexpr int kWidth = 2000, kHeight = 1500;
  auto relief = std::make_shared<tvReliefModel>();
  relief->LoadImage(ReliefImage(kWidth, kHeight), 0.1, 5.0, false, nullptr);
  auto grid = relief->GetGridCopy();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      grid->SetData(x, y, static_cast<float>(std::sin(x * 0.01) * std::cos(y * 0.013) * 3 +
                                             ((x * 7 + y * 3) % 11) * 0.05));
  relief->SetGrid(grid);
  return relief;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Arg: thread count (1, or 0 for the pool). Each benchmark iteration runs 10
// smoother iterations; the counter gives seconds per smoother iteration.
void BM_ReliefSmoother(benchmark::State& state) {
  static const auto relief = makeBenchRelief();
  CReliefSmoother smoother;
  smoother.SetThreadCount(static_cast<int>(state.range(0)));
  smoother.SetLevel(50);
  smoother.Load(relief.get());
  smoother.Downsample(1);
  constexpr int kIterations = 10;
  for (auto _ : state) smoother.Run(kIterations, nullptr);
  state.counters["s_per_iteration"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kIterations,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_ReliefSmoother)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif
