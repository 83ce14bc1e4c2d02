// JPEG pictures read as other readers read them: subsampled colour (4:2:2 and
// 4:2:0) at odd and even widths, progressive, RGB-coded, grey, arithmetic-
// coded, CMYK and YCCK pictures against the pixels an independent reader
// gives (tests/data/pictures); damaged ones refused with the JPEG library's
// message, and those whose data ends early read with a note saying where.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

std::string picturePath(const std::string& name) {
  return std::string(TV_TEST_DATA_DIR) + "/pictures/" + name;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads `name`.jpg and its reader's pixels, `name`.expected.pnm, and checks
// they are the same size; the note of the JPEG goes to `note`.
void readWithExpected(const std::string& name, ReliefImage& image, ReliefImage& expected, std::wstring& note) {
  std::wstring error;
  REQUIRE_MESSAGE(readReliefImage(picturePath(name + ".jpg"), image, &error, &note), toUtf8(error));
  REQUIRE_MESSAGE(readReliefImage(picturePath(name + ".expected.pnm"), expected, &error), toUtf8(error));
  REQUIRE(image.IsOk());
  CHECK(image.levels.empty());
  REQUIRE(image.width == expected.width);
  REQUIRE(image.height == expected.height);
}

// The largest difference of a channel between two pictures of one size.
int largestDifference(const ReliefImage& a, const ReliefImage& b) {
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// The bytes of a JPEG without its marker segments of type `marker` (0xdb
// for quantisation tables) before its first scan.
std::string withoutSegments(const std::string& jpeg, uint8_t marker) {
  std::string out = jpeg.substr(0, 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos + 1]) != 0xda) {
    const size_t length = 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
    if (static_cast<uint8_t>(jpeg[pos + 1]) != marker) out += jpeg.substr(pos, length);
    pos += length;
  }
  return out + jpeg.substr(pos);
}

}  // namespace

TEST_CASE("JPEG pictures give the pixels an independent reader gives, at every edge") {
  const char* names[] = {
      "jpg422_1x9",  "jpg422_2x9",  "jpg422_3x9",  "jpg422_29x9", "jpg422_30x9",
      "jpg420_1x9",  "jpg420_2x9",  "jpg420_3x9",  "jpg420_29x9", "jpg420_30x9",
      "jpg422_w29",  "jpg422prog_29x9", "jpgrgb_29x9", "jpggrey_29x9",
      // Arithmetic coding: 4:2:0, progressive, grey.
      "arith420__9x9", "jpgarithprog_29x9", "jpgarithgrey_29x9",
      // Four components: CMYK without and with the Adobe marker, YCCK.
      "cmyk_noadobe_13x11", "cmyk_adobe_13x11", "ycck_adobe_13x11",
  };
  for (const std::string name : names) {
    CAPTURE(name);
    ReliefImage image, expected;
    std::wstring note = L"left";
    readWithExpected(name, image, expected, note);
    CHECK(note.empty());
    // The largest difference in the last two columns and elsewhere.
    int edge = 0, inside = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c) {
          int& worst = x >= image.width - 2 ? edge : inside;
          worst = std::max(worst, std::abs(image.Pixel(x, y)[c] - expected.Pixel(x, y)[c]));
        }
    CHECK(edge == 0);
    CHECK(inside == 0);
  }
}

TEST_CASE("a JPEG whose data ends early is read as other readers read it, with a note of where it ends") {
  const struct {
    std::string name;
    const char* note;  // all but the start the notes share
    int greyFrom;      // the first row (from 0) from which all are grey; -1 for none
  } cases[] = {
      {"trunc__420_64x64_30", ", within rows 1 to 16 of its 64; the rows below them are grey.", 17},
      {"jpg420_48x40_cut", ", within rows 1 to 16 of its 40; the rows below them are grey.", 17},
      {"jpggrey_48x40_cut", ", within rows 1 to 8 of its 40; the rows below them are grey.", 8},
      {"jpg420prog_48x40_cut",
       ", within rows 17 to 32 of its 40 in one of its passes over the picture, so the picture lacks detail.", -1},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    ReliefImage image, expected;
    std::wstring note;
    readWithExpected(c.name, image, expected, note);
    CHECK(largestDifference(image, expected) == 0);
    CHECK(toUtf8(note) == std::string("The picture file is damaged: its data ends early") + c.note);
    // The rows below those the note names are grey (the first of them, for
    // subsampled colour, tinted by the row above); the rows of the note are not.
    const auto grey = [&](int y) {
      return std::all_of(image.Pixel(0, y), image.Pixel(0, y) + image.width * 3, [](uint8_t v) { return v == 128; });
    };
    for (int y = 0; y < image.height; ++y) {
      CAPTURE(y);
      CHECK(grey(y) == (c.greyFrom >= 0 && y >= c.greyFrom));
    }
  }
  // Cut only short of its end marker, a picture holds every row: no note.
  relief_test::TempDir dir;
  const std::string whole = fileBytes(picturePath("jpg420_29x9.jpg"));
  std::ofstream(dir.file("c.jpg"), std::ios::binary) << whole.substr(0, whole.size() - 2);
  ReliefImage image, expected;
  std::wstring error, note = L"left";
  REQUIRE(readReliefImage(dir.file("c.jpg"), image, &error, &note));
  REQUIRE(readReliefImage(picturePath("jpg420_29x9.expected.pnm"), expected, &error));
  CHECK(note.empty());
  CHECK(image.rgb == expected.rgb);
}

TEST_CASE("a damaged grey, YCbCr or RGB JPEG is refused with the JPEG library's message") {
  const std::string noQuant = "Quantization table 0x00 was not defined";
  const struct {
    std::string what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"grey, no quantisation table (shared jpeg_no_dqt.jpg)", picture_fixture::jpegWithoutQuantTable(), noQuant},
      {"progressive colour, no table 0 (shared stb_assert_crash.jpg)", picture_fixture::jpegWithoutTables(), noQuant},
      {"grey, its quantisation table taken out", withoutSegments(fileBytes(picturePath("jpggrey_29x9.jpg")), 0xdb),
       noQuant},
      {"RGB, its quantisation tables taken out", withoutSegments(fileBytes(picturePath("jpgrgb_29x9.jpg")), 0xdb),
       noQuant},
      {"YCbCr, its quantisation tables taken out", withoutSegments(fileBytes(picturePath("jpg422_29x9.jpg")), 0xdb),
       noQuant},
      {"progressive, its quantisation tables taken out",
       withoutSegments(fileBytes(picturePath("jpg422prog_29x9.jpg")), 0xdb), noQuant},
  };
  relief_test::TempDir dir;
  for (const auto& c : cases) {
    CAPTURE(c.what);
    std::ofstream(dir.file("d.jpg"), std::ios::binary) << c.bytes;
    ReliefImage image;
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("d.jpg"), image, &error));
    CHECK(toUtf8(error) == "The picture could not be read: \"" + dir.file("d.jpg") + "\" (" + c.message + ")");
    CHECK(image.rgb.empty());
  }
}

TEST_CASE("a JPEG of a kind the JPEG library does not read is refused with the reason") {
  // Two components: no longer handed on to the general decoder.
  relief_test::TempDir dir;
  std::ofstream(dir.file("two.jpg"), std::ios::binary) << picture_fixture::dcOnlyJpeg(16, 8, 2);
  ReliefImage image;
  std::wstring error;
  CHECK_FALSE(readReliefImage(dir.file("two.jpg"), image, &error));
  CHECK(toUtf8(error) == "The picture could not be read: \"" + dir.file("two.jpg") +
                             "\" (it has 2 colour components; only 1, 3 and 4 are read)");
}
