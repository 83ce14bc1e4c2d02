// Binary STL reading. The declared facet count is never trusted for memory:
// space is reserved only for the facets the bytes can hold.

#include "tolvane/BinaryStlReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tolvane/BuildPolygonObject.h"
#include "tv/HugePages.h"
#include "tv/str.h"

namespace {

constexpr size_t kHeaderBytes = 84;
constexpr size_t kFacetBytes = 50;

StlReadResult failure(const wchar_t* text) { return StlReadResult{text, false}; }

uint32_t readCount(const unsigned char* header) {
  uint32_t count = 0;
  std::memcpy(&count, header + 80, 4);  // little-endian host (checked in tv)
  return count;
}

bool finite(const Pointf& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Applies the face rule to one 50-byte facet and appends the face when usable.
void addFacet(const unsigned char* bytes, std::vector<CFace2>& faces) {
  float v[12];
  std::memcpy(v, bytes, sizeof(v));
  CFace2 face;
  face.normal = Pointf(v[0], v[1], v[2]);
  face.p1 = Pointf(v[3], v[4], v[5]);
  face.p2 = Pointf(v[6], v[7], v[8]);
  face.p3 = Pointf(v[9], v[10], v[11]);
  if (!finite(face.p1) || !finite(face.p2) || !finite(face.p3)) return;
  if (!face.IsValid()) return;
  if (finite(face.normal) && face.normal.LengthSquared() != 0) {
    if (!face.normal.TryMakeUnit()) return;
    faces.push_back(face);
    return;
  }
  // No usable stored normal: the right-handed normal of the corner order.
  face.normal = cornerNormal(face);
  if (face.normal.Length() > 1e-5) faces.push_back(face);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

StlReadResult readBinaryStlFile(const std::string& path, std::vector<CFace2>& faces,
                                unsigned faceLimit) {
  faces.clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return failure(L"Cannot open file for read.");
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes)
    return failure(L"Error in STL header.");
  const uint32_t count = readCount(header);
  if (count > faceLimit) return failure(L"Too many faces in file.");

  // Reserve no more than the rest of the file can hold.
  uint64_t room = 0;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long end = std::ftell(file.get());
    if (end > static_cast<long>(kHeaderBytes)) room = (static_cast<uint64_t>(end) - kHeaderBytes) / kFacetBytes;
  }
  std::fseek(file.get(), static_cast<long>(kHeaderBytes), SEEK_SET);
  tv::reserveWithHugePages(faces, static_cast<size_t>(std::min<uint64_t>(count, room)));

  unsigned char facet[kFacetBytes];
  for (uint32_t i = 0; i < count; ++i) {
    if (std::fread(facet, 1, kFacetBytes, file.get()) != kFacetBytes) {
      if (i == 0) return failure(L"Error reading face data.");
      break;  // a short file keeps what it held
    }
    addFacet(facet, faces);
  }
  return StlReadResult{L"", true};
}

StlReadResult readBinaryStlFile(const std::wstring& path, std::vector<CFace2>& faces,
                                unsigned faceLimit) {
  return readBinaryStlFile(toUtf8(path), faces, faceLimit);
}

StlReadResult readBinaryStlData(const std::string& bytes, std::vector<CFace2>& faces,
                                unsigned faceLimit) {
  if (bytes.size() < kHeaderBytes) return failure(L"Error in STL header.");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t count = readCount(data);
  if (count > faceLimit) return failure(L"Too many faces in file.");
  if ((bytes.size() - kHeaderBytes) / kFacetBytes < count) return failure(L"Error reading face data.");
  tv::reserveWithHugePages(faces, faces.size() + count);
  for (uint32_t i = 0; i < count; ++i) addFacet(data + kHeaderBytes + i * kFacetBytes, faces);
  return StlReadResult{L"", true};
}
