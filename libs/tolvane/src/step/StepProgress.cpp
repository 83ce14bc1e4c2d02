/*
 * Backs a reading's polling: UserBreak reaches RanShort, which probes for address space at
 * intervals of an adjustable clock, while Show turns kernel progress into a fraction of the whole.
 */
#include "StepProgress.h"

#include <sys/mman.h>

#include <chrono>

#include "tolvane/StepFile.h"

namespace step_read {

bool memoryRoom(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

namespace {

std::atomic<double> clockRate{1};

}  // namespace

std::chrono::steady_clock::time_point readingNow() {
  const auto now = std::chrono::steady_clock::now();
  const double rate = clockRate.load();
  if (rate == 1) return now;
  // Fixed at the first call with a rate other than 1; at rate 10, 5 ms after it reads as 50 ms.
  static const auto origin = now;
  return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>((now - origin) * rate);
}

bool StepProgress::RanShort() {
  if (short_.load()) return true;
  const long long now = readingNow().time_since_epoch().count();
  long long last = lookedAt_.load();
  constexpr long long kEvery =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20)).count();
  // Of threads that read the same last time, only the one whose exchange succeeds probes; the
  // others return false without waiting.
  if (now - last < kEvery || !lookedAt_.compare_exchange_strong(last, now)) return false;
  if (!memoryRoom(kMemoryRoom)) short_.store(true);
  return short_.load();
}

void StepProgress::Show(const Message_ProgressScope&, const Standard_Boolean) {
  // Over a stretch from 0.2 to 0.6, position 0.5 reports 0.4.
  Report(from_ + (to_ - from_) * GetPosition());
  if (step_) step_();
}

}  // namespace step_read

void setStepClockRate(double rate) { step_read::clockRate.store(rate > 0 ? rate : 1); }
