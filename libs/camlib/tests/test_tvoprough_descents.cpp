// Parallel roughing over a part with steep walls: below the level above lies
// stock no pass has cut, and no feed move goes down into it more steeply than
// 45 degrees faster than the plunge rate, conformal or plain, with ramping on
// or off, for every cutter shape. The moves that replace a steep descent (a
// ramp, or the same descent at the plunge rate) keep the model clearance.

#include <doctest/doctest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"

using optest::Triangle;

namespace {

constexpr double kFeed = 1000, kPlunge = 300, kTol = 0.025;

// The feed moves with the rate they run at, and the height below which the
// stock is still uncut: the depth of the level before (the box top for the
// first level).
struct DescentWalker : RecordingOutput {
  struct Move {
    Point from, to;
    double rate, stockTop;
  };
  std::vector<Move> moves;
  Point at{0, 0, 1e9};
  double rate = kFeed;  // the job sets the operation's feed before its moves
  double stockTop = 0, levelZ = 0;
  bool first = true;

  void Walk(const MoveList& list) {
    for (const auto& m : list) {
      if (auto comment = std::dynamic_pointer_cast<CCommentMove>(m)) {
        const std::string text = comment->GetText();
        const size_t colon = text.find(':');
        if (colon != std::string::npos) {
          if (!first) stockTop = levelZ;
          first = false;
          levelZ = std::strtod(text.c_str() + colon + 1, nullptr);
        }
        continue;
      }
      m->Emit(*this);
    }
  }
  void Retract() override { at.z = 1e9; }
  void XYRapid(const Point& p) override { at.x = p.x, at.y = p.y; }
  void Rapid(const Point& p) override { at = p; }
  void RapidZ(double z) override { at.z = z; }
  void SetFeedrate(double f) override { rate = f; }
  // A plunge runs at the plunge rate (the post's plunge word).
  void Plunge(double z) override { Feed(Point(at.x, at.y, z), kPlunge); }
  void LinearTo(const Point& p) override { Feed(p, rate); }
  void Feed(const Point& p, double r) {
    if (at.z < 1e8) moves.push_back({at, p, r, stockTop});
    at = p;
  }
};

bool steepIntoStock(const DescentWalker::Move& m) {
  // (A drop of a few micrometres is the rounding of a point to single precision.)
  const double drop = m.from.z - m.to.z;
  return m.to.z < m.stockTop - kTol && drop > 1e-4 && drop > m.from.DistanceXY(m.to);
}

std::shared_ptr<CTool> bullNose() {
  auto tool = makeEndMillMM(3, 6.0, 20.0, 6.0, 50.0, 2);
  tool->SetCornerRadiusMM(1.0);
  return tool;
}

// A plate with a vertical-walled block, a ridge whose flanks stand at 70
// degrees and a narrow slot between two walls: a conformal pass runs over
// their tops at the slab top and comes down their walls into the slab.
std::vector<Triangle> steepPart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -10 - kTol);
  optest::addBlock(m, Point(5, 5, -10 - kTol), Point(15, 14, -3.2));
  // The ridge along Y: 2 mm wide at its top (z -1.5), flanks at 70 degrees.
  const double run = 8.5 / std::tan(70 * std::acos(-1.0) / 180);
  const Point a(22 - run, 4, -10), b(22, 4, -1.5), c(24, 4, -1.5), d(24 + run, 4, -10);
  const Point e(22 - run, 26, -10), f(22, 26, -1.5), g(24, 26, -1.5), h(24 + run, 26, -10);
  m.push_back({a, b, f});
  m.push_back({a, f, e});
  m.push_back({b, c, g});
  m.push_back({b, g, f});
  m.push_back({c, d, h});
  m.push_back({c, h, g});
  // Two walls 8 mm apart make a slot a 6 mm tool just enters.
  optest::addBlock(m, Point(30, 4, -10 - kTol), Point(33, 26, -4.4));
  optest::addBlock(m, Point(41, 4, -10 - kTol), Point(44, 26, -4.4));
  return m;
}

}  // namespace

TEST_CASE("Roughing never goes down steeply into uncut stock faster than the plunge rate") {
  const std::vector<Triangle> model = steepPart();
  const auto target = optest::makeTarget(model, kTol, 6.0);
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  MachineRegion region = optest::boxRegion();
  clearance::Mesh mesh(clearance::facetsOf(model), 2.0);
  struct Shape {
    const char* name;
    std::shared_ptr<CTool> tool;
  };
  const Shape shapes[] = {{"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
                          {"ball 6", makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2)},
                          {"bull nose 6 r1", bullNose()},
                          {"V 6 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)}};
  for (const Shape& shape : shapes) {
    for (const bool conformal : {true, false}) {
      int straightDescents = 0;
      for (const bool ramping : {false, true}) {
        CAPTURE(std::string(shape.name));
        CAPTURE(conformal);
        CAPTURE(ramping);
        const double stock = 0.3;
        tvOpRough op;
        op.SetTool(shape.tool);
        op.SetTolerance(Dimension(1, kTol));
        op.SetStepdown(Dimension(1, 2.5));
        op.SetStepover(Dimension(1, 2.4));
        op.SetStockToLeave(Dimension(1, stock));
        op.SetConformal(conformal);
        op.SetEnableRamping(ramping);
        op.SetEntryAngle(5);
        op.SetFeedrate(Dimension(1, kFeed));
        op.SetPlungerate(Dimension(1, kPlunge));
        bool ok = false;
        CHECK_NOTHROW(ok = op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                        std::make_shared<tv::progress>()));
        if (!ok) continue;
        DescentWalker walker;
        walker.Walk(op.GetMoves());
        REQUIRE(walker.moves.size() > 20);

        int fast = 0, slow = 0;
        std::ostringstream examples;
        for (const auto& m : walker.moves) {
          if (!steepIntoStock(m)) continue;
          if (m.rate > kPlunge) {
            if (fast++ < 4)
              examples << " (" << m.from.x << ", " << m.from.y << ", " << m.from.z << ") -> (" << m.to.x << ", "
                       << m.to.y << ", " << m.to.z << ") F" << m.rate << ";";
          } else {
            ++slow;
          }
        }
        CHECK_MESSAGE(fast == 0, fast << " steep descents into stock above the plunge rate:" << examples.str());
        // The entries at least go down into stock, at the plunge rate.
        if (!ramping) {
          CHECK(slow > 0);
          straightDescents = slow;
        } else if (conformal) {
          // Ramps take the place of most descents down the walls.
          CHECK(slow < straightDescents / 2);
        }

        // Whatever replaced a descent keeps off the part by the stock to leave.
        const clearance::Cutter solid = clearance::cutterSolid(shape.tool->MakeCutter(1, 0.0), 60.0);
        clearance::Checker checker(mesh, solid, stock - kTol);
        for (const auto& m : walker.moves) checker.Move(clearance::V3(m.from), clearance::V3(m.to));
        CHECK_MESSAGE(checker.Faults() == 0, checker.Faults() << " moves nearer than " << stock - kTol << ":"
                                                              << clearance::describeFaults(checker));
      }
    }
  }
}
