/*
 * Shows and stores the application preferences. A hook installed at start-up lets the main window
 * open the dialog without naming its class. The constructor builds the controls, loads the current
 * settings into members and ties the check boxes to them through validators, while the unit choice
 * is set and read by hand. OnOK moves the controls into the members, passes them to the setters,
 * ends the dialog and then refreshes the main view.
 */
#include "dialogs/CdlgPrefs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/valgen.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/OrientDialog.h"
#include "view/Markers.h"

namespace {

enum {
  ID_UNITS_LABEL = 20007,
  ID_FULL_ZERO = 20009,
  ID_UNITS = 20010,
  ID_RESET_DONT_ASK = 20011,
  ID_PREFS_OK = 20012,
  ID_GEOMETRY_EDGES = 20013,
  ID_THICK_LINES = 20014,
};

// Open windows that show lengths take up a new display unit at once.
void refreshOpenLengthFields() {
  // wxTopLevelWindows lists the application's top-level windows of every kind, so the casts pick
  // out the two that are refreshed here, and hidden ones are passed over.
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* orient = dynamic_cast<OrientDialog*>(window))
      if (orient->IsShown()) orient->UpdateFromDocument(CTolvane::Get()->GetDocument());
    if (auto* inspect = dynamic_cast<InspectDialog*>(window))
      if (inspect->IsShown()) inspect->ShowWarnings();
  }
}

// Edit > Preferences; the main window then rebuilds the side panel.
const bool hookInstalled = [] {
  // Runs while static objects are initialised; hookInstalled exists only to cause that. The unit
  // is compared before and after the dialog, so the open windows are refreshed only when it really
  // changed, whichever way the dialog ended.
  mainFrameHooks().showPreferences = [](wxWindow* parent) {
    const bool mm = getDisplayMM();
    CdlgPrefs dialog(parent);
    dialog.ShowModal();
    if (getDisplayMM() != mm) refreshOpenLengthFields();
  };
  return true;
}();

}  // namespace

wxBEGIN_EVENT_TABLE(CdlgPrefs, wxDialog)
  EVT_BUTTON(ID_PREFS_OK, CdlgPrefs::OnOK)
  EVT_BUTTON(ID_RESET_DONT_ASK, CdlgPrefs::OnResetDontAsk)
wxEND_EVENT_TABLE()

CdlgPrefs::CdlgPrefs(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Preferences"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
  showFullProgramZero_ = true;
  createPrefsControls(this, true, true);
  Centre(wxBOTH);
  // The member is preset to true above, and that must stay ahead of this call, which may replace
  // it with the stored value.
  getPreferences()->GetBool("ShowFullProgramZero", showFullProgramZero_);
  showGeometryEdges_ = getShowGeometryEdges();
  thickLines_ = getDisplayThickLines();
  const struct {
    int id;
    bool* value;
  } boxes[] = {{ID_GEOMETRY_EDGES, &showGeometryEdges_},
               {ID_THICK_LINES, &thickLines_},
               {ID_FULL_ZERO, &showFullProgramZero_}};
  // Each validator keeps a pointer to a member of this dialog. wxWidgets copies the member to the
  // box when the dialog is initialised, and back in OnOK through TransferDataFromWindow.
  for (const auto& b : boxes)
    if (wxWindow* box = FindWindow(b.id)) box->SetValidator(wxGenericValidator(b.value));
  displayMM_ = getDisplayMM();
  if (auto* units = dynamic_cast<wxChoice*>(FindWindow(ID_UNITS))) setChoiceFlag(units, displayMM_);
}

CdlgPrefs::~CdlgPrefs() = default;

wxSizer* createPrefsControls(wxWindow* parent, bool callFit, bool setSizer) {
  const int b = parent->FromDIP(5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto group = [&](const wxString& label) {
    auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, label), wxVERTICAL);
    top->Add(box, 0, wxEXPAND | wxALL, b);
    return box;
  };

  wxStaticBoxSizer* graphics = group(_("Graphics Preferences"));
  graphics->Add(new wxCheckBox(parent, ID_GEOMETRY_EDGES, _("Show Geometry Edges")), 0,
                wxEXPAND | wxALL, b);
  graphics->Add(new wxCheckBox(parent, ID_THICK_LINES, _("Show Thick Lines")), 0,
                wxEXPAND | wxALL, b);

  wxStaticBoxSizer* geometry = group(_("Geometry Preferences"));
  geometry->Add(new wxCheckBox(parent, ID_FULL_ZERO, _("Show Full Program Zero")), 0, wxALL, b);

  wxStaticBoxSizer* global = group(_("Global Preferences"));
  auto* unitsRow = new wxBoxSizer(wxHORIZONTAL);
  global->Add(unitsRow, 0, wxEXPAND | wxALL, b);
  unitsRow->Add(new wxStaticText(parent, ID_UNITS_LABEL, _("User Interface Units")), 0,
                wxEXPAND | wxALL, b);
  wxArrayString units;
  // Inch is index 0 and mm index 1. The choice is handled as a flag elsewhere, so the order of the
  // entries matters, not just their text.
  units.Add(_("Inch"));
  units.Add(_("mm"));
  unitsRow->Add(new wxChoice(parent, ID_UNITS, wxDefaultPosition, wxDefaultSize, units), 0,
                wxEXPAND | wxALL, b);
  global->Add(new wxButton(parent, ID_RESET_DONT_ASK, _("Reset \"Don't Ask Again\" settings")), 0,
              wxALIGN_CENTER | wxALL, b);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, b);
  // OK has its own id, so the event table must route it to OnOK. Cancel uses the standard id and
  // is left to wxDialog's own handling.
  buttons->Add(new wxButton(parent, ID_PREFS_OK, _("OK")), 0, wxALIGN_CENTER | wxALL, b);
  buttons->Add(new wxButton(parent, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER | wxALL, b);

  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}

void CdlgPrefs::OnOK(wxCommandEvent&) {
  // The check box members hold the old settings until this transfer, so it must come before the
  // setters.
  if (!Validate() || !TransferDataFromWindow()) return;
  getPreferences()->SetBool("ShowFullProgramZero", showFullProgramZero_);
  setShowFullProgramZero(showFullProgramZero_);
  setShowGeometryEdges(showGeometryEdges_);
  setDisplayThickLines(thickLines_);
  if (auto* units = dynamic_cast<wxChoice*>(FindWindow(ID_UNITS))) {
    getChoiceFlag(units, displayMM_);
    setDisplayMM(displayMM_);
  }
  endDialog(this, 1);
  // The refresh comes after every setter, so the view is drawn with the new settings.
  refreshMainView();
}

void CdlgPrefs::OnResetDontAsk(wxCommandEvent&) {
  // Takes effect at once, without waiting for OK; the disabled button shows that it has been done.
  getPreferences()->ClearDontAskAnswers();
  if (wxWindow* button = FindWindow(ID_RESET_DONT_ASK)) button->Disable();
}
