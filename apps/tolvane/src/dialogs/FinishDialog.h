#pragma once
// The unified 3-D finishing operation's parameters, from the layout
// "FINISH_3D_DIALOG". The working copy keeps lengths in millimetres whatever
// the display unit; the fields show millimetres or inches by displayMM.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class FinishDialog : public wxDialog {
public:
  FinishDialog();

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  bool Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void OnToolButton();

  std::shared_ptr<CTool> tool;
  double stepover = 20;    // percent of the tool diameter
  double stepdown = 0;     // mm
  double feedrate = 0;     // mm/min
  double plungerate = 0;   // mm/min
  double angle = 45;       // threshold angle, degrees
  int rpm = 0;
  bool dontMachineTop = false;
  bool displayMM = true;

  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* stepoverCtrl = nullptr;
  wxTextCtrl* stepdownCtrl = nullptr;
  wxTextCtrl* angleCtrl = nullptr;
  wxCheckBox* dontMachineTopCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  bool CreateControls();
  template <typename T>
  T* Find(const char* name);

  std::string missing_;
};
