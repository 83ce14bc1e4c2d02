/*
 * Edits one StockEdgePrepParams record, params_, through text fields. The caller sets params_ and
 * isMM_, then calls Execute, which fills the controls and runs the dialog. Picking a tool reads
 * the fields back, replaces the cutting values with ones calculated for that tool, and fills the
 * controls again. OK reads and checks the fields and closes the dialog only if all of them pass.
 * params_ is the single store between these steps, so every read has to come before the fill that
 * would overwrite typed text.
 */
#include "dialogs/CdlgStockPrepToolpath.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/TolvaneDoc.h"
#include "dialogs/ToolLine.h"

namespace {
enum {
  ID_MAX_DEPTH = 10000,
  ID_RPM = 10004,
  ID_TOOL_TEXT = 11004,
  ID_SELECT_TOOL = 11005,
  ID_STEP_DOWN = 11006,
  ID_STEPOVER = 11007,
  ID_FEEDRATE = 11008,
  ID_PLUNGE_RATE = 11009,
  ID_DISTANCE = 11011,
  ID_UNITS_TEXT = 10092,
};
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CdlgStockPrepToolpath, wxDialog);

// These entries only skip their events. The working button handlers are bound to the buttons
// themselves in CreateControls and run first; as they do not skip, a click ends there and never
// reaches this table.
wxBEGIN_EVENT_TABLE(CdlgStockPrepToolpath, wxDialog)
  EVT_IDLE(CdlgStockPrepToolpath::OnIdle)
  EVT_BUTTON(ID_SELECT_TOOL, CdlgStockPrepToolpath::OnSelectToolPassOn)
  EVT_BUTTON(wxID_OK, CdlgStockPrepToolpath::OnOKPassOn)
wxEND_EVENT_TABLE()

CdlgStockPrepToolpath::CdlgStockPrepToolpath(wxWindow* parent, wxWindowID id, const wxString& caption,
                                             const wxPoint& pos, const wxSize& size, long style) {
  // Has to precede Create, since it clears the control pointers that Create fills in.
  Init();
  Create(parent, id, caption, pos, size, style);
}

void CdlgStockPrepToolpath::Init() {
  isMM_ = true;
  params_ = StockEdgePrepParams();
  toolLabel_ = nullptr;
  selectToolButton_ = nullptr;
  feedrateCtrl_ = nullptr;
  plungeRateCtrl_ = nullptr;
  rpmCtrl_ = nullptr;
  stepoverCtrl_ = nullptr;
  stepDownCtrl_ = nullptr;
  distanceCtrl_ = nullptr;
  maxDepthCtrl_ = nullptr;
  unitsLabel_ = nullptr;
  okButton_ = nullptr;
  cancelButton_ = nullptr;
}

bool CdlgStockPrepToolpath::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Shrinks or grows the dialog to fit its contents, so the size passed in does not last.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgStockPrepToolpath::CreateControls() {
  // Plain pixels, not scaled.
  const int border = 5;
  const wxSize fieldSize(80, -1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* body = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  toolLabel_ = new wxStaticText(this, ID_TOOL_TEXT, _("No Tool Selected"), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
  body->Add(toolLabel_, 0, wxEXPAND | wxALL, border);
  selectToolButton_ = new wxButton(this, ID_SELECT_TOOL, _("Select Tool"));
  body->Add(selectToolButton_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  // A titled group with a two-column grid of labels and fields.
  auto group = [&](const wxString& title, int gridFlags) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
    body->Add(box, 0, wxEXPAND | wxALL, border);
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    box->Add(grid, 0, wxEXPAND | gridFlags, border);
    return std::make_pair(box->GetStaticBox(), grid);
  };
  auto field = [&](std::pair<wxStaticBox*, wxFlexGridSizer*> g, const wxString& label, int id,
                   wxSize size) {
    // Label and field go in as a pair, so each call fills one row of the two-column grid.
    auto* text = new wxStaticText(g.first, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, 0);
    g.second->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    auto* ctrl = new wxTextCtrl(g.first, id, wxEmptyString, wxDefaultPosition, size, 0);
    g.second->Add(ctrl, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);
    return ctrl;
  };

  auto speeds = group(_("Speeds and Feeds"), wxALL);
  feedrateCtrl_ = field(speeds, _("Feedrate"), ID_FEEDRATE, fieldSize);
  plungeRateCtrl_ = field(speeds, _("Plunge Rate"), ID_PLUNGE_RATE, wxDefaultSize);
  rpmCtrl_ = field(speeds, _("RPM"), ID_RPM, wxDefaultSize);

  auto cutting = group(_("Cutting Parameters"), wxLEFT | wxRIGHT);
  stepoverCtrl_ = field(cutting, _("Stepover %"), ID_STEPOVER, fieldSize);
  stepDownCtrl_ = field(cutting, _("Step Down"), ID_STEP_DOWN, wxDefaultSize);

  auto options = group(_("Options"), wxALL);
  distanceCtrl_ = field(options, _("Distance to Remove"), ID_DISTANCE, fieldSize);
  maxDepthCtrl_ = field(options, _("Max Depth"), ID_MAX_DEPTH, wxDefaultSize);

  unitsLabel_ = new wxStaticText(this, ID_UNITS_TEXT, _("Static text"));
  body->Add(unitsLabel_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, border);
  okButton_ = new wxButton(this, wxID_OK, _("&OK"));
  buttons->Add(okButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  cancelButton_ = new wxButton(this, wxID_CANCEL, _("&Cancel"));
  buttons->Add(cancelButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  cancelButton_->Bind(wxEVT_BUTTON, &CdlgStockPrepToolpath::OnCancel, this);
  selectToolButton_->Bind(wxEVT_BUTTON, &CdlgStockPrepToolpath::OnSelectTool, this);
  // Because OnOK does not skip the event, the toolkit's own OK handling does not run, and the
  // dialog closes only when OnOK decides so.
  okButton_->Bind(wxEVT_BUTTON, &CdlgStockPrepToolpath::OnOK, this);
}

// A false result means the caller should leave its own record alone: params_ may already have
// changed through a tool choice before Cancel.
bool CdlgStockPrepToolpath::Execute() {
  FillControls();
  return ShowModal() == wxID_OK;
}

void CdlgStockPrepToolpath::FillControls() {
  setUnitsCaption(unitsLabel_, isMM_);
  setLengthText(stepDownCtrl_, params_.stepdown, isMM_);
  setLengthText(feedrateCtrl_, params_.feedrate, isMM_, 1);
  setLengthText(plungeRateCtrl_, params_.plungerate, isMM_, 1);
  setLengthText(distanceCtrl_, params_.xMargin, isMM_);
  setLengthText(maxDepthCtrl_, params_.maxDepth, isMM_);
  setIntText(rpmCtrl_, params_.rpm);
  // Without a tool the label keeps its present text, at first "No Tool Selected".
  if (params_.tool) showToolLine(toolLabel_, *params_.tool);
  setNumberText(stepoverCtrl_, stepoverPercent(params_.tool, params_.stepover), 1);
}

// Values are stored in params_ before they are checked, so a failed OK still leaves the typed
// values in the dialog's copy. A missing tool is reported before anything is read.
bool CdlgStockPrepToolpath::ReadControls(bool validate) {
  if (validate && !params_.tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getLengthText(stepDownCtrl_, params_.stepdown, isMM_);
  getLengthText(feedrateCtrl_, params_.feedrate, isMM_);
  getLengthText(plungeRateCtrl_, params_.plungerate, isMM_);
  getLengthText(distanceCtrl_, params_.xMargin, isMM_);
  // One field serves both axes, so the Y margin always follows the X margin.
  params_.yMargin = params_.xMargin;
  getLengthText(maxDepthCtrl_, params_.maxDepth, isMM_);
  getIntText(rpmCtrl_, params_.rpm);
  double percent = 0;
  getNumberText(stepoverCtrl_, percent);
  // The field holds a percentage of the tool diameter, while the record holds a length: a diameter
  // of 6 with 40 typed gives 6 * 40 / 100 = 2.4. With no tool there is nothing to scale by, and
  // the old stepover stays.
  if (params_.tool) params_.stepover = params_.tool->GetDiameterIn(1) * percent / 100.0;
  if (!validate) return true;
  // The checks stop at the first failure, so the user sees one error at a time. Millimetre and
  // inch limits are separate round numbers, not conversions: step down may reach 50 mm or 2
  // inches, which is 50.8 mm. A limit changed for one unit must be changed for the other too.
  return checkIntRange(rpmCtrl_, params_.rpm, 100, rpmBound(), _("RPM")) &&
         checkNumberRange(stepoverCtrl_, percent, 1, 1, 100, _("Stepover")) &&
         checkLengthRange(stepDownCtrl_, params_.stepdown, isMM_, 0, 50, 0, 2, _("Step Down")) &&
         checkLengthRange(feedrateCtrl_, params_.feedrate, isMM_, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungeRateCtrl_, params_.plungerate, isMM_, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate")) &&
         checkLengthRange(distanceCtrl_, params_.xMargin, isMM_, 0, 200, 0, 8,
                          _("Distance Around Stock")) &&
         checkLengthRange(maxDepthCtrl_, params_.maxDepth, isMM_, 0, 75, 0, 3, _("Max Depth"));
}

// Takes a new tool and its calculated feeds while keeping the distance and depth already typed.
// Cancelling the picker changes nothing.
void CdlgStockPrepToolpath::OnSelectTool(wxCommandEvent&) {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(params_.tool);
  if (!picked) return;
  params_.tool = picked;
  const FeedsAndSpeedsResult feeds = calculateToolFeeds(
      platform->GetCurrentMachine(), platform->GetDocument()->GetMaterial(), params_.tool, false);
  // Saves the typed distance and maximum depth, which FillControls would otherwise replace with
  // older values. It must stay before the assignments below, or the old text in the fields would
  // overwrite the calculated numbers. No checks are made, as the user may still be halfway through
  // the form.
  ReadControls(false);
  params_.feedrate = feeds.feedrate;
  params_.plungerate = feeds.plungerate;
  // The cast drops the fraction: 12345.9 becomes 12345.
  params_.rpm = static_cast<int>(feeds.rpm);
  params_.stepdown = feeds.stepdown;
  const double diameter = params_.tool->GetDiameterMM();
  // Keeps the stepover between 1% and 100% of the diameter, the same range that OK accepts. For a
  // 6 mm tool, a calculated 8 becomes 6 and a calculated 0 becomes 0.06.
  params_.stepover = std::max(std::min(feeds.stepover, diameter), diameter * 0.01);
  FillControls();
}

void CdlgStockPrepToolpath::OnOK(wxCommandEvent&) {
  // On failure the dialog stays open with the text as typed, ready to be corrected.
  if (ReadControls(true)) endDialog(this, wxID_OK);
}

// Closes without reading the fields, so typed text that was not yet read is dropped.
void CdlgStockPrepToolpath::OnCancel(wxCommandEvent&) { endDialog(this, wxID_CANCEL); }
