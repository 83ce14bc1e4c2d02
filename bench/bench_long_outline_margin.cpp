// The machining boundary of long outlines of constant local shape: the part's
// outline grown by the setup's margin (8 mm) at tolerance 0.01 mm, as the
// setup calculation grows it. The outline is a ring whose border waves 1 mm in
// and out every 5 mm, with a point every 0.1 mm moved at random by up to
// 20 micrometres: twice the points make a ring twice as long with the same
// border, so the cost should double with them. One core.
// Argument: points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "PinnedToOneCpu.h"
#include "camlib/MachineBoundary.h"
#include "tv/Polyline2d.h"

namespace {

CPolyline2d wavyRing(int points) {
  constexpr double kSpacing = 0.1, kWave = 5.0;
  const double radius = points * kSpacing / (2 * M_PI);
  std::mt19937 random(29);
  std::uniform_real_distribution<double> noise(-0.02, 0.02);
  CPolyline2d ring;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const double r = radius + std::sin(2 * M_PI * i * kSpacing / kWave) + noise(random);
    ring.Add(Point2d(r * std::cos(a), r * std::sin(a)));
  }
  ring.Add(ring[0]);
  return ring;
}

void BM_LongOutlineMargin(benchmark::State& state) {
  PinnedToOneCpu pin;
  const CPolyline2d ring = wavyRing(static_cast<int>(state.range(0)));
  size_t points = 0;
  for (auto _ : state) {
    BoundaryOffsetter offsetter(0.01);
    offsetter.AddPolyline(ring);
    offsetter.Run(8.0, nullptr);
    points = 0;
    for (const BoundaryRegion& region : getClippedBoundary(offsetter)) points += region.outer.Size();
  }
  state.counters["boundary_points"] = static_cast<double>(points);
}

}  // namespace

BENCHMARK(BM_LongOutlineMargin)
    ->RangeMultiplier(2)
    ->Range(4096, 65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
