/*
 * Lists the holes in holes_, one row each, and lets the user switch them on and off. FillList
 * builds the rows; double-clicks and context menu commands then go through EnableHoles,
 * DisableHoles or their diameter versions to SetRow, which changes the row and the hole together.
 * A row number doubles as an index into holes_, so both must keep the same order and length while
 * the dialog is shown. The opener has to set holes_, the Z values, the tolerance and the unit
 * before ShowModal, as the list is filled there. The handlers finish with ClearSelection and
 * UpdateStatus, in that order after the change itself.
 */
#include "dialogs/dlgHoles.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>

#include "gui/WindowFit.h"

namespace {
enum {
  ID_LIST = 10192,
  ID_ENABLE_ALL = 20515,
  ID_DISABLE_ALL = 20516,
  ID_ENABLE = 20517,
  ID_DISABLE = 20518,
  ID_DISABLE_DIAMETER = 20519,
  ID_ENABLE_DIAMETER = 20520,
};

const wxColour enabledRowColour(128, 255, 128);
const wxColour disabledRowColour(255, 128, 128);

// A number outside 0 to 3 gives an empty text, so the Type cell stays blank.
wxString typeText(int type) {
  switch (type) {
    case 0: return _("ERROR");
    case 1: return _("Blind");
    case 2: return _("Thru");
    case 3: return _("Countersink");
    default: return wxString();
  }
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgHoles, wxDialog);

// The EVT_MENU entries are reached because OnListItemRightClick pops its menu up on the dialog
// itself.
wxBEGIN_EVENT_TABLE(dlgHoles, wxDialog)
  EVT_LIST_ITEM_SELECTED(ID_LIST, dlgHoles::OnListItemSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_LIST, dlgHoles::OnListItemActivated)
  EVT_LIST_ITEM_RIGHT_CLICK(ID_LIST, dlgHoles::OnListItemRightClick)
  EVT_BUTTON(wxID_OK, dlgHoles::OnOK)
  EVT_MENU(ID_DISABLE, dlgHoles::OnDisable)
  EVT_MENU(ID_ENABLE, dlgHoles::OnEnable)
  EVT_MENU(ID_DISABLE_ALL, dlgHoles::OnDisableAll)
  EVT_MENU(ID_ENABLE_ALL, dlgHoles::OnEnableAll)
  EVT_MENU(ID_ENABLE_DIAMETER, dlgHoles::OnEnableDiameter)
  EVT_MENU(ID_DISABLE_DIAMETER, dlgHoles::OnDisableDiameter)
wxEND_EVENT_TABLE()

dlgHoles::dlgHoles() { Init(); }

dlgHoles::dlgHoles(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                   const wxSize& size, long style) {
  // Init must come first: it nulls the control pointers that Create then fills.
  Init();
  // The size is scaled from device-independent pixels here; Create takes its size as given.
  Create(parent, id, caption, pos, wxWindow::FromDIP(size, parent), style);
}

dlgHoles::~dlgHoles() = default;

void dlgHoles::Init() {
  listCtrl_ = nullptr;
  statusLabel_ = nullptr;
  isMM_ = true;
  changed_ = false;
  selectedRow_ = -1;
  clickedDiameter_ = 0;
  diameterTolerance_ = 0;
  topZ_ = 0;
  bottomZ_ = 0;
}

bool dlgHoles::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                      const wxSize& size, long style) {
  // Keeps command events of this dialog from travelling on to its parent window.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgHoles::CreateControls() {
  const int b = FromDIP(5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  listCtrl_ = new wxListCtrl(this, ID_LIST, wxDefaultPosition, FromDIP(wxSize(430, 300)),
                             wxLC_REPORT | wxLC_SINGLE_SEL);
  top->Add(listCtrl_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  statusLabel_ = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  statusLabel_->SetForegroundColour(wxColour(255, 0, 0));
  top->Add(statusLabel_, 0, wxEXPAND | wxALL, 5);
  auto* spacer = new wxBoxSizer(wxHORIZONTAL);
  spacer->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  top->Add(spacer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
}

int dlgHoles::ShowModal() {
  FillList();
  selectedRow_ = -1;
  Show(true);
  return 1;
}

void dlgHoles::FillList() {
  // Millimetres to inches is 1 / 25.4, so a 25.4 mm diameter shows as 1.000. Only the texts are
  // scaled; holes_ stays in millimetres.
  const double f = isMM_ ? 1.0 : 0.03937007874015748;
  const wxString headings[] = {_("Enabled"), _("Diameter"), _("Location (X,Y)"), _("Depth"), _("Type")};
  const int widths[] = {50, 80, 130, 80, 68};
  for (int c = 0; c < 5; ++c) listCtrl_->InsertColumn(c, headings[c], wxLIST_FORMAT_LEFT, FromDIP(widths[c]));
  for (size_t i = 0; i < holes_.size(); ++i) {
    // Row i is inserted at position i, which gives the row-equals-index rule that SetRow and the
    // handlers depend on. Sorting the list control alone would make them change the wrong hole.
    const long row = listCtrl_->InsertItem(static_cast<long>(i), holes_[i].enabled ? "X" : "");
    listCtrl_->SetItemData(row, static_cast<long>(i));
  }
  for (size_t i = 0; i < holes_.size(); ++i) {
    const CHole& h = holes_[i];
    const long row = static_cast<long>(i);
    listCtrl_->SetItem(row, 1, wxString::Format("%.3f", f * h.diameter));
    listCtrl_->SetItem(row, 2, wxString::Format("%.3f  , %.3f", f * h.centre.x, f * h.centre.y));
    // Depth is measured down from topZ_: with topZ_ at 10 and zmin at -2 the cell shows 12.000.
    listCtrl_->SetItem(row, 3, wxString::Format("%.3f", f * (topZ_ - h.zmin)));
    listCtrl_->SetItem(row, 4, typeText(h.type));
    listCtrl_->SetItemBackgroundColour(row, h.enabled ? enabledRowColour : disabledRowColour);
  }
  fitListColumns(listCtrl_);
  // Create sized the window around an empty list, so it is fitted again once the columns are done.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  UpdateStatus();
}

void dlgHoles::UpdateStatus() {
  statusLabel_->SetLabel(
      wxString::Format(_("%ld of %ld Holes Selected"), CountEnabled(), static_cast<long>(holes_.size())));
}

// Counts the flags in holes_ and not the marks in the list, which is why SetRow has to keep the
// two in step.
long dlgHoles::CountEnabled() const {
  long n = 0;
  for (const CHole& h : holes_)
    if (h.enabled) ++n;
  return n;
}

// The one place where a hole's state changes: colour, "X" mark and flag are set together. The row
// is not checked, so it must lie in 0 to holes_.size() - 1.
void dlgHoles::SetRow(int row, bool enabled) {
  listCtrl_->SetItemBackgroundColour(row, enabled ? enabledRowColour : disabledRowColour);
  listCtrl_->SetItem(row, 0, enabled ? "X" : "");
  holes_[static_cast<size_t>(row)].enabled = enabled;
}

// An index past the last hole matches no row, yet changed_ is still set.
void dlgHoles::EnableHoles(int index) {
  for (int i = 0; i < static_cast<int>(holes_.size()); ++i)
    if (index < 0 || i == index) SetRow(i, true);
  changed_ = true;
}

void dlgHoles::DisableHoles(int index) {
  for (int i = 0; i < static_cast<int>(holes_.size()); ++i)
    if (index < 0 || i == index) SetRow(i, false);
  changed_ = true;
}

// Compares in millimetres whatever the display unit, and strictly below the tolerance: with 0.01,
// a 6.005 hole matches 6.000 and a 6.020 hole does not. With the initial tolerance of 0 nothing
// matches, not even an equal diameter, so the opener must set it.
void dlgHoles::EnableDiameter(double diameter) {
  for (int i = 0; i < static_cast<int>(holes_.size()); ++i)
    if (std::fabs(diameter - holes_[static_cast<size_t>(i)].diameter) < diameterTolerance_) SetRow(i, true);
  changed_ = true;
}

void dlgHoles::DisableDiameter(double diameter) {
  for (int i = 0; i < static_cast<int>(holes_.size()); ++i)
    if (std::fabs(diameter - holes_[static_cast<size_t>(i)].diameter) < diameterTolerance_) SetRow(i, false);
  changed_ = true;
}

// Leaves selectedRow_ at -1, which EnableHoles and DisableHoles take to mean all rows. Handlers
// that act on selectedRow_ must therefore do so before calling this.
void dlgHoles::ClearSelection() {
  for (long i = 0; i < listCtrl_->GetItemCount(); ++i) listCtrl_->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  selectedRow_ = -1;
  changed_ = true;
}

void dlgHoles::OnListItemSelected(wxListEvent& event) {
  selectedRow_ = static_cast<int>(event.GetIndex());
  // A new selection also counts as a change, so the opener redraws its markers for it.
  changed_ = true;
}

void dlgHoles::OnListItemActivated(wxListEvent& event) {
  const int row = static_cast<int>(event.GetIndex());
  if (row < 0 || row >= static_cast<int>(holes_.size())) return;
  selectedRow_ = row;
  clickedDiameter_ = holes_[static_cast<size_t>(row)].diameter;
  // The flag is read once to choose the direction, so a double-click toggles just this hole.
  if (holes_[static_cast<size_t>(row)].enabled)
    DisableHoles(row);
  else
    EnableHoles(row);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnListItemRightClick(wxListEvent& event) {
  const int row = static_cast<int>(event.GetIndex());
  // Held in a member, so the menu outlives this call; the next right-click replaces and frees it.
  popupMenu_ = std::make_shared<wxMenu>();
  const long e = CountEnabled();
  const long n = static_cast<long>(holes_.size());
  // Entries depend on the whole list, not on the clicked row. With 4 of 4 enabled only the Disable
  // entries appear, with 1 of 4 both kinds do, and an empty list gives none.
  if (e != n) popupMenu_->Append(ID_ENABLE_ALL, _("Enable All"), "");
  if (e > 0) popupMenu_->Append(ID_DISABLE_ALL, _("Disable All"), "");
  if (e != n) popupMenu_->Append(ID_ENABLE_DIAMETER, _("Enable This Diameter"), "");
  if (e > 0) popupMenu_->Append(ID_DISABLE_DIAMETER, _("Disable This Diameter"), "");
  if (e != n) popupMenu_->Append(ID_ENABLE, _("Enable"), "");
  if (e > 0) popupMenu_->Append(ID_DISABLE, _("Disable"), "");
  selectedRow_ = row;
  changed_ = true;
  // Set before PopupMenu, since the diameter commands read it when the menu runs.
  if (row >= 0 && row < n) clickedDiameter_ = holes_[static_cast<size_t>(row)].diameter;
  PopupMenu(popupMenu_.get(), event.GetPoint());
}

void dlgHoles::OnOK(wxCommandEvent&) {
  // The return code is stored before hiding, because the opener reads it as soon as the window is
  // hidden. No modal loop is running, so EndModal has no place here.
  SetReturnCode(wxID_OK);
  Show(false);
}

void dlgHoles::OnDisable(wxCommandEvent&) {
  // Must precede ClearSelection: afterwards selectedRow_ is -1 and this call would disable all
  // holes.
  DisableHoles(selectedRow_);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnEnable(wxCommandEvent&) {
  EnableHoles(selectedRow_);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnDisableAll(wxCommandEvent&) {
  DisableHoles(-1);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnEnableAll(wxCommandEvent&) {
  EnableHoles(-1);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnEnableDiameter(wxCommandEvent&) {
  // Uses the diameter remembered at the right-click, so it does not depend on the selection.
  EnableDiameter(clickedDiameter_);
  ClearSelection();
  UpdateStatus();
}

void dlgHoles::OnDisableDiameter(wxCommandEvent&) {
  DisableDiameter(clickedDiameter_);
  ClearSelection();
  UpdateStatus();
}
