/*
 * Free functions lay out the controls and two small dialogs wrap them. The height dialog hands its
 * field a validator that works straight on the public height_ member, so OK only has to run the
 * check and the transfer, and then restore the unit. The question dialog has no fields to check
 * and reports through a flag instead of a return code. In both, the caller reads a public member
 * once the dialog has gone.
 */
#include "dialogs/dlgRetractHeight.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/DimensionValidator.h"
#include "dialogs/EndDialog.h"

namespace {
enum { ID_RETRACT_HEIGHT = 20013, ID_YES = 20014, ID_NO = 20015 };

// With setSizer false the sizer is returned unattached and callFit has no effect, because fitting
// needs a sizer that already belongs to the window.
wxSizer* finish(wxWindow* parent, wxSizer* top, bool callFit, bool setSizer) {
  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}
}  // namespace

wxSizer* createRetractHeightControls(wxWindow* parent, bool callFit, bool setSizer) {
  auto* top = new wxFlexGridSizer(2, 3, 3);
  const int b = parent->FromDIP(5);
  top->Add(new wxStaticText(parent, wxID_ANY, _("Retract Height Above Program Zero"), wxDefaultPosition,
                            wxDefaultSize, 0),
           0, wxALIGN_CENTER | wxALL, b);
  top->Add(new wxTextCtrl(parent, ID_RETRACT_HEIGHT, wxEmptyString, wxDefaultPosition,
                          wxSize(parent->FromDIP(80), -1), 0),
           0, wxALIGN_CENTER | wxALL, b);
  top->Add(new wxButton(parent, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0), 0, wxALIGN_CENTER | wxALL, b);
  top->Add(new wxButton(parent, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0), 0,
           wxALIGN_CENTER | wxALL, b);
  return finish(parent, top, callFit, setSizer);
}

wxSizer* createYesNoControls(wxWindow* parent, bool callFit, bool setSizer) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxButton(parent, ID_YES, _("Yes")), 0, wxALIGN_CENTER | wxALL, parent->FromDIP(10));
  top->Add(new wxButton(parent, ID_NO, _("No")), 0, wxALIGN_CENTER | wxALL, parent->FromDIP(5));
  return finish(parent, top, callFit, setSizer);
}

wxBEGIN_EVENT_TABLE(CdlgRetractHeight, wxDialog)
  EVT_BUTTON(wxID_OK, CdlgRetractHeight::OnOK)
wxEND_EVENT_TABLE()

CdlgRetractHeight::CdlgRetractHeight(wxWindow* parent, Dimension height)
    : wxDialog(parent, wxID_ANY, _("Set Retract Height"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      height_(height),
      units_(height.GetUnits()) {
  createRetractHeightControls(this, true, true);
  Centre(wxBOTH);
  // This has to follow the creation of the controls, since FindWindow looks the field up by its id
  // among the existing children.
  FindWindow(ID_RETRACT_HEIGHT)->SetValidator(CDimensionValidator(&height_));
}

CdlgRetractHeight::~CdlgRetractHeight() = default;

bool CdlgRetractHeight::Accept() {
  if (!Validate() || !TransferDataFromWindow()) return false;
  // units_ was taken from the height before any editing, so it still names the caller's unit here.
  height_.ConvertUnits(units_ == 1);
  return true;
}

void CdlgRetractHeight::OnOK(wxCommandEvent&) {
  if (Accept()) endDialog(this, wxID_OK);
}

wxBEGIN_EVENT_TABLE(CdlgYesNo, wxDialog)
  EVT_BUTTON(ID_YES, CdlgYesNo::OnYes)
  EVT_BUTTON(ID_NO, CdlgYesNo::OnNo)
wxEND_EVENT_TABLE()

CdlgYesNo::CdlgYesNo(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "YesNo", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
  createYesNoControls(this, true, true);
  Centre(wxBOTH);
  yes_ = false;
}

CdlgYesNo::~CdlgYesNo() = default;

// Hide passes no answer along, so Yes and No differ only in yes_, which is set first.
void CdlgYesNo::OnYes(wxCommandEvent&) {
  yes_ = true;
  Hide();
}

void CdlgYesNo::OnNo(wxCommandEvent&) {
  yes_ = false;
  Hide();
}
