// Picture files read as reliefs: binary PGM and PPM at both depths, and files
// whose data is shorter than their header declares, in every format the
// reader knows.
#include <doctest/doctest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"

using relief_test::TempDir;

namespace {

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// A PNM file: header and then the samples, each of one byte or (maxval above
// 255) two bytes, most significant first.
std::string pnm(char kind, int w, int h, int maxval, const std::vector<uint32_t>& samples) {
  std::string s = std::string("P") + kind + "\n" + std::to_string(w) + " " + std::to_string(h) +
                  "\n" + std::to_string(maxval) + "\n";
  for (uint32_t v : samples) s += maxval > 255 ? be16(v) : std::string(1, static_cast<char>(v));
  return s;
}

std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

// An 8-bit grey PNG whose image data is `raw` compressed by zlib at level 9.
std::string greyPng(uint32_t w, uint32_t h, const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  REQUIRE(compress2(reinterpret_cast<Bytef*>(&z[0]), &size,
                    reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                    9) == Z_OK);
  z.resize(size);
  const std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", z) +
         pngChunk("IEND", "");
}

void appendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A w x h picture of one grey in the formats the encoder writes.
enum class Written { Bmp, Tga, Hdr, Jpeg };
std::string written(Written kind, int w, int h, uint8_t grey) {
  std::string out;
  const std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, grey);
  switch (kind) {
    case Written::Bmp:
      REQUIRE(stbi_write_bmp_to_func(appendTo, &out, w, h, 3, rgb.data()));
      break;
    case Written::Tga:  // in runs
      REQUIRE(stbi_write_tga_to_func(appendTo, &out, w, h, 3, rgb.data()));
      break;
    case Written::Hdr: {
      const std::vector<float> level(rgb.size(), grey / 255.0f);
      REQUIRE(stbi_write_hdr_to_func(appendTo, &out, w, h, 3, level.data()));
      break;
    }
    case Written::Jpeg:
      REQUIRE(stbi_write_jpg_to_func(appendTo, &out, w, h, 3, rgb.data(), 90));
      break;
  }
  return out;
}

// Only the headers of pictures of w x h pixels, in each format.
struct HeaderOnly {
  const char* name;
  std::string bytes;
};
std::vector<HeaderOnly> headersOnly(uint32_t w, uint32_t h) {
  const std::string size = std::to_string(w) + " " + std::to_string(h) + "\n";
  std::vector<HeaderOnly> files = {
      {"P6, 8 bits", "P6\n" + size + "255\n"},
      {"P5, 8 bits", "P5\n" + size + "255\n"},
      {"P6, 16 bits", "P6\n" + size + "65535\n"},
      {"P5, 16 bits", "P5\n" + size + "65535\n"},
      {"P5, 16 bits, one sample", "P5\n" + size + "65535\n" + std::string("\x12\x34", 2)},
      {"P6, maxval 1000", "P6\n" + size + "1000\n"},
  };
  // BMP: 24 bits, uncompressed.
  files.push_back({"BMP", "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) +
                              le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) +
                              le32(0) + le32(0)});
  // TGA: true colour raw (2) and in runs (10).
  for (char type : {'\x02', '\x0a'})
    files.push_back({type == 2 ? "TGA" : "TGA in runs",
                     std::string("\x00\x00", 2) + type + std::string(9, '\0') + le16(w) + le16(h) +
                         std::string("\x18\x00", 2)});
  // PSD: RGB, 8 bits, raw and in runs.
  for (int runs : {0, 1})
    files.push_back({runs ? "PSD in runs" : "PSD",
                     "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(h) + be32(w) +
                         be16(8) + be16(3) + be32(0) + be32(0) + be32(0) + be16(runs)});
  // GIF: a screen and no image.
  files.push_back({"GIF", "GIF89a" + le16(w) + le16(h) + std::string("\x00\x00\x00;", 4)});
  // GIF: an image of the whole screen with a single code of data.
  files.push_back({"GIF, short image",
                   "GIF89a" + le16(w) + le16(h) + std::string("\x80\x00\x00", 3) +
                       std::string("\x00\x00\x00\xff\xff\xff", 6) + "," + le32(0) + le16(w) +
                       le16(h) + std::string("\x00\x02\x01\x44\x00;", 6)});
  // Radiance HDR.
  files.push_back({"HDR", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                              std::to_string(w) + "\n"});
  // Softimage PIC: one packet of RGB in runs and a first count.
  {
    std::string pic = be32(0x5380F634) + std::string(84, '\0') + "PICT" + be16(w) + be16(h) +
                      std::string(8, '\0') + std::string("\x00\x08\x02\xe0\x7f", 5);
    files.push_back({"PIC", pic});
  }
  // JPEG: the start and the frame header, no scan.
  files.push_back({"JPEG", std::string("\xff\xd8\xff\xc0", 4) + be16(17) + "\x08" + be16(h) +
                               be16(w) + std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10)});
  // PNG: a few bytes of image data.
  files.push_back({"PNG", greyPng(w, h, std::string(1000, '\0'))});
  return files;
}

}  // namespace

TEST_CASE("16-bit PGM and PPM pictures give the samples they hold") {
  TempDir dir;
  std::wstring error;
  const double level = 0x1234 / 65535.0 * 255;
  for (char kind : {'5', '6'}) {
    CAPTURE(kind);
    const int w = 300, h = 200, channels = kind == '6' ? 3 : 1;
    std::ofstream(dir.file("u.png"), std::ios::binary)
        << pnm(kind, w, h, 65535, std::vector<uint32_t>(static_cast<size_t>(w * h * channels), 0x1234));
    ReliefImage image;
    REQUIRE(readReliefImage(dir.file("u.png"), image, &error));
    REQUIRE(image.IsOk());
    CHECK(image.width == w);
    CHECK(image.height == h);
    CHECK(image.rgb == std::vector<uint8_t>(static_cast<size_t>(w * h * 3), 0x12));
    REQUIRE(image.levels.size() == static_cast<size_t>(w * h));
    for (float v : image.levels) REQUIRE(v == doctest::Approx(level).epsilon(1e-6));
  }

  // Channels in order, each most significant byte first; samples are
  // fractions of the largest value, and one above it counts as it.
  std::ofstream(dir.file("c.ppm"), std::ios::binary)
      << pnm('6', 2, 1, 1000, {0, 500, 1000, 1000, 250, 4000});
  ReliefImage image;
  REQUIRE(readReliefImage(dir.file("c.ppm"), image, &error));
  CHECK(image.rgb == std::vector<uint8_t>{0, 128, 255, 255, 64, 255});
  REQUIRE(image.levels.size() == 2);
  CHECK(image.levels[0] == doctest::Approx(127.5));
  CHECK(image.levels[1] == doctest::Approx(2250.0 / 3 / 1000 * 255));
}

TEST_CASE("8-bit PGM and PPM pictures give their bytes, scaled to their largest value") {
  TempDir dir;
  std::wstring error;
  ReliefImage image;
  std::ofstream(dir.file("g.pgm"), std::ios::binary)
      << "P5 # a comment\n3 # another\n1\n255\n" << std::string("\x00\x7f\xff", 3);
  REQUIRE(readReliefImage(dir.file("g.pgm"), image, &error));
  CHECK(image.rgb == std::vector<uint8_t>{0, 0, 0, 127, 127, 127, 255, 255, 255});
  CHECK(image.levels.empty());
  std::ofstream(dir.file("c.ppm"), std::ios::binary) << pnm('6', 1, 2, 15, {0, 5, 15, 15, 16, 1});
  REQUIRE(readReliefImage(dir.file("c.ppm"), image, &error));
  CHECK(image.rgb == std::vector<uint8_t>{0, 85, 255, 255, 255, 17});
}

TEST_CASE("PNM files that are not sound pictures are refused with a reason") {
  TempDir dir;
  const std::vector<std::pair<const char*, std::string>> files = {
      {"the fuzzed header", "P55\n5\r552\n"},
      {"no maxval", "P5\n4 4\n"},
      {"zero maxval", "P5\n1 1\n0\n" + std::string(1, '\0')},
      {"maxval too large", "P5\n1 1\n65536\n" + std::string(2, '\0')},
      {"zero width", "P5\n0 1\n255\n"},
      {"no space after maxval", "P5\n1 1\n255" + std::string(1, '\0')},
      {"too many pixels", "P5\n100000000 100000000\n255\n"},
  };
  for (const auto& [what, bytes] : files) {
    const std::string name = what;
    CAPTURE(name);
    std::ofstream(dir.file("p.png"), std::ios::binary) << bytes;
    ReliefImage image(2, 2);
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("p.png"), image, &error));
    CHECK(error.find(L"p.png") != std::wstring::npos);
    CHECK(image.width == 2);
  }
}

TEST_CASE("a picture whose file holds less data than its header declares is refused") {
  TempDir dir;
  for (const HeaderOnly& file : headersOnly(2048, 1536)) {
    const std::string name = file.name;
    CAPTURE(name);
    std::ofstream(dir.file("h.png"), std::ios::binary) << file.bytes;
    ReliefImage image;
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("h.png"), image, &error));
    CHECK(error.find(L"less data than its header declares") != std::wstring::npos);
    CHECK(image.rgb.empty());
  }
}

TEST_CASE("complete pictures at the densest codings still read") {
  TempDir dir;
  std::wstring error;
  ReliefImage image;
  const auto readsAs = [&](const std::string& bytes, int w, int h) {
    std::ofstream(dir.file("c.png"), std::ios::binary) << bytes;
    REQUIRE(readReliefImage(dir.file("c.png"), image, &error));
    CHECK(image.width == w);
    CHECK(image.height == h);
  };
  // Zeros compress about a thousandfold, close to deflate's limit.
  readsAs(greyPng(2048, 1536, std::string(static_cast<size_t>(2049) * 1536, '\0')), 2048, 1536);
  for (Written kind : {Written::Bmp, Written::Tga, Written::Hdr, Written::Jpeg}) {
    CAPTURE(static_cast<int>(kind));
    readsAs(written(kind, 1024, 768, 200), 1024, 768);
    readsAs(written(kind, 5, 3, 200), 5, 3);
  }
  // The smallest GIF: one pixel in one code.
  readsAs("GIF89a" + le16(1) + le16(1) + std::string("\x80\x00\x00", 3) +
              std::string("\x00\x00\x00\xff\xff\xff", 6) + "," + le32(0) + le16(1) + le16(1) +
              std::string("\x00\x02\x02\x44\x01\x00;", 7),
          1, 1);
  readsAs(pnm('5', 3, 2, 65535, std::vector<uint32_t>(6, 7)), 3, 2);
  // Data beyond the samples is left alone.
  readsAs(pnm('6', 1, 1, 255, {1, 2, 3, 4, 5}), 1, 1);
}
