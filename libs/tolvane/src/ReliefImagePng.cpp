// PNG pictures, read with the PNG library row by row straight into the
// picture: 16-bit samples as they stand (their high bytes as the picture's
// bytes, their brightness at full depth), palettes and grey of fewer bits
// widened to 8, alpha left out. The working memory is a row or two, so no
// PNG needs more than the picture it gives.
//
// Its bounds, taken before the picture is made: every chunk fits in the
// file, and the image data is long enough to hold every row (deflate gives
// at most 1032 bytes for each byte of its stream).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ReliefImageReaders.h"
#include "tv/str.h"

namespace relief_image {

bool isPng(const std::vector<uint8_t>& b) { return startsWith(b, "\x89PNG\r\n\x1a\n", 8); }

namespace {

// How a PNG's chunks fit in the file: each whole up to the end chunk, or
// the file ends after the image data (within a chunk, or before the end
// chunk), which may be whole, or within the image data, which is damaged.
enum class ChunksFit { Whole, CutAfterData, Cut };

ChunksFit pngChunksFitFile(const std::vector<uint8_t>& bytes) {
  size_t pos = 8;
  bool sawData = false;
  while (pos < bytes.size()) {
    // Length, type, data and checksum.
    // Before the image data a cut header is left to the PNG library.
    if (pos + 8 > bytes.size()) return sawData ? ChunksFit::CutAfterData : ChunksFit::Whole;
    const bool data = std::memcmp(&bytes[pos + 4], "IDAT", 4) == 0;
    if (uint64_t{be32(bytes, pos)} + 12 > bytes.size() - pos)
      return sawData && !data ? ChunksFit::CutAfterData : ChunksFit::Cut;
    sawData = sawData || data;
    if (std::memcmp(&bytes[pos + 4], "IEND", 4) == 0) return ChunksFit::Whole;
    pos += 12 + static_cast<size_t>(be32(bytes, pos));
  }
  // No end chunk.
  return sawData ? ChunksFit::CutAfterData : ChunksFit::Whole;
}

// Whether the image data (IDAT chunks) can hold every row's samples.
bool pngDataEnough(const std::vector<uint8_t>& b, uint64_t w, uint64_t h, uint64_t depth, uint64_t type) {
  const uint64_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const uint64_t raw = ceilDiv(w * h * samples * depth, 8);
  uint64_t idat = 0;
  for (size_t pos = 8; pos + 8 <= b.size();) {
    const uint64_t length = be32(b, pos);
    if (std::memcmp(&b[pos + 4], "IDAT", 4) == 0) idat += length;
    pos += 12 + static_cast<size_t>(std::min<uint64_t>(length, b.size()));
  }
  return idat * 1032 >= raw;
}

struct PngReading {
  const std::vector<uint8_t>* bytes = nullptr;
  size_t pos = 0;
  char message[256] = {};
  char damage[256] = {};  // the first checksum warning
};

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (reading->bytes->size() - reading->pos < n) png_error(png, "the file ends before its picture does");
  std::memcpy(out, reading->bytes->data() + reading->pos, n);
  reading->pos += n;
}

[[noreturn]] void pngFatal(png_structp png, png_const_charp message) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  std::snprintf(reading->message, sizeof reading->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp message) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  if (!reading->damage[0] && std::strstr(message, "CRC"))
    std::snprintf(reading->damage, sizeof reading->damage, "%s", message);
}

// The PNG library's structures, freed with it.
struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReading reading;

  explicit PngDecoder(const std::vector<uint8_t>& bytes) {
    reading.bytes = &bytes;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, pngFatal, pngWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Runs `calls`; false when the library raised an error in them (its
  // message in `reading`). The error jumps past `calls`, which therefore
  // makes nothing with a destructor.
  template <class Calls>
  bool Run(const Calls& calls) {
    if (setjmp(png_jmpbuf(png))) return false;
    calls();
    return true;
  }
};

}  // namespace

bool readPng(const std::vector<uint8_t>& b, ReliefImage& out, std::wstring& note, Progress& progress,
             Failure& failure) {
  const ChunksFit fit = pngChunksFitFile(b);
  if (fit == ChunksFit::Cut) {
    failure = {Refusal::Undecodable, L"a chunk runs past the end of the file"};
    return false;
  }
  PngDecoder d(b);
  if (!d.info) {
    failure = {Refusal::Undecodable, L"the PNG library could not start"};
    return false;
  }
  const auto refused = [&] {
    failure = {Refusal::Undecodable, toWide(d.reading.message)};
    return false;
  };
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0, channels = 0, passes = 1;
  size_t rowBytes = 0;
  if (!d.Run([&] {
        // Sizes are bounded by the picture's pixel count below, not the
        // library's default of a million a side.
        png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);
        png_set_read_fn(d.png, &d.reading, pngRead);
        // Damaged checksums: the data is used, as other readers use it, and
        // the picture gets a note.
        png_set_crc_action(d.png, PNG_CRC_WARN_USE, PNG_CRC_WARN_DISCARD);
        png_read_info(d.png, d.info);
        png_get_IHDR(d.png, d.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
      }))
    return refused();
  if (static_cast<uint64_t>(w) * h > static_cast<uint64_t>(ReliefImage::kMaxPixels)) {
    failure = {Refusal::TooLarge, L""};
    return false;
  }
  if (!pngDataEnough(b, w, h, static_cast<uint64_t>(depth), static_cast<uint64_t>(type))) {
    failure = {Refusal::Unreadable, L"the file holds less data than its header declares"};
    return false;
  }
  if (!d.Run([&] {
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
        if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
          png_set_expand_gray_1_2_4_to_8(d.png);
        passes = png_set_interlace_handling(d.png);
        png_read_update_info(d.png, d.info);
        channels = png_get_channels(d.png, d.info);
        rowBytes = png_get_rowbytes(d.png, d.info);
        depth = png_get_bit_depth(d.png, d.info);
      }))
    return refused();
  const bool wide = depth == 16;
  if (!keptWithinBudget(w, h, wide, failure)) return false;
  const size_t sample = wide ? 2 : 1;
  // Grey (and alpha), or red, green, blue (and alpha).
  const int colours = channels >= 3 ? 3 : 1;
  if ((depth != 8 && depth != 16) || channels < 1 || channels > 4 ||
      rowBytes < static_cast<size_t>(w) * channels * sample) {
    failure = {Refusal::Undecodable, L"its samples are of a kind that cannot be read"};
    return false;
  }

  // Made before the library runs again: an error jumps past destructors.
  // The picture's memory is only reserved here, and its rows are made as the
  // first pass reaches them: filling a large picture beforehand takes most of
  // the reading's time, with no progress shown and no Cancel heard.
  ReliefImage result;
  result.rgb.reserve(ReliefImage::ByteCount(w, h));
  if (wide) result.levels.reserve(static_cast<size_t>(w) * h);
  std::vector<uint8_t> row(rowBytes);
  const png_bytep samples = row.data();
  bool cancelled = false;
  // Pixel x of the row just read into row y. 16-bit samples come most
  // significant byte first; their bytes are the high halves and their
  // brightness is that of the three values, as for other 16-bit pictures.
  const auto place = [&](size_t y, size_t x) {
    const size_t i = y * w + x;
    const uint8_t* s = samples + x * channels * sample;
    uint8_t* const rgb = result.rgb.data();
    if (wide) {
      uint32_t v[3];
      for (int c = 0; c < 3; ++c) {
        const uint8_t* p = s + (colours == 3 ? c : 0) * 2;
        v[c] = (uint32_t{p[0]} << 8) | p[1];
        rgb[i * 3 + c] = p[0];
      }
      result.levels[i] = static_cast<float>((static_cast<double>(v[0]) + v[1] + v[2]) / 3 / 65535 * 255);
    } else {
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = s[colours == 3 ? c : 0];
    }
  };
  if (!d.Run([&] {
        for (int pass = 0; pass < passes && !cancelled; ++pass) {
          for (png_uint_32 y = 0; y < h; ++y) {
            if (!progress.Update((static_cast<double>(pass) * h + y) / (static_cast<double>(passes) * h), w)) {
              cancelled = true;
              return;
            }
            if (pass == 0) {
              // Within the reserved memory: the data above stay where they are.
              result.rgb.resize(result.rgb.size() + static_cast<size_t>(w) * 3);
              if (wide) result.levels.resize(result.levels.size() + w);
            }
            png_read_row(d.png, samples, nullptr);
            // Of an interlaced picture, each pass gives some of its rows and
            // of them some pixels, at their places in the row.
            if (passes > 1 && !PNG_ROW_IN_INTERLACE_PASS(y, pass)) continue;
            for (png_uint_32 x = 0; x < w; ++x)
              if (passes == 1 || PNG_COL_IN_INTERLACE_PASS(x, pass)) place(y, x);
          }
        }
      }))
    return refused();
  if (cancelled) {
    failure = {Refusal::Cancelled, L""};
    return false;
  }
  if (d.reading.damage[0])
    note = L"The picture file is damaged (" + toWide(d.reading.damage) + L"); the picture is as its data reads.";
  // Every row was read from the image data before the cut.
  if (fit == ChunksFit::CutAfterData) {
    if (!note.empty()) note += L" ";
    note += L"The picture file is damaged: it ends early, after the picture's data, which is whole.";
  }
  result.width = static_cast<int32_t>(w);
  result.height = static_cast<int32_t>(h);
  out = std::move(result);
  return true;
}

}  // namespace relief_image
