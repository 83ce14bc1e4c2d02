// "open_tvf_file": loads a saved job file (model, stock, zero, operations)
// into the document. The reader checks the whole file before it changes
// anything, so a bad file leaves the document as it was.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "camlib/EventWatcher.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"

namespace {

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
    std::wstring message;
    if (!loadJobFile(doc, path, &message)) {
      wxString text = _("Error loading job file.");
      if (!message.empty()) text += "\n" + wxString(message);
      platform->ShowError(text.ToStdWstring());
      return false;
    }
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
