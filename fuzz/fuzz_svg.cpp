// SVG: the import entry point over a file never throws; the document reader
// throws only tv::Exception (its documented way to refuse a file).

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
  std::vector<CPolyline> closed, open;
  importSvgFile(fuzz::writeScratch(data, size, ".svg").c_str(), closed, open);
  return 0;
}
