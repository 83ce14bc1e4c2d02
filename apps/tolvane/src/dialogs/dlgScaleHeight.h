#pragma once
// dlgScaleHeight: a new height range for the model. The "Before" column shows
// the current top, height and bottom with their unit; the "After" fields take
// a new top, height or bottom as plain numbers in the caller's unit and keep
// one another consistent while the user types (a new height is spread evenly
// about the middle of the range). Nothing is checked.

#include <wx/dialog.h>

#include "tv/dimension.h"

class wxStaticText;
class wxTextCtrl;

class dlgScaleHeight : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgScaleHeight);
  wxDECLARE_EVENT_TABLE();

public:
  enum { ID_MAX_Z = 10082, ID_SIZE = 10083, ID_MIN_Z = 10084 };

  dlgScaleHeight();
  // size is in device-independent pixels.
  dlgScaleHeight(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                 const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // Shows minZ..maxZ and proposes newMinZ..newMaxZ; after OK the two hold the
  // new range (a field without a leading number leaves its value as passed).
  int Execute(Dimension minZ, Dimension maxZ, double& newMinZ, double& newMaxZ);

  const wxString& GetMinZText() const { return minZText_; }
  void SetMinZText(const wxString& text) { minZText_ = text; }
  const wxString& GetMaxZText() const { return maxZText_; }
  void SetMaxZText(const wxString& text) { maxZText_ = text; }
  const wxString& GetSizeText() const { return sizeText_; }
  void SetSizeText(const wxString& text) { sizeText_ = text; }

  wxStaticText* GetMaxZBefore() const { return maxZBefore_; }
  wxStaticText* GetSizeBefore() const { return sizeBefore_; }
  wxStaticText* GetMinZBefore() const { return minZBefore_; }
  wxTextCtrl* GetMaxZCtrl() const { return maxZCtrl_; }
  wxTextCtrl* GetSizeCtrl() const { return sizeCtrl_; }
  wxTextCtrl* GetMinZCtrl() const { return minZCtrl_; }

  void OnMaxZUpdated(wxCommandEvent& event);
  void OnSizeUpdated(wxCommandEvent& event);
  void OnMinZUpdated(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

private:
  void CreateControls();
  void UpdateSize();

  wxStaticText* maxZBefore_ = nullptr;
  wxTextCtrl* maxZCtrl_ = nullptr;
  wxStaticText* sizeBefore_ = nullptr;
  wxTextCtrl* sizeCtrl_ = nullptr;
  wxStaticText* minZBefore_ = nullptr;
  wxTextCtrl* minZCtrl_ = nullptr;
  wxString minZText_, maxZText_, sizeText_;
  bool updating_ = false;
};
