// Picture files read as reliefs: PBM, PGM and PPM, binary and as text, at
// both depths, and files whose data is shorter than their header declares, in
// every format the reader knows.
#include <doctest/doctest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PeakMemory.h"
#include "PictureFixtures.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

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
      {"P3", "P3\n" + size + "255\n"},
      {"P2, one sample", "P2\n" + size + "255\n7\n"},
      {"P1, one row", "P1\n" + size + std::string(w, '1')},
      {"P4, one row", "P4\n" + size + std::string((w + 7) / 8, '\x55')},
  };
  // BMP: 24 bits, uncompressed.
  files.push_back({"BMP", "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) +
                              le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) +
                              le32(0) + le32(0)});
  // BMP in runs of 8 bits: a grey table, one run, the end of the picture.
  {
    std::string table;
    for (int i = 0; i < 256; ++i) table += {static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
    files.push_back({"BMP in runs", "BM" + le32(54 + 1024 + 4) + le32(0) + le32(54 + 1024) + le32(40) + le32(w) +
                                        le32(h) + le16(1) + le16(8) + le32(1) + le32(4) + le32(0) + le32(0) +
                                        le32(0) + le32(0) + table + std::string("\xff\x07\x00\x01", 4)});
  }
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
  // Runs of 255 pixels, 8 bits each, and the end of each row.
  std::string runs;
  for (int y = 0; y < 768; ++y) runs += std::string("\xff\x01\xff\x01\xff\x01\xff\x01\x04\x01\x00\x00", 12);
  readsAs(picture_fixture::bmpInRuns(8, 1024, 768, {0, 0, 0, 255, 255, 255}, runs + std::string("\x00\x01", 2)), 1024, 768);
  readsAs(pnm('5', 3, 2, 65535, std::vector<uint32_t>(6, 7)), 3, 2);
  // Data beyond the samples is left alone.
  readsAs(pnm('6', 1, 1, 255, {1, 2, 3, 4, 5}), 1, 1);
}

TEST_CASE("a progressive JPEG is read within the JPEG library's memory budget") {
  // Progressive JPEGs holding one scan, a bit a block: the library would hold
  // every block of every component (128 bytes each) until the last scan.
  // The team's shared jpeg_prog_16384_yonly.jpg (512 KB) would take 1.5 GB
  // so, beside its 768 MB picture.
  const struct {
    int side;
    const char* need;     // MB, empty when within the budget
    const char* allowed;  // MB: 512, or the picture's own size when larger
  } cases[] = {{16384, "1536", "768"}, {10240, "600", "512"}, {4096, "", ""}};
  TempDir dir;
  for (const auto& c : cases) {
    CAPTURE(c.side);
    std::ofstream(dir.file("p.jpg"), std::ios::binary) << picture_fixture::dcOnlyJpeg(c.side, c.side, 3);
    ReliefImage image;
    std::wstring error;
    bool read = false;
    const long kib = peakKib([&] { read = readReliefImage(dir.file("p.jpg"), image, &error); });
    CAPTURE(kib);
    if (*c.need) {
      CHECK_FALSE(read);
      const std::string side = std::to_string(c.side);
      CHECK(toUtf8(error) == "The picture could not be read: \"" + dir.file("p.jpg") + "\" (it is " + side + " x " +
                                 side + " pixels, and decoding it needs " + c.need + " MB of memory, more than the " +
                                 c.allowed + " MB allowed)");
      CHECK(kib < 16 * 1024);
      CHECK(image.rgb.empty());
      continue;
    }
    // The coefficients (96 MiB) and the picture (48 MiB), little more.
    REQUIRE(read);
    CHECK(image.width == c.side);
    CHECK(std::all_of(image.rgb.begin(), image.rgb.end(), [](uint8_t v) { return v == 128; }));
    CHECK(kib < 160 * 1024);
  }
}

TEST_CASE("a progressive JPEG of more scans than the limit is refused") {
  // Every scan passes over every block of the picture, however short.
  TempDir dir;
  for (const int acScans : {499, 500}) {
    const int scans = acScans + 1;  // and the DC scan
    CAPTURE(scans);
    std::ofstream(dir.file("s.jpg"), std::ios::binary) << picture_fixture::manyScanJpeg(64, acScans);
    ReliefImage image;
    std::wstring error;
    const bool read = readReliefImage(dir.file("s.jpg"), image, &error);
    if (scans <= 500) {
      CHECK_MESSAGE(read, toUtf8(error));
      CHECK(image.width == 64);
    } else {
      CHECK_FALSE(read);
      CHECK(toUtf8(error) == "The picture could not be read: \"" + dir.file("s.jpg") + "\" (it has more than 500 scans)");
    }
  }
}

TEST_CASE("a TGA file shorter than its header is refused before a picture is made") {
  // Headers one byte short, of a 10762 x 22829 grey picture and a 16384 x
  // 16384 colour one; the decoder would read the missing byte as zero and
  // make the whole picture from nothing.
  const std::string files[] = {
      std::string("\x62\x00\x03\x00\x05\x00\x01\x5f\x72\x67\x62\x65\x0a\x2a\x2d\x59\x20", 17),
      std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x40\x18", 17),
  };
  TempDir dir;
  for (const std::string& bytes : files) {
    std::ofstream(dir.file("t.png"), std::ios::binary) << bytes;
    ReliefImage image;
    std::wstring error;
    const long kib = peakKib([&] { CHECK_FALSE(readReliefImage(dir.file("t.png"), image, &error)); });
    CAPTURE(kib);
    CHECK(kib < 1024);
    CHECK(error.find(L"less data than its header declares") != std::wstring::npos);
    CHECK(image.rgb.empty());
  }
  // Whole files, then cut short by a byte: the first header made whole for a
  // 3 x 2 grey picture after its 98-byte identification field, and a 2 x 2
  // picture of a two-entry colour table.
  std::string grey = files[0] + '\0';
  grey[12] = 3, grey[13] = 0, grey[14] = 2, grey[15] = 0, grey[16] = 8;
  const std::string mapped = std::string("\x00\x01\x01\x00\x00\x02\x00\x18", 8) + std::string(4, '\0') + le16(2) +
                             le16(2) + std::string("\x08\x00", 2);
  const struct {
    std::string bytes;
    size_t whole;
  } cut[] = {{grey + std::string(0x62, 'i') + "\x10\x20\x30\x40\x50\x60", 18 + 0x62 + 6},
             {mapped + "\x10\x20\x30\x40\x50\x60" + std::string("\x00\x01\x01\x00", 4), 18 + 6 + 4}};
  for (const auto& c : cut) {
    REQUIRE(c.bytes.size() == c.whole);
    std::ofstream(dir.file("t.png"), std::ios::binary) << c.bytes;
    ReliefImage image;
    std::wstring error;
    CHECK(readReliefImage(dir.file("t.png"), image, &error));
    std::ofstream(dir.file("t.png"), std::ios::binary) << c.bytes.substr(0, c.whole - 1);
    CHECK_FALSE(readReliefImage(dir.file("t.png"), image, &error));
    CHECK(error.find(L"less data than its header declares") != std::wstring::npos);
  }
}

TEST_CASE("PBM, PGM and PPM as text give the pixels they hold") {
  TempDir dir;
  const auto read = [&](const std::string& bytes) {
    std::ofstream(dir.file("t.png"), std::ios::binary) << bytes;
    ReliefImage image;
    std::wstring error;
    REQUIRE(readReliefImage(dir.file("t.png"), image, &error));
    return image;
  };
  const std::vector<uint8_t> bitmap = {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  const struct {
    const char* name;
    std::string bytes;
    int w, h;
    std::vector<uint8_t> rgb;
  } cases[] = {
      // 1 is black; the digits need no space between them.
      {"P1", "P1\n# a bitmap\n3 2\n0 1 0\n1 1 0\n", 3, 2, bitmap},
      {"P1 packed", "P1 3 2 010110", 3, 2, bitmap},
      // Fractions of maxval to the nearest, a half to the even: 42.5 -> 42,
      // 127.5 -> 128.
      {"P2", "P2\n4 1\n6\n0 1 3 6\n", 4, 1, {0, 0, 0, 42, 42, 42, 128, 128, 128, 255, 255, 255}},
      {"P3 with a comment among the samples", "P3\n2 1\n255\n10 20 30 # first\n 40\t50\r\n60", 2, 1,
       {10, 20, 30, 40, 50, 60}},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const ReliefImage image = read(c.bytes);
    CHECK(image.width == c.w);
    CHECK(image.height == c.h);
    CHECK(image.rgb == c.rgb);
  }
  // Text and binary read alike, the binary 8-bit scaling included.
  for (const auto& [text, binary] : {std::make_pair(std::string("P2\n4 1\n6\n0 1 3 6\n"), pnm('5', 4, 1, 6, {0, 1, 3, 6})),
                                     std::make_pair(std::string("P2 2 1 1000 500 1000"), pnm('5', 2, 1, 1000, {500, 1000})),
                                     std::make_pair(std::string("P3 1 1 65535 4660 0 65535"), pnm('6', 1, 1, 65535, {0x1234, 0, 65535}))}) {
    const std::string& pnmText = text;
    CAPTURE(pnmText);
    const ReliefImage a = read(text), b = read(binary);
    CHECK(a.rgb == b.rgb);
    CHECK(a.levels == b.levels);
  }
}

TEST_CASE("PBM, PGM and PPM as text that are not sound pictures are refused with a reason") {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::wstring reason;
  } files[] = {
      {"P2 a sample short", "P2\n2 2\n255\n1 2 3\n", L"less data than its header declares"},
      {"P2 a sample short, spaces after", "P2\n2 2\n255\n1 2 3           \n", L"less data than its header declares"},
      {"P1 a pixel short", "P1\n3 2\n01011\n", L"less data than its header declares"},
      {"P3 a size with next to no data", "P3\n16384 16384\n255\n0 0 0\n", L"less data than its header declares"},
      {"P2 a sample above maxval", "P2\n2 1\n15\n3 16\n", L"above its largest value"},
      {"P3 a word for a sample", "P3\n1 1\n255\n1 2 x\n", L"not a number"},
      {"P2 a negative sample", "P2\n2 1\n255\n1 -1\n", L"not a number"},
      {"P1 a 2", "P1\n2 1\n0 2\n", L"neither 0 nor 1"},
      {"P2 no maxval", "P2\n2 1\n", L"header is incomplete"},
      {"P1 too many pixels", "P1\n100000000 100000000\n", L"too large"},
      {"P2 zero maxval", "P2\n1 1\n0\n0\n", L"not between 1 and 65535"},
  };
  for (const auto& f : files) {
    const std::string name = f.name;
    CAPTURE(name);
    std::ofstream(dir.file("p.png"), std::ios::binary) << f.bytes;
    ReliefImage image(2, 2);
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("p.png"), image, &error));
    CHECK(error.find(L"p.png") != std::wstring::npos);
    CHECK(error.find(f.reason) != std::wstring::npos);
    CHECK(image.width == 2);
  }
}
