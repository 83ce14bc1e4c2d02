// "parallel_finish_toolpath": creates a raster finishing operation, or edits
// the one named by "UUID", through ParallelDialog, and hands it to the job.
// Nothing is computed here; the inspection calculates dirty operations.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOpParallelFinish.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/ParallelDialog.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// Carries an operation's settings into a dialog and, once accepted, back into the operation and
// the job. A new operation starts from prepared settings and feeds calculated for its tool, while
// an edited one is looked up in the job and changed in place. The dialog works on its own copies
// in millimetres and shows stepover as a percentage of tool diameter, so that value is converted
// both ways. Saving the settings and handing the operation over come last, after every field has
// been written.
class CCMDParallelFinishToolpath : public CCAMCommand {
public:
  CCMDParallelFinishToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpParallelFinish> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpParallelFinish>();
      prepareNewOperation(op);
      // The feeds depend on the tool, so prepareNewOperation must have run first. The same result
      // also supplies the starting stepover.
      const FeedsAndSpeedsResult feeds =
          calculateToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      applyFeedsAndSpeed(*op, feeds);
      op->SetStepover(Dimension::FromMM(feeds.stepover));
    } else {
      // The cast gives null for an operation of another type as well as for an unknown one; either
      // ends the command without a message.
      op = std::dynamic_pointer_cast<tvOpParallelFinish>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // Tolerance has no field in the dialog: it follows the job, for new and edited operations
    // alike.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    ParallelDialog dialog;
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    dialog.tool = op->GetTool();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.dontMachineTop = op->GetDontMachineTop();
    dialog.maxAngle = op->GetMaxAngle();
    dialog.limitAngle = op->GetLimitSurfaceAngle();
    // The dialog knows two directions: 0 is along X, and any other code shows as the second one
    // and is stored as 1 on accept.
    dialog.alongX = op->GetDirection() == 0;
    dialog.displayMM = getDisplayMM();
    dialog.stepover = stepoverPercent(dialog.tool, op->GetStepover().ToMM());
    if (!dialog.Execute()) return false;

    op->SetTool(dialog.tool);
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    op->SetRpm(dialog.rpm);
    op->SetDontMachineTop(dialog.dontMachineTop);
    op->SetMaxAngle(dialog.maxAngle);
    op->SetLimitSurfaceAngle(dialog.limitAngle);
    op->SetDirection(dialog.alongX ? 0 : 1);
    const double diameter = dialog.tool ? dialog.tool->GetDiameterIn(1) : 0.0;
    // The percentage is taken of the tool chosen in the dialog, not the earlier one, so a changed
    // tool changes the distance: 40 percent is 2.4 mm for a 6 mm tool and 1.2 mm for a 3 mm one.
    op->SetStepover(Dimension::FromMM(diameter * dialog.stepover / 100.0));
    saveOpSettings(op);
    // The edited flag tells the job whether it already holds this operation or receives a new one.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "parallel_finish_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDParallelFinishToolpath theParallelFinishToolpathCommand;
