#pragma once
// "Scale": three plain scale factors (1 = unchanged), one per axis, with a
// "Uniform" box that keeps them equal. OK ends the dialog with 1 once every
// field holds a number; no range is enforced here.

#include <wx/dialog.h>

class wxSizer;

class CdlgScale : public wxDialog {
  wxDECLARE_EVENT_TABLE();

public:
  explicit CdlgScale(wxWindow* parent);
  ~CdlgScale() override;

  // Builds the controls as children of parent; see the constructor.
  wxSizer* createScaleControls(wxWindow* parent, bool callFit, bool setSizer);

  void OnOK(wxCommandEvent& event);
  void OnUniform(wxCommandEvent& event);
  void OnTextX(wxCommandEvent& event);
  void OnTextY(wxCommandEvent& event);
  void OnTextZ(wxCommandEvent& event);

  double scaleX_ = 1.0;
  double scaleY_ = 1.0;
  double scaleZ_ = 1.0;
  bool uniform_ = true;

private:
  // Copies the source field's text into the targets while Uniform is ticked.
  void CopyText(int source, int firstTarget, int secondTarget);

  // Text copying between fields runs only while this is true.
  bool syncEnabled_ = false;
};
