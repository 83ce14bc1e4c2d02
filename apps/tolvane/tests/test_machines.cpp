// Machine definitions (presets and the user's files) and materials.
#include <doctest/doctest.h>

#include <filesystem>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "TestFolders.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/utils.h"

namespace {

// Empties the machines folder and drops the platform's cached list.
void clearMachines(CTolvane* platform) {
  namespace fs = std::filesystem;
  // The error_code overload keeps a failed removal from throwing; the makeFolder check that
  // follows stops the test if the folder cannot be had.
  std::error_code ec;
  fs::remove_all(getMachinesDir(), ec);
  REQUIRE(makeFolder(getMachinesDir()));
  platform->DeleteMachineDefinition("");  // unsafe: deletes nothing, drops the cache
}

// Starts from a new definition, so that all other fields are valid, and writes it with the same
// WriteCompact call whose output a saved file is compared with further down.
std::string machineText(const std::string& uuid, const std::string& name) {
  CMachineDefinition m = newMachineDefinition(std::string());
  m.uuid = uuid;
  m.machineName = name;
  std::string text;
  m.ToJSON().WriteCompact(text);
  return text;
}

// Reduces a list to its uuids in order, so that one == checks the members, their order and the
// absence of duplicates together.
std::vector<std::string> uuidsOf(const std::vector<CMachineDefinition>& list) {
  std::vector<std::string> uuids;
  for (const auto& m : list) uuids.push_back(m.uuid);
  return uuids;
}

}  // namespace

TEST_CASE("The machine list: presets, then every readable file of the folder in name order") {
  CTolvane* platform = CTolvane::Get();
  clearMachines(platform);
  const std::vector<std::string> presets = uuidsOf(getMachinePresets());
  REQUIRE(!presets.empty());
  // With an empty folder the list is just the presets. This call also fills the cache that the
  // size check after the file writes depends on.
  CHECK(uuidsOf(platform->GetMachineList()) == presets);

  const std::string dir = getMachinesDir();
  // The b file is written before the a file, so that the order of creation cannot pass for name
  // order.
  REQUIRE(writeStringToFile(dir + "b-machine.js", machineText("user-b", "B")));
  REQUIRE(writeStringToFile(dir + "a-machine.txt", machineText("user-a", "A")));  // any extension
  // Three entries that must be skipped without spoiling the rest: JSON cut off in the middle,
  // valid JSON that is an array and not an object, and a directory whose name looks like a machine
  // file.
  REQUIRE(writeStringToFile(dir + "broken.js", "{\"uuid\":\"user-c\","));
  REQUIRE(writeStringToFile(dir + "notamachine.js", "[1,2,3]"));
  std::filesystem::create_directory(dir + "subfolder.js");
  // Still the cached list until it is dropped.
  CHECK(platform->GetMachineList().size() == presets.size());
  // No file has this uuid, so the call removes nothing, but it drops the cache and the next
  // GetMachineList reads the folder.
  platform->DeleteMachineDefinition("no-such-machine");
  std::vector<std::string> expected = presets;
  expected.push_back("user-a");
  expected.push_back("user-b");
  CHECK(uuidsOf(platform->GetMachineList()) == expected);
  clearMachines(platform);
}

TEST_CASE("The current machine follows \"MachineDefinitionUuid\", else the first preset") {
  CTolvane* platform = CTolvane::Get();
  clearMachines(platform);
  const auto& presets = getMachinePresets();
  REQUIRE(presets.size() >= 3);
  // An empty uuid and an unknown one both fall back to the first preset.
  platform->SetCurrentMachineUuid("");
  CHECK(platform->GetCurrentMachine().uuid == presets[0].uuid);
  platform->SetCurrentMachineUuid("unknown-uuid");
  CHECK(platform->GetCurrentMachine().uuid == presets[0].uuid);
  // The third preset is chosen because the fallback would give the first one and could not satisfy
  // these checks.
  platform->SetCurrentMachineUuid(presets[2].uuid);
  CHECK(platform->GetCurrentMachineUuid() == presets[2].uuid);
  CHECK(platform->GetCurrentMachine().uuid == presets[2].uuid);
  platform->SetCurrentMachineUuid("");
}

TEST_CASE("Saving and deleting machine definitions") {
  CTolvane* platform = CTolvane::Get();
  // doctest runs this body again for each subcase, so every one of them starts with an empty
  // machines folder.
  clearMachines(platform);
  const auto& presets = getMachinePresets();
  const std::string dir = getMachinesDir();

  SUBCASE("an unsafe uuid is refused and nothing is written or deleted") {
    CMachineDefinition evil = newMachineDefinition(std::string());
    // The uuid becomes the file name with ".js" added, so this one would lead out of the machines
    // folder. That is why evil.js is looked for in the user data folder as well.
    evil.uuid = "../evil";
    DialogScript dialogs;
    // The answer has to be queued before the save, which shows its error box during the call.
    dialogs.Ok();
    CHECK_FALSE(platform->SaveMachineDefinition(evil));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "Machine definition could not be saved");
    CHECK(listFolder(dir).empty());
    CHECK_FALSE(fileExists(getUserDataDir() + "evil.js"));

    // The same step upwards, now for deleting: a file that does exist one folder up must survive.
    // It is removed by hand afterwards because clearMachines empties the machines folder only.
    REQUIRE(writeStringToFile(getUserDataDir() + "keep.js", "x"));
    platform->DeleteMachineDefinition("../keep");
    CHECK(fileExists(getUserDataDir() + "keep.js"));
    deleteFile(getUserDataDir() + "keep.js");
  }

  SUBCASE("a failed write shows the message and keeps the old file") {
    CMachineDefinition m = newMachineDefinition(std::string());
    m.uuid = "user-x";
    REQUIRE(platform->SaveMachineDefinition(m));
    const std::string before = readWholeFile(dir + "user-x.js");
    // A directory that holds the temporary file's name makes the second save fail, while user-x.js
    // itself stays writable. The old text can then survive only if the save leaves that file alone
    // until the new text is complete.
    std::filesystem::create_directory(dir + "user-x.js.tmp");
    m.machineName = "changed";
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->SaveMachineDefinition(m));
    CHECK(dialogs.Seen().at(0).message == "Machine definition could not be saved");
    CHECK(readWholeFile(dir + "user-x.js") == before);
  }

  SUBCASE("a new machine is written compact and listed after the presets") {
    CMachineDefinition m = newMachineDefinition(std::string());
    m.uuid = "user-new";
    m.machineName = "My Mill";
    // With the list already cached, the save must also bring the cache up to date; a first read of
    // the folder would hide a stale one.
    platform->GetMachineList();  // builds the cache
    REQUIRE(platform->SaveMachineDefinition(m));
    std::string expected;
    m.ToJSON().WriteCompact(expected);
    CHECK(readWholeFile(dir + "user-new.js") == expected);
    auto list = platform->GetMachineList();
    CHECK(list.size() == presets.size() + 1);
    CHECK(list.back().machineName == "My Mill");
    // Saved again under the same uuid: one entry, the new version.
    m.machineName = "My Mill 2";
    // The uuid decides between adding and replacing: with n presets the list stays at n + 1 after
    // the second save.
    REQUIRE(platform->SaveMachineDefinition(m));
    list = platform->GetMachineList();
    CHECK(list.size() == presets.size() + 1);
    CHECK(list.back().machineName == "My Mill 2");
    platform->DeleteMachineDefinition("user-new");
    CHECK_FALSE(fileExists(dir + "user-new.js"));
    CHECK(uuidsOf(platform->GetMachineList()) == uuidsOf(presets));
  }

  SUBCASE("an edited preset replaces the preset, also after the list is read again") {
    // The copy keeps the preset's uuid, which is what makes the saved file take the preset's
    // place. The changed x shows later that the numbers come back from the file too, not just the
    // name.
    CMachineDefinition edited = presets[1];
    edited.machineName = "Edited preset";
    edited.x = 123;
    platform->GetMachineList();
    REQUIRE(platform->SaveMachineDefinition(edited));
    platform->SetCurrentMachineUuid(edited.uuid);
    CHECK(platform->GetCurrentMachine().machineName == "Edited preset");
    auto list = platform->GetMachineList();
    // Neither the length nor the position changes: the edited machine stands at index 1, where its
    // preset was.
    CHECK(list.size() == presets.size());
    CHECK(list[1].machineName == "Edited preset");
    // As after a restart: the folder is read again.
    platform->DeleteMachineDefinition("not-there");
    list = platform->GetMachineList();
    CHECK(list.size() == presets.size());
    CHECK(list[1].machineName == "Edited preset");
    CHECK(platform->GetCurrentMachine().x == 123);
    // Deleting the file brings the preset back.
    platform->DeleteMachineDefinition(edited.uuid);
    // The current uuid was not touched, so the same lookup now finds the built-in definition
    // again.
    CHECK(platform->GetCurrentMachine().machineName == presets[1].machineName);
    platform->SetCurrentMachineUuid("");
  }
  clearMachines(platform);
}

TEST_CASE("Built-in materials and the \"Material\" preference") {
  CTolvane* platform = CTolvane::Get();
  const auto& materials = platform->GetBuiltInMaterials();
  REQUIRE(materials.size() == 13);
  CHECK(&materials == &platform->GetBuiltInMaterials());  // built once
  CHECK(materials[0].desc == "Wood - Hard");
  CHECK(materials[9].desc == "Other - Aluminum Composite Panel");
  CHECK(materials[12].desc == "Metal - Brass");
  // SetMaterial writes the preference that the other tests share, so its value is held here and
  // put back at the end.
  std::wstring before;
  getPreferences()->GetWString("Material", before);
  platform->SetMaterial(materials[5]);
  std::wstring stored;
  CHECK(getPreferences()->GetWString("Material", stored));
  // The preference holds the material's desc text, not its index, here that of materials[5].
  CHECK(stored == L"Plastic - Delrin");
  getPreferences()->SetWString("Material", before);
}

// Fresh processes: the platform is made from a prepared user data folder.
TEST_SUITE("fresh") {
  TEST_CASE("Fresh platform: a stored material and machine folder at start") {
    REQUIRE(makeFolder(getUserDataDir()));
    // The file must be on disk before the first CTolvane::Get() of the process, because the stored
    // material is taken up when the platform is made.
    REQUIRE(writeStringToFile(getUserDataDir() + "config.json",
                              R"({"GLOBAL_PREFS":{"Material":"Metal - Brass","Extra":1},"keep":[true]})"));
    CTolvane* platform = CTolvane::Get();
    CHECK(platform == CTolvane::Get());
    CHECK(getGuiPlatform() == platform);
    CHECK(platform->GetDocument()->GetMaterial().desc == "Metal - Brass");
    CHECK(std::filesystem::is_directory(getMachinesDir()));
    // The prepared file lacks this key, so the start itself must have added it. "Extra", which it
    // does have, must still be there next to it.
    CHECK(getPreferences()->HasKey("MachineDefinitionUuid"));
    CHECK(getPreferences()->HasKey("Extra"));
    CHECK(getPreferences()->GetPath() == getUserDataDir() + "config.json");
  }

  TEST_CASE("Fresh platform: a material name in other letter case is not taken") {
    REQUIRE(makeFolder(getUserDataDir()));
    REQUIRE(writeStringToFile(getUserDataDir() + "config.json",
                              R"({"GLOBAL_PREFS":{"Material":"metal - brass"}})"));
    // Names are compared exactly. "metal - brass" matches nothing, and the document gets "Wood -
    // Hard", the first built-in material.
    CHECK(CTolvane::Get()->GetDocument()->GetMaterial().desc == "Wood - Hard");
  }

  TEST_CASE("Fresh platform: an unreadable config.json is kept aside at start") {
    REQUIRE(makeFolder(getUserDataDir()));
    const std::string broken = "{\"GLOBAL_PREFS\":";
    REQUIRE(writeStringToFile(getUserDataDir() + "config.json", broken));
    CTolvane* platform = CTolvane::Get();
    // The copy must equal the broken text byte for byte, so that nothing the user had is lost when
    // the preferences are next saved.
    CHECK(readWholeFile(getUserDataDir() + "config.json.bad") == broken);
    CHECK(platform->GetDocument()->GetMaterial().desc == "Wood - Hard");
    // Saving after the failed read must put a file that parses in place of the broken one.
    CHECK(getPreferences()->Save());
    json_value v;
    CHECK(v.Parse(readWholeFile(getUserDataDir() + "config.json")));
  }
}
