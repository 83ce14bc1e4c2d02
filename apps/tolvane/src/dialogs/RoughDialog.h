#pragma once
// The roughing operation's parameters, from the layout "ROUGH_DIALOG". The
// working copy keeps lengths in millimetres whatever the display unit; the
// fields show millimetres or inches by displayMM.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
struct FeedsAndSpeedsResult;
class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class RoughDialog : public wxDialog {
public:
  RoughDialog();

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  bool Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void UpdateRampControl();
  void OnToolButton();

  std::shared_ptr<CTool> tool;
  double stepover = 50;     // percent of the tool diameter
  double stepdown = 0;      // mm
  double feedrate = 0;      // mm/min
  double plungerate = 0;    // mm/min
  double stockToLeave = 0;  // mm
  double rampAngle = 3;     // degrees
  int rpm = 0;
  bool contourParallel = false;
  bool conformal = false;
  bool climb = false;
  bool rampEntry = false;
  bool displayMM = true;

  wxTextCtrl* stepoverCtrl = nullptr;
  wxTextCtrl* stepdownCtrl = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* stockToLeaveCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxTextCtrl* rampAngleCtrl = nullptr;
  wxChoice* contourParallelCtrl = nullptr;
  wxChoice* conformalCtrl = nullptr;
  wxChoice* climbCtrl = nullptr;
  wxChoice* plungeTypeCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  bool CreateControls();
  template <typename T>
  T* Find(const char* name);

  std::string missing_;
};

// Stepover in mm as a percent of the tool diameter, limited to 1..100; 50
// without a tool.
double stepoverPercent(const std::shared_ptr<CTool>& tool, double stepoverMM);

// The tool button of the operation dialogs that take the general automatic
// feeds: offers the tool picker; when a tool is chosen, tool takes it, label
// shows it and feeds gets the feeds for the current machine and material.
// False when none was chosen.
bool pickToolWithFeeds(std::shared_ptr<CTool>& tool, wxStaticText* label, FeedsAndSpeedsResult& feeds);
