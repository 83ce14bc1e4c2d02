#pragma once
// Reader of STL files in their binary form: an 80-byte header, a 32-bit facet
// count, then 50 bytes a facet (normal, three corners as little-endian floats,
// an attribute word). Facets with two corners closer than 1e-5, a zero cross
// product or a non-finite corner are dropped. A stored normal is made unit
// length; a zero or non-finite one is computed from the corner order
// (right-handed).
//
// Messages are the untranslated texts; the caller translates them for the user.

#include <string>
#include <vector>

#include "tv/Primitives.h"

struct StlReadResult {
  std::wstring message;  // empty on success
  bool success = false;
};

// The face limit the open command passes: a file may declare this many faces;
// a declared count above it is refused before any facet is read.
constexpr unsigned kStlFaceLimit = 10000000;

// Empties faces, then reads the file. A file that ends inside a facet after
// the first keeps the facets read so far; ending inside the first fails.
StlReadResult readBinaryStlFile(const std::wstring& path, std::vector<CFace2>& faces,
                                unsigned faceLimit);
StlReadResult readBinaryStlFile(const std::string& path, std::vector<CFace2>& faces,
                                unsigned faceLimit);
// Appends the facets held in the bytes of a whole binary STL file. Bytes
// ending inside any facet fail, and then nothing is appended.
StlReadResult readBinaryStlData(const std::string& bytes, std::vector<CFace2>& faces,
                                unsigned faceLimit);
