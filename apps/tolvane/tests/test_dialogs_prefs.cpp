// The preferences dialog: it shows the stored settings, OK stores each one
// (and nothing before OK), the reset forgets every remembered answer at once,
// and Edit > Preferences rebuilds the side panel in the chosen units.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/control.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "WindowShot.h"
#include "commands/CCMDOrientGeometry.h"
#include "dialogs/CdlgPrefs.h"
#include "dialogs/OrientDialog.h"
#include "panel/LeftPane.h"
#include "test_dialogs_support.h"
#include "view/Markers.h"

using dialogs_test::click;

namespace {

// Checks the preferences dialog against both the settings getters and the stored keys, finding its
// controls by the numeric ids below. The first cases create the dialog directly, call InitDialog
// to fill it, change controls and send button events through click, with no modal loop. The last
// two go through the main frame's menu event, where a DialogScript must be ready beforehand to
// answer the dialog. SavedSettings comes first in each case because all of them change settings
// shared by the whole program.
enum { FULL_ZERO = 20009, UNITS = 20010, RESET = 20011, PREFS_OK = 20012, EDGES = 20013, THICK = 20014 };

// Gives null when the window is missing and also when it is not a check box.
wxCheckBox* box(wxWindow* d, int id) { return dynamic_cast<wxCheckBox*>(d->FindWindow(id)); }
wxChoice* units(wxWindow* d) { return dynamic_cast<wxChoice*>(d->FindWindow(UNITS)); }

// The four settings, put back when the case ends.
struct SavedSettings {
  bool mm = getDisplayMM(), thick = getDisplayThickLines(), edges = getShowGeometryEdges();
  bool zero = getShowFullProgramZero();
  // A missing key is a state of its own, in which the dialog ticks the box, so its presence is
  // remembered apart from the value.
  bool hadZero = getPreferences()->HasKey("ShowFullProgramZero");
  bool storedZero = true;
  SavedSettings() { getPreferences()->GetBool("ShowFullProgramZero", storedZero); }
  ~SavedSettings() {
    setDisplayMM(mm);
    setDisplayThickLines(thick);
    setShowGeometryEdges(edges);
    // The stored key is put right after this call, so that its earlier value or its absence has
    // the last word.
    setShowFullProgramZero(zero);
    if (hadZero)
      getPreferences()->SetBool("ShowFullProgramZero", storedZero);
    else
      getPreferences()->RemoveKey("ShowFullProgramZero");
  }
};

// For the units, true means mm. Program zero is written straight to its key, which is where the
// cases later look for it.
void setAll(bool value) {
  setDisplayMM(value);
  setDisplayThickLines(value);
  setShowGeometryEdges(value);
  getPreferences()->SetBool("ShowFullProgramZero", value);
}

}  // namespace

TEST_CASE("Preferences dialog: layout, ids and picture") {
  SavedSettings saved;
  auto* dialog = new CdlgPrefs(nullptr);
  CHECK(dialog->GetTitle() == "Preferences");
  CHECK(dialog->GetName() == "dialog");
  const struct {
    int id;
    const char* label;
  } controls[] = {{EDGES, "Show Geometry Edges"},
                  {THICK, "Show Thick Lines"},
                  {FULL_ZERO, "Show Full Program Zero"},
                  {20007, "User Interface Units"},
                  {RESET, "Reset \"Don't Ask Again\" settings"},
                  {PREFS_OK, "OK"},
                  {wxID_CANCEL, "Cancel"}};
  // Mnemonic marks are stripped, so a changed keyboard shortcut does not fail the label check.
  for (const auto& c : controls) {
    CAPTURE(c.label);
    wxWindow* w = dialog->FindWindow(c.id);
    REQUIRE(w);
    CHECK(wxControl::RemoveMnemonics(w->GetLabel()) == c.label);
  }
  REQUIRE(units(dialog));
  CHECK(units(dialog)->GetCount() == 2);
  // The order matters: the other cases pick units by index, 0 for inch and 1 for mm.
  CHECK(units(dialog)->GetString(0) == "Inch");
  CHECK(units(dialog)->GetString(1) == "mm");
  CHECK(dialog->FindWindow(wxID_OK) == nullptr);  // its own OK button
  // The dialog is not run modally, so its controls have to be filled by hand before the picture is
  // taken.
  dialog->InitDialog();
  CHECK(saveWindowPng(dialog, "preferences_dialog"));
  dialog->Destroy();
}

TEST_CASE("Preferences dialog: OK stores every setting, reopening shows them") {
  SavedSettings saved;
  for (bool value : {false, true}) {
    CAPTURE(value);
    // Starts from the opposite of what will be stored, so a setting that OK failed to write would
    // show. For value false, the dialog opens ticked with mm chosen and is set to unticked and
    // inch.
    setAll(!value);
    {
      auto* dialog = new CdlgPrefs(nullptr);
      dialog->InitDialog();
      CHECK(box(dialog, EDGES)->GetValue() == !value);
      CHECK(box(dialog, THICK)->GetValue() == !value);
      CHECK(box(dialog, FULL_ZERO)->GetValue() == !value);
      CHECK(units(dialog)->GetSelection() == (!value ? 1 : 0));
      box(dialog, EDGES)->SetValue(value);
      box(dialog, THICK)->SetValue(value);
      box(dialog, FULL_ZERO)->SetValue(value);
      units(dialog)->SetSelection(value ? 1 : 0);
      // Nothing is stored before OK.
      CHECK(getDisplayMM() == !value);
      click(dialog, PREFS_OK);
      CHECK(dialog->GetReturnCode() == 1);
      dialog->Destroy();
    }
    CHECK(getDisplayMM() == value);
    CHECK(getDisplayThickLines() == value);
    CHECK(getShowGeometryEdges() == value);
    CHECK(getShowFullProgramZero() == value);
    // Preset to the wrong answer, so a read that reports success but leaves the variable alone
    // still fails.
    bool stored = !value;
    CHECK(getPreferences()->GetBool("ShowFullProgramZero", stored));
    CHECK(stored == value);
    stored = !value;
    CHECK(getPreferences()->GetBool("DisplayMM", stored));
    CHECK(stored == value);
    stored = !value;
    CHECK(getPreferences()->GetBool("DisplayThickLines", stored));
    CHECK(stored == value);
    // The edges switch lives for this run only.
    CHECK_FALSE(getPreferences()->HasKey("ShowGeometryEdges"));
    // Written to the settings file and read back from it.
    if (!getPreferences()->GetPath().empty()) {
      REQUIRE(getPreferences()->Save());
      // A separate object loads the file, so the values cannot come from the preferences already
      // in memory.
      CPreferences file;
      file.Load(getPreferences()->GetPath());
      for (const char* key : {"ShowFullProgramZero", "DisplayMM", "DisplayThickLines"}) {
        CAPTURE(key);
        bool read = !value;
        CHECK(file.GetBool(key, read));
        CHECK(read == value);
      }
    }

    auto* again = new CdlgPrefs(nullptr);
    again->InitDialog();
    CHECK(box(again, EDGES)->GetValue() == value);
    CHECK(box(again, THICK)->GetValue() == value);
    CHECK(box(again, FULL_ZERO)->GetValue() == value);
    CHECK(units(again)->GetSelection() == (value ? 1 : 0));
    again->Destroy();
  }

  SUBCASE("without a stored program-zero setting the box is ticked") {
    // The loop above has just stored this key, so it has to be removed to reach the state without
    // one.
    getPreferences()->RemoveKey("ShowFullProgramZero");
    auto* dialog = new CdlgPrefs(nullptr);
    dialog->InitDialog();
    CHECK(box(dialog, FULL_ZERO)->GetValue());
    dialog->Destroy();
  }
}

TEST_CASE("Preferences dialog: reset forgets the answers at once and greys until reopened") {
  SavedSettings saved;
  setAll(false);
  CPreferences* prefs = getPreferences();
  // One remembered answer is 1 and the other 0, so the reset has to go by the key and not by its
  // value.
  prefs->SetLong("dontask_first", 1);
  prefs->SetLong("dontask_second", 0);
  auto* dialog = new CdlgPrefs(nullptr);
  dialog->InitDialog();
  REQUIRE(dialog->FindWindow(RESET)->IsEnabled());
  // An unsaved change, made before the reset, to show that resetting does not store the other
  // controls along with it.
  box(dialog, THICK)->SetValue(true);
  click(dialog, RESET);
  CHECK_FALSE(prefs->HasKey("dontask_first"));
  CHECK_FALSE(prefs->HasKey("dontask_second"));
  CHECK_FALSE(dialog->FindWindow(RESET)->IsEnabled());
  // Cancel: the reset stays, the other settings are not stored.
  dialog->Destroy();
  CHECK_FALSE(getDisplayThickLines());
  // No remembered answers are left by now, yet the button is enabled: the greying belongs to one
  // dialog, not to the state of the store.
  auto* again = new CdlgPrefs(nullptr);
  CHECK(again->FindWindow(RESET)->IsEnabled());
  again->Destroy();
}

TEST_CASE("Preferences from the Edit menu: the side panel follows a change of units") {
  SavedSettings saved;
  stlfixture::runQueue();
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  json_value a = json_value::MakeObject();
  a["data"].SetString(stlfixture::boxStl(30, 20, 10));
  a["units"].SetString("mm");
  // Keeps the orientation window from opening, so the preferences dialog is the one the scripts
  // below meet.
  a["no_orient"].SetBool(true);
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
  auto* pane = dynamic_cast<LeftPane*>(frame->GetLeftPane());
  REQUIRE(pane);
  // Looks the link up afresh on each call, because a change of units rebuilds the panel and a kept
  // pointer could outlive its control.
  auto tolerance = [pane] { return pane->GetLink(10011)->GetLabel(); };

  // Whatever the units were at the start, this order switches at least once from mm to inch and
  // once back.
  for (int choice : {1, 0, 1}) {
    CAPTURE(choice);
    DialogScript dialogs;
    // Must be registered before the menu event, which returns only after the modal dialog has
    // closed.
    dialogs.Expect(1, [choice](wxDialog* d) {
      units(d)->SetSelection(choice);
      click(d, PREFS_OK);
    });
    wxCommandEvent menu(wxEVT_MENU, wxID_PREFERENCES);
    frame->ProcessWindowEvent(menu);
    CHECK(dialogs.Seen().at(0).title == "Preferences");
    CHECK(getDisplayMM() == (choice == 1));
    CHECK(tolerance().EndsWith(choice == 1 ? " mm" : " in"));
  }
  stlfixture::runQueue();
}

TEST_CASE("Preferences: a change of units shows at once in the open orientation window") {
  SavedSettings saved;
  stlfixture::runQueue();
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  setDisplayMM(false);
  json_value a = json_value::MakeObject();
  // 25.4 by 50.8 mm is 1 by 2 in, so the size label has different numbers in the two units.
  a["data"].SetString(stlfixture::boxStl(25.4, 50.8, 10));
  a["units"].SetString("mm");
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
  bool checked = false;
  // The handler is installed before the queue runs, since the orientation window opens during
  // runQueue and would otherwise wait for an answer.
  stlfixture::OrientAnswer answer([&](CCMDOrientGeometry* cmd, OrientDialog* dialog) {
    auto* sizeX = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxXmlResource::GetXRCID("idSizeX")));
    REQUIRE(sizeX);
    const wxString before = sizeX->GetLabel();
    CHECK(before.EndsWith(" in"));
    DialogScript dialogs;
    dialogs.Expect(1, [](wxDialog* d) {
      units(d)->SetSelection(1);
      click(d, PREFS_OK);
    });
    wxCommandEvent menu(wxEVT_MENU, wxID_PREFERENCES);
    frame->ProcessWindowEvent(menu);
    // Reads the same control as before, so the open window has to update its label in place.
    CHECK(sizeX->GetLabel().EndsWith(" mm"));
    CHECK(sizeX->GetLabel() != before);
    // Without this flag the case would pass even if the orientation window never opened.
    checked = true;
    // Answers the orientation command itself, so that its window closes and the queue can finish.
    cmd->SetOrientation(kOrientTop);
    cmd->ApplyOrientation();
  });
  stlfixture::runQueue();
  CHECK(checked);
  stlfixture::runQueue();
}
