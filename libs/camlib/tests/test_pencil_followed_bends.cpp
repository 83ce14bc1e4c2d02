// Pencil finishing where a bend is followed past the net's last line: every
// point the pencil adds, followed or in a detour up a bend and back, and every
// move to it (straight down or up included), keeps the tool's own solid
// (flutes and shank, not the program's cutter) out of the model and its
// holding tabs beyond the tolerance; and the foot of a block on a plate goes
// round the block at the plate's height, never over its corners. Models built
// where following goes wrong: strands that climb into a deep pocket's inner
// corners and end over a wall's foot, two V grooves crossing, a block on a
// plate (block_on_plate.stl, see tests/models/README.md) and the same with
// holding tabs against the block; every cutter shape, in millimetres and
// inches.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "ToolShape.h"
#include "camlib/Move.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"

using optest::Triangle;

namespace {

struct Model {
  std::string name;
  std::vector<Triangle> part, tabs;
};

// A block with a square pocket (`width` across, `pocket` wide, `depth` deep on
// a 5 mm floor): a V's shank rests on the rims near the walls, so the strand
// up each inner corner ends over the foot of a cliff down to the pocket's
// floor. The block of 30 x 30 x 20 with a 16 x 16 pocket 15 deep is
// deep_pocket_30x30x20.stl of the shared models without its pin.
Model deepPocket(double width, double pocket, double depth) {
  Model m{"deep pocket " + std::to_string(static_cast<int>(width)) + " / " + std::to_string(static_cast<int>(pocket)),
          {},
          {}};
  const double top = depth + 5, a = (width - pocket) / 2, b = a + pocket;
  optest::addBlock(m.part, Point(0, 0, 0), Point(width, width, 5));
  optest::addBlock(m.part, Point(0, 0, 5), Point(width, a, top));
  optest::addBlock(m.part, Point(0, b, 5), Point(width, width, top));
  optest::addBlock(m.part, Point(0, a, 5), Point(a, b, top));
  optest::addBlock(m.part, Point(b, a, 5), Point(width, b, top));
  return m;
}

// A 16 x 14 x 10 block with a V groove of 60 degrees included, 3 deep, along
// y at x = 8, crossed by one of 90 degrees, 2 deep, along x at y = 6: its top
// a height grid of 0.5 mm (with the groove's edges on grid lines across x),
// two facets a cell, closed by its sides and bottom. Where the grooves
// cross, the bends of their floors fade out between the net's lines.
Model crossedGrooves() {
  Model m{"crossed V grooves", {}, {}};
  constexpr double W = 16, L = 14, kX = 8, kY = 6;
  const double halfWidth = 3 * std::tan(30.0 * toolshape::kDegree);
  const auto height = [&](double x, double y) {
    return 10 - std::max({0.0, 3 - std::fabs(x - kX) / std::tan(30.0 * toolshape::kDegree), 2 - std::fabs(y - kY)});
  };
  std::vector<double> xs = {kX - halfWidth, kX + halfWidth}, ys;
  for (int i = 0; i <= 32; ++i) xs.push_back(i * 0.5);
  std::sort(xs.begin(), xs.end());
  for (int j = 0; j <= 28; ++j) ys.push_back(j * 0.5);
  const auto at = [&](double x, double y) { return Point(x, y, height(x, y)); };
  for (std::size_t i = 0; i + 1 < xs.size(); ++i)
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const Point a = at(xs[i], ys[j]), b = at(xs[i + 1], ys[j]), c = at(xs[i + 1], ys[j + 1]),
                  d = at(xs[i], ys[j + 1]);
      m.part.push_back({a, b, c});
      m.part.push_back({a, c, d});
    }
  // The sides: a strip down to the bottom under every edge of the top's rim.
  const auto side = [&](const Point& a, const Point& b) {
    m.part.push_back({Point(a.x, a.y, 0), Point(b.x, b.y, 0), b});
    m.part.push_back({Point(a.x, a.y, 0), b, a});
  };
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    side(at(xs[i + 1], 0), at(xs[i], 0));
    side(at(xs[i], L), at(xs[i + 1], L));
  }
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    side(at(0, ys[j]), at(0, ys[j + 1]));
    side(at(W, ys[j + 1]), at(W, ys[j]));
  }
  m.part.push_back({Point(0, 0, 0), Point(W, L, 0), Point(W, 0, 0)});
  m.part.push_back({Point(0, 0, 0), Point(0, L, 0), Point(W, L, 0)});
  return m;
}

std::vector<Triangle> readModel(const char* file) {
  std::vector<Triangle> out;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/" + file))
    out.push_back({f[0], f[1], f[2]});
  return out;
}

// block_on_plate.stl: a 20 x 20 block 8 high (-10..10) on an 80 x 80 x 10 plate.
Model blockOnPlate() { return {"block on plate", readModel("block_on_plate.stl"), {}}; }

// The same with two holding tabs against the block, lower than it, one
// within a side and one across a corner.
Model blockOnPlateWithTabs() {
  Model m{"block on plate with tabs", readModel("block_on_plate.stl"), {}};
  optest::addBlock(m.tabs, Point(-2, -14, 10), Point(2, -10, 13));
  optest::addBlock(m.tabs, Point(10, 7, 10), Point(14, 12, 12.5));
  return m;
}

using Tool = toolshape::NamedShape;
using toolshape::kEveryShape;

struct Result {
  MoveList moves;
  Box3 box;
};

Result runPencil(const Model& model, const Tool& tool, bool inch, double tolerance) {
  Box3 box;
  for (const auto* list : {&model.part, &model.tabs})
    for (const Triangle& t : *list)
      for (const Point& p : t) box.Extend(p);
  box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
  auto target = makeClGeometry(box, 1, tolerance, 6.0, true);
  for (const Triangle& t : model.part) target->Add(t[0], t[1], t[2], false);
  for (const Triangle& t : model.tabs) target->Add(t[0], t[1], t[2], true);
  target->Build(std::make_shared<tv::progress>());
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  tvOpPencil pencil;
  pencil.SetTool(tool.shape.Tool(inch));
  pencil.SetTolerance(inch ? Dimension(0, tolerance / 25.4) : Dimension(1, tolerance));
  REQUIRE(pencil.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
  return {pencil.GetMoves(), box};
}

}  // namespace

TEST_CASE("no point the pencil adds takes the tool into the part or its tabs, with every cutter shape") {
  struct Case {
    Model model;
    double tolerance;
  };
  const Case cases[] = {{deepPocket(30, 16, 15), 0.01},
                        {deepPocket(16, 8, 15), 0.005},
                        {crossedGrooves(), 0.005},
                        {blockOnPlateWithTabs(), 0.01}};
  for (const Case& c : cases) {
    const Model& model = c.model;
    REQUIRE(!model.part.empty());
    std::vector<Triangle> all = model.part;
    all.insert(all.end(), model.tabs.begin(), model.tabs.end());
    for (const Tool& tool : kEveryShape)
      for (const bool inch : {false, true}) {
        CAPTURE(model.name);
        CAPTURE(c.tolerance);
        CAPTURE(std::string(tool.name));
        CAPTURE(inch);
        const Result r = runPencil(model, tool, inch, c.tolerance);
        const toolshape::Shape shape = tool.shape;
        clearance::DepthCheck check(all, shape.Solid(), [shape](double d) { return shape.Height(d); });
        int checked = 0;
        std::string examples;
        // A little slack for the inch conversion of the tool's numbers.
        const int deep = check.Deeper(r.moves, c.tolerance + 1e-4, checked, examples);
        CHECK(checked > 4);
        CHECK_MESSAGE(deep == 0, deep << " of " << checked << " moves deeper than the tolerance:" << examples);
      }
  }
}

TEST_CASE("the pencil goes round the foot of a block on a plate at the plate's height, with every cutter shape") {
  const Model model = blockOnPlate();
  REQUIRE(model.part.size() == 24);
  for (const double tol : {0.01, 0.05})
    for (const Tool& tool : kEveryShape)
      for (const bool inch : {false, true}) {
        CAPTURE(std::string(tool.name));
        CAPTURE(tol);
        CAPTURE(inch);
        const Result r = runPencil(model, tool, inch, tol);
        // Near the block (within the tool's reach of it) every feed point lies
        // on the plate: the pass round the foot never climbs the block's
        // corners (a climb rises millimetres). A tapered flank resting on the
        // block's top edge rises up to about six times as fast as it moves in,
        // so a move the clearance check lets pass within half the tolerance
        // of that edge may lie a few hundredths above the plate.
        // Nor does it turn back on itself there: the pass round the foot is
        // one closed bend, and following it past its traced ends would only
        // go over a piece of it again and come back.
        int nearBlock = 0, reversals = 0;
        double highest = -1e9;
        Point where, lastFrom, lastTo(0, 0, 1e9);
        optest::SegmentWalker walker;
        walker.onFeed = [&](const Point& a, const Point& b) {
          // The move before, when this one goes on from it.
          const Point in = lastTo.IsExactlyEqual(a) ? a - lastFrom : Point(0, 0, 0), out = b - a;
          lastFrom = a, lastTo = b;
          if (std::fabs(b.x) > 10 + 3.5 || std::fabs(b.y) > 10 + 3.5) return;
          ++nearBlock;
          if (b.z > highest) highest = b.z, where = b;
          if (in.Length() > 1e-6 && out.Length() > 1e-6 && in.Dot(out) < -0.95 * in.Length() * out.Length())
            ++reversals;
        };
        walker.Walk(r.moves);
        CAPTURE(where.x);
        CAPTURE(where.y);
        CHECK(nearBlock > 20);
        CHECK(highest < 10.05);
        CHECK(reversals == 0);
      }
}
