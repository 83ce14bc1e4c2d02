// Tapered cutters with a rounded tip (a tapered ball, a V with a tip radius,
// a tapered bull nose): the flank leaves the corner where it runs at the
// taper angle, tangent to it, and widens at that angle until it meets the
// shank or the flutes end. The cutter the operations drop is held against
// that profile, worked out here from the tool's numbers alone, for taper
// angles from 1 to 60 degrees, sharp, flat and round tips, flutes that do and
// do not reach the shank, in millimetres and inches. Then finishing with such
// tools, each move swept with the tool's own solid (not the program's cutter),
// over a plain box (vtip_box.stl) and mount_rush at 0.4 scale.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "CutterClearance.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "ToolShape.h"
#include "camlib/ModelClearance.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"

using optest::Triangle;

namespace {

using toolshape::kDegree;
using toolshape::kInfinity;
using toolshape::Shape;

}  // namespace

TEST_CASE("the taper functions give the flank tangent to the corner and are each other's inverse") {
  for (const double degrees : {1.0, 5.0, 15.0, 30.0, 45.0, 60.0})
    for (const double corner : {0.0, 0.1, 0.5, 1.0})
      for (const double radius : {corner, corner + 1.0}) {
        CAPTURE(degrees);
        CAPTURE(corner);
        CAPTURE(radius);
        const Shape s{radius, corner, degrees, 10, 40};
        const double a = degrees * kDegree;
        // From the tangent circle up.
        for (const double h : {corner * (1 - std::sin(a)), corner, 2.0, 10.0, 100.0}) {
          CAPTURE(h);
          const double r = taperBullRadiusAtHeight(corner, radius, degrees, h);
          CHECK(r == doctest::Approx(s.FlankRadius(h)).epsilon(1e-12));
          CHECK(taperBullHeightAtRadius(corner, radius, degrees, r) == doctest::Approx(h).epsilon(1e-9));
          if (radius == corner) {
            CHECK(taperBallRadiusAtHeight(corner, degrees, h) == doctest::Approx(r).epsilon(1e-12));
            CHECK(taperBallHeightAtRadius(corner, degrees, r) == doctest::Approx(h).epsilon(1e-9));
          }
        }
        // The 2-D operations' width at a depth: the flank, never below the
        // cutting radius, never beyond the shank.
        const auto tool = s.Tool(false);
        for (const double depth : {5.0, 30.0, 200.0}) {
          const double expected = depth > s.L ? s.S : std::min(s.S, std::max(s.R, s.FlankRadius(depth)));
          CHECK(tool->GetCuttingRadiusMM(depth) == doctest::Approx(expected).epsilon(1e-12));
        }
      }
}

TEST_CASE("the dropped cutter of a tapered tool has the tool's own profile") {
  struct Tip {
    const char* name;
    double R, C;
  };
  const Tip tips[] = {{"sharp V", 0, 0},           {"flat V", 0.0125, 0},     {"tapered ball 0.1", 0.1, 0.1},
                      {"tapered ball 0.5", 0.5, 0.5}, {"tapered ball 1", 1, 1}, {"tapered bull 3 r0.5", 1.5, 0.5},
                      {"tapered bull 3 r1", 1.5, 1}};
  const double S = 3;
  int compared = 0;
  for (const double degrees : {1.0, 5.0, 15.0, 30.0, 45.0, 60.0})
    for (const Tip& tip : tips) {
      const double meet = Shape{tip.R, tip.C, degrees, 0, S}.Meet();
      // Flutes ending below the shank, and reaching it.
      for (const double flutes : {0.5 * meet, 10.0, 2 * meet})
        for (const bool inch : {false, true}) {
          const Shape s{tip.R, tip.C, degrees, flutes, S};
          CAPTURE(std::string(tip.name));
          CAPTURE(degrees);
          CAPTURE(flutes);
          CAPTURE(inch);
          const drop_cutter c = s.Tool(inch)->MakeCutter(1, 0.0);
          const double rim = s.FlankRadius(std::min(flutes, meet));
          const double scale = std::max(1.0, std::min(flutes, meet));
          int off = 0;
          double worst = 0, at = 0;
          const int n = 600;
          for (int i = 0; i < n; ++i) {
            const double d = S * (i + 0.5) / n;
            if (std::fabs(d - rim) < 1e-6) continue;  // the step onto the shank's underside
            const double expected = s.Height(d), got = clearance::surfaceAt(c, d);
            const double error = std::isfinite(expected) && std::isfinite(got) ? std::fabs(got - expected)
                                 : expected == got                              ? 0
                                                                                : kInfinity;
            ++compared;
            if (error > 1e-9 * scale) {
              ++off;
              if (error > worst) worst = error, at = d;
            }
          }
          CHECK_MESSAGE(off == 0, off << " radii off the tool's profile, by up to " << worst << " at " << at);
        }
    }
  CHECK(compared > 100000);
}

namespace {

// The tools of the finishing checks, all on a 6 mm shank.
struct Named {
  const char* name;
  Shape shape;
};

const Named kBoxTools[] = {
    {"V 90 degrees included, tip radius 0.5", {0.5, 0.5, 45, 10, 3}},
    {"V 90 degrees included, tip radius 0.5, 2 mm flutes", {0.5, 0.5, 45, 2, 3}},
    {"tapered ball 2 at 30 degrees", {1, 1, 30, 10, 3}},
    {"tapered bull, tip 3, corner 1, 30 degrees", {1.5, 1, 30, 10, 3}},
};

// Parallel, waterline, unified and pencil finishing with the tool over the
// model within the box; every feed move keeps within the tolerance.
void checkFinishing(const std::vector<Triangle>& model, const std::shared_ptr<tv::cl_geometry>& target,
                    const Box3& box, const Named& tool, double tolerance, double stepover, double stepdown) {
  CAPTURE(std::string(tool.name));
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  const auto cutter = tool.shape.Tool(false);
  auto parallel = std::make_shared<tvOpParallelFinish>();
  parallel->SetStepover(Dimension(1, stepover));
  auto waterline = std::make_shared<tvOpWaterline>();
  waterline->SetStepdown(Dimension(1, stepdown));
  auto unified = std::make_shared<tvOpFinish>();
  unified->SetStepover(Dimension(1, stepover));
  unified->SetStepdown(Dimension(1, stepdown));
  auto pencil = std::make_shared<tvOpPencil>();
  struct Op {
    const char* name;
    std::shared_ptr<CMachineOp3D> op;
    std::function<MoveList()> moves;
  };
  const Op ops[] = {{"parallel", parallel, [&] { return parallel->GetMoves(); }},
                    {"waterline", waterline, [&] { return waterline->GetMoves(); }},
                    {"unified", unified,
                     [&] {
                       MoveList all = unified->GetWaterline().GetMoves();
                       for (const MoveList* part :
                            {&unified->GetParallel().GetMoves(), &unified->GetPencil().GetMoves()})
                         all.insert(all.end(), part->begin(), part->end());
                       return all;
                     }},
                    {"pencil", pencil, [&] { return pencil->GetMoves(); }}};
  const Shape shape = tool.shape;
  clearance::DepthCheck check(model, shape.Solid(), [shape](double d) { return shape.Height(d); });
  for (const Op& o : ops) {
    CAPTURE(std::string(o.name));
    o.op->SetTool(cutter);
    o.op->SetTolerance(Dimension(1, tolerance));
    REQUIRE(o.op->Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                            std::make_shared<tv::progress>()));
    int checked = 0;
    std::string examples;
    const int deep = check.Deeper(o.moves(), tolerance, checked, examples);
    CHECK(checked > 10);
    CHECK_MESSAGE(deep == 0, deep << " of " << checked << " moves deeper than the tolerance:" << examples);
  }
}

std::vector<Triangle> readModel(const char* file, double scale) {
  std::vector<Triangle> model;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/" + file))
    model.push_back({f[0] * scale, f[1] * scale, f[2] * scale});
  return model;
}

}  // namespace

TEST_CASE("finishing with a rounded-tip tapered tool keeps out of a box") {
  constexpr double kTol = 0.01;
  const std::vector<Triangle> model = readModel("vtip_box.stl", 1.0);
  REQUIRE(model.size() == 12);
  const auto target = optest::makeTarget(model, kTol, 6.0);
  const Box3 box(Point(-4, -4, 0), Point(24, 24, 6));
  for (const Named& tool : kBoxTools) checkFinishing(model, target, box, tool, kTol, 0.5, 0.5);
}

// Roughing leaves its stock with the cutter grown by it: the grown flank may
// stand wider than the tool's offset near the flutes' top, never thinner.
TEST_CASE("roughing with a rounded-tip tapered tool leaves its stock on a box") {
  constexpr double kTol = 0.01, kStock = 0.3;
  const std::vector<Triangle> model = readModel("vtip_box.stl", 1.0);
  const auto target = optest::makeTarget(model, kTol, 6.0);
  const Box3 box(Point(-4, -4, 0), Point(24, 24, 6));
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  std::vector<Named> tools(std::begin(kBoxTools), std::end(kBoxTools));
  tools.push_back({"flat 1 under a shank of 3, 5 mm flutes", {0.5, 0, 0, 5, 1.5}});
  for (const Named& tool : tools)
    for (const bool conformal : {false, true}) {
      CAPTURE(std::string(tool.name));
      CAPTURE(conformal);
      tvOpRough rough;
      rough.SetTool(tool.shape.Tool(false));
      rough.SetTolerance(Dimension(1, kTol));
      rough.SetStepdown(Dimension(1, 1.5));
      rough.SetStepover(Dimension(1, 1.0));
      rough.SetStockToLeave(Dimension(1, kStock));
      rough.SetConformal(conformal);
      REQUIRE(rough.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                              std::make_shared<tv::progress>()));
      const Shape shape = tool.shape;
      clearance::DepthCheck check(model, shape.Solid(), [shape](double d) { return shape.Height(d); });
      int checked = 0;
      std::string examples;
      const int near = check.Deeper(rough.GetMoves(), kTol - kStock, checked, examples);
      CHECK(checked > 10);
      CHECK_MESSAGE(near == 0, near << " of " << checked << " moves nearer than the stock less the tolerance:"
                                    << examples);
    }
}

TEST_CASE("finishing with a rounded-tip tapered tool keeps out of mount_rush at 0.4 scale") {
  constexpr double kTol = 0.01;
  const std::vector<Triangle> model = readModel("mount_rush.stl", 0.4);
  REQUIRE(model.size() > 15000);
  const auto target = optest::makeTarget(model, kTol, 6.0);
  // A piece with steep and shallow ground, ridges and hollows.
  const Box3 box(Point(-6, -5, -11), Point(4, 3, 1));
  std::vector<Named> tools(std::begin(kBoxTools), std::end(kBoxTools));
  tools.push_back({"V 90 degrees included, tip radius 0.25", {0.25, 0.25, 45, 10, 3}});
  for (const Named& tool : tools) checkFinishing(model, target, box, tool, kTol, 0.6, 0.6);
}
