// "open_tvf_file": loads a saved job file (model, stock, zero, operations)
// into the document. The reader checks the whole file before it changes
// anything, so a bad file leaves the document as it was. The file is read on
// a worker thread while a progress bar (with Cancel) shows; meanwhile the
// document stays as it was and no command may start.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "camlib/EventWatcher.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

// Reads the file on a worker thread while the progress bar shows; true when
// it was read and the user did not stop it (Cancel is heard until the job is
// applied). `cancelled` tells whether the user stopped it; otherwise, on
// failure, `message` says why.
bool readShowingProgress(JobFileReader& reader, const std::string& path, bool& cancelled, std::wstring& message) {
  bool read = false;
  std::exception_ptr failure;
  // Read never throws; should anything leave it all the same, the file is
  // refused like any other that cannot be read.
  cancelled = runShowingProgress(
      _("Open Job"), _("Reading the job file..."),
      [&](const std::function<bool(double)>& progress) { read = reader.Read(path, progress); }, failure);
  if (failure) {
    read = false;
    message = _("The job file could not be read.").ToStdWstring();
  } else if (!read) {
    message = reader.Message();
  }
  return read && !cancelled;
}

class CCMDOpenTvfFile : public CCAMCommand {
public:
  CCMDOpenTvfFile() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    std::wstring path;
    args.Find("filename").GetWString(path);
    if (path.empty()) {
      path = selectFileToOpen(_("Tolvane Job (*.tvf)|") + bothCasePatterns("*.tvf")).ToStdWstring();
      if (path.empty()) return false;
      if (!confirmCloseJob(platform, doc)) return false;
    }
    JobFileReader reader(*doc);
    bool read = false, cancelled = false;
    std::wstring failure;
    {
      DocumentLoading loading(platform);
      read = readShowingProgress(reader, toUtf8(path), cancelled, failure);
    }
    if (cancelled) return false;
    if (!read) {
      wxString text = _("Error loading job file.");
      if (!failure.empty()) text += "\n" + wxString(failure);
      platform->ShowError(text.ToStdWstring());
      return false;
    }
    const std::wstring message = reader.Message();
    reader.Apply(*doc);
    notifyDocumentLoaded();
    finishDocumentLoad(path);
    if (!message.empty()) platform->ShowWarning(message);
    return true;
  }
  const char* GetName() override { return "open_tvf_file"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDOpenTvfFile theOpenTvfFileCommand;

}  // namespace
