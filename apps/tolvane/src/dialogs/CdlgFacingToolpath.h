#pragma once
// The facing operation's parameters. The dialog edits its own copy of the
// record (lengths in millimetres, shown in millimetres or inches by displayMM),
// checks every field on OK and leaves the record for the caller to take back.

#include <wx/dialog.h>

#include "camlib/OpFace.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

class CdlgFacingToolpath : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(CdlgFacingToolpath);

public:
  CdlgFacingToolpath() { Init(); }
  CdlgFacingToolpath(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                     long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);

  // Fills the controls and shows the dialog modally; true when it ended with OK.
  bool Execute();
  void FillControls();
  // Controls into params; with validate, also checks them (false at the first
  // failure, which is reported and focused).
  bool ReadControls(bool validate);
  void OnSelectTool(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  bool displayMM = true;
  FaceParams params;

  wxStaticText* toolLabel = nullptr;
  wxButton* selectToolButton = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungeRateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* stepoverCtrl = nullptr;
  wxTextCtrl* stepDownCtrl = nullptr;
  wxTextCtrl* distanceCtrl = nullptr;
  wxTextCtrl* maxDepthCtrl = nullptr;
  wxStaticText* distanceLabel = nullptr;
  wxStaticText* unitsLabel = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

private:
  void Init();
  void CreateControls();
  void BindEvents();
};
