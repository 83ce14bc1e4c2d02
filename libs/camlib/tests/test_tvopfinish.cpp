// Unified finishing: defaults, parameter routing to the sub-operations, the
// stored form, and what is computed and written for each finish type.
#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "FinishingFixtures.h"
#include "RecordingOutput.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "tv/progress.h"

using namespace finishtest;

namespace {

// Matches a whole recorded line, not a part of one, so the expected text must be exactly what the
// output received.
bool hasCall(const RecordingOutput& out, const std::string& call) {
  return std::find(out.calls.begin(), out.calls.end(), call) != out.calls.end();
}

// A block on a plate: steep walls for the waterline, flats for the raster.
struct Model {
  std::shared_ptr<tv::cl_geometry> geometry;
  // Reaches from below the plate at 0 to 1 above the block's top at 3, so the whole block lies
  // inside the box.
  Box3 box{Point(-5, -5, -2), Point(25, 25, 4)};
  // Has the same XY limits as the box. The plate runs at least 5 further out on each side, so the
  // tool still has a surface under it at the region's border.
  MachineRegion region = rectangleRegion(-5, -5, 25, 25);
  Model() {
    std::vector<Facet> facets;
    appendPlate(facets, -10, -10, 35, 35, 0);
    appendBox(facets, Box3(Point(5, 5, 0), Point(15, 15, 3)));
    geometry = makeGeometry(facets);
  }
  // Each call gets a new net, so nothing carries over from one calculation to the next. The origin
  // is zero, so region and model share coordinates.
  bool Calculate(tvOpFinish& op, std::shared_ptr<tv::progress> progress = nullptr) {
    return op.Calculate(geometry, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                        progress);
  }
};

// Dimension's first argument picks the unit: 1 is millimetres, so stepover and stepdown are 1 mm
// here. Tests that read these values back rely on them, such as the clone test, which expects the
// original to keep 1.0.
std::shared_ptr<tvOpFinish> makeOp() {
  auto op = std::make_shared<tvOpFinish>();
  op->SetTool(ballMM(3.0));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetStepover(Dimension(1, 1.0));
  op->SetStepdown(Dimension(1, 1.0));
  return op;
}

}  // namespace

TEST_CASE("unified finishing: a new operation and its sub-operations") {
  tvOpFinish op;
  CHECK(op.GetTypeKey() == "compositefinish");
  CHECK(op.GetDefaultsKey() == "compositeFinishDefaults");
  CHECK(op.GetDisplayName() == L"3D Finish Operation");
  CHECK(op.IsDirty());
  CHECK(op.GetMaxAngle() == 45);
  // One angle divides the work: the waterline takes surfaces from 45 degrees up and the raster
  // those up to 45. The two values have to stay equal, or a band of slopes would be cut twice or
  // not at all.
  CHECK(op.GetWaterline().GetMinAngle() == 45);
  CHECK(op.GetParallel().GetMaxAngle() == 45);
  CHECK_FALSE(op.GetParallel().GetLimitSurfaceAngle());
  CHECK(op.GetWaterline().GetDepthFirst());
  CHECK_FALSE(op.GetWaterline().GetEnableArcFit());
  // Unit 0 is inches: 0.1 here reads as 2.54 through ToMM, the number the routing test expects for
  // an untouched stepdown.
  const Dimension tenth(0, 0.1), ten(0, 10.0), thou(0, 0.001);
  CHECK(op.GetStepover() == tenth);
  CHECK(op.GetParallel().GetStepover() == tenth);
  CHECK(op.GetWaterline().GetStepdown() == tenth);
  CHECK_FALSE(op.GetPencil().GetCutoutOnly());
  CHECK_FALSE(op.GetPencil().GetEnableArcFit());
  // The composite is in the list with its three sub-operations, so a default changed in just one
  // of them fails here.
  for (const CMachineOp* sub : {static_cast<CMachineOp*>(&op), static_cast<CMachineOp*>(&op.GetWaterline()),
                                static_cast<CMachineOp*>(&op.GetParallel()), static_cast<CMachineOp*>(&op.GetPencil())}) {
    CHECK(sub->GetFeedrate() == ten);
    CHECK(sub->GetPlungerate() == ten);
    CHECK(sub->GetTolerance() == thou);
    CHECK(sub->GetRpm() == 5000);
    CHECK(sub->IsEnabled());
  }
  CHECK(op.GetParallel().GetDirection() == 0);
  // The types are registered before CreateByType has to find them by key. The casts below yield
  // null both for an unknown key and for a key that leads to the wrong class.
  tvOpFinish::Register();
  tvOpWaterline::Register();
  tvOpParallelFinish::Register();
  CHECK(static_cast<bool>(std::dynamic_pointer_cast<tvOpFinish>(CMachineOp::CreateByType("compositefinish"))));
  CHECK(static_cast<bool>(std::dynamic_pointer_cast<tvOpWaterline>(CMachineOp::CreateByType("waterline"))));
  CHECK(static_cast<bool>(
      std::dynamic_pointer_cast<tvOpParallelFinish>(CMachineOp::CreateByType("parallelfinish"))));
}

TEST_CASE("unified finishing: each parameter goes to the sub-operations that use it") {
  tvOpFinish op;
  auto& wl = op.GetWaterline();
  auto& pf = op.GetParallel();

  // Stepover belongs to the raster and stepdown to the waterline. Each is set to its own number
  // and the other is read again, so a value sent to the wrong sub-operation shows up.
  op.SetStepover(Dimension(1, 0.3));
  CHECK(pf.GetStepover().ToMM() == doctest::Approx(0.3));
  CHECK(wl.GetStepdown().ToMM() == doctest::Approx(2.54));  // untouched
  op.SetStepdown(Dimension(1, 0.7));
  CHECK(wl.GetStepdown().ToMM() == doctest::Approx(0.7));
  CHECK(pf.GetStepover().ToMM() == doctest::Approx(0.3));
  // Goes to both sides of the split at once: the waterline's lower limit and the raster's upper
  // limit both become 30.
  op.SetMaxAngle(30);
  CHECK(wl.GetMinAngle() == 30);
  CHECK(pf.GetMaxAngle() == 30);
  op.SetDirection(1);
  CHECK(pf.GetDirection() == 1);
  op.SetDontMachineTop(true);
  CHECK(pf.GetDontMachineTop());
  op.SetFeedrate(Dimension(1, 700));
  op.SetPlungerate(Dimension(1, 70));
  op.SetRpm(9000);
  // 0.0001 mm comes back as 0.001 mm from the composite as well as from the sub-operations, so
  // they all work with the same raised value.
  op.SetTolerance(Dimension(1, 0.0001));  // raised to the minimum
  op.SetOutputFlag(false);
  for (const CMachineOp* sub : {static_cast<const CMachineOp*>(&wl), static_cast<const CMachineOp*>(&pf),
                                static_cast<const CMachineOp*>(&op.GetPencil())}) {
    CHECK(sub->GetFeedrate().ToMM() == doctest::Approx(700));
    CHECK(sub->GetPlungerate().ToMM() == doctest::Approx(70));
    CHECK(sub->GetRpm() == 9000);
    CHECK(sub->GetTolerance().ToMM() == doctest::Approx(0.001));
    CHECK_FALSE(sub->GetOutputFlag());
  }
  CHECK(op.GetTolerance().ToMM() == doctest::Approx(0.001));

  // doctest runs the test case again from its top for each subcase, so the rpm of 9000 set above
  // is in force here whatever the other subcase did.
  SUBCASE("one tool object for all; the composite's rpm stays") {
    auto tool = ballMM(3.0);
    // The tool's own rpm must be set before the tool is handed over, because SetTool passes it on
    // to the sub-operations: the waterline goes from 9000 to 12345 while the composite keeps 9000.
    tool->SetRpm(12345);
    op.SetTool(tool);
    CHECK(op.GetTool().get() == tool.get());
    CHECK(wl.GetTool().get() == tool.get());
    CHECK(pf.GetTool().get() == tool.get());
    CHECK(op.GetPencil().GetTool().get() == tool.get());
    CHECK(op.GetRpm() == 9000);
    CHECK(wl.GetRpm() == 12345);
    // Null does not remove the tool; the present one stays. The call still counts as a change, as
    // the "tool" row of the table below shows.
    op.SetTool(nullptr);
    CHECK(op.GetTool().get() == tool.get());
  }
  SUBCASE("what makes the composite dirty") {
    // One row per setter: the change to make and whether the paths must be calculated again after
    // it. The name is captured so that a failure tells which row it was.
    struct Case {
      const char* name;
      std::function<void(tvOpFinish&)> change;
      bool dirty;
    };
    // Feeds, rpm and the two switches leave the path's shape alone, so they keep the result valid.
    // Finish type is compared with the present value first, so setting the same one changes
    // nothing.
    const Case cases[] = {
        {"feedrate", [](tvOpFinish& o) { o.SetFeedrate(Dimension(1, 5)); }, false},
        {"plungerate", [](tvOpFinish& o) { o.SetPlungerate(Dimension(1, 5)); }, false},
        {"rpm", [](tvOpFinish& o) { o.SetRpm(5); }, false},
        {"enabled", [](tvOpFinish& o) { o.SetEnabled(true); }, false},
        {"output flag", [](tvOpFinish& o) { o.SetOutputFlag(true); }, false},
        {"same finish type", [](tvOpFinish& o) { o.SetFinishType(o.GetFinishType()); }, false},
        {"other finish type", [](tvOpFinish& o) { o.SetFinishType(1); }, true},
        {"tolerance", [](tvOpFinish& o) { o.SetTolerance(Dimension(1, 0.05)); }, true},
        {"tool", [](tvOpFinish& o) { o.SetTool(nullptr); }, true},
        {"stepover", [](tvOpFinish& o) { o.SetStepover(Dimension(1, 1)); }, true},
        {"stepdown", [](tvOpFinish& o) { o.SetStepdown(Dimension(1, 1)); }, true},
        {"max angle", [](tvOpFinish& o) { o.SetMaxAngle(10); }, true},
        {"direction", [](tvOpFinish& o) { o.SetDirection(2); }, true},
        {"top", [](tvOpFinish& o) { o.SetDontMachineTop(false); }, true},
        {"region", [](tvOpFinish& o) { o.ClearRegion(); }, true},
    };
    for (const Case& c : cases) {
      CAPTURE(c.name);
      // A new operation starts dirty, so the flag is cleared before the change. A fresh object per
      // row also keeps one row's flag from hiding the next row's result.
      tvOpFinish fresh;
      fresh.ClearDirty();
      c.change(fresh);
      CHECK(fresh.IsDirty() == c.dirty);
    }
  }
}

// The values differ from the defaults, for example 30 degrees instead of 45 and disabled instead
// of enabled, so a key that is not written or not read cannot pass unnoticed.
TEST_CASE("unified finishing: the stored form") {
  tvOpFinish op;
  op.SetTool(ballMM(3.0));
  op.SetTolerance(Dimension(1, 0.02));
  op.SetStepover(Dimension(1, 0.2));
  op.SetStepdown(Dimension(1, 0.5));
  op.SetFeedrate(Dimension(1, 1200));
  op.SetPlungerate(Dimension(1, 300));
  op.SetRpm(18000);
  op.SetFinishType(2);
  op.SetMaxAngle(30);
  op.SetDirection(2);
  op.SetDontMachineTop(true);
  op.SetEnabled(false);
  op.SetDescription(L"Finish all");
  const json_value stored = op.ToJSON();

  auto back = std::dynamic_pointer_cast<tvOpFinish>(CMachineOp::CreateFromJSON(stored));
  REQUIRE(static_cast<bool>(back));
  CHECK(back->GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetStepover().ToMM() == doctest::Approx(0.2));
  CHECK(back->GetStepdown().ToMM() == doctest::Approx(0.5));
  CHECK(back->GetFeedrate().ToMM() == doctest::Approx(1200));
  CHECK(back->GetPlungerate().ToMM() == doctest::Approx(300));
  CHECK(back->GetRpm() == 18000);
  CHECK(back->GetFinishType() == 2);
  // The display name is derived from the finish type: 2 gives 2.5D, 1 gives 2D, and a new
  // operation shows 3D.
  CHECK(back->GetDisplayName() == L"2.5D Finish Operation");
  CHECK(back->GetDescription() == L"Finish all");
  CHECK(back->GetMaxAngle() == 30);
  CHECK(back->GetDirection() == 2);
  CHECK(back->GetDontMachineTop());
  CHECK_FALSE(back->IsEnabled());
  // Reading restores the identity too; it does not hand out a new id.
  CHECK(back->GetUuid() == op.GetUuid());
  // The sub-operations follow.
  CHECK(back->GetWaterline().GetMinAngle() == 30);
  CHECK(back->GetWaterline().GetStepdown().ToMM() == doctest::Approx(0.5));
  CHECK(back->GetWaterline().GetTolerance().ToMM() == doctest::Approx(0.02));
  CHECK(back->GetParallel().GetDirection() == 2);
  CHECK(back->GetParallel().GetStepover().ToMM() == doctest::Approx(0.2));
  CHECK(back->GetParallel().GetDontMachineTop());
  REQUIRE(static_cast<bool>(back->GetTool()));
  // Compares pointers, not values: after reading, the composite and the raster must again share
  // one tool object, as they do after SetTool.
  CHECK(back->GetParallel().GetTool().get() == back->GetTool().get());
  CHECK(back->GetTool()->GetDiameterMM() == doctest::Approx(3.0));

  // Out-of-range values are repaired in different ways: an angle of 120 is clamped to 90, but a
  // direction of 7 falls back to 0 and not to the nearest valid value, 2.
  json_value odd = stored;
  odd["maxAngle"] = json_value::MakeDouble(120);
  odd["direction"] = json_value::MakeInt(7);
  odd["finishType"] = json_value::MakeInt(1);
  auto r = std::dynamic_pointer_cast<tvOpFinish>(CMachineOp::CreateFromJSON(odd));
  REQUIRE(static_cast<bool>(r));
  CHECK(r->GetMaxAngle() == 90);
  CHECK(r->GetDirection() == 0);
  CHECK(r->GetDisplayName() == L"2D Finish Operation");
}

TEST_CASE("unified finishing: what each finish type computes and writes") {
  Model model;
  SUBCASE("3D: waterline, raster and pencil, written one after another") {
    auto op = makeOp();
    REQUIRE(model.Calculate(*op));
    CHECK_FALSE(op->IsDirty());
    CHECK_FALSE(op->GetWaterline().GetMoves().empty());
    CHECK_FALSE(op->GetParallel().GetMoves().empty());
    CHECK_FALSE(op->GetPencil().GetMoves().empty());
    RecordingOutput out;
    CHECK(op->Output(&out, nullptr));
    REQUIRE_FALSE(out.calls.empty());
    CHECK(out.calls[0] == "Comment Finish Operation");
    const auto wl = std::find(out.calls.begin(), out.calls.end(), "Comment Waterline Finish");
    const auto pf = std::find(out.calls.begin(), out.calls.end(), "Comment Parallel Finish");
    const auto pc = std::find(out.calls.begin(), out.calls.end(), "Comment Pencil Finish");
    // All three headers must exist before their positions are compared. A missing pencil header
    // would give end(), and "pf < pc" would then hold without proving any order.
    REQUIRE(wl != out.calls.end());
    REQUIRE(pf != out.calls.end());
    REQUIRE(pc != out.calls.end());
    CHECK(wl < pf);
    CHECK(pf < pc);
  }
  SUBCASE("2D: no raster, the progress still completes, the raster still writes its header") {
    auto op = makeOp();
    op->SetFinishType(1);
    auto progress = std::make_shared<tv::progress>();
    REQUIRE(model.Calculate(*op, progress));
    // The skipped raster must not leave its share of the progress open, or a finished calculation
    // would stop short of 1.0.
    CHECK(progress->GetFraction() == doctest::Approx(1.0));
    CHECK_FALSE(op->GetWaterline().GetMoves().empty());
    CHECK(op->GetParallel().GetMoves().empty());
    CHECK_FALSE(op->GetPencil().GetMoves().empty());
    RecordingOutput out;
    CHECK(op->Output(&out, nullptr));
    CHECK(hasCall(out, "Comment Parallel Finish"));
  }
  SUBCASE("disabled: nothing computed, nothing written") {
    auto op = makeOp();
    op->SetEnabled(false);
    // A disabled operation reports success, both here and from Output: having nothing to do is not
    // a failure.
    CHECK(model.Calculate(*op));
    CHECK(op->GetWaterline().GetMoves().empty());
    CHECK(op->GetParallel().GetMoves().empty());
    RecordingOutput out;
    CHECK(op->Output(&out, nullptr));
    CHECK(out.calls.empty());
  }
  SUBCASE("cancelled: false and dirty") {
    // How many drops a whole calculation takes, then cancel at points along it.
    auto counter = std::make_shared<CancellingTarget>(model.geometry, -1);
    // This counting run uses -1 as its limit and must complete, so the total covers a whole
    // calculation.
    REQUIRE(makeOp()->Calculate(counter, std::make_shared<tv::cl_net>(0.001), model.box, &model.region,
                                Point(0, 0, 0), nullptr));
    const long total = counter->Drops();
    // Stops at the first drop, halfway and near the end, so that different stages are interrupted.
    // Multiplying before dividing matters in integers: a total of 15 gives 13, while 9 / 10 on its
    // own would be 0.
    for (long after : {1L, total / 2, total * 9 / 10}) {
      CAPTURE(after);
      auto op = makeOp();
      auto progress = std::make_shared<tv::progress>();
      auto target = std::make_shared<CancellingTarget>(model.geometry, after);
      // The target and the calculation get the same progress object, which is how a cancel during
      // a drop reaches the operation.
      target->progress = progress;
      CHECK_FALSE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), model.box, &model.region,
                                Point(0, 0, 0), progress));
      CHECK(op->IsDirty());
    }
  }
  SUBCASE("a clone owns sub-operations of its own and is dirty") {
    auto op = makeOp();
    REQUIRE(model.Calculate(*op));
    auto copy = std::dynamic_pointer_cast<tvOpFinish>(op->Clone());
    REQUIRE(static_cast<bool>(copy));
    CHECK(copy->IsDirty());
    // Compares addresses, since equal parameters would not reveal that both composites point to
    // one shared sub-operation.
    CHECK(&copy->GetWaterline() != &op->GetWaterline());
    CHECK(&copy->GetPencil() != &op->GetPencil());
    CHECK(copy->GetPencil().GetMoves().empty());
    CHECK(copy->GetWaterline().GetMoves().empty());
    CHECK(copy->GetParallel().GetMoves().empty());
    CHECK_FALSE(op->GetParallel().GetMoves().empty());
    // Were the raster shared, the original would now read 3 and not the 1.0 from makeOp.
    copy->SetStepover(Dimension(1, 3));
    CHECK(op->GetParallel().GetStepover().ToMM() == doctest::Approx(1.0));
  }
}
