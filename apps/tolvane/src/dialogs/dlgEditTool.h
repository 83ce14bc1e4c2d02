#pragma once
// CdlgEditTool: the tool editor built in code. Lengths are Dimension values
// bound to their fields, shown with their unit; "Use Inch" and "Use MM" convert
// all of them. Leaving the shaft, flute-length or taper field keeps a tapered
// cutter consistent with its shaft; OK checks the values against the current
// machine. The tool is written only when the dialog ends with OK.

#include <wx/dialog.h>

#include <memory>

#include "gui/TextModifiers.h"
#include "tv/dimension.h"

class CTool;
class wxButton;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class wxUpdateUIEvent;
class wxIdleEvent;

class CdlgEditTool : public wxDialog {
public:
  enum { kEndMill = 0, kBullMill = 1, kBallMill = 2 };

  CdlgEditTool();
  CdlgEditTool(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  void CreateControls();

  // Fills from the tool, runs modally and writes the tool back after OK.
  // clear zeroes the flute diameter, feed, plunge, stepover and depth per pass.
  bool Execute(const std::shared_ptr<CTool>& tool, bool clear);
  // The two halves of Execute around the modal run.
  void Load(const CTool& tool, bool clear);
  void Store(CTool& tool);

  wxBitmap GetBitmapResource(const wxString& name);
  static bool ShowToolTips() { return true; }

  // Kind switch, unit switch and the rules run when the focus leaves a field.
  void SetKind(int kind);
  int GetKind() const { return kind_; }
  void ConvertUnits(bool mm);
  void ApplyTaperRule();
  void ApplyFluteLengthRule();
  void ApplyShaftRule();
  // OK's checks; true when the dialog may end with OK.
  bool CheckOK();
  // Shows the "Paste Tool" button exactly while the clipboard holds an export.
  void UpdatePasteButton();
  void PasteFromClipboard();

  wxButton* GetPasteButton() const { return pasteButton_; }
  // The dialog's text marker, kept for the dialog's whole life; it goes
  // before the fields it may have marked.
  tvGUI::MarkUntilChar& GetTextMarker() { return textMarker_; }
  wxTextCtrl* GetField(int id) const;

  Dimension overallLength, shaftDiameter, fluteDiameter, fluteLength, cornerRadius;
  Dimension feedrate, plungerate, stepover, depthPerPass;
  double taperAngle = 0;
  wxString toolNumberText;
  unsigned int spindleSpeed = 0;
  long toolNumber = 0;

private:
  void ResetPointers();
  void ApplyPastedTool(const CTool& pasted);
  struct Taper;
  Taper MakeTaper();

  void OnUpdatePaste(wxIdleEvent& event);
  void OnBall(wxCommandEvent& event);
  void OnEndmill(wxCommandEvent& event);
  void OnBullmill(wxCommandEvent& event);
  void OnUseInch(wxCommandEvent& event);
  void OnUseMM(wxCommandEvent& event);
  void OnPaste(wxCommandEvent& event);
  void OnUpdateShaftDiameter(wxUpdateUIEvent& event);
  void OnUpdateFluteLength(wxUpdateUIEvent& event);
  void OnUpdateTaperAngle(wxUpdateUIEvent& event);
  void OnOK(wxCommandEvent& event);

  int kind_ = kEndMill;
  bool inShaft_ = false;
  bool inFluteLength_ = false;
  bool inTaper_ = false;
  bool checkingClipboard_ = false;
  long long lastClipboardCheck_ = 0;

  wxStaticBitmap* picture_ = nullptr;
  wxStaticText* kindLabel_ = nullptr;
  wxButton* pasteButton_ = nullptr;
  wxStaticText* cornerLabel_ = nullptr;
  tvGUI::MarkUntilChar textMarker_;

  wxDECLARE_DYNAMIC_CLASS(CdlgEditTool);
  wxDECLARE_EVENT_TABLE();
};
