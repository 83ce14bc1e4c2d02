/*
 * Lets the user set the job's maximum depth through a dialog that other code installs, and resets
 * that depth when the stock changes. The installed function is shared by all callers through one
 * static, and Run fails while it is empty.
 */
#include "CCMDSetMaxDepth.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Created on first use, so a dialog can be installed during static initialization whatever the
// order of the source files.
CCMDSetMaxDepth::DepthDialog& depthDialog() {
  static CCMDSetMaxDepth::DepthDialog dialog;
  return dialog;
}

CCMDSetMaxDepth theSetMaxDepthCommand;

}  // namespace

CCMDSetMaxDepth::CCMDSetMaxDepth() { CCAMCommand::Register(this); }

void CCMDSetMaxDepth::SetDepthDialog(DepthDialog dialog) { depthDialog() = std::move(dialog); }

bool CCMDSetMaxDepth::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
  if (!geometry) return false;
  if (geometry->IsEmpty()) {
    wxMessageBox(_("No file loaded"), _("Warning"), wxOK | wxCENTRE, getMainWindow());
    return false;
  }
  std::shared_ptr<CJob> job = doc->GetJob();
  std::shared_ptr<CStock> stock = job->GetStock();
  // Calling an empty std::function would throw, so a dialog not yet installed ends the command
  // here.
  if (!stock || !depthDialog()) return false;
  const Box3 box = stock->GetBoundsInFrame(RigidTransform());
  double chosen = job->GetMaxDepth();
  if (depthDialog()(getMainWindow(), getDisplayMM(), box, job->GetMaxDepth(), chosen) == wxID_OK)
    job->SetMaxDepth(chosen);
  job->MarkOperationsDirty();
  if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
  return true;
}

void CCMDSetMaxDepth::OnStockChanged(std::shared_ptr<CStock> stock) {
  if (!stock) return;
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  if (!doc || !doc->GetJob()) return;
  const Box3 box = stock->GetBounds();
  // Replaces a depth the user chose earlier: stock from z -20 to 5 gives 25. An invalid box leaves
  // the depth alone.
  if (box.IsValid()) doc->GetJob()->SetMaxDepth(box.max.z - box.min.z);
}
