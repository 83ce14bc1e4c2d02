/*
 * Runs the pencil finishing parameters through a modal dialog. Execute shows the members,
 * ReadValues stores the edited fields and can validate them, and OnToolButton recalculates the
 * rates and spindle speed for a newly picked tool. The members are the working copy throughout and
 * may have changed even when Execute returns false.
 */
#include "dialogs/PencilDialog.h"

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

PencilDialog::PencilDialog() { CreateControls(); }

template <typename T>
T* PencilDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool PencilDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "PENCIL_FINISH_DIALOG", missing_)) return false;
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  cutoutCtrl = Find<wxCheckBox>("idCutout");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  return true;
}

// An incomplete layout returns false without showing anything, the same result as a cancelled
// dialog.
bool PencilDialog::Execute() {
  if (!missing_.empty()) return false;
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  WriteValues();
  return ShowModal() == wxID_OK;
}

void PencilDialog::WriteValues() {
  if (!missing_.empty()) return;
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  setCheckValue(cutoutCtrl, cutoutOnly);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

bool PencilDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  // Only a validating read needs a tool; OnToolButton reads without validation, so unfinished
  // entries raise no message there.
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getIntText(rpmCtrl, rpm);
  getCheckValue(cutoutCtrl, cutoutOnly);
  if (!validate) return true;
  // The members already hold the typed values here, so a failure rejects them without restoring
  // the earlier ones. The length checks take separate limits for millimetre and inch display.
  return checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

void PencilDialog::OnToolButton() {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  // Without a pick, the tool, rates and fields all stay as they were.
  if (!picked) return;
  tool = picked;
  showToolLine(toolTextCtrl, *tool);
  const FeedsAndSpeedsResult feeds = calculateFinishToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool, false);
  // This read saves the cutout choice, which WriteValues would otherwise reset from the old
  // member. It has to precede the three assignments below, since it also reads the rate and speed
  // fields.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  // The cast drops the fraction: 17999.8 becomes 17999.
  rpm = static_cast<int>(feeds.rpm);
  WriteValues();
}
