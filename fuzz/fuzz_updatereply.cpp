// Update reply: any input reads or is refused without a fault; a reply that
// reads gives each build as a whole number of at least 0 or as a run of
// decimal digits, and a link that is the reply's own text.

#include <algorithm>
#include <string>

#include "FuzzCommon.h"
#include "commands/UpdateReply.h"
#include "tv/json.h"

namespace {

// The build of key as the reply gives it: a JSON number whose value is a whole
// number of at least 0, or text that is wholly decimal digits. Judged from the
// parsed number itself, never through the reader's own conversion.
void checkBuild(const json_value& reply, const std::string& key, const UpdateRelease& release) {
  fuzz::check(release.build >= 0, "a negative build was read");
  const json_value& build = reply.Find(key);
  if (build.IsString()) {
    std::string text;
    build.GetString(text);
    fuzz::check(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos,
                "a text build that is not decimal digits was read");
    fuzz::check(std::to_string(release.build) == text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)),
                "a text build read as another number");
  } else if (build.IsInt() || build.IsLong()) {
    int32_t value = -1;
    fuzz::check((build.GetInt(value) || build.GetLong(value)) && value == release.build,
                "an integer build read as another number");
  } else {
    double value = 0;
    fuzz::check(build.IsDouble() && build.GetDouble(value), "a build that is neither a number nor text was read");
    fuzz::check(value == static_cast<double>(release.build), "a number build read as another number");
  }
  std::string link;
  fuzz::check(reply.Find(key + "_LINK").GetString(link) && link == release.link, "the link was not the reply's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UpdateReleases releases;
  if (!parseUpdateReply(text, 9, releases)) return 0;
  fuzz::check(size <= kMaxUpdateReply, "a reply beyond the size limit was read");
  const size_t first = text.find_first_not_of("\r\n");
  const size_t last = text.find_last_not_of("\r\n");
  json_value reply;
  fuzz::check(first != std::string::npos && reply.Parse(text.substr(first, last - first + 1)) && reply.IsObject(),
              "a reply that is not a JSON object was read");
  checkBuild(reply, "WIN_V9", releases.stable);
  checkBuild(reply, "WIN_V9_BETA", releases.beta);
  return 0;
}
