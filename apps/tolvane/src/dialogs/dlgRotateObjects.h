#pragma once
// dlgRotateObjects: asks for a rotation axis (from a list its caller fills)
// and an angle in degrees. It checks nothing and rotates nothing: the caller
// reads the two inputs after OK.

#include <wx/dialog.h>

class wxChoice;
class wxTextCtrl;

class dlgRotateObjects : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgRotateObjects);
  wxDECLARE_EVENT_TABLE();

public:
  enum { ID_AXIS_CHOICE = 10001, ID_ANGLE_TEXT = 10002 };

  dlgRotateObjects();
  // size is in plain pixels.
  dlgRotateObjects(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  wxChoice* GetAxisChoice() const { return axisChoice_; }
  wxTextCtrl* GetAngleText() const;

  void OnOkClick(wxCommandEvent& event);
  void OnCancelClick(wxCommandEvent& event);

private:
  void CreateControls();

  wxChoice* axisChoice_ = nullptr;
};
