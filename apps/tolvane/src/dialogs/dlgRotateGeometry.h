#pragma once
// Asks how to turn the model: one of five pictures of the side to machine
// (ends the dialog at once with fixed angles) or typed angles about X, Y and Z
// in degrees. The opener reads the public members after wxID_OK.

#include <wx/dialog.h>

class wxBitmapButton;

class dlgRotateGeometry : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgRotateGeometry);
  wxDECLARE_EVENT_TABLE();

public:
  dlgRotateGeometry() { Init(); }
  dlgRotateGeometry(wxWindow* parent, wxWindowID id, const wxString& caption,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                                 wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                           wxTAB_TRAVERSAL);

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnBottom(wxCommandEvent& event);
  void OnFront(wxCommandEvent& event);
  void OnBack(wxCommandEvent& event);
  void OnLeft(wxCommandEvent& event);
  void OnRight(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);

  wxBitmapButton* bottomButton_;
  wxBitmapButton* frontButton_;
  wxBitmapButton* backButton_;
  wxBitmapButton* leftButton_;
  wxBitmapButton* rightButton_;
  // No control changes it; kept for callers that turn about the origin.
  bool aboutCenter_;
  double angleX_;
  double angleY_;
  double angleZ_;

private:
  void Init();
  void CreateControls();
  // A picture ends the dialog with these angles, whatever was typed.
  void Pick(double x, double y, double z);
};
