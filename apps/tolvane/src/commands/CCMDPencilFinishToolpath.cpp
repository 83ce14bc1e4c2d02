// "pencil_finish_toolpath": creates a pencil finishing operation, or edits the
// one named by "UUID", through PencilDialog, and hands it to the job. Nothing
// is computed here; the inspection calculates dirty operations.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Geometry.h"
#include "camlib/Tool.h"
#include "camlib/tvOpPencil.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/PencilDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// Takes one operation through a fixed path: find or make it, copy its settings into a dialog, and
// copy them back on accept. The UUID argument alone decides between the two starts, and both share
// everything after that. A new operation stays outside the job until the final hand-over, so a
// cancelled dialog leaves no trace of it there. Rates pass through the dialog in millimetres,
// whatever unit is displayed.
class CCMDPencilFinishToolpath : public CCAMCommand {
public:
  CCMDPencilFinishToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    auto geometry = doc->GetGeometry();
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return false;
    }
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    std::shared_ptr<tvOpPencil> op;
    const bool edited = !uuid.empty();
    if (!edited) {
      op = std::make_shared<tvOpPencil>();
      prepareNewOperation(op);
      // Uses the finishing feeds calculation for the tool that prepareNewOperation set. Only feeds
      // and speed are applied; no stepover is taken from the result.
      const FeedsAndSpeedsResult feeds =
          calculateFinishToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), op->GetTool(), false);
      applyFeedsAndSpeed(*op, feeds);
    } else {
      // A UUID that matches no pencil operation, even if it names one of another type, ends the
      // command quietly.
      op = std::dynamic_pointer_cast<tvOpPencil>(findOperationByUuid(job, uuid));
      if (!op) return false;
    }
    // Set from the job on each run, since the dialog offers no tolerance of its own.
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));

    PencilDialog dialog;
    // Checked before any field is filled: a layout lacking a control is reported by name and the
    // dialog is not shown.
    if (!dialog.GetMissingControl().empty()) {
      reportIncompleteLayout(platform, dialog.GetMissingControl());
      return false;
    }
    dialog.tool = op->GetTool();
    dialog.feedrate = op->GetFeedrate().ToMM();
    dialog.plungerate = op->GetPlungerate().ToMM();
    dialog.rpm = op->GetRpm();
    dialog.cutoutOnly = op->GetCutoutOnly();
    dialog.displayMM = getDisplayMM();
    if (!dialog.Execute()) return false;

    // Reached only on accept. A setting added to the dialog needs a line both here and in the
    // block that fills it, or the user's choice is lost.
    op->SetTool(dialog.tool);
    op->SetFeedrateMM(dialog.feedrate);
    op->SetPlungerateMM(dialog.plungerate);
    op->SetRpm(dialog.rpm);
    op->SetCutoutOnly(dialog.cutoutOnly);
    saveOpSettings(op);
    // Comes after all the setters, so the job receives the operation with its final values.
    handOperationToJob(job, op, edited);
    return true;
  }
  const char* GetName() override { return "pencil_finish_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDPencilFinishToolpath thePencilFinishToolpathCommand;
