/*
 * Exercises the file, text, number, hexadecimal and base64 helpers, mostly with small tables of
 * input and expected output. Tests that write to disk work inside a TempDir, which starts empty
 * and is removed when the test case leaves its scope. File names are passed both as UTF-8 and as
 * wide text, and one file is written by its wide name and read back by its UTF-8 name. The
 * shellOpen test also changes PATH for the whole process, and puts it back before waiting for the
 * result.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tv/str.h"
#include "tv/utils.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& name) {
    path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    // A folder left over from an earlier process with the same id would bring old files into the
    // test.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    // With an error_code a failed removal is not thrown, which matters because an exception
    // leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

TEST_CASE("whole files by UTF-8 and wide names") {
  // A folder with an accented letter and a file name outside the 16-bit range.
  TempDir dir("tv-utils-\xC3\xA9t\xC3\xA9");
  SUBCASE("missing and empty files") {
    // The preset text tells an output left alone (missing file) from one set to empty (empty
    // file).
    std::string out = "unchanged";
    CHECK_FALSE(readFileToString((dir.path / "missing.txt").string(), out));
    CHECK(out == "unchanged");
    const std::string empty = (dir.path / "empty.txt").string();
    REQUIRE(writeStringToFile(empty, std::string()));
    CHECK(readFileToString(empty, out));
    CHECK(out.empty());
  }
  SUBCASE("UTF-8 path form") {
    const std::string name = (dir.path / "caf\xC3\xA9 \xF0\x9F\x98\x80.json").string();
    // The explicit length keeps the zero byte, where a plain literal would end: 4 + 2 + 4 + 1 + 1
    // + 5 = 17.
    const std::string text = std::string("line\r\nnext\n\0bytes", 17);
    REQUIRE(writeStringToFile(name, text));
    CHECK(fileExists(name));
    std::string back;
    CHECK(readFileToString(name, back));
    CHECK(back == text);  // byte for byte, no line-end translation
    CHECK(fileModificationTime(name) > 0);
    FILE* f = openFile(name, "rb");
    REQUIRE(f != nullptr);
    std::fclose(f);
    CHECK(deleteFile(name));
    CHECK_FALSE(fileExists(name));
    CHECK_FALSE(deleteFile(name));
    // A time of 0 stands for a missing file.
    CHECK(fileModificationTime(name) == 0);
  }
  SUBCASE("wide path form") {
    const std::wstring name = toWide((dir.path / "r\xC3\xA9sum\xC3\xA9.txt").string());
    REQUIRE(writeStringToFile(name, "abc"));
    CHECK(fileExists(name.c_str()));
    std::string back;
    CHECK(readFileToString(name, back));
    CHECK(back == "abc");
    CHECK(fileModificationTime(name) == fileModificationTime(name.c_str()));
    CHECK(fileModificationTime(name) > 0);
    // Append mode must keep the old content, so "abc" becomes "abcd".
    FILE* f = openFile(name, "ab");
    REQUIRE(f != nullptr);
    std::fputs("d", f);
    std::fclose(f);
    CHECK(readFileToString(utf8FromWide(name), back));
    CHECK(back == "abcd");
    CHECK(removeFile(name.c_str()));
    CHECK_FALSE(fileExists(name.c_str()));
    CHECK_FALSE(removeFile(name.c_str()));
    CHECK(openFile(name, "rb") == nullptr);
  }
  SUBCASE("a folder exists but is not deleted as a file") {
    // fileExists is true for folders too, so it does not prove that a path can be read or deleted
    // as a file.
    CHECK(fileExists(dir.path.string()));
    CHECK_FALSE(deleteFile(dir.path.string()));
    CHECK_FALSE(writeStringToFile(dir.path.string(), "x"));
  }
}

TEST_CASE("isAsciiFile tells ASCII from binary STL") {
  TempDir dir("tv-utils-ascii");
  const std::string ascii = (dir.path / "a.stl").string();
  const std::string binary = (dir.path / "b.stl").string();
  const std::string empty = (dir.path / "e.stl").string();
  REQUIRE(writeStringToFile(ascii, "solid x\n  facet normal 0 0 1\nendsolid x\n"));
  // The 80 blanks and the count bytes are all below 0x80; the first byte above the ASCII range
  // comes from the floats, so looking at the header alone would take this for text.
  std::string bin(80, ' ');
  bin += std::string("\x01\x00\x00\x00", 4);
  const float values[] = {0.0f, 0.0f, 1.0f, -1.5f};
  bin.append(reinterpret_cast<const char*>(values), sizeof values);  // -1.5f has a byte 0xBF
  REQUIRE(writeStringToFile(binary, bin));
  REQUIRE(writeStringToFile(empty, ""));
  CHECK(isAsciiFile(ascii));
  CHECK_FALSE(isAsciiFile(binary));
  // An empty file counts as ASCII, a missing one does not.
  CHECK(isAsciiFile(toWide(empty).c_str()));
  CHECK_FALSE(isAsciiFile(toWide((dir.path / "none.stl").string()).c_str()));
}

TEST_CASE("currentDirectory") {
  CHECK(currentDirectory() == fs::current_path().string());
}

TEST_CASE("shellOpen hands the path to xdg-open as one argument") {
  // A stand-in xdg-open on PATH records its arguments; a path full of shell
  // syntax must arrive as exactly one, unchanged.
  TempDir dir("tv-utils-open");
  const fs::path record = dir.path / "args.txt";
  const fs::path script = dir.path / "xdg-open";
  // The script writes the number of arguments and then each argument, with a bar after every item,
  // so a single argument p is recorded as 1|p|.
  REQUIRE(writeStringToFile(script.string(), "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.string() +
                                                 ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" +
                                                 record.string() + "\"\n"));
  // Without execute permission the script would not be run from PATH.
  fs::permissions(script, fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  // Copied because the pointer from getenv may become invalid once setenv changes the variable.
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (dir.path.string() + ":" + savedPath).c_str(), 1);
  const std::string tricky = "/tmp/a b; touch \"$HOME/x\" `id` $(id) 'q'.pdf";
  CHECK(shellOpen(tricky));
  ::setenv("PATH", savedPath.c_str(), 1);

  std::string recorded;
  // The opener runs on its own; its record appears whole (moved into place)
  // however long it takes.
  while (!readFileToString(record.string(), recorded)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CHECK(recorded == "1|" + tricky + "|");
}

TEST_CASE("number text helpers") {
  SUBCASE("parseNumber") {
    struct Case {
      const char* text;
      double value;
    };
    // The longest number at the start counts and the rest is ignored: "\t7x" gives 7, "3e" gives 3
    // because its exponent has no digits, and "e5" gives 0 because nothing precedes the exponent.
    // A comma works as a decimal point.
    const Case cases[] = {
        {"  +3,25", 3.25}, {"-", 0.0},      {"1e3", 1000.0}, {"1,5", 1.5},   {"1.5", 1.5},
        {".5", 0.5},       {"-2.5e2", -250.0}, {"abc", 0.0},  {"", 0.0},      {"\t7x", 7.0},
        {"2E-1", 0.2},     {"3e", 3.0},     {"-.25", -0.25}, {"e5", 0.0},
        {"0.1234567890123456789999", 0.123456789012345678},
    };
    for (const auto& c : cases) {
      CAPTURE(c.text);
      CHECK(parseNumber(c.text) == doctest::Approx(c.value).epsilon(1e-15));
    }
    CHECK(parseNumber(nullptr) == 0.0);
  }
  SUBCASE("roundToDecimals") {
    // 0.125 is exact in binary, so this is a true tie, and ties go away from zero for both signs.
    CHECK(roundToDecimals(0.125, 2) == 0.13);
    CHECK(roundToDecimals(-0.125, 2) == -0.13);
    CHECK(roundToDecimals(2.5, 0) == 3.0);
    // The double nearest to 1.005 lies just below it, so it rounds down; the one nearest to 2.345
    // lies just above and rounds up.
    CHECK(roundToDecimals(1.005, 2) == 1.0);
    CHECK(roundToDecimals(2.345, 2) == 2.35);
    CHECK(roundToDecimals(-2.345, 2) == -2.35);
    // Scaling by 10^4 would give 1e310, beyond the largest double of about 1.8e308.
    CHECK(roundToDecimals(1e306, 4) == 1e306);  // no overflow to infinity
  }
  SUBCASE("commas, digits, floats and angles") {
    CHECK(commaToPoint(std::string("1,5;2,5")) == "1.5;2.5");
    CHECK(commaToPoint(std::wstring(L"1,5;2,5")) == L"1.5;2.5");
    char buffer[] = "3,1,4";
    decimalCommaToPoint(buffer);
    CHECK(std::string(buffer) == "3.1.4");
    CHECK(isDigitChar('7'));
    // The low byte is '7' and the higher bit is ignored.
    CHECK(isDigitChar(0x100 + '7'));
    CHECK_FALSE(isDigitChar('a'));
    // 1.25 is an exact tie and goes to the even digit here, unlike the ties in roundToDecimals.
    CHECK(floatToString(1.25f, 1) == "1.2");
    CHECK(floatToString(-3.0f, 3) == "-3.000");
    CHECK(degToRad(180.0) == 3.141592653589793);
    CHECK(radToDeg(3.141592653589793) == 180.0);
    std::string s = "  x ";
    trimString(s);
    CHECK(s == "x");
    std::wstring w = L"\t y\n";
    trimWString(w);
    CHECK(w == L"y");
  }
}

TEST_CASE("hexadecimal text") {
  CHECK(hexToUInt("1f") == 31u);
  CHECK(hexToUInt(std::string("FFFFFFFF")) == 4294967295u);
  // A character that is no hex digit gives the same value as "FFFFFFFF", so the result alone
  // cannot tell an error from that number.
  CHECK(hexToUInt("G1") == 4294967295u);
  CHECK(hexToUInt("") == 0u);
  CHECK(hexToUInt("100000001") == 1u);  // more than eight digits wrap
  struct Case {
    uint32_t value;
    const char* text;
  };
  // Output is upper case without leading zeros: 0x0ABCDEF1 gives seven digits.
  for (const Case& c : {Case{0, "0"}, Case{255, "FF"}, Case{4096, "1000"}, Case{15, "F"}, Case{16, "10"},
                        Case{4294967295u, "FFFFFFFF"}, Case{0x0ABCDEF1, "ABCDEF1"}}) {
    CHECK(toHexString(c.value) == c.text);
    CHECK(hexToUInt(toHexString(c.value)) == c.value);
  }
  CHECK(hexDump({0x0A, 0xFF}, ":") == "0A:FF");
  CHECK(hexDump({0x0A, 0xFF}, nullptr) == "0AFF");
  CHECK(hexDump({}, ":").empty());
}

TEST_CASE("isNearlyEqual is an open band of 1e-8") {
  CHECK(isNearlyEqual(1.0, 1.0));
  CHECK(isNearlyEqual(0.0, -0.0));
  CHECK(isNearlyEqual(5e-9, 0.0));
  CHECK_FALSE(isNearlyEqual(1e-8, 0.0));
  CHECK_FALSE(isNearlyEqual(-1e-8, 0.0));
  // NaN is near nothing, whichever side it is on.
  CHECK_FALSE(isNearlyEqual(std::nan(""), 0.0));
  CHECK_FALSE(isNearlyEqual(0.0, std::nan("")));
  CHECK(isNearlyEqual(25.4 * 0.03937007874015748, 1.0));
}

TEST_CASE("base64Decode") {
  struct Case {
    std::string in;
    std::string out;
  };
  // Padding may be missing. Each character carries 6 bits and only whole bytes come out, so "TWE"
  // has 18 bits and gives two bytes, while a lone "T" gives none.
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"T", ""},
      {"TWFuTWE=TWFu", "ManMa"},    // stops at the first '='
      {"TWFu TWFu", "Man"},         // and at a character outside the alphabet
      {"+/+/", std::string("\xFB\xFF\xBF", 3)},
      {"AAAA", std::string(3, '\0')},
      {"aGVsbG8gd29ybGQ=", "hello world"},
      {"TW\xC3\xA9", "M"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.in);
    CHECK(base64Decode(c.in) == c.out);
  }
}

TEST_CASE("sleepMilliseconds returns for zero and negative counts") {
  sleepMilliseconds(0);
  // Passing means returning: a negative count must not turn into a huge unsigned wait.
  sleepMilliseconds(-5);
  sleepMilliseconds(1);
}
