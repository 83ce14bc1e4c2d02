/*
 * Shows a modal list of machine names and reports which action ended it. Execute refills the list
 * box from machineNames_, restores selection_, runs the modal loop and reads the selected row back
 * into selection_. The handlers bound in Create end that loop through endDialog with a code for
 * the requested action. CreateControls has to run before the binding and before Execute, since
 * both use the control pointers.
 */
#include "dialogs/dlgSelectMachine.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "dialogs/EndDialog.h"

namespace {
enum {
  ID_MACHINE_LIST = 10001,
  ID_ADD_MACHINE = 10002,
  ID_EDIT_MACHINE = 10003,
  ID_DELETE_MACHINE = 10004,
  // Select shares Delete's id; the handlers are bound to the buttons themselves.
  ID_SELECT_MACHINE = 10004,
};
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgSelectMachine, wxDialog);

wxBEGIN_EVENT_TABLE(dlgSelectMachine, wxDialog)
wxEND_EVENT_TABLE()

dlgSelectMachine::dlgSelectMachine() { Init(); }

dlgSelectMachine::dlgSelectMachine(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

dlgSelectMachine::~dlgSelectMachine() = default;

// The control pointers and selection_ have no initialisers in the class, so both constructors call
// this first.
void dlgSelectMachine::Init() {
  listBox_ = nullptr;
  addButton_ = nullptr;
  editButton_ = nullptr;
  deleteButton_ = nullptr;
  selectButton_ = nullptr;
  machineNames_.clear();
  selection_ = 0;
}

bool dlgSelectMachine::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Fits the dialog to its controls and makes that its minimum size, so it has to follow
  // CreateControls; centring then uses the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);

  listBox_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  listBox_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { endDialog(this, wxID_OK); });
  editButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(this, wxID_EDIT); });
  addButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(this, wxID_ADD); });
  // Delete goes through OnDelete, which asks first; the other buttons end the dialog directly.
  deleteButton_->Bind(wxEVT_BUTTON, &dlgSelectMachine::OnDelete, this);
  selectButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(this, wxID_OK); });
  return true;
}

void dlgSelectMachine::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  listBox_ = new wxListBox(this, ID_MACHINE_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                           wxLB_SINGLE, wxDefaultValidator, "listBox");
  top->Add(listBox_, 0, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  addButton_ = new wxButton(this, ID_ADD_MACHINE, _("Add"));
  buttons->Add(addButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  editButton_ = new wxButton(this, ID_EDIT_MACHINE, _("Edit"));
  buttons->Add(editButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  deleteButton_ = new wxButton(this, ID_DELETE_MACHINE, _("Delete"));
  buttons->Add(deleteButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  selectButton_ = new wxButton(this, ID_SELECT_MACHINE, _("Select"));
  buttons->Add(selectButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

int dlgSelectMachine::Execute() {
  // Clearing first lets Execute run again on the same object without doubling the rows.
  listBox_->Clear();
  if (!machineNames_.empty()) listBox_->Append(machineNames_);
  // A selection_ outside the list is ignored: with three names, 0 to 2 select a row, while 3 or -1
  // select none.
  if (selection_ >= 0 && selection_ < static_cast<int>(listBox_->GetCount()))
    listBox_->SetSelection(selection_);
  UpdateButtons();
  // Once the dialog is up and the list holds its rows.
  CallAfter([this] { Fit(); });
  const int result = wxDialog::ShowModal();
  // Read back whatever the result, cancel included. It is wxNOT_FOUND (-1) when no row is
  // selected, so test it before using it as an index.
  selection_ = listBox_->GetSelection();
  return result;
}

void dlgSelectMachine::UpdateButtons() {
  const int row = listBox_->GetSelection();
  // Guards the index below, as the list box reports -1 without a selection.
  if (row < 0 || row >= static_cast<int>(machineNames_.size())) return;
  const bool builtIn = machineNames_[row].StartsWith("*");
  editButton_->Enable(!builtIn);
  deleteButton_->Enable(!builtIn);
}

void dlgSelectMachine::OnDelete(wxCommandEvent&) {
  wxMessageDialog confirm(this, _("Are you sure you want to delete this machine?"), _("Confirm"),
                          wxYES_NO);
  // Any answer but Yes leaves the modal loop running with the list unchanged.
  if (confirm.ShowModal() == wxID_YES) endDialog(this, wxID_DELETE);
}
