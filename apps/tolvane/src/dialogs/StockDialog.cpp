/*
 * Edits a stock box around a model, by overall size or by the margin on each side. On each axis
 * the handlers keep the size equal to the model's extent plus both margins. Leaving an edited
 * field or pressing Enter runs that field's handler, which updates the related members in
 * millimetres and rewrites all fields through FillControls. OK applies edits still pending, reads
 * everything back, and closes only when the sizes are positive and the stock encloses the model.
 * The model's extents are only read here, so they must be set before the dialog runs.
 */
#include "StockDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <utility>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "EndDialog.h"
#include "FieldHelpers.h"

StockDialog::StockDialog() { CreateControls(); }

bool StockDialog::CreateControls() {
  if (!loadDialogLayout(this, nullptr, "ID_DLGDEFINESTOCK2", missing)) return false;
  auto find = [this](const char* name) -> wxWindow* {
    wxWindow* w = FindWindow(wxXmlResource::GetXRCID(name));
    // Only the first absent control is named; later ones do not replace it.
    if (!w && missing.empty()) missing = name;
    return w;
  };
  auto text = [&](const char* name) {
    auto* ctrl = dynamic_cast<wxTextCtrl*>(find(name));
    // Catches a control that exists under the right name but is not a text field, which find alone
    // would accept.
    if (!ctrl && missing.empty()) missing = name;
    return ctrl;
  };
  xSize = text("idXSize");
  ySize = text("idYSize");
  zSize = text("idZSize");
  leftMargin = text("idLeftMargin");
  rightMargin = text("idRightMargin");
  frontMargin = text("idFrontMargin");
  backMargin = text("idBackMargin");
  bottomMargin = text("idBottomMargin");
  topMargin = text("idTopMargin");
  fixedBox = dynamic_cast<wxCheckBox*>(find("idFixedStock"));
  if (!fixedBox && missing.empty()) missing = "idFixedStock";
  unitsText = find("idUnitsText");
  wxWindow* centerX = find("idCenterX");
  wxWindow* centerY = find("idCenterY");
  wxWindow* centerZ = find("idCenterZ");
  wxWindow* fit = find("idFitGeometry");
  wxWindow* ok = find("wxID_OK");
  wxWindow* cancel = find("wxID_CANCEL");
  // Nothing is bound until every control is present, so the lines below need no null tests.
  if (!missing.empty()) return false;

  BindField(xSize, &StockDialog::OnXSize);
  BindField(ySize, &StockDialog::OnYSize);
  BindField(zSize, &StockDialog::OnZSize);
  BindField(leftMargin, &StockDialog::OnLeftMargin);
  BindField(rightMargin, &StockDialog::OnRightMargin);
  BindField(frontMargin, &StockDialog::OnFrontMargin);
  BindField(backMargin, &StockDialog::OnBackMargin);
  BindField(bottomMargin, &StockDialog::OnBottomMargin);
  BindField(topMargin, &StockDialog::OnTopMargin);
  centerX->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCenterX(); });
  centerY->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCenterY(); });
  centerZ->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCenterZ(); });
  fit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFitGeometry(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(this, wxID_CANCEL); });
  return true;
}

void StockDialog::BindField(wxTextCtrl* ctrl, void (StockDialog::*handler)()) {
  ctrl->Bind(wxEVT_TEXT, [ctrl](wxCommandEvent& e) {
    // Marks the field by hand so that IsModified reports the edit to the focus handler and to
    // ApplyTypedFields.
    ctrl->MarkDirty();
    e.Skip();
  });
  ctrl->Bind(wxEVT_KILL_FOCUS, [this, ctrl, handler](wxFocusEvent& e) {
    // Merely tabbing through must not recalculate, because the shown text is rounded: 10 mm
    // appears as 0.3937 inch, which reads back as 9.99998 mm.
    if (ctrl->IsModified()) (this->*handler)();
    // Focus events have to be passed on, since the native control does its own work when it loses
    // the focus.
    e.Skip();
  });
  // Enter recalculates and does not close the dialog.
  ctrl->Bind(wxEVT_TEXT_ENTER, [this, handler](wxCommandEvent&) { (this->*handler)(); });
}

// Null when the name is unknown or belongs to a control that is not a text field.
wxTextCtrl* StockDialog::Field(const char* name) const {
  return dynamic_cast<wxTextCtrl*>(FindWindow(wxXmlResource::GetXRCID(name)));
}

double StockDialog::ReadLength(wxTextCtrl* ctrl) const {
  double mm = 0;
  getLengthText(ctrl, mm, displayMM);
  // An infinite or undefined length counts as 0, so it cannot spread through the handlers into the
  // other sizes and margins.
  return std::isfinite(mm) ? mm : 0;
}

// False for an incomplete layout as well as for a cancelled dialog.
bool StockDialog::RunModal() {
  if (!IsComplete()) return false;
  setUnitsCaption(unitsText, displayMM);
  FillControls();
  return ShowModal() == wxID_OK;
}

// Overwrites every field, including text typed but not yet read, so a handler must store its own
// field in a member before calling this.
void StockDialog::FillControls() {
  if (!IsComplete()) return;
  setLengthText(xSize, sizeX, displayMM);
  setLengthText(ySize, sizeY, displayMM);
  setLengthText(zSize, sizeZ, displayMM);
  setLengthText(rightMargin, marginRight, displayMM);
  setLengthText(leftMargin, marginLeft, displayMM);
  setLengthText(backMargin, marginBack, displayMM);
  setLengthText(frontMargin, marginFront, displayMM);
  setLengthText(topMargin, marginTop, displayMM);
  setLengthText(bottomMargin, marginBottom, displayMM);
  fixedBox->SetValue(fixedStock);
}

bool StockDialog::ReadControls(bool validate) {
  if (!IsComplete()) return false;
  sizeX = ReadLength(xSize);
  sizeY = ReadLength(ySize);
  sizeZ = ReadLength(zSize);
  marginLeft = ReadLength(leftMargin);
  marginRight = ReadLength(rightMargin);
  marginFront = ReadLength(frontMargin);
  marginBack = ReadLength(backMargin);
  marginBottom = ReadLength(bottomMargin);
  marginTop = ReadLength(topMargin);
  fixedStock = fixedBox->GetValue();
  if (!validate) return true;
  // Only the sizes have to be positive. Margins may be negative at this point; HoldsGeometry
  // decides whether they are acceptable.
  return checkLengthPositive(xSize, sizeX, displayMM, _("X")) &&
         checkLengthPositive(ySize, sizeY, displayMM, _("Y")) &&
         checkLengthPositive(zSize, sizeZ, displayMM, _("Z"));
}

void StockDialog::OnXSize() {
  sizeX = ReadLength(xSize);
  // A typed size is shared out evenly, replacing any uneven margins: 110 around a model of 100
  // gives 5 and 5, and 90 gives -5 on both sides.
  marginLeft = marginRight = (sizeX - geometrySizeX) / 2;
  FillControls();
}
void StockDialog::OnYSize() {
  sizeY = ReadLength(ySize);
  marginFront = marginBack = (sizeY - geometrySizeY) / 2;
  FillControls();
}
void StockDialog::OnZSize() {
  sizeZ = ReadLength(zSize);
  // Half the difference goes below the model and half above it, so a new height centres the model
  // in Z.
  marginBottom = marginTop = (sizeZ - geometrySizeZ) / 2;
  FillControls();
}

// One margin changed: with a fixed stock the opposite margin takes up the
// difference, otherwise the size grows.
static void marginChanged(bool fixed, double& changed, double typed, double& opposite, double& size,
                          double geometry) {
  // Take a model of 100 with margins 5 and 5 in a stock of 110, and type 8. Fixed, the opposite
  // margin drops to 2 and the size stays 110; otherwise the opposite margin stays 5 and the size
  // becomes 113. A fixed stock can push the opposite margin below zero.
  changed = typed;
  if (fixed)
    opposite = size - changed - geometry;
  else
    size = geometry + changed + opposite;
}

void StockDialog::OnLeftMargin() {
  // The check box has no handler of its own, so its state is picked up here. This must happen
  // before FillControls, which sets the box from the member and would undo a click.
  fixedStock = fixedBox->GetValue();
  marginChanged(fixedStock, marginLeft, ReadLength(leftMargin), marginRight, sizeX, geometrySizeX);
  FillControls();
}
void StockDialog::OnRightMargin() {
  fixedStock = fixedBox->GetValue();
  // The roles are swapped against OnLeftMargin: the right margin is the typed one and the left
  // gives way when the stock is fixed.
  marginChanged(fixedStock, marginRight, ReadLength(rightMargin), marginLeft, sizeX, geometrySizeX);
  FillControls();
}
void StockDialog::OnFrontMargin() {
  fixedStock = fixedBox->GetValue();
  marginChanged(fixedStock, marginFront, ReadLength(frontMargin), marginBack, sizeY, geometrySizeY);
  FillControls();
}
void StockDialog::OnBackMargin() {
  fixedStock = fixedBox->GetValue();
  marginChanged(fixedStock, marginBack, ReadLength(backMargin), marginFront, sizeY, geometrySizeY);
  FillControls();
}
void StockDialog::OnBottomMargin() {
  fixedStock = fixedBox->GetValue();
  // On this axis the bottom and top margins form the pair that shares the difference.
  marginChanged(fixedStock, marginBottom, ReadLength(bottomMargin), marginTop, sizeZ, geometrySizeZ);
  FillControls();
}
void StockDialog::OnTopMargin() {
  fixedStock = fixedBox->GetValue();
  marginChanged(fixedStock, marginTop, ReadLength(topMargin), marginBottom, sizeZ, geometrySizeZ);
  FillControls();
}

void StockDialog::OnCenterX() {
  // Averaging keeps the sum of the two margins, so the size needs no update: 2 and 8 become 5 and
  // 5.
  marginLeft = marginRight = (ReadLength(leftMargin) + ReadLength(rightMargin)) / 2;
  FillControls();
}
void StockDialog::OnCenterY() {
  marginFront = marginBack = (ReadLength(frontMargin) + ReadLength(backMargin)) / 2;
  FillControls();
}
void StockDialog::OnCenterZ() {
  marginBottom = marginTop = (ReadLength(bottomMargin) + ReadLength(topMargin)) / 2;
  FillControls();
}

void StockDialog::OnFitGeometry() {
  sizeX = geometrySizeX;
  sizeY = geometrySizeY;
  sizeZ = geometrySizeZ;
  // Zero margins go with sizes equal to the model's, so the sum on each axis still holds. This
  // applies to a fixed stock too.
  marginLeft = marginRight = marginFront = marginBack = marginBottom = marginTop = 0;
  FillControls();
}

void StockDialog::ApplyTypedFields() {
  if (!IsComplete()) return;
  // Each handler rewrites every field, so the typed texts are taken first and
  // put back one at a time before their own handler reads them.
  struct Typed {
    wxTextCtrl* ctrl;
    void (StockDialog::*handler)();
    wxString text;
  };
  // Sizes come before margins, so a margin typed together with a size is applied on top of the new
  // size. With a model of 100, typing size 120 and left 5 first gives margins 10 and 10; the left
  // margin then makes the right one 15 if the stock is fixed, or the size 115 if not.
  const std::pair<wxTextCtrl*, void (StockDialog::*)()> fields[] = {
      {xSize, &StockDialog::OnXSize},           {ySize, &StockDialog::OnYSize},
      {zSize, &StockDialog::OnZSize},           {leftMargin, &StockDialog::OnLeftMargin},
      {rightMargin, &StockDialog::OnRightMargin}, {frontMargin, &StockDialog::OnFrontMargin},
      {backMargin, &StockDialog::OnBackMargin}, {bottomMargin, &StockDialog::OnBottomMargin},
      {topMargin, &StockDialog::OnTopMargin}};
  std::vector<Typed> typed;
  for (const auto& [ctrl, handler] : fields)
    if (ctrl->IsModified()) typed.push_back({ctrl, handler, ctrl->GetValue()});
  for (const Typed& t : typed) {
    // ChangeValue sends no text event, so restoring the text does not mark the field as edited
    // again.
    t.ctrl->ChangeValue(t.text);
    (this->*t.handler)();
  }
}

bool StockDialog::HoldsGeometry() {
  // The fields are read back as shown, each rounded to its last digit: a
  // shortfall within one such digit is rounding, not a smaller stock.
  const double slack = displayMM ? 0.001 : 0.0001 * 25.4;
  // Works on the members, so ReadControls must have run. The right, back and top margins are
  // derived from the size and the opposite margin instead of taken from their own fields: size
  // 110, model 100 and left 12 give -2 on the right.
  const struct {
    wxTextCtrl* ctrl;
    double margin;
    wxString side;
  } sides[] = {
      {leftMargin, marginLeft, _("left")},
      {rightMargin, sizeX - geometrySizeX - marginLeft, _("right")},
      {frontMargin, marginFront, _("front")},
      {backMargin, sizeY - geometrySizeY - marginFront, _("back")},
      {bottomMargin, marginBottom, _("bottom")},
      {topMargin, sizeZ - geometrySizeZ - marginBottom, _("top")},
  };
  for (const auto& s : sides) {
    // With millimetres shown, -0.0004 passes as rounding while -0.002 is refused.
    if (s.margin >= -slack) continue;
    // The negative margin is turned into a positive overhang in the display unit: -2.54 mm is
    // reported as a tenth of an inch.
    const wxString message = wxString::Format(
        _("The stock does not hold the model: it leaves the model %s %s outside its %s side. Enlarge the "
          "stock or its margins."),
        wxString::FromUTF8(formatFixed(-s.margin * (displayMM ? 1.0 : 1.0 / 25.4), displayMM ? 3 : 4)),
        displayMM ? "mm" : "in", s.side);
    getPlatform()->ShowError(message.ToStdWstring());
    // Only the first failing side is reported, and its field is selected so that the next typing
    // replaces it.
    s.ctrl->SelectAll();
    s.ctrl->SetFocus();
    return false;
  }
  return true;
}

void StockDialog::OnOK() {
  // What the fields show counts, whether or not a typed one lost the focus.
  ApplyTypedFields();
  // The order matters: ReadControls fills the members HoldsGeometry examines, and its failure
  // skips the second check. Either failure leaves the dialog open for correction.
  if (ReadControls(true) && HoldsGeometry()) endDialog(this, wxID_OK);
}
