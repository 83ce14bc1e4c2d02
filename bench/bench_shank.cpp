// A small flat end mill with and without a wider shank above its flutes, on
// scan_patch_noisy.stl (15 x 15 mm of a scanned relief, 0.2 mm grid, 0.1 mm
// of noise) at tolerance 0.01: a 1 mm flat with 5 mm flutes, its shank 1 mm
// (none wider) or 3 mm. The shank never reaches the scan, so the pair should
// cost about the same. The set is built as a setup builds it for the one tool
// (it grows its reach to the shank), each operation on every core.
//
// BM_ShankScan arguments: the operation (0 parallel finishing at 0.1 mm
// stepover, 1 unified finishing at 0.1 mm stepover and 0.5 mm stepdown) and
// the shank's diameter in millimetres. Counters: the program's feed points,
// the drops and the set's objects.
//
// BM_ShankPencil: pencil finishing with a 1 mm ball of 20 mm flutes under a
// shank of 1 mm (none wider) or 8 mm, on deep_pocket_30x30x20.stl (a 16 x 16
// pocket 15 deep in a 30 x 30 x 20 block) at 0.005 and on mount_rush.stl at
// 0.025, in the part's box grown by 10 mm across (its floor the part's
// bottom, as a new job's stock has it). The shank, 20 mm above the tip,
// reaches nothing the flutes do not, so the pair should give the same
// program at about the same cost. Counters as above, and the program's
// feed moves.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRegion.h"
#include "BenchTools.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"

namespace {

void BM_ShankScan(benchmark::State& state) {
  const std::vector<CFace2>* faces = noisyScanPatch(state);
  if (!faces) return;
  static const polygon_geometry model = modelOf(*faces);
  const auto tool = makeEndMillMM(1, 1.0, 5.0, static_cast<double>(state.range(1)), 50, 2);
  constexpr double kTol = 0.01;
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), kTol);
  CountedScanRun run(model.GetBoundingBox(false), set);
  double points = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      tvOpParallelFinish op;
      op.SetTool(tool);
      op.SetTolerance(Dimension(1, kTol));
      op.SetStepover(Dimension(1, 0.1));
      op.Calculate(run.counting, nullptr, run.box, &run.region, Point(0, 0, 0), std::make_shared<tv::progress>());
      points = static_cast<double>(feedPointsOf(op.GetMoves()));
    } else {
      tvOpFinish op;
      op.SetTool(tool);
      op.SetTolerance(Dimension(1, kTol));
      op.SetStepover(Dimension(1, 0.1));
      op.SetStepdown(Dimension(1, 0.5));
      op.Calculate(run.counting, std::make_shared<tv::cl_net>(0.001), run.box, &run.region, Point(0, 0, 0),
                   std::make_shared<tv::progress>());
      points = static_cast<double>(feedPointsOf(op.GetWaterline().GetMoves()) +
                                   feedPointsOf(op.GetParallel().GetMoves()) + feedPointsOf(op.GetPencil().GetMoves()));
    }
  }
  state.counters["feed_points"] = points;
  state.counters["drops"] = static_cast<double>(run.counting->Drops());
  state.counters["set_facets"] = static_cast<double>(set->GetTriangles().size());
}
BENCHMARK(BM_ShankScan)
    ->ArgNames({"op", "shank_mm"})
    ->ArgsProduct({{0, 1}, {1, 3}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_ShankPencil(benchmark::State& state) {
  const bool pocket = state.range(0) == 0;
  const polygon_geometry* found = modelFile(state, pocket ? "deep_pocket_30x30x20.stl" : "mount_rush.stl");
  if (!found) return;
  const polygon_geometry& model = *found;
  const auto tool = makeBallMillMM(1, 1.0, 20.0, static_cast<double>(state.range(1)), 50, 2);
  const double tol = pocket ? 0.005 : 0.025;
  const auto set = setFor(model, tool->MakeCutter(1, 0.0), tol);
  CountedScanRun run(model.GetBoundingBox(false), set);
  // A stock 10 mm wider than the part and no deeper, as a new job makes it.
  run.box.min.z += 1;
  run.box.min.x -= 10, run.box.min.y -= 10, run.box.max.x += 10, run.box.max.y += 10;
  run.region = boxRegion(run.box);
  tvOpPencil op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tol));
  for (auto _ : state)
    op.Calculate(run.counting, std::make_shared<tv::cl_net>(0.001), run.box, &run.region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
  state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  state.counters["moves"] = static_cast<double>(op.GetMoves().size());
  state.counters["drops"] = static_cast<double>(run.counting->Drops());
}
BENCHMARK(BM_ShankPencil)
    ->ArgNames({"mount_rush", "shank_mm"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
