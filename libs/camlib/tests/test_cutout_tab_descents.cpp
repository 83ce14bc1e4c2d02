// Cutout over a holding tab: the passes climb over the tab and come down
// beside it again. Every way down into stock the tool has not cut follows the
// operation's entry rules (a ramp no steeper than the ramp angle with ramping
// on, the plunge rate without), no feed move goes down more steeply than 45
// degrees faster than the plunge rate, and the last pass still reaches the
// floor all along the outline away from the tab. For every cutter shape.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "CutDepths.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "TowerOnPlateTabs.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"

using optest::boxRegion;
using optest::Triangle;

namespace {

const Box3 kBox(Point(0, 0, -10), Point(40, 30, 0));
constexpr double kFeed = 1000, kPlunge = 300, kRampRate = 500;

// A block part, and a tab from its right wall out past the outline, 4 mm
// wide, its top at z = -5 (marked facets, as the holding-tab code adds them).
std::shared_ptr<tv::cl_geometry> partWithTab(bool tab, double tolerance, double toolSize) {
  std::vector<Triangle> part, tabs;
  optest::addBlock(part, Point(12, 8, -10), Point(28, 22, -1));
  if (tab) optest::addBlock(tabs, Point(28, 13, -7), Point(38, 17, -5));
  Box3 box;
  for (const auto* list : {&part, &tabs})
    for (const Triangle& t : *list)
      for (const Point& p : t) box.Extend(p);
  auto geometry = makeClGeometry(box, 1, tolerance, toolSize, true);
  for (const Triangle& t : part) geometry->Add(t[0], t[1], t[2], false);
  for (const Triangle& t : tabs) geometry->Add(t[0], t[1], t[2], true);
  geometry->Build(std::make_shared<tv::progress>());
  return geometry;
}

// The feed moves with the feed in force.
struct FeedWalker : RecordingOutput {
  struct Move {
    Point from, to;
    double rate;
  };
  std::vector<Move> moves;
  Point at{0, 0, 1e9};
  double rate = 0;
  void Retract() override { at.z = 1e9; }
  void XYRapid(const Point& p) override { at.x = p.x, at.y = p.y; }
  void Rapid(const Point& p) override { at = p; }
  void RapidZ(double z) override { at.z = z; }
  void SetFeedrate(double f) override { rate = f; }
  // A plunge runs at the plunge rate (the post's plunge word).
  void Plunge(double z) override { Feed(Point(at.x, at.y, z), kPlunge); }
  void LinearTo(const Point& p) override { Feed(p, rate); }
  void Feed(const Point& p, double r) {
    if (at.z < 1e8) moves.push_back({at, p, r});
    at = p;
  }
};

std::vector<Point> samples(const Point& a, const Point& b, double step) {
  std::vector<Point> out;
  const int n = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / step)));
  for (int i = 0; i <= n; ++i) out.push_back(a + (b - a) * (static_cast<double>(i) / n));
  return out;
}

std::shared_ptr<CTool> bullNose() {
  auto t = makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2);
  t->SetCornerRadius(1.0);
  return t;
}

}  // namespace

TEST_CASE("Cutout over a holding tab: every descent into stock follows the entry rules") {
  struct Tool {
    const char* name;
    std::shared_ptr<CTool> tool;
    double tolerance;
  };
  const Tool tools[] = {{"flat", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2), 0.01},
                        {"ball", makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2), 0.01},
                        {"bull nose", bullNose(), 0.01},
                        {"V", makeToolFromDescription(6.0, 30.0, 1, 0, 10000), 0.05}};
  struct Entry {
    bool ramp;
    double angle;
  };
  for (const Tool& tool : tools) {
    for (const Entry entry : {Entry{true, 3.0}, Entry{true, 30.0}, Entry{false, 3.0}}) {
      CAPTURE(std::string(tool.name));
      CAPTURE(entry.ramp);
      CAPTURE(entry.angle);
      std::vector<Point> floorWithout, floorWith;
      std::vector<FeedWalker::Move> moves;
      for (const bool tab : {false, true}) {
        auto op = std::make_shared<tvOp2D>();
        op->SetTool(tool.tool);
        op->SetTolerance(Dimension(1, tool.tolerance));
        op->SetStepdown(Dimension(1, 3.0));
        op->SetFeedrate(Dimension(1, kFeed));
        op->SetPlungerate(Dimension(1, kPlunge));
        op->SetRampRate(Dimension(1, kRampRate));
        op->SetRampEntry(entry.ramp);
        op->SetRampAngle(entry.angle);
        const double size = op->GetTool()->GetShaftDiameterMM();
        MachineRegion region = boxRegion();
        REQUIRE(op->Calculate(partWithTab(tab, tool.tolerance, size), std::make_shared<tv::cl_net>(0.001), kBox,
                              &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
        FeedWalker walker;
        for (const auto& m : op->GetMoves()) m->Emit(walker);
        REQUIRE_FALSE(walker.moves.empty());
        std::vector<Point>& floor = tab ? floorWith : floorWithout;
        for (const auto& m : walker.moves)
          for (const Point& p : samples(m.from, m.to, 0.1))
            if (p.z < kBox.min.z + 1e-3) floor.push_back(p);
        if (tab) moves = walker.moves;
      }

      // Down into stock: below the lowest height the tool reached nearby.
      const double rampSlope = std::tan(entry.angle * M_PI / 180);
      const double slack = 2 * tool.tolerance;
      CutDepths cut(0.2);
      int steepFast = 0, intoStock = 0;
      for (const auto& m : moves) {
        const double drop = m.from.z - m.to.z, run = m.from.DistanceXY(m.to);
        if (drop > run + 1e-6 && m.rate > kPlunge) ++steepFast;
        const std::vector<Point> along = samples(m.from, m.to, 0.05);
        for (const Point& p : along) {
          if (drop > 1e-6 && p.z < std::min(kBox.max.z, cut.Near(p, kBox.max.z)) - slack) {
            const bool ok = entry.ramp ? drop <= rampSlope * run * 1.02 + 1e-6 : m.rate <= kPlunge;
            if (!ok) {
              ++intoStock;
              break;
            }
          }
        }
        for (const Point& p : along) cut.Visit(p);
      }
      CHECK(steepFast == 0);
      CHECK(intoStock == 0);

      // The last pass reaches the floor wherever it does without the tab,
      // away from the tab (no wedge of stock left behind an entry).
      REQUIRE_FALSE(floorWithout.empty());
      int missed = 0;
      for (const Point& p : floorWithout) {
        // Beside the tab the outline climbs from its vertices on either side.
        if (p.x > 25 && p.y > 13 - 6 && p.y < 17 + 6) continue;
        bool reached = false;
        for (const Point& q : floorWith)
          if (q.DistanceXY(p) < 0.3) {
            reached = true;
            break;
          }
        if (!reached) ++missed;
      }
      CHECK(missed == 0);
    }
  }
}

// tower_on_plate_60x50.stl (a 20 x 14 tower on a 60 x 50 x 4 plate centred on
// the origin) in a stock 10 mm round it, with a holding tab 3 wide and 2 high
// from the stock's side to the tower, its underside on the plate, on each side
// in turn: the outline climbs over the tab only where the cutter meets it.
// Everywhere else, the plate's long sides beside the tab among them, the last
// pass reaches the floor wherever it does without the tab. Every cutter
// shape, in millimetres and inches.
TEST_CASE("Cutout over a holding tab: the last pass reaches the floor away from the tab, on every side") {
  REQUIRE(towertabs::facets().size() == 220);
  const Box3& box = towertabs::kBox;
  const double tol = 0.02;
  for (const auto& shape : toolshape::kEveryShape)
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(shape.name));
      CAPTURE(inch);
      std::vector<Point> floorWithout;
      for (const towertabs::Tab& tab : towertabs::kTabs) {
        CAPTURE(std::string(tab.side));
        tvOp2D op;
        op.SetTool(shape.shape.Tool(inch));
        op.SetTolerance(Dimension(1, tol));
        op.SetStepdown(Dimension(1, 5.0));
        MachineRegion region = towertabs::region();
        REQUIRE(op.Calculate(towertabs::geometry(tab, tol), std::make_shared<tv::cl_net>(0.001), box, &region,
                             Point(0, 0, 0), std::make_shared<tv::progress>()));
        FeedWalker walker;
        for (const auto& m : op.GetMoves()) m->Emit(walker);
        // The last pass, along the plate's foot (the one before runs 4.7 mm
        // higher).
        std::vector<Point> floor;
        for (const auto& m : walker.moves)
          for (const Point& p : samples(m.from, m.to, 0.1))
            if (p.z < box.min.z + 0.5) floor.push_back(p);
        if (!tab.Any()) {
          floorWithout = floor;
          // The plate's foot, about 220 mm round.
          REQUIRE(floorWithout.size() > 2000);
          continue;
        }
        const double reach = op.GetTool()->MakeCutter(1, 0.0).GetMaxRadius() + 1;
        int missed = 0, away = 0;
        for (const Point& p : floorWithout) {
          if (tab.Near(p, reach)) continue;
          ++away;
          bool reached = false;
          for (const Point& q : floor)
            if (q.DistanceXY(p) < 0.3 && q.z < p.z + tol) {
              reached = true;
              break;
            }
          if (!reached) ++missed;
        }
        CHECK(away > 1500);
        CHECK(missed == 0);
      }
    }
}
