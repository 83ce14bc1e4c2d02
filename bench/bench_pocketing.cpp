// Offset pocketing of a wavy outline with several round islands, the
// pocket of a perforated plate (1,000 to 100,000 holes of R1 on a 3 mm
// pitch, a 6 mm flat end mill 1 mm apart at 0.005 mm, nothing cut between
// the holes) with the memory it takes, and the simple linker ordering
// scattered paths. The plate's counters: peak_MB (the process's peak resident
// memory during the calculation, the peak reset through /proc/self/clear_refs
// first), added_MB (above what it held before), KB_per_hole (of added_MB),
// moves.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "PlateOutlines.h"
#include "ProcessMemory.h"
#include "camlib/OffsetPocket.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "camlib/SimpleLinker.h"
#include "tv/Polyline2d.h"

namespace {

CPolyline2d wavyOutline(int vertices, double radius, double wave) {
  CPolyline2d p;
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * M_PI * i / vertices;
    const double r = radius + wave * std::sin(12 * a);
    p.Add(r * std::cos(a), r * std::sin(a));
  }
  p.Close();
  return p;
}

CPolyline2d circle(double cx, double cy, double r, int vertices) {
  CPolyline2d p;
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * M_PI * i / vertices;
    p.Add(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  p.Close();
  return p;
}

void BM_OffsetPocketWithIslands(benchmark::State& state) {
  std::vector<CPolyline2d> contours = {wavyOutline(static_cast<int>(state.range(0)), 80, 6)};
  for (int k = 0; k < 5; ++k) {
    const double a = 2 * M_PI * k / 5;
    contours.push_back(circle(40 * std::cos(a), 40 * std::sin(a), 8, 64));
  }
  for (auto _ : state) {
    OffsetPocket pocket(contours);
    pocket.toolRadius = 3;
    pocket.stepover = 2.5;
    pocket.tolerance = 0.01;
    pocket.Calculate();
    benchmark::DoNotOptimize(pocket.results.data());
  }
}
BENCHMARK(BM_OffsetPocketWithIslands)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_PlatePocketMemory(benchmark::State& state) {
  const int holes = static_cast<int>(state.range(0));
  std::vector<CPolylinef> plate = plateOutlines(holes);
  for (auto _ : state) {
    state.PauseTiming();
    auto op = std::make_shared<tvOpPocket>();
    op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
    op->SetTolerance(Dimension(1, 0.005));
    op->SetStepdown(Dimension(1, 1.0));
    op->SetStepover(Dimension(1, 1.0));
    for (const CPolylinef& outline : plate) op->AddContour(CContourRef(outline));
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS");
    state.ResumeTiming();
    const bool done = op->Calculate(Box3(Point(-100, -100, -10), Point(100, 100, 0)), Point(0, 0, 0),
                                    std::make_shared<tv::progress>());
    state.PauseTiming();
    const double peak = statusMiB("VmHWM");
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = peak - before;
    state.counters["KB_per_hole"] = (peak - before) * 1024 / holes;
    state.counters["moves"] = done ? static_cast<double>(op->GetMoves().size()) : -1.0;
    op.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlatePocketMemory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_SimpleLinker(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<CPolyline2d> paths;
  unsigned seed = 7;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double x = (seed >> 8) % 2000 * 0.1;
    seed = seed * 1103515245u + 12345u;
    const double y = (seed >> 8) % 2000 * 0.1;
    CPolyline2d p;
    p.Add(x, y);
    p.Add(x + 3, y + 1);
    paths.push_back(p);
  }
  for (auto _ : state) {
    std::vector<CPolyline2d> list = paths;
    benchmark::DoNotOptimize(cam::orderPaths(list, false));
  }
}
BENCHMARK(BM_SimpleLinker)->Arg(200)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
