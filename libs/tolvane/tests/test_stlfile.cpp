// The one way from an STL file to a model: text or binary by the file's own
// structure, and the checked build that refuses what welding cannot place.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "TestScratch.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tv/str.h"

namespace {

// The declared count is written as given and not derived from the facets, so a test can state more
// than the file holds. A facet needs at least 12 floats (its normal, then three corners) and takes
// 48 + 2 = 50 bytes; with the 80-byte header and the 4-byte count, two facets make 184 bytes.
std::string binaryStl(const std::string& header, const std::vector<std::vector<float>>& facets, uint32_t declared) {
  std::string out = header;
  out.resize(80, ' ');
  out.append(reinterpret_cast<const char*>(&declared), 4);
  for (const auto& f : facets) {
    out.append(reinterpret_cast<const char*>(f.data()), 12 * sizeof(float));
    out.append(2, '\0');
  }
  return out;
}

// The first line with its line break is 10 bytes long, so kText + 10 is the text from "facet
// normal" on; the cases below use that to put another name line before it.
const char* kText = "solid box\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\n"
                    "endloop\nendfacet\nendsolid box\n";

}  // namespace

TEST_CASE("STL files: binary or text by their own structure") {
  TempDir dir("stlfile");
  // 2.0f and 8.0f hold the bytes 40 and 41 and zeros, while the 1.0f of a unit normal (3F 80 00
  // 00) would bring in a byte of 128, so the normal stays zero. Neither the "solid" header nor a
  // high byte shows this file to be binary; its size does, 84 + 50 bytes for a declared count of
  // 1.
  const std::vector<float> small = {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8, 0};  // every byte below 128
  const std::vector<float> plain = {0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0};
  struct Case {
    const char* name;
    std::string bytes;
    bool binary;
  } cases[] = {
      {"text", kText, false},
      {"utf8 name", std::string("solid pi\xC3\xA8") + "ce\n" + (kText + 10), false},
      {"byte-order mark", std::string("\xEF\xBB\xBF") + kText, false},
      {"upper case after blanks", std::string("  \r\nSOLID x\n") + (kText + 10), false},
      {"empty", "", false},
      {"ascii binary", binaryStl("solid made by a binary writer", {small}, 1), true},
      {"binary", binaryStl("\xC8 header", {plain, plain}, 2), true},
      {"binary cut short", binaryStl("\xC8 header", {plain}, 5), true},
      {"binary with a solid header, cut short", binaryStl("solid \xC8", {plain}, 5), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto path = dir.path / "part.stl";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    CHECK(isBinaryStlFile(path.string()) == c.binary);
  }
  CHECK_FALSE(isBinaryStlFile((dir.path / "missing.stl").string()));

  SUBCASE("each kind reads through readStlFile") {
    for (const Case& c : {cases[1], cases[2], cases[5], cases[6]}) {
      CAPTURE(c.name);
      const auto path = dir.path / "part.stl";
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
      std::vector<CFace2> faces(3);  // emptied first
      std::wstring error;
      CHECK(readStlFile(toWide(path.string()), faces, error, kStlFaceLimit));
      // 84 + 100 bytes is the size of the plain binary file with its two facets; the other three
      // files hold one.
      CHECK(faces.size() == (c.binary && c.bytes.size() == 84 + 100 ? 2u : 1u));
    }
  }
}

TEST_CASE("STL files: a binary file may declare the face limit, not one more") {
  TempDir dir("stlfile_limit");
  const std::vector<float> plain = {0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0};
  // Files that end after their first facet: what they hold is read unless the
  // declared count is over the limit.
  const struct {
    uint32_t declared;
    bool read;
  } cases[] = {{kStlFaceLimit - 1, true}, {kStlFaceLimit, true}, {kStlFaceLimit + 1, false}};
  for (const auto& c : cases) {
    CAPTURE(c.declared);
    const auto path = dir.path / "part.stl";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << binaryStl("\xC8 header", {plain}, c.declared);
    std::vector<CFace2> faces;
    std::wstring error;
    CHECK(readStlFile(toWide(path.string()), faces, error, kStlFaceLimit) == c.read);
    // A refusal leaves the vector empty, although the file does hold one facet.
    CHECK(faces.size() == (c.read ? 1u : 0u));
    CHECK(error == (c.read ? L"" : L"Too many faces in file."));
  }
}

TEST_CASE("STL files: the checked build refuses coordinates out of range without throwing") {
  std::vector<CFace2> faces(1, CFace2(Point(0, 0, 0), Point(10, 0, 0), Point(0, 10, 0), Point(0, 0, 1)));
  CPolygonModel2 model;
  std::wstring error;
  REQUIRE(addCheckedStlObject(faces, model, error));
  CHECK(model.GetObjectCount() == 1);
  faces[0].p2 = Pointf(1e7f, 0, 0);
  // The outer macro fails if the build throws, the inner one if it accepts the face: 1e7 is beyond
  // the 1000000 mm allowed.
  CHECK_NOTHROW(CHECK_FALSE(addCheckedStlObject(faces, model, error)));
  CHECK(toUtf8(error) == "The model has coordinates too far from the origin (more than 1000000 mm); it cannot be loaded.");
  // The refused face adds no object, so the model stays as the first build left it.
  CHECK(model.GetObjectCount() == 1);

  // Only the corners are measured: a normal that is not a number is made from
  // the corners, and a corner that is not a number is named as such.
  faces[0] = CFace2(Point(0, 0, 0), Point(10, 0, 0), Point(0, 10, 0), Point(0, 0, 1));
  faces[0].normal = Pointf(std::nanf(""), std::nanf(""), std::nanf(""));
  REQUIRE(addCheckedStlObject(faces, model, error));
  CHECK(model.GetObjectCount() == 2);
  // The build writes the normal back into the caller's face: (10, 0, 0) x (0, 10, 0) = (0, 0,
  // 100), which has the unit vector (0, 0, 1).
  CHECK(faces[0].normal.z == doctest::Approx(1));
  // Infinity also exceeds the distance limit, so the message shows which of the two refusals comes
  // first.
  faces[0].p3.y = std::numeric_limits<float>::infinity();
  CHECK_FALSE(addCheckedStlObject(faces, model, error));
  CHECK(toUtf8(error) == "The model has coordinates that are not numbers; it cannot be loaded.");
  CHECK(model.GetObjectCount() == 2);
}
