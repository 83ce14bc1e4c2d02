/*
 * Builds the contour list window from its layout and turns each control event into one call on the
 * picker. Events run from the handlers bound in the constructor through the On methods. The row
 * handlers need both picker and list, so they stay idle after Detach or a failed set-up.
 */
#include "view/SelectDialog.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/log.h>

#include <string>

#include "dialogs/FieldHelpers.h"
#include "view/PolylinePicker.h"

SelectDialog::SelectDialog(wxWindow* parent, PolylinePicker* picker) : picker_(picker) {
  std::string missing;
  if (!loadDialogLayout(this, parent, "SELECT_CONTOURS", missing)) {
    wxFAIL_MSG(wxString::FromUTF8("SELECT_CONTOURS: " + missing));
    // Gives the object a real window even without a layout; list_ stays null.
    Create(parent, wxID_ANY, "SELECT_CONTOURS");
    return;
  }
  list_ = findLayoutControl<wxCheckListBox>(this, "idList", missing);
  auto* flip = findLayoutControl<wxButton>(this, "idFlip", missing);
  auto* remove = findLayoutControl<wxButton>(this, "idDelete", missing);
  auto* ok = findLayoutControl<wxButton>(this, "wxID_OK", missing);
  auto* cancel = findLayoutControl<wxButton>(this, "wxID_CANCEL", missing);
  // One test covers all five lookups before Bind uses the pointers.
  if (!missing.empty()) {
    wxFAIL_MSG(wxString::FromUTF8("SELECT_CONTOURS lacks " + missing));
    list_ = nullptr;
    return;
  }
  list_->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { OnCheck(e.GetInt()); });
  flip->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFlip(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEnd(1); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEnd(0); });
  // The close box is Cancel.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnEnd(0); });
}

void SelectDialog::OnCheck(int row) {
  if (picker_ && list_ && row >= 0 && row < static_cast<int>(list_->GetCount()))
    picker_->SetFlip(row, list_->IsChecked(static_cast<unsigned>(row)));
}

// With no row selected, GetSelection yields wxNOT_FOUND (-1), and the picker receives that value.
void SelectDialog::OnFlip() {
  if (picker_ && list_) picker_->ToggleFlip(list_->GetSelection());
}

void SelectDialog::OnDelete() {
  if (picker_ && list_) picker_->Deselect(list_->GetSelection());
}

// result is 1 for OK, 0 for Cancel or the close box. No member may be touched after Finish.
void SelectDialog::OnEnd(int result) {
  Hide();
  // The picker (and this dialog with it) may be gone after Finish.
  if (PolylinePicker* picker = picker_) picker->Finish(result);
}
