// Unified finishing's bar moves while its waterline part works: through each
// level's locating of its crossings on the part as through the rest.

#include <doctest/doctest.h>

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "tv/progress.h"

TEST_CASE("unified finishing moves its bar while its waterline locates each level's crossings") {
  // Five levels over the blocks: each level's crossings are located on the
  // part before its paths are conditioned, a tenth of the waterline's
  // questions at the lowest; the bar stood still while they were.
  tvOpFinish op;
  // While the waterline part (the first of the three) works.
  const finishtest::BarStand stand =
      finishtest::barStandOverBlocks(op, [](tv::progress& node) { return node.Child(0)->GetFraction() < 1.0; });
  CAPTURE(stand.calculated);
  CAPTURE(stand.end);
  CAPTURE(stand.longest);
  CAPTURE(stand.noted);
  CHECK(stand.SteadyWithin(40));
}

namespace {

// Notes, at every question put to the model, which of the three parts asks
// it (the first whose node is not yet at its end) and where the whole bar
// stands.
class PartNotingTarget : public finishtest::NotingTarget {
public:
  PartNotingTarget(std::shared_ptr<cam::DropCutterTarget> inner, std::shared_ptr<tv::progress> node)
      : NotingTarget(std::move(inner), -1) {
    progress = std::move(node);
  }

  // Per part: the questions it put, and the bar at the first of them.
  struct Part {
    long questions = 0;
    double barAtStart = -1;
  };
  std::array<Part, 3> Parts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parts_;
  }

private:
  void Note() const override {
    int k = 0;
    while (k < 2 && progress->Child(k)->GetFraction() >= 1.0) ++k;
    const double bar = progress->GetFraction();
    std::lock_guard<std::mutex> lock(mutex_);
    Part& part = parts_[static_cast<size_t>(k)];
    if (part.questions++ == 0) part.barAtStart = bar;
  }
  mutable std::mutex mutex_;
  mutable std::array<Part, 3> parts_;
};

}  // namespace

TEST_CASE("unified finishing gives each of its parts a share of the bar near its share of the work") {
  // Waterline, parallel and pencil finishing over the blocks, with stepovers
  // and stepdowns that make the parts' work very unequal. Each part's share
  // of the bar (from where the bar stood at its first question to where it
  // stood at the next part's) is within a factor of two of its share of the
  // questions put to the model.
  struct Case {
    double stepover, stepdown;
  };
  const Case cases[] = {{0.2, 4.0}, {3.0, 0.5}, {1.0, 1.0}};
  for (const Case& c : cases) {
    CAPTURE(c.stepover);
    CAPTURE(c.stepdown);
    const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
    tvOpFinish op;
    op.SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
    op.SetTolerance(Dimension(1, 0.01));
    op.SetStepover(Dimension(1, c.stepover));
    op.SetStepdown(Dimension(1, c.stepdown));
    auto node = std::make_shared<tv::progress>();
    auto target = std::make_shared<PartNotingTarget>(geometry, node);
    MachineRegion region = optest::boxRegion();
    REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), Box3(Point(0, 0, -12), Point(40, 30, 0)),
                         &region, Point(0, 0, 0), node));
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    const auto parts = target->Parts();
    long total = 0;
    for (const auto& part : parts) total += part.questions;
    for (size_t k = 0; k < parts.size(); ++k) {
      CAPTURE(k);
      REQUIRE(parts[k].questions > 0);
      const double bar = (k + 1 < parts.size() ? parts[k + 1].barAtStart : 1.0) - parts[k].barAtStart;
      const double work = static_cast<double>(parts[k].questions) / static_cast<double>(total);
      CAPTURE(bar);
      CAPTURE(work);
      CHECK(bar > work / 2);
      CHECK(bar < work * 2);
    }
  }
}
