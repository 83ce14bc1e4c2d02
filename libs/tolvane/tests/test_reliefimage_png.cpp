// PNG pictures read row by row: every colour type and depth, interlaced or
// not, gives the pixels (and the 16-bit brightness) the general decoder gave
// before; large ones take little more memory than the picture; damage is
// named.
#include <doctest/doctest.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PeakMemory.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace {

void putBe32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
}

void putChunk(std::string& png, const char* type, const std::string& body) {
  putBe32(png, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  png += typed;
  putBe32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                           static_cast<uInt>(typed.size()))));
}

// The samples of a row of `bits`-bit samples, packed as PNG packs them.
std::string packRow(const std::vector<uint32_t>& samples, int bits) {
  std::string row;
  if (bits >= 8) {
    for (const uint32_t v : samples) {
      if (bits == 16) row += static_cast<char>(v >> 8);
      row += static_cast<char>(v & 0xff);
    }
    return row;
  }
  uint32_t acc = 0;
  int used = 0;
  for (const uint32_t v : samples) {
    acc = (acc << bits) | v;
    used += bits;
    if (used == 8) {
      row += static_cast<char>(acc);
      acc = 0;
      used = 0;
    }
  }
  if (used) row += static_cast<char>(acc << (8 - used));
  return row;
}

int channelsOf(int type) { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }

// A w x h PNG of colour type `type` and depth `bits`, samples from a pattern
// that runs over their whole range; Adam7-interlaced when asked; with a
// palette (and transparency for it) for type 3.
std::string makePng(int w, int h, int type, int bits, bool interlaced) {
  const int channels = channelsOf(type);
  const uint32_t top = (1u << bits) - 1;
  const auto sample = [&](int x, int y, int c) {
    return static_cast<uint32_t>((x * 977u + y * 313u + c * 4099u + (x * y) * 7u) % (top + 1));
  };
  std::string raw;
  const auto addImage = [&](int x0, int y0, int dx, int dy) {
    for (int y = y0; y < h; y += dy) {
      std::vector<uint32_t> samples;
      for (int x = x0; x < w; x += dx)
        for (int c = 0; c < channels; ++c) samples.push_back(sample(x, y, c));
      if (samples.empty()) return;
      raw += '\0';  // no filter
      raw += packRow(samples, bits);
    }
  };
  if (interlaced) {
    const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int p = 0; p < 7; ++p) addImage(start[p][0], start[p][1], step[p][0], step[p][1]);
  } else {
    addImage(0, 0, 1, 1);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBe32(header, static_cast<uint32_t>(w));
  putBe32(header, static_cast<uint32_t>(h));
  header += static_cast<char>(bits);
  header += static_cast<char>(type);
  header += std::string("\0\0", 2);
  header += static_cast<char>(interlaced ? 1 : 0);
  putChunk(png, "IHDR", header);
  if (type == 3) {
    std::string palette, alpha;
    for (uint32_t i = 0; i <= top; ++i) {
      palette += {static_cast<char>(i * 37), static_cast<char>(255 - i * 11), static_cast<char>(i * 101)};
      alpha += static_cast<char>(i * 53);
    }
    putChunk(png, "PLTE", palette);
    putChunk(png, "tRNS", alpha);
  }
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", "");
  return png;
}

// The picture as the general decoder read PNGs before: three channels, the
// high bytes of 16-bit samples, and their brightness at full depth.
ReliefImage readAsBefore(const std::string& png) {
  const auto* data = reinterpret_cast<const stbi_uc*>(png.data());
  const int length = static_cast<int>(png.size());
  int w = 0, h = 0, channels = 0;
  ReliefImage out;
  if (stbi_is_16_bit_from_memory(data, length)) {
    std::unique_ptr<stbi_us, void (*)(void*)> p(stbi_load_16_from_memory(data, length, &w, &h, &channels, 3),
                                                 stbi_image_free);
    REQUIRE(p);
    out = ReliefImage(w, h);
    out.levels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.levels.size(); ++i) {
      const stbi_us* s = p.get() + i * 3;
      for (int c = 0; c < 3; ++c) out.rgb[i * 3 + c] = static_cast<uint8_t>(s[c] >> 8);
      out.levels[i] = static_cast<float>((static_cast<double>(s[0]) + s[1] + s[2]) / 3 / 65535 * 255);
    }
  } else {
    std::unique_ptr<stbi_uc, void (*)(void*)> p(stbi_load_from_memory(data, length, &w, &h, &channels, 3),
                                                 stbi_image_free);
    REQUIRE(p);
    out = ReliefImage(w, h);
    std::memcpy(out.rgb.data(), p.get(), out.rgb.size());
  }
  return out;
}


// A w x h PNG of one flat colour, deflated a row at a time (so that making
// a large one takes little memory).
std::string flatPng(int w, int h, int type, int bits, bool interlaced = false) {
  // The rows of the image (or of each of its seven passes), each w' wide.
  std::vector<std::pair<int, int>> images;  // width, rows
  if (interlaced) {
    const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int p = 0; p < 7; ++p) {
      const int pw = w > start[p][0] ? (w - start[p][0] + step[p][0] - 1) / step[p][0] : 0;
      const int ph = h > start[p][1] ? (h - start[p][1] + step[p][1] - 1) / step[p][1] : 0;
      if (pw > 0 && ph > 0) images.push_back({pw, ph});
    }
  } else {
    images.push_back({w, h});
  }
  z_stream z{};
  deflateInit(&z, 9);
  std::string packed;
  std::vector<unsigned char> out(1 << 16);
  const auto add = [&](const std::string& bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (const auto& [iw, ih] : images) {
    const std::string row(1 + (static_cast<size_t>(iw) * channelsOf(type) * bits + 7) / 8, '\0');
    for (int y = 0; y < ih; ++y) add(row, Z_NO_FLUSH);
  }
  add(std::string(), Z_FINISH);
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  putBe32(header, static_cast<uint32_t>(w));
  putBe32(header, static_cast<uint32_t>(h));
  header += {static_cast<char>(bits), static_cast<char>(type), '\0', '\0', static_cast<char>(interlaced ? 1 : 0)};
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", "");
  return png;
}

}  // namespace

TEST_CASE("PNG pictures of every colour type and depth read pixel for pixel as before") {
  const struct {
    int type, bits;
  } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
               {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  relief_test::TempDir dir;
  for (const auto& k : kinds)
    for (const bool interlaced : {false, true})
      for (const auto& size : {std::pair<int, int>{13, 7}, {1, 1}, {33, 17}}) {
        CAPTURE(k.type);
        CAPTURE(k.bits);
        CAPTURE(interlaced);
        CAPTURE(size.first);
        const std::string png = makePng(size.first, size.second, k.type, k.bits, interlaced);
        std::ofstream(dir.file("p.png"), std::ios::binary) << png;
        ReliefImage image;
        std::wstring error, note = L"left";
        REQUIRE_MESSAGE(readReliefImage(dir.file("p.png"), image, &error, &note), toUtf8(error));
        CHECK(note.empty());
        const ReliefImage before = readAsBefore(png);
        REQUIRE(image.width == before.width);
        REQUIRE(image.height == before.height);
        CHECK(image.rgb == before.rgb);
        CHECK(image.levels == before.levels);
        CHECK(image.levels.empty() == (k.bits != 16));
      }
}

TEST_CASE("a large PNG is read into the picture row by row") {
  // Before, the general decoder held the inflated data and a copy of the
  // picture of its own beside ours: an 8192 x 8192 16-bit grey PNG took
  // 1 GB (the team's 16384 x 16384 one 3.4 GB), an RGBA one 640 MB.
  const struct {
    const char* what;
    int type, bits;
    long picture;  // MiB the picture keeps: 3 bytes a pixel, 4 more of 16-bit brightness
  } cases[] = {{"16-bit grey", 0, 16, 448}, {"8-bit RGBA", 6, 8, 192}, {"8-bit grey", 0, 8, 192}};
  relief_test::TempDir dir;
  for (const auto& c : cases) {
    CAPTURE(c.what);
    std::ofstream(dir.file("big.png"), std::ios::binary) << flatPng(8192, 8192, c.type, c.bits);
    ReliefImage image;
    std::wstring error;
    bool read = false;
    const long kib = peakKib([&] { read = readReliefImage(dir.file("big.png"), image, &error); });
    CAPTURE(kib);
    REQUIRE_MESSAGE(read, toUtf8(error));
    CHECK(image.width == 8192);
    CHECK(kib < (c.picture + 24) * 1024);
  }
}

TEST_CASE("a large PNG shows progress and hears Cancel from its first rows") {
  // Before, the whole picture was filled with zeros before the first row was
  // read: 240 MiB here, with no progress shown and Cancel not heard until it
  // was done (5.6 of 6.7 s for the team's 10700 x 10700 16-bit grey PNG).
  relief_test::TempDir dir;
  constexpr int kSide = 6000;
  constexpr long kPictureKib = 7L * kSide * kSide / 1024;  // three bytes a pixel and 16-bit brightness
  for (const bool interlaced : {false, true}) {
    CAPTURE(interlaced);
    std::ofstream(dir.file("big.png"), std::ios::binary) << flatPng(kSide, kSide, 0, 16, interlaced);
    SUBCASE("Cancel at the first update: little of the picture was made") {
      relief_test::ScriptedBar bar;
      bar.cancelAtCall = 1;
      ReliefImage image;
      std::wstring error = L"left";
      bool read = true;
      const long kib = peakKib([&] { read = readReliefImage(dir.file("big.png"), image, &error, nullptr, &bar); });
      CAPTURE(kib);
      CHECK_FALSE(read);
      CHECK(error.empty());
      CHECK(bar.updates.size() == 1);
      CHECK(kib < kPictureKib / 16);
    }
    SUBCASE("Cancel at a third: a third of the picture's rows, or the rows of a third of its first pass") {
      relief_test::ScriptedBar bar;
      bar.cancelAt = interlaced ? 5 : 33;  // the first pass is one seventh of the rows read
      ReliefImage image;
      std::wstring error;
      const long kib = peakKib([&] { CHECK_FALSE(readReliefImage(dir.file("big.png"), image, &error, nullptr, &bar)); });
      CAPTURE(kib);
      CHECK(kib < kPictureKib * 45 / 100);
      CHECK(kib > kPictureKib * 20 / 100);
    }
    SUBCASE("read whole, the bar runs from 0 through every percent") {
      relief_test::ScriptedBar bar;
      ReliefImage image;
      std::wstring error;
      REQUIRE_MESSAGE(readReliefImage(dir.file("big.png"), image, &error, nullptr, &bar), toUtf8(error));
      CHECK(image.width == kSide);
      CHECK(image.levels.size() == static_cast<size_t>(kSide) * kSide);
      REQUIRE(bar.updates.size() >= 100);
      CHECK(bar.updates.front() == 0);
      for (int percent = 0; percent < 100; ++percent)
        CHECK(std::find(bar.updates.begin(), bar.updates.end(), percent) != bar.updates.end());
    }
  }
}

TEST_CASE("a damaged PNG is refused with the PNG library's reason, or read with a note") {
  const std::string png = makePng(13, 7, 2, 8, false);
  relief_test::TempDir dir;
  SUBCASE("16384 x 16383 16-bit RGBA with almost no data: refused before the picture is made") {
    std::string big = flatPng(64, 64, 6, 16);
    big[16] = big[17] = 0;
    big[18] = '\x40';  // width 16384
    big[19] = 0;
    big[20] = big[21] = 0;
    big[22] = '\x3f';  // height 16383
    big[23] = '\xff';
    std::ofstream(dir.file("p.png"), std::ios::binary) << big;
    ReliefImage image;
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("p.png"), image, &error));
    CHECK(toUtf8(error).find("(the file holds less data than its header declares)") != std::string::npos);
  }
  SUBCASE("16-bit grey of 16384 x 16384 (the team's png16_grey_16384.png): refused, naming its size") {
    // Its brightness beside its bytes would keep 1792 MB; before, it took 3.4 GB.
    std::ofstream(dir.file("p.png"), std::ios::binary) << flatPng(16384, 16384, 0, 16);
    ReliefImage image;
    std::wstring error;
    bool read = true;
    const long kib = peakKib([&] { read = readReliefImage(dir.file("p.png"), image, &error); });
    CHECK_FALSE(read);
    CHECK(toUtf8(error) == "The picture could not be read: \"" + dir.file("p.png") +
                               "\" (it is 16384 x 16384 pixels of 16 bits, and holding it needs 1792 MB of memory, "
                               "more than the 768 MB allowed)");
    CHECK(kib < 16 * 1024);
  }
  SUBCASE("its compressed data damaged") {
    std::string damaged = png;
    const size_t idat = damaged.find("IDAT");
    damaged[idat + 4 + 2] ^= 0x55;  // inside the deflate stream, past its header
    // The checksum made good, so that the damage is the data's.
    std::string fixed = damaged.substr(0, idat - 4);
    const uint32_t length = (uint8_t(damaged[idat - 4]) << 24) | (uint8_t(damaged[idat - 3]) << 16) |
                            (uint8_t(damaged[idat - 2]) << 8) | uint8_t(damaged[idat - 1]);
    putChunk(fixed, "IDAT", damaged.substr(idat + 4, length));
    fixed += damaged.substr(idat + 4 + length + 4);
    std::ofstream(dir.file("p.png"), std::ios::binary) << fixed;
    ReliefImage image;
    std::wstring error;
    CHECK_FALSE(readReliefImage(dir.file("p.png"), image, &error));
    CHECK(toUtf8(error).rfind("The picture could not be decoded: \"" + dir.file("p.png") + "\" (", 0) == 0);
    CHECK(toUtf8(error).find("()") == std::string::npos);
  }
  SUBCASE("a checksum wrong: read as before, with a note") {
    std::string damaged = png;
    const size_t iend = damaged.find("IEND");
    damaged[iend - 8] ^= 1;  // the last byte of the image data's checksum
    std::ofstream(dir.file("p.png"), std::ios::binary) << damaged;
    ReliefImage image;
    std::wstring error, note;
    REQUIRE_MESSAGE(readReliefImage(dir.file("p.png"), image, &error, &note), toUtf8(error));
    CHECK(image.rgb == readAsBefore(png).rgb);
    CHECK(toUtf8(note) == "The picture file is damaged (IDAT: CRC error); the picture is as its data reads.");
  }
  SUBCASE("cut after its image data: read whole, with a note; cut within it: refused") {
    const std::string note = "The picture file is damaged: it ends early, after the picture's data, which is whole.";
    // The shared 8 x 8 4-bit grey one lacking the last byte of its end chunk.
    ReliefImage shared;
    std::wstring error, sharedNote;
    REQUIRE_MESSAGE(readReliefImage(std::string(TV_TEST_DATA_DIR) + "/pictures/png_last_byte_cut.png", shared, &error,
                                    &sharedNote),
                    toUtf8(error));
    CHECK(shared.width == 8);
    CHECK(toUtf8(sharedNote) == note);
    for (const bool interlaced : {false, true}) {
      CAPTURE(interlaced);
      const std::string whole = makePng(13, 7, 2, 8, interlaced);
      const size_t iend = whole.find("IEND") - 4;
      for (size_t cut = iend - 12; cut < whole.size(); ++cut) {
        CAPTURE(cut);
        std::ofstream(dir.file("p.png"), std::ios::binary) << whole.substr(0, cut);
        ReliefImage image;
        std::wstring cutNote;
        const bool read = readReliefImage(dir.file("p.png"), image, &error, &cutNote);
        if (cut < iend) {
          // The last 12 bytes of the image data's chunk: its checksum, and
          // the end of its data.
          CHECK_FALSE(read);
          continue;
        }
        REQUIRE_MESSAGE(read, toUtf8(error));
        CHECK(image.rgb == readAsBefore(whole).rgb);
        CHECK(toUtf8(cutNote) == note);
      }
    }
  }
  SUBCASE("Cancel while it is read") {
    std::ofstream(dir.file("p.png"), std::ios::binary) << makePng(33, 40, 0, 16, true);
    relief_test::ScriptedBar bar;
    bar.cancelAt = 30;
    ReliefImage image;
    std::wstring error = L"left";
    CHECK_FALSE(readReliefImage(dir.file("p.png"), image, &error, nullptr, &bar));
    CHECK(error.empty());
    CHECK(image.rgb.empty());
  }
}
