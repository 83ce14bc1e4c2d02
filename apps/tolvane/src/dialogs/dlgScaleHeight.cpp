/*
 * Edits a height range through three linked text fields. Execute fills the labels and the strings
 * behind the fields, runs the dialog modally and parses the results. While it is open, a change to
 * the top or bottom recomputes the size, and a change to the size moves both ends. The updating_
 * flag is shared by these paths and stops one field's program-made change from setting off the
 * handler of another. Create must have run before Execute, which uses the controls unchecked.
 */
#include "dialogs/dlgScaleHeight.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valgen.h>

namespace {

// The field's leading number; 0 when it has none.
double fieldValue(const wxTextCtrl* field) {
  double value = 0;
  field->GetValue().ToDouble(&value);
  return value;
}

wxString formatted(double value) { return wxString::Format("%.4f", value); }

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgScaleHeight, wxDialog);

wxBEGIN_EVENT_TABLE(dlgScaleHeight, wxDialog)
  EVT_TEXT(dlgScaleHeight::ID_MAX_Z, dlgScaleHeight::OnMaxZUpdated)
  EVT_TEXT(dlgScaleHeight::ID_SIZE, dlgScaleHeight::OnSizeUpdated)
  EVT_TEXT(dlgScaleHeight::ID_MIN_Z, dlgScaleHeight::OnMinZUpdated)
  EVT_BUTTON(wxID_OK, dlgScaleHeight::OnOk)
wxEND_EVENT_TABLE()

dlgScaleHeight::dlgScaleHeight() = default;

// Scaling happens here and not in Create, so code that calls Create directly passes a size that is
// used as given.
dlgScaleHeight::dlgScaleHeight(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgScaleHeight::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                            const wxPoint& pos, const wxSize& size, long style) {
  maxZBefore_ = sizeBefore_ = minZBefore_ = nullptr;
  maxZCtrl_ = sizeCtrl_ = minZCtrl_ = nullptr;
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgScaleHeight::CreateControls() {
  const int border = FromDIP(5);
  const int centred = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* grid = new wxFlexGridSizer(4, 3, 0, 0);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  auto label = [this](const wxString& text) { return new wxStaticText(this, wxID_STATIC, text); };
  auto field = [this](int id) { return new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(60, -1))); };

  // A spacer fills the empty corner cell above the row names, keeping "Before" and "After" over
  // their columns.
  grid->Add(5, 5, 0, centred, border);
  grid->Add(label(_("Before")), 0, centred, border);
  grid->Add(label(_("After")), 0, centred, border);
  grid->Add(label(_("Max Z")), 0, centred, border);
  maxZBefore_ = label(_("Static text"));
  grid->Add(maxZBefore_, 0, centred, border);
  maxZCtrl_ = field(ID_MAX_Z);
  grid->Add(maxZCtrl_, 0, centred, border);
  grid->Add(label(_("Size")), 0, centred, border);
  sizeBefore_ = label(_("Static text"));
  grid->Add(sizeBefore_, 0, centred, border);
  sizeCtrl_ = field(ID_SIZE);
  grid->Add(sizeCtrl_, 0, centred, border);
  grid->Add(label(_("Min Z")), 0, centred, border);
  minZBefore_ = label(_("Static text"));
  grid->Add(minZBefore_, 0, centred, border);
  minZCtrl_ = field(ID_MIN_Z);
  grid->Add(minZCtrl_, 0, centred, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  auto* ok = new wxButton(this, wxID_OK, _("&OK"));
  ok->SetDefault();
  buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  // The validators copy between these strings and the fields and check nothing, so any text gets
  // through OK. Parsing waits until Execute.
  maxZCtrl_->SetValidator(wxGenericValidator(&maxZText_));
  sizeCtrl_->SetValidator(wxGenericValidator(&sizeText_));
  minZCtrl_->SetValidator(wxGenericValidator(&minZText_));
}

// Top 10 and bottom 2 give a size of "8.0000". SetValue raises a text event, and without the flag
// OnSizeUpdated would answer by rewriting the very field the user is typing in.
void dlgScaleHeight::UpdateSize() {
  if (updating_) return;
  updating_ = true;
  sizeCtrl_->SetValue(formatted(fieldValue(maxZCtrl_) - fieldValue(minZCtrl_)));
  updating_ = false;
}

void dlgScaleHeight::OnMaxZUpdated(wxCommandEvent&) { UpdateSize(); }
void dlgScaleHeight::OnMinZUpdated(wxCommandEvent&) { UpdateSize(); }

void dlgScaleHeight::OnSizeUpdated(wxCommandEvent&) {
  if (updating_) return;
  updating_ = true;
  // Middle and size are both read before either end is written, since a changed bottom would shift
  // the middle. With top 10 and bottom 2 the middle is 6, so a size of 4 gives 4 to 8. An emptied
  // size counts as 0 and puts both ends at 6, from where the next digit spreads them out again.
  const double mid = (fieldValue(maxZCtrl_) + fieldValue(minZCtrl_)) / 2;
  const double size = fieldValue(sizeCtrl_);
  minZCtrl_->SetValue(formatted(mid - size / 2));
  maxZCtrl_->SetValue(formatted(mid + size / 2));
  updating_ = false;
}

void dlgScaleHeight::OnOk(wxCommandEvent&) {
  if (Validate() && TransferDataFromWindow()) EndModal(wxID_OK);
}

int dlgScaleHeight::Execute(Dimension minZ, Dimension maxZ, double& newMinZ, double& newMaxZ) {
  // The transfer fills the fields one after another, and a text event in between could combine a
  // new top with an old bottom. The flag holds the handlers off until all three are set.
  updating_ = true;
  minZBefore_->SetLabel(wxString(minZ.ToWString(4, true)));
  maxZBefore_->SetLabel(wxString(maxZ.ToWString(4, true)));
  sizeBefore_->SetLabel(wxString((maxZ - minZ).ToWString(4, true)));
  minZText_ = formatted(newMinZ);
  maxZText_ = formatted(newMaxZ);
  sizeText_ = formatted(newMaxZ - newMinZ);
  TransferDataToWindow();
  updating_ = false;
  const int result = ShowModal();
  // The size text is not parsed, because typing a size has already moved the other two fields.
  // Accepted values carry four decimals, so even an untouched 1.23456 comes back as 1.2346. On
  // Cancel both references keep what the caller passed.
  if (result == wxID_OK) {
    maxZText_.ToDouble(&newMaxZ);
    minZText_.ToDouble(&newMinZ);
  }
  return result;
}
