/*
 * Shows a message over a row of buttons that callers add after construction. Create builds the
 * sizers and the label, and each new message or button resizes the window to fit. Every button
 * gets its own id, and a click on it reaches OnButton, which reports that id as the result. An
 * optional action is attached to the button itself and is queued, so it runs after OnButton.
 */
#include "dialogs/dlgButtonDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(dlgButtonDialog, wxDialog);

dlgButtonDialog::dlgButtonDialog() {
  Create(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, 10052, _("Generic Dialog"),
         wxDefaultPosition, wxSize(400, 300),
         wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
}

dlgButtonDialog::dlgButtonDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                 const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgButtonDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos, const wxSize& size, long style) {
  // CreateControls assigns these again; clearing them first leaves no pointer from before this
  // call in use while the window is being built.
  mainSizer_ = nullptr;
  message_ = nullptr;
  buttons_ = nullptr;
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  Fit();
  mainSizer_->SetSizeHints(this);
  CentreOnParent(wxBOTH);
  return true;
}

void dlgButtonDialog::CreateControls() {
  mainSizer_ = new wxBoxSizer(wxVERTICAL);
  SetSizer(mainSizer_);
  message_ = new wxStaticText(this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize,
                              0, "staticText");
  mainSizer_->Add(message_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));
  buttons_ = new wxBoxSizer(wxHORIZONTAL);
  mainSizer_->Add(buttons_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
}

void dlgButtonDialog::FitToContents() {
  // SetSizeHints updates the smallest size the user may choose; setting the client size as well
  // makes the window shrink again after a shorter message.
  mainSizer_->SetSizeHints(this);
  SetClientSize(mainSizer_->GetMinSize());
}

void dlgButtonDialog::SetMessage(const wxString& title, const wxString& message) {
  SetTitle(title);
  SetMessage(message);
}

void dlgButtonDialog::SetMessage(const wxString& message) {
  message_->SetLabel(message);
  message_->Enable(!message.empty());
  FitToContents();
}

int dlgButtonDialog::AddButton(const wxString& label) {
  const int id = wxWindow::NewControlId();
  auto* button = new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
  buttons_->Add(button, 0, wxALL, 5);
  Bind(wxEVT_BUTTON, &dlgButtonDialog::OnButton, this, id);
  FitToContents();
  return id;
}

int dlgButtonDialog::AddButton(const wxString& label, std::function<void()> action) {
  const int id = AddButton(label);
  // An empty function gets no handler, since calling it later would throw.
  if (action)
    FindWindow(id)->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent& event) {
      // The button's own handler runs before the dialog's. Queuing the action and skipping the
      // event lets OnButton end or hide the dialog first; without Skip the click would never reach
      // it and the dialog would stay open.
      CallAfter(action);
      event.Skip();
    });
  return id;
}

void dlgButtonDialog::ShowCloseBox(bool show) {
  const long style = GetWindowStyleFlag();
  SetWindowStyleFlag(show ? (style | wxCLOSE_BOX) : (style & ~wxCLOSE_BOX));
}

void dlgButtonDialog::OnButton(wxCommandEvent& event) {
  // EndModal may be called only while a modal loop is running, so a modeless dialog records the id
  // itself and hides.
  if (IsModal()) {
    EndModal(event.GetId());
  } else {
    SetReturnCode(event.GetId());
    Show(false);
  }
}
