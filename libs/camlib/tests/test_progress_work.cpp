// The progress of a calculation moves with the work done. The work is counted
// in drops of the cutter onto the model (a wrapper round the model counts
// them), and the fraction the progress tree reports is read at every 50th
// drop: it never goes back, it has moved about as far as the drops have, and
// the calculation ends at 1. Laying roughing passes into the stock map drops
// nothing; its share is what the last drop leaves to do.

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OpTestModels.h"
#include "SetupTestGeometry.h"
#include "TestOperation.h"
#include "camlib/MachineRegion.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/clPoint.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpRough.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

// The model, counting drops and reading the progress at every 50th.
class SampledTarget : public cam::DropCutterTarget {
public:
  SampledTarget(std::shared_ptr<cam::DropCutterTarget> model, std::shared_ptr<tv::progress> root)
      : model_(std::move(model)), root_(std::move(root)) {}

  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override {
    const bool raised = model_->DropCutter(point, cutter, flag);
    std::lock_guard<std::mutex> lock(mutex_);
    if (++drops_ % 50 == 0) samples_.emplace_back(drops_, root_->GetFraction());
    return raised;
  }
  long Drops() const { return drops_; }
  const std::vector<std::pair<long, double>>& Samples() const { return samples_; }

private:
  std::shared_ptr<cam::DropCutterTarget> model_;
  std::shared_ptr<tv::progress> root_;
  mutable std::mutex mutex_;
  mutable long drops_ = 0;
  mutable std::vector<std::pair<long, double>> samples_;
};

// A stepped pyramid on a plate: levels of every size, so that the levels'
// work is uneven, and walls to drop onto.
std::vector<Triangle> pyramid() {
  std::vector<Triangle> model;
  optest::addPlate(model, -10, -10, 50, 40, -20);
  for (int k = 0; k < 5; ++k)
    optest::addBlock(model, Point(3 * k, 2 * k, -20), Point(40 - 3 * k, 30 - 2 * k, -20 + 4 * (k + 1)));
  return model;
}

// What the samples show: each is checked against the share of the drops made.
// Drops made on several threads at once (a roughing plans its levels side by
// side) take less of the run's time than their count says, and the progress
// is weighted by time: it may run ahead of their share by as many times as
// the pool's threads work at once.
void checkMovesWithDrops(const SampledTarget& target, double endFraction, double sideBySide = 1) {
  const auto& samples = target.Samples();
  REQUIRE(samples.size() > 100u);
  const double drops = static_cast<double>(target.Drops());
  double before = 0;
  int backwards = 0, ahead = 0, behind = 0;
  for (const auto& [count, fraction] : samples) {
    if (fraction < before - 1e-12) ++backwards;
    before = fraction;
    const double done = count / drops;
    if (done < 0.05) continue;  // the first drops of a run say little
    // Within about a factor of two of the drops made (drops are not all
    // alike: a probe beside a dropped point costs less than a fresh drop).
    if (fraction > 2.5 * sideBySide * done + 0.02) ++ahead;
    if (fraction < 0.4 * done) ++behind;
  }
  std::string at;
  for (const auto& [count, fraction] : samples)
    if (static_cast<int>(20 * (count - 50) / drops) != static_cast<int>(20 * count / drops))
      at += std::to_string(count / drops).substr(0, 4) + ":" + std::to_string(fraction).substr(0, 4) + " ";
  INFO("drops " << drops << " " << at << "; ahead " << ahead << ", behind " << behind);
  CHECK(backwards == 0);
  CHECK(ahead == 0);
  CHECK(behind == 0);
  CHECK(endFraction == 1.0);
}

Box3 pyramidBox() { return Box3(Point(-5, -5, -20), Point(45, 35, 0)); }

}  // namespace

TEST_CASE("The progress of a roughing moves with its drops and leaves room for laying out the passes") {
  for (bool conformal : {false, true}) {
    CAPTURE(conformal);
    auto root = std::make_shared<tv::progress>();
    auto target = std::make_shared<SampledTarget>(optest::makeTarget(pyramid(), 0.01, 6.0), root);
    tvOpRough op;
    op.SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
    op.SetTolerance(Dimension(1, 0.01));
    op.SetStepdown(Dimension(1, 1.0));
    op.SetStepover(Dimension(1, 1.5));
    op.SetStockToLeave(Dimension(1, 0.2));
    op.SetConformal(conformal);
    MachineRegion region = optest::boxRegion();
    const Box3 box = pyramidBox();
    REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0), root));
    checkMovesWithDrops(*target, root->GetFraction(), std::max(1u, std::thread::hardware_concurrency() / 2));
    // Laying the passes into the stock map follows the last drop and has its
    // share still to come.
    CHECK(target->Samples().back().second < 0.9);
  }
}

TEST_CASE("The progress of a parallel finishing moves with its drops") {
  auto root = std::make_shared<tv::progress>();
  auto target = std::make_shared<SampledTarget>(optest::makeTarget(pyramid(), 0.01, 6.0), root);
  tvOpParallelFinish op;
  op.SetTool(makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2));
  op.SetTolerance(Dimension(1, 0.01));
  op.SetStepover(Dimension(1, 1.0));
  MachineRegion region = optest::boxRegion();
  REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), pyramidBox(), &region,
                       Point(0, 0, 0), root));
  checkMovesWithDrops(*target, root->GetFraction());
}

namespace {

// Reads the setup's progress when its calculation reaches the operation.
class FractionAtStart : public TestOperation {
public:
  std::shared_ptr<tv::progress> root;
  double atStart = -1;
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* setupRegion, Point origin,
                 std::shared_ptr<tv::progress> progress) override {
    atStart = root->GetFraction();
    return TestOperation::Calculate(target, net, box, setupRegion, origin, progress);
  }
};

}  // namespace

TEST_CASE("A setup's progress leaves the operations the most of the bar") {
  // The geometry analysis and the boundary take seconds; the operations,
  // seconds to minutes each. The bar must not stand at two thirds when the
  // first operation starts.
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto root = std::make_shared<tv::progress>();
  std::vector<std::shared_ptr<FractionAtStart>> ops;
  for (int i = 0; i < 2; ++i) {
    auto op = std::make_shared<FractionAtStart>();
    op->tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    op->tolerance = Dimension(1, 0.01);
    op->root = root;
    setup.AddOperation(op);
    ops.push_back(op);
  }
  int status = -1;
  REQUIRE(setup.Calculate(std::make_shared<SetupTestGeometry>(), root, status));
  CAPTURE(ops[0]->atStart);
  CAPTURE(ops[1]->atStart);
  CHECK(ops[0]->atStart > 0.0);
  CHECK(ops[0]->atStart <= 0.15);
  CHECK(ops[1]->atStart == doctest::Approx(ops[0]->atStart + (1 - ops[0]->atStart) / 2));
  CHECK(root->GetFraction() == 1.0);
}
