#include "EntityNames.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <fstream>
#include <utility>
#include <vector>

namespace step_read {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the END-ISO line's word starts at `at` ("END-ISO-10303-21;", any
// case): after it the kernel's scanner reads nothing more.
bool endLineAt(const std::string& text, size_t at) {
  static const char word[] = "END-ISO";
  size_t i = 0;
  for (; word[i] != '\0'; ++i)
    if (at + i >= text.size() || upper(text[at + i]) != word[i]) return false;
  for (at += i; at < text.size() && (digit(text[at]) || text[at] == '-');) ++at;
  return at < text.size() && text[at] == ';';
}

}  // namespace

std::string entityNameFaultInText(const std::string& text) {
  struct named_t {
    long long name;
    int line;
  };
  std::vector<named_t> names;
  int line = 1;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // A comment ends at the first "*/".
      for (i += 2; i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/'); ++i)
        if (text[i] == '\n') ++line;
      i += 2;
    } else if (c == '\'') {
      // A text ends at an apostrophe followed (past spaces and line ends)
      // by ',' or ')'; any other apostrophe is part of it.
      for (++i; i < n; ++i) {
        if (text[i] == '\n') ++line;
        if (text[i] != '\'') continue;
        size_t after = i + 1;
        while (after < n && (text[after] == ' ' || text[after] == '\n' || text[after] == '\r')) ++after;
        if (after < n && (text[after] == ',' || text[after] == ')')) break;
      }
      ++i;
    } else if (c == '#') {
      size_t end = i + 1;
      long long name = 0;
      for (; end < n && digit(text[end]); ++end) name = std::min<long long>(name * 10 + (text[end] - '0'), LLONG_MAX / 16);
      size_t after = end;
      while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (end > i + 1 && after < n && text[after] == '=') {
        if (name > INT_MAX)
          return "entity #" + text.substr(i + 1, end - i - 1) + " on line " + std::to_string(line) +
                 " has a number larger than " + std::to_string(INT_MAX);
        names.push_back({name, line});
      }
      i = end;
    } else if ((c == 'E' || c == 'e') && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' ||
                                         text[i - 1] == '\r' || text[i - 1] == ';') &&
               endLineAt(text, i)) {
      break;
    } else {
      ++i;
    }
  }
  std::stable_sort(names.begin(), names.end(), [](const named_t& a, const named_t& b) { return a.name < b.name; });
  // Of the names given twice, the one whose second definition comes first.
  const named_t* first = nullptr;
  const named_t* second = nullptr;
  for (size_t k = 1; k < names.size(); ++k)
    if (names[k].name == names[k - 1].name && (second == nullptr || names[k].line < second->line) &&
        (k < 2 || names[k - 2].name != names[k].name)) {
      first = &names[k - 1];
      second = &names[k];
    }
  if (second == nullptr) return {};
  return "entity #" + std::to_string(first->name) + " is defined twice, on lines " + std::to_string(first->line) +
         " and " + std::to_string(second->line);
}

std::string entityNameFault(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) return {};
  return entityNameFaultInText(text);
}

}  // namespace step_read
