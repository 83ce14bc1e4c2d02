// inflateString: how an inflate ended, and a caller that follows and stops it.

#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "tv/checksum.h"

TEST_CASE("inflateString tells how the inflate ended") {
  // The multiplier spreads the numbers over 0 to 10006, so neighbouring lines differ and the
  // packed stream is not trivially small. The largest product, 19999 * 7919, is about 158 million
  // and fits an int.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  std::string packed;
  REQUIRE(compressString(text, packed));

  // The limit is inclusive: a text exactly as long as the limit completes, and a limit one byte
  // smaller ends as tooLarge.
  const struct {
    const char* name;
    std::string in;
    size_t limit;
    InflateResult result;
  } cases[] = {
      {"whole", packed, text.size(), InflateResult::complete},
      {"one byte over the limit", packed, text.size() - 1, InflateResult::tooLarge},
      {"cut short", packed.substr(0, packed.size() / 2), text.size(), InflateResult::damaged},
      {"not a stream", "plain text", text.size(), InflateResult::damaged},
      {"empty", "", text.size(), InflateResult::damaged},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    std::string out;
    CHECK(inflateString(c.in, out, c.limit) == c.result);
    if (c.result == InflateResult::complete) CHECK(out == text);
  }
}

TEST_CASE("inflateString reports the input used and stops when told") {
  // Four mebibytes with a changed letter every 97 bytes, enough output for the inflate to call
  // back several times.
  std::string text(4 << 20, 'a');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  std::string packed;
  REQUIRE(compressString(text, packed));

  std::vector<size_t> used;
  std::string out;
  REQUIRE(inflateString(packed, out, text.size(), [&](size_t n) {
            used.push_back(n);
            return true;
          }) == InflateResult::complete);
  // At least three calls must happen here, because the loop below stops at calls 1, 2 and 3.
  REQUIRE(used.size() > 2);
  // Equal neighbours are allowed: a call may report no new input since the one before.
  for (size_t i = 1; i < used.size(); ++i) CHECK(used[i] >= used[i - 1]);
  CHECK(used.back() <= packed.size());

  // Stopped at each of the first few calls: it ends there, with part of the text.
  for (size_t stopAt = 1; stopAt <= 3; ++stopAt) {
    CAPTURE(stopAt);
    size_t calls = 0;
    CHECK(inflateString(packed, out, text.size(), [&](size_t) { return ++calls != stopAt; }) ==
          InflateResult::stopped);
    CHECK(calls == stopAt);
    CHECK(out.size() < text.size());
  }
}
