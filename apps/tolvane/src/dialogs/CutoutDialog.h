/*
 * Declares a modal form whose public members are both its input and its result: set them, call
 * RunModal, and read them back when it returns true.
 */
#pragma once
// The 2-D cutout's parameters, from the layout "CUTOUT_DIALOG"; lengths kept
// in millimetres, shown in the display unit.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class CutoutDialog : public wxDialog {
public:
  CutoutDialog();

  const std::string& GetMissingControl() const { return missing_; }

  // Returns false for a cancel and also, without showing anything, when a control is missing;
  // GetMissingControl tells the two apart.
  bool RunModal();
  bool ReadControls(bool validate);
  void FillControls();

  void OnPlungeType();
  void OnSelectTool();
  void OnOK();
  void OnCancel();

  std::shared_ptr<CTool> tool;
  double stepdown = 0;    // mm
  double feedrate = 0;    // mm/min
  double plungerate = 0;  // mm/min
  int rpm = 0;
  // ReadControls(true) accepts 0.5 to 90.
  double rampAngle = 3;
  bool rampEntry = true;
  bool climb = false;
  bool displayMM = true;

  wxTextCtrl* stepdownCtrl = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* angleCtrl = nullptr;
  wxChoice* plungeTypeCtrl = nullptr;
  wxChoice* millCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  template <typename T>
  T* Find(const char* name);
  std::string missing_;
};
