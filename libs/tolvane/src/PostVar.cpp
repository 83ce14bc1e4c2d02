/*
 * Formats one numeric output variable, such as an axis word, from a definition like "[X|#|
 * X|+1.2|-10]". ReadFormat splits and checks the definition, SetValue scales the number and
 * renders it behind the prefix, and Take hands the text out. A "#" variable is modal and yields
 * nothing when its value repeats, while the other modes print each time. The stored value is the
 * unscaled one, so comparisons ignore scale and rounding. A self test covers these rules and runs
 * both as a tv::CTest and under doctest.
 */
#include "tolvane/PostVar.h"

#include <doctest/doctest.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

#include "tv/Exception.h"
#include "tv/selfcheck.h"

namespace {

// The cast matters: isalnum is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// White space as a regular expression's \s sees it in the byte range.
bool isSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a variable definition.
struct Definition {
  std::string name, mode, prefix, format, scale;
  bool hasScale = false;
};

// Splits "[NAME|MODE|PREFIX|FORMAT]" or "[NAME|MODE|PREFIX|FORMAT|SCALE]" and
// checks every part's characters. None of the parts may hold a bar or a bracket,
// so splitting at the bars decides the whole match.
bool parseDefinition(const std::string& text, Definition& out) {
  // Every check that can fail comes before the first write to out, so a rejected definition leaves
  // it untouched.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  std::vector<std::string> parts(1);
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '|')
      parts.emplace_back();
    else
      parts.back() += text[i];
  }
  // Empty parts count: "[X|#||1.2|1]" gives five, the third being an empty prefix, while "[]"
  // gives one and is refused.
  if (parts.size() != 4 && parts.size() != 5) return false;

  const std::string& name = parts[0];
  if (name.empty()) return false;
  for (char c : name)
    if (!isWordChar(c)) return false;

  const std::string& mode = parts[1];
  if (!(mode.empty() || mode == "@" || mode == "#")) return false;

  for (char c : parts[2])
    if (!isWordChar(c) && !isSpaceChar(c)) return false;

  for (char c : parts[3])
    if (!isDigit(c) && c != '.' && c != '+') return false;

  if (parts.size() == 5) {
    const std::string& scale = parts[4];
    size_t i = (!scale.empty() && scale[0] == '-') ? 1 : 0;
    for (; i < scale.size(); ++i)
      if (!isWordChar(scale[i]) && scale[i] != '.') return false;
    out.scale = scale;
    out.hasScale = true;
  }
  out.name = name;
  out.mode = mode;
  out.prefix = parts[2];
  out.format = parts[3];
  return true;
}

// The longest leading number of text, 0 when there is none ('.' decimal mark).
double leadingNumber(const std::string& text) {
  double v = 0.0;
  // Unlike strtod, from_chars ignores the locale and takes no leading blank or '+'. Trailing
  // characters are left over, so "2x" gives 2; a number out of range gives 0.
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  return res.ec == std::errc() ? v : 0.0;
}

// printf "%<format>f" of v with '.' as the decimal mark whatever the process
// locale; the text grows as needed (huge values are never cut).
std::string formatFixed(const std::string& format, double v) {
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  const std::string spec = "%" + format + "f";
  locale_t previous = static_cast<locale_t>(0);
  // uselocale switches the calling thread only, and the previous locale must be put back before
  // returning.
  if (cLocale != static_cast<locale_t>(0)) previous = uselocale(cLocale);
  char small[112];
  int n = std::snprintf(small, sizeof small, spec.c_str(), v);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    // n excludes the terminator, so one more byte is reserved and then trimmed off. 1e150 with
    // three decimals needs 155 characters and takes this path.
    out.resize(static_cast<size_t>(n) + 1);
    std::snprintf(&out[0], out.size(), spec.c_str(), v);
    out.resize(static_cast<size_t>(n));
  }
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  // Should the C locale be unavailable, a comma decimal mark still never
  // reaches the output.
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

}  // namespace

PostVar::PostVar() = default;

PostVar::PostVar(const std::string& definition) {
  m_taken = false;
  // Throws a string literal, so a handler has to catch const char*; one for std::exception will
  // not see it.
  if (!ReadFormat(definition)) throw "PostVar::PostVar() Error reading format";
}

bool PostVar::ReadFormat(const std::string& definition) {
  Definition d;
  if (!parseDefinition(definition, d)) return false;
  // parseDefinition checks only which characters occur, so an empty format or "1+2" gets that far
  // and is stopped here, before any member changes.
  if (!ValidateNumFormat(d.format)) return false;
  double scale = 1.0;
  if (d.hasScale && !d.scale.empty()) scale = leadingNumber(d.scale);
  m_name = d.name;
  m_prefix = d.prefix;
  m_format = d.format;
  // An empty mode acts like "@"; only "#" makes the variable modal.
  m_always = d.mode != "#";
  m_scale = scale;
  // Rendering the current value in the new format clears m_unset. Restoring it lets a variable
  // that was never given a value still print its first one, even if that equals m_value.
  const bool unset = m_unset;
  SetValue(m_value, true);
  m_unset = unset;
  return true;
}

void PostVar::SetValue(double x, bool force) {
  m_text.clear();
  // The text was cleared above, so an unchanged modal value leaves it empty.
  if (x == m_value && !m_always && !force && !m_unset) return;
  m_text = m_prefix + formatFixed(m_format, x * m_scale);
  m_value = x;
  m_taken = false;
  m_unset = false;
}

std::string PostVar::Take() {
  // A modal text is handed out once; a second Take without a new SetValue returns an empty string.
  if (!m_always && m_taken) m_text.clear();
  m_taken = true;
  return m_text;
}

std::string PostVar::Format(double x) {
  SetValue(x, false);
  return Take();
}

std::string PostVar::FormatAlways(double x) {
  SetValue(x, true);
  return Take();
}

std::string PostVar::Refresh() { return FormatAlways(m_value); }

// Accepts an optional '+', leading zeros, one width digit and optionally '.' with one digit. This
// keeps the printf specification to a single conversion with at most nine decimals.
bool PostVar::ValidateNumFormat(const std::string& format) {
  size_t i = 0;
  if (i < format.size() && format[i] == '+') ++i;
  const size_t digitsStart = i;
  while (i < format.size() && isDigit(format[i])) ++i;
  if (i == digitsStart) return false;
  // Every digit but the last (the width) must be a leading zero.
  for (size_t k = digitsStart; k + 1 < i; ++k)
    if (format[k] != '0') return false;
  if (i == format.size()) return true;
  return format.size() == i + 2 && format[i] == '.' && isDigit(format[i + 1]);
}

bool PostVar::ValidateScale(const std::string& scale) {
  size_t i = 0;
  if (i < scale.size() && (scale[i] == '+' || scale[i] == '-')) ++i;
  const size_t intStart = i;
  while (i < scale.size() && isDigit(scale[i])) ++i;
  if (i == intStart) return false;
  if (i == scale.size()) return true;
  if (scale[i] != '.') return false;
  // At least one digit must follow the point: "-11.0" passes, whereas "1." ends with i equal to
  // fracStart and fails.
  const size_t fracStart = ++i;
  while (i < scale.size() && isDigit(scale[i])) ++i;
  return i > fracStart && i == scale.size();
}

bool PostVarSelfTest() {
  PostVar always("[X|@|Y|1.3|1]");
  TV_ASSERT(always.GetName() == "X");
  TV_ASSERT(always.Format(1) == "Y1.000");
  TV_ASSERT(always.Format(2) == "Y2.000");
  TV_ASSERT(always.Format(2) == "Y2.000");

  PostVar modal("[X|#||1.2|1]");
  TV_ASSERT(modal.Format(1) == "1.00");
  TV_ASSERT(modal.Format(1).empty());
  TV_ASSERT(modal.Format(2) == "2.00");
  TV_ASSERT(modal.FormatAlways(2) == "2.00");
  TV_ASSERT(modal.Refresh() == "2.00");

  PostVar scaled("[X|#| X|+1.2|-10]");
  TV_ASSERT(scaled.Format(1) == " X-10.00");
  TV_ASSERT(scaled.Format(1).empty());
  // -2 times the scale -10 is 20, and the '+' in the format prints the sign.
  TV_ASSERT(scaled.Format(-2) == " X+20.00");
  TV_ASSERT(scaled.GetValue() == -2);

  PostVar plain;
  TV_ASSERT(plain.Format(0.1) == "0.100000");

  TV_ASSERT(PostVar::ValidateNumFormat("+01.3"));
  TV_ASSERT(!PostVar::ValidateNumFormat("10"));
  TV_ASSERT(PostVar::ValidateScale("-11.0"));
  TV_ASSERT(!PostVar::ValidateScale("1."));
  return true;
}

namespace {

class PostVarStartupCheck : public tv::CTest {
public:
  PostVarStartupCheck() : tv::CTest("PostVarSelfTest") {}
  bool Run() override { return PostVarSelfTest(); }
};

// Constructing this object during static initialisation passes the test's name to tv::CTest.
PostVarStartupCheck g_postVarStartupCheck;

}  // namespace

TEST_CASE("PostVarSelfTest") { CHECK(PostVarSelfTest()); }
