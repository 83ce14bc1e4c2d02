// Binary STL reading from files and from bytes: counts, short data, limits,
// the normal rule and the dropped facets.
#include <doctest/doctest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tolvane/BinaryStlReader.h"

namespace fs = std::filesystem;

namespace {

// Twelve floats in the order the format stores them, so each array can be copied out whole.
struct Facet {
  float n[3];
  float v[9];
};

// A binary STL declaring `declared` facets and holding `facets`.
std::string stlBytes(uint32_t declared, const std::vector<Facet>& facets) {
  std::string out(80, ' ');
  // The declared count is written independently of how many facets follow, so a test can announce
  // ten and deliver seven. The bytes go out in host order, which has to be little-endian to match
  // the format.
  out.append(reinterpret_cast<const char*>(&declared), 4);
  for (const Facet& f : facets) {
    out.append(reinterpret_cast<const char*>(f.n), 12);
    out.append(reinterpret_cast<const char*>(f.v), 36);
    // Two attribute bytes close each facet: 12 + 36 + 2 = 50 bytes per record.
    out.append(2, '\0');
  }
  return out;
}

// The corners run counter-clockwise seen from +z, so the normal they imply is (0,0,1); passing 0
// for nz leaves the direction to be derived from them.
Facet triangle(float dz, float nz = 1) {
  return Facet{{0, 0, nz}, {0, 0, dz, 1, 0, dz, 0, 1, dz}};
}

struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& bytes) {
    static int counter = 0;
    // Process id plus counter keeps the names apart between parallel test processes and within
    // one.
    path = fs::temp_directory_path() /
           ("tv-binstl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".stl");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    fs::remove(path, ec);
  }
};

}  // namespace

TEST_CASE("Binary STL: a short file keeps its whole facets, short data fails") {
  std::vector<Facet> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(triangle(static_cast<float>(i)));
  // 84 header bytes plus 7 x 50 give 434 bytes, where ten facets would need 584.
  const std::string bytes = stlBytes(10, seven);

  TempFile file(bytes);
  std::vector<CFace2> faces(3);  // emptied first
  StlReadResult r = readBinaryStlFile(file.path.string(), faces, kStlFaceLimit);
  CHECK(r.success);
  CHECK(r.message.empty());
  CHECK(faces.size() == 7);
  // Facet i lies at z = i, so 6 at the last index shows that the order was kept.
  CHECK(faces[6].p1.z == 6.0f);

  std::vector<CFace2> kept(2);  // data reading appends; a failure appends nothing
  r = readBinaryStlData(bytes, kept, kStlFaceLimit);
  CHECK_FALSE(r.success);
  CHECK(r.message == L"Error reading face data.");
  CHECK(kept.size() == 2);

  r = readBinaryStlData(stlBytes(7, seven), kept, kStlFaceLimit);
  CHECK(r.success);
  CHECK(kept.size() == 9);
}

TEST_CASE("Binary STL: header, count limit and first facet") {
  struct Case {
    std::string bytes;
    bool fromFile;
    const wchar_t* message;  // nullptr: success
  };
  // 83 bytes is one short of the 80-byte header and 4-byte count. 120 bytes end inside the first
  // facet, after 36 of its 50; with no whole facet to keep, even the file reader fails.
  const Case cases[] = {
      // The limit itself may be declared; one over it is refused unread.
      {stlBytes(kStlFaceLimit + 1, {}), true, L"Too many faces in file."},
      {stlBytes(kStlFaceLimit + 1, {}), false, L"Too many faces in file."},
      {stlBytes(kStlFaceLimit, {}), true, L"Error reading face data."},
      {stlBytes(kStlFaceLimit, {}), false, L"Error reading face data."},
      {std::string(83, 'x'), false, L"Error in STL header."},
      {std::string(83, 'x'), true, L"Error in STL header."},
      {std::string(), false, L"Error in STL header."},
      {stlBytes(0, {}), true, nullptr},
      {stlBytes(1, {triangle(0)}).substr(0, 120), true, L"Error reading face data."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes.size());
    CAPTURE(c.fromFile);
    std::vector<CFace2> faces;
    StlReadResult r;
    if (c.fromFile) {
      TempFile file(c.bytes);
      r = readBinaryStlFile(file.path.string(), faces, kStlFaceLimit);
    } else {
      r = readBinaryStlData(c.bytes, faces, kStlFaceLimit);
    }
    if (c.message) {
      CHECK_FALSE(r.success);
      CHECK(r.message == c.message);
    } else {
      CHECK(r.success);
    }
    CHECK(faces.empty());
  }

  std::vector<CFace2> faces;
  const StlReadResult r =
      readBinaryStlFile(std::wstring(L"/nonexistent-folder/x.stl"), faces, kStlFaceLimit);
  CHECK(r.message == L"Cannot open file for read.");
}

TEST_CASE("Binary STL: normals and dropped facets") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Facet> facets = {
      triangle(0, 0),                                  // zero normal, counter-clockwise
      Facet{{0, 0, 0}, {0, 0, 0, 0, 1, 0, 1, 0, 0}},   // zero normal, clockwise
      triangle(1, 5),                                  // (0,0,5)
      Facet{{nan, 0, 0}, {0, 0, 2, 1, 0, 2, 0, 1, 2}}, // non-finite normal
      Facet{{0, 0, 1}, {0, 0, 3, 0, 0, 3, 1, 1, 3}},   // two equal corners
      Facet{{0, 0, 1}, {nan, 0, 4, 1, 0, 4, 0, 1, 4}}, // NaN corner
      Facet{{0, 0, 1}, {0, 0, 5, inf, 0, 5, 0, 1, 5}}, // infinite corner
  };
  const std::string bytes = stlBytes(static_cast<uint32_t>(facets.size()), facets);
  for (bool fromFile : {false, true}) {
    CAPTURE(fromFile);
    std::vector<CFace2> faces;
    StlReadResult r;
    if (fromFile) {
      TempFile file(bytes);
      r = readBinaryStlFile(file.path.string(), faces, kStlFaceLimit);
    } else {
      r = readBinaryStlData(bytes, faces, kStlFaceLimit);
    }
    REQUIRE(r.success);
    // The last three facets are dropped for their corners; the first four stay, in order, whatever
    // their stored normal was.
    REQUIRE(faces.size() == 4);
    CHECK(faces[0].normal.IsExactlyEqual(Pointf(0, 0, 1)));
    // Corners (0,0,0), (0,1,0), (1,0,0): the cross product of the two edges from the first corner
    // points to (0,0,-1).
    CHECK(faces[1].normal.IsExactlyEqual(Pointf(0, 0, -1)));
    CHECK(faces[2].normal.IsExactlyEqual(Pointf(0, 0, 1)));
    CHECK(faces[3].normal.IsExactlyEqual(Pointf(0, 0, 1)));
  }
}
