// An operation's program depends on its own settings, the model and the stock,
// never on what was calculated before it in the session. The saved job holds
// eight waterlines with one set of settings and tool between parallel
// finishings, pencils and roughings, which share the setup's cutter-location
// net: every waterline gets the same program, and the job calculated in one
// run gives, operation for operation, the program it gives reopened and
// calculated in three runs, two of them cancelled part way (the cancels made
// inside the worker, between operations).

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestScratch.h"

#include "../../camlib/tests/RecordingOutput.h"
#include "../../camlib/tests/TestOperation.h"
#include "camlib/Geometry.h"
#include "camlib/MachineOp.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

const std::string kJob = TV_TEST_DATA_DIR "/jobs/waterline_history_30ops.tvf";

std::vector<std::string> moves(CMachineOp& op) {
  RecordingOutput out;
  op.Output(&out, nullptr);
  return out.calls;
}

std::vector<std::vector<std::string>> programs(cam_setup& setup) {
  std::vector<std::vector<std::string>> all;
  for (const auto& op : setup.GetOperations()) all.push_back(moves(*op));
  return all;
}

// Cancels the whole calculation when its turn comes, as a user's Cancel
// pressed between two operations.
class CancelHere : public TestOperation {
public:
  std::shared_ptr<tv::progress> root;
  bool Calculate(std::shared_ptr<cam::DropCutterTarget>, std::shared_ptr<tv::cl_net>, Box3, MachineRegion*,
                 Point, std::shared_ptr<tv::progress>) override {
    root->Cancel();
    return AbandonCalculation();
  }
};

// Calculates the setup until the operation at `index` (counted in the
// setup's own list), where a cancel stops it.
void calculateCancellingAt(CTolvaneDoc& doc, cam_setup& setup, int index) {
  auto root = std::make_shared<tv::progress>();
  auto cancel = std::make_shared<CancelHere>();
  cancel->root = root;
  // The job's own tool and tolerance, so that the inputs the setup shares
  // (sized by the operations it calculates) are the job's.
  cancel->tool = setup.GetOperation(1)->GetTool();
  cancel->tolerance = setup.GetOperation(1)->GetTolerance();
  REQUIRE(setup.AddOperation(cancel));
  REQUIRE(setup.MoveOperation(static_cast<int>(setup.GetOperationCount()) - 1, index));
  int status = -1;
  CHECK_FALSE(setup.Calculate(doc.GetGeometry()->GetCAMGeometry(), root, status));
  REQUIRE(setup.RemoveOperation(cancel));
}

}  // namespace

TEST_CASE("identical operations get one program, whatever was calculated before them and whatever cancels came") {
  std::wstring message;
  CTolvaneDoc once;
  REQUIRE_MESSAGE(loadJobFile(&once, kJob, &message), toUtf8(message));
  auto setup = once.GetJob()->GetSetup(0);
  REQUIRE(setup->GetOperationCount() == 30u);
  REQUIRE_MESSAGE(once.GetJob()->Calculate(once.GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));
  const auto expected = programs(*setup);

  // Operations of one kind with the same settings (the first parallel
  // finishing has a finer stepover and is alone) give the same program.
  std::vector<std::string> firstOf;
  std::vector<std::vector<std::string>> programOf;
  const auto ops = setup->GetOperations();
  for (size_t i = 0; i < ops.size(); ++i) {
    json_value settings = ops[i]->ToJSON();
    settings["uuid"] = json_value::MakeString("");
    std::string key;
    REQUIRE(settings.WriteCompact(key));
    size_t k = 0;
    while (k < firstOf.size() && firstOf[k] != key) ++k;
    if (k == firstOf.size()) {
      firstOf.push_back(key);
      programOf.push_back(expected[i]);
      continue;
    }
    CAPTURE(i);
    CAPTURE(ops[i]->GetTypeKey());
    CHECK(expected[i].size() == programOf[k].size());
    CHECK(expected[i] == programOf[k]);
  }
  // Parallel (2 settings), waterline, pencil, roughing.
  CHECK(firstOf.size() == 5u);
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i]->GetTypeKey() == "waterline") CHECK(expected[i].size() > 1000u);

  // Reopened; cancelled after the fourth operation and after the fourteenth
  // (the first resumed run starting at a parallel finishing, the second at a
  // waterline), then finished.
  CTolvaneDoc reopened;
  REQUIRE_MESSAGE(loadJobFile(&reopened, kJob, &message), toUtf8(message));
  auto again = reopened.GetJob()->GetSetup(0);
  calculateCancellingAt(reopened, *again, 4);
  calculateCancellingAt(reopened, *again, 14);
  int dirty = 0;
  for (const auto& op : again->GetOperations()) dirty += op->IsDirty() ? 1 : 0;
  CHECK(dirty == 16);
  REQUIRE_MESSAGE(reopened.GetJob()->Calculate(reopened.GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));
  const auto resumed = programs(*again);
  REQUIRE(resumed.size() == expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    CAPTURE(i);
    CHECK(resumed[i].size() == expected[i].size());
    CHECK(resumed[i] == expected[i]);
  }
}
