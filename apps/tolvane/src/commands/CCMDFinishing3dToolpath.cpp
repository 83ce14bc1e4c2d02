// "finishing3d_toolpath": creates a unified 3-D finishing operation (waterline,
// parallel and pencil passes in one), or edits the one named by "UUID",
// through FinishDialog, and hands it to the job. Nothing is computed here.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOpFinish.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/FinishDialog.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

class CCMDFinishing3dToolpath : public CCAMCommand {
public:
  CCMDFinishing3dToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpFinish> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpFinish>();
      // Goes before the feeds calculation, which reads the tool from the operation.
      prepareNewOperation(op);
      const FeedsAndSpeedsResult feeds =
          calculateFinishToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      // Stepover and stepdown come from the same result but are set on their own below, as
      // millimetre values.
      applyFeedsAndSpeed(*op, feeds);
      op->SetStepover(Dimension::FromMM(feeds.stepover));
      op->SetStepdown(Dimension::FromMM(feeds.stepdown));
    } else {
      // Null for an operation of another kind too, so a UUID that names, say, a facing operation
      // ends the command here.
      op = std::dynamic_pointer_cast<tvOpFinish>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));
    // This command makes the 3-D kind, cut in the first direction.
    op->SetFinishType(0);
    op->SetDirection(0);

    FinishDialog dialog;
    // Checked before any field is filled: a dialog whose layout lacks a control is reported by
    // that control's name and not shown.
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    dialog.tool = op->GetTool();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.stepdown = op->GetStepdown().ToMM();
    dialog.dontMachineTop = op->GetDontMachineTop();
    dialog.angle = op->GetMaxAngle();
    dialog.displayMM = getDisplayMM();
    // The dialog holds the stepover as a percentage of the tool's diameter while the operation
    // holds a length. Without a tool there is no diameter to divide by, so 20 percent is shown.
    dialog.stepover = dialog.tool ? stepoverPercent(dialog.tool, op->GetStepover().ToMM()) : 20.0;
    if (!dialog.Execute()) return false;

    // From here on the operation takes the dialog's values; a cancelled dialog has returned
    // already.
    op->SetTool(dialog.tool);
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    op->SetRpm(dialog.rpm);
    op->SetStepdown(Dimension::FromMM(dialog.stepdown));
    op->SetMaxAngle(dialog.angle);
    op->SetDontMachineTop(dialog.dontMachineTop);
    // The diameter is that of the tool chosen in the dialog, not the one the operation came with.
    // At 40 percent a 6 mm tool gives 6 * 40 / 100 = 2.4 mm, and changing to a 10 mm tool gives 4
    // mm. With no tool the diameter, and so the stepover, is 0.
    const double diameter = dialog.tool ? dialog.tool->GetDiameterIn(1) : 0.0;
    op->SetStepover(Dimension::FromMM(diameter * dialog.stepover / 100.0));
    saveOpSettings(op);
    // The settings are saved first, then the operation goes to the job with the flag that tells a
    // new one from an edited one.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "finishing3d_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDFinishing3dToolpath theFinishing3dToolpathCommand;
