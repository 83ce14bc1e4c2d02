/*
 * Lets the user edit the parameters of a waterline finishing pass. The caller fills the public
 * members and calls Execute, which writes them to the fields and runs the dialog; the members then
 * hold the result. WriteValues and ReadValues are the two directions of that exchange, and both
 * convert by displayMM, so displayMM must not change between them. Picking another tool replaces
 * the feeds and step down but keeps the other typed values. If the layout or a control is missing,
 * missing_ stays set and these methods refuse to work.
 */
#include "dialogs/WaterlineDialog.h"

#include <algorithm>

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
#include "tolvane/TolvaneDoc.h"
#include "dialogs/ToolLine.h"

namespace {
// The step down OK accepts, by display unit (0 inches, 1 millimetres).
constexpr double kStepdownMin[2] = {0.001, 0.001};
constexpr double kStepdownMax[2] = {4, 100};
}  // namespace

WaterlineDialog::WaterlineDialog() { CreateControls(); }

template <typename T>
T* WaterlineDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool WaterlineDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "WATERLINE_FINISH_DIALOG", missing_)) return false;
  stepdownCtrl = Find<wxTextCtrl>("idStepdown");
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  angleCtrl = Find<wxTextCtrl>("idAngle");
  fullRetractsCtrl = Find<wxCheckBox>("idFullRetracts");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  return true;
}

bool WaterlineDialog::Execute() {
  if (!missing_.empty()) return false;
  // The caption is set at each run, not at construction, because the caller may set displayMM
  // after the dialog has been built.
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  WriteValues();
  return ShowModal() == wxID_OK;
}

void WaterlineDialog::WriteValues() {
  if (!missing_.empty()) return;
  // A step down outside what OK accepts (the feeds of a pointed tool give
  // one below the least shown step) is offered at the nearest bound.
  const double unit = displayMM ? 1.0 : 25.4;
  // The member itself is clamped, not just its text. displayMM serves as the index: with inches
  // shown, a step down of 0 becomes 0.001 * 25.4 = 0.0254 mm, and 200 mm becomes 4 * 25.4 = 101.6
  // mm.
  stepdown = std::clamp(stepdown, kStepdownMin[displayMM] * unit, kStepdownMax[displayMM] * unit);
  setLengthText(stepdownCtrl, stepdown, displayMM);
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  setNumberText(angleCtrl, cleanTinyValue(angle), 3);
  setCheckValue(fullRetractsCtrl, fullRetracts);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

bool WaterlineDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  // The members are overwritten before any check, so after a refused OK they already hold the
  // refused values.
  getLengthText(stepdownCtrl, stepdown, displayMM);
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getIntText(rpmCtrl, rpm);
  getNumberText(angleCtrl, angle);
  getCheckValue(fullRetractsCtrl, fullRetracts);
  if (!validate) return true;
  // The chain stops at the first field out of range, so later fields are not checked until that
  // one is corrected.
  return checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         checkNumberRange(angleCtrl, angle, 1, 0.1, 89, _("Angle")) &&
         checkLengthRange(stepdownCtrl, stepdown, displayMM, kStepdownMin[1], kStepdownMax[1], kStepdownMin[0],
                          kStepdownMax[0], _("Step Down")) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

// Picking a tool here uses the finishing feeds, whereas a new operation
// starts from the general ones.
void WaterlineDialog::OnToolButton() {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  if (!picked) return;
  tool = picked;
  showToolLine(toolTextCtrl, *tool);
  const FeedsAndSpeedsResult feeds = calculateFinishToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool, false);
  // Takes in what has been typed so far, without range checks. Without this, WriteValues below
  // would put the old angle and retract setting back over the user's edits. It has to run before
  // the feeds are assigned, or the field texts would replace them.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  stepdown = feeds.stepdown;
  WriteValues();
}
