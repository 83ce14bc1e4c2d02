/*
 * Converts text between UTF-8 and wide strings, trims and lower-cases it, formats numbers and
 * splits text into lines. The conversions all end in decodeUtf8 or encodeUtf8, which put a
 * question mark where they meet input they reject, so they report no errors. Number formatting
 * goes through fixedText and then removes the sign from a negative zero. The functions share no
 * state of their own, though narrow trimming and lower-casing consult the C locale. The test cases
 * at the end pin down how line splitting treats line ends.
 */
#include "tv/str.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <istream>
#include <ostream>
#include <system_error>
#include <type_traits>

namespace {

// A small state machine: a lead byte stores its payload bits and sets how many continuation bytes
// must follow, and each of those adds six bits. For 0xC3 0xA9 the accumulator starts at 3 and
// becomes 3 * 64 + 41 = 233, the letter é.
template <typename Char>
void decodeUtf8(std::wstring& out, const Char* bytes, size_t size) {
  out.clear();
  int pending = 0;              // continuation bytes still expected
  unsigned int accumulator = 0;  // kept to 16 bits
  for (size_t i = 0; i < size; ++i) {
    const unsigned int b = static_cast<unsigned char>(bytes[i]);
    if (b <= 0x7F) {
      // Plain ASCII cuts an unfinished sequence short. The broken part becomes one question mark
      // and the character itself is kept, so 0xC3 0x41 gives "?A".
      if (pending != 0) out.push_back(L'?');
      out.push_back(static_cast<wchar_t>(b));
      pending = 0;
    } else if (b <= 0xBF) {
      if (pending == 0) {
        // A continuation byte with no lead byte before it.
        out.push_back(L'?');
      } else {
        accumulator = ((accumulator << 6) | (b & 0x3F)) & 0xFFFF;
        if (--pending == 0) out.push_back(static_cast<wchar_t>(accumulator));
      }
    } else if (b <= 0xDF) {
      accumulator = b & 0x1F;
      pending = 1;
    } else if (b <= 0xEF) {
      accumulator = b & 0x0F;
      pending = 2;
    } else if (b <= 0xF7) {
      accumulator = b & 0x07;
      pending = 3;
    } else {
      // Bytes from 0xF8 up start no sequence that is handled here.
      out.push_back(L'?');
      pending = 0;
    }
  }
  // The text ended inside a sequence, for example after 0xE2 0x82; the remainder counts as one
  // question mark.
  if (pending != 0) out.push_back(L'?');
}

// Picks the shortest form that holds the value. The euro sign 0x20AC falls in the three-byte
// range: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the last six 0x2C, which gives 0xE2
// 0x82 0xAC.
void encodeUtf8(std::string& out, const wchar_t* units, size_t size) {
  out.clear();
  for (size_t i = 0; i < size; ++i) {
    // wchar_t is 32 bits here; take the unit as an unsigned value.
    const auto u = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(units[i]));
    if (u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else if (u <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | ((u >> 6) & 0x1F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u <= 0xFFFF) {
      out.push_back(static_cast<char>(0xE0 | ((u >> 12) & 0x0F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | ((u >> 18) & 0x07)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      // Also catches negative wchar_t values, which the unsigned conversion above has made very
      // large.
      out.push_back('?');
    }
  }
}

// Bytes from 0x80 up are never space. Some single-byte locales class 0xA0 as a space, and trimming
// it would cut the second byte off "à" (0xC3 0xA0).
bool isNarrowSpace(char c) {
  return static_cast<signed char>(c) >= 0 && std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The white space removed from wide text: the regular-expression class \s
// (space, tab, line feed, vertical tab, form feed, carriage return).
bool isWideSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// True when text ends in "-0", any one character, then one or more zeros:
// the negative-zero form of a fixed-point number such as "-0.000". Matched by
// hand rather than with a regular expression, whose engine recurses per
// character on long texts.
bool hasNegativeZeroTail(const std::string& text) {
  size_t zeros = 0;
  while (zeros < text.size() && text[text.size() - 1 - zeros] == '0') ++zeros;
  if (zeros == 0) return false;
  // The wildcard may itself be a zero; try every split of the trailing run.
  for (size_t k = 1; k <= zeros; ++k) {
    const size_t tailStart = text.size() - k;  // the run of one or more zeros
    // A longer run only moves the start further left, so no later split can fit either.
    if (tailStart < 3) break;
    const size_t minus = tailStart - 3;
    // In "-0.000" there are three trailing zeros, and the split with all three puts minus at
    // position 0, where "-0" matches. In "-10.00" neither split finds "-0", so the number keeps
    // its sign.
    if (text[minus] == '-' && text[minus + 1] == '0') return true;
  }
  return false;
}

std::string fixedText(double value, int decimals) {
  // A negative count is used by its size, so -2 means two decimals. The widening comes first
  // because negating the smallest int would overflow.
  const long long p = decimals < 0 ? -static_cast<long long>(decimals) : decimals;
  // Sign, up to 309 integer digits, the point and p decimals.
  std::string buffer(static_cast<size_t>(p) + 330, '\0');
  // std::to_chars ignores the locale, so the decimal separator is a point everywhere.
  // formatNumberW relies on this when it widens byte by byte.
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::fixed, static_cast<int>(p));
  // A failed conversion comes back as empty text, not as an exception.
  if (result.ec != std::errc()) return std::string();
  buffer.resize(static_cast<size_t>(result.ptr - buffer.data()));
  return buffer;
}

}  // namespace

void utf8ToWide(std::wstring& out, const std::string& in) { decodeUtf8(out, in.data(), in.size()); }

// A null pointer counts as empty text; the toWide overload for C strings inherits this.
void utf8ToWide(std::wstring& out, const char* in) {
  if (in == nullptr) {
    out.clear();
    return;
  }
  decodeUtf8(out, in, std::char_traits<char>::length(in));
}

void wideToUtf8(std::string& out, const std::wstring& in) { encodeUtf8(out, in.data(), in.size()); }

void wideToUtf8(std::string& out, const wchar_t* in) {
  if (in == nullptr) {
    out.clear();
    return;
  }
  encodeUtf8(out, in, std::char_traits<wchar_t>::length(in));
}

std::string toUtf8(const std::wstring& text) {
  std::string out;
  wideToUtf8(out, text);
  return out;
}

std::string toUtf8(const wchar_t* text) {
  std::string out;
  wideToUtf8(out, text);
  return out;
}

std::string toUtf8(const std::string& text) { return text; }

std::wstring toWide(const std::string& text) {
  std::wstring out;
  utf8ToWide(out, text);
  return out;
}

std::wstring toWide(const char* text) {
  std::wstring out;
  utf8ToWide(out, text);
  return out;
}

std::wstring toWide(const std::wstring& text) { return text; }

std::ostream& operator<<(std::ostream& os, const std::wstring& text) { return os << toUtf8(text); }

// Reads one token delimited by white space and decodes it as UTF-8. If the extraction fails, text
// keeps its old value.
std::istream& operator>>(std::istream& is, std::wstring& text) {
  std::string token;
  if (is >> token) utf8ToWide(text, token);
  return is;
}

void trimLeft(std::string& text) {
  size_t start = 0;
  while (start < text.size() && isNarrowSpace(text[start])) ++start;
  text.erase(0, start);
}

void trimRight(std::string& text) {
  size_t end = text.size();
  while (end > 0 && isNarrowSpace(text[end - 1])) --end;
  text.erase(end);
}

void trim(std::string& text) {
  if (text.empty()) return;
  trimLeft(text);
  trimRight(text);
}

// Strips the fixed set in isWideSpace whatever the locale, whereas the narrow form asks
// std::isspace.
void trim(std::wstring& text) {
  if (text.empty()) return;
  size_t start = 0;
  while (start < text.size() && isWideSpace(text[start])) ++start;
  text.erase(0, start);
  size_t end = text.size();
  while (end > 0 && isWideSpace(text[end - 1])) --end;
  text.erase(end);
}

std::string trimmed(const std::string& text) {
  std::string copy = text;
  trim(copy);
  return copy;
}

std::wstring trimmed(const std::wstring& text) {
  std::wstring copy = text;
  trim(copy);
  return copy;
}

void toLower(std::string& text) {
  // Bytes from 0x80 up belong to UTF-8 sequences and are left alone, so a
  // single-byte locale cannot corrupt them.
  for (char& c : text) {
    if (static_cast<signed char>(c) >= 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

void toLower(std::wstring& text) {
  // tolower is only defined for byte values; larger units stay as they are.
  for (wchar_t& c : text) {
    const auto u = static_cast<std::make_unsigned_t<wchar_t>>(c);
    if (u <= 0xFF) c = static_cast<wchar_t>(std::tolower(static_cast<int>(u)));
  }
}

void removeChar(std::string& text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

std::string formatNumber(double value, int decimals) {
  std::string text = fixedText(value, decimals);
  // Rounding can leave a sign on zero: -0.0004 with three decimals gives "-0.000", which is
  // formatted again from 0.0 as "0.000". A value of -0.0006 gives "-0.001" and stays as it is.
  if (hasNegativeZeroTail(text)) text = fixedText(0.0, decimals);
  return text;
}

std::wstring formatNumberW(double value, int decimals) {
  const std::string text = formatNumber(value, decimals);
  return std::wstring(text.begin(), text.end());  // ASCII only
}

// A newline ends a line rather than separating two, so "1\n1\n" gives two lines and "\n\n\n" three
// empty ones.
std::vector<std::string> separateIntoLines(const std::string& text) {
  std::string clean = text;
  // Drops every carriage return, not just those before a newline, so "a\rb" becomes the single
  // line "ab".
  removeChar(clean, '\r');
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t nl = clean.find('\n', pos); nl != std::string::npos; nl = clean.find('\n', pos)) {
    lines.push_back(clean.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // Adds a last line that has no newline; text that ends in one gets no extra empty line.
  if (pos < clean.size()) lines.push_back(clean.substr(pos));
  return lines;
}

bool endsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// Start-up self-checks of the line helpers, run through the doctest harness.
TEST_CASE("endsWith") {
  CHECK(endsWith("1", '1'));
  CHECK(endsWith("1\n2", '2'));
  CHECK_FALSE(endsWith("1\n1\n", '\r'));
  CHECK_FALSE(endsWith("", ' '));
}

TEST_CASE("separateIntoLines") {
  CHECK(separateIntoLines("1").size() == 1);
  CHECK(separateIntoLines("1\n1").size() == 2);
  CHECK(separateIntoLines("1\n1\n").size() == 2);
  const auto sizes = separateIntoLines("1\n12\n");
  // REQUIRE ends the test case on failure, so the indexing below cannot run past a short result.
  REQUIRE(sizes.size() == 2);
  CHECK(sizes[0].size() == 1);
  CHECK(sizes[1].size() == 2);
  CHECK(separateIntoLines("1\n12\n123") == std::vector<std::string>{"1", "12", "123"});
  // A carriage return at the very end must neither stay in the last line nor create a fourth one.
  for (const char* text : {"1\n12\n123\r", "1\n12\n123\r\n"}) {
    const auto lines = separateIntoLines(text);
    REQUIRE(lines.size() == 3);
    CHECK(lines[2] == "123");
  }
  CHECK(separateIntoLines("\n\n\n") == std::vector<std::string>{"", "", ""});
  CHECK(separateIntoLines("").empty());
  CHECK(separateIntoLines("a\rb") == std::vector<std::string>{"ab"});
}
