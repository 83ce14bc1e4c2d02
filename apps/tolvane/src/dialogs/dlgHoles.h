#pragma once
// dlgHoles: the list of holes found in the model, one row per hole. The user
// enables and disables holes (double-click, or the context menu: one hole,
// all holes, all holes of one diameter); nothing else of a hole changes.
//
// Shown without a modal loop: ShowModal fills the list, shows the window and
// returns at once. The opener waits in its own loop, redraws its markers when
// `changed_` is set (and clears it) and reads the return code once the dialog
// is hidden: wxID_OK only after OK.

#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "camlib/HoleDetection.h"

class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxStaticText;

class dlgHoles : public wxDialog {
public:
  dlgHoles();
  dlgHoles(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
           const wxSize& size, long style);
  ~dlgHoles() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();

  // Fills the list, clears the selection and shows the dialog; returns 1 at once.
  int ShowModal() override;

  void UpdateStatus();
  long CountEnabled() const;
  // index -1: every row.
  void EnableHoles(int index);
  void DisableHoles(int index);
  void EnableDiameter(double diameter);
  void DisableDiameter(double diameter);
  void ClearSelection();

  wxListCtrl* GetList() const { return listCtrl_; }
  wxStaticText* GetStatus() const { return statusLabel_; }
  int GetSelectedRow() const { return selectedRow_; }

  std::vector<CHole> holes_;
  double diameterTolerance_ = 0;
  double topZ_ = 0;
  double bottomZ_ = 0;
  bool changed_ = false;
  bool isMM_ = true;

private:
  void Init();
  void FillList();
  void SetRow(int row, bool enabled);
  void OnListItemSelected(wxListEvent& event);
  void OnListItemActivated(wxListEvent& event);
  void OnListItemRightClick(wxListEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnDisable(wxCommandEvent& event);
  void OnEnable(wxCommandEvent& event);
  void OnDisableAll(wxCommandEvent& event);
  void OnEnableAll(wxCommandEvent& event);
  void OnEnableDiameter(wxCommandEvent& event);
  void OnDisableDiameter(wxCommandEvent& event);

  std::shared_ptr<wxMenu> popupMenu_;
  int selectedRow_ = -1;
  double clickedDiameter_ = 0;
  wxListCtrl* listCtrl_ = nullptr;
  wxStaticText* statusLabel_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS(dlgHoles);
  wxDECLARE_EVENT_TABLE();
};
