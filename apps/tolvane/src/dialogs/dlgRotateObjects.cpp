#include "dialogs/dlgRotateObjects.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
enum { ID_AXIS = 10001 };
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgRotateObjects, wxDialog);

wxBEGIN_EVENT_TABLE(dlgRotateObjects, wxDialog)
  EVT_BUTTON(wxID_OK, dlgRotateObjects::OnOkClick)
  EVT_BUTTON(wxID_CANCEL, dlgRotateObjects::OnCancelClick)
wxEND_EVENT_TABLE()

dlgRotateObjects::dlgRotateObjects(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

void dlgRotateObjects::Init() { axisChoice_ = nullptr; }

bool dlgRotateObjects::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgRotateObjects::CreateControls() {
  const int b = 5;  // plain pixels
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  const int labelFlags = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
  const int inputFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL;
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Rotation Axis")), 0, labelFlags, b);
  axisChoice_ = new wxChoice(this, ID_AXIS, wxDefaultPosition, wxDefaultSize, wxArrayString(), 0);
  grid->Add(axisChoice_, 0, inputFlags, b);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Angle (degrees)")), 0, labelFlags, b);
  grid->Add(new wxTextCtrl(this, kAngleId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0), 0,
            inputFlags, b);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
}

wxBitmap dlgRotateObjects::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgRotateObjects::GetIconResource(const wxString&) { return wxNullIcon; }

void dlgRotateObjects::OnOkClick(wxCommandEvent& event) { event.Skip(); }
void dlgRotateObjects::OnCancelClick(wxCommandEvent& event) { event.Skip(); }
