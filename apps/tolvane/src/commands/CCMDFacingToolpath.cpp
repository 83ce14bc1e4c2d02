// "facing_toolpath": creates a facing operation for the stock top, or edits the
// one named by "UUID", through CdlgFacingToolpath, and hands a new one to the
// job. Nothing is computed here.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/OpFace.h"
#include "camlib/Tool.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/CdlgFacingToolpath.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// One global object at the end of the file serves every run, so whatever belongs to a single run
// lives in Run's locals.
class CCMDFacingToolpath : public CCAMCommand {
public:
  CCMDFacingToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    // Taken only once there is a model to work on, and held until Run returns by whichever path, a
    // cancelled dialog included.
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpFace> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpFace>();
      prepareNewOperation(op);  // its tool stays even when the feeds calculation refuses the inputs
      op->ApplyAutomaticFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool());
    } else {
      // The cast gives null for an operation of another type as well as for a null result of the
      // search, and either ends the command before a dialog shows.
      op = std::dynamic_pointer_cast<tvOpFace>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // The job's tolerance overrides what the operation held, for a new one and an edited one
    // alike.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    CdlgFacingToolpath dialog(getMainFrame(), 11000, _("Facing Toolpath"), wxDefaultPosition,
                              wxSize(400, 300), wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    dialog.displayMM = platform->GetDisplayMM();
    // The dialog works on its own params member. They go back through SetParameters only when
    // Execute returns true, so a new operation that is cancelled is dropped without reaching the
    // job.
    dialog.params = op->GetParameters();
    if (!dialog.Execute()) return false;

    op->SetParameters(dialog.params);
    saveOpSettings(op);
    // The flag tells a new operation from one that was found in the job.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "facing_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDFacingToolpath theFacingToolpathCommand;
