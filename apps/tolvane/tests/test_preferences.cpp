// The preferences store: file form, conversions, surviving members, the
// don't-ask answers, and what happens to unreadable files and failed saves.
#include <doctest/doctest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "../../../libs/camlib/tests/AddressLimit.h"
#include "AppFolders.h"
#include "DialogHook.h"
#include "LogCapture.h"
#include "Preferences.h"
#include "TestFolders.h"
#include "tv/utils.h"

// SaveAndRead and checkText are shared by both subcases, so each locale must give the very same
// text. doctest runs the whole body anew for each subcase.
TEST_CASE("Preferences are saved as tab-indented JSON with points, whatever the locale") {
  const std::string folder = freshTestFolder("prefs_format");
  const std::string path = folder + "config.json";
  // Writes one value of each kind through a store of its own and returns the raw file text. Save
  // must report success and also clear the changed flag.
  auto saveAndRead = [&] {
    CPreferences prefs;
    prefs.Load(path);
    prefs.SetDimension("RetractHeight", Dimension(0, 0.1));
    prefs.SetDouble("RoughingPercent", 20.0);
    prefs.SetBool("DisplayThickLines", true);
    prefs.SetLong("WindowPosX", -1);
    prefs.SetWString("LastOpenPath", L"/home/\u00e5sa/parts");
    CHECK(prefs.Save());
    CHECK_FALSE(prefs.IsChanged());
    return readWholeFile(path);
  };
  auto checkText = [](const std::string& text) {
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test. Line breaks and the tab are part of what is pinned down.
    CHECK(text.rfind("{\n\"GLOBAL_PREFS\":{\n\t\"", 0) == 0);
    // Searching for the newline and tab together with the key proves that the member starts its
    // own line. A dimension is text with four decimals and its unit, while a plain double is a
    // JSON number with six decimals.
    CHECK(text.find("\n\t\"RetractHeight\":\"0.1000 in\"") != std::string::npos);
    CHECK(text.find("\n\t\"RoughingPercent\":20.000000") != std::string::npos);
    CHECK(text.find("\n\t\"DisplayThickLines\":true") != std::string::npos);
    CHECK(text.find("\n\t\"WindowPosX\":-1") != std::string::npos);
    CHECK(text.find("\"LastOpenPath\":\"/home/\xc3\xa5sa/parts\"") != std::string::npos);
  };
  SUBCASE("C locale") { checkText(saveAndRead()); }
  SUBCASE("German locale") {
    // A null result means the locale is not installed and nothing was changed, so the subcase only
    // leaves a message.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      MESSAGE("de_DE.UTF-8 is not installed; skipped");
    } else {
      // The German decimal separator is a comma, so formatting that followed the locale would give
      // 20,000000 here. Only the writing runs under that locale; the checks and the read-back come
      // after the switch to "C".
      const std::string text = saveAndRead();
      std::setlocale(LC_NUMERIC, "C");
      checkText(text);
      // And it reads back with the point.
      CPreferences again;
      again.Load(path);
      double percent = 0;
      CHECK(again.GetDouble("RoughingPercent", percent));
      CHECK(percent == 20.0);
    }
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST_CASE("Members the program does not know survive a load and a save") {
  const std::string folder = freshTestFolder("prefs_unknown");
  const std::string path = folder + "config.json";
  // Covers three places for foreign data: inside the program's own section, in a second section,
  // and as a plain top-level member.
  REQUIRE(writeStringToFile(path, R"({"GLOBAL_PREFS":{"Foreign":[1,2,{"x":"y"}],"WindowPosX":5},)"
                                  R"("roughDefaults":{"stepover":0.5},"zzz":"keep"})"));
  {
    CPreferences prefs;
    prefs.Load(path);
    // Changing 5 to 7 matters for the proof: finding 7 below shows that the file was really
    // rewritten and not merely left alone.
    prefs.SetLong("WindowPosX", 7);
    CHECK(prefs.Save());
  }
  json_value v;
  // The file is parsed directly with json_value, so the checks do not lean on the store's own
  // reading.
  REQUIRE(v.Parse(readWholeFile(path)));
  std::string text;
  v.Find("GLOBAL_PREFS").Find("Foreign").WriteCompact(text);
  CHECK(text == R"([1,2,{"x":"y"}])");
  int32_t x = 0;
  CHECK(v.Find("GLOBAL_PREFS").Find("WindowPosX").GetLong(x, true));
  CHECK(x == 7);
  double stepover = 0;
  CHECK(v.Find("roughDefaults").Find("stepover").GetDouble(stepover));
  CHECK(stepover == 0.5);
  std::string keep;
  CHECK(v.Find("zzz").GetString(keep));
  CHECK(keep == "keep");
}

TEST_CASE("Typed reads convert where they can and keep the caller's default otherwise") {
  CPreferences prefs;
  // The values go straight into the JSON tree, because the typed setters could not produce
  // mismatches such as an integer under a key that is read as a bool.
  json_value& doc = prefs.SetDirty().GetDocument();
  doc["GLOBAL_PREFS"]["PosText"].SetString("120");
  doc["GLOBAL_PREFS"]["PosDouble"].SetDouble(120.7);
  doc["GLOBAL_PREFS"]["NoUnit"].SetString("0.25");
  doc["GLOBAL_PREFS"]["Height"].SetString("2.5000 mm");
  doc["GLOBAL_PREFS"]["List"].SetArray();
  doc["GLOBAL_PREFS"]["Flag"].SetInt(3);

  // Starting from -1 shows that the call really wrote the result.
  int32_t n = -1;
  CHECK(prefs.GetLong("PosText", n));
  CHECK(n == 120);
  n = -1;
  CHECK(prefs.GetLong("PosDouble", n));
  // 120.7 becomes 120: the fraction is dropped, not rounded to 121.
  CHECK(n == 120);
  int i = -1;
  CHECK(prefs.GetInt("PosDouble", i));
  CHECK(i == 120);

  Dimension height(0, 0.1);
  // Text without a unit is refused as a dimension, and both the unit and the value of the caller's
  // default stay as they were. "2.5000 mm" then replaces both.
  CHECK_FALSE(prefs.GetDimension("NoUnit", height));
  CHECK(height.IsInch());
  CHECK(height.Value() == 0.1);
  CHECK(prefs.GetDimension("Height", height));
  CHECK(height.IsMM());
  CHECK(height.Value() == doctest::Approx(2.5));

  bool flag = false;
  // A stored integer 3 reads as true; text and arrays are refused.
  CHECK(prefs.GetBool("Flag", flag));
  CHECK(flag);
  flag = false;
  CHECK_FALSE(prefs.GetBool("PosText", flag));  // text is no bool
  CHECK_FALSE(prefs.GetBool("List", flag));
  std::wstring text = L"default";
  // Conversion does not run both ways: text can be read as a number, but a number is not turned
  // into text.
  CHECK_FALSE(prefs.GetWString("PosDouble", text));
  CHECK(text == L"default");

  LogCapture log;
  double d = 9;
  // A missing key returns false, leaves the 9 alone and is also reported in the log.
  CHECK_FALSE(prefs.GetDouble("Missing", d));
  CHECK(d == 9);
  CHECK(log.Contains("Preference Missing can't be read (Doesn't exist)"));
}

TEST_CASE("Setters create keys, set-if-absent never overwrites, a broken section is replaced") {
  CPreferences prefs;
  {
    LogCapture log;
    // Even a plain set logs the failed read when the key is new, so this message is expected and
    // not an error of the setter.
    prefs.SetBool("NewKey", true);
    CHECK(log.Contains("Preference NewKey can't be read (Doesn't exist)"));
  }
  {
    LogCapture log;
    // The key exists now, so the same setter has to stay silent. A fresh capture keeps the first
    // message out of this check.
    prefs.SetBool("NewKey", false);
    CHECK(log.Text().empty());
  }
  CHECK(prefs.HasKey("NewKey"));
  // Key lookup is case-sensitive.
  CHECK_FALSE(prefs.HasKey("newkey"));

  prefs.SetString("Kind", "text");
  // A key counts as present whatever its type: neither the number nor the dimension may displace
  // the stored text.
  prefs.SetDefaultLong("Kind", 5);
  prefs.SetDefaultDimension("Kind", Dimension(1, 3));
  std::string kind;
  CHECK(prefs.GetString("Kind", kind));
  CHECK(kind == "text");
  prefs.SetDefaultDouble("Fresh", 1.5);
  double fresh = 0;
  CHECK(prefs.GetDouble("Fresh", fresh));
  CHECK(fresh == 1.5);

  prefs.RemoveKey("Fresh");
  CHECK_FALSE(prefs.HasKey("Fresh"));

  // With an integer where the section should be, reads act as if no key existed. The next setter
  // puts an object in its place, and the earlier keys are gone for good.
  prefs.SetDirty().GetDocument()["GLOBAL_PREFS"].SetInt(4);
  CHECK_FALSE(prefs.HasKey("NewKey"));
  bool b = false;
  CHECK_FALSE(prefs.GetBool("NewKey", b));
  prefs.SetBool("Again", true);
  CHECK(prefs.GetDocument().Find("GLOBAL_PREFS").IsObject());
  CHECK(prefs.GetBool("Again", b));
}

TEST_CASE("Clearing the don't-ask answers removes only \"dontask_\" keys") {
  CPreferences prefs;
  // The prefix alone decides, so an answer of 0 goes as well as an answer of 1. The next two keys
  // are near misses, one without the underscore and one in another case, and must stay.
  prefs.SetLong("dontask_DPITooHigh", 1);
  prefs.SetLong("dontask_Other", 0);
  prefs.SetLong("dontask", 1);
  prefs.SetLong("DontAsk_Case", 1);
  prefs.SetBool("DisplayMM", true);
  prefs.ClearDontAskAnswers();
  CHECK_FALSE(prefs.HasKey("dontask_DPITooHigh"));
  CHECK_FALSE(prefs.HasKey("dontask_Other"));
  CHECK(prefs.HasKey("dontask"));
  CHECK(prefs.HasKey("DontAsk_Case"));
  CHECK(prefs.HasKey("DisplayMM"));
  CHECK(std::string(getDontAskPrefix()) == "dontask_");
}

TEST_CASE("An unreadable config.json is kept aside byte for byte; an empty one is absent") {
  const std::string folder = freshTestFolder("prefs_bad");
  const std::string path = folder + "config.json";
  // The text stops in the middle of "true" and adds a CR LF pair and the byte ff, which is never
  // valid UTF-8. Newline translation or re-encoding of the copy would therefore show up in the
  // comparison.
  const std::string broken = "{\"GLOBAL_PREFS\":{\"DisplayMM\":tru\r\n\xff";
  REQUIRE(writeStringToFile(path, broken));
  {
    LogCapture log;
    CPreferences prefs;
    prefs.Load(path);
    CHECK(log.Contains("ERROR: the preferences JSON document is not well-formed"));
    CHECK(log.Contains(path + ".bad"));
    // Nothing is salvaged from the broken text; the store starts empty and can still be saved
    // under the original path.
    CHECK_FALSE(prefs.HasKey("DisplayMM"));
    prefs.SetBool("DisplayMM", true);
    CHECK(prefs.Save());
  }
  CHECK(readWholeFile(path + ".bad") == broken);
  CHECK(readWholeFile(path).find("\"DisplayMM\":true") != std::string::npos);

  // A second broken file takes the next free name.
  REQUIRE(writeStringToFile(path, "[[["));
  {
    // Loading alone sets the file aside, with no save needed. ".bad" is taken, so the copy becomes
    // ".bad1" and the first one stays untouched.
    CPreferences prefs;
    prefs.Load(path);
  }
  CHECK(readWholeFile(path + ".bad") == broken);
  CHECK(readWholeFile(path + ".bad1") == "[[[");

  // An empty file is no settings, not a broken one.
  const std::string emptyFolder = freshTestFolder("prefs_empty");
  REQUIRE(writeStringToFile(emptyFolder + "config.json", ""));
  CPreferences prefs;
  prefs.Load(emptyFolder + "config.json");
  CHECK_FALSE(fileExists(emptyFolder + "config.json.bad"));
  // The path is remembered although there was nothing to read.
  CHECK(prefs.GetPath() == emptyFolder + "config.json");
}

#if TV_ADDRESS_LIMIT_WORKS
TEST_CASE("A config.json too large for the memory is kept aside, not a crash") {
  const std::string folder = freshTestFolder("prefs_huge");
  const std::string path = folder + "config.json";
  // Eight million values: 16 MB of text whose tree takes far more than the
  // 256 MB the reading child may grow by.
  const std::string text = "[0" + repeatText(",0", 7999999) + "]";
  REQUIRE(writeStringToFile(path, text));
  // The callback's return value becomes the child's exit code, so 0 means that Load came back
  // normally. The limit of 268,435,456 bytes leaves about 33 bytes for each of the 8,000,000
  // values.
  CHECK(exitCodeUnderAddressLimit(size_t(256) << 20, [&](size_t) {
          CPreferences prefs;
          prefs.Load(path);
          // A 5 would mean that a key turned up although the document could not be read.
          return prefs.HasKey("DisplayMM") ? 5 : 0;
        }) == 0);
  // Kept aside whole (compared as a whole: 16 MB is not to be printed).
  CHECK((readWholeFile(path + ".bad") == text));
}
#endif

TEST_CASE("A failed save shows the box, returns false and keeps the old file") {
  const std::string folder = freshTestFolder("prefs_nowrite");
  const std::string path = folder + "config.json";
  const std::string old = "{\"GLOBAL_PREFS\":{\"WindowPosX\":3}}";
  REQUIRE(writeStringToFile(path, old));
  CPreferences prefs;
  prefs.Load(path);
  prefs.SetLong("WindowPosX", 4);
  // A folder where the temporary file goes makes the write fail, even as root.
  std::filesystem::create_directory(path + ".tmp");
  {
    DialogScript dialogs;
    // The answer must be queued before Save, which opens the box itself.
    dialogs.Ok();
    CHECK_FALSE(prefs.Save());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "Coudn't open preferences file for writing");
  }
  CHECK(readWholeFile(path) == old);
  // The store stays marked as changed after the failure, so the same Save can be repeated once the
  // obstacle is gone.
  CHECK(prefs.IsChanged());
  std::filesystem::remove(path + ".tmp");
  CHECK(prefs.Save());
}

TEST_CASE("Option accessors") {
  CHECK(getVersionText() == "Tolvane V9.54");
  CHECK(getBuildNumber() == 54);
  CHECK(getGridSpacing() == 1.0);
  CHECK(getGridExtent() == 100.0);
  CHECK_FALSE(isAppendEnabled());
  CHECK_FALSE(isStartupSkipSet());
  CHECK(getGettingStartedUrl().find("gettingstarted-v9") != std::string::npos);
  // The setting outlives this test, so its old value is put back at the end.
  const bool was = getShowGeometryEdges();
  setShowGeometryEdges(!was);
  CHECK(getShowGeometryEdges() == !was);
  setShowGeometryEdges(was);
}

TEST_CASE("Thick lines are on without a log line when the key is absent") {
  // This is the store the program itself uses, not a local one, so the test has to leave it as
  // found.
  CPreferences* prefs = getPreferences();
  // Remembers whether the key existed at all, since the fallback value alone could not tell
  // "absent" from "stored as true".
  const bool had = prefs->HasKey("DisplayThickLines");
  bool old = true;
  prefs->GetBool("DisplayThickLines", old);
  prefs->RemoveKey("DisplayThickLines");
  {
    LogCapture log;
    // The default is on, and unlike an ordinary read of a missing key it must not log anything.
    CHECK(getDisplayThickLines());
    CHECK(log.Text().empty());
  }
  setDisplayThickLines(false);
  CHECK_FALSE(getDisplayThickLines());
  // An absent key is restored by removing it, not by storing the default.
  if (had)
    prefs->SetBool("DisplayThickLines", old);
  else
    prefs->RemoveKey("DisplayThickLines");
}
