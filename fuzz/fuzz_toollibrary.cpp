// Tool library: any file either loads as "tools.json" or is refused with an
// empty library; a library that loads writes JSON that loads, and once saved
// it reloads to the same text. The same bytes are also imported as the legacy
// binary library, which never fails and always holds a tool.

#include <string>

#include "FuzzCommon.h"
#include "camlib/ToolLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeScratch(data, size, ".json");
  CToolLibrary library;
  if (!library.LoadJSON(path)) {
    fuzz::check(library.GetCount() == 0, "a refused library holds tools");
  } else {
    // Written and loaded again, the library reaches its saved form at once.
    auto roundTrip = [](const CToolLibrary& from, CToolLibrary& to) {
      std::string text;
      fuzz::check(from.ToJSON().Write(text, 0), "a loaded library cannot be written");
      json_value parsed;
      fuzz::check(parsed.Parse(text), "a written library does not decode");
      fuzz::check(to.FromJSON(parsed), "a written library does not load");
      return text;
    };
    CToolLibrary once, twice;
    roundTrip(library, once);
    const std::string second = roundTrip(once, twice);
    std::string third;
    twice.ToJSON().Write(third, 0);
    fuzz::check(third == second, "a saved library reloads to another library");
  }
  CToolLibrary legacy;
  legacy.LoadLegacy(path);
  fuzz::check(legacy.GetCount() > 0, "a legacy import left the library empty");
  return 0;
}
