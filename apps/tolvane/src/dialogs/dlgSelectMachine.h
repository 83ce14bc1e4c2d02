#pragma once
// dlgSelectMachine: the list of machine definitions. The caller sets the row
// texts (built-in machines start with "*") and the row to select, calls
// Execute and acts on its result: wxID_OK (Select or a double-click),
// wxID_CANCEL (window closed), wxID_ADD, wxID_EDIT or wxID_DELETE (confirmed).
// selection_ then holds the selected row. Edit and Delete are disabled on
// rows that start with "*". The dialog changes nothing itself.

#include <wx/arrstr.h>
#include <wx/dialog.h>

class wxButton;
class wxListBox;

class dlgSelectMachine : public wxDialog {
public:
  dlgSelectMachine();
  dlgSelectMachine(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style);
  ~dlgSelectMachine() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();
  int Execute();
  // Enables Edit and Delete unless the selected row is a built-in one.
  void UpdateButtons();
  void OnDelete(wxCommandEvent& event);

  bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
  wxIcon GetIconResource(const wxString&) { return wxNullIcon; }

  wxListBox* listBox_;
  wxButton* addButton_;
  wxButton* editButton_;
  wxButton* deleteButton_;
  wxButton* selectButton_;
  wxArrayString machineNames_;
  int selection_;

private:
  void Init();
  wxDECLARE_DYNAMIC_CLASS(dlgSelectMachine);
  wxDECLARE_EVENT_TABLE();
};
