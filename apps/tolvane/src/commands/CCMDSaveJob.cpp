// "SaveJob": writes the document to a job file the user names. The writer
// replaces the target only once every byte is written.
#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <filesystem>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "LoadSteps.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDSaveJob : public CCAMCommand {
public:
  CCMDSaveJob() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    wxFileDialog dialog(nullptr, _("Select a file"), wxEmptyString, wxEmptyString,
                        _("Tolvane Job (*.tvf)|") + bothCasePatterns("*.tvf"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) return true;
    wxString path = dialog.GetPath();
    // A name set on a GTK chooser that was never shown stays in the base.
    if (path.empty()) path = dialog.wxFileDialogBase::GetPath();
    if (path.empty()) return true;
    // GTK adds no extension; the completed name gets its own overwrite question.
    if (wxFileName(path).GetExt().Lower() != "tvf") {
      path += ".tvf";
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::path(path.utf8_string()), ec) &&
          !platform->AskYesNo(wxString::Format(_("%s already exists.\nDo you want to replace it?"),
                                               wxFileName(path).GetFullName())
                                  .ToStdWstring(),
                              _("Save Job").ToStdWstring()))
        return true;
    }
    yieldToEvents();
    std::wstring message;
    bool saved;
    {
      wxBusyInfo busy(_("Saving Job"));
      saved = saveJobFile(doc, path.ToStdWstring(), &message);
    }
    if (saved) return true;
    wxString text = _("Error saving job.\n");
    text += message;
    wxMessageBox(text, _("Save Job"), wxOK | wxCENTRE);
    return false;
  }
  const char* GetName() override { return "SaveJob"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDSaveJob theSaveJobCommand;

}  // namespace
