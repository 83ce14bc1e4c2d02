/*
 * Edits the size and pixel density of a relief, keeping the fields consistent while the user
 * types. ShowModal loads the members into the controls; each text handler then reads its own
 * field, derives the dependent values and writes them to the other fields. The updating_ flag is
 * set during those writes so that the text events they may raise do not start another round.
 * OnUpdateDensity keeps the members in step with the fields and reacts to the resize tick, and
 * OnOK reads everything once more, checks the limits and ends the dialog.
 */
#include "CdlgImageSettings.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

#include "EndDialog.h"
#include "FieldHelpers.h"
#include "dlgYesNoDontAsk.h"

namespace {

// Pixels along a side from which a relief is refused.
constexpr int kMaxReliefPixels = 90000;

// a / b, or nothing when b is zero or the quotient is not a number (a field
// being typed may hold 0 or no number for a moment).
bool quotient(double a, double b, double& out) {
  // On failure out keeps its old value. Callers rely on that when they pass pixelsPerMM_ itself: a
  // size of 0 in the middle of typing leaves the last good density in place.
  if (b == 0) return false;
  const double q = a / b;
  if (!std::isfinite(q)) return false;
  out = q;
  return true;
}

void showBitmapMessage(const wxString& text) {
  wxMessageBox(text, _("Open Bitmap"), wxOK | wxCENTRE, nullptr);
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CdlgImageSettings, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgImageSettings, wxDialog)
  EVT_TEXT(ID_IMAGE_X_SIZE, CdlgImageSettings::OnXSizeText)
  EVT_TEXT(ID_IMAGE_Y_SIZE, CdlgImageSettings::OnYSizeText)
  EVT_TEXT(ID_IMAGE_DENSITY, CdlgImageSettings::OnDensityText)
  EVT_UPDATE_UI(ID_IMAGE_DENSITY, CdlgImageSettings::OnUpdateDensity)
  EVT_BUTTON(wxID_OK, CdlgImageSettings::OnOK)
wxEND_EVENT_TABLE()

CdlgImageSettings::CdlgImageSettings() = default;

CdlgImageSettings::CdlgImageSettings(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& pos, const wxSize& size, long style) {
  // This constructor takes size in device-independent pixels and scales it when there is a parent;
  // Create uses the size exactly as given.
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgImageSettings::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  sizeSizer_ = nullptr;
  xSizeText_ = ySizeText_ = zSizeText_ = densityText_ = nullptr;
  densityLabel_ = unitsLabel_ = nullptr;
  allowResizeCheck_ = nullptr;
  blackLowRadio_ = blackHighRadio_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgImageSettings::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* sizeBox = new wxStaticBox(this, wxID_ANY, _("Size"));
  sizeSizer_ = new wxStaticBoxSizer(sizeBox, wxVERTICAL);
  top->Add(sizeSizer_, 0, wxEXPAND | wxALL, 5);
  auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
  sizeSizer_->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 15);

  const int labelFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
  const int fieldFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL;
  // The grid has two columns filled in the order of the calls, so each addLabel must be followed
  // by the addField that belongs beside it.
  auto addLabel = [&](const wxString& text) {
    auto* label = new wxStaticText(sizeBox, wxID_STATIC, text);
    grid->Add(label, 0, labelFlags, 5);
    return label;
  };
  auto addField = [&](int id, const wxSize& fieldSize) {
    auto* field = new wxTextCtrl(sizeBox, id, wxEmptyString, wxDefaultPosition, fieldSize, 0);
    grid->Add(field, 0, fieldFlags, 5);
    return field;
  };
  addLabel(_("X Size"));
  xSizeText_ = addField(ID_IMAGE_X_SIZE, wxSize(80, -1));
  addLabel(_("Y Size"));
  ySizeText_ = addField(ID_IMAGE_Y_SIZE, wxDefaultSize);
  addLabel(_("Z Size"));
  zSizeText_ = addField(ID_IMAGE_Z_SIZE, wxDefaultSize);
  densityLabel_ = addLabel(_("Pixels/Inch"));
  densityText_ = addField(ID_IMAGE_DENSITY, wxDefaultSize);

  // The text is only a placeholder; ShowModal puts in the unit, which is not known until the
  // caller has called SetDisplayMM.
  unitsLabel_ = new wxStaticText(sizeBox, wxID_STATIC, _("Static text"));
  sizeSizer_->Add(unitsLabel_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  sizeSizer_->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  allowResizeCheck_ = new wxCheckBox(sizeBox, ID_IMAGE_ALLOW_RESIZE, _("Allow Resize"),
                                     wxDefaultPosition, wxDefaultSize, wxCHK_2STATE);
  allowResizeCheck_->SetValue(false);
  sizeSizer_->Add(allowResizeCheck_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  auto* mappingBox = new wxStaticBox(this, wxID_ANY, _("Height Mapping"));
  auto* mappingSizer = new wxStaticBoxSizer(mappingBox, wxVERTICAL);
  top->Add(mappingSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  // wxRB_GROUP starts a new radio group and the next button joins it by having no such style, so
  // the two must be created one after the other.
  blackLowRadio_ = new wxRadioButton(mappingBox, ID_IMAGE_BLACK_LOW, _("Black is Z-"),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  blackLowRadio_->SetValue(true);
  mappingSizer->Add(blackLowRadio_, 0, wxALL, 5);
  blackHighRadio_ = new wxRadioButton(mappingBox, ID_IMAGE_BLACK_HIGH, _("Black is Z+"));
  blackHighRadio_->SetValue(false);
  mappingSizer->Add(blackHighRadio_, 0, wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void CdlgImageSettings::ReadFields() {
  getLengthText(xSizeText_, sizeX_, isMM_);
  getLengthText(ySizeText_, sizeY_, isMM_);
  getLengthText(zSizeText_, sizeZ_, isMM_);
  getNumberText(densityText_, pixelsPerMM_);
  // The member is held per millimetre: a field showing 254 pixels per inch becomes 10.
  if (!isMM_) pixelsPerMM_ /= 25.4;
}

void CdlgImageSettings::WriteDensity() {
  setNumberText(densityText_, isMM_ ? pixelsPerMM_ : pixelsPerMM_ * 25.4, 1);
}

int CdlgImageSettings::ShowModal() {
  updating_ = true;
  unitsLabel_->SetLabel(isMM_ ? _("Units are MM") : _("Units are Inch"));
  densityLabel_->SetLabel(isMM_ ? _("Pixels/MM") : _("Pixels/Inch"));
  blackHighRadio_->SetValue(!blackIsLow_);
  blackLowRadio_->SetValue(blackIsLow_);
  // With resizing off, the density the caller set gives way to picture width over X: 1000 pixels
  // over 100 mm gives 10 per mm. If X is 0 the caller's density stays.
  if (!allowResize_) quotient(imageWidth_, sizeX_, pixelsPerMM_);
  allowResizeCheck_->SetValue(allowResize_);
  updating_ = false;
  // An empty picture has no proportion and no density to derive, so the call ends here before the
  // modal loop starts.
  if (imageWidth_ == 0 || imageHeight_ == 0) {
    showBitmapMessage(_("Image dimensions must be greater than zero"));
    return wxID_CANCEL;
  }
  setLengthText(xSizeText_, sizeX_, isMM_, 2);
  setLengthText(ySizeText_, sizeY_, isMM_, 2);
  setLengthText(zSizeText_, sizeZ_, isMM_, 2);
  WriteDensity();
  // The update handler is called by hand so the members match the fields' text before the dialog
  // appears. The tick was set from allowResize_ above, so the branch for a fresh untick does not
  // run.
  wxUpdateUIEvent first(ID_IMAGE_DENSITY);
  OnUpdateDensity(first);
  const int result = wxDialog::ShowModal();
  // The radio buttons have no handler, so their state is fetched here, after the modal loop and
  // whatever its result.
  blackIsLow_ = blackLowRadio_->GetValue();
  return result;
}

// Y follows X whether or not resizing is allowed. For a 400 by 200 picture, X = 100 mm gives the
// ratio 0.5, Y = 50 mm and, with resizing off, a density of 400 / 100 = 4 per mm.
void CdlgImageSettings::OnXSizeText(wxCommandEvent&) {
  if (updating_) return;
  updating_ = true;
  getLengthText(xSizeText_, sizeX_, isMM_);
  double ratio = 0;
  if (quotient(imageHeight_, imageWidth_, ratio)) {
    sizeY_ = sizeX_ * ratio;
    setLengthText(ySizeText_, sizeY_, isMM_, 2);
  }
  if (!allowResizeCheck_->GetValue() && quotient(imageWidth_, sizeX_, pixelsPerMM_)) WriteDensity();
  updating_ = false;
}

// The mirror of OnXSizeText. X is derived first because the density is taken from the width: for a
// 400 by 200 picture, Y = 25 mm gives X = 50 mm and then 400 / 50 = 8 per mm.
void CdlgImageSettings::OnYSizeText(wxCommandEvent&) {
  if (updating_) return;
  updating_ = true;
  getLengthText(ySizeText_, sizeY_, isMM_);
  double ratio = 0;
  if (quotient(imageWidth_, imageHeight_, ratio)) {
    sizeX_ = sizeY_ * ratio;
    setLengthText(xSizeText_, sizeX_, isMM_, 2);
  }
  if (!allowResizeCheck_->GetValue() && quotient(imageWidth_, sizeX_, pixelsPerMM_)) WriteDensity();
  updating_ = false;
}

void CdlgImageSettings::OnDensityText(wxCommandEvent&) {
  if (updating_) return;
  updating_ = true;
  // With resizing allowed, density and size are independent, so nothing is derived here and the
  // typed density reaches the member through ReadFields.
  if (!allowResizeCheck_->GetValue()) {
    double density = 0;
    getNumberText(densityText_, density);
    if (!isMM_) density /= 25.4;
    pixelsPerMM_ = density;
    double x = 0, y = 0;
    // Both quotients must succeed before either size changes, so a density of 0 leaves the old X
    // and Y. At 8 per mm a 400 by 200 picture becomes 50 by 25 mm.
    if (quotient(imageWidth_, density, x) && quotient(imageHeight_, density, y)) {
      sizeX_ = x;
      sizeY_ = y;
      setLengthText(xSizeText_, sizeX_, isMM_, 3);
      setLengthText(ySizeText_, sizeY_, isMM_, 3);
    }
  }
  updating_ = false;
}

// wxWidgets sends update events again and again while the dialog is idle, so this must stay cheap.
// The density is rewritten only when the tick differs from allowResize_, which holds the state
// seen last time; rewriting it on each call would disturb the user's typing.
void CdlgImageSettings::OnUpdateDensity(wxUpdateUIEvent&) {
  ReadFields();
  const bool ticked = allowResizeCheck_->GetValue();
  if (ticked != allowResize_ && !ticked) {
    // "Allow Resize" was just unticked: the density follows the size again.
    if (sizeX_ > 0) quotient(imageWidth_, sizeX_, pixelsPerMM_);
    updating_ = true;
    WriteDensity();
    updating_ = false;
  }
  allowResize_ = ticked;
}

void CdlgImageSettings::OnOK(wxCommandEvent&) {
  if (!Validate()) return;
  // The last keystroke may not have been followed by an update event, so the fields are read again
  // before any check.
  ReadFields();
  // Written as a negated comparison so that a NaN density is refused along with zero and negative
  // ones.
  if (!(pixelsPerMM_ > 0)) {
    showBitmapMessage(_("Pixels per In/MM must be greater than zero"));
    return;
  }
  const bool ticked = allowResizeCheck_->GetValue();
  // Pixel counts of the relief; the picture's own size stays for the
  // proportion and density of later edits when this OK is refused.
  double columns = imageWidth_, rows = imageHeight_;
  // With resizing on, the relief takes its pixel counts from size and density: 50.3 mm at 2.5 per
  // mm is 125.75, cut to 125 columns. A density under 1 per mm is raised to 1 first. With resizing
  // off, the picture's own counts are tested below.
  if (ticked) {
    pixelsPerMM_ = std::max(1.0, pixelsPerMM_);
    columns = std::trunc(sizeX_ * pixelsPerMM_);
    rows = std::trunc(sizeY_ * pixelsPerMM_);
  }
  allowResize_ = ticked;
  if (columns >= kMaxReliefPixels || rows >= kMaxReliefPixels) {
    showBitmapMessage(_("The settings chosen will create a relief with a dimension > ") +
                      wxString::Format("%d ", kMaxReliefPixels) +
                      _("pixels.\n  Please adjust settings to reduce relief size."));
    return;
  }
  // The limits are 12 per mm and 300 per inch, which is about 11.81 per mm. The comparison is
  // strict, so exactly 12 per mm raises no question.
  const bool tooDense = isMM_ ? pixelsPerMM_ > 12 : pixelsPerMM_ > 300 / 25.4;
  if (tooDense) {
    const wxString message =
        isMM_ ? _("Excessive memory use and calculation time can result if more than 12 pixels/MM "
                  "are used.  Do you want to continue?")
              : _("Excessive memory use and calculation time can result if more than 300 "
                  "pixels/inch are used.  Do you want to continue?");
    // Only a No answer stops here, and it leaves the dialog open so the density can be lowered.
    if (askYesNoRememberYes(_("Warning"), message, "DPITooHigh") == wxID_NO) return;
  }
  endDialog(this, wxID_OK);
}
