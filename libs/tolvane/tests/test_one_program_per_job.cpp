// A job gives one program whatever the machine: parallel and unified
// finishing calculated on 1, 2 or 8 workers write the same moves.

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/RecordingOutput.h"
#include "OpenedPart.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/ThreadPool.h"
#include "tv/dimension.h"
#include "tv/progress.h"

namespace {

// Every move of the operation as the output receives it.
std::vector<std::string> programOf(CMachineOp& op) {
  // A failed output ends the test here, so a partial program is never compared.
  RecordingOutput out;
  REQUIRE(op.Output(&out, nullptr));
  return out.calls;
}

// The job's programs (parallel finishing, then unified finishing) calculated
// with the given number of workers.
std::vector<std::vector<std::string>> programsOn(unsigned workers, const std::shared_ptr<CTool>& tool) {
  // Declared first and kept until the return, so that loading, calculating and output all happen
  // while it is alive.
  tv::ThreadPool::FixedWorkerCount fixed(workers);
  // Each call opens its own document and makes new operations, so no result carries over from a
  // run with another worker count.
  auto doc = openedpart::fromStl(std::string(TV_MODELS_DIR) + "/scan_patch_noisy.stl");
  auto job = doc->GetJob();
  auto parallel = std::make_shared<tvOpParallelFinish>();
  parallel->SetStepover(Dimension::FromMM(0.3));
  auto unified = std::make_shared<tvOpFinish>();
  unified->SetStepover(Dimension::FromMM(0.3));
  unified->SetStepdown(Dimension::FromMM(0.5));
  // The two operations have different types, so both are converted to the base pointer to share
  // one list.
  for (const std::shared_ptr<CMachineOp>& op : {std::shared_ptr<CMachineOp>(parallel), std::shared_ptr<CMachineOp>(unified)}) {
    op->SetTool(tool);
    REQUIRE(job->AddOperation(op));
  }
  job->SetTolerance(0.01);
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                      status));
  // Index 0 is the parallel program and index 1 the unified one; the caller relies on this order.
  return {programOf(*parallel), programOf(*unified)};
}

}  // namespace

TEST_CASE("parallel and unified finishing give the same program on 1, 2 and 8 workers") {
  struct Cutter {
    const char* name;
    std::shared_ptr<CTool> tool;
  };
  const Cutter cutters[] = {
      {"1 mm ball", makeBallMillMM(1, 1.0, 6, 3, 40, 2)},
  };
  for (const Cutter& c : cutters) {
    CAPTURE(std::string(c.name));
    // The single-worker run is the reference that the other counts are compared with.
    const auto one = programsOn(1, c.tool);
    REQUIRE(one.size() == 2u);
    // Two empty programs would compare equal, so each must first be of real length.
    CHECK(one[0].size() > 100u);
    CHECK(one[1].size() > 100u);
    for (unsigned workers : {2u, 8u}) {
      CAPTURE(workers);
      const auto other = programsOn(workers, c.tool);
      for (size_t op = 0; op < one.size(); ++op) {
        CAPTURE(op);
        CHECK(other[op].size() == one[op].size());
        // Counts the leading moves that agree, to show in a failure where the programs part. If
        // one is just the start of the other, this is the shorter length: 500 and 510 moves give
        // 500.
        size_t firstDifference = 0;
        while (firstDifference < one[op].size() && firstDifference < other[op].size() &&
               one[op][firstDifference] == other[op][firstDifference])
          ++firstDifference;
        CAPTURE(firstDifference);
        CHECK(other[op] == one[op]);
      }
    }
  }
}
