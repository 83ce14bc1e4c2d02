/*
 * Edits the parameters of a contour or pocket operation in a modal form and hands back a result
 * code. The caller sets the public fields first, then Execute adapts the form to pocket, displayMM
 * and polylineCount, fills it through WriteValues and runs it; ReadValues carries the texts back
 * and, when asked, checks them. The public fields are the shared working copy, so they may hold
 * entries that failed a check or were later cancelled. A non-empty missing_ keeps Execute from
 * showing the form.
 */
#include "dialogs/ContourDialog.h"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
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
#include "dialogs/ToolLine.h"

ContourDialog::ContourDialog(wxWindow* parent) { CreateControls(parent); }

bool ContourDialog::CreateControls(wxWindow* parent) {
  if (!loadDialogLayout(this, parent, "CONTOUR_TOOLPATH_DIALOG", missing_)) return false;
  stepoverCtrl = findLayoutControl<wxTextCtrl>(this, "idStepover", missing_);
  stepdownCtrl = findLayoutControl<wxTextCtrl>(this, "idDepthPerPass", missing_);
  feedrateCtrl = findLayoutControl<wxTextCtrl>(this, "idFeedrate", missing_);
  plungerateCtrl = findLayoutControl<wxTextCtrl>(this, "idPlungeRate", missing_);
  rpmCtrl = findLayoutControl<wxTextCtrl>(this, "idRPM", missing_);
  stepoverLabel_ = findLayoutControl<wxStaticText>(this, "idStepoverLabel", missing_);
  polylineLabel_ = findLayoutControl<wxStaticText>(this, "idPolylineLabel", missing_);
  toolText_ = findLayoutControl<wxStaticText>(this, "idToolText", missing_);
  auto* select = findLayoutControl<wxButton>(this, "idSelectPolylines", missing_);
  if (!bindOperationButtons(this, missing_, [this] { OnToolButton(); },
                            [this] { return ReadValues(true); }))
    return false;
  select->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelectPolylines(); });
  return true;
}

int ContourDialog::Execute() {
  if (!missing_.empty()) return wxID_CANCEL;
  SetTitle(pocket ? _("Pocket Toolpath") : _("Contour Toolpath"));
  stepoverCtrl->Show(pocket);
  stepoverLabel_->Show(pocket);
  setUnitsCaption(FindWindow(wxXmlResource::GetXRCID("idUnitsText")), displayMM);
  // The translated text is known only at run time, hence fmt::runtime; a translation must keep a
  // valid {} placeholder. A count of 3 gives "3 Polylines Selected" in English.
  const std::string label = _("{} Polylines Selected").utf8_string();
  polylineLabel_->SetLabel(wxString::FromUTF8(fmt::format(fmt::runtime(label), polylineCount)));
  WriteValues();
  // Sized after the visibility and label changes, because hidden controls take no room in the
  // sizer.
  GetSizer()->SetSizeHints(this);
  return ShowModal();
}

void ContourDialog::WriteValues() {
  if (!missing_.empty()) return;
  setNumberText(stepoverCtrl, cleanTinyValue(stepover), 1);
  if (std::isnan(stepdown))
    setTextValue(stepdownCtrl, std::string());
  else
    setLengthText(stepdownCtrl, stepdown, displayMM);
  setLengthText(feedrateCtrl, feedrate, displayMM, 1);
  setLengthText(plungerateCtrl, plungerate, displayMM, 1);
  setIntText(rpmCtrl, rpm);
  if (tool) showToolLine(toolText_, *tool);
}

// With validate false the entries are stored unchecked. A missing tool is refused before any field
// is read, a missing polyline selection after, so in that case the entries are kept.
bool ContourDialog::ReadValues(bool validate) {
  if (!missing_.empty()) return false;
  if (validate && !tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  // The stepover field is hidden for a contour, so its text must not replace the kept percentage.
  if (pocket) getNumberText(stepoverCtrl, stepover);
  // A step down left empty stays unset: one pass at full depth.
  wxString stepdownText = stepdownCtrl->GetValue();
  if (stepdownText.Trim(true).Trim(false).empty())
    stepdown = std::nan("");
  else
    getLengthText(stepdownCtrl, stepdown, displayMM);
  getLengthText(feedrateCtrl, feedrate, displayMM);
  getLengthText(plungerateCtrl, plungerate, displayMM);
  getIntText(rpmCtrl, rpm);
  if (!validate) return true;
  if (polylineCount < 1) {
    getPlatform()->ShowMessage(_("No polylines selected").ToStdWstring(), _("Error").ToStdWstring());
    return false;
  }
  // The first failure ends the chain. An unset step down skips its range check, since NaN fits no
  // range. Lengths have separate limits for the two display units, 50 or 2 for the step down, not
  // one converted limit.
  return checkIntRange(rpmCtrl, rpm, 100, rpmBound(), _("RPM")) &&
         (!pocket || checkNumberRange(stepoverCtrl, stepover, 1, 1, 100, _("Stepover"))) &&
         (std::isnan(stepdown) ||
          checkLengthRange(stepdownCtrl, stepdown, displayMM, 0, 50, 0, 2, _("Step Down"))) &&
         checkLengthRange(feedrateCtrl, feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungerateCtrl, plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate"));
}

void ContourDialog::OnSelectPolylines() {
  ReadValues(false);
  endDialog(this, wxID_MORE);
}

void ContourDialog::OnToolButton() {
  FeedsAndSpeedsResult feeds;
  if (!pickToolWithFeeds(tool, toolText_, feeds)) return;
  // Must come before the assignments, or the old texts would overwrite the new tool's values. The
  // int cast below drops the fraction: 12000.7 becomes 12000.
  ReadValues(false);
  feedrate = feeds.feedrate;
  plungerate = feeds.plungerate;
  rpm = static_cast<int>(feeds.rpm);
  stepdown = feeds.stepdown;
  stepover = stepoverPercent(tool, feeds.stepover);
  WriteValues();
}
