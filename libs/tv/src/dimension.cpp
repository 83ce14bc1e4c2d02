/*
 * Keeps a length as a number with the unit it was given in, inch or millimetre, and converts only
 * when a caller asks for the other unit or combines two lengths. Arithmetic brings the right
 * operand into the left one's unit, and the result keeps that unit. FromString and ToString move
 * lengths to and from text. Lengths made without a unit take the shared default at construction,
 * so it has to be set before they are made. The self-checks at the end exercise all this and set
 * that default as they run.
 */
#include "tv/dimension.h"

#include <cmath>
#include <locale>
#include <ostream>
#include <regex>
#include <sstream>

#include "tv/Exception.h"
#include "tv/selfcheck.h"
#include "tv/str.h"
#include "tv/utils.h"

namespace {

// Unit of every Dimension made without one: 0 inch (at load), 1 millimetre.
// Written only by SetDefaultUnits, which the start-up self-checks call before
// any worker thread exists.
int32_t g_defaultUnits = 0;

constexpr double kMMPerInch = 25.4;
// A rounded reciprocal of 25.4, so a trip to the other unit and back can differ in the last bits;
// compare converted values with a tolerance.
constexpr double kInchPerMM = 0.03937007874015748;

// Longest text FromString and isDimensionText look at. Real lengths are a few
// characters; the regular-expression engine recurses per character, so longer
// text is refused rather than risking the stack.
constexpr size_t kMaxDimensionText = 256;

// Any code other than 0 or 1 falls back to the current default, so units_ cannot pick up a third
// value through the constructor.
int32_t validUnits(int units) { return units == 0 || units == 1 ? units : g_defaultUnits; }

// Reads a number with '.' or ',' as the decimal point, whatever the locale.
double stringToDouble(std::string text) {
  // A comma is thus a decimal point, never a thousands separator: "1,023" reads as 1.023.
  for (char& c : text)
    if (c == ',') c = '.';
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  return in.fail() ? 0.0 : value;
}

// Group 1 is the number, group 2 the optional unit, with at most one space between them. "1." and
// ".5" match; a lone "." and exponents such as "1e5" do not. The wide pattern below must stay the
// same, or narrow and wide text would be read differently.
const char* const kDimensionPattern =
    "^\\s*([+-]?[0-9]+[\\.,]?[0-9]*|[+-]?[\\.,][0-9]+) ?(in|IN|In|iN|inch|Inch|mm|MM|Mm|mM)?\\s*$";
const wchar_t* const kDimensionPatternW =
    L"^\\s*([+-]?[0-9]+[\\.,]?[0-9]*|[+-]?[\\.,][0-9]+) ?(in|IN|In|iN|inch|Inch|mm|MM|Mm|mM)?\\s*$";

}  // namespace

// The default is copied here, so a later SetDefaultUnits leaves existing objects as they are.
Dimension::Dimension() : units_(g_defaultUnits), val_(TV_UNSET_VALUE) {}

Dimension::Dimension(int units, double value) : units_(validUnits(units)), val_(value) {}

Dimension::Dimension(double value) : units_(g_defaultUnits), val_(value) {}

Dimension Dimension::FromMM(double x) { return Dimension(1, x); }

Dimension Dimension::FromInch(double x) { return Dimension(0, x); }

Dimension Dimension::Zero() { return Dimension(0.0); }

// An unset length returns its marker value unscaled; multiplying it would turn the marker into an
// ordinary number that no longer tests as unset.
double Dimension::ToMM() const {
  if (units_ == 1 || !IsSet()) return val_;
  return val_ * kMMPerInch;
}

double Dimension::ToInch() const {
  if (units_ == 0 || !IsSet()) return val_;
  return val_ * kInchPerMM;
}

double Dimension::ValueIn(bool mm) const { return mm ? ToMM() : ToInch(); }

// With equal units the stored number comes back untouched, so same-unit arithmetic picks up no
// conversion rounding.
double Dimension::ValueInUnitsOf(const Dimension& target) const {
  if (units_ == target.units_) return val_;
  return target.IsInch() ? ToInch() : ToMM();
}

Dimension& Dimension::SetMM(double x) {
  val_ = x;
  units_ = 1;
  return *this;
}

Dimension& Dimension::SetInch(double x) {
  val_ = x;
  units_ = 0;
  return *this;
}

// The value is converted before units_ changes because ToMM reads units_. An unset length still
// switches unit, so it stays unset but counts as millimetres.
void Dimension::ConvertToMM() {
  if (IsSet()) val_ = ToMM();
  units_ = 1;
}

void Dimension::ConvertToInch() {
  if (IsSet()) val_ = ToInch();
  units_ = 0;
}

void Dimension::ConvertUnits(bool mm) {
  if (mm)
    ConvertToMM();
  else
    ConvertToInch();
}

void Dimension::ConvertUnits(const Dimension& other) { ConvertUnits(other.IsMM()); }

Dimension& Dimension::ConvertToMMIf(bool flag) {
  if (flag) ConvertToMM();
  return *this;
}

Dimension& Dimension::ConvertToInchIf(bool flag) {
  if (flag) ConvertToInch();
  return *this;
}

void Dimension::SetDefaultUnits(bool inch) { g_defaultUnits = inch ? 0 : 1; }

Dimension Dimension::operator+(const Dimension& other) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return Dimension(units_, val_ + other.ValueInUnitsOf(*this));
}

Dimension Dimension::operator-(const Dimension& other) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return Dimension(units_, val_ - other.ValueInUnitsOf(*this));
}

// The number is an area in squares of the left operand's unit, though units_ still names the plain
// unit: 2 in times 50.8 mm gives about 4 with units_ at inch.
Dimension Dimension::operator*(const Dimension& other) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return Dimension(units_, val_ * other.ValueInUnitsOf(*this));
}

Dimension& Dimension::operator+=(const Dimension& other) {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  val_ += other.ValueInUnitsOf(*this);
  return *this;
}

// The units cancel out: 1 in against 25.4 mm gives about 1, whichever unit each side is stored in.
double Dimension::Ratio(const Dimension& other) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return val_ / other.ValueInUnitsOf(*this);
}

Dimension Dimension::operator*(double f) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return Dimension(units_, val_ * f);
}

Dimension Dimension::operator/(double f) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  return Dimension(units_, val_ / f);
}

// The tolerance is in this object's unit, so the order of operands matters. With tol 0.1, 1 in
// against 26 mm differs by about 0.024 in and passes, while 26 mm against 1 in differs by 0.6 mm
// and fails. The comparison is strict, so a tol of 0 is never met.
bool Dimension::ApproxEqual(const Dimension& other, double tol) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  TV_ASSERT(other.val_ != TV_UNSET_VALUE);
  return std::fabs(val_ - other.ValueInUnitsOf(*this)) < tol;
}

double Dimension::ConvertValue(double x, int fromUnits, int toUnits) {
  if (fromUnits == toUnits) return x;
  return fromUnits == 0 ? InchToMM(x) : MMToInch(x);
}

// Negative decimals skip the rounding and hand formatNumber 4 instead. Rounding comes before the
// zero test so that a tiny negative value that rounds to zero also loses its sign.
std::string Dimension::ToString(int decimals, bool withUnit) const {
  TV_ASSERT(val_ != TV_UNSET_VALUE);
  double v = val_;
  if (decimals >= 0) v = roundToDecimals(v, decimals);
  if (v == 0.0) v = 0.0;  // drop a negative zero
  std::string text = formatNumber(v, decimals >= 0 ? decimals : 4);
  if (withUnit) text += units_ != 0 ? " mm" : " in";
  return text;
}

std::wstring Dimension::ToWString(int decimals, bool withUnit) const {
  const std::string text = ToString(decimals, withUnit);
  return std::wstring(text.begin(), text.end());  // ASCII only
}

// Both members are written only once the text is accepted, so a false return leaves the old length
// intact.
bool Dimension::FromString(const std::string& text, bool allowDefaultUnits) {
  if (text.size() > kMaxDimensionText) return false;
  try {
    static const std::regex pattern(kDimensionPattern, std::regex::ECMAScript);
    // The match holds iterators into this copy, so it must stay alive and unchanged until both
    // groups are copied out. Lower-casing lets mixed forms such as "INch" match.
    std::string lower = text;
    toLower(lower);
    std::smatch match;
    if (!std::regex_match(lower, match, pattern)) return false;
    const double number = stringToDouble(match[1].str());
    std::string unit = match[2].str();
    trim(unit);
    // A bare number keeps the unit this object already has, not the current default: "5" read into
    // an inch length gives 5 in. The two agree for a freshly made Dimension.
    if (unit.empty() && allowDefaultUnits) {
      val_ = number;
      return true;
    }
    if (unit.find_first_of("iInN") != std::string::npos)
      units_ = 0;
    else if (unit.find_first_of("mM") != std::string::npos)
      units_ = 1;
    else
      return false;
    val_ = number;
    return true;
  } catch (...) {
    return false;
  }
}

// Same steps and results as the narrow overload. Group 1 can hold only ASCII characters, so its
// conversion to narrow text loses nothing.
bool Dimension::FromString(const std::wstring& text, bool allowDefaultUnits) {
  if (text.size() > kMaxDimensionText) return false;
  try {
    static const std::wregex pattern(kDimensionPatternW, std::regex::ECMAScript);
    std::wstring lower = text;
    toLower(lower);
    std::wsmatch match;
    if (!std::regex_match(lower, match, pattern)) return false;
    const double number = stringToDouble(toUtf8(match[1].str()));
    std::wstring unit = match[2].str();
    trim(unit);
    if (unit.empty() && allowDefaultUnits) {
      val_ = number;
      return true;
    }
    if (unit.find_first_of(L"iInN") != std::wstring::npos)
      units_ = 0;
    else if (unit.find_first_of(L"mM") != std::wstring::npos)
      units_ = 1;
    else
      return false;
    val_ = number;
    return true;
  } catch (...) {
    return false;
  }
}

// Meant for display: two decimals lose detail, so 0.004 in comes out as "0.00 in".
std::ostream& operator<<(std::ostream& os, const Dimension& d) { return os << d.ToString(2, true); }

// Stricter than FromString: the unit is required, only '.' is a decimal point, and no white space
// may surround the text. "1,5 mm" and " 1 mm" are refused here though FromString takes both.
bool isDimensionText(const std::string& text) {
  if (text.size() > kMaxDimensionText) return false;
  try {
    static const std::regex pattern("([+-]?[0-9]+\\.?[0-9]*|[+-]?\\.[0-9]+) ?(in|IN|In|iN|inch|Inch|mm|MM|Mm|mM)",
                                    std::regex::ECMAScript);
    return std::regex_match(text, pattern);
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Start-up self-checks of the length type, with narrow and with wide text.
// They end with the default unit at millimetres, which the rest of the run
// relies on.

namespace {

template <typename Text>
Text asText(const char* narrow);

template <>
std::string asText<std::string>(const char* narrow) {
  return narrow;
}

template <>
std::wstring asText<std::wstring>(const char* narrow) {
  return toWide(narrow);
}

// The unnamed pointer only selects the overload, since functions cannot be overloaded on return
// type alone; its value is never read.
std::string toStringOf(const Dimension& d, int decimals, bool withUnit, std::string*) {
  return d.ToString(decimals, withUnit);
}

std::wstring toStringOf(const Dimension& d, int decimals, bool withUnit, std::wstring*) {
  return d.ToWString(decimals, withUnit);
}

// Returns true whenever it reaches the end; a failed check shows only through TV_ASSERT.
template <typename Text>
bool runDimensionChecks(bool withCommaAfterSign) {
  auto T = [](const char* s) { return asText<Text>(s); };
  auto S = [](const Dimension& d, int decimals, bool withUnit) {
    return toStringOf(d, decimals, withUnit, static_cast<Text*>(nullptr));
  };

  TV_ASSERT(Dimension::InchToMM(1.0) == 25.4);
  TV_ASSERT(isNearlyEqual(Dimension::MMToInch(25.4), 1.0));

  {
    Dimension d;
    TV_ASSERT(!d.IsSet());
    d.SetValue(1);
    TV_ASSERT(d.IsSet());
  }
  {
    Dimension d(0, 1.0);
    TV_ASSERT(d.ToInch() == 1.0);
    TV_ASSERT(isNearlyEqual(d.ToMM(), 25.4));
    TV_ASSERT(isNearlyEqual(d.Value(), 1.0));
    TV_ASSERT(S(d, 0, true) == T("1 in"));
    TV_ASSERT(S(d, 3, false) == T("1.000"));
    TV_ASSERT(d.IsInch());
    d.ConvertToMM();
    TV_ASSERT(isNearlyEqual(d.ToInch(), 1.0));
    TV_ASSERT(isNearlyEqual(d.ToMM(), 25.4));
    TV_ASSERT(isNearlyEqual(d.Value(), 25.4));
    TV_ASSERT(S(d, 3, true) == T("25.400 mm"));
    TV_ASSERT(S(d, 0, true) == T("25 mm"));
    TV_ASSERT(S(d, 3, false) == T("25.400"));
    TV_ASSERT(d.IsMM());
  }

  Dimension::SetDefaultUnits(true);
  TV_ASSERT(Dimension().IsInch());
  // Must precede the bare-number checks further down, which expect a fresh Dimension to be in
  // millimetres.
  Dimension::SetDefaultUnits(false);
  TV_ASSERT(Dimension().IsMM());

  struct Accepted {
    const char* text;
    double value;
    bool inch;
  };
  const Accepted accepted[] = {
      {"1.0 IN ", 1.0, true},          {"1.023 INch ", 1.023, true},   {"  1.023mm ", 1.023, false},
      {"  -1.023mm ", -1.023, false},  {"  .023mm ", 0.023, false},    {"  -1mm ", -1.0, false},
      {"0.250000 in", 0.25, true},     {"+0.250000 in", 0.25, true},   {"+.250000 in", 0.25, true},
      {"-.250000 in", -0.25, true},    {"1,023mm", 1.023, false},
  };
  for (const Accepted& a : accepted) {
    Dimension d;
    TV_ASSERT(d.FromString(T(a.text), false));
    TV_ASSERT(isNearlyEqual(d.Value(), a.value));
    TV_ASSERT(d.IsInch() == a.inch);
  }
  if (withCommaAfterSign) {
    Dimension d;
    TV_ASSERT(d.FromString(T("+,250000 in"), false));
    TV_ASSERT(isNearlyEqual(d.Value(), 0.25) && d.IsInch());
    TV_ASSERT(d.FromString(T("-,250000 in"), false));
    TV_ASSERT(isNearlyEqual(d.Value(), -0.25) && d.IsInch());
  }
  // In turn: no unit, a second number, two decimal points, an unknown unit, and a space between
  // sign and digits.
  for (const char* rejected : {"1.023", "1.023 2mm", "1..023 2mm", "1.023 mn", " - 1.023mm"}) {
    Dimension d;
    TV_ASSERT(!d.FromString(T(rejected), false));
  }
  {
    Dimension d;
    TV_ASSERT(d.FromString(T("1.023"), true));
    TV_ASSERT(isNearlyEqual(d.Value(), 1.023) && d.IsMM());
    TV_ASSERT(d.FromString(T("198789"), true));
    TV_ASSERT(isNearlyEqual(d.Value(), 198789.0));
    TV_ASSERT(d.FromString(T("  198789  "), true));
    TV_ASSERT(isNearlyEqual(d.Value(), 198789.0));
  }

  Dimension::SetDefaultUnits(true);
  Dimension::SetDefaultUnits(false);
  return true;
}

class tDimensionTest : public tv::CTest {
public:
  tDimensionTest() : tv::CTest("tDimensionTest") {}
  bool Run() override { return runDimensionChecks<std::string>(true); }
};

class tWDimensionTest : public tv::CTest {
public:
  tWDimensionTest() : tv::CTest("tDimensionTest Wide") {}
  bool Run() override { return runDimensionChecks<std::wstring>(false); }
};

tDimensionTest g_dimensionTest;
tWDimensionTest g_wideDimensionTest;

}  // namespace
