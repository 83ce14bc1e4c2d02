#include "FaceBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "tolvane/StepFile.h"

namespace step_read {

namespace {

// The nodes one face may hold at most, and the triangles one try may make,
// when lowered for tests (0: not).
std::atomic<int> loweredFaceNodes{0}, loweredFaceTriangles{0};

// The triangles the tries have made, for tests.
std::atomic<size_t> trianglesMade{0};

// For tests: the try at a face's meshing, counted from 1 since it was set,
// that runs out of memory (0: none), and the tries counted.
std::atomic<int> failingFaceTry{0}, failingFaceTries{1}, faceTries{0};
// Whether that try runs out of memory rather than fails otherwise.
std::atomic<bool> failingForMemory{true};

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

int faceTriangleLimit() {
  const int lowered = loweredFaceTriangles.load();
  return lowered > 0 ? lowered : FaceBudget::kMaxFaceTriangles;
}

void countTrianglesMade(size_t triangles) { trianglesMade.fetch_add(triangles); }

void failIfAsked() {
  const int failing = failingFaceTry.load();
  if (failing <= 0) return;
  const int at = faceTries.fetch_add(1) + 1;
  if (at >= failing && at - failing < failingFaceTries.load()) {
    if (failingForMemory.load()) throw Standard_OutOfMemory("out of memory (asked for)");
    throw Standard_Failure("the face could not be meshed (asked for)");
  }
}

thread_local FaceBudget* currentFaceBudget = nullptr;
thread_local std::atomic<bool>* faceRanOutHere = nullptr;

}  // namespace step_read

void setStepFaceNodeBudget(int nodes) { step_read::loweredFaceNodes.store(std::max(nodes, 0)); }

void setStepFaceTriangleBudget(int triangles) { step_read::loweredFaceTriangles.store(std::max(triangles, 0)); }

size_t takeStepTrianglesMade() { return step_read::trianglesMade.exchange(0); }

void failStepFaceTry(int n, bool outOfMemory, int count) {
  step_read::faceTries.store(0);
  step_read::failingFaceTries.store(std::max(count, 1));
  step_read::failingForMemory.store(outOfMemory);
  step_read::failingFaceTry.store(std::max(n, 0));
}
