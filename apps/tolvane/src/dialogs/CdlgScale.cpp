/*
 * Edits three scale factors in text fields and can lock them together. Validators tie the fields
 * to scaleX_, scaleY_ and scaleZ_, which change only when the window's data is transferred, on OK
 * or when the box is ticked. In between, typing in one field copies its text to the other two
 * while uniform_ and syncEnabled_ are both true. syncEnabled_ is switched off around the code's
 * own writes, so that they do not start further copies.
 */
#include "dialogs/CdlgScale.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

namespace {
enum { ID_SCALE_X = 20022, ID_SCALE_Y = 20023, ID_SCALE_Z = 20029, ID_UNIFORM = 20036 };

// Null when no child has this id or the child is not a text control.
wxTextCtrl* textField(wxWindow* dialog, int id) {
  return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
}
}  // namespace

wxBEGIN_EVENT_TABLE(CdlgScale, wxDialog)
  EVT_BUTTON(wxID_OK, CdlgScale::OnOK)
  EVT_CHECKBOX(ID_UNIFORM, CdlgScale::OnUniform)
  EVT_TEXT(ID_SCALE_X, CdlgScale::OnTextX)
  EVT_TEXT(ID_SCALE_Y, CdlgScale::OnTextY)
  EVT_TEXT(ID_SCALE_Z, CdlgScale::OnTextZ)
wxEND_EVENT_TABLE()

CdlgScale::CdlgScale(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Scale"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
  scaleX_ = scaleY_ = scaleZ_ = 1.0;
  uniform_ = true;
  syncEnabled_ = false;
  createScaleControls(this, true, true);
  Centre(wxBOTH);
  const struct {
    int id;
    double* value;
  } fields[] = {{ID_SCALE_X, &scaleX_}, {ID_SCALE_Y, &scaleY_}, {ID_SCALE_Z, &scaleZ_}};
  // Each validator keeps the address of its member, so opening the dialog shows the members'
  // values at that moment. Up to four decimals are shown without trailing zeros: 2.5 appears as
  // 2.5, not 2.5000.
  for (const auto& f : fields)
    if (wxTextCtrl* text = textField(this, f.id))
      text->SetValidator(wxFloatingPointValidator<double>(4, f.value, wxNUM_VAL_NO_TRAILING_ZEROES));
  syncEnabled_ = true;
  auto* uniform = dynamic_cast<wxCheckBox*>(FindWindow(ID_UNIFORM));
  // The box starts ticked, so only X is left open for typing, matching what OnUniform does on a
  // tick.
  if (uniform && uniform->GetValue()) {
    textField(this, ID_SCALE_Y)->Enable(false);
    textField(this, ID_SCALE_Z)->Enable(false);
  }
}

CdlgScale::~CdlgScale() = default;

// callFit counts only together with setSizer. Without setSizer the returned sizer is not attached
// to anything and the caller has to install it. The handlers find the controls by id from the
// dialog, so parent must be the dialog or a window inside it.
wxSizer* CdlgScale::createScaleControls(wxWindow* parent, bool callFit, bool setSizer) {
  const int b = parent->FromDIP(5);
  const wxSize fieldSize(parent->FromDIP(80), -1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER | wxALL, b);
  const struct {
    const char* label;
    int id;
  } rows[] = {{"X", ID_SCALE_X}, {"Y", ID_SCALE_Y}, {"Z", ID_SCALE_Z}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticText(parent, wxID_ANY, wxGetTranslation(row.label)), 0,
              wxALIGN_CENTER | wxALL, b);
    grid->Add(new wxTextCtrl(parent, row.id, wxEmptyString, wxDefaultPosition, fieldSize, 0), 0,
              wxALIGN_CENTER | wxALL, b);
  }
  auto* uniform = new wxCheckBox(parent, ID_UNIFORM, _("Uniform"));
  uniform->SetValue(true);
  top->Add(uniform, 0, wxALIGN_CENTER | wxALL, b);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, b);
  buttons->Add(new wxButton(parent, wxID_OK, _("OK")), 0, wxALIGN_CENTER | wxALL, b);
  buttons->Add(new wxButton(parent, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER | wxALL, b);
  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}

void CdlgScale::CopyText(int source, int firstTarget, int secondTarget) {
  if (!uniform_ || !syncEnabled_) return;
  // SetValue raises a text event at once. Typing 2 in X sets Y, which calls OnTextY and comes back
  // here; the cleared flag makes that inner call return immediately.
  syncEnabled_ = false;
  wxTextCtrl* from = textField(this, source);
  wxValidator* validator = from ? from->GetValidator() : nullptr;
  // Text that the source's validator rejects is not copied, and the targets keep what they had.
  if (from && (!validator || validator->Validate(this))) {
    const wxString text = from->GetValue();
    for (int id : {firstTarget, secondTarget})
      if (wxTextCtrl* to = textField(this, id)) to->SetValue(text);
  }
  syncEnabled_ = true;
}

void CdlgScale::OnTextX(wxCommandEvent&) { CopyText(ID_SCALE_X, ID_SCALE_Y, ID_SCALE_Z); }
void CdlgScale::OnTextY(wxCommandEvent&) { CopyText(ID_SCALE_Y, ID_SCALE_X, ID_SCALE_Z); }
void CdlgScale::OnTextZ(wxCommandEvent&) { CopyText(ID_SCALE_Z, ID_SCALE_Y, ID_SCALE_X); }

void CdlgScale::OnUniform(wxCommandEvent&) {
  auto* box = dynamic_cast<wxCheckBox*>(FindWindow(ID_UNIFORM));
  wxTextCtrl* x = textField(this, ID_SCALE_X);
  wxTextCtrl* y = textField(this, ID_SCALE_Y);
  wxTextCtrl* z = textField(this, ID_SCALE_Z);
  if (!box || !x || !y || !z) return;
  if (!box->GetValue()) {
    uniform_ = false;
    z->Enable(true);
    y->Enable(true);
    return;
  }
  uniform_ = true;
  // Brings the typed X into scaleX_ before it is spread to the other axes.
  if (!Validate() || !TransferDataFromWindow()) return;
  scaleY_ = scaleX_;
  scaleZ_ = scaleX_;
  // With copying left on, writing Z would itself set Y and X through OnTextZ.
  syncEnabled_ = false;
  z->SetValue(x->GetValue());
  y->SetValue(x->GetValue());
  syncEnabled_ = true;
  z->Enable(false);
  y->Enable(false);
}

// Ends with 1, not wxID_OK, so callers must compare with 1. If a field fails, the dialog stays
// open. When shown modelessly it is only hidden, and its owner still has to destroy it.
void CdlgScale::OnOK(wxCommandEvent&) {
  if (Validate() && TransferDataFromWindow()) {
    if (IsModal())
      EndModal(1);
    else {
      SetReturnCode(1);
      Hide();
    }
  }
}
