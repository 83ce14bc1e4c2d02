#pragma once
// Yes/no questions. tvYesNo asks a plain question; CdlgYesNoDontAsk adds a
// "Don't ask again" box whose answer the ask functions keep in the preferences
// under "dontask_" + key (-1 ask, 1 yes, 0 no). Closing a question without a
// button counts as No and stores nothing.

#include <wx/dialog.h>

class wxBoxSizer;
class wxCheckBox;
class wxStaticText;

class tvYesNo : public wxDialog {
public:
  tvYesNo();
  tvYesNo(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
          const wxSize& size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU);

  // Refused: the question needs its caption and message (throws tv::Exception).
  int ShowModal() override;
  // wxID_YES or wxID_NO.
  int ShowModal(const wxString& caption, const wxString& message);

  wxStaticText* message_ = nullptr;

private:
  void OnYes(wxCommandEvent& event);
  void OnNo(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxDECLARE_DYNAMIC_CLASS(tvYesNo);
  wxDECLARE_EVENT_TABLE();
};

class CdlgYesNoDontAsk : public wxDialog {
public:
  enum { ID_DONT_ASK = 30026 };

  CdlgYesNoDontAsk();
  CdlgYesNoDontAsk(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU);

  wxBoxSizer* sizer_ = nullptr;
  wxStaticText* message_ = nullptr;
  wxCheckBox* dontAsk_ = nullptr;

private:
  void OnYes(wxCommandEvent& event);
  void OnNo(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxDECLARE_DYNAMIC_CLASS(CdlgYesNoDontAsk);
  wxDECLARE_EVENT_TABLE();
};

// Each returns wxID_YES or wxID_NO; see the table of stored answers that decide.
int askYesNo(const wxString& caption, const wxString& message, const char* key);
int askYesNoRememberYes(const wxString& caption, const wxString& message, const char* key);
int askYesNoRememberNo(const wxString& caption, const wxString& message, const char* key);
// Forgets every remembered answer.
void resetDontAskAnswers();
