#include "commands/UpdateReply.h"

#include <charconv>
#include <cmath>

#include "tv/json.h"

namespace {

// Leading and trailing runs of CR and LF go.
std::string trimLineBreaks(const std::string& text) {
  const size_t first = text.find_first_not_of("\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of("\r\n");
  return text.substr(first, last - first + 1);
}

// A build number given as text: decimal digits only, nothing before or after
// them, and a value that fits.
bool readBuildText(const std::string& text, int32_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc()) return false;  // too large for a build number
  out = value;
  return true;
}

// A build number given as a JSON number: a whole number from 0 to the 32-bit
// limit. A number written with a fraction or an exponent counts when its value
// is whole (1e3 is build 1000); true, 1234.9 and -7 are no build numbers.
bool readBuildNumber(const json_value& build, int32_t& out) {
  int32_t whole = 0;
  if (build.GetInt(whole) || build.GetLong(whole)) {
    if (whole < 0) return false;
    out = whole;
    return true;
  }
  double value = 0;
  if (!build.GetDouble(value) || !(value >= 0 && value <= 2147483647.0) || std::floor(value) != value) return false;
  out = static_cast<int32_t>(value);
  return true;
}

bool readRelease(const json_value& reply, const std::string& key, UpdateRelease& out) {
  const json_value& build = reply.Find(key);
  if (build.IsString()) {
    std::string text;
    if (!build.GetString(text) || !readBuildText(text, out.build)) return false;
  } else if (!readBuildNumber(build, out.build)) {
    return false;
  }
  if (!reply.Find(key + "_LINK").GetString(out.link)) return false;
  // The date is optional: anything but text leaves it out.
  if (!reply.Find(key + "_DATE").GetString(out.date)) out.date.clear();
  return true;
}

}  // namespace

bool parseUpdateReply(const std::string& reply, int major, UpdateReleases& out) {
  json_value json;
  if (reply.size() > kMaxUpdateReply || !json.Parse(trimLineBreaks(reply)) || !json.IsObject()) return false;
  const std::string key = "WIN_V" + std::to_string(major);
  UpdateReleases releases;
  if (!readRelease(json, key, releases.stable) || !readRelease(json, key + "_BETA", releases.beta)) return false;
  out = releases;
  return true;
}
