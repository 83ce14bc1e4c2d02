// SVG: the import entry point over a file never throws; the document reader
// throws only tv::Exception (its documented way to refuse a file). Every point
// the import gives back is finite and within its limit, at either resolution.

#include <cmath>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/SvgDocument.h"
#include "tolvane/SvgImport.h"
#include "tv/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const SvgDocument document = SvgDocument::FromText(text);
    for (const SvgShape& shape : document.shapes)
      for (const SvgPath& path : shape.paths)
        fuzz::check(path.npts >= 1 && static_cast<size_t>(path.npts) * 2 <= path.pts.size(),
                    "a path's point count exceeds its points");
  } catch (const tv::Exception&) {
  }
  const std::string path = fuzz::writeScratch(data, size, ".svg");
  for (const double pixelsPerInch : {72.0, 96.0}) {
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    importSvgFile(path.c_str(), closed, open, &report, pixelsPerInch);
    for (const auto* list : {&closed, &open})
      for (const CPolyline& p : *list)
        for (const Point& q : p.m_points)
          fuzz::check(std::fabs(q.x) <= kMaxSvgCoordinate * (1 + 1e-9) &&
                          std::fabs(q.y) <= kMaxSvgCoordinate * (1 + 1e-9),
                      "a point is not finite or beyond the import's limit");
  }
  return 0;
}
