#pragma once
// The update server's reply read into its two releases. Plain data and no
// window, so the reading is tested and fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <string>

// The largest reply read; a longer one counts as unreadable.
constexpr size_t kMaxUpdateReply = 64 * 1024;

struct UpdateRelease {
  int32_t build = 0;
  std::string link;
  std::string date;  // empty when the reply gives none
};

struct UpdateReleases {
  UpdateRelease stable, beta;
};

// Reads the reply (a JSON object, blank lines around it allowed) for the
// given major version: "WIN_V<major>" and "WIN_V<major>_BETA" with their
// "_LINK" and optional "_DATE". A build is a whole number of at least 0
// within 32 bits, given as a JSON number or as text that is a run of decimal
// digits; a link is text. False when the reply cannot be read that way.
bool parseUpdateReply(const std::string& reply, int major, UpdateReleases& out);
