#pragma once
// Reader of the OBJ-style project text: vertices (v), triangles by vertex
// number (f), polylines by vertex number (l) and named groups (g) that the
// following triangles and polylines belong to. Lines it does not understand,
// and triangles or polyline entries naming vertices not read yet, are
// skipped; the reader never fails. Numbers use '.' whatever the locale.

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "tv/Primitives.h"

// A triangle by zero-based vertex indices, in file order.
struct ObjFace {
  int v0 = 0, v1 = 0, v2 = 0;
};

struct ObjGroup {
  std::string name;
  std::vector<ObjFace> faces;
  std::vector<std::vector<int>> polylines;  // zero-based vertex indices
};

// Where the reading stands: the group that triangles and polylines go to.
struct ObjCurrentGroup {
  std::string name;
  int index = -1;
};

class CObjReader {
public:
  // File order; vertex number n in the file is vertices[n - 1].
  std::vector<Point> vertices;
  // "DEFAULT" first whenever a file was opened, the others in order of first mention.
  std::vector<ObjGroup> groups;

  // Replaces the content with the file's. Always true; a file that cannot be
  // opened leaves both lists empty.
  bool Read(std::string path);
  void Clear();

  // Hands one line to the parser its first letter names (g, v, f, l, any case).
  void ParseLine(ObjCurrentGroup& current, const std::string& line);
  void ParseGroup(ObjCurrentGroup& current, const std::string& line);
  void ParseVertex(ObjCurrentGroup& current, const std::string& line);
  void ParseFace(ObjCurrentGroup& current, const std::string& line);
  void ParsePolyline(ObjCurrentGroup& current, const std::string& line);

private:
  // Index of each group name in `groups` (first mention), so a file of many
  // groups costs one lookup a line; rebuilt when groups were added or removed
  // outside the parser (renaming a group in place is not followed).
  std::unordered_map<std::string, int> groupIndex;
  int FindGroup(const std::string& name);
};

// One line, ended by LF, CR LF, a lone CR or the end of the input. At the end
// of the input with nothing read the stream fails.
std::istream& readTextLine(std::istream& in, std::string& line);

// The text before the first '/', or all of it.
std::string cutAtSlash(std::string text);
