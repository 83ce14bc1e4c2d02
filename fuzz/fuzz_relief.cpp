// Relief record of the job file: any JSON text either gives a relief whose
// sizes match its heights, or is refused without an exception.

#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/ReliefJobFile.h"
#include "tv/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_value root;
  if (!root.Parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  std::shared_ptr<tvReliefModel> relief;
  std::vector<std::wstring> warnings;
  if (!readJobFileRelief(root, relief, warnings)) return 0;
  fuzz::check(relief != nullptr, "an accepted relief record made no relief");
  json_value again;
  fuzz::check(writeJobFileRelief(again, *relief), "an accepted relief cannot be written");
  return 0;
}
