// What a cancelled calculation leaves behind, in every kind of operation: it
// returns false, stays dirty (to be calculated again) and keeps no moves, so
// that nothing partial is ever taken for a finished toolpath. A calculation
// that ends before the cancel comes is whole. The calculation's own root
// cancels itself once its progress passes each tenth in turn.

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

#include "OpPasses.h"
#include "OpTestModels.h"
#include "OperationMoves.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpFace.h"
#include "camlib/OpPocket.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

// A plate 40 x 30 mm from -12 to -10 with six blocks of two heights on it and
// a ramp: walls, corners, slopes and flats for every kind of operation.
std::vector<Triangle> cancelModel() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(0, 0, -12), Point(40, 30, -10));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      optest::addBlock(model, Point(4 + 12 * i, 4 + 12 * j, -10), Point(11 + 12 * i, 11 + 12 * j, j ? -6 : -3));
  return model;
}

const Box3 kBox(Point(-4, -4, -12), Point(44, 34, 0));

std::shared_ptr<cam::DropCutterTarget> cancelTarget() {
  static const std::shared_ptr<cam::DropCutterTarget> target = optest::makeTarget(cancelModel(), 0.01, 6.0);
  return target;
}

size_t moveCount(CMachineOp& op) {
  bool known = false;
  const size_t moves = optest::operationMoveCount(op, known);
  if (!known) FAIL("an operation kind without a move count");
  return moves;
}

struct Kind {
  std::string name;
  std::function<std::shared_ptr<CMachineOp>()> make;
};

std::shared_ptr<CTool> ball() { return makeBallMillMM(1, 3.0, 12.0, 3.0, 50.0, 2); }
std::shared_ptr<CTool> flat() { return makeEndMillMM(2, 6.0, 20.0, 6.0, 50.0, 2); }

template <class Op>
std::shared_ptr<Op> withTool(std::shared_ptr<CTool> tool, double tolerance = 0.01) {
  auto op = std::make_shared<Op>();
  op->SetTool(std::move(tool));
  op->SetTolerance(Dimension(1, tolerance));
  return op;
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"roughing",
       [] {
         auto op = withTool<tvOpRough>(ball());
         op->SetStepdown(Dimension(1, 2.0));
         op->SetStepover(Dimension(1, 1.0));
         return op;
       }},
      {"waterline",
       [] {
         auto op = withTool<tvOpWaterline>(ball(), 0.005);
         op->SetStepdown(Dimension(1, 0.5));
         return op;
       }},
      {"parallel",
       [] {
         auto op = withTool<tvOpParallelFinish>(ball(), 0.005);
         op->SetStepover(Dimension(1, 0.3));
         return op;
       }},
      {"unified",
       [] {
         auto op = withTool<tvOpFinish>(ball(), 0.01);
         op->SetStepover(Dimension(1, 0.5));
         op->SetStepdown(Dimension(1, 1.0));
         return op;
       }},
      {"pencil", [] { return withTool<tvOpPencil>(ball(), 0.005); }},
      {"pencil cutout",
       [] {
         auto op = withTool<tvOpPencil>(ball(), 0.005);
         op->SetCutoutOnly(true);
         return op;
       }},
      {"cutout",
       [] {
         auto op = withTool<tvOp2D>(flat(), 0.005);
         op->SetStepdown(Dimension(1, 0.5));
         return op;
       }},
      {"drilling",
       [] {
         auto op = withTool<tvOpDrilling>(makeEndMillMM(5, 3, 20, 3, 50, 2));
         for (int i = 0; i < 400; ++i) op->AddLocation(i % 20 * 2.0, i / 20 * 1.5, -5);
         return op;
       }},
      {"contour",
       [] {
         auto op = withTool<tvOpContour>(flat(), 0.005);
         op->SetStepdown(Dimension(1, 0.2));
         for (int i = 0; i < 4; ++i)
           op->AddContour(CContourRef(oppasses::rectangle(10 * i, 0, 10 * i + 8, 25, -8)));
         return op;
       }},
      {"pocket",
       [] {
         auto op = withTool<tvOpPocket>(flat(), 0.005);
         op->SetStepdown(Dimension(1, 0.2));
         op->SetStepover(Dimension(1, 1.0));
         op->AddContour(CContourRef(oppasses::rectangle(0, 0, 40, 30, -8)));
         op->AddContour(CContourRef(oppasses::rectangle(15, 10, 25, 20, -8)));
         return op;
       }},
      {"facing",
       [] {
         auto op = withTool<tvOpFace>(flat(), 0.005);
         op->SetStepoverMM(0.5);
         op->SetStepdownMM(0.1);
         op->SetMaxDepth(2.0);
         return op;
       }},
      {"stock edge",
       [] {
         auto op = withTool<tvOpStockEdgePrep>(flat(), 0.005);
         op->SetMargins(2.0, 2.0);
         op->SetStepdownMM(0.1);
         op->SetMaxDepth(5.0);
         return op;
       }},
  };
  return all;
}

bool calculate(CMachineOp& op, const std::shared_ptr<tv::progress>& progress) {
  if (auto op3d = dynamic_cast<CMachineOp3D*>(&op)) {
    MachineRegion region = optest::boxRegion();
    return op3d->Calculate(cancelTarget(), std::make_shared<tv::cl_net>(0.001), kBox, &region,
                           Point(0, 0, 0), progress);
  }
  return dynamic_cast<CMachineOp2D&>(op).Calculate(kBox, Point(0, 0, 0), progress);
}

struct Run {
  bool result = false;
  bool sent = false;  // cancelled before the calculation ended
  double at = 0;      // the fraction the cancel came at
};

// Runs the calculation with a root that cancels itself at the first touch
// (a step, a fraction set, a cancel check) that finds its fraction at
// `tenth` or past it (never when it is 1 or more).
Run calculateCancellingAt(CMachineOp& op, double tenth) {
  Run run;
  auto root = std::make_shared<tv::progress>();
  std::mutex mutex;
  tv::progress* node = root.get();
  root->SetListener([&, node] {
    std::lock_guard<std::mutex> lock(mutex);  // pool workers touch it too
    if (run.sent) return;
    const double f = node->GetFraction();
    if (f >= tenth && f < 1.0) {
      node->Cancel();
      run.sent = true;
      run.at = f;
    }
  });
  try {
    run.result = calculate(op, root);
  } catch (const tv::progress_exception&) {
    run.result = false;
  }
  return run;
}

}  // namespace

TEST_CASE("a calculation cancelled at any tenth of any kind stays dirty and keeps no moves") {
  for (const Kind& kind : kinds()) {
    CAPTURE(kind.name);
    size_t whole = 0;
    {
      auto op = kind.make();
      REQUIRE(calculate(*op, std::make_shared<tv::progress>()));
      REQUIRE_FALSE(op->IsDirty());
      whole = moveCount(*op);
      REQUIRE(whole > 0);
    }
    for (int k = 1; k <= 9; ++k) {
      const double tenth = k / 10.0;
      CAPTURE(tenth);
      auto op = kind.make();
      const Run run = calculateCancellingAt(*op, tenth);
      CAPTURE(run.at);
      if (run.sent) {
        CHECK_FALSE(run.result);
        CHECK(op->IsDirty());
        CHECK(moveCount(*op) == 0u);
      } else {
        // Ended before its bar reached the tenth: a whole calculation.
        CHECK(run.result);
        CHECK_FALSE(op->IsDirty());
        CHECK(moveCount(*op) == whole);
      }
    }
  }
}

TEST_CASE("a cancel that comes before a calculation resets its node is not lost") {
  // The setup cancelled after it made the operation's node and before the
  // operation began (it resets its node as it starts): the operation is
  // cancelled all the same. The same operation on a fresh node is whole.
  for (const Kind& kind : kinds()) {
    CAPTURE(kind.name);
    auto op = kind.make();
    auto root = std::make_shared<tv::progress>();
    const auto node = root->AddChild();
    root->Cancel();
    bool result = true;
    try {
      result = calculate(*op, node);
    } catch (const tv::progress_exception&) {
      result = false;
    }
    CHECK_FALSE(result);
    CHECK(op->IsDirty());
    CHECK(moveCount(*op) == 0u);
    CHECK(calculate(*op, std::make_shared<tv::progress>()));
    CHECK_FALSE(op->IsDirty());
    CHECK(moveCount(*op) > 0u);
  }
}
