#pragma once
// One way from an STL file to a model, used by the program and by tests: the
// file's own structure decides binary or text, and the faces join a model only
// through the checked build, which refuses coordinates welding cannot place.

#include <string>
#include <vector>

#include "tv/Primitives.h"

class CPolygonModel2;

// Binary when the file is laid out as one: an 80-byte header, a facet count
// and exactly 84 + 50 x count bytes. Otherwise text when it starts (after a
// byte-order mark and blanks) with "solid"; anything else is binary when it
// holds a byte of 128 or more, so a cut-short binary file still reads as one.
bool isBinaryStlFile(const std::string& path);

// Reads a text or binary STL file into the face list (emptied first). False
// with the reader's message (untranslated for binary files) when it fails.
bool readStlFile(const std::wstring& path, std::vector<CFace2>& faces, std::wstring& error,
                 unsigned faceLimit);

// Appends the faces to the model as one plain object (also when there are
// none). False with the reason when a coordinate lies beyond
// kMaxModelCoordinate (checked before welding) or the object cannot be built;
// nothing is thrown and the model is then unchanged.
bool addCheckedStlObject(std::vector<CFace2>& faces, CPolygonModel2& model, std::wstring& error);
