/*
 * Asks for a file name, writes the job there and, only once the write has succeeded, records the
 * document as unchanged under that path and updates the recent files. The question asked before
 * closing builds on this: it first finds out whether the save command applies to the document,
 * then offers either save, discard and cancel, or just discard and cancel. A save started from
 * that question lets the close go on only when it returns Saved.
 */
#include "JobSaving.h"

#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <filesystem>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "LoadSteps.h"
#include "MainFrame.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"

JobSaveResult saveJobAskingForFile(CTolvane* platform, CTolvaneDoc* doc) {
  wxFileDialog dialog(nullptr, _("Select a file"), wxEmptyString, wxEmptyString,
                      _("Tolvane Job (*.tvf)|") + bothCasePatterns("*.tvf"),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  // A job that has a file of its own is offered that file again.
  if (!doc->GetJobFilePath().empty()) dialog.SetPath(wxString(doc->GetJobFilePath()));
  if (dialog.ShowModal() != wxID_OK) return JobSaveResult::Cancelled;
  wxString path = dialog.GetPath();
  // A name set on a GTK chooser that was never shown stays in the base.
  if (path.empty()) path = dialog.wxFileDialogBase::GetPath();
  // Still no name after the fallback counts as a cancel, so the extension below is never added to
  // an empty path.
  if (path.empty()) return JobSaveResult::Cancelled;
  // GTK adds no extension; the completed name gets its own overwrite question.
  if (wxFileName(path).GetExt().Lower() != "tvf") {
    // The extension is added, not swapped: "part" becomes "part.tvf" and "part.v2" becomes
    // "part.v2.tvf", while "part.TVF" passes the test above unchanged. The dialog asked about
    // overwriting the name as typed, not this one.
    path += ".tvf";
    std::error_code ec;
    // With the error code passed in, a failing check gives false instead of throwing; the name
    // then counts as free and no question is asked.
    if (std::filesystem::exists(std::filesystem::path(path.utf8_string()), ec) &&
        !platform->AskYesNo(wxString::Format(_("%s already exists.\nDo you want to replace it?"),
                                             wxFileName(path).GetFullName())
                                .ToStdWstring(),
                            _("Save Job").ToStdWstring()))
      return JobSaveResult::Cancelled;
  }
  yieldToEvents();
  std::wstring message;
  bool saved;
  {
    // The inner block ends the busy notice before the error box below can open.
    wxBusyInfo busy(_("Saving Job"));
    saved = saveJobFile(doc, path.ToStdWstring(), &message);
  }
  if (saved) {
    // Reached only after a successful write, so a failed save leaves the job marked as changed and
    // its former path in place.
    doc->MarkUnchanged();
    doc->SetJobFilePath(path.ToStdWstring());
    if (CMainFrame* frame = getMainFrame()) {
      frame->AddRecentFile(path.ToStdWstring());
      // The menu is rebuilt once the menu event that may have started the
      // save is over.
      frame->CallAfter([frame] {
        // This runs from a later event, by which time the frame may already be on its way out.
        if (!frame->IsBeingDeleted()) frame->BuildMenus();
      });
    }
    return JobSaveResult::Saved;
  }
  wxString text = _("Error saving job.\n");
  text += message;
  wxMessageBox(text, _("Save Job"), wxOK | wxCENTRE);
  return JobSaveResult::Failed;
}

bool canSaveJob(CTolvaneDoc* doc) {
  CCAMCommand* save = findCommand("SaveJob");
  return save && save->IsEnabled() && commandAppliesToDocument(save, doc);
}

bool confirmCloseJob(CTolvane* platform, CTolvaneDoc* doc) {
  if (!doc || !getMainFrame() || !doc->HasUnsavedChanges()) return true;
  if (!canSaveJob(doc)) {
    wxMessageDialog ask(getMainWindow(), _("The changes to the job cannot be saved. Discard them?"),
                        _("Tolvane"), wxOK | wxCANCEL | wxICON_WARNING | wxCENTRE);
    ask.SetOKCancelLabels(_("Close anyway"), _("Cancel"));
    return ask.ShowModal() == wxID_OK;
  }
  wxMessageDialog ask(getMainWindow(), _("Save changes to the job?"), _("Tolvane"),
                      wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE);
  switch (ask.ShowModal()) {
    case wxID_YES:
      // Cancelled and Failed both give false, so the caller stops and the unsaved changes stay in
      // memory.
      return saveJobAskingForFile(platform, doc) == JobSaveResult::Saved;
    case wxID_NO:
      return true;
    default:
      return false;
  }
}
