/*
 * Runs the roughing parameters through a modal dialog and supplies two helpers for operation
 * dialogs, one turning a stepover into a percentage and one picking a tool with its feeds. Execute
 * moves the members into the controls and ReadValues moves them back, with lengths kept in
 * millimetres. The ramp angle field is enabled only for a ramp entry, which UpdateRampControl
 * learns by reading the controls. The members must therefore be written out before that method
 * first runs.
 */
#include "dialogs/RoughDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/TolvaneDoc.h"
#include "dialogs/ToolLine.h"

double stepoverPercent(const std::shared_ptr<CTool>& tool, double stepoverMM) {
  if (!tool) return 50.0;
  const double d = tool->GetDiameterMM();
  // A tool without a positive diameter gets 100 instead of a division by zero. On a 6 mm tool, 2.4
  // mm gives 40; 9 mm gives 150 and is cut to 100; 0.03 mm gives 0.5 and is raised to 1.
  double percent = d > 0 ? stepoverMM / d * 100.0 : 100.0;
  percent = std::min(percent, 100.0);
  percent = std::max(percent, 1.0);
  return percent;
}

RoughDialog::RoughDialog() { CreateControls(); }

template <typename T>
T* RoughDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool RoughDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "ROUGH_DIALOG", missing_)) return false;
  stepoverCtrl = Find<wxTextCtrl>("idStepover");
  stepdownCtrl = Find<wxTextCtrl>("idDepthPerPass");
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  stockToLeaveCtrl = Find<wxTextCtrl>("idStockToLeave");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  rampAngleCtrl = Find<wxTextCtrl>("idRampAngle");
  contourParallelCtrl = Find<wxChoice>("idToolpathType");
  conformalCtrl = Find<wxChoice>("id3D");
  climbCtrl = Find<wxChoice>("idMill");
  plungeTypeCtrl = Find<wxChoice>("idPlungeType");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  // Changing the plunge type updates the ramp angle field at once, without waiting for the dialog
  // to close.
  plungeTypeCtrl->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateRampControl(); });
  return true;
}

bool RoughDialog::Execute() {
  if (!missing_.empty()) return false;
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  WriteValues();
  // Has to follow WriteValues: it reads all controls back into the members, so running it first
  // would replace the caller's values with whatever the fresh layout holds.
  UpdateRampControl();
  return ShowModal() == wxID_OK;
}

void RoughDialog::WriteValues() {
  if (!missing_.empty()) return;
  setNumberText(stepoverCtrl, cleanTinyValue(stepover), 1);
  setLengthText(stepdownCtrl, stepdown, displayMM);
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setLengthText(stockToLeaveCtrl, stockToLeave, displayMM);
  setIntText(rpmCtrl, rpm);
  setNumberText(rampAngleCtrl, cleanTinyValue(rampAngle), 3);
  setChoiceFlag(contourParallelCtrl, contourParallel);
  setChoiceFlag(conformalCtrl, conformal);
  setChoiceFlag(climbCtrl, climb);
  setChoiceFlag(plungeTypeCtrl, rampEntry);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

// Fields are stored first and checked afterwards, so a false result from a range check leaves the
// members changed. With validate off, the values are stored unchecked.
bool RoughDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getNumberText(stepoverCtrl, stepover);
  getLengthText(stepdownCtrl, stepdown, displayMM);
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getLengthText(stockToLeaveCtrl, stockToLeave, displayMM);
  getIntText(rpmCtrl, rpm);
  getNumberText(rampAngleCtrl, rampAngle);
  getChoiceFlag(contourParallelCtrl, contourParallel);
  getChoiceFlag(conformalCtrl, conformal);
  getChoiceFlag(climbCtrl, climb);
  getChoiceFlag(plungeTypeCtrl, rampEntry);
  if (!validate) return true;
  // Checks run in this order and stop at the first failure. Stock to leave may be 0 to 25 mm or 0
  // to 1 inch, and step down 0 to 50 mm or 0 to 2 inches, by the display unit.
  return checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         checkLengthRange(stockToLeaveCtrl, stockToLeave, displayMM, 0, 25, 0, 1, _("Stock To Leave")) &&
         checkNumberRange(stepoverCtrl, stepover, 1, 1, 100, _("Stepover")) &&
         checkLengthRange(stepdownCtrl, stepdown, displayMM, 0, 50, 0, 2, _("Step Down")) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

void RoughDialog::UpdateRampControl() {
  if (!missing_.empty()) return;
  // Refreshes rampEntry from its choice control, but stores the other fields as well, so pending
  // edits reach the members here.
  ReadValues(false);
  rampAngleCtrl->Enable(rampEntry);
}

bool pickToolWithFeeds(std::shared_ptr<CTool>& tool, wxStaticText* label, FeedsAndSpeedsResult& feeds) {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  // Returning here leaves the caller's tool, label and feeds unassigned.
  if (!picked) return false;
  tool = picked;
  showToolLine(label, *tool);
  // The tool already holds the new pick, so the feeds belong to it and not to the previous tool.
  feeds = calculateToolFeeds(platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool,
                             false);
  return true;
}

void RoughDialog::OnToolButton() {
  FeedsAndSpeedsResult feeds;
  if (!pickToolWithFeeds(tool, toolTextCtrl, feeds)) return;
  // Keeps typed values the feeds do not cover, such as the stock to leave and the ramp angle. The
  // assignments below then replace the five calculated ones before everything is written back.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  stepdown = feeds.stepdown;
  // Needs the newly picked tool, because its diameter is the base of the percentage.
  stepover = stepoverPercent(tool, feeds.stepover);
  WriteValues();
}
