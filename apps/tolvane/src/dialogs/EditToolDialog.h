#pragma once
// EditToolDialog: edits one tool in place through the layout "ID_EDIT_TOOL_DIALOG"
// of the image folder. Lengths are held in millimetres and shown in the tool's
// own unit, which the "idUnits" choice switches; the tool is written only after
// OK passes its checks.

#include <wx/dialog.h>

#include <memory>
#include <string>

class CTool;
class wxCheckBox;
class wxChoice;
class wxStaticBitmap;
class wxTextCtrl;

class EditToolDialog : public wxDialog {
public:
  // Kinds of the "idToolType" choice.
  enum { kFlat = 0, kBall = 1, kTaperedFlat = 2, kTaperedBall = 3 };

  explicit EditToolDialog(wxWindow* parent);

  // The whole edit: false (tool untouched) for an empty pointer, Cancel, or a
  // layout that lacks a control (then reported).
  static bool EditTool(const std::shared_ptr<CTool>& tool, wxWindow* parent);

  // The name of the first control the layout lacks; empty when complete.
  const std::string& GetMissingControl() const { return missing_; }
  bool CreateControls(wxWindow* parent);

  void SetValuesFrom(const CTool& tool);
  void WriteValuesTo(CTool& tool) const;
  // Derives the kind and fills the controls (what Execute does before the
  // modal run).
  void Prepare();
  bool Execute();
  bool ReadValues(bool check);
  void ShowValues();
  bool CheckValues() { return ReadValues(true); }
  // resetRadius: a flat kind chosen by the user zeroes the corner radius.
  void SetToolKind(int kind, bool resetRadius = true);
  void EnableFeedControls(bool automatic);
  void SwitchUnits(bool metric);
  int GetToolKind() const { return kind_; }
  bool IsMetric() const { return metric_; }

private:
  template <typename T>
  T* Find(const char* name);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnUnits(wxCommandEvent& event);
  void OnToolType(wxCommandEvent& event);
  void OnAuto(wxCommandEvent& event);

  std::string missing_;
  bool loaded_ = false;

  wxTextCtrl* description_ = nullptr;
  wxTextCtrl* toolNumber_ = nullptr;
  wxTextCtrl* overallLength_ = nullptr;
  wxTextCtrl* shaftDiameter_ = nullptr;
  wxTextCtrl* fluteDiameter_ = nullptr;
  wxTextCtrl* fluteLength_ = nullptr;
  wxTextCtrl* cornerRadius_ = nullptr;
  wxTextCtrl* taperAngle_ = nullptr;
  wxChoice* numFlutes_ = nullptr;
  wxTextCtrl* feedrate_ = nullptr;
  wxTextCtrl* plungerate_ = nullptr;
  wxTextCtrl* rpm_ = nullptr;
  wxTextCtrl* stepover_ = nullptr;
  wxTextCtrl* stepdown_ = nullptr;
  wxCheckBox* autoFeeds_ = nullptr;
  wxChoice* toolType_ = nullptr;
  wxChoice* units_ = nullptr;
  wxStaticBitmap* image_ = nullptr;

  std::wstring description;
  int toolNumber = 1;
  double overallLength = 0;
  double shaftDiameter = 0;
  double diameter = 0;
  double fluteLength = 0;
  double cornerRadius = 0;
  double taperAngle = 0;
  int numFlutes = 2;
  double feedrate = 0;
  double plungerate = 0;
  int rpm = 0;
  double stepover = 0;
  double stepdown = 0;
  bool autoFeeds = true;
  int kind_ = kFlat;
  bool metric_ = false;
};
