/*
 * Offers the job types of a model and rebuilds the document's job for the one chosen. The
 * three-axis and flip buttons first ask through agreeToReplaceJob, then go through the shared
 * setupJob, which fits a stock, resets the job and places its zero and depth. Quick flip only
 * queues a command. The handlers are bound only when the whole layout was found, and each one ends
 * the dialog.
 */
#include "dialogs/SelectJobDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/statbmp.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// The steps both job shapes share; flip decides the shape.
bool setupJob(CTolvaneDoc* doc, bool flip) {
  auto geometry = doc->GetGeometry();
  auto job = doc->GetJob();
  // Without geometry or a job nothing has been changed yet, and the caller gets false.
  if (!geometry || !job) return false;
  RigidTransform identity;
  identity.SetIdentity();
  const Box3 box = geometry->GetTransformedBoundingBox(identity, true);
  const auto old = job->GetStock();
  // An existing stock produces its own replacement for the new box; only a job without one gets a
  // plain rectangular stock. This is settled before the job is reset below.
  const auto stock = old ? old->FromBox(box) : makeRectStock(box.min, box.max);
  if (flip)
    job->MakeFlipJob();
  else
    job->Reset();
  const Box3 bounds = stock->GetBounds();
  // Zero is the corner with the lowest X and Y on the top face: a stock from (0, 0, 0) to (100,
  // 60, 20) gives (0, 0, 20).
  job->SetProgramZeroPoint(Point(bounds.min.x, bounds.min.y, bounds.max.z));
  if (flip) doc->SetJob(job);
  job->SetStock(stock);
  job->SetProgramZero(0, 0, 1);
  // Depth is measured along the first setup's own Z axis, not the model's. A stock reaching from
  // -20 to 0 in that frame gives 20.
  const Box3 inFrame = stock->GetBoundsInFrame(job->GetSetup(0)->GetFrame().GetTransform());
  job->SetMaxDepth(inFrame.max.z - inFrame.min.z);
  return true;
}

}  // namespace

bool setupThreeAxisJob(CTolvaneDoc* doc) { return setupJob(doc, false); }

bool setupFlipJob(CTolvaneDoc* doc) { return setupJob(doc, true); }

bool agreeToReplaceJob(CTolvane* platform, CTolvaneDoc* doc) {
  const auto job = doc ? doc->GetJob() : nullptr;
  bool holdsOperations = false;
  if (job)
    for (const auto& setup : job->GetSetups())
      if (setup && setup->GetOperationCount() > 0) holdsOperations = true;
  // A single operation in any setup is enough to ask. With no document, job or platform the answer
  // is true and no question appears.
  if (!holdsOperations || !platform) return true;
  return platform->AskYesNo(_("The current setups and toolpaths are replaced.  Continue?").ToStdWstring(),
                            _("Select Job Type").ToStdWstring());
}

SelectJobDialog::SelectJobDialog(wxWindow* parent, CTolvaneDoc* doc) : doc(doc) { CreateControls(parent); }

void SelectJobDialog::CreateControls(wxWindow* parent) {
  if (!loadDialogLayout(this, parent, "SELECT_JOB", missing)) return;
  auto* threeAxis = findLayoutControl<wxButton>(this, "ID_3AXIS", missing);
  auto* flip = findLayoutControl<wxButton>(this, "ID_FLIP", missing);
  auto* quickFlip = findLayoutControl<wxButton>(this, "ID_QUICK_FLIP", missing);
  struct Picture {
    const char* id;
    const char* file;
  };
  const Picture pictures[3] = {{"ID_3_IMAGE", "job-3.png"},
                               {"ID_FLIP_IMAGE", "job-flip.png"},
                               {"ID_QUICK_FLIP_IMAGE", "job-quick-flip.png"}};
  wxStaticBitmap* bitmaps[3];
  for (int i = 0; i < 3; ++i) bitmaps[i] = findLayoutControl<wxStaticBitmap>(this, pictures[i].id, missing);
  // Past this point every pointer is known to be set; an incomplete layout leaves the buttons
  // unbound.
  if (!missing.empty()) return;
  for (int i = 0; i < 3; ++i) {
    bitmaps[i]->SetScaleMode(wxStaticBitmap::Scale_AspectFill);
    setBundleBitmap(pictures[i].file, bitmaps[i], 3);
  }
  // Comes after the pictures are loaded so that the dialog is sized with them in place.
  Fit();
  threeAxis->Bind(wxEVT_BUTTON, &SelectJobDialog::OnThreeAxis, this);
  flip->Bind(wxEVT_BUTTON, &SelectJobDialog::OnFlip, this);
  quickFlip->Bind(wxEVT_BUTTON, &SelectJobDialog::OnQuickFlip, this);
  // The layout has no Cancel button for the toolkit to press on Escape: the
  // key closes the dialog as its close box does, leaving the job as it was.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    // Keys other than Escape must be skipped on, or this hook would swallow them before the
    // focused control sees them.
    if (event.GetKeyCode() == WXK_ESCAPE)
      Close();
    else
      event.Skip();
  });
}

// A rebuild that would drop toolpaths is asked about first; No closes the
// dialog as its close box does, leaving the job as it was.
void SelectJobDialog::OnThreeAxis(wxCommandEvent&) {
  if (!agreeToReplaceJob(getPlatform(), doc)) {
    endDialog(this, wxID_CANCEL);
    return;
  }
  setupThreeAxisJob(doc);
  endDialog(this, wxID_OK);
}

void SelectJobDialog::OnFlip(wxCommandEvent&) {
  if (!agreeToReplaceJob(getPlatform(), doc)) {
    endDialog(this, wxID_CANCEL);
    return;
  }
  // Runs only after the user's consent, because the rebuild changes the job immediately and
  // cancelling cannot take it back.
  setupFlipJob(doc);
  endDialog(this, wxID_OK);
}

void SelectJobDialog::OnQuickFlip(wxCommandEvent&) {
  getPlatform()->QueueCommand("QuickFlip");
  // OK here only means that a choice was made: the job itself has not been touched by this dialog.
  endDialog(this, wxID_OK);
}
