#pragma once
// dlgButtonDialog: a message above a row of buttons added at run time. A
// click ends a modal dialog with the button's id, or, shown without a modal
// loop, stores the id as the return code and hides the dialog.

#include <wx/dialog.h>

class wxBoxSizer;
class wxStaticText;

class dlgButtonDialog : public wxDialog {
public:
  dlgButtonDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

  void SetMessage(const wxString& title, const wxString& message);
  // The new button's window id (a fresh one).
  int AddButton(const wxString& label);
  // Adds or removes the close box.
  void ShowCloseBox(bool show);

private:
  void OnButton(wxCommandEvent& event);

  wxStaticText* message_ = nullptr;
  wxBoxSizer* buttons_ = nullptr;
};
