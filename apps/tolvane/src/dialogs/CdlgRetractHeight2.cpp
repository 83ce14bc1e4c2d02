/*
 * Asks for one positive length in a modal dialog and hands it back through height_. Create builds
 * the field and gives it a validator that points at height_; Execute stores the starting height
 * there and shows the dialog. The toolkit moves the value into the field on opening and back on
 * OK, so no event handler is needed. Create must have run before Execute.
 */
#include "CdlgRetractHeight2.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DimensionValidator.h"

wxIMPLEMENT_DYNAMIC_CLASS(CdlgRetractHeight2, wxDialog);

CdlgRetractHeight2::CdlgRetractHeight2() = default;

CdlgRetractHeight2::CdlgRetractHeight2(wxWindow* parent, wxWindowID id, const wxString& caption,
                                       const wxPoint& pos, const wxSize& size, long style) {
  // Create takes pixels, so the size is scaled here; without a parent it goes through as given.
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgRetractHeight2::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style);
  const int border = FromDIP(5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  row->Add(new wxStaticText(this, wxID_STATIC, _("Enter Height Above Stock")), 0,
           wxALIGN_CENTER_VERTICAL | wxALL, border);
  auto* field = new wxTextCtrl(this, ID_RETRACT_HEIGHT_FIELD, wxEmptyString, wxDefaultPosition,
                               wxSize(FromDIP(120), -1));
  row->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  field->SetValidator(makePositiveDimValidator(&height_, wxEmptyString));
  SetSizer(top);
  // Fits the dialog to its contents and makes that its minimum size, whatever size was passed in.
  top->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

int CdlgRetractHeight2::Execute(Dimension height) {
  // Must come before ShowModal, which fills the field from height_; Cancel leaves this value in
  // place.
  height_ = height;
  return ShowModal();
}
