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
#include "commands/GeometryChange.h"
#include "camlib/GuiPlatform.h"
#include "dialogs/EndDialog.h"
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

// The axis question: its Yes, No and Cancel buttons read "X", "Y" and "Z".
// Closing it with the close box or Escape picks no axis: it ends with
// wxID_CLOSE, where a plain message box would report its Cancel, that is Z.
class AxisQuestion : public wxGenericMessageDialog {
public:
  explicit AxisQuestion(wxWindow* parent)
      : wxGenericMessageDialog(parent, _("Select axis to set"), _("Set Geometry Size"), wxYES_NO | wxCANCEL | wxCENTRE) {
    SetYesNoCancelLabels(_("X"), _("Y"), _("Z"));
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { endDialog(this, wxID_CLOSE); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE)
        endDialog(this, wxID_CLOSE);
      else
        event.Skip();
    });
  }
  // Builds the box's controls once, then runs the plain dialog loop: the
  // modal hooks see the question once, as they see every other dialog.
  int ShowModal() override {
    DoCreateMsgdialog();
    return wxDialog::ShowModal();
  }
};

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
  AxisQuestion question(getMainWindow());
  int axis = 0;
  switch (question.ShowModal()) {
    case wxID_YES: axis = 0; break;
    case wxID_NO: axis = 1; break;
    case wxID_CANCEL: axis = 2; break;  // the "Z" button
    default: return true;               // closed without an answer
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

  const int tabsBefore = holdingTabCount(*doc);
  std::shared_ptr<undo::tvUndo> record = scaleGeometry(doc->shared_from_this(), factor, factor, factor);
  if (record) doc->PushUndo(record);
  CMainFrame* frame = platform->GetMainFrame();
  if (frame) frame->UpdateUndoMenuItem();
  doc->GetJob()->MarkOperationsDirty();
  reportTabsRemoved(*doc, tabsBefore);
  if (frame)
    frame->CallAfter([platform] { fitViewAfterResize(platform); });
  else
    fitViewAfterResize(platform);
  return true;
}

}  // namespace
