#pragma once
// Asks for a rotation: an axis from a list the caller fills and an angle in
// degrees. The dialog holds no rotation logic and checks nothing; the caller
// reads the two inputs after wxID_OK.

#include <wx/dialog.h>

class wxChoice;

class dlgRotateObjects : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgRotateObjects);
  wxDECLARE_EVENT_TABLE();

public:
  dlgRotateObjects() { Init(); }
  dlgRotateObjects(wxWindow* parent, wxWindowID id, const wxString& caption,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxDEFAULT_DIALOG_STYLE);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnOkClick(wxCommandEvent& event);
  void OnCancelClick(wxCommandEvent& event);

  // Window id of the angle field.
  static constexpr int kAngleId = 10002;

  wxChoice* axisChoice_ = nullptr;

private:
  void Init();
  void CreateControls();
};
