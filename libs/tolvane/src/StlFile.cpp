/*
 * Tells binary STL from text by content, then loads the faces with the matching reader. An exact
 * match between file size and triangle count settles it first, then a leading "solid" means text,
 * then any byte outside ASCII means binary. A file that cannot be opened counts as text.
 */
#include "tolvane/StlFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tolvane/AsciiStlReader.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool startsWithSolid(const unsigned char* bytes, size_t size) {
  size_t i = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  const char* word = "solid";
  // Setting bit 0x20 folds case, so "SOLID" matches too.
  for (size_t k = 0; k < 5; ++k, ++i)
    if (i >= size || (bytes[i] | 0x20) != word[k]) return false;
  return true;
}

}  // namespace

bool isBinaryStlFile(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  unsigned char head[84];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got == sizeof head && std::fseek(file.get(), 0, SEEK_END) == 0) {
    uint32_t count = 0;
    std::memcpy(&count, head + 80, 4);  // little-endian host (checked in tv)
    const long size = std::ftell(file.get());
    // Two triangles give 84 + 50 * 2 = 184 bytes; 64-bit arithmetic keeps a huge count from
    // wrapping round to a false match.
    if (size >= 0 && static_cast<uint64_t>(size) == 84 + 50 * static_cast<uint64_t>(count)) return true;
  }
  // Must follow the size test, because a binary header may also begin with "solid".
  if (startsWithSolid(head, got)) return false;
  std::fseek(file.get(), 0, SEEK_SET);
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    for (size_t i = 0; i < n; ++i)
      if (buffer[i] >= 128) return true;
  return false;
}

bool readStlFile(const std::wstring& path, std::vector<CFace2>& faces, std::wstring& error,
                 unsigned faceLimit) {
  faces.clear();
  if (isBinaryStlFile(toUtf8(path))) {
    const StlReadResult r = readBinaryStlFile(path, faces, faceLimit);
    error = r.message;
    return r.success;
  }
  return readAsciiStl(path.c_str(), faces, error);
}
