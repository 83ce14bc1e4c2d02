// "waterline_finish_toolpath": creates a waterline finishing operation, or
// edits the one named by "UUID", through WaterlineDialog, and hands it to the
// job. Nothing is computed here.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOpWaterline.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/WaterlineDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

class CCMDWaterlineFinishToolpath : public CCAMCommand {
public:
  CCMDWaterlineFinishToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    // Marked running first, so the empty-model path refreshes the panel too.
    CommandRunGuard guard(this);
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpWaterline> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpWaterline>();
      prepareNewOperation(op);
      // Comes after prepareNewOperation because the feeds are worked out for the tool that call
      // gave the operation.
      const FeedsAndSpeedsResult feeds =
          calculateToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      applyFeedsAndSpeed(*op, feeds);
      op->SetStepdown(Dimension::FromMM(feeds.stepdown));
    } else {
      // Null for an unknown identifier and also for an operation of another kind, so such an
      // operation is never opened in this dialog.
      op = std::dynamic_pointer_cast<tvOpWaterline>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // Applied to new and edited operations alike: the job's tolerance replaces whatever the
    // operation carried.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    WaterlineDialog dialog;
    // Checked before any field is filled or the dialog is run, so a layout lacking a control is
    // reported by name and not shown.
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    // Lengths and rates go in as millimetres and come back as millimetres to the setters below,
    // whatever displayMM says; that flag must not lead to a conversion here.
    dialog.tool = op->GetTool();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.stepdown = op->GetStepdown().ToMM();
    dialog.fullRetracts = op->GetFullRetractsOnly();
    dialog.angle = op->GetMinAngle();
    dialog.displayMM = getDisplayMM();
    // On cancel none of the dialog's values reach the operation, and a new operation is released
    // without the job having seen it.
    if (!dialog.Execute()) return false;

    op->SetTool(dialog.tool);
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    op->SetRpm(dialog.rpm);
    op->SetStepdown(Dimension::FromMM(dialog.stepdown));
    op->SetMinAngle(dialog.angle);
    op->SetFullRetractsOnly(dialog.fullRetracts);
    // Not offered in the dialog: each confirmed run switches arc fitting off, also for an edited
    // operation that had it on.
    op->SetEnableArcFit(false);
    // Placed after all setters, so the remembered settings are the confirmed ones.
    saveOpSettings(op);
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "waterline_finish_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDWaterlineFinishToolpath theWaterlineFinishToolpathCommand;
