/*
 * Lets the user edit a cutout's tool, feeds, depth, entry and milling choice in a modal form. The
 * constructor looks up the controls and connects the buttons; RunModal fills the form and waits,
 * OnOK reads and checks it, and OnSelectTool replaces the feeds after a tool change. Values travel
 * between the public members and the controls through FillControls and ReadControls. The members
 * can change before the outcome is known, so the caller should use them when RunModal returns
 * true.
 */
#include "dialogs/CutoutDialog.h"

#include <wx/button.h>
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
#include "tolvane/TolvaneDoc.h"
#include "dialogs/ToolLine.h"

template <typename T>
T* CutoutDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

CutoutDialog::CutoutDialog() {
  if (!loadDialogLayout(this, nullptr, "CUTOUT_DIALOG", missing_)) return;
  stepdownCtrl = Find<wxTextCtrl>("idDepthPerPass");
  feedrateCtrl = Find<wxTextCtrl>("idFeedrate");
  plungerateCtrl = Find<wxTextCtrl>("idPlungeRate");
  rpmCtrl = Find<wxTextCtrl>("idRPM");
  angleCtrl = Find<wxTextCtrl>("idAngle");
  plungeTypeCtrl = Find<wxChoice>("idPlungeType");
  millCtrl = Find<wxChoice>("idMill");
  toolTextCtrl = Find<wxStaticText>("idToolText");
  auto* toolButton = Find<wxButton>("idToolButton");
  auto* ok = Find<wxButton>("wxID_OK");
  auto* cancel = Find<wxButton>("wxID_CANCEL");
  // The pointer isn't needed here; the lookup records a missing units label in missing_, so
  // RunModal can count on finding it.
  Find<wxStaticText>("idUnitsText");
  // One test covers all the lookups above and comes before the Bind calls, which dereference the
  // pointers.
  if (!missing_.empty()) return;
  plungeTypeCtrl->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPlungeType(); });
  toolButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelectTool(); });
  // These handlers do not skip the event, so wxDialog's own OK handling does not run and a refused
  // form stays open.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  SetEscapeId(wxID_CANCEL);
}

bool CutoutDialog::RunModal() {
  if (!missing_.empty()) return false;
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  FillControls();
  // Applies the rule of OnPlungeType from the flag, before the user has made a choice.
  angleCtrl->Enable(rampEntry);
  return ShowModal() == wxID_OK;
}

void CutoutDialog::FillControls() {
  if (!missing_.empty()) return;
  setLengthText(stepdownCtrl, stepdown, displayMM);
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  setNumberText(angleCtrl, cleanTinyValue(rampAngle), 1);
  setChoiceFlag(plungeTypeCtrl, rampEntry);
  setChoiceFlag(millCtrl, climb);
  if (tool) showToolLine(toolTextCtrl, *tool);
}

// The tool is tested before anything is stored, the ranges after, and the first failing range ends
// the check.
bool CutoutDialog::ReadControls(bool validate) {
  if (!missing_.empty()) return false;
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getLengthText(stepdownCtrl, stepdown, displayMM);
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getNumberText(angleCtrl, rampAngle);
  getIntText(rpmCtrl, rpm);
  getChoiceFlag(plungeTypeCtrl, rampEntry);
  getChoiceFlag(millCtrl, climb);
  if (!validate) return true;
  return checkNumberRange(angleCtrl, rampAngle, 1, 0.5, 90.0, _("Angle")) &&
         checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         checkLengthRange(stepdownCtrl, stepdown, displayMM, 0, 50, 0, 2, _("Step Down")) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

void CutoutDialog::OnPlungeType() { angleCtrl->Enable(plungeTypeCtrl->GetSelection() != 0); }

void CutoutDialog::OnSelectTool() {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(tool);
  if (!picked) return;
  tool = picked;
  showToolLine(toolTextCtrl, *tool);
  const FeedsAndSpeedsResult feeds = calculateToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), tool, false);
  // Keeps the typed angle, entry and milling choice, which FillControls rewrites from the members.
  // It runs before the four assignments, otherwise the old texts would replace the calculated
  // feeds.
  ReadControls(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  stepdown = feeds.stepdown;
  FillControls();
}

void CutoutDialog::OnOK() {
  if (ReadControls(true)) endDialog(this, wxID_OK);
}

void CutoutDialog::OnCancel() { endDialog(this, wxID_CANCEL); }
