/*
 * Works out which style values one SVG element ends up with and what they mean for painting it.
 * StyleRules reads the `style` elements once into rules filed by the last part of their selectors.
 * declaredStyle then weighs the element's own style attribute, the rules that match it and its
 * presentation attributes against one another. painting turns the outcome into flags and a font
 * size and takes from the parent what the element leaves open, so a parent has to be worked out
 * before its children. Matching draws on one budget of work shared by all elements; once it is
 * spent, Match gives no values.
 */
#include "SvgStyle.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "SvgGeometry.h"

namespace svgstyle {

namespace {

// The position of a name here is its Property value: declarations and declaredStyle fill arrays by
// this index and painting reads them with kFill, kMarker and the rest. A new property needs its
// entry at the same place here, in the enumeration and in kNoAttribute.
constexpr std::string_view kPropertyNames[kPropertyCount] = {
    "fill",       "display",    "visibility", "clip-path", "mask",      "marker",
    "marker-start", "marker-mid", "marker-end", "overflow",  "font-size", "transform",
    "transform-origin", "transform-box"};
// Properties that have no presentation attribute of their name (the
// `transform` attribute is a transform list of its own syntax).
constexpr bool kNoAttribute[kPropertyCount] = {false, false, false, false, false, true,
                                               false, false, false, false, false, true, false, false};

// Bytes from 0x80 up count as name characters, so names in UTF-8 pass through whole without being
// decoded. The cast matters: isalnum is undefined for a negative char.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal with three iterators would read past the end
  // of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a declared value is one CSS keeps. Only the transforms are checked:
// a rule whose value is not valid gives way to the one below it; one that is
// valid but not read here stays, to be named where it applies.
bool valid(int property, std::string_view value) {
  // Default units will do here, as only the kind of the result is looked at and the transform
  // itself is dropped.
  if (property == kTransform)
    return svggeom::readCssTransform(value, svggeom::Units()).kind != svggeom::CssTransform::Kind::Invalid;
  if (property == kTransformOrigin) return svggeom::parseTransformOrigin(value, false).has_value();
  return true;
}

// A declaration list ("fill: none; stroke: red !important"): the values of
// the properties read, the last of each counting, an important one before
// any that is not.
struct Declarations {
  Declared values;
  std::array<bool, kPropertyCount> important{};
};

// Cuts the list at each ';' and each item at its first ':', so a value may hold further colons. An
// item with no colon, an unknown name or a value that is refused is passed over and leaves what an
// earlier item set. Both a rule's block and a style attribute are read through here.
Declarations declarations(std::string_view list) {
  Declarations out;
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    const std::string_view item = list.substr(0, end);
    // Without a ';' end is the size of the list, and end + 1 would be one too many to remove.
    list.remove_prefix(std::min(end + 1, list.size()));
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view property = trim(item.substr(0, colon));
    for (int k = 0; k < kPropertyCount; ++k) {
      if (!equalsNoCase(property, kPropertyNames[k])) continue;  // CSS names are in any case
      std::string_view v = trim(item.substr(colon + 1));
      bool important = false;
      const size_t bang = v.rfind('!');
      if (bang != std::string_view::npos) {
        if (!equalsNoCase(trim(v.substr(bang + 1)), "important")) continue;  // not a valid value
        important = true;
        v = trim(v.substr(0, bang));
      }
      // "fill: red !important; fill: blue" keeps red, because the second is not important and the
      // first is; with both plain, blue would replace red. An empty value never overwrites, which
      // lets an empty entry mean "not declared" everywhere below.
      if (v.empty() || (out.important[k] && !important) || !valid(k, v)) continue;
      out.values[k] = v;
      out.important[k] = important;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Selectors.

enum class Combinator { Descendant, Child, NextSibling, LaterSibling };

struct AttributeTest {
  std::string name, value;
  char op = 0;  // 0: present; '=', '~', '|', '^', '$', '*'
};

struct Nth {
  // Never is the default, so a value-initialized Nth matches no element. ParseCompound counts on
  // that when it pushes an empty one.
  enum Kind { FirstChild, LastChild, OnlyChild, FirstOfType, LastOfType, OnlyOfType, Root, Empty,
              NthChild, NthLastChild, NthOfType, NthLastOfType, Never } kind = Never;
  int64_t a = 0, b = 0;  // an+b for the nth forms
};

// What is tested against a single element: every part present has to hold. `rect.a:not(.b)` has
// the tag rect, the class a and one negated compound with the class b.
struct Compound {
  std::string tag;  // empty for any
  std::string id;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
  std::vector<Nth> pseudo;
  std::vector<Compound> negated;  // :not(...): each must fail
};

// combinators has exactly one entry fewer than compounds once Parse has succeeded; MatchFrom
// indexes it with i - 1 on that ground.
struct Selector {
  std::vector<Compound> compounds;    // left to right
  std::vector<Combinator> combinators;  // combinators[i] joins compounds[i] and [i + 1]
  int64_t specificity = 0;
};

// Reads one selector with a cursor, m_i, that only moves forward. Each method leaves it on the
// first character it did not take, and the caller decides whether that character may stand there.
// On failure the output is left partly filled, so callers hand in a fresh object and throw it away
// when false comes back.
class SelectorParser {
public:
  explicit SelectorParser(std::string_view text) : m_s(text) {}

  // False when the selector is not one read here (or beyond the limits:
  // `oversized` is then set).
  bool Parse(Selector& out, bool& oversized) {
    Skip();
    if (AtEnd()) return false;
    size_t classes = 0;
    while (true) {
      Compound c;
      if (!ParseCompound(c, false)) return false;
      classes += c.classes.size();
      out.compounds.push_back(std::move(c));
      // Checked after every compound, so an overlong selector is given up early. The class count
      // runs over the whole selector, not over one compound.
      if (out.compounds.size() > StyleRules::kMaxCompounds ||
          classes > StyleRules::kMaxClassesPerSelector) {
        oversized = true;
        return false;
      }
      // White space may be a combinator or just padding: in "a b" it joins the two as descendant,
      // in "a > b" it only surrounds the '>'. So it is remembered until the next character is
      // known. Space at the end of the text joins nothing.
      const bool space = Skip();
      if (AtEnd()) break;
      Combinator comb = Combinator::Descendant;
      const char ch = Peek();
      if (ch == '>' || ch == '+' || ch == '~') {
        comb = ch == '>' ? Combinator::Child : ch == '+' ? Combinator::NextSibling : Combinator::LaterSibling;
        ++m_i;
        Skip();
      } else if (!space) {
        return false;
      }
      out.combinators.push_back(comb);
    }
    int64_t ids = 0, mids = 0, types = 0;
    for (const Compound& c : out.compounds) Count(c, ids, mids, types);
    // The three counts become one number that compares as CSS does, ids first, as long as the
    // lower counts stay under 10000. "g.a > #b" has one id, one class and one tag and gives
    // 100000000 + 10000 + 1 = 100010001, which beats any number of classes below that bound.
    out.specificity = ids * 100000000 + mids * 10000 + types;
    return true;
  }

private:
  static void Count(const Compound& c, int64_t& ids, int64_t& mids, int64_t& types) {
    ids += c.id.empty() ? 0 : 1;
    mids += static_cast<int64_t>(c.classes.size() + c.attributes.size() + c.pseudo.size());
    types += c.tag.empty() ? 0 : 1;
    for (const Compound& n : c.negated) Count(n, ids, mids, types);  // :not counts its argument
  }

  bool AtEnd() const { return m_i >= m_s.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_s[m_i]; }
  // Tells whether it moved, which is how Parse notices a descendant combinator.
  bool Skip() {
    const size_t start = m_i;
    while (!AtEnd() && isWsp(m_s[m_i])) ++m_i;
    return m_i > start;
  }
  // An empty result stands both for "no name here" and for a name with an escape; callers refuse
  // the selector in either case.
  std::string Name() {
    const size_t start = m_i;
    while (!AtEnd() && (isNameChar(m_s[m_i]) || m_s[m_i] == '\\')) {
      if (m_s[m_i] == '\\') return std::string();  // escapes are not read
      ++m_i;
    }
    return std::string(m_s.substr(start, m_i - start));
  }

  // Reads parts until a character that cannot go on the compound, such as a space or '>', and
  // leaves that to the caller. True only if at least one part was read, so "> a" and "a >" both
  // fail on their empty compound.
  bool ParseCompound(Compound& c, bool inNot) {
    bool any = false;
    if (Peek() == '*') {
      ++m_i;
      any = true;
    } else if (isNameChar(Peek()) && !std::isdigit(static_cast<unsigned char>(Peek()))) {
      c.tag = Name();
      if (c.tag.empty()) return false;
      any = true;
    }
    // Stands after the tag so that `svg|rect`, `*|rect` and `|rect` are all refused, rather than
    // the prefix being taken for the tag.
    if (Peek() == '|') return false;  // namespace prefixes are not read
    while (!AtEnd()) {
      const char ch = Peek();
      if (ch == '.' || ch == '#') {
        ++m_i;
        const std::string part = Name();
        if (part.empty()) return false;
        if (ch == '.') {
          // One class beyond the limit is kept, so that Parse still sees the count exceed it;
          // further ones are read past but not stored, which bounds the memory used.
          if (c.classes.size() >= StyleRules::kMaxClassesPerSelector + 1) continue;  // oversized anyway
          c.classes.push_back(part);
        } else if (c.id.empty() || c.id == part) {
          c.id = part;
        } else {
          c.pseudo.push_back({});  // two ids: matches nothing
        }
      } else if (ch == '[') {
        ++m_i;
        AttributeTest t;
        Skip();
        t.name = Name();
        if (t.name.empty()) return false;
        Skip();
        if (Peek() != ']') {
          const char op = Peek();
          if (op == '=') {
            t.op = '=';
            ++m_i;
          } else if ((op == '~' || op == '|' || op == '^' || op == '$' || op == '*') &&
                     m_i + 1 < m_s.size() && m_s[m_i + 1] == '=') {
            t.op = op;
            m_i += 2;
          } else {
            return false;
          }
          Skip();
          const char quote = Peek();
          if (quote == '"' || quote == '\'') {
            const size_t end = m_s.find(quote, m_i + 1);
            if (end == std::string_view::npos) return false;
            t.value = std::string(m_s.substr(m_i + 1, end - m_i - 1));
            m_i = end + 1;
          } else {
            // An unquoted value has to be a plain name, so `[a=b]` is read and `[a=b.c]` fails at
            // the check for ']' below. Quoted values may be empty.
            t.value = Name();
            if (t.value.empty()) return false;
          }
          Skip();
        }
        if (Peek() != ']') return false;  // flags such as " i" are not read
        ++m_i;
        c.attributes.push_back(std::move(t));
      } else if (ch == ':') {
        ++m_i;
        if (Peek() == ':') return false;  // a pseudo-element draws nothing of a shape
        std::string name = Name();
        // Only the names of pseudo-classes are lowered. Tags, ids, classes and attribute names
        // keep their case and are compared exactly.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char x) { return static_cast<char>(std::tolower(static_cast<unsigned char>(x))); });
        if (name.empty()) return false;
        Nth p;
        if (Peek() == '(') {
          ++m_i;
          // The argument ends at the first ')'. In `:not(:nth-child(2))` it is ":nth-child(2",
          // whose own search for ')' fails, so the selector is not read.
          const size_t close = m_s.find(')', m_i);
          if (close == std::string_view::npos) return false;
          const std::string_view argument = trim(m_s.substr(m_i, close - m_i));
          if (name == "not") {
            if (inNot) return false;
            // A list of compounds, each of which must fail.
            size_t start = 0;
            // With <= an empty piece is still looked at: `:not()` and `:not(.a,)` each reach
            // ParseCompound with an empty text and fail.
            while (start <= argument.size()) {
              const size_t comma = std::min(argument.find(',', start), argument.size());
              SelectorParser inner(trim(argument.substr(start, comma - start)));
              Compound n;
              // AtEnd has to hold too: the argument `a b` stops at the space after a first
              // compound, and taking only that part would negate the wrong thing.
              if (!inner.ParseCompound(n, true) || !inner.AtEnd()) return false;
              c.negated.push_back(std::move(n));
              start = comma + 1;
            }
            m_i = close + 1;
            any = true;
            continue;
          }
          if (name == "nth-child") p.kind = Nth::NthChild;
          else if (name == "nth-last-child") p.kind = Nth::NthLastChild;
          else if (name == "nth-of-type") p.kind = Nth::NthOfType;
          else if (name == "nth-last-of-type") p.kind = Nth::NthLastOfType;
          else return false;
          if (!ParseAnB(argument, p.a, p.b)) return false;
          m_i = close + 1;
        } else {
          static const struct {
            const char* name;
            Nth::Kind kind;
          } kinds[] = {{"first-child", Nth::FirstChild}, {"last-child", Nth::LastChild},
                       {"only-child", Nth::OnlyChild},   {"first-of-type", Nth::FirstOfType},
                       {"last-of-type", Nth::LastOfType}, {"only-of-type", Nth::OnlyOfType},
                       {"root", Nth::Root},              {"empty", Nth::Empty},
                       // States of a page shown in a browser: never those of a drawing read.
                       {"hover", Nth::Never},            {"active", Nth::Never},
                       {"focus", Nth::Never},            {"visited", Nth::Never},
                       {"link", Nth::Never},             {"target", Nth::Never},
                       {"focus-within", Nth::Never},     {"focus-visible", Nth::Never},
                       {"checked", Nth::Never},          {"disabled", Nth::Never},
                       {"enabled", Nth::Never}};
          bool known = false;
          for (const auto& k : kinds)
            if (name == k.name) {
              p.kind = k.kind;
              known = true;
            }
          if (!known) return false;  // a selector a renderer drops too
        }
        c.pseudo.push_back(p);
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  // "odd", "even", "5", "2n+1", "-n+3", "n".
  static bool ParseAnB(std::string_view text, int64_t& a, int64_t& b) {
    // White space goes and letters are lowered first, so "2N + 1" is handled as "2n+1".
    std::string t;
    for (const char ch : text)
      if (!isWsp(ch)) t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (t == "odd") {
      a = 2;
      b = 1;
      return true;
    }
    // Has to be tested before the search for 'n' below, since "even" contains one.
    if (t == "even") {
      a = 2;
      b = 0;
      return true;
    }
    const auto integer = [](std::string_view s, int64_t& v) {
      // std::from_chars takes a '-' but no '+', so the plus is removed by hand. At most nine
      // characters are let through, which keeps the differences in nthMatches far inside int64_t.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      if (s.empty() || s.size() > 9) return false;
      const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    const size_t n = t.find('n');
    if (n == std::string::npos) {
      a = 0;
      return integer(t, b);
    }
    // The text before the 'n' gives a and the text after it gives b. "2n+1" gives 2 and 1; "-n+3"
    // has the head "-", so a is -1 and b is 3; "n" gives 1 and 0. A plain "5" was settled above as
    // a = 0, b = 5.
    const std::string_view head = std::string_view(t).substr(0, n);
    if (head.empty() || head == "+") a = 1;
    else if (head == "-") a = -1;
    else if (!integer(head, a)) return false;
    const std::string_view tail = std::string_view(t).substr(n + 1);
    if (tail.empty()) {
      b = 0;
      return true;
    }
    if (tail.front() != '+' && tail.front() != '-') return false;
    if (!integer(tail.substr(1), b)) return false;
    if (tail.front() == '-') b = -b;
    return true;
  }

  std::string_view m_s;
  size_t m_i = 0;
};

}  // namespace


// The result is a view into the same text and lives no longer than it. Text of white space alone
// gives an empty view, which ends the loops that trim as they go.
std::string_view trim(std::string_view v) {
  while (!v.empty() && isWsp(v.front())) v.remove_prefix(1);
  while (!v.empty() && isWsp(v.back())) v.remove_suffix(1);
  return v;
}

// "svg:rect" gives "rect", and a name without a colon comes back whole. Tag selectors are compared
// with this, so the prefix a file uses has no bearing on which rules match.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// ---------------------------------------------------------------------------

struct StyleRules::Impl {
  // One selector with a copy of the declarations of its block; "a, b {...}" makes two rules, each
  // with its own specificity. The values are strings because the text they are cut from is local
  // to Parse and gone when it returns.
  struct Rule {
    Selector selector;
    std::array<std::string, kPropertyCount> values;
    std::array<bool, kPropertyCount> important{};
  };
  // Enough for any drawing; a file with more is not read beyond them.
  static constexpr size_t kMaxRules = 2000;

  std::vector<Rule> rules;  // in file order
  std::unordered_map<std::string, std::vector<size_t>> byKey;  // by the last compound's id, class, name or "*"
  size_t oversized = 0;
  // Match is const but spends the budget and fills facts, hence mutable. Two threads may therefore
  // not match against the same StyleRules without a lock.
  mutable uint64_t budget = 0;
  mutable bool exhausted = false;

  // Per element, worked out once: its classes (sorted) and its place among
  // its siblings.
  struct Facts {
    // Views into the class attribute in the document, not copies: the class attributes have to
    // stay as they are while the rules are in use.
    std::vector<std::string_view> classes;
    bool placed = false;
    int64_t index = 0, count = 0, typeIndex = 0, typeCount = 0;  // 1-based
  };
  mutable std::unordered_map<const void*, Facts> facts;

  // References stay good when more elements are added, because an unordered_map does not move its
  // elements on a rehash. Place and Match rely on that: they hold one while other lookups go on.
  // The work is charged only when the entry is made.
  Facts& FactsOf(const pugi::xml_node& node) const {
    auto [it, added] = facts.try_emplace(node.internal_object());
    if (added) {
      std::string_view list = node.attribute("class").value();
      while (!(list = trim(list)).empty()) {
        size_t end = 0;
        while (end < list.size() && !isWsp(list[end])) ++end;
        it->second.classes.push_back(list.substr(0, end));
        list.remove_prefix(end);
      }
      std::sort(it->second.classes.begin(), it->second.classes.end());
      Spend(it->second.classes.size() + 1);
    }
    return it->second;
  }

  // Places every element child of the node's parent at once.
  void Place(const pugi::xml_node& node) const {
    if (FactsOf(node).placed) return;
    const pugi::xml_node parent = node.parent();
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) children.push_back(c);
    std::unordered_map<std::string_view, int64_t> perType;
    for (const pugi::xml_node& c : children) ++perType[localName(c)];
    std::unordered_map<std::string_view, int64_t> seen;
    for (size_t i = 0; i < children.size(); ++i) {
      Facts& f = FactsOf(children[i]);
      const std::string_view type = localName(children[i]);
      f.placed = true;
      f.index = static_cast<int64_t>(i) + 1;
      f.count = static_cast<int64_t>(children.size());
      f.typeIndex = ++seen[type];
      f.typeCount = perType[type];
    }
    Spend(children.size());
  }

  // Reaching zero counts as spent, and exhausted is not reset after that. CompoundMatches tests
  // the flag right after spending, which is what lets MatchFrom unwind quickly.
  void Spend(uint64_t n) const {
    if (n >= budget) {
      budget = 0;
      exhausted = true;
    } else {
      budget -= n;
    }
  }

  // Whether position = a*n + b for some n from 0 up. For "-n+3", position 2 gives d = -1 and d / a
  // = 1, a match; position 4 gives d = 1 and d / a = -1, none. A zero a has to be dealt with
  // first, as it would be a division by zero.
  static bool nthMatches(int64_t a, int64_t b, int64_t position) {
    if (a == 0) return position == b;
    const int64_t d = position - b;
    return d % a == 0 && d / a >= 0;
  }

  bool AttributeMatches(const pugi::xml_node& node, const AttributeTest& t) const {
    const pugi::xml_attribute attribute = node.attribute(t.name.c_str());
    if (!attribute) return false;
    const std::string_view v = attribute.value();
    const std::string_view w = t.value;
    switch (t.op) {
      case 0:
        return true;
      case '=':
        return v == w;
      case '~': {
        // An empty operand matches nothing for '~', '^', '$' and '*'; without these tests every
        // string would count as starting with, ending in or containing it.
        if (w.empty()) return false;
        std::string_view list = v;
        while (!(list = trim(list)).empty()) {
          size_t end = 0;
          while (end < list.size() && !isWsp(list[end])) ++end;
          if (list.substr(0, end) == w) return true;
          list.remove_prefix(end);
        }
        return false;
      }
      case '|':
        // The value itself or the value followed by a hyphen: "en" matches "en" and "en-GB" but
        // not "england".
        return v == w || (v.size() > w.size() && v.substr(0, w.size()) == w && v[w.size()] == '-');
      case '^':
        return !w.empty() && v.substr(0, w.size()) == w;
      case '$':
        return !w.empty() && v.size() >= w.size() && v.substr(v.size() - w.size()) == w;
      case '*':
        return !w.empty() && v.find(w) != std::string_view::npos;
    }
    return false;
  }

  bool PseudoMatches(const pugi::xml_node& node, const Nth& p) const {
    if (p.kind == Nth::Never) return false;
    if (p.kind == Nth::Root) return node.parent().type() == pugi::node_document;
    // Comments and processing instructions do not count as content, elements and text do.
    if (p.kind == Nth::Empty) {
      for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element || c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
          return false;
      return true;
    }
    Place(node);
    const Facts& f = FactsOf(node);
    switch (p.kind) {
      case Nth::FirstChild: return f.index == 1;
      case Nth::LastChild: return f.index == f.count;
      case Nth::OnlyChild: return f.count == 1;
      case Nth::FirstOfType: return f.typeIndex == 1;
      case Nth::LastOfType: return f.typeIndex == f.typeCount;
      case Nth::OnlyOfType: return f.typeCount == 1;
      case Nth::NthChild: return nthMatches(p.a, p.b, f.index);
      // Counted from the end: with 5 children, the one at index 4 has the position 5 + 1 - 4 = 2.
      case Nth::NthLastChild: return nthMatches(p.a, p.b, f.count + 1 - f.index);
      case Nth::NthOfType: return nthMatches(p.a, p.b, f.typeIndex);
      case Nth::NthLastOfType: return nthMatches(p.a, p.b, f.typeCount + 1 - f.typeIndex);
      default: return false;
    }
  }

  bool CompoundMatches(const Compound& c, const pugi::xml_node& node) const {
    Spend(1 + c.classes.size() + c.attributes.size() + c.pseudo.size());
    if (exhausted) return false;
    // The cheap tests on tag and id come before those that may need the element's classes or its
    // place among its siblings.
    if (!c.tag.empty() && c.tag != localName(node)) return false;
    if (!c.id.empty() && c.id != node.attribute("id").value()) return false;
    if (!c.classes.empty()) {
      const std::vector<std::string_view>& classes = FactsOf(node).classes;
      for (const std::string& k : c.classes)
        if (!std::binary_search(classes.begin(), classes.end(), std::string_view(k))) return false;
    }
    for (const AttributeTest& t : c.attributes)
      if (!AttributeMatches(node, t)) return false;
    for (const Nth& p : c.pseudo)
      if (!PseudoMatches(node, p)) return false;
    for (const Compound& n : c.negated)
      if (CompoundMatches(n, node)) return false;
    return true;
  }

  // Right to left, never retrying what cannot match: a failure below a child
  // or sibling combinator resumes at the nearest descendant combinator, so the
  // work is about the number of parts times the depth.
  enum class Result { Matched, RestartFromLaterSibling, RestartFromDescendant, NotMatched };

  // Matches compounds[0..i] with the last of them on this node, by recursion towards the front. In
  // "svg > g rect", a g whose parent is not svg gives RestartFromDescendant, and the loop for rect
  // goes on to the next ancestor. The result says how far back a retry can help: with an earlier
  // sibling, with a higher ancestor, or not at all.
  Result MatchFrom(const Selector& s, size_t i, const pugi::xml_node& node) const {
    if (!CompoundMatches(s.compounds[i], node)) return Result::RestartFromLaterSibling;
    if (i == 0) return Result::Matched;
    const Combinator comb = s.combinators[i - 1];
    const bool sibling = comb == Combinator::NextSibling || comb == Combinator::LaterSibling;
    const auto next = [sibling](pugi::xml_node n) {
      if (sibling) {
        n = n.previous_sibling();
        while (n && n.type() != pugi::node_element) n = n.previous_sibling();
        return n;
      }
      n = n.parent();
      // The document node is the parent of the root element but no element itself, so the climb
      // ends there with a null node.
      return n.type() == pugi::node_element ? n : pugi::xml_node();
    };
    for (pugi::xml_node candidate = next(node);; candidate = next(candidate)) {
      // Running out of ancestors is final: any higher starting point has only a part of the same
      // ancestors above it. Running out of siblings is not, since an ancestor may have others.
      if (!candidate || exhausted) return sibling ? Result::RestartFromDescendant : Result::NotMatched;
      const Result r = MatchFrom(s, i - 1, candidate);
      // '+' has a single candidate, so whatever its failure says is passed on unchanged.
      if (r == Result::Matched || r == Result::NotMatched || comb == Combinator::NextSibling) return r;
      if (comb == Combinator::Child) return Result::RestartFromDescendant;
      // Siblings further to the left have the same ancestors, so a failure that calls for another
      // ancestor would only repeat itself there.
      if (r == Result::RestartFromDescendant && comb == Combinator::LaterSibling) return r;
    }
  }

  void Parse(const std::string& source) {
    const std::string text = withoutComments(source);
    std::string_view rest = text;
    // rules is shared by every `style` element, so the limit holds for the document as a whole.
    while (!(rest = trim(rest)).empty() && rules.size() < kMaxRules) {
      if (rest.front() == '@') {
        // At-rules: a statement to its ';', or a block with what it nests.
        const size_t open = rest.find_first_of(";{");
        if (open == std::string_view::npos) return;
        if (rest[open] == ';') {
          rest.remove_prefix(open + 1);
          continue;
        }
        // Counts braces so that "@media print { a {...} b {...} }" is skipped to its outer '}',
        // with the rules in it unread. A block that is never closed takes the rest of the text
        // with it.
        int depth = 0;
        size_t i = open;
        for (; i < rest.size(); ++i) {
          if (rest[i] == '{') ++depth;
          if (rest[i] == '}' && --depth == 0) break;
        }
        rest.remove_prefix(std::min(i + 1, rest.size()));
        continue;
      }
      const size_t open = rest.find('{');
      if (open == std::string_view::npos) return;
      // A last block without its '}' runs to the end of the text and is still read.
      const size_t close = std::min(rest.find('}', open), rest.size());
      const std::string_view selectors = rest.substr(0, open);
      const Declarations declared = declarations(rest.substr(open + 1, close - open - 1));
      rest.remove_prefix(std::min(close + 1, rest.size()));
      // Done before the selectors are parsed, so a rule that sets nothing read here takes no room
      // and its selectors do not count as oversized.
      if (std::all_of(declared.values.begin(), declared.values.end(),
                      [](std::string_view v) { return v.empty(); }))
        continue;
      // A list with a selector not read is dropped whole, as CSS drops it.
      std::vector<Selector> list;
      bool valid = true;
      size_t start = 0;
      // With <= the empty piece after a last comma is parsed as well: "a," has size 2 and start
      // becomes 2, the empty selector fails and the list is dropped.
      while (start <= selectors.size()) {
        // The next comma outside parentheses (":not(.a, .b)").
        size_t comma = start;
        for (int depth = 0; comma < selectors.size(); ++comma) {
          if (selectors[comma] == '(') ++depth;
          else if (selectors[comma] == ')') --depth;
          else if (selectors[comma] == ',' && depth <= 0) break;
        }
        Selector s;
        bool tooBig = false;
        if (!SelectorParser(trim(selectors.substr(start, comma - start))).Parse(s, tooBig)) {
          valid = false;
          if (tooBig) ++oversized;
          break;
        }
        list.push_back(std::move(s));
        start = comma + 1;
      }
      if (!valid) continue;
      for (Selector& s : list) {
        if (rules.size() >= kMaxRules) break;
        Add(std::move(s), declared);
      }
    }
  }

  // Files the rule under one key that an element must have to match it at all, the narrowest there
  // is: `g.a.b` goes under ".a", `g #x` under "#x". Match then needs to try only a few of the
  // rules. The index is stored before the push, when the size of rules is the place the new one
  // will take.
  void Add(Selector selector, const Declarations& declared) {
    Rule rule;
    rule.selector = std::move(selector);
    for (int k = 0; k < kPropertyCount; ++k) rule.values[k] = std::string(declared.values[k]);
    rule.important = declared.important;
    const Compound& last = rule.selector.compounds.back();
    const std::string key = !last.id.empty()        ? "#" + last.id
                            : !last.classes.empty() ? "." + last.classes.front()
                            : !last.tag.empty()     ? last.tag
                                                    : std::string("*");
    byKey[key].push_back(rules.size());
    rules.push_back(std::move(rule));
  }
};

StyleRules::StyleRules(const pugi::xml_node& root, uint64_t budget) : m_impl(new Impl) {
  m_impl->budget = budget;
  // Every `style` element of the document, in document order, without recursion.
  for (pugi::xml_node n = root; n;) {
    if (n.type() == pugi::node_element && localName(n) == "style") {
      std::string text;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
      m_impl->Parse(text);
    }
    // Down first, then to the next sibling, then up until there is one. The climb halts at root,
    // so nothing beside or above it is visited.
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

StyleRules::~StyleRules() { delete m_impl; }

bool StyleRules::Empty() const { return m_impl->rules.empty(); }
bool StyleRules::Exhausted() const { return m_impl->exhausted; }
size_t StyleRules::OversizedSelectors() const { return m_impl->oversized; }

// Picks a winner for each property on its own, so the values may come from several rules. The name
// has to be the element's local name, since rules with only a tag are filed under that and
// CompoundMatches compares with it.
void StyleRules::Match(const pugi::xml_node& node, std::string_view name, Declared& values,
                       std::array<bool, kPropertyCount>& important) const {
  values = Declared();
  important.fill(false);
  const Impl& impl = *m_impl;
  if (impl.exhausted) return;
  constexpr size_t kNone = SIZE_MAX;
  std::array<size_t, kPropertyCount> best;
  best.fill(kNone);
  // An important declaration first, then the higher specificity, then the later rule. Because the
  // index decides a tie, the order in which the keys are looked up below does not matter.
  const auto beats = [&](size_t i, int k) {
    if (best[k] == kNone) return true;
    const Impl::Rule& a = impl.rules[i];
    const Impl::Rule& b = impl.rules[best[k]];
    if (a.important[k] != b.important[k]) return a.important[k];
    return a.selector.specificity > b.selector.specificity ||
           (a.selector.specificity == b.selector.specificity && i > best[k]);
  };
  const auto consider = [&](const std::string& key) {
    const auto found = impl.byKey.find(key);
    if (found == impl.byKey.end()) return;
    for (const size_t i : found->second) {
      const Impl::Rule& r = impl.rules[i];
      bool wanted = false;
      // The comparison is much cheaper than a match, so a rule that could not win any property is
      // left out before any budget goes into it.
      for (int k = 0; k < kPropertyCount; ++k) wanted = wanted || (!r.values[k].empty() && beats(i, k));
      if (!wanted) continue;
      if (impl.MatchFrom(r.selector, r.selector.compounds.size() - 1, node) != Impl::Result::Matched) {
        if (impl.exhausted) return;
        continue;
      }
      for (int k = 0; k < kPropertyCount; ++k)
        if (!r.values[k].empty() && beats(i, k)) best[k] = i;
    }
  };
  const std::string_view id = node.attribute("id").value();
  if (!id.empty()) consider("#" + std::string(id));
  if (*node.attribute("class").value() != '\0') {
    const std::vector<std::string_view>& classes = impl.FactsOf(node).classes;
    // The classes are sorted, so repeated ones stand side by side and `class="a a"` looks up ".a"
    // once.
    for (size_t c = 0; c < classes.size() && !impl.exhausted; ++c)
      if (c == 0 || classes[c] != classes[c - 1]) consider("." + std::string(classes[c]));
  }
  if (!impl.exhausted) consider(std::string(name));
  if (!impl.exhausted) consider("*");
  // What was found so far has to go as well: with the budget spent, a compound inside :not reports
  // false, which would read as the negation holding.
  if (impl.exhausted) return;  // a file built to take too long sees no rule from here on
  for (int k = 0; k < kPropertyCount; ++k)
    if (best[k] != kNone) {
      values[k] = impl.rules[best[k]].values[k];
      important[k] = impl.rules[best[k]].important[k];
    }
}

std::string withoutComments(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (size_t at = 0; at < source.size();) {
    const size_t a = source.find("/*", at);
    text.append(source.substr(at, a == std::string_view::npos ? std::string_view::npos : a - at));
    if (a == std::string_view::npos) break;
    const size_t b = source.find("*/", a + 2);
    at = b == std::string_view::npos ? source.size() : b + 2;
  }
  return text;
}

// Brings the sources together in falling rank: important inline, important rule, inline, rule,
// presentation attribute. With fill="red", a rule saying blue and style="fill: green" the result
// is green; if the rule is important it is blue. An empty entry means that no source declares the
// property.
Declared declaredStyle(const pugi::xml_node& node, std::string_view name, const StyleRules& rules) {
  // CSS reads comments anywhere: they are taken out of the attribute the
  // first time it is read.
  pugi::xml_attribute styleAttribute = node.attribute("style");
  if (std::strstr(styleAttribute.value(), "/*"))
    styleAttribute.set_value(withoutComments(styleAttribute.value()).c_str());
  const Declarations inline_ = declarations(styleAttribute.value());
  Declared ruled;
  std::array<bool, kPropertyCount> ruledImportant{};
  if (!rules.Empty()) rules.Match(node, name, ruled, ruledImportant);
  // The presentation attributes, in one pass over the element's attributes
  // (the first of a name counts).
  Declared attributes;
  std::array<bool, kPropertyCount> seen{};
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view attributeName = a.name();
    for (int k = 0; k < kPropertyCount; ++k) {
      if (kNoAttribute[k] || seen[k] || attributeName != kPropertyNames[k]) continue;
      seen[k] = true;
      attributes[k] = trim(a.value());
      break;
    }
  }
  Declared values;
  for (int k = 0; k < kPropertyCount; ++k) {
    if (!inline_.values[k].empty() && inline_.important[k]) values[k] = inline_.values[k];
    else if (!ruled[k].empty() && ruledImportant[k]) values[k] = ruled[k];
    else if (!inline_.values[k].empty()) values[k] = inline_.values[k];
    else if (!ruled[k].empty()) values[k] = ruled[k];
    else values[k] = attributes[k];
  }
  return values;
}

namespace {

constexpr double kMediumFontSize = 16;  // user units, as renderers take "medium"

// A font size in user units, read by the one length reader against the
// parent's size; nothing when the value is not one, and `why` set when it is
// valid but not read.
std::optional<double> fontSize(std::string_view value, double parent, const svggeom::Units& units,
                               std::string& why) {
  static const struct {
    const char* name;
    double px;
  } keywords[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16},
                  {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}};
  // The keywords are compared exactly and do not depend on the parent; "larger" and "smaller" do:
  // with a parent of 20, "larger" gives 24.
  for (const auto& k : keywords)
    if (value == k.name) return k.px;
  if (value == "larger") return parent * 1.2;
  if (value == "smaller") return parent / 1.2;
  if (value.empty()) return std::nullopt;
  // A copy, so the caller's units keep their own font size.
  svggeom::Units own = units;
  own.fontSize = parent;  // em, ex and percentages are of the parent's size
  const svggeom::LengthRead size = own.ReadLength(value, svggeom::Axis::FontSize, true);
  if (size.kind == svggeom::LengthRead::Kind::NotRead) why = size.why;
  // A negative size is not valid.
  if (!size.Read() || size.value < 0) return std::nullopt;
  return size.value;
}

}  // namespace

// Builds the state of one element from its values and its parent's state. What is empty or
// "inherit" is taken over for the fill and the markers, so the parent's Painting has to be
// complete by now.
Painting painting(const Declared& style, const Painting& parent, const svggeom::Units& units) {
  Painting p;
  const std::string_view fill = style[kFill];
  p.filled = fill.empty() || fill == "inherit" ? parent.filled : fill != "none";
  // "collapse" hides an element that is not part of a table as "hidden" does.
  const std::string_view visibility = style[kVisibility];
  // A visible element inside a hidden one is painted again, as its own value comes before the
  // parent's. Values other than these three leave the parent's in force.
  p.visible = visibility == "hidden" || visibility == "collapse" ? false
              : visibility == "visible"                        ? true
                                                               : parent.visible;
  // Not inherited: this tells of the element's own value only, and a child of an undisplayed
  // element can still have it true.
  p.displayed = style[kDisplay] != "none";
  const double inherited = parent.fontSize > 0 ? parent.fontSize : kMediumFontSize;
  // A size that is refused or not read falls back to the inherited one; in the latter case
  // fontSizeNotRead holds the reason.
  p.fontSize = fontSize(style[kFontSize], inherited, units, p.fontSizeNotRead).value_or(inherited);
  // Each of the three from its own property, else the shorthand, else the parent.
  const Property kinds[3] = {kMarkerStart, kMarkerMid, kMarkerEnd};
  for (int i = 0; i < 3; ++i) {
    // With `marker: none; marker-start: url(#a)` the start gets a marker while the middle and the
    // end fall back to the shorthand and get none.
    const std::string_view v = !style[kinds[i]].empty() ? style[kinds[i]] : style[kMarker];
    p.markers[i] = v.empty() || v == "inherit" ? parent.markers[i] : isReference(v);
  }
  return p;
}

// Goes by exclusion and does not check the form of the value: whatever is not empty, "none" or
// "inherit" counts.
bool isReference(std::string_view value) {
  return !value.empty() && value != "none" && value != "inherit";
}

}  // namespace svgstyle
