// JPEG pictures read as other readers read them: subsampled colour (4:2:2 and
// 4:2:0) at odd and even widths, progressive, RGB-coded and grey pictures
// against the pixels an independent reader gives (tests/data/pictures), and a
// CMYK picture, which the JPEG library leaves to stb_image, as before.
#include <doctest/doctest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After <cstdio>: the JPEG library's header needs FILE.
#include <jpeglib.h>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

std::string picturePath(const std::string& name) {
  return std::string(TV_TEST_DATA_DIR) + "/pictures/" + name;
}

// A w x h CMYK JPEG of one colour, written with the JPEG library.
std::vector<uint8_t> cmykJpeg(int w, int h, const uint8_t cmyk[4]) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = cmyk[c];
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

TEST_CASE("JPEG pictures give the pixels an independent reader gives, at every edge") {
  const char* names[] = {
      "jpg422_1x9",  "jpg422_2x9",  "jpg422_3x9",  "jpg422_29x9", "jpg422_30x9",
      "jpg420_1x9",  "jpg420_2x9",  "jpg420_3x9",  "jpg420_29x9", "jpg420_30x9",
      "jpg422_w29",  "jpg422prog_29x9", "jpgrgb_29x9", "jpggrey_29x9",
  };
  for (const std::string name : names) {
    CAPTURE(name);
    ReliefImage image, expected;
    std::wstring error;
    REQUIRE_MESSAGE(readReliefImage(picturePath(name + ".jpg"), image, &error), toUtf8(error));
    REQUIRE_MESSAGE(readReliefImage(picturePath(name + ".expected.pnm"), expected, &error), toUtf8(error));
    REQUIRE(image.IsOk());
    CHECK(image.levels.empty());
    REQUIRE(image.width == expected.width);
    REQUIRE(image.height == expected.height);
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

TEST_CASE("a CMYK JPEG reads as stb_image reads it") {
  relief_test::TempDir dir;
  const uint8_t cmyk[4] = {40, 200, 90, 30};
  const std::vector<uint8_t> bytes = cmykJpeg(13, 5, cmyk);
  std::ofstream(dir.file("cmyk.jpg"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 3);
  REQUIRE(pixels != nullptr);
  const std::vector<uint8_t> direct(pixels, pixels + static_cast<size_t>(w) * h * 3);
  stbi_image_free(pixels);

  ReliefImage image;
  std::wstring error;
  REQUIRE_MESSAGE(readReliefImage(dir.file("cmyk.jpg"), image, &error), toUtf8(error));
  CHECK(image.width == 13);
  CHECK(image.height == 5);
  CHECK(image.rgb == direct);
}
