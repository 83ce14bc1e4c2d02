/*
 * Builds a single-choice dialog with a changed scroll-bar style and wraps it in chooseOne, which
 * turns the modal result into a row index or -1.
 */
#include "gui/ChoiceDialog.h"

#include <wx/listbox.h>

ChoiceDialog::ChoiceDialog(wxWindow* parent, const wxString& message, const wxString& caption,
                           const wxArrayString& choices, long style) {
  // Made here, not in the base's constructor, so that the list is made by
  // CreateList below.
  Create(parent, message, caption, choices, nullptr, style);
}

wxListBoxBase* ChoiceDialog::CreateList(int n, const wxString* choices, long styleLbox) {
  return wxSingleChoiceDialog::CreateList(n, choices, (styleLbox & ~wxLB_ALWAYS_SB) | wxLB_NEEDED_SB);
}

int chooseOne(const wxString& message, const wxString& caption, const wxArrayString& choices, int initial,
              wxWindow* parent) {
  ChoiceDialog dialog(parent, message, caption, choices);
  // An initial outside the rows, such as -1 or 3 in a list of three, is skipped and the dialog
  // keeps its own starting selection.
  if (initial >= 0 && initial < static_cast<int>(choices.size())) dialog.SetSelection(initial);
  return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}
