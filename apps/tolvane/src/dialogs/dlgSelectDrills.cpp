/*
 * Edits a list of drill groups in place, one row at a time, through a single set of fields.
 * Selecting a row goes to SelectRow, which checks and stores the group being left before it loads
 * the new one, so values move from controls to members to the group and back the same way.
 * selectedRow_ names the group the fields belong to, with -1 meaning none, and the reading and
 * storing steps do nothing in that state. OK treats the last group the same way through Confirm.
 * The caller must set groups_ before ShowModal, and groups stored on a row change stay stored
 * however the dialog ends.
 */
#include "dialogs/dlgSelectDrills.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "gui/WindowFit.h"

namespace {
enum {
  ID_LIST = 10196,
  ID_DIAMETER = 10197,
  ID_TOOL_NUMBER = 10198,
  ID_DEPTH = 10200,
  ID_ENABLED = 10201,
  ID_PLUNGE_RATE = 10202,
  ID_RPM = 10203,
  ID_TIP_ANGLE = 10204,
};

// The whole-number members are 64 bits wide so that an entry such as 3000000000 arrives intact and
// can be refused against this limit before it is narrowed to 32 bits.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// The whole-number start of the text as a 64-bit value (0 without digits;
// the nearest limit when it does not fit even there).
int64_t readWideInt(wxTextCtrl* ctrl) {
  const std::string text = ctrl->GetValue().utf8_string();
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int64_t>(v);
}

// The error box of a failed check; the field is selected and focused.
void refuse(wxTextCtrl* ctrl, const wxString& message) {
  wxMessageBox(message, _("Error"), wxOK | wxCENTRE, nullptr);
  // The tip angle checks pass null here, as that value does not come from a text field.
  if (ctrl) {
    ctrl->SetSelection(-1, -1);
    ctrl->SetFocus();
  }
}

wxString outOfRange(const wxString& name, int64_t low, int64_t high) {
  return wxString::Format(_("%s must be between '%lld' and '%lld'"), name, static_cast<long long>(low),
                          static_cast<long long>(high));
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgSelectDrills, wxDialog);

wxBEGIN_EVENT_TABLE(dlgSelectDrills, wxDialog)
  EVT_LIST_ITEM_SELECTED(ID_LIST, dlgSelectDrills::OnListItemSelected)
  EVT_CHOICE(ID_TIP_ANGLE, dlgSelectDrills::OnTipAngle)
  EVT_BUTTON(wxID_OK, dlgSelectDrills::OnOK)
wxEND_EVENT_TABLE()

dlgSelectDrills::dlgSelectDrills() { Init(); }

dlgSelectDrills::dlgSelectDrills(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, wxWindow::FromDIP(size, parent), style);
}

void dlgSelectDrills::Init() {
  listCtrl_ = nullptr;
  diameterCtrl_ = nullptr;
  diameterUnitsLabel_ = nullptr;
  toolNumberCtrl_ = nullptr;
  tipAngleChoice_ = nullptr;
  depthLabel_ = nullptr;
  depthCtrl_ = nullptr;
  depthUnitsLabel_ = nullptr;
  plungeRateCtrl_ = nullptr;
  plungeUnitsLabel_ = nullptr;
  rpmCtrl_ = nullptr;
  enabledCheck_ = nullptr;
  groups_ = nullptr;
  depth_ = diameter_ = plungeRate_ = tipAngle_ = 0;
  rpm_ = toolNumber_ = 0;
  enabled_ = false;
  selectedRow_ = -1;
}

bool dlgSelectDrills::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgSelectDrills::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  listCtrl_ = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(150, 250), wxLC_REPORT | wxLC_SINGLE_SEL);
  row->Add(listCtrl_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  row->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* grid = new wxFlexGridSizer(3, 0, 0);
  column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  const int labelFlags = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
  auto addLabel = [&](const wxString& text) {
    auto* label = new wxStaticText(this, wxID_STATIC, text);
    grid->Add(label, 0, labelFlags, 5);
    return label;
  };
  // Wide enough for "100.000" and "0.2500" with the toolkit's padding.
  auto addField = [&](int id) {
    auto* field = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxSize(90, -1));
    grid->Add(field, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return field;
  };
  auto addUnits = [&](const wxString& text) {
    auto* label = new wxStaticText(this, wxID_STATIC, text);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return label;
  };

  addLabel(_("Diameter"));
  diameterCtrl_ = addField(ID_DIAMETER);
  diameterUnitsLabel_ = addUnits(_("(in)"));

  addLabel(_("Tool Number"));
  toolNumberCtrl_ = addField(ID_TOOL_NUMBER);
  grid->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  addLabel(_("Tip Angle"));
  // Order and wording both matter: WriteFields relies on "flat" being item 0 and "118" item 2, and
  // it finds the other angles by comparing the text with a whole number. OnTipAngle parses the
  // same text back.
  const wxString angles[] = {_("flat"), _("90"), _("118"), _("135")};
  tipAngleChoice_ = new wxChoice(this, ID_TIP_ANGLE, wxDefaultPosition, wxDefaultSize, 4, angles);
  grid->Add(tipAngleChoice_, 0, labelFlags, 5);
  addUnits(_("Degrees"));

  depthLabel_ = addLabel(_("Extra Breakthru"));
  depthCtrl_ = addField(ID_DEPTH);
  depthUnitsLabel_ = addUnits(_("(in)"));

  addLabel(_("Plunge Rate"));
  plungeRateCtrl_ = addField(ID_PLUNGE_RATE);
  plungeUnitsLabel_ = addUnits(_("(in/min)"));

  addLabel(_("RPM"));
  rpmCtrl_ = addField(ID_RPM);
  grid->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  enabledCheck_ = new wxCheckBox(this, ID_ENABLED, _("Enabled"));
  column->Add(enabledCheck_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // Whole numbers only: letters never reach the two integer fields.
  toolNumberCtrl_->Bind(wxEVT_CHAR, &dlgSelectDrills::OnIntegerChar, this);
  // Key events do not travel up to the parent window as command events do, so the filter is bound
  // to each field and not listed in the event table.
  rpmCtrl_->Bind(wxEVT_CHAR, &dlgSelectDrills::OnIntegerChar, this);
}

// Without groups nothing is shown and the caller gets the same answer as after Cancel. Otherwise
// the list is rebuilt at each showing, so it follows changes to the groups or the unit.
int dlgSelectDrills::ShowModal() {
  if (!groups_ || groups_->empty()) return wxID_CANCEL;
  FillList();
  return wxDialog::ShowModal();
}

void dlgSelectDrills::FillList() {
  // Diameters are held in millimetres, and the factor is 1/25.4, so 6.35 is listed as a quarter
  // inch when inches are shown.
  const double f = isMM_ ? 1.0 : 0.03937007874015748;
  // ClearAll removes the columns along with the rows, which is why the column is inserted again.
  listCtrl_->ClearAll();
  listCtrl_->InsertColumn(0, _("Diameter"), wxLIST_FORMAT_LEFT, 145);
  const wxString units = isMM_ ? _("(mm)") : _("(in)");
  depthUnitsLabel_->SetLabel(units);
  diameterUnitsLabel_->SetLabel(units);
  // The plunge rate is a feed: length per minute.
  plungeUnitsLabel_->SetLabel(isMM_ ? _("(mm/min)") : _("(in/min)"));
  for (size_t i = 0; i < groups_->size(); ++i) {
    const CDrillGroup& g = (*groups_)[i];
    // Rows are added in group order, and SelectRow uses the row number directly as the group
    // index, so the list must not be sorted.
    const wxString text = g.spotDrill ? _("Spot Drill") : wxString::FromUTF8(formatFixed(f * g.diameter, 3));
    const long item = listCtrl_->InsertItem(static_cast<long>(i), text);
    listCtrl_->SetItemData(item, static_cast<long>(i));
  }
  fitListColumns(listCtrl_);
  // The unit labels and column may have changed width since Create measured them, so the dialog is
  // fitted again.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  // A row left from an earlier showing would make SelectRow either store the old fields into a
  // group or return early without loading row 0.
  selectedRow_ = -1;
  listCtrl_->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // Selecting the item normally raises the event that loads row 0. This direct call covers the
  // case where the event has not done so.
  if (selectedRow_ != 0) SelectRow(0);
}

void dlgSelectDrills::OnListItemSelected(wxListEvent& event) {
  if (reselecting_) return;
  SelectRow(static_cast<int>(event.GetIndex()));
}

// Returns false when the row does not exist or when the current fields fail their check, and in
// both cases the held group stays in place. With row 2 held and its tool number set to 0, a click
// on row 5 shows the error, selects row 2 again and returns false.
bool dlgSelectDrills::SelectRow(int row) {
  if (!groups_) return true;
  if (row < 0 || row >= static_cast<int>(groups_->size())) return false;
  if (row == selectedRow_) return true;
  if (selectedRow_ >= 0) {
    if (!ReadAndCheck()) {
      // The held row keeps its fields and becomes the selected row again.
      reselecting_ = true;
      listCtrl_->SetItemState(selectedRow_, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      reselecting_ = false;
      return false;
    }
    StoreGroup();
  }
  // While the members are being overwritten they belong to neither group, and -1 keeps them from
  // being stored into one.
  selectedRow_ = -1;
  const CDrillGroup& g = (*groups_)[static_cast<size_t>(row)];
  enabled_ = g.enabled;
  diameter_ = g.diameter;
  toolNumber_ = g.toolNumber;
  tipAngle_ = g.tipAngle;
  plungeRate_ = g.plungeRate;
  rpm_ = g.rpm;
  selectedRow_ = row;
  // One field serves two meanings, the maximum depth of a spot drill or the extra breakthrough of
  // another drill. StoreGroup makes the same choice in reverse.
  depth_ = g.spotDrill ? g.spotDepth : g.breakThru;
  depthLabel_->SetLabel(g.spotDrill ? _("Max Drill Depth") : _("Extra Breakthru"));
  // An ordinary group's diameter is the holes' own; a spot drill's is free.
  diameterCtrl_->Enable(g.spotDrill);
  WriteFields();
  return true;
}

void dlgSelectDrills::WriteFields() {
  // A flat drill (0) shows "flat"; other angles their item, else "118".
  int item = 2;
  if (tipAngle_ == 0) {
    item = 0;
  } else {
    // The comparison uses the rounded angle, so 134.6 shows "135", and 120, which has no item,
    // shows "118". Only the display is affected: tipAngle_ keeps the exact value, and that is what
    // gets stored unless the user picks an item.
    const wxString text = wxString::Format("%.0f", tipAngle_);
    for (unsigned i = 1; i < tipAngleChoice_->GetCount(); ++i)
      if (tipAngleChoice_->GetString(i) == text) {
        item = static_cast<int>(i);
        break;
      }
  }
  tipAngleChoice_->SetSelection(item);
  setLengthText(diameterCtrl_, diameter_, isMM_);
  setLengthText(depthCtrl_, depth_, isMM_);
  setLengthText(plungeRateCtrl_, plungeRate_, isMM_);
  // ChangeValue sets the text without raising a text event, so loading a group does not look like
  // typing.
  toolNumberCtrl_->ChangeValue(wxString::Format("%lld", static_cast<long long>(toolNumber_)));
  rpmCtrl_->ChangeValue(wxString::Format("%lld", static_cast<long long>(rpm_)));
  enabledCheck_->SetValue(enabled_);
}

// Copies the controls into the members first and then stops at the first failed check. The members
// may therefore hold refused values, but the group is untouched until StoreGroup runs. The tip
// angle is not read here because OnTipAngle already keeps it current.
bool dlgSelectDrills::ReadAndCheck() {
  if (!groups_ || selectedRow_ < 0) return true;
  const CDrillGroup& g = (*groups_)[static_cast<size_t>(selectedRow_)];
  // For an ordinary group the field is disabled, and skipping it keeps the diameter exactly as
  // loaded and not as displayed.
  if (g.spotDrill) getLengthText(diameterCtrl_, diameter_, isMM_);
  getLengthText(depthCtrl_, depth_, isMM_);
  getLengthText(plungeRateCtrl_, plungeRate_, isMM_);
  toolNumber_ = readWideInt(toolNumberCtrl_);
  rpm_ = readWideInt(rpmCtrl_);
  enabled_ = enabledCheck_->GetValue();

  // Text without leading digits reads as 0 and is caught here. The comma expression lets one
  // statement show the message and return false.
  if (toolNumber_ < 1) return refuse(toolNumberCtrl_, _("Tool number must be greater than zero")), false;
  if (toolNumber_ > kIntMax) return refuse(toolNumberCtrl_, outOfRange(_("Tool Number"), 1, kIntMax)), false;
  // Zero passes because it stands for a flat drill, and 180 passes too. The four choices lie
  // within these limits, so a refusal can only come from an angle the group already had.
  if (tipAngle_ < 0) return refuse(nullptr, _("Tip angle must be greater than zero")), false;
  if (tipAngle_ > 180) return refuse(nullptr, _("Tip angle must be less than 180")), false;
  if (diameter_ <= 0) return refuse(diameterCtrl_, _("Diameter must be greater than zero")), false;
  if (plungeRate_ < 0.1) return refuse(plungeRateCtrl_, _("Plunge rate must be greater than 0.1")), false;
  if (rpm_ < 1) return refuse(rpmCtrl_, _("RPM must be greater than 1")), false;
  if (rpm_ > kIntMax) return refuse(rpmCtrl_, outOfRange(_("RPM"), 1, kIntMax)), false;
  return true;
}

// Call this only after ReadAndCheck has returned true, since it writes the members as they are.
void dlgSelectDrills::StoreGroup() {
  if (!groups_ || selectedRow_ < 0) return;
  CDrillGroup& g = (*groups_)[static_cast<size_t>(selectedRow_)];
  g.enabled = enabled_;
  g.diameter = diameter_;
  // The narrowing loses nothing, because the check has limited the value to between 1 and
  // 2147483647.
  g.toolNumber = static_cast<int32_t>(toolNumber_);
  g.tipAngle = tipAngle_;
  g.rpm = static_cast<int32_t>(rpm_);
  g.plungeRate = plungeRate_;
  if (g.spotDrill)
    g.spotDepth = depth_;
  else
    g.breakThru = depth_;
}

// Only the group on display is handled, as the others were stored when their rows were left. With
// no group held both steps do nothing and the result is true.
bool dlgSelectDrills::Confirm() {
  if (!ReadAndCheck()) return false;
  StoreGroup();
  return true;
}

// Picking "135" sets 135 at once, while "flat" does not parse and becomes 0, the value WriteFields
// turns back into the first item. SetSelection raises no event, so only a user's choice gets here.
void dlgSelectDrills::OnTipAngle(wxCommandEvent& event) {
  if (selectedRow_ < 0) return;
  double value = 0;
  if (!event.GetString().ToCDouble(&value)) value = 0;  // "flat"
  tipAngle_ = value;
}

void dlgSelectDrills::OnOK(wxCommandEvent&) {
  if (Confirm()) endDialog(this, wxID_OK);
}

// Skip lets a key reach the field, and a key that is not skipped is dropped. Codes below space
// include Backspace and Tab, those above WXK_START are arrows and other special keys, and the
// modifier test lets shortcuts such as Ctrl+V work. Pasted text is thus unfiltered and a minus
// sign can be typed, so ReadAndCheck still has to deal with letters and negative numbers.
void dlgSelectDrills::OnIntegerChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool control = key < WXK_SPACE || key == WXK_DELETE || key > WXK_START || event.HasModifiers();
  if (control || (key >= '0' && key <= '9') || key == '-') event.Skip();
}
