// Parallel roughing: slab levels, passes and entries on small block models,
// checked against a brute-force drop over every facet.

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

const Box3 kBox(Point(0, 0, -12), Point(40, 30, 0));
const double kPlateZ = -10.01;  // with tolerance 0.01 the lowest level lies at -10

MachineRegion rectRegion(double x0, double y0, double x1, double y1) {
  CPolylinef loop;
  loop.Add(Pointf(Point(x0, y0, 0)));
  loop.Add(Pointf(Point(x1, y0, 0)));
  loop.Add(Pointf(Point(x1, y1, 0)));
  loop.Add(Pointf(Point(x0, y1, 0)));
  loop.Add(Pointf(Point(x0, y0, 0)));
  return MachineRegion({loop});
}

std::shared_ptr<tvOpRough> makeRough(double stepdown, double stockToLeave, bool conformal) {
  auto op = std::make_shared<tvOpRough>();
  op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetStepdown(Dimension(1, stepdown));
  op->SetStepover(Dimension(1, 2.4));
  op->SetStockToLeave(Dimension(1, stockToLeave));
  op->SetConformal(conformal);
  op->SetFeedrate(Dimension(1, 1000));
  op->SetPlungerate(Dimension(1, 300));
  return op;
}

struct RunResult {
  bool ok = false;
  std::vector<std::string> comments;
};

RunResult run(tvOpRough& op, const std::vector<Triangle>& model, Box3 box = kBox) {
  auto target = optest::makeTarget(model, 0.01, 6.0);
  auto net = std::make_shared<tv::cl_net>(0.001);
  MachineRegion region = rectRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  RunResult r;
  r.ok = op.Calculate(target, net, box, &region, Point(0, 0, 0),
                      std::make_shared<tv::progress>());
  for (const auto& m : op.GetMoves())
    if (auto c = std::dynamic_pointer_cast<CCommentMove>(m)) r.comments.push_back(c->GetText());
  return r;
}

std::vector<Triangle> plate() {
  std::vector<Triangle> model;
  optest::addPlate(model, -10, -10, 50, 40, kPlateZ);
  return model;
}

// Every feed segment, sampled every 0.05 mm, cuts no deeper than the
// tolerance into the model grown by the stock to leave (measured along the
// surface normal, so a wall may be touched within the tolerance sideways), and
// stays inside the box grown by the tool radius. Returns the segment count.
int checkSegments(const tvOpRough& op, const std::vector<Triangle>& model, double stockToLeave,
                  const Box3& box, double tol) {
  double lift = 0;
  const drop_cutter cutter =
      optest::allowanceCutter(op.GetTool()->MakeCutter(1, 0.0), stockToLeave, tol, lift);
  optest::SegmentWalker walker;
  int segments = 0, failures = 0;
  walker.onFeed = [&](const Point& a, const Point& b) {
    ++segments;
    const double length = (b - a).Length();
    const int n = std::max(1, static_cast<int>(std::ceil(length / 0.05)));
    for (int i = 0; i <= n; ++i) {
      const Point p = a + (b - a) * (static_cast<double>(i) / n);
      const double floor = optest::bruteDrop(model, cutter, p.x, p.y, box.min.z - 100) + lift;
      if (p.z < floor - 1e-6 && failures++ < 5)
        FAIL_CHECK("tip at " << p.x << "," << p.y << "," << p.z << " below " << floor);
      if (p.x < box.min.x - 3 || p.x > box.max.x + 3 || p.y < box.min.y - 3 ||
          p.y > box.max.y + 3 || p.z > box.max.z + 1)
        if (failures++ < 5) FAIL_CHECK("outside the box at " << p.x << "," << p.y << "," << p.z);
    }
  };
  walker.Walk(op.GetMoves());
  CHECK(failures == 0);
  return segments;
}

}  // namespace

TEST_CASE("Roughing levels run from one stepdown below the box top to just above the model") {
  struct Case {
    double stepdown;
    std::vector<std::string> comments;
  };
  const Case cases[] = {
      {3.0,
       {"Roughing Level Depth: -2.500", "Roughing Level Depth: -5.000",
        "Roughing Level Depth: -7.500", "Roughing Level Depth: -10.000"}},
      {2.6,
       {"Roughing Level Depth: -2.500", "Roughing Level Depth: -5.000",
        "Roughing Level Depth: -7.500", "Roughing Level Depth: -10.000"}},
      {20.0, {"Roughing Level Depth: -10.000"}},
  };
  for (const Case& c : cases) {
    for (bool conformal : {false, true}) {
      CAPTURE(c.stepdown);
      CAPTURE(conformal);
      auto op = makeRough(c.stepdown, 0.0, conformal);
      const RunResult r = run(*op, plate());
      CHECK(r.ok);
      CHECK(r.comments == c.comments);
      CHECK_FALSE(op->IsDirty());
      // Every level is cut: plunges reach each level height.
      int plunges = 0;
      for (const auto& m : op->GetMoves())
        if (std::dynamic_pointer_cast<CPlungeMove>(m)) ++plunges;
      CHECK(plunges >= static_cast<int>(c.comments.size()));
      checkSegments(*op, plate(), 0.0, kBox, 0.01);
    }
  }
}

TEST_CASE("Roughing a box whose top is not above the lowest level gives no moves") {
  auto op = makeRough(3.0, 0.0, false);
  const Box3 low(Point(0, 0, -12), Point(40, 30, -10.005));
  const RunResult r = run(*op, plate(), low);
  CHECK(r.ok);
  CHECK(op->GetMoves().empty());
}

TEST_CASE("Roughing without region loops writes only the level comments") {
  auto op = makeRough(3.0, 0.0, false);
  auto target = optest::makeTarget(plate(), 0.01, 6.0);
  auto net = std::make_shared<tv::cl_net>(0.001);
  MachineRegion empty;
  REQUIRE(op->Calculate(target, net, kBox, &empty, Point(0, 0, 0), nullptr));
  REQUIRE(op->GetMoves().size() == 4);
  for (const auto& m : op->GetMoves()) CHECK(static_cast<bool>(std::dynamic_pointer_cast<CCommentMove>(m)));
}

TEST_CASE("Roughing passes stay above the model plus stock to leave") {
  // A block whose top (-4) falls inside the slab from -5 to -2.5, on a plate.
  std::vector<Triangle> model = plate();
  optest::addBlock(model, Point(14, 9, kPlateZ), Point(26, 21, -4.0));
  struct Case {
    bool conformal, contourPath, ramping;
    int millType;
    double stockToLeave;
  };
  const Case cases[] = {
      {false, false, false, 1, 0.5}, {true, false, false, 1, 0.0}, {true, false, false, 1, 0.5},
      {false, true, false, 1, 0.0},  {true, true, false, 0, 0.0},  {false, false, true, 1, 0.5},
      {true, false, true, 0, 0.0},   {false, true, true, 0, 0.0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.conformal);
    CAPTURE(c.contourPath);
    CAPTURE(c.ramping);
    CAPTURE(c.stockToLeave);
    auto op = makeRough(2.5, c.stockToLeave, c.conformal);
    op->SetContourPath(c.contourPath);
    op->SetEnableRamping(c.ramping);
    op->SetMillType(c.millType);
    REQUIRE(run(*op, model).ok);
    CHECK(checkSegments(*op, model, c.stockToLeave, kBox, 0.01) > 10);
    // Something is cut beside the block at the level below its top.
    bool deep = false;
    optest::SegmentWalker walker;
    walker.onFeed = [&](const Point&, const Point& b) { deep = deep || b.z < -9.4 + c.stockToLeave - 0.5; };
    walker.Walk(op->GetMoves());
    CHECK(deep);
  }
}

TEST_CASE("Roughing entries: plunges without ramping, helix or ramp with it") {
  auto op = makeRough(3.0, 0.0, false);
  REQUIRE(run(*op, plate()).ok);
  // Without ramping: rapid, descent to just above the slab, plunge, cut, retract.
  const MoveList& moves = op->GetMoves();
  for (size_t i = 0; i < moves.size(); ++i) {
    if (!std::dynamic_pointer_cast<CXYRapidMove>(moves[i])) continue;
    REQUIRE(i + 4 < moves.size());
    auto descent = std::dynamic_pointer_cast<CMultiLinearMove>(moves[i + 1]);
    REQUIRE(static_cast<bool>(descent));
    auto plunge = std::dynamic_pointer_cast<CPlungeMove>(moves[i + 2]);
    REQUIRE(static_cast<bool>(plunge));
    CHECK(descent->GetPoints()[0].z == doctest::Approx(plunge->GetZ() + 2.5 + 0.1).epsilon(1e-4));
    CHECK(static_cast<bool>(std::dynamic_pointer_cast<CMultiLinearMove>(moves[i + 3])));
    CHECK(static_cast<bool>(std::dynamic_pointer_cast<CRetractMove>(moves[i + 4])));
  }

  // With ramping on the open plate every entry has room for a helix or a ramp
  // at the plunge rate, and the cut goes back to the feed rate.
  op->SetEnableRamping(true);
  REQUIRE(run(*op, plate()).ok);
  int plungeFeeds = 0, plunges = 0;
  for (const auto& m : op->GetMoves()) {
    if (auto f = std::dynamic_pointer_cast<CSetFeedrate>(m))
      if (f->GetFeedrate() == 300) ++plungeFeeds;
    if (std::dynamic_pointer_cast<CPlungeMove>(m)) ++plunges;
  }
  CHECK(plungeFeeds > 0);
  CHECK(plunges == 0);
}

TEST_CASE("Roughing refuses unusable numbers at Calculate") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* key;
    double value;
  };
  const Case cases[] = {{"stepdown", 0},   {"stepdown", -1},  {"stepdown", nan},
                        {"stepover", 0},   {"stepover", nan}, {"tolerance", nan},
                        {"stockToLeave", nan}};
  for (const Case& c : cases) {
    CAPTURE(c.key);
    CAPTURE(c.value);
    auto op = makeRough(3.0, 0.0, false);
    json_value object = op->ToJSON();
    object[c.key] = json_value::MakeDouble(c.value);
    REQUIRE(op->FromJSON(object));
    op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
    CHECK_THROWS_AS(run(*op, plate()), tv::Exception);
    CHECK(op->IsDirty());
  }
}

TEST_CASE("Roughing parameters: entry angle, ramping, JSON and clone") {
  tvOpRough op;
  CHECK(op.GetTypeKey() == "parallelrough");
  CHECK(op.GetDefaultsKey() == "roughDefaults");
  CHECK(op.GetStepdown().ToInch() == doctest::Approx(0.01));
  CHECK(op.GetRpm() == 5000);
  op.ClearDirty();
  op.SetEntryAngle(3.0);
  CHECK_FALSE(op.IsDirty());
  op.SetEntryAngle(0.5);
  CHECK(op.GetEntryAngle() == 1.0);
  CHECK(op.IsDirty());
  op.SetEntryAngle(95);
  CHECK(op.GetEntryAngle() == 89.0);
  op.ClearDirty();
  op.SetEnableRamping(false);
  CHECK_FALSE(op.IsDirty());
  op.SetFeedrate(Dimension(1, 500));
  CHECK_FALSE(op.IsDirty());

  op.SetStepover(Dimension(1, 2.5));
  op.SetMillType(0);
  op.SetContourPath(true);
  json_value object = op.ToJSON();
  object["entryAngle"] = json_value::MakeDouble(120.0);  // stored unclamped
  auto read = CMachineOp::CreateFromJSON(object);
  REQUIRE(static_cast<bool>(read));
  auto rough = std::dynamic_pointer_cast<tvOpRough>(read);
  REQUIRE(static_cast<bool>(rough));
  CHECK(rough->GetEntryAngle() == 120.0);
  CHECK(rough->GetStepover().ToMM() == doctest::Approx(2.5));
  CHECK(rough->GetMillType() == 0);
  CHECK(rough->GetContourPath());
  CHECK(rough->GetUuid() == op.GetUuid());

  json_value bare = op.ToJSON();
  bare.RemoveMember("entryAngle");
  bare.RemoveMember("enableRamping");
  tvOpRough defaults;
  CHECK(defaults.FromJSON(bare));
  CHECK(defaults.GetEntryAngle() == 3.0);
  CHECK_FALSE(defaults.GetEnableRamping());
  json_value noConformal = op.ToJSON();
  noConformal["conformal"] = json_value::MakeInt(1);  // booleans only
  CHECK_FALSE(defaults.FromJSON(noConformal));

  op.SetRegion(rectRegion(0, 0, 5, 5));
  auto copy = std::dynamic_pointer_cast<tvOpRough>(op.Clone());
  REQUIRE(static_cast<bool>(copy));
  CHECK(copy->GetUuid() == op.GetUuid());
  CHECK(copy->GetStepover().ToMM() == doctest::Approx(2.5));
  CHECK(copy->GetRegion().HasBoundaries());
  CHECK(copy->IsDirty());
  CHECK(copy->GetMoves().empty());
}

TEST_CASE("A cancelled roughing stays dirty and reports failure") {
  std::vector<Triangle> model = plate();
  optest::addBlock(model, Point(14, 9, kPlateZ), Point(26, 21, -4.0));
  const auto geometry = optest::makeTarget(model, 0.01, 6.0);
  MachineRegion region = rectRegion(0, 0, 40, 30);
  // A full run counts the drops; then cancel in the net build and near the end.
  long total = 0;
  {
    auto op = makeRough(2.5, 0.0, true);
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<optest::CancellingTarget>(geometry, node, -1);
    REQUIRE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region,
                          Point(0, 0, 0), node));
    total = target->drops;
  }
  for (long at : {1L, total - 5}) {
    CAPTURE(at);
    auto op = makeRough(2.5, 0.0, true);
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<optest::CancellingTarget>(geometry, node, at);
    CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region,
                              Point(0, 0, 0), node));
    CHECK(op->IsDirty());
  }
}

TEST_CASE("Roughing's free areas are read from the net asking the node as it goes, and stop at a cancel") {
  // The net over the blocks, and heights from below the plate to above the
  // blocks: each area is the box's share of the net's points below the
  // height, as counting the sorted heights gives it.
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  tv::cl_net net(0.001);
  const drop_cutter cutter = makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2)->MakeCutter(1, 0.0);
  REQUIRE(net.Build(geometry, kBox, 0.2, 0.01, cutter, kBox.min.z, 0.01, std::make_shared<tv::progress>()));
  const std::vector<double> heights = {-3.5, -13.0, -9.99, -6.0, 1.0, -4.0};
  std::vector<float> z;
  for (const tv::cl_net::line_t& row : net.GetRows())
    for (const tv::cl_point& p : row)
      if (p.x >= kBox.min.x && p.x <= kBox.max.x && p.y >= kBox.min.y && p.y <= kBox.max.y) z.push_back(p.z);
  REQUIRE(z.size() > 1000u);
  std::sort(z.begin(), z.end());

  auto node = std::make_shared<tv::progress>();
  const std::vector<double> areas = roughingFreeAreas(net, kBox, heights, *node);
  CHECK(node->TakeActivity());  // asked as it read
  REQUIRE(areas.size() == heights.size());
  for (size_t k = 0; k < heights.size(); ++k) {
    CAPTURE(heights[k]);
    const auto below = std::lower_bound(z.begin(), z.end(), static_cast<float>(heights[k])) - z.begin();
    CHECK(areas[k] == doctest::Approx(40.0 * 30.0 * static_cast<double>(below) / static_cast<double>(z.size())));
  }
  CHECK(areas[1] == 0.0);
  CHECK(areas[4] == doctest::Approx(40.0 * 30.0));

  node->Cancel();
  CHECK(roughingFreeAreas(net, kBox, heights, *node).empty());
}

TEST_CASE("Roughing cancelled as its net is ready goes no further: it reports the cancel, not what its levels refuse") {
  // The net is made once and kept (a setup's operations share it); the
  // second calculation finds it ready and is cancelled from the start, with
  // a stepdown that gives more levels than roughing works out: it stops on
  // the cancel before it makes its stock map and weighs its levels, and so
  // never comes to refuse them.
  std::vector<Triangle> model = plate();
  optest::addBlock(model, Point(14, 9, kPlateZ), Point(26, 21, -4.0));
  const auto geometry = optest::makeTarget(model, 0.01, 6.0);
  MachineRegion region = rectRegion(0, 0, 40, 30);
  auto net = std::make_shared<tv::cl_net>(0.001);
  REQUIRE(makeRough(2.5, 0.0, false)->Calculate(geometry, net, kBox, &region, Point(0, 0, 0),
                                                 std::make_shared<tv::progress>()));
  auto op = makeRough(1e-5, 0.0, false);
  auto node = std::make_shared<tv::progress>();
  node->Cancel();
  bool result = true;
  CHECK_NOTHROW(result = op->Calculate(geometry, net, kBox, &region, Point(0, 0, 0), node));
  CHECK_FALSE(result);
  CHECK(op->IsDirty());
  CHECK(op->GetMoves().empty());
  // Uncancelled, the same levels are refused.
  CHECK_THROWS_AS(op->Calculate(geometry, net, kBox, &region, Point(0, 0, 0), std::make_shared<tv::progress>()),
                  tv::Exception);
}

TEST_CASE("Roughing keeps the travel between passes short") {
  // Six posts on a plate: every level has islands whose loops and broken
  // raster passes must be visited in a sensible order.
  std::vector<Triangle> model = plate();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      optest::addBlock(model, Point(4 + 12 * i, 6 + 14 * j, kPlateZ), Point(8 + 12 * i, 10 + 14 * j, -1.0));
  struct TravelWalker : optest::SegmentWalker {
    double rapid = 0;
    void XYRapid(const Point& p) override {
      if (at.z < 1e8) rapid += std::hypot(p.x - at.x, p.y - at.y);
      SegmentWalker::XYRapid(p);
    }
  };
  // Raster passes: taken in the listed order they crossed the plate back and
  // forth, about 40 % of the cutting length.
  {
    auto op = makeRough(2.5, 0.0, false);
    REQUIRE(run(*op, model).ok);
    TravelWalker walker;
    walker.retractZ = 5;
    double feed = 0;
    walker.onFeed = [&](const Point& a, const Point& b) { feed += std::hypot(b.x - a.x, b.y - a.y); };
    walker.Walk(op->GetMoves());
    REQUIRE(feed > 0);
    CHECK(walker.rapid <= 0.12 * feed);
    // Still everything is cut, and nothing below the model.
    CHECK(checkSegments(*op, model, 0.0, kBox, 0.01) > 10);
  }
}
