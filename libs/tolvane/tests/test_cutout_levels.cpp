// The cutout's levels follow the part's height, not the last bits of its
// single-precision coordinates: a box 9 mm high cut at 3 mm a step takes
// three levels wherever it stands.

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../camlib/tests/OpTestModels.h"
#include "OpenedPart.h"
#include "TestMeshes.h"
#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/progress.h"

namespace {

// The heights of the cutout's level passes: the distinct heights, to 0.1 mm,
// the tool feeds along at below the stock's top (a pass may follow the
// part's foot a few micrometres above its level).
std::set<long> cutoutLevels(CTolvaneDoc& doc, std::shared_ptr<CTool> tool, Dimension stepdown, bool ramp) {
  auto job = doc.GetJob();
  auto op = std::make_shared<tvOp2D>();
  op->SetTool(tool);
  op->SetStepdown(stepdown);
  op->SetRampEntry(ramp);
  REQUIRE(job->AddOperation(op));
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(doc.GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(), status));
  std::set<long> levels;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& from, const Point& to) {
    // Level stretches only; ramps slope.
    if (std::fabs(from.z - to.z) < 1e-9 && from.DistanceXY(to) > 1e-6 && to.z < -1e-6)
      levels.insert(std::lround(to.z * 10));
  };
  op->Output(&walker, nullptr);
  return levels;
}

}  // namespace

TEST_CASE("stepsToCover takes a whole number of steps for depths a hair above it") {
  struct Case {
    double depth, stepdown, steps;
  };
  const Case cases[] = {
      {9.0, 3.0, 3},           {9.00000038, 3.0, 3},   {9.0009, 3.0, 3},  // float noise, within 0.001 mm
      {9.0011, 3.0, 4},        {8.999, 3.0, 3},        {9.5, 3.0, 4},     // beyond the hair: one more
      {0.30000003, 0.1, 3},    {0.3002, 0.1, 4},                           // a fine step: a thousandth of it
      {7.62, 2.54, 3},         {7.6200004, 2.54, 3},   {7.6215, 2.54, 4},  // 0.3 in at 0.1 in a step
      {1e-4, 3.0, 1},          {0, 3.0, 0},            {-1, 3.0, 0},       // any depth above 0 takes a step
      {5.0, HUGE_VAL, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.depth);
    CAPTURE(c.stepdown);
    CHECK(stepsToCover(c.depth, c.stepdown) == c.steps);
  }
  // Equal passes: never deeper than the stepdown by more than a thousandth.
  const std::vector<double> heights = equalPassHeights("Pocket", 0.1, 0.1 - 9.00000038f, 3.0);
  REQUIRE(heights.size() == 3u);
  CHECK(heights.back() == 0.1 - 9.00000038f);
}

TEST_CASE("a cutout takes as many levels wherever its part stands") {
  // The shared boxes: at z = 0 and at z = 0.1, where the height reads
  // 9.00000038 in single precision.
  for (const char* name : {"box9_z0.stl", "box9_z01.stl"}) {
    CAPTURE(std::string(name));
    auto doc = openedpart::fromStl(std::string(TV_MODELS_DIR) + "/" + name);
    CHECK(cutoutLevels(*doc, makeEndMillMM(1, 3.0, 12, 3.0, 40, 2), Dimension::FromMM(3), false).size() == 3u);
  }

  // Boxes built at other heights, with every cutter shape, a stepdown in mm
  // and one in inches, with plunges and ramps.
  struct Cutter {
    const char* name;
    std::shared_ptr<CTool> (*make)();
  };
  const Cutter cutters[] = {
      {"flat", [] { return makeEndMillMM(1, 3.0, 12, 3.0, 40, 2); }},
      {"ball", [] { return makeBallMillMM(1, 3.0, 12, 3.0, 40, 2); }},
      {"bull", [] {
         auto tool = makeEndMillMM(1, 6.0, 20, 6.0, 50, 2);
         tool->SetCornerRadius(1.0);
         return tool;
       }},
      {"V", [] {
         auto tool = makeEndMillMM(1, 0.025, 12, 6.0, 40, 2);
         tool->SetTaperAngle(30);
         return tool;
       }},
      {"tapered ball", [] {
         auto tool = makeBallMillMM(1, 1.0, 12, 6.0, 40, 2);
         tool->SetTaperAngle(10);
         return tool;
       }},
  };
  struct Stack {
    double height;
    Dimension stepdown;
    size_t levels;
  };
  const Stack stacks[] = {
      {9.0, Dimension::FromMM(3), 3},
      {7.62, Dimension(0, 0.1), 3},  // 0.3 in at 0.1 in a step
      {9.003, Dimension::FromMM(3), 4},  // really deeper than three steps
  };
  for (const Cutter& c : cutters)
    for (const Stack& s : stacks)
      for (double base : {0.1, 12.7, -7.3, 301.3})
        for (bool ramp : {false, true}) {
          CAPTURE(std::string(c.name));
          CAPTURE(s.height);
          CAPTURE(base);
          CAPTURE(ramp);
          // Corners in single precision, as a part file gives them.
          const Point lo(0, 0, static_cast<float>(base));
          const Point hi(20, 20, static_cast<float>(base + s.height));
          auto doc = openedpart::fromFaces(testmeshes::boxFaces(lo, hi));
          CHECK(cutoutLevels(*doc, c.make(), s.stepdown, ramp).size() == s.levels);
        }
}
