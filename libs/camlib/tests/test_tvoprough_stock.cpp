// Parallel roughing keeps the stock to leave with every cutter shape, also
// where a corner of the model stands just below a level: every cutting move,
// swept with the tool's exact solid, stays at least the stock to leave less the
// tolerance away from the facets.

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "OpTestModels.h"
#include "RoughingShapes.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"

using optest::Triangle;
using roughtest::Shape;
using roughtest::everyShape;

namespace {

// Checks every feed move of the operation; returns the number of moves nearer
// than the allowance and writes a few of them.
int nearMoves(const tvOpRough& op, const std::vector<Triangle>& model, double allowance, std::string& examples) {
  clearance::Mesh mesh(clearance::facetsOf(model), 2.0);
  const clearance::Cutter solid = clearance::cutterSolid(op.GetTool()->MakeCutter(1, 0.0), 60.0);
  clearance::Checker checker(mesh, solid, allowance);
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
  walker.Walk(op.GetMoves());
  examples = clearance::describeFaults(checker);
  CHECK(checker.Moves() > 20);
  return checker.Faults();
}

}  // namespace

TEST_CASE("Roughing leaves the stock to leave at post corners just below a level, with every cutter") {
  const double tol = 0.025, stock = 0.5;
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  // Two posts on a plate. The levels lie at -2.375, -4.75, -7.125 and -9.5
  // (the lowest just above the plate plus the stock); conformal slabs reach a
  // level higher. Each post's top lies just below a level: its corners are
  // what the free region's chords pass.
  std::vector<Triangle> model;
  optest::addPlate(model, -10, -10, 50, 40, -10 - tol);
  optest::addBlock(model, Point(8, 8, -10 - tol), Point(15, 14, -2.45));
  optest::addBlock(model, Point(24, 13, -10 - tol), Point(31, 21, -4.95));
  const auto target = optest::makeTarget(model, tol, 6.0);
  CPolylinef loop;
  for (const Point& p : {Point(0, 0, 0), Point(40, 0, 0), Point(40, 30, 0), Point(0, 30, 0), Point(0, 0, 0)})
    loop.Add(Pointf(p));
  MachineRegion region({loop});
  for (const Shape& shape : everyShape()) {
    for (bool conformal : {true, false}) {
      CAPTURE(std::string(shape.name));
      CAPTURE(conformal);
      tvOpRough op;
      op.SetTool(shape.tool);
      op.SetTolerance(Dimension(1, tol));
      op.SetStepdown(Dimension(1, 2.5));
      op.SetStepover(Dimension(1, 1.19));
      op.SetStockToLeave(Dimension(1, stock));
      op.SetConformal(conformal);
      op.SetFeedrate(Dimension(1, 1000));
      op.SetPlungerate(Dimension(1, 300));
      auto net = std::make_shared<tv::cl_net>(0.001);
      REQUIRE(op.Calculate(target, net, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
      std::string examples;
      const int near = nearMoves(op, model, stock - tol, examples);
      CHECK_MESSAGE(near == 0, near << " moves nearer than " << stock - tol << ":" << examples);
    }
  }
}

TEST_CASE("A roughing level whose free region does not match the model is refused with a message") {
  // The net is made over a bare plate; the level is then cut against the
  // plate with a block on it, which the free region knows nothing of.
  const double tol = 0.025;
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  std::vector<Triangle> plate;
  optest::addPlate(plate, -10, -10, 50, 40, -10 - tol);
  std::vector<Triangle> withBlock = plate;
  optest::addBlock(withBlock, Point(12, 8, -10 - tol), Point(28, 22, -1));
  CPolylinef loop;
  for (const Point& p : {Point(0, 0, 0), Point(40, 0, 0), Point(40, 30, 0), Point(0, 30, 0), Point(0, 0, 0)})
    loop.Add(Pointf(p));
  MachineRegion region({loop});
  for (const Shape& shape : everyShape()) {
    CAPTURE(std::string(shape.name));
    tvOpRough op;
    op.SetTool(shape.tool);
    op.SetTolerance(Dimension(1, tol));
    op.SetStepdown(Dimension(1, 2.5));
    op.SetStepover(Dimension(1, 2.4));
    op.SetStockToLeave(Dimension(1, 0.5));
    auto net = std::make_shared<tv::cl_net>(0.001);
    REQUIRE(op.Calculate(optest::makeTarget(plate, tol, 6.0), net, box, &region, Point(0, 0, 0),
                         std::make_shared<tv::progress>()));
    const size_t before = op.GetMoves().size();
    const auto blocked = optest::makeTarget(withBlock, tol, 6.0);
    CHECK_THROWS_WITH(op.ComputeLevel(*blocked, op.GetTool()->MakeCutter(1, 0.5), -5, *net, 2.5, 2.6, tol,
                                      std::make_shared<tv::progress>()),
                      doctest::Contains("does not match the model"));
    CHECK(op.GetMoves().size() == before);
  }
}
