// "RotateGeometry": turns the whole polygon model about the stock's centre by
// a preset (a side of the model up) or by typed angles, as one undo entry. A
// quick flip job then runs its set-up again for the turned model.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <vector>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "commands/GeometryChange.h"
#include "commands/QuickFlipLayout.h"
#include "MainFrame.h"
#include "camlib/Stock.h"
#include "camlib/UndoRecords.h"
#include "dialogs/dlgRotateGeometry.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDRotateGeometry : public CCAMCommand {
public:
  CCMDRotateGeometry() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override;
  const char* GetName() override { return "RotateGeometry"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDRotateGeometry theRotateGeometryCommand;

bool CCMDRotateGeometry::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  if (!geometry) return false;
  if (geometry->IsEmpty()) {
    wxMessageBox(_("No file loaded"), _("Warning"), wxOK | wxCENTRE);
    return false;
  }
  if (std::dynamic_pointer_cast<tvReliefModel>(geometry)) return false;
  const std::shared_ptr<CStock> stock = platform->GetDocument()->GetJob()->GetStock();

  double x = 0, y = 0, z = 0;
  {
    dlgRotateGeometry dialog(getMainWindow(), 10169, _("Rotate Geometry"), wxDefaultPosition,
                             wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER |
                                 wxTAB_TRAVERSAL);
    if (dialog.ShowModal() != wxID_OK) return false;
    x = dialog.angleX_;
    y = dialog.angleY_;
    z = dialog.angleZ_;
  }

  // The quick flip layout as the user made it, before the turn refits the stock.
  const bool quickFlip = doc->GetJob()->IsQuickFlip();
  const json_value layout = quickFlip ? quickFlipLayoutArgs(*doc) : json_value();
  const Box3 bounds = stock->GetBounds();
  const Point centre = (bounds.min + bounds.max) / 2;
  std::shared_ptr<CTolvaneDoc> document = doc->shared_from_this();
  const int tabsBefore = holdingTabCount(*doc);
  std::vector<std::shared_ptr<undo::tvUndo>> records;
  auto keep = [&records](std::shared_ptr<undo::tvUndo> record) {
    if (record) records.push_back(std::move(record));
  };
  // The turns do not commute: Z first, then X, then Y.
  if (z != 0) keep(rotateGeometryZ(document, centre, z));
  if (x != 0) keep(rotateGeometryX(document, centre, x));
  if (y != 0) keep(rotateGeometryY(document, centre, y));
  if (!records.empty()) {
    keep(fitStockToGeometry(document));
    doc->PushUndo(makeUndoVec(_("Rotate").ToStdWstring(), records));
  }

  geometryChanged(*doc);
  // A turn about Z takes the tabs along; one about X or Y removes them.
  reportTabsRemoved(*doc, tabsBefore);
  // A quick flip layout was made for the model as it lay: its facing depth and
  // second-side stock no longer fit the turned model, so the user sets the
  // layout up again, as the stock command does, starting from the block and
  // preparation they had given.
  if (!records.empty() && quickFlip) platform->QueueCommand("QuickFlip", layout);
  return true;
}

}  // namespace
