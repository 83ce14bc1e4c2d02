// Contour and pocket operations over long outlines, as a traced or scanned
// drawing gives them: a wavy disk of 100 mm across, drawn with 10,000 or
// 100,000 points, each point moved at random by up to 1 or 20 micrometres.
// "Picked" adds two round holes, cut inside, so the contour also builds the
// material that must stay; "Inside" cuts the outline inside. Tolerance
// 0.025 mm, a flat 6 mm cutter, one core.
// Arguments: points, noise in micrometres.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "PinnedToOneCpu.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/Polyline.h"

namespace {

CPolylinef noisyOutline(int points, double noiseMM) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> noise(-noiseMM, noiseMM);
  CPolylinef p;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const double r = 50 + 2 * std::sin(12 * a) + noise(random);
    p.Add(Pointf(Point(r * std::cos(a), r * std::sin(a), -5)));
  }
  p.Add(p.First());
  return p;
}

CPolylinef hole(double cx, double cy) {
  CPolylinef p;
  for (int i = 0; i < 360; ++i) {
    const double a = 2 * M_PI * i / 360;
    p.Add(Pointf(Point(cx + 10 * std::cos(a), cy + 10 * std::sin(a), -5)));
  }
  p.Add(p.First());
  return p;
}

const Box3 kBox(Point(-100, -100, -20), Point(100, 100, 0));

void addContours(CContourOp2D& op, const benchmark::State& state, bool picked, bool outside) {
  CContourRef outline(noisyOutline(static_cast<int>(state.range(0)), state.range(1) / 1000.0));
  outline.SetFlip(outside);
  op.AddContour(outline);
  if (picked)
    for (double x : {-20.0, 20.0}) op.AddContour(CContourRef(hole(x, 0)));
  op.SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  op.SetTolerance(Dimension(1, 0.025));
}

void runContour(benchmark::State& state, bool picked, bool outside = true) {
  PinnedToOneCpu pin;
  size_t moves = 0;
  for (auto _ : state) {
    tvOpContour op;
    addContours(op, state, picked, outside);
    op.Calculate(kBox, Point(0, 0, 0), nullptr);
    moves = op.GetMoves().size();
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void BM_ContourLongOutline(benchmark::State& state) { runContour(state, false); }
void BM_ContourLongOutlinePicked(benchmark::State& state) { runContour(state, true); }
void BM_ContourLongOutlineInside(benchmark::State& state) { runContour(state, false, false); }

void BM_PocketLongOutline(benchmark::State& state) {
  PinnedToOneCpu pin;
  size_t moves = 0;
  for (auto _ : state) {
    tvOpPocket op;
    addContours(op, state, true, false);
    op.SetStepover(Dimension(1, 2.4));
    op.Calculate(kBox, Point(0, 0, 0), nullptr);
    moves = op.GetMoves().size();
  }
  state.counters["moves"] = static_cast<double>(moves);
}

void outlineSizes(benchmark::internal::Benchmark* b) {
  for (int noise : {1, 20})
    for (int points : {10000, 100000}) b->Args({points, noise});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ContourLongOutline)->Apply(outlineSizes);
BENCHMARK(BM_ContourLongOutlinePicked)->Apply(outlineSizes);
BENCHMARK(BM_ContourLongOutlineInside)->Apply(outlineSizes);
BENCHMARK(BM_PocketLongOutline)->Apply(outlineSizes);
