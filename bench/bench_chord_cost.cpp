// What tapered cutters pay over the ball of the same tip, as a ratio measured
// in one run: each benchmark calculates the same operation with the ball and
// with the tapered cutter, one after the other, on every core, and reports
// the process CPU time of each, their ratio, the drops and a hash of each
// program (which shows whether a change left the programs alone).
//
// BM_ChordCostParallel: parallel finishing of mount_rush.stl (0.5 mm
// stepover, the part's box grown by 4 mm), a 6 mm ball against a 6 mm V at 30
// degrees to its axis as the tool library describes it; argument the
// tolerance in thousandths of a millimetre.
//
// BM_ChordCostUnified: unified finishing of scan_patch_noisy.stl at 0.005 mm
// (0.1 mm stepover, 0.5 mm stepdown), a 1 mm ball against a 6 mm V at 30
// degrees with a 0.2 mm tip.
//
// BM_ChordCostRoughing: roughing mount_rush.stl at 0.025 mm (0.4 mm stepover,
// 2 mm stepdown, the model's box grown by 2 mm), a 1 mm ball with 20 mm of
// flutes under an 8 mm shank against the tapered ball of its tip (3 degrees).
//
// BM_ChordCostShortFlutes: parallel finishing at 0.01 mm (the part's box)
// with a sharp V of 60 degrees included and 10 mm of flutes (its flank meets
// the shank) against the same V with short flutes under that shank; the
// counters' "long" and "short" sides; or a ball with 10 mm of flutes against
// the same ball with short flutes under its shank. Argument the case (see
// kShortFluteCases): 0 mount_rush.stl at a 0.4 mm stepover under a 6 mm
// shank, 3 mm flutes short; 1 v_grooves_40x30x10.stl at 0.5 mm under an 8 mm
// shank, 1.5 mm flutes short; then a 0.5 mm ball at 0.3 mm with 2 mm flutes
// short on 2 knife_ridges_18x30.stl under a 6 mm shank, 3 the same under a
// 3 mm shank, 4 needles (spiky3.stl) and 5 the plateaus under a 6 mm shank;
// 6 mount_rush.stl with a 1 mm ball at 0.4 mm, 3 mm flutes under a 3 mm
// shank.
//
// BM_ChordShortcuts: what the drop set's shortcuts (the chord's and the
// drop's switches together) save a tapered cutter in parallel finishing, on
// a table of models: the deep pocket (deep_pocket_16x16x16.stl), the noisy
// scan (scan_patch_noisy.stl), mount_rush.stl, needles (spiky3.stl) and
// plateaus (terraces made here), then the deep pocket again at half the
// tolerance; arguments the model and the cutter (see
// kShortcutModels, kShortcutTools). Each is calculated with the shortcuts
// on, off, off and on again, on every core; the counters give the least
// process CPU time of each side, their ratio (on / off: at most 1 where the
// shortcuts pay), whether the two programs are the same (1) and a hash of
// the program.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../libs/camlib/tests/DropCutterMeshes.h"
#include "../libs/camlib/tests/FinishingFixtures.h"
#include "BenchRegion.h"
#include "BenchTools.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpRough.h"

namespace {

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One side of the comparison: the operation calculated once with the tool.
struct chord_run_t {
  double seconds = 0;
  long drops = 0;
  uint64_t hash = 0;
};

// Calculates with each tool over its own set (built before the clock starts,
// as a setup builds it), the ball first; `run` calculates the operation and
// returns its program.
void compareTools(benchmark::State& state, const polygon_geometry& model, const Box3& box,
                  const std::shared_ptr<CTool> tools[2], double tolerance, double setSize,
                  const std::function<MoveList(const std::shared_ptr<CTool>&, const std::shared_ptr<cam::DropCutterTarget>&,
                                               const Box3&, MachineRegion*)>& run,
                  const std::string names[2] = nullptr) {
  static const std::string kBallAndTapered[2] = {"ball", "tapered"};
  if (!names) names = kBallAndTapered;
  chord_run_t runs[2];
  for (auto _ : state)
    for (int k = 0; k < 2; ++k) {
      const drop_cutter cutter = tools[k]->MakeCutter(1, 0.0);
      const auto set = model.BuildCLGeometryForCutters(
          {cutter}, setSize > 0 ? setSize : 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(tolerance) / 3,
          tolerance, std::make_shared<tv::progress>());
      const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
      MachineRegion region = boxRegion(box);
      const double start = processSeconds();
      const MoveList moves = run(tools[k], counting, box, &region);
      runs[k].seconds = processSeconds() - start;
      runs[k].drops = counting->Drops();
      runs[k].hash = programHash(moves);
    }
  state.counters["ratio"] = runs[1].seconds / runs[0].seconds;
  for (int k = 0; k < 2; ++k) {
    state.counters[names[k] + "_s"] = runs[k].seconds;
    state.counters[names[k] + "_drops"] = static_cast<double>(runs[k].drops);
    // Five digits of each hash, which the counters show whole.
    state.counters[names[k] + "_hash"] = static_cast<double>(runs[k].hash % 100000);
  }
}

// Sets the operation up with the tool (a stepdown where it takes one), and
// calculates it (on a fresh net where `net`).
template <class Op>
void calculate(Op& op, const std::shared_ptr<CTool>& tool, double tol, double stepover, double stepdown, bool net,
               const std::shared_ptr<cam::DropCutterTarget>& target, const Box3& box, MachineRegion* region) {
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, tol));
  op.SetStepover(Dimension(1, stepover));
  if constexpr (!std::is_same_v<Op, tvOpParallelFinish>) op.SetStepdown(Dimension(1, stepdown));
  op.Calculate(target, net ? std::make_shared<tv::cl_net>(0.001) : nullptr, box, region, Point(0, 0, 0),
               std::make_shared<tv::progress>());
}

void BM_ChordCostParallel(benchmark::State& state) {
  const polygon_geometry* model = modelFile(state, "mount_rush.stl");
  if (!model) return;
  const double tol = 0.001 * static_cast<double>(state.range(0));
  Box3 box = model->GetBoundingBox(false);
  box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
  const std::shared_ptr<CTool> tools[2] = {sixMillimetreCutter(1), sixMillimetreCutter(2)};
  compareTools(state, *model, box, tools, tol, 0, [&](const auto& tool, const auto& target, const Box3& b, auto* region) {
    tvOpParallelFinish op;
    calculate(op, tool, tol, 0.5, 0, false, target, b, region);
    return op.GetMoves();
  });
}
BENCHMARK(BM_ChordCostParallel)
    ->ArgName("tol_um")
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_ChordCostUnified(benchmark::State& state) {
  const polygon_geometry* model = modelFile(state, "scan_patch_noisy.stl");
  if (!model) return;
  const double tol = 0.005;
  const Box3 bounds = model->GetBoundingBox(false);
  const Box3 box(Point(bounds.min.x, bounds.min.y, bounds.min.z - 1), bounds.max);
  auto v = makeToolFromDescription(6, 30, 1, 0, 16000);
  v->SetDiameter(0.2);
  const std::shared_ptr<CTool> tools[2] = {makeBallMillMM(1, 1.0, 4.0, 1.0, 50, 2), v};
  compareTools(state, *model, box, tools, tol, 0, [&](const auto& tool, const auto& target, const Box3& b, auto* region) {
    tvOpFinish op;
    calculate(op, tool, tol, 0.1, 0.5, true, target, b, region);
    MoveList all = op.GetWaterline().GetMoves();
    for (const MoveList* part : {&op.GetParallel().GetMoves(), &op.GetPencil().GetMoves()})
      all.insert(all.end(), part->begin(), part->end());
    return all;
  });
}
BENCHMARK(BM_ChordCostUnified)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ChordCostRoughing(benchmark::State& state) {
  const polygon_geometry* model = modelFile(state, "mount_rush.stl");
  if (!model) return;
  const double tol = 0.025;
  Box3 box = model->GetBoundingBox(false);
  box.min.x -= 2, box.min.y -= 2, box.max.x += 2, box.max.y += 2;
  auto tapered = makeBallMillMM(1, 1.0, 20, 8.0, 60, 2);
  tapered->SetTaperAngle(3);
  const std::shared_ptr<CTool> tools[2] = {makeBallMillMM(1, 1.0, 20, 8.0, 60, 2), tapered};
  compareTools(state, *model, box, tools, tol, 8.0, [&](const auto& tool, const auto& target, const Box3& b, auto* region) {
    tvOpRough op;
    calculate(op, tool, tol, 0.4, 2.0, true, target, b, region);
    return op.GetMoves();
  });
}
BENCHMARK(BM_ChordCostRoughing)->Unit(benchmark::kSecond)->Iterations(1);

// Terraces 0.8 mm apart on a rolling relief, 20 x 20 mm on a 0.25 mm grid:
// level plateaus joined by steep steps one grid cell wide.
double terraces(double x, double y) {
  const double z = 4 + 2.5 * std::sin(0.35 * x) * std::cos(0.28 * y) + 0.04 * x * y / 4;
  return 1 + 0.8 * std::floor(z / 0.8);
}

const polygon_geometry* plateaus() {
  static const polygon_geometry model = [] {
    std::vector<double> lines;
    for (int k = 0; k <= 80; ++k) lines.push_back(0.25 * k);
    std::vector<CFace2> faces;
    for (const auto& f : dropmeshes::closedHeightfield(lines, lines, terraces))
      faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
    return modelOf(faces);
  }();
  return &model;
}

// The cases of BM_ChordCostShortFlutes: the model (null: the plateaus), the
// stepover, the shank's diameter, the short side's flute length and the
// cutter: a ball of the diameter given, or where it is 0 the sharp V.
const struct {
  const char* file;
  double stepover, shank, flutes, ball;
} kShortFluteCases[] = {{"mount_rush.stl", 0.4, 6, 3, 0},           {"v_grooves_40x30x10.stl", 0.5, 8, 1.5, 0},
                        {"knife_ridges_18x30.stl", 0.3, 6, 2, 0.5}, {"knife_ridges_18x30.stl", 0.3, 3, 2, 0.5},
                        {"spiky3.stl", 0.3, 6, 2, 0.5},             {nullptr, 0.3, 6, 2, 0.5},
                        {"mount_rush.stl", 0.4, 3, 3, 1}};

void BM_ChordCostShortFlutes(benchmark::State& state) {
  const auto& c = kShortFluteCases[state.range(0)];
  const polygon_geometry* model = c.file ? modelFile(state, c.file) : plateaus();
  if (!model) return;
  const double tol = 0.01;
  const Box3 box = model->GetBoundingBox(false);
  std::shared_ptr<CTool> tools[2];
  for (int k = 0; k < 2; ++k) {
    const double flutes = k == 0 ? 10 : c.flutes;
    if (c.ball > 0) {
      tools[k] = makeBallMillMM(1, c.ball, flutes, c.shank, 60, 2);
      continue;
    }
    tools[k] = makeTool();
    tools[k]->SetMetric(true);
    tools[k]->SetDiameter(0.025);
    tools[k]->SetTaperAngle(30);
    tools[k]->SetFluteLength(flutes);
    tools[k]->SetShaftDiameter(c.shank);
    tools[k]->SetOverallLength(60);
  }
  static const std::string names[2] = {"long", "short"};
  compareTools(
      state, *model, box, tools, tol, 0,
      [&](const auto& tool, const auto& target, const Box3& b, auto* region) {
        tvOpParallelFinish op;
        calculate(op, tool, tol, c.stepover, 0, false, target, b, region);
        return op.GetMoves();
      },
      names);
}
BENCHMARK(BM_ChordCostShortFlutes)->ArgName("case")->DenseRange(0, 6)->Unit(benchmark::kSecond)->Iterations(1);

// The models of BM_ChordShortcuts, with the tolerance and stepover they are
// finished at (null file: the plateaus).
const struct {
  const char* file;
  double tolerance, stepover;
} kShortcutModels[] = {{"deep_pocket_16x16x16.stl", 0.01, 0.3},
                       {"scan_patch_noisy.stl", 0.01, 0.3},
                       {"mount_rush.stl", 0.01, 0.4},
                       {"spiky3.stl", 0.01, 0.3},
                       {nullptr, 0.01, 0.3},
                       {"deep_pocket_16x16x16.stl", 0.005, 0.3}};

// The tapered cutters of BM_ChordShortcuts, all on a 6 mm shank: cutting
// radius, corner radius, taper angle to the axis, flute length.
const struct {
  double radius, corner, degrees, flutes;
} kShortcutTools[] = {
    {0.0125, 0, 30, 3},  // a V of 60 degrees included, 3 mm flutes under the shank
    {0.3, 0.3, 30, 10},  // a V of 60 degrees included with a 0.3 mm tip radius
    {0.5, 0.5, 2, 20},   // a tapered ball of 1 mm at 2 degrees
    {0.1, 0, 15, 10},    // a V of 30 degrees included with a 0.2 mm flat tip
    {1, 0.5, 10, 10},    // a tapered bull nose of 2 mm, corner 0.5, at 10 degrees
};

void BM_ChordShortcuts(benchmark::State& state) {
  const auto& m = kShortcutModels[state.range(0)];
  const polygon_geometry* model = m.file ? modelFile(state, m.file) : plateaus();
  if (!model) return;
  const auto& t = kShortcutTools[state.range(1)];
  auto tool = makeTool();
  tool->SetMetric(true);
  tool->SetDiameter(2 * t.radius);
  tool->SetCornerRadius(t.corner);
  tool->SetTaperAngle(t.degrees);
  tool->SetFluteLength(t.flutes);
  tool->SetShaftDiameter(6);
  tool->SetOverallLength(60);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = setFor(*model, cutter, m.tolerance);
  const Box3 box = model->GetBoundingBox(false);
  chord_run_t runs[2] = {{std::numeric_limits<double>::infinity()}, {std::numeric_limits<double>::infinity()}};
  bool same = true;
  for (auto _ : state)
    for (const bool on : {true, false, false, true}) {
      set->SetChordShortcuts(on);
      set->SetDropShortcuts(on);
      const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
      MachineRegion region = boxRegion(box);
      tvOpParallelFinish op;
      const double start = processSeconds();
      calculate(op, tool, m.tolerance, m.stepover, 0, false, counting, box, &region);
      chord_run_t& run = runs[on ? 0 : 1];
      run.seconds = std::min(run.seconds, processSeconds() - start);
      run.drops = counting->Drops();
      const uint64_t hash = programHash(op.GetMoves());
      same = same && (runs[0].hash == 0 || hash == runs[0].hash);
      run.hash = hash;
    }
  set->SetChordShortcuts(true);
  set->SetDropShortcuts(true);
  state.counters["on_s"] = runs[0].seconds;
  state.counters["off_s"] = runs[1].seconds;
  state.counters["ratio"] = runs[0].seconds / runs[1].seconds;
  state.counters["on_drops"] = static_cast<double>(runs[0].drops);
  state.counters["off_drops"] = static_cast<double>(runs[1].drops);
  state.counters["same"] = same ? 1 : 0;
  state.counters["hash"] = static_cast<double>(runs[0].hash % 100000);
}
BENCHMARK(BM_ChordShortcuts)
    ->ArgNames({"model", "tool"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
