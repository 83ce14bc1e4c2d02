#pragma once
// CdlgSmoothBitmap: the smoothness level of the relief smoothing, one integer
// on a slider from 1 to 100 with its value shown beside it. The caller sets
// the level before showing the dialog and reads it after wxID_OK; what the
// level means (and its final clamping) is the smoothing operation's business.

#include <wx/dialog.h>

class wxSlider;
class wxStaticText;
class wxUpdateUIEvent;

enum {
  ID_SMOOTH_BITMAP_DIALOG = 10041,
  ID_SMOOTH_LEVEL_SLIDER = 10000,
};

class CdlgSmoothBitmap : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(CdlgSmoothBitmap);
  wxDECLARE_EVENT_TABLE();

public:
  CdlgSmoothBitmap();
  // size is in device-independent pixels.
  CdlgSmoothBitmap(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  void SetLevel(int level) { level_ = level; }
  int GetLevel() const { return level_; }

  // Shows the dialog modally starting at the level; on wxID_OK the level
  // becomes the slider's position. Returns the modal result.
  int Execute();

  void OnUpdateValueLabel(wxUpdateUIEvent& event);

  wxSlider* slider_ = nullptr;
  wxStaticText* valueLabel_ = nullptr;
  int level_ = 0;

private:
  void CreateControls();
};
