// Project (OBJ-style) text: the reader never fails and every index it keeps
// names a vertex it read.

#include <string>

#include "FuzzCommon.h"
#include "tolvane/ProjectFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CObjReader reader;
  fuzz::check(reader.Read(fuzz::writeScratch(data, size, ".tvs")), "the project reader failed");
  const int count = static_cast<int>(reader.vertices.size());
  auto inRange = [count](int i) { return i >= 0 && i < count; };
  for (const ObjGroup& group : reader.groups) {
    for (const ObjFace& f : group.faces)
      fuzz::check(inRange(f.v0) && inRange(f.v1) && inRange(f.v2), "a face names a missing vertex");
    for (const auto& line : group.polylines)
      for (int i : line) fuzz::check(inRange(i), "a polyline names a missing vertex");
  }
  return 0;
}
