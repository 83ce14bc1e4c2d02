/*
 * Writes ASCII STL texts to temporary files, reads them back and checks the success flag, the
 * faces and the exact message. Texts made in the tests mostly go through readText, which reads one
 * file unsplit and then again with three small windows, so an expectation on its result holds for
 * the split reading too. The missing file, the folder, the sample meshes and loading into a model
 * call the reader directly with its default split. The locale and the message translator are state
 * of the whole process, so the tests that change them put them back before they check anything.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tolvane/AsciiStlReader.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

// Keeps the text on disk for as long as the object lives, so it must outlive every read of its
// path.
struct StlFile {
  fs::path path;
  explicit StlFile(const std::string& text) {
    // The counter separates files within one process, and the process id separates test processes
    // running at the same time.
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("tv-asciistl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".stl");
    // Binary mode keeps CR, LF and odd bytes exactly as given. The unnamed stream is closed at the
    // end of the statement, so the text is on disk before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~StlFile() {
    // With an error code, remove reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove(path, ec);
  }
  std::wstring Wide() const { return toWide(path.string()); }
};

struct Result {
  bool ok;
  std::vector<CFace2> faces;
  std::wstring error;
};

// Bit for bit: a normal may be NaN.
bool sameFaces(const std::vector<CFace2>& a, const std::vector<CFace2>& b) {
  // The data pointer of an empty vector may be null, which memcmp must not be given even for zero
  // bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(CFace2)) == 0);
}

// Reads the text on one thread, then in windows and pieces of several sizes
// on all cores: every way must give the same answer, faces and message.
Result readText(const std::string& text) {
  StlFile f(text);
  Result r;
  // A marker instead of an empty string shows whether a successful read writes to the message at
  // all.
  r.error = L"untouched";
  AsciiStlSplit oneThread;
  // No file reaches this size, so this reading is never split and serves as the reference for the
  // others.
  oneThread.parallelBytes = SIZE_MAX;
  r.ok = readAsciiStl(f.Wide().c_str(), r.faces, r.error, oneThread);
  // A threshold of 0 splits even the shortest text, and windows this small make the cuts in longer
  // texts fall inside facets, lines and numbers.
  for (size_t window : {400, 1000, 4096}) {
    CAPTURE(window);
    Result p;
    p.error = L"untouched";
    p.ok = readAsciiStl(f.Wide().c_str(), p.faces, p.error, AsciiStlSplit{0, window});
    CHECK(p.ok == r.ok);
    CHECK(toUtf8(p.error) == toUtf8(r.error));
    CHECK(sameFaces(p.faces, r.faces));
  }
  return r;
}

// Compares exactly, with no tolerance. Zero and minus zero count as equal, and a NaN matches
// nothing.
bool is(const Pointf& p, float x, float y, float z) { return p.x == x && p.y == y && p.z == z; }

// Two tests count on this layout: the first line is 10 characters with its newline, and the whole
// text is 16 lines.
const char* kTwoFacets =
    "solid two\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 1 0 0\n"
    "      vertex 0 1 0\n"
    "    endloop\n"
    "  endfacet\n"
    "  facet normal 0 0 -1\n"
    "    outer loop\n"
    "      vertex 0 0 1\n"
    "      vertex 0 1 1\n"
    "      vertex 1 0 1\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid two\n";

}  // namespace

TEST_CASE("ASCII STL: facets become faces, with the spelling the format allows") {
  SUBCASE("plain, CR LF and upper case read alike") {
    std::string crlf, upper;
    for (const char* c = kTwoFacets; *c; ++c) {
      if (*c == '\n') crlf += '\r';
      crlf += *c;
      // toupper is undefined for negative values, which a plain char may hold, hence the cast to
      // unsigned char first.
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    for (const std::string& text : {std::string(kTwoFacets), crlf, upper}) {
      const Result r = readText(text);
      CHECK(r.ok);
      // Success leaves the caller's message alone, so a caller must judge by the return value and
      // not by the text.
      CHECK(r.error == L"untouched");
      REQUIRE(r.faces.size() == 2);
      CHECK(is(r.faces[0].normal, 0, 0, 1));
      CHECK(is(r.faces[0].p2, 1, 0, 0));
      CHECK(is(r.faces[1].normal, 0, 0, -1));
      CHECK(is(r.faces[1].p3, 1, 0, 1));
    }
  }
  SUBCASE("tokens need no blanks; words swallow the rest of their line") {
    // The three 0.5 after color follow a normal that is already full; were they not swallowed with
    // their line, they would be numbers too many. The same goes for the 1 2 3 after endsolid.
    const Result r = readText(
        "solid\nfacetnormal 0 0 1\ncolor 0.5 0.5 0.5\nouter\tloop\n"
        "vertex1.0 2.0 3.0\nvertex 1.5e3 .5 -2\nvertex 4 5 6\nendloop endfacet\nendsolid whatever 1 2 3\n");
    CHECK(r.ok);
    REQUIRE(r.faces.size() == 1);
    CHECK(is(r.faces[0].normal, 0, 0, 1));
    CHECK(is(r.faces[0].p1, 1, 2, 3));
    CHECK(is(r.faces[0].p2, 1500, 0.5f, -2));
    CHECK(is(r.faces[0].p3, 4, 5, 6));
  }
  SUBCASE("every number form strtod reads is read whole") {
    // Hexadecimal forms scale by a power of two: 0x1p3 is 1 * 8 = 8 and 0X1.8P1 is 1.5 * 2 = 3. A
    // leading zero does not mean octal, so 007 is 7.
    struct Case {
      const char* text;
      float value;
    } cases[] = {
        {"1e+01", 10},   {"-2E1", -20},  {"1e5", 100000}, {"+1.5", 1.5f}, {"1.", 1},         {".5", 0.5f},
        {"-.25e1", -2.5f}, {"0x1p3", 8}, {"0X1.8P1", 3},  {"0x10", 16},   {"007", 7},        {"1E-2", 0.01f},
        {"-0", -0.0f},   {"5.e-1", 0.5f},
    };
    for (const Case& c : cases) {
      CAPTURE(c.text);
      // The form stands once before a blank and once before a line end, with a 7 between them. A
      // number read only in part would leave text behind that upsets the 7 or the last coordinate.
      const Result r = readText(std::string("facet normal 0 0 1\nouter loop\nvertex ") + c.text + " 7 " + c.text +
                                "\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n");
      CHECK(r.ok);
      REQUIRE(r.faces.size() == 1);
      CHECK(is(r.faces[0].p1, c.value, 7, c.value));
    }
    // Infinite and undefined values read as numbers; their faces are dropped.
    for (const char* text : {"inf", "-Infinity", "nan", "NAN(1)", "1e999"}) {
      CAPTURE(text);
      const Result r = readText(std::string("facet normal 0 0 1\nouter loop\nvertex 0 0 ") + text +
                                "\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n");
      // Dropping a face is not an error: the read succeeds and the face is simply missing from the
      // result.
      CHECK(r.ok);
      CHECK(r.faces.empty());
    }
  }
  SUBCASE("a stored normal that is not a number counts as none") {
    // As a real file from another program has it: the corners are fine.
    for (const char* normal : {"nan nan nan", "inf 0 0", "0 -nan 1"}) {
      CAPTURE(normal);
      const Result r = readText(std::string("solid x\nfacet normal ") + normal +
                                "\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nendloop\nendfacet\n"
                                "endsolid x\n");
      CHECK(r.ok);
      REQUIRE(r.faces.size() == 1);
      // The normal comes from the corners instead: (10,0,0) x (0,10,0) = (0,0,100), which has the
      // direction 0 0 1.
      CHECK(is(r.faces[0].normal, 0, 0, 1));
    }
  }
  SUBCASE("a byte-order mark and names in any bytes are allowed") {
    // The literal is broken before "ce" because c and e are hexadecimal digits and would otherwise
    // become part of the \xA8 escape. substr(10) cuts off the line "solid two", which the new name
    // replaces.
    const std::string named = "\xEF\xBB\xBFsolid pi\xC3\xA8" "ce \xFF\n" + std::string(kTwoFacets).substr(10) +
                              "endsolid pi\xC3\xA8" "ce \xFF\n";
    const Result r = readText(named);
    CHECK(r.ok);
    CHECK(r.faces.size() == 2);
  }
  SUBCASE("missing normals and vertices keep earlier values; a fourth vertex is unused") {
    // Slots start at zero and are not cleared between facets. The first facet therefore has the
    // third corner 0 0 0, in line with the other two, so its corners give no normal either. The
    // last facet sets only its first corner and takes 6 6 6 and the normal 0 1 0 from the second.
    const Result r = readText(
        "facet\nouter loop\nvertex 1 1 1\nvertex 2 2 2\nendloop\nendfacet\n"
        "facet normal 0 1 0\nouter loop\nvertex 5 5 5\nvertex 6 6 6\nvertex 7 7 7\n"
        "vertex 8 8 8\nendloop\nendfacet\n"
        "facet\nouter loop\nvertex 9 9 9\nendloop\nendfacet\n");
    CHECK(r.ok);
    REQUIRE(r.faces.size() == 3);
    CHECK(is(r.faces[0].normal, 0, 0, 0));
    CHECK(is(r.faces[0].p3, 0, 0, 0));
    CHECK(is(r.faces[1].p3, 7, 7, 7));
    CHECK(is(r.faces[2].normal, 0, 1, 0));
    CHECK(is(r.faces[2].p1, 9, 9, 9));
    CHECK(is(r.faces[2].p2, 6, 6, 6));
  }
  SUBCASE("empty files and bare solids give no faces") {
    for (const char* text : {"", "solid\nendsolid\n", "\n\n   \n"}) {
      const Result r = readText(text);
      CHECK(r.ok);
      CHECK(r.faces.empty());
    }
  }
  SUBCASE("numbers with no slot open are skipped, not stored out of place") {
    // The 4 5 6 lacks the word normal and the 1 2 comes before any vertex, so neither has a place
    // to go. The three corners lie on one line, which leaves the normal at zero.
    const Result r = readText("facet 4 5 6\nouter loop 1 2\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n"
                              "endloop\nendfacet\n");
    CHECK(r.ok);
    REQUIRE(r.faces.size() == 1);
    CHECK(is(r.faces[0].p1, 1, 2, 3));
    CHECK(is(r.faces[0].normal, 0, 0, 0));
  }
  SUBCASE("faces with infinite coordinates are dropped") {
    // The two large values overflow at different stages: 1.0e999 is too large for a double, while
    // 1.0e40 fits a double but becomes infinite as a float, whose limit is about 3.4e38.
    const Result r = readText(
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1.0e999 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 1.0e40\n"
        "endloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n");
    CHECK(r.ok);
    REQUIRE(r.faces.size() == 1);
    CHECK(is(r.faces[0].p2, 1, 0, 0));
  }
  SUBCASE("numbers keep '.' under a decimal-comma locale") {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The next setlocale call may overwrite the string that the pointer refers to, so the name is
    // copied first.
    const std::string saved = old ? old : "C";
    // The name of the same locale differs between systems, and the first one installed is taken.
    // If there is none, the text is read under the current locale.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    // One vertex and no endloop are enough here, since endfacet alone completes a face.
    const Result r = readText("facet normal 0.5 0 0\nouter loop\nvertex 1.25 2.5 -3.75\nendfacet\n");
    // Restored before the REQUIRE, which leaves the test when it fails and would pass the changed
    // locale on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    REQUIRE(r.faces.size() == 1);
    CHECK(is(r.faces[0].p1, 1.25f, 2.5f, -3.75f));
    CHECK(is(r.faces[0].normal, 0.5f, 0, 0));
  }
}

TEST_CASE("ASCII STL: errors name their line and keep the faces read before") {
  const std::string good = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                           "vertex 0 1 0\nendloop\nendfacet\n";  // 7 lines
  struct Case {
    std::string text;
    const wchar_t* expected;
  } cases[] = {
      {good + "facet normal 0 0 1\nouter  loop\n\nvertex 1 2 3\n",
       L"ASCII STL Error on line:11\nToo many VERTEX entries"},
      {good + "outer loop\nvertex 1 1 1\nvertex 2 2 2\nvertex 3 3 3\nvertex 4 4 4\nvertex 5 5 5\n",
       L"ASCII STL Error on line:13\nToo many VERTEX entries"},
      {good + "facet normal 0 0 1 1\n", L"ASCII STL Error on line:8\nToo many numbers defined"},
      {good + "  # comment\n", L"ASCII STL Error on line:8\nLexing error"},
      {good + "vertex 1 2 (3)\n", L"ASCII STL Error on line:8\nLexing error"},
      {"\xC3\xA9t\xC3\xA9\n", L"ASCII STL Error on line:1\nLexing error"},
      {"solid\r\n\r\nfacet normal 0, 0, 1\r\n", L"ASCII STL Error on line:3\nLexing error"},
      // Text glued to a number, or a vertex short of numbers, no longer loads
      // a vertex that silently keeps earlier values.
      {good + "outer loop\nvertex 1e5x 7 7\n", L"ASCII STL Error on line:9\nLexing error"},
      {good + "outer loop\nvertex 1.0.0 7 7\n", L"ASCII STL Error on line:9\nLexing error"},
      {good + "outer loop\nvertex -x 7 7\n", L"ASCII STL Error on line:9\nLexing error"},
      {good + "outer loop\nvertex 1 2 three\nvertex 1 2 3\n", L"ASCII STL Error on line:9\nToo few numbers defined"},
      {good + "outer loop\nvertex 1 2\n\nendloop\n", L"ASCII STL Error on line:9\nToo few numbers defined"},
      {good + "outer loop\nvertex 1 2\n", L"ASCII STL Error on line:9\nToo few numbers defined"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const Result r = readText(c.text);
    CHECK_FALSE(r.ok);
    CHECK(toUtf8(r.error) == toUtf8(c.expected));
    // Only texts that begin with the good facet have a complete face before the fault. It must
    // still be in the vector although the read failed.
    if (c.text.compare(0, good.size(), good) == 0) CHECK(r.faces.size() == 1);
  }

  SUBCASE("the messages pass through the installed translation") {
    // The brackets show that the two phrases are translated separately, with the line number put
    // between them untranslated.
    setAsciiStlTextTranslator([](const std::wstring& s) { return L"<" + s + L">"; });
    const Result r = readText("facet normal 1 2 3 4\n");
    // Removed before the check, so that later tests get plain messages whatever happens here.
    setAsciiStlTextTranslator(nullptr);
    CHECK(r.error == L"<ASCII STL Error on line:>1\n<Too many numbers defined>");
  }
  SUBCASE("a file that cannot be read") {
    std::vector<CFace2> faces;
    std::wstring error;
    const std::wstring missing = toWide((fs::temp_directory_path() / "no-such.stl").string());
    CHECK_FALSE(readAsciiStl(missing.c_str(), faces, error));
    CHECK_FALSE(error.empty());
    // Without this the message about the missing file would satisfy the next check.
    error.clear();
    // On Linux a folder can be opened for reading and fails only when data is asked for, so this
    // takes another path than the missing file.
    const std::wstring folder = toWide(fs::temp_directory_path().string());
    CHECK_FALSE(readAsciiStl(folder.c_str(), faces, error));
    CHECK_FALSE(error.empty());
    CHECK(faces.empty());
  }
}

namespace {

// Facets in many spellings, so that windows and pieces start and end
// everywhere. With `stale`, two facets take values left from the one before
// (a missing normal, a missing vertex), which only the whole file can supply.
std::string mixedFacets(bool stale) {
  // The solid's name contains the word facet, which must be swallowed with its line and not start
  // a facet, wherever the text is cut.
  std::string text = "\xEF\xBB\xBFsolid  mixed facet\r\n";
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    const std::string x = std::to_string(i % 17) + "." + std::to_string(i % 7);
    // Kinds 3 and 4 lean on the facet before them, so in the regular sequence plain facets of kind
    // 0 take their place.
    const int kind = i % 9 == 3 || i % 9 == 4 ? 0 : i % 9;
    // With stale, facet 300 takes its normal 1 0 0 from facet 299, which is of kind 2, and facet
    // 301 takes its third corner 7 7 7 from facet 300.
    switch (stale && i == 300 ? 3 : stale && i == 301 ? 4 : kind) {
      case 0:
        text += "facet normal 0 0 1\nouter loop\nvertex " + x + " 0 0\nvertex 1 " + n +
                " 0\nvertex 0 1 " + x + "\nendloop\nendfacet\n";
        break;
      case 1:
        text += "  FACET NORMAL 0 0 -1\r\n   OUTER LOOP\r\n vertex 1e1 2E-1 " + n +
                "\r\n vertex +3 .5 -0\r\n vertex 0x1p3 inf 1\r\n endloop\r\n endfacet\r\n";
        break;
      case 2:
        // A whole facet on one line: keywords need no line of their own, so a line end is no sign
        // of where a facet starts.
        text += "facet normal 1 0 0 outer loop vertex " + n + " 1 2 vertex 3 4 5 vertex 6 7 " + x +
                " endloop endfacet\n";
        break;
      case 3:  // no normal: the last one stays
        text += "facet\nouter loop\nvertex 9 9 " + n + "\nvertex 8 8 8\nvertex 7 7 7\nendloop\nendfacet\n";
        break;
      case 4:  // two vertices: the third stays from before
        text += "facet normal 0 1 0\nouter\tloop\nvertex " + x + " 5 5\nvertex 4 4 4\nendloop\nendfacet\n";
        break;
      case 5:
        // A second solid starts in the same file, and its facets join the same list of faces.
        text += "endsolid mixed\nsolid again\n\n\t\n   facet normal 0 0 1\n outer loop\n"
                "  vertex 1 1 1\n vertex 2 2 " + n + "\n vertex 3 3 3\n endloop\nendfacet\n";
        break;
      case 6:  // words are skipped; "facet" glued to a word is still a facet
        text += "facetnormal 0 0 1\ncolor red\nouter loop\nvertex " + n +
                " 0 1\nvertex 0 0 1\nvertex 1 1 1\nendloop\nendfacet\n";
        break;
      case 7:  // a return inside a line is dropped, not a blank
        text += "facet normal 0 0 1\nouter loop\nvertex 1\r2 3 " + x +
                "\nvertex 4 5 6\nvertex 7 8 9\nendloop\nend\rfacet\n";
        break;
      default:
        text += "facet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 1 1\nvertex 2 2 2\n"
                "endloop\nendfacet\n";
        break;
    }
  }
  text += "endsolid mixed";  // no newline at the end
  return text;
}

}  // namespace

TEST_CASE("ASCII STL: read in pieces, the faces of reading token by token") {
  for (bool stale : {false, true}) {
    CAPTURE(stale);
    const Result r = readText(mixedFacets(stale));
    CHECK(r.ok);
    // Kind 1 has an infinite corner and kind 8 an undefined one, so 67 + 66 of the 600 facets are
    // dropped and 467 remain.
    CHECK(r.faces.size() > 400);
  }
  const std::string text = mixedFacets(false);

  // Faults late in the file: the same message and faces however it is cut.
  for (const char* tail : {"facet normal 0 0 1\nouter loop\nvertex 1 2\n", "vertex 1 2 3 4\n", "vertex 1 2 x\n"}) {
    CAPTURE(tail);
    // The text ends in "endsolid mixed" without a newline. Without the one added here, the first
    // line of the tail would be swallowed as part of that name and its fault lost.
    CHECK_FALSE(readText(text + "\n" + tail).ok);
  }
}

TEST_CASE("ASCII STL: very long lines are handled in linear time") {
  // The fourth number already settles the result, but the line goes on for a million characters.
  // No time is measured: a reader that went over the line again for each number would show by the
  // test hardly ending.
  std::string numbers = "facet normal";
  for (int i = 0; i < 500000; ++i) numbers += " 1";
  Result r = readText("solid\n" + numbers + "\n");
  CHECK_FALSE(r.ok);
  CHECK(toUtf8(r.error) == "ASCII STL Error on line:2\nToo many numbers defined");

  // Repeating facet adds no faces, since only endfacet does. The run of w is one word far longer
  // than the windows in readText, and it swallows the 1 2 3 behind it, so the single face is made
  // without any vertex.
  std::string keywords;
  for (int i = 0; i < 300000; ++i) keywords += "facet ";
  r = readText(keywords + "\n" + std::string(3000000, 'w') + " 1 2 3\nendfacet\n");
  CHECK(r.ok);
  CHECK(r.faces.size() == 1);
}

TEST_CASE("ASCII STL: the public sample meshes") {
  struct Model {
    const char* name;
    size_t facets;
  } models[] = {{"textbox.stl", 204}, {"sphere_on_plate.stl", 7570}};
  // These files are read with the default split, and the exact counts show that no facet is lost
  // or read twice.
  for (const Model& m : models) {
    const fs::path path = fs::path(TV_MODELS_DIR) / m.name;
    CAPTURE(m.name);
    std::vector<CFace2> faces;
    std::wstring error;
    CHECK(readAsciiStl(toWide(path.string()).c_str(), faces, error));
    CHECK(error.empty());
    CHECK(faces.size() == m.facets);
  }
  std::vector<CFace2> faces;
  std::wstring error;
  const fs::path textbox = fs::path(TV_MODELS_DIR) / "textbox.stl";
  REQUIRE(readAsciiStl(toWide(textbox.string()).c_str(), faces, error));
  // Guards the access to faces[2] below. Checking corners of the first and third face shows that
  // the order of the file is kept.
  REQUIRE(faces.size() > 2);
  CHECK(is(faces[0].normal, -1, 0, 0));
  CHECK(is(faces[0].p1, 0, 0, -10));
  CHECK(is(faces[2].p2, 130, 50, -10));
}

TEST_CASE("ASCII STL: loading into a model appends one object, only when reading succeeds") {
  CPolygonModel2 model;
  std::wstring error;
  {
    StlFile f(kTwoFacets);
    CHECK(loadAsciiStlModel(f.Wide().c_str(), model, error));
  }
  CHECK(error.empty());
  CHECK(model.GetObjectCount() == 1);
  CHECK(model.GetTriangleCount() == 2);
  {
    StlFile empty("solid\nendsolid\n");
    CHECK(loadAsciiStlModel(empty.Wide().c_str(), model, error));
  }
  CHECK(model.GetObjectCount() == 2);  // an empty object is appended too
  {
    StlFile bad(std::string(kTwoFacets) + "{\n");
    CHECK_FALSE(loadAsciiStlModel(bad.Wide().c_str(), model, error));
  }
  CHECK(toUtf8(error) == "ASCII STL Error on line:17\nLexing error");
  CHECK(model.GetObjectCount() == 2);
}
