// "SetProgramZero3a": places program zero on the stock (by modes that follow
// later stock changes) or at a typed point.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "dialogs/CdlgProgramZero3A.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDSetZero3a : public CCAMCommand {
public:
  CCMDSetZero3a() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    std::shared_ptr<CJob> job = doc->GetJob();
    // A Quick Flip job is answered before the run guard exists, and with true: the request counts
    // as handled although nothing changed. The later refusals return false.
    if (job->IsQuickFlip()) {
      wxMessageBox(_("Program Zero cannot be changed for Quick Flip jobs."), _("Warning"), wxOK | wxCENTRE);
      return true;
    }
    CommandRunGuard guard(this);
    if (!doc->GetGeometry() || doc->GetGeometry()->IsEmpty()) {
      wxMessageBox(_("No file loaded"), _("Warning"), wxOK | wxCENTRE);
      return false;
    }
    std::shared_ptr<CStock> stock = job->GetStock();
    if (!stock) return false;
    CdlgProgramZero3A dialog(getMainWindow(), ID_ZERO_DIALOG, _("Program Zero"), wxDefaultPosition,
                             wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP);
    // The identity transform asks for the stock box in its own frame, so the dialog's corners and
    // the offset it returns refer to the same axes.
    const Box3 box = stock->GetBoundsInFrame(RigidTransform());
    dialog.SetValues(box.GetMin(), box.GetMax(), doc->GetUnits(), platform->GetDisplayMM());
    const int result = dialog.Execute(job);
    // Cancel leaves program zero and its modes as they were: the dialog
    // never wrote the job.
    if (result == wxID_OK) {
      // The typed point is written first and the modes second, so a mode that is set has the last
      // word.
      job->SetProgramZeroPoint(dialog.GetOffset());
      int x, y, z;
      dialog.GetPositions(x, y, z);
      // Only 3 on all three axes skips the modes and leaves the point alone in force. With 3, 3, 1
      // the call is still made and passes all three values.
      if (!(x == 3 && y == 3 && z == 3)) job->SetProgramZero(x, y, z);
      // Existing toolpaths were made for the former zero.
      job->MarkOperationsDirty();
    }
    // Runs after a cancel too.
    if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
    return result == wxID_OK;
  }
  const char* GetName() override { return "SetProgramZero3a"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return false; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSetZero3a theSetZero3aCommand;

}  // namespace
