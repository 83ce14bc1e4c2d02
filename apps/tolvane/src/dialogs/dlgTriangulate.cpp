/*
 * Runs the tolerance prompt in passes that do not block the caller: Execute loads the bounds and
 * the starting value, shows the window and returns, and a button handler later hides it and sets
 * the return code. Text reaches tolerance_ through the validator that Create attaches to the
 * field. Preview and Save share the check in AcceptTolerance, while Cancel ends the pass without
 * one. The same dialog object can be shown again by another Execute.
 */
#include "dialogs/dlgTriangulate.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/DimensionValidator.h"

wxIMPLEMENT_DYNAMIC_CLASS(dlgTriangulate, wxDialog);

wxBEGIN_EVENT_TABLE(dlgTriangulate, wxDialog)
  EVT_TEXT(ID_TRIANGULATE_TOLERANCE, dlgTriangulate::OnToleranceText)
  EVT_BUTTON(ID_TRIANGULATE_PREVIEW, dlgTriangulate::OnPreview)
  EVT_BUTTON(wxID_OK, dlgTriangulate::OnSave)
  EVT_BUTTON(wxID_CANCEL, dlgTriangulate::OnCancel)
wxEND_EVENT_TABLE()

dlgTriangulate::dlgTriangulate() = default;

dlgTriangulate::dlgTriangulate(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgTriangulate::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style) {
  toleranceText_ = nullptr;
  previewButton_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  previewButton_->Enable(false);
  // The validator is given the address of tolerance_, so TransferDataToWindow and
  // TransferDataFromWindow move the value between that member and the field.
  toleranceText_->SetValidator(makePositiveDimValidator(&tolerance_, wxEmptyString));
  // Fits the window to its controls, so it has to come after CreateControls and before Centre,
  // which places the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgTriangulate::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  const int border = FromDIP(5);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  row->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("Tolerance")), 0,
           wxALIGN_CENTER_VERTICAL | wxALL, border);
  toleranceText_ = new wxTextCtrl(this, ID_TRIANGULATE_TOLERANCE, wxEmptyString);
  row->Add(toleranceText_, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  previewButton_ = new wxButton(this, ID_TRIANGULATE_PREVIEW, wxGetTranslation("Preview"));
  buttons->Add(previewButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  buttons->Add(new wxButton(this, wxID_OK, wxGetTranslation("Save")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, border);
  buttons->Add(new wxButton(this, wxID_CANCEL, wxGetTranslation("&Cancel")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, border);
}

bool dlgTriangulate::Execute(Dimension minimum, Dimension maximum, Dimension tolerance) {
  minTolerance_ = minimum;
  maxTolerance_ = maximum;
  tolerance_ = tolerance;
  TransferDataToWindow();
  // Showing transfers the values again (GTK); neither write is an edit, so
  // Preview goes off after the window is up: every pass opens without it.
  const bool shown = Show(true);
  previewButton_->Enable(false);
  return shown;
}

void dlgTriangulate::OnToleranceText(wxCommandEvent&) {
  // The field is made before the button, so a text event during creation can find previewButton_
  // still null.
  if (previewButton_ && !previewButton_->IsEnabled()) previewButton_->Enable(true);
}

// Validate checks the text first, and the bounds are then compared with tolerance_, so the
// transfer has to come in between. A value equal to a bound passes: with bounds 0.1 and 1, both
// 0.1 and 1 are accepted and 1.2 is refused.
bool dlgTriangulate::AcceptTolerance() {
  if (!Validate()) return false;
  TransferDataFromWindow();
  wxString refusal;
  if (tolerance_ > maxTolerance_)
    refusal = wxGetTranslation("Tolerance must be less than ") + maxTolerance_.ToString(4, true);
  else if (tolerance_ < minTolerance_)
    refusal =
        wxGetTranslation("Tolerance must be greater than ") + minTolerance_.ToString(4, true);
  // An empty refusal means that neither bound was crossed.
  if (refusal.empty()) return true;
  wxMessageBox(refusal, wxGetTranslation("Error"), wxOK | wxCENTRE, nullptr);
  toleranceText_->SetFocus();
  return false;
}

void dlgTriangulate::OnPreview(wxCommandEvent&) {
  if (!AcceptTolerance()) return;
  Show(false);
  SetReturnCode(ID_TRIANGULATE_PREVIEW);
}

void dlgTriangulate::OnSave(wxCommandEvent&) {
  if (!AcceptTolerance()) return;
  Show(false);
  SetReturnCode(wxID_OK);
}

void dlgTriangulate::OnCancel(wxCommandEvent&) {
  Show(false);
  SetReturnCode(wxID_CANCEL);
}
