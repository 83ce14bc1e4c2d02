/*
 * Builds the arrange window by hand and turns its clicks into calls on a dlgArrangeTarget. The
 * three rotate buttons are bound to lambdas, while Flip, Align, Done and the close box go through
 * the event table; each of them does nothing to the model while no target is set. Align first
 * stores its two inputs in variables shared by every instance, and the full constructor reads them
 * back, so a reopened window starts where the last Align left off. Those variables hold
 * millimetres whatever unit is shown.
 */
#include "dialogs/dlgArrange.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Preferences.h"
#include "dialogs/FieldHelpers.h"

namespace {

enum { ID_OFFSET = 10004, ID_ALIGN_TO = 10005, ID_ALIGN = 10003, ID_DONE = 10002, ID_FLIP = 10009 };

// Remembered for the run of the program, shared by every arrange dialog.
int rememberedAlignment = 0;
// In millimetres, so a change of display unit between two dialogs does not change the distance.
double rememberedOffset = 0.0;

// Degrees turned by one click on X, Y or Z; two clicks make a quarter turn.
constexpr double kRotateButtonStep = 45.0;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgArrange, wxDialog);

wxBEGIN_EVENT_TABLE(dlgArrange, wxDialog)
  EVT_CLOSE(dlgArrange::OnCloseWindow)
  EVT_BUTTON(ID_FLIP, dlgArrange::OnFlipClick)
  EVT_BUTTON(ID_ALIGN, dlgArrange::OnAlignClick)
  EVT_BUTTON(ID_DONE, dlgArrange::OnDoneClick)
wxEND_EVENT_TABLE()

dlgArrange::dlgArrange(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style) {
  // Create has to come first, since it makes the controls filled below. A dialog made with the
  // default constructor and a separate Create call does not get the remembered values or the unit
  // label.
  Create(parent, id, caption, pos, size, style);
  const bool mm = getDisplayMM();
  setChoiceIndex(alignChoice_, rememberedAlignment);
  setLengthText(offsetCtrl_, rememberedOffset, mm);
  setUnitsSuffix(unitsLabel_, mm);
}

bool dlgArrange::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                        const wxSize& size, long style) {
  // Keeps command events from travelling on to the parent window, whose handlers could otherwise
  // react to the same numeric ids.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgArrange::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  const int centred = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;

  top->Add(new wxStaticText(this, wxID_STATIC, _("Select one or more objects in the 3D view.")), 0,
           wxALIGN_CENTER_HORIZONTAL | wxALL, 15);

  // The controls of this group are made children of the box, not of the dialog, because
  // EnableActions finds them through the box's child list. A control added with the dialog as
  // parent would stay enabled with nothing selected.
  transformBox_ = new wxStaticBox(this, wxID_ANY, _("Transform"));
  auto* transformSizer = new wxStaticBoxSizer(transformBox_, wxVERTICAL);
  top->Add(transformSizer, 0, wxEXPAND | wxALL, 5);
  auto* rotateGrid = new wxFlexGridSizer(1, 4, 0, 0);
  transformSizer->Add(rotateGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  rotateGrid->Add(new wxStaticText(transformBox_, wxID_STATIC, _("Rotate Around:")), 0, centred, 5);
  const char* const axes[] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    auto* button = new wxButton(transformBox_, wxID_ANY, _(axes[axis]), wxDefaultPosition, wxDefaultSize,
                                wxBU_EXACTFIT);
    // The axis is captured by value, so each button keeps its own 0, 1 or 2. target_ is read at
    // the click, which lets SetTarget be called after the controls exist.
    button->Bind(wxEVT_BUTTON, [this, axis](wxCommandEvent&) {
      if (target_) target_->RotateAbout(axis, kRotateButtonStep);
    });
    rotateGrid->Add(button, 0, centred, 5);
  }
  transformSizer->Add(new wxButton(transformBox_, ID_FLIP, _("Flip")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  alignBox_ = new wxStaticBox(this, wxID_ANY, _("Align Z Position"));
  auto* alignSizer = new wxStaticBoxSizer(alignBox_, wxVERTICAL);
  top->Add(alignSizer, 0, wxEXPAND | wxALL, 5);
  auto* alignGrid = new wxFlexGridSizer(2, 3, 0, 0);
  alignSizer->Add(alignGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  alignGrid->Add(new wxStaticText(alignBox_, wxID_STATIC, _("Align To:")), 0, centred, 5);
  wxArrayString items;
  items.Add(_("Stock Bottom"));
  items.Add(_("Stock Top"));
  alignChoice_ = new wxChoice(alignBox_, ID_ALIGN_TO, wxDefaultPosition, wxDefaultSize, items);
  alignGrid->Add(alignChoice_, 0, centred, 5);
  // An empty cell that fills the third column of the first row; without it the offset label would
  // move up beside the choice.
  alignGrid->Add(5, 5, 0, centred, 5);
  alignGrid->Add(new wxStaticText(alignBox_, wxID_STATIC, _("Offset Distance:")), 0, centred, 5);
  offsetCtrl_ = new wxTextCtrl(alignBox_, ID_OFFSET, wxEmptyString, wxDefaultPosition, wxSize(80, -1), 0);
  alignGrid->Add(offsetCtrl_, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  unitsLabel_ = new wxStaticText(alignBox_, wxID_STATIC, _("Static text"));
  alignGrid->Add(unitsLabel_, 0, centred, 5);
  alignSizer->Add(new wxButton(alignBox_, ID_ALIGN, _("Align")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Placed directly on the dialog, outside both boxes, so that it still works when EnableActions
  // turns the groups off.
  auto* done = new wxButton(this, ID_DONE, _("Done"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "done");
  top->Add(done, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void dlgArrange::EnableActions(int selectedCount) {
  const bool on = selectedCount > 0;
  for (wxStaticBox* box : {transformBox_, alignBox_}) {
    // The boxes are null until Create has run.
    if (!box) continue;
    box->Enable(on);
    for (wxWindow* child : box->GetChildren()) child->Enable(on);
  }
}

int dlgArrange::RememberedAlignment() { return rememberedAlignment; }
double dlgArrange::RememberedOffset() { return rememberedOffset; }

// Resets only the shared values; the fields of a dialog already open keep their text.
void dlgArrange::ForgetRemembered() {
  rememberedAlignment = 0;
  rememberedOffset = 0.0;
}

void dlgArrange::OnCloseWindow(wxCloseEvent&) {
  // Not passed on: the target decides, and destroys the dialog.
  if (target_) target_->Done();
}

void dlgArrange::OnFlipClick(wxCommandEvent&) {
  if (target_) target_->Flip();
}

void dlgArrange::OnAlignClick(wxCommandEvent&) {
  // Both inputs are stored before the target is called, even if there is no target. Index 0 means
  // the stock bottom. With inches shown, an offset typed as 0.5 is passed on as 12.7 mm.
  getChoiceIndex(alignChoice_, rememberedAlignment);
  getLengthText(offsetCtrl_, rememberedOffset, getDisplayMM());
  if (target_) target_->AlignZ(rememberedAlignment == 0, rememberedOffset);
}

void dlgArrange::OnDoneClick(wxCommandEvent&) {
  if (target_) target_->Done();
}

wxBitmap dlgArrange::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgArrange::GetIconResource(const wxString&) { return wxNullIcon; }
