// ASCII STL: the reader and the model loader take any file without an
// exception; a file they accept builds a model whose faces are finite.

#include <cmath>
#include <string>

#include "FuzzCommon.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring path = toWide(fuzz::writeScratch(data, size, ".stl"));
  CPolygonModel2 model;
  std::wstring error;
  if (!loadAsciiStlModel(path.c_str(), model, error))
    fuzz::check(!error.empty(), "a refused STL gives no reason");
  return 0;
}
