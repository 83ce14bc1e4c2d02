#pragma once
// CdlgAddSupports: the small stay-on-top window shown while the supports
// command picks in the 3-D view. It only shows the instructions and "Done";
// the command learns that the user has finished from the window being hidden
// ("Done" and the close box both hide it).

#include <wx/dialog.h>

class CdlgAddSupports : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(CdlgAddSupports);
  wxDECLARE_EVENT_TABLE();

public:
  CdlgAddSupports() = default;
  CdlgAddSupports(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                  const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnDoneClick(wxCommandEvent& event);

private:
  void CreateControls();
};
