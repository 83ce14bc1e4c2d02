// Pocket and contour operations on long outlines of the kinds users bring, each
// at two sizes four times apart in vertices (ExtrusionOutlines.h): a coastline
// (2^14 and 2^16 points, flat 3 mm), a disc of radius 40 mm traced in pixels
// of 0.1 and 0.025 mm (flat 3 mm), a plate of 1,250 and 5,000 round holes
// (flat 1 mm) and a comb of 250 and 1,000 teeth 1.5 mm wide, 5 mm long and
// 1.5 mm apart on a 5 mm bar (flat 1 mm), its teeth along y, along x (turned
// a quarter turn) and on the diagonal. The contour cuts the outline outside
// (the plate's holes inside); the pocket clears the whole drawing. Tolerance
// 0.025 mm, one core. The time of each larger one should stay within about
// five times that of the smaller.
// Arguments: shape (0 coastline, 1 disc, 2 plate, 3 comb, 4 comb turned, 5
// comb on the diagonal), size (0 small, 1 large).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ExtrusionOutlines.h"
#include "PinnedToOneCpu.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/Polyline.h"

namespace {

std::vector<CPolyline> outlines(int shape, int size) {
  switch (shape) {
    case 0: return {benchoutlines::coastline(size ? 65536 : 16384)};
    case 1: return {size ? benchoutlines::pixelDisc(1600, 0.025) : benchoutlines::pixelDisc(400, 0.1)};
    case 2: return benchoutlines::perforatedPlate(size ? 5000 : 1250);
    default: {
      const CPolyline comb = benchoutlines::rectangularComb(4 * (size ? 1000 : 250) + 2, 1.5, 1.5, 5, 5);
      if (shape == 3) return {comb};
      const double a = shape == 4 ? M_PI / 2 : M_PI / 4;
      CPolyline turned;
      for (const Point& q : comb.m_points)
        turned.Add(q.x * std::cos(a) - q.y * std::sin(a), q.x * std::sin(a) + q.y * std::cos(a), 0);
      return {turned};
    }
  }
}

void setUp(CContourOp2D& op, int shape, int size, bool contour) {
  const std::vector<CPolyline> loops = outlines(shape, size);
  for (size_t i = 0; i < loops.size(); ++i) {
    CPolylinef p;
    for (const Point& q : loops[i].m_points) p.Add(Pointf(Point(q.x, q.y, -1)));
    p.Add(p.First());
    CContourRef ref(p);
    ref.SetFlip(contour && i == 0);
    op.AddContour(ref);
  }
  const double diameter = shape < 2 ? 3.0 : 1.0;
  op.SetTool(makeEndMillMM(1, diameter, 20, diameter, 50, 2));
  op.SetTolerance(Dimension(1, 0.025));
}

const Box3 kBox(Point(-10000, -10000, -20), Point(10000, 10000, 0));

void BM_LongOutlineContour(benchmark::State& state) {
  PinnedToOneCpu pin;
  size_t moves = 0;
  for (auto _ : state) {
    tvOpContour op;
    setUp(op, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    op.Calculate(kBox, Point(0, 0, 0), nullptr);
    moves = op.GetMoves().size();
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void BM_LongOutlinePocket(benchmark::State& state) {
  PinnedToOneCpu pin;
  size_t moves = 0;
  for (auto _ : state) {
    tvOpPocket op;
    const int shape = static_cast<int>(state.range(0));
    setUp(op, shape, static_cast<int>(state.range(1)), false);
    op.SetStepover(Dimension(1, shape < 2 ? 1.2 : 0.4));
    op.Calculate(kBox, Point(0, 0, 0), nullptr);
    moves = op.GetMoves().size();
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void shapesAndSizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 6; ++shape)
    for (int size = 0; size < 2; ++size) b->Args({shape, size});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

}  // namespace

BENCHMARK(BM_LongOutlineContour)->Apply(shapesAndSizes);
BENCHMARK(BM_LongOutlinePocket)->Apply(shapesAndSizes);
