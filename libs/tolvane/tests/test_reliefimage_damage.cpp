// Damaged and unusual JPEGs: fill bytes before the start marker, junk between
// segments, data that ends early (at the end of the file or at a marker),
// kinds the JPEG library does not read, Cancel while a picture is read,
// whole progressive JPEGs, the progress bar, and the Exif orientation.
// Pixels are checked against those djpeg (libjpeg-turbo 2.1.5) gives, by a
// digest of their RGB bytes.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "JpegReading.h"
#include "JpegWriter.h"
#include "PeakMemory.h"
#include "PictureFixtures.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

using namespace jpeg_reading;

// The file's bytes with `extra` put in before the first segment of type `marker`.
std::string insertBefore(const std::string& jpeg, uint8_t marker, const std::string& extra) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos + 1]) != marker)
    pos += 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
  return jpeg.substr(0, pos) + extra + jpeg.substr(pos);
}

// The first row, counted from 1, in which the two pictures of w x h differ; 0
// when none does.
int firstDifferingRow(const ReliefImage& a, const ReliefImage& b, int w, int h) {
  for (int y = 0; y < h; ++y)
    if (std::memcmp(a.Pixel(0, y), b.Pixel(0, y), static_cast<size_t>(w) * 3) != 0) return y + 1;
  return 0;
}

// Whether the note is only the JPEG library's, for bytes it passed over
// before a marker (zeros after the data that the decoder did not read).
bool passedOverZeros(const std::wstring& note) {
  const std::string text = toUtf8(note);
  return text.rfind("The JPEG library found damage it passed over (Corrupt JPEG data: ", 0) == 0 &&
         text.find("extraneous bytes before marker") != std::string::npos && text.find("ends early") == std::string::npos;
}

// Whether an arithmetic-coded JPEG is the whole coding of the picture it
// reads as: the data of each interval of each of its scans is what the JPEG
// library writes for that picture (with the blocks beyond the picture's edge
// it reads), but for zero bytes at its end, which an encoder may leave out.
// Such a file, cut or not, cannot be told from a whole one.
bool codesItsPicture(const std::string& bytes) {
  // 0xFF bytes the file ends in are fill before the end marker the library
  // supplies there, not data.
  std::string read = bytes;
  while (!read.empty() && static_cast<uint8_t>(read.back()) == 0xff) read.pop_back();
  const auto file = jpeg_writer::scanIntervals(read);
  const auto again = jpeg_writer::scanIntervals(jpeg_writer::reencodeArithmetic(read));
  const auto againWithEdges = jpeg_writer::scanIntervals(jpeg_writer::reencodeArithmetic(read, true));
  if (file.empty() || file.size() > again.size() || file.size() > againWithEdges.size()) return false;
  for (size_t scan = 0; scan < file.size(); ++scan) {
    const auto& intervals = file[scan].components > 1 ? againWithEdges[scan].intervals : again[scan].intervals;
    if (file[scan].intervals.size() != intervals.size()) return false;
    for (size_t i = 0; i < intervals.size(); ++i)
      if (jpeg_writer::withoutTrailingZeros(file[scan].intervals[i]) != jpeg_writer::withoutTrailingZeros(intervals[i]))
        return false;
  }
  return true;
}

// A progressive 40 x 24 ramp of 1 or 3 components, Huffman or arithmetic coded.
std::string progressiveRamp(bool arithmetic, int components) {
  jpeg_writer::Options progressive;
  progressive.progressive = true;
  progressive.arithmetic = arithmetic;
  return jpeg_writer::write(40, 24, components, jpeg_writer::ramps(40, 24, components), progressive);
}

// Where the header of the scan whose marker is at `sos` ends, and where its
// data ends: at the first marker after it that is neither a restart nor a
// stuffed zero.
size_t scanHeaderEnd(const std::string& jpeg, size_t sos) {
  return sos + 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[sos + 2])) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}
size_t scanDataEnd(const std::string& jpeg, size_t sos) {
  size_t end = scanHeaderEnd(jpeg, sos);
  while (end + 1 < jpeg.size() &&
         !(jpeg[end] == '\xff' && jpeg[end + 1] != '\0' && !(jpeg[end + 1] >= '\xd0' && jpeg[end + 1] <= '\xd7')))
    ++end;
  return end;
}

}  // namespace

TEST_CASE("a JPEG behind fill bytes is refused by the JPEG library, with its reason and little memory") {
  // The fallback decoder would skip the fill byte and read the picture with
  // none of the JPEG bounds: 3 GB for the first, 789 MB for the second.
  const std::string progressive = picture_fixture::dcOnlyJpeg(16384, 16384, 3);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a 16384 x 16384 progressive JPEG behind one fill byte", "\xff" + progressive},
      {"the first 3000 bytes of it behind two", "\xff\xff" + progressive.substr(0, 3000)},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    Reading r;
    const long kib = peakKib([&] { r = readBytes(c.bytes); });
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).find("(Not a JPEG file: starts with 0xff 0xff)") != std::string::npos);
    CHECK(kib < 16 * 1024);
  }
}

TEST_CASE("junk between a JPEG's segments is skipped by its size bound, and read with a note") {
  SUBCASE("173 bytes declaring 16384 x 16384 behind three junk bytes (shared jpeg_junk_before_sof_16k.jpg)") {
    Reading r;
    const long kib = peakKib([&] { r = readFile(picturePath("jpeg_junk_before_sof_16k.jpg")); });
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).find("(the file holds less data than its header declares)") != std::string::npos);
    CHECK(kib < 16 * 1024);
  }
  SUBCASE("a whole picture with junk before its frame header or right after its start marker") {
    const std::string whole = relief_test::readBytes(picturePath("jpggrey_29x9.jpg"));
    ReliefImage expected;
    REQUIRE(readReliefImage(picturePath("jpggrey_29x9.expected.pnm"), expected));
    const struct {
      const char* what;
      std::string bytes;
      const char* damage;
    } cases[] = {
        {"before the frame header", insertBefore(whole, 0xc0, "abc"), "3 extraneous bytes before marker 0xc0"},
        {"after the start marker", whole.substr(0, 2) + "junk" + whole.substr(2), "4 extraneous bytes before marker"},
    };
    for (const auto& c : cases) {
      CAPTURE(c.what);
      const Reading r = readBytes(c.bytes);
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      CHECK(r.image.rgb == expected.rgb);
      CHECK(toUtf8(r.note).rfind("The JPEG library found damage it passed over (Corrupt JPEG data: ", 0) == 0);
      CHECK(toUtf8(r.note).find(c.damage) != std::string::npos);
    }
  }
}

TEST_CASE("a JPEG whose data ends early gets a note only where rows are missing, saying what they hold") {
  const struct {
    const char* name;
    uint64_t djpeg;     // digest of djpeg's pixels
    const char* note;   // after kDataEnds; empty for none
  } cases[] = {
      // Closed by an end marker halfway: djpeg warns "premature end of data
      // segment". 4:2:0: row 64 takes colour from the missing rows below.
      {"jpeg_half_eoi_250x131.jpg", 0x87a328d99740fc9full,
       ", within rows 64 to 80 of its 131; the rows below them are grey."},
      // Arithmetic coding, complete but for its end marker: its decoder runs
      // past the end of the file in its last row of blocks, as it would
      // were the file cut there.
      {"jpeg_arith_no_eoi.jpg", 0xb281fdc4c34176ffull,
       ", within rows 128 to 131 of its 131, which may differ from the picture saved."},
      // The same cut at half its data: from row 64 on it differs from the
      // whole one (the decoder makes noise of the zeros it supplies).
      {"jpeg_arith_cut50.jpg", 0x6ef573f015fe92c0ull,
       ", within rows 64 to 80 of its 131; the rows below them are noise."},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    const Reading r = readFile(picturePath(c.name));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(r.image.width == 250);
    CHECK(r.image.height == 131);
    CHECK(digest(r.image) == c.djpeg);
    CHECK(toUtf8(r.note) == (*c.note ? kDataEnds + c.note : std::string()));
  }
  // The rows of the arithmetic-coded one that differ from the whole picture
  // start where its note says.
  const Reading whole = readFile(picturePath("jpeg_arith_no_eoi.jpg"));
  const Reading cut = readFile(picturePath("jpeg_arith_cut50.jpg"));
  int firstDiffering = -1;
  for (int y = 0; y < 131 && firstDiffering < 0; ++y)
    if (std::memcmp(whole.image.Pixel(0, y), cut.image.Pixel(0, y), 250 * 3) != 0) firstDiffering = y + 1;
  CHECK(firstDiffering == 64);
}

TEST_CASE("a JPEG lacking its end marker is whole; lacking its last data byte too, it gets a note; arithmetic-coded, it may be cut") {
  const struct {
    const char* name;
    const char* note;  // after kDataEnds, for the file without its last data byte
  } cases[] = {
      // The bits of that byte are needed by the last blocks, which now differ.
      {"jpg420_29x9", ", within rows 1 to 9 of its 9, which may differ from the picture saved."},
      {"jpg422_3x9", ", within rows 9 to 9 of its 9, which may differ from the picture saved."},
      // Arithmetic coding: without its end marker only. Its data may end in
      // zeros its encoder left out, which the decoder supplies, as it does
      // past a cut: where it runs past the end of the file, it may be cut.
      {"arith420__9x9", nullptr},
      {"jpgarithprog_29x9", nullptr},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    const std::string whole = relief_test::readBytes(picturePath(std::string(c.name) + ".jpg"));
    ReliefImage expected;
    REQUIRE(readReliefImage(picturePath(std::string(c.name) + ".expected.pnm"), expected));
    const Reading marker = readBytes(whole.substr(0, whole.size() - 2));
    REQUIRE(marker.read);
    if (c.note)
      CHECK(marker.note.empty());
    else
      CHECK_MESSAGE(mayDiffer(marker.note), toUtf8(marker.note));
    CHECK(marker.image.rgb == expected.rgb);
    if (!c.note) continue;
    const Reading r = readBytes(whole.substr(0, whole.size() - 3));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == kDataEnds + c.note);
    CHECK(r.image.rgb != expected.rgb);
  }
}

TEST_CASE("JPEGs of kinds the JPEG library does not read are refused with its reason") {
  const std::string grey = relief_test::readBytes(picturePath("jpggrey_29x9.jpg"));
  // The frame header: its precision, and its marker.
  const size_t frame = insertBefore(grey, 0xc0, "").find("\xff\xc0");
  REQUIRE(frame != std::string::npos);
  std::string twelve = grey, lossless = grey;
  twelve[frame + 4] = 12;
  lossless[frame + 1] = '\xc3';
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"12 bits a sample", twelve, "(Unsupported JPEG data precision 12)"},
      {"lossless", lossless, "(Unsupported JPEG process: SOF type 0xc3)"},
      {"two components", picture_fixture::dcOnlyJpeg(16, 8, 2), "(it has 2 colour components; only 1, 3 and 4 are read)"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    const Reading r = readBytes(c.bytes);
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).rfind("The picture could not be read: ", 0) == 0);
    CHECK(toUtf8(r.error).find(c.reason) != std::string::npos);
  }
}

TEST_CASE("reading a picture shows its progress and stops at Cancel") {
  relief_test::TempDir dir;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a progressive JPEG", picture_fixture::dcOnlyJpeg(2048, 2048, 3)},
      {"a baseline JPEG", relief_test::readBytes(picturePath("jpg420_48x40_cut.jpg"))},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    std::ofstream(dir.file("p.jpg"), std::ios::binary) << c.bytes;
    relief_test::ScriptedBar shown;
    ReliefImage image;
    std::wstring error;
    REQUIRE(readReliefImage(dir.file("p.jpg"), image, &error, nullptr, &shown));
    CHECK(shown.shows >= 1);
    REQUIRE(!shown.updates.empty());
    CHECK(shown.updates.back() <= 100);
    relief_test::ScriptedBar cancelling;
    cancelling.cancelAt = 0;
    ReliefImage kept(3, 2);
    error = L"left";
    CHECK_FALSE(readReliefImage(dir.file("p.jpg"), kept, &error, nullptr, &cancelling));
    CHECK(error.empty());
    CHECK(kept.width == 3);
  }
}

TEST_CASE("whole progressive JPEGs read with no note and the pixels of the same picture coded in one scan") {
  // Progressive coding changes the order of the coefficients, not their
  // values: every kind decodes to the picture's baseline pixels.
  const struct {
    const char* what;
    int components;
    bool arithmetic;
  } cases[] = {
      {"grey", 1, false},  {"colour", 3, false},  {"CMYK", 4, false},
      {"grey, arithmetic", 1, true}, {"colour, arithmetic", 3, true}, {"CMYK, arithmetic", 4, true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    const std::vector<uint8_t> samples = jpeg_writer::ramps(24, 19, c.components);
    const Reading baseline = readBytes(jpeg_writer::write(24, 19, c.components, samples));
    REQUIRE(baseline.read);
    jpeg_writer::Options progressive;
    progressive.progressive = true;
    progressive.arithmetic = c.arithmetic;
    const Reading r = readBytes(jpeg_writer::write(24, 19, c.components, samples, progressive));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(r.note.empty());
    CHECK(r.image.rgb == baseline.image.rgb);
  }
  SUBCASE("the shared 8 x 8 grey one (jpeg_progressive_8x8.jpg)") {
    const Reading r = readFile(picturePath("jpeg_progressive_8x8.jpg"));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(r.image.width == 8);
    CHECK(r.image.height == 8);
    CHECK(r.note.empty());
  }
}

TEST_CASE("a progressive JPEG cut between its passes and closed by an end marker is named alike in either coding") {
  const std::string between = kDataEnds + ", between its passes over the picture, so the picture lacks detail.";
  SUBCASE("the shared Huffman-coded 320 x 240 one closed after its first pass (jpeg_huffman_progressive_first_pass_eoi.jpg)") {
    const Reading r = readFile(picturePath("jpeg_huffman_progressive_first_pass_eoi.jpg"));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(digest(r.image) == 0x7014facf0e9ba279ull);  // djpeg's
    CHECK(toUtf8(r.note) == between);
  }
  SUBCASE("grey and colour, Huffman and arithmetic, closed after each pass but the last") {
    for (const bool arithmetic : {false, true})
      for (const int components : {1, 3}) {
        CAPTURE(arithmetic);
        CAPTURE(components);
        const std::string whole = progressiveRamp(arithmetic, components);
        std::vector<size_t> passEnds;
        for (size_t at = whole.find("\xff\xda"); at != std::string::npos; at = whole.find("\xff\xda", at + 2))
          passEnds.push_back(scanDataEnd(whole, at));
        REQUIRE(passEnds.size() >= 3);
        for (size_t k = 0; k + 1 < passEnds.size(); ++k) {
          CAPTURE(k);
          const Reading r = readBytes(whole.substr(0, passEnds[k]) + "\xff\xd9");
          REQUIRE_MESSAGE(r.read, toUtf8(r.error));
          CHECK(toUtf8(r.note) == between);
        }
        const Reading r = readBytes(whole);
        REQUIRE(r.read);
        CHECK(r.note.empty());
      }
  }
}

TEST_CASE("a progressive JPEG cut within the tables or header of a later scan is refused as ending early") {
  // Where the file ends the JPEG library is given an end marker, which it
  // reads on into as the rest of the segment, and refuses ("Bogus Huffman
  // table definition", "Invalid progressive parameters", "Bogus DAC index
  // 255"): the file ends early, not that. Or it reads what came before,
  // with a note of its data ending early.
  int refused = 0;
  for (const bool arithmetic : {false, true})
    for (const int components : {1, 3}) {
      CAPTURE(arithmetic);
      CAPTURE(components);
      const std::string whole = progressiveRamp(arithmetic, components);
      // Every cut from the end of the first scan's data to the end of the
      // last scan's header: within the segments between, or within the data
      // of the scans between.
      const size_t from = scanDataEnd(whole, whole.find("\xff\xda"));
      const size_t to = scanHeaderEnd(whole, whole.rfind("\xff\xda"));
      for (size_t cut = from + 1; cut < to; ++cut) {
        CAPTURE(cut);
        const Reading r = readBytes(whole.substr(0, cut));
        if (r.read) {
          CHECK_MESSAGE(toUtf8(r.note).rfind(kDataEnds, 0) == 0, toUtf8(r.note));
          continue;
        }
        ++refused;
        CHECK(toUtf8(r.error).find("(the file ends early, within one of its segments)") != std::string::npos);
      }
    }
  CHECK(refused > 0);
}

TEST_CASE("an arithmetic-coded JPEG cut and closed by an end marker gets a note naming the rows that differ") {
  SUBCASE("the shared 8 x 32 ramp cut at half (jpeg_arith_cut_eoi_8x32.jpg)") {
    const Reading r = readFile(picturePath("jpeg_arith_cut_eoi_8x32.jpg"));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == kDataEnds + ", within rows 9 to 16 of its 32; the rows below them are noise.");
  }
  // Cut at several places and closed by an end marker, the note's first row
  // comes no later than the first row that differs from the whole picture and
  // its row of blocks holds it (a progressive one: that it lacks detail);
  // whole, with its end marker, there is no note.
  const struct {
    const char* what;
    int w, h, components;
    bool progressive;
  } cases[] = {
      {"grey 16 x 64", 16, 64, 1, false},
      {"colour 200 x 120 (4:2:0)", 200, 120, 3, false},
      {"CMYK 40 x 48", 40, 48, 4, false},
      {"colour progressive 64 x 64", 64, 64, 3, true},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    jpeg_writer::Options options;
    options.arithmetic = true;
    options.progressive = c.progressive;
    const std::string whole = jpeg_writer::write(c.w, c.h, c.components, jpeg_writer::ramps(c.w, c.h, c.components),
                                                 options);
    const Reading expected = readBytes(whole);
    REQUIRE(expected.read);
    CHECK(expected.note.empty());
    for (const double at : {0.3, 0.5, 0.8}) {
      CAPTURE(at);
      const size_t cut = static_cast<size_t>(static_cast<double>(whole.size() - 2) * at);
      const Reading r = readBytes(whole.substr(0, cut) + "\xff\xd9");
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      const int differing = firstDifferingRow(r.image, expected.image, c.w, c.h);
      if (differing == 0) {
        // Nothing the rows needed was cut (the last scan of a progressive one may end so).
        CHECK(r.note.empty());
        continue;
      }
      const std::string note = toUtf8(r.note);
      if (c.progressive) {
        // Cut in its last pass, it may be the whole coding of the picture it
        // reads as, which no reader tells from a whole one.
        if (note.empty()) {
          CHECK(codesItsPicture(whole.substr(0, cut) + "\xff\xd9"));
          continue;
        }
        // The passes after the cut are missing all over the picture, or the
        // library found the zeros past the cut bad data.
        CAPTURE(note);
        CHECK((note == kDataEnds + ", between its passes over the picture, so the picture lacks detail." ||
               (note.rfind(kDataEnds + ", within rows ", 0) == 0 &&
                note.find(" in one of its passes over the picture, so the picture lacks detail.") != std::string::npos) ||
               note.rfind("The JPEG library found damage it passed over (Corrupt JPEG data: bad arithmetic code)", 0) == 0));
        continue;
      }
      REQUIRE(note.rfind(kDataEnds + ", within rows ", 0) == 0);
      int first = 0, last = 0, of = 0;
      REQUIRE(std::sscanf(note.c_str() + kDataEnds.size(), ", within rows %d to %d of its %d", &first, &last, &of) == 3);
      CAPTURE(note);
      CHECK(of == c.h);
      CHECK(first <= differing);
      CHECK(differing <= last);
    }
  }
}

TEST_CASE("whole arithmetic-coded JPEGs read with no note, also where their encoder left out zero bytes") {
  SUBCASE("two pictures whose data ends two zero bytes short of what the decoder reads") {
    for (const char* name : {"jpeg_arith_two_zeros_17x36.jpg", "jpeg_arith_two_zeros_26x33.jpg"}) {
      CAPTURE(name);
      const std::string saved = relief_test::readBytes(picturePath(name));
      REQUIRE(saved.substr(saved.size() - 2) == "\xff\xd9");
      const std::string data = saved.substr(0, saved.size() - 2);
      // With the two zeros written in, the library reads them all; with a
      // third, it finds one byte left over.
      const Reading zeros = readBytes(data + std::string(2, '\0') + "\xff\xd9");
      REQUIRE(zeros.read);
      CHECK(zeros.note.empty());
      const Reading third = readBytes(data + std::string(3, '\0') + "\xff\xd9");
      CHECK(toUtf8(third.note).find("1 extraneous bytes before marker 0xd9") != std::string::npos);
      for (const std::string& bytes : {saved, data}) {
        const Reading r = readBytes(bytes);
        REQUIRE_MESSAGE(r.read, toUtf8(r.error));
        // Without its end marker, the file may have been cut there.
        if (bytes == saved)
          CHECK(toUtf8(r.note) == "");
        else
          CHECK_MESSAGE(mayDiffer(r.note), toUtf8(r.note));
        CHECK(r.image.rgb == zeros.image.rgb);
      }
    }
  }
  SUBCASE("pictures of every kind, with and without their end marker, and with the zeros left out kept") {
    // Noise, ramps and sparse dots, grey, colour and CMYK, in one scan and
    // progressive, at many sizes and qualities.
    std::mt19937 random(2026);
    int noted = 0;
    for (int i = 0; i < 160; ++i) {
      const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 40);
      const int components = i % 3 == 0 ? 1 : i % 3 == 1 ? 3 : 4;
      std::vector<uint8_t> samples(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(components));
      for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<uint8_t>(i % 4 == 0 ? k * 7 : i % 4 == 1 ? (random() % 16 == 0 ? 255 : 0) : random());
      jpeg_writer::Options options;
      options.arithmetic = true;
      options.progressive = i % 5 == 0;
      options.quality = 20 + static_cast<int>(random() % 80);
      const std::string whole = jpeg_writer::write(w, h, components, samples, options);
      const std::string kept = jpeg_writer::withZerosKept(whole, 2);
      for (const std::string& bytes : {whole, whole.substr(0, whole.size() - 2), kept}) {
        const Reading r = readBytes(bytes);
        REQUIRE_MESSAGE(r.read, toUtf8(r.error));
        // Zeros the decoder does not read are named by the JPEG library.
        if (bytes == kept && passedOverZeros(r.note)) continue;
        // Without its end marker, where its decoder ran past the end of the
        // file, the picture may have been cut there.
        if (bytes.size() + 2 == whole.size() && (r.note.empty() || mayDiffer(r.note))) continue;
        if (!r.note.empty()) {
          ++noted;
          MESSAGE("picture " << i << ", " << w << " x " << h << ": " << toUtf8(r.note));
        }
      }
    }
    CHECK(noted == 0);
  }
}

TEST_CASE("an arithmetic-coded JPEG cut anywhere and closed by an end marker names no row below its first damaged one") {
  // Cut at every few bytes of its data: the note's first row comes no later
  // than the first row that differs from the whole picture; the rows above
  // it are as saved.
  const struct {
    const char* what;
    int w, h, components;
  } cases[] = {
      {"grey 2 x 9", 2, 9, 1},
      {"grey 34 x 24", 34, 24, 1},
      {"colour 13 x 46 (4:2:0)", 13, 46, 3},
      {"CMYK 37 x 59", 37, 59, 4},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<uint8_t> samples = jpeg_writer::ramps(c.w, c.h, c.components);
    std::mt19937 random(7);
    for (uint8_t& v : samples) v = static_cast<uint8_t>(v + random() % 24);
    jpeg_writer::Options options;
    options.arithmetic = true;
    const std::string whole = jpeg_writer::write(c.w, c.h, c.components, samples, options);
    const Reading expected = readBytes(whole);
    REQUIRE(expected.read);
    const size_t sos = whole.rfind("\xff\xda");
    REQUIRE(sos != std::string::npos);
    const size_t dataStart = sos + 2 + (static_cast<uint8_t>(whole[sos + 2]) << 8 | static_cast<uint8_t>(whole[sos + 3]));
    const size_t dataEnd = whole.size() - 2;
    const size_t step = std::max<size_t>(1, (dataEnd - dataStart) / 60);
    int late = 0;
    for (size_t cut = dataStart + 1; cut < dataEnd; cut += step) {
      const Reading r = readBytes(whole.substr(0, cut) + "\xff\xd9");
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      const int differing = firstDifferingRow(r.image, expected.image, c.w, c.h);
      const std::string note = toUtf8(r.note);
      int first = 0, last = 0, of = 0;
      if (differing == 0 || note.rfind(kDataEnds + ", within rows ", 0) != 0 ||
          std::sscanf(note.c_str() + kDataEnds.size(), ", within rows %d to %d of its %d", &first, &last, &of) != 3)
        continue;
      if (first > differing) {
        ++late;
        MESSAGE("cut at " << cut - dataStart << " of " << dataEnd - dataStart << " data bytes: row " << differing
                          << " differs; " << note);
      }
    }
    CHECK(late == 0);
  }
}

TEST_CASE("reading a JPEG moves its progress bar one way, from 0 to at most 100") {
  jpeg_writer::Options arithmetic;
  arithmetic.arithmetic = true;
  const std::string whole = jpeg_writer::write(64, 256, 1, jpeg_writer::ramps(64, 256, 1), arithmetic);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"arithmetic, whole", whole},
      {"arithmetic, cut", whole.substr(0, whole.size() / 2)},
      {"arithmetic, cut and closed by an end marker", whole.substr(0, whole.size() / 2) + "\xff\xd9"},
      {"the shared arithmetic one cut at half its data", relief_test::readBytes(picturePath("jpeg_arith_cut50.jpg"))},
      {"progressive", picture_fixture::dcOnlyJpeg(512, 512, 3)},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    relief_test::ScriptedBar bar;
    const Reading r = readBytes(c.bytes, &bar);
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    REQUIRE(!bar.updates.empty());
    CHECK(bar.updates.front() >= 0);
    CHECK(bar.updates.back() <= 100);
    CHECK(std::is_sorted(bar.updates.begin(), bar.updates.end()));
  }
}

TEST_CASE("a JPEG comes in turned and mirrored as its Exif orientation says, with a note") {
  // A picture whose every pixel differs, read as stored and with each
  // orientation in both byte orders: pixel (x, y) of the result is the stored
  // pixel the orientation puts there.
  jpeg_writer::Options none;
  none.quality = 100;
  const struct {
    int orientation;
    bool turned;  // width and height swap
    const char* words;
  } cases[] = {
      {1, false, nullptr},
      {2, false, "mirrored left to right"},
      {3, false, "turned 180 degrees"},
      {4, false, "mirrored top to bottom"},
      {5, true, "mirrored left to right and turned 90 degrees anticlockwise"},
      {6, true, "turned 90 degrees clockwise"},
      {7, true, "mirrored left to right and turned 90 degrees clockwise"},
      {8, true, "turned 90 degrees anticlockwise"},
  };
  // Also pictures one pixel wide and one high.
  for (const std::pair<int, int>& size : {std::pair<int, int>{24, 16}, {1, 5}, {5, 1}}) {
    const int w = size.first, h = size.second;
    CAPTURE(w);
    CAPTURE(h);
    const std::vector<uint8_t> samples = jpeg_writer::ramps(w, h, 3);
    const Reading stored = readBytes(jpeg_writer::write(w, h, 3, samples, none));
    REQUIRE(stored.read);
    for (const auto& c : cases)
      for (const bool little : {true, false}) {
        CAPTURE(c.orientation);
        CAPTURE(little);
        jpeg_writer::Options options = none;
        options.app1 = jpeg_writer::exifOrientation(c.orientation, little);
        const Reading r = readBytes(jpeg_writer::write(w, h, 3, samples, options));
        REQUIRE_MESSAGE(r.read, toUtf8(r.error));
        REQUIRE(r.image.width == (c.turned ? h : w));
        REQUIRE(r.image.height == (c.turned ? w : h));
        if (c.words)
          CHECK(toUtf8(r.note) == std::string("The picture was ") + c.words +
                                      ", as the orientation saved in the file says, to stand as picture viewers show it.");
        else
          CHECK(r.note.empty());
        int wrong = 0;
        for (int y = 0; y < r.image.height; ++y)
          for (int x = 0; x < r.image.width; ++x) {
            int sx = x, sy = y;
            switch (c.orientation) {
              case 2: sx = w - 1 - x; break;
              case 3: sx = w - 1 - x; sy = h - 1 - y; break;
              case 4: sy = h - 1 - y; break;
              case 5: sx = y; sy = x; break;
              case 6: sx = y; sy = h - 1 - x; break;
              case 7: sx = w - 1 - y; sy = h - 1 - x; break;
              case 8: sx = w - 1 - y; sy = x; break;
              default: break;
            }
            if (std::memcmp(r.image.Pixel(x, y), stored.image.Pixel(sx, sy), 3) != 0) ++wrong;
          }
        CHECK(wrong == 0);
      }
  }
  const int w = 24, h = 16;
  const std::vector<uint8_t> samples = jpeg_writer::ramps(w, h, 3);
  const Reading stored = readBytes(jpeg_writer::write(w, h, 3, samples, none));
  REQUIRE(stored.read);
  SUBCASE("orientations that are not 1..8, or an Exif block that cannot be read, leave it as stored") {
    std::string cutBlock = jpeg_writer::exifOrientation(6, true);
    cutBlock.resize(cutBlock.size() - 8);  // the entry's value and what follows are missing
    std::string badOrder = jpeg_writer::exifOrientation(6, true);
    badOrder[6] = 'X';
    for (const std::string& block : {jpeg_writer::exifOrientation(0, true), jpeg_writer::exifOrientation(9, false),
                                     cutBlock, badOrder}) {
      jpeg_writer::Options options = none;
      options.app1 = block;
      const Reading r = readBytes(jpeg_writer::write(w, h, 3, samples, options));
      REQUIRE(r.read);
      CHECK(r.note.empty());
      CHECK(r.image.rgb == stored.image.rgb);
    }
  }
  SUBCASE("the Exif block after the frame header, and the orientation written as a LONG, are read") {
    // As other readers read them: the first Exif block before the data.
    const auto withExif = [&](const std::string& jpeg, const std::string& block, bool afterFrame) {
      const std::string segment = std::string("\xff\xe1") + static_cast<char>((block.size() + 2) >> 8) +
                                  static_cast<char>((block.size() + 2) & 0xff) + block;
      if (!afterFrame) return jpeg.substr(0, 2) + segment + jpeg.substr(2);
      return insertBefore(jpeg, 0xc4, segment);  // after the frame header, before the tables and the data
    };
    std::string longTag = jpeg_writer::exifOrientation(6, true);
    longTag[6 + 10 + 2] = 4;  // the entry's type: LONG, its value the four bytes
    std::string longTagBig = jpeg_writer::exifOrientation(6, false);
    longTagBig[6 + 10 + 3] = 4;
    longTagBig[6 + 10 + 9] = 0;  // big-endian: the value 6 in the field's last byte
    longTagBig[6 + 10 + 11] = 6;
    const std::string plainFile = jpeg_writer::write(w, h, 3, samples, none);
    for (const auto& c : {std::make_pair(jpeg_writer::exifOrientation(6, true), true),
                          std::make_pair(jpeg_writer::exifOrientation(6, false), true), std::make_pair(longTag, false),
                          std::make_pair(longTagBig, false), std::make_pair(longTag, true)}) {
      const Reading r = readBytes(withExif(plainFile, c.first, c.second));
      REQUIRE(r.read);
      CHECK(r.image.width == h);
      CHECK(r.image.height == w);
      CHECK(toUtf8(r.note).find("turned 90 degrees clockwise") != std::string::npos);
    }
    for (const char* name : {"jpeg_exif6_after_frame_24x16.jpg", "jpeg_exif6_long_tag_24x16.jpg"}) {
      CAPTURE(name);
      const Reading r = readFile(picturePath(name));
      REQUIRE(r.read);
      CHECK(r.image.width == 16);
      CHECK(r.image.height == 24);
      CHECK(toUtf8(r.note).find("turned 90 degrees clockwise") != std::string::npos);
    }
  }
  SUBCASE("the shared phone picture (jpeg_exif_orientation6_64x40.jpg) stands 40 x 64") {
    const Reading r = readFile(picturePath("jpeg_exif_orientation6_64x40.jpg"));
    REQUIRE(r.read);
    CHECK(r.image.width == 40);
    CHECK(r.image.height == 64);
    CHECK(toUtf8(r.note).find("turned 90 degrees clockwise") != std::string::npos);
  }
}

TEST_CASE("an arithmetic-coded JPEG of a smooth picture cut anywhere gets a note from the row of blocks its data is missing in") {
  // The arithmetic decoder goes on with zeros where the data ends, and from
  // two zeros on a smooth picture decodes the same whatever follows: the
  // reader tells the cut by where the data ran out.
  SUBCASE("the shared files, whole and cut") {
    const struct {
      const char* name;
      const char* note;  // after kDataEnds; empty for none
    } cases[] = {
        {"jpeg_arith_ramp16x64_whole.jpg", ""},
        {"jpeg_arith_ramp16x64_cut231.jpg", ", within rows 25 to 32 of its 64; the rows below them are noise."},
        {"jpeg_arith_ramp16x64_cut231_eoi.jpg", ", within rows 25 to 32 of its 64; the rows below them are noise."},
        {"jpeg_arith_restarts_24x16_whole.jpg", ""},
        // What is left of its last interval is the whole coding of the picture
        // it reads as (checked below): it cannot be told from a whole one.
        {"jpeg_arith_restarts_24x16_cut337_eoi.jpg", ""},
        {"jpeg_arith_progressive_24x16_whole.jpg", ""},
        {"jpeg_arith_progressive_24x16_cut205_eoi.jpg",
         ", between its passes over the picture, so the picture lacks detail."},
    };
    for (const auto& c : cases) {
      CAPTURE(c.name);
      const Reading r = readFile(picturePath(c.name));
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      CHECK(toUtf8(r.note) == (*c.note ? kDataEnds + c.note : std::string()));
      if (*c.note) continue;
      // Whole, without its end marker: the same picture, no note.
      const std::string whole = relief_test::readBytes(picturePath(c.name));
      CHECK(codesItsPicture(whole));
      const Reading open = readBytes(whole.substr(0, whole.size() - 2));
      REQUIRE(open.read);
      CHECK((open.note.empty() || mayDiffer(open.note)));
      CHECK(open.image.rgb == r.image.rgb);
    }
  }

  SUBCASE("a cut told only by the decoder's registers, which are read where the library keeps them") {
    // A 40 x 32 grey dome with a restart after every MCU, cut where its
    // decoder reads two zeros past the data of its last interval and decodes
    // no more than a whole one would from them: only its code register, not
    // where an encoder's flush leaves it, tells the cut. Were the registers
    // not read (a library whose decoder keeps them elsewhere), it would read
    // without a note.
    jpeg_writer::Options restarts;
    restarts.arithmetic = true;
    restarts.restartInterval = 1;
    const std::string whole = jpeg_writer::write(40, 32, 1, jpeg_writer::dome(40, 32), restarts);
    REQUIRE(whole.size() > 551);
    for (const std::string& cut : {whole.substr(0, 551), whole.substr(0, 551) + "\xff\xd9"}) {
      const Reading r = readBytes(cut);
      REQUIRE(r.read);
      CHECK(toUtf8(r.note) == kDataEnds + ", within rows 25 to 32 of its 32, which may differ from the picture saved.");
      CHECK_FALSE(codesItsPicture(cut));
    }
  }

  SUBCASE("every cut of smooth and flat pictures, with and without an end marker after it") {
    // Sequential, with restarts and progressive; a picture whose data ends in
    // a flat stretch (its encoder leaves out the zeros that code it) is whole.
    // A cut the decoder's zeros stand in for, as they stand in for the zero
    // bytes a whole picture leaves out, cannot be told from a whole picture:
    // where the zeros it reads past the cut then decode nothing more than a
    // flat stretch, or no more zeros are read than a whole one may need
    // (tiny scans and restart intervals), and in every pass of a progressive
    // picture but its first DC pass, where what the zeros decode tells
    // nothing. Such cuts are left silent only where an end marker closes
    // them (before, of the same cuts: 4, 43, 84, 4, 641, 37, 6 and 0 with and
    // without the marker; before the registers were read, 33 for the dome
    // with restarts); without it, the end of the file names every cut. No
    // whole picture gets a note (below, and whole colour pictures with
    // restarts in the next case). Every cut left silent is the whole coding
    // of the picture it reads as: where it is not, the decoder's registers
    // at the end of its data do not stand where an encoder leaves them. An
    // MCU the zeros decode as the same as the one before it (a ramp's
    // repeated block, its DC within one step) tells nothing either: of the flat grey and the ramp
    // white below its middle, 1 and 2 cuts near their start, each the whole
    // coding of the picture it reads as, are left silent for it.
    jpeg_writer::Options plain, restarts, progressive;
    plain.arithmetic = restarts.arithmetic = progressive.arithmetic = true;
    restarts.restartInterval = 1;
    progressive.progressive = true;
    std::vector<uint8_t> halfFlat = jpeg_writer::ramps(64, 64, 1), grey(48 * 40, 200);
    std::fill(halfFlat.begin() + 64 * 32, halfFlat.end(), 255);
    const struct {
      const char* what;
      int w, h;
      std::string bytes;
      bool progressive;
      int mostSilent;
    } cases[] = {
        {"the shared 16 x 64 ramp", 16, 64, relief_test::readBytes(picturePath("jpeg_arith_ramp16x64_whole.jpg")), false, 2},
        {"the shared 24 x 16 one with restarts", 24, 16,
         relief_test::readBytes(picturePath("jpeg_arith_restarts_24x16_whole.jpg")), false, 22},
        {"the shared progressive 24 x 16 one", 24, 16,
         relief_test::readBytes(picturePath("jpeg_arith_progressive_24x16_whole.jpg")), true, 32},
        {"a 48 x 48 dome", 48, 48, jpeg_writer::write(48, 48, 1, jpeg_writer::dome(48, 48), plain), false, 6},
        {"a 40 x 32 dome with restarts", 40, 32, jpeg_writer::write(40, 32, 1, jpeg_writer::dome(40, 32), restarts), false, 31},
        {"a progressive 32 x 32 dome", 32, 32, jpeg_writer::write(32, 32, 1, jpeg_writer::dome(32, 32), progressive), true, 63},
        {"a 64 x 64 ramp, white below its middle", 64, 64, jpeg_writer::write(64, 64, 1, halfFlat, plain), false, 2},
        {"a 48 x 40 grey", 48, 40, jpeg_writer::write(48, 40, 1, grey, plain), false, 1},
    };
    for (const auto& c : cases) {
      CAPTURE(std::string(c.what));
      const Reading whole = readBytes(c.bytes);
      REQUIRE(whole.read);
      CHECK(whole.note.empty());
      const Reading open = readBytes(c.bytes.substr(0, c.bytes.size() - 2));
      REQUIRE(open.read);
      CHECK((open.note.empty() || mayDiffer(open.note)));
      CHECK(codesItsPicture(c.bytes));
      // The data of the first scan starts after its header.
      const size_t sos = c.bytes.find("\xff\xda");
      REQUIRE(sos != std::string::npos);
      const size_t dataStart = sos + 2 + (static_cast<uint8_t>(c.bytes[sos + 2]) << 8 | static_cast<uint8_t>(c.bytes[sos + 3]));
      int silent = 0, silentUncoded = 0, silentOpen = 0, late = 0, cuts = 0;
      for (size_t cut = dataStart; cut + 2 < c.bytes.size(); ++cut)
        for (const bool marker : {false, true}) {
          const std::string bytes = c.bytes.substr(0, cut) + (marker ? "\xff\xd9" : "");
          const Reading r = readBytes(bytes);
          // Cut inside the header of a later scan: refused, with the JPEG library's reason.
          if (!r.read) {
            CHECK(!r.error.empty());
            continue;
          }
          const int differing = firstDifferingRow(r.image, whole.image, c.w, c.h);
          if (differing == 0) continue;
          ++cuts;
          const std::string note = toUtf8(r.note);
          int first = 0, last = 0, of = 0;
          if (note.rfind(kDataEnds, 0) != 0 && note.find("found damage") == std::string::npos) {
            ++silent;
            silentOpen += marker ? 0 : 1;
            const bool coded = codesItsPicture(bytes);
            silentUncoded += coded ? 0 : 1;
            MESSAGE("cut at " << cut << std::string(marker ? " with" : " without") << " an end marker: row "
                              << differing << " differs; note: " << note
                              << std::string(coded ? "; it is the whole coding of the picture it reads as" : ""));
            continue;
          }
          // A progressive one lacks the passes after the cut all over.
          if (!c.progressive &&
              std::sscanf(note.c_str() + kDataEnds.size(), ", within rows %d to %d of its %d", &first, &last, &of) == 3 &&
              first > differing) {
            ++late;
            MESSAGE("cut at " << cut << ": row " << differing << " differs; " << note);
          }
        }
      CAPTURE(cuts);
      CAPTURE(silent);
      CHECK(silent <= c.mostSilent);
      CHECK(silentUncoded == 0);
      CHECK(silentOpen == 0);
      CHECK(late == 0);
    }
  }
}

TEST_CASE("a whole arithmetic-coded JPEG gets no note, grey or colour, with restarts or none, in one scan or progressive") {
  // The last blocks of a whole colour MCU are often coded in the zero bytes
  // its encoder leaves out: a whole picture runs out of data in its last MCU
  // as a cut one does.
  std::mt19937 random(99);
  for (int i = 0; i < 240; ++i) {
    const int w = 64 + static_cast<int>(random() % 129), h = 64 + static_cast<int>(random() % 129);
    const int components = i % 2 == 0 ? 3 : 1;
    std::vector<uint8_t> samples;
    switch (i / 2 % 4) {
      case 0: samples = jpeg_writer::ramps(w, h, components); break;
      case 1: {
        const std::vector<uint8_t> dome = jpeg_writer::dome(w, h);
        for (uint8_t v : dome)
          for (int c = 0; c < components; ++c) samples.push_back(static_cast<uint8_t>(v / (c + 1)));
        break;
      }
      case 2:
        samples.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(components));
        for (uint8_t& v : samples) v = static_cast<uint8_t>(random());
        break;
      default:
        samples.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(components));
        for (size_t k = 0; k < samples.size(); ++k) {
          const size_t px = k / static_cast<size_t>(components);
          samples[k] = (px % static_cast<size_t>(w) / 8 + px / static_cast<size_t>(w) / 8) % 2 ? 230 : 20;
        }
    }
    jpeg_writer::Options options;
    options.arithmetic = true;
    options.progressive = i / 8 % 2 == 1;
    options.quality = 10 + static_cast<int>(random() % 90);
    const int mcuWidth = components == 3 ? 16 : 8;
    const int restarts = i / 16 % 3;  // none, a row of MCUs, or 1 to 3 MCUs
    options.restartInterval = restarts == 0 ? 0 : restarts == 1 ? (w + mcuWidth - 1) / mcuWidth : 1 + static_cast<int>(random() % 3);
    const std::string whole = jpeg_writer::write(w, h, components, samples, options);
    REQUIRE(!whole.empty());
    // As written, without its end marker, and with two zero bytes its
    // encoder left out kept at the end of each interval, as other encoders
    // may keep them (where the decoder does not read them all, the JPEG
    // library names the bytes it passed over: not a lack of data).
    const std::string kept = jpeg_writer::withZerosKept(whole, 2);
    for (const std::string& bytes : {whole, whole.substr(0, whole.size() - 2), kept}) {
      const Reading r = readBytes(bytes);
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      const bool passedOver = bytes == kept && passedOverZeros(r.note);
      // Without its end marker it may have been cut where its decoder ran
      // past the end of the file.
      const bool open = bytes.size() + 2 == whole.size() && mayDiffer(r.note);
      CHECK_MESSAGE((r.note.empty() || passedOver || open), "picture " << i << ", " << w << " x " << h << " x " << components << ", quality "
                                                 << options.quality << ", restarts " << options.restartInterval
                                                 << std::string(options.progressive ? ", progressive" : "") << ": "
                                                 << toUtf8(r.note));
    }
  }
}

TEST_CASE("reading a picture looks for Cancel after a bounded amount of work, from the start, and stops at any look") {
  // The bar is where Cancel is seen: it is told at least once per 2^20
  // samples of work (a row of pixels given, a row of blocks read in each
  // pass of a progressive picture) besides each new percent, so that Cancel
  // answers within a bounded time whatever the picture's size.
  jpeg_writer::Options arithmetic, turned;
  arithmetic.arithmetic = true;
  turned.app1 = jpeg_writer::exifOrientation(6, true);
  const struct {
    const char* what;
    int w, h;
    int passes;  // passes over every pixel: reading the scans, giving the rows, turning
    std::string bytes;
  } cases[] = {
      {"a progressive grey 8192 x 4096", 8192, 4096, 2, picture_fixture::dcOnlyJpeg(8192, 4096, 1)},
      {"a baseline grey 4096 x 2048", 4096, 2048, 1,
       jpeg_writer::write(4096, 2048, 1, std::vector<uint8_t>(size_t{4096} * 2048, 90))},
      {"an arithmetic-coded grey 4096 x 2048", 4096, 2048, 1,
       jpeg_writer::write(4096, 2048, 1, std::vector<uint8_t>(size_t{4096} * 2048, 90), arithmetic)},
      {"a colour 2048 x 2048 turned by its Exif orientation", 2048, 2048, 2,
       jpeg_writer::write(2048, 2048, 3, std::vector<uint8_t>(size_t{2048} * 2048 * 3, 70), turned)},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    relief_test::ScriptedBar bar;
    const Reading r = readBytes(c.bytes, &bar);
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    const size_t looks = bar.updates.size();
    CAPTURE(looks);
    const uint64_t work = uint64_t(c.w) * uint64_t(c.h) * uint64_t(c.passes);
    CHECK(looks >= work / (uint64_t(1) << 20));
    CHECK(bar.updates.front() == 0);
    CHECK(std::is_sorted(bar.updates.begin(), bar.updates.end()));
    // Cancel at the first look, at a few in between and at the last: the
    // reading stops there, and the picture held before is kept.
    for (const size_t k : {size_t{1}, size_t{2}, looks / 3, looks / 2, looks - 1, looks}) {
      CAPTURE(k);
      relief_test::ScriptedBar cancelling;
      cancelling.cancelAtCall = static_cast<int>(k);
      relief_test::TempDir dir;
      std::ofstream(dir.file("p.jpg"), std::ios::binary) << c.bytes;
      ReliefImage kept(3, 2);
      std::wstring error = L"left";
      CHECK_FALSE(readReliefImage(dir.file("p.jpg"), kept, &error, nullptr, &cancelling));
      CHECK(error.empty());
      CHECK(cancelling.updates.size() == k);
      CHECK(kept.width == 3);
      CHECK(kept.height == 2);
    }
  }
}

TEST_CASE("a JPEG with a marker after its data that the JPEG library refuses is refused before its data is decoded") {
  // The library refuses a second start marker, frame header or scan only once
  // it has decoded all the data before it: minutes for a large arithmetic-
  // coded picture of a few hundred bytes. The same reason, given at once.
  jpeg_writer::Options arithmetic, progressive;
  arithmetic.arithmetic = true;
  progressive.progressive = true;
  const std::vector<uint8_t> grey(size_t{2048} * 1024, 90);
  const std::string sequential = jpeg_writer::write(2048, 1024, 1, grey, arithmetic);
  const std::string multi = jpeg_writer::write(2048, 1024, 1, grey, progressive);
  const std::string frame = sequential.substr(sequential.find("\xff\xc9"), 13);
  const std::string scan = sequential.substr(sequential.find("\xff\xda"), 10);
  const auto before = [](const std::string& jpeg, const std::string& extra) {
    return jpeg.substr(0, jpeg.size() - 2) + extra + "\xff\xd9";
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"a second start marker", before(sequential, "\xff\xd8"), "(Invalid JPEG file structure: two SOI markers)"},
      {"a second frame header", before(sequential, frame), "(Invalid JPEG file structure: two SOF markers)"},
      {"a second scan where the frame has one", before(sequential, scan + "\x01\x02"),
       "(Didn't expect more than one scan)"},
      {"a frame header after the last scan of a progressive one", before(multi, frame),
       "(Invalid JPEG file structure: two SOF markers)"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    relief_test::ScriptedBar bar;
    const Reading r = readBytes(c.bytes, &bar);
    CHECK_FALSE(r.read);
    CHECK(toUtf8(r.error).find(c.reason) != std::string::npos);
    // Nothing decoded: the bar never got past its start.
    CHECK(std::all_of(bar.updates.begin(), bar.updates.end(), [](int p) { return p == 0; }));
  }
  // After the end marker the library reads nothing: such a picture reads.
  const Reading after = readBytes(sequential + "\xff\xd8" + frame);
  CHECK(after.read);
}
