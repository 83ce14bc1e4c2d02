// What a setup calculation answers agrees with what its operations hold: true
// only when every enabled operation holds its toolpath. A cancel heard after
// an operation, with others still to come, and an operation whose tool cannot
// cut both leave the run incomplete, and the operations left out are dirty
// with no moves.

#include <doctest/doctest.h>

#include <memory>

#include "SetupTestGeometry.h"
#include "TestOperation.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

std::shared_ptr<TestOperation> toolOp() {
  auto op = std::make_shared<TestOperation>();
  op->tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
  return op;
}

// An operation that finishes its work and then cancels the whole calculation,
// as a user's Cancel that arrives just after it: deterministic, from inside
// the worker.
class CancellingAfterOperation : public TestOperation {
public:
  std::shared_ptr<tv::progress> root;
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net, Box3 box,
                 MachineRegion* region, Point origin, std::shared_ptr<tv::progress> progress) override {
    const bool done = TestOperation::Calculate(target, net, box, region, origin, progress);
    root->Cancel();
    return done;
  }
};

// A V whose tip diameter is 0: not a valid tool.
std::shared_ptr<CTool> pointedV() {
  auto tool = makeToolFromDescription(6, 30, 7, 0, 10000);
  tool->SetDiameterMM(0);
  return tool;
}

}  // namespace

TEST_CASE("a setup calculation is true only when every enabled operation holds its toolpath") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto root = std::make_shared<tv::progress>();
  int status = -1;

  SUBCASE("a cancel heard after an operation, with another still to come") {
    auto first = std::make_shared<CancellingAfterOperation>();
    first->tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    first->root = root;
    auto second = toolOp();
    setup.AddOperation(first);
    setup.AddOperation(second);
    CHECK_FALSE(setup.Calculate(geometry, root, status));
    CHECK(status == kSetupStatusNotCompleted);
    // What finished keeps its toolpath; what the cancel stopped is left to do.
    CHECK_FALSE(first->IsDirty());
    CHECK_FALSE(first->moves.empty());
    CHECK(second->calculateCount == 0);
    CHECK(second->IsDirty());
  }
  SUBCASE("a cancel heard after the last operation stopped nothing") {
    auto only = std::make_shared<CancellingAfterOperation>();
    only->tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    only->root = root;
    setup.AddOperation(only);
    CHECK(setup.Calculate(geometry, root, status));
    CHECK(status == kSetupStatusDone);
    CHECK_FALSE(only->IsDirty());
  }
}

TEST_CASE("an operation whose tool cannot cut is named, left out and makes the run incomplete") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  int status = -1;
  auto unfit = toolOp();
  unfit->tool = pointedV();
  REQUIRE_FALSE(unfit->tool->IsValid());
  // Moves of an earlier run, before the tool was changed: none may be kept.
  unfit->moves.push_back(std::make_shared<CRetractMove>());
  unfit->SetDirty();
  CHECK(toUtf8(whyNotCalculable(*unfit)) == "its tool's tip diameter is 0; a tapered tool needs a tip wider than 0");

  SUBCASE("alone") {
    setup.AddOperation(unfit);
    CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusNotCompleted);
  }
  SUBCASE("between operations that can cut: they are calculated") {
    auto before = toolOp(), after = toolOp();
    setup.AddOperation(before);
    setup.AddOperation(unfit);
    setup.AddOperation(after);
    CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusNotCompleted);
    CHECK_FALSE(before->IsDirty());
    CHECK_FALSE(after->IsDirty());
    CHECK(after->calculateCount == 1);
    // The pointed tool does not size the shared inputs.
    CHECK(geometry->lastCutters == std::vector<drop_cutter>{before->tool->MakeCutter(1, 0)});
  }
  CHECK(unfit->calculateCount == 0);
  CHECK(unfit->IsDirty());
  CHECK(unfit->moves.empty());
}

TEST_CASE("why an operation is not calculated follows the test its tool fails") {
  struct Case {
    const char* what;
    void (*spoil)(CTool&);
    const char* why;
  } cases[] = {
      {"flat end mill of diameter 0", [](CTool& t) { t.SetDiameterMM(0); }, "its tool's diameter is 0"},
      {"taper beyond 80 degrees", [](CTool& t) { t.SetTaperAngle(85); },
       "its tool's taper angle is outside 0 to 80 degrees"},
      {"negative shank", [](CTool& t) { t.SetShaftDiameterMM(-1); }, "its tool's shank diameter is negative"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto op = toolOp();
    c.spoil(*op->tool);
    CHECK(toUtf8(whyNotCalculable(*op)) == c.why);
  }
  CHECK(whyNotCalculable(*toolOp()).empty());
}
