#pragma once
// The parallel finishing operation's parameters, from the layout
// "PARALLEL_FINISH_DIALOG". The working copy keeps lengths in millimetres
// whatever the display unit; the fields show millimetres or inches by
// displayMM.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class ParallelDialog : public wxDialog {
public:
  ParallelDialog();

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  bool Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void OnToolButton();
  void OnEnableAngle(bool enabled);

  std::shared_ptr<CTool> tool;
  double stepover = 50;   // percent of the tool diameter
  double feedrate = 0;    // mm/min
  double plungerate = 0;  // mm/min
  double maxAngle = 0;    // degrees
  int rpm = 0;
  bool alongX = true;  // direction code 0 (passes along X); false is code 1
  bool dontMachineTop = false;
  bool limitAngle = false;
  bool displayMM = true;

  wxTextCtrl* stepoverCtrl = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* angleCtrl = nullptr;
  wxChoice* directionCtrl = nullptr;
  wxCheckBox* dontMachineTopCtrl = nullptr;
  wxCheckBox* enableAngleCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  bool CreateControls();
  template <typename T>
  T* Find(const char* name);

  std::string missing_;
};
