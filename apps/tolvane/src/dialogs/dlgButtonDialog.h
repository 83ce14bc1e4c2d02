#pragma once
// dlgButtonDialog: a message above a row of buttons added at run time. A
// click ends a modal dialog with the button's id, or, shown without a modal
// loop, stores the id as the return code and hides the dialog (its owner
// destroys it). Button ids are fresh window ids, never wxID_OK or wxID_CANCEL.

#include <wx/dialog.h>

#include <functional>

class wxBoxSizer;
class wxStaticText;

class dlgButtonDialog : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgButtonDialog);

public:
  // Parent: the active top-level window; id 10052, "Generic Dialog".
  dlgButtonDialog();
  // size is in device-independent pixels.
  dlgButtonDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // Texts come translated. The dialog keeps its top-left corner as it resizes.
  void SetMessage(const wxString& title, const wxString& message);
  void SetMessage(const wxString& message);
  // The new button's id. With an action, the action is queued to run after
  // the click has ended or hidden the dialog.
  int AddButton(const wxString& label);
  int AddButton(const wxString& label, std::function<void()> action);
  // Sets or clears the close box.
  void ShowCloseBox(bool show);

  int ShowModal() override { return wxDialog::ShowModal(); }
  bool Show(bool show = true) override { return wxDialog::Show(show); }

private:
  void CreateControls();
  void FitToContents();
  void OnButton(wxCommandEvent& event);

  wxBoxSizer* mainSizer_ = nullptr;
  wxStaticText* message_ = nullptr;
  wxBoxSizer* buttons_ = nullptr;
};
