// V cutters beside balls (and a flat) on parts where the V's sharp tip used to
// set the spacing of every point: each set built as a setup builds it for the
// one tool (its scallop step's third as the size below which edges and facets
// may go), each operation on every core.
//
// BM_VLargeBlock: a plain block 2000 x 1000 x 50 mm (12 facets), parallel
// finishing over its box at tolerance 0.1. Arguments: the cutter (0 a 25 mm
// ball, 1 the V of a 25 mm shank at 30 degrees to its axis, as the tool
// library describes it) and the stepover in tenths of a millimetre.
//
// BM_VLargeScan: scan_patch_noisy.stl (15 x 15 mm of a scanned relief, 0.2 mm
// grid, 0.1 mm of noise), tolerance 0.025. Arguments: the operation (0
// parallel finishing at 0.5 mm stepover, 1 waterline at 0.5 mm stepdown) and
// the cutter (0 a 6 mm flat, 1 a 6 mm ball, 2 a 6 mm V at 30 degrees).
//
// BM_VLargeMountRush: mount_rush.stl, parallel finishing over its box grown
// by 4 mm at tolerance 0.025 and 0.5 mm stepover; argument the cutter (0 a
// 6 mm ball, 1 a 6 mm V at 30 degrees, 2 a 6 mm flat end mill).
//
// BM_VLargeMountRushWaterline: mount_rush.stl, waterline at 0.5 mm stepdown
// over the same box and tolerance; argument the cutter (0 a 6 mm flat, 1 a
// 6 mm ball, 2 a 6 mm V at 30 degrees).
//
// BM_TaperedTipMountRush: mount_rush.stl over the same box and tolerance,
// tapered cutters with a rounded tip on a 6 mm shank with 10 mm flutes.
// Arguments: the operation (0 parallel finishing at 0.5 mm stepover, 1
// waterline at 0.5 mm stepdown) and the cutter (0 a V of 90 degrees included
// with a 0.5 mm tip radius, 1 a 2 mm ball tapered at 30 degrees, 2 a bull nose
// of 3 mm with a 1 mm corner tapered at 30 degrees).
//
// The fine plate (a 48 mm plate on a 320 x 320 grid) is
// BM_FineFieldParallelFinish/field:0 of bench_finetorus.cpp.
//
// Counters: the program's feed points, the drops and the set's objects. Peak memory:
// run one case alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "../libs/camlib/tests/FinishingFixtures.h"
#include "BenchRegion.h"
#include "BenchTools.h"
#include "MountRushModel.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpWaterline.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

void setCountersOf(benchmark::State& state, const tv::cl_geometry& set) {
  state.counters["set_points"] = static_cast<double>(set.GetPoints().size());
  state.counters["set_edges"] = static_cast<double>(set.GetLines().size());
  state.counters["set_facets"] = static_cast<double>(set.GetTriangles().size());
}

void BM_VLargeBlock(benchmark::State& state) {
  const double x1 = 2000, y1 = 1000, z1 = 50;
  const Point p[8] = {Point(0, 0, 0),   Point(x1, 0, 0),   Point(x1, y1, 0),   Point(0, y1, 0),
                      Point(0, 0, z1),  Point(x1, 0, z1),  Point(x1, y1, z1),  Point(0, y1, z1)};
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<CFace2> faces;
  for (const auto& f : q) {
    faces.emplace_back(p[f[0]], p[f[1]], p[f[2]], Point(0, 0, 1));
    faces.emplace_back(p[f[0]], p[f[2]], p[f[3]], Point(0, 0, 1));
  }
  const polygon_geometry model = modelOf(faces);
  const auto tool = state.range(0) == 0 ? makeBallMillMM(1, 25, 50, 25, 100, 2)
                                        : makeToolFromDescription(25, 30, 1, 0, 16000);
  constexpr double kTol = 0.1;
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), kTol);
  const Box3 box(Point(0, 0, -1), Point(x1, y1, z1));
  MachineRegion region = boxRegion(box);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTol));
  op.SetStepover(Dimension(1, state.range(1) / 10.0));
  // Counts the drops; never cancels.
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  for (auto _ : state) {
    op.Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  state.counters["drops"] = static_cast<double>(counting->Drops());
  setCountersOf(state, *set);
}
BENCHMARK(BM_VLargeBlock)
    ->ArgNames({"cutter", "stepover_tenths"})
    ->ArgsProduct({{0, 1}, {48, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_VLargeScan(benchmark::State& state) {
  const std::vector<CFace2>* faces = noisyScanPatch(state);
  if (!faces) return;
  static const polygon_geometry model = modelOf(*faces);
  const std::shared_ptr<CTool> tool = sixMillimetreCutter(static_cast<int>(state.range(1)));
  constexpr double kTol = 0.025;
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), kTol);
  CountedScanRun run(model.GetBoundingBox(false), set);
  if (state.range(0) == 0) {
    tvOpParallelFinish op;
    op.SetTool(tool);
    op.SetTolerance(Dimension(1, kTol));
    op.SetStepover(Dimension(1, 0.5));
    for (auto _ : state) {
      op.Calculate(run.counting, nullptr, run.box, &run.region, Point(0, 0, 0), std::make_shared<tv::progress>());
      benchmark::DoNotOptimize(op.GetMoves().data());
    }
    state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  } else {
    tvOpWaterline op;
    op.SetTool(tool);
    op.SetTolerance(Dimension(1, kTol));
    op.SetStepdown(Dimension(1, 0.5));
    for (auto _ : state) {
      op.Calculate(run.counting, std::make_shared<tv::cl_net>(0.001), run.box, &run.region, Point(0, 0, 0),
                   std::make_shared<tv::progress>());
      benchmark::DoNotOptimize(op.GetMoves().data());
    }
    state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  }
  state.counters["drops"] = static_cast<double>(run.counting->Drops());
  setCountersOf(state, *set);
}
BENCHMARK(BM_VLargeScan)
    ->ArgNames({"op", "cutter"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Runs the operation over mount_rush in its box grown by 4 mm at tolerance
// 0.025 (on a fresh net where it takes one), counting the drops.
template <class Op>
void runOnMountRush(benchmark::State& state, Op& op, bool net) {
  static const MountRushModel model = loadMountRushModel(3.0);
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  op.SetTolerance(Dimension(1, 0.025));
  // Counts the drops; never cancels.
  const auto counting = std::make_shared<finishtest::CancellingTarget>(model.geometry, 0);
  for (auto _ : state) {
    op.Calculate(counting, net ? std::make_shared<tv::cl_net>(0.001) : nullptr, box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  state.counters["drops"] = static_cast<double>(counting->Drops());
}

void BM_VLargeMountRush(benchmark::State& state) {
  tvOpParallelFinish op;
  static const int kShape[] = {1, 2, 0};  // the bench's cutters among the 6 mm ones
  op.SetTool(sixMillimetreCutter(kShape[state.range(0)]));
  op.SetStepover(Dimension(1, 0.5));
  runOnMountRush(state, op, false);
}
BENCHMARK(BM_VLargeMountRush)
    ->ArgName("cutter")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_VLargeMountRushWaterline(benchmark::State& state) {
  tvOpWaterline op;
  switch (state.range(0)) {
    case 0:
      op.SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
      break;
    case 1:
      op.SetTool(makeBallMillMM(1, 6, 20, 6, 50, 2));
      break;
    default:
      op.SetTool(makeToolFromDescription(6, 30, 1, 0, 16000));
  }
  op.SetStepdown(Dimension(1, 0.5));
  runOnMountRush(state, op, true);
}
BENCHMARK(BM_VLargeMountRushWaterline)
    ->ArgName("cutter")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_TaperedTipMountRush(benchmark::State& state) {
  struct Tip {
    double diameter, corner, taper;
  };
  static const Tip kTips[] = {{1, 0.5, 45}, {2, 1, 30}, {3, 1, 30}};
  const Tip& tip = kTips[state.range(1)];
  auto tool = makeToolFromDescription(6, tip.taper, 1, 0, 16000);
  tool->SetDiameter(tip.diameter);
  tool->SetCornerRadius(tip.corner);
  if (state.range(0) == 0) {
    tvOpParallelFinish op;
    op.SetTool(tool);
    op.SetStepover(Dimension(1, 0.5));
    runOnMountRush(state, op, false);
  } else {
    tvOpWaterline op;
    op.SetTool(tool);
    op.SetStepdown(Dimension(1, 0.5));
    runOnMountRush(state, op, true);
  }
}
BENCHMARK(BM_TaperedTipMountRush)
    ->ArgNames({"op", "cutter"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
