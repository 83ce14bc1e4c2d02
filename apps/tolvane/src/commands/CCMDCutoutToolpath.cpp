// "cutout_toolpath": creates a 2-D cutout operation, or edits the one named by
// "UUID", through CutoutDialog, and hands it to the job.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/CutoutDialog.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// Both ways in, a new operation and an edited one, meet at the same dialog: values are copied from
// the operation into it and copied back only after it is accepted. The dialog's lengths and rates
// are plain millimetre numbers, whereas the operation holds Dimension values.
class CCMDCutoutToolpath : public CCAMCommand {
public:
  CCMDCutoutToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOp2D> op;
    // An empty UUID means a new operation. The flag is kept for the end, where the job must be
    // told which case it was.
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOp2D>();
      prepareNewOperation(op);
      const FeedsAndSpeedsResult feeds =
          calculateCutoutToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      applyFeedsAndSpeed(*op, feeds);
      // A stepdown of zero or less means no suggestion, so the one from prepareNewOperation stays.
      if (feeds.stepdown > 0) op->SetStepdown(Dimension::FromMM(feeds.stepdown));
      op->SetRampAngle(3.0);
      op->SetRampEntry(true);
    } else {
      // The cast gives null both for an unknown UUID and for an operation of another kind; either
      // way there is nothing to edit.
      op = std::dynamic_pointer_cast<tvOp2D>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // Set for new and edited operations alike; the dialog fields filled below include none of
    // these.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));
    op->SetEnableArcFit(false);
    op->SetRampRate(op->GetFeedrate());
    op->SetFullRetractsOnly(false);

    CutoutDialog dialog;
    // Checked before any field is filled, so an incomplete dialog layout is reported and never
    // shown.
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    dialog.tool = op->GetTool();
    dialog.stepdown = op->GetStepdown().ToMM();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.rampAngle = op->GetRampAngle();
    dialog.rampEntry = op->GetRampEntry();
    dialog.climb = op->GetClimb();
    dialog.displayMM = getDisplayMM();
    if (!dialog.RunModal()) return false;

    op->SetTool(dialog.tool);
    // Zero or a negative entry keeps the operation's present stepdown.
    if (dialog.stepdown > 0) op->SetStepdown(Dimension::FromMM(dialog.stepdown));
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    // The ramp rate follows the feedrate, so it must be set again from the value just entered.
    op->SetRampRate(Dimension::FromMM(dialog.feedrate));
    op->SetRpm(dialog.rpm);
    op->SetRampAngle(dialog.rampAngle);
    op->SetRampEntry(dialog.rampEntry);
    op->SetClimb(dialog.climb);
    saveOpSettings(op);
    // Comes last, so the job receives the operation with all its settings in place.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "cutout_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDCutoutToolpath theCutoutToolpathCommand;
