#include <doctest/doctest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tolvane/AsciiStlReader.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

struct StlFile {
  fs::path path;
  explicit StlFile(const std::string& text) {
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("tv-asciistl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".stl");
    std::ofstream(path, std::ios::binary) << text;
  }
  ~StlFile() {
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

Result readText(const std::string& text) {
  StlFile f(text);
  Result r;
  r.error = L"untouched";
  r.ok = readAsciiStl(f.Wide().c_str(), r.faces, r.error);
  return r;
}

bool is(const Pointf& p, float x, float y, float z) { return p.x == x && p.y == y && p.z == z; }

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
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    for (const std::string& text : {std::string(kTwoFacets), crlf, upper}) {
      const Result r = readText(text);
      CHECK(r.ok);
      CHECK(r.error == L"untouched");
      REQUIRE(r.faces.size() == 2);
      CHECK(is(r.faces[0].normal, 0, 0, 1));
      CHECK(is(r.faces[0].p2, 1, 0, 0));
      CHECK(is(r.faces[1].normal, 0, 0, -1));
      CHECK(is(r.faces[1].p3, 1, 0, 1));
    }
  }
  SUBCASE("tokens need no blanks; words swallow the rest of their line") {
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
      CHECK(r.ok);
      CHECK(r.faces.empty());
    }
  }
  SUBCASE("a byte-order mark and names in any bytes are allowed") {
    const std::string named = "\xEF\xBB\xBFsolid pi\xC3\xA8" "ce \xFF\n" + std::string(kTwoFacets).substr(10) +
                              "endsolid pi\xC3\xA8" "ce \xFF\n";
    const Result r = readText(named);
    CHECK(r.ok);
    CHECK(r.faces.size() == 2);
  }
  SUBCASE("missing normals and vertices keep earlier values; a fourth vertex is unused") {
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
    const Result r = readText("facet 4 5 6\nouter loop 1 2\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n"
                              "endloop\nendfacet\n");
    CHECK(r.ok);
    REQUIRE(r.faces.size() == 1);
    CHECK(is(r.faces[0].p1, 1, 2, 3));
    CHECK(is(r.faces[0].normal, 0, 0, 0));
  }
  SUBCASE("faces with infinite coordinates are dropped") {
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
    const std::string saved = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    const Result r = readText("facet normal 0.5 0 0\nouter loop\nvertex 1.25 2.5 -3.75\nendfacet\n");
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
    if (c.text.compare(0, good.size(), good) == 0) CHECK(r.faces.size() == 1);
  }

  SUBCASE("the messages pass through the installed translation") {
    setAsciiStlTextTranslator([](const std::wstring& s) { return L"<" + s + L">"; });
    const Result r = readText("facet normal 1 2 3 4\n");
    setAsciiStlTextTranslator(nullptr);
    CHECK(r.error == L"<ASCII STL Error on line:>1\n<Too many numbers defined>");
  }
  SUBCASE("a file that cannot be read") {
    std::vector<CFace2> faces;
    std::wstring error;
    const std::wstring missing = toWide((fs::temp_directory_path() / "no-such.stl").string());
    CHECK_FALSE(readAsciiStl(missing.c_str(), faces, error));
    CHECK_FALSE(error.empty());
    error.clear();
    const std::wstring folder = toWide(fs::temp_directory_path().string());
    CHECK_FALSE(readAsciiStl(folder.c_str(), faces, error));
    CHECK_FALSE(error.empty());
    CHECK(faces.empty());
  }
}

TEST_CASE("ASCII STL: very long lines are handled in linear time") {
  std::string numbers = "facet normal";
  for (int i = 0; i < 500000; ++i) numbers += " 1";
  Result r = readText("solid\n" + numbers + "\n");
  CHECK_FALSE(r.ok);
  CHECK(toUtf8(r.error) == "ASCII STL Error on line:2\nToo many numbers defined");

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
