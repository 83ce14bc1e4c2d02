// "StockPrepToolpath": creates a stock edge preparation around the stock, or
// edits the one named by "UUID", through CdlgStockPrepToolpath, and hands a new
// one to the job. Nothing is computed here.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Tool.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/CdlgStockPrepToolpath.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

class CCMDStockPrepToolpath : public CCAMCommand {
public:
  CCMDStockPrepToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    // Created after the empty-model check, so that refusal never marks the command as running.
    // From here every return ends the run through the guard's destructor.
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpStockEdgePrep> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpStockEdgePrep>();
      // Must precede the feeds calculation, which reads the tool from the operation.
      prepareNewOperation(op);  // its tool stays even when the feeds calculation refuses the inputs
      op->ApplyAutomaticFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool());
    } else {
      // An identifier that matches nothing and one that names another kind of operation both end
      // as null here, and the run stops without opening the dialog.
      op = std::dynamic_pointer_cast<tvOpStockEdgePrep>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // The job owns the tolerance: a new operation and an edited one both take the job's current
    // value, replacing what they held.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    CdlgStockPrepToolpath dialog(getMainFrame(), 11000, _("Stock Prep Toolpath"), wxDefaultPosition,
                                 wxSize(400, 300),
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    dialog.isMM_ = platform->GetDisplayMM();
    dialog.params_ = op->GetParameters();
    // Until this succeeds the dialog's parameters have not been written to the operation, nothing
    // has been remembered for the next one, and a new operation is unknown to the job and vanishes
    // with the local pointer.
    if (!dialog.Execute()) return false;

    op->SetParameters(dialog.params_);
    saveOpSettings(op);
    // The flag tells an operation the job already has from one it must take in.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "StockPrepToolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDStockPrepToolpath theStockPrepToolpathCommand;
