/*
 * Lays out an axis list and an angle field and leaves their contents to the caller. Create builds
 * the controls, after which the caller fills the list, shows the dialog and reads both controls
 * directly, so the dialog object must still exist at that point. OK and Cancel have handlers of
 * their own, but these only hand the click on to wxDialog.
 */
#include "dialogs/dlgRotateObjects.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(dlgRotateObjects, wxDialog);

wxBEGIN_EVENT_TABLE(dlgRotateObjects, wxDialog)
  EVT_BUTTON(wxID_OK, dlgRotateObjects::OnOkClick)
  EVT_BUTTON(wxID_CANCEL, dlgRotateObjects::OnCancelClick)
wxEND_EVENT_TABLE()

dlgRotateObjects::dlgRotateObjects() = default;

dlgRotateObjects::dlgRotateObjects(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, size, style);
}

bool dlgRotateObjects::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style) {
  axisChoice_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Fitting comes after the controls exist and before centring, which needs the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgRotateObjects::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Rotation Axis")), 0,
            wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // The list starts empty, so there is no axis to choose until the caller adds entries.
  axisChoice_ = new wxChoice(this, ID_AXIS_CHOICE);
  grid->Add(axisChoice_, 0, wxEXPAND | wxALL, 5);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Angle (degrees)")), 0,
            wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(new wxTextCtrl(this, ID_ANGLE_TEXT, wxEmptyString), 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// The field is looked up by id on each call and not stored, so before Create has run the result is
// null.
wxTextCtrl* dlgRotateObjects::GetAngleText() const {
  return dynamic_cast<wxTextCtrl*>(FindWindow(ID_ANGLE_TEXT));
}

// Both pass on to the toolkit's own handling of OK and Cancel.
void dlgRotateObjects::OnOkClick(wxCommandEvent& event) { event.Skip(); }
// Without Skip the table entry would use up the click, and the dialog would stay open.
void dlgRotateObjects::OnCancelClick(wxCommandEvent& event) { event.Skip(); }
