// The calculation's bar, as the inspect command shows it: whichever kind of
// operation is calculated, the last value the bar shows is its end once the
// work is done, not where the work stood one update before.

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlateDrawing.h"
#include "camlib/OpFace.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

using namespace platetest;

namespace {

// Keeps every value the calculation shows; never cancels.
class ValueBar : public tvProgressBar {
public:
  int rangeMax = -1;
  std::vector<int> values;

  void SetRange(int, int max, const std::wstring&) override { rangeMax = max; }
  void Show() override {}
  bool Update(int position) override {
    values.push_back(position);
    return true;
  }
  void SetMessage(const std::wstring&) override {}
};

// An operation of the kind with an end mill of the diameter (mm), set up
// further by `set`.
template <class Op>
std::function<std::shared_ptr<CMachineOp>()> withTool(double mm, std::function<void(Op&)> set = nullptr) {
  return [mm, set] {
    auto op = std::make_shared<Op>();
    op->SetTool(makeEndMillMM(102, mm, 20, mm, 50, 2));
    if (set) set(*op);
    return op;
  };
}

}  // namespace

TEST_CASE("the calculation's bar ends at its end for every kind of operation") {
  const PlateDrawing plate = readPlate();
  const struct {
    const char* name;
    std::function<std::shared_ptr<CMachineOp>()> make;
  } kinds[] = {
      {"roughing", withTool<tvOpRough>(6)},
      {"parallel finishing", withTool<tvOpParallelFinish>(3)},
      {"waterline", withTool<tvOpWaterline>(3, [](tvOpWaterline& op) { op.SetStepdown(Dimension::FromMM(2)); })},
      {"pencil", withTool<tvOpPencil>(3)},
      {"unified finishing", withTool<tvOpFinish>(3)},
      {"cutout", withTool<tvOp2D>(3, [](tvOp2D& op) { op.SetStepdown(Dimension::FromMM(3)); })},
      {"facing", withTool<tvOpFace>(6,
                                    [](tvOpFace& op) {
                                      op.SetStepoverMM(4);
                                      op.SetStepdownMM(0.5);
                                      op.SetMaxDepth(1.0);
                                    })},
  };
  for (const auto& kind : kinds) {
    CAPTURE(std::string(kind.name));
    auto doc = plateDocument(plate);
    auto job = doc->GetJob();
    job->SetMachineMargin(8.0);
    REQUIRE(job->AddOperation(kind.make()));
    auto bar = std::make_shared<ValueBar>();
    std::wstring message;
    REQUIRE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), bar, message));
    REQUIRE_FALSE(bar->values.empty());
    CHECK(bar->values.back() == bar->rangeMax);
    for (size_t i = 1; i < bar->values.size(); ++i) CHECK(bar->values[i - 1] <= bar->values[i]);
  }
}
