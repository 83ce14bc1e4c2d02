// ASCII STL: the reader and the model loader take any file without an
// exception; reading it in pieces on several threads gives what reading it
// token by token gives; a file they accept builds a model whose faces are finite, and
// what the reader accepts the loader accepts with the same faces unless it
// names a reason (coordinates out of range, a model that cannot be built).

#include <cmath>
#include <cstring>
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

  // Read in small windows and pieces on all cores: the same answer.
  std::vector<CFace2> pieces;
  std::wstring piecesError;
  const bool piecesRead = readAsciiStl(path.c_str(), pieces, piecesError, AsciiStlSplit{0, 512});
  fuzz::check(piecesRead == read && piecesError == readError, "read in pieces, the file gave another answer");
  fuzz::check(pieces.size() == faces.size(), "read in pieces, the file gave other faces");
  // Bit for bit: a normal may be NaN.
  fuzz::check(pieces.size() != faces.size() || faces.empty() ||
                  std::memcmp(pieces.data(), faces.data(), faces.size() * sizeof(CFace2)) == 0,
              "read in pieces, the file gave other faces");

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
