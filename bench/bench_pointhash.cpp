// Welding speed of PointHash on a triangle soup of 1 M vertices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tv/PointHash.h"

namespace {

// A height-field soup: every grid vertex appears about six times (once per
// triangle around it), each copy nudged by less than a tenth of the tolerance,
// the way STL faces repeat their corners.
std::vector<Point> makeSoup(size_t count, double tolerance) {
  std::vector<Point> pts;
  pts.reserve(count);
  uint32_t seed = 2463534242u;
  const int side = 410;  // about 168 000 distinct vertices
  for (size_t i = 0; pts.size() < count; ++i) {
    const int cell = static_cast<int>((i / 6) % (side * side));
    const int gx = cell % side, gy = cell / side;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const double jitter = (static_cast<double>(seed % 1000) / 1000.0 - 0.5) * 0.1 * tolerance;
    const double x = gx * 0.5, y = gy * 0.5;
    pts.emplace_back(x + jitter, y - jitter, 0.25 * (gx % 7) + 0.1 * (gy % 5) + jitter);
  }
  return pts;
}

void BM_PointHashWeld1M(benchmark::State& state) {
  const double tolerance = 0.0025;
  const std::vector<Point> soup = makeSoup(1000000, tolerance);
  const int buckets = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PointHash hash(tolerance, buckets);
    int last = 0;
    for (const Point& p : soup) last = hash.GetIndex(p);
    benchmark::DoNotOptimize(last);
    state.counters["vertices"] = static_cast<double>(hash.points.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(soup.size()));
}

}  // namespace

BENCHMARK(BM_PointHashWeld1M)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
