// Pencil finishing: concave corners first, then the silhouette, once each.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "TowerOnPlateTabs.h"
#include "camlib/ModelClearance.h"
#include "camlib/Tool.h"
#include "camlib/tvOpPencil.h"

using optest::boxRegion;
using optest::Triangle;

namespace {

const Box3 kBox(Point(0, 0, -12), Point(40, 30, 0));

std::shared_ptr<tvOpPencil> makePencil(bool cutoutOnly) {
  auto op = std::make_shared<tvOpPencil>();
  op->SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetCutoutOnly(cutoutOnly);
  return op;
}

bool calculate(tvOpPencil& op, const std::vector<Triangle>& model) {
  auto target = optest::makeTarget(model, 0.01, 3.0);
  auto net = std::make_shared<tv::cl_net>(0.001);
  MachineRegion region = boxRegion();
  return op.Calculate(target, net, kBox, &region, Point(0, 0, 0),
                      std::make_shared<tv::progress>());
}

// A slab from -12 to -4 with an L-shaped trough down to -10: one leg along X
// (x 5..35, y 5..12), one along Y (x 5..12, y 5..25).
std::vector<Triangle> troughModel() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(0, 0, -12), Point(40, 30, -10));
  optest::addBlock(model, Point(0, 0, -10), Point(40, 5, -4));
  optest::addBlock(model, Point(0, 5, -10), Point(5, 30, -4));
  optest::addBlock(model, Point(35, 5, -10), Point(40, 30, -4));
  optest::addBlock(model, Point(12, 12, -10), Point(35, 30, -4));
  optest::addBlock(model, Point(5, 25, -10), Point(12, 30, -4));
  return model;
}

std::vector<Point> feedPoints(const tvOpPencil& op) {
  std::vector<Point> points;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point&, const Point& b) { points.push_back(b); };
  walker.Walk(op.GetMoves());
  return points;
}

}  // namespace

TEST_CASE("Pencil traces the corners of an L-shaped trough at the cutter-location height") {
  // Full retracts only: no clearance links lift the tool inside the trough.
  auto op = makePencil(false);
  op->SetFullRetractsOnly(true);
  REQUIRE(calculate(*op, troughModel()));
  CHECK_FALSE(op->IsDirty());
  const std::vector<Point> points = feedPoints(*op);
  REQUIRE(points.size() > 8);
  const drop_cutter cutter = op->GetTool()->MakeCutter(1, 0.0);
  double lengthAtFloor = 0;
  Point prev = points[0];
  for (const Point& p : points) {
    // Inside the trough, on the cutter-location surface: along the foot of
    // the walls, or up the valley where two walls meet in a corner.
    CAPTURE(p.x);
    CAPTURE(p.y);
    CHECK(p.x > 5);
    CHECK(p.y > 5);
    CHECK((p.y < 12 || p.x < 12));
    // At or below the cutter-location height, and within the tolerance of
    // the part there: round the trough's corner the foot keeps its own height
    // (the cutter, thinned by the tolerance, rests below it), never over it.
    const double h = optest::bruteDrop(troughModel(), cutter, p.x, p.y, -100);
    CHECK(p.z < h + 0.002);
    CHECK(optest::bruteDrop(troughModel(), thinnedCutter(cutter, 0.01), p.x, p.y, -100) <= p.z + 1e-6);
    const bool foot = std::fabs(p.z + 10) < 0.01;
    CAPTURE(p.z);
    CHECK((foot || p.z > -5.6));
    if (foot && std::fabs(prev.z + 10) < 0.01) lengthAtFloor += prev.DistanceXY(p);
    prev = p;
  }
  // The foot of the trough's walls, 1.5 mm in, is about 85 mm long.
  CHECK(lengthAtFloor > 70);

  // No silhouette: the part fills the box, so cutout only leaves nothing.
  auto only = makePencil(true);
  REQUIRE(calculate(*only, troughModel()));
  CHECK(only->GetMoves().empty());
}

TEST_CASE("Pencil on a block standing on the floor runs once around its foot") {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(12, 8, -12), Point(28, 22, -3));
  for (bool cutoutOnly : {false, true}) {
    CAPTURE(cutoutOnly);
    auto op = makePencil(cutoutOnly);
    REQUIRE(calculate(*op, model));
    const std::vector<Point> points = feedPoints(*op);
    REQUIRE(points.size() > 4);
    int plunges = 0;
    for (const auto& m : op->GetMoves())
      if (std::dynamic_pointer_cast<CPlungeMove>(m)) ++plunges;
    CHECK(plunges == 1);
    for (const Point& p : points) {
      CHECK(p.z == doctest::Approx(-12.0).epsilon(0.002));
      const double dx = std::max({12 - p.x, p.x - 28, 0.0});
      const double dy = std::max({8 - p.y, p.y - 22, 0.0});
      CHECK(std::hypot(dx, dy) == doctest::Approx(1.5).epsilon(0.1));
    }
  }
}

TEST_CASE("Pencil parameters, JSON and the arc-fit tolerance") {
  tvOpPencil op;
  CHECK(op.GetTypeKey() == "pencil");
  CHECK(op.GetRpm() == 5000);
  json_value object = op.ToJSON();
  CHECK_FALSE(object.Find("displayMM").IsSet());
  tvOpPencil read;
  CHECK(read.FromJSON(object));
  object.RemoveMember("cutoutOnly");
  CHECK_FALSE(read.FromJSON(object));
  CHECK(static_cast<bool>(std::dynamic_pointer_cast<tvOpPencil>(CMachineOp::CreateByType("pencil"))));

  // Arc fitting switched on changes nothing; the arc-fit tolerance becomes
  // twice the tolerance.
  auto plain = makePencil(false);
  auto fitted = makePencil(false);
  plain->SetFullRetractsOnly(true);
  fitted->SetFullRetractsOnly(true);
  fitted->SetEnableArcFit(true);
  fitted->SetTolerance(Dimension(0, 0.001));
  plain->SetTolerance(Dimension(0, 0.001));
  REQUIRE(calculate(*plain, troughModel()));
  REQUIRE(calculate(*fitted, troughModel()));
  CHECK(fitted->GetArcFitTolerance().ToInch() == doctest::Approx(0.002));
  CHECK(feedPoints(*plain) == feedPoints(*fitted));

  // SetTool without a tool keeps the tool and sets dirty.
  auto tool = op.GetTool();
  op.ClearDirty();
  op.SetTool(nullptr);
  CHECK(op.GetTool().get() == tool.get());
  CHECK(op.IsDirty());
}

TEST_CASE("A pencil cancelled while the net is built stays dirty and reports failure") {
  const auto geometry = optest::makeTarget(troughModel(), 0.01, 6.0);
  MachineRegion region = boxRegion();
  auto op = makePencil(false);
  auto node = std::make_shared<tv::progress>();
  auto target = std::make_shared<optest::CancellingTarget>(geometry, node, 1);
  CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region,
                            Point(0, 0, 0), node));
  CHECK(op->IsDirty());
  CHECK(op->GetMoves().empty());
}

namespace {

// A feed move of a pencil program, with its place in the program.
struct FeedMove {
  Point a, b;
  int index;
};

// What a program of tower_on_plate_60x50.stl does along the feet of the
// plate and of the tower, over the moves `keep` takes (those away from a
// tab): how far it runs round each foot each way (about the origin, inside
// both feet), and whether every move along the tower's foot comes before every
// move along the plate's (corner paths before the outlines).
struct FeetRun {
  double plateWith = 0, plateAgainst = 0;  // counter-clockwise, clockwise
  double towerWith = 0, towerAgainst = 0;
  int lastTower = -1, firstPlate = -1;

  bool TowerFirst() const { return lastTower >= 0 && firstPlate >= 0 && lastTower < firstPlate; }
};

// Each move is taken in pieces at most 0.25 mm long, each by its middle, so
// that how a path is cut into moves does not matter.
template <class Keep>
FeetRun feetRun(const std::vector<FeedMove>& moves, double reach, Keep keep) {
  FeetRun run;
  const auto onPlate = [](const Point& p) { return std::fabs(p.x) < 30 && std::fabs(p.y) < 25; };
  const auto byTower = [&](const Point& p) { return std::fabs(p.x) < 11 + reach && std::fabs(p.y) < 8 + reach; };
  for (const FeedMove& m : moves) {
    const double length = m.a.DistanceXY(m.b);
    const int n = std::max(1, static_cast<int>(std::ceil(length / 0.25)));
    for (int k = 0; k < n; ++k) {
      const Point p = m.a + (m.b - m.a) * ((k + 0.5) / n);
      if (!keep(p)) continue;
      const bool with = m.a.x * m.b.y - m.a.y * m.b.x > 0;
      if (p.z < 0.5 && !onPlate(p)) {
        (with ? run.plateWith : run.plateAgainst) += length / n;
        if (run.firstPlate < 0) run.firstPlate = m.index;
      } else if (std::fabs(p.z - 4) < 0.5 && onPlate(p) && byTower(p)) {
        (with ? run.towerWith : run.towerAgainst) += length / n;
        run.lastTower = m.index;
      }
    }
  }
  return run;
}

}  // namespace

// tower_on_plate_60x50.stl (a 20 x 14 tower on a 60 x 50 x 4 plate centred on
// the origin) in a stock 10 mm round it, with a holding tab 3 wide and 2 high
// at the tower's mid-height level (its underside on the plate) from the
// stock's side to the tower, on each side in turn. The tab's sides make
// concave edges on the plate's top, between the plate's foot and the tower's:
// the tab changes the program only near the tab. Away from it no feed move
// climbs where the program without the tab has none, and the program runs
// round the plate's foot and the tower's, at their own heights, the same way
// and as far as without the tab, the tower's foot (a corner) before the
// plate's (the silhouette). Every cutter shape, in millimetres and inches.
TEST_CASE("Pencil: a holding tab changes the program only near the tab, on every side and with every cutter shape") {
  REQUIRE(towertabs::facets().size() == 220);
  const Box3& box = towertabs::kBox;
  std::vector<toolshape::NamedShape> shapes(std::begin(toolshape::kEveryShape), std::end(toolshape::kEveryShape));
  shapes.push_back({"flat 1 under a 6 mm shank", {0.5, 0, 0, 5, 3}});
  const double tol = 0.02;
  for (const auto& shape : shapes)
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(shape.name));
      CAPTURE(inch);
      // Where the program without a tab climbs (feed moves up by 1 mm or more).
      std::vector<Point> climbsWithout;
      // The feed moves of the program without a tab.
      std::vector<FeedMove> movesWithout;
      for (const towertabs::Tab& tab : towertabs::kTabs) {
        CAPTURE(std::string(tab.side));
        const bool hasTab = tab.Any();
        tvOpPencil op;
        op.SetTool(shape.shape.Tool(inch));
        op.SetTolerance(Dimension(1, tol));
        MachineRegion region = towertabs::region();
        const auto geometry = towertabs::geometry(tab, tol);
        REQUIRE(op.Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                             std::make_shared<tv::progress>()));
        const drop_cutter cutter = op.GetTool()->MakeCutter(1, 0.0);
        const double reach = cutter.GetMaxRadius() + 1;
        const auto nearTab = [&](const Point& p) { return tab.Near(p, reach); };
        // A climb: up by 1 mm or more and back down within 2 mm (sideways)
        // of its foot, as a path that saws over a corner; not a link from
        // one path's end over the part to another's start.
        int feeds = 0, climbs = 0;
        bool up = false;
        Point foot;
        optest::SegmentWalker walker;
        walker.onFeed = [&](const Point& a, const Point& b) {
          ++feeds;
          if (!up && b.z - a.z >= 1) {
            up = true;
            foot = a;
          }
          if (!up || b.z > foot.z + 0.5) return;
          up = false;
          if (foot.DistanceXY(b) > 2 || nearTab(foot) || nearTab(b)) return;
          if (!hasTab) {
            climbsWithout.push_back(foot);
            return;
          }
          bool without = false;
          for (const Point& q : climbsWithout) without = without || q.DistanceXY(foot) < 1;
          if (!without) {
            ++climbs;
            MESSAGE("climb from " << foot.x << " " << foot.y << " " << foot.z);
          }
        };
        std::vector<FeedMove> moves;
        walker.onFeed = [&, climb = walker.onFeed](const Point& a, const Point& b) {
          moves.push_back({a, b, static_cast<int>(moves.size())});
          climb(a, b);
        };
        walker.Walk(op.GetMoves());
        CHECK(feeds > 20);
        CHECK(climbs == 0);
        // No feed move goes into the part or the tab by more than the
        // tolerance: the cutter thinned by it, dropped every 0.05 mm along
        // the move, rests no higher than the move.
        const drop_cutter thinned = thinnedCutter(cutter, tol);
        int gouges = 0;
        for (const FeedMove& m : moves) {
          const int n = std::max(1, static_cast<int>(std::ceil(m.a.DistanceXY(m.b) / 0.05)));
          for (int k = 0; k <= n; ++k) {
            const Point q = m.a + (m.b - m.a) * (static_cast<double>(k) / n);
            tv::cl_point rest(Point(q.x, q.y, box.min.z - 1));
            geometry->DropCutter(rest, thinned, 0);
            if (rest.z > q.z + 1e-4) {
              ++gouges;
              break;
            }
          }
        }
        CHECK(gouges == 0);
        if (!hasTab) {
          movesWithout = moves;
          continue;
        }
        // Away from the tab: each foot run the same way and as far as
        // without the tab, the tower's before the plate's.
        const auto away = [&](const Point& p) { return !nearTab(p); };
        const FeetRun without = feetRun(movesWithout, reach, away);
        const FeetRun with = feetRun(moves, reach, away);
        CAPTURE(without.plateWith);
        CAPTURE(without.plateAgainst);
        CAPTURE(with.plateWith);
        CAPTURE(with.plateAgainst);
        CAPTURE(without.towerWith);
        CAPTURE(without.towerAgainst);
        CAPTURE(with.towerWith);
        CAPTURE(with.towerAgainst);
        CAPTURE(with.lastTower);
        CAPTURE(with.firstPlate);
        // The program without the tab runs each foot one way (a hair the
        // other where a move turns round a corner).
        const bool plateWith = without.plateWith > without.plateAgainst;
        const bool towerWith = without.towerWith > without.towerAgainst;
        REQUIRE(std::min(without.plateWith, without.plateAgainst) < 0.5);
        REQUIRE(std::min(without.towerWith, without.towerAgainst) < 0.5);
        REQUIRE(std::max(without.plateWith, without.plateAgainst) > 150);
        REQUIRE(std::max(without.towerWith, without.towerAgainst) > 50);
        REQUIRE(without.TowerFirst());
        CHECK((plateWith ? with.plateAgainst : with.plateWith) < 0.5);
        CHECK((plateWith ? with.plateWith : with.plateAgainst) ==
              doctest::Approx(plateWith ? without.plateWith : without.plateAgainst).epsilon(0.01));
        CHECK((towerWith ? with.towerAgainst : with.towerWith) < 0.5);
        CHECK((towerWith ? with.towerWith : with.towerAgainst) ==
              doctest::Approx(towerWith ? without.towerWith : without.towerAgainst).epsilon(0.01));
        CHECK(with.TowerFirst());
      }
    }
}

// deep_pocket_30x30x20.stl (a 30 x 30 x 20 block with a 16 x 16 pocket 15
// deep and a 1 mm pin) in its own box, the floor at its bottom: a shank 20 mm
// above the tip, as wide as it likes, reaches nothing there that the flutes do
// not (over the block's top it stands level with the top beside the block).
// The program is the one of the same flutes under a shank no wider, strand
// for strand, the short ones at the pocket's rim among them. Ball, flat and
// bull, in millimetres and inches.
TEST_CASE("Pencil: a shank wider than the flutes that reaches nothing leaves the program as it is") {
  const auto facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/deep_pocket_30x30x20.stl");
  REQUIRE_FALSE(facets.empty());
  const Box3 box(Point(-10, -10, 0), Point(40, 40, 20));
  CPolylinef outline;
  for (const Point& p : {Point(-10, -10, 0), Point(40, -10, 0), Point(40, 40, 0), Point(-10, 40, 0), Point(-10, -10, 0)})
    outline.Add(Pointf(p));
  const double tol = 0.01;
  auto geometry = makeClGeometry(box, 1, tol, 8.0, true);
  for (const auto& f : facets) geometry->Add(f[0], f[1], f[2], false);
  geometry->Build(std::make_shared<tv::progress>());
  struct Flutes {
    const char* name;
    double R, C;
  };
  for (const Flutes flutes : {Flutes{"ball 1", 0.5, 0.5}, Flutes{"flat 1", 0.5, 0}, Flutes{"bull 2, corner 0.5", 1, 0.5}})
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(flutes.name));
      CAPTURE(inch);
      std::vector<Point> points[2];
      for (const int wide : {0, 1}) {
        tvOpPencil op;
        op.SetTool(toolshape::Shape{flutes.R, flutes.C, 0, 20, wide ? 4.0 : flutes.R}.Tool(inch));
        op.SetTolerance(Dimension(1, tol));
        MachineRegion region(std::vector<CPolylinef>{outline});
        REQUIRE(op.Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                             std::make_shared<tv::progress>()));
        points[wide] = feedPoints(op);
      }
      // A round tip's strands climb the pocket's corners to its rim.
      double highest = 0;
      for (const Point& p : points[0]) highest = std::max(highest, p.z);
      if (flutes.C == flutes.R) CHECK(highest > 19);
      CHECK(points[0].size() > 20);
      // The same points (the inch tools' programs may take them in another
      // order).
      CHECK(points[1].size() == points[0].size());
      if (points[1].size() != points[0].size()) continue;
      for (auto& list : points)
        std::sort(list.begin(), list.end(),
                  [](const Point& a, const Point& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); });
      CHECK(points[1] == points[0]);
    }
}
