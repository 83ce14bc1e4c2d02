// Arithmetic-coded JPEGs: whole ones of every kind, the most foreseeable
// pictures among them, read with no note; one without its end marker named
// as one that may be cut; one whose end cuts a data byte 0xFF from its
// stuffed zero read as the JPEG library reads it. Pixels are checked against
// those djpeg (libjpeg-turbo 2.1.5) gives, by a digest of their RGB bytes,
// and against the JPEG library's own reading of the bytes from memory.
#include <doctest/doctest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// After <cstdio>: the JPEG library's headers need FILE.
#include <jpeglib.h>

#include "../src/ReliefImageReaders.h"
#include "JpegReading.h"
#include "JpegWriter.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

using namespace jpeg_reading;

// The RGB pixels the JPEG library gives for the bytes of a grey or colour
// JPEG read from memory, as its own tools read a file: its warnings passed
// over, an end marker supplied where the bytes end. Empty when it refused.
std::vector<uint8_t> libraryPixels(const std::string& bytes) {
  struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
  } errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1); };
  errors.manager.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&info);
  std::vector<uint8_t> rgb, row;
  if (setjmp(errors.jump) == 0) {
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    row.resize(static_cast<size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
      JSAMPROW line = row.data();
      jpeg_read_scanlines(&info, &line, 1);
      rgb.insert(rgb.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&info);
  } else {
    rgb.clear();
  }
  jpeg_destroy_decompress(&info);
  return rgb;
}

// Where the data of the first scan begins.
size_t firstDataByte(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xff\xda");
  REQUIRE(sos != std::string::npos);
  return sos + 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[sos + 2])) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}

// The first row, counted from 1, in which two pictures of one size differ; 0
// when none does.
int firstDifferingRow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w) {
  const size_t row = static_cast<size_t>(w) * 3;
  for (size_t at = 0; at < a.size() && at < b.size(); at += row)
    if (std::memcmp(&a[at], &b[at], row) != 0) return static_cast<int>(at / row) + 1;
  return 0;
}

// A w x h picture of `components` (1 or 3) samples a pixel.
struct Picture {
  std::string what;
  int w, h, components;
  std::vector<uint8_t> samples;
};

// Pictures of every kind, grey and colour: fine checkers of both phases and
// stripes (a coder foresees their detail so well that whole passes code in
// the zero bytes their encoder leaves out), ramps, a dome, noise, and the
// shared photograph.
std::vector<Picture> pictures(const ReliefImage& photo) {
  std::vector<Picture> out;
  const auto add = [&](const std::string& what, int w, int h, int components, auto sample) {
    Picture p{what, w, h, components, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < components; ++c) p.samples.push_back(static_cast<uint8_t>(sample(x, y, c)));
    out.push_back(std::move(p));
  };
  for (const int square : {1, 2, 3, 4})
    for (const int phase : {0, 1})
      for (const int components : {1, 3}) {
        const std::string what = "checker of " + std::to_string(square) + " px squares, phase " + std::to_string(phase) +
                                 (components == 1 ? ", grey" : ", colour");
        add(what, 32 + 8 * square, 8 * square + 1, components, [=](int x, int y, int c) {
          const bool light = (x / square + y / square + phase) % 2 == 1;
          return c == 1 ? (light ? 0 : 255) : (light ? 255 : 0);
        });
      }
  add("stripes across, 1 px, grey", 40, 16, 1, [](int, int y, int) { return y % 2 ? 255 : 0; });
  add("stripes down, 2 px, colour", 48, 24, 3, [](int x, int, int c) { return (x / 2 % 2 ? 230 : 20) - 10 * c; });
  add("ramps, grey", 72, 40, 1, [](int x, int y, int) { return (x * 3 + y) & 0xff; });
  add("ramps, colour", 96, 72, 3, [](int x, int y, int c) { return c == 0 ? x * 255 / 95 : c == 1 ? y * 255 / 71 : 255 - 2 * x; });
  const std::vector<uint8_t> dome = jpeg_writer::dome(64, 48);
  add("dome, grey", 64, 48, 1, [&](int x, int y, int) { return dome[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)]; });
  uint32_t state = 12345;
  add("noise, colour", 37, 29, 3, [&](int, int, int) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  });
  add("the shared photograph, colour", photo.width, photo.height, 3,
      [&](int x, int y, int c) { return photo.Pixel(x, y)[c]; });
  add("the shared photograph, grey", photo.width, photo.height, 1,
      [&](int x, int y, int) { return photo.Pixel(x, y)[1]; });
  return out;
}

// The ways a picture is coded: sequential and progressive; colour at 4:2:0
// and 4:4:4; no restarts, a restart after every MCU, every 5, 8 and 64 MCUs
// and every row of them; two qualities.
std::vector<jpeg_writer::Options> codings(const Picture& p) {
  std::vector<jpeg_writer::Options> out;
  const int mcuWidth = p.components == 3 ? 16 : 8;
  for (const bool progressive : {false, true})
    for (const bool fullColour : {false, true}) {
      if (fullColour && p.components == 1) continue;
      for (const int restarts : {0, 1, 5, 8, 64, -1})
        for (const int quality : {50, 95}) {
          jpeg_writer::Options o;
          o.arithmetic = true;
          o.progressive = progressive;
          o.fullColour = fullColour;
          o.quality = quality;
          o.restartInterval = restarts >= 0 ? restarts : (p.w + (fullColour ? 8 : mcuWidth) - 1) / (fullColour ? 8 : mcuWidth);
          out.push_back(o);
        }
    }
  return out;
}

std::string describe(const Picture& p, const jpeg_writer::Options& o) {
  return p.what + ", " + std::to_string(p.w) + " x " + std::to_string(p.h) + (o.progressive ? ", progressive" : "") +
         (p.components == 3 ? (o.fullColour ? ", 4:4:4" : ", 4:2:0") : "") + ", restarts " +
         std::to_string(o.restartInterval) + ", quality " + std::to_string(o.quality);
}

ReliefImage sharedPhoto() {
  ReliefImage photo;
  std::wstring error;
  REQUIRE_MESSAGE(readReliefImage(picturePath("jpeg_arith_photo_128x128_whole.jpg"), photo, &error), toUtf8(error));
  return photo;
}

}  // namespace

TEST_CASE("whole arithmetic-coded JPEGs of every kind, the most foreseeable pictures among them, read with no note") {
  SUBCASE("the shared progressive 32 x 8 checker of 1 px squares (jpeg_arith_progressive_checker32x8_whole.jpg)") {
    const std::string bytes = relief_test::readBytes(picturePath("jpeg_arith_progressive_checker32x8_whole.jpg"));
    const Reading r = readBytes(bytes);
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == "");
    CHECK(digest(r.image) == 0xcec4b91e1c996415ull);  // djpeg's
  }
  SUBCASE("the shared 8 x 8 colour one whose only interval reads five zeros past its data "
          "(jpeg_arith_8x8_444_whole_five_zeros.jpg)") {
    const Reading r = readFile(picturePath("jpeg_arith_8x8_444_whole_five_zeros.jpg"));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == "");
    CHECK(digest(r.image) == 0x6bdca4b10731fe25ull);  // djpeg's
  }
  SUBCASE("smooth ramps, whose every block of a row is the same block, coded in the zeros their encoder left out") {
    // A slope's relief: its coder codes each repeated block in next to
    // nothing, so a whole interval runs out of data rows before its end.
    for (const char* name : {"jpeg_arith_ramp_512x16_whole.jpg", "jpeg_arith_vramp_320x314_restarts_whole.jpg",
                             "jpeg_arith_vramp_512x48_444_q32_restart43rows_whole.jpg",
                             "jpeg_arith_vramp_640x32_q39_restart61rows_whole.jpg",
                             "jpeg_arith_vramp_640x48_q66_restart5rows_whole.jpg", "jpeg_arith_vramp_512x64_q52_whole.jpg",
                             "jpeg_arith_diagonal_2048x32_1x2_q61_restart56_whole.jpg"}) {
      CAPTURE(std::string(name));
      const std::string bytes = relief_test::readBytes(picturePath(name));
      const Reading r = readBytes(bytes);
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      CHECK(toUtf8(r.note) == "");
      CHECK(r.image.rgb == libraryPixels(bytes));
    }
  }
  SUBCASE("small pictures of every kind with a restart after every MCU: thousands of intervals, none noted") {
    // Each interval codes one MCU from fresh statistics: the most zero bytes
    // an encoder leaves out are found among these.
    uint32_t state = 2027;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return state >> 24;
    };
    int noted = 0, files = 0;
    uint64_t intervals = 0;
    for (int i = 0; i < 1200; ++i) {
      const int components = i % 3 == 0 ? 1 : 3;
      const int w = 8 + static_cast<int>(next() % 25), h = 8 + static_cast<int>(next() % 25);
      Picture p{"", w, h, components, {}};
      const int kind = i / 3 % 5;
      const int base = static_cast<int>(next());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < components; ++c) {
            const int v = kind == 0 ? static_cast<int>(next())                       // noise
                          : kind == 1 ? base + (c == 0 ? 0 : 8 * c)                   // flat
                          : kind == 2 ? base + x * (c + 1) + y * (3 - c)              // ramps
                          : kind == 3 ? (next() % 23 == 0 ? 255 - base : base)        // dots
                                      : ((x + y) % 2 ? base : base + 40 - 10 * c);  // fine checker
            p.samples.push_back(static_cast<uint8_t>(v));
          }
      jpeg_writer::Options o;
      o.arithmetic = true;
      o.restartInterval = 1;
      o.fullColour = i / 15 % 2 == 1;
      o.progressive = i / 30 % 4 == 3;
      o.quality = 10 + static_cast<int>(next() % 91);
      const std::string whole = jpeg_writer::write(w, h, components, p.samples, o);
      REQUIRE(!whole.empty());
      const int mcu = components == 3 && !o.fullColour ? 16 : 8;
      intervals += static_cast<uint64_t>((w + mcu - 1) / mcu) * static_cast<uint64_t>((h + mcu - 1) / mcu) *
                   (o.progressive ? 2 : 1);  // the DC scans, at the least
      const Reading r = readBytes(whole);
      REQUIRE_MESSAGE(r.read, toUtf8(r.error));
      ++files;
      if (!r.note.empty()) {
        ++noted;
        MESSAGE(describe(p, o) << " (picture " << i << "): " << toUtf8(r.note));
      }
    }
    CAPTURE(files);
    CAPTURE(intervals);
    CHECK(noted == 0);
  }
  SUBCASE("every picture in every coding, with its end marker: no note; without: whole, or named as maybe cut") {
    int noted = 0, differing = 0, files = 0;
    for (const Picture& p : pictures(sharedPhoto()))
      for (const jpeg_writer::Options& o : codings(p)) {
        const std::string whole = jpeg_writer::write(p.w, p.h, p.components, p.samples, o);
        REQUIRE(!whole.empty());
        const std::vector<uint8_t> expected = libraryPixels(whole);
        for (const bool marker : {true, false}) {
          const Reading r = readBytes(marker ? whole : whole.substr(0, whole.size() - 2));
          REQUIRE_MESSAGE(r.read, toUtf8(r.error));
          ++files;
          const std::string note = toUtf8(r.note);
          if (r.image.rgb != expected) {
            ++differing;
            MESSAGE(describe(p, o) << ": pixels differ from the JPEG library's");
          }
          if (marker ? !note.empty() : !(note.empty() || mayDiffer(r.note))) {
            ++noted;
            MESSAGE(describe(p, o) << (marker ? "" : ", without its end marker") << ": " << note);
          }
        }
      }
    CAPTURE(files);
    CHECK(noted == 0);
    CHECK(differing == 0);
  }
}

TEST_CASE("an arithmetic-coded JPEG without its end marker is named where its decoder runs past the end of the file") {
  SUBCASE("the shared 511 x 300 dome cut at byte 281 of 2,468 (jpeg_arith_dome511x300_cut281_no_eoi.jpg)") {
    // Its data ends in its first row of MCUs; the zeros past it decode as
    // the whole coding of another picture would, so only the missing end
    // marker tells the cut.
    const Reading r = readBytes(relief_test::readBytes(picturePath("jpeg_arith_dome511x300_cut281_no_eoi.jpg")));
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(toUtf8(r.note) == kDataEnds + ", within rows 1 to 300 of its 300, which may differ from the picture saved.");
    CHECK(digest(r.image) == 0xb43c875a3a45ee8cull);  // djpeg's
  }
  SUBCASE("cuts of pictures of every kind: each that changes the picture is named, from no later than its first changed row") {
    int silent = 0, late = 0, cuts = 0;
    const ReliefImage photo = sharedPhoto();
    for (const Picture& p : pictures(photo)) {
      // A few codings of each: sequential and progressive, with and without
      // restarts.
      const std::vector<jpeg_writer::Options> all = codings(p);
      for (size_t k = 0; k < all.size(); k += 5) {
        const jpeg_writer::Options& o = all[k];
        const std::string whole = jpeg_writer::write(p.w, p.h, p.components, p.samples, o);
        const std::vector<uint8_t> expected = libraryPixels(whole);
        const size_t start = firstDataByte(whole), end = whole.size() - 2;
        const size_t step = std::max<size_t>(1, (end - start) / 9);
        for (size_t cut = start; cut < end; cut += step) {
          const std::string bytes = whole.substr(0, cut);
          const Reading r = readBytes(bytes);
          // Cut in the header of a later scan: refused with the library's reason.
          if (!r.read) continue;
          ++cuts;
          CHECK(r.image.rgb == libraryPixels(bytes));
          const int row = firstDifferingRow(r.image.rgb, expected, p.w);
          if (row == 0) continue;
          const std::string note = toUtf8(r.note);
          if (note.rfind(kDataEnds, 0) != 0) {
            ++silent;
            MESSAGE(describe(p, o) << ", cut at " << cut << ": row " << row << " differs; note: " << note);
            continue;
          }
          int first = 0, last = 0, of = 0;
          if (std::sscanf(note.c_str() + kDataEnds.size(), ", within rows %d to %d of its %d", &first, &last, &of) == 3 &&
              !o.progressive && first > row) {
            ++late;
            MESSAGE(describe(p, o) << ", cut at " << cut << ": row " << row << " differs; " << note);
          }
        }
      }
    }
    CAPTURE(cuts);
    CHECK(silent == 0);
    CHECK(late == 0);
  }
}

TEST_CASE("an arithmetic-coded JPEG cut right after a data byte 0xFF reads as the JPEG library reads it, with a note") {
  // The library takes the 0xFF byte the file ends in for the start of the
  // end marker it supplies there, so the byte is no data.
  SUBCASE("the shared 128 x 128 photograph cut at byte 2205 (jpeg_arith_photo_128x128_cut2205_after_ff.jpg)") {
    const std::string bytes = relief_test::readBytes(picturePath("jpeg_arith_photo_128x128_cut2205_after_ff.jpg"));
    REQUIRE(static_cast<uint8_t>(bytes.back()) == 0xff);
    const Reading r = readBytes(bytes);
    REQUIRE_MESSAGE(r.read, toUtf8(r.error));
    CHECK(digest(r.image) == 0xb5f5c235fede7fa0ull);  // djpeg's
    CHECK(r.image.rgb == libraryPixels(bytes));
    CHECK(toUtf8(r.note) == kDataEnds + ", within rows 121 to 128 of its 128, which may differ from the picture saved.");
  }
  SUBCASE("every cut after a data byte 0xFF, and after its stuffed zero, of pictures of every kind") {
    int cuts = 0;
    const ReliefImage photo = sharedPhoto();
    for (const Picture& p : pictures(photo)) {
      const std::vector<jpeg_writer::Options> all = codings(p);
      for (size_t k = 0; k < all.size(); k += 3) {
        const jpeg_writer::Options& o = all[k];
        const std::string whole = jpeg_writer::write(p.w, p.h, p.components, p.samples, o);
        const size_t start = firstDataByte(whole);
        int tried = 0;
        for (size_t at = start; at + 3 < whole.size() && tried < 6; ++at) {
          if (static_cast<uint8_t>(whole[at]) != 0xff || whole[at + 1] != '\0') continue;
          ++tried;
          for (const size_t cut : {at + 1, at + 2}) {
            CAPTURE(describe(p, o));
            CAPTURE(cut);
            const std::string bytes = whole.substr(0, cut);
            const Reading r = readBytes(bytes);
            if (!r.read) continue;
            ++cuts;
            CHECK(r.image.rgb == libraryPixels(bytes));
            CHECK(toUtf8(r.note).rfind(kDataEnds, 0) == 0);
          }
        }
      }
    }
    CAPTURE(cuts);
    CHECK(cuts > 100);
  }
}

namespace {

// The JPEG with the restart markers in its scans' data rewritten: the k-th
// (counted from 0 over the whole file) gets the number `number(k, n)` gives
// it, n being the one it had.
template <class Number>
std::string rewriteRestarts(std::string jpeg, const Number& number) {
  size_t pos = 2;
  int k = 0;
  bool inScan = false;
  while (pos + 1 < jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[pos]) != 0xff) {
      ++pos;
      continue;
    }
    const auto code = static_cast<uint8_t>(jpeg[pos + 1]);
    if (inScan && (code == 0x00 || code == 0xff)) {
      pos += code == 0x00 ? 2 : 1;
      continue;
    }
    if (inScan && code >= 0xd0 && code <= 0xd7) {
      jpeg[pos + 1] = static_cast<char>(0xd0 + (number(k++, code - 0xd0) & 7));
      pos += 2;
      continue;
    }
    if (code == 0xd9 || pos + 3 >= jpeg.size()) break;
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[pos + 2])) << 8 | static_cast<uint8_t>(jpeg[pos + 3]);
    inScan = code == 0xda;
    pos += 2 + length;
  }
  return jpeg;
}

}  // namespace

TEST_CASE("arithmetic-coded JPEGs with restart markers out of order read in work bounded by their size, with progress and Cancel") {
  // The JPEG library looks past a marker out of order for the one it wants,
  // and the reader hands it the file's bytes for that, not the zeros its
  // decoder goes on with where an interval's data runs out: the bytes it is
  // handed stay within a small multiple of the file's (it once scanned 2^28
  // zeros for each such marker: minutes for a few kilobytes).
  jpeg_writer::Options sequential, progressive;
  sequential.arithmetic = progressive.arithmetic = true;
  sequential.restartInterval = progressive.restartInterval = 1;
  progressive.progressive = true;
  const std::vector<uint8_t> grey = jpeg_writer::ramps(256, 256, 1), colour = jpeg_writer::ramps(128, 96, 3);
  const struct {
    const char* what;
    std::string bytes;
  } pictures[] = {
      {"the shared 64 x 64 grey ramp (jpeg_arith_restarts_all_d0_64x64.jpg, its markers all FF D0 already)",
       relief_test::readBytes(picturePath("jpeg_arith_restarts_all_d0_64x64.jpg"))},
      {"a grey 256 x 256", jpeg_writer::write(256, 256, 1, grey, sequential)},
      {"a colour 128 x 96", jpeg_writer::write(128, 96, 3, colour, sequential)},
      {"a progressive grey 256 x 256", jpeg_writer::write(256, 256, 1, grey, progressive)},
      {"a progressive colour 128 x 96", jpeg_writer::write(128, 96, 3, colour, progressive)},
  };
  const struct {
    const char* what;
    int (*number)(int k, int n);
  } rewrites[] = {
      {"all FF D0", [](int, int) { return 0; }},
      {"one moved back by one", [](int k, int n) { return k == 5 ? n - 1 : n; }},
      {"each moved back by one", [](int, int n) { return n - 1; }},
      {"each moved on by four", [](int, int n) { return n + 4; }},
      {"pairs swapped", [](int k, int n) { return k % 2 == 0 ? n + 1 : n - 1; }},
  };
  for (const auto& p : pictures) {
    CAPTURE(std::string(p.what));
    REQUIRE(!p.bytes.empty());
    for (const auto& rewrite : rewrites) {
      CAPTURE(std::string(rewrite.what));
      const std::string bytes = rewriteRestarts(p.bytes, rewrite.number);
      relief_test::ScriptedBar bar;
      const Reading r = readBytes(bytes, &bar);
      const uint64_t handed = relief_image::jpegBytesHandedLast();
      CAPTURE(bytes.size());
      CAPTURE(handed);
      CHECK(handed <= 4 * bytes.size());
      // Read with the JPEG library's word on the damage, or refused with it.
      if (r.read) {
        CHECK(toUtf8(r.note).find("found damage") != std::string::npos);
        CHECK(r.image.rgb == libraryPixels(bytes));
      } else {
        CHECK(!r.error.empty());
      }
      // Cancel is looked for as the picture is decoded, and heard there.
      const int looks = static_cast<int>(bar.updates.size());
      CHECK(looks >= 3);
      relief_test::ScriptedBar cancelling;
      cancelling.cancelAtCall = std::max(2, looks / 2);
      const Reading stopped = readBytes(bytes, &cancelling);
      CHECK_FALSE(stopped.read);
      CHECK(stopped.error.empty());
      CHECK(static_cast<int>(cancelling.updates.size()) == cancelling.cancelAtCall);
    }
  }
}
