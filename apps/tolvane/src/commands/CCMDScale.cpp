// "ScaleGeometry": scales model and stock by three factors from the scale
// dialog, warning when the result would not fit the machine's travel.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <cmath>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "commands/GeometryChange.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/GuiPlatform.h"
#include "camlib/MachineDefinition.h"
#include "dialogs/CdlgScale.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"

namespace {

// Asks for three factors until they are usable and the scaled extents either fit the machine or
// are accepted anyway, then changes the document. Until the loop ends nothing is modified, so
// cancelling needs no undo. Afterwards the order matters: tabs are counted, the geometry is
// scaled, the undo record is pushed, and only then are the change and the lost tabs reported.
class CCMDScale : public CCAMCommand {
public:
  CCMDScale() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override;
  const char* GetName() override { return "ScaleGeometry"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDScale theScaleCommand;

// A zero factor flattens the model beyond undo; anything not finite is no size.
bool usableFactor(double f) { return std::isfinite(f) && f != 0.0; }

bool CCMDScale::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  if (!geometry) return false;
  if (geometry->IsEmpty()) {
    getGuiPlatform()->ShowMessage(_("No file loaded").ToStdWstring(), _("Warning").ToStdWstring());
    return false;
  }
  wxWindow* mainWindow = getMainWindow();
  CdlgScale dialog(mainWindow);
  Point min, max;
  geometry->QueryExtents(min, max);
  for (;;) {
    // A result other than 1 leaves without touching the document.
    if (dialog.ShowModal() != 1) return false;
    const double sx = dialog.scaleX_, sy = dialog.scaleY_, sz = dialog.scaleZ_;
    if (!usableFactor(sx) || !usableFactor(sy) || !usableFactor(sz)) {
      platform->ShowError(_("Scale factors must not be zero").ToStdWstring());
      continue;
    }
    // Predicts the result from the extents alone, scaling about the origin: z from -5 to 0 with
    // factor 2 becomes -10 to 0.
    const Box3 box(Point(min.x * sx, min.y * sy, min.z * sz), Point(max.x * sx, max.y * sy, max.z * sz));
    if (platform->GetCurrentMachine().FitsInTravel(box, doc->GetUnits())) break;
    wxMessageDialog question(mainWindow, _("The geometry will be larger than your machine.  Continue?"),
                             _("Warning"), wxYES_NO);
    // Any answer but Yes returns to the scale dialog, so the user can choose smaller factors.
    if (question.ShowModal() == wxID_YES) break;
  }

  // Has to be read before scaling, since the report at the end compares against this count.
  const int tabsBefore = holdingTabCount(*doc);
  std::shared_ptr<undo::tvUndo> record =
      scaleGeometry(doc->shared_from_this(), dialog.scaleX_, dialog.scaleY_, dialog.scaleZ_);
  // Without a record there is nothing to undo, but the change is still announced.
  if (record) doc->PushUndo(record);
  geometryChanged(*doc);
  reportTabsRemoved(*doc, tabsBefore);
  return true;
}

}  // namespace
