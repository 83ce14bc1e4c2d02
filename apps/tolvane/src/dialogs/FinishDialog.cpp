/*
 * Carries the parameters of a 3-D finishing operation between the public members and the layout's
 * controls. The constructor loads the layout and wires the buttons; the caller then fills the
 * members and calls Execute, which writes them to the controls and runs the dialog modally.
 * ReadValues goes the other way, and the shared button code receives it as its check. A non-empty
 * missing_ makes Execute, WriteValues and ReadValues return early, so they never touch a control
 * that was not found.
 */
#include "dialogs/FinishDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/TolvaneDoc.h"
#include "dialogs/ToolLine.h"

FinishDialog::FinishDialog() { CreateControls(); }

template <typename T>
T* FinishDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool FinishDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "FINISH_3D_DIALOG", missing_)) return false;
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  stepoverCtrl = Find<wxTextCtrl>("idStepover");
  stepdownCtrl = Find<wxTextCtrl>("idStepdown");
  angleCtrl = Find<wxTextCtrl>("idAngle");
  dontMachineTopCtrl = Find<wxCheckBox>("idTopOfStock");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  return true;
}

bool FinishDialog::Execute() {
  if (!missing_.empty()) return false;
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  WriteValues();
  return ShowModal() == wxID_OK;
}

void FinishDialog::WriteValues() {
  if (!missing_.empty()) return;
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  setNumberText(stepoverCtrl, cleanTinyValue(stepover), 1);
  setLengthText(stepdownCtrl, stepdown, displayMM);
  setNumberText(angleCtrl, cleanTinyValue(angle), 1);
  setCheckValue(dontMachineTopCtrl, dontMachineTop);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

bool FinishDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  // Tested before any field is read, so a refusal for want of a tool leaves the members as they
  // were.
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getIntText(rpmCtrl, rpm);
  getNumberText(stepoverCtrl, stepover);
  getLengthText(stepdownCtrl, stepdown, displayMM);
  getNumberText(angleCtrl, angle);
  getCheckValue(dontMachineTopCtrl, dontMachineTop);
  if (!validate) return true;
  // The members already hold the entered values here, so a false return does not restore them: a
  // stepover of 150 stays 150 although the limit is 100. The chain stops at the first field out of
  // range, so later ones go unchecked. Length limits come as a millimetre pair, then an inch pair:
  // depth per pass runs from 0 to 50 mm or 0 to 2 inches.
  return checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate")) &&
         checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         checkNumberRange(stepoverCtrl, stepover, 1, 1, 100, _("Stepover")) &&
         checkLengthRange(stepdownCtrl, stepdown, displayMM, 0, 50, 0, 2, _("Depth per Pass")) &&
         checkNumberRange(angleCtrl, angle, 1, 1, 89, _("Threshold Angle"));
}

void FinishDialog::OnToolButton() {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  if (!picked) return;
  tool = picked;
  showToolLine(toolTextCtrl, *tool);
  const FeedsAndSpeedsResult feeds = calculateFinishToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool, false);
  // Must come before the assignments below. WriteValues rewrites every field, so a typed angle or
  // tick would be lost unless read first, and reading later would replace the new feeds with the
  // old field text.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  stepdown = feeds.stepdown;
  stepover = stepoverPercent(tool, feeds.stepover);
  WriteValues();
}
