// Cancel during a calculation: pressed while a flip job's parallel finishing
// refines its passes, it stops that side at once, the second side is never
// started, and no toolpath is left calculated, which the user is told.
#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <vector>

#include "DialogHook.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpParallelFinish.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/SelectJobDialog.h"
#include "road_support.h"

using namespace roadtest;

namespace {

// A progress dialog whose Cancel is pressed once, when the calculation of the
// first side shows the given phase; every Show is a new dialog, as the application's is. It
// keeps what it was shown.
class CancelAtPhase : public tvProgressBar {
public:
  explicit CancelAtPhase(std::wstring phase) : phase(std::move(phase)) {}
  bool Update(int) override {
    if (pressed) ++updatesAfterCancel;
    if (!pressed && shows == 1 && message == phase) pressed = cancelled = true;
    return !cancelled;
  }
  void SetRange(int, int, const std::wstring& text) override { message = text; }
  void SetMessage(const std::wstring& text) override {
    message = text;
    messages.push_back(text);
  }
  void Show() override {
    ++shows;
    cancelled = false;
  }

  std::wstring phase, message;
  std::vector<std::wstring> messages;
  bool pressed = false, cancelled = false;
  int updatesAfterCancel = 0;
  int shows = 0;
};

}  // namespace

TEST_CASE("Calculate: Cancel while a flip job's parallel finishing refines leaves every side uncalculated") {
  RoadDocument road;
  auto job = road.Job();
  REQUIRE(setupFlipJob(road.doc.get()));
  // A fine finish, so that refining lasts long enough for the bar to show it.
  auto op = std::make_shared<tvOpParallelFinish>();
  op->SetTool(makeBallMillMM(121, 0.8, 10, 3, 40, 2));
  op->SetStepover(Dimension::FromMM(0.04));
  op->SetTolerance(Dimension::FromMM(0.005));
  op->SetDirection(0);
  REQUIRE(job->AddOperation(op));
  REQUIRE(job->GetSetup(1)->GetOperationCount() == 1);
  job->SetMachineMargin(5);  // wider than the tool: no margin question

  auto bar = std::make_shared<CancelAtPhase>(L"Refining Toolpaths");
  auto& display = inspectDisplay();
  display.makeCalculationBar = [bar](const std::wstring&) { return bar; };
  struct Restore {
    ~Restore() { inspectDisplay().makeCalculationBar = nullptr; }
  } restore;
  {
    DialogScript dialogs;
    dialogs.Ok();  // what was not calculated
    CHECK_FALSE(CTolvane::Get()->RunCommand("InspectToolpath"));
    CHECK(dialogs.Seen().size() == 1);
    if (!dialogs.Seen().empty())
      CHECK(dialogs.Seen()[0].message ==
            "The calculation was cancelled. These toolpaths are not calculated:\n[Top Setup] Parallel Finish\n"
            "[Bottom Setup] Parallel Finish");
  }
  REQUIRE_MESSAGE(bar->pressed, "the bar never showed the first side refining");
  // The cancel ended the calculation: the bar was neither moved again nor
  // shown for the second side.
  CHECK(bar->updatesAfterCancel == 0);
  CHECK(bar->shows == 1);
  CHECK_FALSE(CCMDInspectToolpath::Instance()->IsRunning());
  // Nothing is left calculated, on either side.
  for (size_t side = 0; side < 2; ++side) {
    CAPTURE(side);
    for (const auto& each : job->GetSetup(side)->GetOperations()) {
      CHECK(each->IsDirty());
      auto finish = std::dynamic_pointer_cast<tvOpParallelFinish>(each);
      REQUIRE(finish);
      CHECK(finish->GetMoves().empty());
    }
  }
}
