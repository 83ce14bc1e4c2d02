// Damaged and unusual JPEGs: fill bytes before the start marker, junk between
// segments, data that ends early (at the end of the file or at a marker),
// kinds the JPEG library does not read, and Cancel while a picture is read.
// Pixels are checked against those djpeg (libjpeg-turbo 2.1.5) gives, by a
// digest of their RGB bytes.
#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "PeakMemory.h"
#include "PictureFixtures.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

std::string picturePath(const std::string& name) { return std::string(TV_TEST_DATA_DIR) + "/pictures/" + name; }

// FNV-1a of the picture's RGB bytes.
uint64_t digest(const ReliefImage& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t v : image.rgb) {
    h ^= v;
    h *= 0x100000001b3ull;
  }
  return h;
}


struct Reading {
  bool read = false;
  ReliefImage image;
  std::wstring error, note;
};

Reading readFile(const std::string& path, tvProgressBar* bar = nullptr) {
  Reading r;
  r.note = L"left over";
  r.read = readReliefImage(path, r.image, &r.error, &r.note, bar);
  return r;
}

Reading readBytes(const std::string& bytes, tvProgressBar* bar = nullptr) {
  relief_test::TempDir dir;
  std::ofstream(dir.file("p.jpg"), std::ios::binary) << bytes;
  return readFile(dir.file("p.jpg"), bar);
}

// The file's bytes with `extra` put in before the first segment of type `marker`.
std::string insertBefore(const std::string& jpeg, uint8_t marker, const std::string& extra) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos + 1]) != marker)
    pos += 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
  return jpeg.substr(0, pos) + extra + jpeg.substr(pos);
}

const std::string kDataEnds = "The picture file is damaged: its data ends early";

}  // namespace

TEST_CASE("a JPEG behind fill bytes is refused by the JPEG library, with its reason and little memory") {
  // The fallback decoder would skip the fill byte and read the picture with
  // none of the JPEG bounds: 3 GB for the first, 789 MB for the second.
  const std::string progressive = picture_fixture::dcOnlyJpeg(16384, 16384, 3);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a 16384 x 16384 progressive JPEG behind one fill byte", "\xff" + progressive},
      {"the first 3000 bytes of it behind two", "\xff\xff" + progressive.substr(0, 3000)},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    Reading r;
    const long kib = peakKib([&] { r = readBytes(c.bytes); });
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).find("(Not a JPEG file: starts with 0xff 0xff)") != std::string::npos);
    CHECK(kib < 16 * 1024);
  }
}

TEST_CASE("junk between a JPEG's segments is skipped by its size bound, and read with a note") {
  SUBCASE("173 bytes declaring 16384 x 16384 behind three junk bytes (shared jpeg_junk_before_sof_16k.jpg)") {
    Reading r;
    const long kib = peakKib([&] { r = readFile(picturePath("jpeg_junk_before_sof_16k.jpg")); });
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).find("(the file holds less data than its header declares)") != std::string::npos);
    CHECK(kib < 16 * 1024);
  }
  SUBCASE("a whole picture with junk before its frame header or right after its start marker") {
    const std::string whole = relief_test::readBytes(picturePath("jpggrey_29x9.jpg"));
    ReliefImage expected;
    REQUIRE(readReliefImage(picturePath("jpggrey_29x9.expected.pnm"), expected));
    const struct {
      const char* what;
      std::string bytes;
      const char* damage;
    } cases[] = {
        {"before the frame header", insertBefore(whole, 0xc0, "abc"), "3 extraneous bytes before marker 0xc0"},
        {"after the start marker", whole.substr(0, 2) + "junk" + whole.substr(2), "4 extraneous bytes before marker"},
    };
    for (const auto& c : cases) {
      CAPTURE(c.what);
      const Reading r = readBytes(c.bytes);
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      CHECK(r.image.rgb == expected.rgb);
      CHECK(toUtf8(r.note).rfind("The JPEG library found damage it passed over (Corrupt JPEG data: ", 0) == 0);
      CHECK(toUtf8(r.note).find(c.damage) != std::string::npos);
    }
  }
}

TEST_CASE("a JPEG whose data ends early gets a note only where rows are missing, saying what they hold") {
  const struct {
    const char* name;
    uint64_t djpeg;     // digest of djpeg's pixels
    const char* note;   // after kDataEnds; empty for none
  } cases[] = {
      // Closed by an end marker halfway: djpeg warns "premature end of data
      // segment". 4:2:0: row 64 takes colour from the missing rows below.
      {"jpeg_half_eoi_250x131.jpg", 0x87a328d99740fc9full,
       ", within rows 64 to 80 of its 131; the rows below them are grey."},
      // Arithmetic coding, complete but for its end marker: whole.
      {"jpeg_arith_no_eoi.jpg", 0xb281fdc4c34176ffull, ""},
      // The same cut at half its data: from row 64 on it differs from the
      // whole one (the decoder makes noise of the zeros it supplies).
      {"jpeg_arith_cut50.jpg", 0x6ef573f015fe92c0ull,
       ", within rows 64 to 80 of its 131; the rows below them are noise."},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    const Reading r = readFile(picturePath(c.name));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(r.image.width == 250);
    CHECK(r.image.height == 131);
    CHECK(digest(r.image) == c.djpeg);
    CHECK(toUtf8(r.note) == (*c.note ? kDataEnds + c.note : std::string()));
  }
  // The rows of the arithmetic-coded one that differ from the whole picture
  // start where its note says.
  const Reading whole = readFile(picturePath("jpeg_arith_no_eoi.jpg"));
  const Reading cut = readFile(picturePath("jpeg_arith_cut50.jpg"));
  int firstDiffering = -1;
  for (int y = 0; y < 131 && firstDiffering < 0; ++y)
    if (std::memcmp(whole.image.Pixel(0, y), cut.image.Pixel(0, y), 250 * 3) != 0) firstDiffering = y + 1;
  CHECK(firstDiffering == 64);
}

TEST_CASE("a JPEG lacking its end marker is whole; lacking its last data byte too, it gets a note") {
  const struct {
    const char* name;
    const char* note;  // after kDataEnds, for the file without its last data byte
  } cases[] = {
      // The bits of that byte are needed by the last blocks, which now differ.
      {"jpg420_29x9", ", within rows 1 to 9 of its 9, which may differ from the picture saved."},
      {"jpg422_3x9", ", within rows 9 to 9 of its 9, which may differ from the picture saved."},
      // Arithmetic coding: without its end marker only (its data may end in
      // zeros its encoder left out, which the decoder supplies).
      {"arith420__9x9", nullptr},
      {"jpgarithprog_29x9", nullptr},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    const std::string whole = relief_test::readBytes(picturePath(std::string(c.name) + ".jpg"));
    ReliefImage expected;
    REQUIRE(readReliefImage(picturePath(std::string(c.name) + ".expected.pnm"), expected));
    const Reading marker = readBytes(whole.substr(0, whole.size() - 2));
    REQUIRE(marker.read);
    CHECK(marker.note.empty());
    CHECK(marker.image.rgb == expected.rgb);
    if (!c.note) continue;
    const Reading r = readBytes(whole.substr(0, whole.size() - 3));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == kDataEnds + c.note);
    CHECK(r.image.rgb != expected.rgb);
  }
}

TEST_CASE("JPEGs of kinds the JPEG library does not read are refused with its reason") {
  const std::string grey = relief_test::readBytes(picturePath("jpggrey_29x9.jpg"));
  // The frame header: its precision, and its marker.
  const size_t frame = insertBefore(grey, 0xc0, "").find("\xff\xc0");
  REQUIRE(frame != std::string::npos);
  std::string twelve = grey, lossless = grey;
  twelve[frame + 4] = 12;
  lossless[frame + 1] = '\xc3';
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"12 bits a sample", twelve, "(Unsupported JPEG data precision 12)"},
      {"lossless", lossless, "(Unsupported JPEG process: SOF type 0xc3)"},
      {"two components", picture_fixture::dcOnlyJpeg(16, 8, 2), "(it has 2 colour components; only 1, 3 and 4 are read)"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    const Reading r = readBytes(c.bytes);
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).rfind("The picture could not be read: ", 0) == 0);
    CHECK(toUtf8(r.error).find(c.reason) != std::string::npos);
  }
}

TEST_CASE("reading a picture shows its progress and stops at Cancel") {
  relief_test::TempDir dir;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a progressive JPEG", picture_fixture::dcOnlyJpeg(2048, 2048, 3)},
      {"a baseline JPEG", relief_test::readBytes(picturePath("jpg420_48x40_cut.jpg"))},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    std::ofstream(dir.file("p.jpg"), std::ios::binary) << c.bytes;
    relief_test::ScriptedBar shown;
    ReliefImage image;
    std::wstring error;
    REQUIRE(readReliefImage(dir.file("p.jpg"), image, &error, nullptr, &shown));
    CHECK(shown.shows >= 1);
    REQUIRE(!shown.updates.empty());
    CHECK(shown.updates.back() <= 100);
    relief_test::ScriptedBar cancelling;
    cancelling.cancelAt = 0;
    ReliefImage kept(3, 2);
    error = L"left";
    CHECK_FALSE(readReliefImage(dir.file("p.jpg"), kept, &error, nullptr, &cancelling));
    CHECK(error.empty());
    CHECK(kept.width == 3);
  }
}
