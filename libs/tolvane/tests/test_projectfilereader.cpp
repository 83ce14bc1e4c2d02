/*
 * Project text goes through a temporary file into CObjReader::Read, and the tests compare the
 * vertices, groups, faces and polylines the reader then holds. References in the text count from 1
 * and stored indices from 0, so "f 1 2 3" is expected as 0, 1, 2. Line splitting, slash cutting
 * and group lookup are also called directly; for the lookup, an ObjCurrentGroup passed to each
 * ParseLine call carries the current group from line to line.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tolvane/ProjectFileReader.h"

namespace fs = std::filesystem;

namespace {

// Owns one temporary file for as long as it lives. Process id and counter keep names apart between
// test processes and between the files of one run.
struct ProjectFile {
  fs::path path;
  explicit ProjectFile(const std::string& text) {
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("tv-project-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tvs");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it. Binary mode keeps CR and LF as given, which the line-end
    // test depends on.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ProjectFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

CObjReader readText(const std::string& text) {
  ProjectFile f(text);
  CObjReader r;
  // Read gives true for a missing file too, so this alone does not show that anything was read;
  // the callers check the counts.
  CHECK(r.Read(f.path.string()));
  return r;
}

bool faceIs(const ObjFace& f, int a, int b, int c) { return f.v0 == a && f.v1 == b && f.v2 == c; }

}  // namespace

TEST_CASE("Project file: groups collect the triangles and polylines that follow them") {
  const std::string text =
      "# a comment\n"
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
      "f 1 2 3\n"
      "l 1 2 3 1\n"
      "g Part\n"
      "f 2 4 3\n"
      "g part\n"           // case matters: a second group
      "f 1 2 4\n"
      "g Part\n"           // back to the first one, no new group
      "f 4/1/1 3//2 2/5 9\n"
      "g Bad Name\n"       // blank in the name: skipped, Part stays current
      "f 1 3 4\n"
      "g DEFAULT \n"
      "l 4 3\n";
  const CObjReader r = readText(text);
  REQUIRE(r.vertices.size() == 4);
  REQUIRE(r.groups.size() == 3);
  CHECK(r.groups[0].name == "DEFAULT");
  CHECK(r.groups[1].name == "Part");
  CHECK(r.groups[2].name == "part");

  REQUIRE(r.groups[0].faces.size() == 1);
  CHECK(faceIs(r.groups[0].faces[0], 0, 1, 2));
  REQUIRE(r.groups[0].polylines.size() == 2);
  CHECK(r.groups[0].polylines[0] == std::vector<int>{0, 1, 2, 0});
  CHECK(r.groups[0].polylines[1] == std::vector<int>{3, 2});

  REQUIRE(r.groups[1].faces.size() == 3);
  CHECK(faceIs(r.groups[1].faces[0], 1, 3, 2));
  CHECK(faceIs(r.groups[1].faces[1], 3, 2, 1));  // slashes cut, fourth corner ignored
  CHECK(faceIs(r.groups[1].faces[2], 0, 2, 3));
  REQUIRE(r.groups[2].faces.size() == 1);
  CHECK(faceIs(r.groups[2].faces[0], 0, 1, 3));
}

TEST_CASE("Project file: lines that do not match are skipped") {
  const std::string text =
      "v 1 2 3\n"
      "vn 0 0 1\nvt 0 0\no obj\ns 1\nusemtl m\nmtllib x.mtl\n"
      "v 1 2\n"            // two numbers: skipped
      "v 1 2 3 4\n"        // four: skipped
      "V 1.5E3 -2.5e-1 .5\n"
      "v 1.2.3 e5 -\n"     // atof reads what it can
      "v 1e999 0 0\n"      // overflows to infinity
      "f 1 2 3\n"
      "f 1 2 5\n"          // vertex 5 is not read yet
      "f 0 1 2\n"          // there is no vertex 0
      "f -1 -2 -3\n"
      "f 99999999999999999999999 1 2\n"
      "f 1 2 4\n"          // names the infinite vertex: dropped
      "F 1 2\n"
      "f 1 2 x\n"          // third reference empty: -1, dropped
      "f 1 2 3 # tail\n"
      "l 1 x 9\n"
      "l 0 -1 +2 3abc 18446744073709551617\n"
      "l\n"
      "v 7 8 9\n"
      "f 1 2 5\n";
  const CObjReader r = readText(text);
  // Skipped lines use up no vertex number: the five are 1 2 3, the "V" line, 1.2 0 0, the infinite
  // one and 7 8 9. That is why "f 1 2 5" fails at first and holds as the last line.
  REQUIRE(r.vertices.size() == 5);
  CHECK(r.vertices[1].x == 1500);
  CHECK(r.vertices[1].y == -0.25);
  CHECK(r.vertices[1].z == 0.5);
  CHECK(r.vertices[2].x == 1.2);
  CHECK(r.vertices[2].y == 0);
  CHECK(r.vertices[2].z == 0);
  CHECK(std::isinf(r.vertices[3].x));
  REQUIRE(r.groups.size() == 1);
  const ObjGroup& g = r.groups[0];
  REQUIRE(g.faces.size() == 3);
  CHECK(faceIs(g.faces[0], 0, 1, 2));
  CHECK(faceIs(g.faces[1], 0, 1, 2));
  CHECK(faceIs(g.faces[2], 0, 1, 4));
  REQUIRE(g.polylines.size() == 2);
  // A polyline drops its bad references one by one and stays, where a face goes as a whole: of 1,
  // x and 9 only the first is left.
  CHECK(g.polylines[0] == std::vector<int>{0});
  // 18446744073709551617 is 2^64 + 1: wrapped to 64 bits it would pass for vertex 1 and put a 0
  // here. The bare "l" adds no polyline.
  CHECK(g.polylines[1] == std::vector<int>{1, 2});
}

TEST_CASE("Project file: line ends, long lines, missing files, locale") {
  SUBCASE("LF, CR LF and lone CR read alike; a last line without an end counts") {
    const char* variants[] = {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3",
                              "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
                              "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r"};
    for (const char* v : variants) {
      const CObjReader r = readText(v);
      CHECK(r.vertices.size() == 3);
      REQUIRE(r.groups.size() == 1);
      CHECK(r.groups[0].faces.size() == 1);
    }
    // CR LF is one line end, and the lone CR after it closes an empty line. An empty line still
    // returns true, so only the return value tells the end of the input.
    std::istringstream in("a\r\n\rb");
    std::string line;
    CHECK(readTextLine(in, line));
    CHECK(line == "a");
    CHECK(readTextLine(in, line));
    CHECK(line.empty());
    CHECK(readTextLine(in, line));
    CHECK(line == "b");
    CHECK_FALSE(readTextLine(in, line));
  }
  SUBCASE("a very long line is read and skipped without harm") {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng ";
    text += std::string(2000000, 'a');
    text += "\nf 1 2 3\nv " + std::string(1000000, '1') + " 0 0\nl " + std::string(500000, ' ') +
            "1\n";
    const CObjReader r = readText(text);
    REQUIRE(r.groups.size() == 2);
    CHECK(r.groups[1].name.size() == 2000000);
    CHECK(r.groups[1].faces.size() == 1);
    CHECK(r.vertices.size() == 4);
    CHECK(r.groups[1].polylines.size() == 1);
  }
  SUBCASE("a missing file gives nothing at all") {
    CObjReader r;
    // Left-over content shows that Read clears the reader even when there is no file; not even a
    // DEFAULT group remains.
    r.vertices.emplace_back(1, 1, 1);
    CHECK(r.Read((fs::temp_directory_path() / "no-such-project-file.tvs").string()));
    CHECK(r.vertices.empty());
    CHECK(r.groups.empty());
  }
  SUBCASE("numbers keep '.' under a decimal-comma locale") {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    const CObjReader r = readText("v 1.5 -2.25 3e-1\n");
    // Restored before the REQUIRE below, which leaves the test on failure and would pass the comma
    // locale on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    REQUIRE(r.vertices.size() == 1);
    CHECK(r.vertices[0].x == 1.5);
    CHECK(r.vertices[0].y == -2.25);
    CHECK(r.vertices[0].z == 0.3);
  }
  CHECK(cutAtSlash("7/3/2") == "7");
  CHECK(cutAtSlash("7//2") == "7");
  CHECK(cutAtSlash("12") == "12");
}

TEST_CASE("Project file: many groups, named again and again, each keep their own lines") {
  // 40,000 groups used to cost a search of the whole list per group line.
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  constexpr int kGroups = 40000;
  for (int g = 0; g < kGroups; ++g) text += "g part" + std::to_string(g) + "\nf 1 2 3\n";
  // Goes back to 41 groups, 39999, 39002 and so on down to 119, in reverse order of their
  // creation.
  for (int g = kGroups - 1; g >= 0; g -= 997) text += "g part" + std::to_string(g) + "\nl 1 2\n";
  text += "g DEFAULT\nf 3 2 1\n";
  const CObjReader r = readText(text);
  REQUIRE(r.groups.size() == kGroups + 1);
  CHECK(r.groups[0].name == "DEFAULT");
  CHECK(r.groups[0].faces.size() == 1);
  for (int g = 0; g < kGroups; ++g) {
    const ObjGroup& group = r.groups[static_cast<size_t>(g) + 1];
    REQUIRE(group.name == "part" + std::to_string(g));
    CHECK(group.faces.size() == 1);
    CHECK(group.polylines.size() == ((kGroups - 1 - g) % 997 == 0 ? 1u : 0u));
  }

  SUBCASE("groups the caller added are found by their names") {
    CObjReader reader;
    reader.groups.push_back(ObjGroup{"DEFAULT", {}, {}});
    reader.groups.push_back(ObjGroup{"outline", {}, {}});
    ObjCurrentGroup current;
    reader.ParseLine(current, "g outline");
    CHECK(current.index == 1);
    reader.ParseLine(current, "g pocket");
    CHECK(current.index == 2);
    // Added between two ParseLine calls, after lookups have run: the next search must still find
    // it and not append a second "drill", hence four groups at the end.
    reader.groups.push_back(ObjGroup{"drill", {}, {}});
    reader.ParseLine(current, "g drill");
    CHECK(current.index == 3);
    reader.ParseLine(current, "g DEFAULT");
    CHECK(current.index == 0);
    CHECK(reader.groups.size() == 4);
  }
}
