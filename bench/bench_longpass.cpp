// Dropping one long pass: a straight line over a plain block 2000 x 1000 x
// 50 mm (12 facets), its points 0.01 to 0.0025 mm apart, every point dropped
// in place by projectPathsParallel with a 25 mm ball. The drops themselves are
// cheap on 12 facets, so the time shows what the projection spends on
// reaching each 1,000-point chunk of the path's linked list: it should grow
// with the points, not with their square.
#include <benchmark/benchmark.h>

#include <memory>

#include "camlib/PathProjection.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

namespace {

std::shared_ptr<tv::cl_geometry> plainBlock() {
  const Box3 box(Point(0, 0, 0), Point(2000, 1000, 50));
  const Point p[8] = {Point(0, 0, 0),    Point(2000, 0, 0),    Point(2000, 1000, 0),  Point(0, 1000, 0),
                      Point(0, 0, 50),   Point(2000, 0, 50),   Point(2000, 1000, 50), Point(0, 1000, 50)};
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  auto geometry = makeClGeometry(box, 12, 0.001, 25, true);
  for (const auto& f : faces) {
    geometry->Add(p[f[0]], p[f[1]], p[f[2]], false);
    geometry->Add(p[f[0]], p[f[2]], p[f[3]], false);
  }
  geometry->Build(std::make_shared<tv::progress>());
  return geometry;
}

// Argument: the pass's points.
void BM_ProjectLongPass(benchmark::State& state) {
  static const auto block = plainBlock();
  const drop_cutter ball(12.5, 12.5, 12.5, 50, 12.5, 0);
  const long count = state.range(0);
  tv::cl_point_heap heap;
  tv::cl_path pass;
  for (long i = 0; i < count; ++i)
    pass.push_back(tv::copyHeapPoint(heap, tv::cl_point(Point(2000.0 * i / count, 500, 0))));
  for (auto _ : state) {
    auto progress = std::make_shared<tv::progress>();
    progress->Reset(static_cast<int>(count));
    projectPathsParallel(*block, pass, ball, -10, progress);
    benchmark::DoNotOptimize(pass.front()->z);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ProjectLongPass)->Arg(200000)->Arg(400000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
