/*
 * Checks the CRC-32 helper and the zlib compression helpers against known values and by round
 * trips. The same data goes through whole-string calls, calls fed in small pieces, a version with
 * progress and cancellation, and a streaming writer that can use several threads, and it has to
 * decompress to the same text. Cut or damaged streams and refusing sinks must end in false.
 */
#include "tv/checksum.h"
#include "tv/progress.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

TEST_CASE("crc32Update gives the standard CRC-32") {
  SUBCASE("check value and piecewise feeding") {
    // The CRC starts at 0 and is updated in place as well as returned, so the next call can go on
    // from it.
    uint32_t crc = 0;
    CHECK(crc32Update(crc, "123456789", 9) == 0xCBF43926u);
    CHECK(crc == 0xCBF43926u);

    uint32_t pieces = 0;
    crc32Update(pieces, "1234", 4);
    crc32Update(pieces, reinterpret_cast<const unsigned char*>("56789"), 5);
    CHECK(pieces == 0xCBF43926u);
  }
  SUBCASE("zero bytes leave the value unchanged") {
    uint32_t crc = 0;
    CHECK(crc32Update(crc, "", 0) == 0u);
    crc = 0x12345678u;
    // zlib's own crc32 answers a null buffer with its initial value 0, so handing the pointer
    // straight on would lose the running value.
    CHECK(crc32Update(crc, static_cast<const void*>(nullptr), 0) == 0x12345678u);
  }
  SUBCASE("int and double fold their little-endian bytes") {
    uint32_t a = 0, b = 0;
    const unsigned char one[4] = {0x01, 0x00, 0x00, 0x00};
    CHECK(crc32Update(a, 1) == crc32Update(b, one, 4));
    a = 0, b = 0;
    const unsigned char oneDouble[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    CHECK(crc32Update(a, 1.0) == crc32Update(b, oneDouble, 8));
    a = 0, b = 0;
    const unsigned char minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    CHECK(crc32Update(a, -2) == crc32Update(b, minusTwo, 4));
  }
}

namespace {
// Deterministic bytes that deflate poorly, so output spans several passes.
std::string noisyText(size_t n) {
  std::string s(n, '\0');
  // The start value must not be zero, since shifts and XORs would then yield zeros for ever.
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}
}  // namespace

TEST_CASE("compressString and decompressString round trip zlib streams") {
  const std::string inputs[] = {
      "",
      "hello, hello, hello, hello",
      std::string(100000, 'x'),
      noisyText(100000),  // compressed form exceeds the 32 KiB buffer
  };
  for (const auto& in : inputs) {
    CAPTURE(in.size());
    std::string packed = "stale";
    REQUIRE(compressString(in, packed));
    // Even an empty input gives a two-byte header and a four-byte Adler-32 trailer.
    REQUIRE(packed.size() >= 6);
    // Level 9 with a 32 KiB window: header 78 DA.
    CHECK(static_cast<unsigned char>(packed[0]) == 0x78);
    CHECK(static_cast<unsigned char>(packed[1]) == 0xDA);
    std::string unpacked = "stale";
    CHECK(decompressString(packed, unpacked));
    CHECK(unpacked == in);
  }
}

TEST_CASE("decompressString refuses empty, cut and damaged streams") {
  const std::string text = noisyText(70000);
  std::string packed;
  REQUIRE(compressString(text, packed));
  std::string out;

  CHECK_FALSE(decompressString("", out));
  CHECK(out.empty());

  SUBCASE("cut short") {
    CHECK_FALSE(decompressString(packed.substr(0, packed.size() / 2), out));
    // What was decoded before the cut is kept, and it is a prefix of the input.
    CHECK(out.size() < text.size());
    CHECK(text.compare(0, out.size(), out) == 0);
    // Only the last trailer byte is missing, so the whole text can be decoded, but the stream is
    // still incomplete and must fail.
    CHECK_FALSE(decompressString(packed.substr(0, packed.size() - 1), out));
  }
  SUBCASE("damaged trailer") {
    // The compressed data is intact here; just the stored Adler-32 no longer matches.
    packed.back() = static_cast<char>(packed.back() ^ 0x01);
    CHECK_FALSE(decompressString(packed, out));
  }
  SUBCASE("not a zlib stream") {
    CHECK_FALSE(decompressString("this is plain text", out));
  }
}

TEST_CASE("compressStringWithProgress steps its node and honours cancellation") {
  SUBCASE("one step per 32 KiB of input, at least one") {
    struct Case {
      // The division rounds up: 32768 bytes fit one step, 32769 need two, and 100000 / 32768 =
      // 3.05 gives four. Empty input still counts as one, so a bar has something to complete.
      size_t length;
      int steps;
    } cases[] = {{0, 1}, {1, 1}, {32768, 1}, {32769, 2}, {100000, 4}};
    for (const auto& c : cases) {
      CAPTURE(c.length);
      CHECK(tv::detail::compressionProgressSteps(c.length) == c.steps);
    }
  }
  SUBCASE("completes, round trips and marks the node done") {
    for (const std::string& in : {std::string(), noisyText(100000)}) {
      CAPTURE(in.size());
      auto node = std::make_shared<tv::progress>();
      std::string packed;
      REQUIRE(compressStringWithProgress(in, packed, node));
      CHECK(node->GetFraction() == 1.0);
      std::string plain, unpacked;
      REQUIRE(compressString(in, plain));
      // Reporting progress must not alter the output, so both functions have to give identical
      // bytes.
      CHECK(packed == plain);
      CHECK(decompressString(packed, unpacked));
      CHECK(unpacked == in);
    }
  }
  SUBCASE("cancelled while running: false and nothing kept") {
    // Large enough that the bar moves many times on its way.
    const std::string in = noisyText(16 << 20);
    // The node cancels itself at its first touch once its bar has moved.
    auto node = std::make_shared<tv::progress>();
    // The listener is stored in the node, so capturing the shared pointer would make the node keep
    // itself alive. A raw pointer avoids that cycle.
    tv::progress* raw = node.get();
    bool sent = false;
    node->SetListener([raw, &sent] {
      if (!sent && raw->GetFraction() > 0.0) {
        raw->Cancel();
        sent = true;
      }
    });
    std::string packed;
    const bool result = compressStringWithProgress(in, packed, node);
    // Without this check the test could pass for another reason, with the cancellation never sent.
    REQUIRE(sent);
    CHECK_FALSE(result);
    CHECK(packed.empty());
  }
}

TEST_CASE("input offered to zlib in pieces gives the same stream contents") {
  // The path that keeps inputs over 4 GiB whole, driven with small pieces.
  const std::string in = noisyText(50000) + std::string(50000, 'a');
  // The sizes cover single bytes, an uneven split, exactly 32 KiB, and a piece larger than the
  // whole 100000-byte input.
  for (size_t piece : {size_t(1), size_t(1000), size_t(32768), size_t(1) << 20}) {
    CAPTURE(piece);
    std::string packed, unpacked, viaWhole;
    REQUIRE(tv::detail::compressStringInPieces(in, packed, piece));
    CHECK(decompressString(packed, viaWhole));
    CHECK(viaWhole == in);
    CHECK(tv::detail::decompressStringInPieces(packed, unpacked, piece));
    CHECK(unpacked == in);
    // Three of the four trailer bytes are cut off, which must be noticed however the input is
    // split.
    CHECK_FALSE(tv::detail::decompressStringInPieces(packed.substr(0, packed.size() - 3),
                                                      unpacked, piece));
  }
}

TEST_CASE("ZlibWriter streams what compressString makes of the whole") {
  const std::string in = noisyText(300000) + std::string(200000, 'a');
  std::string whole;
  REQUIRE(compressString(in, whole));
  for (size_t piece : {size_t(1), size_t(777), size_t(1) << 20}) {
    CAPTURE(piece);
    std::string streamed;
    ZlibWriter zlib([&](const char* data, size_t size) {
      streamed.append(data, size);
      return true;
    });
    for (size_t at = 0; at < in.size(); at += piece)
      REQUIRE(zlib.Write(in.data() + at, std::min(piece, in.size() - at)));
    REQUIRE(zlib.Finish());
    // With one thread the output is byte for byte that of compressString, whatever the size of the
    // writes.
    CHECK(streamed == whole);
    // Finish closes the stream for good, so a later Write has to be refused.
    CHECK_FALSE(zlib.Write("x", 1));
  }
  // In pieces compressed side by side: one zlib stream of the same text.
  for (unsigned threads : {2u, 5u}) {
    // The texts are 500000 bytes, none at all, and one of over 3 MiB that begins with a long run
    // of one letter.
    for (const std::string& text : {in, std::string(), std::string(3 << 20, 'q') + in}) {
      CAPTURE(threads);
      CAPTURE(text.size());
      std::string streamed;
      ZlibWriter zlib(
          [&](const char* data, size_t size) {
            streamed.append(data, size);
            return true;
          },
          threads);
      for (size_t at = 0; at < text.size(); at += 300001)
        REQUIRE(zlib.Write(text.data() + at, std::min<size_t>(300001, text.size() - at)));
      // For the empty text the loop above never runs, so Finish alone has to produce a complete
      // stream.
      REQUIRE(zlib.Finish());
      REQUIRE(streamed.size() > 2);
      CHECK(static_cast<unsigned char>(streamed[0]) == 0x78);
      CHECK(static_cast<unsigned char>(streamed[1]) == 0xDA);
      std::string back;
      CHECK(decompressString(streamed, back));
      CHECK(back == text);
      // The pieces cost a few bytes each, and the 32 KiB before each keeps the ratio.
      if (text == in) CHECK(streamed.size() < whole.size() + whole.size() / 50);
    }
  }
  // A sink that refuses ends the stream.
  int calls = 0;
  // The sink accepts its first call and refuses the second.
  ZlibWriter refused([&](const char*, size_t) { return ++calls < 2; });
  bool ok = true;
  // Write may hold data back before it reaches the sink, so the refusal can surface some calls
  // later, or not until Finish.
  for (int i = 0; i < 20 && ok; ++i) ok = refused.Write(in.data(), in.size());
  // The extra parentheses are needed because doctest doesn't accept a bare && inside a check.
  CHECK_FALSE((ok && refused.Finish()));
  // Exactly two calls show that the sink is left alone once it has refused.
  CHECK(calls == 2);
  calls = 0;
  ZlibWriter refusedInPieces([&](const char*, size_t) { return ++calls < 2; }, 3);
  ok = true;
  for (int i = 0; i < 20 && ok; ++i) ok = refusedInPieces.Write(in.data(), in.size());
  CHECK_FALSE((ok && refusedInPieces.Finish()));
  // The same must hold with three threads, even if other pieces are already in work when the sink
  // refuses.
  CHECK(calls == 2);
}
