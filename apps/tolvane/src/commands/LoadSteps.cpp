#include "LoadSteps.h"

#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "ProgressBars.h"
#include "tolvane/TolvaneDoc.h"

DocumentLoading::DocumentLoading(CTolvane* platform) : platform(platform) { platform->SetDocumentLoading(true); }
DocumentLoading::~DocumentLoading() { platform->SetDocumentLoading(false); }

bool runShowingProgress(const wxString& title, const wxString& message,
                        const std::function<void(const std::function<bool(double)>&)>& work,
                        std::exception_ptr& failure) {
  constexpr int kRange = 1000;
  auto bar = makePopupProgressBar(title.ToStdWstring());
  bar->SetRange(0, kRange, message.ToStdWstring());
  bar->Show();
  std::atomic<int> position{0};
  std::atomic<bool> stop{false}, done{false};
  const std::function<bool(double)> progress = [&](double fraction) {
    position = static_cast<int>(fraction * kRange);
    return !stop.load();
  };
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work(progress);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    });
  } catch (...) {
    failure = std::current_exception();
    done = true;
  }
  // At least one pass, so the bar is drawn even for quick work; the end of
  // the range is kept for the end, as it closes the bar.
  do {
    if (!bar->Update(std::min(position.load(), kRange - 1))) stop = true;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (!done);
  if (worker.joinable()) worker.join();
  bar->Hide();
  return stop;
}

namespace {

// The work left behind that still runs.
struct LeftBehind {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

LeftBehind& leftBehind() {
  // Never destroyed: work left behind may end while the program exits.
  static LeftBehind* const state = new LeftBehind;
  return *state;
}

// A program that ends while work left behind still runs ends at once with
// its status, before the libraries' static data that work may be using is
// torn down under it.
void endWithoutTearDown(int status, void*) {
  LeftBehind& state = leftBehind();
  {
    const std::lock_guard<std::mutex> guard(state.lock);
    if (state.running == 0) return;
  }
  spdlog::info("Ending with work left behind still running");
  if (auto logger = spdlog::default_logger()) logger->flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// One work's state, shared by the caller and the work's thread.
struct SharedWork {
  std::function<void(const std::function<bool(double)>&)> work;
  std::atomic<int> position{0};
  std::atomic<bool> stop{false}, done{false};
  std::exception_ptr failure;
  bool leftBehind = false;  // under leftBehind().lock
};

}  // namespace

int workLeftBehind() {
  LeftBehind& state = leftBehind();
  const std::lock_guard<std::mutex> guard(state.lock);
  return state.running;
}

void waitForWorkLeftBehind() {
  LeftBehind& state = leftBehind();
  std::unique_lock<std::mutex> guard(state.lock);
  state.ended.wait(guard, [&state] { return state.running == 0; });
}

WorkOutcome runLeavingBehind(const wxString& title, const wxString& message,
                             std::function<void(const std::function<bool(double)>&)> work,
                             std::exception_ptr& failure) {
  constexpr int kRange = 1000;
  // How long stopping may take before the work is left behind.
  constexpr auto kStopWait = std::chrono::milliseconds(500);
  auto shared = std::make_shared<SharedWork>();
  shared->work = std::move(work);
  auto bar = makePopupProgressBar(title.ToStdWstring());
  bar->SetRange(0, kRange, message.ToStdWstring());
  bar->Show();
  std::thread worker;
  try {
    worker = std::thread([shared] {
      const std::function<bool(double)> progress = [raw = shared.get()](double fraction) {
        raw->position = static_cast<int>(fraction * kRange);
        return !raw->stop.load();
      };
      try {
        shared->work(progress);
      } catch (...) {
        shared->failure = std::current_exception();
      }
      // What the work holds goes with it, here, also when it was left behind.
      shared->work = nullptr;
      LeftBehind& state = leftBehind();
      const std::lock_guard<std::mutex> guard(state.lock);
      shared->done = true;
      if (shared->leftBehind) {
        --state.running;
        state.ended.notify_all();
      }
    });
  } catch (...) {
    failure = std::current_exception();
    shared->done = true;
  }
  bool stopped = false;
  std::chrono::steady_clock::time_point stopAt;
  bool behind = false;
  // At least one pass, so the bar is drawn even for quick work; the end of
  // the range is kept for the end, as it closes the bar.
  do {
    if (!bar->Update(std::min(shared->position.load(), kRange - 1)) && !stopped) {
      stopped = true;
      shared->stop = true;
      stopAt = std::chrono::steady_clock::now();
    }
    if (stopped && !shared->done && std::chrono::steady_clock::now() - stopAt >= kStopWait) {
      LeftBehind& state = leftBehind();
      const std::lock_guard<std::mutex> guard(state.lock);
      if (!shared->done) {
        static const bool endingHooked = on_exit(endWithoutTearDown, nullptr) == 0;
        (void)endingHooked;
        shared->leftBehind = true;
        ++state.running;
        behind = true;
        break;
      }
    }
    if (!shared->done) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (!shared->done);
  if (behind) {
    spdlog::info("Cancelled work did not stop in time; left behind");
    worker.detach();
  } else {
    if (worker.joinable()) worker.join();
    if (shared->failure) failure = shared->failure;
  }
  bar->Hide();
  if (behind) return WorkOutcome::kLeftBehind;
  return stopped ? WorkOutcome::kCancelled : WorkOutcome::kFinished;
}

void finishDocumentLoad(const std::wstring& path, bool replaced) {
  CTolvane* platform = CTolvane::Get();
  if (CTolvaneDoc* doc = platform->GetDocument(); doc && !replaced) {
    doc->MarkUnchanged();
    // Only a job file is the job's own file, to be offered when it is saved.
    const bool jobFile = wxFileName(wxString(path)).GetExt().Lower() == "tvf";
    doc->SetJobFilePath(jobFile ? path : std::wstring());
  }
  CMainFrame* frame = getMainFrame();
  if (!frame) {
    if (CTolvaneDoc* doc = platform->GetDocument()) doc->ClearUndo();
    platform->QueueCommand("FitToWindow");
    return;
  }
  frame->AddRecentFile(path);
  frame->RefreshAfterLoad();
  frame->CallAfter([frame] {
    frame->FitToWindow();
    frame->RefreshView();
    CTolvane::Get()->QueueCommand("FitToWindow");
  });
}

wxString bothCasePatterns(const wxString& patterns) {
  wxString out;
  wxStringTokenizer tokens(patterns, ";", wxTOKEN_STRTOK);
  while (tokens.HasMoreTokens()) {
    const wxString p = tokens.GetNextToken();
    out += p + ";";
    if (p.Upper() != p) out += p.Upper() + ";";
  }
  if (!out.empty()) out.RemoveLast();
  return out;
}
