// V cutters beside a flat and a ball end mill, at 0.025 mm tolerance on every
// core, each iteration on a fresh net (its build is part of the time):
//
// Roughing: mount_rush.stl with no stock to leave, 2 mm stepdown, 2.4 mm
// stepover, conformal passes, over the part's box.
//
// Waterline: a drafted part (a 120 x 60 mm plate with a boss drafted 3
// degrees, a pocket drafted 1 degree and one drafted 0.2 degrees), 0.5 mm
// stepdown; and mount_rush.stl at 0.5 mm stepdown over the part's box.
//
// Argument: the cutter, 0 a 6 mm flat end mill, 1 a 6 mm ball, 2 a 6 mm V of
// 30 degrees to its axis, 3 a 6 mm V of 5 degrees (the tool library's tapered
// tools: a 0.025 mm tip and 10 mm of flutes), 4 a 6 mm bull nose of 1 mm
// corner radius. Counters: feed points and moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchRegion.h"
#include "MountRushModel.h"
#include "camlib/Move.h"
#include "camlib/Output.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kTolerance = 0.025;

std::shared_ptr<CTool> benchTool(int which) {
  switch (which) {
    case 0:
      return makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2);
    case 1:
      return makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2);
    case 2:
      return makeToolFromDescription(6, 30, 3, 0, 16000);
    case 3:
      return makeToolFromDescription(6, 5, 4, 0, 16000);
    default: {
      auto bull = makeEndMillMM(5, 6.0, 20.0, 6.0, 50.0, 2);
      bull->SetCornerRadiusMM(1.0);
      return bull;
    }
  }
}

long feedPoints(const MoveList& moves) {
  long points = 0;
  for (const auto& move : moves)
    if (auto chain = std::dynamic_pointer_cast<CMultiLinearMove>(move)) points += chain->GetPoints().Size();
  return points;
}

// Times the operation over the target, each iteration on a fresh net, and
// counts the moves and feed points of its result.
template <class Op, class Target>
void timeOnFreshNets(benchmark::State& state, Op& op, const Target& target, const Box3& box,
                     MachineRegion* region) {
  for (auto _ : state) {
    op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["moves"] = static_cast<double>(op.GetMoves().size());
  state.counters["points"] = static_cast<double>(feedPoints(op.GetMoves()));
}

// Times the operation, with the cutter `state.range(0)` picks, over mount_rush
// in its box grown by 4 mm.
template <class Op>
void timeOnMountRush(benchmark::State& state, Op& op) {
  static const MountRushModel model = loadMountRushModel(3.0);
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  op.SetTool(benchTool(static_cast<int>(state.range(0))));
  op.SetTolerance(Dimension(1, kTolerance));
  timeOnFreshNets(state, op, model.geometry, box, &region);
}

void BM_RoughingShapesMountRush(benchmark::State& state) {
  tvOpRough op;
  op.SetStepdown(Dimension(1, 2.0));
  op.SetStepover(Dimension(1, 2.4));
  op.SetStockToLeave(Dimension(1, 0.0));
  timeOnMountRush(state, op);
}
BENCHMARK(BM_RoughingShapesMountRush)
    ->ArgName("cutter")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same roughing with the flat end mill, counting the feed moves that go
// down into uncut stock (below the level before) more steeply than 45 degrees
// faster than the plunge rate (feed 1960, plunge 980 mm/min); argument 1 with
// ramping on.
struct DescentCount : COutput {
  double feed = 1960, plunge = 980, rate = 1960, stockTop = 0, levelZ = 0;
  bool first = true;
  Point at{0, 0, 1e9};
  long fast = 0, steep = 0;
  void Count(const MoveList& moves) {
    for (const auto& m : moves) {
      if (auto c = std::dynamic_pointer_cast<CCommentMove>(m)) {
        const std::string text = c->GetText();
        if (text.find(':') == std::string::npos) continue;
        if (!first) stockTop = levelZ;
        first = false;
        levelZ = std::strtod(text.c_str() + text.find(':') + 1, nullptr);
        continue;
      }
      m->Emit(*this);
    }
  }
  void Feed(const Point& p, double r) {
    const double drop = at.z - p.z;
    if (at.z < 1e8 && p.z < stockTop - 0.025 && drop > 1e-4 && drop > at.DistanceXY(p)) {
      ++steep;
      if (r > plunge) ++fast;
    }
    at = p;
  }
  void Retract() override { at.z = 1e9; }
  void Plunge(double z) override { Feed(Point(at.x, at.y, z), plunge); }
  void Rapid(const Point& p) override { at = p; }
  void XYRapid(const Point& p) override { at.x = p.x, at.y = p.y; }
  void RapidZ(double z) override { at.z = z; }
  void LinearTo(const Point& p) override { Feed(p, rate); }
  void ArcXY(const Point&, const Point&, const Point& e, bool) override { at = e; }
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return true; }
  bool WantsHeader() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double r) override { rate = r; }
  void SetRetractHeight(double) override {}
  double GetRetractHeight() const override { return 0; }
  using COutput::Comment;
  bool Comment(const char*) override { return true; }
};

void BM_RoughingDescentsMountRush(benchmark::State& state) {
  static const MountRushModel model = loadMountRushModel(3.0);
  if (!model.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  Box3 box = model.GrownBox(4);
  MachineRegion region = boxRegion(box);
  tvOpRough op;
  op.SetTool(benchTool(0));
  op.SetTolerance(Dimension(1, kTolerance));
  op.SetStepdown(Dimension(1, 2.0));
  op.SetStepover(Dimension(1, 2.4));
  op.SetFeedrate(Dimension(1, 1960));
  op.SetPlungerate(Dimension(1, 980));
  op.SetEnableRamping(state.range(0) != 0);
  for (auto _ : state) {
    op.Calculate(model.geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                 std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  DescentCount count;
  count.Count(op.GetMoves());
  state.counters["steep_into_stock"] = static_cast<double>(count.steep);
  state.counters["above_plunge_rate"] = static_cast<double>(count.fast);
}
BENCHMARK(BM_RoughingDescentsMountRush)
    ->ArgName("ramping")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WaterlineShapesMountRush(benchmark::State& state) {
  tvOpWaterline op;
  op.SetStepdown(Dimension(1, 0.5));
  timeOnMountRush(state, op);
}
BENCHMARK(BM_WaterlineShapesMountRush)
    ->ArgName("cutter")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void addQuad(std::vector<CFace2>& out, const Point& a, const Point& b, const Point& c, const Point& d) {
  out.emplace_back(a, b, c, Point(0, 0, 1));
  out.emplace_back(a, c, d, Point(0, 0, 1));
}

// The four drafted walls between a lower and an upper rectangle.
void addWalls(std::vector<CFace2>& out, const Point lo[4], const Point hi[4]) {
  for (int i = 0; i < 4; ++i) addQuad(out, lo[i], lo[(i + 1) % 4], hi[(i + 1) % 4], hi[i]);
}

struct Opening {
  double x0, y0, x1, y1;
};

// A 120 x 60 plate, its top at 0 and its bottom at -12; a boss from X 10-30,
// Y 15-45, 8 high, drafted 3 degrees; a pocket X 41-55, Y 35-53, 6 deep,
// drafted 1 degree; a pocket X 70-105, Y 10-30, 5 deep, drafted 0.2 degrees.
std::vector<CFace2> draftedPart() {
  std::vector<CFace2> f;
  const double pi = std::acos(-1.0);
  const Opening pockets[] = {{41, 35, 55, 53}, {70, 10, 105, 30}};
  const double depths[] = {6, 5}, drafts[] = {1, 0.2};
  // The plate's top, cut along every pocket edge, without the openings.
  std::vector<double> xs{0, 120}, ys{0, 60};
  for (const Opening& o : pockets) xs.insert(xs.end(), {o.x0, o.x1}), ys.insert(ys.end(), {o.y0, o.y1});
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      const double cx = (xs[i] + xs[i + 1]) / 2, cy = (ys[j] + ys[j + 1]) / 2;
      bool open = false;
      for (const Opening& o : pockets) open = open || (cx > o.x0 && cx < o.x1 && cy > o.y0 && cy < o.y1);
      if (!open)
        addQuad(f, Point(xs[i], ys[j], 0), Point(xs[i + 1], ys[j], 0), Point(xs[i + 1], ys[j + 1], 0),
                Point(xs[i], ys[j + 1], 0));
    }
  for (int k = 0; k < 2; ++k) {
    const Opening& o = pockets[k];
    const double in = depths[k] * std::tan(drafts[k] * pi / 180), z = -depths[k];
    const Point hi[4] = {{o.x0, o.y0, 0}, {o.x1, o.y0, 0}, {o.x1, o.y1, 0}, {o.x0, o.y1, 0}};
    const Point lo[4] = {{o.x0 + in, o.y0 + in, z}, {o.x1 - in, o.y0 + in, z}, {o.x1 - in, o.y1 - in, z},
                         {o.x0 + in, o.y1 - in, z}};
    addWalls(f, lo, hi);
    addQuad(f, lo[0], lo[1], lo[2], lo[3]);
  }
  const double in = 8 * std::tan(3 * pi / 180);
  const Point lo[4] = {{10, 15, 0}, {30, 15, 0}, {30, 45, 0}, {10, 45, 0}};
  const Point hi[4] = {{10 + in, 15 + in, 8}, {30 - in, 15 + in, 8}, {30 - in, 45 - in, 8}, {10 + in, 45 - in, 8}};
  addWalls(f, lo, hi);
  addQuad(f, hi[0], hi[1], hi[2], hi[3]);
  // Sides and bottom.
  addQuad(f, Point(0, 0, -12), Point(120, 0, -12), Point(120, 0, 0), Point(0, 0, 0));
  addQuad(f, Point(120, 0, -12), Point(120, 60, -12), Point(120, 60, 0), Point(120, 0, 0));
  addQuad(f, Point(120, 60, -12), Point(0, 60, -12), Point(0, 60, 0), Point(120, 60, 0));
  addQuad(f, Point(0, 60, -12), Point(0, 0, -12), Point(0, 0, 0), Point(0, 60, 0));
  addQuad(f, Point(0, 0, -12), Point(0, 60, -12), Point(120, 60, -12), Point(120, 0, -12));
  return f;
}

void BM_WaterlineShapesDraftedPart(benchmark::State& state) {
  const auto tool = benchTool(static_cast<int>(state.range(0)));
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(draftedPart(), false)));
  // The set as a setup builds it for this one tool.
  const auto target = model.BuildCLGeometryForCutters(
      {cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(kTolerance) / 3, kTolerance,
      std::make_shared<tv::progress>());
  const Box3 box(Point(-4, -4, -6), Point(124, 64, 8));
  MachineRegion region = boxRegion(box);
  tvOpWaterline op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTolerance));
  op.SetStepdown(Dimension(1, 0.5));
  timeOnFreshNets(state, op, target, box, &region);
}
BENCHMARK(BM_WaterlineShapesDraftedPart)
    ->ArgName("cutter")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
