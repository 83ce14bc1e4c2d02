/*
 * Tracks a long calculation as a tree of nodes: a leaf gets its fraction from its steps, and a
 * parent computes the weighted mean of its children whenever it is read. Working code reports
 * steps and learns from the result, or from an exception, that it should stop; a cancel travels
 * down to children and kill flags. New children copy the parent's cancelled state, label and
 * listener, so a listener has to be set before them. children_mutex_ guards the tree and
 * value_mutex_ the step counters. runListening and watchProgress build on this to abandon
 * cancelled work and to log stalled work.
 */
#include "tv/progress.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "tv/Exception.h"
#include "tv/ThreadPool.h"
#include "tv/progresslisten.h"
#include "tv/progressweight.h"
#include "tv/utils.h"

namespace tv {

namespace {
constexpr double EPSILON = 1e-8;
}  // namespace

void setProgressWeight(const std::shared_ptr<progress>& node, double weight) {
  if (node) node->SetWeight(weight);
}

double getProgressWeight(const progress* node) { return node ? node->GetWeight() : 1.0; }

// Negative, NaN and infinite weights all become 0, so that one bad weight cannot turn the parent's
// mean in ReadFraction into NaN.
void progress::SetWeight(double weight) { weight_ = weight > 0 && std::isfinite(weight) ? weight : 0.0; }

void kill_flag_t::Check() {
  if (kill) throw progress_exception();
  alive = true;
}

progress::progress() = default;

progress::progress(bool cancelled, std::shared_ptr<std::wstring> label)
    : cancelled_(cancelled), label_(std::move(label)) {}

void progress::Reset() { Reset(1); }

// A cancel outlives the reset: a calculation resets its node as it starts
// each phase, and a cancel that came just before would otherwise be lost. A
// calculation started afresh takes a fresh node.
void progress::Reset(int total) {
  // Where both locks are needed, children_mutex_ comes first; code that took them the other way
  // round could deadlock with this.
  std::lock_guard<std::mutex> children_lock(children_mutex_);
  std::lock_guard<std::mutex> value_lock(value_mutex_);
  total_ = total;
  fraction_ = 0.0;
  current_ = 0;
  // Lies outside the usual 0 to 1 range, so the next ReadFraction sees a change and hands out the
  // label.
  last_fraction_ = -1.0;
  // Workers may still hold dropped children and flags through their shared pointers, but a later
  // Cancel on this node no longer reaches them.
  children_.clear();
  kill_flags_.clear();
}

void progress::Reset(int total, const std::wstring& label) {
  Reset(total);
  SetLabel(label);
}

// Replaces any existing children with n new ones; with n = 0 the node is a leaf again. The
// children share one label object until they are given their own.
void progress::Split(int n) {
  TV_ASSERT(n >= 0);
  std::lock_guard<std::mutex> lock(children_mutex_);
  // ReadFraction reports 1.0 for a parent whose own fraction_ is 1, so a value left by an earlier
  // Finish would hide the new children. AddChild clears it for the same reason.
  fraction_ = 0.0;
  children_.clear();
  children_.reserve(static_cast<size_t>(n));
  const std::shared_ptr<std::wstring> label = LabelPointer();
  for (int i = 0; i < n; ++i) {
    children_.push_back(std::make_shared<progress>(cancelled_.load(), label));
    children_.back()->listener_ = listener_;
  }
}

std::shared_ptr<progress> progress::AddChild() {
  std::lock_guard<std::mutex> lock(children_mutex_);
  fraction_ = 0.0;
  children_.push_back(std::make_shared<progress>(cancelled_.load(), LabelPointer()));
  children_.back()->listener_ = listener_;
  return children_.back();
}

std::shared_ptr<progress> progress::AddChild(const std::wstring& label) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  fraction_ = 0.0;
  children_.push_back(std::make_shared<progress>(cancelled_.load(), std::make_shared<std::wstring>(label)));
  children_.back()->listener_ = listener_;
  return children_.back();
}

std::shared_ptr<progress> progress::Child(int i) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  TV_ASSERT(!children_.empty());
  // Clamps the index: with three children, -1 gives the first and 7 the last. An empty list is
  // ruled out by the assertion, because size() - 1 would wrap around.
  const size_t index = std::min(static_cast<size_t>(std::max(i, 0)), children_.size() - 1);
  return children_[index];
}

std::shared_ptr<progress> progress::Child(int i, const std::wstring& label) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  TV_ASSERT(!children_.empty());
  // Clamped like the plain form so that a stray index never reads past the list.
  const size_t index = std::min(static_cast<size_t>(std::max(i, 0)), children_.size() - 1);
  children_[index]->SetLabel(label);
  return children_[index];
}

void progress::LabelChild(int i, std::wstring label) { Child(i)->SetLabel(label); }

// Caller holds value_mutex_.
void progress::SetStepLocked(long long current) {
  current_ = static_cast<int32_t>(std::min<long long>(current, total_));
  // A node reset to no steps has nothing left to do.
  fraction_ = total_ > 0 ? static_cast<double>(current_) / static_cast<double>(total_) : 1.0;
}

bool progress::Step() { return Step(1); }

bool progress::Step(int n) {
  {
    std::lock_guard<std::mutex> lock(value_mutex_);
    active_ = true;
    SetStepLocked(static_cast<long long>(current_) + n);
  }
  // Runs after value_mutex_ is released, so code reached from here can update this node again
  // without deadlocking.
  Notify();
  return !cancelled_;
}

bool progress::SetStep(int i) {
  {
    std::lock_guard<std::mutex> lock(value_mutex_);
    active_ = true;
    SetStepLocked(i);
  }
  Notify();
  return !cancelled_;
}

bool progress::SetFraction(double v) {
  {
    std::lock_guard<std::mutex> lock(value_mutex_);
    // Sums of fractions can land slightly above 1 through rounding; that much is tolerated and
    // then cut back to 1.
    TV_ASSERT(v <= 1+EPSILON);
    if (v > 1.0) v = 1.0;
    fraction_ = v;
    const double steps = static_cast<double>(total_) * v;
    // The cast drops the partial step: total_ 3 at v = 0.5 gives current_ 1, while fraction_ keeps
    // 0.5. The lower bound keeps the cast defined for hugely negative products.
    current_ = static_cast<int32_t>(std::max(steps, static_cast<double>(INT32_MIN)));
  }
  Notify();
  return !cancelled_;
}

void progress::Finish() {
  {
    std::lock_guard<std::mutex> lock(value_mutex_);
    active_ = true;
    fraction_ = 1.0;
    current_ = total_;
  }
  Notify();
}

// Closes the node without touching its steps or notifying. On a parent this overrides whatever the
// children report.
void progress::MarkComplete() { fraction_ = 1.0; }

// Recurses with the parent's children_mutex_ held, so locks are taken strictly from parent to
// child. A leaf fills in its label only if its fraction differs from the last read, so among
// several changed children the last one wins. Weights 1 and 3 with fractions 1.0 and 0.5 give (1 +
// 1.5) / 4 = 0.625.
double progress::ReadFraction(std::shared_ptr<std::wstring>* label) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  if (children_.empty()) {
    const double f = fraction_;
    if (label && last_fraction_ != f) *label = LabelPointer();
    last_fraction_ = f;
    return f;
  }
  if (fraction_ >= 1.0) return 1.0;
  double sum = 0.0, weighted = 0.0, weights = 0.0;
  for (const auto& child : children_) {
    const double f = child->ReadFraction(label);
    const double w = child->GetWeight();
    sum += f;
    weighted += w * f;
    weights += w;
  }
  // Children that all weigh nothing count alike.
  if (!(weights > 0)) return sum / static_cast<double>(children_.size());
  return std::min(1.0, weighted / weights);
}

double progress::GetFraction() { return ReadFraction(nullptr); }

double progress::GetFraction(std::shared_ptr<std::wstring>& label) { return ReadFraction(&label); }

// Looks at cancelled_ directly, because IsCancelled would mark the node active and hide a stall
// from watchProgress.
bool progress::IsDone() { return cancelled_ || GetFraction() >= 1.0; }

void progress::Cancel() {
  // Holding the lock throughout leaves no gap: a child or flag added earlier is reached by the
  // loops, and one added later sees cancelled_ already set.
  std::lock_guard<std::mutex> lock(children_mutex_);
  cancelled_ = true;
  for (const auto& child : children_) child->Cancel();
  for (const auto& flag : kill_flags_) flag->Kill();
}

// Asking counts as a sign of life, so a loop that only polls for cancellation does not look
// stalled.
bool progress::IsCancelled() {
  active_ = true;
  Notify();
  return cancelled_;
}

void progress::CheckCancelled() {
  Notify();
  if (cancelled_) throw progress_exception();
  active_ = true;
}

void progress::SetListener(std::function<void()> listener) {
  listener_ = listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
}

void progress::SetLabel(const std::wstring& text) {
  auto label = std::make_shared<std::wstring>(text);
  std::lock_guard<std::mutex> lock(label_mutex_);
  // Swaps the pointer instead of editing the string, since other nodes may share the old label and
  // readers may still hold it.
  label_ = std::move(label);
}

std::wstring progress::GetLabel() const {
  const std::shared_ptr<std::wstring> label = LabelPointer();
  return label ? *label : std::wstring();
}

std::shared_ptr<std::wstring> progress::LabelPointer() const {
  std::lock_guard<std::mutex> lock(label_mutex_);
  return label_;
}

std::shared_ptr<kill_flag_t> progress::NewKillFlag() {
  std::lock_guard<std::mutex> lock(children_mutex_);
  auto flag = std::make_shared<kill_flag_t>();
  // Like a child made after Cancel, a flag handed out by a cancelled node is
  // born killed, so an inner loop started late still stops.
  if (cancelled_) flag->Kill();
  kill_flags_.push_back(flag);
  return flag;
}

bool progress::TakeActivity() {
  bool any = active_.exchange(false);
  std::lock_guard<std::mutex> lock(children_mutex_);
  // The recursive call stands before `|| any`, so every child's mark is cleared even when activity
  // has already been found.
  for (const auto& child : children_) any = child->TakeActivity() || any;
  for (const auto& flag : kill_flags_) any = flag->TakeAlive() || any;
  return any;
}

// Runs work on its own thread while this one polls for cancellation. Returns true when work has
// ended and false when the node was cancelled; an exception from work is rethrown here on the
// caller's thread.
bool runListening(progress* node, std::function<void()> work, const std::function<void(double)>& waiting) {
  if (!node) {
    work();
    return true;
  }
  if (node->IsCancelled()) return false;
  struct Shared {
    std::function<void()> work;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  // Shared ownership lets a detached worker store its result after this function has returned.
  // Whatever work itself refers to must live that long too.
  const auto shared = std::make_shared<Shared>();
  shared->work = std::move(work);
  std::thread worker;
  try {
    worker = std::thread([shared] {
      std::exception_ptr error;
      try {
        shared->work();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->error = error;
      shared->done = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread could be started, so work runs in place, and a cancel is noticed only by work
    // itself or after it ends.
    shared->work();
    return !node->IsCancelled();
  }
  const auto started = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (!shared->ended.wait_for(lock, std::chrono::milliseconds(5), [&] { return shared->done; })) {
    if (node->IsCancelled()) {
      // The worker needs this mutex to record its end. It may go on running after the false
      // return.
      lock.unlock();
      worker.detach();
      return false;
    }
    if (waiting) {
      // Released during the callback so that the worker can finish meanwhile.
      lock.unlock();
      waiting(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      lock.lock();
    }
  }
  lock.unlock();
  worker.join();
  if (shared->error) std::rethrow_exception(shared->error);
  return true;
}

// Holds only a weak pointer, so watching does not keep the node alive. The loop ends when the node
// is gone, cancelled or complete.
void watchProgress(std::weak_ptr<progress> node, int period) {
  const int T = std::max(10, period);
  std::string name = "ProgressWatcher ";
  if (auto strong = node.lock()) name += utf8FromWide(strong->GetLabel());
  thread_name_scope scope(name);

  int polls = 0;
  bool seen = false;
  for (;;) {
    {
      const std::shared_ptr<progress> strong = node.lock();
      if (!strong || strong->IsDone()) break;
      // Once activity is seen, marks are left in place until the next window. Ten polls make one
      // window: a period of 100 sleeps 10 ms per poll, so a stall is logged after about 100 ms
      // without activity.
      if (!seen) seen = strong->TakeActivity();
      if (++polls == 10) {
        if (!seen) spdlog::info("Progress watcher for {} stalled", utf8FromWide(strong->GetLabel()));
        polls = 0;
        seen = false;
      }
    }
    sleepMilliseconds(T / 10);
  }
}

}  // namespace tv
