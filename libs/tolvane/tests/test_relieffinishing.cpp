// Finishing a relief keeps the cutter on the relief's own surface, the two
// triangles per square of four cells that its triangle export writes: feed
// moves checked against those triangles lie no deeper than the tolerance.
#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "../../camlib/tests/FinishingFixtures.h"
#include "ReliefSurfaceCheck.h"
#include "ReliefTestUtil.h"
#include "camlib/MachineRegion.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/progress.h"

TEST_CASE("relief finishing stays on the relief's triangles across a steep step") {
  constexpr double kTolerance = 0.025;
  constexpr double kBall = 3.175;
  const struct {
    const char* name;
    int size;  // cells a side: 300 and more enter the drop-cutter set as vertices
    double cell;
    std::function<double(int, int)> height;
  } cases[] = {
      {"a step across the rows, large relief", 300, 0.1, [](int x, int) { return x >= 150 ? 3.0 : 0.0; }},
      {"an oblique step, large relief", 300, 0.1, [](int x, int y) { return 2 * x - y >= 150 ? 3.0 : 0.0; }},
      {"a diagonal step, large relief", 300, 0.1, [](int x, int y) { return x - y >= 0 ? 3.0 : 0.0; }},
      {"a diagonal step, small relief", 60, 0.25, [](int x, int y) { return x - y >= 0 ? 3.0 : 0.0; }},
      {"a ridge along the diagonals, small relief", 30, 1.0, [](int x, int y) { return x == y ? 2.0 : 0.0; }},
  };
  const auto tool = makeBallMillMM(1, kBall, 12, kBall, 50, 2);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  for (const auto& c : cases) {
    CAPTURE(std::string(c.name));
    const auto relief = relief_test::makeRelief(c.size, c.size, c.cell, c.cell, Point(), c.height);
    // The set as the setup calculation builds it for this tool and tolerance.
    const auto target = relief->BuildCLGeometry(kBall, cutter.StepoverForScallop(kTolerance) / 3,
                                                kTolerance, std::make_shared<tv::progress>());
    REQUIRE(target);
    const double middle = c.size * c.cell / 2;
    const Box3 box(Point(-2, -2, -1), Point(c.size * c.cell + 2, c.size * c.cell + 2, 3));
    MachineRegion region = finishtest::rectangleRegion(middle - 2.5, middle - 2.5, middle + 2.5, middle + 2.5);
    tvOpParallelFinish op;
    op.SetTool(tool);
    op.SetTolerance(Dimension(1, kTolerance));
    op.SetStepover(Dimension(1, 0.2 * kBall));
    op.SetDirection(2);
    REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(),
                         std::make_shared<tv::progress>()));
    const relief_test::ReliefSurface surface(*relief);
    const relief_test::GougeReport report =
        relief_test::checkFeedMoves(surface, cutter, op.GetMoves(), 0.05, box.min.z, kTolerance);
    CHECK(report.samples > 500);
    CAPTURE(report.deepest);
    CHECK(report.beyond == 0);
    CHECK(report.deepest <= kTolerance);
  }
}
