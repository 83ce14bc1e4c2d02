#pragma once
// The progress of a reading, its Cancel, and the memory it may still take.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Message_ProgressScope.hxx>

namespace step_read {

// Whether this much memory could still be had (under a limit of the address
// space, where allocations fail): the address space is reserved and given
// back at once, past the allocator, so that asking costs the same whatever
// the allocator does with large blocks.
bool memoryRoom(size_t bytes);

// The room a reading keeps in memory: well above what one step of the mesher
// takes beside the meshes it builds. The kernel does not come through every
// failed allocation whole (a failure inside a growing triangulation leaves
// its arrays inconsistent, and their clean-up then corrupts the heap), so a
// reading stops, as out of memory, while there is still this much room.
constexpr size_t kMemoryRoom = size_t(64) << 20;

// The reading's clock: the steady clock, or for tests one that runs faster
// (as on a slower machine).
std::chrono::steady_clock::time_point readingNow();

// Reports the reading's progress as a fraction of the whole, and hears
// Cancel: the stretch of the whole that the work under way stands for is set
// before it starts. OpenCASCADE reports through Show, from any thread.
class StepProgress : public Message_ProgressIndicator {
public:
  explicit StepProgress(const std::function<bool(double)>& report) : report_(report) {}

  // A range for OpenCASCADE's work over [from, to] of the whole.
  Message_ProgressRange Stretch(double from, double to) {
    from_ = from;
    to_ = to;
    return Start();
  }
  // Our own work: `fraction` of the whole done; false once cancelled. The
  // fractions told never go back (threads report stretches side by side).
  bool Report(double fraction) {
    std::lock_guard<std::mutex> guard(reporting_);
    return tell(fraction);
  }
  // Whether to go on, asked of the callback with the fraction told last:
  // every look at whether to stop (the kernel's, between its steps and the
  // mesher's nodes, on any thread) asks, so that Cancel is heard wherever
  // the work looks, not only where the bar moves. A thread that finds
  // another asking at the moment takes its answer.
  bool Ask() {
    std::unique_lock<std::mutex> guard(reporting_, std::try_to_lock);
    if (guard.owns_lock()) tell(shown_);
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }
  // Called at each step shown, on the thread that made the step, while set.
  void WhileShowing(std::function<void()> step) { step_ = std::move(step); }

  // Whether memory ran short: looked at, by whichever thread asks, at most
  // every 20 ms (the mesher asks between nodes).
  bool RanShort();

  bool WasShort() const { return short_.load(); }

  Standard_Boolean UserBreak() override { return !Ask() || RanShort(); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override;

private:
  // Under reporting_.
  bool tell(double fraction) {
    shown_ = std::max(shown_, std::clamp(fraction, 0.0, 1.0));
    if (report_ && !report_(shown_)) stopped_ = true;
    return !stopped_;
  }

  std::mutex reporting_;
  double shown_ = 0;
  std::function<bool(double)> report_;
  std::function<void()> step_;
  std::atomic<bool> stopped_{false}, short_{false};
  std::atomic<long long> lookedAt_{0};
  double from_ = 0, to_ = 1;
};

}  // namespace step_read
