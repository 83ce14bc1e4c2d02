#pragma once
// CdlgRetractHeight2: the job's retract height above the stock, one
// unit-aware length that must be above zero. OK and Cancel are the toolkit's
// buttons; the field's validator checks and transfers the value.

#include <wx/dialog.h>

#include "tv/dimension.h"

enum { ID_RETRACT_HEIGHT_FIELD = 10074 };

class CdlgRetractHeight2 : public wxDialog {
public:
  CdlgRetractHeight2();
  CdlgRetractHeight2(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  // The modal result; after wxID_OK GetHeight holds the entered height.
  int Execute(Dimension height);
  Dimension GetHeight() const { return height_; }

private:
  Dimension height_;
  wxDECLARE_DYNAMIC_CLASS(CdlgRetractHeight2);
};
