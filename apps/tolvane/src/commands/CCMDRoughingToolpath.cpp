// "roughing_toolpath": creates a parallel roughing operation, or edits the one
// named by "UUID", through RoughDialog, and hands it to the job. Nothing is
// computed here; the inspection calculates dirty operations.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// Gets an operation, either new with calculated defaults or found by UUID, copies its settings
// into RoughDialog, and copies them back once the user accepts. Lengths cross to the dialog as
// plain millimetre numbers, and stepover crosses as a percentage of the tool diameter. The
// accepted settings are saved before the operation goes to the job.
class CCMDRoughingToolpath : public CCAMCommand {
public:
  CCMDRoughingToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpRough> op;
    // The presence of a UUID picks the branch below and later tells handOperationToJob whether
    // this is an edit or a new operation.
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpRough>();
      prepareNewOperation(op);
      // The feeds depend on the operation's tool, so this call has to come after
      // prepareNewOperation.
      const FeedsAndSpeedsResult feeds =
          calculateToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      applyFeedsAndSpeed(*op, feeds);
      op->SetStepover(Dimension::FromMM(feeds.stepover));
      op->SetStepdown(Dimension::FromMM(feeds.stepdown));
      // The factor 25.4 turns inches into millimetres: an allowance of 0.02 becomes 0.508 mm.
      op->SetStockToLeave(Dimension::FromMM(doc->GetMaterial().finishAllowance * 25.4));
    } else {
      // The cast gives null both for an unknown UUID and for an operation of another type, so only
      // roughing operations get past this point.
      op = std::dynamic_pointer_cast<tvOpRough>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    RoughDialog dialog;
    // A control missing from the dialog layout ends the run before any values are filled in or
    // shown.
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    dialog.tool = op->GetTool();
    dialog.stepdown = op->GetStepdown().ToMM();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.stockToLeave = op->GetStockToLeave().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.rampAngle = op->GetEntryAngle();
    dialog.contourParallel = op->GetContourPath();
    dialog.conformal = op->GetConformal();
    // Mill type 0 means climb; the write-back below stores 1 when the box is cleared, so both
    // places must agree.
    dialog.climb = op->GetMillType() == 0;
    dialog.rampEntry = op->GetEnableRamping();
    dialog.displayMM = getDisplayMM();
    // Needs dialog.tool, set above, because the percentage is relative to that tool.
    dialog.stepover = stepoverPercent(dialog.tool, op->GetStepover().ToMM());
    if (!dialog.Execute()) return false;

    op->SetTool(dialog.tool);
    op->SetStepdown(Dimension::FromMM(dialog.stepdown));
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    op->SetStockToLeave(Dimension::FromMM(dialog.stockToLeave));
    op->SetRpm(dialog.rpm);
    op->SetContourPath(dialog.contourParallel);
    op->SetConformal(dialog.conformal);
    op->SetMillType(dialog.climb ? 0 : 1);
    op->SetEntryAngle(dialog.rampAngle);
    op->SetEnableRamping(dialog.rampEntry);
    // Uses the tool chosen in the dialog, so the same percentage gives a new distance after a tool
    // change. Without a tool the diameter, and so the stepover, is 0.
    const double diameter = dialog.tool ? dialog.tool->GetDiameterIn(1) : 0.0;
    // Turns the percentage back into a length: 40 percent of a 6 mm tool gives 2.4 mm.
    op->SetStepover(Dimension::FromMM(diameter * dialog.stepover / 100.0));
    saveOpSettings(op);
    // Comes last, so the job receives the operation with its settings complete.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "roughing_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDRoughingToolpath theRoughingToolpathCommand;
