// Pencil finishing of a small part at 0.025 mm tolerance: a 30 x 30 mm plate
// with a 10 x 10 x 6 mm boss and a 4 mm pocket, traced with a 3 mm ball
// (argument 0) and with a V (6 mm, 30 degrees to its axis, the tool library's
// 0.025 mm tip; argument 1). The drop-cutter set is built once, as a setup
// builds it for that tool; each iteration computes the operation on a fresh
// net. Counters: the net's step, the feed points, and the deepest a feed
// point lies below where the cutter rests on the part at its XY.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchRegion.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kPencilTolerance = 0.025;

void addBox(std::vector<CFace2>& out, Point lo, Point hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& t : f) out.emplace_back(c[t[0]], c[t[1]], c[t[2]], Point(0, 0, 1));
}

// Plate, boss and the walls around a pocket, as closed blocks.
std::vector<CFace2> smallPart() {
  std::vector<CFace2> faces;
  addBox(faces, Point(0, 0, -12), Point(30, 30, -10));
  addBox(faces, Point(4, 4, -10), Point(14, 14, -4));
  addBox(faces, Point(18, 18, -10), Point(28, 20, -6));
  addBox(faces, Point(18, 26, -10), Point(28, 28, -6));
  addBox(faces, Point(18, 20, -10), Point(20, 26, -6));
  addBox(faces, Point(26, 20, -10), Point(28, 26, -6));
  return faces;
}

void BM_PencilSmallPart(benchmark::State& state) {
  const auto tool = state.range(0) ? makeToolFromDescription(6, 30, 2, 0, 10000)
                                   : makeBallMillMM(1, 3.0, 12, 3.0, 50, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(smallPart(), false)));
  const auto target = model.BuildCLGeometryForCutters(
      {cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(kPencilTolerance) / 3,
      kPencilTolerance, std::make_shared<tv::progress>());
  const Box3 box(Point(-4, -4, -12), Point(34, 34, 0));
  MachineRegion region = boxRegion(box);
  tvOpPencil op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kPencilTolerance));
  for (auto _ : state) {
    op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  long points = 0;
  double deepest = 0;
  for (const auto& move : op.GetMoves()) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 0; i < pts.Size(); ++i) {
      ++points;
      tv::cl_point rest(Point(pts[i].x, pts[i].y, box.min.z - 1));
      target->DropCutter(rest, cutter, 0);
      deepest = std::max(deepest, double(rest.z) - pts[i].z);
    }
  }
  state.counters["net_step_mm"] = cutter.StepoverForScallop(kPencilTolerance) / std::sqrt(2.0);
  state.counters["points"] = static_cast<double>(points);
  state.counters["deepest_below_rest_mm"] = deepest;
}
BENCHMARK(BM_PencilSmallPart)
    ->ArgName("v")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
