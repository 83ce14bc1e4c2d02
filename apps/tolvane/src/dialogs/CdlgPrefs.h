#pragma once
// "Preferences": feature edges of new models, thick display lines, the full
// program-zero marker and the length units, plus a button that forgets every
// remembered "Don't ask again" answer. OK stores the settings and ends the
// dialog with 1; Cancel stores nothing (a reset already done stays done).

#include <wx/dialog.h>

class wxSizer;

class CdlgPrefs : public wxDialog {
  wxDECLARE_EVENT_TABLE();

public:
  explicit CdlgPrefs(wxWindow* parent);
  ~CdlgPrefs() override;

  void OnOK(wxCommandEvent& event);
  void OnResetDontAsk(wxCommandEvent& event);

  bool displayMM_ = false;
  bool showFullProgramZero_ = true;
  bool showGeometryEdges_ = true;
  bool thickLines_ = true;
};

// Builds the dialog's controls as children of parent and returns the top
// sizer; with setSizer it is installed on parent, and with callFit as well
// parent takes its fitted size.
wxSizer* createPrefsControls(wxWindow* parent, bool callFit, bool setSizer);
