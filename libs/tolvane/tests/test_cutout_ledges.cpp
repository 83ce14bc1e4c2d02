// A cutout cuts round a box whatever rests on the box's top edge. A cutter
// with short flutes under a wider shank leaves a second ring of bends where
// the shank's underside rests on the top edge; when that ring lies within
// the trace distance of the ring at the box's foot, the tracer may carry one
// path from the foot up onto the ledge, and such a path must not cost the
// foot its outline.

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/OpTestModels.h"
#include "OpenedPart.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/cl.h"
#include "camlib/tvOp2D.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/progress.h"

namespace {

// What the deepest level of a cutout does: its feed moves' XY bounds and the
// turns they make round the middle of those bounds.
struct DeepestLevel {
  Box3 bounds;
  double turns = 0;
  int moves = 0;
};

DeepestLevel deepestLevel(tvOp2D& op) {
  double lowest = 1e300;
  optest::SegmentWalker low;
  low.onFeed = [&](const Point&, const Point& to) { lowest = std::min(lowest, to.z); };
  low.Walk(op.GetMoves());
  DeepestLevel level;
  std::vector<std::pair<Point, Point>> steps;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& from, const Point& to) {
    if (std::fabs(from.z - lowest) > 1e-3 || std::fabs(to.z - lowest) > 1e-3) return;
    if (from.DistanceXY(to) < 1e-9) return;
    steps.emplace_back(from, to);
    level.bounds.Extend(from);
    level.bounds.Extend(to);
    ++level.moves;
  };
  walker.Walk(op.GetMoves());
  const Point mid = (level.bounds.min + level.bounds.max) * 0.5;
  double angle = 0;
  for (const auto& [a, b] : steps) {
    double d = std::atan2(b.y - mid.y, b.x - mid.x) - std::atan2(a.y - mid.y, a.x - mid.x);
    if (d > M_PI) d -= 2 * M_PI;
    if (d < -M_PI) d += 2 * M_PI;
    angle += d;
  }
  level.turns = angle / (2 * M_PI);
  return level;
}

struct Cutter {
  std::string name;
  std::function<std::shared_ptr<CTool>()> make;
};

// A cutter of the given shape with flutes shorter than the box is high, under
// a shank 0.4 mm wider than the top of its flutes all round: a ledge ring
// narrower than the trace distance at coarse tolerances.
std::shared_ptr<CTool> shortFluted(bool inch, bool ball, double diameterMM, double cornerMM, double taper,
                                   double flutesMM) {
  const double k = inch ? 1 / 25.4 : 1.0;
  auto tool = ball ? (inch ? makeBallMill(1, diameterMM * k, flutesMM * k, 10 * k, 40 * k, 2)
                           : makeBallMillMM(1, diameterMM, flutesMM, 10, 40, 2))
                   : (inch ? makeEndMill(1, diameterMM * k, flutesMM * k, 10 * k, 40 * k, 2)
                           : makeEndMillMM(1, diameterMM, flutesMM, 10, 40, 2));
  if (cornerMM > 0) tool->SetCornerRadius(cornerMM * k);
  if (taper > 0) tool->SetTaperAngle(taper);
  // Narrow the shank to the top of the flutes plus the ring.
  tool->SetShaftDiameter(diameterMM * k);
  const double top = tool->MakeCutter(1, 0.0).GetTopRadius();
  tool->SetShaftDiameter((2 * top + 0.8) * k);
  return tool;
}

// The cutout of a shared box with the given tool, margin and tolerance.
std::shared_ptr<tvOp2D> cutBox(const char* model, const std::shared_ptr<CTool>& tool, double margin,
                               double tolerance) {
  auto doc = openedpart::fromStl(std::string(TV_MODELS_DIR) + "/" + model);
  auto job = doc->GetJob();
  job->SetMachineMargin(margin);
  auto op = std::make_shared<tvOp2D>();
  op->SetTool(tool);
  op->SetStepdown(Dimension::FromMM(3));
  REQUIRE(job->AddOperation(op));
  job->SetTolerance(tolerance);
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                      status));
  return op;
}

void checkCutRound(tvOp2D& op, double width) {
  const DeepestLevel level = deepestLevel(op);
  CHECK(level.moves > 4);
  if (level.moves <= 4) return;
  // Round the whole box, once or more.
  CHECK(level.bounds.max.x - level.bounds.min.x > width);
  CHECK(level.bounds.max.y - level.bounds.min.y > width);
  CHECK(std::fabs(level.turns) > 0.99);
}

}  // namespace

TEST_CASE("a cutout with a short-fluted V cuts round the box at every tolerance") {
  // A 30 degree V of 3.175 mm with a 0.2 mm tip and 4 mm of flutes on the
  // 9 mm box; the margin of 4 mm is where a path from the foot onto the
  // shank's ledge first cost the box its outline (at 0.045 and 0.05).
  struct Run {
    double flutes, margin;
    std::vector<double> tolerances;
  };
  std::vector<double> every;
  for (int i = 2; i <= 20; ++i) every.push_back(0.005 * i);
  const Run runs[] = {
      {4.0, 4.0, every},
      {4.0, 8.0, {0.035, 0.055, 0.06}},  // where the default margin lost it
      {3.5, 4.0, {0.045, 0.05}},
      {4.5, 4.0, {0.045, 0.05}},
  };
  for (const Run& run : runs)
    for (double tolerance : run.tolerances) {
      CAPTURE(run.flutes);
      CAPTURE(run.margin);
      CAPTURE(tolerance);
      auto tool = makeEndMillMM(1, 0.2, run.flutes, 3.175, 40, 2);
      tool->SetTaperAngle(15);
      auto op = cutBox("box9_z0.stl", tool, run.margin, tolerance);
      CHECK(op->GetWarnings().empty());
      checkCutRound(*op, 20);
    }
}

TEST_CASE("a cutout cuts round the box with every short-fluted cutter shape, in mm and inches") {
  struct Shape {
    const char* name;
    bool ball;
    double diameter, corner, taper;
  };
  const Shape shapes[] = {
      {"flat", false, 3.0, 0, 0},        {"ball", true, 3.0, 0, 0},       {"bull", false, 4.0, 1.0, 0},
      {"V", false, 0.2, 0, 15},          {"tapered ball", true, 1.0, 0, 5}, {"V with a wide tip", false, 1.0, 0, 30},
  };
  for (const Shape& s : shapes)
    for (bool inch : {false, true})
      for (double tolerance : {0.01, 0.05}) {
        // The box at z = 0 in millimetres, at z = 0.1 in inches.
        const char* model = inch ? "box9_z01.stl" : "box9_z0.stl";
        CAPTURE(std::string(s.name));
        CAPTURE(inch);
        CAPTURE(std::string(model));
        CAPTURE(tolerance);
        auto op = cutBox(model, shortFluted(inch, s.ball, s.diameter, s.corner, s.taper, 4.0), 4.0, tolerance);
        checkCutRound(*op, 20);
      }
}
