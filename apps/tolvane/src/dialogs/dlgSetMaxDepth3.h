#pragma once
// Asks for the job's maximum cutting depth below the stock top, in the display
// unit, with two picture buttons that fill in half or all of the stock height.

#include <wx/dialog.h>

#include "tv/Box.h"

class wxBitmapButton;
class wxBoxSizer;
class wxStaticBitmap;
class wxStaticText;

class dlgSetMaxDepth3 : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgSetMaxDepth3);
  wxDECLARE_EVENT_TABLE();

public:
  dlgSetMaxDepth3() { Init(); }
  dlgSetMaxDepth3(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);

  // units: 1 millimetres, 0 inches; the stock box and depth in millimetres.
  int Execute(int units, Box3 stock, double depthMM);
  double GetDepthMM() const;

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnUseMiddle(wxCommandEvent& event);
  void OnUseBottom(wxCommandEvent& event);

  // Execute's preparation without showing the dialog.
  void Prepare(int units, Box3 stock, double depthMM);

private:
  void Init();
  void CreateControls();

  wxBoxSizer* topSizer_ = nullptr;
  wxStaticBitmap* picture_ = nullptr;
  wxStaticText* unitsLabel_ = nullptr;
  wxBitmapButton* middleButton_ = nullptr;
  wxBitmapButton* bottomButton_ = nullptr;
  double depth_ = 0;
  int units_ = 1;
  Box3 stock_;
};

