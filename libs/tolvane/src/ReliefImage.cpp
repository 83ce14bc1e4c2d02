#include "tolvane/ReliefImage.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tv/Exception.h"
#include "tv/str.h"

// After <cstdio>: the JPEG library's headers need FILE.
#include <jpeglib.h>
#include <jerror.h>

namespace {

bool fail(std::wstring* error, const std::wstring& text) {
  if (error) *error = text;
  return false;
}

std::wstring withPath(const std::wstring& text, const std::string& path) {
  return text + L" \"" + toWide(path) + L"\"";
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Big- and little-endian fields of a file in memory; the caller checks the
// bounds.
uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at + 1]} << 8) | b[at]; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return (le16(b, at + 2) << 16) | le16(b, at);
}
bool startsWith(const std::vector<uint8_t>& b, const char* text, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

bool isPng(const std::vector<uint8_t>& b) { return startsWith(b, "\x89PNG\r\n\x1a\n", 8); }

// A PNG whose chunks each fit in the file. The decoder sizes its buffer from a
// chunk's stated length before reading it, so a few bytes claiming a chunk of
// gigabytes would otherwise cost that much memory; such a file is damaged.
// Other formats pass.
bool pngChunksFitFile(const std::vector<uint8_t>& bytes) {
  if (!isPng(bytes)) return true;
  size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    const uint64_t length = be32(bytes, pos);
    // Length, type, data and checksum.
    if (length + 12 > bytes.size() - pos) return false;
    const bool end = std::memcmp(&bytes[pos + 4], "IEND", 4) == 0;
    pos += 12 + static_cast<size_t>(length);
    if (end) break;
  }
  return true;
}

// PBM, PGM and PPM pictures, binary (P4, P5, P6) or as text (P1, P2, P3).
// Binary samples are one byte when the largest value (maxval) is below 256,
// else two, most significant first; a binary PBM (P4) has no maxval and packs
// eight pixels a byte, the first in the highest bit, each row starting on a
// new byte, 1 being black. Text samples are decimal numbers apart, or in P1
// single digits, white space between them optional, 1 being black. Each
// sample is a fraction of maxval. Read here rather than by the general
// decoder so that every depth gives exactly the values the file holds and a
// file shorter than its header declares is refused before anything of its
// size is made.
bool isPnm(const std::vector<uint8_t>& b) {
  return b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

bool pnmSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips white space and comments (from '#' to the end of the line).
void skipPnmSpace(const std::vector<uint8_t>& b, size_t& pos) {
  while (pos < b.size()) {
    if (pnmSpace(b[pos])) {
      ++pos;
    } else if (b[pos] == '#') {
      while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
}

// A decimal number of at most 9 digits; false when there is none or it is longer.
bool pnmNumber(const std::vector<uint8_t>& b, size_t& pos, int64_t& value) {
  skipPnmSpace(b, pos);
  const size_t start = pos;
  value = 0;
  while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
    if (pos - start == 9) return false;
    value = value * 10 + (b[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// `v` of `max` on a scale to `top`, rounded to the nearest, a half to the even
// neighbour (computed as v / max * top in double, as other readers do).
uint32_t scaledSample(uint32_t v, uint32_t max, uint32_t top) {
  return static_cast<uint32_t>(std::nearbyint(static_cast<double>(v) / max * top));
}

// The `count` samples of a text PNM from `pos` on, each at most `max`; false
// with the reason when one is not a number, is above `max` or is missing.
bool plainPnmSamples(const std::vector<uint8_t>& b, size_t pos, bool bitmap, uint32_t max, size_t count,
                     std::vector<uint16_t>& samples, std::wstring& reason) {
  samples.reserve(count);
  while (samples.size() < count) {
    skipPnmSpace(b, pos);
    if (pos >= b.size()) {
      reason = L"the file holds less data than its header declares";
      return false;
    }
    if (bitmap) {
      if (b[pos] != '0' && b[pos] != '1') {
        reason = L"a pixel is neither 0 nor 1";
        return false;
      }
      // 1 is black.
      samples.push_back(b[pos++] == '0' ? 1 : 0);
      continue;
    }
    uint32_t v = 0;
    for (; pos < b.size() && !pnmSpace(b[pos]) && b[pos] != '#'; ++pos) {
      if (b[pos] < '0' || b[pos] > '9') {
        reason = L"a sample is not a number";
        return false;
      }
      v = std::min<uint32_t>(v * 10 + (b[pos] - '0'), 65536);
    }
    if (v > max) {
      reason = L"a sample is above its largest value";
      return false;
    }
    samples.push_back(static_cast<uint16_t>(v));
  }
  return true;
}

// Decodes a PNM file into `image`; false with the reason (to follow the path
// in the message) when the file is not a sound PNM picture.
bool decodePnm(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason) {
  const bool plain = b[1] <= '3', bitmap = b[1] == '1', packed = b[1] == '4';
  const int channels = b[1] == '3' || b[1] == '6' ? 3 : 1;
  size_t pos = 2;
  int64_t w = 0, h = 0, maxval = 1;
  if (!pnmNumber(b, pos, w) || !pnmNumber(b, pos, h) ||
      (!bitmap && !packed && !pnmNumber(b, pos, maxval))) {
    reason = L"its header is incomplete";
    return false;
  }
  if (w <= 0 || h <= 0) {
    reason = L"it has no pixels";
    return false;
  }
  if (maxval <= 0 || maxval > 65535) {
    reason = L"its largest sample value is not between 1 and 65535";
    return false;
  }
  if (w * h > ReliefImage::kMaxPixels) {
    reason = L"the picture is too large";
    return false;
  }
  // One white-space byte ends the header; binary samples follow it. (Text
  // may go on with a comment.)
  if (pos >= b.size() || !(pnmSpace(b[pos]) || (plain && b[pos] == '#'))) {
    reason = L"its header is incomplete";
    return false;
  }
  if (!plain) ++pos;
  const bool wide = maxval > 255;
  const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * channels;
  // Text takes at least a digit for each sample and a space before it (in
  // P1 only before the first).
  const uint64_t rowBytes = ceilDiv(static_cast<uint64_t>(w), 8);  // of a packed bitmap
  const uint64_t least = packed ? rowBytes * static_cast<uint64_t>(h)
                         : !plain ? count * (wide ? 2 : 1)
                         : bitmap ? count + 1
                                  : count * 2;
  if (b.size() - pos < least) {
    reason = L"the file holds less data than its header declares";
    return false;
  }
  const auto max = static_cast<uint32_t>(maxval);
  std::vector<uint16_t> text;
  if (plain && !plainPnmSamples(b, pos, bitmap, max, static_cast<size_t>(count), text, reason)) return false;
  ReliefImage result;
  result.width = static_cast<int32_t>(w);
  result.height = static_cast<int32_t>(h);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  result.rgb.resize(pixels * 3);
  if (wide) result.levels.resize(pixels);
  // The byte of each value a sample can hold: scaled to 255, or as for other
  // 16-bit pictures the high half of it scaled to 65535 (the levels then keep
  // the brightness at full depth). Binary samples above maxval count as it.
  std::vector<uint8_t> scaled(wide ? 65536 : 256);
  for (uint32_t v = 0; v < scaled.size(); ++v) {
    const uint32_t u = std::min(v, max);
    scaled[v] = static_cast<uint8_t>(wide ? scaledSample(u, max, 65535) >> 8 : scaledSample(u, max, 255));
  }
  // Fills the picture from sample(i), the i-th sample of the file, at most
  // maxval when the picture is wide.
  const auto fill = [&](auto sample, auto isWide) {
    for (size_t i = 0; i < pixels; ++i) {
      if constexpr (decltype(isWide)::value) {
        uint32_t v[3];
        for (int c = 0; c < channels; ++c) v[c] = sample(i * channels + c);
        if (channels == 1) v[1] = v[2] = v[0];
        for (int c = 0; c < 3; ++c) result.rgb[i * 3 + c] = scaled[v[c]];
        result.levels[i] = static_cast<float>((static_cast<double>(v[0]) + v[1] + v[2]) / 3 / max * 255);
      } else {
        for (int c = 0; c < 3; ++c) result.rgb[i * 3 + c] = scaled[sample(i * channels + (channels == 3 ? c : 0))];
      }
    }
  };
  const uint8_t* p = b.data() + pos;
  if (plain && wide)
    fill([&](size_t i) { return uint32_t{text[i]}; }, std::true_type());
  else if (plain)
    fill([&](size_t i) { return uint32_t{text[i]}; }, std::false_type());
  else if (packed)
    fill([p, w, rowBytes](size_t i) {
      const size_t y = i / static_cast<size_t>(w), x = i % static_cast<size_t>(w);
      return uint32_t{((p[y * rowBytes + x / 8] >> (7 - x % 8)) & 1u) == 0};  // 1 is black
    }, std::false_type());
  else if (wide)
    fill([p, max](size_t i) { return std::min((uint32_t{p[i * 2]} << 8) | p[i * 2 + 1], max); }, std::true_type());
  else
    fill([p](size_t i) { return uint32_t{p[i]}; }, std::false_type());
  image = std::move(result);
  return true;
}

// OS/2 bitmaps: a 14-byte file header and a 12-byte picture header (16-bit
// width and height), then for 1, 4 and 8 bits a pixel a colour table of
// 3-byte entries (blue, green, red), then the rows from the bottom up, each
// padded to four bytes. Read here: the general decoder sizes their colour
// table as if their header were 24 bytes long, which leaves the last entries
// unread and their pixels with colours from nowhere.
bool isOs2Bmp(const std::vector<uint8_t>& b) {
  return startsWith(b, "BM", 2) && b.size() >= 18 && le32(b, 14) == 12;
}

// Decodes an OS/2 bitmap into `image`; false with the reason (to follow the
// path in the message) when the file is not a sound picture of this kind.
bool decodeOs2Bmp(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason) {
  if (b.size() < 26) {
    reason = L"its header is incomplete";
    return false;
  }
  const uint64_t offset = le32(b, 10), w = le16(b, 18), h = le16(b, 20);
  const uint32_t planes = le16(b, 22), bits = le16(b, 24);
  if (planes != 1 || offset < 26) {
    reason = L"its header is damaged";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    reason = L"it has " + std::to_wstring(bits) + L" bits a pixel; only 1, 4, 8 and 24 are read";
    return false;
  }
  if (w == 0 || h == 0) {
    reason = L"it has no pixels";
    return false;
  }
  if (static_cast<int64_t>(w * h) > ReliefImage::kMaxPixels) {
    reason = L"the picture is too large";
    return false;
  }
  // The last row need not be padded.
  const uint64_t row = ceilDiv(w * bits, 8), stride = ceilDiv(row, 4) * 4;
  if (b.size() < offset || b.size() - offset < (h - 1) * stride + row) {
    reason = L"the file holds less data than its header declares";
    return false;
  }
  // The colour table fills the room before the pixels, up to one entry for
  // each value a pixel can hold; a pixel beyond the table is black.
  uint8_t table[256][3] = {};
  if (bits <= 8) {
    const uint64_t entries = std::min<uint64_t>(uint64_t{1} << bits, (offset - 26) / 3);
    if (entries == 0) {
      reason = L"it has no colour table";
      return false;
    }
    for (uint64_t i = 0; i < entries; ++i)
      for (int c = 0; c < 3; ++c) table[i][c] = b[26 + i * 3 + 2 - c];
  }
  ReliefImage result;
  result.width = static_cast<int32_t>(w);
  result.height = static_cast<int32_t>(h);
  result.rgb.resize(static_cast<size_t>(w * h * 3));
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* p = b.data() + offset + y * stride;
    uint8_t* out = result.rgb.data() + (h - 1 - y) * w * 3;
    for (uint64_t x = 0; x < w; ++x, out += 3) {
      if (bits == 24) {
        for (int c = 0; c < 3; ++c) out[c] = p[x * 3 + 2 - c];
        continue;
      }
      // Pixels of fewer than 8 bits fill each byte from its highest bit.
      const uint64_t bit = x * bits;
      const unsigned index = (p[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      std::memcpy(out, table[index], 3);
    }
  }
  image = std::move(result);
  return true;
}

// Windows bitmaps whose pixels are coded in runs: 8 bits a pixel
// (compression 1) or 4 (compression 2), after a colour table of 4-byte entries
// (blue, green, red, unused). The general decoder does not read them. Codes
// are pairs of bytes: a count and a pixel value (for 4 bits two values, high
// half first, taken in turn), or 0 and an escape: 0 ends a row, 1 ends the
// picture, 2 moves on by the next two bytes (right, up), and 3 to 255 is that
// many pixels as they stand, padded to an even number of bytes. Rows go from
// the bottom up (top down when the height is negative); pixels the codes pass
// over take the table's first colour.
bool isBmpInRuns(const std::vector<uint8_t>& b) {
  if (!startsWith(b, "BM", 2) || b.size() < 34) return false;
  const uint32_t header = le32(b, 14), compression = le32(b, 30);
  return (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) &&
         (compression == 1 || compression == 2);
}

// Walks the codes of a picture of w x h pixels at `bits` (8 or 4) a pixel from
// `start`, calling put(n, value) for pixel n in the order of the data (rows
// as stored, left to right) and each value a code gives. False with the
// reason when the data stops or ends the picture before its last pixel.
// Every code takes at least two bytes, so the walk ends in a time bounded by
// the file's size and the picture's.
template <class Put>
bool walkBmpRuns(const std::vector<uint8_t>& b, size_t start, uint64_t w, uint64_t h, uint32_t bits,
                 std::wstring& reason, Put put) {
  const uint64_t total = w * h;
  uint64_t n = 0, x = 0;
  size_t pos = start;
  const auto shortData = [&] {
    reason = L"the file holds less data than its header declares";
    return false;
  };
  // Pixels beyond the last are dropped.
  const auto place = [&](uint64_t i, uint32_t value) {
    if (n + i < total) put(n + i, value);
  };
  while (n < total) {
    if (b.size() - pos < 2) return shortData();
    const uint32_t count = b[pos], value = b[pos + 1];
    pos += 2;
    if (count > 0) {
      // A run stops at the end of its row.
      const uint64_t pixels = x < w ? std::min<uint64_t>(count, w - x) : 0;
      for (uint64_t i = 0; i < pixels; ++i)
        place(i, bits == 8 ? value : i % 2 == 0 ? value >> 4 : value & 15);
      n += pixels;
      x += pixels;
    } else if (value == 0) {
      n = ceilDiv(n, w) * w;
      x = 0;
    } else if (value == 1) {
      reason = L"its run-length data ends before its last pixel";
      return false;
    } else if (value == 2) {
      if (b.size() - pos < 2) return shortData();
      n += b[pos] + uint64_t{b[pos + 1]} * w;
      x = n % w;
      pos += 2;
    } else {
      const size_t bytes = ceilDiv(value * bits, 8);
      if (b.size() - pos < bytes) return shortData();
      for (uint32_t i = 0; i < value; ++i)
        place(i, bits == 8 ? b[pos + i] : i % 2 == 0 ? b[pos + i / 2] >> 4 : b[pos + i / 2] & 15);
      n += value;
      x += value;
      pos += bytes;
      if ((pos - start) % 2 == 1 && pos < b.size()) ++pos;
    }
  }
  return true;
}

// Decodes a Windows bitmap in runs into `image`; false with the reason (to
// follow the path in the message) when the file is not a sound picture of
// this kind. The codes are walked before the picture is made.
bool decodeBmpInRuns(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason) {
  const uint64_t header = le32(b, 14);
  if (b.size() < 14 + header) {
    reason = L"its header is incomplete";
    return false;
  }
  const uint64_t offset = le32(b, 10);
  const int64_t w = static_cast<int32_t>(le32(b, 18)), signedH = static_cast<int32_t>(le32(b, 22));
  const uint32_t planes = le16(b, 26), bits = le16(b, 28), compression = le32(b, 30);
  const uint64_t used = le32(b, 46);
  if (planes != 1 || offset < 14 + header || offset > b.size()) {
    reason = L"its header is damaged";
    return false;
  }
  if (bits != (compression == 1 ? 8u : 4u)) {
    reason = L"it has " + std::to_wstring(bits) + L" bits a pixel in runs of " +
             (compression == 1 ? L"8" : L"4") + L" bits";
    return false;
  }
  const uint64_t h = static_cast<uint64_t>(signedH < 0 ? -signedH : signedH);
  if (w <= 0 || h == 0) {
    reason = L"it has no pixels";
    return false;
  }
  if (static_cast<uint64_t>(w) * h > static_cast<uint64_t>(ReliefImage::kMaxPixels)) {
    reason = L"the picture is too large";
    return false;
  }
  // The end-of-row and move codes let a few bytes pass over many rows; as
  // for other formats coded in runs, a file gives at most 65536 pixels a byte.
  if (static_cast<uint64_t>(w) * h > (b.size() - offset) * 65536) {
    reason = L"the file holds less data than its header declares";
    return false;
  }
  if (!walkBmpRuns(b, offset, w, h, bits, reason, [](uint64_t, uint32_t) {})) return false;
  // The table: as many entries as the header names (all a pixel can use when
  // it names none) that fit before the pixels; a pixel beyond it is black.
  uint8_t table[256][3] = {};
  const uint64_t entries = std::min({used == 0 || used > (1u << bits) ? uint64_t{1} << bits : used,
                                     (offset - 14 - header) / 4});
  for (uint64_t i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c) table[i][c] = b[14 + header + i * 4 + 2 - c];
  ReliefImage result;
  result.width = static_cast<int32_t>(w);
  result.height = static_cast<int32_t>(h);
  result.rgb.resize(static_cast<size_t>(w * h * 3));
  for (uint64_t i = 0; i < static_cast<uint64_t>(w * h); ++i) std::memcpy(&result.rgb[i * 3], table[0], 3);
  const bool bottomUp = signedH > 0;
  walkBmpRuns(b, offset, w, h, bits, reason, [&](uint64_t n, uint32_t value) {
    const uint64_t row = n / w, y = bottomUp ? h - 1 - row : row;
    std::memcpy(&result.rgb[(y * w + n % w) * 3], table[value], 3);
  });
  image = std::move(result);
  return true;
}

// Radiance HDR pictures. The general decoder reads run-length scan lines
// without checking that each count moves on, and reads zeros past the end of
// the data, so a damaged or cut-short file could keep it busy for ever. The
// data is walked here first, as the decoder reads it; a file it would not read
// through to its end in the bytes there are is refused.
bool isHdr(const std::vector<uint8_t>& b) {
  return startsWith(b, "#?RADIANCE\n", 11) || startsWith(b, "#?RGBE\n", 7);
}

// A header line as the decoder takes it: up to the line end, at most 1023
// bytes kept and the rest of a longer line skipped. At the end of the file it
// is empty.
std::string hdrLine(const std::vector<uint8_t>& b, size_t& pos) {
  std::string text;
  const size_t n = b.size();
  char c = pos < n ? static_cast<char>(b[pos++]) : '\0';
  while (pos < n && c != '\n') {
    text += c;
    if (text.size() == 1023) {
      while (pos < n && b[pos++] != '\n') {
      }
      break;
    }
    c = static_cast<char>(b[pos++]);
  }
  return text;
}

// Whether the data of a w x h HDR file is whole and sound; false with the
// reason otherwise. Each step of the walk takes at least one byte, so it ends
// in a time bounded by the file's size.
bool hdrDataSound(const std::vector<uint8_t>& b, uint64_t w, uint64_t h, std::wstring& reason) {
  size_t pos = 0;
  // The signature, the header lines up to an empty one, and the size line.
  // (A line starting with a zero byte ends the header, as an empty one does.)
  hdrLine(b, pos);
  for (;;) {
    const std::string line = hdrLine(b, pos);
    if (line.empty() || line[0] == '\0') break;
  }
  hdrLine(b, pos);
  const auto shortData = [&] {
    reason = L"the file holds less data than its header declares";
    return false;
  };
  const auto damaged = [&] {
    reason = L"its run-length data is damaged";
    return false;
  };
  // Flat pixels of 4 bytes, for the whole picture from `at` on.
  const auto flatFrom = [&](size_t at) { return b.size() - at >= w * h * 4 ? true : shortData(); };
  if (w < 8 || w >= 32768) return flatFrom(pos);
  for (uint64_t y = 0; y < h; ++y) {
    if (b.size() - pos < 4) return shortData();
    // A scan line in runs starts 2, 2 and its width; anything else begins
    // flat pixels, which the decoder then reads for the whole picture, this
    // being its first.
    if (b[pos] != 2 || b[pos + 1] != 2 || (b[pos + 2] & 0x80)) return flatFrom(pos);
    if (be16(b, pos + 2) != w) return damaged();
    pos += 4;
    // Each of the four channels: a count above 128 repeats the next byte
    // (count - 128) times, a count up to 128 is followed by that many bytes;
    // neither may pass the end of the line. A count of 0 adds nothing, as in
    // the format's own reader: it only takes its byte.
    for (int channel = 0; channel < 4; ++channel) {
      for (uint64_t x = 0; x < w;) {
        if (pos >= b.size()) return shortData();
        uint64_t count = b[pos++];
        uint64_t bytes = count;
        if (count > 128) {
          count -= 128;
          bytes = 1;
        }
        if (count > w - x) return damaged();
        if (b.size() - pos < bytes) return shortData();
        pos += bytes;
        x += count;
      }
    }
  }
  return true;
}

// The fewest bytes a complete file of the general decoder's formats can have
// for the size its header declares (0 when the header gives no size or the
// format is not one of these). Those decoders make the whole picture, and
// some fill it, before they find the data missing, so a file below this is
// refused first. Each bound is what the format's densest coding needs, so no
// complete file is refused.
uint64_t leastFileBytes(const std::vector<uint8_t>& b) {
  const uint64_t size = b.size();
  if (isPng(b)) {
    // Deflate gives at most 1032 bytes for each byte of its stream (258 bytes
    // from a length and a distance of one bit each), and the image data holds
    // at least every row's samples.
    if (size < 33 || std::memcmp(&b[12], "IHDR", 4) != 0) return 0;
    const uint64_t w = be32(b, 16), h = be32(b, 20), depth = b[24], type = b[25];
    const uint64_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const uint64_t raw = ceilDiv(w * h * samples * depth, 8);
    uint64_t idat = 0;
    for (size_t pos = 8; pos + 8 <= size;) {
      const uint64_t length = be32(b, pos);
      if (std::memcmp(&b[pos + 4], "IDAT", 4) == 0) idat += length;
      pos += 12 + static_cast<size_t>(std::min<uint64_t>(length, size));
    }
    return idat * 1032 >= raw ? 0 : size + 1;
  }
  if (startsWith(b, "BM", 2) && size >= 30) {
    // Rows of uncompressed pixels (the decoder reads no other kind), each
    // padded to four bytes, after the file and picture headers.
    // (OS/2 bitmaps, with their 12-byte header, are read here.)
    const uint64_t header = le32(b, 14);
    const uint64_t w = le32(b, 18);
    const uint64_t h = static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(le32(b, 22)))));
    uint64_t bits = le16(b, 28);
    if (w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24)) return 0;
    bits = std::max<uint64_t>(bits, 1);
    const uint64_t row = ceilDiv(w * bits, 8);
    return 14 + header + (h - 1) * ceilDiv(row, 4) * 4 + row;
  }
  if (startsWith(b, "GIF8", 4) && size >= 13) {
    // The first image: every code of its compressed data takes at least a
    // bit and gives at most 8192 pixels (the decoder's table).
    size_t pos = 13;
    if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
    while (pos < size && b[pos] == 0x21) {  // extensions before the image
      pos += 2;
      while (pos < size && b[pos] != 0) pos += 1 + b[pos];
      ++pos;
    }
    if (pos + 10 > size || b[pos] != 0x2c) return size + 1;  // no image at all
    const uint64_t pixels = uint64_t{le16(b, pos + 5)} * le16(b, pos + 7);
    const uint8_t flags = b[pos + 9];
    pos += 10;
    if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
    uint64_t data = 0;
    for (++pos; pos < size && b[pos] != 0; pos += 1 + b[pos]) data += b[pos];
    return data * 8 * 8192 >= pixels ? 0 : size + 1;
  }
  if (startsWith(b, "8BPS", 4) && size >= 26) {
    // Planes of up to four channels, raw or in runs of at most 128 bytes,
    // after the header, three section lengths and the compression.
    const uint64_t channels = be16(b, 12), h = be32(b, 14), w = be32(b, 18);
    const uint64_t depth = be16(b, 22) == 16 ? 2 : 1;
    const uint64_t planes = std::max<uint64_t>(1, std::min<uint64_t>(channels, 4));
    uint64_t pos = 26;
    for (int section = 0; section < 3 && pos + 4 <= size; ++section) pos += 4 + be32(b, pos);
    const bool runs = pos + 2 <= size && be16(b, pos) == 1;
    const uint64_t data = runs ? h * channels * 2 + planes * h * ceilDiv(w, 128) * 2
                               : planes * h * w * depth;
    return 26 + 14 + data;
  }
  if (size >= 104 && be32(b, 0) == 0x5380F634 && std::memcmp(&b[88], "PICT", 4) == 0) {
    // At least a count and a value in every row.
    const uint64_t w = be16(b, 92), h = be16(b, 94);
    return 104 + 4 + h * ceilDiv(w, 65535) * 2;
  }
  if (size >= 4 && b[0] == 0xff && b[1] == 0xd8) {
    // Every 8 x 8 block of the full-size component costs at least one bit.
    for (size_t pos = 2; pos + 4 <= size;) {
      if (b[pos] != 0xff) return 0;
      const uint8_t marker = b[pos + 1];
      if (marker == 0xff) {
        ++pos;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
        pos += 2;
        continue;
      }
      if (marker == 0xd9 || marker == 0xda) return 0;  // no size before the data
      if (marker >= 0xc0 && marker <= 0xc2) {
        if (pos + 9 > size) return 0;
        const uint64_t h = be16(b, pos + 5), w = be16(b, pos + 7);
        return pos + ceilDiv(ceilDiv(w, 8) * ceilDiv(h, 8), 8);
      }
      pos += 2 + be16(b, pos + 2);
    }
    return 0;
  }
  if (isHdr(b)) return 0;  // walked on its own
  // What remains to the decoder is TGA, whose header has no signature (and
  // files too short for any other kind's header): an 18-byte header, of which
  // the decoder reads any missing bytes as zeros,
  // an identification field, a colour table, then pixels of 1 to 4 bytes, raw
  // or in runs of at most 128 behind a count byte.
  if (size < 18) return size + 1;
  if (b[1] <= 1) {
    const uint64_t type = b[2], w = le16(b, 12), h = le16(b, 14), bits = b[16];
    const uint64_t pixel = std::max<uint64_t>(1, ceilDiv(bits, 8));
    const uint64_t table = b[1] == 1 ? le16(b, 5) * ceilDiv(b[7], 8) : 0;
    const uint64_t header = 18 + b[0] + table;
    if (type >= 9 && type <= 11) return header + ceilDiv(w * h, 128) * (1 + pixel);
    if (type >= 1 && type <= 3) return header + w * h * pixel;
  }
  return 0;
}

bool isJpeg(const std::vector<uint8_t>& b) { return startsWith(b, "\xff\xd8\xff", 3); }

// The most memory the JPEG library may take beside the picture itself. A
// progressive JPEG, or one whose components come in separate scans, is held
// whole as coefficients (128 bytes for each 8 x 8 block of each component)
// until its last scan is read: 512 MiB holds a 4:2:0 picture of 180 million
// pixels, or a 4:4:4 one of 90 million.
constexpr uint64_t kJpegMemoryBudget = uint64_t(512) << 20;

// The JPEG library reports a fatal error by a jump back to the decoder, with
// its message and code. Warnings are not printed, but where the data ends
// early is kept: the row of blocks (iMCU row) being read when the file ran
// out, or, as the library reads a few bytes ahead, when a block then lacked
// bits.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: the library hands back a pointer to it
  std::jmp_buf jump;
  int code = 0;
  char message[JMSG_LENGTH_MAX] = {};
  bool dataEnded = false, bitsLacked = false;
  JDIMENSION endedInBlockRow = 0;
};

[[noreturn]] void jpegFatal(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->code = info->err->msg_code;
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpegWarning(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level >= 0 || !info->is_decompressor) return;
  const int code = info->err->msg_code;
  const JDIMENSION row = reinterpret_cast<j_decompress_ptr>(info)->input_iMCU_row;
  if (code == JWRN_JPEG_EOF && !errors->dataEnded) {
    errors->dataEnded = true;
    errors->endedInBlockRow = row;
  } else if (code == JWRN_HIT_MARKER && errors->dataEnded && !errors->bitsLacked) {
    errors->bitsLacked = true;
    errors->endedInBlockRow = row;
  }
}

// Most scans a JPEG may have. Each scan of a progressive JPEG passes over
// every block of the picture, however few bytes it takes (a scan that only
// says its blocks hold nothing is a few bytes): a 512 KB file of 8192 x 8192
// grey pixels in 4000 scans would take minutes. Encoders write about ten;
// the library's own tools stop at 500.
constexpr int kJpegMaxScans = 500;

// Stops the library at the scan beyond kJpegMaxScans (called as it reads).
void jpegProgress(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kJpegMaxScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->code = -1;
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kJpegMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

// A JPEG decompressor, destroyed with it. Its library calls go through Run.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};

  JpegDecoder() {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegWarning;
    progress.progress_monitor = jpegProgress;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&info); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Runs `calls`; false when the library raised an error in them (its
  // message and code in `errors`). The error jumps past `calls`, which
  // therefore makes nothing with a destructor.
  template <class Calls>
  bool Run(const Calls& calls) {
    if (setjmp(errors.jump)) return false;
    calls();
    return true;
  }
};

enum class JpegResult { Read, NotItsKind, TooLarge, Refused };

// Each colour of a CMYK row (as the library gives it, Adobe's inverted
// values) times its black, rounded: the RGB the library's own tools give.
void cmykToRgb(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3)
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((uint32_t{cmyk[c]} * cmyk[3] + 127) / 255);
}

// Reads a JPEG as RGB with the JPEG library, as other readers read it: grey,
// YCbCr and RGB, and CMYK and YCCK (made CMYK by the library, then as above).
// NotItsKind, with `out` untouched, for a JPEG of a kind the library does not
// read (other component counts, precisions or processes), which is left to
// the general decoder. Refused, with the reason, for a JPEG the library
// refuses, that needs more memory than kJpegMemoryBudget or that has more
// than kJpegMaxScans scans; TooLarge beyond kMaxPixels. Data that ends early
// is read as the library fills it in, with a note saying where it ends.
JpegResult decodeJpeg(const std::vector<uint8_t>& b, ReliefImage& out, std::wstring& reason,
                      std::wstring& note) {
  JpegDecoder d;
  jpeg_decompress_struct& info = d.info;
  const auto refused = [&] {
    reason = d.errors.code == JERR_NO_BACKING_STORE
                 ? L"decoding it needs more memory than the " + std::to_wstring(kJpegMemoryBudget >> 20) +
                       L" MB allowed"
                 : toWide(d.errors.message);
    return JpegResult::Refused;
  };
  if (!d.Run([&] {
        jpeg_create_decompress(&info);
        info.progress = &d.progress;
        jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
        jpeg_read_header(&info, TRUE);
      })) {
    const int code = d.errors.code;
    if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_COMPONENT_COUNT)
      return JpegResult::NotItsKind;
    return refused();
  }
  const int components = info.num_components;
  if (components != 1 && components != 3 && components != 4) return JpegResult::NotItsKind;
  const uint64_t w = info.image_width, h = info.image_height;
  if (w * h > static_cast<uint64_t>(ReliefImage::kMaxPixels)) return JpegResult::TooLarge;
  const bool multiScan = jpeg_has_multiple_scans(&info);
  if (multiScan) {
    // The coefficients of the whole picture, as the library sizes them.
    uint64_t bytes = 0;
    for (int c = 0; c < components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      const auto across = static_cast<uint64_t>(comp.h_samp_factor);
      const auto down = static_cast<uint64_t>(comp.v_samp_factor);
      bytes += ceilDiv(comp.width_in_blocks, across) * across * ceilDiv(comp.height_in_blocks, down) * down *
               sizeof(JBLOCK);
    }
    if (bytes > kJpegMemoryBudget) {
      reason = L"decoding it needs " + std::to_wstring(ceilDiv(bytes, uint64_t(1) << 20)) +
               L" MB of memory, more than the " + std::to_wstring(kJpegMemoryBudget >> 20) + L" MB allowed";
      return JpegResult::Refused;
    }
  }
  // The library's own bound, should anything it holds whole pass the sum above.
  info.mem->max_memory_to_use = static_cast<long>(kJpegMemoryBudget + (uint64_t(16) << 20));
  info.out_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  const uint64_t rowsPerBlockRow = static_cast<uint64_t>(info.max_v_samp_factor) * DCTSIZE;

  // Made before the library runs again: an error jumps past destructors.
  ReliefImage result;
  result.rgb.resize(ReliefImage::ByteCount(static_cast<int64_t>(w), static_cast<int64_t>(h)));
  std::vector<uint8_t> cmyk(components == 4 ? static_cast<size_t>(w) * 4 : 0);
  const size_t stride = static_cast<size_t>(w) * 3;
  bool whole = false;
  if (!d.Run([&] {
        jpeg_start_decompress(&info);
        if (info.output_width != w || info.output_height != h ||
            info.output_components != (components == 4 ? 4 : 3))
          return;
        while (info.output_scanline < info.output_height) {
          uint8_t* rgb = result.rgb.data() + info.output_scanline * stride;
          JSAMPROW row = components == 4 ? cmyk.data() : rgb;
          if (jpeg_read_scanlines(&info, &row, 1) != 1) return;
          if (components == 4) cmykToRgb(cmyk.data(), rgb, static_cast<size_t>(w));
        }
        jpeg_finish_decompress(&info);
        whole = true;
      }))
    return refused();
  if (!whole) {
    reason = L"the JPEG library did not give the picture whole";
    return JpegResult::Refused;
  }
  // Huffman-coded data that ran out but never left a block short of bits
  // was whole to the end of its pass.
  const bool cut = d.errors.bitsLacked || (d.errors.dataEnded && info.arith_code);
  // The rows of the row of blocks in which the data ends, counted from 1.
  const uint64_t first = d.errors.endedInBlockRow * rowsPerBlockRow + 1;
  const uint64_t last = std::min<uint64_t>(h, first - 1 + rowsPerBlockRow);
  const std::wstring damaged = L"The picture file is damaged: its data ends early";
  const std::wstring where = L", within rows " + std::to_wstring(first) + L" to " + std::to_wstring(last) +
                             L" of its " + std::to_wstring(h);
  if (cut && first <= h && !multiScan)
    note = damaged + where + L"; the rows below them are grey.";
  else if (cut && first <= h)
    note = damaged + where + L" in one of its passes over the picture, so the picture lacks detail.";
  else if (d.errors.dataEnded && multiScan)
    note = damaged + L", between its passes over the picture, so the picture may lack detail.";
  result.width = static_cast<int32_t>(w);
  result.height = static_cast<int32_t>(h);
  out = std::move(result);
  return JpegResult::Read;
}

}  // namespace

size_t ReliefImage::ByteCount(int64_t w, int64_t h) {
  if (w < 0 || h < 0) throw tv::Exception("ReliefImage: negative width or height");
  if (w != 0 && h > kMaxPixels / w) throw tv::Exception("ReliefImage: the picture is too large");
  return static_cast<size_t>(w * h * 3);
}

ReliefImage::ReliefImage(int32_t w, int32_t h) : width(w), height(h), rgb(ByteCount(w, h), 0) {}

bool readReliefImage(const std::string& path, ReliefImage& image, std::wstring* error, std::wstring* note) {
  if (note) note->clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(error, withPath(L"Could not open the picture", path) + L": " +
                                    toWide(std::strerror(errno)));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > static_cast<size_t>(INT_MAX))
      return fail(error, withPath(L"The picture file is too large:", path));
  }
  if (std::ferror(file.get()))
    return fail(error, withPath(L"Could not read the picture", path));

  // A picture whose data is refused, with the reason in brackets.
  const auto unreadable = [&](const std::wstring& reason) {
    return fail(error, withPath(L"The picture could not be read:", path) + L" (" + reason + L")");
  };
  if (isPnm(bytes)) {
    std::wstring reason;
    if (!decodePnm(bytes, image, reason))
      return unreadable(reason);
    return true;
  }
  if (isOs2Bmp(bytes)) {
    std::wstring reason;
    if (!decodeOs2Bmp(bytes, image, reason))
      return unreadable(reason);
    return true;
  }
  if (isBmpInRuns(bytes)) {
    std::wstring reason;
    if (!decodeBmpInRuns(bytes, image, reason))
      return unreadable(reason);
    return true;
  }
  if (isJpeg(bytes)) {
    // Asked before the general decoder's probe, which knows fewer kinds.
    if (bytes.size() < leastFileBytes(bytes))
      return unreadable(L"the file holds less data than its header declares");
    std::wstring reason, damage;
    switch (decodeJpeg(bytes, image, reason, damage)) {
      case JpegResult::Read:
        if (note) *note = damage;
        return true;
      case JpegResult::TooLarge:
        return fail(error, withPath(L"The picture is too large:", path));
      case JpegResult::Refused:
        return unreadable(reason);
      case JpegResult::NotItsKind:
        break;
    }
  }
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (bytes.empty() || !stbi_info_from_memory(bytes.data(), length, &w, &h, &channels))
    return fail(error, withPath(L"The file is not a picture this program can read:", path));
  // A Windows bitmap stored from the top down gives its height negative here;
  // the decoder reads its rows in that order.
  if (startsWith(bytes, "BM", 2) && h < 0 && h != INT_MIN) h = -h;
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > ReliefImage::kMaxPixels)
    return fail(error, withPath(L"The picture is too large:", path));
  if (!pngChunksFitFile(bytes))
    return fail(error, withPath(L"The picture could not be decoded:", path) +
                           L" (a chunk runs past the end of the file)");
  if (bytes.size() < leastFileBytes(bytes))
    return unreadable(L"the file holds less data than its header declares");
  if (isHdr(bytes)) {
    std::wstring reason;
    if (!hdrDataSound(bytes, static_cast<uint64_t>(w), static_cast<uint64_t>(h), reason))
      return unreadable(reason);
  }

  const auto decodeFailure = [&] {
    const char* reason = stbi_failure_reason();
    return fail(error, withPath(L"The picture could not be decoded:", path) +
                           (reason ? L" (" + toWide(reason) + L")" : std::wstring()));
  };
  ReliefImage result;
  const size_t count = ReliefImage::ByteCount(w, h);
  if (stbi_is_16_bit_from_memory(bytes.data(), length)) {
    // Read at its own depth; the bytes are the high halves, as an 8-bit read
    // gives them.
    std::unique_ptr<stbi_us, void (*)(void*)> pixels(
        stbi_load_16_from_memory(bytes.data(), length, &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return decodeFailure();
    const stbi_us* p = pixels.get();
    result.rgb.resize(count);
    result.levels.resize(count / 3);
    for (size_t i = 0; i < count / 3; ++i, p += 3) {
      for (int c = 0; c < 3; ++c) result.rgb[i * 3 + c] = static_cast<uint8_t>(p[c] >> 8);
      result.levels[i] =
          static_cast<float>((static_cast<double>(p[0]) + p[1] + p[2]) / 3 / 65535 * 255);
    }
  } else {
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return decodeFailure();
    result.rgb.assign(pixels.get(), pixels.get() + count);
  }
  result.width = w;
  result.height = h;
  image = std::move(result);
  return true;
}

bool writeReliefImagePng(const std::string& path, const ReliefImage& image, std::wstring* error) {
  if (!image.IsOk()) return fail(error, L"There is no picture to write.");
  if (image.width > INT_MAX / 3) return fail(error, L"The picture is too wide for a PNG file.");
  // Encoded in memory first, so that every write to the file can be checked.
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(appendBytes, &png, image.width, image.height, 3, image.rgb.data(),
                              image.width * 3) ||
      png.empty())
    return fail(error, L"The picture could not be encoded as PNG.");

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return fail(error, withPath(L"Could not open the file for writing", path) + L": " +
                           toWide(std::strerror(errno)));
  int err = 0;
  if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) err = errno ? errno : EIO;
  if (!err && std::fflush(file) != 0) err = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::remove(path.c_str());
    return fail(error, withPath(L"Could not write the file", path) + L": " +
                           toWide(std::strerror(err)));
  }
  return true;
}
