// Parallel finishing over real reliefs (mount_rush and a noisy scan) follows
// the cutter's own drop: the drop is taken every 0.01 mm along every feed
// move, and the path stands nowhere above it by more than the tolerance and
// the simplification's share of it, for every cutter shape, in millimetres
// and in inches, with passes along X and along Y. So does unified finishing,
// in its waterline, parallel and pencil parts; the links between its contours
// and passes, lifted over the part, are link moves and never go into it.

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
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

using dropcheck::above_drop_t;
using dropcheck::aboveDrop;
using dropcheck::describe;
using dropcheck::modelFile;

// How deep the link segments go under the cutter's own drop, at worst, and
// where; the drop is taken every 0.01 mm along each within `inside`.
struct below_drop_t {
  double deepest = 0;
  Point where;
};

below_drop_t belowDrop(const std::vector<std::pair<Point, Point>>& segments, const cam::DropCutterTarget& set,
                       const drop_cutter& cutter, const Box3& inside, double floorZ) {
  std::vector<below_drop_t> each(segments.size());
  parallelFor(static_cast<int>(segments.size()), [&](int b, int e) {
    for (int k = b; k < e; ++k) {
      const auto& [a, c] = segments[static_cast<size_t>(k)];
      const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(c) / 0.01)));
      for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        const Point q = a + (c - a) * u;
        if (q.x < inside.min.x || q.x > inside.max.x || q.y < inside.min.y || q.y > inside.max.y) continue;
        tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(floorZ));
        set.DropCutter(p, cutter, 0);
        // A plunge or a lift goes no deeper than its lower end.
        const double depth = p.z - (n == 1 && a.DistanceXY(c) < 1e-9 ? std::min(a.z, c.z) : q.z);
        below_drop_t& r = each[static_cast<size_t>(k)];
        if (depth > r.deepest) r.deepest = depth, r.where = q;
      }
    }
  });
  below_drop_t worst;
  for (const below_drop_t& r : each)
    if (r.deepest > worst.deepest) worst = r;
  return worst;
}

// Parallel finishing of `model` over `part` with `tool` in its units (0
// inches, 1 mm), at tolerance `tol` and stepover `stepover` (both mm), passes
// along `direction`: how far its moves stand above the cutter's own drop.
above_drop_t parallelAboveDrop(const polygon_geometry& model, const std::shared_ptr<CTool>& tool, int units,
                               double tol, double stepover, int direction, const Box3& part) {
  const double f = units == 0 ? 1 / 25.4 : 1.0;
  const Box3 box = model.GetBoundingBox(false);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                   cutter.StepoverForScallop(tol) / 3, tol,
                                                   std::make_shared<tv::progress>());
  REQUIRE(static_cast<bool>(set));
  MachineRegion region = finishtest::rectangleRegion(part.min.x, part.min.y, part.max.x, part.max.y);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(units, tol * f));
  op.SetStepover(Dimension(units, stepover * f));
  op.SetDirection(direction);
  REQUIRE(op.Calculate(set, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
  return aboveDrop(op.GetMoves(), *set, cutter, part, box.min.z, (1 + getPathSimplifyFraction()) * tol);
}

}  // namespace

TEST_CASE("parallel finishing of mount_rush with a 3 mm ball follows the ball's drop down a steep flank") {
  const polygon_geometry model = modelFile("mount_rush.stl");
  REQUIRE(model.GetBoundingBox(false).IsValid());
  const above_drop_t r =
      parallelAboveDrop(model, finishtest::ballMM(3.0), 1, 0.025, 0.5, 1, model.GetBoundingBox(false));
  CHECK(r.moves > 1000);
  CHECK_MESSAGE(r.over == 0, describe(r));
}

namespace {

// What is checked over the reliefs: parallel finishing, or unified finishing.
enum class finishing_t { parallel, unified };

// Finishes a window of mount_rush (its steepest flanks and the crests between
// them) and of a noisy scan with `kind`, for every cutter shape, in
// millimetres (passes along Y) and inches (passes along X), and checks every
// feed move of every part of the finishing against the cutter's own drop. In
// unified finishing the link moves (lifted over the part between contours and
// passes) are set apart: they must not go into the part; every other move is
// held to the drop.
void followsEveryDrop(finishing_t kind) {
  struct relief_t {
    const char* file;
    // The part of it finished, and the passes' stepover, in millimetres.
    double x0, y0, x1, y1, stepover;
  };
  const relief_t reliefs[] = {{"mount_rush.stl", -14, 2, 6, 17, 0.5}, {"scan_patch_noisy.stl", 55, 10, 70, 25, 0.5}};
  const double tol = 0.025;
  const bool unified = kind != finishing_t::parallel;
  for (const relief_t& relief : reliefs) {
    const polygon_geometry model = modelFile(relief.file);
    Box3 box = model.GetBoundingBox(false);
    REQUIRE(box.IsValid());
    const std::string file = relief.file;
    CAPTURE(file);
    const Box3 part(Point(std::max(box.min.x, relief.x0), std::max(box.min.y, relief.y0), box.min.z),
                    Point(std::min(box.max.x, relief.x1), std::min(box.max.y, relief.y1), box.max.z));
    size_t linkSegments = 0;
    for (const auto& [name, shape] : toolshape::kEveryShape)
      for (const bool inch : {false, true}) {
        const std::string cutterName = name;
        CAPTURE(cutterName);
        CAPTURE(inch);
        const int units = inch ? 0 : 1;
        const double f = inch ? 1 / 25.4 : 1.0;
        const auto tool = shape.Tool(inch);
        const drop_cutter cutter = tool->MakeCutter(1, 0.0);
        const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                         cutter.StepoverForScallop(tol) / 3, tol,
                                                         std::make_shared<tv::progress>());
        REQUIRE(static_cast<bool>(set));
        const int direction = inch ? 0 : 1;
        CAPTURE(direction);
        MachineRegion region = finishtest::rectangleRegion(part.min.x, part.min.y, part.max.x, part.max.y);
        // Each part of the finishing and its moves.
        std::vector<std::pair<std::string, const MoveList*>> parts;
        tvOpParallelFinish parallel;
        tvOpFinish composite;
        if (!unified) {
          parallel.SetTool(tool);
          parallel.SetTolerance(Dimension(units, tol * f));
          parallel.SetStepover(Dimension(units, relief.stepover * f));
          parallel.SetDirection(direction);
          REQUIRE(parallel.Calculate(set, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
          parts = {{"parallel", &parallel.GetMoves()}};
        } else {
          composite.SetTool(tool);
          composite.SetTolerance(Dimension(units, tol * f));
          composite.SetStepover(Dimension(units, relief.stepover * f));
          composite.SetStepdown(Dimension(units, relief.stepover * f));
          composite.SetDirection(direction);
          REQUIRE(composite.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                      std::make_shared<tv::progress>()));
          parts = {{"waterline", &composite.GetWaterline().GetMoves()},
                   {"parallel", &composite.GetParallel().GetMoves()},
                   {"pencil", &composite.GetPencil().GetMoves()}};
        }
        const double bound = (1 + getPathSimplifyFraction()) * tol;
        int moves = 0;
        for (const auto& [partName, partMoves] : parts) {
          CAPTURE(partName);
          std::vector<std::pair<Point, Point>> links;
          const above_drop_t r =
              aboveDrop(*partMoves, *set, cutter, part, box.min.z, bound, unified, unified ? &links : nullptr);
          moves += r.moves;
          CHECK_MESSAGE(r.over == 0, describe(r));
          const below_drop_t under = belowDrop(links, *set, cutter, part, box.min.z);
          CAPTURE(under.where);
          CHECK(under.deepest <= bound);
          linkSegments += links.size();
        }
        CHECK(moves > 20);
      }
    if (unified) CHECK(linkSegments > 0);
  }
}

}  // namespace

TEST_CASE("parallel finishing follows every cutter's own drop over mount_rush and a noisy scan, passes either way, "
          "in millimetres and inches") {
  followsEveryDrop(finishing_t::parallel);
}

TEST_CASE("unified finishing follows every cutter's own drop over mount_rush and a noisy scan, in its waterline, "
          "parallel and pencil parts, in millimetres and inches; what joins its contours and passes over the part "
          "is a link move that cuts nothing") {
  followsEveryDrop(finishing_t::unified);
}

// A piece of an open scan on a 0.4 mm grid: a pass of a 6 mm flat end mill at
// x = 4.6 runs exactly the cutter's radius from the grid's edges along Y at
// x = 1.6 and 7.6, which the cutter's upright side only grazes. Where nothing
// else holds it there, the drop passes over such an edge and comes to rest
// lower, and so must the check that the moves between the pass's points
// stay within the tolerance of the drop below them.
TEST_CASE("parallel finishing with a flat end mill follows its drop where the scan's edges lie exactly its radius "
          "from a pass") {
  const polygon_geometry model = modelFile("scan_open_ragged_piece.stl");
  const Box3 box = model.GetBoundingBox(false);
  REQUIRE(box.IsValid());
  const Box3 part(Point(4.4, 0, box.min.z), Point(4.8, 20, box.max.z));
  const toolshape::Shape flat6 = toolshape::kEveryShape[1].shape;
  for (const double tol : {0.005, 0.01})
    for (const bool inch : {false, true}) {
      CAPTURE(tol);
      CAPTURE(inch);
      const above_drop_t r = parallelAboveDrop(model, flat6.Tool(inch), inch ? 0 : 1, tol, 0.2, 1, part);
      CHECK(r.moves > 20);
      CHECK_MESSAGE(r.over == 0, describe(r));
    }
}
