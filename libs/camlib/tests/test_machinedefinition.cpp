/*
 * Pins down what CMachineDefinition promises to its callers: the limits a new definition starts
 * with, how its id is derived, what its JSON form keeps and refuses, and which boxes fit its
 * travel. Lengths are held in millimetres and are compared exactly, so an expected value is often
 * written as the product that yields it. The preset test leans on the id rules of the first test,
 * since it rebuilds each preset's id from a key or from a base preset and a suffix. The last test
 * links ids to file names.
 */
#include <doctest/doctest.h>

#include <iterator>
#include <set>

#include "camlib/MachineDefinition.h"
#include "tv/Box.h"
#include "tv/uniqueid.h"

TEST_CASE("machine: new definitions and ids") {
  const CMachineDefinition m = newMachineDefinition("");
  CHECK(m.x == 406.4);
  CHECK(m.y == 406.4);
  CHECK(m.z == 3 * 25.4);
  CHECK(m.maxFeedrate == 1524);
  CHECK(m.maxToolDiameter == 120);
  CHECK(m.spindlePowerWatts == 750);
  CHECK(m.maxRPM == 30000);
  CHECK(m.minRPM == 10000);
  CHECK(m.roundRPM == 500);
  CHECK(m.builtIn == 0);
  CHECK(m.machineName == "NEW MACHINE");
  CHECK(m.machineCompany.empty());
  CHECK(m.GetUnits() == 1);

  // An empty key gives a different id on each call, while a non-empty key gives the same id each
  // time. Presets and saved references can therefore count on a keyed id, but not on one made from
  // "".
  CHECK(newMachineDefinition("").uuid != m.uuid);
  CHECK(newMachineDefinition("mill").uuid == newMachineDefinition("mill").uuid);
  CHECK(newMachineDefinition("mill").uuid == makeIdFromText("", "mill"));

  const CMachineDefinition base = newMachineDefinition("mill");
  CMachineDefinition named = base;
  named.SetMachineName("Other");
  // The variant's id depends on the base's id and the suffix alone, so renaming the base does not
  // change it. The suffix does not reach the name either: the variant keeps the base's name until
  // someone sets another.
  CHECK(base.MakeVariant("XL").uuid == named.MakeVariant("XL").uuid);
  CHECK(base.MakeVariant("XL").uuid == makeIdFromText("", (base.uuid + "XL").c_str()));
  CHECK(base.MakeVariant("XL").uuid != base.uuid);
  CHECK(base.MakeVariant("XL").machineName == "NEW MACHINE");
}

TEST_CASE("machine: setters chain") {
  CMachineDefinition m = newMachineDefinition("x");
  // Each setter has to return the object itself. If one returned a copy, the calls after it would
  // change a temporary and m would keep its old values. The inch setters convert on the way in, so
  // 130 becomes 130 * 25.4 = 3302.
  m.SetTravelInch(10, 6.25, 10).SetMaxFeedrateInch(130).SetSpindlePower(760).SetMaxRPM(10000).SetMachineName("m");
  CHECK(m.x == 10 * 25.4);
  CHECK(m.y == 6.25 * 25.4);
  CHECK(m.maxFeedrate == 130 * 25.4);
  CHECK(m.spindlePowerWatts == 760);
  CHECK(m.maxRPM == 10000);
  CHECK(m.machineName == "m");
  // SetTravelXY replaces x and y only, so z keeps the 3 from the call before it.
  m.SetTravel(1, 2, 3).SetTravelXY(4, 5);
  CHECK(m.x == 4);
  CHECK(m.y == 5);
  CHECK(m.z == 3);
}

TEST_CASE("machine: JSON form") {
  CMachineDefinition m = newMachineDefinition("custom");
  m.machineCompany = "Shop";
  m.machineName = "Bench mill";
  m.SetTravel(300.5, 200.25, 80.125).SetSpindlePower(1100).SetMaxRPM(24000);
  m.minRPM = 6000;
  m.roundRPM = 100;
  m.maxToolDiameter = 12.7;
  m.maxFeedrate = 2500;
  m.builtIn = 1;

  SUBCASE("round trip through text restores every field but builtIn") {
    std::string text;
    REQUIRE(m.ToJSON().WriteCompact(text));
    // The flag stays out of the text, so reading cannot set it: m has 1, but the definition read
    // back keeps the 0 it was created with.
    CHECK(text.find("builtIn") == std::string::npos);
    json_value v;
    REQUIRE(v.Parse(text));
    // The empty key gives this definition an id of its own, so the later uuid comparison passes
    // only if the id was really read.
    CMachineDefinition back = newMachineDefinition("");
    REQUIRE(back.FromJSON(v));
    CHECK(back.x == m.x);
    CHECK(back.y == m.y);
    CHECK(back.z == m.z);
    CHECK(back.maxFeedrate == m.maxFeedrate);
    CHECK(back.maxToolDiameter == m.maxToolDiameter);
    CHECK(back.spindlePowerWatts == m.spindlePowerWatts);
    CHECK(back.maxRPM == 24000);
    CHECK(back.minRPM == 6000);
    CHECK(back.roundRPM == 100);
    CHECK(back.machineCompany == "Shop");
    CHECK(back.machineName == "Bench mill");
    CHECK(back.uuid == m.uuid);
    CHECK(back.builtIn == 0);
  }
  SUBCASE("an integer travel fails, members before it are kept") {
    json_value v = m.ToJSON();
    // A whole-number JSON value is not accepted for x, which keeps its default of 406.4. Reading
    // carries on after the failure, so a false result leaves a mixture of old and new values in
    // the object.
    v["x"].SetInt(300);
    CMachineDefinition back = newMachineDefinition("");
    CHECK_FALSE(back.FromJSON(v));
    CHECK(back.maxToolDiameter == 12.7);
    CHECK(back.maxFeedrate == 2500);
    CHECK(back.x == 406.4);
    CHECK(back.y == 200.25);  // later members still read
  }
  SUBCASE("a double rpm fails and absent members are created") {
    json_value v = m.ToJSON();
    // The type rule is the reverse for speeds: maxRPM must be an integer, and a double is refused
    // even when its value is whole.
    v["maxRPM"].SetDouble(24000);
    v.RemoveMember("uuid");
    CMachineDefinition back = newMachineDefinition("");
    CHECK_FALSE(back.FromJSON(v));
    // Reading adds the absent member to the JSON value it is given. A caller that needs its JSON
    // unchanged has to pass a copy.
    CHECK(v.HasMember("uuid"));
  }
}

TEST_CASE("machine: travel test") {
  const CMachineDefinition m = newMachineDefinition("");
  // The second argument is the unit of the box, 1 for millimetres and 0 for inches. In inches, 15
  // is 381 mm and fits the 406.4 mm travel, while 17 is 431.8 mm and does not. For z the limit is
  // 76.2 mm, so 70 fits and 80 fails.
  CHECK(m.FitsInTravel(Box3(Point(0, 0, 0), Point(400, 400, 70)), 1));
  CHECK(m.FitsInTravel(Box3(Point(0, 0, -2.5), Point(15, 15, 0)), 0));
  CHECK_FALSE(m.FitsInTravel(Box3(Point(0, 0, 0), Point(400, 400, 80)), 1));
  CHECK_FALSE(m.FitsInTravel(Box3(Point(0, 0, 0), Point(17, 1, 1)), 0));
  CHECK(m.FitsInTravel(Box3(Point(0, 0, 0), Point(15.999, 15.999, 2.999)), 0));
}

TEST_CASE("machine: presets") {
  const auto& presets = getMachinePresets();
  REQUIRE(presets.size() == 17);
  // The same list object comes back on each call, so references to its entries can be kept.
  CHECK(&presets == &getMachinePresets());
  std::set<std::string> ids;
  for (const auto& p : presets) {
    CHECK(p.builtIn == 1);
    CHECK(p.roundRPM == 500);
    ids.insert(p.uuid);
  }
  // A set drops duplicates, so two presets sharing an id would make it smaller than the list.
  CHECK(ids.size() == presets.size());

  // Every preset's name, company and limits, in list order. Base presets are
  // named by their key; variants by their base's index and suffix.
  const double in = 25.4;
  struct Row {
    const char* key;
    // Index of the base preset in the list, or -1 when the preset has a key of its own. Adding or
    // moving presets shifts these indexes: {"", 7, "3"} means the variant "3" of presets[7], the
    // VMC 760.
    int base;
    const char* suffix;
    const char* name;
    double x, y, z, maxTool, maxFeed, watts;
    int maxRPM, minRPM;
  };
  const Row rows[] = {
      {"desk200", -1, "", "Desktop Mill 200", 203, 205, 75, 7, 2000, 30, 24000, 12000},
      {"desk200b", -1, "", "Desktop Mill 200 B", 203, 205, 75, 7, 2000, 20, 10000, 3000},
      {"router400", -1, "", "Router 400", 406.4, 406.4, 75, 7, 3000, 600, 25000, 15000},
      {"", 2, "XL", "Router 400 XL", 33 * in, 406.4, 75, 7, 3000, 600, 25000, 15000},
      {"", 2, "XXL", "Router 400 XXL", 33 * in, 33 * in, 75, 7, 3000, 600, 25000, 15000},
      {"router690", -1, "", "Router 690 HD", 690, 535, 145, 16, 5000, 1200, 24000, 10000},
      {"3018", -1, "", "3018", 300, 200, 75, 7, 1500, 20, 10000, 3000},
      {"vmc760", -1, "", "VMC 760", 762, 406.4, 508, 120, 8000, 12000, 8100, 500},
      {"", 7, "3", "VMC 1016", 1016, 508, 508, 120, 8000, 12000, 8100, 500},
      {"", 7, "4", "VMC 1270", 1270, 508, 508, 120, 8000, 12000, 8100, 500},
      {"", 7, "5", "VMC 1016 W", 1016, 660.4, 508, 120, 8000, 12000, 8100, 500},
      {"drilltap700", -1, "", "Drill-Tap 700", 700, 14 * in, 18 * in, 120, 10000, 10000, 27000, 1000},
      {"4x8router", -1, "", "48x96 Router", 48 * in, 96 * in, 127, 50, 4000, 1500, 30000, 8000},
      {"benchmill457", -1, "", "Bench Mill 457", 18 * in, 9.5 * in, 16 * in, 120, 1524, 1140, 5140, 1000},
      {"", 13, "356", "Bench Mill 356", 14 * in, 7.5 * in, 13.5 * in, 120, 130 * in, 760, 10000, 1000},
      {"", 13, "254", "Bench Mill 254", 10 * in, 6.25 * in, 10 * in, 120, 1524, 760, 10000, 1000},
      {"minimill200", -1, "", "Mini Mill 200", 200, 178, 137, 7, 1000, 60, 10000, 1000},
  };
  // The loop below indexes both lists with one counter, so a length mismatch has to end the test
  // here.
  REQUIRE(std::size(rows) == presets.size());
  for (size_t i = 0; i < presets.size(); ++i) {
    const Row& row = rows[i];
    const CMachineDefinition& p = presets[i];
    CAPTURE(row.name);
    CHECK(p.machineCompany == "GENERIC");
    CHECK(p.machineName == row.name);
    if (row.base < 0)
      CHECK(p.uuid == newMachineDefinition(row.key).uuid);
    else
      CHECK(p.uuid == presets[row.base].MakeVariant(row.suffix).uuid);
    CHECK(p.x == row.x);
    CHECK(p.y == row.y);
    CHECK(p.z == row.z);
    CHECK(p.maxToolDiameter == row.maxTool);
    CHECK(p.maxFeedrate == row.maxFeed);
    CHECK(p.spindlePowerWatts == row.watts);
    CHECK(p.maxRPM == row.maxRPM);
    CHECK(p.minRPM == row.minRPM);
  }
}

TEST_CASE("machine: file paths come only from safe ids") {
  // The starting text makes it visible whether a refused call has written to its output argument.
  std::string path = "unchanged";
  CHECK(machineDefinitionFilePath("/data/machines", "abc-DEF_09", path));
  CHECK(path == "/data/machines/abc-DEF_09.js");
  CHECK(machineDefinitionFilePath("/data/machines", newMachineDefinition("").uuid, path));

  // Letters, digits, hyphen and underscore passed above. Here the empty id, separators, any dot, a
  // space and a non-ASCII letter in UTF-8 are refused, so an id cannot name another folder or
  // bring its own extension.
  for (const char* bad : {"", "../evil", "a/b", "a\\b", "..", "x.js", "a b", "/etc/passwd", "\xc3\xa4"}) {
    CAPTURE(bad);
    std::string p = "unchanged";
    CHECK_FALSE(isSafeMachineUuid(bad));
    CHECK_FALSE(machineDefinitionFilePath("/data/machines", bad, p));
    CHECK(p == "unchanged");
  }
}
