/*
 * Edits a copy of a machine definition in a modal form. ShowModal writes machine_ into the fields
 * in the display unit, and OnOK reads them back into the same machine_ before testing the ranges.
 * Create must have built the controls before ShowModal, and isMM_ must not change while the dialog
 * is open, since filling and reading both convert by it. The entries are written to machine_
 * before they are tested, so its contents count only once the dialog has ended with wxID_OK.
 */
#include "dialogs/dlgMachineConfig.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <cmath>

#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"

namespace {

// The ids run on from the first, 10001 to 10009, so inserting one shifts those after it.
enum {
  ID_MACHINE_NAME = 10001,
  ID_SPINDLE_POWER,
  ID_MIN_RPM,
  ID_MAX_RPM,
  ID_RPM_ROUNDING,
  ID_MAX_FEEDRATE,
  ID_X_TRAVEL,
  ID_Y_TRAVEL,
  ID_Z_TRAVEL,
};

// The power checked as a whole number of watts: truncated toward zero, and
// held inside int so that a huge value fails its range instead of wrapping.
int truncatedWatts(double watts) {
  // Casting NaN to int is undefined. Returning 0 instead puts it below the minimum of 1 in OnOK,
  // so it is refused.
  if (std::isnan(watts)) return 0;
  // Something like 1e12 becomes INT_MAX and fails the upper limit; the cast alone would be
  // undefined for it.
  if (watts >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (watts <= static_cast<double>(INT_MIN)) return INT_MIN;
  // Truncation decides the borders: 0.9 becomes 0 and is refused, while 11250.9 becomes 11250 and
  // passes.
  return static_cast<int>(watts);
}

// One row of a three-column grid: label, field, unit caption.
wxTextCtrl* addRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, int id, int width,
                   wxStaticText** units, const wxString& unitsText) {
  grid->Add(new wxStaticText(parent, wxID_STATIC, label), 0,
            wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
  grid->Add(field, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* caption = new wxStaticText(parent, wxID_STATIC, unitsText);
  grid->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Rows with a fixed unit pass null; the others get their caption back so that ShowModal can set
  // its text.
  if (units) *units = caption;
  return field;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgMachineConfig, wxDialog);

// Empty because OK is bound to its button in CreateControls, and Cancel is left to wxDialog.
wxBEGIN_EVENT_TABLE(dlgMachineConfig, wxDialog)
wxEND_EVENT_TABLE()

dlgMachineConfig::dlgMachineConfig() { Init(); }

dlgMachineConfig::dlgMachineConfig(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& pos, const wxSize& size, long style) {
  // Init has to run before Create, which replaces its null pointers with real controls.
  Init();
  Create(parent, id, caption, pos, size, style);
}

dlgMachineConfig::~dlgMachineConfig() = default;

// The header gives these members no initial values, so each constructor must call this, or the
// pointers and isMM_ would be indeterminate.
void dlgMachineConfig::Init() {
  nameCtrl_ = nullptr;
  powerCtrl_ = nullptr;
  minRpmCtrl_ = nullptr;
  maxRpmCtrl_ = nullptr;
  rpmRoundingCtrl_ = nullptr;
  feedrateCtrl_ = nullptr;
  feedUnitsLabel_ = nullptr;
  xTravelCtrl_ = nullptr;
  xUnitsLabel_ = nullptr;
  yTravelCtrl_ = nullptr;
  yUnitsLabel_ = nullptr;
  zTravelCtrl_ = nullptr;
  zUnitsLabel_ = nullptr;
  machine_ = newMachineDefinition(std::string());
  isMM_ = true;
}

bool dlgMachineConfig::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Fits the window to its controls and makes that its minimum size. It needs the finished sizer
  // from CreateControls, and centring comes after it because it needs the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgMachineConfig::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  top->Add(nameRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  nameRow->Add(new wxStaticText(this, wxID_STATIC, _("Name")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  nameCtrl_ = new wxTextCtrl(this, ID_MACHINE_NAME, wxEmptyString, wxDefaultPosition, wxSize(100, -1));
  nameRow->Add(nameCtrl_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* spindle = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Spindle")), wxVERTICAL);
  top->Add(spindle, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // The rows are created as children of the static box rather than of the dialog, matching the
  // sizer that lays them out inside the box.
  wxWindow* spindleBox = spindle->GetStaticBox();
  // Zero rows lets the grid grow as needed; the three columns match the three items addRow adds
  // per call.
  auto* spindleGrid = new wxFlexGridSizer(0, 3, 0, 0);
  spindle->Add(spindleGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  powerCtrl_ = addRow(spindleBox, spindleGrid, _("Power"), ID_SPINDLE_POWER, 80, nullptr, _("Watts"));
  minRpmCtrl_ = addRow(spindleBox, spindleGrid, _("Min RPM"), ID_MIN_RPM, -1, nullptr, _("RPM"));
  maxRpmCtrl_ = addRow(spindleBox, spindleGrid, _("Max RPM"), ID_MAX_RPM, -1, nullptr, _("RPM"));
  rpmRoundingCtrl_ =
      addRow(spindleBox, spindleGrid, _("RPM Rounding"), ID_RPM_ROUNDING, -1, nullptr, _("RPM"));

  auto* travel = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Travel")), wxVERTICAL);
  top->Add(travel, 0, wxEXPAND | wxALL, 5);
  wxWindow* travelBox = travel->GetStaticBox();
  auto* travelGrid = new wxFlexGridSizer(0, 3, 0, 0);
  travel->Add(travelGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // The unit captions get their text when the dialog is shown.
  feedrateCtrl_ = addRow(travelBox, travelGrid, _("Max Feedrate"), ID_MAX_FEEDRATE, 80,
                         &feedUnitsLabel_, _("Static text"));
  xTravelCtrl_ =
      addRow(travelBox, travelGrid, _("X Travel"), ID_X_TRAVEL, -1, &xUnitsLabel_, _("Static text"));
  yTravelCtrl_ =
      addRow(travelBox, travelGrid, _("Y Travel"), ID_Y_TRAVEL, -1, &yUnitsLabel_, _("Static text"));
  zTravelCtrl_ =
      addRow(travelBox, travelGrid, _("Z Travel"), ID_Z_TRAVEL, -1, &zUnitsLabel_, _("Static text"));

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  auto* ok = new wxButton(this, wxID_OK, _("OK"));
  buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // Bound to the button itself and not passed on: the checks replace the
  // default OK processing.
  ok->Bind(wxEVT_BUTTON, &dlgMachineConfig::OnOK, this);
}

// Refills each field from machine_ on every call, so the caller may change machine_ or isMM_
// between two runs.
int dlgMachineConfig::ShowModal() {
  setTextValue(nameCtrl_, machine_.machineName);
  setNumberText(powerCtrl_, machine_.spindlePowerWatts, 3);
  setIntText(minRpmCtrl_, machine_.minRPM);
  setIntText(maxRpmCtrl_, machine_.maxRPM);
  setIntText(rpmRoundingCtrl_, machine_.roundRPM);
  setLengthText(feedrateCtrl_, machine_.maxFeedrate, isMM_);
  setLengthText(xTravelCtrl_, machine_.x, isMM_);
  setLengthText(yTravelCtrl_, machine_.y, isMM_);
  setLengthText(zTravelCtrl_, machine_.z, isMM_);
  // The captions hold only a placeholder until here, as the unit is not settled when the controls
  // are built.
  setUnitsSuffix(xUnitsLabel_, isMM_);
  setUnitsSuffix(yUnitsLabel_, isMM_);
  setUnitsSuffix(zUnitsLabel_, isMM_);
  setFeedUnitsCaption(feedUnitsLabel_, isMM_);
  return wxDialog::ShowModal();
}

void dlgMachineConfig::OnOK(wxCommandEvent&) {
  // Every field is read before any is checked.
  int minRPM = 0;
  // A speed that getIntText leaves untouched stays 0, which is below each of the three minimums
  // (100, 100 and 1) and so is refused.
  int maxRPM = 0;
  int roundRPM = 0;
  getTextValue(nameCtrl_, machine_.machineName);
  getNumberText(powerCtrl_, machine_.spindlePowerWatts);
  getIntText(minRpmCtrl_, minRPM);
  getIntText(maxRpmCtrl_, maxRPM);
  getIntText(rpmRoundingCtrl_, roundRPM);
  machine_.minRPM = minRPM;
  machine_.maxRPM = maxRPM;
  machine_.roundRPM = roundRPM;
  getLengthText(feedrateCtrl_, machine_.maxFeedrate, isMM_);
  getLengthText(xTravelCtrl_, machine_.x, isMM_);
  getLengthText(yTravelCtrl_, machine_.y, isMM_);
  getLengthText(zTravelCtrl_, machine_.z, isMM_);

  // Only the check uses whole watts; machine_ keeps the fraction. An entry of 750.6 is tested as
  // 750 and stored as 750.6.
  if (!checkIntRange(powerCtrl_, truncatedWatts(machine_.spindlePowerWatts), 1, 11250,
                     _("Spindle Power")))
    return;
  // The checks run in the order of the fields on the form and stop at the first failure, so the
  // user deals with one field at a time, from the top.
  if (!checkIntRange(minRpmCtrl_, machine_.minRPM, 100, 50000, _("Minimum RPM"))) return;
  if (!checkIntRange(maxRpmCtrl_, machine_.maxRPM, 100, 150000, _("Maximum RPM"))) return;
  if (!checkIntRange(rpmRoundingCtrl_, machine_.roundRPM, 1, 5000, _("RPM Rounding"))) return;
  // Two pairs of limits go in with isMM_. They are round figures and not conversions of each
  // other: 25000 / 25.4 is about 984, not 1000.
  if (!checkLengthRange(feedrateCtrl_, machine_.maxFeedrate, isMM_, 10, 25000, 1, 1000, _("Feedrate")))
    return;
  if (!checkLengthRange(xTravelCtrl_, machine_.x, isMM_, 10, 10000, 1, 500, _("X Travel"))) return;
  if (!checkLengthRange(yTravelCtrl_, machine_.y, isMM_, 10, 10000, 1, 500, _("Y Travel"))) return;
  if (!checkLengthRange(zTravelCtrl_, machine_.z, isMM_, 10, 10000, 1, 500, _("Z Travel"))) return;
  // Reached only when all the checks have passed; a failed one returns earlier and leaves the
  // dialog open.
  endDialog(this, wxID_OK);
}
