#pragma once
// Asks for a new height range of the model: the current bottom, top and height
// in a "Before" column, and three fields for the new top, height and bottom
// that keep one another consistent while the user types (a new height is
// spread about the middle of the range). The values are plain numbers in the
// caller's unit; nothing is checked.

#include <wx/dialog.h>
#include <wx/string.h>

#include "tv/dimension.h"

class wxStaticText;
class wxTextCtrl;

class dlgScaleHeight : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgScaleHeight);
  wxDECLARE_EVENT_TABLE();

public:
  dlgScaleHeight() = default;
  dlgScaleHeight(wxWindow* parent, wxWindowID id, const wxString& caption,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxDEFAULT_DIALOG_STYLE);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);

  // Shows the current range (both set) and proposes newMinZ..newMaxZ; on
  // wxID_OK the two receive the typed bottom and top (a field without a
  // leading number leaves its value as passed in). Returns the modal result.
  int Execute(Dimension minZ, Dimension maxZ, double& newMinZ, double& newMaxZ);
  // Execute's steps before and after the modal run.
  void Prepare(const Dimension& minZ, const Dimension& maxZ, double newMinZ, double newMaxZ);
  void ReadResult(double& newMinZ, double& newMaxZ) const;

  const wxString& GetMinZText() const { return minZText_; }
  void SetMinZText(const wxString& text) { minZText_ = text; }
  const wxString& GetMaxZText() const { return maxZText_; }
  void SetMaxZText(const wxString& text) { maxZText_ = text; }
  const wxString& GetSizeText() const { return sizeText_; }
  void SetSizeText(const wxString& text) { sizeText_ = text; }

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnMaxZUpdated(wxCommandEvent& event);
  void OnSizeUpdated(wxCommandEvent& event);
  void OnMinZUpdated(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

  wxStaticText* maxZBefore_ = nullptr;
  wxTextCtrl* maxZCtrl_ = nullptr;
  wxStaticText* sizeBefore_ = nullptr;
  wxTextCtrl* sizeCtrl_ = nullptr;
  wxStaticText* minZBefore_ = nullptr;
  wxTextCtrl* minZCtrl_ = nullptr;

private:
  void CreateControls();
  // Max Z or Min Z changed: Size follows.
  void UpdateSize();

  wxString minZText_;
  wxString maxZText_;
  wxString sizeText_;
  bool updating_ = false;
};
