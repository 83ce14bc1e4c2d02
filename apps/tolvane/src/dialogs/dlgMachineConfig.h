#pragma once
// dlgMachineConfig: edits one machine definition - its name, spindle power,
// speed limits and rounding step, highest feed rate and the travel of the
// three axes. Lengths and the feed rate are shown in the display unit (isMM_)
// and kept in millimetres. The caller sets machine_ and isMM_, calls
// ShowModal and, after wxID_OK, reads machine_ back. OK checks every field and
// keeps the dialog open on the first value out of range.

#include <wx/dialog.h>

#include "camlib/MachineDefinition.h"

class wxStaticText;
class wxTextCtrl;

class dlgMachineConfig : public wxDialog {
public:
  dlgMachineConfig();
  dlgMachineConfig(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style);
  ~dlgMachineConfig() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();
  // Fills the fields from machine_ and isMM_, then runs the modal loop.
  int ShowModal() override;
  void OnOK(wxCommandEvent& event);

  bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
  wxIcon GetIconResource(const wxString&) { return wxNullIcon; }

  wxTextCtrl* nameCtrl_;
  wxTextCtrl* powerCtrl_;
  wxTextCtrl* minRpmCtrl_;
  wxTextCtrl* maxRpmCtrl_;
  wxTextCtrl* rpmRoundingCtrl_;
  wxTextCtrl* feedrateCtrl_;
  wxStaticText* feedUnitsLabel_;
  wxTextCtrl* xTravelCtrl_;
  wxStaticText* xUnitsLabel_;
  wxTextCtrl* yTravelCtrl_;
  wxStaticText* yUnitsLabel_;
  wxTextCtrl* zTravelCtrl_;
  wxStaticText* zUnitsLabel_;
  CMachineDefinition machine_;
  bool isMM_;

private:
  void Init();
  wxDECLARE_DYNAMIC_CLASS(dlgMachineConfig);
  wxDECLARE_EVENT_TABLE();
};
