#include "dialogs/dlgButtonDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

dlgButtonDialog::dlgButtonDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  message_ = new wxStaticText(this, wxID_STATIC, wxEmptyString);
  top->Add(message_, 1, wxEXPAND | wxALL, 10);
  buttons_ = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(top);
  top->SetSizeHints(this);
  CentreOnParent();
}

void dlgButtonDialog::SetMessage(const wxString& title, const wxString& message) {
  SetTitle(title);
  message_->SetLabel(message);
  message_->Enable(!message.empty());
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
}

int dlgButtonDialog::AddButton(const wxString& label) {
  const int id = wxWindow::NewControlId();
  auto* button = new wxButton(this, id, label);
  button->Bind(wxEVT_BUTTON, &dlgButtonDialog::OnButton, this);
  buttons_->Add(button, 0, wxALL, 5);
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
  return id;
}

void dlgButtonDialog::ShowCloseBox(bool show) {
  long style = GetWindowStyleFlag();
  style = show ? (style | wxCLOSE_BOX) : (style & ~wxCLOSE_BOX);
  SetWindowStyleFlag(style);
}

void dlgButtonDialog::OnButton(wxCommandEvent& event) {
  if (IsModal()) {
    EndModal(event.GetId());
  } else {
    SetReturnCode(event.GetId());
    Hide();
  }
}
