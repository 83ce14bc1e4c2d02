#include <doctest/doctest.h>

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

  CHECK(newMachineDefinition("").uuid != m.uuid);
  CHECK(newMachineDefinition("mill").uuid == newMachineDefinition("mill").uuid);
  CHECK(newMachineDefinition("mill").uuid == makeIdFromText("", "mill"));

  const CMachineDefinition base = newMachineDefinition("mill");
  CMachineDefinition named = base;
  named.SetMachineName("Other");
  CHECK(base.MakeVariant("XL").uuid == named.MakeVariant("XL").uuid);
  CHECK(base.MakeVariant("XL").uuid == makeIdFromText("", (base.uuid + "XL").c_str()));
  CHECK(base.MakeVariant("XL").uuid != base.uuid);
  CHECK(base.MakeVariant("XL").machineName == "NEW MACHINE");
}

TEST_CASE("machine: setters chain") {
  CMachineDefinition m = newMachineDefinition("x");
  m.SetTravelInch(10, 6.25, 10).SetMaxFeedrateInch(130).SetSpindlePower(760).SetMaxRPM(10000).SetMachineName("m");
  CHECK(m.x == 10 * 25.4);
  CHECK(m.y == 6.25 * 25.4);
  CHECK(m.maxFeedrate == 130 * 25.4);
  CHECK(m.spindlePowerWatts == 760);
  CHECK(m.maxRPM == 10000);
  CHECK(m.machineName == "m");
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
    CHECK(text.find("builtIn") == std::string::npos);
    json_value v;
    REQUIRE(v.Parse(text));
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
    v["maxRPM"].SetDouble(24000);
    v.RemoveMember("uuid");
    CMachineDefinition back = newMachineDefinition("");
    CHECK_FALSE(back.FromJSON(v));
    CHECK(v.HasMember("uuid"));
  }
}

TEST_CASE("machine: travel test") {
  const CMachineDefinition m = newMachineDefinition("");
  CHECK(m.FitsInTravel(Box3(Point(0, 0, 0), Point(400, 400, 70)), 1));
  CHECK(m.FitsInTravel(Box3(Point(0, 0, -2.5), Point(15, 15, 0)), 0));
  CHECK_FALSE(m.FitsInTravel(Box3(Point(0, 0, 0), Point(400, 400, 80)), 1));
  CHECK_FALSE(m.FitsInTravel(Box3(Point(0, 0, 0), Point(17, 1, 1)), 0));
  CHECK(m.FitsInTravel(Box3(Point(0, 0, 0), Point(15.999, 15.999, 2.999)), 0));
}

TEST_CASE("machine: presets") {
  const auto& presets = getMachinePresets();
  REQUIRE(presets.size() == 17);
  CHECK(&presets == &getMachinePresets());
  std::set<std::string> ids;
  for (const auto& p : presets) {
    CHECK(p.builtIn == 1);
    CHECK(p.roundRPM == 500);
    ids.insert(p.uuid);
  }
  CHECK(ids.size() == presets.size());

  CHECK(presets[0].machineName == "Nomad 3");
  CHECK(presets[0].uuid == newMachineDefinition("nomad3").uuid);
  CHECK(presets[0].spindlePowerWatts == 30);

  const auto& xl = presets[3];
  CHECK(xl.machineName == "Shapeoko XL");
  CHECK(xl.uuid == presets[2].MakeVariant("XL").uuid);
  CHECK(xl.x == 33 * 25.4);
  CHECK(xl.y == 406.4);
  CHECK(xl.z == 75);
  CHECK(xl.maxRPM == 25000);
  CHECK(xl.machineCompany == presets[2].machineCompany);

  const auto& vf5 = presets[10];
  CHECK(vf5.machineName == "VF-5");
  CHECK(vf5.x == 1016);
  CHECK(vf5.y == 660.4);
  CHECK(vf5.z == 508);
  CHECK(vf5.minRPM == 500);

  const auto& router = presets[12];
  CHECK(router.machineName == "48x96 Router");
  CHECK(router.y == 96 * 25.4);

  const auto& small = presets[14];
  CHECK(small.machineName == "770");
  CHECK(small.x == 14 * 25.4);
  CHECK(small.z == 13.5 * 25.4);
  CHECK(small.maxFeedrate == 130 * 25.4);
  CHECK(small.spindlePowerWatts == 760);
  CHECK(small.maxRPM == 10000);
  CHECK(small.minRPM == 1000);
  CHECK(small.uuid == presets[13].MakeVariant("770").uuid);

  const auto& tiny = presets[15];
  CHECK(tiny.machineName == "440");
  CHECK(tiny.maxFeedrate == 1524);

  CHECK(presets[16].machineName == "2000");
  CHECK(presets[16].maxFeedrate == 1000);
}

TEST_CASE("machine: file paths come only from safe ids") {
  std::string path = "unchanged";
  CHECK(machineDefinitionFilePath("/data/machines", "abc-DEF_09", path));
  CHECK(path == "/data/machines/abc-DEF_09.js");
  CHECK(machineDefinitionFilePath("/data/machines", newMachineDefinition("").uuid, path));

  for (const char* bad : {"", "../evil", "a/b", "a\\b", "..", "x.js", "a b", "/etc/passwd", "\xc3\xa4"}) {
    CAPTURE(bad);
    std::string p = "unchanged";
    CHECK_FALSE(isSafeMachineUuid(bad));
    CHECK_FALSE(machineDefinitionFilePath("/data/machines", bad, p));
    CHECK(p == "unchanged");
  }
}
