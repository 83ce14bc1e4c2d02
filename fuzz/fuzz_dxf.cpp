// DXF drawings read both ways (curves as polylines and as records); the
// polylines of every layer are then chained as the 2-D import does.

#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/DxfReader.h"
#include "tolvane/PolylineChain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::writeScratch(data, size, ".dxf");
  for (bool curvesAsPolylines : {true, false}) {
    CDxfReader reader(curvesAsPolylines);
    fuzz::check(reader.ReadFile(path), "an existing DXF file could not be opened");
    if (!curvesAsPolylines) continue;
    std::vector<CPolyline> open, closed;
    for (const DxfLayer& layer : reader.GetLayers())
      open.insert(open.end(), layer.polylines.begin(), layer.polylines.end());
    chainPolylines(open, closed, 0.01);
  }
  return 0;
}
