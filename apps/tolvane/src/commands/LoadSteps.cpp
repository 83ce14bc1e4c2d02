#include "LoadSteps.h"

#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
