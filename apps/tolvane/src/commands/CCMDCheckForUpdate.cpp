// "CheckForUpdates": asks our update server for the newest stable and beta
// builds of this major version and shows whether one is newer than ours.
#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "commands/UpdateCheck.h"
#include "dialogs/dlgHtml.h"

namespace {

// Fetches the reply, turns it into a verdict and shows one message for it. Fetching and reading
// are left to helper functions, so this class only decides what the user sees and what Run
// returns.
class CCMDCheckForUpdate : public CCAMCommand {
public:
  CCMDCheckForUpdate() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc*, const json_value&) override {
    CommandRunGuard guard(this);
    const std::string url = getUpdateCheckUrl();
    const wxString host = wxString::FromUTF8(updateServerHost(url));
    UpdateFetch fetch;
    {
      // The notice is tied to this block, so it disappears before any message box opens.
      wxBusyInfo busy(wxString::Format(_("Contacting %s"), host));
      fetch = fetchUpdateReply(url);
    }
    // Handled before reading, because without a connection there is no body to judge. It still
    // counts as a completed run and returns true.
    if (fetch.status == UpdateFetch::NoConnection) {
      wxMessageBox(wxString::Format(_("Couldn't connect to %s"), host), _("Error"), wxOK | wxCENTRE);
      return true;
    }
    // Only a real reply is parsed, against our own build number. Any other status left here takes
    // a default verdict through the same switch.
    const UpdateVerdict verdict =
        fetch.status == UpdateFetch::Reply ? readUpdateReply(fetch.body, static_cast<int32_t>(getBuildNumber()))
                                           : UpdateVerdict();
    switch (verdict.kind) {
      case UpdateVerdict::Unreadable:
        wxMessageBox(_("The update server's reply could not be read."), _("Error"), wxOK | wxCENTRE);
        // The one outcome that returns false.
        return false;
      case UpdateVerdict::Latest:
        wxMessageBox(verdict.text, _("Check for Updates"), wxOK | wxCENTRE);
        return true;
      case UpdateVerdict::Newer: {
        // The text for a newer build is shown as an HTML page, while the "latest" text goes into a
        // plain message box.
        dlgHtml dialog(getMainWindow(), 10026, _("Dialog"), wxDefaultPosition, wxSize(400, 300),
                       wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
        dialog.SetPage(verdict.text);
        dialog.SetTitle(_("Check for Updates"));
        dialog.ShowModal();
        return true;
      }
    }
    // Reached by a verdict kind without a case above, which ends quietly.
    return true;
  }
  const char* GetName() override { return "CheckForUpdates"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  bool IsSpecial() override { return false; }
};

CCMDCheckForUpdate theCheckForUpdateCommand;

}  // namespace
