#include "CCMDOrientGeometry.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "commands/GeometryChange.h"
#include "dialogs/OrientDialog.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"

namespace {

CCMDOrientGeometry theOrientGeometryCommand;

// Lets events run for up to 100 ms, then yields, inside the running loop
// (a local one when the program's loop is not running).
void waitForEvents() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop && loop->IsRunning()) {
    loop->DispatchTimeout(100);
    loop->YieldFor(wxEVT_CATEGORY_ALL);
    return;
  }
  // An active loop that is not running belongs to a window waiting to be
  // deleted (a progress dialog makes one); let it go before taking over.
  if (wxTheApp) wxTheApp->ProcessIdle();
  wxGUIEventLoop local;
  wxEventLoopActivator activate(&local);
  local.DispatchTimeout(100);
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
  local.YieldFor(wxEVT_CATEGORY_ALL);
}

}  // namespace

CCMDOrientGeometry::CCMDOrientGeometry() { Register(this); }

CCMDOrientGeometry* CCMDOrientGeometry::Get() { return &theOrientGeometryCommand; }

int CCMDOrientGeometry::InitialFace(double sx, double sy, double sz) {
  const double rx = sx / sz;
  const double ry = sy / sz;
  if (rx > 1 && ry > 1) return kOrientTop;
  return ry > rx ? kOrientLeft : kOrientFront;
}

bool CCMDOrientGeometry::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) {
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  if (!std::dynamic_pointer_cast<CPolygonModel2>(geometry)) return true;
  // A stop asked for an earlier run must not end this one at once.
  stopRequested = false;
  document = doc->shared_from_this();
  const bool startedUnchanged = !doc->HasUnsavedChanges();
  startModel = geometry->Clone();
  quickFlip = quickFlipSizesInForce(*doc, flipSizes);
  BeginCommand();
  orientation = kOrientTop;
  const Box3 box = startModel->GetBoundingBox(false);
  const Point size = box.max - box.min;
  orientation = InitialFace(size.x, size.y, size.z);

  dialog = new OrientDialog(platform->GetMainFrame());
  if (!dialog->IsComplete()) {
    const std::string missing = dialog->MissingControl();
    dialog->Destroy();
    dialog = nullptr;
    document.reset();
    EndCommand();
    platform->ShowError(
        wxString::Format(_("The orientation dialog is missing its control \"%s\"."), missing)
            .ToStdWstring());
    return false;
  }
  dialog->Show();
  dialog->UpdateFromDocument(doc);
  // As every later choice: under the busy message, after the dialog had its
  // turn to draw, so that a large model's first turn does not leave it blank.
  Reorient();

  while (!stopRequested && dialog->IsShown()) waitForEvents();
  if (stopRequested) return false;

  dialog->Hide();
  dialog->Destroy();
  dialog = nullptr;
  if (auto start = std::dynamic_pointer_cast<CPolygonModel2>(startModel))
    reportTabsRemoved(*doc, start->GetSupportCount());
  // The model as it was loaded, unturned, is no change: the document holds a
  // fresh copy of it.
  if (startedUnchanged && orientation == kOrientTop) doc->MarkGeometryUnchanged();
  // A block that cannot hold the model as it now lies gives way to a
  // three-axis job, and the user is told.
  if (quickFlip) keepQuickFlipRoundModel(platform, *doc, flipSizes);
  document.reset();
  EndCommand();
  return true;
}

void CCMDOrientGeometry::ApplyOrientation() {
  if (!IsRunning() || !document || !startModel) return;
  std::shared_ptr<CGeometry> work = startModel->Clone();
  if (!work) return;
  const Box3 box = work->GetBoundingBox(false);
  const Point c = (box.min + box.max) / 2;
  switch (orientation) {
    case kOrientBottom: work->RotateXAndNotify(c, 180); break;
    case kOrientFront: work->RotateXAndNotify(c, 90); break;
    case kOrientBack: work->RotateXAndNotify(c, -90); break;
    case kOrientLeft: work->RotateYAndNotify(c, -90); break;
    case kOrientRight: work->RotateYAndNotify(c, 90); break;
    default: break;
  }
  // A tab cannot stay level and whole on a part turned onto another face.
  if (orientation != kOrientTop)
    if (auto model = std::dynamic_pointer_cast<CPolygonModel2>(work)) model->ClearSupports();
  if (!IsRunning()) return;
  document->SetGeometry(work);
  if (!quickFlip || !layQuickFlipRoundModel(*document, flipSizes)) fitStockToGeometry(document);
  // Toolpaths made for the model as it lay are stale.
  document->GetJob()->MarkOperationsDirty();
  // The fit redraws the view; a redraw before it would draw a large model
  // once more for nothing.
  if (CMainFrame* frame = getMainFrame()) frame->FitToWindow();
  if (dialog) dialog->UpdateFromDocument(document.get());
}

void CCMDOrientGeometry::Reorient() {
  wxBusyInfo busy(_("Orienting Geometry"), dialog);
  yieldToEvents();
  ApplyOrientation();
}

void CCMDOrientGeometry::Flip() {
  static const int partner[6] = {kOrientBottom, kOrientTop, kOrientBack,
                                 kOrientFront,  kOrientRight, kOrientLeft};
  if (orientation >= 0 && orientation < 6) orientation = partner[orientation];
  Reorient();
}
