#pragma once
// Small picture files made byte by byte, for the picture reader's tests and
// the fuzz seeds: OS/2 bitmaps (12-byte header), Windows bitmaps plain and
// coded in runs, Radiance HDR files whose scan lines are coded in runs, and
// damaged or outsized JPEGs.

#include <cstdint>
#include <string>
#include <vector>

namespace picture_fixture {

inline std::string le16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// An OS/2 bitmap of w x h pixels at `bits` (1, 4, 8 or 24) a pixel. `table`
// is the colour table as red, green, blue triples (the file stores each blue
// first); `pixels` gives each pixel from the top row down, left to right: an
// index into the table, or for 24 bits the colour as 0xRRGGBB. The file keeps
// its rows from the bottom up, each padded to four bytes.
inline std::string os2Bmp(int bits, int w, int h, const std::vector<uint8_t>& table,
                          const std::vector<uint32_t>& pixels) {
  std::string colours;
  for (size_t i = 0; i + 2 < table.size(); i += 3)
    colours += {static_cast<char>(table[i + 2]), static_cast<char>(table[i + 1]), static_cast<char>(table[i])};
  const size_t row = (static_cast<size_t>(w) * bits + 7) / 8, stride = (row + 3) / 4 * 4;
  std::string data;
  for (int y = h - 1; y >= 0; --y) {
    std::string line(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(y) * w + x];
      if (bits == 24) {
        for (int c = 0; c < 3; ++c) line[x * 3 + c] = static_cast<char>(v >> (8 * c));
        continue;
      }
      const size_t bit = static_cast<size_t>(x) * bits;
      line[bit / 8] = static_cast<char>(line[bit / 8] | (v << (8 - bits - bit % 8)));
    }
    data += line;
  }
  const uint32_t offset = 26 + static_cast<uint32_t>(colours.size());
  return "BM" + le32(offset + static_cast<uint32_t>(data.size())) + le32(0) + le32(offset) + le32(12) +
         le16(w) + le16(h) + le16(1) + le16(bits) + colours + data;
}

// A Windows bitmap (40-byte header, no compression) of w x h pixels at `bits`
// (1, 4, 8, 24 or 32) a pixel, its rows from the bottom up, or from the top
// down when `topDown` (the height stored negative). `table` and `pixels` as
// for os2Bmp (pixels from the top row down; 0xRRGGBB for 24 and 32 bits, the
// fourth byte of a 32-bit pixel left 0); the table has 4-byte entries.
inline std::string windowsBmp(int bits, int w, int h, bool topDown, const std::vector<uint8_t>& table,
                              const std::vector<uint32_t>& pixels) {
  std::string colours;
  for (size_t i = 0; i + 2 < table.size(); i += 3)
    colours += {static_cast<char>(table[i + 2]), static_cast<char>(table[i + 1]), static_cast<char>(table[i]), '\0'};
  const size_t row = (static_cast<size_t>(w) * bits + 7) / 8, stride = (row + 3) / 4 * 4;
  std::string data;
  for (int k = 0; k < h; ++k) {
    const int y = topDown ? k : h - 1 - k;
    std::string line(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(y) * w + x];
      if (bits >= 24) {
        for (int c = 0; c < 3; ++c) line[x * (bits / 8) + c] = static_cast<char>(v >> (8 * c));
        continue;
      }
      const size_t bit = static_cast<size_t>(x) * bits;
      line[bit / 8] = static_cast<char>(line[bit / 8] | (v << (8 - bits - bit % 8)));
    }
    data += line;
  }
  const uint32_t offset = 54 + static_cast<uint32_t>(colours.size());
  return "BM" + le32(offset + static_cast<uint32_t>(data.size())) + le32(0) + le32(offset) + le32(40) + le32(w) +
         le32(static_cast<uint32_t>(topDown ? -h : h)) + le16(1) + le16(bits) + le32(0) +
         le32(static_cast<uint32_t>(data.size())) + le32(2835) + le32(2835) +
         le32(static_cast<uint32_t>(table.size() / 3)) + le32(0) + colours + data;
}

// A Windows bitmap of w x h pixels (h < 0: rows from the top down) whose
// pixels are coded in runs, 8 bits a pixel (compression 1) or 4 (compression
// 2). `table` is the colour table as red, green, blue triples (the file
// stores blue first and a fourth byte); `codes` are the run-length codes.
inline std::string bmpInRuns(int bits, int w, int h, const std::vector<uint8_t>& table, const std::string& codes) {
  std::string colours;
  for (size_t i = 0; i + 2 < table.size(); i += 3)
    colours += {static_cast<char>(table[i + 2]), static_cast<char>(table[i + 1]), static_cast<char>(table[i]), '\0'};
  const uint32_t offset = 54 + static_cast<uint32_t>(colours.size());
  return "BM" + le32(offset + static_cast<uint32_t>(codes.size())) + le32(0) + le32(offset) + le32(40) + le32(w) +
         le32(static_cast<uint32_t>(h)) + le16(1) + le16(bits) + le32(bits == 8 ? 1 : 2) +
         le32(static_cast<uint32_t>(codes.size())) + le32(2835) + le32(2835) +
         le32(static_cast<uint32_t>(table.size() / 3)) + le32(0) + colours + codes;
}

// The text header of a w x h Radiance HDR file, ending with its size line.
inline std::string hdrHeader(int w, int h) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
}

// The mark that starts a scan line of w pixels in runs.
inline std::string hdrMark(int w) { return {'\x02', '\x02', static_cast<char>(w >> 8), static_cast<char>(w & 0xff)}; }

// A scan line in runs of the pixels `rgbe` (red, green, blue, exponent each;
// 8 to 128 pixels), each channel as one stretch of its own bytes.
inline std::string hdrLiteralLine(const std::vector<uint8_t>& rgbe) {
  const int w = static_cast<int>(rgbe.size() / 4);
  std::string line = hdrMark(w);
  for (int c = 0; c < 4; ++c) {
    line += static_cast<char>(w);
    for (int x = 0; x < w; ++x) line += static_cast<char>(rgbe[static_cast<size_t>(x) * 4 + c]);
  }
  return line;
}

// A scan line in runs of w (8 to 127) equal pixels: one run in each channel.
inline std::string hdrRunLine(int w, const uint8_t (&rgbe)[4]) {
  std::string line = hdrMark(w);
  for (uint8_t v : rgbe) line += {static_cast<char>(128 + w), static_cast<char>(v)};
  return line;
}

// The bytes written as pairs of hexadecimal digits.
inline std::string fromHex(const char* hex) {
  std::string out;
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (; hex[0] && hex[1]; hex += 2) out += static_cast<char>(digit(hex[0]) * 16 + digit(hex[1]));
  return out;
}

// Damaged JPEGs, copied byte for byte from the team's shared drawings
// (jpeg_no_dqt.jpg and stb_assert_crash.jpg; ours): an 8 x 8 grey one with no
// quantisation table, and a progressive 16 x 15 colour one that defines
// neither quantisation table 0 nor AC table 0.
inline std::string jpegWithoutQuantTable() {
  return fromHex(
      "ffd8ffc0000b080008000801011100ffc40014000100000000000000000000000000000001ffda0008010100003f005f"
      "ffd9");
}
inline std::string jpegWithoutTables() {
  return fromHex(
      "ffd8ffe000104a46494600010100080100016c0302046a04ba046003e804b00398060304f203deffdb00831100aa00b4"
      "00b400f000d200f001d60104010401d603de02940230029403de03de03de03de03de03de03de03de03de03de03de03de"
      "03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de03de"
      "03de03de03de03de03de03de03de03de03de03de03de03de03de03deffc1001108000f001003012200021101031101ff"
      "c4001f0000010501010101010100000000000000000102030405060708090a0bffc4001f010003010101010101010101"
      "0000000000000102030405060708090a0bffc400b5110002010204040304070504040001027700010203110405213206"
      "1241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a35363738393a"
      "434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a92939495969798"
      "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2"
      "f3f4f5f6f7f8f9faffda000c03010002110311003f004c714aa39a0d39051706f53fffd9");
}

// A progressive JPEG of w x h pixels and `components` components (4:4:4)
// holding one scan: the DC of the first component, every block's 0 coded in
// one bit, the least a picture of that size can take. The team's shared
// jpeg_prog_16384_yonly.jpg is dcOnlyJpeg(16384, 16384, 3).
inline std::string dcOnlyJpeg(int w, int h, int components) {
  const auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; };
  std::string b("\xff\xd8\xff\xdb", 4);
  b += be16(67) + '\0' + std::string(64, '\x01');
  b += std::string("\xff\xc2", 2) + be16(8 + 3 * components) + '\x08' + be16(h) + be16(w) +
       static_cast<char>(components);
  for (int c = 0; c < components; ++c) b += {static_cast<char>(c + 1), '\x11', '\0'};
  // A DC table of one code of one bit, for the difference 0.
  b += std::string("\xff\xc4", 2) + be16(20) + '\0' + '\x01' + std::string(15, '\0') + '\0';
  b += std::string("\xff\xda", 2) + be16(8) + std::string("\x01\x01\x00\x00\x00\x00", 6);
  const uint64_t blocks = uint64_t((w + 7) / 8) * uint64_t((h + 7) / 8);
  b += std::string(static_cast<size_t>((blocks + 7) / 8), '\0');
  return b + "\xff\xd9";
}

// A progressive grey JPEG of side x side pixels: a DC scan as in dcOnlyJpeg,
// then `acScans` scans of the AC coefficients each saying only that the next
// 32767 blocks hold none (as often as the picture needs).
inline std::string manyScanJpeg(int side, int acScans) {
  std::string b = dcOnlyJpeg(side, side, 1);
  b.resize(b.size() - 2);  // the end marker
  // An AC table of one code of one bit, for a run of empty blocks of 14 more bits.
  b += std::string("\xff\xc4\x00\x14\x10\x01", 6) + std::string(15, '\0') + '\xe0';
  const uint64_t blocks = uint64_t((side + 7) / 8) * uint64_t((side + 7) / 8);
  std::string bits;
  for (uint64_t run = 0; run < blocks; run += 32767) bits += "0" + std::string(14, '1');
  bits += std::string((8 - bits.size() % 8) % 8, '1');
  std::string data;
  for (size_t i = 0; i < bits.size(); i += 8) {
    data += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    if (data.back() == '\xff') data += '\0';
  }
  const std::string scan = std::string("\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00", 10) + data;
  for (int k = 0; k < acScans; ++k) b += scan;
  return b + "\xff\xd9";
}

}  // namespace picture_fixture
