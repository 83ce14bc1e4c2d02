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
#include "tv/ThreadPool.h"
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
  text = nullptr;
  if (!path) return false;
  const std::string name = toUtf8(path);
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return false;
  input.open(name, std::ios::in | std::ios::binary);
  // Blocks of 1 MB, or of a smaller file's size: the block is zeroed first,
  // and every fresh page costs.
  const auto size = std::filesystem::file_size(name, ec);
  block.assign(ec ? size_t{1} << 20 : static_cast<size_t>(std::clamp<uintmax_t>(size, 4096, 1 << 20)), '\0');
  blockPos = blockEnd = 0;
  inputDone = false;
  return input.is_open();
}

void AsciiStlLexer::OpenText(const char* data, size_t size) {
  lineCount = 0;
  line.clear();
  pos = 0;
  failed = false;
  text = data;
  textSize = size;
  textPos = 0;
}

bool AsciiStlLexer::ReadLine() {
  if ((!text && !input.is_open()) || failed) return false;
  line.clear();
  bool any = false;
  if (text) {
    if (textPos < textSize) {
      const char* start = text + textPos;
      const size_t available = textSize - textPos;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
      const size_t n = newline ? static_cast<size_t>(newline - start) : available;
      line.assign(start, n);
      textPos += newline ? n + 1 : n;
      any = true;
    }
  }
  while (!text) {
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
  if (std::memchr(line.data(), '\r', line.size())) removeChar(line, '\r');
  return true;
}

bool AsciiStlLexer::AtEnd() const {
  if (text) return textPos >= textSize && pos >= line.size();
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

namespace {

// The reader's state between tokens: slots 0 to 3 take vertices, slot 4 the
// normal, never reset between facets.
struct FacetParser {
  enum Fault { None, TooFewNumbers, TooManyVertices, TooManyNumbers, LexingError };

  Point slots[5];
  // Which slots hold a value this parser set; a parser that starts inside the
  // file knows none, and a face built from an unknown slot is `guessed`.
  bool known[5] = {true, true, true, true, true};
  bool guessed = false;
  int slot = 0;
  int numbers = 0;
  // The line of a vertex still short of its three numbers, 0 when none is:
  // a vertex must not keep coordinates of an earlier one unnoticed.
  int shortVertexLine = 0;

  // Takes one token; on a fault returns it with its line in `faultLine`.
  Fault Take(const AsciiStlToken& token, int line, std::vector<CFace2>& faces, int& faultLine) {
    faultLine = line;
    if (shortVertexLine && token.kind != AsciiStlToken::Number && token.kind != AsciiStlToken::Error) {
      faultLine = shortVertexLine;
      return TooFewNumbers;
    }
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
        if (slot + 1 > 3) return TooManyVertices;
        ++slot;
        numbers = 0;
        shortVertexLine = line;
        break;
      case AsciiStlToken::EndFacet: {
        guessed = guessed || !known[0] || !known[1] || !known[2] || !known[4];
        CFace2 face(slots[0], slots[1], slots[2], slots[4]);
        if (isFinite(face.p1) && isFinite(face.p2) && isFinite(face.p3)) {
          // A stored normal that is not a number counts as none: the
          // right-handed normal of the corner order, as binary files get.
          if (!isFinite(face.normal)) face.normal = cornerNormal(face);
          if (faces.size() == faces.capacity())
            tv::reserveWithHugePages(faces, std::max<size_t>(4096, faces.capacity() * 2));
          faces.push_back(face);
        }
        break;
      }
      case AsciiStlToken::Number:
        if (numbers >= 3) return TooManyNumbers;
        // A number with no slot open (right after "facet", or after "outer
        // loop" before any vertex) has nowhere to go and is skipped.
        if (slot < 0) break;
        (numbers == 0 ? slots[slot].x : numbers == 1 ? slots[slot].y : slots[slot].z) = token.value;
        ++numbers;
        // A slot is known once all three of its numbers are this parser's.
        if (numbers == 3) known[slot] = true;
        if (numbers == 3 && slot < 4) shortVertexLine = 0;
        break;
      case AsciiStlToken::Error:
        return LexingError;
      default:
        break;
    }
    return None;
  }
};

// The first token of the line at `p` is "facet" (blanks and carriage returns
// before it skipped): a piece of the file may start there with a fresh lexer.
bool opensFacet(const char* p, const char* end) {
  while (p < end && *p != '\n' && isBlank(*p)) ++p;
  static const char word[] = "facet";
  for (int k = 0; k < 5; ++k, ++p)
    if (p >= end || lower(*p) != word[k]) return false;
  return true;
}

// The first line start at or after `from` (and before `end`) that opens a
// facet, or `end`.
size_t nextFacetLine(const char* data, size_t from, size_t end) {
  size_t at = from;
  if (at > 0 && data[at - 1] != '\n') {
    const auto* nl = static_cast<const char*>(std::memchr(data + at, '\n', end - at));
    if (!nl) return end;
    at = static_cast<size_t>(nl - data) + 1;
  }
  while (at < end) {
    if (opensFacet(data + at, data + end)) return at;
    const auto* nl = static_cast<const char*>(std::memchr(data + at, '\n', end - at));
    if (!nl) return end;
    at = static_cast<size_t>(nl - data) + 1;
  }
  return end;
}

// The last line start after 0 and before `end` that opens a facet, or 0.
size_t lastFacetLine(const char* data, size_t end) {
  size_t limit = end;  // newlines are looked for before this
  while (limit > 0) {
    const auto* nl = static_cast<const char*>(memrchr(data, '\n', limit));
    if (!nl) return 0;
    const size_t start = static_cast<size_t>(nl - data) + 1;
    if (start < end && opensFacet(data + start, data + end)) return start;
    limit = static_cast<size_t>(nl - data);
  }
  return 0;
}

// One piece of a window, lexed and parsed on a worker.
struct Piece {
  size_t begin = 0, end = 0;
  bool fileStart = false;
  std::vector<CFace2> faces;
  bool clean = false;  // no fault, no guessed face, no vertex left short
};

void readPiece(const char* data, Piece& piece) {
  AsciiStlLexer lexer;
  lexer.OpenText(data + piece.begin, piece.end - piece.begin);
  FacetParser parser;
  if (!piece.fileStart)
    for (bool& k : parser.known) k = false;
  AsciiStlToken token;
  int faultLine = 0;
  while (lexer.NextToken(token))
    if (parser.Take(token, lexer.GetLineNumber(), piece.faces, faultLine) != FacetParser::None) return;
  piece.clean = !parser.guessed && !parser.shortVertexLine;
}

// Reads the file window by window, each window's pieces side by side. False
// when the file must go through the one-thread reader instead (an error, a
// guessed face, a window with no facet to cut at); `faces` is then as given.
bool readAsciiStlInPieces(const std::string& name, std::vector<CFace2>& faces,
                          const AsciiStlSplit& split) {
  std::ifstream input(name, std::ios::in | std::ios::binary);
  if (!input.is_open()) return false;
  const size_t given = faces.size();
  const size_t window = std::max<size_t>(split.windowBytes, 64);
  std::vector<char> buffer;
  tv::reserveWithHugePages(buffer, window);
  buffer.resize(window);
  tv::ThreadPool pool;
  const size_t piecesPerWindow = static_cast<size_t>(pool.WorkerCount()) * 4;
  size_t carried = 0;
  bool fileStart = true;
  for (bool done = false; !done;) {
    input.read(buffer.data() + carried, static_cast<std::streamsize>(window - carried));
    if (input.bad()) break;
    const size_t filled = carried + static_cast<size_t>(input.gcount());
    done = filled < window;
    if (filled == 0) return true;
    // A window ends where its last facet begins; the rest starts the next.
    const size_t cut = done ? filled : lastFacetLine(buffer.data(), filled);
    if (cut == 0) break;

    std::vector<Piece> pieces;
    for (size_t at = 0; at < cut;) {
      const size_t goal = std::max(at + 1, at + cut / piecesPerWindow);
      Piece piece;
      piece.begin = at;
      piece.end = goal >= cut ? cut : nextFacetLine(buffer.data(), goal, cut);
      piece.fileStart = fileStart && at == 0;
      pieces.push_back(std::move(piece));
      at = pieces.back().end;
    }
    pool.ParallelFor(static_cast<int>(pieces.size()), [&](int b, int e) {
      for (int k = b; k < e; ++k) readPiece(buffer.data(), pieces[static_cast<size_t>(k)]);
    }, 1);
    bool clean = true;
    for (const Piece& piece : pieces) clean = clean && piece.clean;
    if (!clean) break;
    size_t total = faces.size();
    for (const Piece& piece : pieces) total += piece.faces.size();
    if (total > faces.capacity())
      tv::reserveWithHugePages(faces, std::max(total, faces.capacity() * 2));
    for (const Piece& piece : pieces) faces.insert(faces.end(), piece.faces.begin(), piece.faces.end());

    carried = filled - cut;
    std::memmove(buffer.data(), buffer.data() + cut, carried);
    fileStart = false;
    if (done) return true;
  }
  faces.resize(given);
  return false;
}

}  // namespace

bool readAsciiStl(const wchar_t* path, std::vector<CFace2>& faces, std::wstring& error,
                  const AsciiStlSplit& split) {
  // Room for the facets of a typical file of this size (about 250 bytes a
  // facet, at most 16 million); a file that holds more grows the list as it goes.
  std::error_code ec;
  const std::string name = path ? toUtf8(path) : std::string();
  const auto bytes = std::filesystem::file_size(name, ec);
  if (!ec)
    tv::reserveWithHugePages(faces, faces.size() + static_cast<size_t>(std::min<uintmax_t>(bytes / 256, 1u << 24)));
  // (file_size answers only for a regular file: a folder never gets here.)
  if (!ec && bytes >= split.parallelBytes && readAsciiStlInPieces(name, faces, split))
    return true;

  AsciiStlLexer lexer;
  if (!lexer.Open(path)) {
    error = translate(L"Cannot open the file");
    return false;
  }
  auto failOn = [&](int line, const std::wstring& message) {
    error = translate(L"ASCII STL Error on line:") + std::to_wstring(line) + L"\n" + message;
    return false;
  };
  FacetParser parser;
  AsciiStlToken token;
  int faultLine = 0;
  while (lexer.NextToken(token)) {
    switch (parser.Take(token, lexer.GetLineNumber(), faces, faultLine)) {
      case FacetParser::None:
        break;
      case FacetParser::TooFewNumbers:
        return failOn(faultLine, translate(L"Too few numbers defined"));
      case FacetParser::TooManyVertices:
        return failOn(faultLine, translate(L"Too many VERTEX entries"));
      case FacetParser::TooManyNumbers:
        return failOn(faultLine, translate(L"Too many numbers defined"));
      case FacetParser::LexingError:
        return failOn(faultLine, toWide(token.text));
    }
  }
  if (lexer.HasFailed()) return failOn(lexer.GetLineNumber(), translate(L"The file could not be read"));
  if (parser.shortVertexLine) return failOn(parser.shortVertexLine, translate(L"Too few numbers defined"));
  return true;
}

bool loadAsciiStlModel(const wchar_t* path, CPolygonModel2& model, std::wstring& error) {
  std::vector<CFace2> faces;
  return readAsciiStl(path, faces, error) && addCheckedStlObject(faces, model, error);
}

bool addCheckedStlObject(std::vector<CFace2>& faces, CPolygonModel2& model, std::wstring& error) {
  // Checked before welding, which cannot place points this far out.
  // Corners that are not numbers are refused as such; a stored normal that is
  // not a number counts as none.
  for (CFace2& f : faces) {
    if (!isFinite(f.p1) || !isFinite(f.p2) || !isFinite(f.p3)) {
      error = translate(L"The model has coordinates that are not numbers; it cannot be loaded.");
      return false;
    }
    if (!isFinite(f.normal)) f.normal = cornerNormal(f);
  }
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
