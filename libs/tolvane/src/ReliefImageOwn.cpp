// Pictures read by our own code: PBM, PGM and PPM, OS/2 bitmaps and Windows
// bitmaps coded in runs. Each is decoded straight into the picture, after
// its header and data have been checked, so its working memory is at most
// the samples of a text file (no more than the file's bytes).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ReliefImageReaders.h"

namespace relief_image {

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

namespace {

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

}  // namespace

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
  Failure tooMuch;
  if (!keptWithinBudget(static_cast<uint64_t>(w), static_cast<uint64_t>(h), wide, tooMuch)) {
    reason = tooMuch.reason;
    return false;
  }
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
namespace {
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
}  // namespace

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

}  // namespace relief_image
