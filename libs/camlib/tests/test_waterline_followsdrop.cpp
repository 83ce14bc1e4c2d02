// Waterline contours over real reliefs follow the cutter's own drop between
// the points traced on them: the drop is taken every 0.01 mm along every
// cutting move, and the contour stands nowhere above it by more than the
// tolerance and the simplification's share of it. The cases are those where
// a chord between two traced points bridged a notch of the offset narrower
// than the places it was weighed at: between the needles of a spiky relief,
// and in the noise of a scan at a fine tolerance; and points traced at the
// foot of a cliff of the drop (where the ball leaves the steep walls of a
// relief at a fine tolerance), a hair from the wall across but far below the
// level, which no look at the drop a step apart tells from standing off; and
// chords between such points, which pass the cliff's foot a hair from the
// wall (the check finds the wall between its samples on the drop itself).

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DropFollowCheck.h"
#include "FinishingFixtures.h"
#include "ProjectionTargets.h"
#include "ToolShape.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

TEST_CASE("waterline contours follow the cutter's own drop between their traced points, across notches of the "
          "offset narrower than the net") {
  struct case_t {
    const char* file;
    double x0, y0, x1, y1;
    double tolerance;  // mm
    bool inch;
    const char* shape;
  };
  const case_t cases[] = {
      {"spiky3.stl", 0, 0, 20, 20, 0.05, false, "ball 6"},
      {"spiky3.stl", 0, 0, 20, 20, 0.05, true, "V 60 degrees included, tip radius 0.3"},
      {"scan_patch_noisy.stl", 55, 10, 70, 25, 0.01, true, "V 30 degrees included, 0.2 flat tip"},
      {"scan_patch_noisy.stl", 55, 10, 70, 25, 0.01, false, "tapered ball 1, 5 degrees"},
      {"mount_rush.stl", -6, 13, 0, 17, 0.005, false, "ball 6"},
      {"mount_rush.stl", -8, 14.5, -5, 17.5, 0.005, false, "ball 6"},
  };
  for (const case_t& c : cases) {
    const auto named = std::find_if(std::begin(toolshape::kEveryShape), std::end(toolshape::kEveryShape),
                                     [&](const toolshape::NamedShape& s) { return std::string(s.name) == c.shape; });
    REQUIRE(named != std::end(toolshape::kEveryShape));
    CAPTURE(std::string(c.file));
    CAPTURE(std::string(c.shape));
    CAPTURE(c.tolerance);
    CAPTURE(c.inch);
    const polygon_geometry model = dropcheck::modelFile(c.file);
    const Box3 box = model.GetBoundingBox(false);
    REQUIRE(box.IsValid());
    const Box3 part(Point(std::max(box.min.x, c.x0), std::max(box.min.y, c.y0), box.min.z),
                    Point(std::min(box.max.x, c.x1), std::min(box.max.y, c.y1), box.max.z));
    MachineRegion region = finishtest::rectangleRegion(part.min.x, part.min.y, part.max.x, part.max.y);
    const drop_cutter cutter = named->shape.Tool(false)->MakeCutter(1, 0.0);
    const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                     cutter.StepoverForScallop(c.tolerance) / 3, c.tolerance,
                                                     std::make_shared<tv::progress>());
    REQUIRE(static_cast<bool>(set));
    const int units = c.inch ? 0 : 1;
    const double f = c.inch ? 1 / 25.4 : 1.0;
    tvOpWaterline op;
    op.SetTool(named->shape.Tool(c.inch));
    op.SetTolerance(Dimension(units, c.tolerance * f));
    op.SetStepdown(Dimension(units, 0.5 * f));
    REQUIRE(op.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                         std::make_shared<tv::progress>()));
    // Links, lifted over the part, are set apart; every cutting move is
    // measured along and square to the drop.
    std::vector<std::pair<Point, Point>> links;
    const double bound = (1 + getPathSimplifyFraction()) * c.tolerance;
    const dropcheck::above_drop_t r = dropcheck::aboveDrop(op.GetMoves(), *set, cutter, part, box.min.z, bound,
                                                           true, &links);
    CHECK(r.moves > 100);
    CHECK_MESSAGE(r.over == 0, dropcheck::describe(r));
  }
}

TEST_CASE("the drop check measures a move at the foot of a cliff of the drop to the wall, not to its samples") {
  // A move along x at the level 0; the drop lies 1 below it up to a wall
  // along y = wall and 0.5 above it beyond: a cliff the samples across the
  // move, 0.01 apart, straddle. The move stands off the drop by the way to
  // the wall, whatever the samples' straight stretch across the cliff says.
  struct case_t {
    double wall, tolerance;
    int over;
  };
  const case_t cases[] = {{0.0004, 0.005, 0}, {0.0004, 0.025, 0}, {0.008, 0.005, 1}, {0.0095, 0.005, 1}};
  const drop_cutter cutter = toolshape::kEveryShape[0].shape.Tool(false)->MakeCutter(1, 0.0);
  MoveList moves{std::make_shared<CRapidMove>(Pointf(0, 0, 0)), std::make_shared<CMultiLinearMove>(Pointf(1, 0, 0))};
  for (const case_t& c : cases) {
    CAPTURE(c.wall);
    CAPTURE(c.tolerance);
    const double wall = c.wall;
    const projtest::FunctionTarget cliff([wall](double, double y) { return y < wall ? -1.0 : 0.5; });
    const double bound = (1 + getPathSimplifyFraction()) * c.tolerance;
    const dropcheck::above_drop_t r =
        dropcheck::aboveDrop(moves, cliff, cutter, Box3(Point(-1, -1, -5), Point(2, 1, 5)), -5, bound, true);
    CHECK(r.moves == 1);
    CHECK(r.over == c.over);
    CHECK(std::fabs(r.highest - c.wall) < 2e-5);
  }
}
