// "SetDefaultUnits": asks once whether lengths are shown in millimetres or
// inches and remembers the answer.
#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "gui/ChoiceDialog.h"

#include <wx/choicdlg.h>
#include <wx/intl.h>

namespace {

// Keeps a flag in the preferences that is set only once an answer has been accepted; later runs
// see it and return without a dialog.
class CCMDDefaultUnits : public CCAMCommand {
 public:
  CCMDDefaultUnits() { Register(this); }

  bool Run(CTolvane*, CTolvaneDoc*, const json_value&) override {
    CommandRunGuard guard(this);
    CPreferences* prefs = CTolvane::GetPreferences();
    // Registers false as the fallback, so a first run counts as not yet asked.
    prefs->SetDefaultBool("DID_SET_DEFAULT_UNITS", false);
    bool asked = false;
    prefs->GetBool("DID_SET_DEFAULT_UNITS", asked);
    if (asked) return true;
    wxArrayString choices;
    choices.Add(_("MM"));
    choices.Add(_("Inch"));
    ChoiceDialog dialog(getMainWindow(), _("What units would you like to use?"), _("Select Units"), choices);
    // MM is preselected.
    dialog.SetSelection(0);
    // Cancelling stores neither unit nor flag, so the question comes up again at the next run.
    if (dialog.ShowModal() == wxID_OK) {
      // Index 0 is MM because it was added first; the order of the choices must match this test.
      setDisplayMM(dialog.GetSelection() == 0);
      prefs->SetBool("DID_SET_DEFAULT_UNITS", true);
    }
    return true;
  }
  const char* GetName() override { return "SetDefaultUnits"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDDefaultUnits theDefaultUnitsCommand;

}  // namespace
