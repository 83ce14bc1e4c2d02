// JPEG pictures, read with the JPEG library (libjpeg), as other readers read
// them: grey, YCbCr, RGB, CMYK and YCCK, Huffman or arithmetic coded. Every
// file that is a JPEG by its markers is read here or refused with the
// library's reason; none goes on to the fallback decoder.
//
// Its bounds, all taken before the picture is made:
// - the fewest bytes the declared size needs (leastJpegBytes), walking the
//   markers as the library does;
// - the coefficients a progressive or multi-scan JPEG holds whole, within
//   the memory budget of ReliefImageReaders.h;
// - at most kJpegMaxScans scans.
// Damage the library passes over gives a note: where the data ends early,
// which rows no longer hold the picture and what they hold; other corrupt
// data with the library's words. A picture whose Exif block gives an
// orientation is turned and mirrored as it says, as picture viewers show it,
// and the note says so.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ReliefImageReaders.h"
#include "tv/str.h"

// After <cstdio>: the JPEG library's headers need FILE.
#include <jerror.h>
#include <jpeglib.h>

namespace relief_image {

bool isJpeg(const std::vector<uint8_t>& b) {
  if (b.size() < 2 || b[0] != 0xff) return false;
  size_t pos = 1;
  while (pos < b.size() && b[pos] == 0xff) ++pos;
  return pos < b.size() && b[pos] == 0xd8;
}

namespace {

// The fewest bytes a complete Huffman-coded JPEG of the size its frame
// header declares can have: every 8 x 8 block of the full-size component
// costs at least one bit. 0 when there is no such bound (no frame header
// before the data, arithmetic coding, which can code a block in less than a
// bit, or a kind the library refuses). The markers are walked as the library
// walks them: bytes between segments that are not a marker are skipped, as
// are fill bytes (0xFF) before one.
uint64_t leastJpegBytes(const std::vector<uint8_t>& b) {
  const uint64_t size = b.size();
  if (size < 4 || b[0] != 0xff || b[1] != 0xd8) return 0;  // refused by the library
  size_t pos = 2;
  for (;;) {
    while (pos < size && b[pos] != 0xff) ++pos;
    while (pos < size && b[pos] == 0xff) ++pos;
    if (pos >= size) return 0;
    const uint8_t marker = b[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;  // no segment
    if (marker == 0xd9 || marker == 0xda) return 0;  // no size before the data
    if (marker >= 0xc0 && marker <= 0xc2) {
      if (pos + 7 > size) return 0;
      const uint64_t h = be16(b, pos + 3), w = be16(b, pos + 5);
      return pos + ceilDiv(ceilDiv(w, 8) * ceilDiv(h, 8), 8);
    }
    if (marker >= 0xc3 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) return 0;
    if (pos + 2 > size) return 0;
    pos += be16(b, pos);
  }
}

// Where the end marker that closes the data of a scan starts, or 0 when the
// data of no scan is closed by one (the file ends first). The markers are
// walked as leastJpegBytes walks them; within a scan's data, a 0xFF byte
// followed by zero is data and restart markers are passed over.
size_t endMarkerAfterScan(const std::vector<uint8_t>& b) {
  const size_t size = b.size();
  if (size < 4 || b[0] != 0xff || b[1] != 0xd8) return 0;
  size_t pos = 2;
  bool inScan = false;
  for (;;) {
    while (pos < size && b[pos] != 0xff) ++pos;
    const size_t markerStart = pos;
    while (pos < size && b[pos] == 0xff) ++pos;
    if (pos >= size) return 0;
    const uint8_t marker = b[pos++];
    if (inScan && (marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7))) continue;  // data, restarts
    if (marker == 0xd9) return inScan ? markerStart : 0;
    inScan = false;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8) || marker == 0x00) continue;  // no segment
    if (pos + 2 > size) return 0;
    pos += be16(b, pos);
    inScan = marker == 0xda;
  }
}

// The orientation an Exif block before the frame says the picture is to be
// shown in (tag 0x0112 of its first directory): 1 as stored, 2 mirrored left
// to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored left to
// right and turned a quarter anticlockwise, 6 turned a quarter clockwise, 7
// mirrored left to right and turned a quarter clockwise, 8 turned a quarter
// anticlockwise. 1 when the file gives none or one that cannot be read.
int exifOrientation(const std::vector<uint8_t>& b) {
  const size_t size = b.size();
  if (size < 4 || b[0] != 0xff || b[1] != 0xd8) return 1;
  size_t pos = 2;
  for (;;) {
    while (pos < size && b[pos] != 0xff) ++pos;
    while (pos < size && b[pos] == 0xff) ++pos;
    if (pos >= size) return 1;
    const uint8_t marker = b[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
    if (marker == 0xd9 || marker == 0xda || (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                                             marker != 0xcc))
      return 1;  // the frame or the data comes first
    if (pos + 2 > size) return 1;
    const size_t length = be16(b, pos);
    if (length < 2 || pos + length > size) return 1;
    const size_t start = pos + 2, end = pos + length;
    pos = end;
    if (marker != 0xe1 || end - start < 14 || std::memcmp(&b[start], "Exif\0\0", 6) != 0) continue;
    // A TIFF block: byte order, 42, the first directory's place from its start.
    const size_t tiff = start + 6;
    const bool little = b[tiff] == 'I' && b[tiff + 1] == 'I';
    if (!little && !(b[tiff] == 'M' && b[tiff + 1] == 'M')) return 1;
    const auto u16 = [&](size_t at) { return little ? le16(b, at) : be16(b, at); };
    const auto u32 = [&](size_t at) { return little ? le32(b, at) : be32(b, at); };
    if (u16(tiff + 2) != 42) return 1;
    const uint64_t directory = tiff + uint64_t{u32(tiff + 4)};
    if (directory + 2 > end) return 1;
    const uint32_t entries = u16(static_cast<size_t>(directory));
    for (uint32_t i = 0; i < entries; ++i) {
      const uint64_t entry = directory + 2 + 12 * uint64_t{i};
      if (entry + 12 > end) return 1;
      const auto at = static_cast<size_t>(entry);
      if (u16(at) != 0x0112) continue;
      // One SHORT, its value at the start of the value field.
      if (u16(at + 2) != 3 || u32(at + 4) < 1) return 1;
      const uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
  }
}

// What turning the picture by its orientation does, for the note.
const wchar_t* orientationWords(int orientation) {
  switch (orientation) {
    case 2: return L"mirrored left to right";
    case 3: return L"turned 180 degrees";
    case 4: return L"mirrored top to bottom";
    case 5: return L"mirrored left to right and turned 90 degrees anticlockwise";
    case 6: return L"turned 90 degrees clockwise";
    case 7: return L"mirrored left to right and turned 90 degrees clockwise";
    case 8: return L"turned 90 degrees anticlockwise";
    default: return L"";
  }
}

// Where each stored pixel of a w x h picture goes in the picture turned and
// mirrored as its orientation says it is shown (h wide and w high for
// orientations 5 to 8). Rows are placed as they are decoded, so that turning
// takes no second picture.
class Placement {
 public:
  Placement(int orientation, size_t w, size_t h, uint8_t* pixels)
      : orientation_(orientation), w_(w), h_(h), pixels_(pixels) {}

  // Stored row y into its place.
  void Put(size_t y, const uint8_t* rgb) const {
    const std::ptrdiff_t first = At(0, y);
    if (orientation_ == 1 || orientation_ == 4) {
      std::memcpy(pixels_ + first, rgb, w_ * 3);
      return;
    }
    const std::ptrdiff_t step = At(1, y) - first;
    for (size_t x = 0; x < w_; ++x, rgb += 3) {
      uint8_t* to = pixels_ + first + static_cast<std::ptrdiff_t>(x) * step;
      to[0] = rgb[0];
      to[1] = rgb[1];
      to[2] = rgb[2];
    }
  }
  // Whether stored row y holds the given pixels.
  bool Equals(size_t y, const uint8_t* rgb) const {
    const std::ptrdiff_t first = At(0, y);
    if (orientation_ == 1 || orientation_ == 4) return std::memcmp(pixels_ + first, rgb, w_ * 3) == 0;
    const std::ptrdiff_t step = At(1, y) - first;
    for (size_t x = 0; x < w_; ++x, rgb += 3) {
      const uint8_t* at = pixels_ + first + static_cast<std::ptrdiff_t>(x) * step;
      if (at[0] != rgb[0] || at[1] != rgb[1] || at[2] != rgb[2]) return false;
    }
    return true;
  }

 private:
  // The byte offset of the place of stored pixel (x, y) (x = 1 of a picture
  // one pixel wide gives only the step between places).
  std::ptrdiff_t At(size_t x, size_t y) const {
    const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(x), sy = static_cast<std::ptrdiff_t>(y);
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(w_), h = static_cast<std::ptrdiff_t>(h_);
    std::ptrdiff_t tx = sx, ty = sy, width = w;  // place in the result, and its width
    switch (orientation_) {
      case 2: tx = w - 1 - sx; break;
      case 3: tx = w - 1 - sx; ty = h - 1 - sy; break;
      case 4: ty = h - 1 - sy; break;
      case 5: tx = sy; ty = sx; width = h; break;
      case 6: tx = h - 1 - sy; ty = sx; width = h; break;
      case 7: tx = h - 1 - sy; ty = w - 1 - sx; width = h; break;
      case 8: tx = sy; ty = w - 1 - sx; width = h; break;
      default: break;
    }
    return (ty * width + tx) * 3;
  }

  int orientation_;
  size_t w_, h_;
  uint8_t* pixels_;
};

// Most scans a JPEG may have. Each scan of a progressive JPEG passes over
// every block of the picture, however few bytes it takes (a scan that only
// says its blocks hold nothing is a few bytes): a 512 KB file of 8192 x 8192
// grey pixels in 4000 scans would take minutes. Encoders write about ten;
// the library's own tools stop at 500.
constexpr int kJpegMaxScans = 500;

// Codes of our own for the jumps out of the library.
constexpr int kTooManyScans = -1, kCancelled = -2;

// What the library said while it read. A fatal error jumps back to the
// decoder with its message and code. Warnings are not printed; kept are
// where the data ended early (the row of blocks, iMCU row, being read when
// the file ran out), where Huffman-coded data first lacked bits (the library
// met a marker, of the file or the one it supplies at its end, where it
// needed data) and the first report of other corrupt data.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: the library hands back a pointer to it
  std::jmp_buf jump;
  int code = 0;
  char message[JMSG_LENGTH_MAX] = {};
  bool ended = false;  // the file ended before the library was done
  JDIMENSION endedInBlockRow = 0;
  bool bitsLacked = false;
  JDIMENSION lackedInBlockRow = 0;
  char otherDamage[JMSG_LENGTH_MAX] = {};
};

// The bytes of the file, and what follows them. Reading as the library's
// memory source does, the end of the file gives a warning and then an end
// marker. For the check of what the missing data changes, the file instead
// goes on with the tail below and then an end marker.
struct JpegSource {
  jpeg_source_mgr manager{};  // first, as above
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool withTail = false;
  int stage = 0;
  JDIMENSION tailInBlockRow = 0;  // the row of blocks being read when the tail was first read
};

// Two zero bytes, then bytes of all ones: arithmetic-coded data may end in
// zero bytes its encoder left out, which decoders supply. The JPEG library's
// encoder leaves out the last bytes of its flush when they are zero, with
// any zero bytes before them; about one picture in 200 then ends two zeros
// short of what its decoder reads, and going on with one zero would call it
// cut. A third such zero is rarer again by about 256 times, and every zero
// more lets more cuts that lose only the data's last bytes pass unnoticed.
constexpr size_t kTailZeros = 2, kTailBytes = 1024;
const JOCTET* tailBytes() {
  static JOCTET tail[kTailBytes];
  static const bool made = [] {
    for (size_t i = kTailZeros; i + 1 < kTailBytes; i += 2) {
      tail[i] = 0xff;
      tail[i + 1] = 0x00;  // a 0xFF data byte, as coded
    }
    return true;
  }();
  (void)made;
  return tail;
}
const JOCTET kEndMarker[2] = {0xff, JPEG_EOI};

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  if (source->withTail && source->stage == 0) {
    source->tailInBlockRow = info->input_iMCU_row;
    source->manager.next_input_byte = tailBytes();
    source->manager.bytes_in_buffer = kTailBytes;
    source->stage = 1;
    return TRUE;
  }
  if (!source->withTail) WARNMS(info, JWRN_JPEG_EOF);
  source->manager.next_input_byte = kEndMarker;
  source->manager.bytes_in_buffer = 2;
  return TRUE;
}

void sourceSkip(j_decompress_ptr info, long count) {
  jpeg_source_mgr& m = *info->src;
  if (count <= 0) return;
  while (count > static_cast<long>(m.bytes_in_buffer)) {
    count -= static_cast<long>(m.bytes_in_buffer);
    (*m.fill_input_buffer)(info);
  }
  m.next_input_byte += count;
  m.bytes_in_buffer -= static_cast<size_t>(count);
}

void useSource(j_decompress_ptr info, JpegSource& source, const uint8_t* data, size_t size, bool withTail) {
  source.data = data;
  source.size = size;
  source.withTail = withTail;
  source.manager.init_source = sourceInit;
  source.manager.fill_input_buffer = sourceFill;
  source.manager.skip_input_data = sourceSkip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = sourceTerm;
  source.manager.next_input_byte = data;
  source.manager.bytes_in_buffer = size;
  info->src = &source.manager;
}

[[noreturn]] void jpegFatal(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->code = info->err->msg_code;
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpegWarning(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level >= 0 || !info->is_decompressor) return;
  const auto d = reinterpret_cast<j_decompress_ptr>(info);
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF) {
    if (!errors->ended) errors->endedInBlockRow = d->input_iMCU_row;
    errors->ended = true;
    return;
  }
  if (code == JWRN_HIT_MARKER) {
    if (!errors->bitsLacked) errors->lackedInBlockRow = d->input_iMCU_row;
    errors->bitsLacked = true;
    return;
  }
  // The library's reports of corrupt data (bad codes, junk between
  // segments, restart markers out of place, scans out of order).
  if (errors->otherDamage[0]) return;
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  if ((std::strncmp(text, "Corrupt JPEG data", 17) == 0 && code != JWRN_BOGUS_ICC) || code == JWRN_NOT_SEQUENTIAL ||
      code == JWRN_BOGUS_PROGRESSION)
    std::memcpy(errors->otherDamage, text, sizeof text);
}

// The progress of a decoding, told to the user; also where the scan limit
// and Cancel stop the library. `from` and `to` are the part of the bar the
// decoding fills.
struct JpegProgress {
  jpeg_progress_mgr manager{};  // first, as above
  Progress* progress = nullptr;
  double from = 0, to = 1;
};

void jpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  const auto d = reinterpret_cast<j_decompress_ptr>(info);
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (d->input_scan_number > kJpegMaxScans) {
    errors->code = kTooManyScans;
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kJpegMaxScans);
    std::longjmp(errors->jump, 1);
  }
  const auto* p = reinterpret_cast<JpegProgress*>(info->progress);
  if (!p->progress) return;
  const jpeg_progress_mgr& m = p->manager;
  const double passes = std::max(m.total_passes, 1);
  const double within = m.pass_limit > 0 ? static_cast<double>(m.pass_counter) / m.pass_limit : 0;
  const double done = std::min(1.0, (m.completed_passes + std::clamp(within, 0.0, 1.0)) / passes);
  if (!p->progress->Update(p->from + (p->to - p->from) * done)) {
    errors->code = kCancelled;
    std::longjmp(errors->jump, 1);
  }
}

// A JPEG decompressor, destroyed with it. Its library calls go through Run.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  JpegProgress progress;
  JpegSource source;

  JpegDecoder(const uint8_t* data, size_t size, bool withTail, Progress* userProgress, double from, double to) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegWarning;
    progress.manager.progress_monitor = jpegProgress;
    progress.progress = userProgress;
    progress.from = from;
    progress.to = to;
    if (Run([&] {
          jpeg_create_decompress(&info);
          info.progress = &progress.manager;
          useSource(&info, source, data, size, withTail);
        }) == false)
      created = false;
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

  bool created = true;
};

// Each colour of a CMYK row (as the library gives it, Adobe's inverted
// values) times its black, rounded: the RGB the library's own tools give.
void cmykToRgb(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3)
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((uint32_t{cmyk[c]} * cmyk[3] + 127) / 255);
}

// Reads the header and starts the decompressor on RGB (CMYK for four
// components) output; false when the library refused.
bool startDecoding(JpegDecoder& d) {
  return d.created && d.Run([&] {
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = d.info.num_components == 4 ? JCS_CMYK : JCS_RGB;
  });
}

// Whether every coefficient of every component of a progressive JPEG was
// coded to its last bit (the library keeps, for each, the lowest bit read so
// far, or -1 before any). Asked before jpeg_finish_decompress, which frees
// what it reads.
bool progressionComplete(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode || !info.coef_bits) return true;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return false;
  return true;
}

// Decodes the rows of a started decompressor, calling row(y, rgb) for each;
// false when the library raised an error. Row may stop the decoding by
// returning false (then `stopped` is set). `complete` tells, once every row
// was read, whether the progression was coded to its end.
template <class Row>
bool decodeRows(JpegDecoder& d, std::vector<uint8_t>& rgbRow, std::vector<uint8_t>& cmykRow, const Row& row,
                bool& whole, bool& stopped, bool& complete) {
  jpeg_decompress_struct& info = d.info;
  const uint64_t w = info.image_width, h = info.image_height;
  const bool four = info.num_components == 4;
  return d.Run([&] {
    jpeg_start_decompress(&info);
    if (info.output_width != w || info.output_height != h || info.output_components != (four ? 4 : 3)) return;
    while (info.output_scanline < info.output_height) {
      const JDIMENSION y = info.output_scanline;
      JSAMPROW samples = four ? cmykRow.data() : rgbRow.data();
      if (jpeg_read_scanlines(&info, &samples, 1) != 1) return;
      if (four) cmykToRgb(cmykRow.data(), rgbRow.data(), static_cast<size_t>(w));
      if (!row(y, rgbRow.data())) {
        stopped = true;
        return;
      }
    }
    complete = progressionComplete(info);
    jpeg_finish_decompress(&info);
    whole = true;
  });
}

}  // namespace

bool readJpeg(const std::vector<uint8_t>& b, ReliefImage& out, std::wstring& note, Progress& progress,
              Failure& failure) {
  const auto refuse = [&](const std::wstring& reason) {
    failure = {Refusal::Unreadable, reason};
    return false;
  };
  if (b.size() < leastJpegBytes(b)) return refuse(L"the file holds less data than its header declares");

  // Arithmetic-coded data is decoded twice when it may have been cut (see
  // below); its first decoding then fills the first half of the bar and the
  // check the second, so that the bar goes one way from 0 to 100.
  ReliefImage result;
  const int orientation = exifOrientation(b);
  uint64_t w = 0, h = 0;
  bool multiScan = false, progressive = false, arithmetic = false, vertical = false, complete = true;
  uint64_t rowsPerBlockRow = 8, blockRows = 0;
  JpegErrors seen;
  {
    JpegDecoder d(b.data(), b.size(), false, &progress, 0, 1);
    jpeg_decompress_struct& info = d.info;
    const auto refused = [&] {
      if (d.errors.code == kCancelled) {
        failure = {Refusal::Cancelled, L""};
        return false;
      }
      return refuse(d.errors.code == JERR_NO_BACKING_STORE
                        ? L"decoding it needs more memory than the " +
                              std::to_wstring(workingAllowed(keptBytes(w, h, false)) >> 20) + L" MB allowed"
                        : toWide(d.errors.message));
    };
    if (!startDecoding(d)) return refused();
    const int components = info.num_components;
    if (components != 1 && components != 3 && components != 4)
      return refuse(L"it has " + std::to_wstring(components) + L" colour components; only 1, 3 and 4 are read");
    w = info.image_width;
    h = info.image_height;
    if (w * h > static_cast<uint64_t>(ReliefImage::kMaxPixels)) {
      failure = {Refusal::TooLarge, L""};
      return false;
    }
    multiScan = jpeg_has_multiple_scans(&info);
    progressive = info.progressive_mode;
    arithmetic = info.arith_code;
    if (arithmetic) d.progress.to = 0.5;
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
      if (!withinBudget(w, h, false, bytes, failure)) return false;
    }
    // The library's own bound, should anything it holds whole pass the sum above.
    info.mem->max_memory_to_use = static_cast<long>(workingAllowed(keptBytes(w, h, false)) + (uint64_t(16) << 20));
    rowsPerBlockRow = static_cast<uint64_t>(info.max_v_samp_factor) * DCTSIZE;
    blockRows = ceilDiv(h, rowsPerBlockRow);
    // Colour made from rows of half height is smoothed with the row below.
    for (int c = 0; c < components; ++c)
      vertical = vertical || info.comp_info[c].v_samp_factor < info.max_v_samp_factor;
    vertical = vertical && info.do_fancy_upsampling;

    // Made before the library runs again: an error jumps past destructors.
    result.rgb.resize(ReliefImage::ByteCount(static_cast<int64_t>(w), static_cast<int64_t>(h)));
    std::vector<uint8_t> rgbRow(static_cast<size_t>(w) * 3), cmykRow(components == 4 ? static_cast<size_t>(w) * 4 : 0);
    bool whole = false, stopped = false;
    const Placement place(orientation, w, h, result.rgb.data());
    if (!decodeRows(d, rgbRow, cmykRow,
                    [&](JDIMENSION y, const uint8_t* rgb) {
                      place.Put(y, rgb);
                      return true;
                    },
                    whole, stopped, complete))
      return refused();
    if (!whole) return refuse(L"the JPEG library did not give the picture whole");
    seen = d.errors;
  }

  // Where the data ended early, whether rows were lost. Huffman-coded data
  // lacked bits where the library met a marker it had to read past. Data
  // coded arithmetically goes on with zeros wherever it ends, at the end of
  // the file or at an end marker, as its encoder may leave them out; the file
  // is read again going on, where its data ends, with two zeros and then ones,
  // and the two pictures compared. One that lacks only its end marker, or
  // bytes its rows never needed, gives the same picture; a cut one does not.
  bool damaged = false;
  JDIMENSION damagedRow = 0;
  const size_t endMarker = arithmetic && !seen.ended ? endMarkerAfterScan(b) : 0;
  if (!arithmetic) {
    damaged = seen.bitsLacked && seen.lackedInBlockRow < blockRows;
    damagedRow = seen.lackedInBlockRow;
  } else if ((seen.ended && seen.endedInBlockRow < blockRows) || endMarker > 0) {
    damagedRow = seen.endedInBlockRow;
    JpegDecoder d(b.data(), endMarker > 0 ? endMarker : b.size(), true, &progress, 0.5, 1);
    const size_t stride = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> rgbRow(stride), cmykRow(static_cast<size_t>(w) * 4);
    bool whole = false, stopped = false, checkComplete = true;
    const Placement place(orientation, w, h, result.rgb.data());
    const bool ran = startDecoding(d) && d.info.image_width == w && d.info.image_height == h &&
                     decodeRows(d, rgbRow, cmykRow,
                                [&](JDIMENSION y, const uint8_t* rgb) { return place.Equals(y, rgb); },
                                whole, stopped, checkComplete);
    if (!ran && d.errors.code == kCancelled) {
      failure = {Refusal::Cancelled, L""};
      return false;
    }
    damaged = !ran || stopped || !whole;
    // Closed by an end marker: where the data ran out is where the check
    // first read past it. (The first row that differs in the check can come
    // later: the rows read from the first zeros are alike in both readings,
    // yet not those saved.)
    if (damaged && !seen.ended) damagedRow = d.source.stage > 0 ? d.source.tailInBlockRow : 0;
  }

  const std::wstring dataEnds = L"The picture file is damaged: its data ends early";
  if (damaged) {
    // The rows of the row of blocks in which the data ends, counted from 1;
    // colour smoothed from the row below reaches the row above them.
    uint64_t first = damagedRow * rowsPerBlockRow + 1;
    if (vertical && !multiScan && first > 1) --first;
    const uint64_t last = std::min<uint64_t>(h, damagedRow * rowsPerBlockRow + rowsPerBlockRow);
    const std::wstring where = L", within rows " + std::to_wstring(first) + L" to " + std::to_wstring(last) +
                               L" of its " + std::to_wstring(h);
    if (multiScan)
      note = dataEnds + where + L" in one of its passes over the picture, so the picture lacks detail.";
    else if (last >= h)
      note = dataEnds + where + L", which may differ from the picture saved.";
    else if (arithmetic)
      note = dataEnds + where + L"; the rows below them are noise.";
    else
      note = dataEnds + where + L"; the rows below them are grey.";
  } else if ((seen.ended || seen.bitsLacked) && progressive && !complete) {
    note = dataEnds + L", between its passes over the picture, so the picture lacks detail.";
  } else if ((seen.ended || seen.bitsLacked) && multiScan && !progressive) {
    note = dataEnds + L", between its scans, so the picture may lack colour.";
  }
  if (seen.otherDamage[0]) {
    if (!note.empty()) note += L" ";
    note += L"The JPEG library found damage it passed over (" + toWide(seen.otherDamage) +
            L"); the picture is as it reads it.";
  }
  // Turned and mirrored as its orientation says, as picture viewers show it.
  const bool turned = orientation >= 5;
  result.width = static_cast<int32_t>(turned ? h : w);
  result.height = static_cast<int32_t>(turned ? w : h);
  if (orientation != 1) {
    if (!note.empty()) note += L" ";
    note += std::wstring(L"The picture was ") + orientationWords(orientation) +
            L", as the orientation saved in the file says, to stand as picture viewers show it";
    note += damaged && orientation > 2 ? L" (the rows named above are counted as the file stores them)." : L".";
  }
  out = std::move(result);
  return true;
}

}  // namespace relief_image
