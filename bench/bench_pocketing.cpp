// Offset pocketing of a wavy outline with several round islands, and the
// simple linker ordering scattered paths.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "camlib/OffsetPocket.h"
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
