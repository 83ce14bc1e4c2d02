/*
 * Carries one tool's data from a CTool through plain members into text fields and, after OK, back
 * again. EditTool drives the run: the constructor loads and binds the layout, SetValuesFrom copies
 * the tool into the members, Prepare shows them, and WriteValuesTo stores them once the modal loop
 * ends with OK. ShowValues and ReadValues are the two directions between members and controls.
 * Both convert lengths by metric_, so that flag must match the unit of the text on screen when the
 * fields are read.
 */
#include "dialogs/EditToolDialog.h"

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <cmath>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/Tool.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"

namespace {
const char* pictureOf(int kind) {
  switch (kind) {
    case EditToolDialog::kFlat: return "tool_edit_flat.png";
    case EditToolDialog::kTaperedFlat: return "tool_edit_tapered_flat.png";
    case EditToolDialog::kTaperedBall: return "tool_edit_tapered_ball.png";
    // kBall lands here, as does a choice without a selection.
    default: return "tool_edit_ball.png";
  }
}
bool isFlatKind(int kind) { return kind != EditToolDialog::kBall && kind != EditToolDialog::kTaperedBall; }
}  // namespace

// The base is default-constructed because LoadDialog creates the window itself. The result of
// CreateControls is dropped here; a failure stays visible through missing_, which EditTool tests
// before it touches any control.
EditToolDialog::EditToolDialog(wxWindow* parent) { CreateControls(parent); }

template <typename T>
T* EditToolDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

bool EditToolDialog::CreateControls(wxWindow* parent) {
  // A missing layout is reported once, by EditTool.
  loaded_ = loadDialogLayout(this, parent, "ID_EDIT_TOOL_DIALOG", missing_);
  if (!loaded_) return false;
  description_ = Find<wxTextCtrl>("idDescription");
  toolNumber_ = Find<wxTextCtrl>("idToolNumber");
  overallLength_ = Find<wxTextCtrl>("idOverallLength");
  shaftDiameter_ = Find<wxTextCtrl>("idShaftDiameter");
  fluteDiameter_ = Find<wxTextCtrl>("idFluteDiameter");
  fluteLength_ = Find<wxTextCtrl>("idFluteLength");
  cornerRadius_ = Find<wxTextCtrl>("idCornerRadius");
  taperAngle_ = Find<wxTextCtrl>("idTaperAngle");
  numFlutes_ = Find<wxChoice>("idNumFlutes");
  feedrate_ = Find<wxTextCtrl>("idFeedrate");
  plungerate_ = Find<wxTextCtrl>("idPlungerate");
  rpm_ = Find<wxTextCtrl>("idRPM");
  stepover_ = Find<wxTextCtrl>("idStepover");
  stepdown_ = Find<wxTextCtrl>("idStepdown");
  autoFeeds_ = Find<wxCheckBox>("idAutoSpeedsFeeds");
  toolType_ = Find<wxChoice>("idToolType");
  units_ = Find<wxChoice>("idUnits");
  image_ = Find<wxStaticBitmap>("idToolImage");
  auto* ok = Find<wxButton>("wxID_OK");
  auto* cancel = Find<wxButton>("wxID_CANCEL");
  // Each lookup above has run by now and a failed one left a null pointer, so the bindings below
  // must stay behind this test.
  if (!missing_.empty()) return false;

  ok->Bind(wxEVT_BUTTON, &EditToolDialog::OnOK, this);
  cancel->Bind(wxEVT_BUTTON, &EditToolDialog::OnCancel, this);
  units_->Bind(wxEVT_CHOICE, &EditToolDialog::OnUnits, this);
  toolType_->Bind(wxEVT_CHOICE, &EditToolDialog::OnToolType, this);
  autoFeeds_->Bind(wxEVT_CHECKBOX, &EditToolDialog::OnAuto, this);
  // Escape and the close box act as Cancel.
  SetEscapeId(wxID_CANCEL);
  return true;
}

bool EditToolDialog::EditTool(const std::shared_ptr<CTool>& tool, wxWindow* parent) {
  if (!tool) return false;
  EditToolDialog dialog(parent);
  if (!dialog.GetMissingControl().empty()) {
    // The template is translated first and filled in afterwards; a text with the control's name
    // already in it would not match the catalogue entry.
    const std::string tmpl = _("The tool editor layout is incomplete: {} is missing.").utf8_string();
    getPlatform()->ShowError(
        wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), dialog.GetMissingControl())).ToStdWstring());
    return false;
  }
  dialog.SetValuesFrom(*tool);
  const bool ok = dialog.Execute();
  if (ok) dialog.WriteValuesTo(*tool);
  return ok;
}

void EditToolDialog::SetValuesFrom(const CTool& tool) {
  description = tool.GetDescription();
  toolNumber = tool.GetToolNumber();
  overallLength = tool.GetOverallLengthMM();
  shaftDiameter = tool.GetShaftDiameterMM();
  diameter = tool.GetDiameterMM();
  fluteLength = tool.GetFluteLengthMM();
  cornerRadius = tool.GetCornerRadiusMM();
  taperAngle = tool.GetTaperAngle();
  numFlutes = tool.GetNumFlutes();
  feedrate = tool.GetFeedrate().ToMM();
  plungerate = tool.GetPlungerate().ToMM();
  rpm = tool.GetRpm();
  // A tool without a diameter has no stepover percentage; it shows 0.
  stepover = std::isfinite(tool.GetStepoverPercent()) ? tool.GetStepoverPercent() : 0.0;
  stepdown = tool.GetDepthPerPass().ToMM();
  autoFeeds = tool.GetAutomaticParameters();
  metric_ = tool.IsMetric();
}

void EditToolDialog::WriteValuesTo(CTool& tool) const {
  // Lengths are handed over in millimetres whatever the unit flag says, and the 1 in each
  // Dimension marks its value as metric.
  tool.SetMetric(metric_ ? 1 : 0);
  tool.SetToolNumber(toolNumber);
  tool.SetDescription(description);
  tool.SetOverallLengthMM(overallLength);
  tool.SetShaftDiameterMM(shaftDiameter);
  tool.SetDiameterMM(diameter);
  tool.SetFluteLengthMM(fluteLength);
  tool.SetCornerRadiusMM(cornerRadius);
  tool.SetTaperAngle(taperAngle);
  tool.SetNumFlutes(numFlutes);
  tool.SetFeedrate(Dimension(1, feedrate));
  tool.SetPlungerate(Dimension(1, plungerate));
  tool.SetRpm(rpm);
  tool.SetStepoverPercent(stepover);
  tool.SetDepthPerPass(Dimension(1, stepdown));
  tool.SetAutomaticParameters(autoFeeds);
}

// With a diameter of 6, a radius of 3 and no taper this gives kBall; a radius of 1 gives kFlat,
// and the same radius with a taper of 5 gives kTaperedFlat. The test for a radius above 0 keeps a
// tool with neither diameter nor radius from passing as a ball.
void EditToolDialog::Prepare() {
  // Only a radius of half the diameter makes a ball; any other radius (a bull
  // tool included) opens as the flat kind of its taper and keeps its value.
  const bool ball = cornerRadius > 0 && std::fabs(cornerRadius - diameter / 2) <= 1e-8;
  const bool tapered = taperAngle > 0;
  kind_ = ball ? (tapered ? kTaperedBall : kBall) : (tapered ? kTaperedFlat : kFlat);
  ShowValues();
  // Filling a check box or a choice from code raises no event, so OnAuto and OnToolType do not run
  // and their work is done here. It must follow ShowValues, because both calls read the controls.
  // Passing false keeps the tool's own corner radius.
  EnableFeedControls(autoFeeds_->GetValue());
  SetToolKind(toolType_->GetSelection(), false);
}

bool EditToolDialog::Execute() {
  Prepare();
  return ShowModal() == wxID_OK;
}

void EditToolDialog::ShowValues() {
  setTextValue(description_, description);
  setIntText(toolNumber_, toolNumber);
  setLengthText(overallLength_, overallLength, metric_);
  setLengthText(shaftDiameter_, shaftDiameter, metric_);
  setLengthText(fluteDiameter_, diameter, metric_);
  setLengthText(fluteLength_, fluteLength, metric_);
  setLengthText(cornerRadius_, cornerRadius, metric_);
  setNumberText(taperAngle_, taperAngle, 1);
  // A flute count the list lacks shows no selection and is kept.
  const int index = numFlutes - 1;
  // The list is taken to start at one flute, so two flutes select index 1.
  setChoiceIndex(numFlutes_, index >= 0 && index < static_cast<int>(numFlutes_->GetCount()) ? index : wxNOT_FOUND);
  setLengthText(feedrate_, feedrate, metric_, 1);
  setLengthText(plungerate_, plungerate, metric_, 1);
  setIntText(rpm_, rpm);
  setNumberText(stepover_, stepover, 1);
  setLengthText(stepdown_, stepdown, metric_);
  setCheckValue(autoFeeds_, autoFeeds);
  setChoiceFlag(units_, metric_);
  setChoiceIndex(toolType_, kind_);
}

// Overwrites the members even when a check then fails; the dialog stays open in that case and the
// tool is not written. Without check it only takes over what the controls hold, which SwitchUnits
// needs while the entries may still be half finished.
bool EditToolDialog::ReadValues(bool check) {
  getTextValue(description_, description);
  getIntText(toolNumber_, toolNumber);
  getLengthText(overallLength_, overallLength, metric_);
  getLengthText(shaftDiameter_, shaftDiameter, metric_);
  getLengthText(fluteDiameter_, diameter, metric_);
  getLengthText(fluteLength_, fluteLength, metric_);
  getLengthText(cornerRadius_, cornerRadius, metric_);
  getNumberText(taperAngle_, taperAngle);
  int index = -1;
  // Without a selection the earlier count stays, which is how a count missing from the list
  // survives the edit.
  if (getChoiceIndex(numFlutes_, index)) numFlutes = index + 1;
  getLengthText(feedrate_, feedrate, metric_);
  getLengthText(plungerate_, plungerate, metric_);
  getIntText(rpm_, rpm);
  getNumberText(stepover_, stepover);
  getLengthText(stepdown_, stepdown, metric_);
  getCheckValue(autoFeeds_, autoFeeds);
  // Must come after the length fields: on a unit switch the choice already shows the new unit
  // while the texts are still in the old one, and the reads above rely on metric_ still naming the
  // old one.
  getChoiceFlag(units_, metric_);
  int kind = kind_;
  if (getChoiceIndex(toolType_, kind)) kind_ = kind;
  if (!check) return true;

  const bool mm = metric_;
  if (!checkIntRange(toolNumber_, toolNumber, 1, 10000, _("Tool Number"))) return false;
  if (!checkLengthRange(fluteDiameter_, diameter, mm, 0.01, 100, 0.001, 4, _("Flute Diameter"))) return false;
  if (!checkLengthRange(fluteLength_, fluteLength, mm, 0.1, 200, 0.005, 8, _("Flute Length"))) return false;
  if (!checkLengthRange(shaftDiameter_, shaftDiameter, mm, 1, 40, 0.05, 2, _("Shaft Diameter"))) return false;
  // An overall length shorter than the flutes is raised, not refused: flutes of 30 with an overall
  // length of 20 give 30. The flute length has already passed the same bounds, so the raised value
  // passes too.
  if (overallLength < fluteLength) overallLength = fluteLength;
  if (!checkLengthRange(overallLength_, overallLength, mm, 0.1, 200, 0.005, 8, _("Overall Length"))) return false;
  if (kind_ == kTaperedFlat || kind_ == kTaperedBall) {
    // The tool library refuses tapers above 80 degrees.
    if (!checkNumberRange(taperAngle_, taperAngle, 1, 0, 80, _("Taper Angle"))) return false;
  } else {
    // The disabled field may still hold an angle. Left in place, 5 degrees on a flat tool would
    // make Prepare open it as kTaperedFlat next time.
    taperAngle = 0;
  }
  if (isFlatKind(kind_)) {
    // The diameter is the upper bound here, so it has to be read and checked before this.
    if (!checkLengthRange(cornerRadius_, cornerRadius, mm, 0, diameter, 0, diameter / 25.4, _("Corner Radius")))
      return false;
  } else {
    // Computed instead of taken from the field, whose text is rounded: half of 3.175 is 1.5875,
    // which three decimals cannot hold, and Prepare accepts a ball only within 1e-8.
    cornerRadius = diameter / 2;
  }
  // With automatic feeds the fields below are disabled and go unchecked, though their values were
  // read above and are written to the tool with the rest.
  if (autoFeeds) return true;
  if (!checkLengthRange(feedrate_, feedrate, mm, 1, feedrateBoundMM(), 0.1, feedrateBoundInch(),
                        _("Feedrate")))
    return false;
  if (!checkLengthRange(plungerate_, plungerate, mm, 0, feedrateBoundMM(), 0, feedrateBoundInch(),
                        _("Plunge Rate")))
    return false;
  if (!checkIntRange(rpm_, rpm, 100, rpmBound(), _("RPM"))) return false;
  if (!checkNumberRange(stepover_, stepover, 1, 1, 100, _("Stepover"))) return false;
  if (!checkLengthRange(stepdown_, stepdown, mm, 0, 50, 0, 2, _("Step down"))) return false;
  return true;
}

// Adjusts the controls only; kind_ keeps its old value until ReadValues takes it from the choice.
// A ball kind leaves the text of the radius field alone, as ReadValues derives that radius from
// the diameter.
void EditToolDialog::SetToolKind(int kind, bool resetRadius) {
  taperAngle_->Enable(kind == kTaperedFlat || kind == kTaperedBall);
  cornerRadius_->Enable(isFlatKind(kind));
  if (isFlatKind(kind) && resetRadius) {
    cornerRadius = 0;
    setLengthText(cornerRadius_, 0.0, metric_);
  }
  const wxImage picture = loadAppImage(pictureOf(kind));
  // If the file does not load, a picture already shown stays, and the placeholder is used only
  // when there is none.
  if (picture.IsOk()) {
    image_->SetBitmap(wxBitmap(picture));
  } else if (!image_->GetBitmap().IsOk()) {
    // Keep the picture's place with a light-grey placeholder of its size.
    const wxSize size = image_->GetSize().x > 0 ? image_->GetSize() : wxSize(120, 200);
    wxImage placeholder(size.x, size.y);
    placeholder.SetRGB(wxRect(size), 211, 211, 211);
    image_->SetBitmap(wxBitmap(placeholder));
  }
}

void EditToolDialog::EnableFeedControls(bool automatic) {
  for (wxTextCtrl* ctrl : {feedrate_, plungerate_, rpm_, stepover_, stepdown_}) ctrl->Enable(!automatic);
}

// The order matters: read in the old unit, change the flag, then write in the new one. A field
// with 25.4 in millimetres is read as 25.4 and shown again as 1.0000 in inches. ReadValues may
// already have set metric_ from the choice; the assignment makes the argument decide, and
// ShowValues then brings the choice into line.
void EditToolDialog::SwitchUnits(bool metric) {
  ReadValues(false);
  metric_ = metric;
  ShowValues();
}

void EditToolDialog::OnOK(wxCommandEvent&) {
  // A failed check has already shown its message and focused the field, so the dialog just stays
  // open.
  if (CheckValues()) endDialog(this, wxID_OK);
}

void EditToolDialog::OnCancel(wxCommandEvent&) { endDialog(this, wxID_CANCEL); }

void EditToolDialog::OnUnits(wxCommandEvent&) { SwitchUnits(units_->GetSelection() != 0); }

void EditToolDialog::OnToolType(wxCommandEvent&) { SetToolKind(toolType_->GetSelection()); }

void EditToolDialog::OnAuto(wxCommandEvent&) { EnableFeedControls(autoFeeds_->GetValue()); }
