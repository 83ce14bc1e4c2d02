/*
 * Runs a modal form that turns a support's height, width and choice of vertical position into
 * three lengths for the caller. Execute calls Prepare, which loads the members and the remembered
 * choice, then shows the form; validators bound to height_, width_ and position_ carry values
 * between members and fields. The radio handlers set alignment_, and ComputePosition derives the
 * length from it, height_ and the geometry limits. Create must have built the controls before
 * Prepare or Execute, since both use them.
 */
#include "dialogs/CdlgSupportDimensions.h"

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>

#include "AppFolders.h"
#include "Preferences.h"
#include "dialogs/DimensionValidator.h"

namespace {

enum {
  ID_HEIGHT = 10019,
  ID_WIDTH = 10020,
  ID_POSITION = 10133,
  ID_TOP = 10136,
  ID_MIDDLE = 10137,
  ID_BOTTOM = 10138,
  ID_OTHER = 10139,
};

// The numbers double as alignment_ and as the stored preference value, so renumbering would change
// what existing settings mean. kTop and kOther must stay the lowest and highest, because Prepare
// clamps to them.
enum { kTop = 0, kMiddle = 1, kBottom = 2, kOther = 3 };

const char* const kAlignmentKey = "SupportAlignment";
// Set once the user has given a vertical position: a computed one, or one
// typed for "Other". A settings file without it holds the 0 first offered.
const char* const kChosenKey = "SupportPositionChosen";

// Keeps a support clear of the exact top or bottom face.
const Dimension kClearance(0, 1e-8);

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CdlgSupportDimensions, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgSupportDimensions, wxDialog)
  EVT_TEXT(ID_HEIGHT, CdlgSupportDimensions::OnTextSkip)
  EVT_TEXT(ID_WIDTH, CdlgSupportDimensions::OnTextSkip)
  EVT_RADIOBUTTON(ID_TOP, CdlgSupportDimensions::OnTopOfGeometry)
  EVT_RADIOBUTTON(ID_MIDDLE, CdlgSupportDimensions::OnMiddleOfGeometry)
  EVT_RADIOBUTTON(ID_BOTTOM, CdlgSupportDimensions::OnBottomOfGeometry)
  EVT_RADIOBUTTON(ID_OTHER, CdlgSupportDimensions::OnOther)
  EVT_UPDATE_UI(ID_POSITION, CdlgSupportDimensions::OnUpdatePosition)
wxEND_EVENT_TABLE()

CdlgSupportDimensions::CdlgSupportDimensions(wxWindow* parent, wxWindowID id, const wxString& caption,
                                             const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgSupportDimensions::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style) {
  topRadio_ = middleRadio_ = bottomRadio_ = otherRadio_ = nullptr;
  positionCtrl_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Fits the dialog to its contents and makes that the minimum size; centring follows because it
  // depends on the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgSupportDimensions::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  const int labelFlags = wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL | wxALL;
  const int fieldFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL;

  auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Support Height"), wxDefaultPosition, wxDefaultSize, 0), 0,
            labelFlags, 5);
  auto* heightCtrl = new wxTextCtrl(this, ID_HEIGHT, wxEmptyString, wxDefaultPosition, wxSize(80, -1), 0);
  grid->Add(heightCtrl, 0, fieldFlags, 5);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Support Width"), wxDefaultPosition, wxDefaultSize, 0), 0,
            labelFlags, 5);
  auto* widthCtrl = new wxTextCtrl(this, ID_WIDTH, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  grid->Add(widthCtrl, 0, fieldFlags, 5);

  auto* box = new wxStaticBox(this, wxID_ANY, _("Vertical Position"));
  auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(boxSizer, 0, wxEXPAND, 5);
  auto* body = new wxBoxSizer(wxVERTICAL);
  boxSizer->Add(body, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // The radios are children of the static box and carry no wxRB_GROUP flag, so the four form one
  // group in which setting one clears the others.
  auto radio = [&](int id, const wxString& label) {
    auto* button = new wxRadioButton(box, id, label, wxDefaultPosition, wxDefaultSize, 0);
    button->SetValue(false);
    return button;
  };
  topRadio_ = radio(ID_TOP, _("Top of Geometry"));
  body->Add(topRadio_, 0, wxALL, 5);
  middleRadio_ = radio(ID_MIDDLE, _("Middle of Geometry"));
  body->Add(middleRadio_, 0, wxALL, 5);
  bottomRadio_ = radio(ID_BOTTOM, _("Bottom of Geometry"));
  body->Add(bottomRadio_, 0, wxALL, 5);
  auto* otherRow = new wxBoxSizer(wxHORIZONTAL);
  body->Add(otherRow, 0, 0, 0);
  otherRadio_ = radio(ID_OTHER, _("Other"));
  otherRow->Add(otherRadio_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Wide enough for a position with four decimals and its unit.
  positionCtrl_ = new wxTextCtrl(box, ID_POSITION, wxEmptyString, wxDefaultPosition, wxSize(110, -1), 0);
  otherRow->Add(positionCtrl_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // SetValidator stores a clone, so these temporaries may go, but the clones keep the addresses of
  // the members and write straight into them. Height and width must be above zero; the position
  // has no policy and so accepts zero and negative lengths.
  heightCtrl->SetValidator(makePositiveDimValidator(&height_, _("Height")));
  widthCtrl->SetValidator(makePositiveDimValidator(&width_, _("Width")));
  positionCtrl_->SetValidator(CDimensionValidator(&position_));
}

wxRadioButton* CdlgSupportDimensions::GetRadio(int kind) const {
  switch (kind) {
    case kTop: return topRadio_;
    case kMiddle: return middleRadio_;
    case kBottom: return bottomRadio_;
    default: return otherRadio_;
  }
}

// Works from the members, so height_ and the geometry limits must be current. The result is the
// support's middle, hence half the height: with top 10, bottom 0 and height 2 in one unit, kTop
// gives just under 9, kMiddle 5 and kBottom just over 1. Any other kind returns position_
// unchanged.
Dimension CdlgSupportDimensions::ComputePosition(int kind) const {
  switch (kind) {
    case kTop: return geometryTop_ - height_ / 2 - kClearance;
    case kMiddle: return (geometryTop_ + geometryBottom_) / 2;
    case kBottom: return geometryBottom_ + height_ / 2 + kClearance;
    default: return position_;
  }
}

void CdlgSupportDimensions::Prepare(const Dimension& width, const Dimension& height, const Dimension& position,
                                    Dimension geometryTop, Dimension geometryBottom) {
  geometryBottom_ = geometryBottom;
  geometryTop_ = geometryTop;
  alignment_ = kMiddle;
  CPreferences* prefs = getPreferences();
  prefs->SetDefaultLong(kAlignmentKey, kMiddle);
  int32_t stored = alignment_;
  prefs->GetLong(kAlignmentKey, stored);
  // A stored number outside the known kinds is pulled to the nearest one: -2 becomes kTop and 7
  // becomes kOther.
  alignment_ = std::min<int32_t>(std::max<int32_t>(stored, kTop), kOther);
  int32_t chosen = 0;
  prefs->GetLong(kChosenKey, chosen);
  // A stored position other than the 0 first offered was given by the user.
  positionChosen_ = chosen != 0 || position.Value() != 0;
  // All three lengths go in before ComputePosition runs, which reads height_ for the top and
  // bottom kinds and position_ for kOther.
  position_ = position;
  width_ = width;
  height_ = height;
  GetRadio(alignment_)->SetValue(true);
  position_ = ComputePosition(alignment_);
}

int CdlgSupportDimensions::Execute(Dimension& width, Dimension& height, Dimension& position, Dimension geometryTop,
                                   Dimension geometryBottom) {
  Prepare(width, height, position, geometryTop, geometryBottom);
  const int result = ShowModal();
  if (result == wxID_OK) {
    width = width_;
    height = height_;
    // Recomputed because the height may have changed after the radio was chosen: for top 10,
    // height 2 becoming 4 moves the middle from about 9 to about 8. It also replaces a length
    // parsed from the field's rounded text with the full-precision one, keeping kClearance. For
    // kOther the typed length stays.
    position_ = ComputePosition(alignment_);
    position = position_;
    // A typed position counts as given once the user has typed into the
    // field, whatever its value (0 is a height like any other).
    if (alignment_ != kOther || positionCtrl_->IsModified()) positionChosen_ = true;
    getPreferences()->SetLong(kAlignmentKey, alignment_);
    if (positionChosen_) getPreferences()->SetLong(kChosenKey, 1);
  }
  return result;
}

void CdlgSupportDimensions::ShowComputedPosition(int kind) {
  positionCtrl_->ChangeValue(wxString(ComputePosition(kind).ToWString(-1, true)));
  alignment_ = kind;
}

void CdlgSupportDimensions::OnTextSkip(wxCommandEvent& event) { event.Skip(); }
void CdlgSupportDimensions::OnTopOfGeometry(wxCommandEvent&) { ShowComputedPosition(kTop); }
void CdlgSupportDimensions::OnMiddleOfGeometry(wxCommandEvent&) { ShowComputedPosition(kMiddle); }
void CdlgSupportDimensions::OnBottomOfGeometry(wxCommandEvent&) { ShowComputedPosition(kBottom); }
void CdlgSupportDimensions::OnOther(wxCommandEvent&) { alignment_ = kOther; }

// Runs when wxWidgets polls for interface updates and when the position field's validator sends an
// update on losing the focus. Validation passes a disabled field without checking it, which suits
// the computed kinds, whose text the user did not type.
void CdlgSupportDimensions::OnUpdatePosition(wxUpdateUIEvent&) {
  const bool other = otherRadio_->GetValue();
  if (positionCtrl_->IsEnabled() != other) positionCtrl_->Enable(other);
}

wxBitmap CdlgSupportDimensions::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon CdlgSupportDimensions::GetIconResource(const wxString&) { return wxNullIcon; }
