// The OBJ-style project file reader. Lines are matched by hand rather than
// with regular expressions, so a line of any length costs linear time and
// no stack.

#include "tolvane/ProjectFileReader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>

#include "tv/str.h"
#include "tv/utils.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters allowed in a group name: digits, letters, '_', '.', '-', '+', ':'.
bool isNameChar(char c) {
  return isDigit(c) || isLetter(c) || c == '_' || c == '.' || c == '-' || c == '+' || c == ':';
}
// Characters of a vertex coordinate: digits, '.', '-', '+', 'e' (any case).
bool isCoordChar(char c) {
  return isDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}
bool isIndexChar(char c) { return isDigit(c) || c == '/'; }

size_t skipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

template <class Pred>
size_t skipWhile(const std::string& s, size_t i, Pred pred) {
  while (i < s.size() && pred(s[i])) ++i;
  return i;
}

// The longest decimal number at the start of the text, as the C library's
// atof reads it, but always with '.' as the decimal mark.
double parseDouble(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, cLocale);
}

// atol of the text minus 1, as a vertex index: -1 when the text has no
// number, the number is not positive or it lies beyond the vertex count.
// The range is checked before narrowing, so huge numbers never wrap.
int vertexIndex(const std::string& text, size_t vertexCount) {
  size_t i = skipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long value = 0;
  bool any = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    any = true;
    if (value <= vertexCount) value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (!any || negative || value == 0 || value > vertexCount) return -1;
  return static_cast<int>(value - 1);
}

}  // namespace

std::istream& readTextLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (!buffer) {
    in.setstate(std::ios::failbit);
    return in;
  }
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      if (line.empty()) in.setstate(std::ios::eofbit | std::ios::failbit);
      else in.setstate(std::ios::eofbit);
      return in;
    }
    if (c == '\n') return in;
    if (c == '\r') {
      if (buffer->sgetc() == '\n') buffer->sbumpc();
      return in;
    }
    line += static_cast<char>(c);
  }
}

std::string cutAtSlash(std::string text) {
  const size_t slash = text.find('/');
  if (slash != std::string::npos) text.erase(slash);
  return text;
}

void CObjReader::Clear() {
  vertices.clear();
  groups.clear();
  groupIndex.clear();
}

int CObjReader::FindGroup(const std::string& name) {
  // -2: the index does not describe `groups` (changed outside); rebuilt then.
  auto lookup = [&]() -> int {
    const auto found = groupIndex.find(name);
    if (found == groupIndex.end()) return -1;
    const size_t g = static_cast<size_t>(found->second);
    return g < groups.size() && groups[g].name == name ? found->second : -2;
  };
  int index = groupIndex.size() == groups.size() ? lookup() : -2;
  if (index == -2) {
    groupIndex.clear();
    for (size_t g = 0; g < groups.size(); ++g) groupIndex.emplace(groups[g].name, static_cast<int>(g));
    index = lookup();
  }
  return index;
}

bool CObjReader::Read(std::string path) {
  Clear();
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return true;
  ObjCurrentGroup current;
  current.name = "DEFAULT";
  current.index = 0;
  groups.push_back(ObjGroup{"DEFAULT", {}, {}});
  std::string line;
  while (readTextLine(in, line)) ParseLine(current, line);
  return true;
}

void CObjReader::ParseLine(ObjCurrentGroup& current, const std::string& text) {
  std::string line = text;
  trimString(line);
  if (line.empty() || line[0] == '#') return;
  switch (line[0]) {
    case 'g': case 'G': ParseGroup(current, line); break;
    case 'v': case 'V': ParseVertex(current, line); break;
    case 'f': case 'F': ParseFace(current, line); break;
    case 'l': case 'L': ParsePolyline(current, line); break;
    default: break;
  }
}

// g <name>: the name is one run of name characters; blanks may follow.
void CObjReader::ParseGroup(ObjCurrentGroup& current, const std::string& line) {
  if (line.empty() || (line[0] != 'g' && line[0] != 'G')) return;
  size_t i = skipBlanks(line, 1);
  if (i == 1) return;
  const size_t start = i;
  i = skipWhile(line, i, isNameChar);
  if (i == start || skipBlanks(line, i) != line.size()) return;
  std::string name = line.substr(start, i - start);
  trimString(name);

  int index = FindGroup(name);
  if (index < 0) {
    groups.push_back(ObjGroup{name, {}, {}});
    index = static_cast<int>(groups.size()) - 1;
    groupIndex.emplace(name, index);
  }
  current.name = name;
  current.index = index;
}

// v <x> <y> <z>: exactly three runs of number characters (the third may be
// empty only when blanks end the line).
void CObjReader::ParseVertex(ObjCurrentGroup&, const std::string& line) {
  if (line.empty() || (line[0] != 'v' && line[0] != 'V')) return;
  std::string coords[3];
  size_t i = 1;
  for (int k = 0; k < 3; ++k) {
    const size_t afterBlanks = skipBlanks(line, i);
    if (afterBlanks == i) return;
    const size_t end = skipWhile(line, afterBlanks, isCoordChar);
    if (end == afterBlanks && k < 2) return;
    coords[k] = line.substr(afterBlanks, end - afterBlanks);
    i = end;
  }
  if (skipBlanks(line, i) != line.size()) return;
  vertices.emplace_back(parseDouble(coords[0]), parseDouble(coords[1]), parseDouble(coords[2]));
}

// f <a> <b> <c> ...: three runs of digits and slashes (the third may be
// empty); anything after the third is ignored.
void CObjReader::ParseFace(ObjCurrentGroup& current, const std::string& line) {
  if (line.empty() || (line[0] != 'f' && line[0] != 'F')) return;
  std::string refs[3];
  size_t i = 1;
  for (int k = 0; k < 3; ++k) {
    const size_t afterBlanks = skipBlanks(line, i);
    if (afterBlanks == i) return;
    const size_t end = skipWhile(line, afterBlanks, isIndexChar);
    if (end == afterBlanks && k < 2) return;
    refs[k] = line.substr(afterBlanks, end - afterBlanks);
    i = end;
  }
  // '.' matches everything up to a line break.
  if (line.find_first_of("\r\n", i) != std::string::npos) return;

  const size_t count = vertices.size();
  ObjFace face;
  face.v0 = vertexIndex(cutAtSlash(refs[0]), count);
  face.v1 = vertexIndex(cutAtSlash(refs[1]), count);
  face.v2 = vertexIndex(cutAtSlash(refs[2]), count);
  if (face.v0 < 0 || face.v1 < 0 || face.v2 < 0) return;
  // A triangle on a vertex with an infinite or undefined coordinate cannot be used.
  for (int v : {face.v0, face.v1, face.v2}) {
    const Point& p = vertices[static_cast<size_t>(v)];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
  }
  if (current.index < 0 || static_cast<size_t>(current.index) >= groups.size()) return;
  groups[static_cast<size_t>(current.index)].faces.push_back(face);
}

// l <n> <n> ...: every blank-separated piece that names a vertex read so far.
void CObjReader::ParsePolyline(ObjCurrentGroup& current, const std::string& line) {
  if (line.empty()) return;
  std::vector<int> indices;
  size_t i = 1;
  while (i < line.size()) {
    i = skipBlanks(line, i);
    const size_t end = skipWhile(line, i, [](char c) { return !isBlank(c); });
    if (end > i) {
      const int index = vertexIndex(line.substr(i, end - i), vertices.size());
      if (index >= 0) indices.push_back(index);
    }
    i = end;
  }
  if (indices.empty()) return;
  if (current.index < 0 || static_cast<size_t>(current.index) >= groups.size()) return;
  groups[static_cast<size_t>(current.index)].polylines.push_back(std::move(indices));
}
