#pragma once
// dlgArrange: the modeless tool window of the arrange command. It holds no
// geometry and no selection; it hands its actions to a target (the command)
// and enables its two action groups only while objects are selected. It never
// ends itself: "Done" and the close box ask the target, which destroys it.
//
// The alignment choice and the offset are remembered for the run of the
// program (not saved), written only by "Align".

#include <wx/dialog.h>

class wxChoice;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// What the arrange dialog asks of its owner.
class dlgArrangeTarget {
public:
  virtual ~dlgArrangeTarget() = default;
  // Turns the selection upside down (180 degrees about X).
  virtual void Flip() = 0;
  // offset in millimetres: the selection's underside to the stock bottom plus
  // offset, or its top to the stock top minus offset.
  virtual void AlignZ(bool toStockBottom, double offset) = 0;
  // Keeps the changes and ends the arranging.
  virtual void Done() = 0;
  // Turns the selection about the X, Y or Z axis (0, 1, 2) by degrees.
  virtual void RotateAbout(int axis, double degrees) = 0;
};

class dlgArrange : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgArrange);
  wxDECLARE_EVENT_TABLE();

public:
  dlgArrange() = default;
  dlgArrange(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  void SetTarget(dlgArrangeTarget* target) { target_ = target; }
  // Both action groups on when selectedCount > 0, off otherwise.
  void EnableActions(int selectedCount);

  wxChoice* GetAlignChoice() const { return alignChoice_; }
  wxTextCtrl* GetOffsetField() const { return offsetCtrl_; }
  wxStaticText* GetUnitsLabel() const { return unitsLabel_; }
  wxStaticBox* GetTransformBox() const { return transformBox_; }
  wxStaticBox* GetAlignBox() const { return alignBox_; }

  // The remembered alignment index (0 "Stock Bottom", 1 "Stock Top") and
  // offset in millimetres.
  static int RememberedAlignment();
  static double RememberedOffset();
  static void ForgetRemembered();

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

  void OnCloseWindow(wxCloseEvent& event);
  void OnFlipClick(wxCommandEvent& event);
  void OnAlignClick(wxCommandEvent& event);
  void OnDoneClick(wxCommandEvent& event);

private:
  void CreateControls();

  wxStaticBox* transformBox_ = nullptr;
  wxStaticBox* alignBox_ = nullptr;
  wxChoice* alignChoice_ = nullptr;
  wxTextCtrl* offsetCtrl_ = nullptr;
  wxStaticText* unitsLabel_ = nullptr;
  dlgArrangeTarget* target_ = nullptr;
};
