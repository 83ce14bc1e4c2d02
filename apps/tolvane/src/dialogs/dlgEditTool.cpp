/*
 * Edits one cutter in a form: Execute copies the tool into members, runs the dialog and copies the
 * members back only after OK. Validators tie each text field to a member, so code that changes a
 * member must also transfer it to the window, and code that needs typed text must fetch it first.
 * The kind chosen decides whether the corner radius is typed or derived. Leaving the shaft, flute
 * length or taper field runs a rule that fits the cone and the shaft to each other. Idle events
 * show the paste button while the clipboard holds a tool that can be imported.
 */
#include "dialogs/dlgEditTool.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/valnum.h>
#include <wx/valtext.h>

#include <cerrno>
#include <cstdlib>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Tool.h"
#include "dialogs/DimensionValidator.h"
#include "dialogs/FeedsSpeedsPaste.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/ToolPictures.h"

namespace {
// The text fields have no member pointers: GetField looks them up by these ids, and the event
// table uses the same ids, so each must stay unique within the dialog.
enum {
  ID_BALL = 10021,
  ID_ENDMILL = 10022,
  ID_BULLMILL = 10023,
  ID_USE_INCH = 10208,
  ID_USE_MM = 10209,
  ID_PASTE = 10162,
  ID_FLUTE_DIAMETER = 10001,
  ID_OVERALL_LENGTH = 10002,
  ID_SHAFT_DIAMETER = 10003,
  ID_FLUTE_LENGTH = 10004,
  ID_CORNER_RADIUS = 10005,
  ID_TAPER_ANGLE = 10024,
  ID_TOOL_NUMBER = 10112,
  ID_RPM = 10075,
  ID_FEEDRATE = 10099,
  ID_STEPOVER = 10100,
  ID_DEPTH = 10101,
  ID_PLUNGE = 10102,
};

// A refusal of OK: a parentless "Error" box, then the field takes the focus.
void refuse(wxTextCtrl* field, const wxString& message) {
  wxMessageBox(message, _("Error"), wxOK | wxCENTRE);
  if (field) {
    field->SetFocus();
    field->SelectAll();
  }
}
}  // namespace

// The cutter in the unit of the flute diameter.
struct CdlgEditTool::Taper {
  // Filled by MakeTaper: r is half the flute diameter, a the corner radius, R half the shaft
  // diameter, L the flute length, t the taper angle in degrees and u the unit, 1 for millimetres
  // and 0 for inches. r and R are radii, so results must be doubled before they go into a
  // diameter.
  double r, a, R, L, t;
  int u;
  double Width(double h) const { return taperBullRadiusAtHeight(a, r, t, h); }
  double Height(double x) const { return taperBullHeightAtRadius(a, r, t, x); }
};

wxIMPLEMENT_DYNAMIC_CLASS(CdlgEditTool, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgEditTool, wxDialog)
  EVT_IDLE(CdlgEditTool::OnUpdatePaste)
  EVT_BUTTON(ID_BALL, CdlgEditTool::OnBall)
  EVT_BUTTON(ID_ENDMILL, CdlgEditTool::OnEndmill)
  EVT_BUTTON(ID_BULLMILL, CdlgEditTool::OnBullmill)
  EVT_BUTTON(ID_USE_INCH, CdlgEditTool::OnUseInch)
  EVT_BUTTON(ID_USE_MM, CdlgEditTool::OnUseMM)
  EVT_BUTTON(ID_PASTE, CdlgEditTool::OnPaste)
  EVT_UPDATE_UI(ID_SHAFT_DIAMETER, CdlgEditTool::OnUpdateShaftDiameter)
  EVT_UPDATE_UI(ID_FLUTE_LENGTH, CdlgEditTool::OnUpdateFluteLength)
  EVT_UPDATE_UI(ID_TAPER_ANGLE, CdlgEditTool::OnUpdateTaperAngle)
  EVT_BUTTON(wxID_OK, CdlgEditTool::OnOK)
wxEND_EVENT_TABLE()

CdlgEditTool::CdlgEditTool() = default;

CdlgEditTool::CdlgEditTool(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style) {
  Create(parent, id, caption, pos, size, style);
}

void CdlgEditTool::ResetPointers() {
  picture_ = nullptr;
  kindLabel_ = nullptr;
  pasteButton_ = nullptr;
  cornerLabel_ = nullptr;
}

bool CdlgEditTool::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                          const wxSize& size, long style) {
  // SetKind and UpdatePasteButton test these pointers for null, so they must not hold anything old
  // while the controls are being built.
  ResetPointers();
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

wxBitmap CdlgEditTool::GetBitmapResource(const wxString& name) {
  if (name == "Images/ballmill.xpm") return wxBitmap(ballmill_xpm);
  return wxNullBitmap;
}

void CdlgEditTool::CreateControls() {
  const int b = FromDIP(5);
  auto* main = new wxBoxSizer(wxVERTICAL);
  SetSizer(main);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  main->Add(top, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);

  auto* kindBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Tool Type")), wxVERTICAL);
  top->Add(kindBox, 0, wxGROW | wxALL, b);
  auto spacer = [&](int w, int h) { kindBox->Add(w, h, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b); };
  for (int i = 0; i < 3; ++i) spacer(5, 5);
  picture_ = new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource("Images/ballmill.xpm"), wxDefaultPosition,
                                wxSize(40, 45), 0);
  kindBox->Add(picture_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  kindLabel_ = new wxStaticText(this, wxID_STATIC, _("Static text"));
  kindBox->Add(kindLabel_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  spacer(5, 5);
  spacer(5, 5);
  auto button = [&](int id, const wxString& label) {
    auto* btn = new wxButton(this, id, label);
    kindBox->Add(btn, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
    return btn;
  };
  button(ID_BALL, _("Ball"));
  button(ID_ENDMILL, _("Endmill"));
  button(ID_BULLMILL, _("Bullmill"));
  spacer(5, 25);
  button(ID_USE_INCH, _("Use Inch"));
  button(ID_USE_MM, _("Use MM"));
  spacer(5, 5);
  // Kept in a member because UpdatePasteButton shows and hides it as the clipboard changes.
  pasteButton_ = button(ID_PASTE, _("Paste Tool"));
  if (ShowToolTips()) pasteButton_->SetToolTip(_("Paste from GWizard"));

  auto* right = new wxBoxSizer(wxVERTICAL);
  top->Add(right, 0, wxGROW | wxTOP | wxBOTTOM, b);

  auto addRows = [&](wxFlexGridSizer* grid, std::initializer_list<std::pair<int, wxString>> rows) {
    for (const auto& row : rows) {
      auto* label = new wxStaticText(this, wxID_STATIC, row.second);
      grid->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, b);
      // The corner radius label is the only row label kept, since SetKind greys it together with
      // its field.
      if (row.first == ID_CORNER_RADIUS) cornerLabel_ = label;
      auto* field = new wxTextCtrl(this, row.first, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(120), -1), 0);
      grid->Add(field, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, b);
    }
  };

  auto* dimBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Dimensions")), wxVERTICAL);
  right->Add(dimBox, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxTOP | wxBOTTOM, b);
  auto* dimGrid = new wxFlexGridSizer(2, 0, 0);
  dimBox->Add(dimGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  addRows(dimGrid, {{ID_OVERALL_LENGTH, _("Overall Length")},
                    {ID_SHAFT_DIAMETER, _("Shaft Diameter")},
                    {ID_FLUTE_DIAMETER, _("Flute Diameter")},
                    {ID_FLUTE_LENGTH, _("Flute Length")},
                    {ID_CORNER_RADIUS, _("Corner Radius")},
                    {ID_TAPER_ANGLE, _("Taper Angle")},
                    {ID_TOOL_NUMBER, _("Tool Number")},
                    {ID_RPM, _("Spindle Speed (RPM)")}});

  auto* feedBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Default Toolpath Settings")), wxVERTICAL);
  right->Add(feedBox, 0, wxGROW | wxLEFT | wxTOP | wxBOTTOM, b);
  auto* feedGrid = new wxFlexGridSizer(2, 0, 0);
  feedBox->Add(feedGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxTOP | wxBOTTOM, b);
  addRows(feedGrid, {{ID_FEEDRATE, _("Feedrate")},
                     {ID_PLUNGE, _("Plunge Rate")},
                     {ID_STEPOVER, _("Stepover")},
                     {ID_DEPTH, _("Depth per Pass")}});

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  // Each validator keeps the address of a member, and the transfer calls copy between that member
  // and the field. ShowModal makes the first transfer to the window as the dialog is initialised,
  // which is why Load only has to set members.
  GetField(ID_OVERALL_LENGTH)->SetValidator(makePositiveOrZeroDimValidator(&overallLength, wxEmptyString));
  GetField(ID_SHAFT_DIAMETER)->SetValidator(makePositiveOrZeroDimValidator(&shaftDiameter, wxEmptyString));
  GetField(ID_FLUTE_DIAMETER)->SetValidator(makePositiveDimValidator(&fluteDiameter, _("Flute Diameter")));
  GetField(ID_FLUTE_LENGTH)->SetValidator(makePositiveDimValidator(&fluteLength, wxEmptyString));
  GetField(ID_CORNER_RADIUS)->SetValidator(makePositiveOrZeroDimValidator(&cornerRadius, wxEmptyString));
  GetField(ID_TAPER_ANGLE)->SetValidator(wxFloatingPointValidator<double>(3, &taperAngle, wxNUM_VAL_NO_TRAILING_ZEROES));
  // Bound as text, so OK does not refuse a tool number that is not numeric; Store decides what
  // such text means.
  GetField(ID_TOOL_NUMBER)->SetValidator(wxTextValidator(wxFILTER_NONE, &toolNumberText));
  GetField(ID_RPM)->SetValidator(wxIntegerValidator<unsigned int>(&spindleSpeed, wxNUM_VAL_DEFAULT));
  GetField(ID_FEEDRATE)->SetValidator(makePositiveDimValidator(&feedrate, _("Feedrate")));
  GetField(ID_PLUNGE)->SetValidator(makePositiveDimValidator(&plungerate, _("Plunge Rate")));
  GetField(ID_STEPOVER)->SetValidator(makePositiveDimValidator(&stepover, _("Stepover")));
  GetField(ID_DEPTH)->SetValidator(makePositiveDimValidator(&depthPerPass, _("Depth per Pass")));
}

wxTextCtrl* CdlgEditTool::GetField(int id) const { return wxDynamicCast(FindWindow(id), wxTextCtrl); }

void CdlgEditTool::Load(const CTool& tool, bool clear) {
  // Clears the focus memory, so a field that had the focus in an earlier showing cannot trigger
  // its rule on the first update of this one.
  inShaft_ = inFluteLength_ = inTaper_ = false;
  const int u = tool.IsMetric() ? 1 : 0;
  overallLength = Dimension(u, tool.GetOverallLength());
  shaftDiameter = Dimension(u, tool.GetShaftDiameter());
  fluteDiameter = Dimension(u, tool.GetDiameter());
  fluteLength = Dimension(u, tool.GetFluteLength());
  cornerRadius = Dimension(u, tool.GetCornerRadius());
  taperAngle = tool.GetTaperAngle();
  spindleSpeed = static_cast<unsigned int>(tool.GetRpm());
  toolNumber = tool.GetToolNumber();
  toolNumberText = wxString::Format("%ld", toolNumber);
  feedrate = tool.GetFeedrate();
  plungerate = tool.GetPlungerate();
  stepover = tool.GetStepover();
  depthPerPass = tool.GetDepthPerPass();
  // Comes after the corner radius is loaded, because for an end mill SetKind sets that radius to 0
  // and a later load would undo it.
  SetKind(tool.IsBallMill() ? kBallMill : tool.IsBullMill() ? kBullMill : kEndMill);
  // Used to start from an existing tool: its kind, lengths, shaft, taper, speed and number stay,
  // while the cutting diameter and the toolpath settings go back to 0.
  if (clear) {
    for (Dimension* d : {&fluteDiameter, &feedrate, &plungerate, &stepover, &depthPerPass}) d->SetValue(0);
  }
}

// Reads the members, not the fields, so it relies on CheckOK having transferred them. The flute
// diameter's unit becomes the tool's unit and the other sizes are converted to it: with a flute
// diameter in millimetres, an overall length of 2 inches is stored as 50.8.
void CdlgEditTool::Store(CTool& tool) {
  toolNumber = 0;
  {
    const std::string text = toolNumberText.utf8_string();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number that fits a long: "12" gives 12, while an empty field, "12a"
    // or a value out of range leaves 0.
    if (end != text.c_str() && *end == '\0' && errno == 0) toolNumber = v;
  }
  // The corner field is disabled for these two kinds, so its value is replaced by the one the kind
  // implies: 0 for an end mill, half the flute diameter for a ball mill, such as 3 for a diameter
  // of 6.
  if (kind_ == kEndMill) cornerRadius = Dimension(fluteDiameter.GetUnits(), 0.0);
  if (kind_ == kBallMill) cornerRadius = Dimension(fluteDiameter.GetUnits(), fluteDiameter.Value() / 2);
  const int u = fluteDiameter.GetUnits();
  const bool mm = u == 1;
  tool.SetMetric(u);
  tool.SetOverallLength(overallLength.ValueIn(mm));
  tool.SetShaftDiameter(shaftDiameter.ValueIn(mm));
  tool.SetDiameter(fluteDiameter.ValueIn(mm));
  tool.SetFluteLength(fluteLength.ValueIn(mm));
  tool.SetCornerRadius(cornerRadius.ValueIn(mm));
  // A long can be wider than an int, so a larger number is capped at INT32_MAX instead of wrapping
  // round to a negative one.
  tool.SetToolNumber(toolNumber > INT32_MAX ? INT32_MAX : static_cast<int>(toolNumber));
  tool.SetFeedrate(feedrate);
  tool.SetPlungerate(plungerate);
  tool.SetStepover(stepover);
  tool.SetDepthPerPass(depthPerPass);
  tool.SetTaperAngle(taperAngle);
  tool.SetRpm(spindleSpeed > INT32_MAX ? INT32_MAX : static_cast<int>(spindleSpeed));
}

bool CdlgEditTool::Execute(const std::shared_ptr<CTool>& tool, bool clear) {
  if (!tool) return false;
  Load(*tool, clear);
  const bool ok = ShowModal() == wxID_OK;
  // After Cancel the tool is left as it was, since the edits so far live only in the dialog's
  // members.
  if (ok) Store(*tool);
  return ok;
}

// Called by Load, by the kind buttons and by a paste. Only a bull mill has a corner radius to
// type, so the label and field are disabled for the others. For a ball mill the radius is not
// worked out here, because the diameter may still change; Store and MakeTaper derive it when they
// need it.
void CdlgEditTool::SetKind(int kind) {
  kind_ = kind;
  const bool bull = kind == kBullMill;
  if (cornerLabel_) cornerLabel_->Enable(bull);
  if (wxTextCtrl* field = GetField(ID_CORNER_RADIUS)) field->Enable(bull);
  if (kind == kEndMill) {
    cornerRadius.SetValue(0);
    // Only this one field is transferred, so text typed in the other fields and not yet read stays
    // as it is.
    if (wxTextCtrl* field = GetField(ID_CORNER_RADIUS)) field->GetValidator()->TransferToWindow();
  }
  const char* const* xpm = kind == kBallMill ? ballmill_xpm : kind == kBullMill ? bullmill_xpm : endmill_xpm;
  if (picture_) picture_->SetBitmap(wxBitmap(xpm));
  if (kindLabel_)
    kindLabel_->SetLabel(kind == kBallMill ? _("Ballmill") : kind == kBullMill ? _("Bullmill") : _("Endmill"));
}

void CdlgEditTool::ConvertUnits(bool mm) {
  // Reads the fields first, so that typed values are converted rather than overwritten by the
  // transfer back. The taper angle, spindle speed and tool number have no length unit and are left
  // out of the list.
  TransferDataFromWindow();
  for (Dimension* d : {&cornerRadius, &depthPerPass, &feedrate, &fluteDiameter, &fluteLength, &overallLength,
                       &plungerate, &shaftDiameter, &stepover})
    d->ConvertUnits(mm);
  TransferDataToWindow();
}

// Not a plain getter: it first reads every field into its member, so the rules work on what is
// shown now. Sizes are brought to the flute diameter's unit, since the fields can hold different
// units.
CdlgEditTool::Taper CdlgEditTool::MakeTaper() {
  TransferDataFromWindow();
  Taper c{};
  c.u = fluteDiameter.GetUnits();
  const bool mm = c.u == 1;
  c.r = fluteDiameter.ValueIn(mm) / 2;
  c.a = kind_ == kBallMill ? c.r : cornerRadius.ValueIn(mm);
  c.R = shaftDiameter.ValueIn(mm) / 2;
  c.L = fluteLength.ValueIn(mm);
  c.t = taperAngle;
  return c;
}

// When the cone would grow wider than the shaft within the flute length, shortens the flutes to
// the height where the two meet. A flat 2 mm tip with a 45 degree taper and a 10 mm shaft meets it
// at height 4, so a flute length of 10 becomes 4.
void CdlgEditTool::ApplyTaperRule() {
  const Taper c = MakeTaper();
  if (c.L <= 0) return;
  if (c.t > 0 && c.Width(c.L) > c.R) {
    fluteLength = Dimension(c.u, c.Height(c.R));
    TransferDataToWindow();
  }
}

// The user has just set the flute length, so here the shaft gives way instead. The same 2 mm tip
// at 45 degrees with 10 mm of flute ends at radius 11, and the shaft diameter becomes 22.
void CdlgEditTool::ApplyFluteLengthRule() {
  const Taper c = MakeTaper();
  if (c.Width(c.L) > c.R) {
    shaftDiameter = Dimension(c.u, 2 * c.Width(c.L));
    TransferDataToWindow();
  }
}

// A shaft of 0 is filled in from the width of the cone at the top of the flutes. A shaft wider
// than that lengthens the flutes until the cone reaches it: for a 2 mm tip at 45 degrees with 2 mm
// of flute, a 10 mm shaft gives 4 mm. Without a taper no height would ever reach the shaft, so the
// length stays.
void CdlgEditTool::ApplyShaftRule() {
  const Taper c = MakeTaper();
  if (c.L <= 0) return;
  if (c.R == 0)
    shaftDiameter = Dimension(c.u, 2 * c.Width(c.L));
  else if (c.R > c.Width(c.L) && c.t > 0)
    fluteLength = Dimension(c.u, c.Height(c.R));
  TransferDataToWindow();
}

bool CdlgEditTool::CheckOK() {
  // Validate tests the text and the transfer then fills the members. The checks below read
  // members, so they must come after both.
  if (!Validate()) return false;
  if (!TransferDataFromWindow()) return false;
  // The tool library refuses tapers above 80 degrees.
  if (!checkNumberRange(GetField(ID_TAPER_ANGLE), taperAngle, 1, 0, 80, _("Taper Angle"))) return false;
  // Written as a negation so that NaN is refused along with 0 and negative lengths.
  if (!(fluteLength.Value() > 0)) {
    refuse(GetField(ID_FLUTE_LENGTH), _("Flute length must be  > 0"));
    return false;
  }
  const CMachineDefinition machine = getPlatform()->GetCurrentMachine();
  // A negative maximum is raised to 0 before the cast; as an unsigned number, -1 would become
  // 4294967295 and let any speed through.
  if (spindleSpeed > static_cast<unsigned int>(std::max(machine.maxRPM, 0))) {
    refuse(GetField(ID_RPM), _("RPM must be < ") + wxString::Format("%d", machine.maxRPM));
    return false;
  }
  if (spindleSpeed == 0) {
    refuse(GetField(ID_RPM), _("RPM must be greater than 0"));
    return false;
  }
  const Dimension maxDiameter(1, machine.maxToolDiameter);
  const wxString maxText(maxDiameter.ToWString(3, true));
  for (auto [value, id, message] : {std::make_tuple(&shaftDiameter, ID_SHAFT_DIAMETER, _("Shaft diameter must be < ")),
                                    std::make_tuple(&fluteDiameter, ID_FLUTE_DIAMETER, _("Flute diameter must be < "))}) {
    if (*value > maxDiameter) {
      // Unlike the refusals above, this one also puts the limit into the field. Only the text
      // changes here; the member follows at the next transfer, so pressing OK again accepts the
      // limit.
      wxMessageBox(message + maxText, _("Error"), wxOK | wxCENTRE);
      wxTextCtrl* field = GetField(id);
      field->SetValue(maxText);
      field->SetFocus();
      field->SelectAll();
      return false;
    }
  }
  return true;
}

// Takes the place of wxDialog's own OK handling, which would validate and transfer but not run the
// further checks in CheckOK.
void CdlgEditTool::OnOK(wxCommandEvent&) {
  if (CheckOK()) endDialog(this, wxID_OK);
}

void CdlgEditTool::OnBall(wxCommandEvent&) { SetKind(kBallMill); }
void CdlgEditTool::OnEndmill(wxCommandEvent&) { SetKind(kEndMill); }
void CdlgEditTool::OnBullmill(wxCommandEvent&) { SetKind(kBullMill); }
void CdlgEditTool::OnUseInch(wxCommandEvent&) { ConvertUnits(false); }
void CdlgEditTool::OnUseMM(wxCommandEvent&) { ConvertUnits(true); }

void CdlgEditTool::UpdatePasteButton() {
  // Reading the clipboard runs the event loop on GTK, which can bring the
  // next idle event here before this check ends.
  if (checkingClipboard_ || !pasteButton_) return;
  checkingClipboard_ = true;
  // The clipboard is read into a throwaway tool just to learn whether an import would succeed, so
  // nothing in the form changes.
  CTool scratch;
  const bool importable = pasteFeedsSpeedsExport(scratch);
  checkingClipboard_ = false;
  if (importable != pasteButton_->IsShown()) pasteButton_->Show(importable);
}

void CdlgEditTool::OnUpdatePaste(wxIdleEvent& event) {
  event.Skip();
  // Each check asks the clipboard's owner, so at most twice a second.
  const long long now = wxGetLocalTimeMillis().GetValue();
  // With the last check at 10000, a pass at 10300 is skipped and one at 10500 goes ahead. The
  // second condition covers a clock that is set back: without it, no check would run until the
  // clock had caught up.
  if (now - lastClipboardCheck_ < 500 && now >= lastClipboardCheck_) return;
  lastClipboardCheck_ = now;
  UpdatePasteButton();
}

// Takes over the cutting sizes, feeds and speed and resets the taper to 0. Overall length, shaft
// diameter and tool number do not come from the pasted tool. Anything that is not a ball mill is
// entered as an end mill with no corner radius.
void CdlgEditTool::ApplyPastedTool(const CTool& pasted) {
  const int u = pasted.IsMetric() ? 1 : 0;
  fluteLength = Dimension(u, pasted.GetFluteLength());
  fluteDiameter = Dimension(u, pasted.GetDiameter());
  if (pasted.IsBallMill()) {
    cornerRadius = Dimension(u, fluteDiameter.Value() / 2);
    SetKind(kBallMill);
  } else {
    cornerRadius = Dimension(u, 0.0);
    SetKind(kEndMill);
  }
  feedrate = pasted.GetFeedrate();
  plungerate = pasted.GetPlungerate();
  stepover = pasted.GetStepover();
  depthPerPass = pasted.GetDepthPerPass();
  taperAngle = 0;
  spindleSpeed = static_cast<unsigned int>(pasted.GetRpm());
  TransferDataToWindow();
}

void CdlgEditTool::PasteFromClipboard() {
  CTool scratch;
  // Reads the clipboard again, because its contents may have changed since the idle check that
  // showed the button.
  if (!pasteFeedsSpeedsExport(scratch)) return;
  ApplyPastedTool(scratch);
}

void CdlgEditTool::OnPaste(wxCommandEvent&) { PasteFromClipboard(); }

namespace {
// The focus has just left the field when it is no longer focused but was at
// the last pass.
bool focusLeft(wxWindow* field, bool& flag) {
  const bool inside = field && wxWindow::FindFocus() == field;
  const bool left = inside != flag && !inside;
  flag = inside;
  return left;
}
}  // namespace

// Update events arrive repeatedly, and focusLeft turns them into one call as the user leaves the
// field. Running the rule on each keystroke would act on half-typed numbers, such as the 1 of 12,
// and rewrite the fields during typing.
void CdlgEditTool::OnUpdateShaftDiameter(wxUpdateUIEvent&) {
  if (focusLeft(GetField(ID_SHAFT_DIAMETER), inShaft_)) ApplyShaftRule();
}
void CdlgEditTool::OnUpdateFluteLength(wxUpdateUIEvent&) {
  if (focusLeft(GetField(ID_FLUTE_LENGTH), inFluteLength_)) ApplyFluteLengthRule();
}
void CdlgEditTool::OnUpdateTaperAngle(wxUpdateUIEvent&) {
  if (focusLeft(GetField(ID_TAPER_ANGLE), inTaper_)) ApplyTaperRule();
}
