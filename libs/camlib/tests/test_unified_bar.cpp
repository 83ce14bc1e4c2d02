// Unified finishing's bar moves while its waterline part works: through each
// level's locating of its crossings on the part as through the rest.

#include <doctest/doctest.h>

#include <algorithm>
#include <utility>
#include <memory>
#include <mutex>
#include <vector>

#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "tv/progress.h"

namespace {

std::vector<optest::Triangle> blocksOnPlate() {
  std::vector<optest::Triangle> model;
  optest::addBlock(model, Point(0, 0, -12), Point(40, 30, -10));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      optest::addBlock(model, Point(4 + 12 * i, 4 + 12 * j, -10), Point(12 + 12 * i, 12 + 12 * j, j ? -6 : -4));
  return model;
}

// Notes the whole bar at every question put to the model while the
// waterline part (the first of the three) works, cancelling nothing.
class WaterlineBarTarget : public finishtest::CancellingTarget {
public:
  WaterlineBarTarget(std::shared_ptr<cam::DropCutterTarget> inner, std::shared_ptr<tv::progress> node)
      : CancellingTarget(std::move(inner), -1) {
    progress = std::move(node);
  }
  bool DropCutter(tv::cl_point& p, const drop_cutter& c, int flag) const override {
    Note();
    return CancellingTarget::DropCutter(p, c, flag);
  }
  bool RestsAtOrBelow(const tv::cl_point& p, const drop_cutter& c, int flag, double z) const override {
    Note();
    return CancellingTarget::RestsAtOrBelow(p, c, flag, z);
  }

  // The most questions put in a row while the bar stood still, and how many
  // were noted.
  std::pair<long, long> LongestStand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    long longest = 0, run = 0;
    for (std::size_t k = 0; k < bars_.size(); ++k) {
      run = k > 0 && bars_[k] == bars_[k - 1] ? run + 1 : 1;
      longest = std::max(longest, run);
    }
    return {longest, static_cast<long>(bars_.size())};
  }

private:
  void Note() const {
    if (progress->Child(0)->GetFraction() >= 1.0) return;
    const double bar = progress->GetFraction();
    std::lock_guard<std::mutex> lock(mutex_);
    bars_.push_back(bar);
  }
  mutable std::mutex mutex_;
  mutable std::vector<double> bars_;
};

}  // namespace

TEST_CASE("unified finishing moves its bar while its waterline locates each level's crossings") {
  // Five levels over the blocks: each level's crossings are located on the
  // part before its paths are conditioned, a tenth of the waterline's
  // questions at the lowest; the bar stood still while they were.
  const auto geometry = optest::makeTarget(blocksOnPlate(), 0.01, 6.0);
  tvOpFinish op;
  op.SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
  op.SetTolerance(Dimension(1, 0.01));
  auto node = std::make_shared<tv::progress>();
  auto target = std::make_shared<WaterlineBarTarget>(geometry, node);
  MachineRegion region = optest::boxRegion();
  REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), Box3(Point(0, 0, -12), Point(40, 30, 0)),
                       &region, Point(0, 0, 0), node));
  CHECK(node->GetFraction() == doctest::Approx(1.0));
  const std::pair<long, long> stand = target->LongestStand();
  const long longest = stand.first, noted = stand.second;
  CAPTURE(longest);
  CAPTURE(noted);
  REQUIRE(noted > 1000);
  CHECK(longest < noted / 40);
}
