/*
 * Checks the material record: its defaults, the description and id that makeMaterial derives from
 * group and name, the built-in table, and the JSON forms. Serialize works in both directions on
 * one archive type: direction 1 reads the archive into the material, and the other values tried
 * here write it. ToJSON gives a smaller form without the description, which Serialize reads only
 * in part.
 */
#include <doctest/doctest.h>

#include "camlib/Material.h"
#include "tv/uniqueid.h"

TEST_CASE("material: defaults and makeMaterial") {
  const CMaterial d;
  CHECK(d.name == "6061");
  CHECK(d.group == "Aluminum");
  CHECK(d.desc.empty());
  CHECK(d.uuid.empty());
  CHECK(d.chipload == 0.05);
  CHECK(d.plungeConstant == 4.0);

  const CMaterial hard = makeMaterial("Wood", "Hard", 0.005, 1000, 228, 0, 0.03, 1);
  CHECK(hard.desc == "Wood - Hard");
  CHECK(hard.uuid == makeIdFromText("MAT", "Wood - Hard"));
  // The id comes from the description text alone, so changing the cutting numbers of a material
  // keeps its id.
  CHECK(hard.uuid == makeMaterial("Wood", "Hard", 1, 2, 3, 4, 5, 6).uuid);
  CHECK(hard.sfm == 1000);
  CHECK(hard.power == 228);

  // With an empty group the " - " separator is dropped as well, and the id follows the shorter
  // text.
  const CMaterial bare = makeMaterial("", "Foam", 0.01, 500, 50, 0, 0.02, 1);
  CHECK(bare.desc == "Foam");
  CHECK(bare.uuid == makeIdFromText("MAT", "Foam"));
}

TEST_CASE("material: built-in table") {
  const auto table = makeBuiltInMaterials();
  REQUIRE(table.size() == 13);
  CHECK(table.front().desc == "Wood - Hard");
  CHECK(table[9].desc == "Other - Aluminum Composite Panel");
  const CMaterial& alu = table[11];
  CHECK(alu.desc == "Metal - Aluminum");
  CHECK(alu.chipload == 0.0005);
  CHECK(alu.sfm == 400);
  CHECK(alu.power == 300);
  CHECK(alu.maxdoc == 0.25);
  CHECK(alu.finishAllowance == 0.008);
  CHECK(alu.plungeConstant == 3);
  CHECK(table.back().desc == "Metal - Brass");
  CHECK(table.back().sfm == 175);
  // Ids are made from descriptions, so two entries with the same group and name would collide
  // here. Starting j at i + 1 compares each pair once.
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) CHECK(table[i].uuid != table[j].uuid);
}

TEST_CASE("material: JSON forms") {
  const CMaterial brass = makeMaterial("Metal", "Brass", 0.0005, 175, 556, 0.25, 0.008, 3);

  SUBCASE("ToJSON has no desc and is never metric") {
    const json_value v = brass.ToJSON();
    CHECK_FALSE(v.HasMember("desc"));
    // Starts as the opposite of the expected value, so a read that left it untouched would fail
    // below.
    bool isMM = true;
    CHECK(v.Find("isMM").GetBool(isMM));
    CHECK_FALSE(isMM);
    double power = 0;
    CHECK(v.Find("power").GetDouble(power));
    CHECK(power == 556);
  }
  SUBCASE("Serialize round trip") {
    json_value archive;
    CMaterial source = brass;
    CHECK(CMaterial::Serialize(archive, 0, source));
    // Going through text makes the numbers survive printing and parsing too; they are then
    // compared exactly, without a tolerance.
    std::string text;
    REQUIRE(archive.Write(text));
    json_value parsed;
    REQUIRE(parsed.Parse(text));
    CMaterial back;
    CHECK(CMaterial::Serialize(parsed, 1, back));
    CHECK(back.name == brass.name);
    CHECK(back.group == brass.group);
    CHECK(back.desc == brass.desc);
    CHECK(back.uuid == brass.uuid);
    CHECK(back.chipload == brass.chipload);
    CHECK(back.sfm == brass.sfm);
    CHECK(back.power == brass.power);
    CHECK(back.maxdoc == brass.maxdoc);
    CHECK(back.finishAllowance == brass.finishAllowance);
    CHECK(back.plungeConstant == brass.plungeConstant);
  }
  SUBCASE("a record without desc fails but keeps what it read") {
    json_value v = brass.ToJSON();
    v["sfm"].SetString("180");  // numbers convert
    CMaterial back;
    // False does not mean that nothing was read: the fields present have already overwritten the
    // defaults, as plungeConstant shows, which goes from 4 to 3. A caller that needs the old
    // values on failure must keep its own copy.
    CHECK_FALSE(CMaterial::Serialize(v, 1, back));
    CHECK(back.name == "Brass");
    CHECK(back.group == "Metal");
    CHECK(back.uuid == brass.uuid);
    CHECK(back.desc.empty());
    CHECK(back.sfm == 180);
    CHECK(back.plungeConstant == 3);
  }
  SUBCASE("any direction but 1 writes") {
    json_value archive;
    CMaterial m = brass;
    CHECK(CMaterial::Serialize(archive, 2, m));
    CHECK(archive.HasMember("desc"));
  }
}
