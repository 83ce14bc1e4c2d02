#include "tv/sha256.h"
#include "tv/uniqueid.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

int32_t clockSeconds() {
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

bool isIdForm(const std::string& id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The counter value whose seed (prefix, counter, clock) digests to `id`, or -1.
// Other tests may already have drawn ids, so the value is searched for.
int32_t counterOf(const std::string& id, const std::string& seedPrefix, int32_t clock) {
  for (int32_t n = 1; n < 200000; ++n)
    if (sha256Hex(seedPrefix + std::to_string(n) + std::to_string(clock)) == id) return n;
  return -1;
}

}  // namespace

TEST_CASE("sha256Hex gives the published digests in lower-case hex") {
  // Expected values from an independent tool (coreutils sha256sum).
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "f83e039796c6453a10f5519e39fd113901572316a1a8ea07cb525d2801dfd074"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.text);
    CHECK(sha256Hex(c.text) == c.digest);
    CHECK(sha256Hex(c.text.data(), c.text.data() + c.text.size()) == c.digest);
  }
  const std::string withZero("a\0b", 3);
  CHECK(sha256Hex(withZero) != sha256Hex(std::string("a")));
}

TEST_CASE("makeIdFromText digests prefix, dash and text") {
  CHECK(makeIdFromText("MAT", "Plastics/Acrylic") ==
        "7430f44045f33c897fdb53501e3f9d3aa872d5cc76c5d520f8194d0020c83137");
  // An empty prefix adds no dash: the id is the plain digest of the text.
  CHECK(makeIdFromText("", "abc") ==
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  CHECK(makeIdFromText("", "machine-x") ==
        "53839a1b003063e29adc8156eea3d31fdeab06eea7c774c7b1ad329c853bba44");
  CHECK(makeIdFromText("", "") == sha256Hex(""));
  CHECK(makeIdFromText("MAT", "x") == makeIdFromText("MAT", "x"));
}

TEST_CASE("makeUniqueId digests prefix, running counter and clock seconds") {
  // Retry when the clock ticks over between the bracketing reads.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int32_t before = clockSeconds();
    const std::string geom1 = makeUniqueId("GEOM");
    const std::string mop = makeUniqueId("MOP");
    const std::string geom2 = makeUniqueId("GEOM");
    const std::string plain = makeUniqueId("");
    if (clockSeconds() != before) continue;

    for (const auto* id : {&geom1, &mop, &geom2, &plain}) CHECK(isIdForm(*id));
    CHECK(geom1 != geom2);

    const int32_t n = counterOf(geom1, "GEOM-", before);
    REQUIRE(n > 0);
    // The counter is shared by all prefixes, so MOP advanced it too.
    CHECK(mop == sha256Hex("MOP-" + std::to_string(n + 1) + std::to_string(before)));
    CHECK(geom2 == sha256Hex("GEOM-" + std::to_string(n + 2) + std::to_string(before)));
    // No dash with an empty prefix.
    CHECK(plain == sha256Hex(std::to_string(n + 3) + std::to_string(before)));
    return;
  }
  FAIL("clock kept ticking over during the test");
}
