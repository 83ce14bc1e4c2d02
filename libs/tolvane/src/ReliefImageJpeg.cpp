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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ReliefImageReaders.h"
#include "tv/str.h"

// After <cstdio>: the JPEG library's headers need FILE.
#include <jerror.h>
#include <jpeglib.h>
// After <jpeglib.h>: the library's modules, for the decoder's MCU calls.
#include <jpegint.h>

namespace relief_image {

bool isJpeg(const std::vector<uint8_t>& b) {
  if (b.size() < 2 || b[0] != 0xff) return false;
  size_t pos = 1;
  while (pos < b.size() && b[pos] == 0xff) ++pos;
  return pos < b.size() && b[pos] == 0xd8;
}

namespace {

// Markers that stand alone, with no segment after them.
bool standsAlone(uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xd0 && code <= 0xd8); }

// A marker of a JPEG, as walkJpegMarkers meets it.
struct JpegMarker {
  uint8_t code;
  size_t start;  // its first 0xFF byte (fill bytes before it included)
  size_t after;  // the byte after it: its segment's length, where it has a segment
  bool inScan;   // it ends data of a scan (a restart marker, only an interval's)
};

// Walks the markers of a JPEG as the JPEG library walks them: bytes between
// segments that are not a marker are skipped, as are fill bytes (0xFF)
// before one, and each segment is stepped over by its length; within a
// scan's data, a 0xFF byte followed by zero is data, and the data goes on
// after a restart marker. `visit` is told each marker, up to the end
// marker, the end of the file or a segment whose length is cut by it, and
// stops the walk by returning false. Nothing is walked in a file that does
// not begin with a start marker (the library refuses it). Returns whether
// the file ended within a scan's data.
template <class Visit>
bool walkJpegMarkers(const std::vector<uint8_t>& b, const Visit& visit) {
  const size_t size = b.size();
  if (size < 4 || b[0] != 0xff || b[1] != 0xd8) return false;
  size_t pos = 2;
  bool inScan = false;
  for (;;) {
    while (pos < size && b[pos] != 0xff) ++pos;
    const size_t start = pos;
    while (pos < size && b[pos] == 0xff) ++pos;
    if (pos >= size) return inScan;
    const uint8_t code = b[pos++];
    if (inScan && code == 0x00) continue;
    if (!visit(JpegMarker{code, start, pos, inScan})) return false;
    if (inScan && code >= 0xd0 && code <= 0xd7) continue;  // the next interval's data follows
    inScan = false;
    if (code == 0xd9) return false;
    if (standsAlone(code)) continue;
    if (pos + 2 > size) return false;
    pos += be16(b, pos);
    inScan = code == 0xda;
  }
}

// The fewest bytes a complete Huffman-coded JPEG of the size its frame
// header declares can have: every 8 x 8 block of the full-size component
// costs at least one bit. 0 when there is no such bound (no frame header
// before the data, arithmetic coding, which can code a block in less than a
// bit, or a kind the library refuses).
uint64_t leastJpegBytes(const std::vector<uint8_t>& b) {
  uint64_t least = 0;
  walkJpegMarkers(b, [&](const JpegMarker& m) {
    const uint8_t code = m.code;
    if (standsAlone(code)) return true;
    if (code == 0xd9 || code == 0xda) return false;  // no size before the data
    if (code >= 0xc0 && code <= 0xc2) {
      if (m.after + 7 <= b.size()) {
        const uint64_t h = be16(b, m.after + 3), w = be16(b, m.after + 5);
        least = m.after + ceilDiv(ceilDiv(w, 8) * ceilDiv(h, 8), 8);
      }
      return false;
    }
    // The other frames (0xc4, 0xc8 and 0xcc are none).
    return !(code >= 0xc3 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc);
  });
  return least;
}

// Where the data of each scan of an arithmetic-coded JPEG ends, and within a
// scan with restart markers the data of each interval: the offsets of the
// markers that close them, in order, and the end of the file. Empty for other JPEGs, whose decoder
// tells a lack of data by its warnings. `starts` gets, for each, where that
// data begins (the byte after its scan header or restart marker; for an end
// of the file after the last scan, that end). `cutByEnd` tells whether the
// file ends within the data of a scan, with no marker closing it: the last
// of the ends is then where that data ends, before any 0xFF bytes the file
// ends in, which the library takes for fill before the end marker it
// supplies there (a data byte 0xFF whose stuffed zero was cut is not data).
std::vector<size_t> arithmeticDataEnds(const std::vector<uint8_t>& b, std::vector<size_t>& starts, bool& cutByEnd) {
  std::vector<size_t> ends;
  starts.clear();
  cutByEnd = false;
  const size_t size = b.size();
  size_t dataStart = size;
  bool arithmetic = false;
  const bool endedInScan = walkJpegMarkers(b, [&](const JpegMarker& m) {
    if (m.inScan) {
      ends.push_back(m.start);
      starts.push_back(dataStart);
      if (m.code >= 0xd0 && m.code <= 0xd7) dataStart = m.after;  // the next interval's
    }
    // The frames of arithmetic coding (0xcc defines its conditioning).
    if (m.code >= 0xc9 && m.code <= 0xcf && m.code != 0xcc) arithmetic = true;
    if (m.code == 0xda && m.after + 2 <= size) dataStart = std::min<size_t>(m.after + be16(b, m.after), size);
    return true;
  });
  // The end of the file ends the data of a scan it cuts.
  if (!arithmetic) {
    ends.clear();
    starts.clear();
  } else if (endedInScan) {
    size_t end = size;
    while (end > dataStart && b[end - 1] == 0xff) --end;
    ends.push_back(end);
    starts.push_back(dataStart);
    cutByEnd = true;
  } else if (ends.empty() || ends.back() != size) {
    ends.push_back(size);
    starts.push_back(size);
  }
  return ends;
}

// The JPEG library's error for a marker after the data of the first scan
// that it refuses only once it has decoded all the data before it: a second
// start marker, a second frame header of a kind it reads, or a second scan
// where the frame has one; 0 for none. Up to the end marker.
int refusedAfterData(const std::vector<uint8_t>& b, bool multiScan) {
  int refused = 0;
  bool sawScan = false;
  walkJpegMarkers(b, [&](const JpegMarker& m) {
    const uint8_t code = m.code;
    if (m.inScan && code >= 0xd0 && code <= 0xd7) return true;
    if (sawScan) {
      if (code == 0xd8) refused = JERR_SOI_DUPLICATE;
      else if (code == 0xc0 || code == 0xc1 || code == 0xc2 || code == 0xc9 || code == 0xca)
        refused = JERR_SOF_DUPLICATE;
      else if (code == 0xda && !multiScan)
        refused = JERR_EOI_EXPECTED;
    }
    sawScan = sawScan || code == 0xda;
    return refused == 0;
  });
  return refused;
}

// The orientation an Exif block (the data of an APP1 segment, from `start`,
// where its "Exif" header is, to `end`) gives in tag 0x0112 of its first
// directory, one SHORT or one LONG; 1 when it gives none or one that cannot
// be read.
int orientationInExif(const std::vector<uint8_t>& b, size_t start, size_t end) {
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
    // One SHORT (or more, the first taken), or one LONG, at the start of
    // the value field.
    const uint32_t type = u16(at + 2), count = u32(at + 4);
    if (!(type == 3 && count >= 1) && !(type == 4 && count == 1)) return 1;
    const uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// The orientation the first Exif block before the data says the picture is
// to be shown in, before or after the frame header, as other readers take
// it: 1 as stored, 2 mirrored left to right, 3 turned half round, 4 mirrored
// top to bottom, 5 mirrored left to right and turned a quarter
// anticlockwise, 6 turned a quarter clockwise, 7 mirrored left to right and
// turned a quarter clockwise, 8 turned a quarter anticlockwise. 1 when the
// file gives none or one that cannot be read.
int exifOrientation(const std::vector<uint8_t>& b) {
  int orientation = 1;
  walkJpegMarkers(b, [&](const JpegMarker& m) {
    if (standsAlone(m.code)) return true;
    if (m.code == 0xd9 || m.code == 0xda) return false;  // the data comes first
    if (m.after + 2 > b.size()) return false;
    const size_t length = be16(b, m.after);
    if (length < 2 || m.after + length > b.size()) return false;
    const size_t start = m.after + 2, end = m.after + length;
    if (m.code != 0xe1 || end - start < 14 || std::memcmp(&b[start], "Exif\0\0", 6) != 0) return true;
    orientation = orientationInExif(b, start, end);
    return false;
  });
  return orientation;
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

// The picture turned and mirrored as its orientation says it is shown (h wide
// and w high for orientations 5 to 8), from the w x h picture as stored. Built
// row by row into a new picture, each byte written once, with the progress
// from `from` to `to`; false when the user cancelled.
bool turnPicture(const std::vector<uint8_t>& stored, size_t w, size_t h, int orientation, Progress& progress,
                 double from, double to, std::vector<uint8_t>& out) {
  const bool turned = orientation >= 5;
  const size_t outW = turned ? h : w, outH = turned ? w : h;
  const auto row = static_cast<std::ptrdiff_t>(w * 3);
  const auto wi = static_cast<std::ptrdiff_t>(w), hi = static_cast<std::ptrdiff_t>(h);
  // Where the first pixel of result row y comes from; the step to the next
  // pixel of the row is the same for every row.
  const std::ptrdiff_t step = orientation == 2 || orientation == 3 ? -3
                              : orientation == 5 || orientation == 8 ? row
                              : orientation == 6 || orientation == 7 ? -row
                                                                     : 3;
  const auto first = [&](std::ptrdiff_t y) -> std::ptrdiff_t {
    switch (orientation) {
      case 2: return y * row + (wi - 1) * 3;
      case 3: return (hi - 1 - y) * row + (wi - 1) * 3;
      case 4: return (hi - 1 - y) * row;
      case 5: return y * 3;
      case 6: return (hi - 1) * row + y * 3;
      case 7: return (hi - 1) * row + (wi - 1 - y) * 3;
      case 8: return (wi - 1 - y) * 3;
      default: return y * row;
    }
  };
  out.clear();
  out.reserve(stored.size());
  // Rows in bands, pixel by pixel across the band: turned a quarter, the
  // band's pixels of one stored row lie side by side.
  constexpr size_t kBand = 16;
  std::vector<uint8_t> lines(kBand * outW * 3);
  for (size_t y0 = 0; y0 < outH; y0 += kBand) {
    const size_t band = std::min(kBand, outH - y0);
    if (!progress.Update(from + (to - from) * static_cast<double>(y0) / static_cast<double>(outH), band * outW))
      return false;
    std::ptrdiff_t starts[kBand];
    for (size_t k = 0; k < band; ++k) starts[k] = first(static_cast<std::ptrdiff_t>(y0 + k));
    for (size_t x = 0; x < outW; ++x) {
      const std::ptrdiff_t along = static_cast<std::ptrdiff_t>(x) * step;
      for (size_t k = 0; k < band; ++k) {
        const uint8_t* src = stored.data() + starts[k] + along;
        uint8_t* dst = &lines[(k * outW + x) * 3];
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
    out.insert(out.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(band * outW * 3));
  }
  return true;
}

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

// Zero bytes beyond the data of an interval that a whole one may need. The
// JPEG library's encoder leaves out the last bytes of its flush when they
// are zero, with any zero bytes before them, and the last blocks of a colour
// MCU may be coded in those alone: whole intervals were seen to read up to
// five zeros, never more (of about 1.3 million that ran out of data in
// their last MCU, in 200,000 small pictures of every kind with a restart
// after every MCU, 164 read five and 1,661 four).
constexpr uint64_t kLeftOutZeros = 5;

// The registers of the JPEG library's arithmetic decoder, at the head of its
// entropy decoder as the pinned library (libjpeg-turbo 2.1.5) lays it out:
// the code register C, which holds the code value's offset from the base of
// the coding interval with CT bits of it read ahead, and the interval's size
// A. The library does not export them; the watch reads them only while they
// hold what the decoder does (see registersAsDecoded), and otherwise goes on
// without them.
struct ArithRegisters {
  jpeg_entropy_decoder pub;
  JLONG c;
  JLONG a;
  int ct;  // -16 before the first bytes of an interval, -1 after bad data
  int lastDc[MAX_COMPS_IN_SCAN];
  int dcContext[MAX_COMPS_IN_SCAN];
  unsigned int restartsToGo;
};
static_assert(offsetof(ArithRegisters, pub) == 0, "the decoder's public part comes first");

const ArithRegisters& arithRegisters(j_decompress_ptr info) {
  return *reinterpret_cast<const ArithRegisters*>(info->entropy);
}

// Whether the decoder's registers, read at the end of an interval, stand
// where an encoder's flush leaves them. The encoder ends each interval with
// the code value of the final coding interval [L, L + A) that has the most
// trailing zero bits: the multiple of 0x10000 (in A's units, A normalised to
// at least 0x8000) within it if there is one, else the multiple of 0x8000;
// it then writes it, and may leave out the zero bytes it ends in, which the
// decoder supplies. `c`, `a` and `ct` are the registers; `lastBytes` the last
// three bytes the decoder took (zero stuffing taken out), the latest lowest,
// and nothing but zeros after them. A whole interval stands there. A cut one
// whose decoder read fewer than three zeros past its data mostly does not;
// one that read three or more always does (the bits below 0x8000 units are
// then all zero): its data, as the decoder reads it, is the whole coding of
// the picture it reads as, and cannot be told from a whole one by this.
bool atFlushValue(JLONG c, JLONG a, int ct, uint32_t lastBytes) {
  if (ct < 0 || ct > 7 || a <= 0 || a > 0x10000 || c < 0) return true;  // nothing decoded: nothing to tell
  // Normalised as the encoder leaves A after its last symbol; the decoder
  // does so only before its next.
  int shifts = 0;
  while (a < 0x8000) {
    a <<= 1;
    ++shifts;
  }
  // The bits of the code value, in the read bytes, from 0x8000 units down:
  // the unit is `d` bits past the last bit read.
  const int d = shifts - ct;  // -7 to 15
  const int half = 15 - d;    // the bit of lastBytes worth 0x8000 units
  if ((lastBytes & ((uint32_t{1} << half) - 1)) != 0) return false;
  if (((lastBytes >> half) & 1) == 0) return true;  // a multiple of 0x10000 units, the only one in the interval
  // An odd multiple of 0x8000: right only when no multiple of 0x10000 lies in
  // the interval, the offset below 0x8000 and the interval's end no more than
  // 0x8000 beyond it.
  const uint64_t offset = d >= 0 ? static_cast<uint64_t>(c) << d : static_cast<uint64_t>(c) >> -d;
  return offset < 0x8000 && offset + 0x8000 >= static_cast<uint64_t>(a);
}

// The last three bytes an arithmetic decoder took, the latest lowest, from
// the `size` bytes of an interval's data followed by `zeros` zero bytes: a
// 0xFF byte is followed by a zero byte, stuffed, that the decoder drops
// (with any more 0xFF bytes before it). Before the data, zeros.
uint32_t lastBytesTaken(const uint8_t* data, size_t size, uint64_t zeros) {
  if (zeros >= 4) return 0;
  uint64_t end = size + zeros;
  const auto at = [&](uint64_t i) -> uint8_t { return i < size ? data[i] : 0; };
  uint32_t bytes = 0;
  for (int k = 0; k < 3 && end > 0; ++k) {
    uint8_t value = at(end - 1);
    --end;
    if (value == 0 && end > 0 && at(end - 1) == 0xff) {
      value = 0xff;
      while (end > 0 && at(end - 1) == 0xff) --end;
    }
    bytes |= uint32_t{value} << (8 * k);
  }
  return bytes;
}

// How the arithmetic decoder met the end of the data of each scan and each
// restart interval. Its MCU decoding is watched: an MCU that asks for data
// past its interval's end ran out of data, and the decoder then goes on with
// zeros, counted. The data of an interval was surely cut where the decoder
// ran out of it when its registers, at the interval's end, do not stand
// where an encoder's flush leaves them (atFlushValue). Where they do, the
// data is a whole coding of what it reads as, and is taken as cut only as
// whole pictures were never seen to be, in the scans that code the DC as
// differences (all of a sequential picture, the first DC pass of a
// progressive one): when, after the MCU that ran out, the decoder decoded
// something (a change but for a DC that stays as it was) once it had read
// more zeros than a whole interval may need; or when it ran out in the
// interval's last MCU and read more zeros than a whole one may need. The
// data of a picture that ends in a flat stretch ends early, its encoder
// leaving out the zero bytes that code the stretch, which its decoder reads,
// and the last blocks of a whole colour MCU are often coded in those zeros
// alone, so blocks not begun when the data ran out tell nothing. In the
// other passes of a progressive picture what zeros decode tells nothing
// either: where the picture's detail is well foreseen (a fine checker), a
// whole pass codes it, block after block, in the zero bytes its encoder
// leaves out (a cut there mostly loses the passes after it as well, which
// the progression tells).
// Data that the end of the file ends, not a marker, was cut wherever the
// decoder ran out of it: nothing says where it was meant to end. Where
// nothing above tells it surely cut, the rows from there may or may not be
// those saved.
struct DataWatch {
  boolean (*decode)(j_decompress_ptr, JBLOCKROW*) = nullptr;  // the library's
  int scan = 0;
  uint64_t mcu = 0, mcus = 0, restartInterval = 0;
  bool differences = false;  // the scan codes DC values as differences (see below)
  bool inMcu = false, restartDue = false;
  // The present interval.
  bool ranOut = false, ranPastFile = false, codedAfter = false;
  bool atFlush = true;  // the registers stood at a flush value when it ended (see atFlushValue)
  uint64_t ranOutMcu = 0, zerosRead = 0;
  JCOEF lastDc[MAX_COMPS_IN_SCAN] = {};
  std::vector<JCOEF> before;  // the coefficients of the MCU being decoded, before it
  // What the last MCU of a scan that codes the DC as differences coded, and
  // this one: for each block its DC difference and its AC coefficients.
  std::vector<JCOEF> lastCoded, coded;
  bool lastCodedSet = false;
  // The row of the last MCU that ran out of data (kept from one interval to
  // the next).
  bool anyRanOut = false;
  JDIMENSION ranOutRow = 0;
  // The first row of blocks, iMCU row, of an interval that was cut, and
  // whether the data of one cut there is surely missing.
  bool cut = false, cutSure = false;
  JDIMENSION cutRow = 0;
  // Whether the decoder's registers are read (see registersAsDecoded): from
  // the first scan start where they hold what the decoder's start sets, until
  // they are ever seen to hold anything the decoder would not.
  bool registersRead = false, registersWrong = false;

  void StartScan(j_decompress_ptr info) {
    scan = info->input_scan_number;
    mcu = 0;
    mcus = static_cast<uint64_t>(info->MCUs_per_row) * info->MCU_rows_in_scan;
    restartInterval = info->restart_interval;
    differences = info->Ss == 0 && info->Ah == 0;
    lastCodedSet = false;
    StartInterval();
  }
  void StartInterval() {
    ranOut = ranPastFile = codedAfter = false;
    atFlush = true;
    zerosRead = 0;
    std::fill(std::begin(lastDc), std::end(lastDc), JCOEF{0});
  }
  // At the end of an interval: whether its data was cut.
  void EndInterval() {
    if (!ranOut) return;
    const uint64_t first = restartInterval ? (mcu - 1) / restartInterval * restartInterval : 0;
    const uint64_t last = std::min(mcus, restartInterval ? first + restartInterval : mcus) - 1;
    if ((registersRead && !atFlush) || (differences && ranOutMcu < last && codedAfter) ||
        (differences && ranOutMcu == last && zerosRead > kLeftOutZeros))
      Cut(ranOutRow, true);
    else if (ranPastFile)
      Cut(ranOutRow, false);
  }
  // The data of an interval in the given row was cut, surely or maybe;
  // cutRow keeps the first.
  void Cut(JDIMENSION row, bool sure) {
    if (!cut || row < cutRow) {
      cutRow = row;
      cutSure = sure;
    } else if (row == cutRow) {
      cutSure = cutSure || sure;
    }
    cut = true;
  }
};

// The bytes of the file, handed to the library as it reads them, as the
// library's memory source does: the end of the file gives a warning and then
// an end marker. The data of each scan and restart interval of an
// arithmetic-coded JPEG is handed on its own, so that a call for more from
// its decoder tells it ran past it; the decoder is then handed zeros, which
// it would supply itself, counted, until the interval's end.
struct JpegSource {
  jpeg_source_mgr manager{};  // first, as above
  const uint8_t* data = nullptr;
  size_t size = 0;
  const std::vector<size_t>* ends = nullptr;
  const std::vector<size_t>* starts = nullptr;  // where the data each of `ends` closes begins
  bool cutByEnd = false;  // the last of `ends` is where the end of the file cuts a scan's data
  size_t nextEnd = 0;    // the first of `ends` past the bytes handed out
  size_t handedTo = 0;   // the end of the bytes handed out
  bool inZeros = false;
  uint64_t zerosHanded = 0;
  // The library looks for a restart marker past one out of its order: it
  // reads the file's bytes for it, never zeros, which hold none.
  bool seekingMarker = false;
  uint64_t handedOut = 0;  // every byte handed to the library, zeros and the end marker it is given included

  bool Arithmetic() const { return ends && !ends->empty(); }
  // Whether the bytes handed out are the data the end of the file cuts.
  bool AtFileEnd() const { return cutByEnd && nextEnd + 1 == ends->size(); }
  // Where the data of the bytes handed out begins.
  size_t DataStart() const {
    return starts && nextEnd < starts->size() ? std::min((*starts)[nextEnd], handedTo) : handedTo;
  }
  void HandFrom(size_t from) {
    while (ends && nextEnd < ends->size() && (*ends)[nextEnd] <= from) ++nextEnd;
    handedTo = ends && nextEnd < ends->size() ? (*ends)[nextEnd] : size;
    manager.next_input_byte = data + from;
    manager.bytes_in_buffer = handedTo - from;
    handedOut += handedTo - from;
  }
  // Back from the zeros to the file's bytes, where the interval's data
  // ended; the count of zeros read.
  uint64_t LeaveZeros() {
    if (!inZeros) return 0;
    inZeros = false;
    const uint64_t read = zerosHanded - manager.bytes_in_buffer;
    zerosHanded = 0;
    HandFrom(handedTo);
    return read;
  }
};

// A JPEG decompressor with its source, progress and watch of the data's
// ends, destroyed with it. Its library calls go through Run.
struct JpegDecoder;

thread_local uint64_t bytesHandedLast = 0;

const JOCTET kEndMarker[2] = {0xff, JPEG_EOI};
// Zeros are handed a few at a time: an interval that runs out mostly reads
// only a few.
const JOCTET kZeros[16] = {};
// Most zeros handed to a decoder that ran out, in case a call for more ever
// came from a reader that skips them: more than the zeros a picture of the
// largest size can decode from.
constexpr uint64_t kMostZeros = uint64_t(1) << 28;

// The progress of a decoding, told to the user; also where the scan limit
// and Cancel stop the library. `from` and `to` are the part of the bar the
// decoding fills.
struct JpegProgress {
  jpeg_progress_mgr manager{};  // first, as above
  Progress* progress = nullptr;
  double from = 0, to = 1;
};

struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  JpegProgress progress;
  JpegSource source;
  DataWatch watch;

  JpegDecoder(const uint8_t* data, size_t size, const std::vector<size_t>* ends, const std::vector<size_t>* starts,
              bool cutByEnd, Progress* userProgress, double from, double to);
  ~JpegDecoder() {
    bytesHandedLast = source.handedOut;
    jpeg_destroy_decompress(&info);
  }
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

JpegDecoder& decoderOf(j_decompress_ptr info) { return *static_cast<JpegDecoder*>(info->client_data); }

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr info) {
  JpegDecoder& d = decoderOf(info);
  JpegSource& source = d.source;
  DataWatch& watch = d.watch;
  // The decoder asks for data past the end of its interval's: it ran out,
  // unless the call reads the restart marker that starts an interval. Past
  // the last data the end of the file cuts (at the 0xFF bytes it may end in)
  // the file has no more intervals: there the library's end follows.
  if (watch.inMcu && !watch.restartDue && !source.seekingMarker && source.Arithmetic() &&
      source.nextEnd < source.ends->size() && source.zerosHanded < kMostZeros) {
    if (!watch.ranOut) {
      watch.ranOut = true;
      watch.ranOutMcu = watch.mcu;
      watch.ranPastFile = source.AtFileEnd();
      watch.ranOutRow = info->input_iMCU_row;
      watch.anyRanOut = true;
    }
    source.inZeros = true;
    source.zerosHanded += sizeof kZeros;
    source.handedOut += sizeof kZeros;
    source.manager.next_input_byte = kZeros;
    source.manager.bytes_in_buffer = sizeof kZeros;
    return TRUE;
  }
  watch.restartDue = false;
  watch.zerosRead += source.LeaveZeros();
  if (source.handedTo < source.size) {
    source.HandFrom(source.handedTo);
    return TRUE;
  }
  WARNMS(info, JWRN_JPEG_EOF);
  source.manager.next_input_byte = kEndMarker;
  source.manager.bytes_in_buffer = 2;
  source.handedOut += 2;
  return TRUE;
}

// The library's resync past a restart marker out of its order, which may
// scan the data of the intervals after it for the one it wants: from the
// file, not from zeros (which made a few hundred bytes take minutes).
boolean sourceResync(j_decompress_ptr info, int desired) {
  JpegSource& source = decoderOf(info).source;
  source.seekingMarker = true;
  const boolean found = jpeg_resync_to_restart(info, desired);
  source.seekingMarker = false;
  return found;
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

// Whether the decoder's registers, after it decoded MCU `mcu` of its scan
// into `blocks`, hold what it does: after bad data its mark, else CT 0 to 7,
// A at most 0x10000 and the code value's offset within it; the MCUs left in
// its restart interval; each DC it decoded as a difference, as it keeps it.
// What shows that they are read where the library keeps them.
bool registersAsDecoded(j_decompress_ptr info, JBLOCKROW* blocks, uint64_t mcu, bool dcDifferences) {
  const ArithRegisters& r = arithRegisters(info);
  const uint64_t interval = info->restart_interval;
  if (r.restartsToGo != (interval ? interval - 1 - mcu % interval : 0)) return false;
  if (r.ct == -1) return true;
  if (r.ct < 0 || r.ct > 7 || r.a <= 0 || r.a > 0x10000 || r.c < 0 || r.c >= (r.a << r.ct)) return false;
  // The DC kept for each component is its last block's in the MCU.
  if (dcDifferences) {
    bool seen[MAX_COMPS_IN_SCAN] = {};
    for (int k = info->blocks_in_MCU - 1; k >= 0; --k) {
      const int component = info->MCU_membership[k];
      if (component < 0 || component >= MAX_COMPS_IN_SCAN) return false;
      if (seen[component]) continue;
      seen[component] = true;
      if (blocks[k][0][0] != static_cast<JCOEF>(static_cast<unsigned long>(r.lastDc[component]) << info->Al)) return false;
    }
  }
  return true;
}

// Whether an MCU coded what the one before it coded (`coded` and `last`, as
// DataWatch keeps them): the same AC coefficients in each block, and DC
// differences within one of the last ones (a slope's DC steps by one now
// and then).
bool repeatsBlocks(const std::vector<JCOEF>& coded, const std::vector<JCOEF>& last, int n) {
  if (coded.size() != last.size()) return false;
  for (int k = 0; k < n; ++k) {
    const JCOEF* a = &coded[static_cast<size_t>(k) * DCTSIZE2];
    const JCOEF* b = &last[static_cast<size_t>(k) * DCTSIZE2];
    if (a[0] - b[0] > 1 || b[0] - a[0] > 1 || !std::equal(a + 1, a + DCTSIZE2, b + 1)) return false;
  }
  return true;
}

// The library's MCU decoding, watched (see DataWatch).
boolean watchedDecode(j_decompress_ptr info, JBLOCKROW* blocks) {
  JpegDecoder& d = decoderOf(info);
  DataWatch& w = d.watch;
  if (info->input_scan_number != w.scan || w.mcu >= w.mcus) {
    w.StartScan(info);
    // Read only where they hold what the decoder's start of a scan sets.
    const ArithRegisters& r = arithRegisters(info);
    w.registersRead = !w.registersWrong && r.c == 0 && r.a == 0 && r.ct == -16 && r.restartsToGo == info->restart_interval;
  } else if (w.restartInterval && w.mcu % w.restartInterval == 0) {
    // A new interval, whose restart marker the library reads first: from the
    // bytes it holds when the last interval ran out (which were left where
    // that one's data ended), else with a call for more.
    w.restartDue = !w.ranOut || d.source.manager.bytes_in_buffer == 0;
    w.StartInterval();
  }
  const int n = info->blocks_in_MCU;
  const bool afterEnd = w.differences && w.ranOut && !w.codedAfter;
  if (afterEnd) {
    w.before.resize(static_cast<size_t>(n) * DCTSIZE2);
    for (int k = 0; k < n; ++k) std::copy(blocks[k][0], blocks[k][0] + DCTSIZE2, &w.before[static_cast<size_t>(k) * DCTSIZE2]);
  }
  // DC values coded as differences: the first scan of the DC, or all of a
  // sequential JPEG.
  const bool dcDifferences = w.differences;
  // The registers are read at the end of each interval, and seen to hold
  // what the decoder does there and after the first MCU of each scan.
  const bool endsInterval = w.mcu + 1 == w.mcus || (w.restartInterval && (w.mcu + 1) % w.restartInterval == 0);
  w.inMcu = true;
  const boolean done = (*w.decode)(info, blocks);
  w.inMcu = w.restartDue = false;
  if (w.registersRead && (w.mcu == 0 || endsInterval) && !registersAsDecoded(info, blocks, w.mcu, dcDifferences)) {
    w.registersRead = false;
    w.registersWrong = true;
  }
  if (afterEnd) {
    for (int k = 0; k < n && !w.codedAfter; ++k) {
      const JCOEF* now = blocks[k][0];
      const JCOEF* was = &w.before[static_cast<size_t>(k) * DCTSIZE2];
      for (int q = 0; q < DCTSIZE2 && !w.codedAfter; ++q)
        w.codedAfter = q == 0 && dcDifferences ? now[0] != w.lastDc[info->MCU_membership[k]] : now[q] != was[q];
    }
    // What the leftover bits of the data held when the decoder ran out may
    // still code does not count, nor what a few more zeros code: a whole
    // interval of a picture its coder foresees well (flat blocks in a
    // checker) decodes MCUs from the zeros its encoder left out. Only what
    // comes with more zeros read than that.
    const uint64_t zeros = w.zerosRead + (d.source.inZeros ? d.source.zerosHanded - d.source.manager.bytes_in_buffer : 0);
    if (zeros <= kLeftOutZeros + 1) w.codedAfter = false;
  }
  if (dcDifferences) {
    // Nor does an MCU that codes just what the one before it coded: where
    // every block of a row is the same block (a ramp, a slope), its coder
    // codes each in next to nothing, and a whole interval in the zero bytes
    // its encoder left out.
    w.coded.resize(static_cast<size_t>(n) * DCTSIZE2);
    JCOEF predicted[MAX_COMPS_IN_SCAN];
    std::copy(std::begin(w.lastDc), std::end(w.lastDc), std::begin(predicted));
    for (int k = 0; k < n; ++k) {
      const JCOEF* now = blocks[k][0];
      JCOEF* coded = &w.coded[static_cast<size_t>(k) * DCTSIZE2];
      const int component = info->MCU_membership[k];
      coded[0] = static_cast<JCOEF>(now[0] - predicted[component]);
      predicted[component] = now[0];
      std::copy(now + 1, now + DCTSIZE2, coded + 1);
    }
    if (afterEnd && w.lastCodedSet && repeatsBlocks(w.coded, w.lastCoded, n)) w.codedAfter = false;
    w.lastCoded.swap(w.coded);
    w.lastCodedSet = true;
  }
  if (dcDifferences)
    for (int k = 0; k < n; ++k) w.lastDc[info->MCU_membership[k]] = blocks[k][0][0];
  ++w.mcu;
  if (endsInterval) {
    if (w.ranOut && w.registersRead && d.source.inZeros) {
      const ArithRegisters& r = arithRegisters(info);
      const size_t start = d.source.DataStart();
      const uint64_t zeros = d.source.zerosHanded - d.source.manager.bytes_in_buffer;
      w.atFlush = atFlushValue(r.c, r.a, r.ct, lastBytesTaken(d.source.data + start, d.source.handedTo - start, zeros));
    }
    w.zerosRead += d.source.LeaveZeros();
    w.EndInterval();
  }
  return done;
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
  if (code == JWRN_MUST_RESYNC && d->client_data) {
    // A restart marker missing: the data of the intervals from the last that
    // ran out of it (or this one) on is lost, its marker with it.
    DataWatch& watch = decoderOf(d).watch;
    watch.Cut(watch.anyRanOut ? watch.ranOutRow : d->input_iMCU_row, true);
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

// Called by the library before each row of blocks it reads from the file and
// each row of pixels it gives; watches the MCU decoding of each new scan of
// arithmetic-coded data.
void jpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  const auto d = reinterpret_cast<j_decompress_ptr>(info);
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (d->input_scan_number > kJpegMaxScans) {
    errors->code = kTooManyScans;
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kJpegMaxScans);
    std::longjmp(errors->jump, 1);
  }
  if (d->entropy && d->entropy->decode_mcu != watchedDecode && decoderOf(d).source.Arithmetic()) {
    decoderOf(d).watch.decode = d->entropy->decode_mcu;
    d->entropy->decode_mcu = watchedDecode;
  }
  const auto* p = reinterpret_cast<JpegProgress*>(info->progress);
  if (!p->progress) return;
  const jpeg_progress_mgr& m = p->manager;
  const double passes = std::max(m.total_passes, 1);
  const double within = m.pass_limit > 0 ? static_cast<double>(m.pass_counter) / m.pass_limit : 0;
  const double done = std::min(1.0, (m.completed_passes + std::clamp(within, 0.0, 1.0)) / passes);
  // The work since the last call: a row of blocks read from the file, or a
  // row of pixels.
  const uint64_t rows = d->global_state == DSTATE_PRELOAD ? static_cast<uint64_t>(d->max_v_samp_factor) * DCTSIZE : 1;
  if (!p->progress->Update(p->from + (p->to - p->from) * done, rows * d->output_width)) {
    errors->code = kCancelled;
    std::longjmp(errors->jump, 1);
  }
}

JpegDecoder::JpegDecoder(const uint8_t* data, size_t size, const std::vector<size_t>* ends,
                         const std::vector<size_t>* starts, bool cutByEnd, Progress* userProgress, double from,
                         double to) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFatal;
  errors.manager.emit_message = jpegWarning;
  progress.manager.progress_monitor = jpegProgress;
  progress.progress = userProgress;
  progress.from = from;
  progress.to = to;
  source.data = data;
  source.size = size;
  source.ends = ends;
  source.starts = starts;
  source.cutByEnd = cutByEnd;
  source.manager.init_source = sourceInit;
  source.manager.fill_input_buffer = sourceFill;
  source.manager.skip_input_data = sourceSkip;
  source.manager.resync_to_restart = sourceResync;
  source.manager.term_source = sourceTerm;
  source.HandFrom(0);
  if (Run([&] {
        jpeg_create_decompress(&info);
        info.client_data = this;
        info.progress = &progress.manager;
        info.src = &source.manager;
      }) == false)
    created = false;
}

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

// Decodes the rows of a started decompressor, appending each, in RGB, to
// `rows` (which has room for them all: an error jumps past its growing);
// false when the library raised an error. `complete` tells, once every row
// was read, whether the progression was coded to its end.
bool decodeRows(JpegDecoder& d, std::vector<uint8_t>& rgbRow, std::vector<uint8_t>& cmykRow,
                std::vector<uint8_t>& rows, bool& whole, bool& complete) {
  jpeg_decompress_struct& info = d.info;
  const uint64_t w = info.image_width, h = info.image_height;
  const bool four = info.num_components == 4;
  return d.Run([&] {
    jpeg_start_decompress(&info);
    if (info.output_width != w || info.output_height != h || info.output_components != (four ? 4 : 3)) return;
    while (info.output_scanline < info.output_height) {
      JSAMPROW samples = four ? cmykRow.data() : rgbRow.data();
      if (jpeg_read_scanlines(&info, &samples, 1) != 1) return;
      if (four) cmykToRgb(cmykRow.data(), rgbRow.data(), static_cast<size_t>(w));
      rows.insert(rows.end(), rgbRow.begin(), rgbRow.end());
    }
    complete = progressionComplete(info);
    jpeg_finish_decompress(&info);
    whole = true;
  });
}

}  // namespace

uint64_t jpegBytesHandedLast() { return bytesHandedLast; }

bool readJpeg(const std::vector<uint8_t>& b, ReliefImage& out, std::wstring& note, Progress& progress,
              Failure& failure) {
  const auto refuse = [&](const std::wstring& reason) {
    failure = {Refusal::Unreadable, reason};
    return false;
  };
  const auto cancelled = [&] {
    failure = {Refusal::Cancelled, L""};
    return false;
  };
  if (b.size() < leastJpegBytes(b)) return refuse(L"the file holds less data than its header declares");

  // The picture is decoded row by row in the order the file stores it, each
  // byte written once, then turned as its orientation says. The bar: the
  // decoding, then the turning, one way from 0 to 100.
  const int orientation = exifOrientation(b);
  std::vector<size_t> dataStarts;
  bool cutByEnd = false;
  const std::vector<size_t> dataEnds = arithmeticDataEnds(b, dataStarts, cutByEnd);
  const double turnFrom = orientation == 1 ? 1.0 : 0.9;
  std::vector<uint8_t> stored;
  uint64_t w = 0, h = 0;
  bool multiScan = false, progressive = false, arithmetic = false, vertical = false, complete = true;
  uint64_t rowsPerBlockRow = 8, blockRows = 0;
  JpegErrors seen;
  bool cut = false, cutSure = false;  // arithmetic-coded data cut, from cutRow on (see DataWatch)
  JDIMENSION cutRow = 0;
  {
    JpegDecoder d(b.data(), b.size(), &dataEnds, &dataStarts, cutByEnd, &progress, 0, turnFrom);
    jpeg_decompress_struct& info = d.info;
    const auto refused = [&] {
      if (d.errors.code == kCancelled) return cancelled();
      if (d.errors.code == JERR_NO_BACKING_STORE)
        return refuse(L"decoding it needs more memory than the " +
                      std::to_wstring(workingAllowed(keptBytes(w, h, false)) >> 20) + L" MB allowed");
      // The library read on into the end marker it is given where the file
      // ends, in the middle of a segment (the tables or header of a later
      // scan), and then refused what it read.
      if (d.errors.ended && d.errors.code != kTooManyScans)
        return refuse(L"the file ends early, within one of its segments");
      return refuse(toWide(d.errors.message));
    };
    if (!progress.Update(0)) return cancelled();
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
    // Refused before the data is decoded, which may take long, rather than after.
    if (const int code = refusedAfterData(b, multiScan)) return refuse(toWide(info.err->jpeg_message_table[code]));
    progressive = info.progressive_mode;
    arithmetic = info.arith_code;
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
    // Room for the whole picture, its bytes written as its rows come.
    stored.reserve(ReliefImage::ByteCount(static_cast<int64_t>(w), static_cast<int64_t>(h)));
    const size_t stride = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> rgbRow(stride), cmykRow(components == 4 ? static_cast<size_t>(w) * 4 : 0);
    bool whole = false;
    if (!decodeRows(d, rgbRow, cmykRow, stored, whole, complete)) return refused();
    if (!whole) return refuse(L"the JPEG library did not give the picture whole");
    seen = d.errors;
    cut = d.watch.cut;
    cutSure = d.watch.cutSure;
    cutRow = d.watch.cutRow;
  }

  // Where the data ended early, whether rows were lost: Huffman-coded data
  // lacked bits where the library met a marker it had to read past;
  // arithmetic-coded data, which goes on with zeros wherever it ends, as
  // the watch of its decoder tells.
  bool damaged = false;
  // Arithmetic-coded data that only the end of the file ends may be whole or
  // cut: every row decoded from the zeros past it may differ.
  bool maybe = false;
  JDIMENSION damagedRow = 0;
  if (!arithmetic) {
    damaged = seen.bitsLacked && seen.lackedInBlockRow < blockRows;
    damagedRow = seen.lackedInBlockRow;
  } else {
    damaged = cut;
    maybe = cut && !cutSure;
    damagedRow = cutRow;
  }

  const std::wstring endsEarly = L"The picture file is damaged: its data ends early";
  if (damaged) {
    // The rows of the row of blocks in which the data ends, counted from 1;
    // colour smoothed from the row below reaches the row above them.
    uint64_t first = damagedRow * rowsPerBlockRow + 1;
    if (vertical && !multiScan && first > 1) --first;
    const uint64_t last = maybe ? h : std::min<uint64_t>(h, damagedRow * rowsPerBlockRow + rowsPerBlockRow);
    const std::wstring where = L", within rows " + std::to_wstring(first) + L" to " + std::to_wstring(last) +
                               L" of its " + std::to_wstring(h);
    if (multiScan && maybe)
      note = endsEarly + where + L" in one of its passes over the picture, so the picture may lack detail.";
    else if (multiScan)
      note = endsEarly + where + L" in one of its passes over the picture, so the picture lacks detail.";
    else if (last >= h)
      note = endsEarly + where + L", which may differ from the picture saved.";
    else if (arithmetic)
      note = endsEarly + where + L"; the rows below them are noise.";
    else
      note = endsEarly + where + L"; the rows below them are grey.";
  } else if (progressive && !complete) {
    // Its passes stop before every coefficient is coded to its last bit: a
    // file cut between them and closed by an end marker, whatever its coding.
    note = endsEarly + L", between its passes over the picture, so the picture lacks detail.";
  } else if ((seen.ended || seen.bitsLacked) && multiScan && !progressive) {
    note = endsEarly + L", between its scans, so the picture may lack colour.";
  }
  if (seen.otherDamage[0]) {
    if (!note.empty()) note += L" ";
    note += L"The JPEG library found damage it passed over (" + toWide(seen.otherDamage) +
            L"); the picture is as it reads it.";
  }
  // Turned and mirrored as its orientation says, as picture viewers show it.
  ReliefImage result;
  const bool turned = orientation >= 5;
  result.width = static_cast<int32_t>(turned ? h : w);
  result.height = static_cast<int32_t>(turned ? w : h);
  if (orientation == 1) {
    result.rgb = std::move(stored);
  } else {
    if (!turnPicture(stored, w, h, orientation, progress, turnFrom, 1, result.rgb)) return cancelled();
    if (!note.empty()) note += L" ";
    note += std::wstring(L"The picture was ") + orientationWords(orientation) +
            L", as the orientation saved in the file says, to stand as picture viewers show it";
    note += damaged && orientation > 2 ? L" (the rows named above are counted as the file stores them)." : L".";
  }
  out = std::move(result);
  return true;
}

}  // namespace relief_image
