// The links the path linker makes between an operation's paths keep off the
// part as the paths themselves do: every feed move of pencil finishing and of
// the cutout, links included, checked against the part's facets with the
// exact swept-cutter clearance. A link that would cut in goes over the part.

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "OpTestModels.h"
#include "camlib/MachineOp.h"
#include "camlib/ModelClearance.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"

using optest::Triangle;

namespace {

constexpr double kTol = 0.025;

void addQuad(std::vector<Triangle>& out, const Point& a, const Point& b, const Point& c, const Point& d) {
  out.push_back({a, b, c});
  out.push_back({a, c, d});
}

// A plate 120 x 60 x 10 (top at 0) with one pocket 6 deep whose walls are
// drafted by 1 degree: the opening X 41..55, Y 35..53, the floor smaller.
// A V tool meets the walls' top edges with its flank, so the bends it traces
// run on a slope beside the floor: strands end on that slope near the
// pocket's corners, and the next strand starts on the floor.
std::vector<Triangle> draftedPocketPlate() {
  const double x0 = 41, x1 = 55, y0 = 35, y1 = 53, depth = 6;
  const double in = depth * std::tan(1.0 * std::acos(-1.0) / 180);
  std::vector<Triangle> m;
  // The top around the opening.
  addQuad(m, Point(0, 0, 0), Point(120, 0, 0), Point(120, y0, 0), Point(0, y0, 0));
  addQuad(m, Point(0, y1, 0), Point(120, y1, 0), Point(120, 60, 0), Point(0, 60, 0));
  addQuad(m, Point(0, y0, 0), Point(x0, y0, 0), Point(x0, y1, 0), Point(0, y1, 0));
  addQuad(m, Point(x1, y0, 0), Point(120, y0, 0), Point(120, y1, 0), Point(x1, y1, 0));
  // The drafted walls and the floor.
  const Point t[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  const Point f[4] = {{x0 + in, y0 + in, -depth}, {x1 - in, y0 + in, -depth}, {x1 - in, y1 - in, -depth},
                      {x0 + in, y1 - in, -depth}};
  for (int i = 0; i < 4; ++i) addQuad(m, t[i], t[(i + 1) % 4], f[(i + 1) % 4], f[i]);
  addQuad(m, f[0], f[1], f[2], f[3]);
  // The sides and the bottom.
  addQuad(m, Point(0, 0, -10), Point(120, 0, -10), Point(120, 60, -10), Point(0, 60, -10));
  addQuad(m, Point(0, 0, -10), Point(120, 0, -10), Point(120, 0, 0), Point(0, 0, 0));
  addQuad(m, Point(0, 60, -10), Point(120, 60, -10), Point(120, 60, 0), Point(0, 60, 0));
  addQuad(m, Point(0, 0, -10), Point(0, 60, -10), Point(0, 60, 0), Point(0, 0, 0));
  addQuad(m, Point(120, 0, -10), Point(120, 60, -10), Point(120, 60, 0), Point(120, 0, 0));
  return m;
}

MachineRegion plateRegion() {
  CPolylinef loop;
  for (const Point& p : {Point(-8, -8, 0), Point(128, -8, 0), Point(128, 68, 0), Point(-8, 68, 0),
                         Point(-8, -8, 0)})
    loop.Add(Pointf(p));
  return MachineRegion({loop});
}

struct Shape {
  const char* name;
  std::shared_ptr<CTool> tool;
};

std::vector<Shape> shapes() {
  auto bull = makeEndMillMM(3, 6.0, 20.0, 6.0, 50.0, 2);
  bull->SetCornerRadiusMM(1.0);
  return {{"V 6 45 degrees", makeToolFromDescription(6, 45, 4, 0, 16000)},
          {"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
          {"ball 6", makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2)},
          {"bull nose 6 r1", bull}};
}

// Every feed move of the operation, links included, against the facets: the
// number of moves that cut in by more than the tolerance, a few of them
// written out.
int movesIntoPart(const MoveList& moves, const CTool& tool, const std::vector<Triangle>& model,
                  std::string& examples, int& count) {
  clearance::Mesh mesh(clearance::facetsOf(model), 2.0);
  clearance::Checker checker(mesh, clearance::cutterSolid(tool.MakeCutter(1, 0.0), 60.0), -kTol);
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
  walker.Walk(moves);
  examples = clearance::describeFaults(checker);
  count = checker.Moves();
  return checker.Faults();
}

}  // namespace

TEST_CASE("pencil links keep off a drafted pocket with every cutter shape") {
  const auto model = draftedPocketPlate();
  const Box3 box(Point(-4, -4, -10), Point(124, 64, 0));
  for (const Shape& s : shapes()) {
    for (const bool fullRetractsOnly : {false, true}) {
      CAPTURE(std::string(s.name));
      CAPTURE(fullRetractsOnly);
      auto target = optest::makeTarget(model, kTol, 6.0);
      MachineRegion region = plateRegion();
      tvOpPencil pencil;
      pencil.SetTool(s.tool);
      pencil.SetTolerance(Dimension(1, kTol));
      pencil.SetFullRetractsOnly(fullRetractsOnly);
      REQUIRE(pencil.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                               std::make_shared<tv::progress>()));
      std::string examples;
      int moves = 0;
      const int faults = movesIntoPart(pencil.GetMoves(), *s.tool, model, examples, moves);
      CHECK(moves > 20);
      CHECK_MESSAGE(faults == 0, faults << " moves cut into the part:" << examples);
    }
  }
}

TEST_CASE("cutout links keep off a drafted pocket with every cutter shape") {
  const auto model = draftedPocketPlate();
  const Box3 box(Point(-4, -4, -10), Point(124, 64, 0));
  for (const Shape& s : shapes()) {
    for (const bool ramp : {false, true}) {
      CAPTURE(std::string(s.name));
      CAPTURE(ramp);
      auto target = optest::makeTarget(model, kTol, 6.0);
      MachineRegion region = plateRegion();
      tvOp2D cutout;
      cutout.SetTool(s.tool);
      cutout.SetTolerance(Dimension(1, kTol));
      cutout.SetStepdown(Dimension(1, 2.5));
      cutout.SetRampEntry(ramp);
      REQUIRE(cutout.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                               std::make_shared<tv::progress>()));
      std::string examples;
      int moves = 0;
      const int faults = movesIntoPart(cutout.GetMoves(), *s.tool, model, examples, moves);
      CHECK(moves > 20);
      CHECK_MESSAGE(faults == 0, faults << " moves cut into the part:" << examples);
    }
  }
}
