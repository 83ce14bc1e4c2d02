/*
 * Lets the user edit the parameters of a facing operation in a modal dialog. Values travel from
 * params to the fields in FillControls and back in ReadControls, with displayMM deciding the unit
 * shown on both ways. Choosing a tool does a round trip: the fields are read, the calculated feeds
 * are put over them and the fields are filled again. OK closes the dialog only when the values
 * read pass their range checks.
 */
#include "dialogs/CdlgFacingToolpath.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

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

wxIMPLEMENT_DYNAMIC_CLASS(CdlgFacingToolpath, wxDialog);

CdlgFacingToolpath::CdlgFacingToolpath(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& pos, const wxSize& size, long style) {
  // Has to come before Create: Init sets the control pointers to null and would otherwise wipe out
  // the ones CreateControls stores.
  Init();
  Create(parent, id, title, pos, size, style);
}

void CdlgFacingToolpath::Init() {
  displayMM = true;
  params = FaceParams();
  toolLabel = nullptr;
  selectToolButton = nullptr;
  feedrateCtrl = nullptr;
  plungeRateCtrl = nullptr;
  rpmCtrl = nullptr;
  stepoverCtrl = nullptr;
  stepDownCtrl = nullptr;
  distanceCtrl = nullptr;
  maxDepthCtrl = nullptr;
  distanceLabel = nullptr;
  unitsLabel = nullptr;
  okButton = nullptr;
  cancelButton = nullptr;
}

bool CdlgFacingToolpath::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                                const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  // The window must exist before CreateControls, which makes its controls as children of it.
  wxDialog::Create(parent, id, title, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgFacingToolpath::CreateControls() {
  const int border = FromDIP(5);
  const wxSize fieldSize(FromDIP(80), -1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto* body = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  // The label keeps its size when its text changes and spans the dialog's width, so the line of a
  // newly picked tool is centred without a new layout.
  toolLabel = new wxStaticText(this, ID_TOOL_TEXT, _("No Tool Selected"), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
  body->Add(toolLabel, 0, wxEXPAND | wxALL, border);
  selectToolButton = new wxButton(this, ID_SELECT_TOOL, _("Select Tool"));
  body->Add(selectToolButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  // A titled group with a two-column grid of labels and fields.
  auto group = [&](const wxString& title, int gridFlags) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
    body->Add(box, 0, wxEXPAND | wxALL, border);
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    box->Add(grid, 0, wxEXPAND | gridFlags, border);
    // Both are handed back because the fields are children of the static box while the grid places
    // them.
    return std::make_pair(box->GetStaticBox(), grid);
  };
  // The grid fills row by row, so the label must be added before its field to land in the left
  // column. The label itself is given back only when a caller passes labelOut.
  auto field = [&](std::pair<wxStaticBox*, wxFlexGridSizer*> g, const wxString& label, int id,
                   wxSize size, wxStaticText** labelOut = nullptr) {
    auto* text = new wxStaticText(g.first, wxID_STATIC, label);
    g.second->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, border);
    auto* ctrl = new wxTextCtrl(g.first, id, wxEmptyString, wxDefaultPosition, size);
    g.second->Add(ctrl, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);
    if (labelOut) *labelOut = text;
    return ctrl;
  };

  auto speeds = group(_("Speeds and Feeds"), wxALL);
  feedrateCtrl = field(speeds, _("Feedrate"), ID_FEEDRATE, fieldSize);
  plungeRateCtrl = field(speeds, _("Plunge Rate"), ID_PLUNGE_RATE, wxDefaultSize);
  rpmCtrl = field(speeds, _("RPM"), ID_RPM, wxDefaultSize);

  auto cutting = group(_("Cutting Parameters"), wxLEFT | wxRIGHT);
  stepoverCtrl = field(cutting, _("Stepover %"), ID_STEPOVER, fieldSize);
  stepDownCtrl = field(cutting, _("Step Down"), ID_STEP_DOWN, wxDefaultSize);

  auto options = group(_("Options"), wxALL);
  distanceCtrl = field(options, _("Distance Around Stock"), ID_DISTANCE, fieldSize, &distanceLabel);
  maxDepthCtrl = field(options, _("Max Depth"), ID_MAX_DEPTH, wxDefaultSize);

  unitsLabel = new wxStaticText(this, ID_UNITS_TEXT, wxEmptyString);
  body->Add(unitsLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, border);
  okButton = new wxButton(this, wxID_OK, _("&OK"));
  buttons->Add(okButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  cancelButton = new wxButton(this, wxID_CANCEL, _("&Cancel"));
  buttons->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  // Comes last because it binds to buttons that must already have been made.
  BindEvents();
}

void CdlgFacingToolpath::BindEvents() {
  selectToolButton->Bind(wxEVT_BUTTON, &CdlgFacingToolpath::OnSelectTool, this);
  okButton->Bind(wxEVT_BUTTON, &CdlgFacingToolpath::OnOK, this);
  cancelButton->Bind(wxEVT_BUTTON, &CdlgFacingToolpath::OnCancel, this);
}

// The caller sets params and displayMM beforehand, as the fields are filled from them here. Take
// params as the result only when this gives true: picking a tool or a refused OK has already
// written to them, and Cancel does not put the old values back.
bool CdlgFacingToolpath::Execute() {
  FillControls();
  return ShowModal() == wxID_OK;
}

void CdlgFacingToolpath::FillControls() {
  setUnitsCaption(unitsLabel, displayMM);
  setLengthText(stepDownCtrl, params.stepdown, displayMM);
  setLengthText(feedrateCtrl, params.feedrate, displayMM, 1);
  setLengthText(plungeRateCtrl, params.plungerate, displayMM, 1);
  setLengthText(distanceCtrl, params.extraDistance, displayMM);
  setLengthText(maxDepthCtrl, params.maxDepth, displayMM);
  setIntText(rpmCtrl, params.rpm);
  if (params.tool) showToolLine(toolLabel, *params.tool);
  // The stepover is kept as a length but shown as a percentage of the tool; ReadControls turns it
  // back.
  setNumberText(stepoverCtrl, stepoverPercent(params.tool, params.stepover), 1);
}

// Copies the fields into params, and with validate set also demands a tool and checks the ranges.
// The values are stored before they are checked, so a refused one stays in params until the fields
// are read again.
bool CdlgFacingToolpath::ReadControls(bool validate) {
  if (validate && !params.tool) {
    getPlatform()->ShowError(_("No tool selected").ToStdWstring());
    return false;
  }
  getLengthText(stepDownCtrl, params.stepdown, displayMM);
  getLengthText(feedrateCtrl, params.feedrate, displayMM);
  getLengthText(plungeRateCtrl, params.plungerate, displayMM);
  getLengthText(distanceCtrl, params.extraDistance, displayMM);
  getLengthText(maxDepthCtrl, params.maxDepth, displayMM);
  getIntText(rpmCtrl, params.rpm);
  double percent = 0;
  getNumberText(stepoverCtrl, percent);
  // Percent of the tool's diameter: 40 with a 50 mm tool gives a stepover of 20 mm. Without a tool
  // the stepover keeps its former value.
  if (params.tool) params.stepover = params.tool->GetDiameterMM() * percent / 100.0;
  if (!validate) return true;
  // The checks stop at the first that fails. Lengths have separate limits for each unit, in round
  // figures and not exact conversions: the step down goes up to 50 mm or 2 inches, the distance up
  // to 200 mm or 8 inches.
  return checkIntRange(rpmCtrl, params.rpm, 100, rpmBound(), _("RPM")) &&
         checkNumberRange(stepoverCtrl, percent, 1, 1, 100, _("Stepover")) &&
         checkLengthRange(stepDownCtrl, params.stepdown, displayMM, 0, 50, 0, 2, _("Step Down")) &&
         checkLengthRange(feedrateCtrl, params.feedrate, displayMM, 1, feedrateBoundMM(),
                          0.1, feedrateBoundInch(), _("Feedrate")) &&
         checkLengthRange(plungeRateCtrl, params.plungerate, displayMM, 0, feedrateBoundMM(),
                          0, feedrateBoundInch(), _("Plunge Rate")) &&
         checkLengthRange(distanceCtrl, params.extraDistance, displayMM, 0, 200, 0, 8,
                          _("Distance Around Stock")) &&
         checkLengthRange(maxDepthCtrl, params.maxDepth, displayMM, 0, 75, 0, 3, _("Max Depth"));
}

void CdlgFacingToolpath::OnSelectTool(wxCommandEvent&) {
  CTolvane* platform = getPlatform();
  std::shared_ptr<CTool> picked = platform->PickTool(params.tool);
  // With no tool picked, params and fields stay as they were.
  if (!picked) return;
  params.tool = picked;
  const CMaterial material = platform->GetDocument()->GetMaterial();
  const FeedsAndSpeedsResult feeds =
      calculateToolFeeds(platform->GetCurrentMachine(), material, params.tool, false);
  // Takes in what the user has typed so far, so that the distance and the maximum depth survive
  // the refill below. It must run before the assignments that follow, or the old field texts would
  // overwrite the new feeds. No checks here, since half-finished entries are fine at this point.
  ReadControls(false);
  params.feedrate = feeds.feedrate;
  params.plungerate = feeds.plungerate;
  params.stepdown = feeds.stepdown;
  // The cast drops the fraction: 11999.7 becomes 11999.
  params.rpm = static_cast<int>(feeds.rpm);
  params.stepover = feeds.stepover;
  FillControls();
}

void CdlgFacingToolpath::OnOK(wxCommandEvent&) {
  // When a check fails the dialog stays open with the fields as typed, ready to be corrected.
  if (ReadControls(true)) endDialog(this, wxID_OK);
}

void CdlgFacingToolpath::OnCancel(wxCommandEvent&) { endDialog(this, wxID_CANCEL); }
