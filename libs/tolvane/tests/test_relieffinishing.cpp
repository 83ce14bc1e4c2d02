// Finishing a relief keeps the cutter on the relief's own surface, the two
// triangles per square of four cells that its triangle export writes: feed
// moves checked against those triangles lie no deeper than the tolerance,
// whatever the cutter's shape.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/FinishingFixtures.h"
#include "ReliefSurfaceCheck.h"
#include "ReliefTestUtil.h"
#include "camlib/CAMGeometry.h"
#include "camlib/MachineRegion.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/progress.h"

namespace {

constexpr double kTolerance = 0.025;
constexpr double kDiameter = 3.175;

// The set as the setup calculation builds it for a setup of this one tool:
// reach and sampling step from the tool, the tool's cutter.
std::shared_ptr<tv::cl_geometry> setupSet(tvReliefModel& relief, const CTool& tool) {
  const drop_cutter cutter = tool.MakeCutter(1, 0.0);
  const double reach = std::max(tool.GetShaftDiameterMM(), tool.GetDiameterMM());
  return relief.GetCAMGeometry()->BuildCLGeometryForCutters(
      {cutter}, reach, cutter.StepoverForScallop(kTolerance) / 3, kTolerance,
      std::make_shared<tv::progress>());
}

// Height of a ramp rising at `degrees` along (ax, ay) through the relief's
// middle, level 0 below and 3 above.
std::function<double(int, int)> ramp(double degrees, double ax, double ay, int size, double cell) {
  const double slope = std::tan(degrees * 3.14159265358979323846 / 180) / std::hypot(ax, ay);
  return [=](int x, int y) {
    const double along = (ax * (x - size / 2) + ay * (y - size / 2)) * cell * slope;
    return std::clamp(along + 1.5, 0.0, 3.0);
  };
}

std::shared_ptr<CTool> bullNose() {
  auto tool = makeEndMillMM(3, kDiameter, 12, kDiameter, 50, 2);
  tool->SetCornerRadiusMM(0.5);
  return tool;
}

}  // namespace

TEST_CASE("relief finishing stays on the relief's triangles with every cutter shape") {
  const struct {
    const char* name;
    int size;  // cells a side: 300 and more enter the drop-cutter set as vertices
    double cell;
    std::function<double(int, int)> height;
  } reliefs[] = {
      {"a step across the rows, large relief", 300, 0.1, [](int x, int) { return x >= 150 ? 3.0 : 0.0; }},
      {"an oblique step, large relief", 300, 0.1, [](int x, int y) { return 2 * x - y >= 150 ? 3.0 : 0.0; }},
      {"a diagonal step, large relief", 300, 0.1, [](int x, int y) { return x - y >= 0 ? 3.0 : 0.0; }},
      {"a 45 degree ramp across the rows, large relief", 300, 0.1, ramp(45, 1, 0, 300, 0.1)},
      {"an oblique 45 degree ramp, large relief", 300, 0.1, ramp(45, 2, -1, 300, 0.1)},
      {"a 30 degree ramp across the rows, large relief", 300, 0.1, ramp(30, 1, 0, 300, 0.1)},
      {"a diagonal 30 degree ramp, large relief", 300, 0.1, ramp(30, 1, 1, 300, 0.1)},
      {"a diagonal step, small relief", 60, 0.25, [](int x, int y) { return x - y >= 0 ? 3.0 : 0.0; }},
      {"a ridge along the diagonals, small relief", 30, 1.0, [](int x, int y) { return x == y ? 2.0 : 0.0; }},
  };
  const struct {
    const char* name;
    std::shared_ptr<CTool> tool;
  } tools[] = {
      {"ball", makeBallMillMM(1, kDiameter, 12, kDiameter, 50, 2)},
      {"flat end mill", makeEndMillMM(2, kDiameter, 12, kDiameter, 50, 2)},
      {"bull nose, 0.5 mm corner", bullNose()},
      {"V, 60 degrees", makeToolFromDescription(kDiameter, 30, 4, 0, 12000)},
  };
  // The checks below stand on the triangles the export writes.
  {
    const auto relief = relief_test::makeRelief(4, 3, 0.5, 0.25, Point(1, 2, 0),
                                                [](int x, int y) { return x * x + 3 * y; });
    relief_test::TempDir dir;
    std::vector<relief_test::StlTriangle> exported;
    REQUIRE(relief->SaveSurface(dir.file("surface.stl")));
    REQUIRE(relief_test::readStl(dir.file("surface.stl"), exported));
    CHECK(relief_test::ReliefSurface(*relief).Triangles() == relief_test::stlCorners(exported));
  }
  for (const auto& r : reliefs) {
    CAPTURE(std::string(r.name));
    const auto relief = relief_test::makeRelief(r.size, r.size, r.cell, r.cell, Point(), r.height);
    const relief_test::ReliefSurface surface(*relief);
    const double middle = r.size * r.cell / 2;
    const Box3 box(Point(-2, -2, -1), Point(r.size * r.cell + 2, r.size * r.cell + 2, 3));
    MachineRegion region = finishtest::rectangleRegion(middle - 2.5, middle - 2.5, middle + 2.5, middle + 2.5);
    for (const auto& t : tools) {
      CAPTURE(std::string(t.name));
      const auto target = setupSet(*relief, *t.tool);
      REQUIRE(target);
      tvOpParallelFinish op;
      op.SetTool(t.tool);
      op.SetTolerance(Dimension(1, kTolerance));
      op.SetStepover(Dimension(1, 0.2 * kDiameter));
      op.SetDirection(2);
      REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(),
                           std::make_shared<tv::progress>()));
      const relief_test::GougeReport report = relief_test::checkFeedMoves(
          surface, t.tool->MakeCutter(1, 0.0), op.GetMoves(), 0.05, box.min.z, kTolerance);
      CHECK(report.samples > 500);
      CAPTURE(report.deepest);
      CHECK(report.beyond == 0);
      CHECK(report.deepest <= kTolerance);
    }
  }
}
