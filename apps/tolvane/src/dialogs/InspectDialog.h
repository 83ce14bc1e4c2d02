#pragma once
// The modeless inspection dialog ("INSPECT_TOOLPATH"): the toolpaths of one
// setup with their machining times, what the toolpaths leave uncut or cut
// otherwise than asked (each operation's warnings with its name and the
// places from program zero, in the user's length unit; shown only when there
// are any), the setup choice, simulation, G-code save and Done. Every action
// goes to the inspection command; closing the frame counts as Done.

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

class CCMDInspectToolpath;
class CMachineOp;
class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class InspectDialog : public wxDialog {
public:
  InspectDialog(wxWindow* parent, CCMDInspectToolpath* command);
  ~InspectDialog() override;

  const std::string& GetMissingControl() const { return missing_; }
  void ShowMachiningTime();
  // Fills the warning box from the shown operations; hides it when there are none.
  void ShowWarnings();

  void OnSave();
  void OnDone();
  void OnSimulate();
  void OnShowGeometry();
  void OnShowRapids();
  void OnSetupChoice();
  void OnToolpathCheck(int row);

  wxCheckListBox* listCtrl = nullptr;
  wxStaticText* warningsLabel = nullptr;
  wxTextCtrl* warningsCtrl = nullptr;
  wxChoice* setupCtrl = nullptr;
  wxButton* simulateCtrl = nullptr;
  wxCheckBox* showGeometryCtrl = nullptr;
  wxCheckBox* showRapidsCtrl = nullptr;
  std::vector<std::shared_ptr<CMachineOp>> shownOperations;

private:
  static constexpr int kWarningsWidth = 440;

  bool CreateControls(wxWindow* parent);
  // The warning box's size that shows the text whole.
  wxSize WarningsBoxSize(const wxString& text) const;
  template <typename T>
  T* Find(const char* name);

  CCMDInspectToolpath* command_;
  std::string missing_;
  bool finished_ = false;
};
