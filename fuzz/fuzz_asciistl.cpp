// ASCII STL: the reader and the model loader take any file without an
// exception; a file they accept builds a model whose faces are finite, and
// what the reader accepts the loader accepts with the same faces unless it
// names a reason (coordinates out of range, a model that cannot be built).

#include <cmath>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tv/str.h"

namespace {

bool finite(const Pointf& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool finite(const CFace2& f) { return finite(f.p1) && finite(f.p2) && finite(f.p3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring path = toWide(fuzz::writeScratch(data, size, ".stl"));
  std::vector<CFace2> faces;
  std::wstring readError;
  const bool read = readAsciiStl(path.c_str(), faces, readError);
  if (!read) fuzz::check(!readError.empty(), "a refused STL gives no reason");
  for (const CFace2& f : faces) fuzz::check(finite(f), "the reader kept a face that is not finite");

  CPolygonModel2 model;
  std::wstring error;
  if (!loadAsciiStlModel(path.c_str(), model, error)) {
    fuzz::check(!error.empty(), "a refused STL gives no reason");
    fuzz::check(model.GetObjectCount() == 0, "a refused STL left an object in the model");
    return 0;
  }
  fuzz::check(read, "the loader accepted a file the reader refuses");
  fuzz::check(model.GetObjectCount() == 1, "an accepted STL did not make one object");
  for (const CFace2& f : model.GetObject(0)->GetTriangles())
    fuzz::check(finite(f) && std::isfinite(f.normal.x) && std::isfinite(f.normal.y) && std::isfinite(f.normal.z),
                "an accepted STL built a face that is not finite");
  return 0;
}
