/*
 * Turns small hand-made pictures into relief heights and checks the resulting cells, then sends
 * pictures through PNG files and back. Importing stretches brightness so that the darkest pixel
 * lands on 0 and the brightest on the depth, or the reverse when inverted. Cancelled imports and
 * rebuilds are checked for what they leave behind, and failed reads for leaving the caller's
 * picture alone. The last tests join both halves: a file is read, and the picture it gives is
 * imported, with 16-bit samples and with 8-bit ones.
 */
#include <doctest/doctest.h>

#include <iterator>

#include <algorithm>
#include <array>
#include <cmath>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefModel.h"
#include "tv/Exception.h"

using relief_test::ScriptedBar;
using relief_test::TempDir;

namespace {

// Pixels go in row by row from the top. A list shorter than w x h leaves the remaining pixels as
// the constructor made them, which the cancel test uses by passing none; a longer one would write
// past the end of rgb.
ReliefImage picture(int w, int h, const std::vector<std::array<uint8_t, 3>>& pixels) {
  ReliefImage image(w, h);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) image.rgb[i * 3 + static_cast<size_t>(c)] = pixels[i][static_cast<size_t>(c)];
  return image;
}

// Returned by value, so a result kept from before a rebuild still holds the old heights
// afterwards.
std::vector<float> heights(const tvReliefModel& r) { return r.GetGrid()->GetCells(); }

}  // namespace

TEST_CASE("picture brightness becomes height") {
  tvReliefModel r;
  const ReliefImage blackWhite = picture(2, 1, {{0, 0, 0}, {255, 255, 255}});

  SUBCASE("black lowest, white highest, or inverted") {
    REQUIRE(r.LoadImage(blackWhite, 0.5, 10, false, nullptr));
    CHECK(heights(r) == std::vector<float>{0, 10});
    CHECK(r.GetDx() == 0.5);
    CHECK(r.GetDy() == 0.5);
    CHECK(r.GetImage().rgb == blackWhite.rgb);
    REQUIRE(r.LoadImage(blackWhite, 0.5, 10, true, nullptr));
    CHECK(heights(r) == std::vector<float>{10, 0});
  }
  SUBCASE("the picture's top row is the relief's upper row") {
    // The first pixel, white, is the top row and comes out at y = 1: y counts upwards in the
    // relief but downwards in the picture.
    REQUIRE(r.LoadImage(picture(1, 2, {{255, 255, 255}, {0, 0, 0}}), 1, 4, false, nullptr));
    CHECK(r.GetZ(0, 0) == 0);
    CHECK(r.GetZ(0, 1) == 4);
  }
  SUBCASE("a colour weighs as the mean of its channels") {
    // (30 + 60 + 90) / 3 is 60, the same brightness as the grey beside it. 120 is the brightest
    // pixel, so it takes the whole depth of 6.
    REQUIRE(r.LoadImage(picture(3, 1, {{30, 60, 90}, {60, 60, 60}, {120, 120, 120}}), 1, 6, false,
                        nullptr));
    CHECK(r.GetZ(0, 0) == r.GetZ(1, 0));
    CHECK(r.GetZ(2, 0) == 6);
  }
  SUBCASE("heights stay within 0 and the depth, the extremes exactly at both ends") {
    // Colours whose means are not whole numbers round on the way into floats.
    const ReliefImage colours = picture(3, 1, {{0, 0, 10}, {10, 0, 0}, {0, 10, 1}});
    // The means here run from 5/3 to 12, so neither end of the stretch is 0 or 255.
    const ReliefImage ramp =
        picture(3, 2, {{0, 0, 5}, {5, 0, 0}, {0, 5, 1}, {0, 0, 35}, {35, 0, 0}, {0, 35, 1}});
    const struct {
      const ReliefImage* image;
      double depth;
      bool invert;
    } cases[] = {{&colours, 2.5, false}, {&colours, 2.5, true}, {&ramp, 2.5, false},
                 {&ramp, 0.1, false},    {&ramp, 6, true},       {&colours, 1e-3, false}};
    for (const auto& c : cases) {
      CAPTURE(c.depth);
      CAPTURE(c.invert);
      REQUIRE(r.LoadImage(*c.image, 1, c.depth, c.invert, nullptr));
      const std::vector<float> z = heights(r);
      const float lowest = *std::min_element(z.begin(), z.end());
      const float highest = *std::max_element(z.begin(), z.end());
      CHECK(lowest == 0.0f);
      CHECK(highest <= c.depth);
      // The next float up must already exceed the depth, so the highest cell is the largest float
      // not above it. For 2.5 that is 2.5 itself; the float nearest to 0.1 lies slightly above
      // 0.1, so there the cell must be the float just below it.
      CHECK(std::nextafter(highest, HUGE_VALF) > c.depth);
      for (const float v : z) {
        CHECK(v >= 0.0f);
        CHECK(v <= c.depth);
      }
    }
  }
  SUBCASE("a uniform picture is flat, not a division by zero") {
    // Lowest and highest brightness are both 90, so the range to divide by is 0.
    REQUIRE(r.LoadImage(picture(2, 2, {{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}}), 1,
                        5, false, nullptr));
    CHECK(heights(r) == std::vector<float>(4, 0.0f));
  }
  SUBCASE("bad import values are refused before anything changes") {
    // Compared again at the end to show that the model still holds the same grid object, not
    // merely equal heights.
    const auto grid = r.GetGrid();
    CHECK_THROWS_AS(r.LoadImage(blackWhite, 0, 10, false, nullptr), tv::Exception);
    CHECK_THROWS_AS(r.LoadImage(blackWhite, 1, -1, false, nullptr), tv::Exception);
    // NaN compares false with everything, so a plain "not above zero" test would let it through.
    CHECK_THROWS_AS(r.LoadImage(blackWhite, std::nan(""), 1, false, nullptr), tv::Exception);
    CHECK_THROWS_AS(r.LoadImage(ReliefImage(), 1, 1, false, nullptr), tv::Exception);
    CHECK(r.GetGrid() == grid);
  }
}

TEST_CASE("cancelling an import leaves zero heights and the former picture") {
  const ReliefImage gradient = picture(2, 3, {{0, 0, 0}, {50, 50, 50}, {100, 100, 100},
                                              {150, 150, 150}, {200, 200, 200}, {250, 250, 250}});
  // Run to its end, this import reports 0 to 5, so these values stop it at its first step and in
  // its later half.
  for (const int cancelAt : {0, 3, 4}) {
    CAPTURE(cancelAt);
    tvReliefModel r;
    // The former picture has the gradient's size, so six cells are expected whichever of the two
    // set the grid.
    REQUIRE(r.LoadImage(picture(2, 3, {}), 1, 1, false, nullptr));
    const ReliefImage former = r.GetImage();
    ScriptedBar bar;
    bar.cancelAt = cancelAt;
    CHECK_FALSE(r.LoadImage(gradient, 0.25, 3, false, &bar));
    CHECK(heights(r) == std::vector<float>(6, 0.0f));
    CHECK(r.GetImage().rgb == former.rgb);
    CHECK(bar.ranges.front() == L"Build Height Map");
  }
  ScriptedBar bar;
  tvReliefModel r;
  REQUIRE(r.LoadImage(gradient, 0.25, 3, false, &bar));
  CHECK(bar.updates == std::vector<int>{0, 1, 2, 3, 4, 5});
  // The first pixel, black, sits in the upper row y = 2, and the last and brightest one in the
  // bottom row.
  CHECK(r.GetZ(0, 2) == 0);
  CHECK(r.GetZ(1, 0) == 3);
}

TEST_CASE("cancelling a rebuild of the heights gives back the heights it began with") {
  const ReliefImage gradient = picture(2, 3, {{0, 0, 0}, {50, 50, 50}, {100, 100, 100},
                                              {150, 150, 150}, {200, 200, 200}, {250, 250, 250}});
  for (const int cancelAt : {0, 2, 4}) {
    CAPTURE(cancelAt);
    tvReliefModel r;
    REQUIRE(r.LoadImage(gradient, 0.25, 3, false, nullptr));
    const std::vector<float> before = heights(r);
    ScriptedBar bar;
    bar.cancelAt = cancelAt;
    // Depth and inversion both differ from the import, so a cell left rebuilt would show: the
    // black pixel would go from 0 to 7, the brightest from 3 to 0. Unlike a cancelled import, this
    // must not end in zeros.
    CHECK_FALSE(r.BuildHeightMap(7, true, &bar));
    CHECK(heights(r) == before);
  }
}

TEST_CASE("pictures are read from files and written as PNG") {
  TempDir dir;
  const ReliefImage image = picture(3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                           {10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
  std::wstring error;
  REQUIRE(writeReliefImagePng(dir.file("p.png"), image, &error));
  ReliefImage back;
  REQUIRE(readReliefImage(dir.file("p.png"), back, &error));
  CHECK(back.width == 3);
  CHECK(back.height == 2);
  CHECK(back.rgb == image.rgb);

  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(dir.file("text.png")) << "not a picture";
  CHECK_FALSE(readReliefImage(dir.file("text.png"), back, &error));
  CHECK(error.find(L"not a picture") != std::wstring::npos);
  CHECK(back.rgb == image.rgb);
  CHECK_FALSE(readReliefImage(dir.file("missing.png"), back, &error));
  CHECK_FALSE(error.empty());

  // A chunk that claims nearly 2 GB in a file of a hundred bytes: refused as
  // damaged, not decoded into a buffer of that size.
  {
    std::ifstream in(dir.file("p.png"), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 33 bytes are the 8-byte signature and the header chunk: 4 of length, 4 of type, 13 of data
    // and 4 of checksum. The false chunk goes in right behind them.
    REQUIRE(png.size() > 33);
    // The length field 0x7fff0000 claims 2147418112 bytes. The explicit 12 is needed because the
    // literal contains zero bytes.
    const std::string huge("\x7f\xff\x00\x00IDATxxxx", 12);
    std::ofstream(dir.file("huge.png"), std::ios::binary) << png.substr(0, 33) + huge + png.substr(33);
    CHECK_FALSE(readReliefImage(dir.file("huge.png"), back, &error));
    CHECK(error.find(L"a chunk runs past the end of the file") != std::wstring::npos);
    CHECK(back.rgb == image.rgb);
  }
  CHECK_FALSE(writeReliefImagePng(dir.file("none/p.png"), image, &error));
  // On Linux this device opens normally but fails writes for lack of space, so the error arises
  // while writing rather than on opening.
  CHECK_FALSE(writeReliefImagePng("/dev/full", image, &error));
  CHECK_FALSE(writeReliefImagePng(dir.file("e.png"), ReliefImage(), &error));
}

namespace {

// A PNG of 16-bit grey samples (colour type 0), written byte by byte: the
// image data is one stored (uncompressed) deflate block.
std::string greyPng16(uint32_t w, uint32_t h, const std::vector<uint16_t>& samples) {
  const auto crc32 = [](const std::string& bytes) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
      c ^= b;
      // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
      // applying the polynomial without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    // The length counts the data alone, while the checksum covers type and data.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t v = samples[y * w + x];
      raw += static_cast<char>(v >> 8);
      raw += static_cast<char>(v & 0xff);
    }
  }
  // The Adler-32 checksum that ends a zlib stream, taken over the uncompressed bytes, filter bytes
  // included.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block has a 16-bit length, so h * (1 + 2 * w) must not exceed 65535. The 4 x 1
  // picture below needs 9 bytes, written low byte first as 09 00 and then complemented as f6 ff.
  const auto n = static_cast<uint16_t>(raw.size());
  std::string z = "\x78\x01";
  z += '\x01';  // final stored block
  z += static_cast<char>(n & 0xff);
  z += static_cast<char>(n >> 8);
  z += static_cast<char>(~n & 0xff);
  z += static_cast<char>((~n >> 8) & 0xff);
  z += raw + be32((b << 16) | a);
  std::string ihdr = be32(w) + be32(h);
  ihdr += std::string("\x10\x00\x00\x00\x00", 5);  // depth 16, grey, deflate, no filter, no interlace
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
         chunk("IEND", "");
}

}  // namespace

TEST_CASE("a 16-bit grey picture gives heights at its own depth") {
  TempDir dir;
  // Four levels that an 8-bit reading folds into two: 0 and 100 both become 0,
  // 65280 and 65535 both 255.
  std::ofstream(dir.file("deep.png"), std::ios::binary)
      << greyPng16(4, 1, {0, 100, 65280, 65535});
  // Hides the helper function picture() for the rest of this test.
  ReliefImage picture;
  std::wstring error;
  REQUIRE(readReliefImage(dir.file("deep.png"), picture, &error));
  REQUIRE(picture.width == 4);
  REQUIRE(picture.IsOk());
  // The bytes are the 8-bit view of the same picture.
  CHECK(picture.rgb == std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255});

  tvReliefModel r;
  // With black at 0 and the brightest sample at 65535, a depth of 65535 makes each height equal
  // its sample.
  REQUIRE(r.LoadImage(picture, 1, 65535, false, nullptr));
  const std::vector<float> z = heights(r);
  REQUIRE(z.size() == 4);
  CHECK(z[0] == 0);
  CHECK(z[1] == doctest::Approx(100).epsilon(1e-5));
  // The tolerance is relative, about 0.65 here, far less than the 255 that separates this sample
  // from the next.
  CHECK(z[2] == doctest::Approx(65280).epsilon(1e-5));
  CHECK(z[3] == doctest::Approx(65535));
}

TEST_CASE("an 8-bit picture read from a file gives exactly the heights of its bytes") {
  TempDir dir;
  // Black and white at the ends make the stretch cover 0 to 255, so the middle pixel's height
  // follows from its mean alone.
  const ReliefImage image = picture(3, 1, {{0, 0, 0}, {30, 60, 91}, {255, 255, 255}});
  REQUIRE(writeReliefImagePng(dir.file("p.png"), image));
  ReliefImage back;
  REQUIRE(readReliefImage(dir.file("p.png"), back));
  // No separate brightness is kept for 8-bit files, so both models below work from the same bytes
  // and their heights can be compared exactly.
  CHECK(back.levels.empty());
  tvReliefModel fromFile, fromBytes;
  REQUIRE(fromFile.LoadImage(back, 1, 7, true, nullptr));
  REQUIRE(fromBytes.LoadImage(image, 1, 7, true, nullptr));
  CHECK(heights(fromFile) == heights(fromBytes));
  // Brightness (30 + 60 + 91) / 3 of 255, inverted, on a depth of 7.
  CHECK(heights(fromFile)[1] == doctest::Approx(7 * (1 - 181.0 / 3 / 255)));
}
