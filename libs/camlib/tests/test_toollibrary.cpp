/*
 * Checks CToolLibrary through its public calls: adding, finding and removing tools, its JSON form,
 * saving to and loading from disk, and the older binary format. Helpers build tools, legacy bytes
 * and a temporary folder, and the file tests write a file there, load it and look at both the
 * library and what Save leaves on disk. Two questions run through the cases: when two tools count
 * as one entry, and what remains after bad input. Doctest runs a test case again from its top for
 * each subcase, so every subcase starts with its own library and folder.
 */
#include <doctest/doctest.h>

#include <filesystem>
#include <string>

#include "AddressLimit.h"
#include "camlib/ToolLibrary.h"
#include "tv/binaryfile.h"
#include "tv/utils.h"

namespace fs = std::filesystem;

namespace {

// A fresh empty folder for one test, removed afterwards.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // The process id keeps parallel test runs apart, and the counter keeps folders within one run
    // apart.
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("tolvane-toollib-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder left by an earlier process that had the same id would otherwise bring its files
    // into this test.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() {
    // With an error code remove_all reports failure without throwing for it; an exception leaving
    // a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Only joins the names; the file is not created, so a test can use this for a path that must be
  // missing.
  std::string File(const char* name) const { return (path / name).string(); }
};

// Number and diameter are the only free values, so two tools made here with clearly different
// diameters always differ in geometry.
std::shared_ptr<CTool> endMill(int number, double diameter) {
  auto t = makeEndMill(number, diameter, 0.5, diameter, 1.5, 2);
  return t;
}

// Legacy file: count, the records, then the CRC of everything before it.
std::string legacyBytes(const std::vector<CTool>& tools, int32_t count) {
  // The count is written as given and not compared with the vector, so callers have to pass the
  // number of records themselves.
  tv::binary_file f;
  f.OpenMemoryWrite(1024);
  f.WriteInt(count);
  for (const auto& t : tools) t.WriteBinary(f);
  f.WriteCrc();
  return f.GetBuffer();
}

std::string readText(const std::string& path) {
  std::string text;
  readFileToString(path, text);
  return text;
}

}  // namespace

TEST_CASE("tool library: list operations") {
  CToolLibrary lib;
  auto a = endMill(1, 0.25);
  auto b = endMill(2, 0.5);
  CHECK(lib.AddIfValid(a));
  CHECK(lib.AddTool(b) == b);
  CHECK(lib.GetCount() == 2);

  auto twin = endMill(1, 0.2504);  // same geometry as a within 0.0005
  // The diameters differ by 0.0004, inside the tolerance, so the search by geometry finds a at 0.
  // IndexOf looks for the tool itself and does not find the twin.
  CHECK(lib.FindSameGeometry(twin) == 0);
  CHECK(lib.IndexOf(twin) == -1);
  // The returned tool is the one the library holds, not the one passed in, so a caller has to go
  // on with the result.
  CHECK(lib.AddTool(twin) == a);
  CHECK(lib.GetCount() == 2);

  auto invalid = makeTool();  // diameter 0
  CHECK_FALSE(lib.AddIfValid(invalid));
  // An invalid tool comes back unchanged but does not join, so a non-null result from AddTool is
  // no proof that the library holds it.
  CHECK(lib.AddTool(invalid) == invalid);
  CHECK(lib.GetCount() == 2);
  CHECK(lib.FindSameGeometry(nullptr) == -1);

  CHECK(lib.IndexOf(b) == 1);
  CHECK(lib.GetTool(1) == b);
  CHECK_FALSE(lib.GetTool(2));
  CHECK_FALSE(lib.GetTool(-1));
  CHECK(lib.FindByUuid(b->GetUuid()) == b);
  CHECK_FALSE(lib.FindByUuid("nothing"));

  CHECK_FALSE(lib.RemoveAt(-1));
  // GetCount() is the first index past the end; together with -1 it covers both edges of the valid
  // range.
  CHECK_FALSE(lib.RemoveAt(lib.GetCount()));
  CHECK(lib.GetCount() == 2);
  CHECK(lib.RemoveByUuid(a->GetUuid()));
  CHECK_FALSE(lib.RemoveByUuid(a->GetUuid()));
  // Removing a moved b from index 1 to index 0, so this call takes the last tool.
  CHECK(lib.RemoveAt(0));
  CHECK(lib.GetCount() == 0);
}

TEST_CASE("tool library: JSON form") {
  CToolLibrary lib;
  lib.AddTool(endMill(1, 0.25));
  lib.AddTool(endMill(2, 0.5));
  const json_value v = lib.ToJSON();
  REQUIRE(v.IsArray());
  CHECK(v.Size() == 2);

  SUBCASE("not an array leaves the library alone") {
    json_value object;
    object.SetObject();
    // The refusal comes before anything is cleared: both tools are still there. LoadJSON differs,
    // as it empties the library when it fails.
    CHECK_FALSE(lib.FromJSON(object));
    CHECK(lib.GetCount() == 2);
  }
  SUBCASE("duplicates load once, items without an id are skipped") {
    // Five items go in: the two tools, a repeat of the first, one without an identifier, and one
    // with a new number and identifier. Three come out, in their original order.
    json_value items = v;
    items.Append(v.At(0));        // same geometry again
    json_value noId = v.At(1);
    noId.RemoveMember("uuid");
    // Number 9 sets this item apart from the second one, so its absence afterwards comes from the
    // missing identifier and not from being a duplicate.
    noId["toolNumber"].SetLong(9);
    items.Append(noId);
    json_value third = v.At(1);
    // The dimensions are still those of the second item; a different number and identifier are
    // enough to keep it as a separate entry.
    third["toolNumber"].SetLong(3);
    third["uuid"].SetString("TOOL-third");
    items.Append(third);
    CToolLibrary other;
    REQUIRE(other.FromJSON(items));
    REQUIRE(other.GetCount() == 3);
    CHECK(other.GetTool(0)->GetUuid() == lib.GetTool(0)->GetUuid());
    CHECK(other.GetTool(2)->GetToolNumber() == 3);
  }
  SUBCASE("two items with one identifier load as the first of them") {
    // An edited tool followed by a stale copy of it, as an older save wrote.
    json_value items = v;
    json_value stale = v.At(0);
    // At 0.375 against 0.25 the geometry no longer matches, so only the shared identifier can
    // reveal the repeat. While loading the first item wins, whereas AddIfValid lets the later
    // object replace the earlier.
    stale["diameter"].SetDouble(0.375);
    items.Append(stale);
    CToolLibrary other;
    REQUIRE(other.FromJSON(items));
    REQUIRE(other.GetCount() == 2);
    CHECK(other.IndexOfUuid(lib.GetTool(0)->GetUuid()) == 0);
    CHECK(other.GetTool(0)->GetDiameter() == doctest::Approx(0.25));
    CHECK(other.GetTool(1)->GetUuid() == lib.GetTool(1)->GetUuid());
  }
}

TEST_CASE("tool library: one entry per identifier") {
  CToolLibrary lib;
  auto a = endMill(201, 0.25);
  auto b = endMill(202, 0.5);
  REQUIRE(lib.AddIfValid(a));
  REQUIRE(lib.AddIfValid(b));
  CHECK(lib.IndexOfUuid(a->GetUuid()) == 0);
  CHECK(lib.IndexOfUuid(b->GetUuid()) == 1);
  CHECK(lib.IndexOfUuid("") == -1);
  CHECK(lib.IndexOfUuid("TOOL-none") == -1);

  SUBCASE("adding the same object again keeps one entry") {
    CHECK(lib.AddIfValid(a));
    CHECK(lib.GetCount() == 2);
    CHECK(lib.GetTool(0) == a);
  }
  SUBCASE("another object with the identifier replaces the entry in place") {
    // A copy of the tool taken before the tool was edited in the library.
    auto copy = a->Clone();
    copy->SetDiameter(0.125);
    // The replacement below rests on Clone keeping the identifier; with a new one the copy would
    // join as a third tool.
    REQUIRE(copy->GetUuid() == a->GetUuid());
    CHECK(lib.AddIfValid(copy));
    REQUIRE(lib.GetCount() == 2);
    // The entry is now the copy itself, at the same index, so positions of other tools do not
    // shift.
    CHECK(lib.GetTool(0) == copy);
    CHECK(lib.GetTool(1) == b);
    // AddTool finds no tool of its geometry and goes the same way.
    auto other = a->Clone();
    other->SetDiameter(0.1875);
    CHECK(lib.AddTool(other) == other);
    CHECK(lib.GetCount() == 2);
    CHECK(lib.GetTool(0) == other);
  }
  SUBCASE("a saved library holds each identifier once") {
    lib.AddIfValid(a->Clone());
    const json_value v = lib.ToJSON();
    REQUIRE(v.Size() == 2);
  }
}

TEST_CASE("tool library: loading and saving tools.json") {
  TempFolder dir;
  const std::string path = dir.File("tools.json");

  SUBCASE("missing file") {
    CToolLibrary lib;
    lib.AddTool(endMill(1, 0.25));
    // A failed load still empties the library and remembers the path, which is what lets a later
    // Save create the file there.
    CHECK_FALSE(lib.LoadJSON(path));
    CHECK(lib.GetCount() == 0);
    CHECK(lib.GetJsonPath() == path);
  }
  SUBCASE("empty array loads as an empty library") {
    writeStringToFile(path, "[\n]\n");
    CToolLibrary lib;
    CHECK(lib.LoadJSON(path));
    CHECK(lib.GetCount() == 0);
  }
  SUBCASE("an object is not a library") {
    writeStringToFile(path, "{\"a\":1}");
    CToolLibrary lib;
    CHECK_FALSE(lib.LoadJSON(path));
    CHECK(lib.GetCount() == 0);
  }
  SUBCASE("save and load back, split over lines") {
    CToolLibrary lib;
    // Called for its side effect: it gives the library the path that Save writes to.
    CHECK_FALSE(lib.LoadJSON(path));
    lib.AddTool(endMill(1, 0.25));
    lib.AddTool(makeBallMillMM(2, 6, 20, 6, 50, 2));
    REQUIRE(lib.Save());
    const std::string text = readText(path);
    CHECK(text.front() == '[');
    CHECK(text.find('\n') == std::string::npos);  // compact form
    CHECK_FALSE(fs::exists(path + ".tmp"));

    std::string split = text;
    // Position 1 is just after the opening bracket, so the text becomes a bracket, a line break,
    // then the first tool. Reading must not depend on the file being a single line.
    split.insert(1, "\r\n");
    writeStringToFile(path, split);
    CToolLibrary back;
    REQUIRE(back.LoadJSON(path));
    REQUIRE(back.GetCount() == 2);
    CHECK(back.GetTool(0)->IsSameGeometry(*lib.GetTool(0)));
    CHECK(back.GetTool(1)->IsMetric());
    CHECK(back.GetTool(1)->GetUuid() == lib.GetTool(1)->GetUuid());
  }
  SUBCASE("an unparsable file is kept aside before the first save") {
    writeStringToFile(path, "[{\"diameter\": 6.35,");
    CToolLibrary lib;
    CHECK_FALSE(lib.LoadJSON(path));
    // The legacy load fills the library but leaves the JSON path as it was, so the Save below
    // still goes to tools.json.
    lib.LoadLegacy(dir.File("tools_v6.txt"));  // missing: one default tool
    REQUIRE(lib.Save());
    CHECK(readText(path + ".bad") == "[{\"diameter\": 6.35,");
    CToolLibrary back;
    REQUIRE(back.LoadJSON(path));
    CHECK(back.GetCount() == 1);

    // A second broken file does not replace the first one kept aside.
    writeStringToFile(path, "garbage");
    // The library has not loaded the file again since it was overwritten, so setting it aside
    // cannot depend on a fresh LoadJSON. The name .bad is taken, hence .bad1.
    REQUIRE(lib.Save());
    CHECK(readText(path + ".bad") == "[{\"diameter\": 6.35,");
    CHECK(readText(path + ".bad1") == "garbage");
  }
  SUBCASE("no path: nothing written") {
    CToolLibrary lib;
    lib.AddTool(endMill(1, 0.25));
    // Without a path Save has nothing to do and reports success, so true does not always mean that
    // a file was written.
    CHECK(lib.Save());
    CHECK(fs::is_empty(dir.path));
  }
  SUBCASE("a failed write is reported and leaves the old file") {
    writeStringToFile(path, "[]");
    CToolLibrary lib;
    REQUIRE(lib.LoadJSON(path));
    lib.AddTool(endMill(1, 0.25));
    // A directory of that name blocks the temporary file. Since the new text goes there first,
    // tools.json is untouched when that step fails.
    fs::create_directory(path + ".tmp");  // the temporary file cannot be made
    CHECK_FALSE(lib.Save());
    CHECK(readText(path) == "[]");
    fs::remove(path + ".tmp");

    CToolLibrary nowhere;
    nowhere.LoadJSON(dir.File("missing-folder/tools.json"));
    nowhere.AddTool(endMill(1, 0.25));
    // Save does not create missing parent folders; it reports the failure.
    CHECK_FALSE(nowhere.Save());
  }
}

#if TV_ADDRESS_LIMIT_WORKS
TEST_CASE("tool library: a file too large for the memory is refused and kept aside") {
  // The reading child may grow by 256 MB. Eight million values take far more
  // than that as a tree, so the reading refuses them as the tree grows; with
  // a string of 100 MB the memory itself runs out, reading or decoding it.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"eight million values", "[0" + repeatText(",0", 7999999) + "]"},
      {"a string of 100 MB", "[\"" + repeatText("x", size_t(100) << 20) + "\"]"},
  };
  // The first text is only 16,000,001 bytes (2 + 2 × 7,999,999 + 1), so the file alone fits well
  // under the limit and it is the parsed tree that does not.
  for (const auto& c : cases) {
    CAPTURE(std::string(c.name));
    TempFolder dir;
    const std::string path = dir.File("tools.json");
    writeStringToFile(path, c.text);
    // Taken before the library runs, because Save moves this file aside and puts a new one under
    // its name.
    const auto size = fs::file_size(path);
    // 5: read though it should not have been; 6: the new library not saved.
    CHECK(exitCodeUnderAddressLimit(size_t(256) << 20, [&](size_t) {
            // The outcome comes back only as an exit code, so each failure has its own number.
            // Zero means that the load was refused, the library stayed empty and the save worked.
            CToolLibrary lib;
            if (lib.LoadJSON(path) || lib.GetCount() != 0) return 5;
            return lib.Save() ? 0 : 6;
          }) == 0);
    // Nothing lost: the file is kept aside whole and the saved library is new.
    REQUIRE(fs::exists(path + ".bad"));
    // Comparing sizes shows that the file was not cut short, without reading up to 100 MB back.
    CHECK(fs::file_size(path + ".bad") == size);
    CHECK(readText(path) == "[]");
  }
}
#endif

TEST_CASE("tool library: legacy binary file") {
  TempFolder dir;
  const std::string path = dir.File("tools_v6.txt");

  CTool inch = *endMill(3, 0.25);
  // A speed other than the default tool's 5000 shows that the value really came from the record.
  inch.SetRpm(9000);
  CTool metric = *makeBallMillMM(4, 6, 20, 6, 50, 2);
  CTool invalid;  // diameter 0: skipped, the rest still read
  // The corner radius 0.0625 is half the diameter 0.125, which makes the end a full ball.
  auto isDefaultBall = [](const CToolLibrary& lib) {
    if (lib.GetCount() != 1) return false;
    auto t = lib.GetTool(0);
    return t->IsBallMill() && !t->IsMetric() && t->GetDiameter() == 0.125 && t->GetCornerRadius() == 0.0625 &&
           t->GetFluteLength() == 1 && t->GetRpm() == 5000 && t->GetToolNumber() == 1;
  };

  SUBCASE("a good file") {
    std::string bytes = legacyBytes({inch, invalid, metric}, 3);
    // A mark of 2 in the first record's inch flag reads as millimetres.
    std::string odd = legacyBytes({inch}, 1);
    // Bytes 0 to 3 hold the count, so byte 4 is the first byte of the first record.
    odd[4] = 2;
    tv::binary_file crc;
    crc.OpenMemoryWrite(128);
    // The changed byte makes the old checksum wrong, so its last four bytes are dropped and a new
    // one is written; otherwise the file would count as damaged and give the default tool.
    crc.WriteBytes(odd.size() - 4, odd.data());
    crc.WriteCrc();

    writeStringToFile(path, bytes);
    CToolLibrary lib;
    CHECK(lib.LoadLegacy(path));
    CHECK(lib.GetLegacyPath() == path);
    // Three records, two tools: the invalid one in the middle is passed over and the metric tool
    // after it moves up to index 1.
    REQUIRE(lib.GetCount() == 2);
    CHECK(lib.GetTool(0)->IsSameGeometry(inch));
    CHECK(lib.GetTool(0)->GetRpm() == 9000);
    CHECK(lib.GetTool(0)->GetAutomaticParameters());  // not in the record
    CHECK(lib.GetTool(1)->IsMetric());
    CHECK(lib.GetTool(1)->IsBallMill());

    writeStringToFile(path, crc.GetBuffer());
    CToolLibrary second;
    second.LoadLegacy(path);
    REQUIRE(second.GetCount() == 1);
    CHECK(second.GetTool(0)->IsMetric());
    // Only the unit changes with the flag; the stored 0.25 is not converted.
    CHECK(second.GetTool(0)->GetDiameter() == 0.25);
  }
  SUBCASE("damaged files give the one default ball mill") {
    std::string badCrc = legacyBytes({inch, metric}, 2);
    // XOR with a non-zero value always changes the byte, whatever the checksum was.
    badCrc.back() ^= 0x5A;
    const std::string good = legacyBytes({inch, metric}, 2);
    struct Case {
      const char* name;
      std::string bytes;
    } cases[] = {
        {"count 0", legacyBytes({}, 0)},
        {"bad crc", badCrc},
        {"short file", good.substr(0, good.size() - 30)},
        {"no valid tools", legacyBytes({invalid}, 1)},
        {"empty file", std::string()},
    };
    for (const auto& c : cases) {
      CAPTURE(c.name);
      writeStringToFile(path, c.bytes);
      CToolLibrary lib;
      // This tool must be gone afterwards: a legacy load replaces the contents even when it falls
      // back to the default.
      lib.AddTool(endMill(9, 1));
      // The fallback counts as success, so the return value does not tell a damaged or missing
      // file from a good one.
      CHECK(lib.LoadLegacy(path));
      CHECK(isDefaultBall(lib));
    }
    CToolLibrary missing;
    CHECK(missing.LoadLegacy(dir.File("none.txt")));
    CHECK(isDefaultBall(missing));
  }
}

TEST_CASE("tool library: a tool joins under a number no other cutter holds") {
  // Every cutter shape in both units: diameter, corner radius, taper angle,
  // flute length (mm).
  struct Shape {
    const char* name;
    double d, corner, taper, flutes;
  } shapes[] = {{"flat", 6, 0, 0, 20},   {"ball", 6, 3, 0, 20},          {"bull", 6, 1, 0, 20},
                {"V", 0.1, 0, 45, 10},   {"tapered ball", 1, 0.5, 10, 15}};
  for (const Shape& s : shapes) {
    for (bool inch : {false, true}) {
      CAPTURE(s.name);
      CAPTURE(inch);
      auto make = [&](int number, double flutesMM) {
        auto t = makeTool();
        t->SetMetric(!inch);
        // Sizes are listed in millimetres and scaled for inch tools, so 6 becomes about 0.2362.
        // The taper is an angle and stays unscaled.
        const double f = inch ? 1 / 25.4 : 1.0;
        t->SetToolNumber(number);
        t->SetDiameter(s.d * f);
        t->SetCornerRadius(s.corner * f);
        t->SetTaperAngle(s.taper);
        t->SetFluteLength(flutesMM * f);
        t->SetShaftDiameter(8 * f);
        t->SetOverallLength(60 * f);
        t->SetNumFlutes(2);
        REQUIRE(t->IsValid());
        return t;
      };
      CToolLibrary library;
      const auto held = make(102, s.flutes);
      const auto next = make(103, s.flutes + 5);  // 103 is taken too
      REQUIRE(library.AddIfValid(held));
      REQUIRE(library.AddIfValid(next));
      // The search starts one above the argument and passes taken numbers: 103 is held, so 102
      // gives 104. The argument itself need not be in use, as 7 shows.
      CHECK(library.FreeNumberAbove(102) == 104);
      CHECK(library.FreeNumberAbove(103) == 104);
      CHECK(library.FreeNumberAbove(7) == 8);

      // The same geometry: the library's tool, nothing added.
      const auto twin = make(102, s.flutes);
      // Sharing a number is a clash only when the cutters differ.
      CHECK(library.FindNumberClash(*twin) < 0);
      CHECK(library.AddUnderOwnNumber(twin) == held);
      CHECK(library.GetCount() == 2);

      // A free number: the tool itself joins.
      const auto own = make(7, s.flutes + 1);
      CHECK(library.AddUnderOwnNumber(own) == own);
      CHECK(library.GetCount() == 3);
      CHECK(own->GetToolNumber() == 7);

      // Another cutter under 102: a copy joins under 104; the tool given keeps
      // its number and identifier.
      const auto longer = make(102, s.flutes + 2);
      // The result is the index of the tool holding the number, here 0 for the first one added; a
      // negative value means no clash.
      CHECK(library.FindNumberClash(*longer) == 0);
      CHECK(library.FindSameCutter(*longer) < 0);
      const auto joined = library.AddUnderOwnNumber(longer);
      REQUIRE(joined);
      CHECK(joined != longer);
      CHECK(joined->GetToolNumber() == 104);
      // The copy needs its own identifier, because adding a tool under an existing one replaces
      // that entry.
      CHECK(joined->GetUuid() != longer->GetUuid());
      CHECK(longer->GetToolNumber() == 102);
      CHECK(joined->GetDiameterMM() == doctest::Approx(longer->GetDiameterMM()));
      CHECK(joined->GetCornerRadiusMM() == doctest::Approx(longer->GetCornerRadiusMM()));
      CHECK(joined->GetFluteLengthMM() == doctest::Approx(longer->GetFluteLengthMM()));
      CHECK(joined->GetTaperAngle() == doctest::Approx(longer->GetTaperAngle()));
      CHECK(library.GetCount() == 4);

      // The same cutter again, as another object: found under its new number.
      const auto again = make(102, s.flutes + 2);
      // The match ignores the number, 102 here against 104 in the library. Without it each
      // repeated import of this cutter would add another copy under another number.
      CHECK(library.FindSameCutter(*again) == 3);
      CHECK(library.AddUnderOwnNumber(again) == joined);
      CHECK(library.GetCount() == 4);

      // No two different tools of the library share a number.
      for (int i = 0; i < library.GetCount(); ++i)
        for (int j = i + 1; j < library.GetCount(); ++j)
          CHECK(library.GetTool(i)->GetToolNumber() != library.GetTool(j)->GetToolNumber());

      // An invalid tool joins nowhere.
      const auto broken = make(102, s.flutes + 3);
      // Made invalid only now, since make itself requires a valid tool.
      broken->SetDiameter(0);
      CHECK_FALSE(library.AddUnderOwnNumber(broken));
      CHECK(library.GetCount() == 4);
    }
  }
}
