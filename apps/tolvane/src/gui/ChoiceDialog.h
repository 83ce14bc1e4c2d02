#pragma once
// The program's dialogs that ask for one choice out of a list.

#include <wx/choicdlg.h>

// A single-choice dialog whose list shows a scroll bar only when its rows need
// one. The toolkit's own keeps the list's vertical scroll bar always; a list of
// a few rows is then shorter than that bar's least height, and the toolkit lays
// the bar out at a negative size (and says so on the terminal).
class ChoiceDialog : public wxSingleChoiceDialog {
 public:
  ChoiceDialog(wxWindow* parent, const wxString& message, const wxString& caption, const wxArrayString& choices,
               long style = wxCHOICEDLG_STYLE);

 protected:
  wxListBoxBase* CreateList(int n, const wxString* choices, long styleLbox) override;
};

// Asks for one of the choices, the row `initial` chosen at first: the index
// chosen, or -1 when the dialog is cancelled.
int chooseOne(const wxString& message, const wxString& caption, const wxArrayString& choices, int initial = 0,
              wxWindow* parent = nullptr);
