/*
 * Lets the user pick one name from a list and echoes the pick below it. SetPostList fills the
 * list; a click or SetSelection leads to OnListBoxSelected, which copies the row's text to the
 * label and lays the dialog out again. OK and Cancel carry the standard ids, so wxDialog itself
 * ends the modal loop. The caller then reads the row with GetSelection.
 */
#include "dialogs/dlgSelectPostProcessor.h"

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
constexpr int ID_POST_LIST = 10207;
}

wxIMPLEMENT_DYNAMIC_CLASS(dlgSelectPostProcessor, wxDialog);

wxBEGIN_EVENT_TABLE(dlgSelectPostProcessor, wxDialog)
  EVT_LISTBOX(ID_POST_LIST, dlgSelectPostProcessor::OnListBoxSelected)
wxEND_EVENT_TABLE()

dlgSelectPostProcessor::dlgSelectPostProcessor(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& pos, const wxSize& size, long style) {
  Init();
  // This window does not exist yet, so the parent's DPI scales the size; without a parent the size
  // is used as given.
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

void dlgSelectPostProcessor::Init() {
  listBox_ = nullptr;
  selectionBox_ = nullptr;
  selectionText_ = nullptr;
}

bool dlgSelectPostProcessor::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                    const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style);
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgSelectPostProcessor::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* intro = new wxStaticText(this, wxID_STATIC,
                                 _("Select the Post Processor that best represents your machine"));
  intro->Wrap(FromDIP(200));
  top->Add(intro, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));
  listBox_ = new wxListBox(this, ID_POST_LIST, wxDefaultPosition, FromDIP(wxSize(250, 200)), 0, nullptr,
                           wxLB_SINGLE);
  top->Add(listBox_, 0, wxEXPAND | wxALL, FromDIP(5));
  selectionBox_ = new wxStaticBox(this, wxID_ANY, _("Current Selection"));
  auto* group = new wxStaticBoxSizer(selectionBox_, wxVERTICAL);
  top->Add(group, 0, wxEXPAND | wxALL, FromDIP(5));
  // The placeholder stays until a row is first selected. wxST_NO_AUTORESIZE stops the label from
  // resizing itself to each new text, which leaves its width to the sizer.
  selectionText_ = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  group->Add(selectionText_, 0, wxEXPAND | wxALL, FromDIP(5));
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
  buttons->Realize();
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
}

void dlgSelectPostProcessor::SetPostList(const std::vector<std::wstring>& names) {
  postNames_ = names;
  // Clearing drops the selection too, but the label keeps its last text until the next click or
  // SetSelection.
  listBox_->Clear();
  for (const auto& name : names) listBox_->Append(wxString(name));
}

// Index in the order given to SetPostList, or wxNOT_FOUND (-1) when nothing is selected.
int dlgSelectPostProcessor::GetSelection() const { return listBox_->GetSelection(); }

void dlgSelectPostProcessor::SetSelection(int row) {
  listBox_->SetSelection(row);
  // wxListBox sends no event for a selection made in code, so the handler is called directly. It
  // ignores its argument, so an empty event will do.
  wxCommandEvent none;
  OnListBoxSelected(none);
}

wxString dlgSelectPostProcessor::GetSelectionText() const { return selectionText_->GetLabel(); }

void dlgSelectPostProcessor::OnListBoxSelected(wxCommandEvent&) {
  // With no row selected the string is empty and the label goes blank.
  selectionText_->SetLabel(listBox_->GetStringSelection());
  if (selectionBox_->GetContainingSizer()) selectionBox_->GetContainingSizer()->Layout();
  Layout();
}

wxBitmap dlgSelectPostProcessor::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgSelectPostProcessor::GetIconResource(const wxString&) { return wxNullIcon; }
