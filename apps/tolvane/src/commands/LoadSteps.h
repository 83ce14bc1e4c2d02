#pragma once
// Steps shared by the commands that load a file into the document.

#include <exception>
#include <functional>
#include <string>

#include <wx/string.h>

class CTolvane;

// Marks the platform as loading a document for as long as it lives: no
// command starts meanwhile.
class DocumentLoading {
public:
  explicit DocumentLoading(CTolvane* platform);
  ~DocumentLoading();
  DocumentLoading(const DocumentLoading&) = delete;
  DocumentLoading& operator=(const DocumentLoading&) = delete;

private:
  CTolvane* platform;
};

// Runs `work` on a worker thread while a progress bar (with Cancel) titled
// `title` shows `message` and the window goes on drawing. `work` is handed
// the progress callback to pass on: it takes the fraction done and answers
// false once the user has pressed Cancel. True when the user pressed Cancel,
// even as the work ended. Anything thrown by the work, or in starting its
// thread, lands in `failure`.
bool runShowingProgress(const wxString& title, const wxString& message,
                        const std::function<void(const std::function<bool(double)>&)>& work,
                        std::exception_ptr& failure);

// How work run behind a progress bar ended.
enum class WorkOutcome {
  kFinished,    // it ran to its end without the user pressing Cancel
  kCancelled,   // the user pressed Cancel and the work stopped soon after
  kLeftBehind,  // the user pressed Cancel and the work did not stop in time
};

// As runShowingProgress, but the user gets the program back soon after
// pressing Cancel whatever the work does: work that has not stopped within
// half a second of it is left behind, running on its own thread until it
// ends, and whatever it makes is dropped. The work is copied to its thread
// and must own (or share) everything it touches. `failure` is set only when
// the work finished or stopped.
WorkOutcome runLeavingBehind(const wxString& title, const wxString& message,
                             std::function<void(const std::function<bool(double)>&)> work,
                             std::exception_ptr& failure);

// The pieces of work left behind that are still running.
int workLeftBehind();

// Waits until every piece of work left behind has ended.
void waitForWorkLeftBehind();

// After a successful load: the path goes to the recent files (nothing for an
// empty path), the main window is refreshed for the new document (undo
// cleared) and, once the current event is done, the view is fitted and
// "FitToWindow" queued. Without a main window only the undo stack is cleared
// and "FitToWindow" is queued. A newly opened document counts as unchanged;
// a model that replaced another under the same job (replaced) does not, and
// keeps the job's file; otherwise a job file's path becomes the document's
// own file and any other file leaves it none.
void finishDocumentLoad(const std::wstring& path, bool replaced = false);

// A file-dialog pattern list ("*.stl;*.tvf") with each pattern also in
// capitals, since GTK's filters match case: "*.stl;*.STL;*.tvf;*.TVF".
wxString bothCasePatterns(const wxString& patterns);
