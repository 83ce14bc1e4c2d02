/*
 * Shows the geometry size for reference beside an editable stock size and runs as a modal dialog.
 * The caller sets both sizes and displayMM, then Execute fills the fields; OK reads the stock
 * fields back and closes only if they pass the checks. Rejected input has already been stored in
 * stockSize by then, so the result counts only when Execute returns true.
 */
#include "dialogs/dlgFlipStock.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"

namespace {
// First ids of two runs of three, one id per axis: the geometry fields take 10001 to 10003 and the
// stock fields 10004 to 10006. Moving the starts closer would make the runs overlap.
enum { ID_GEOMETRY_X = 10001, ID_STOCK_X = 10004 };
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgFlipStock, wxDialog);

dlgFlipStock::dlgFlipStock(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

// Called by the constructor before Create, so sizes can only be set on a finished object.
void dlgFlipStock::Init() {
  geometrySize = Point(0, 0, 0);
  stockSize = Point(0, 0, 0);
}

bool dlgFlipStock::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgFlipStock::CreateControls() {
  const int border = 5;
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  // A titled group: a picture beside a grid of three labelled fields.
  auto group = [&](const wxString& title, int flags, int firstId, bool readOnly,
                   wxStaticBitmap** picture, wxTextCtrl** fields) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, title);
    top->Add(box, 0, flags | wxALL, border);
    wxStaticBox* parent = box->GetStaticBox();
    *picture = new wxStaticBitmap(parent, wxID_STATIC, wxBitmapBundle());
    box->Add(*picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    // Unlike a plain grid, a flex grid sizes each column on its own, so the labels do not dictate
    // the width of the fields.
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    box->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    const wxString labels[3] = {_("Width (X)"), _("Height (Y)"), _("Thickness (Z)")};
    for (int i = 0; i < 3; ++i) {
      grid->Add(new wxStaticText(parent, wxID_STATIC, labels[i]), 0,
                wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
      // Only the first field asks for a width of 80; wxEXPAND then stretches all three to the
      // width of their column.
      fields[i] = new wxTextCtrl(parent, firstId + i, wxEmptyString, wxDefaultPosition,
                                 i == 0 ? wxSize(80, -1) : wxDefaultSize, readOnly ? wxTE_READONLY : 0);
      grid->Add(fields[i], 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);
    }
  };
  group(_("Geometry Size"), wxEXPAND, ID_GEOMETRY_X, true, &geometryPicture, geometryCtrl);
  group(_("Stock Size"), wxALIGN_CENTER_HORIZONTAL, ID_STOCK_X, false, &stockPicture, stockCtrl);

  unitsLabel = new wxStaticText(this, wxID_STATIC, _("Static text"));
  top->Add(unitsLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  okButton = new wxButton(this, wxID_OK, _("OK"));
  buttons->Add(okButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  cancelButton = new wxButton(this, wxID_CANCEL, _("Cancel"));
  buttons->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  okButton->Bind(wxEVT_BUTTON, &dlgFlipStock::OnOK, this);
  cancelButton->Bind(wxEVT_BUTTON, &dlgFlipStock::OnCancel, this);
}

bool dlgFlipStock::Execute() {
  // Loaded before Layout and Fit so that the window is sized with the picture in place.
  setBundleBitmap("stock_box.png", stockPicture, 3);
  Layout();
  Fit();
  FillControls();
  return ShowModal() == wxID_OK;
}

void dlgFlipStock::FillControls() {
  setUnitsCaption(unitsLabel, displayMM);
  const double geometry[3] = {geometrySize.x, geometrySize.y, geometrySize.z};
  const double stock[3] = {stockSize.x, stockSize.y, stockSize.z};
  for (int i = 0; i < 3; ++i) {
    setLengthText(geometryCtrl[i], geometry[i], displayMM);
    setLengthText(stockCtrl[i], stock[i], displayMM);
  }
}

// Only the stock fields are read; the geometry fields are read-only and geometrySize stays as the
// caller set it.
bool dlgFlipStock::ReadControls(bool check) {
  getLengthText(stockCtrl[0], stockSize.x, displayMM);
  getLengthText(stockCtrl[1], stockSize.y, displayMM);
  getLengthText(stockCtrl[2], stockSize.z, displayMM);
  if (!check) return true;
  // Copied after reading, so the loop checks the new input axis by axis and stops at the first
  // failure. The range begins at 0, which is why a second check follows: for 100 x 50 x 0, width
  // and height pass and the thickness is left to checkLengthPositive.
  const double values[3] = {stockSize.x, stockSize.y, stockSize.z};
  const wxString names[3] = {_("Stock Width"), _("Stock Height"), _("Stock Thickness")};
  // A block without extent has nothing to machine.
  for (int i = 0; i < 3; ++i)
    if (!checkLengthRange(stockCtrl[i], values[i], displayMM, 0, 2000, 0, 60, names[i], true) ||
        !checkLengthPositive(stockCtrl[i], values[i], displayMM, names[i]))
      return false;
  return true;
}

void dlgFlipStock::OnOK(wxCommandEvent&) {
  if (ReadControls(true)) endDialog(this, wxID_OK);
}

void dlgFlipStock::OnCancel(wxCommandEvent&) { endDialog(this, wxID_CANCEL); }
