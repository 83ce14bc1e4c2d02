// Parallel roughing with a small ball against the same ball under a wider
// shank and a tapered ball of its tip: deep_pocket_30x30x20.stl at 0.01 mm and
// mount_rush.stl at 0.025 mm, with a 1 mm ball (20 mm flutes, no shank wider),
// the same ball under an 8 mm shank, and a 1 mm tip tapered ball of 3 degrees
// (20 mm flutes, 8 mm shank). 0.4 mm stepover, 2 mm stepdown, conformal
// raster passes, the default stock to leave (0.01 in), over the model's box grown by 2 mm, its bottom the model's.
// The drop-cutter set is built once, as a setup builds it for the one tool;
// each iteration roughs on a fresh net, on every core; the CPU time is the
// whole process's (every thread).
//
// Arguments: the model (0 deep pocket, 1 mount_rush) and the tool (0 ball,
// 1 ball under the shank, 2 tapered ball). Counters: the program's feed
// points, the drops of one calculation (counting the questions whether a
// drop rests at or below a height, mostly answered without one), and a
// 48-bit hash of the program as the output receives it (every number in full
// precision), which shows a change that leaves the program alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchRegion.h"
#include "BenchTools.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"

namespace {

// The model (0 deep pocket, 1 mount_rush), read once; null when its file is missing.
const polygon_geometry* roughModel(int which) {
  static std::unique_ptr<polygon_geometry> models[2];
  static bool loaded[2] = {false, false};
  static const char* const kFiles[2] = {"deep_pocket_30x30x20.stl", "mount_rush.stl"};
  if (!loaded[which]) {
    const std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/" + kFiles[which]);
    if (!faces.empty()) {
      models[which] = std::make_unique<polygon_geometry>();
      models[which]->AddMesh(
          std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    }
    loaded[which] = true;
  }
  return models[which].get();
}

std::shared_ptr<CTool> roughTool(int which) {
  auto tool = makeBallMillMM(1, 1.0, 20, which == 0 ? 1.0 : 8.0, 60, 2);
  if (which == 2) tool->SetTaperAngle(3);
  return tool;
}

void BM_RoughTaper(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const polygon_geometry* model = roughModel(which);
  if (!model) {
    state.SkipWithError("model not found");
    return;
  }
  const double tol = which == 0 ? 0.01 : 0.025;
  const auto tool = roughTool(static_cast<int>(state.range(1)));
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = model->BuildCLGeometryForCutters(
      {cutter}, std::max(tool->GetShaftDiameterMM(), tool->GetDiameterMM()), cutter.StepoverForScallop(tol) / 3,
      tol, std::make_shared<tv::progress>());
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  Box3 box = model->GetBoundingBox(false);
  box.min.x -= 2, box.min.y -= 2, box.max.x += 2, box.max.y += 2;
  MachineRegion region = boxRegion(box);
  tvOpRough op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tol));
  op.SetStepover(Dimension(1, 0.4));
  op.SetStepdown(Dimension(1, 2.0));
  for (auto _ : state)
    op.Calculate(counting, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
  state.counters["feed_points"] = static_cast<double>(feedPointsOf(op.GetMoves()));
  state.counters["drops"] = static_cast<double>(counting->Drops()) / static_cast<double>(state.iterations());
  state.counters["program_hash"] = static_cast<double>(programHash(op.GetMoves()));
}
BENCHMARK(BM_RoughTaper)
    ->ArgNames({"model", "tool"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
