/*
 * Checks the string helpers of tv/str.h against fixed tables: conversion between UTF-8 and wide
 * strings, streaming, trimming, lower-casing, number formatting and line splitting. Texts outside
 * ASCII are given as numeric code units or hex escapes, so the expected values do not depend on
 * how this source is encoded. Helpers that work in place get a variable with old content first,
 * which shows whether they replace or append.
 */
#include <doctest/doctest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include "tv/str.h"

namespace {

// One number becomes one wchar_t with no surrogate pairing. Values such as 0x1F600 therefore need
// a 32-bit wchar_t, as on Linux.
std::wstring units(std::initializer_list<unsigned> list) {
  std::wstring out;
  for (unsigned u : list) out.push_back(static_cast<wchar_t>(u));
  return out;
}

std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Sets a German numeric locale for the scope when the system has one.
struct GermanNumericLocale {
  // Stays false when setlocale returned null for each name, in which case the locale has not been
  // changed.
  bool active = false;
  GermanNumericLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active = true;
        break;
      }
    }
  }
  // Goes back to "C", the locale a C++ program starts in, and not to whatever was set before. The
  // setting is process-wide, so it must not leak into later tests.
  ~GermanNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
};

}  // namespace

TEST_CASE("utf8ToWide decodes and marks malformed input with '?'") {
  struct Case {
    std::string in;
    std::wstring out;
  };
  // A valid pair joins its payload bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. A broken
  // sequence gives one '?' however many bytes it had, and an ordinary byte that broke it is still
  // decoded, as in "?A". A lead byte followed directly by another lead vanishes without a mark.
  const std::vector<Case> cases = {
      {bytes({0xC3, 0xA9}), units({0xE9})},
      {bytes({0xE2, 0x82, 0xAC}), units({0x20AC})},
      {bytes({0x80}), L"?"},
      {bytes({0xC3, 'A'}), L"?A"},
      {bytes({0xC3, 0xC3, 0xA9}), units({0xE9})},
      {bytes({0xE2, 0x82, 0xFF}), L"?"},
      {bytes({0xE2, 0x82}), L"?"},
      {bytes({0xC0, 0x80}), units({0})},                       // overlong form keeps its value
      {bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xF600})},      // low 16 bits of U+1F600
      {bytes({'a', 0xF8, 'b'}), L"a?b"},
      {"", L""},
  };
  for (const auto& c : cases) {
    CAPTURE(c.in);
    std::wstring out = L"stale";
    utf8ToWide(out, c.in);
    CHECK(out == c.out);
    CHECK(toWide(c.in) == c.out);
    CHECK(toWide(c.in.c_str()) == c.out);
  }
}

TEST_CASE("wideToUtf8 encodes each unit on its own") {
  CHECK(toUtf8(units({0xE9})) == bytes({0xC3, 0xA9}));
  CHECK(toUtf8(units({0x20AC})) == bytes({0xE2, 0x82, 0xAC}));
  // Surrogate halves are not joined: 0xD83D and 0xDE00 give three bytes each, not the four-byte
  // form that the single unit 0x1F600 gets.
  CHECK(toUtf8(units({0xD83D, 0xDE00})) == bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
  CHECK(toUtf8(units({0x1F600})) == bytes({0xF0, 0x9F, 0x98, 0x80}));
  // 0x110000 is one past the last Unicode code point, 0x10FFFF.
  CHECK(toUtf8(units({0x110000})) == "?");
  std::string out = "stale";
  wideToUtf8(out, L"abc");
  CHECK(out == "abc");
  CHECK(toUtf8(std::string("\xC3\xA9")) == "\xC3\xA9");
  // Round trip through the BMP.
  const std::wstring text = units({'A', 0xE9, 0x7FF, 0x800, 0xFFFF});
  // 0x7FF is the last value that fits two bytes, 0x800 the first that needs three.
  CHECK(toWide(toUtf8(text)) == text);
}

TEST_CASE("wide strings travel through narrow streams as UTF-8") {
  std::ostringstream os;
  os << units({0xE9, 'x'});
  CHECK(os.str() == "\xC3\xA9x");
  // The literal is split because "\xAC5" would be read as one longer hex escape.
  std::istringstream is("  \xE2\x82\xAC" "5 next");
  std::wstring token;
  is >> token;
  CHECK(token == units({0x20AC, '5'}));
}

TEST_CASE("trim") {
  SUBCASE("narrow") {
    std::string s = " \t a b \r\n";
    trim(s);
    CHECK(s == "a b");
    std::string blank = " \t\r\n\v\f";
    trim(blank);
    CHECK(blank.empty());
    // 0xA0 must survive: it can be the last byte of a UTF-8 character, for example 0xC3 0xA0, and
    // cutting it would break the text.
    std::string nbsp = "\xA0x ";
    trim(nbsp);
    CHECK(nbsp == "\xA0x");
    std::string left = "  x  ", right = "  x  ";
    trimLeft(left);
    trimRight(right);
    CHECK(left == "x  ");
    CHECK(right == "  x");
    const std::string original = " y ";
    CHECK(trimmed(original) == "y");
    CHECK(original == " y ");
  }
  SUBCASE("wide") {
    std::wstring s = L" \t a b \r\n\v\f";
    trim(s);
    CHECK(s == L"a b");
    std::wstring blank = L"\t \n";
    trim(blank);
    CHECK(blank.empty());
    CHECK(trimmed(std::wstring(L" \xE9 ")) == L"\xE9");
    // A long run of white space is handled without recursion.
    std::wstring longText(200000, L' ');
    longText += L"x";
    trim(longText);
    CHECK(longText == L"x");
  }
}

TEST_CASE("toLower and removeChar") {
  std::string s = "SaveJob";
  toLower(s);
  CHECK(s == "savejob");
  // Only ASCII letters change; the bytes of a multi-byte character stay as they are.
  std::string utf8 = "\xC3\x84" "B";
  toLower(utf8);
  CHECK(utf8 == "\xC3\x84" "b");
  std::wstring w = units({0xC4, 'B', 0x100});
  toLower(w);
  CHECK(w == units({0xC4, 'b', 0x100}));
  std::string r = "a,b,,c";
  removeChar(r, ',');
  CHECK(r == "abc");
}

TEST_CASE("formatNumber never prints a negative all-zero fraction") {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // The sign goes only when there is a fraction and every printed digit is zero: -0.0001 with
  // three decimals gives "0.000", but -0.3 with none keeps "-0".
  const Case cases[] = {
      {-0.0001, 3, "0.000"}, {-0.04, 1, "0.0"},  {-0.3, 0, "-0"},     {-0.05, 2, "-0.05"},
      {2.5, -2, "2.50"},     {-10.0, 1, "-10.0"}, {-0.0, 2, "0.00"},    {1234.5678, 2, "1234.57"},
      {-100.0, 2, "-100.00"}, {0.0, 0, "0"},      {1e20, 1, "100000000000000000000.0"},
  };
  auto check = [&] {
    for (const auto& c : cases) {
      CAPTURE(c.value);
      CAPTURE(c.decimals);
      CHECK(formatNumber(c.value, c.decimals) == c.text);
      // The expected texts are plain ASCII, so widening them char by char is exact.
      const std::string narrow = c.text;
      CHECK(formatNumberW(c.value, c.decimals) == std::wstring(narrow.begin(), narrow.end()));
    }
  };
  SUBCASE("C locale") { check(); }
  SUBCASE("German locale still writes '.'") {
    GermanNumericLocale german;
    if (!german.active) return;  // locale not installed here
    check();
  }
}

TEST_CASE("separateIntoLines keeps empty inner lines") {
  CHECK(separateIntoLines("a\r\n\r\nb") == std::vector<std::string>{"a", "", "b"});
  // A lone line-end character yields no line at all, not one empty line.
  CHECK(separateIntoLines("\r") .empty());
}
