// Parallel finishing drops a cutter with a fine tip (a V) at the step of the
// whole cutter first and fills in the close points its tip needs only where
// the model needs them. Built where such a fill is weakest: ribs thinner and
// lower than the first step, standing between its points, a slot narrower
// than it that the V's tip reaches into, a step down and a ridge, all crossed
// by the passes; every cutter shape, swept exactly along its moves.

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CutterClearance.h"
#include "DropCutterMeshes.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

constexpr double kTol = 0.025;

// A slot 0.3 mm wide from X 20 to 20.3 between two pads whose tops stand at
// -5; ribs 0.05 mm thick and 0.3 mm high on the plate at -8, at X positions
// that fall at every phase between the points of the first step; a gentle
// ridge.
constexpr double kSlotX0 = 20.0, kSlotX1 = 20.3, kPadTop = -5.0;

std::vector<Triangle> featurePart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -8);
  optest::addBlock(m, Point(14, 2, -8), Point(kSlotX0, 28, kPadTop));
  optest::addBlock(m, Point(kSlotX1, 2, -8), Point(26, 28, kPadTop));
  for (int k = 0; k < 9; ++k) {
    const double x = 2 + 1.27 * k + 0.113 * k;
    optest::addBlock(m, Point(x, 2, -8), Point(x + 0.05, 28, -7.7));
  }
  // A ridge 2 mm high across X 30 to 38, its crest sharp.
  const Point a(30, 2, -8), b(30, 28, -8), c(34, 2, -6), d(34, 28, -6), e(38, 2, -8), f(38, 28, -8);
  m.push_back({a, c, d});
  m.push_back({a, d, b});
  m.push_back({c, e, f});
  m.push_back({c, f, d});
  return m;
}

using finishtest::modelOf;

// The set a setup builds for this one tool.
std::shared_ptr<tv::cl_geometry> setupSet(const polygon_geometry& model, const drop_cutter& cutter,
                                          double tolerance) {
  return model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                         cutter.StepoverForScallop(tolerance) / 3, tolerance,
                                         std::make_shared<tv::progress>());
}

// Parallel finishing over the box (its region the box's rectangle) with each
// of two tools, each set built as a setup builds it: the drops each made.
// `check` sees each tool's cutter and moves.
std::array<long, 2> droppedFinishing(const polygon_geometry& model, const std::array<std::shared_ptr<CTool>, 2>& tools,
                                     double tolerance, double stepover, const Box3& box,
                                     const std::function<void(const drop_cutter&, const MoveList&)>& check) {
  std::array<long, 2> drops{};
  for (size_t k = 0; k < tools.size(); ++k) {
    CAPTURE(k);
    const drop_cutter cutter = tools[k]->MakeCutter(1, 0.0);
    const auto counting = std::make_shared<finishtest::CancellingTarget>(setupSet(model, cutter, tolerance), 0);
    MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
    tvOpParallelFinish op;
    op.SetTool(tools[k]);
    op.SetTolerance(Dimension(1, tolerance));
    op.SetStepover(Dimension(1, stepover));
    REQUIRE(op.Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
    drops[k] = counting->Drops();
    check(cutter, op.GetMoves());
  }
  return drops;
}

std::shared_ptr<CTool> bullNose(double diameter, double corner) {
  auto tool = makeEndMillMM(5, diameter, 20, diameter, 50, 2);
  tool->SetCornerRadiusMM(corner);
  return tool;
}

std::vector<std::pair<std::string, std::shared_ptr<CTool>>> everyShape() {
  return {{"flat 3", makeEndMillMM(1, 3, 12, 3, 40, 2)},
          {"ball 3", makeBallMillMM(2, 3, 12, 3, 40, 2)},
          {"bull nose 6 R0.5", bullNose(6, 0.5)},
          {"V 6 at 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)},
          {"V 25 at 30 degrees", makeToolFromDescription(25, 30, 4, 0, 16000)},
          {"V 6 at 45 degrees", makeToolFromDescription(6, 45, 4, 0, 16000)}};
}

// A scanned relief's kind of noise: a gentle wave over 10 x 10 mm on a 0.2 mm
// grid, every height moved by up to 0.15 mm at random.
double noisyRelief(double x, double y) {
  const uint32_t i = static_cast<uint32_t>(std::lround(x / 0.2)), j = static_cast<uint32_t>(std::lround(y / 0.2));
  uint32_t h = i * 0x9E3779B1u ^ j * 0x85EBCA77u;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  return 3 + 0.8 * std::sin(0.5 * x) * std::cos(0.4 * y) + 0.15 * (h / 4294967296.0 - 0.5);
}

}  // namespace

TEST_CASE("parallel finishing keeps every cutter clear of features between its first points, "
          "and goes down into a narrow slot") {
  const std::vector<Triangle> part = featurePart();
  const polygon_geometry model = modelOf(part);
  clearance::Mesh mesh(clearance::facetsOf(part), 2.0);
  const Box3 box(Point(0, 0, -9), Point(40, 30, 0));
  for (const auto& [name, tool] : everyShape()) {
    const std::string& cutterName = name;
    CAPTURE(cutterName);
    const drop_cutter cutter = tool->MakeCutter(1, 0.0);
    const auto set = setupSet(model, cutter, kTol);
    REQUIRE(static_cast<bool>(set));
    MachineRegion region = finishtest::rectangleRegion(0, 0, 40, 30);
    tvOpParallelFinish op;
    op.SetTool(tool);
    op.SetTolerance(Dimension(1, kTol));
    op.SetStepover(Dimension(1, 1.0));
    REQUIRE(op.Calculate(set, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));

    clearance::Checker checker(mesh, clearance::cutterSolid(cutter, 60.0), -kTol);
    // The lowest the path comes over the slot, on each pass that crosses it.
    std::vector<std::pair<double, double>> slotLows;  // (y, lowest z)
    optest::SegmentWalker walker;
    walker.onFeed = [&](const Point& a, const Point& b) {
      checker.Move(clearance::V3(a), clearance::V3(b));
      if (std::fabs(a.y - b.y) > 1e-9 || a.y < 4 || a.y > 26) return;
      const double lo = std::max(std::min(a.x, b.x), kSlotX0), hi = std::min(std::max(a.x, b.x), kSlotX1);
      if (lo > hi) return;
      double z = 1e9;
      for (double x : {lo, hi}) z = std::min(z, a.z + (b.z - a.z) * (x - a.x) / (b.x - a.x));
      auto at = std::find_if(slotLows.begin(), slotLows.end(),
                             [&](const auto& s) { return std::fabs(s.first - a.y) < 1e-6; });
      if (at == slotLows.end()) slotLows.emplace_back(a.y, z);
      else at->second = std::min(at->second, z);
    };
    walker.Walk(op.GetMoves());
    CHECK(checker.Moves() > 100);
    CHECK_MESSAGE(checker.Faults() == 0,
                  checker.Faults() << " moves cut into the part:" << clearance::describeFaults(checker));

    // The cutter's own drop at the slot's middle is as deep as it reaches.
    REQUIRE(slotLows.size() > 10);
    for (const auto& [y, lowest] : slotLows) {
      tv::cl_point deepest(static_cast<float>((kSlotX0 + kSlotX1) / 2), static_cast<float>(y), -9.0f);
      set->DropCutter(deepest, cutter, 0);
      const double slotY = y;
      CAPTURE(slotY);
      CHECK(lowest <= deepest.z + kTol);
    }
  }
}

TEST_CASE("parallel finishing drops a V on a plain block about as often as a ball of its size") {
  std::vector<Triangle> part;
  optest::addBlock(part, Point(0, 0, 0), Point(200, 100, 10));
  const polygon_geometry model = modelOf(part);
  constexpr double tol = 0.1;
  const Box3 box(Point(0, 0, -1), Point(200, 100, 10));
  const auto drops = droppedFinishing(
      model, {makeBallMillMM(1, 25, 50, 25, 100, 2), makeToolFromDescription(25, 30, 1, 0, 16000)}, tol, 2.0,
      box, [](const drop_cutter&, const MoveList& moves) {
        // Every pass runs over the top.
        double lowest = 1e9;
        optest::SegmentWalker walker;
        walker.onFeed = [&](const Point& a, const Point& b) { lowest = std::min({lowest, a.z, b.z}); };
        walker.Walk(moves);
        CHECK(lowest == doctest::Approx(10).epsilon(1e-6));
      });
  CAPTURE(drops[0]);
  CAPTURE(drops[1]);
  CHECK(drops[0] > 1000);
  // The tip's own step (0.14 mm here) would make it 22 times as many.
  CHECK(drops[1] < 3 * drops[0]);
}

TEST_CASE("parallel finishing drops a V on a noisy relief a few times as often as a ball, and keeps "
          "it out of the part") {
  std::vector<double> lines;
  for (int k = 0; k <= 50; ++k) lines.push_back(0.2 * k);
  const std::vector<Triangle> part = dropmeshes::closedHeightfield(lines, lines, noisyRelief);
  const polygon_geometry model = modelOf(part);
  clearance::Mesh mesh(clearance::facetsOf(part), 1.0);
  const Box3 box(Point(0, 0, -1), Point(10, 10, 5));
  const auto drops = droppedFinishing(
      model, {makeBallMillMM(1, 6, 20, 6, 50, 2), makeToolFromDescription(6, 30, 1, 0, 16000)}, kTol, 0.5, box,
      [&](const drop_cutter& cutter, const MoveList& moves) {
        clearance::Checker checker(mesh, clearance::cutterSolid(cutter, 60.0), -kTol);
        optest::SegmentWalker walker;
        walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
        walker.Walk(moves);
        CHECK(checker.Moves() > 500);
        CHECK_MESSAGE(checker.Faults() == 0,
                      checker.Faults() << " moves cut into the relief:" << clearance::describeFaults(checker));
        // Nor does a cut stand off the relief by more than the tolerance
        // anywhere between its points (the V's refinement stops where its
        // cone keeps it so), with the share of it the simplification takes.
        const auto set = setupSet(model, cutter, kTol);
        double highest = 0;
        optest::SegmentWalker heights;
        heights.onFeed = [&](const Point& a, const Point& b) {
          if (a.z < 2 || b.z < 2) return;  // down the sides
          for (int i = 1; i < 8; ++i) {
            const double u = i / 8.0;
            tv::cl_point p(static_cast<float>(a.x + (b.x - a.x) * u), static_cast<float>(a.y + (b.y - a.y) * u), 0.0f);
            set->DropCutter(p, cutter, 0);
            highest = std::max(highest, a.z + (b.z - a.z) * u - p.z);
          }
        };
        heights.Walk(moves);
        CHECK(highest < (1 + getPathSimplifyFraction()) * kTol);
      });
  CAPTURE(drops[0]);
  CAPTURE(drops[1]);
  CHECK(drops[0] > 1000);
  // The V's tip follows the noise, so it needs more points than the ball;
  // probing every chord at its tip's own spacing made it ten times as many
  // drops.
  CHECK(drops[1] < 4 * drops[0]);
}
