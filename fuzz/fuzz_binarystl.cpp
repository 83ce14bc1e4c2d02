// Binary STL: the bytes form and the file form take any input without an
// exception, agree on whether it is a model, and never give a non-finite face.

#include <cmath>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/BinaryStlReader.h"

namespace {

bool finite(const Pointf& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<CFace2> faces;
  const StlReadResult fromBytes = readBinaryStlData(bytes, faces, kStlFaceLimit);
  fuzz::check(fromBytes.success == fromBytes.message.empty(), "a result's message disagrees with its success");
  if (!fromBytes.success) fuzz::check(faces.empty(), "refused bytes appended faces");
  for (const CFace2& f : faces)
    fuzz::check(finite(f.p1) && finite(f.p2) && finite(f.p3) && finite(f.normal), "a non-finite face was kept");

  std::vector<CFace2> fromFile;
  const StlReadResult file = readBinaryStlFile(fuzz::writeScratch(data, size, ".stl"), fromFile, kStlFaceLimit);
  if (fromBytes.success) fuzz::check(file.success && fromFile.size() == faces.size(), "file and bytes disagree");
  return 0;
}
