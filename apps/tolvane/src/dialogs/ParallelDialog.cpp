/*
 * Runs the parallel finishing parameters through a modal dialog. The caller fills the public
 * members, Execute writes them to the controls, and ReadValues brings the edits back, converting
 * lengths to millimetres. A tool pick replaces the feeds, speed and stepover with calculated ones
 * on the way. Edits go directly into the members, even when the dialog is then cancelled, so the
 * caller should take them over only when Execute returns true.
 */
#include "dialogs/ParallelDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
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

ParallelDialog::ParallelDialog() { CreateControls(); }

template <typename T>
T* ParallelDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool ParallelDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "PARALLEL_FINISH_DIALOG", missing_)) return false;
  stepoverCtrl = Find<wxTextCtrl>("idStepover");
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  angleCtrl = Find<wxTextCtrl>("idAngle");
  directionCtrl = Find<wxChoice>("idDirection");
  dontMachineTopCtrl = Find<wxCheckBox>("idDontMachineTop");
  enableAngleCtrl = Find<wxCheckBox>("idEnableAngle");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  enableAngleCtrl->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { OnEnableAngle(e.IsChecked()); });
  return true;
}

// False means either a cancelled dialog or an incomplete layout; GetMissingControl tells the two
// apart.
bool ParallelDialog::Execute() {
  if (!missing_.empty()) return false;
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  // WriteValues does not touch the enabled state, so the angle field is matched to limitAngle
  // here; later clicks go through OnEnableAngle.
  angleCtrl->Enable(limitAngle);
  WriteValues();
  return ShowModal() == wxID_OK;
}

void ParallelDialog::WriteValues() {
  if (!missing_.empty()) return;
  setNumberText(stepoverCtrl, cleanTinyValue(stepover), 1);
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  setNumberText(angleCtrl, cleanTinyValue(maxAngle), 3);
  setChoiceFlag(directionCtrl, alongX);
  setCheckValue(dontMachineTopCtrl, dontMachineTop);
  setCheckValue(enableAngleCtrl, limitAngle);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

// Stores every field before checking any range, so a failed range check leaves the typed values in
// the members. Without validate, neither the tool nor the ranges are checked.
bool ParallelDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getNumberText(stepoverCtrl, stepover);
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getIntText(rpmCtrl, rpm);
  getNumberText(angleCtrl, maxAngle);
  getChoiceFlag(directionCtrl, alongX);
  getCheckValue(enableAngleCtrl, limitAngle);
  getCheckValue(dontMachineTopCtrl, dontMachineTop);
  if (!validate) return true;
  // The chain stops at the first failing check. The angle counts only while it is limited: the
  // default of 0 lies below the 0.1 minimum and would otherwise block a dialog that does not use
  // it.
  return checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         (!limitAngle || checkNumberRange(angleCtrl, maxAngle, 1, 0.1, 89, _("Angle"))) &&
         checkNumberRange(stepoverCtrl, stepover, 1, 1, 100, _("Stepover")) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

void ParallelDialog::OnEnableAngle(bool enabled) {
  if (!missing_.empty()) return;
  angleCtrl->Enable(enabled);
}

void ParallelDialog::OnToolButton() {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  if (!picked) return;
  tool = picked;
  showToolLine(toolTextCtrl, *tool);
  const FeedsAndSpeedsResult feeds = calculateFinishToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool, false);
  // Edits typed so far are taken in first, or WriteValues would overwrite them with old members.
  // The calculated values must be assigned after this read, which would otherwise put the old
  // texts back over them.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  // The feeds give stepover in millimetres while the member is a percentage: 0.3 mm on a 6 mm tool
  // becomes 5.
  stepover = stepoverPercent(tool, feeds.stepover);
  WriteValues();
}
