#include "SvgGeometry.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "NumberText.h"
#include "SvgStyle.h"

namespace svggeom {

namespace {

using svgstyle::isWsp;

constexpr double kPi = 3.14159265358979323846;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWspOnly(std::string_view v) { return svgstyle::trim(v).empty(); }

// Whether a subpath (x, y pairs of cubic points) encloses an area: a cubic lies
// on a line exactly when its four points do, so the subpath is flat when every
// point lies on the line through its start and the point farthest from it,
// within what rounding leaves.
bool enclosesArea(const std::vector<double>& pts) {
  if (pts.size() < 6) return false;
  const double x0 = pts[0], y0 = pts[1];
  double far = 0, fx = 0, fy = 0, magnitude = 0;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    const double dx = pts[i] - x0, dy = pts[i + 1] - y0;
    const double d = dx * dx + dy * dy;
    if (d > far) {
      far = d;
      fx = dx;
      fy = dy;
    }
    magnitude = std::max(magnitude, std::max(std::fabs(pts[i]), std::fabs(pts[i + 1])));
  }
  if (!(far > 0) || !std::isfinite(far)) return false;
  const double length = std::sqrt(far);
  const double tolerance = 1e-9 * (length + magnitude);
  for (size_t i = 2; i + 1 < pts.size(); i += 2) {
    const double off = std::fabs(fx * (pts[i + 1] - y0) - fy * (pts[i] - x0)) / length;
    if (off > tolerance) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokens.

bool Scanner::Number(double& out) {
  const char* p = m_p;
  const char* start = p;
  if (p < m_end && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < m_end && isDigit(*p)) ++p;
  bool any = p > digits;
  if (p < m_end && *p == '.') {
    const char* frac = ++p;
    while (p < m_end && isDigit(*p)) ++p;
    any = any || p > frac;
  }
  if (!any) return false;
  if (p < m_end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < m_end && (*q == '+' || *q == '-')) ++q;
    const char* expDigits = q;
    while (q < m_end && isDigit(*q)) ++q;
    if (q > expDigits) p = q;  // an 'e' without digits belongs to what follows
  }
  // from_chars takes no leading '+'.
  const char* first = (*start == '+') ? start + 1 : start;
  double value = 0;
  const auto result = std::from_chars(first, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is a fault.
    if (decimalMagnitude(first, p) > 0) return false;
    value = 0;
  } else if (result.ec != std::errc() || result.ptr != p) {
    return false;
  }
  if (!std::isfinite(value)) return false;
  out = value;
  m_p = p;
  return true;
}

bool Scanner::Flag(bool& out) {
  if (Peek() == '0' || Peek() == '1') {
    out = *m_p == '1';
    ++m_p;
    return true;
  }
  return false;
}

std::string_view Scanner::Word() {
  const char* start = m_p;
  while (!AtEnd() && (std::isalpha(static_cast<unsigned char>(*m_p)) || *m_p == '%')) ++m_p;
  return std::string_view(start, static_cast<size_t>(m_p - start));
}

// ---------------------------------------------------------------------------
// Transforms.

Affine Affine::Rotate(double degrees) {
  const double r = degrees * kPi / 180.0;
  const double cs = std::cos(r), sn = std::sin(r);
  return {cs, sn, -sn, cs, 0, 0};
}

bool invert(const Affine& m, Affine& out) {
  const double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  out.a = m.d / det;
  out.b = -m.b / det;
  out.c = -m.c / det;
  out.d = m.a / det;
  out.e = -(out.a * m.e + out.c * m.f);
  out.f = -(out.b * m.e + out.d * m.f);
  return true;
}

Affine parseTransform(std::string_view text) {
  Affine result;
  Scanner s(text);
  s.SkipWsp();
  while (!s.AtEnd()) {
    const std::string_view name = s.Word();
    s.SkipWsp();
    if (name.empty() || s.Peek() != '(') break;
    s.Advance();
    double v[6];
    int n = 0;
    s.SkipWsp();
    while (n < 6 && s.Number(v[n])) {
      ++n;
      s.SkipCommaWsp();
    }
    if (s.Peek() != ')') break;
    s.Advance();

    Affine t;
    bool ok = true;
    if (name == "matrix" && n == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = Affine::Translate(v[0], n == 2 ? v[1] : 0.0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = Affine::Scale(v[0], n == 2 ? v[1] : v[0]);
    } else if (name == "rotate" && n == 1) {
      t = Affine::Rotate(v[0]);
    } else if (name == "rotate" && n == 3) {
      t = Affine::Translate(v[1], v[2]) * Affine::Rotate(v[0]) * Affine::Translate(-v[1], -v[2]);
    } else if (name == "skewX" && n == 1) {
      t.c = std::tan(v[0] * kPi / 180.0);
    } else if (name == "skewY" && n == 1) {
      t.b = std::tan(v[0] * kPi / 180.0);
    } else {
      ok = false;
    }
    if (!ok) break;
    result = result * t;
    s.SkipCommaWsp();
  }
  return result;
}

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char toLowerAscii(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The text in lower case: the text itself when it has no capital, else a
// lowered copy kept in `store`.
std::string_view lowerAscii(std::string_view v, std::string& store) {
  if (std::none_of(v.begin(), v.end(), isUpper)) return v;
  store.assign(v.begin(), v.end());
  for (char& c : store) c = toLowerAscii(c);
  return store;
}

// CSS functions that compute a number or length where one may stand.
bool isCssMathFunction(std::string_view name) {
  for (const char* f : {"calc", "min", "max", "clamp", "round", "mod", "rem", "sin", "cos", "tan", "asin", "acos",
                        "atan", "pow", "sqrt", "hypot", "log", "exp", "abs", "sign"})
    if (name == f) return true;
  return false;
}

// CSS lengths in units this reader does not read (font and line relative,
// the logical, small, large and dynamic viewports, containers).
bool isOtherCssUnit(std::string_view unit) {
  static constexpr std::string_view kUnits[] = {
      "ch",  "ic",  "cap", "lh",    "rlh",   "rex", "rch", "ric", "rcap",  "vi",    "vb",  "svw",
      "svh", "svi", "svb", "svmin", "svmax", "lvw", "lvh", "lvi", "lvb",   "lvmin", "lvmax", "dvw",
      "dvh", "dvi", "dvb", "dvmin", "dvmax", "cqw", "cqh", "cqi", "cqb",   "cqmin", "cqmax", "q"};
  return std::find(std::begin(kUnits), std::end(kUnits), unit) != std::end(kUnits);
}

// The 3-D transform functions that turn the drawing out of its plane, or
// give it depth, with the number of their arguments; written as CSS names
// them.
struct OtherFunction {
  std::string_view lower;
  const char* written;
  int arguments;
};
constexpr OtherFunction kOtherFunctions[] = {{"rotatex", "rotateX()", 1},  {"rotatey", "rotateY()", 1},
                                             {"rotate3d", "rotate3d()", 4}, {"matrix3d", "matrix3d()", 16},
                                             {"perspective", "perspective()", 1}};

}  // namespace

namespace {

// The transform functions of a CSS transform value in lower case.
CssTransform readFunctions(std::string_view lower, const Units& units) {
  CssTransform out;
  std::string why;  // the first thing met that is valid but not read
  const char* const end = lower.data() + lower.size();
  Scanner s(lower);
  Affine result;
  while (!s.AtEnd()) {
    const char* nameStart = s.Position();
    while (!s.AtEnd() && (std::isalpha(static_cast<unsigned char>(s.Peek())) || s.Peek() == '3')) s.Advance();
    const std::string_view name(nameStart, static_cast<size_t>(s.Position() - nameStart));
    if (name.empty() || s.Peek() != '(') return out;
    s.Advance();
    // The arguments: each a number with its unit, or a math function, apart
    // by one comma.
    constexpr int kMaxArguments = 16;
    double v[kMaxArguments];
    std::string_view unit[kMaxArguments];
    std::string_view argument[kMaxArguments];  // as written
    bool computedArgument[kMaxArguments];      // a math function
    int n = 0;
    s.SkipWsp();
    while (s.Peek() != ')') {
      if (n == kMaxArguments) return out;
      const char* at = s.Position();
      const std::string_view function = s.Word();
      computedArgument[n] = false;
      if (!function.empty() && s.Peek() == '(') {
        if (!isCssMathFunction(function)) return out;
        int depth = 0;
        while (!s.AtEnd()) {
          if (s.Peek() == '(') ++depth;
          if (s.Peek() == ')' && --depth == 0) break;
          s.Advance();
        }
        if (s.AtEnd()) return out;
        s.Advance();
        computedArgument[n] = true;
        v[n] = 0;
        unit[n] = {};
      } else {
        s = Scanner(std::string_view(at, static_cast<size_t>(end - at)));
        if (!s.Number(v[n])) return out;
        unit[n] = s.Word();
      }
      argument[n] = std::string_view(at, static_cast<size_t>(s.Position() - at));
      ++n;
      s.SkipWsp();
      if (s.Peek() != ',') break;
      s.Advance();
      s.SkipWsp();
      if (s.Peek() == ')') return out;  // a comma with nothing after it
    }
    if (s.Peek() != ')') return out;
    s.Advance();
    // A length or a percentage of the reference box (a bare number only when
    // 0), or a math function of them, read by the one length reader.
    const auto length = [&](int i, Axis axis, double& out) {
      const LengthRead r = units.ReadLength(argument[i], axis, false);
      if (r.kind == LengthRead::Kind::Invalid) return false;
      if (r.Read()) {
        out = r.value;
      } else {
        // A percentage of a box whose size is not known counts from its corner.
        out = 0;
        if (!r.unknownBox && why.empty()) why = r.why;
      }
      return true;
    };
    // A math function where a number or an angle stands: valid, and what it
    // computes is not read.
    const auto computed = [&](int i) {
      if (!computedArgument[i]) return false;
      Scanner f(argument[i]);
      if (why.empty()) why = std::string(f.Word()) + "()";
      return true;
    };
    // A depth: a length, never a percentage.
    const auto depth = [&](int i) {
      double ignored = 0;
      return unit[i] != "%" && length(i, Axis::Other, ignored);
    };
    // A number, or a percentage of one.
    const auto factor = [&](int i, double& out) {
      if (computed(i)) return true;
      if (unit[i].empty()) out = v[i];
      else if (unit[i] == "%") out = v[i] / 100.0;
      else return false;
      return true;
    };
    const auto angle = [&](int i, double& degrees) {
      const std::string_view u = unit[i];
      if (computed(i)) return true;
      if (u == "deg" || (u.empty() && v[i] == 0)) degrees = v[i];
      else if (u == "rad") degrees = v[i] * 180.0 / kPi;
      else if (u == "grad") degrees = v[i] * 0.9;
      else if (u == "turn") degrees = v[i] * 360.0;
      else return false;
      return true;
    };
    const auto plain = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!computed(i) && !unit[i].empty()) return false;
      return true;
    };
    const OtherFunction* other = nullptr;
    for (const OtherFunction& f : kOtherFunctions)
      if (name == f.lower) other = &f;
    Affine t;
    double x = 0, y = 0;
    bool ok = true;
    if (other) {
      ok = n == other->arguments;
      if (ok && why.empty()) why = other->written;
    } else if (name == "matrix" && n == 6 && plain(6)) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      ok = length(0, Axis::X, x) && (n == 1 || length(1, Axis::Y, y));
      t = Affine::Translate(x, y);
    } else if (name == "translatex" && n == 1) {
      ok = length(0, Axis::X, x);
      t = Affine::Translate(x, 0);
    } else if (name == "translatey" && n == 1) {
      ok = length(0, Axis::Y, y);
      t = Affine::Translate(0, y);
    } else if (name == "translate3d" && n == 3) {
      // The depth moves nothing in the drawing's plane.
      ok = length(0, Axis::X, x) && length(1, Axis::Y, y) && depth(2);
      t = Affine::Translate(x, y);
    } else if (name == "translatez" && n == 1) {
      ok = depth(0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      ok = factor(0, x) && (n == 1 ? (y = x, true) : factor(1, y));
      t = Affine::Scale(x, y);
    } else if (name == "scalex" && n == 1) {
      ok = factor(0, x);
      t = Affine::Scale(x, 1);
    } else if (name == "scaley" && n == 1) {
      ok = factor(0, y);
      t = Affine::Scale(1, y);
    } else if (name == "scale3d" && n == 3) {
      double z = 0;
      ok = factor(0, x) && factor(1, y) && factor(2, z);
      t = Affine::Scale(x, y);
    } else if (name == "scalez" && n == 1) {
      ok = factor(0, x);
    } else if ((name == "rotate" || name == "rotatez") && n == 1) {
      ok = angle(0, x);
      t = Affine::Rotate(x);
    } else if ((name == "skew" && (n == 1 || n == 2)) || ((name == "skewx" || name == "skewy") && n == 1)) {
      ok = angle(0, x) && (n == 1 || angle(1, y));
      if (name == "skewy") std::swap(x, y);
      t.c = std::tan(x * kPi / 180.0);
      t.b = std::tan(y * kPi / 180.0);
    } else {
      ok = false;
    }
    if (!ok) return out;
    result = result * t;
    s.SkipWsp();
  }
  if (!why.empty()) {
    out.kind = CssTransform::Kind::NotRead;
    out.why = why;
    return out;
  }
  out.kind = CssTransform::Kind::Read;
  out.map = result;
  return out;
}

}  // namespace

CssTransform readCssTransform(std::string_view text, const Units& units) {
  CssTransform out;
  std::string store;
  const std::string_view lower = lowerAscii(svgstyle::trim(text), store);
  if (lower.empty()) return out;
  if (lower == "none" || lower == "initial" || lower == "unset") {
    out.kind = CssTransform::Kind::Read;
    return out;
  }
  // What refers elsewhere is valid wherever it stands.
  if (lower == "inherit" || lower == "revert" || lower == "revert-layer") {
    out.kind = CssTransform::Kind::NotRead;
    out.why = "\"" + std::string(lower) + "\"";
    return out;
  }
  out = readFunctions(lower, units);
  // A variable makes any value valid, and none is read with one.
  if (out.kind != CssTransform::Kind::Invalid) return out;
  for (const std::string_view f : {std::string_view("var("), std::string_view("env("), std::string_view("attr(")}) {
    if (lower.find(f) != std::string_view::npos) {
      out.kind = CssTransform::Kind::NotRead;
      out.why = std::string(f) + ")";
      break;
    }
  }
  return out;
}

std::optional<std::array<std::string, 2>> parseTransformOrigin(std::string_view text, bool attribute) {
  using Pair = std::array<std::string, 2>;
  // Each value: a keyword (with the axes it may stand for) or a length.
  struct Value {
    std::string length;  // as written, or a keyword's percentage
    bool keyword = false;
    bool percentage = false;
    bool horizontal = true, vertical = true;  // the axes it may stand for
  };
  std::array<Value, 3> values;
  size_t count = 0;
  // Keywords in any case, as CSS reads them.
  std::string store;
  text = lowerAscii(text, store);
  Scanner s(text);
  s.SkipWsp();
  if (!attribute) {
    // The initial value for SVG content.
    const std::string_view word = s.Word();
    s.SkipWsp();
    if ((word == "initial" || word == "unset") && s.AtEnd()) return Pair{"0", "0"};
    s = Scanner(text);
    s.SkipWsp();
  }
  // Only whether a length is valid counts here: it is read against the
  // element's box and font later.
  const Units validity;
  while (!s.AtEnd() && count < 3) {
    Value v;
    const Scanner before = s;
    const std::string_view word = s.Word();
    if (!word.empty() && s.Peek() != '(') {
      v.keyword = true;
      v.percentage = true;
      if (word == "left" || word == "right") {
        v.length = word == "left" ? "0%" : "100%";
        v.vertical = false;
      } else if (word == "top" || word == "bottom") {
        v.length = word == "top" ? "0%" : "100%";
        v.horizontal = false;
      } else if (word == "center") {
        v.length = "50%";
      } else {
        return std::nullopt;
      }
    } else {
      s = before;
      const char* start = s.Position();
      if (validity.ReadLengthAt(s, Axis::X, attribute).kind == LengthRead::Kind::Invalid) return std::nullopt;
      v.length.assign(start, s.Position());
      v.percentage = v.length.back() == '%';
    }
    values[count++] = v;
    // Values are apart by whitespace; a length runs into nothing.
    const char* after = s.Position();
    s.SkipWsp();
    if (!s.AtEnd() && s.Position() == after) return std::nullopt;
  }
  if (!s.AtEnd() || count == 0) return std::nullopt;
  if (count == 1) {
    const Value& v = values[0];
    if (!v.horizontal) return Pair{"50%", v.length};
    return Pair{v.length, "50%"};
  }
  // A third value is a depth: a length, never a keyword or a percentage.
  if (count == 3 && (values[2].keyword || values[2].percentage)) return std::nullopt;
  const Value& first = values[0];
  const Value& second = values[1];
  // Two keywords may come in either order ("top left"); otherwise the first
  // is the horizontal one.
  if (first.keyword && second.keyword && (!first.horizontal || !second.vertical)) {
    if (!first.vertical || !second.horizontal) return std::nullopt;
    return Pair{second.length, first.length};
  }
  if (!first.horizontal || !second.vertical) return std::nullopt;
  return Pair{first.length, second.length};
}


// ---------------------------------------------------------------------------
// Lengths.

std::optional<double> Units::Resolve(double v, std::string_view unit, Axis axis) const {
  std::string store;
  const std::string_view u = lowerAscii(unit, store);
  double factor;
  if (u.empty() || u == "px") {
    factor = 1;
  } else if (u == "pt") {
    factor = dpi / 72.0;
  } else if (u == "pc") {
    factor = dpi / 6.0;
  } else if (u == "in") {
    factor = dpi;
  } else if (u == "cm") {
    factor = dpi / 2.54;
  } else if (u == "mm") {
    factor = dpi / 25.4;
  } else if (u == "%") {
    const double ref = axis == Axis::X          ? refWidth
                       : axis == Axis::Y        ? refHeight
                       : axis == Axis::FontSize ? fontSize
                                                : std::sqrt((refWidth * refWidth + refHeight * refHeight) / 2.0);
    if (ref <= 0) return std::nullopt;
    factor = ref / 100.0;
  } else if (u == "em") {
    factor = fontSize;
  } else if (u == "ex") {
    factor = fontSize / 2;  // as renderers take it without the font's own figure
  } else if (u == "rem") {
    factor = rootFontSize;
  } else if (u == "vw" || u == "vh" || u == "vmin" || u == "vmax") {
    if (!(viewportWidth > 0 && viewportHeight > 0)) return std::nullopt;
    factor = (u == "vw"   ? viewportWidth
              : u == "vh" ? viewportHeight
              : u == "vmin" ? std::min(viewportWidth, viewportHeight)
                            : std::max(viewportWidth, viewportHeight)) /
             100.0;
  } else {
    return std::nullopt;  // unknown units
  }
  const double result = v * factor;
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

namespace {

constexpr const char* kUnknownBox = "a percentage of a size the file does not give";

// Reads one length, or a math function of lengths and numbers, by recursive
// descent; nesting deeper than kMaxDepth is not read, so no text can exhaust
// the stack.
class LengthParser {
public:
  // `end`: the end of the text the scanners run over.
  LengthParser(const Units& units, Axis axis, const char* end) : m_units(units), m_axis(axis), m_end(end) {}

  // A term's value: a number, a length (user units), or not known (a part
  // not read, which goes with either).
  enum class Type { Number, Length, Unknown };
  struct Value {
    double v = 0;
    Type type = Type::Unknown;
  };

  // One value at the scanner: a number with its unit, or a function.
  bool Term(Scanner& s, Value& out, int depth) {
    const char* at = s.Position();
    // A leading '-' of a name: -infinity, and -webkit-calc(), which browsers
    // read as calc().
    const bool minus = s.Peek() == '-';
    if (minus) s.Advance();
    std::string store;
    std::string_view name = lowerAscii(s.Word(), store);
    if (minus && name == "webkit" && s.Peek() == '-') {
      s.Advance();
      name = lowerAscii(s.Word(), store);
      if (name != "calc") name = {};
    } else if (minus && name != "infinity") {
      name = {};
    }
    if (!name.empty() && s.Peek() == '(') {
      s.Advance();
      return Function(name, s, out, depth);
    }
    // Within a math function, infinity is a number, beyond any length.
    if (name == "infinity" && depth > 0) {
      out = {minus ? -HUGE_VAL : HUGE_VAL, Type::Number};
      return true;
    }
    s = Scanner(std::string_view(at, static_cast<size_t>(m_end - at)));
    double v;
    if (!s.Number(v)) {
      // A number beyond a double's range, with a unit of length: named.
      if (!OverflowingNumber(s)) return false;
      const std::string_view unit = s.Word();
      std::string lowered;
      if (!isLengthUnit(lowerAscii(unit, lowered))) return false;
      NotRead("a length beyond range");
      out = {0, Type::Unknown};
      return true;
    }
    const std::string_view unit = s.Word();
    std::string lowered;
    const std::string_view u = lowerAscii(unit, lowered);
    if (u.empty()) {
      out = {v, Type::Number};
      return true;
    }
    out.type = Type::Length;
    if (const std::optional<double> r = m_units.Resolve(v, u, m_axis)) {
      out.v = *r;
      return true;
    }
    out.type = Type::Unknown;
    if (u == "%") {
      // Of a box whose size is not known.
      NotRead(kUnknownBox);
      return true;
    }
    if (u == "vw" || u == "vh" || u == "vmin" || u == "vmax") {
      NotRead(std::string(u) + " without a viewport size in the file");
      return true;
    }
    if (isOtherCssUnit(u)) {
      NotRead("the unit " + std::string(u));
      return true;
    }
    // A unit CSS does not have, or a length beyond range.
    if (std::isfinite(v) && isLengthUnit(u)) {
      NotRead("a length beyond range");
      return true;
    }
    return false;
  }

  static bool isLengthUnit(std::string_view u) {
    return u == "px" || u == "pt" || u == "pc" || u == "in" || u == "cm" || u == "mm" || u == "em" || u == "ex" ||
           u == "rem";
  }

  // Whether a number at the scanner is one too large for a double (1e400);
  // the scanner then past it.
  static bool OverflowingNumber(Scanner& s) {
    const char* start = s.Position();
    const char* p = start;
    const char* end = s.End();
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* first = *start == '+' ? start + 1 : start;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    if (p < end && *p == '.')
      for (++p; p < end && isDigit(*p);) ++p;
    if (p == digits || (p == digits + 1 && *digits == '.')) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
      const char* q = p + 1;
      if (q < end && (*q == '+' || *q == '-')) ++q;
      const char* expDigits = q;
      while (q < end && isDigit(*q)) ++q;
      if (q > expDigits) p = q;
    }
    double value = 0;
    if (std::from_chars(first, p, value, std::chars_format::general).ec != std::errc::result_out_of_range ||
        decimalMagnitude(first, p) <= 0)
      return false;
    s = Scanner(std::string_view(p, static_cast<size_t>(end - p)));
    return true;
  }

  // Past the parentheses open at the scanner (`open` of them), to the one
  // that closes the first; false when the text ends first.
  static bool SkipNested(Scanner& s, int open) {
    while (!s.AtEnd() && open > 0) {
      if (s.Peek() == '(') ++open;
      if (s.Peek() == ')') --open;
      s.Advance();
    }
    return open == 0;
  }

  // Math nested deeper than is read: valid, named.
  bool TooDeep(Scanner& s, Value& out, int open) {
    if (!SkipNested(s, open)) return false;
    NotRead("math nested more than " + std::to_string(kMaxDepth) + " deep");
    out = {0, Type::Unknown};
    return true;
  }

  // The operator of `ops` next at the scanner (after whitespace, which
  // `spaced` asks for), the scanner past it; '\0', the scanner where it was,
  // when none is there.
  char Operator(Scanner& s, std::string_view ops, bool spaced) const {
    const char* before = s.Position();
    s.SkipWsp();
    const char op = s.Peek();
    if ((spaced && s.Position() == before) || s.AtEnd() || ops.find(op) == std::string_view::npos) {
      s = Scanner(std::string_view(before, static_cast<size_t>(m_end - before)));
      return '\0';
    }
    s.Advance();
    return op;
  }

  // A sum of products: + and - need whitespace on both sides.
  bool Sum(Scanner& s, Value& out, int depth) {
    if (!Product(s, out, depth)) return false;
    for (;;) {
      const char op = Operator(s, "+-", true);
      if (!op) return true;
      if (!isWsp(s.Peek())) return false;
      s.SkipWsp();
      Value rhs;
      if (!Product(s, rhs, depth)) return false;
      if (!Together(out, rhs)) return false;
      out.v = op == '+' ? out.v + rhs.v : out.v - rhs.v;
    }
  }

  bool Product(Scanner& s, Value& out, int depth) {
    if (!Factor(s, out, depth)) return false;
    for (;;) {
      const char op = Operator(s, "*/", false);
      if (!op) return true;
      s.SkipWsp();
      Value rhs;
      if (!Factor(s, rhs, depth)) return false;
      if (op == '*') {
        // At most one side is a length.
        if (out.type == Type::Length && rhs.type == Type::Length) return false;
        if (out.type == Type::Number) out.type = rhs.type;
        out.v *= rhs.v;
      } else {
        // Only by a number.
        if (rhs.type == Type::Length) return false;
        out.v /= rhs.v;
      }
    }
  }

  // A term, or a sum in parentheses.
  bool Factor(Scanner& s, Value& out, int depth) {
    if (s.Peek() != '(') return Term(s, out, depth);
    s.Advance();
    if (depth >= kMaxDepth) return TooDeep(s, out, 1);
    s.SkipWsp();
    if (!Sum(s, out, depth + 1)) return false;
    s.SkipWsp();
    if (s.Peek() != ')') return false;
    s.Advance();
    return true;
  }

  // After "name(": calc(), min(), max() and clamp() are read; CSS's other
  // math functions, and var() and its kin, are valid and not read.
  bool Function(std::string_view name, Scanner& s, Value& out, int depth) {
    const bool list = name == "min" || name == "max" || name == "clamp";
    if ((name == "calc" || list) && depth >= kMaxDepth) return TooDeep(s, out, 1);
    if (name == "calc" || list) {
      std::vector<Value> args;
      for (;;) {
        s.SkipWsp();
        Value v;
        if (!Sum(s, v, depth + 1)) return false;
        s.SkipWsp();
        args.push_back(v);
        if (s.Peek() == ')') break;
        if (!list || s.Peek() != ',') return false;
        s.Advance();
      }
      s.Advance();
      if (name == "calc" && args.size() != 1) return false;
      if (name == "clamp" && args.size() != 3) return false;
      out = args[0];
      for (size_t i = 1; i < args.size(); ++i)
        if (!Together(out, args[i])) return false;
      if (name == "clamp") {
        // The least wins over the most.
        out.v = std::max(args[0].v, std::min(args[1].v, args[2].v));
      } else {
        for (size_t i = 1; i < args.size(); ++i)
          out.v = name == "min" ? std::min(out.v, args[i].v) : std::max(out.v, args[i].v);
      }
      return true;
    }
    const bool variable = name == "var" || name == "env" || name == "attr";
    if (!variable && !isCssMathFunction(name)) return false;
    // Valid when its parentheses close; what it computes is not read.
    if (!SkipNested(s, 1)) return false;
    NotRead(std::string(name) + "()");
    out = {0, Type::Unknown};
    return true;
  }

  // Whether two values may be added or compared; the sum's type in `a`.
  static bool Together(Value& a, const Value& b) {
    if (a.type == Type::Unknown) a.type = b.type;
    return b.type == Type::Unknown || a.type == b.type;
  }

  void NotRead(std::string why) {
    if (m_why.empty()) m_why = std::move(why);
  }

  const std::string& Why() const { return m_why; }

private:
  static constexpr int kMaxDepth = 32;
  const Units& m_units;
  Axis m_axis;
  const char* m_end;
  std::string m_why;
};

}  // namespace

LengthRead Units::ReadLengthAt(Scanner& s, Axis axis, bool bare) const {
  LengthRead out;
  const Scanner start = s;
  LengthParser parser(*this, axis, s.End());
  LengthParser::Value v;
  if (!parser.Term(s, v, 0)) {
    s = start;
    return out;
  }
  // A number alone: user units where bare numbers are, else only 0.
  if (v.type == LengthParser::Type::Number) {
    if (!bare && v.v != 0) {
      s = start;
      return out;
    }
    v.type = LengthParser::Type::Length;
  }
  if (!parser.Why().empty()) {
    out.kind = LengthRead::Kind::NotRead;
    out.why = parser.Why();
    out.unknownBox = parser.Why() == kUnknownBox;
    return out;
  }
  if (!std::isfinite(v.v)) {
    out.kind = LengthRead::Kind::NotRead;
    out.why = "a length beyond range";
    return out;
  }
  out.kind = LengthRead::Kind::Read;
  out.value = v.v;
  return out;
}

LengthRead Units::ReadLength(std::string_view text, Axis axis, bool bare) const {
  Scanner s(text);
  s.SkipWsp();
  LengthRead out = ReadLengthAt(s, axis, bare);
  s.SkipWsp();
  if (!s.AtEnd()) return LengthRead();
  return out;
}

std::optional<double> Units::Length(std::string_view text, Axis axis) const {
  const LengthRead r = ReadLength(text, axis, true);
  if (!r.Read()) return std::nullopt;
  return r.value;
}

std::optional<double> Units::Length(const pugi::xml_attribute& attribute, Axis axis) const {
  if (!attribute) return std::nullopt;
  return Length(std::string_view(attribute.value()), axis);
}

double Units::LengthOr(const pugi::xml_attribute& attribute, Axis axis, double fallback) const {
  return Length(attribute, axis).value_or(fallback);
}

std::string_view unitOf(std::string_view text) {
  Scanner s(text);
  s.SkipWsp();
  double v;
  if (!s.Number(v)) return {};
  return s.Word();
}


// ---------------------------------------------------------------------------
// Outlines.

void PathBuilder::MoveTo(double x, double y) {
  EndSubpath(false);
  m_pts = {x, y};
  m_open = true;
  m_cx = m_sx = x;
  m_cy = m_sy = y;
}

void PathBuilder::LineTo(double x, double y) {
  const double x0 = m_cx, y0 = m_cy;
  CubicTo(x0 + (x - x0) / 3.0, y0 + (y - y0) / 3.0, x0 + (x - x0) * 2.0 / 3.0,
          y0 + (y - y0) * 2.0 / 3.0, x, y);
}

void PathBuilder::CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  Begin();
  if (!m_countOnly) m_pts.insert(m_pts.end(), {x1, y1, x2, y2, x, y});
  m_cx = x;
  m_cy = y;
}

void PathBuilder::QuadTo(double qx, double qy, double x, double y) {
  const double x0 = m_cx, y0 = m_cy;
  CubicTo(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), x + 2.0 / 3.0 * (qx - x),
          y + 2.0 / 3.0 * (qy - y), x, y);
}

void PathBuilder::ArcTo(double rx, double ry, double angleDegrees, bool largeArc, bool sweep, double x,
           double y) {
  const double x1 = m_cx, y1 = m_cy;
  if (x1 == x && y1 == y) return;  // no arc between equal end points
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    LineTo(x, y);
    return;
  }
  const double phi = angleDegrees * kPi / 180.0;
  const double cs = std::cos(phi), sn = std::sin(phi);
  const double dx = (x1 - x) / 2.0, dy = (y1 - y) / 2.0;
  const double x1p = cs * dx + sn * dy;
  const double y1p = -sn * dx + cs * dy;
  // The arc is worked out on the unit circle the ellipse's axes scale to, as
  // the turn from the start point: (qx, qy) is half the chord there, and the
  // centre lies on the chord's perpendicular through its middle. Nothing is
  // taken from the centre's place, which for a radius far beyond the chord
  // holds no digits of the chord at all.
  double qx = x1p / rx, qy = y1p / ry;
  double q = std::hypot(qx, qy);
  if (!std::isfinite(q) || !std::isfinite(x1p) || !std::isfinite(y1p)) {
    LineTo(x, y);  // numbers beyond what the arc maths can carry
    return;
  }
  if (q == 0) {
    LineTo(x, y);  // radii so far beyond the chord that the arc is its chord
    return;
  }
  // Radii too small to reach the end point grow until they do.
  if (q > 1) {
    rx *= q;
    ry *= q;
    qx /= q;
    qy /= q;
    q = 1;
  }
  // The unit half chord u; the half angle the chord spans at the centre has
  // sine q and cosine c.
  const double ux = qx / q, uy = qy / q;
  const double c = q < 1 ? std::sqrt((1 - q) * (1 + q)) : 0.0;
  // How far the arc strays from its chord, at most: the ellipse's larger
  // radius times the sagitta of the unit circle (1 - c, taken as q^2/(1 + c)
  // to keep its digits). An arc within the tolerance of its chord is its chord.
  const double radius = std::max(rx, ry);
  if (!largeArc && m_arcTolerance > 0 && radius * q / (1 + c) * q <= m_arcTolerance) {
    LineTo(x, y);
    return;
  }
  // The centre lies c from the chord's middle across it, on the side that
  // makes the turn from start to end the one asked for: short or long, in
  // the sweep's sense. e0 is the start point as seen from it.
  const double side = largeArc == sweep ? -1.0 : 1.0;
  const double e0x = q * ux - side * c * uy, e0y = q * uy + side * c * ux;
  const double halfAngle = std::atan2(q, c);  // 0 to pi/2
  double delta = largeArc ? 2 * kPi - 2 * halfAngle : 2 * halfAngle;
  if (!sweep) delta = -delta;
  if (!std::isfinite(e0x) || !std::isfinite(e0y) || !std::isfinite(delta) || !std::isfinite(rx) ||
      !std::isfinite(ry)) {
    LineTo(x, y);  // numbers beyond what the arc maths can carry
    return;
  }

  // A cubic of a quarter turn strays up to 2.7e-4 of the radius from its
  // arc, and the error falls with the sixth power of the angle. The points
  // are kept in single precision: of an arc that turns far enough to need
  // more than one piece, whose points lie as far apart as its radius, no
  // finer than a step of that precision at its radius is kept.
  double quarter = kPi / 2;
  const double tolerance = m_arcTolerance > 0 ? std::max(m_arcTolerance, radius * 0x1p-24) : 0.0;
  if (tolerance > 0 && radius * 2.7e-4 > tolerance) quarter *= std::pow(tolerance / (radius * 2.7e-4), 1.0 / 6.0);
  const int pieces =
      static_cast<int>(std::clamp(std::ceil(std::fabs(delta) / quarter - 1e-9), 1.0, 4096.0));
  if (m_budget) m_budget->Spend(static_cast<size_t>(pieces - 1));
  if (m_countOnly) {
    Begin();
    m_cx = x;
    m_cy = y;
    return;
  }
  const double step = delta / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  // A vector of the unit circle's plane into the drawing's.
  auto map = [&](double ex, double ey, double& ox, double& oy) {
    ox = rx * cs * ex - ry * sn * ey;
    oy = rx * sn * ex + ry * cs * ey;
  };
  // The point at a turn t from the start, as an offset from the start:
  // e(t) - e0 = (cos t - 1) e0 + sin t e0', with e0' = (-e0y, e0x) and
  // cos t - 1 = -2 sin^2(t/2); its direction of travel e'(t).
  auto at = [&](double t, double& px, double& py, double& tx, double& ty) {
    const double h = std::sin(t / 2), sc = -2 * h * h, ss = std::sin(t), cc = std::cos(t);
    px = sc * e0x - ss * e0y;
    py = sc * e0y + ss * e0x;
    tx = -(ss * e0x + cc * e0y);
    ty = -ss * e0y + cc * e0x;
  };
  double p0x = 0, p0y = 0, t0x = -e0y, t0y = e0x;
  for (int i = 0; i < pieces; ++i) {
    const double t1 = (i == pieces - 1) ? delta : step * (i + 1);
    double p1x, p1y, t1x, t1y;
    at(t1, p1x, p1y, t1x, t1y);
    double ax, ay, bx, by, ex, ey;
    map(p0x + k * t0x, p0y + k * t0y, ax, ay);
    map(p1x - k * t1x, p1y - k * t1y, bx, by);
    if (i == pieces - 1) {
      ex = x;
      ey = y;
    } else {
      map(p1x, p1y, ex, ey);
      ex += x1;
      ey += y1;
    }
    CubicTo(x1 + ax, y1 + ay, x1 + bx, y1 + by, ex, ey);
    p0x = p1x;
    p0y = p1y;
    t0x = t1x;
    t0y = t1y;
  }
}

void PathBuilder::Close() {
  if (!m_open) return;
  if (m_cx != m_sx || m_cy != m_sy) LineTo(m_sx, m_sy);
  EndSubpath(true);
  m_cx = m_sx;
  m_cy = m_sy;
}


std::vector<SvgPath> PathBuilder::Finish(const Affine& transform, bool filled, double joinTolerance,
                            bool& overflowed) {
  EndSubpath(false);
  std::vector<SvgPath> result;
  for (auto& [mapped, closed] : m_done) {
    bool finite = true;
    for (size_t i = 0; i + 1 < mapped.size(); i += 2) {
      double x, y;
      transform.Apply(mapped[i], mapped[i + 1], x, y);
      // Coordinates beyond float range would flatten to infinities.
      finite = finite && std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX;
      mapped[i] = x;
      mapped[i + 1] = y;
    }
    if (!finite) {
      overflowed = true;
      continue;
    }
    bool isClosed = closed;
    const double sx = mapped[0], sy = mapped[1];
    const size_t last = mapped.size() - 2;
    if (!isClosed && std::hypot(mapped[last] - sx, mapped[last + 1] - sy) <= joinTolerance &&
        enclosesArea(mapped)) {
      // The end moves onto the start, by no more than the tolerance.
      mapped[last] = sx;
      mapped[last + 1] = sy;
      isClosed = true;
    }
    if (!isClosed && filled && enclosesArea(mapped)) {
      const double ex = mapped[last], ey = mapped[last + 1];
      if (sx != ex || sy != ey)
        mapped.insert(mapped.end(), {ex + (sx - ex) / 3.0, ey + (sy - ey) / 3.0,
                                     ex + (sx - ex) * 2.0 / 3.0, ey + (sy - ey) * 2.0 / 3.0, sx, sy});
      isClosed = true;
    }
    SvgPath path;
    path.pts.assign(mapped.begin(), mapped.end());
    path.npts = static_cast<int>(path.pts.size() / 2);
    path.closed = isClosed;
    result.push_back(std::move(path));
  }
  m_done.clear();
  return result;
}

void PathBuilder::Begin() {
  if (!m_open) {
    m_pts = {m_cx, m_cy};
    m_open = true;
    m_sx = m_cx;
    m_sy = m_cy;
  }
}

void PathBuilder::EndSubpath(bool closed) {
  if (m_open && m_pts.size() >= 8) m_done.emplace_back(std::move(m_pts), closed);
  m_pts.clear();
  m_open = false;
}

void parsePathData(std::string_view d, PathBuilder& out) {
  Scanner s(d);
  char command = 0;
  bool started = false;
  // The second control point of the previous cubic, or the control of the
  // previous quadratic, for the smooth forms S and T.
  double lastCx = 0, lastCy = 0;
  char lastKind = 0;  // 'C' after C/S, 'Q' after Q/T, 0 otherwise

  s.SkipWsp();
  while (true) {
    s.SkipWsp();
    if (s.AtEnd()) break;
    const char c = s.Peek();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      command = c;
      s.Advance();
      s.SkipWsp();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      break;  // numbers with no command to repeat
    }
    if (!started && command != 'M' && command != 'm') break;  // data must begin with a move

    const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
    const double ox = rel ? out.CurrentX() : 0.0;
    const double oy = rel ? out.CurrentY() : 0.0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    double v[7];
    auto numbers = [&](int n) {
      for (int i = 0; i < n; ++i) {
        if (i > 0) s.SkipCommaWsp();
        if (!s.Number(v[i])) return false;
      }
      s.SkipCommaWsp();
      return true;
    };

    char kind = 0;
    switch (upper) {
      case 'M':
        if (!numbers(2)) return;
        out.MoveTo(ox + v[0], oy + v[1]);
        started = true;
        command = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'Z':
        out.Close();
        s.SkipWsp();
        break;
      case 'L':
        if (!numbers(2)) return;
        out.LineTo(ox + v[0], oy + v[1]);
        break;
      case 'H':
        if (!numbers(1)) return;
        out.LineTo(ox + v[0], out.CurrentY());
        break;
      case 'V':
        if (!numbers(1)) return;
        out.LineTo(out.CurrentX(), oy + v[0]);
        break;
      case 'C':
        if (!numbers(6)) return;
        out.CubicTo(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        lastCx = ox + v[2];
        lastCy = oy + v[3];
        kind = 'C';
        break;
      case 'S': {
        if (!numbers(4)) return;
        double x1 = out.CurrentX(), y1 = out.CurrentY();
        if (lastKind == 'C') {
          x1 = 2 * x1 - lastCx;
          y1 = 2 * y1 - lastCy;
        }
        out.CubicTo(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        lastCx = ox + v[0];
        lastCy = oy + v[1];
        kind = 'C';
        break;
      }
      case 'Q':
        if (!numbers(4)) return;
        out.QuadTo(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        lastCx = ox + v[0];
        lastCy = oy + v[1];
        kind = 'Q';
        break;
      case 'T': {
        if (!numbers(2)) return;
        double qx = out.CurrentX(), qy = out.CurrentY();
        if (lastKind == 'Q') {
          qx = 2 * qx - lastCx;
          qy = 2 * qy - lastCy;
        }
        out.QuadTo(qx, qy, ox + v[0], oy + v[1]);
        lastCx = qx;
        lastCy = qy;
        kind = 'Q';
        break;
      }
      case 'A': {
        bool largeArc = false, sweep = false;
        if (!s.Number(v[0])) return;
        s.SkipCommaWsp();
        if (!s.Number(v[1])) return;
        s.SkipCommaWsp();
        if (!s.Number(v[2])) return;
        s.SkipCommaWsp();
        if (!s.Flag(largeArc)) return;
        s.SkipCommaWsp();
        if (!s.Flag(sweep)) return;
        s.SkipCommaWsp();
        if (!s.Number(v[3])) return;
        s.SkipCommaWsp();
        if (!s.Number(v[4])) return;
        s.SkipCommaWsp();
        out.ArcTo(v[0], v[1], v[2], largeArc, sweep, ox + v[3], oy + v[4]);
        break;
      }
      default:
        return;  // unknown command letter
    }
    lastKind = kind;
  }
}

std::vector<double> parseNumberList(std::string_view text) {
  std::vector<double> values;
  Scanner s(text);
  s.SkipWsp();
  double v;
  while (s.Number(v)) {
    values.push_back(v);
    s.SkipCommaWsp();
  }
  return values;
}

namespace {

// "its x \"...\"" for a note, a long value cut short.
std::string quotedAttribute(const char* name, std::string_view value) {
  return "its " + std::string(name) + " \"" + std::string(value.substr(0, 60)) + (value.size() > 60 ? "..." : "") +
         "\"";
}

}  // namespace

bool readLengthAttribute(const pugi::xml_node& node, const char* name, const Units& units, Axis axis,
                         std::optional<double>& out, std::string& why) {
  out.reset();
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return true;
  const LengthRead r = units.ReadLength(a.value(), axis, true);
  if (r.Read()) out = r.value;
  // A percentage of a viewport whose size the file does not give (as a
  // root's width="100%") is taken as not given.
  if (r.kind != LengthRead::Kind::NotRead || r.unknownBox) return true;
  why = quotedAttribute(name, a.value());
  return false;
}

bool mayHoldArcs(const pugi::xml_node& node, std::string_view name) {
  if (name == "circle" || name == "ellipse" || name == "rect") return true;
  if (name != "path") return false;
  const std::string_view d = node.attribute("d").value();
  return d.find_first_of("aA") != std::string_view::npos;
}

ShapeRead buildShape(const pugi::xml_node& node, std::string_view name, const Units& units, PathBuilder& b,
                     std::string& why) {
  // A length attribute: one that is not valid is not there, as renderers
  // take it; one that is valid but not read leaves the shape out, named.
  bool unread = false;
  const auto length = [&](const char* attribute, Axis axis) {
    std::optional<double> v;
    if (!unread && !readLengthAttribute(node, attribute, units, axis, v, why)) unread = true;
    return v;
  };
  if (name == "path") {
    parsePathData(node.attribute("d").value(), b);
  } else if (name == "rect") {
    const double x = length("x", Axis::X).value_or(0);
    const double y = length("y", Axis::Y).value_or(0);
    const double w = length("width", Axis::X).value_or(0);
    const double h = length("height", Axis::Y).value_or(0);
    std::optional<double> rx = length("rx", Axis::X);
    std::optional<double> ry = length("ry", Axis::Y);
    if (unread) return ShapeRead::Unreadable;
    if (!(w > 0) || !(h > 0)) return ShapeRead::Read;  // a rect without area is not drawn
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    const double rxv = std::min(rx.value_or(0), w / 2), ryv = std::min(ry.value_or(0), h / 2);
    if (rxv > 0 && ryv > 0) {
      auto line = [&](double px, double py) {
        if (px != b.CurrentX() || py != b.CurrentY()) b.LineTo(px, py);
      };
      b.MoveTo(x + rxv, y);
      line(x + w - rxv, y);
      b.ArcTo(rxv, ryv, 0, false, true, x + w, y + ryv);
      line(x + w, y + h - ryv);
      b.ArcTo(rxv, ryv, 0, false, true, x + w - rxv, y + h);
      line(x + rxv, y + h);
      b.ArcTo(rxv, ryv, 0, false, true, x, y + h - ryv);
      line(x, y + ryv);
      b.ArcTo(rxv, ryv, 0, false, true, x + rxv, y);
    } else {
      b.MoveTo(x, y);
      b.LineTo(x + w, y);
      b.LineTo(x + w, y + h);
      b.LineTo(x, y + h);
    }
    b.Close();
  } else if (name == "circle" || name == "ellipse") {
    const double cx = length("cx", Axis::X).value_or(0);
    const double cy = length("cy", Axis::Y).value_or(0);
    if (unread) return ShapeRead::Unreadable;
    double rx = 0, ry = 0;
    if (name == "circle") {
      const pugi::xml_attribute r = node.attribute("r");
      const std::optional<double> radius = units.Length(r, Axis::Other);
      if (r && !radius && !isWspOnly(r.value())) {
        why = quotedAttribute("r", r.value());
        return ShapeRead::Unreadable;
      }
      rx = ry = radius.value_or(0);
    } else {
      // A radius left out, "auto" or negative takes the other one's length;
      // with both so, there is no ellipse.
      std::optional<double> radii[2];
      const char* names[2] = {"rx", "ry"};
      for (int i = 0; i < 2; ++i) {
        const pugi::xml_attribute a = node.attribute(names[i]);
        const std::string_view text = svgstyle::trim(a.value());
        if (!a || text.empty() || text == "auto") continue;
        radii[i] = units.Length(a, i == 0 ? Axis::X : Axis::Y);
        if (!radii[i]) {
          why = quotedAttribute(names[i], a.value());
          return ShapeRead::Unreadable;
        }
        if (*radii[i] < 0) radii[i].reset();
      }
      rx = radii[0].value_or(radii[1].value_or(0));
      ry = radii[1].value_or(radii[0].value_or(0));
    }
    if (!(rx > 0) || !(ry > 0)) return ShapeRead::Read;
    // Four quarters from the +x end, turning towards +y.
    b.MoveTo(cx + rx, cy);
    b.ArcTo(rx, ry, 0, false, true, cx, cy + ry);
    b.ArcTo(rx, ry, 0, false, true, cx - rx, cy);
    b.ArcTo(rx, ry, 0, false, true, cx, cy - ry);
    b.ArcTo(rx, ry, 0, false, true, cx + rx, cy);
    b.Close();
  } else if (name == "line") {
    const double x1 = length("x1", Axis::X).value_or(0);
    const double y1 = length("y1", Axis::Y).value_or(0);
    const double x2 = length("x2", Axis::X).value_or(0);
    const double y2 = length("y2", Axis::Y).value_or(0);
    if (unread) return ShapeRead::Unreadable;
    b.MoveTo(x1, y1);
    b.LineTo(x2, y2);
  } else if (name == "polyline" || name == "polygon") {
    // An odd number of coordinates leaves the last one out.
    const std::vector<double> v = parseNumberList(node.attribute("points").value());
    if (v.size() < 4) return ShapeRead::Read;
    b.MoveTo(v[0], v[1]);
    for (size_t i = 2; i + 1 < v.size(); i += 2) b.LineTo(v[i], v[i + 1]);
    if (name == "polygon") b.Close();
  } else {
    return ShapeRead::NotAShape;
  }
  return ShapeRead::Read;
}
}  // namespace svggeom

void bezierRange(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  lo = std::min(p0, p3);
  hi = std::max(p0, p3);
  // Controls between the ends keep the curve there (lines, most arcs).
  if (p1 >= lo && p1 <= hi && p2 >= lo && p2 <= hi) return;
  // Turning points where the derivative, 3 (a t^2 + b t + c), is zero.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  const auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (!(scale > 0)) return;
  if (std::fabs(a) <= 1e-12 * scale) {
    if (b != 0) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  // The stable pair of roots.
  const double q = -0.5 * (b + (b < 0 ? -root : root));
  at(q / a);
  if (q != 0) at(c / q);
}
