#pragma once
// CdlgRetractHeight: one length, "Retract Height Above Program Zero", edited
// with its unit; after OK height_ is back in the unit it was passed in.
// CdlgYesNo: Yes and No buttons; the answer is left in yes_.

#include <wx/dialog.h>

#include "tv/dimension.h"

class wxSizer;

wxSizer* createRetractHeightControls(wxWindow* parent, bool callFit, bool setSizer);
wxSizer* createYesNoControls(wxWindow* parent, bool callFit, bool setSizer);

class CdlgRetractHeight : public wxDialog {
public:
  CdlgRetractHeight(wxWindow* parent, Dimension height);
  ~CdlgRetractHeight() override;

  Dimension height_;
  int units_ = 0;

  // OK's work: the field's check, then the height in the caller's unit.
  bool Accept();
  void OnOK(wxCommandEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class CdlgYesNo : public wxDialog {
public:
  explicit CdlgYesNo(wxWindow* parent);
  ~CdlgYesNo() override;

  bool yes_ = false;

  void OnYes(wxCommandEvent& event);
  void OnNo(wxCommandEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};
