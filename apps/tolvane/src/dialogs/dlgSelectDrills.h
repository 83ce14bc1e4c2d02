#pragma once
// dlgSelectDrills: the drill of each hole group before the drilling
// operations are made. The list on the left holds one row per group (its
// diameter, or "Spot Drill"); the fields on the right show the selected
// group's drill. The dialog edits the caller's groups in place: a row's
// values are checked and stored when another row is selected and on OK.
// A value that fails its check is never stored; the dialog stays open.
//
// Lengths are held in millimetres and shown in the display unit; the tool
// number and spindle speed are read as 64-bit numbers and range-tested
// before they are narrowed to the group's 32-bit fields.

#include <wx/dialog.h>

#include <cstdint>
#include <vector>

#include "camlib/HoleDetection.h"

class wxCheckBox;
class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

class dlgSelectDrills : public wxDialog {
public:
  dlgSelectDrills();
  dlgSelectDrills(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                  const wxSize& size, long style);
  ~dlgSelectDrills() override = default;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();

  // wxID_CANCEL at once, showing nothing, without groups; otherwise fills the
  // list, loads row 0 and runs the modal loop.
  int ShowModal() override;

  // Checks and stores the row held so far, then loads `row`. False (nothing
  // loaded, the held row selected again) when a check fails.
  bool SelectRow(int row);
  // Reads every field of the held row; false with the error shown when a
  // field fails its check.
  bool ReadAndCheck();
  // What OK does: true when the held row passed and was stored.
  bool Confirm();

  wxListCtrl* GetList() const { return listCtrl_; }
  wxTextCtrl* GetDiameterCtrl() const { return diameterCtrl_; }
  wxTextCtrl* GetToolNumberCtrl() const { return toolNumberCtrl_; }
  wxChoice* GetTipAngleChoice() const { return tipAngleChoice_; }
  wxTextCtrl* GetDepthCtrl() const { return depthCtrl_; }
  wxStaticText* GetDepthLabel() const { return depthLabel_; }
  wxTextCtrl* GetPlungeRateCtrl() const { return plungeRateCtrl_; }
  wxTextCtrl* GetRpmCtrl() const { return rpmCtrl_; }
  wxCheckBox* GetEnabledCheck() const { return enabledCheck_; }
  wxStaticText* GetDiameterUnitsLabel() const { return diameterUnitsLabel_; }
  wxStaticText* GetDepthUnitsLabel() const { return depthUnitsLabel_; }
  wxStaticText* GetPlungeUnitsLabel() const { return plungeUnitsLabel_; }
  int GetSelectedRow() const { return selectedRow_; }

  bool isMM_ = true;
  std::vector<CDrillGroup>* groups_ = nullptr;

private:
  void Init();
  void FillList();
  void WriteFields();
  void StoreGroup();
  void OnListItemSelected(wxListEvent& event);
  void OnTipAngle(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnIntegerChar(wxKeyEvent& event);

  wxListCtrl* listCtrl_ = nullptr;
  wxTextCtrl* diameterCtrl_ = nullptr;
  wxStaticText* diameterUnitsLabel_ = nullptr;
  wxTextCtrl* toolNumberCtrl_ = nullptr;
  wxChoice* tipAngleChoice_ = nullptr;
  wxStaticText* depthLabel_ = nullptr;
  wxTextCtrl* depthCtrl_ = nullptr;
  wxStaticText* depthUnitsLabel_ = nullptr;
  wxTextCtrl* plungeRateCtrl_ = nullptr;
  wxStaticText* plungeUnitsLabel_ = nullptr;
  wxTextCtrl* rpmCtrl_ = nullptr;
  wxCheckBox* enabledCheck_ = nullptr;
  double depth_ = 0;
  double diameter_ = 0;
  bool enabled_ = false;
  double plungeRate_ = 0;
  int64_t rpm_ = 0;
  double tipAngle_ = 0;
  int64_t toolNumber_ = 0;
  int selectedRow_ = -1;
  bool reselecting_ = false;

  wxDECLARE_DYNAMIC_CLASS(dlgSelectDrills);
  wxDECLARE_EVENT_TABLE();
};
