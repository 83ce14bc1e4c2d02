#include "FaceBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "tolvane/StepFile.h"

namespace step_read {

namespace {

// The nodes one face may hold at most, when lowered for tests (0: not).
std::atomic<int> loweredFaceNodes{0};

}  // namespace

size_t threadTouchedBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return static_cast<size_t>(usage.ru_minflt) * page;
}

int faceNodeLimit() {
  const int lowered = loweredFaceNodes.load();
  return lowered > 0 ? lowered : FaceBudget::kMaxFaceNodes;
}

thread_local FaceBudget* currentFaceBudget = nullptr;

}  // namespace step_read

void setStepFaceNodeBudget(int nodes) { step_read::loweredFaceNodes.store(std::max(nodes, 0)); }
