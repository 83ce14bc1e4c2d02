/*
 * Shows yes/no questions and, for those with a key, remembers the answer. The three askYesNo
 * functions differ only in the Remember mode they pass to ask, which first looks for a stored
 * answer that the mode accepts and returns it without opening a window. Otherwise it runs a
 * CdlgYesNoDontAsk on the stack and writes the answer back if the box is ticked and the mode
 * allows it. tvYesNo has no part in this: its callers pass caption and message to ShowModal and
 * nothing is stored.
 */
#include "dialogs/dlgYesNoDontAsk.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "AppFolders.h"
#include "dialogs/EndDialog.h"
#include "Preferences.h"
#include "tv/Exception.h"

wxIMPLEMENT_DYNAMIC_CLASS(tvYesNo, wxDialog);

wxBEGIN_EVENT_TABLE(tvYesNo, wxDialog)
  EVT_BUTTON(wxID_YES, tvYesNo::OnYes)
  EVT_BUTTON(wxID_NO, tvYesNo::OnNo)
  EVT_CLOSE(tvYesNo::OnClose)
wxEND_EVENT_TABLE()

tvYesNo::tvYesNo() = default;

tvYesNo::tvYesNo(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                 long style) {
  Create(parent, id, caption, pos, size, style);
}

// Must have run before ShowModal(caption, message), which writes to message_; the default
// constructor leaves that pointer null.
bool tvYesNo::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style) {
  message_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  message_ = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize, 0);
  message_->Wrap(200);
  top->Add(message_, 0, wxEXPAND | wxALL, 15);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_YES, _("&Yes")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_NO, _("&No")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

int tvYesNo::ShowModal() { throw tv::Exception("Cannot call tvYesNo::ShowModal(void)"); }

int tvYesNo::ShowModal(const wxString& caption, const wxString& message) {
  message_->SetLabel(message);
  SetTitle(caption);
  // The wxDialog:: prefix avoids the override above, which throws. The wxID_CANCEL that OnClose
  // passes on comes out as No, like any other code but wxID_YES.
  return wxDialog::ShowModal() == wxID_YES ? wxID_YES : wxID_NO;
}

void tvYesNo::OnYes(wxCommandEvent&) { endDialog(this, wxID_YES); }
void tvYesNo::OnNo(wxCommandEvent&) { endDialog(this, wxID_NO); }
void tvYesNo::OnClose(wxCloseEvent&) { endDialog(this, wxID_CANCEL); }

wxIMPLEMENT_DYNAMIC_CLASS(CdlgYesNoDontAsk, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgYesNoDontAsk, wxDialog)
  EVT_BUTTON(wxID_YES, CdlgYesNoDontAsk::OnYes)
  EVT_BUTTON(wxID_NO, CdlgYesNoDontAsk::OnNo)
  EVT_CLOSE(CdlgYesNoDontAsk::OnClose)
wxEND_EVENT_TABLE()

CdlgYesNoDontAsk::CdlgYesNoDontAsk() = default;

CdlgYesNoDontAsk::CdlgYesNoDontAsk(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style) {
  // The size is in device-independent pixels; Create converts it once more.
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgYesNoDontAsk::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                              const wxSize& size, long style) {
  sizer_ = nullptr;
  message_ = nullptr;
  dontAsk_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style, "dialog");
  sizer_ = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer_);
  message_ = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
  message_->Wrap(300);
  sizer_->Add(message_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));
  dontAsk_ = new wxCheckBox(this, ID_DONT_ASK, _("Don't ask again"), wxDefaultPosition, wxDefaultSize, wxCHK_2STATE);
  dontAsk_->SetValue(false);
  sizer_->Add(dontAsk_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  sizer_->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
  buttons->Add(new wxButton(this, wxID_YES, _("&Yes")), 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
  buttons->Add(new wxButton(this, wxID_NO, _("&No")), 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
  // Sizes the window to the placeholder text for now; ask fits it again once the real message is
  // in.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgYesNoDontAsk::OnYes(wxCommandEvent&) { endDialog(this, wxID_YES); }
void CdlgYesNoDontAsk::OnNo(wxCommandEvent&) { endDialog(this, wxID_NO); }
// Kept apart from wxID_NO so that ask can tell a close from a clicked No, which may be stored.
void CdlgYesNoDontAsk::OnClose(wxCloseEvent&) { endDialog(this, wxID_CANCEL); }

namespace {

// Which answers may be stored and later reused without asking: either one, only Yes or only No.
enum class Remember { Both, Yes, No };

// key is appended to a std::string, so it must not be null. Questions that share a key share one
// stored answer.
int ask(const wxString& caption, const wxString& message, const char* key, Remember remember) {
  const std::string fullKey = std::string(getDontAskPrefix()) + key;
  CPreferences* prefs = getPreferences();
  // The default of -1 stands for no answer yet; stored starts at -1 too, so a read that leaves it
  // alone also leads to the question.
  prefs->SetDefaultLong(fullKey, -1);
  int32_t stored = -1;
  prefs->GetLong(fullKey, stored);

  switch (remember) {
    case Remember::Both:
      if (stored >= 0) return stored != 0 ? wxID_YES : wxID_NO;
      break;
    case Remember::Yes:
      // A stored 0 does not count here, so the question is shown again; Remember::No treats a
      // stored 1 the same way.
      if (stored > 0) return wxID_YES;
      break;
    case Remember::No:
      if (stored == 0) return wxID_NO;
      break;
  }

  // No close box: the question ends through its buttons.
  CdlgYesNoDontAsk dialog(getMainWindow(), 10025, _("YesNoDontAsk"), wxDefaultPosition, wxSize(400, 300),
                          wxCAPTION | wxSYSTEM_MENU);
  dialog.SetTitle(caption);
  dialog.message_->SetLabel(message);
  // Wrap breaks the label's current text into lines, so it has to follow SetLabel, and the client
  // size can be measured only after both.
  dialog.message_->Wrap(450);
  dialog.SetClientSize(dialog.sizer_->GetMinSize());
  dialog.sizer_->Layout();
  const int result = dialog.ShowModal();
  // A window-manager close is no answer: No, and nothing remembered.
  if (result != wxID_YES && result != wxID_NO) return wxID_NO;
  const bool yes = result == wxID_YES;
  // In mode Yes, a ticked box with No clicked stores nothing and the question returns next time;
  // with Yes clicked, 1 is stored.
  const bool stores = remember == Remember::Both || (remember == Remember::Yes && yes) ||
                      (remember == Remember::No && !yes);
  if (stores && dialog.dontAsk_->GetValue()) prefs->SetLong(fullKey, yes ? 1 : 0);
  return result;
}

}  // namespace

int askYesNo(const wxString& caption, const wxString& message, const char* key) {
  return ask(caption, message, key, Remember::Both);
}
int askYesNoRememberYes(const wxString& caption, const wxString& message, const char* key) {
  return ask(caption, message, key, Remember::Yes);
}
int askYesNoRememberNo(const wxString& caption, const wxString& message, const char* key) {
  return ask(caption, message, key, Remember::No);
}

void resetDontAskAnswers() { getPreferences()->ClearDontAskAnswers(); }
