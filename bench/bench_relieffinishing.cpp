// Parallel finishing of a relief: a 400 x 300 grey picture (a dome with
// raised letters) opened as a 100 x 75 x 6 mm relief and smoothed at level
// 20, finished along X with a 1/8 in cutter at 20 % stepover and 0.025 mm
// tolerance. Arguments: set 0 builds the drop-cutter set from the cell
// vertices alone (no sampling step given), set 1 as the setup calculation
// does (the cutter decides where steep squares enter as facets); flat 0 cuts
// with a ball, flat 1 with a flat end mill.
// Timed: the set's build and the operation. Counters: the set's objects and
// memory, and the feed moves checked against the relief's triangles at
// points 0.05 mm apart: how many lie deeper than the tolerance, and the
// deepest (slow where many do: set 0 with the flat end mill takes minutes).
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <algorithm>
#include <cmath>
#include <memory>

#include "../libs/camlib/tests/FinishingFixtures.h"
#include "../libs/tolvane/tests/ReliefSurfaceCheck.h"
#include "BenchRegion.h"
#include "camlib/CAMGeometry.h"
#include "camlib/Move.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/RopSmoothRelief.h"
#include "tv/progress.h"

namespace {

constexpr double kTolerance = 0.025;
constexpr double kCutter = 3.175;

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// A dome over most of the picture with the strokes of "TV" raised on it.
ReliefImage domeWithLetters() {
  constexpr int kWidth = 400, kHeight = 300;
  ReliefImage image(kWidth, kHeight);
  const double strokes[][4] = {{90, 90, 190, 90},   {140, 90, 140, 220}, {220, 90, 265, 220},
                               {265, 220, 310, 90}, {60, 240, 340, 250}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double r = std::hypot(x - 200.0, y - 150.0) / 190.0;
      double grey = r < 1 ? 150 * std::sqrt(1 - r * r) : 0;
      for (const auto& s : strokes)
        if (segmentDistance(x, y, s[0], s[1], s[2], s[3]) < 9) grey += 80;
      const auto v = static_cast<uint8_t>(std::min(255.0, grey));
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = v;
    }
  return image;
}

std::shared_ptr<tvReliefModel> benchRelief() {
  static const std::shared_ptr<tvReliefModel> relief = [] {
    auto r = std::make_shared<tvReliefModel>();
    const ReliefImage image = domeWithLetters();
    r->LoadImage(image, 100.0 / (image.width - 1), 6.0, false, nullptr);
    tvRopSmoothRelief smoothing(20, -1);
    std::shared_ptr<undo::tvUndo> undo;
    smoothing.Apply(r.get(), undo, nullptr);
    return r;
  }();
  return relief;
}

void BM_ReliefParallelFinish(benchmark::State& state) {
  const auto relief = benchRelief();
  const auto tool = state.range(1) ? makeEndMillMM(1, kCutter, 12, kCutter, 50, 2)
                                   : makeBallMillMM(1, kCutter, 12, kCutter, 50, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const double step = cutter.StepoverForScallop(kTolerance) / 3;
  const Box3 bounds = relief->GetBoundingBox(false);
  const Box3 box(Point(bounds.min.x - 2, bounds.min.y - 2, bounds.min.z - 1),
                 Point(bounds.max.x + 2, bounds.max.y + 2, bounds.max.z));
  MachineRegion region = boxRegion(box);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTolerance));
  op.SetStepover(Dimension(1, 0.2 * kCutter));
  op.SetDirection(0);
  std::shared_ptr<tv::cl_geometry> target;
  for (auto _ : state) {
    target = state.range(0) ? relief->GetCAMGeometry()->BuildCLGeometryForCutters(
                                  {cutter}, kCutter, step, kTolerance, std::make_shared<tv::progress>())
                            : relief->BuildCLGeometry(kCutter, 0.0, kTolerance, std::make_shared<tv::progress>());
    op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  const relief_test::ReliefSurface surface(*relief);
  const relief_test::GougeReport report =
      relief_test::checkFeedMoves(surface, cutter, op.GetMoves(), 0.05, box.min.z, kTolerance);
  state.counters["points"] = static_cast<double>(target->GetPoints().size());
  state.counters["facets"] = static_cast<double>(target->GetTriangles().size());
  state.counters["edges"] = static_cast<double>(target->GetLines().size());
  state.counters["set_MB"] = target->GetMemoryUse() / 1048576.0;
  state.counters["samples"] = static_cast<double>(report.samples);
  state.counters["beyond_tol"] = static_cast<double>(report.beyond);
  state.counters["deepest_mm"] = report.deepest;
}
BENCHMARK(BM_ReliefParallelFinish)
    ->ArgNames({"set", "flat"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same picture stretched over a larger relief (the argument's width in
// mm, three quarters as deep) and finished with a 1 mm ball at a fine
// stepover (the second argument, in hundredths of a millimetre), the rows
// joined into one long pass. Timed: the operation alone. Counters: the moves
// and the points of the cutting moves.
void BM_ReliefFineFinish(benchmark::State& state) {
  const double width = static_cast<double>(state.range(0));
  const ReliefImage image = domeWithLetters();
  auto relief = std::make_shared<tvReliefModel>();
  relief->LoadImage(image, width / (image.width - 1), 6.0, false, nullptr);
  const auto tool = makeBallMillMM(1, 1.0, 12, 1.0, 50, 2);
  const Box3 bounds = relief->GetBoundingBox(false);
  const Box3 box(Point(bounds.min.x - 2, bounds.min.y - 2, bounds.min.z - 1),
                 Point(bounds.max.x + 2, bounds.max.y + 2, bounds.max.z));
  MachineRegion region = boxRegion(box);
  const std::shared_ptr<tv::cl_geometry> target =
      relief->BuildCLGeometry(1.0, 0.0, kTolerance, std::make_shared<tv::progress>());
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTolerance));
  op.SetStepover(Dimension(1, static_cast<double>(state.range(1)) / 100));
  op.SetDirection(0);
  for (auto _ : state) {
    op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  size_t points = 0;
  for (const std::shared_ptr<CMove>& move : op.GetMoves())
    if (const auto* cut = dynamic_cast<const CMultiLinearMove*>(move.get()))
      points += static_cast<size_t>(cut->GetPoints().Size());
  state.counters["moves"] = static_cast<double>(op.GetMoves().size());
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReliefFineFinish)
    ->ArgNames({"mm", "step_cmm"})
    ->Args({60, 10})
    ->Args({60, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A 128 x 128 picture of hard-edged terraces (grey levels that jump from one
// pixel to the next along every block's edge and every diagonal band),
// opened as a 25.4 x 25.4 x 4 mm relief without smoothing, the way a photo
// with sharp steps between pixels comes in, and finished over the whole
// relief with a 3 mm ball at 0.2 mm stepover on the set the setup
// calculation builds. Arguments: the tolerance in micrometres, and the
// direction (0 along X, 1 along Y). Timed: the operation alone. Counters:
// the drops it took and the points of its cutting moves.
void BM_ReliefSteppedFinish(benchmark::State& state) {
  constexpr int kSide = 128;
  ReliefImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const auto v = static_cast<uint8_t>(((x / 8) * 37 + (y / 8) * 91 + ((x + y) / 5) * 53) % 256);
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<size_t>(y) * kSide + x) * 3 + c] = v;
    }
  auto relief = std::make_shared<tvReliefModel>();
  relief->LoadImage(image, 0.2, 4.0, false, nullptr);
  const double tolerance = static_cast<double>(state.range(0)) / 1000;
  const auto tool = makeBallMillMM(1, 3.0, 12, 3.0, 50, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const std::shared_ptr<CAMGeometry> form = relief->GetCAMGeometry();
  const std::shared_ptr<tv::cl_geometry> set =
      form->BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(tolerance) / 3,
                                      tolerance, std::make_shared<tv::progress>());
  const Box3 box = form->GetBoundingBox(false);
  MachineRegion region = boxRegion(box);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tolerance));
  op.SetStepover(Dimension(1, 0.2));
  op.SetDirection(static_cast<int>(state.range(1)));
  long drops = 0;
  for (auto _ : state) {
    const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
    op.Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
    drops = counting->Drops();
  }
  size_t points = 0;
  for (const std::shared_ptr<CMove>& move : op.GetMoves())
    if (const auto* cut = dynamic_cast<const CMultiLinearMove*>(move.get()))
      points += static_cast<size_t>(cut->GetPoints().Size());
  state.counters["drops"] = static_cast<double>(drops);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReliefSteppedFinish)
    ->ArgNames({"tol_um", "dir"})
    ->ArgsProduct({{50, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
#endif
