/*
 * Expands the general entities an SVG declares in its own document type declaration, and lists the
 * names of references found in a text's body. Expansion first walks the prolog and records each
 * entity's value, then copies the body, replacing references as it meets them. An entity's value
 * goes through the same copying routine, so the two steps recurse into each other, and the
 * finished result is kept for later uses. One running count of written text, shared by all levels,
 * stops growth past a limit. The listing scan uses only the step that finds where the body starts.
 */
#include "SvgEntities.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <set>
#include <unordered_map>

#include "SvgStyle.h"
#include "tv/Exception.h"

namespace {

using svgstyle::isWsp;

// Made for one text and one expansion: the entity table and the written count build up and are not
// reset. The text is held by reference and entity values are views into it, so it must outlive the
// object unchanged.
class EntityExpander {
public:
  explicit EntityExpander(const std::string& text) : m_text(text) {
    // One mebibyte plus eight times the input: a text of 1000 bytes may write 1048576 + 8000 =
    // 1056576 bytes.
    m_limit = 1024 * 1024 + 8 * text.size();
  }

  // The text with its entities expanded; null when it declares none.
  std::optional<std::string> Expand() {
    const size_t doctype = Doctype();
    if (doctype == std::string::npos) return std::nullopt;
    // 9 is the length of "<!DOCTYPE".
    size_t i = doctype + 9;
    // The name and external id up to the internal subset.
    while (i < m_text.size() && m_text[i] != '[' && m_text[i] != '>') {
      if (m_text[i] == '"' || m_text[i] == '\'') i = SkipQuoted(i);
      else ++i;
    }
    if (i >= m_text.size() || m_text[i] != '[') return std::nullopt;
    ++i;
    while (true) {
      while (i < m_text.size() && isWsp(m_text[i])) ++i;
      if (i >= m_text.size()) return std::nullopt;  // the parser says what is wrong
      if (m_text[i] == ']') break;
      if (m_text.compare(i, 4, "<!--") == 0) {
        i = SkipPast(i, "-->");
      } else if (m_text.compare(i, 2, "<?") == 0) {
        i = SkipPast(i, "?>");
      } else if (m_text.compare(i, 8, "<!ENTITY") == 0) {
        i = Declaration(i + 8);
      } else if (m_text.compare(i, 2, "<!") == 0) {
        i = SkipDeclaration(i + 2);
      } else if (m_text[i] == '%') {
        // A reference to a parameter entity is stepped over, so whatever it would bring in adds no
        // declarations.
        i = SkipPast(i, ";");
      } else {
        return std::nullopt;
      }
    }
    const size_t subsetEnd = m_text.find('>', i);
    if (subsetEnd == std::string::npos || m_entities.empty()) return std::nullopt;
    // The prolog is copied as it stands, declarations included, and does not count towards the
    // limit; references are replaced only after it.
    std::string out(m_text, 0, subsetEnd + 1);
    Append(out, std::string_view(m_text).substr(subsetEnd + 1), 0);
    return out;
  }

  // Where the document's content starts: past the prolog and its document
  // type declaration (with the internal subset).
  size_t BodyStart() const {
    const size_t doctype = Doctype();
    if (doctype == std::string::npos) return 0;
    size_t i = doctype + 9;
    // Within the brackets a '>' ends a single declaration; only one outside them ends the document
    // type declaration.
    bool subset = false;
    while (i < m_text.size()) {
      const char c = m_text[i];
      if (c == '"' || c == '\'') {
        i = SkipQuoted(i);
      } else if (subset && m_text.compare(i, 4, "<!--") == 0) {
        i = SkipPast(i + 4, "-->");
      } else if (c == '[') {
        subset = true;
        ++i;
      } else if (c == ']') {
        subset = false;
        ++i;
      } else if (c == '>' && !subset) {
        return i + 1;
      } else {
        ++i;
      }
    }
    return m_text.size();
  }

private:
  // Where the document type declaration starts: in the prolog, among the XML
  // declaration, comments, processing instructions and white space, before
  // the first element. One inside a comment is no declaration.
  size_t Doctype() const {
    size_t i = 0;
    if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // the UTF-8 byte order mark
    while (i < m_text.size()) {
      if (isWsp(m_text[i])) {
        ++i;
      } else if (m_text.compare(i, 4, "<!--") == 0) {
        i = SkipPast(i + 4, "-->");
      } else if (m_text.compare(i, 2, "<?") == 0) {
        i = SkipPast(i + 2, "?>");
      } else if (m_text.compare(i, 9, "<!DOCTYPE") == 0) {
        return i;
      } else {
        break;
      }
    }
    return std::string::npos;
  }
  // The character at i is the opening quote, and only the same one closes it, so "it's" is a
  // single string. Unclosed, it runs to the end of the text.
  size_t SkipQuoted(size_t i) const {
    const size_t end = m_text.find(m_text[i], i + 1);
    return end == std::string::npos ? m_text.size() : end + 1;
  }
  size_t SkipPast(size_t i, const char* mark) const {
    const size_t end = m_text.find(mark, i);
    return end == std::string::npos ? m_text.size() : end + std::strlen(mark);
  }
  size_t SkipDeclaration(size_t i) const {
    while (i < m_text.size() && m_text[i] != '>') {
      if (m_text[i] == '"' || m_text[i] == '\'') i = SkipQuoted(i);
      else ++i;
    }
    return std::min(i + 1, m_text.size());
  }
  // `<!ENTITY name "value">`: kept; parameter and external entities are not.
  size_t Declaration(size_t i) {
    while (i < m_text.size() && isWsp(m_text[i])) ++i;
    if (i < m_text.size() && m_text[i] == '%') return SkipDeclaration(i);
    const size_t nameStart = i;
    while (i < m_text.size() && !isWsp(m_text[i]) && m_text[i] != '>' && m_text[i] != '"' && m_text[i] != '\'') ++i;
    const std::string name = m_text.substr(nameStart, i - nameStart);
    while (i < m_text.size() && isWsp(m_text[i])) ++i;
    // An external entity has SYSTEM or PUBLIC here instead of a quote, so it is skipped without
    // being recorded.
    if (i < m_text.size() && (m_text[i] == '"' || m_text[i] == '\'') && !name.empty()) {
      // The end lies one past the closing quote: with the opening quote at 10 and the value ab,
      // end is 14 and the view takes 14 - 10 - 2 = 2 characters from 11.
      const size_t end = SkipQuoted(i);
      // The first declaration of a name binds, as XML has it.
      m_entities.emplace(name, Entity{std::string_view(m_text).substr(i + 1, end - i - 2), {}, false, false});
      i = end;
    }
    return SkipDeclaration(i);
  }

  // Copies text with the references to declared entities replaced; comments,
  // CDATA sections and processing instructions as they are.
  void Append(std::string& out, std::string_view text, int depth) {
    size_t i = 0;
    while (i < text.size()) {
      const size_t next = text.find_first_of("&<", i);
      if (next == std::string_view::npos) {
        Put(out, text.substr(i));
        return;
      }
      Put(out, text.substr(i, next - i));
      i = next;
      if (text[i] == '<') {
        const char* ends = text.compare(i, 4, "<!--") == 0         ? "-->"
                           : text.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                           : text.compare(i, 2, "<?") == 0         ? "?>"
                                                                  : nullptr;
        // For an ordinary tag only the '<' is copied, so the scan goes on through its attributes
        // and replaces references there too.
        size_t end = i + 1;
        if (ends) {
          const size_t e = text.find(ends, i);
          end = e == std::string_view::npos ? text.size() : e + std::strlen(ends);
        }
        Put(out, text.substr(i, end - i));
        i = end;
        continue;
      }
      const size_t semicolon = text.find(';', i);
      const auto found = semicolon == std::string_view::npos || semicolon - i > 256
                             ? m_entities.end()
                             : m_entities.find(std::string(text.substr(i + 1, semicolon - i - 1)));
      // Not declared here, as with &amp; or &#38; in most files: only the '&' is written and the
      // rest follows as plain text, leaving the reference unchanged.
      if (found == m_entities.end()) {
        Put(out, "&");
        ++i;
        continue;
      }
      Put(out, Expansion(found->second, depth));
      i = semicolon + 1;
    }
  }

  struct Entity {
    std::string_view value;
    std::string expansion;
    bool done = false;
    bool busy = false;
  };

  // Expands an entity on first use and returns the stored result afterwards. The reference stays
  // valid because the table gains no entries once the body is being copied.
  const std::string& Expansion(Entity& entity, int depth) {
    if (entity.done) return entity.expansion;
    // Meeting an entity still being expanded means a cycle, as when a holds &b; and b holds &a;.
    // The depth bound protects the stack from long chains without a cycle.
    if (entity.busy || depth > 64)
      throw tv::Exception("The SVG file's entities refer to themselves; it is not read.");
    entity.busy = true;
    std::string expansion;
    Append(expansion, entity.value, depth + 1);
    entity.busy = false;
    entity.expansion = std::move(expansion);
    entity.done = true;
    return entity.expansion;
  }

  void Put(std::string& out, std::string_view piece) {
    // Counted before appending, so the output never grows past the limit. A 10-byte entity used
    // three times counts 40: 10 when its expansion is built, then 10 for each use.
    m_written += piece.size();
    if (m_written > m_limit)
      throw tv::Exception("The SVG file's entities expand to far more text than the file holds; "
                          "it is not read.");
    out.append(piece);
  }

  const std::string& m_text;
  std::unordered_map<std::string, Entity> m_entities;
  size_t m_limit = 0;
  size_t m_written = 0;  // all text written, expansions of entities included
};

}  // namespace

std::optional<std::string> expandSvgEntities(const std::string& text) { return EntityExpander(text).Expand(); }

std::vector<std::string> undeclaredSvgEntities(const std::string& text) {
  const EntityExpander prolog(text);
  std::set<std::string> names;
  // The next comment, CDATA section or processing instruction ("<!" or "<?"),
  // each found once as the scan passes it.
  size_t nextBang = 0, nextQuestion = 0;
  const auto nextRegion = [&](size_t from) {
    // A position is searched again only once the scan has passed it. When none is left it is npos,
    // which is never below from, so the text is not searched again in vain.
    if (nextBang < from) nextBang = text.find("<!", from);
    if (nextQuestion < from) nextQuestion = text.find("<?", from);
    return std::min(nextBang, nextQuestion);
  };
  size_t i = prolog.BodyStart();
  size_t region = nextRegion(i);
  while (true) {
    const size_t amp = text.find('&', i);
    if (amp == std::string::npos) break;
    // The region opens before the '&', which may lie inside it: skip the region, then look for the
    // next '&' from there.
    if (region < amp) {
      const char* ends = text.compare(region, 4, "<!--") == 0         ? "-->"
                         : text.compare(region, 9, "<![CDATA[") == 0 ? "]]>"
                         : text.compare(region, 2, "<?") == 0         ? "?>"
                                                                      : nullptr;
      size_t past = region + 2;
      if (ends) {
        const size_t e = text.find(ends, region + 2);
        past = e == std::string::npos ? text.size() : e + std::strlen(ends);
      }
      i = std::max(i, past);
      region = nextRegion(past);
      continue;
    }
    size_t end = amp + 1;
    // Takes up to 64 name characters; bytes from 0x80 up let UTF-8 letters through. A numeric
    // reference stops at '#' with an empty name and is not listed.
    while (end < text.size() && end - amp <= 64 &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '-' ||
            text[end] == '.' || text[end] == ':' || static_cast<unsigned char>(text[end]) >= 0x80))
      ++end;
    if (end < text.size() && text[end] == ';' && end > amp + 1) {
      const std::string name = text.substr(amp + 1, end - amp - 1);
      if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos") names.insert(name);
    }
    // Resumes at the character that ended the name, so in "&a&b;" the second '&' is still found.
    i = end;
  }
  // The set gives each name once, sorted by bytes.
  return std::vector<std::string>(names.begin(), names.end());
}
