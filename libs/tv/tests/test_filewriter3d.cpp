/*
 * Writes small meshes through the STL and DXF writers into a temporary folder, reads the files
 * back and compares them byte by byte or line by line. A writer goes through Open, AddTriangle and
 * Close; a second Open or the destructor must finish a file that is still open. The factory that
 * picks a writer by extension and the failure paths are covered as well.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tv/FileWriter3d.h"
#include "tv/str.h"
#include "tv/utils.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test runs at the same time out of each other's folder. The
// destructor passes an error_code so that a failed removal does not throw filesystem_error.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("tv-filewriter3d-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::wstring File(const char* name) const { return toWide((path / name).string()); }
};

std::string readAll(const std::wstring& path) {
  std::string s;
  REQUIRE(readFileToString(path, s));
  return s;
}

// Reads four bytes, lowest first, so 02 00 00 00 gives 2; at + 3 must lie inside the string.
// Without the step through unsigned char, a byte of 0x80 or more could be sign-extended and spoil
// the higher bits.
uint32_t u32At(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

std::string floatBytes(float f) {
  unsigned char b[4];
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // Shifting the bits out lowest byte first gives the file's byte order on any machine.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
  return std::string(reinterpret_cast<char*>(b), 4);
}

// Splits the text at CR LF and drops the separators. Leftover text without CR LF ends the test,
// and an empty text gives no lines.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    REQUIRE(end != std::string::npos);  // every line, the last included, ends in CR LF
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

TEST_CASE("makeFileWriter3d chooses the writer from the extension") {
  struct Case {
    const wchar_t* path;
    int kind;  // 0 none, 1 STL, 2 DXF
  } cases[] = {
      {L"part.STL", 1},   {L"  part.stl \t", 1}, {L"part.stl.", 1}, {L".dxf", 2},
      {L"a/b.c/part.Dxf", 2}, {L"stl", 0},       {L"part.stl2", 0}, {L"partstl", 0},
      {L"....", 0},        {L"", 0},              {L"part.obj", 0},
  };
  // Surrounding blanks, letter case and a trailing dot do not matter, and the last dot that starts
  // an extension counts, so "a/b.c/part.Dxf" is DXF. Without a known extension the result is null,
  // and dynamic_cast on null is null too, so the kind checks also hold for those rows.
  for (const Case& c : cases) {
    CAPTURE(toUtf8(c.path));
    auto w = tv::makeFileWriter3d(c.path);
    CHECK((w != nullptr) == (c.kind != 0));
    CHECK((dynamic_cast<tv::STLWriter*>(w.get()) != nullptr) == (c.kind == 1));
    CHECK((dynamic_cast<tv::DXFWriter*>(w.get()) != nullptr) == (c.kind == 2));
    if (w) CHECK_FALSE(w->IsOpen());
  }
}

TEST_CASE("STLWriter writes the binary layout byte for byte") {
  // doctest runs the case body anew for each subcase, so each one gets a new folder.
  TempDir dir;
  const std::wstring path = dir.File("m.stl");

  SUBCASE("no triangles: the 84-byte header with count 0") {
    tv::STLWriter w;
    REQUIRE(w.Open(path.c_str()));
    CHECK(w.IsOpen());
    CHECK(w.Close());
    CHECK_FALSE(w.IsOpen());
    const std::string s = readAll(path);
    REQUIRE(s.size() == 84);
    // The explicit length is needed because construction from the literal alone would stop at the
    // first NUL. 13 letters and 2 NULs, then 65 more NULs, fill the 80 bytes before the count.
    CHECK(s.substr(0, 15) == std::string("Tolvane Solid\0\0", 15));
    CHECK(s.substr(15, 65) == std::string(65, '\0'));
    CHECK(u32At(s, 80) == 0);
  }

  SUBCASE("records: normal as passed, corners in order, zero attribute") {
    tv::STLWriter w;
    REQUIRE(w.Open(path.c_str()));
    const Point n(0, 0, 7.5);  // not normalised, and not the corners' normal
    CHECK(w.AddTriangle(Point(1, 2, 3), Point(4, 5, 6), Point(0.1, -0.2, 1e10), n));
    CHECK(w.AddTriangle(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, -1)));
    CHECK(w.GetTriangleCount() == 2);
    CHECK(w.Close());
    const std::string s = readAll(path);
    // A record has 12 floats and a 2-byte attribute, 50 bytes in all.
    REQUIRE(s.size() == 84 + 2 * 50);
    CHECK(u32At(s, 80) == 2);
    std::string expected;
    for (double v : {0.0, 0.0, 7.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.1, -0.2, 1e10})
      expected += floatBytes(static_cast<float>(v));
    expected += std::string(2, '\0');
    CHECK(s.substr(84, 50) == expected);
    CHECK(s.substr(84 + 48, 2) == std::string(2, '\0'));
    // Skips the header, the first record and two floats, and so lands on the z of the second
    // normal.
    CHECK(s.substr(84 + 50 + 8, 4) == floatBytes(-1.0f));
  }

  SUBCASE("a second Open finishes the first file; the destructor finishes the last") {
    const std::wstring second = dir.File("second.stl");
    {
      tv::STLWriter w;
      REQUIRE(w.Open(path.c_str()));
      CHECK(w.AddTriangle(Point(), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)));
      REQUIRE(w.Open(second.c_str()));
      // The count starts again for the new file, while the first file must already hold its own
      // count of 1.
      CHECK(w.GetTriangleCount() == 0);
      CHECK(w.AddTriangle(Point(), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)));
      CHECK(w.AddTriangle(Point(), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)));
    }
    const std::string a = readAll(path), b = readAll(second);
    CHECK(a.size() == 134);
    CHECK(u32At(a, 80) == 1);
    CHECK(a.substr(0, 13) == "Tolvane Solid");
    CHECK(b.size() == 184);
    CHECK(u32At(b, 80) == 2);
  }
}

TEST_CASE("DXFWriter writes the fixed header, 3DFACEs and the end, in CR LF lines") {
  TempDir dir;
  const std::wstring path = dir.File("m.dxf");
  {
    tv::DXFWriter w;
    REQUIRE(w.Open(path.c_str()));
    CHECK(w.AddTriangle(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(9, 9, 9)));
    CHECK(w.AddTriangle(Point(-1.25, 1e-7, 123456.5), Point(2, 3, 4), Point(-0.0000004, 5, 6),
                        Point()));
    CHECK(w.Close());
  }
  const std::vector<std::string> lines = crlfLines(readAll(path));
  REQUIRE(lines.size() == 106 + 2 * 28 + 4);

  // The header: spot checks of every section and the exact opening pairs.
  const std::vector<std::string> head = {"999", "DXF created by Tolvane", "0", "SECTION", "2",
                                         "HEADER", "9", "$ACADVER", "1", "AC1006"};
  for (size_t i = 0; i < head.size(); ++i) CHECK(lines[i] == head[i]);
  CHECK(lines[25] == "$EXTMAX");
  CHECK(lines[27] == "1000.0");
  CHECK(lines[55] == "0.000000");  // the line type's pattern length
  CHECK(lines[76] == "2");         // second layer's name
  CHECK(lines[104] == "2");
  CHECK(lines[105] == "ENTITIES");

  // A face takes 4 opening lines and 4 corners of 6 lines each. The third corner is written twice
  // to fill the four-cornered entity, and the normal (9,9,9) appears nowhere.
  const std::vector<std::string> face1 = {
      " 0", "3DFACE", " 8", "2",
      " 10", "0.000000", " 20", "0.000000", " 30", "0.000000",
      " 11", "1.000000", " 21", "0.000000", " 31", "0.000000",
      " 12", "0.000000", " 22", "1.000000", " 32", "0.000000",
      " 13", "0.000000", " 23", "1.000000", " 33", "0.000000"};
  for (size_t i = 0; i < face1.size(); ++i) CHECK(lines[106 + i] == face1[i]);
  // "%f" text: six decimals, fixed notation, the sign kept on a tiny negative.
  CHECK(lines[134 + 5] == "-1.250000");
  CHECK(lines[134 + 7] == "0.000000");
  CHECK(lines[134 + 9] == "123456.500000");
  CHECK(lines[134 + 17] == "-0.000000");
  CHECK(lines[134 + 23] == "-0.000000");  // corner 3 repeated as the fourth corner
  const std::vector<std::string> tail = {"0", "ENDSEC", "0", "EOF"};
  for (size_t i = 0; i < 4; ++i) CHECK(lines[162 + i] == tail[i]);
}

TEST_CASE("DXFWriter: second Open and the destructor finish the file") {
  TempDir dir;
  const std::wstring a = dir.File("a.dxf"), b = dir.File("b.dxf");
  {
    tv::DXFWriter w;
    REQUIRE(w.Open(a.c_str()));
    REQUIRE(w.Open(b.c_str()));
  }
  for (const std::wstring& p : {a, b}) {
    const auto lines = crlfLines(readAll(p));
    // With no faces, the header's 106 lines and the 4 closing lines remain.
    REQUIRE(lines.size() == 110);
    CHECK(lines[108] == "0");
    CHECK(lines[109] == "EOF");
  }
}

TEST_CASE("Writers report closed use, files that cannot be made and failed writes") {
  TempDir dir;
  std::vector<std::shared_ptr<tv::FileWriter3d>> writers = {std::make_shared<tv::STLWriter>(),
                                                            std::make_shared<tv::DXFWriter>()};
  for (auto& w : writers) {
    CAPTURE(dynamic_cast<tv::STLWriter*>(w.get()) != nullptr);
    CHECK_FALSE(w->AddTriangle(Point(), Point(1, 0, 0), Point(0, 1, 0), Point()));
    CHECK_FALSE(w->Close());
    // The parent folder does not exist, and Open must neither create it nor leave the writer open.
    const std::wstring bad = dir.File("no-such-folder/x.stl");
    CHECK_FALSE(w->Open(bad.c_str()));
    CHECK_FALSE(w->IsOpen());
    CHECK_FALSE(fileExists(toUtf8(bad)));

    // On Linux every write to this device fails for lack of space. Systems without it skip the
    // block.
    if (fileExists("/dev/full")) {
      // A full disk: the buffered writes fail at the latest when the file is
      // finished, and that failure is what the caller sees.
      REQUIRE(w->Open(L"/dev/full"));
      bool allAdded = true;
      // 2000 STL records make 100,000 bytes, enough to overflow an ordinary file buffer, so the
      // failure surfaces in AddTriangle before Close. AddTriangle stands left of the && and so
      // still runs after the first failure.
      for (int i = 0; i < 2000; ++i)
        allAdded = w->AddTriangle(Point(i, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point()) &&
                   allAdded;
      CHECK_FALSE(allAdded);
      // Close reports the earlier failure and still leaves the writer closed.
      CHECK_FALSE(w->Close());
      CHECK_FALSE(w->IsOpen());
    }
  }
}
