// "RetractHeight": the job's retract height above the stock; the entered
// height is also remembered for the next part opened.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/Geometry.h"
#include "dialogs/CdlgRetractHeight2.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Reads the job's retract height, lets the user edit it in a dialog, and writes the result to both
// the job and the preferences before refreshing the view. Nothing is stored unless the dialog ends
// with OK.
class CCMDRetractHeight : public CCAMCommand {
public:
  CCMDRetractHeight() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    const bool displayMM = platform->GetDisplayMM();
    // The job keeps this height as a plain number in millimetres; wrapping it in a Dimension lets
    // it be converted to the display unit before the dialog shows it.
    Dimension height = Dimension::FromMM(doc->GetJob()->GetRetractHeight());
    height.ConvertUnits(displayMM);
    if (!doc->GetGeometry() || doc->GetGeometry()->IsEmpty()) {
      wxMessageBox(_("No file loaded"), _("Warning"), wxOK | wxCENTRE, getMainWindow());
      return false;
    }
    CdlgRetractHeight2 dialog(getMainWindow(), 10032, _("Set Retract Height"), wxDefaultPosition,
                              wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Cancelling returns false here, before either the job or the preference is written.
    if (dialog.Execute(height) != wxID_OK) return false;
    const Dimension entered = dialog.GetHeight();
    // The entry may be in the display unit, so it goes back to the job through ToMM, while the
    // preference takes the Dimension itself.
    doc->GetJob()->SetRetractHeight(entered.ToMM());
    getPreferences()->SetDimension("RetractHeight", entered);
    // The main frame link can be null, in which case the new height is kept without a redraw.
    if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
    return true;
  }
  const char* GetName() override { return "RetractHeight"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDRetractHeight theRetractHeightCommand;

}  // namespace
