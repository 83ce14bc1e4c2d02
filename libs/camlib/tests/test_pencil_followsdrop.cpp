// Pencil passes over real reliefs (mount_rush and a noisy scan) follow the
// cutter's own drop between the points of their traced bends: the drop is
// taken every 0.01 mm along every cutting move, and the pass stands nowhere
// above it by more than the tolerance and the simplification's share of it,
// for every cutter shape, in millimetres and in inches; so does the pencil
// part of unified finishing. Link moves, lifted over the part, cut nothing
// and are left out.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BinaryStlFixture.h"
#include "DropFollowCheck.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpPencil.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

using dropcheck::above_drop_t;
using dropcheck::aboveDrop;
using dropcheck::describe;
using dropcheck::modelFile;

// Windows of mount_rush (its steepest flanks and the crests between them) and
// of a noisy scan, every cutter shape, at a tolerance of 0.025 mm: the pencil
// operation in one unit and unified finishing (waterline and pencil) in the
// other, taken in turn, its pencil part held alike.
TEST_CASE("pencil passes follow every cutter's own drop between their traced bends over mount_rush and a noisy "
          "scan, in the pencil operation and in unified finishing") {
  struct relief_t {
    const char* file;
    double x0, y0, x1, y1;
  };
  const relief_t reliefs[] = {{"mount_rush.stl", -14, 2, 6, 17}, {"scan_patch_noisy.stl", 55, 10, 70, 25}};
  const double tol = 0.025;
  const double bound = (1 + getPathSimplifyFraction()) * tol;
  for (const relief_t& relief : reliefs) {
    const polygon_geometry model = modelFile(relief.file);
    const Box3 box = model.GetBoundingBox(false);
    REQUIRE(box.IsValid());
    const Box3 part(Point(std::max(box.min.x, relief.x0), std::max(box.min.y, relief.y0), box.min.z),
                    Point(std::min(box.max.x, relief.x1), std::min(box.max.y, relief.y1), box.max.z));
    MachineRegion region = finishtest::rectangleRegion(part.min.x, part.min.y, part.max.x, part.max.y);
    bool pencilInInches = false;
    for (const auto& [name, shape] : toolshape::kEveryShape) {
      pencilInInches = !pencilInInches;
      const auto tool = shape.Tool(false);
      const drop_cutter cutter = tool->MakeCutter(1, 0.0);
      const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                       cutter.StepoverForScallop(tol) / 3, tol,
                                                       std::make_shared<tv::progress>());
      REQUIRE(static_cast<bool>(set));
      for (const bool unified : {false, true}) {
        const bool inch = unified != pencilInInches;
        const int units = inch ? 0 : 1;
        const double f = inch ? 1 / 25.4 : 1.0;
        CAPTURE(std::string(relief.file));
        CAPTURE(std::string(name));
        CAPTURE(unified);
        CAPTURE(inch);
        tvOpPencil pencil;
        tvOpFinish composite;
        const MoveList* moves = nullptr;
        if (!unified) {
          pencil.SetTool(shape.Tool(inch));
          pencil.SetTolerance(Dimension(units, tol * f));
          REQUIRE(pencil.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                   std::make_shared<tv::progress>()));
          moves = &pencil.GetMoves();
        } else {
          // Waterline and pencil only: the parallel passes are held elsewhere.
          composite.SetFinishType(1);
          composite.SetTool(shape.Tool(inch));
          composite.SetTolerance(Dimension(units, tol * f));
          composite.SetStepover(Dimension(units, 0.5 * f));
          composite.SetStepdown(Dimension(units, 0.5 * f));
          REQUIRE(composite.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                      std::make_shared<tv::progress>()));
          moves = &composite.GetPencil().GetMoves();
        }
        // Links, lifted over the part, are set apart; every cutting move is
        // measured along and square to the drop.
        std::vector<std::pair<Point, Point>> links;
        const above_drop_t r = aboveDrop(*moves, *set, cutter, part, box.min.z, bound, true, &links);
        CHECK(r.moves > 20);
        CHECK_MESSAGE(r.over == 0, describe(r));
      }
    }
  }
}

// The cutout round the whole of mount_rush, whose lower edge ends in a sheer
// drop: where the outline climbs there, the move that goes over the model
// rose straight up to its highest at its start, 0.2 to 0.4 mm above the
// cutter's own drop at that place, and ran across from there down into the
// drop.
TEST_CASE("a cutout round mount_rush follows the cutter's own drop where it climbs over the model at its edge") {
  struct row_t {
    int shape;
    double tol;
  };
  const row_t rows[] = {{0, 0.01}, {3, 0.01}};  // ball 6, V 60 degrees included
  const polygon_geometry model = modelFile("mount_rush.stl");
  const Box3 box = model.GetBoundingBox(false);
  REQUIRE(box.IsValid());
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  for (const row_t& r : rows) {
    const auto& named = toolshape::kEveryShape[r.shape];
    CAPTURE(std::string(named.name));
    CAPTURE(r.tol);
    const drop_cutter cutter = named.shape.Tool(false)->MakeCutter(1, 0.0);
    const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                     cutter.StepoverForScallop(r.tol) / 3, r.tol,
                                                     std::make_shared<tv::progress>());
    REQUIRE(static_cast<bool>(set));
    tvOpPencil cutout;
    cutout.SetTool(named.shape.Tool(false));
    cutout.SetTolerance(Dimension(1, r.tol));
    cutout.SetCutoutOnly(true);
    REQUIRE(cutout.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                             std::make_shared<tv::progress>()));
    std::vector<std::pair<Point, Point>> links;
    const above_drop_t above = aboveDrop(cutout.GetMoves(), *set, cutter, box, box.min.z,
                                         (1 + getPathSimplifyFraction()) * r.tol, true, &links);
    CHECK(above.moves > 20);
    CHECK_MESSAGE(above.over == 0, describe(above));
  }
}
