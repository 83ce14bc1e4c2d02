// The one-time work after start-up, once the main window is on screen.
#include <spdlog/spdlog.h>
#include <wx/intl.h>

#include "CTolvane.h"
#include "MainFrame.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "dialogs/dlgButtonDialog.h"
#include "gui/UIScale.h"
#include "view/GLView.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/utils.h"

namespace {

// A small closed part, 50 x 50 x 6 mm, as a binary STL in Base64.
const char* const kDemoModelBase64 =
#include "DemoModel.inc"
    ;

// The update question: a generic button dialog with Yes and No.
bool askForUpdateCheck(wxWindow* parent) {
  dlgButtonDialog dialog(parent, 10052, _("Generic Dialog"), wxDefaultPosition, wxSize(400, 300),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  dialog.SetMessage(wxString(), _("Would you like to check for program updates?"));
  const int yes = dialog.AddButton(_("Yes"));
  dialog.AddButton(_("No"));
  // Any result other than the Yes button's id counts as No.
  return dialog.ShowModal() == yes;
}

}  // namespace

std::string demoModelStl() { return base64Decode(kDemoModelBase64); }

void CMainFrame::OnFirstActivate() {
  spdlog::info("CMainFrame::OnFirstActivate()");
  spdlog::info("DPI Scaling: {}", getUIScale());
  spdlog::info("Content Scaling: {}", m_view ? m_view->GetContentScaleFactor()
                                             : GetContentScaleFactor());
  CPreferences* prefs = getPreferences();
  prefs->SetDefaultLong("ShowChanges", 0);
  int32_t shown = 0;
  prefs->GetLong("ShowChanges", shown);
  if (shown != getBuildNumber()) prefs->SetLong("ShowChanges", static_cast<int32_t>(getBuildNumber()));
  RefreshView();
  // With the skip set, the build number is still noted and the view refreshed, but there is no
  // question, no default tools and no demo part.
  if (isStartupSkipSet()) return;

  prefs->SetDefaultLong("UpdateCounter", 20);
  int32_t counter = 20;
  prefs->GetLong("UpdateCounter", counter);
  // A stored 20 becomes 19 at this start and reaches 0 at the twentieth, which asks. The counter
  // then restarts at 10, so the next question comes ten counted starts later. It is stored before
  // the dialog opens, so the answer does not affect it.
  --counter;
  const bool ask = counter <= 0;
  if (ask) counter = 10;
  prefs->SetLong("UpdateCounter", counter);
  if (ask && askForUpdateCheck(this)) CTolvane::Get()->RunCommand("CheckForUpdates");

  CTolvane* platform = CTolvane::Get();
  CTolvaneDoc* doc = platform->GetDocument();
  if (doc && doc->GetToolLibrary()->GetCount() == 0) platform->QueueCommand("add_default_tools");

  json_value args;
  args.SetObject();
  args["data"].SetString(demoModelStl());
  args["units"].SetString("mm");
  args["no_orient"].SetBool(true);
  // The frame's RunCommand only posts an event, so these four are handled in this order after this
  // function has returned: the part is opened before the view is fitted to it.
  RunCommand("open_stl_file", args);
  RunCommand("FitToWindow");
  RunCommand("SetDefaultUnits");
  RunCommand("no_file_loaded");
}
