// The machine and material commands and the two machine dialogs.
#include <doctest/doctest.h>

#include "WindowShot.h"
#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "TestFolders.h"
#include "dialogs/dlgMachineConfig.h"
#include "dialogs/dlgSelectMachine.h"
#include "test_dialogs_support.h"
#include "test_view_support.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/utils.h"

namespace {

// Empties the machines folder and drops the platform's cached list.
void resetMachines(CTolvane* platform) {
  // The error code keeps remove_all from throwing; what counts is that the folder exists
  // afterwards, which the next check requires.
  std::error_code ec;
  std::filesystem::remove_all(getMachinesDir(), ec);
  REQUIRE(makeFolder(getMachinesDir()));
  platform->DeleteMachineDefinition("");  // deletes nothing, drops the cache
  // Otherwise a machine chosen by an earlier test would decide which row the dialog opens on.
  platform->SetCurrentMachineUuid("");
}

void pressOk(wxDialog* d) { dialogs_test::click(d, wxID_OK); }

void pressButton(wxButton* button) {
  // The event goes straight to the button's handlers, which run before ProcessEvent returns, so
  // the return code can be read right after. A disabled button would react too, so the tests check
  // IsEnabled separately.
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Selects a row as a user's click would.
void selectRow(dlgSelectMachine* d, int row) {
  // SetSelection sends no event of its own. Without the one built here, the dialog would not hear
  // of the new row and its buttons would keep their old state.
  d->listBox_->SetSelection(row);
  wxCommandEvent event(wxEVT_LISTBOX, d->listBox_->GetId());
  event.SetEventObject(d->listBox_);
  event.SetInt(row);
  d->listBox_->GetEventHandler()->ProcessEvent(event);
}

dlgSelectMachine* asList(wxDialog* d) {
  // Dialogs arrive in the order the command opens them, so a wrong type means the flow took
  // another turn; the message then describes the dialog that came instead.
  auto* list = dynamic_cast<dlgSelectMachine*>(d);
  REQUIRE_MESSAGE(list != nullptr, "not the machine list: " << tvtest::describe(d));
  return list;
}

dlgMachineConfig* asConfig(wxDialog* d) {
  auto* config = dynamic_cast<dlgMachineConfig*>(d);
  REQUIRE_MESSAGE(config != nullptr, "not the machine definition dialog: " << tvtest::describe(d));
  return config;
}

// The folder path is joined directly to the id, so it must end in a separator.
std::string machineFile(const std::string& uuid) { return getMachinesDir() + uuid + ".js"; }

void saveShot(wxDialog* dialog, const char* file) {
  CHECK(saveWindowPng(dialog, file));
  REQUIRE(dialog->GetClientSize().x > 100);
  // The dialog is only hidden here; the caller still has to destroy it.
  dialog->Hide();
}

}  // namespace

TEST_CASE("selectmaterial: the chosen row becomes the document's material and the preference") {
  CTolvane* platform = CTolvane::Get();
  CTolvaneDoc* doc = platform->GetDocument();
  const auto& materials = platform->GetBuiltInMaterials();
  // The rows below are picked by number: 11 is the aluminum one and 12 the last of the 13.
  REQUIRE(materials.size() == 13);
  REQUIRE(materials[11].desc == "Metal - Aluminum");
  std::wstring before;
  getPreferences()->GetWString("Material", before);
  // A copy, so the SetMaterial calls that follow cannot change what is restored at the end.
  const CMaterial kept = doc->GetMaterial();
  doc->SetMaterial(CMaterial());  // the default material: no description

  SUBCASE("Cancel changes nothing") {
    // A DialogScript holds the answers for the dialogs to come, in order. It has to be filled
    // before RunCommand, which returns only when its dialogs are closed.
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) {
      auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
      REQUIRE(choice != nullptr);
      CHECK(choice->GetSelection() == 0);  // no match: the first row
      // Moves the selection before cancelling, to show that a selected row alone is not taken
      // over.
      choice->SetSelection(12);
    });
    // Cancelling still counts as a command that ran, so the result is true.
    CHECK(platform->RunCommand("selectmaterial"));
    CHECK(dialogs.Seen().at(0).title == "Select Material");
    CHECK(doc->GetMaterial().desc.empty());
    std::wstring stored;
    getPreferences()->GetWString("Material", stored);
    CHECK(stored == before);
  }

  SUBCASE("OK on Metal - Aluminum, then the dialog opens on it") {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
      REQUIRE(choice != nullptr);
      CHECK(choice->GetSelection() == 0);  // "Wood - Hard"
      choice->SetSelection(11);
    });
    // The second run opens on row 11, because the first stored that material in the document.
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) {
      CHECK(dynamic_cast<wxSingleChoiceDialog*>(d)->GetSelection() == 11);
    });
    CHECK(platform->RunCommand("selectmaterial"));
    CHECK(doc->GetMaterial().desc == "Metal - Aluminum");
    CHECK(doc->GetMaterial().name == "Aluminum");
    std::wstring stored;
    CHECK(getPreferences()->GetWString("Material", stored));
    CHECK(stored == L"Metal - Aluminum");
    CHECK(platform->RunCommand("selectmaterial"));
    CHECK(doc->GetMaterial().desc == "Metal - Aluminum");
  }
  // doctest runs the whole case again for each subcase, so this restores the preference and the
  // material after each of them.
  getPreferences()->SetWString("Material", before);
  doc->SetMaterial(kept);
}

TEST_CASE("selectmachine: choosing, adding, editing and deleting machines") {
  CTolvane* platform = CTolvane::Get();
  resetMachines(platform);
  const auto& presets = getMachinePresets();
  // The Select subcase uses presets[1] and presets[2].
  REQUIRE(presets.size() >= 3);
  const int userRow = static_cast<int>(presets.size());  // user machines follow the presets
  // The texts expected in the configuration dialog below are in millimetres.
  setDisplayMM(true);

  // Adds "My Mill" through the command and returns its uuid.
  auto addMachine = [&]() {
    // One command drives three dialogs: the list closes with wxID_ADD, the configuration dialog
    // saves the machine, and the list opens again. Cancelling that last list does not undo the
    // save.
    DialogScript dialogs;
    dialogs.Expect(wxID_ADD, [](wxDialog* d) {
      auto* list = asList(d);
      pressButton(list->addButton_);
      CHECK(list->GetReturnCode() == wxID_ADD);
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* config = asConfig(d);
      CHECK(d->GetTitle() == "Machine Configuration");
      CHECK(config->isMM_);
      CHECK(config->nameCtrl_->GetValue() == "NEW MACHINE");
      // The default travel is 16 in, that is 406.4 mm, and the default feedrate 60 in/min, that is
      // 1524 mm/min.
      CHECK(config->xTravelCtrl_->GetValue() == "406.400");
      CHECK(config->feedrateCtrl_->GetValue() == "1524.000");
      config->nameCtrl_->SetValue("My Mill");
      config->xTravelCtrl_->SetValue("600");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    // Filled inside the callback and checked after the command, when the list dialog is closed.
    std::vector<wxString> rows;
    int selected = -1;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* list = asList(d);
      rows.assign(list->machineNames_.begin(), list->machineNames_.end());
      selected = list->listBox_->GetSelection();
    });
    CHECK(platform->RunCommand("selectmachine"));
    REQUIRE(rows.size() == presets.size() + 1);
    CHECK(rows.back() == "My Mill");
    CHECK(selected == userRow);  // the saved machine became the current one
    return platform->GetCurrentMachineUuid();
  };

  SUBCASE("the list rows, the initial row and Cancel") {
    // An id that matches no machine: the list falls back to row 0, and Cancel must leave the id as
    // it was instead of storing row 0's.
    platform->SetCurrentMachineUuid("no-such-machine");
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* list = asList(d);
      CHECK(d->GetTitle() == "Select Machine");
      REQUIRE(list->machineNames_.size() == presets.size());
      for (size_t i = 0; i < presets.size(); ++i) {
        CAPTURE(i);
        const wxString row = list->machineNames_[i];
        CHECK(row.StartsWith("*"));
        CHECK(row.EndsWith(wxString::FromUTF8(presets[i].machineName)));
        // With a company the row reads "*Company - Name"; without one only the star and the ending
        // are checked.
        if (!presets[i].machineCompany.empty())
          CHECK(row == "*" + wxString::FromUTF8(presets[i].machineCompany + " - " + presets[i].machineName));
      }
      CHECK(list->listBox_->GetSelection() == 0);
      // Row 0 is a preset, and presets can be chosen but neither edited nor deleted.
      CHECK_FALSE(list->editButton_->IsEnabled());
      CHECK_FALSE(list->deleteButton_->IsEnabled());
      CHECK(list->addButton_->IsEnabled());
      CHECK(list->selectButton_->IsEnabled());
    });
    CHECK(platform->RunCommand("selectmachine"));
    CHECK(platform->GetCurrentMachineUuid() == "no-such-machine");
    // Showing the presets must not write them to the user's folder.
    CHECK(listFolder(getMachinesDir()).empty());
  }

  SUBCASE("Select and a double-click make the row's machine current") {
    for (const bool doubleClick : {false, true}) {
      CAPTURE(doubleClick);
      // Set again for each pass; otherwise the double-click pass would start with the machine it
      // is supposed to choose.
      platform->SetCurrentMachineUuid(presets[1].uuid);
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, [&](wxDialog* d) {
        auto* list = asList(d);
        CHECK(list->listBox_->GetSelection() == 1);
        selectRow(list, 2);
        if (doubleClick) {
          wxCommandEvent event(wxEVT_LISTBOX_DCLICK, list->listBox_->GetId());
          event.SetEventObject(list->listBox_);
          list->listBox_->GetEventHandler()->ProcessEvent(event);
        } else {
          pressButton(list->selectButton_);
        }
        CHECK(list->GetReturnCode() == wxID_OK);
      });
      CHECK(platform->RunCommand("selectmachine"));
      CHECK(platform->GetCurrentMachineUuid() == presets[2].uuid);
      // Checks that the stored id also leads back to the full definition.
      CHECK(platform->GetCurrentMachine().machineName == presets[2].machineName);
    }
  }

  SUBCASE("Add writes a new file and makes it current; a second Add makes another id") {
    const std::string first = addMachine();
    // The id becomes part of a file name, so a generated one has to pass the same check.
    CHECK(isSafeMachineUuid(first));
    for (const auto& p : presets) CHECK(first != p.uuid);
    REQUIRE(fileExists(machineFile(first)));
    // Parsed from the file itself, so the check does not depend on the platform's cached list.
    json_value v;
    REQUIRE(v.Parse(readWholeFile(machineFile(first))));
    CMachineDefinition saved;
    REQUIRE(saved.FromJSON(v));
    CHECK(saved.machineName == "My Mill");
    CHECK(saved.x == doctest::Approx(600));
    // The choice is a preference, so it is in the settings file once they are saved.
    REQUIRE(getPreferences()->Save());
    json_value settings;
    REQUIRE(settings.Parse(readWholeFile(getPreferences()->GetPath())));
    std::string stored;
    CHECK(settings.Find("GLOBAL_PREFS").Find("MachineDefinitionUuid").GetString(stored));
    CHECK(stored == first);

    DialogScript dialogs;
    // With no callback the script simply closes the list with wxID_ADD, as if Add had been
    // pressed.
    dialogs.Expect(wxID_ADD);
    // The name is left at its default, so the two machines are told apart by their ids alone.
    dialogs.Expect(wxID_OK, [](wxDialog* d) { pressOk(d); });
    dialogs.Cancel();
    CHECK(platform->RunCommand("selectmachine"));
    const std::string second = platform->GetCurrentMachineUuid();
    CHECK(second != first);
    CHECK(listFolder(getMachinesDir()).size() == 2);
  }

  SUBCASE("Edit keeps the id and rewrites the same file; Edit then Cancel changes nothing") {
    const std::string uuid = addMachine();
    // Makes a preset current, so the test can tell a cancelled edit, which leaves the preset
    // current, from a saved one, which switches to the edited machine.
    platform->SetCurrentMachineUuid(presets[0].uuid);
    const std::string before = readWholeFile(machineFile(uuid));
    {
      // Each script has its own block, so the first is gone before the second takes over the
      // dialogs.
      DialogScript dialogs;
      dialogs.Expect(wxID_EDIT, [&](wxDialog* d) {
        auto* list = asList(d);
        selectRow(list, userRow);
        CHECK(list->editButton_->IsEnabled());
        CHECK(list->deleteButton_->IsEnabled());
        pressButton(list->editButton_);
        CHECK(list->GetReturnCode() == wxID_EDIT);
      });
      // A bad value first: the error box, then Cancel.
      dialogs.Expect(wxID_CANCEL, [](wxDialog* d) {
        auto* config = asConfig(d);
        CHECK(config->nameCtrl_->GetValue() == "My Mill");
        config->nameCtrl_->SetValue("Changed");
        // Zero is below the lowest allowed power of 1, so OK opens the error box and the
        // definition stays unsaved.
        config->powerCtrl_->SetValue("0");
        // The error box opens inside this call. The Ok() queued next answers it while this
        // callback is still running, and only then is the configuration dialog cancelled.
        pressOk(d);
      });
      dialogs.Ok();  // the error box
      dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
        CHECK(asList(d)->listBox_->GetSelection() == 0);  // the current machine is unchanged
      });
      CHECK(platform->RunCommand("selectmachine"));
      // Counting from 0: the list, the configuration dialog, the error box, the list again.
      CHECK(dialogs.Seen().at(2).title == "Error");
      // Comparing the whole text shows that even the valid new name was not written.
      CHECK(readWholeFile(machineFile(uuid)) == before);
      CHECK(platform->GetCurrentMachineUuid() == presets[0].uuid);
    }
    {
      DialogScript dialogs;
      // Only the row is selected here; the wxID_EDIT the script closes with tells the command what
      // to do with it.
      dialogs.Expect(wxID_EDIT, [&](wxDialog* d) { selectRow(asList(d), userRow); });
      dialogs.Expect(wxID_OK, [](wxDialog* d) {
        asConfig(d)->nameCtrl_->SetValue("Edited Mill");
        pressOk(d);
        CHECK(d->GetReturnCode() == wxID_OK);
      });
      dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
        auto* list = asList(d);
        CHECK(list->machineNames_.size() == presets.size() + 1);
        CHECK(list->machineNames_.Last() == "Edited Mill");
        CHECK(list->listBox_->GetSelection() == userRow);
      });
      CHECK(platform->RunCommand("selectmachine"));
    }
    // A saved edit makes the machine current, although a preset was current before.
    CHECK(platform->GetCurrentMachineUuid() == uuid);
    // Still one file: the id names the file, so an edited machine replaces its old text.
    CHECK(listFolder(getMachinesDir()).size() == 1);
    CHECK(readWholeFile(machineFile(uuid)).find("Edited Mill") != std::string::npos);
  }

  SUBCASE("Delete asks first; No keeps the list open, Yes removes the machine's file") {
    const std::string uuid = addMachine();
    DialogScript dialogs;
    // Both confirmation boxes open inside this callback, so the No and the Yes are used up before
    // it ends. The dialogs seen are then the list, two boxes and the reopened list: four.
    dialogs.Expect(wxID_DELETE, [&](wxDialog* d) {
      auto* list = asList(d);
      CHECK(list->listBox_->GetSelection() == userRow);
      pressButton(list->deleteButton_);  // answered No
      // Still 0, so the list was not asked to close; after Yes the code becomes wxID_DELETE.
      CHECK(list->GetReturnCode() == 0);
      CHECK(list->listBox_->GetSelection() == userRow);
      pressButton(list->deleteButton_);  // answered Yes
      CHECK(list->GetReturnCode() == wxID_DELETE);
    });
    dialogs.No();
    dialogs.Yes();
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* list = asList(d);
      CHECK(list->machineNames_.size() == presets.size());
      // The deleted machine was the current one, so the selection falls back to the first row.
      CHECK(list->listBox_->GetSelection() == 0);
    });
    CHECK(platform->RunCommand("selectmachine"));
    REQUIRE(dialogs.Seen().size() == 4);
    CHECK(dialogs.Seen()[1].title == "Confirm");
    CHECK(dialogs.Seen()[1].message == "Are you sure you want to delete this machine?");
    CHECK_FALSE(fileExists(machineFile(uuid)));
    // Asks the platform as well as the disk, because a stale cached list would still hold the
    // machine.
    CHECK(platform->GetMachineList().size() == presets.size());
  }

  SUBCASE("a user machine whose row starts with \"*\" is treated as built-in") {
    // The dialog tells built-in rows by the leading star in their text, so a user's own name can
    // look like one.
    CMachineDefinition starred = newMachineDefinition(std::string());
    starred.machineName = "*Starred";
    REQUIRE(platform->SaveMachineDefinition(starred));
    CMachineDefinition plain = newMachineDefinition(std::string());
    plain.machineCompany = "Shop";
    plain.machineName = "Plain";
    REQUIRE(platform->SaveMachineDefinition(plain));
    // Drops the cached list, so the rows are built from the two files just saved.
    platform->DeleteMachineDefinition("");
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* list = asList(d);
      REQUIRE(list->machineNames_.size() == presets.size() + 2);
      // Looked up by text: the test only assumes that both come after the presets, not which of
      // them is first.
      const int starRow = list->machineNames_.Index("*Starred");
      const int plainRow = list->machineNames_.Index("Shop - Plain");
      REQUIRE(starRow >= userRow);
      REQUIRE(plainRow >= userRow);
      selectRow(list, plainRow);
      CHECK(list->editButton_->IsEnabled());
      selectRow(list, starRow);
      CHECK_FALSE(list->editButton_->IsEnabled());
      CHECK_FALSE(list->deleteButton_->IsEnabled());
      // Back to the plain row, to show that the buttons are enabled again and not just switched
      // off once.
      selectRow(list, plainRow);
      CHECK(list->deleteButton_->IsEnabled());
    });
    CHECK(platform->RunCommand("selectmachine"));
  }
  // Reached after each subcase, so no machine files or current id are left for later tests.
  resetMachines(platform);
}

TEST_CASE("Machine definition dialog: OK checks the fields in order") {
  using Field = wxTextCtrl* dlgMachineConfig::*;
  // One attempt: the unit, the texts typed, the error expected and the field that should be
  // selected afterwards. Fields are member pointers, so the table can name them before a dialog
  // exists.
  struct Row {
    bool mm;
    std::vector<std::pair<Field, const char*>> typed;
    const char* error;  // nullptr: accepted
    Field focused;
  };
  const Field power = &dlgMachineConfig::powerCtrl_;
  const Field minRpm = &dlgMachineConfig::minRpmCtrl_;
  const Field maxRpm = &dlgMachineConfig::maxRpmCtrl_;
  const Field rounding = &dlgMachineConfig::rpmRoundingCtrl_;
  const Field feed = &dlgMachineConfig::feedrateCtrl_;
  const Field x = &dlgMachineConfig::xTravelCtrl_;
  const Field z = &dlgMachineConfig::zTravelCtrl_;
  // Numbers are read from the start of the text: "500abc" counts as 500 and passes, while "12abc"
  // is 12 and falls below 100. A comma works as a decimal point. Limits are inclusive and, for
  // lengths and feeds, in the displayed unit. Minimum and maximum RPM are not compared with each
  // other. With two bad fields, only the first is reported.
  const Row rows[] = {
      {true, {{power, "750.9"}}, nullptr, nullptr},
      {true, {{power, "0.5"}}, "Spindle Power must be between '1' and '11250'", power},
      {true, {{power, "1e12"}}, "Spindle Power must be between '1' and '11250'", power},
      {true, {{power, "12,5"}}, nullptr, nullptr},
      {true, {{minRpm, "12abc"}}, "Minimum RPM must be between '100' and '50000'", minRpm},
      {true, {{minRpm, ""}}, "Minimum RPM must be between '100' and '50000'", minRpm},
      {true, {{minRpm, "99999999999"}}, "Minimum RPM must be between '100' and '50000'", minRpm},
      {true, {{maxRpm, "150000"}}, nullptr, nullptr},
      {true, {{maxRpm, "150001"}}, "Maximum RPM must be between '100' and '150000'", maxRpm},
      {true, {{minRpm, "40000"}, {maxRpm, "20000"}}, nullptr, nullptr},
      {true, {{rounding, "500abc"}}, nullptr, nullptr},
      {true, {{rounding, "0"}}, "RPM Rounding must be between '1' and '5000'", rounding},
      {true, {{feed, "25000"}}, nullptr, nullptr},
      {true, {{feed, "25000.5"}}, "Feedrate must be between '10.000' and '25000.000'", feed},
      {false, {{feed, "1000.5"}}, "Feedrate must be between '1.0000' and '1000.0000'", feed},
      {false, {{x, "20"}}, nullptr, nullptr},
      {false, {{x, "0.5"}}, "X Travel must be between '1.0000' and '500.0000'", x},
      {true, {{z, "9.99"}}, "Z Travel must be between '10.000' and '10000.000'", z},
      {true, {{power, "0"}, {z, "1"}}, "Spindle Power must be between '1' and '11250'", power},
  };
  for (const Row& row : rows) {
    CAPTURE(row.mm);
    CAPTURE(row.typed.front().second);
    // A new dialog for each row, so no text from an earlier row remains.
    dlgMachineConfig dialog(nullptr, 10000, "Machine Configuration", wxDefaultPosition, wxSize(400, 300),
                            wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    dialog.machine_.machineName = "Mill";
    // Has to be set before ShowModal, which fills the fields in the chosen unit.
    dialog.isMM_ = row.mm;
    DialogScript dialogs;
    int code = -1;
    // After an error the dialog stays open, so the script must close it with Cancel.
    dialogs.Expect(row.error ? wxID_CANCEL : wxID_OK, [&](wxDialog* d) {
      auto* config = asConfig(d);
      // Typed here and not before ShowModal, which would overwrite the texts when it fills the
      // fields. ChangeValue, unlike SetValue, sends no text event.
      for (const auto& [field, text] : row.typed) (config->*field)->ChangeValue(text);
      // Cleared first, so a 0 after pressing OK proves that the handler refused to close the
      // dialog.
      d->SetReturnCode(0);
      pressOk(d);
      code = d->GetReturnCode();
      if (row.focused) {
        wxTextCtrl* expected = config->*row.focused;
        long from = 0, to = 0;
        expected->GetSelection(&from, &to);
        // The field at fault must have its whole text selected, so that typing replaces it.
        CHECK(to - from == static_cast<long>(expected->GetValue().length()));
      }
    });
    // Queued only for rows with an error; for the others, the count of dialogs seen shows that no
    // box appeared.
    if (row.error) dialogs.Ok();
    const int result = dialog.ShowModal();
    if (row.error) {
      CHECK(code == 0);
      REQUIRE(dialogs.Seen().size() == 2);
      CHECK(dialogs.Seen()[1].title == "Error");
      CHECK(dialogs.Seen()[1].message == row.error);
    } else {
      CHECK(code == wxID_OK);
      CHECK(result == wxID_OK);
      CHECK(dialogs.Seen().size() == 1);
    }
  }

  SUBCASE("values are stored in millimetres, speeds and power as read") {
    dlgMachineConfig dialog(nullptr, 10000, "Machine Configuration", wxDefaultPosition, wxSize(400, 300),
                            wxCAPTION | wxRESIZE_BORDER);
    // The defaults are now shown in inches: 406.4 / 25.4 is 16 and 1524 / 25.4 is 60.
    dialog.isMM_ = false;
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* c = asConfig(d);
      CHECK(c->xTravelCtrl_->GetValue() == "16.0000");
      CHECK(c->zTravelCtrl_->GetValue() == "3.0000");
      CHECK(c->feedrateCtrl_->GetValue() == "60.0000");
      CHECK(c->powerCtrl_->GetValue() == "750.000");
      CHECK(c->xUnitsLabel_->GetLabel() == "in");
      CHECK(c->feedUnitsLabel_->GetLabel() == "in/min");
      // An empty name is accepted; it is not among the fields that are checked.
      c->nameCtrl_->ChangeValue("");
      c->powerCtrl_->ChangeValue("750.9");
      c->minRpmCtrl_->ChangeValue("40000");
      c->maxRpmCtrl_->ChangeValue("20000");
      c->rpmRoundingCtrl_->ChangeValue("500abc");
      c->feedrateCtrl_->ChangeValue("100");
      c->xTravelCtrl_->ChangeValue("20");
      c->yTravelCtrl_->ChangeValue("12,5");
      c->zTravelCtrl_->ChangeValue("4");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    REQUIRE(dialog.ShowModal() == wxID_OK);
    const CMachineDefinition& m = dialog.machine_;
    CHECK(m.machineName.empty());
    CHECK(m.spindlePowerWatts == doctest::Approx(750.9));
    CHECK(m.minRPM == 40000);
    CHECK(m.maxRPM == 20000);
    // "500abc" is stored as the number that was read from it.
    CHECK(m.roundRPM == 500);
    // Lengths and feeds are multiplied by 25.4: 100 in/min becomes 2540 mm/min, and a travel of
    // "12,5" in becomes 317.5 mm. Power and RPM have no such factor.
    CHECK(m.maxFeedrate == doctest::Approx(2540));
    CHECK(m.x == doctest::Approx(508));
    CHECK(m.y == doctest::Approx(317.5));
    CHECK(m.z == doctest::Approx(101.6));
  }
}

TEST_CASE("Machine dialogs: screenshots") {
  const long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;
  // Made with new, because Destroy() deletes the window; one on the stack would be deleted twice.
  auto* config = new dlgMachineConfig(nullptr, 10000, "Machine Configuration", wxDefaultPosition,
                                      wxSize(400, 300), style);
  {
    DialogScript dialogs;
    dialogs.Cancel();
    config->ShowModal();  // fills the fields
  }
  CHECK(config->yUnitsLabel_->GetLabel() == "mm");
  // ShowModal only hid the dialog when it ended, so its filled fields can still be drawn.
  saveShot(config, "machine_config_dialog");
  config->Destroy();

  auto* list = new dlgSelectMachine(nullptr, 10000, "Select Machine", wxDefaultPosition, wxSize(400, 300),
                                    style);
  // The list is not run through its command here, so its rows are built by hand in the format the
  // command uses.
  for (const auto& m : getMachinePresets())
    list->machineNames_.Add("*" + wxString::FromUTF8(m.machineCompany.empty() ? m.machineName
                                                                              : m.machineCompany + " - " + m.machineName));
  list->machineNames_.Add("My Mill");
  list->listBox_->Append(list->machineNames_);
  list->listBox_->SetSelection(0);
  CHECK(list->listBox_->GetString(0) == "*GENERIC - Desktop Mill 200");
  // Called directly, since SetSelection sends no event that would update the buttons.
  list->UpdateButtons();
  list->Fit();
  saveShot(list, "machine_list_dialog");
  list->Destroy();
  // Destroy() only queues a dialog for deletion; handling the pending events lets both really go
  // before the next test.
  viewtest::pumpEvents();
}
