// Relief record of the job file: any JSON text either gives a relief whose
// sizes match its heights, or is refused without an exception; an accepted
// relief with finite heights writes a record that reads back to the same
// sizes and (to the written decimals) the same heights.

#include <cmath>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/ReliefJobFile.h"
#include "tv/json.h"

namespace {

void checkSizes(const tvReliefModel& relief) {
  const auto grid = relief.GetGrid();
  fuzz::check(grid != nullptr, "an accepted relief has no heights");
  fuzz::check(grid->GetWidth() == relief.GetWidth() && grid->GetHeight() == relief.GetHeight(),
              "the relief's size does not match its heights");
  fuzz::check(relief.GetWidth() >= 0 && relief.GetHeight() >= 0, "the relief has a negative size");
  fuzz::check(grid->GetCells().size() ==
                  static_cast<size_t>(relief.GetWidth()) * static_cast<size_t>(relief.GetHeight()),
              "the relief's heights are not width x height");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_value root;
  if (!root.Parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  std::shared_ptr<tvReliefModel> relief;
  std::vector<std::wstring> warnings;
  if (!readJobFileRelief(root, relief, warnings)) return 0;
  fuzz::check(relief != nullptr, "an accepted relief record made no relief");
  checkSizes(*relief);
  json_value again;
  fuzz::check(writeJobFileRelief(again, *relief), "an accepted relief cannot be written");
  // Numbers that are not finite have no JSON form (they are written as null);
  // the rest read back to the six decimals they are written with.
  std::string text;
  again.Write(text, 0);
  if (text.find("null") != std::string::npos) return 0;
  json_value parsed;
  fuzz::check(parsed.Parse(text), "a written relief does not decode");
  std::shared_ptr<tvReliefModel> reread;
  warnings.clear();
  fuzz::check(readJobFileRelief(parsed, reread, warnings) && reread != nullptr, "a written relief does not read");
  checkSizes(*reread);
  fuzz::check(reread->GetWidth() == relief->GetWidth() && reread->GetHeight() == relief->GetHeight(),
              "a written relief reads back at another size");
  const auto& before = relief->GetGrid()->GetCells();
  const auto& after = reread->GetGrid()->GetCells();
  for (size_t i = 0; i < before.size(); ++i)
    fuzz::check(std::fabs(double(before[i]) - after[i]) <= 1e-6 + 1e-6 * std::fabs(before[i]),
                "a written relief reads back other heights");
  return 0;
}
