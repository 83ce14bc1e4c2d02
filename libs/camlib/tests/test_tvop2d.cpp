// Cutout: silhouette outlines found on the net, cut in stepped passes.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "CutoutOp.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"
#include "tv/Exception.h"

using optest::boxRegion;
using optest::makeCutout;
using optest::Triangle;

namespace {

const Box3 kBox(Point(0, 0, -10), Point(40, 30, 0));

bool calculate(tvOp2D& op, const std::vector<Triangle>& model) {
  auto target = optest::makeTarget(model, 0.01, 6.0);
  auto net = std::make_shared<tv::cl_net>(0.001);
  MachineRegion region = boxRegion();
  return op.Calculate(target, net, kBox, &region, Point(0, 0, 0),
                      std::make_shared<tv::progress>());
}

std::vector<Triangle> blockModel() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(12, 8, -10), Point(28, 22, -1));
  return model;
}

// A frame: a block with a square hole through it.
std::vector<Triangle> frameModel() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(8, 4, -10), Point(32, 10, -1));
  optest::addBlock(model, Point(8, 20, -10), Point(32, 26, -1));
  optest::addBlock(model, Point(8, 10, -10), Point(15, 20, -1));
  optest::addBlock(model, Point(25, 10, -10), Point(32, 20, -1));
  return model;
}

// One cutting pass: the feed moves between two plunges or retracts.
struct Pass {
  Point start;
  std::vector<Point> points;
  double signedArea() const {
    double a = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
      a += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
    return a / 2;
  }
};

// Splits the moves into passes at plunges; also records every plunge that
// starts from a rapid (the tool coming down from the retract height).
struct PassRecorder : RecordingOutput {
  std::vector<Pass> passes;
  std::vector<double> plungesFromRapid;
  std::vector<double> plungeFeeds;  // the feed set before each plunge
  double feed = 0;
  bool afterRapid = false;
  Point at{0, 0, 100};
  void XYRapid(const Point& p) override {
    at.x = p.x, at.y = p.y;
    afterRapid = true;
  }
  void Retract() override {
    at.z = 100;
    afterRapid = true;
  }
  void SetFeedrate(double f) override { feed = f; }
  void Plunge(double z) override {
    if (afterRapid) plungesFromRapid.push_back(z);
    afterRapid = false;
    plungeFeeds.push_back(feed);
    at.z = z;
    passes.push_back(Pass{at, {at}});
  }
  void LinearTo(const Point& p) override {
    afterRapid = false;
    at = p;
    if (!passes.empty()) passes.back().points.push_back(p);
  }
};

}  // namespace

TEST_CASE("Cutout of a block: one outline cut in equal steps from one start point") {
  auto op = makeCutout();
  REQUIRE(calculate(*op, blockModel()));
  CHECK_FALSE(op->IsDirty());
  PassRecorder rec;
  for (const auto& m : op->GetMoves()) m->Emit(rec);

  // Passes with a cut, at -2.5, -5, -7.5, -10, all from the same point.
  std::vector<Pass> cuts;
  for (const Pass& p : rec.passes)
    if (p.points.size() > 2) cuts.push_back(p);
  REQUIRE(cuts.size() == 4);
  const double levels[] = {-2.5, -5.0, -7.5, -10.0};
  for (size_t i = 0; i < cuts.size(); ++i) {
    CAPTURE(i);
    CHECK(cuts[i].start.z == doctest::Approx(levels[i]));
    CHECK(cuts[i].start.DistanceXY(cuts[0].start) < 1e-6);
    for (const Point& p : cuts[i].points) {
      // About one cutter radius outside the block's walls.
      const double dx = std::max({12 - p.x, p.x - 28, 0.0});
      const double dy = std::max({8 - p.y, p.y - 22, 0.0});
      const double d = std::hypot(dx, dy);
      CHECK(d == doctest::Approx(3.0).epsilon(0.05));
      CHECK(p.z == doctest::Approx(levels[i]));
    }
  }
  // Climb milling: the part lies on the right, so the loop runs clockwise.
  CHECK(cuts[0].signedArea() < 0);
  // Straight plunges at the plunge rate between the loops, a single retract.
  // (The linker's own first plunge comes before any feed is set.)
  REQUIRE(rec.plungeFeeds.size() >= 5);
  for (size_t i = 1; i < rec.plungeFeeds.size(); ++i) CHECK(rec.plungeFeeds[i] == 300);
  int retracts = 0;
  for (const auto& m : op->GetMoves())
    if (std::dynamic_pointer_cast<CRetractMove>(m)) ++retracts;
  CHECK(retracts <= 2);

  op->SetClimb(false);
  REQUIRE(calculate(*op, blockModel()));
  PassRecorder reversed;
  for (const auto& m : op->GetMoves()) m->Emit(reversed);
  REQUIRE(!reversed.passes.empty());
  CHECK(reversed.passes.back().signedArea() > 0);
}

TEST_CASE("Cutout: the tool never comes down from the retract height below the first pass") {
  // The chain's start handed to the linker decides its first plunge: at the
  // outline's own height (the floor) it plunged to full depth through the
  // stock before the stepped passes began.
  struct Case {
    bool ramp;
    bool fullRetracts;
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    CAPTURE(c.ramp);
    auto op = makeCutout();
    op->SetRampEntry(c.ramp);
    op->SetFullRetractsOnly(c.fullRetracts);
    REQUIRE(calculate(*op, frameModel()));
    PassRecorder rec;
    for (const auto& m : op->GetMoves()) m->Emit(rec);
    REQUIRE(!rec.plungesFromRapid.empty());
    for (double z : rec.plungesFromRapid) CHECK(z >= -2.5 - 1e-6);
  }
}

TEST_CASE("Cutout of a frame: the hole is cut before the outside") {
  auto op = makeCutout();
  REQUIRE(calculate(*op, frameModel()));
  PassRecorder rec;
  for (const auto& m : op->GetMoves()) m->Emit(rec);
  std::vector<bool> insideHole;
  for (const Pass& p : rec.passes) {
    if (p.points.size() < 3) continue;
    const Point& q = p.points[1];
    insideHole.push_back(q.x > 15 && q.x < 25 && q.y > 10 && q.y < 20);
  }
  REQUIRE(insideHole.size() == 8);
  for (size_t i = 0; i < 4; ++i) CHECK(insideHole[i]);
  for (size_t i = 4; i < 8; ++i) CHECK_FALSE(insideHole[i]);
}

TEST_CASE("Cutout ramps down along the outline to its own lowest point") {
  auto op = makeCutout();
  op->SetRampEntry(true);
  op->SetRampAngle(3.0);
  REQUIRE(calculate(*op, blockModel()));
  optest::SegmentWalker walker;
  double lowest = 0, steepest = 0;
  walker.onFeed = [&](const Point& a, const Point& b) {
    lowest = std::min(lowest, b.z);
    const double run = a.DistanceXY(b);
    if (b.z < a.z - 1e-6 && run > 1e-6) steepest = std::max(steepest, (a.z - b.z) / run);
  };
  walker.Walk(op->GetMoves());
  // The outline lies on the floor of the box; ramps descend at 3 degrees.
  CHECK(lowest == doctest::Approx(-10.0).epsilon(1e-3));
  CHECK(steepest <= std::tan(3.0 * M_PI / 180) * 1.01);
  int rampFeeds = 0;
  for (const auto& m : op->GetMoves())
    if (auto f = std::dynamic_pointer_cast<CSetFeedrate>(m))
      if (f->GetFeedrate() == 500) ++rampFeeds;
  CHECK(rampFeeds >= 4);
}

TEST_CASE("Cutout parameters and JSON") {
  tvOp2D op;
  CHECK(op.GetRpm() == 5000);
  CHECK(op.GetTypeKey() == "twod");
  op.ClearDirty();
  op.SetStepdown(Dimension(1, 0));
  CHECK(op.GetStepdown().ToInch() == doctest::Approx(0.1));
  CHECK_FALSE(op.IsDirty());
  op.SetRampAngle(0.5);
  CHECK(op.GetRampAngle() == 1);
  op.SetRampAngle(90);
  CHECK(op.GetRampAngle() == 89);

  json_value object = op.ToJSON();
  CHECK(object.Find("displayMM").IsBool());
  object["stepdown"] = json_value::MakeInt(1);
  tvOp2D read;
  CHECK(read.FromJSON(object));
  CHECK(read.GetStepdown().ToMM() == 1.0);
  object["arcFitTolerance"] = json_value::MakeInt(1);
  CHECK_FALSE(read.FromJSON(object));
  CHECK(static_cast<bool>(std::dynamic_pointer_cast<tvOp2D>(CMachineOp::CreateByType("twod"))));

  // A tolerance of 0.01 mm leaves an arc-fit tolerance of 0.02 mm.
  auto cutout = makeCutout();
  REQUIRE(calculate(*cutout, blockModel()));
  CHECK(cutout->GetArcFitTolerance().ToMM() == doctest::Approx(0.02));

  // A stepdown of 0 read from a file is refused at Calculate.
  json_value zero = cutout->ToJSON();
  zero["stepdown"] = json_value::MakeDouble(0.0);
  REQUIRE(cutout->FromJSON(zero));
  cutout->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
  CHECK_THROWS_AS(calculate(*cutout, blockModel()), tv::Exception);
  CHECK(cutout->IsDirty());
}

TEST_CASE("A cutout cancelled while the net is built stays dirty and reports failure") {
  const auto geometry = optest::makeTarget(blockModel(), 0.01, 6.0);
  MachineRegion region = boxRegion();
  auto op = makeCutout();
  auto node = std::make_shared<tv::progress>();
  auto target = std::make_shared<optest::CancellingTarget>(geometry, node, 1);
  CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region,
                            Point(0, 0, 0), node));
  CHECK(op->IsDirty());
  CHECK(op->GetMoves().empty());
}
