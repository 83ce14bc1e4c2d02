#pragma once
// The waterline finishing operation's parameters, from the layout
// "WATERLINE_FINISH_DIALOG". The working copy keeps lengths in millimetres
// whatever the display unit; the fields show millimetres or inches by
// displayMM. A waterline pass has no stepover: its step down sets it.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class WaterlineDialog : public wxDialog {
public:
  WaterlineDialog();

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  bool Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void OnToolButton();

  std::shared_ptr<CTool> tool;
  double stepdown = 0;    // mm
  double feedrate = 0;    // mm/min
  double plungerate = 0;  // mm/min
  double angle = 45;      // minimum angle, degrees
  int rpm = 0;
  bool fullRetracts = false;
  bool displayMM = true;

  wxTextCtrl* stepdownCtrl = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* angleCtrl = nullptr;
  wxCheckBox* fullRetractsCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  bool CreateControls();
  template <typename T>
  T* Find(const char* name);

  std::string missing_;
};
