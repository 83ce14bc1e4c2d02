#pragma once
// The pencil finishing operation's parameters, from the layout
// "PENCIL_FINISH_DIALOG". Rates are kept in millimetres per minute and shown
// in the display unit.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class PencilDialog : public wxDialog {
public:
  PencilDialog();

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  bool Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void OnToolButton();

  std::shared_ptr<CTool> tool;
  double feedrate = 0;    // mm/min
  double plungerate = 0;  // mm/min
  int rpm = 0;
  bool cutoutOnly = false;
  bool displayMM = true;

  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;
  wxCheckBox* cutoutCtrl = nullptr;
  wxStaticText* toolTextCtrl = nullptr;

private:
  bool CreateControls();
  template <typename T>
  T* Find(const char* name);

  std::string missing_;
};
