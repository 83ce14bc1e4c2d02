#include "dialogs/dlgScaleHeight.h"

#include "dialogs/EndDialog.h"

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valgen.h>

#include <cstdlib>
#include <string>

namespace {

enum { ID_MAX_Z = 10082, ID_SIZE = 10083, ID_MIN_Z = 10084 };

// Reads the number the text starts with; out is left alone when there is none.
void readLeadingNumber(const wxString& text, double& out) {
  const std::string utf8 = text.utf8_string();
  char* end = nullptr;
  const double value = std::strtod(utf8.c_str(), &end);
  if (end != utf8.c_str()) out = value;
}

// The field's leading number; 0 when it has none.
double fieldValue(const wxTextCtrl* ctrl) {
  double value = 0;
  readLeadingNumber(ctrl->GetValue(), value);
  return value;
}

wxString fixed4(double value) { return wxString::Format("%.4f", value); }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgScaleHeight, wxDialog);

wxBEGIN_EVENT_TABLE(dlgScaleHeight, wxDialog)
  EVT_TEXT(ID_MAX_Z, dlgScaleHeight::OnMaxZUpdated)
  EVT_TEXT(ID_SIZE, dlgScaleHeight::OnSizeUpdated)
  EVT_TEXT(ID_MIN_Z, dlgScaleHeight::OnMinZUpdated)
  EVT_BUTTON(wxID_OK, dlgScaleHeight::OnOk)
wxEND_EVENT_TABLE()

dlgScaleHeight::dlgScaleHeight(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgScaleHeight::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style) {
  maxZBefore_ = nullptr;
  maxZCtrl_ = nullptr;
  sizeBefore_ = nullptr;
  sizeCtrl_ = nullptr;
  minZBefore_ = nullptr;
  minZCtrl_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgScaleHeight::CreateControls() {
  const int b = FromDIP(5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* grid = new wxFlexGridSizer(4, 3, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  const int cell = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
  auto label = [&](const wxString& text) {
    grid->Add(new wxStaticText(this, wxID_STATIC, text), 0, cell, b);
  };
  auto before = [&]() {
    auto* text = new wxStaticText(this, wxID_STATIC, _("Static text"));
    grid->Add(text, 0, cell, b);
    return text;
  };
  auto field = [&](int id) {
    auto* ctrl = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(60, -1)), 0);
    grid->Add(ctrl, 0, cell, b);
    return ctrl;
  };
  grid->Add(5, 5, 0, cell, b);
  label(_("Before"));
  label(_("After"));
  label(_("Max Z"));
  maxZBefore_ = before();
  maxZCtrl_ = field(ID_MAX_Z);
  label(_("Size"));
  sizeBefore_ = before();
  sizeCtrl_ = field(ID_SIZE);
  label(_("Min Z"));
  minZBefore_ = before();
  minZCtrl_ = field(ID_MIN_Z);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  auto* ok = new wxButton(this, wxID_OK, _("&OK"));
  ok->SetDefault();
  buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  maxZCtrl_->SetValidator(wxGenericValidator(&maxZText_));
  sizeCtrl_->SetValidator(wxGenericValidator(&sizeText_));
  minZCtrl_->SetValidator(wxGenericValidator(&minZText_));
}

wxBitmap dlgScaleHeight::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgScaleHeight::GetIconResource(const wxString&) { return wxNullIcon; }

void dlgScaleHeight::UpdateSize() {
  if (updating_) return;
  updating_ = true;
  sizeCtrl_->SetValue(fixed4(fieldValue(maxZCtrl_) - fieldValue(minZCtrl_)));
  updating_ = false;
}

void dlgScaleHeight::OnMaxZUpdated(wxCommandEvent&) { UpdateSize(); }
void dlgScaleHeight::OnMinZUpdated(wxCommandEvent&) { UpdateSize(); }

void dlgScaleHeight::OnSizeUpdated(wxCommandEvent&) {
  if (updating_) return;
  updating_ = true;
  const double max = fieldValue(maxZCtrl_);
  const double min = fieldValue(minZCtrl_);
  const double size = fieldValue(sizeCtrl_);
  const double mid = (max + min) / 2;
  minZCtrl_->SetValue(fixed4(mid - size / 2));
  maxZCtrl_->SetValue(fixed4(mid + size / 2));
  updating_ = false;
}

void dlgScaleHeight::OnOk(wxCommandEvent&) {
  if (Validate() && TransferDataFromWindow()) endDialog(this, wxID_OK);
}

void dlgScaleHeight::Prepare(const Dimension& minZ, const Dimension& maxZ, double newMinZ,
                             double newMaxZ) {
  updating_ = true;
  minZBefore_->SetLabel(minZ.ToWString(4, true));
  maxZBefore_->SetLabel(maxZ.ToWString(4, true));
  sizeBefore_->SetLabel((maxZ - minZ).ToWString(4, true));
  minZText_ = fixed4(newMinZ);
  maxZText_ = fixed4(newMaxZ);
  sizeText_ = fixed4(newMaxZ - newMinZ);
  TransferDataToWindow();
  updating_ = false;
}

void dlgScaleHeight::ReadResult(double& newMinZ, double& newMaxZ) const {
  readLeadingNumber(maxZText_, newMaxZ);
  readLeadingNumber(minZText_, newMinZ);
}

int dlgScaleHeight::Execute(Dimension minZ, Dimension maxZ, double& newMinZ, double& newMaxZ) {
  Prepare(minZ, maxZ, newMinZ, newMaxZ);
  const int result = ShowModal();
  if (result == wxID_OK) ReadResult(newMinZ, newMaxZ);
  return result;
}
