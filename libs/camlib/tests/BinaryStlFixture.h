#pragma once
// Reading the public binary STL meshes that tests and benchmarks run on:
// an 80-byte header, the facet count, then 50 bytes a facet (normal, three
// corners, attribute word), all little-endian floats.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tv/Primitives.h"

namespace teststl {

// The facets as stored, or nothing when the file is missing or shorter than
// its count says.
inline std::vector<CFace2> readBinaryStl(const std::string& path) {
  std::vector<CFace2> out;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return out;
  const std::streamoff size = in.tellg();
  in.seekg(0);
  char header[80];
  uint32_t count = 0;
  if (!in.read(header, 80) || !in.read(reinterpret_cast<char*>(&count), 4)) return out;
  if (size < 84 + 50 * static_cast<std::streamoff>(count)) return out;
  out.reserve(count);
  for (uint32_t t = 0; t < count; ++t) {
    char record[50];
    if (!in.read(record, 50)) return {};
    float v[12];
    std::memcpy(v, record, sizeof v);
    CFace2 f;
    f.normal = Pointf(v[0], v[1], v[2]);
    f.p1 = Pointf(v[3], v[4], v[5]);
    f.p2 = Pointf(v[6], v[7], v[8]);
    f.p3 = Pointf(v[9], v[10], v[11]);
    out.push_back(f);
  }
  return out;
}

// The corners of each facet alone.
inline std::vector<std::array<Point, 3>> readBinaryStlCorners(const std::string& path) {
  const std::vector<CFace2> faces = readBinaryStl(path);
  std::vector<std::array<Point, 3>> out;
  out.reserve(faces.size());
  for (const CFace2& f : faces) out.push_back({Point(f.p1), Point(f.p2), Point(f.p3)});
  return out;
}

}  // namespace teststl
