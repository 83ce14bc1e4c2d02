#pragma once
// The contour and pocket operations' parameters, from the layout
// "CONTOUR_TOOLPATH_DIALOG". The working copy keeps lengths in millimetres
// whatever the display unit. Execute shows the dialog modally and returns how
// it ended: wxID_OK, wxID_CANCEL, or wxID_MORE when the user asked to pick
// polylines (the entries are then kept unchecked in the working copy).

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxStaticText;
class wxTextCtrl;

class ContourDialog : public wxDialog {
public:
  explicit ContourDialog(wxWindow* parent);

  // Empty when the layout loaded with every control; otherwise the name of
  // what is missing.
  const std::string& GetMissingControl() const { return missing_; }

  int Execute();
  void WriteValues();
  bool ReadValues(bool validate);
  void OnToolButton();
  void OnSelectPolylines();

  std::shared_ptr<CTool> tool;
  double stepover = 50;   // percent of the tool diameter
  double stepdown = 0;    // mm; NaN: not set (one pass at full depth), shown empty
  double feedrate = 0;    // mm/min
  double plungerate = 0;  // mm/min
  int rpm = 0;
  int polylineCount = 0;
  bool pocket = false;
  bool displayMM = true;

  wxTextCtrl* stepoverCtrl = nullptr;
  wxTextCtrl* stepdownCtrl = nullptr;
  wxTextCtrl* feedrateCtrl = nullptr;
  wxTextCtrl* plungerateCtrl = nullptr;
  wxTextCtrl* rpmCtrl = nullptr;

private:
  bool CreateControls(wxWindow* parent);

  wxStaticText* stepoverLabel_ = nullptr;
  wxStaticText* polylineLabel_ = nullptr;
  wxStaticText* toolText_ = nullptr;
  std::string missing_;
};
