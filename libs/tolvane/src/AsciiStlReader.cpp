// Text STL reading. Tokens are matched by hand at a position in the line,
// never with a regular expression over the line, so lines of any length
// cost linear time and no stack.

#include "tolvane/AsciiStlReader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace {

AsciiStlTextTranslator g_translator = nullptr;

std::wstring translate(const wchar_t* text) {
  const std::wstring word(text);
  return g_translator ? g_translator(word) : word;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isWordChar(char c) {
  return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_' || c == '+' || c == '=' ||
         c == '/' || c == '.' || c == '\\' || c == '-';
}

// Length of `word` matched case-insensitively at s[at], or 0.
size_t matchWord(const std::string& s, size_t at, const char* word) {
  size_t n = 0;
  for (; word[n]; ++n)
    if (at + n >= s.size() || lower(s[at + n]) != word[n]) return 0;
  return n;
}

size_t skipDigits(const std::string& s, size_t i) {
  while (i < s.size() && isDigit(s[i])) ++i;
  return i;
}

// The three number forms, tried in order: with exponent, decimal, integer.
// Returns the length of the longest that matches at s[at], or 0.
size_t matchNumber(const std::string& s, size_t at) {
  size_t i = at;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t mantissa = i;
  i = skipDigits(s, i);
  if (i < s.size() && s[i] == '.') {
    const size_t fraction = skipDigits(s, i + 1);
    if (fraction > i + 1) {
      // -?[0-9]*\.[0-9]+ matched; try the exponent.
      size_t e = fraction;
      if (e < s.size() && (s[e] == 'e' || s[e] == 'E')) {
        ++e;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        const size_t digits = skipDigits(s, e);
        if (digits > e) return digits - at;
      }
      return fraction - at;
    }
  }
  // -?[0-9]+
  const size_t digits = skipDigits(s, mantissa);
  return digits > mantissa ? digits - at : 0;
}

double parseDouble(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, cLocale);
}

bool isFinite(const Pointf& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

void setAsciiStlTextTranslator(AsciiStlTextTranslator translator) { g_translator = translator; }

// ---------------------------------------------------------------------------
// AsciiStlLexer

bool AsciiStlLexer::Open(const wchar_t* path) {
  lineCount = 0;
  line.clear();
  pos = 0;
  failed = false;
  if (!path) return false;
  const std::string name = toUtf8(path);
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return false;
  input.open(name, std::ios::in | std::ios::binary);
  return input.is_open();
}

bool AsciiStlLexer::ReadLine() {
  if (!input.is_open() || input.eof() || !input.good()) return false;
  std::getline(input, line);
  pos = 0;
  if (input.bad()) {
    failed = true;
    line.clear();
    return false;
  }
  ++lineCount;
  removeChar(line, '\r');
  return true;
}

bool AsciiStlLexer::AtEnd() const {
  return (!input.is_open() || input.eof()) && pos >= line.size();
}

bool AsciiStlLexer::NextToken(AsciiStlToken& token) {
  token.kind = AsciiStlToken::Error;
  token.value = 0;
  token.text.clear();

  // Trim both ends of the unread rest.
  auto trimRest = [this]() {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    size_t end = line.size();
    while (end > pos && isBlank(line[end - 1])) --end;
    line.resize(end);
  };
  trimRest();
  while (pos >= line.size()) {
    if (!ReadLine()) return false;
    trimRest();
    if (pos >= line.size() && AtEnd()) return false;
  }

  struct Keyword {
    const char* text;
    int kind;
  };
  static const Keyword keywords[] = {
      {"facet", AsciiStlToken::Facet},       {"normal", AsciiStlToken::Normal},
      {"outer", AsciiStlToken::OuterLoop},   {"vertex", AsciiStlToken::Vertex},
      {"endloop", AsciiStlToken::EndLoop},   {"endfacet", AsciiStlToken::EndFacet},
      {"endsolid", AsciiStlToken::EndSolid}, {"end", AsciiStlToken::End},
  };

  // "solid": a name may follow; the whole line goes.
  if (matchWord(line, pos, "solid")) {
    token.kind = AsciiStlToken::Solid;
    pos = line.size();
    return true;
  }
  for (const Keyword& k : keywords) {
    size_t n = matchWord(line, pos, k.text);
    if (!n) continue;
    if (k.kind == AsciiStlToken::OuterLoop) {
      // Exactly one blank or tab between "outer" and "loop".
      const size_t gap = pos + n;
      if (gap >= line.size() || (line[gap] != ' ' && line[gap] != '\t')) continue;
      const size_t loop = matchWord(line, gap + 1, "loop");
      if (!loop) continue;
      n += 1 + loop;
    }
    token.kind = k.kind;
    pos += n;
    return true;
  }
  if (const size_t n = matchNumber(line, pos)) {
    token.kind = AsciiStlToken::Number;
    token.value = parseDouble(line.substr(pos, n));
    pos += n;
    return true;
  }
  if (isWordChar(line[pos])) {
    // A word takes the rest of its line with it.
    token.kind = AsciiStlToken::Word;
    pos = line.size();
    return true;
  }
  // Left in the buffer: the reader stops on this token.
  token.kind = AsciiStlToken::Error;
  token.text = "Lexing error";
  return true;
}

// ---------------------------------------------------------------------------

bool readAsciiStl(const wchar_t* path, std::vector<CFace2>& faces, std::wstring& error) {
  AsciiStlLexer lexer;
  if (!lexer.Open(path)) {
    error = translate(L"Cannot open the file");
    return false;
  }
  // Slots 0 to 3 take vertices, slot 4 the normal. Never reset between facets.
  Point slots[5];
  int slot = 0;
  int numbers = 0;

  auto fail = [&](const std::wstring& message) {
    error = translate(L"ASCII STL Error on line:") + std::to_wstring(lexer.GetLineNumber()) +
            L"\n" + message;
    return false;
  };

  AsciiStlToken token;
  while (lexer.NextToken(token)) {
    switch (token.kind) {
      case AsciiStlToken::Facet:
        slot = -1;
        numbers = 0;
        break;
      case AsciiStlToken::Normal:
        slot = 4;
        numbers = 0;
        break;
      case AsciiStlToken::OuterLoop:
        slot = -1;
        break;
      case AsciiStlToken::Vertex:
        if (slot + 1 > 3) return fail(translate(L"Too many VERTEX entries"));
        ++slot;
        numbers = 0;
        break;
      case AsciiStlToken::EndFacet: {
        CFace2 face(slots[0], slots[1], slots[2], slots[4]);
        if (isFinite(face.p1) && isFinite(face.p2) && isFinite(face.p3)) faces.push_back(face);
        break;
      }
      case AsciiStlToken::Number:
        if (numbers >= 3) return fail(translate(L"Too many numbers defined"));
        // A number with no slot open (right after "facet", or after "outer
        // loop" before any vertex) has nowhere to go and is skipped.
        if (slot < 0) break;
        (numbers == 0 ? slots[slot].x : numbers == 1 ? slots[slot].y : slots[slot].z) =
            token.value;
        ++numbers;
        break;
      case AsciiStlToken::Error:
        return fail(toWide(token.text));
      default:
        break;
    }
  }
  if (lexer.HasFailed()) return fail(translate(L"The file could not be read"));
  return true;
}

bool loadAsciiStlModel(const wchar_t* path, CPolygonModel2& model, std::wstring& error) {
  std::vector<CFace2> faces;
  if (!readAsciiStl(path, faces, error)) return false;
  // Checked before welding, which cannot place points this far out.
  if (!facesInModelRange(faces)) {
    error = translate(L"The model has coordinates too far from the origin (more than") + L" " +
            std::to_wstring(static_cast<long long>(kMaxModelCoordinate)) + L" mm" +
            translate(L"); it cannot be loaded.");
    return false;
  }
  try {
    model.AddObject(buildPolygonObject(0, faces));
  } catch (const std::exception& e) {  // tv::Exception among them
    error = translate(L"The model could not be built:") + L" " + toWide(e.what());
    return false;
  }
  return true;
}
