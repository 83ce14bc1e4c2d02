// Feeds-and-speeds export pasted into a tool: any text is either imported or
// refused with the tool untouched; an imported tool holds finite values.

#include <cmath>
#include <string>

#include "FuzzCommon.h"
#include "camlib/Tool.h"
#include "dialogs/FeedsSpeedsPaste.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CTool tool;
  std::string before;
  tool.ToJSON().Write(before, 0);
  if (!importFeedsSpeedsExport(text, tool)) {
    std::string after;
    tool.ToJSON().Write(after, 0);
    fuzz::check(after == before, "a refused export changed the tool");
    return 0;
  }
  fuzz::check(std::isfinite(tool.GetDiameter()) && std::isfinite(tool.GetCornerRadius()) &&
                  std::isfinite(tool.GetStepover().Value()) && std::isfinite(tool.GetFeedrate().Value()) &&
                  tool.GetRpm() >= 0,
              "an imported tool holds a value that is not finite");
  return 0;
}
