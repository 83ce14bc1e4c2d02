// Picture kinds the reader checks or decodes itself before the general
// decoder sees them: OS/2 bitmaps with their 3-byte colour table, Windows
// bitmaps coded in runs, and Radiance HDR files whose scan lines are coded in
// runs.
#include <doctest/doctest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"

using namespace picture_fixture;
using relief_test::TempDir;

namespace {

// A table of n greys, entry i being (i, i, i).
std::vector<uint8_t> greys(int n) {
  std::vector<uint8_t> table;
  for (int i = 0; i < n; ++i) table.insert(table.end(), 3, static_cast<uint8_t>(i));
  return table;
}

// Sixteen colours, no two alike.
std::vector<uint8_t> sixteen() {
  std::vector<uint8_t> table;
  for (int i = 0; i < 16; ++i)
    table.insert(table.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 7 + 1)});
  return table;
}

// The RGB bytes of `pixels` looked up in `table` (red, green, blue triples).
std::vector<uint8_t> lookedUp(const std::vector<uint8_t>& table, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rgb;
  for (uint32_t p : pixels) rgb.insert(rgb.end(), table.begin() + p * 3, table.begin() + p * 3 + 3);
  return rgb;
}

// Writes `bytes` under a name of another kind (the kind is told by content)
// and reads it.
struct Reader {
  TempDir dir;
  std::string path = dir.file("picture.png");
  ReliefImage image;
  std::wstring error;
  bool read(const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    image = ReliefImage(2, 2);
    error.clear();
    return readReliefImage(path, image, &error);
  }
  // Reads `bytes` and checks the picture: w x h pixels (h < 0: the same
  // height) of `pixels` looked up in `table`.
  void readsAs(const std::string& bytes, int w, int h, const std::vector<uint8_t>& table,
               const std::vector<uint32_t>& pixels) {
    REQUIRE(read(bytes));
    CHECK(image.width == w);
    CHECK(image.height == std::abs(h));
    CHECK(image.rgb == lookedUp(table, pixels));
  }
  bool refusedWith(const std::wstring& reason) const {
    return error.find(L"picture.png") != std::wstring::npos && error.find(reason) != std::wstring::npos &&
           image.width == 2;
  }
};

}  // namespace

TEST_CASE("OS/2 bitmaps read every entry of their colour table") {
  const std::vector<uint8_t> twoColours = {10, 20, 30, 250, 240, 230};
  struct Case {
    const char* name;
    int bits, w, h;
    std::vector<uint8_t> table;
    std::vector<uint32_t> pixels;
  };
  const Case cases[] = {
      {"8 bits, grey", 8, 4, 1, greys(256), {0, 100, 252, 255}},
      // Rows of 5 bytes padded to 8; the top row in the file's second row.
      {"8 bits, two rows", 8, 5, 2, greys(256), {255, 254, 253, 252, 1, 0, 2, 128, 251, 250}},
      {"4 bits", 4, 5, 2, sixteen(), {0, 12, 13, 14, 15, 15, 1, 2, 3, 4}},
      {"1 bit", 1, 9, 2, twoColours, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1}},
  };
  Reader reader;
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    reader.readsAs(os2Bmp(c.bits, c.w, c.h, c.table, c.pixels), c.w, c.h, c.table, c.pixels);
  }

  SUBCASE("24 bits, blue first in the file") {
    REQUIRE(reader.read(os2Bmp(24, 3, 2, {}, {0x102030, 0xff0000, 0x00ff00, 0x0000ff, 0xfefdfc, 0x000001})));
    CHECK(reader.image.rgb ==
          std::vector<uint8_t>{16, 32, 48, 255, 0, 0, 0, 255, 0, 0, 0, 255, 254, 253, 252, 0, 0, 1});
  }
  SUBCASE("a table shorter than the pixel values: the entries it has, black beyond") {
    REQUIRE(reader.read(os2Bmp(8, 5, 1, {10, 20, 30, 40, 50, 60}, {0, 1, 2, 200, 1})));
    CHECK(reader.image.rgb == std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0, 40, 50, 60});
  }
  SUBCASE("room for more entries than the pixels can use: the pixels start at their offset") {
    // 1 bit a pixel with room for four entries before the pixels; the last
    // two are not colours.
    std::string file = os2Bmp(1, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 0, 1});
    CHECK(file.size() == 26 + 12 + 4);
    REQUIRE(reader.read(file));
    CHECK(reader.image.rgb == std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 4, 5, 6});
  }
}

TEST_CASE("OS/2 bitmaps that are not sound pictures are refused with a reason") {
  const std::string grey = os2Bmp(8, 5, 2, greys(256), std::vector<uint32_t>(10, 7));
  std::string noTable = os2Bmp(8, 2, 1, {}, {0, 0});
  std::string sixteenBits = os2Bmp(24, 2, 1, {}, {0, 0});
  sixteenBits[24] = 16;
  std::string noPixels = grey;
  noPixels[18] = noPixels[19] = 0;
  std::string insideHeader = grey;
  insideHeader.replace(10, 4, le32(20));
  const struct {
    const char* name;
    std::string bytes;
    std::wstring reason;
  } files[] = {
      {"the last row cut by a byte", grey.substr(0, grey.size() - 4), L"less data than its header declares"},
      {"no pixels at all", grey.substr(0, 26 + 768), L"less data than its header declares"},
      {"the header cut short", grey.substr(0, 24), L"its header is incomplete"},
      {"no colour table", noTable, L"no colour table"},
      {"16 bits a pixel", sixteenBits, L"16 bits a pixel"},
      {"no width", noPixels, L"it has no pixels"},
      {"pixels inside the header", insideHeader, L"its header is damaged"},
  };
  Reader reader;
  for (const auto& f : files) {
    const std::string name = f.name;
    CAPTURE(name);
    CHECK_FALSE(reader.read(f.bytes));
    CHECK(reader.refusedWith(f.reason));
  }
}

TEST_CASE("a Windows bitmap with a colour table reads as before") {
  // 40-byte header, 8 bits a pixel, a full grey table of 4-byte entries.
  std::string table;
  for (int i = 0; i < 256; ++i) table += {static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
  const std::string pixels("\x00\x64\xfc\xff", 4);
  const uint32_t offset = 14 + 40 + 1024;
  const std::string file = "BM" + le32(offset + 4) + le32(0) + le32(offset) + le32(40) + le32(4) + le32(1) +
                           le16(1) + le16(8) + le32(0) + le32(4) + le32(0) + le32(0) + le32(256) + le32(0) +
                           table + pixels;
  Reader reader;
  REQUIRE(reader.read(file));
  CHECK(reader.image.rgb == lookedUp(greys(256), {0, 100, 252, 255}));
}

namespace {

// Thirteen colours, no two alike, the first not black.
std::vector<uint8_t> thirteen() {
  std::vector<uint8_t> table;
  for (int i = 0; i < 13; ++i)
    table.insert(table.end(), {static_cast<uint8_t>(i * 19), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 3)});
  return table;
}

// 6 x 4 pixels at 8 bits, rows from the bottom: a run of three and three
// pixels as they stand (padded to an even count of bytes), then the end of
// the row; a run of two and the end of the row (the rest passed over); a move
// one row up and three pixels right; a run of three to the last pixel; the
// end of the picture.
const std::string kCodes8("\x03\x07\x00\x03\x0a\x0b\x0c\x00\x00\x00"
                          "\x02\x05\x00\x00"
                          "\x00\x02\x03\x01"
                          "\x03\x09\x00\x01",
                          22);

}  // namespace

TEST_CASE("Windows bitmaps coded in runs give their pixels") {
  const struct {
    const char* name;
    int bits, w, h;
    std::vector<uint8_t> table;
    std::string codes;
    std::vector<uint32_t> pixels;  // from the top row down
  } cases[] = {
      {"8 bits", 8, 6, 4, thirteen(), kCodes8,
       {0, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 7, 7, 7, 10, 11, 12}},
      {"8 bits, rows from the top down", 8, 6, -4, thirteen(), kCodes8,
       {7, 7, 7, 10, 11, 12, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9}},
      // Five pixels as they stand in three bytes and a pad byte; a run of
      // two alternating values; on the next row a run of four and the end of
      // the row.
      {"4 bits", 4, 7, 2, sixteen(), std::string("\x00\x05\x12\x34\x50\x00\x02\x6e\x00\x00\x04\xa5\x00\x00\x00\x01", 16),
       {10, 5, 10, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 14}},
      // A run that passes the end of its row stops there.
      {"a run past the row's end", 8, 3, 2, thirteen(), std::string("\x05\x04\x00\x00\x02\x08\x01\x06", 8),
       {8, 8, 6, 4, 4, 4}},
  };
  Reader reader;
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    reader.readsAs(bmpInRuns(c.bits, c.w, c.h, c.table, c.codes), c.w, c.h, c.table, c.pixels);
  }
  SUBCASE("a value beyond the table is black") {
    REQUIRE(reader.read(bmpInRuns(8, 3, 1, {10, 20, 30, 40, 50, 60}, std::string("\x01\x01\x02\xc8", 4))));
    CHECK(reader.image.rgb == std::vector<uint8_t>{40, 50, 60, 0, 0, 0, 0, 0, 0});
  }
}

TEST_CASE("Windows bitmaps coded in runs that are not sound pictures are refused with a reason") {
  Reader reader;
  // Every cut before the last run's end.
  const std::string whole = bmpInRuns(8, 6, 4, thirteen(), kCodes8);
  const size_t offset = whole.size() - kCodes8.size();
  for (size_t size = offset; size < whole.size() - 2; ++size) {
    CAPTURE(size);
    REQUIRE_FALSE(reader.read(whole.substr(0, size)));
    CHECK(reader.refusedWith(L"less data than its header declares"));
  }
  std::string fourBits = whole;
  fourBits[28] = 4;
  std::string noWidth = whole;
  noWidth.replace(18, 4, le32(0));
  std::string pixelsPastEnd = whole;
  pixelsPastEnd.replace(10, 4, le32(static_cast<uint32_t>(whole.size() + 1)));
  const struct {
    const char* name;
    std::string bytes;
    std::wstring reason;
  } files[] = {
      {"the end of the picture before its last pixel", bmpInRuns(8, 6, 4, thirteen(), std::string("\x03\x07\x00\x01", 4)),
       L"ends before its last pixel"},
      {"a move cut short", bmpInRuns(8, 6, 4, thirteen(), std::string("\x00\x02\x03", 3)), L"less data than its header declares"},
      {"a large picture from a few codes", bmpInRuns(8, 16384, 16384, thirteen(), std::string("\x00\x02\xff\xff\x00\x01", 6)),
       L"less data than its header declares"},
      {"4 bits a pixel in runs of 8", fourBits, L"4 bits a pixel"},
      {"no width", noWidth, L"it has no pixels"},
      {"pixels past the end of the file", pixelsPastEnd, L"its header is damaged"},
      {"the header cut short", whole.substr(0, 40), L"its header is incomplete"},
  };
  for (const auto& f : files) {
    const std::string name = f.name;
    CAPTURE(name);
    CHECK_FALSE(reader.read(f.bytes));
    CHECK(reader.refusedWith(f.reason));
  }
}

TEST_CASE("an HDR file in runs whose data stops short or runs past a line is refused") {
  // Three scan lines of 9 pixels: single bytes, runs, and both.
  std::vector<uint8_t> varied;
  for (int i = 0; i < 36; ++i) varied.push_back(static_cast<uint8_t>(100 + i));
  const uint8_t grey[4] = {128, 128, 128, 128};
  std::string mixed = hdrMark(9);
  for (int c = 0; c < 4; ++c) mixed += std::string("\x85\x50\x04\x01\x02\x03\x04", 7);
  const std::string whole = hdrHeader(9, 3) + hdrLiteralLine(varied) + hdrRunLine(9, grey) + mixed;

  Reader reader;
  REQUIRE(reader.read(whole));
  CHECK(reader.image.width == 9);
  CHECK(reader.image.height == 3);
  // Every cut after the size line: the decoder would read zeros past the end,
  // and a zero never ends a line.
  const size_t header = hdrHeader(9, 3).size();
  for (size_t size = header; size < whole.size(); ++size) {
    CAPTURE(size);
    REQUIRE_FALSE(reader.read(whole.substr(0, size)));
    CHECK(reader.refusedWith(L"less data than its header declares"));
  }

  // An 8 x 1 file of 51 bytes cut right after its scan line's start mark.
  const std::string cut = "#?RADIANCE\n#\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" + hdrMark(8);
  CHECK(cut.size() == 51);
  CHECK_FALSE(reader.read(cut));
  CHECK(reader.refusedWith(L"less data than its header declares"));

  std::string pastLine = hdrHeader(8, 1) + hdrMark(8);
  for (int c = 0; c < 4; ++c) pastLine += std::string("\x89\x40", 2);
  CHECK_FALSE(reader.read(pastLine));
  CHECK(reader.refusedWith(L"run-length data is damaged"));
  std::string otherWidth = hdrHeader(8, 1) + hdrRunLine(9, grey);
  CHECK_FALSE(reader.read(otherWidth));
  CHECK(reader.refusedWith(L"run-length data is damaged"));

  // Flat pixels of four bytes: too narrow for runs, or after a first line in
  // runs (the decoder then reads the whole picture flat).
  const std::string narrow = hdrHeader(4, 2) + std::string(32, '\x80');
  REQUIRE(reader.read(narrow));
  CHECK_FALSE(reader.read(narrow.substr(0, narrow.size() - 1)));
  CHECK(reader.refusedWith(L"less data than its header declares"));
  const std::string thenFlat = hdrHeader(8, 2) + hdrRunLine(8, grey) + std::string(64, '\x80');
  REQUIRE(reader.read(thenFlat));
  CHECK_FALSE(reader.read(thenFlat.substr(0, thenFlat.size() - 1)));
  CHECK(reader.refusedWith(L"less data than its header declares"));
}

TEST_CASE("a zero count in an HDR scan line is passed over") {
  // As the format's own reader and the decoder do: it takes a byte and adds
  // no pixel.
  const uint8_t grey[4] = {128, 128, 128, 128};
  const std::string line = hdrRunLine(8, grey);
  std::string withZeros = hdrMark(8);
  for (int c = 0; c < 4; ++c) withZeros += std::string("\x00\x88\x80", 3);
  Reader reader;
  REQUIRE(reader.read(hdrHeader(8, 1) + line));
  const std::vector<uint8_t> plain = reader.image.rgb;
  CHECK(plain == std::vector<uint8_t>(24, plain[0]));
  REQUIRE(reader.read(hdrHeader(8, 1) + withZeros));
  CHECK(reader.image.rgb == plain);
}

TEST_CASE("Windows bitmaps stored from the top down read as those stored from the bottom up") {
  // 5 x 3 pixels at every depth a Windows bitmap holds without runs; the rows
  // padded to four bytes. The pixels are read from the top row down whichever
  // way the file stores them.
  const int w = 5, h = 3;
  std::vector<uint32_t> indices;
  for (int i = 0; i < w * h; ++i) indices.push_back(static_cast<uint32_t>(i * 7 + 3));
  struct Case {
    int bits;
    std::vector<uint8_t> table;
  } cases[] = {{1, {10, 20, 30, 250, 240, 230}}, {4, sixteen()}, {8, thirteen()}, {24, {}}, {32, {}}};
  for (const Case& c : cases) {
    CAPTURE(c.bits);
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> expected;
    for (const uint32_t i : indices) {
      if (c.bits <= 8) {
        const uint32_t index = i % static_cast<uint32_t>(c.table.size() / 3);
        pixels.push_back(index);
        expected.insert(expected.end(), c.table.begin() + index * 3, c.table.begin() + index * 3 + 3);
      } else {
        const uint32_t colour = i * 0x10203u + 0x405060u;
        pixels.push_back(colour);
        expected.insert(expected.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                         static_cast<uint8_t>(colour)});
      }
    }
    for (const bool topDown : {false, true}) {
      CAPTURE(topDown);
      Reader reader;
      REQUIRE(reader.read(windowsBmp(c.bits, w, h, topDown, c.table, pixels)));
      CHECK(reader.image.width == w);
      CHECK(reader.image.height == h);
      CHECK(reader.image.rgb == expected);
    }
  }
  // The issue's own: a 2 x 2 picture of 24 bits with height -2.
  Reader reader;
  REQUIRE(reader.read(windowsBmp(24, 2, 2, true, {}, {0xff0000, 0x00ff00, 0x0000ff, 0xffffff})));
  CHECK(reader.image.rgb == std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
}

TEST_CASE("binary PBM pictures (P4) give their pixels, 1 being black") {
  Reader reader;
  // "P4\n2 2\n" and the bytes 0x80 0x40: black white / white black.
  REQUIRE(reader.read("P4\n2 2\n" + std::string("\x80\x40", 2)));
  CHECK(reader.image.width == 2);
  CHECK(reader.image.height == 2);
  CHECK(reader.image.rgb == std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0});
  // Ten pixels a row take two bytes, the rest of the second unused; a comment
  // in the header.
  REQUIRE(reader.read("P4 # packed\n10 2\n" + std::string("\xa5\xc0\x01\x7f", 4)));
  const char* rows = "1010010111"
                     "0000000101";
  std::vector<uint8_t> expected;
  for (int i = 0; i < 20; ++i) expected.insert(expected.end(), 3, rows[i] == '1' ? 0 : 255);
  CHECK(reader.image.rgb == expected);
  // Cut short by a byte.
  CHECK_FALSE(reader.read("P4\n10 2\n" + std::string("\xa5\xc0\x01", 3)));
  CHECK(reader.refusedWith(L"less data than its header declares"));
}
