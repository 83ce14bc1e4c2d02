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
// The memory of one try and of a reading's tries together, when lowered for
// tests (0: not), and the most the tries held together, for tests.
std::atomic<size_t> loweredFaceBytes{0}, loweredFileTriesBytes{0}, triesMemoryPeak{0};

// The size of a large try, when lowered for tests (0: not); the large tries
// under way, and the most at once, for tests.
std::atomic<double> loweredLargeTryExtent{0};
std::atomic<int> largeTries{0}, largeTriesPeak{0};

// The triangles the tries have made, and the tries, for tests.
std::atomic<size_t> trianglesMade{0}, trianglesMadeOver{0}, triesMade{0};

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

namespace {

// The limit as lowered for tests, or its default.
template <class T>
T loweredOr(const std::atomic<T>& lowered, T limit) {
  const T value = lowered.load();
  return value > 0 ? value : limit;
}

}  // namespace

int faceNodeLimit() { return loweredOr(loweredFaceNodes, FaceBudget::kMaxFaceNodes); }

int faceTriangleLimit() { return loweredOr(loweredFaceTriangles, FaceBudget::kMaxFaceTriangles); }

double largeTryExtent() { return loweredOr(loweredLargeTryExtent, FaceBudget::kLargeTryExtent); }

int largeTryTriangleLimit() { return static_cast<int>(FaceBudget::kLargeTryShare * faceTriangleLimit()); }

void countLargeTry(int change) {
  const int now = largeTries.fetch_add(change) + change;
  int peak = largeTriesPeak.load();
  while (now > peak && !largeTriesPeak.compare_exchange_weak(peak, now)) {
  }
}

size_t faceByteLimit() { return loweredOr(loweredFaceBytes, FaceBudget::kMaxFaceBytes); }

size_t fileTriesByteLimit() { return loweredOr(loweredFileTriesBytes, FaceBudget::kMaxFileTriesBytes); }

void noteTriesMemory(size_t bytes) {
  size_t peak = triesMemoryPeak.load();
  while (bytes > peak && !triesMemoryPeak.compare_exchange_weak(peak, bytes)) {
  }
}

namespace {

// The steps a try's hold grows by: a try's memory grows by far less
// between two looks at it.
size_t holdStep() { return std::clamp(fileTriesByteLimit() / 32, size_t(1) << 20, size_t(8) << 20); }

}  // namespace

int tryTurns() {
  const size_t file = fileTriesByteLimit(), face = std::max<size_t>(faceByteLimit(), 1);
  return static_cast<int>(std::clamp<size_t>(file > 0 ? (file - 1) / face : 0, 1, FaceBudget::kTurns));
}

size_t TryMemory::sharedRoom() {
  const size_t file = fileTriesByteLimit(), turns = static_cast<size_t>(tryTurns()) * faceByteLimit();
  return file > turns ? file - turns : 0;
}

void TryMemory::note(Part& part, size_t used) {
  part.in = true;
  if (used > part.used) {
    used_ += used - part.used;
    part.used = used;
  }
  noteTriesMemory(used_);
}

bool TryMemory::Cover(Part& part, size_t used, const Stopped& stopped) {
  std::unique_lock<std::mutex> guard(lock_);
  note(part, used);
  const size_t wanted = used + holdStep();
  for (;;) {
    if (wanted <= part.held) return true;
    // A turn may grow to a try's own bound, which stops it.
    if (part.turn) {
      part.held = wanted;
      return true;
    }
    if (held_ - part.held + wanted <= sharedRoom()) {
      held_ += wanted - part.held;
      part.held = wanted;
      return true;
    }
    if (taken_ < tryTurns()) {
      ++taken_;
      part.turn = true;
      held_ -= part.held;
      part.held = wanted;
      return true;
    }
    guard.unlock();
    if (stopped()) return false;
    guard.lock();
    freed_.wait_for(guard, std::chrono::milliseconds(20));
  }
}

bool TryMemory::TakeTurn(Part& part, const Stopped& stopped) {
  std::unique_lock<std::mutex> guard(lock_);
  part.in = true;
  while (!part.turn) {
    if (taken_ < tryTurns()) {
      ++taken_;
      part.turn = true;
      held_ -= part.held;
      return true;
    }
    guard.unlock();
    if (stopped()) return false;
    guard.lock();
    freed_.wait_for(guard, std::chrono::milliseconds(20));
  }
  return true;
}

void TryMemory::Leave(Part& part) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!part.in) return;
    if (part.turn)
      --taken_;
    else
      held_ -= part.held;
    used_ -= part.used;
    part = Part{};
  }
  freed_.notify_all();
}

void countTrianglesMade(size_t triangles, bool over) {
  trianglesMade.fetch_add(triangles);
  if (over) trianglesMadeOver.fetch_add(triangles);
}

void countFaceTry() { triesMade.fetch_add(1); }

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

void setStepMeshingMemory(size_t perTry, size_t perFile) {
  step_read::loweredFaceBytes.store(perTry);
  step_read::loweredFileTriesBytes.store(perFile);
}

void setStepLargeTryExtent(double timesDeflection) {
  step_read::loweredLargeTryExtent.store(std::max(timesDeflection, 0.0));
}

int takeStepMostLargeTries() { return step_read::largeTriesPeak.exchange(0); }

size_t takeStepTriesMemoryPeak() { return step_read::triesMemoryPeak.exchange(0); }

size_t takeStepFaceTries() { return step_read::triesMade.exchange(0); }

size_t takeStepTrianglesMade() { return step_read::trianglesMade.exchange(0); }

size_t takeStepTrianglesMadeOver() { return step_read::trianglesMadeOver.exchange(0); }

void failStepFaceTry(int n, bool outOfMemory, int count) {
  step_read::faceTries.store(0);
  step_read::failingFaceTries.store(std::max(count, 1));
  step_read::failingForMemory.store(outOfMemory);
  step_read::failingFaceTry.store(std::max(n, 0));
}
