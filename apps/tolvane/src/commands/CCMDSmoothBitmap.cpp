// "SmoothBitmap": smooths the document's relief once, as one undo step. The
// smoothing operation owns the work; this command lets the user pick the
// level (the smoothing dialog, installed here as the operation's level
// editor), applies it under a progress window and records the undo step.
#include <wx/intl.h>

#include <cassert>
#include <memory>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "commands/GeometryChange.h"
#include "MainFrame.h"
#include "ProgressBars.h"
#include "camlib/UndoRecords.h"
#include "dialogs/CdlgSmoothBitmap.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/RopSmoothRelief.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// The smoothing dialog, starting at level; false when cancelled.
bool editSmoothLevel(int& level) {
  CdlgSmoothBitmap dialog(getMainWindow(), ID_SMOOTH_BITMAP_DIALOG, _("Smooth Bitmap"),
                          wxDefaultPosition, wxSize(400, 300),
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  dialog.SetLevel(level);
  if (dialog.ShowModal() != wxID_OK) return false;
  level = dialog.GetLevel();
  return true;
}

class CCMDSmoothBitmap : public CCAMCommand {
public:
  CCMDSmoothBitmap() {
    Register(this);
    setSmoothLevelEditor(editSmoothLevel);
    setReliefViewRefresher(refreshMainView);
  }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override;
  const char* GetName() override { return "SmoothBitmap"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return false; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSmoothBitmap theSmoothBitmapCommand;

bool CCMDSmoothBitmap::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  auto relief = std::dynamic_pointer_cast<tvReliefModel>(geometry);
  if (!relief) {
    platform->ShowError(_("Geometry is not bitmap or relief").ToStdWstring());
    return false;
  }

  std::shared_ptr<tvReliefOperation> operation = createSmoothReliefOperation();
  {
    // The record of the former parameters is of no use once the operation is gone.
    std::shared_ptr<undo::tvUndo> editRecord;
    if (!operation->Edit(relief.get(), editRecord)) return false;
  }

  std::shared_ptr<undo::tvUndo> undo;
  {
    std::shared_ptr<tvProgressBar> progress =
        makePopupProgressBar(_("Smooth Relief").ToStdWstring());
    if (!operation->Apply(relief.get(), undo, progress.get())) return false;
  }
  assert(undo.get());
  if (undo) doc->PushUndo(makeUndoVec(_("Smooth Relief").ToStdWstring(), {undo}));

  geometryChanged(*doc);
  return true;
}

}  // namespace
