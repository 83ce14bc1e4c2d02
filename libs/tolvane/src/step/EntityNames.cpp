#include "EntityNames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

namespace step_read {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
// [A-Z0-9_], the letters of an enumeration's word.
bool upperWord(char c) { return (c >= 'A' && c <= 'Z') || digit(c) || c == '_'; }
// [a-zA-Z0-9_], the letters of a word.
bool word(char c) { return upperWord(c) || (c >= 'a' && c <= 'z'); }
bool hexDigit(char c) { return digit(c) || (c >= 'A' && c <= 'F'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of `keyword` (any case) at `at`, or 0.
size_t keywordAt(const std::string& text, size_t at, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != '\0'; ++i)
    if (at + i >= text.size() || upper(text[at + i]) != keyword[i]) return 0;
  return i;
}

// The length of `keyword` (any case) at `at` followed by digits and hyphens
// and ';' (the ISO line and the END-ISO line), or 0.
size_t isoLineAt(const std::string& text, size_t at, const char* keyword) {
  size_t end = keywordAt(text, at, keyword);
  if (end == 0) return 0;
  for (end += at; end < text.size() && (digit(text[end]) || text[end] == '-');) ++end;
  return end < text.size() && text[end] == ';' ? end + 1 - at : 0;
}

// A token of the kernel's scanner outside texts and comments, among those
// that begin with anything but a line end, '#', an apostrophe or "/*": its
// length, the longest any of the scanner's rules takes there, and whether
// it is the END-ISO line (after which the scanner reads nothing) or ENDSTEP;
// with the rest of its line.
enum class TokenKind { other, endOfData, endStepLine };
struct Token {
  size_t length = 1;  // any other character is a token of its own
  TokenKind kind = TokenKind::other;
};

Token tokenAt(const std::string& text, size_t at) {
  const size_t n = text.size();
  const char c = text[at];
  Token token;
  // The rules in the scanner's order; a longer match wins, the first of
  // equal ones.
  const auto consider = [&](size_t length, TokenKind kind) {
    if (length > token.length) token = {length, kind};
  };
  // Whole numbers, real numbers and real numbers with an exponent.
  if (c == '-' || c == '+' || digit(c)) {
    size_t end = at + 1;
    while (end < n && digit(text[end])) ++end;
    consider(end - at, TokenKind::other);
  }
  if (c == '-' || c == '+' || c == '.' || digit(c)) {
    size_t end = at + 1;
    while (end < n && (digit(text[end]) || text[end] == '.')) ++end;
    if (end - at >= 2) {
      consider(end - at, TokenKind::other);
      if (end + 1 < n && text[end] == 'E' &&
          (text[end + 1] == '-' || text[end + 1] == '+' || digit(text[end + 1]))) {
        size_t exponent = end + 2;
        while (exponent < n && digit(text[exponent])) ++exponent;
        consider(exponent - at, TokenKind::other);
      }
    }
  }
  // Hexadecimal: "0F".
  if (c == '"') {
    size_t end = at + 1;
    while (end < n && hexDigit(text[end])) ++end;
    if (end > at + 1 && end < n && text[end] == '"') consider(end + 1 - at, TokenKind::other);
  }
  // An enumeration: .WORD.
  {
    size_t start = at;
    while (start < n && text[start] == '.') ++start;
    size_t end = start;
    while (end < n && upperWord(text[end])) ++end;
    if (end > start && end < n && text[end] == '.') consider(end + 1 - at, TokenKind::other);
  }
  // The section words (their first letters are all among these).
  if (const char first = upper(c); first == 'S' || first == 'H' || first == 'E' || first == 'D' || first == 'I') {
    for (const char* keyword : {"STEP;", "HEADER;", "ENDSEC;", "DATA;"})
      consider(keywordAt(text, at, keyword), TokenKind::other);
    if (const size_t endStep = keywordAt(text, at, "ENDSTEP;"); endStep > 0) {
      consider(endStep, TokenKind::other);
      size_t end = at + endStep;
      while (end < n && text[end] != '\n') ++end;
      consider(end - at, TokenKind::endStepLine);
    }
    consider(isoLineAt(text, at, "END-ISO"), TokenKind::endOfData);
    consider(isoLineAt(text, at, "ISO"), TokenKind::other);
    consider(keywordAt(text, at, "ENDSCOPE"), TokenKind::other);
  }
  if (c == '&') consider(keywordAt(text, at + 1, "SCOPE") > 0 ? 6 : 0, TokenKind::other);
  // A word, and a word after '!'.
  {
    const size_t start = c == '!' ? at + 1 : at;
    size_t end = start;
    while (end < n && word(text[end])) ++end;
    if (end > start) consider(end - at, TokenKind::other);
  }
  return token;
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the token at `at` is a value the kernel reads as a number that is
// not finite: a number past what a double holds, or a word that is not an
// entity's type (no '(' follows it) and that the C library reads as "nan" or
// "inf".
bool notFinite(const std::string& text, size_t at, size_t length) {
  const char c = text[at];
  if (letter(c)) {
    if (length < 3) return false;
    const std::string start{upper(text[at]), upper(text[at + 1]), upper(text[at + 2])};
    if (start != "NAN" && start != "INF") return false;
    size_t after = at + length;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r' || text[after] == '\n'))
      ++after;
    return after >= text.size() || text[after] != '(';
  }
  if (!(digit(c) || c == '-' || c == '+' || c == '.')) return false;
  // Only a long number, or one with an exponent of three digits or more,
  // can go past a double.
  const auto begin = text.begin() + static_cast<std::ptrdiff_t>(at), end = begin + static_cast<std::ptrdiff_t>(length);
  const bool large = length > 300 || end - std::find(begin, end, 'E') > 3;
  if (!large) return false;
  const std::string number = text.substr(at, length);
  return !std::isfinite(std::strtod(number.c_str(), nullptr));
}

// What else the scan finds: the first list longer than kLongestList (the
// line where it passes that, and the entity whose name came last before it),
// and the first value that is not a finite number (its line, entity and
// text).
// The work of the reader's lists and complex entities (the units of
// EntityNames.h), and the costliest one: its items or parts, whether it is a
// complex entity, its line and the entity whose name came last before it.
// The references each entity's text holds, by the entity's place among the
// names (those of names past INT_MAX left out: such a name is refused).
struct ScanFinds {
  int longListLine = 0;
  long long longListEntity = 0;
  int valueLine = 0;
  long long valueEntity = 0;
  std::string value;
  double work = 0, costliest = 0;
  size_t costliestItems = 0;
  bool costliestComplex = false;
  int costliestLine = 0;
  long long costliestEntity = 0;
  std::vector<unsigned> references;
  std::vector<size_t> firstReference;  // one for each name, and the end
  void Add(double cost, size_t items, bool complex, int line, long long entity) {
    work += cost;
    if (cost > costliest) {
      costliest = cost;
      costliestItems = items;
      costliestComplex = complex;
      costliestLine = line;
      costliestEntity = entity;
    }
  }
};

// The names from `start` on, and how deep the parentheses nest.
std::vector<EntityName> namesFrom(const std::string& text, size_t start, Nesting* nesting = nullptr,
                                  ScanFinds* finds = nullptr) {
  std::vector<EntityName> names;
  // Parentheses open now; an unmatched ')' closes nothing.
  size_t depth = 0;
  // The commas and references of each list open now, and the line it opened
  // on, as deep as a file may nest (deeper, the file is refused for that).
  struct List {
    size_t commas = 0, references = 0;
    int line = 0;
  };
  std::vector<List> lists;
  // After a name, up to its '=', then up to its type: a '(' there opens a
  // complex entity, whose parts are the words inside it (at depth 1).
  enum class Expect { nothing, equals, type } expect = Expect::nothing;
  bool complex = false;
  size_t parts = 0;
  int complexLine = 0;
  const auto lastEntity = [&names] { return names.empty() ? 0 : names.back().number; };
  int line = 1;
  const size_t n = text.size();
  size_t i = start;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // A comment ends at the first "*/" after its "/*".
      size_t end = i + 2;
      while (end < n && !(text[end] == '*' && end + 1 < n && text[end + 1] == '/')) ++end;
      line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                          text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
      i = end < n ? end + 2 : n;
    } else if (c == '\'') {
      // A text ends at an apostrophe followed, past spaces, line ends and
      // double quotes, by ',' or ')' (which are read again outside it); any
      // other apostrophe is part of it.
      size_t end = i + 1;
      for (; end < n; ++end) {
        if (text[end] != '\'') continue;
        size_t after = end + 1;
        while (after < n && (text[after] == ' ' || text[after] == '\n' || text[after] == '\r' || text[after] == '"'))
          ++after;
        if (after < n && (text[after] == ',' || text[after] == ')')) break;
      }
      line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                          text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
      i = end < n ? end + 1 : n;
    } else if (c == '#') {
      // '#' and digits, a name where '=' follows past spaces and tabs.
      size_t end = i + 1;
      long long number = 0;
      for (; end < n && digit(text[end]); ++end)
        number = std::min<long long>(number * 10 + (text[end] - '0'), LLONG_MAX / 16);
      size_t after = end;
      while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (end > i + 1 && after < n && text[after] == '=') {
        names.push_back({number, line, i, end - i});
        if (finds != nullptr) finds->firstReference.push_back(finds->references.size());
        expect = Expect::equals;
      } else {
        expect = Expect::nothing;
        if (finds != nullptr && end > i + 1) {
          if (!lists.empty() && depth <= kDeepestNesting + 1) ++lists.back().references;
          if (!names.empty() && number <= INT_MAX) finds->references.push_back(static_cast<unsigned>(number));
        }
      }
      i = end;
    } else if (c == '(') {
      if (expect == Expect::type && depth == 0) {
        complex = true;
        parts = 0;
        complexLine = line;
      }
      expect = Expect::nothing;
      ++depth;
      if (nesting != nullptr && depth > nesting->depth) *nesting = {depth, line, lastEntity()};
      if (finds != nullptr && depth <= kDeepestNesting + 1) lists.push_back({0, 0, line});
      ++i;
    } else if (c == ')') {
      expect = Expect::nothing;
      if (depth > 0) {
        if (finds != nullptr && depth <= kDeepestNesting + 1) {
          const List& list = lists.back();
          const double items = static_cast<double>(list.commas + 1), references = static_cast<double>(list.references);
          finds->Add(items * items + kReferenceWeight * references * references, list.commas + 1, false, list.line,
                     lastEntity());
          lists.pop_back();
        }
        if (depth == 1 && complex) {
          if (finds != nullptr)
            finds->Add(kComplexPartWeight * static_cast<double>(parts) * static_cast<double>(parts), parts, true,
                       complexLine, lastEntity());
          complex = false;
        }
        --depth;
      }
      ++i;
    } else if (c == ',') {
      expect = Expect::nothing;
      if (finds != nullptr && !lists.empty() && depth <= kDeepestNesting + 1 && ++lists.back().commas == kLongestList &&
          finds->longListLine == 0) {
        finds->longListLine = line;
        finds->longListEntity = lastEntity();
      }
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else {
      const Token token = tokenAt(text, i);
      if (token.kind == TokenKind::endOfData) break;
      expect = expect == Expect::equals && c == '=' ? Expect::type : Expect::nothing;
      if (complex && depth == 1 && (letter(c) || c == '!')) ++parts;
      if (finds != nullptr && finds->valueLine == 0 && notFinite(text, i, token.length)) {
        finds->valueLine = line;
        finds->valueEntity = lastEntity();
        finds->value = text.substr(i, std::min<size_t>(token.length, 40));
      }
      i += token.length;
    }
  }
  if (finds != nullptr) finds->firstReference.push_back(finds->references.size());
  return names;
}

// Where the references among the entities lead from one back to itself, in
// words ("entity #9100 on line 511 names itself"); empty where none does.
// One pass over the references: a walk down them from each entity not yet
// walked, which meets an entity still on its way only through a cycle.
std::string referenceCycle(const std::vector<EntityName>& names, const ScanFinds& finds) {
  const size_t count = names.size();
  if (count == 0) return {};
  // The place of each name by its number: a table where the numbers are
  // dense, as they are in written files; a sorted list otherwise.
  constexpr unsigned kNone = UINT_MAX;
  long long largest = 0;
  for (const EntityName& name : names) largest = std::max(largest, name.number);
  std::vector<unsigned> table;
  std::vector<std::pair<long long, unsigned>> sorted;
  if (largest <= static_cast<long long>(8 * count + 1024)) {
    table.assign(static_cast<size_t>(largest) + 1, kNone);
    for (size_t k = 0; k < count; ++k) table[static_cast<size_t>(names[k].number)] = static_cast<unsigned>(k);
  } else {
    sorted.reserve(count);
    for (size_t k = 0; k < count; ++k) sorted.emplace_back(names[k].number, static_cast<unsigned>(k));
    std::sort(sorted.begin(), sorted.end());
  }
  const auto place = [&](unsigned number) -> unsigned {
    if (!table.empty()) return number < table.size() ? table[number] : kNone;
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(static_cast<long long>(number), 0u));
    return found != sorted.end() && found->first == number ? found->second : kNone;
  };
  // 1 while an entity's references are walked, 2 once they are known to end.
  std::vector<unsigned char> state(count, 0);
  std::vector<std::pair<unsigned, size_t>> path;  // entity, its next reference
  for (size_t root = 0; root < count; ++root) {
    if (state[root] != 0) continue;
    state[root] = 1;
    path.emplace_back(static_cast<unsigned>(root), finds.firstReference[root]);
    while (!path.empty()) {
      auto& [entity, next] = path.back();
      if (next == finds.firstReference[entity + 1]) {
        state[entity] = 2;
        path.pop_back();
        continue;
      }
      const unsigned to = place(finds.references[next++]);
      if (to == kNone || state[to] == 2) continue;
      if (state[to] == 0) {
        state[to] = 1;
        path.emplace_back(to, finds.firstReference[to]);
        continue;
      }
      // Back to an entity on the way: the cycle runs from it to the end of
      // the way.
      const EntityName& start = names[to];
      std::string words = "entity #" + std::to_string(start.number) + " on line " + std::to_string(start.line);
      size_t from = path.size();
      while (from > 0 && path[from - 1].first != to) --from;
      const size_t others = path.size() - from;
      if (others == 0) return words + " names itself";
      words += " names itself through";
      for (size_t k = from; k < path.size() && k < from + 3; ++k)
        words += (k > from ? ", #" : " #") + std::to_string(names[path[k].first].number);
      if (others > 3) words += " and " + std::to_string(others - 3) + " other entities";
      return words;
    }
  }
  return {};
}

}  // namespace

std::vector<EntityName> entityNamesInText(const std::string& text) { return namesFrom(text, 0); }

Nesting nestingInText(const std::string& text) {
  Nesting nesting;
  namesFrom(text, byteOrderMarkLength(text), &nesting);
  return nesting;
}

std::string scanFaultInText(const std::string& text, size_t* depth) {
  Nesting nesting;
  ScanFinds finds;
  std::vector<EntityName> names = namesFrom(text, byteOrderMarkLength(text), &nesting, &finds);
  if (depth != nullptr) *depth = nesting.depth;
  const auto of = [](long long entity) {
    return entity > 0 ? " (entity #" + std::to_string(entity) + ")" : std::string();
  };
  if (nesting.depth > kDeepestNesting)
    return "its parentheses nest " + std::to_string(nesting.depth) + " deep on line " + std::to_string(nesting.line) +
           of(nesting.entity) + ", deeper than the reader takes (" + std::to_string(kDeepestNesting) + ")";
  if (finds.longListLine > 0)
    return "a list on line " + std::to_string(finds.longListLine) + of(finds.longListEntity) + " holds more than " +
           std::to_string(kLongestList) + " items, more than the reader takes";
  if (finds.valueLine > 0)
    return "the value " + finds.value + " on line " + std::to_string(finds.valueLine) + of(finds.valueEntity) +
           " is not a finite number";
  if (finds.work > kReadingWorkBase + kReadingWorkPerByte * static_cast<double>(text.size()))
    return "its lists and complex entities would take the reader too long (the longest: " +
           (finds.costliestComplex ? "a complex entity of " + std::to_string(finds.costliestItems) + " parts"
                                   : "a list of " + std::to_string(finds.costliestItems) + " items") +
           " on line " + std::to_string(finds.costliestLine) + of(finds.costliestEntity) + ")";
  for (const EntityName& name : names)
    if (name.number > INT_MAX)  // the first such name in the file's order
      return "entity " + text.substr(name.at, name.length) + " on line " + std::to_string(name.line) +
             " has a number larger than " + std::to_string(INT_MAX);
  const std::vector<EntityName> inOrder = names;
  std::stable_sort(names.begin(), names.end(),
                   [](const EntityName& a, const EntityName& b) { return a.number < b.number; });
  // Of the names given twice, the one whose second definition comes first.
  const EntityName* first = nullptr;
  const EntityName* second = nullptr;
  for (size_t k = 1; k < names.size(); ++k)
    if (names[k].number == names[k - 1].number && (second == nullptr || names[k].line < second->line) &&
        (k < 2 || names[k - 2].number != names[k].number)) {
      first = &names[k - 1];
      second = &names[k];
    }
  if (second != nullptr)
    return "entity #" + std::to_string(first->number) + " is defined twice, on lines " + std::to_string(first->line) +
           " and " + std::to_string(second->line);
  return referenceCycle(inOrder, finds);
}

double readingWorkInText(const std::string& text) {
  ScanFinds finds;
  namesFrom(text, byteOrderMarkLength(text), nullptr, &finds);
  return finds.work;
}

size_t byteOrderMarkLength(const std::string& text) { return text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; }

size_t byteOrderMarkLengthOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char start[3] = {};
  if (!in.read(start, sizeof start)) return 0;
  return byteOrderMarkLength(std::string(start, sizeof start));
}

std::string scanFault(const std::string& path, size_t* depth) {
  if (depth != nullptr) *depth = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) return {};
  return scanFaultInText(text, depth);
}

}  // namespace step_read
