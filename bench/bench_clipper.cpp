// clipper_poly2::Inset on a dense outline: a wavy ring of many vertices, inset
// by a distance that rounds every convex corner.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"

namespace {

// The radius swings between 48 and 52 over 40 waves, so 10000 vertices put 250 on each wave, which
// gives both convex and concave stretches.
CPolyline2d denseOutline(int vertices) {
  CPolyline2d p;
  p.Reserve(vertices + 1);
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * M_PI * i / vertices;
    const double r = 50 + 2 * std::sin(40 * a);
    p.Add(r * std::cos(a), r * std::sin(a));
  }
  // Repeating the first vertex closes the ring; it is the extra one reserved above.
  p.Add(p.GetFirst());
  return p;
}

void BM_InsetDenseOutline(benchmark::State& state) {
  const CPolyline2d outline = denseOutline(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<CPolyline2d> out;
    clipper_poly2::Inset(outline, out, 0.5);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are input vertices, so the reported rate can be compared between the two sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsetDenseOutline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OffsetDenseOutline(benchmark::State& state) {
  // Built before the loop, so the timing covers the offset but not the construction of the set.
  const clipper_poly2 set(denseOutline(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(set.Offset(-0.5).Size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OffsetDenseOutline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UnionOfDenseOutlines(benchmark::State& state) {
  const CPolyline2d a = denseOutline(static_cast<int>(state.range(0)));
  CPolyline2d b = a;
  // A shift of 20 is less than the smallest radius, 48, so the two outlines overlap and their
  // boundaries cross.
  b.Translate(20, 0);
  const clipper_poly2 sa(a), sb(b);
  for (auto _ : state) benchmark::DoNotOptimize(sa.Union(sb).Size());
  // Counts the vertices of one outline, though each union takes in two.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnionOfDenseOutlines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
