#pragma once
// CdlgSupportDimensions: the modal dialog for the size of the holding supports
// and their vertical position (the Z of a support's middle): the top, middle
// or bottom of the geometry, or a typed length ("Other"). Lengths keep the
// units the caller gives; the kind of position is remembered in the
// preference "SupportAlignment" (0 top, 1 middle, 2 bottom, 3 other);
// "SupportPositionChosen" records that the user has given a position, so
// that a typed 0 is told from the 0 a fresh settings file offers.

#include <wx/dialog.h>

#include "tv/dimension.h"

class wxRadioButton;
class wxTextCtrl;
class wxUpdateUIEvent;

class CdlgSupportDimensions : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(CdlgSupportDimensions);
  wxDECLARE_EVENT_TABLE();

public:
  CdlgSupportDimensions() = default;
  CdlgSupportDimensions(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                        const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // Shows the dialog modally. On wxID_OK the three lengths take the new
  // values and the kind of position is stored; on wxID_CANCEL nothing changes.
  int Execute(Dimension& width, Dimension& height, Dimension& position, Dimension geometryTop,
              Dimension geometryBottom);
  // Execute's preparation without the modal loop.
  void Prepare(const Dimension& width, const Dimension& height, const Dimension& position,
               Dimension geometryTop, Dimension geometryBottom);
  // The position for a kind of position, from the lengths as they stand.
  Dimension ComputePosition(int kind) const;

  int GetAlignment() const { return alignment_; }
  // After Execute: the position was given by the user, computed or typed
  // (now or in an earlier run), not merely the 0 a fresh settings file offers.
  bool IsPositionChosen() const { return positionChosen_; }
  wxRadioButton* GetRadio(int kind) const;
  wxTextCtrl* GetPositionField() const { return positionCtrl_; }

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnTextSkip(wxCommandEvent& event);
  void OnTopOfGeometry(wxCommandEvent& event);
  void OnMiddleOfGeometry(wxCommandEvent& event);
  void OnBottomOfGeometry(wxCommandEvent& event);
  void OnOther(wxCommandEvent& event);
  void OnUpdatePosition(wxUpdateUIEvent& event);

private:
  void CreateControls();
  void ShowComputedPosition(int kind);

  wxRadioButton* topRadio_ = nullptr;
  wxRadioButton* middleRadio_ = nullptr;
  wxRadioButton* bottomRadio_ = nullptr;
  wxRadioButton* otherRadio_ = nullptr;
  wxTextCtrl* positionCtrl_ = nullptr;
  Dimension height_;
  Dimension width_;
  Dimension position_;
  Dimension geometryTop_;
  Dimension geometryBottom_;
  int alignment_ = 1;
  bool positionChosen_ = false;
};
