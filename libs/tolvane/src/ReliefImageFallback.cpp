// The fallback reader: the formats stb_image knows that have no reader of
// their own here (Windows bitmaps, TGA, PSD, GIF, Radiance HDR, PIC). Its
// decoders make the whole picture in memory of their own, sometimes in more
// than one form (an HDR file as floats, then as bytes), before it is copied
// into ours; what they make is reckoned from the header first, and a picture
// that would need more than the budget is refused before it is decoded. Their
// data is checked to be there first, for the same reason.
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ReliefImageReaders.h"
#include "tv/str.h"

namespace relief_image {

namespace {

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


// The fewest bytes a complete file of the fallback decoder's formats can have
// for the size its header declares (0 when the header gives no size or the
// format is not one of these). Those decoders make the whole picture, and
// some fill it, before they find the data missing, so a file below this is
// refused first. Each bound is what the format's densest coding needs, so no
// complete file is refused.
uint64_t leastFileBytes(const std::vector<uint8_t>& b) {
  const uint64_t size = b.size();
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


// The bytes the fallback decoder allocates at once for a w x h picture read as
// three channels of `bytes` each, beside the picture we copy it into.
uint64_t fallbackWorkingBytes(const std::vector<uint8_t>& b, uint64_t w, uint64_t h, int channels, int bytes) {
  const uint64_t pixels = w * h;
  const uint64_t out = pixels * 3 * bytes;  // what it hands over
  if (isHdr(b)) return pixels * 3 * 4 + out;  // floats, then bytes made from them
  if (startsWith(b, "GIF8", 4)) return pixels * (4 + 4 + 1);  // picture, background, history
  if (startsWith(b, "8BPS", 4)) return pixels * 4 * bytes + out;  // four channels, then three
  if (startsWith(b, "BM", 2)) return out;  // made as three channels
  // TGA and PIC: the file's own channels, then three made from them.
  const uint64_t own = startsWith(b, "\x53\x80\xf6\x34", 4) ? 4 : static_cast<uint64_t>(std::max(channels, 1));
  return pixels * own * bytes + (own == 3 ? 0 : out);
}

}  // namespace

bool readFallback(const std::vector<uint8_t>& bytes, ReliefImage& image, Progress& progress, Failure& failure) {
  const auto refuse = [&](Refusal kind, const std::wstring& reason) {
    failure = {kind, reason};
    return false;
  };
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (bytes.empty() || !stbi_info_from_memory(bytes.data(), length, &w, &h, &channels))
    return refuse(Refusal::NotAPicture, L"");
  // A Windows bitmap stored from the top down gives its height negative here;
  // the decoder reads its rows in that order.
  if (startsWith(bytes, "BM", 2) && h < 0 && h != INT_MIN) h = -h;
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > ReliefImage::kMaxPixels)
    return refuse(Refusal::TooLarge, L"");
  if (bytes.size() < leastFileBytes(bytes))
    return refuse(Refusal::Unreadable, L"the file holds less data than its header declares");
  if (isHdr(bytes)) {
    std::wstring reason;
    if (!hdrDataSound(bytes, static_cast<uint64_t>(w), static_cast<uint64_t>(h), reason))
      return refuse(Refusal::Unreadable, reason);
  }
  const bool wide = stbi_is_16_bit_from_memory(bytes.data(), length) != 0;
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  if (!keptWithinBudget(uw, uh, wide, failure)) return false;
  if (!withinBudget(uw, uh, wide, fallbackWorkingBytes(bytes, uw, uh, channels, wide ? 2 : 1), failure))
    return false;
  if (!progress.Update(0)) return refuse(Refusal::Cancelled, L"");

  const auto decodeFailure = [&] {
    const char* reason = stbi_failure_reason();
    return refuse(Refusal::Undecodable, reason ? toWide(reason) : std::wstring());
  };
  ReliefImage result;
  const size_t count = ReliefImage::ByteCount(w, h);
  if (wide) {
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
  progress.Update(1);
  result.width = w;
  result.height = h;
  image = std::move(result);
  return true;
}

}  // namespace relief_image
