#pragma once
// Progress tree with cancellation.
//
// A computation takes a node, sets its step count and steps it; a node that is
// split hands one child to each sub-computation. The controlling thread holds
// the root, reads the overall fraction (a parent's is the plain mean of its
// children's, worked out at each read) with the label of the last step that
// moved, and cancels the whole tree. Cancellation shows as a false result of
// Step/SetStep/SetFraction, a true IsCancelled, or a set kill flag.
//
// Locks: each node has children_mutex_ (children, kill flags) and
// value_mutex_ (step values), always taken children first, parent before
// child. The label pointer has a small lock of its own that is never held
// while another lock is taken.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tv {

// Thrown by the throwing cancellation checks; carries no message.
class progress_exception : public std::exception {};

// Carries cancellation into inner loops that have no node. The cancelling
// thread sets kill; the polling worker sets alive.
struct kill_flag_t {
  std::atomic<bool> kill{false};
  std::atomic<bool> alive{false};

  void Check();  // throws progress_exception when killed, else marks alive
  bool Poll() {
    alive = true;
    return kill;
  }
  void Kill() { kill = true; }
  bool TakeAlive() { return alive.exchange(false); }
};

class progress {
public:
  progress();
  progress(bool cancelled, std::shared_ptr<std::wstring> label);
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  void Reset();
  void Reset(int total);
  void Reset(int total, const std::wstring& label);

  void Split(int n);
  std::shared_ptr<progress> AddChild();
  std::shared_ptr<progress> AddChild(const std::wstring& label);
  // An index past the last child gives the last child.
  std::shared_ptr<progress> Child(int i);
  std::shared_ptr<progress> Child(int i, const std::wstring& label);
  void LabelChild(int i, std::wstring label);

  // Stepping: each returns false once the node is cancelled.
  bool Step();
  bool Step(int n);
  bool SetStep(int i);
  bool SetFraction(double v);
  void Finish();
  void MarkComplete();

  double GetFraction();
  // Also reports the label of the last leaf whose fraction changed since it
  // was last read; label is left alone when nothing changed.
  double GetFraction(std::shared_ptr<std::wstring>& label);
  bool IsDone();

  void Cancel();
  bool IsCancelled();
  void CheckCancelled();

  void SetLabel(const std::wstring& text);
  std::wstring GetLabel() const;

  std::shared_ptr<kill_flag_t> NewKillFlag();

  // True when anything in the subtree stepped, checked for cancellation or
  // polled a kill flag since the last call; clears those marks.
  bool TakeActivity();

  // How much the node counts in its parent's fraction (1 unless set; see
  // tv/progressweight.h).
  void SetWeight(double weight);
  double GetWeight() const { return weight_; }

  // Called on the working thread, with no lock held, each time work touches
  // this node or one made below it afterwards: a step, a fraction set, a
  // cancel check. What must act at a point the work itself reaches (cancel
  // once a phase has begun, note the bar as it moves) does it here rather
  // than from a thread that would have to catch the moment. Set it before
  // the node is handed to the work; pool workers may call it at once, so it
  // must be safe to call from several threads.
  void SetListener(std::function<void()> listener);

private:
  void Notify() const {
    if (listener_) (*listener_)();
  }

  double ReadFraction(std::shared_ptr<std::wstring>* label);
  std::shared_ptr<std::wstring> LabelPointer() const;
  void SetStepLocked(long long current);

  std::vector<std::shared_ptr<progress>> children_;
  std::vector<std::shared_ptr<kill_flag_t>> kill_flags_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<std::wstring> label_;
  std::shared_ptr<const std::function<void()>> listener_;  // shared with the children made below
  mutable std::mutex label_mutex_;
  std::mutex children_mutex_;
  std::atomic<double> fraction_{0.0};
  std::atomic<double> last_fraction_{-1.0};
  std::atomic<bool> active_{false};
  std::atomic<double> weight_{1.0};
  std::mutex value_mutex_;
  int32_t total_ = 1;
  int32_t current_ = 0;
};

// Body of a thread that watches a tree and logs when it stops moving for about
// `period` milliseconds. Ends when the node is done or gone.
void watchProgress(std::weak_ptr<progress> node, int period);

}  // namespace tv
