#pragma once
// The stock edge preparation's parameters. The dialog edits its own copy of
// the record (lengths in millimetres, shown in millimetres or inches by isMM_),
// checks every field on OK and leaves the record for the caller to take back.

#include <wx/dialog.h>

#include "camlib/OpStockEdgePrep.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

class CdlgStockPrepToolpath : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(CdlgStockPrepToolpath);
  wxDECLARE_EVENT_TABLE();

public:
  CdlgStockPrepToolpath() { Init(); }
  CdlgStockPrepToolpath(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                        long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

  // Fills the controls and shows the dialog modally; true when it ended with OK.
  bool Execute();
  void FillControls();
  // Controls into params_; with validate, also checks them (false at the first
  // failure, which is reported and focused).
  bool ReadControls(bool validate);
  void OnSelectTool(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  wxStaticText* toolLabel_ = nullptr;
  wxButton* selectToolButton_ = nullptr;
  wxTextCtrl* feedrateCtrl_ = nullptr;
  wxTextCtrl* plungeRateCtrl_ = nullptr;
  wxTextCtrl* rpmCtrl_ = nullptr;
  wxTextCtrl* stepoverCtrl_ = nullptr;
  wxTextCtrl* stepDownCtrl_ = nullptr;
  wxTextCtrl* distanceCtrl_ = nullptr;
  wxTextCtrl* maxDepthCtrl_ = nullptr;
  wxStaticText* unitsLabel_ = nullptr;
  wxButton* okButton_ = nullptr;
  wxButton* cancelButton_ = nullptr;
  bool isMM_ = true;
  StockEdgePrepParams params_;

private:
  void Init();
  void CreateControls();
  // The static entries only pass their events on.
  void OnIdle(wxIdleEvent& event) { event.Skip(); }
  void OnSelectToolPassOn(wxCommandEvent& event) { event.Skip(); }
  void OnOKPassOn(wxCommandEvent& event) { event.Skip(); }
};
