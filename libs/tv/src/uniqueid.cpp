// Fresh and repeatable text ids.

#include "tv/uniqueid.h"

#include "tv/Exception.h"
#include "tv/sha256.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {
// Process-wide, never saved. Atomic so that ids made on several threads at
// once still each draw a counter value of their own.
std::atomic<int32_t> g_idCounter{0};

std::string seedStart(const char* prefix) {
  std::string seed(prefix);
  if (!seed.empty()) seed += '-';
  return seed;
}
}  // namespace

std::string makeUniqueId(const char* prefix) {
  TV_ASSERT(prefix != nullptr);
  std::string seed = seedStart(prefix);
  // Wraps like the counter itself rather than overflowing.
  const int32_t count =
      static_cast<int32_t>(static_cast<uint32_t>(g_idCounter.fetch_add(1)) + 1u);
  seed += std::to_string(count);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  seed += std::to_string(static_cast<int32_t>(seconds.count()));
  return sha256Hex(seed);
}

std::string makeIdFromText(const char* prefix, const char* text) {
  TV_ASSERT(prefix != nullptr && text != nullptr);
  return sha256Hex(seedStart(prefix) + text);
}
