// "SetGeometrySize": scales the model uniformly so that its size along one
// chosen axis becomes the length the user types.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/GuiPlatform.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"

// Left to the main window's queue once the resize is done.
void fitViewAfterResize(CTolvane* platform) {
  if (CMainFrame* frame = platform->GetMainFrame()) {
    frame->FitToWindow();
    frame->RefreshView();
  }
  platform->QueueCommand("FitToWindow");
}

namespace {

class CCMDSetGeometrySize : public CCAMCommand {
public:
  CCMDSetGeometrySize() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override;
  const char* GetName() override { return "SetGeometrySize"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSetGeometrySize theSetGeometrySizeCommand;

bool CCMDSetGeometrySize::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  if (!geometry) return false;
  if (geometry->IsEmpty()) {
    getGuiPlatform()->ShowMessage(_("No file loaded").ToStdWstring(), _("Warning").ToStdWstring());
    return false;
  }
  wxMessageDialog question(getMainWindow(), _("Select axis to set"), _("Set Geometry Size"),
                           wxYES_NO | wxCANCEL | wxCENTRE);
  question.SetYesNoCancelLabels(_("X"), _("Y"), _("Z"));
  int axis = 0;
  switch (question.ShowModal()) {
    case wxID_YES: axis = 0; break;
    case wxID_NO: axis = 1; break;
    case wxID_CANCEL: axis = 2; break;  // also the close box
    default: return true;
  }
  const Point size = geometry->GetBoundingBox(true).GetSize();
  const double current = axis == 0 ? size.x : axis == 1 ? size.y : size.z;
  static const wchar_t* const suffixes[] = {L"(X)", L"(Y)", L"(Z)"};
  if (!(current > 0)) {
    // No factor turns a flat extent into a size.
    platform->ShowMessage(_("The geometry has no size along this axis").ToStdWstring(),
                          _("Set Geometry Size").ToStdWstring());
    return false;
  }
  double value = current;
  if (!platform->GetLengthInRange(std::wstring(L"Set new size ") + suffixes[axis], value, 0.01,
                                  10000.0, 0.001, 1000.0))
    return true;
  const double factor = value / current;

  std::shared_ptr<undo::tvUndo> record = scaleGeometry(doc->shared_from_this(), factor, factor, factor);
  if (record) doc->PushUndo(record);
  CMainFrame* frame = platform->GetMainFrame();
  if (frame) frame->UpdateUndoMenuItem();
  doc->GetJob()->MarkOperationsDirty();
  if (frame)
    frame->CallAfter([platform] { fitViewAfterResize(platform); });
  else
    fitViewAfterResize(platform);
  return true;
}

}  // namespace
