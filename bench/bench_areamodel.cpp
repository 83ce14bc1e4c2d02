// Area model: filling, complement and tracing on a dense grid, as a roughing
// level does, and growth by a disc.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tv/Polyline.h"
#include "tv/areamodel.h"

namespace {

// A 100 x 100 field of material with a ring of round holes, on an n x n grid.
void fillModel(area_model& m, int n) {
  const double step = 100.0 / (n - 1);
  m.Init(0, 0, n, n, step);
  auto holesOnLine = [&](double c, bool row, auto&& add) {
    double p = 0;
    for (int k = 0; k < 8; ++k) {
      const double a = k * 6.283185307179586 / 8;
      const double cx = 50 + 30 * std::cos(a), cy = 50 + 30 * std::sin(a);
      const double h = std::fabs((row ? cy : cx) - c);
      if (h >= 10) continue;
      const double f = std::sqrt(100 - h * h), mid = row ? cx : cy;
      add(p, mid - f);
      p = mid + f;
    }
    add(p, 100);
  };
  for (int i = 0; i < n; ++i) {
    holesOnLine(i * step, true, [&](double s, double e) { m.AddRowSpan(i, s, e); });
    holesOnLine(i * step, false, [&](double s, double e) { m.AddColumnSpan(i, s, e); });
  }
}

void BM_AreaModelInvertAndTrace(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    area_model m;
    fillModel(m, n);
    m.Invert();
    std::vector<CPolyline> ccw, others;
    m.ExtractContours(ccw, others);
    benchmark::DoNotOptimize(ccw.size() + others.size());
  }
}
BENCHMARK(BM_AreaModelInvertAndTrace)->Arg(250)->Arg(1000);

void BM_AreaModelOffset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    area_model m;
    fillModel(m, n);
    m.Offset(1.0);
    benchmark::DoNotOptimize(m.GetRows().size());
  }
}
BENCHMARK(BM_AreaModelOffset)->Arg(250);

}  // namespace
