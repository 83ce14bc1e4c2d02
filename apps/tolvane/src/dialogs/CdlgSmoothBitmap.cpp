/*
 * Lets the user pick an integer level on a slider and shows the number beside it. level_ holds the
 * value between calls: a validator carries it to the slider when the dialog opens, and Execute
 * takes it back after OK. While the dialog is open, update-UI events keep the label in step with
 * the slider, so no slider event is handled. Create must run before Execute, which uses both
 * controls unchecked.
 */
#include "dialogs/CdlgSmoothBitmap.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/valgen.h>

wxIMPLEMENT_DYNAMIC_CLASS(CdlgSmoothBitmap, wxDialog);

// The caption and the value label share wxID_STATIC, so the handler runs for either one; it
// ignores the event and always writes to valueLabel_.
wxBEGIN_EVENT_TABLE(CdlgSmoothBitmap, wxDialog)
  EVT_UPDATE_UI(wxID_STATIC, CdlgSmoothBitmap::OnUpdateValueLabel)
wxEND_EVENT_TABLE()

CdlgSmoothBitmap::CdlgSmoothBitmap() = default;

CdlgSmoothBitmap::CdlgSmoothBitmap(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgSmoothBitmap::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style) {
  slider_ = nullptr;
  valueLabel_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Needs the slider that CreateControls has just made. The validator keeps the address of level_,
  // so a level set after Create still reaches the slider.
  slider_->SetValidator(wxGenericValidator(&level_));
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgSmoothBitmap::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  top->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("Smoothness Level")), 0,
           wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
  // The starting 50 lasts only until the dialog is initialised from level_; the range limits what
  // the user can choose to 1 to 100.
  slider_ = new wxSlider(this, ID_SMOOTH_LEVEL_SLIDER, 50, 1, 100, wxDefaultPosition,
                         FromDIP(wxSize(150, -1)), wxSL_HORIZONTAL);
  row->Add(slider_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
  // "000" reserves the width of three digits.
  valueLabel_ = new wxStaticText(this, wxID_STATIC, "000", wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE);
  row->Add(valueLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
  buttons->Add(new wxButton(this, wxID_OK, wxGetTranslation("&OK")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
  buttons->Add(new wxButton(this, wxID_CANCEL, wxGetTranslation("&Cancel")), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
}

int CdlgSmoothBitmap::Execute() {
  valueLabel_->SetLabel(wxString::Format("%d", level_));
  wxUpdateUIEvent update(wxID_STATIC);
  OnUpdateValueLabel(update);
  const int result = ShowModal();
  // Any result other than wxID_OK leaves level_ as it was before the call.
  if (result == wxID_OK) level_ = slider_->GetValue();
  return result;
}

// Reads the slider rather than level_, which does not follow the slider while it is dragged. Does
// nothing until both controls exist.
void CdlgSmoothBitmap::OnUpdateValueLabel(wxUpdateUIEvent&) {
  if (!slider_ || !valueLabel_) return;
  const wxString text = wxString::Format("%d", slider_->GetValue());
  // Only a changed text is set, so the label does not flicker at every idle refresh.
  if (valueLabel_->GetLabel() != text) valueLabel_->SetLabel(text);
}
