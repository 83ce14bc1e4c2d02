// Text STL reading. Tokens are matched by hand at a position in the line,
// never with a regular expression over the line, so lines of any length
// cost linear time and no stack.

#include "tolvane/AsciiStlReader.h"

#include <cstring>

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tv/HugePages.h"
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

// A number in any form strtod reads (sign, digits with or without a point,
// exponent, hexadecimal, inf, nan), read without the locale. Returns the
// length read at s[at], or 0 when no number starts there.
size_t readNumber(const std::string& s, size_t at, double& value) {
  const char* const begin = s.data() + at;
  const char* const end = s.data() + s.size();
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p < end && *p == '-') return 0;  // from_chars would take "+-1"
  std::from_chars_result r{nullptr, std::errc::invalid_argument};
  if (end - p > 2 && p[0] == '0' && lower(p[1]) == 'x') {
    r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) {
      // "0x" without hexadecimal digits: strtod reads the zero.
      value = 0;
      r = {p + 1, std::errc()};
    }
  } else if (p < end) {
    r = std::from_chars(p, end, value);
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond a double's range (rare): strtod's own infinity, denormal or zero.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    value = std::fabs(strtod_l(std::string(p, r.ptr).c_str(), nullptr, cLocale));
  } else if (r.ec != std::errc()) {
    return 0;
  }
  if (negative) value = -value;
  return static_cast<size_t>(r.ptr - begin);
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
  block.assign(1 << 20, '\0');
  blockPos = blockEnd = 0;
  inputDone = false;
  return input.is_open();
}

bool AsciiStlLexer::ReadLine() {
  if (!input.is_open() || failed) return false;
  line.clear();
  bool any = false;
  for (;;) {
    if (blockPos == blockEnd) {
      if (inputDone) break;
      input.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (input.bad()) {
        failed = true;
        line.clear();
        return false;
      }
      blockEnd = static_cast<size_t>(input.gcount());
      blockPos = 0;
      if (blockEnd < block.size()) inputDone = true;
      if (blockEnd == 0) break;
    }
    const char* start = block.data() + blockPos;
    const size_t available = blockEnd - blockPos;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    any = true;
    if (newline) {
      const size_t n = static_cast<size_t>(newline - start);
      line.append(start, n);
      blockPos += n + 1;
      break;
    }
    line.append(start, available);
    blockPos = blockEnd;
  }
  if (!any) return false;
  pos = 0;
  ++lineCount;
  // A byte-order mark may stand before "solid".
  if (lineCount == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  removeChar(line, '\r');
  return true;
}

bool AsciiStlLexer::AtEnd() const {
  return (!input.is_open() || (inputDone && blockPos == blockEnd)) && pos >= line.size();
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

  // "solid" and "endsolid": a name in any bytes may follow; the whole line goes.
  if (matchWord(line, pos, "solid") || matchWord(line, pos, "endsolid")) {
    token.kind = lower(line[pos]) == 's' ? AsciiStlToken::Solid : AsciiStlToken::EndSolid;
    pos = line.size();
    return true;
  }
  const char first = lower(line[pos]);
  for (const Keyword& k : keywords) {
    if (first != k.text[0]) continue;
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
  // A number ends at a blank or the end of its line; anything else glued to
  // it makes the line unreadable rather than silently cut short.
  double value = 0;
  if (const size_t n = readNumber(line, pos, value)) {
    if (pos + n == line.size() || isBlank(line[pos + n])) {
      token.kind = AsciiStlToken::Number;
      token.value = value;
      pos += n;
      return true;
    }
  }
  if (isDigit(line[pos]) || line[pos] == '+' || line[pos] == '-' || line[pos] == '.') {
    token.kind = AsciiStlToken::Error;
    token.text = "Lexing error";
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
  // Room for the facets of a typical file of this size (about 250 bytes a
  // facet, at most 16 million); a file that holds more grows the list as it goes.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(toUtf8(path), ec);
  if (!ec)
    tv::reserveWithHugePages(faces, faces.size() + static_cast<size_t>(std::min<uintmax_t>(bytes / 256, 1u << 24)));
  // Slots 0 to 3 take vertices, slot 4 the normal. Never reset between facets.
  Point slots[5];
  int slot = 0;
  int numbers = 0;

  auto failOn = [&](int line, const std::wstring& message) {
    error = translate(L"ASCII STL Error on line:") + std::to_wstring(line) + L"\n" + message;
    return false;
  };
  auto fail = [&](const std::wstring& message) { return failOn(lexer.GetLineNumber(), message); };
  // The line of a vertex still short of its three numbers, 0 when none is:
  // a vertex must not keep coordinates of an earlier one unnoticed.
  int shortVertexLine = 0;

  AsciiStlToken token;
  while (lexer.NextToken(token)) {
    if (shortVertexLine && token.kind != AsciiStlToken::Number && token.kind != AsciiStlToken::Error)
      return failOn(shortVertexLine, translate(L"Too few numbers defined"));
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
        shortVertexLine = lexer.GetLineNumber();
        break;
      case AsciiStlToken::EndFacet: {
        CFace2 face(slots[0], slots[1], slots[2], slots[4]);
        if (isFinite(face.p1) && isFinite(face.p2) && isFinite(face.p3)) {
          if (faces.size() == faces.capacity())
            tv::reserveWithHugePages(faces, std::max<size_t>(4096, faces.capacity() * 2));
          faces.push_back(face);
        }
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
        if (numbers == 3 && slot < 4) shortVertexLine = 0;
        break;
      case AsciiStlToken::Error:
        return fail(toWide(token.text));
      default:
        break;
    }
  }
  if (lexer.HasFailed()) return fail(translate(L"The file could not be read"));
  if (shortVertexLine) return failOn(shortVertexLine, translate(L"Too few numbers defined"));
  return true;
}

bool loadAsciiStlModel(const wchar_t* path, CPolygonModel2& model, std::wstring& error) {
  std::vector<CFace2> faces;
  return readAsciiStl(path, faces, error) && addCheckedStlObject(faces, model, error);
}

bool addCheckedStlObject(std::vector<CFace2>& faces, CPolygonModel2& model, std::wstring& error) {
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
