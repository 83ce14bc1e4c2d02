/*
 * Exercises a tree of progress nodes that work threads step while other threads read, cancel or
 * watch it. Fractions are averaged from the leaves up to the node being read; a cancel travels
 * down to the nodes and kill flags below. Two records are used up by reading: the changes that
 * decide which label is reported, and the activity marks, so the order of reads matters. The later
 * tests run the tree under a thread pool, capture the log of the watcher thread and count the
 * calls of a listener.
 */
#include <doctest/doctest.h>
#include <pthread.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tv/Exception.h"
#include "tv/ThreadPool.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

using tv::progress;

namespace {

// Held by shared_ptr because the watcher tests need a weak_ptr to the node.
std::shared_ptr<progress> makeRoot() { return std::make_shared<progress>(); }

// An empty result means that nothing was thrown.
std::string assertionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const tv::Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_CASE("progress fractions of a tree") {
  auto root = makeRoot();
  CHECK(root->GetFraction() == 0.0);

  SUBCASE("a parent is the plain mean of its children") {
    root->Split(3);
    root->Child(0)->SetFraction(0.5);
    root->Child(1)->Finish();
    // The children stand at 0.5, 1 and 0, and the untouched one counts too: 1.5 / 3.
    CHECK(root->GetFraction() == doctest::Approx(0.5));
    root->Finish();  // the parent's own fraction wins over its children
    CHECK(root->GetFraction() == 1.0);
    CHECK(root->IsDone());
  }
  SUBCASE("weighted children count by their weight; weights that are all 0 count alike") {
    root->Split(3);
    tv::setProgressWeight(root->Child(0), 1);  // a quick part
    tv::setProgressWeight(root->Child(1), 8);  // the bulk of the work
    tv::setProgressWeight(root->Child(2), 1);
    root->Child(0)->Finish();
    // The weights add up to 10, so finishing the first part gives 1 / 10. Half of the bulk then
    // adds 4 / 10.
    CHECK(root->GetFraction() == doctest::Approx(0.1));
    root->Child(1)->SetFraction(0.5);
    CHECK(root->GetFraction() == doctest::Approx(0.5));
    CHECK(tv::getProgressWeight(root->Child(1).get()) == 8.0);
    tv::setProgressWeight(root->Child(1), -2);  // nothing below 0
    CHECK(tv::getProgressWeight(root->Child(1).get()) == 0.0);
    CHECK(root->GetFraction() == doctest::Approx(0.5));  // (1 + 0) / 2
    for (int i = 0; i < 3; ++i) tv::setProgressWeight(root->Child(i), 0);
    CHECK(root->GetFraction() == doctest::Approx(0.5));  // (1 + 0.5 + 0) / 3
    root->Child(2)->Finish();
    root->Child(1)->Finish();
    CHECK(root->GetFraction() == 1.0);
    // A weight goes with its node: a new split counts alike again.
    root->Split(2);
    root->Child(0)->Finish();
    CHECK(tv::getProgressWeight(root->Child(0).get()) == 1.0);
    CHECK(root->GetFraction() == doctest::Approx(0.5));
  }
  SUBCASE("a single child gives its own value; nested splits average at every level") {
    auto only = root->AddChild();
    only->Reset(4);
    only->Step();
    CHECK(root->GetFraction() == 0.25);
    // Splitting discards the quarter this node had reached; from here on its two children alone
    // determine its value.
    only->Split(2);
    only->Child(1)->Finish();
    root->AddChild();
    CHECK(root->GetFraction() == doctest::Approx(0.25));  // (0.5 + 0) / 2
  }
  SUBCASE("Split(0) makes a leaf again with fraction 0") {
    root->Split(2);
    root->Child(0)->Finish();
    root->Split(0);
    CHECK(root->GetFraction() == 0.0);
    // The new leaf has a total of one step, so a single Step completes it.
    root->Step();
    CHECK(root->GetFraction() == 1.0);
  }
  SUBCASE("stepping is capped at the total") {
    root->Reset(3);
    CHECK(root->Step(2));
    CHECK(root->GetFraction() == doctest::Approx(2.0 / 3.0));
    // 2 + 5 would pass the total of 3, so the count stops there. Step still returns true: its
    // result reports cancellation, not whether the count was cut.
    CHECK(root->Step(5));
    CHECK(root->GetFraction() == 1.0);
    CHECK(root->SetStep(1));
    CHECK(root->GetFraction() == doctest::Approx(1.0 / 3.0));
    CHECK(root->SetStep(100));
    CHECK(root->GetFraction() == 1.0);
    // current_ stayed at the total: one step back lands on 2 of 3.
    root->Step(-1);
    CHECK(root->GetFraction() == doctest::Approx(2.0 / 3.0));
  }
  SUBCASE("SetFraction clamps a rounding overshoot and sets the step count") {
    root->Reset(7);
    // Half of 7 steps is 3.5, which is stored as 3.
    root->SetFraction(0.5);
    root->Step();  // 3 steps done after the fraction, so this is step 4
    CHECK(root->GetFraction() == doctest::Approx(4.0 / 7.0));
    // An overshoot of 5e-9 is taken as rounding and becomes 1, while 0.001 too much throws. The
    // message carries the failed condition and the source file name.
    root->SetFraction(1.000000005);
    CHECK(root->GetFraction() == 1.0);
    const std::string text = assertionText([&] { root->SetFraction(1.001); });
    CHECK(text.find("v <= 1+EPSILON") != std::string::npos);
    CHECK(text.find("progress.cpp") != std::string::npos);
  }
  SUBCASE("MarkComplete and a node reset to no steps") {
    root->Reset(10);
    root->MarkComplete();
    CHECK(root->GetFraction() == 1.0);
    // With a total of 0 there is nothing to divide by; the node counts as complete after the step.
    root->Reset(0);
    root->Step();
    CHECK(root->GetFraction() == 1.0);
  }
  SUBCASE("Child clamps its index and asserts on a leaf") {
    const std::string text = assertionText([&] { root->Child(0); });
    CHECK(text.find("!children_.empty()") != std::string::npos);
    root->Split(3);
    // The extra parentheses hand doctest a plain bool, so it need not print the pointers. An index
    // past either end picks the nearest child.
    CHECK((root->Child(5) == root->Child(2)));
    CHECK((root->Child(-1) == root->Child(0)));
    // The label goes to the child actually chosen after clamping, index 2, not to a new one.
    CHECK((root->Child(9, L"last") == root->Child(2)));
    CHECK(root->Child(2)->GetLabel() == L"last");
  }
}

TEST_CASE("progress labels") {
  auto root = makeRoot();
  root->SetLabel(L"Roughing");
  std::shared_ptr<std::wstring> label;

  SUBCASE("a new leaf reports its label once, even at 0") {
    CHECK(root->GetFraction(label) == 0.0);
    REQUIRE(static_cast<bool>(label));
    CHECK(*label == L"Roughing");
    auto mine = std::make_shared<std::wstring>(L"caller's");
    // The pointer is an in-and-out argument: a caller keeps its previous label when no leaf has
    // changed since the last read.
    label = mine;
    root->GetFraction(label);
    CHECK((label == mine));  // nothing changed: left alone
    root->Step();
    root->GetFraction(label);
    CHECK(*label == L"Roughing");
  }
  SUBCASE("a changed leaf without a label empties the caller's") {
    auto bare = makeRoot();
    label = std::make_shared<std::wstring>(L"old");
    // A first read counts as a change, and this leaf has no label, so the pointer becomes null.
    // Callers must test it before using the text.
    bare->GetFraction(label);
    CHECK(!label);
  }
  SUBCASE("children share the parent's label until relabelled; the last changed leaf wins") {
    root->Split(3);
    // Without this read every leaf would still count as changed, and the later checks could not
    // tell which ones really moved.
    root->GetFraction(label);  // first read records every leaf
    label.reset();
    root->SetLabel(L"Finishing");  // children made before keep the old text
    CHECK(root->Child(0)->GetLabel() == L"Roughing");
    root->LabelChild(1, L"Pass 2");
    auto added = root->AddChild(L"Pass 4");
    auto shared = root->AddChild();
    CHECK(shared->GetLabel() == L"Finishing");

    root->Child(0)->Step();
    root->Child(1)->Step();
    root->GetFraction(label);
    REQUIRE(static_cast<bool>(label));
    CHECK(*label == L"Finishing");  // the two new leaves come last and are read for the first time
    label.reset();
    // Only children 0 and 1 change this time, and child 1 comes later in the order, so its label
    // is the one reported.
    root->Child(0)->SetFraction(0.5);
    root->Child(1)->SetFraction(0.5);
    root->GetFraction(label);
    REQUIRE(static_cast<bool>(label));
    CHECK(*label == L"Pass 2");
  }
  SUBCASE("two readers share one record of what changed") {
    // The record is kept in the tree and not per reader, so even a read that asks for no label
    // uses up the change.
    root->GetFraction();  // a reader without a label takes the change
    root->GetFraction(label);
    CHECK(!label);
  }
  SUBCASE("Reset with a label keeps children made later on the new text") {
    root->Reset(5, L"Drilling");
    CHECK(root->GetLabel() == L"Drilling");
    root->Split(1);
    CHECK(root->Child(0)->GetLabel() == L"Drilling");
  }
}

TEST_CASE("progress cancellation") {
  auto root = makeRoot();
  root->Split(2);
  auto a = root->Child(0);
  a->Split(2);
  auto leaf = a->Child(1);
  // One flag comes from the root and one from a leaf two levels down, both before the cancel, to
  // show that it reaches flags already handed out.
  auto flag_root = root->NewKillFlag();
  auto flag_leaf = leaf->NewKillFlag();
  CHECK(!flag_root->Poll());
  CHECK_NOTHROW(flag_leaf->Check());
  CHECK_NOTHROW(leaf->CheckCancelled());

  root->Cancel();
  CHECK(root->IsDone());
  CHECK(leaf->IsCancelled());
  // The result false means cancelled, not refused: the step is still counted, and the fraction
  // below is 1.
  CHECK(!leaf->Step());  // still advances
  CHECK(leaf->GetFraction() == 1.0);
  CHECK(!root->Child(1)->SetFraction(0.5));
  CHECK(!a->SetStep(1));
  CHECK(flag_root->Poll());
  CHECK(flag_leaf->Poll());
  CHECK_THROWS_AS(flag_leaf->Check(), tv::progress_exception);
  CHECK_THROWS_AS(leaf->CheckCancelled(), tv::progress_exception);

  // Made after the cancel: born cancelled.
  a->Split(3);
  CHECK(!a->Child(2)->Step());
  CHECK(a->AddChild()->IsCancelled());
  CHECK(a->NewKillFlag()->Poll());

  // A cancel outlives a reset (a phase that starts by resetting its node
  // after the cancel came), and reaches what the node hands out after it.
  a->Reset(4);
  root->Reset();
  CHECK(root->IsCancelled());
  CHECK(a->IsCancelled());
  CHECK(!root->Step());
  CHECK(!a->SetStep(2));
  root->Split(2);
  CHECK(root->Child(1)->IsCancelled());
  CHECK(root->NewKillFlag()->Poll());
  // A fresh node is not cancelled by the old one's cancel.
  CHECK(makeRoot()->Step());
  // Reset forgot the flags: a new cancel no longer reaches them.
  auto fresh = makeRoot();
  auto forgotten = fresh->NewKillFlag();
  fresh->Reset();
  // The node itself is cancelled even though the flag it gave out before the reset stays clear.
  fresh->Cancel();
  CHECK(!forgotten->Poll());
  CHECK(fresh->IsCancelled());
}

TEST_CASE("progress activity") {
  auto root = makeRoot();
  root->Split(2);
  auto child = root->Child(1);
  child->Split(1);
  auto grandchild = child->Child(0);
  auto flag = child->NewKillFlag();

  // Building the tree and handing out a flag leave no activity mark, so the table starts from a
  // clean state.
  CHECK(!root->TakeActivity());
  struct Case {
    const char* what;
    std::function<void()> touch;
    bool active;
  };
  const Case cases[] = {
      {"Step", [&] { grandchild->Step(); }, true},
      {"IsCancelled", [&] { root->Child(0)->IsCancelled(); }, true},
      {"CheckCancelled", [&] { grandchild->CheckCancelled(); }, true},
      {"Finish", [&] { root->Child(0)->Finish(); }, true},
      {"kill flag Poll", [&] { flag->Poll(); }, true},
      {"SetFraction", [&] { grandchild->SetFraction(0.3); }, false},
      {"MarkComplete", [&] { grandchild->MarkComplete(); }, false},
      {"reading", [&] { root->GetFraction(); }, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    c.touch();
    // The first call reports the mark and clears it, so the second must find nothing. This also
    // keeps one row from affecting the next.
    CHECK(root->TakeActivity() == c.active);
    CHECK(!root->TakeActivity());
  }
  // Every mark in the subtree is cleared, not just the first found.
  grandchild->Step();
  root->Child(0)->Step();
  flag->Poll();
  CHECK(root->TakeActivity());
  CHECK(!child->TakeActivity());
  CHECK(!root->Child(0)->TakeActivity());
}

TEST_CASE("progress stepped from pool workers while another thread reads and cancels") {
  auto root = makeRoot();
  const int parts = 8;
  root->Split(parts);
  for (int i = 0; i < parts; ++i) root->Child(i)->Reset(1000, L"part " + std::to_wstring(i));
  auto flag = root->NewKillFlag();

  // The reader only counts bad values; the check follows after it has been joined.
  std::atomic<bool> reading{true};
  std::atomic<int> out_of_range{0};
  std::thread reader([&] {
    std::shared_ptr<std::wstring> label;
    while (reading) {
      const double f = root->GetFraction(label);
      if (f < 0.0 || f > 1.0) out_of_range.fetch_add(1);
      root->TakeActivity();
    }
  });

  std::atomic<int> stopped_early{0};
  {
    // The pool lives in its own block and is destroyed while the reader is still running. Only
    // then is the reader told to stop and joined.
    tv::ThreadPool pool;
    pool.ParallelFor(
        parts,
        [&](int b, int e) {
          for (int p = b; p < e; ++p) {
            auto node = root->Child(p);
            for (int s = 0; s < 1000; ++s) {
              // The cancel comes from inside a worker, and the Step in the same pass already sees
              // it. Part 3 is therefore sure to stop early, while other parts may have finished
              // before; that is why the last check asks for at least one.
              if (p == 3 && s == 500) root->Cancel();
              if (!node->Step() || flag->Poll()) {
                stopped_early.fetch_add(1);
                break;
              }
            }
          }
        },
        1);
  }
  reading = false;
  reader.join();
  CHECK(out_of_range.load() == 0);
  CHECK(root->IsCancelled());
  CHECK(root->IsDone());
  CHECK(stopped_early.load() >= 1);
}

namespace {

// Collects the messages of the default logger for the life of the object.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::string Text() {
    // mutex_ belongs to base_sink, which holds it while calling sink_it_. Taking it here lets the
    // test read the text while the watcher thread logs; the text is returned as a copy.
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

protected:
  // Called with the mutex already held, so it must not lock again. It stores the bare message
  // without the time and level a pattern would add.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    text_.append(msg.payload.data(), msg.payload.size());
    text_ += '\n';
  }
  void flush_() override {}

private:
  std::string text_;
};

// Replaces spdlog's process-wide default logger and puts the previous one back on destruction.
// Captures that overlap must end in reverse order.
class LogCapture {
public:
  // The old logger is saved in the initializer list, before the body replaces it.
  LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<CaptureSink>()) {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string Text() { return sink_->Text(); }

private:
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<CaptureSink> sink_;
};

// Waits until pred holds, however long a busy machine takes to get there.
template <class Pred>
bool eventually(Pred pred) {
  while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

}  // namespace

TEST_CASE("progress watcher") {
  // Declared first and so destroyed last, after the watcher threads have been joined in the
  // subcases.
  LogCapture log;
  auto root = makeRoot();
  root->SetLabel(L"Roughing");

  SUBCASE("an idle tree is reported as stalled; the watcher ends when the tree is done") {
    std::thread watcher(tv::watchProgress, std::weak_ptr<progress>(root), 5);
    CHECK(eventually([&] { return log.Text().find("Progress watcher for Roughing stalled") != std::string::npos; }));
    char name[32] = {};
    // The name is read after the stall message, when the thread has certainly started, and before
    // join, which ends the validity of the handle. Its 15 characters just fit the Linux limit of
    // 16 with the terminator.
    pthread_getname_np(watcher.native_handle(), name, sizeof name);
    CHECK(std::string(name) == "ProgressWatcher");
    // The watcher returns only once the tree is done, cancelled or gone, so this has to come
    // before join.
    root->Finish();
    watcher.join();
  }
  SUBCASE("the watcher ends when the tree is cancelled or gone") {
    std::thread cancelled(tv::watchProgress, std::weak_ptr<progress>(root), 1000);
    root->Cancel();
    cancelled.join();

    auto other = makeRoot();
    std::thread gone(tv::watchProgress, std::weak_ptr<progress>(other), 10);
    // Drops the only owner. The thread was given a weak_ptr, so it does not keep the tree alive
    // and can notice that it is gone.
    other.reset();
    gone.join();
  }
}

TEST_CASE("a listener hears every touch of its node and of the nodes made below it, and may cancel there") {
  auto root = makeRoot();
  int heard = 0;
  // Set before Split and AddChild, because the nodes made afterwards are the ones that pass their
  // touches on to it.
  root->SetListener([&heard] { ++heard; });
  root->Split(2);
  const auto child = root->Child(1);
  const auto grandchild = child->AddChild(L"inner");
  struct Touch {
    const char* what;
    std::function<void()> touch;
  };
  const Touch touches[] = {
      {"Step", [&] { root->Step(); }},
      {"Step(n)", [&] { child->Step(3); }},
      {"SetStep", [&] { grandchild->SetStep(1); }},
      {"SetFraction", [&] { child->SetFraction(0.5); }},
      {"Finish", [&] { grandchild->Finish(); }},
      {"IsCancelled", [&] { grandchild->IsCancelled(); }},
      {"CheckCancelled", [&] { root->Child(0)->CheckCancelled(); }},
  };
  for (const Touch& t : touches) {
    CAPTURE(t.what);
    heard = 0;
    t.touch();
    // Exactly one call, also for the grandchild: a touch is not reported again for each level
    // between it and the root.
    CHECK(heard == 1);
  }
  // Reading, labelling and cancelling are not touches of the work.
  heard = 0;
  root->GetFraction();
  root->TakeActivity();
  child->SetLabel(L"relabelled");
  CHECK(heard == 0);

  // Cancelled from inside the listener: the touch that called it already
  // reports the cancel.
  auto cancelling = makeRoot();
  // A raw pointer, since the listener is stored in the node: capturing the shared_ptr would make
  // the node own itself and never be freed.
  progress* node = cancelling.get();
  int steps = 0;
  cancelling->SetListener([node, &steps] {
    // Reset and AddChild below are not touches, so the count reaches 3 with the third Step of the
    // leaf, and that same Step returns false.
    if (++steps == 3) node->Cancel();
  });
  cancelling->Reset(10);
  const auto leaf = cancelling->AddChild();
  CHECK(leaf->Step());
  CHECK(leaf->Step());
  CHECK_FALSE(leaf->Step());
  CHECK(cancelling->IsCancelled());

  // A node without a listener, or with it taken away, calls nothing.
  auto plain = makeRoot();
  plain->SetListener(nullptr);
  CHECK(plain->Step());
}
