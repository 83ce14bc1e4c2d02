#include "tolvane/SvgDocument.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "SvgEntities.h"
#include "SvgStyle.h"
#include "tv/Exception.h"

namespace {

using namespace svgstyle;

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcToleranceMM = 0.0001;

// ---------------------------------------------------------------------------
// Tokens of the SVG attribute micro-syntaxes (path data, point lists, transform
// lists, lengths). Numbers always use '.', whatever the process locale.

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
  explicit Scanner(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

  bool AtEnd() const { return m_p >= m_end; }
  char Peek() const { return AtEnd() ? '\0' : *m_p; }
  void Advance() { ++m_p; }
  const char* Position() const { return m_p; }

  void SkipWsp() {
    while (!AtEnd() && isWsp(*m_p)) ++m_p;
  }
  // Whitespace, at most one comma, whitespace.
  void SkipCommaWsp() {
    SkipWsp();
    if (Peek() == ',') {
      ++m_p;
      SkipWsp();
    }
  }

  // sign? (digits ('.' digits?)? | '.' digits) exponent?; leaves the position
  // unchanged and answers false when no finite number starts here.
  bool Number(double& out) {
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
      if (DecimalMagnitude(first, p) > 0) return false;
      value = 0;
    } else if (result.ec != std::errc() || result.ptr != p) {
      return false;
    }
    if (!std::isfinite(value)) return false;
    out = value;
    m_p = p;
    return true;
  }

  // An arc flag: a single '0' or '1', which needs no separator after it.
  bool Flag(bool& out) {
    if (Peek() == '0' || Peek() == '1') {
      out = *m_p == '1';
      ++m_p;
      return true;
    }
    return false;
  }

  // Letters of an identifier (transform names, units).
  std::string_view Word() {
    const char* start = m_p;
    while (!AtEnd() && (std::isalpha(static_cast<unsigned char>(*m_p)) || *m_p == '%')) ++m_p;
    return std::string_view(start, static_cast<size_t>(m_p - start));
  }

private:
  // Roughly the power of ten of a scanned number: positive for large magnitudes,
  // zero or negative for small ones (tells overflow from underflow).
  static long DecimalMagnitude(const char* p, const char* end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    long magnitude = 0;
    while (p < end && *p == '0') ++p;
    while (p < end && isDigit(*p)) {
      ++magnitude;
      ++p;
    }
    if (p < end && *p == '.') {
      ++p;
      if (magnitude == 0) {
        while (p < end && *p == '0') {
          --magnitude;
          ++p;
        }
      }
      while (p < end && isDigit(*p)) ++p;
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool negative = p < end && *p == '-';
      if (p < end && (*p == '+' || *p == '-')) ++p;
      while (p < end && isDigit(*p)) {
        exponent = std::min(exponent * 10 + (*p - '0'), 100000000L);
        ++p;
      }
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  const char* m_p;
  const char* m_end;
};

// ---------------------------------------------------------------------------
// 2-D affine map: x' = a x + c y + e, y' = b x + d y + f (the SVG matrix order).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine Translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine Rotate(double degrees) {
    const double r = degrees * kPi / 180.0;
    const double cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
  }

  // this after other: (this * other)(p) = this(other(p)).
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
};

// A transform list: "translate(10 20) rotate(45)" and so on, applied right to
// left to the points. A fault ends the list; what came before it is kept.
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

// The CSS transform property ("translate(30px, 30px) rotate(45deg)"), about
// the user space's origin as for SVG content. Lengths are in px (a bare 0 or,
// as renderers accept, a bare number) or an absolute unit at `dpi`, angles in
// deg, rad, grad or turn. Null for a value that is not valid, which renderers
// ignore; the identity for "none".
std::optional<Affine> parseCssTransform(std::string_view text, double dpi) {
  Scanner s(text);
  s.SkipWsp();
  if (s.Word() == "none") {
    s.SkipWsp();
    if (s.AtEnd()) return Affine();
  }
  s = Scanner(text);
  Affine result;
  s.SkipWsp();
  if (s.AtEnd()) return std::nullopt;
  while (!s.AtEnd()) {
    const char* nameStart = s.Position();
    while (!s.AtEnd() && (std::isalpha(static_cast<unsigned char>(s.Peek())) || s.Peek() == '3')) s.Advance();
    const std::string_view name(nameStart, static_cast<size_t>(s.Position() - nameStart));
    if (name.empty() || s.Peek() != '(') return std::nullopt;
    s.Advance();
    double v[6];
    std::string_view unit[6];
    int n = 0;
    s.SkipWsp();
    while (n < 6 && s.Number(v[n])) {
      unit[n] = s.Word();
      ++n;
      s.SkipWsp();
      if (s.Peek() == ',') {
        s.Advance();
        s.SkipWsp();
      }
    }
    if (s.Peek() != ')') return std::nullopt;
    s.Advance();
    const auto length = [&](int i, double& out) {
      const std::string_view u = unit[i];
      const double factor = u.empty() || u == "px" ? 1.0
                            : u == "mm"            ? dpi / 25.4
                            : u == "cm"            ? dpi / 2.54
                            : u == "in"            ? dpi
                            : u == "pt"            ? dpi / 72.0
                            : u == "pc"            ? dpi / 6.0
                                                   : 0.0;
      out = v[i] * factor;
      return factor > 0;
    };
    const auto angle = [&](int i, double& degrees) {
      const std::string_view u = unit[i];
      if (u == "deg" || (u.empty() && v[i] == 0)) degrees = v[i];
      else if (u == "rad") degrees = v[i] * 180.0 / kPi;
      else if (u == "grad") degrees = v[i] * 0.9;
      else if (u == "turn") degrees = v[i] * 360.0;
      else return false;
      return true;
    };
    const auto plain = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!unit[i].empty()) return false;
      return true;
    };
    Affine t;
    double x = 0, y = 0;
    bool ok = true;
    if (name == "matrix" && n == 6 && plain(6)) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      ok = length(0, x) && (n == 1 || length(1, y));
      t = Affine::Translate(x, y);
    } else if (name == "translateX" && n == 1) {
      ok = length(0, x);
      t = Affine::Translate(x, 0);
    } else if (name == "translateY" && n == 1) {
      ok = length(0, y);
      t = Affine::Translate(0, y);
    } else if (name == "scale" && (n == 1 || n == 2) && plain(n)) {
      t = Affine::Scale(v[0], n == 2 ? v[1] : v[0]);
    } else if (name == "scaleX" && n == 1 && plain(1)) {
      t = Affine::Scale(v[0], 1);
    } else if (name == "scaleY" && n == 1 && plain(1)) {
      t = Affine::Scale(1, v[0]);
    } else if (name == "rotate" && n == 1) {
      ok = angle(0, x);
      t = Affine::Rotate(x);
    } else if ((name == "skew" && (n == 1 || n == 2)) || ((name == "skewX" || name == "skewY") && n == 1)) {
      ok = angle(0, x) && (n == 1 || angle(1, y));
      if (name == "skewY") std::swap(x, y);
      t.c = std::tan(x * kPi / 180.0);
      t.b = std::tan(y * kPi / 180.0);
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
    result = result * t;
    s.SkipWsp();
  }
  return result;
}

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

// ---------------------------------------------------------------------------
// Collects the subpaths of one element as cubic segments in user coordinates;
// Finish maps them through the element's transform into float pixels.
class PathBuilder {
public:
  // `arcTolerance`: how far, in user units, a cubic may stray from the arc it
  // stands for; arcs are split into pieces of at most 90 degrees, and finer
  // where their radius needs it. Zero: 90-degree pieces.
  explicit PathBuilder(double arcTolerance = 0) : m_arcTolerance(arcTolerance) {}

  void MoveTo(double x, double y) {
    EndSubpath(false);
    m_pts = {x, y};
    m_open = true;
    m_cx = m_sx = x;
    m_cy = m_sy = y;
  }

  void LineTo(double x, double y) {
    const double x0 = m_cx, y0 = m_cy;
    CubicTo(x0 + (x - x0) / 3.0, y0 + (y - y0) / 3.0, x0 + (x - x0) * 2.0 / 3.0,
            y0 + (y - y0) * 2.0 / 3.0, x, y);
  }

  void CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
    Begin();
    m_pts.insert(m_pts.end(), {x1, y1, x2, y2, x, y});
    m_cx = x;
    m_cy = y;
  }

  // Quadratic raised to a cubic: controls 2/3 of the way to the quadratic's one.
  void QuadTo(double qx, double qy, double x, double y) {
    const double x0 = m_cx, y0 = m_cy;
    CubicTo(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), x + 2.0 / 3.0 * (qx - x),
            y + 2.0 / 3.0 * (qy - y), x, y);
  }

  // Elliptical arc from the current point, in cubic pieces of at most 90 degrees.
  void ArcTo(double rx, double ry, double angleDegrees, bool largeArc, bool sweep, double x,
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
    // Radii too small to reach the end point grow until they do.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
      const double k = std::sqrt(lambda);
      rx *= k;
      ry *= k;
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
    const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    double coef = (den > 0 && num > 0) ? std::sqrt(num / den) : 0.0;
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cs * cxp - sn * cyp + (x1 + x) / 2.0;
    const double cy = sn * cxp + cs * cyp + (y1 + y) / 2.0;

    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta1) ||
        !std::isfinite(delta) || !std::isfinite(rx) || !std::isfinite(ry)) {
      LineTo(x, y);  // numbers beyond what the arc maths can carry
      return;
    }

    // A cubic of a quarter turn strays up to 2.7e-4 of the radius from its
    // arc, and the error falls with the sixth power of the angle.
    double quarter = kPi / 2;
    const double radius = std::max(rx, ry);
    if (m_arcTolerance > 0 && radius * 2.7e-4 > m_arcTolerance)
      quarter *= std::pow(m_arcTolerance / (radius * 2.7e-4), 1.0 / 6.0);
    const int pieces =
        static_cast<int>(std::clamp(std::ceil(std::fabs(delta) / quarter - 1e-9), 1.0, 4096.0));
    const double step = delta / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto map = [&](double ex, double ey, double& ox, double& oy) {
      ox = cx + rx * cs * ex - ry * sn * ey;
      oy = cy + rx * sn * ex + ry * cs * ey;
    };
    double t0 = theta1;
    for (int i = 0; i < pieces; ++i) {
      const double t1 = (i == pieces - 1) ? theta1 + delta : t0 + step;
      const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
      double ax, ay, bx, by, ex, ey;
      map(c0 - k * s0, s0 + k * c0, ax, ay);
      map(c1 + k * s1, s1 - k * c1, bx, by);
      if (i == pieces - 1) {
        ex = x;
        ey = y;
      } else {
        map(c1, s1, ex, ey);
      }
      CubicTo(ax, ay, bx, by, ex, ey);
      t0 = t1;
    }
  }

  // Closes the subpath with a segment back to its start when the current point
  // is elsewhere; drawing that follows starts a new subpath there.
  void Close() {
    if (!m_open) return;
    if (m_cx != m_sx || m_cy != m_sy) LineTo(m_sx, m_sy);
    EndSubpath(true);
    m_cx = m_sx;
    m_cy = m_sy;
  }

  double CurrentX() const { return m_cx; }
  double CurrentY() const { return m_cy; }

  // The subpaths mapped through the transform. A filled subpath that encloses an
  // area is closed with a line back to its start, as SVG fills it; one whose
  // last point lies within `joinTolerance` of its first (after the transform)
  // and that encloses an area is closed there, filled or not, as a drawing's
  // outline whose ends meet. `overflowed` is set when a subpath is dropped for
  // coordinates beyond float range.
  std::vector<SvgPath> Finish(const Affine& transform, bool filled, double joinTolerance,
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

private:
  // Drawing after a close, without a move, starts again at the subpath's start.
  void Begin() {
    if (!m_open) {
      m_pts = {m_cx, m_cy};
      m_open = true;
      m_sx = m_cx;
      m_sy = m_cy;
    }
  }

  // A subpath without a segment (a lone move) draws nothing and is dropped.
  void EndSubpath(bool closed) {
    if (m_open && m_pts.size() >= 8) m_done.emplace_back(std::move(m_pts), closed);
    m_pts.clear();
    m_open = false;
  }

  std::vector<double> m_pts;
  bool m_open = false;
  double m_cx = 0, m_cy = 0;  // current point
  double m_sx = 0, m_sy = 0;  // start of the current subpath
  std::vector<std::pair<std::vector<double>, bool>> m_done;
  double m_arcTolerance = 0;
};

// Path data: every command, absolute and relative, with implicit repeats. A fault
// ends the data; the subpaths drawn before it are kept.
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

// A list of numbers (polyline and polygon points, viewBox).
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

// ---------------------------------------------------------------------------
// Lengths with units, in pixels at the document's resolution.

enum class Axis { X, Y, Other };

struct Units {
  float dpi = 72;
  double refWidth = 0;  // the viewport in user units, for percentages
  double refHeight = 0;
  double fontSize = 16;  // the element's, in user units: one em (an ex is half of it)

  std::optional<double> Length(const pugi::xml_attribute& attribute, Axis axis) const {
    if (!attribute) return std::nullopt;
    Scanner s(attribute.value());
    s.SkipWsp();
    double v;
    if (!s.Number(v)) return std::nullopt;
    const std::string_view unit = s.Word();
    s.SkipWsp();
    if (!s.AtEnd()) return std::nullopt;
    double factor;
    if (unit.empty() || unit == "px") {
      factor = 1;
    } else if (unit == "pt") {
      factor = dpi / 72.0;
    } else if (unit == "pc") {
      factor = dpi / 6.0;
    } else if (unit == "in") {
      factor = dpi;
    } else if (unit == "cm") {
      factor = dpi / 2.54;
    } else if (unit == "mm") {
      factor = dpi / 25.4;
    } else if (unit == "%") {
      const double ref = axis == Axis::X   ? refWidth
                         : axis == Axis::Y ? refHeight
                                           : std::sqrt((refWidth * refWidth + refHeight * refHeight) / 2.0);
      if (ref <= 0) return std::nullopt;
      factor = ref / 100.0;
    } else if (unit == "em") {
      factor = fontSize;
    } else if (unit == "ex") {
      factor = fontSize / 2;  // as renderers take it without the font's own figure
    } else {
      return std::nullopt;  // unknown units
    }
    const double result = v * factor;
    if (!std::isfinite(result)) return std::nullopt;
    return result;
  }

  double LengthOr(const pugi::xml_attribute& attribute, Axis axis, double fallback) const {
    return Length(attribute, axis).value_or(fallback);
  }
};

// The outline of one drawing element into the builder; false for elements that
// are not shapes.
bool buildShape(const pugi::xml_node& node, std::string_view name, const Units& units,
                PathBuilder& b) {
  if (name == "path") {
    parsePathData(node.attribute("d").value(), b);
  } else if (name == "rect") {
    const double x = units.LengthOr(node.attribute("x"), Axis::X, 0);
    const double y = units.LengthOr(node.attribute("y"), Axis::Y, 0);
    const double w = units.LengthOr(node.attribute("width"), Axis::X, 0);
    const double h = units.LengthOr(node.attribute("height"), Axis::Y, 0);
    if (!(w > 0) || !(h > 0)) return true;  // a rect without area is not drawn
    std::optional<double> rx = units.Length(node.attribute("rx"), Axis::X);
    std::optional<double> ry = units.Length(node.attribute("ry"), Axis::Y);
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
    const double cx = units.LengthOr(node.attribute("cx"), Axis::X, 0);
    const double cy = units.LengthOr(node.attribute("cy"), Axis::Y, 0);
    double rx, ry;
    if (name == "circle") {
      rx = ry = units.LengthOr(node.attribute("r"), Axis::Other, 0);
    } else {
      rx = units.LengthOr(node.attribute("rx"), Axis::X, 0);
      ry = units.LengthOr(node.attribute("ry"), Axis::Y, 0);
    }
    if (!(rx > 0) || !(ry > 0)) return true;
    // Four quarters from the +x end, turning towards +y.
    b.MoveTo(cx + rx, cy);
    b.ArcTo(rx, ry, 0, false, true, cx, cy + ry);
    b.ArcTo(rx, ry, 0, false, true, cx - rx, cy);
    b.ArcTo(rx, ry, 0, false, true, cx, cy - ry);
    b.ArcTo(rx, ry, 0, false, true, cx + rx, cy);
    b.Close();
  } else if (name == "line") {
    b.MoveTo(units.LengthOr(node.attribute("x1"), Axis::X, 0),
             units.LengthOr(node.attribute("y1"), Axis::Y, 0));
    b.LineTo(units.LengthOr(node.attribute("x2"), Axis::X, 0),
             units.LengthOr(node.attribute("y2"), Axis::Y, 0));
  } else if (name == "polyline" || name == "polygon") {
    // An odd number of coordinates leaves the last one out.
    const std::vector<double> v = parseNumberList(node.attribute("points").value());
    if (v.size() < 4) return true;
    b.MoveTo(v[0], v[1]);
    for (size_t i = 2; i + 1 < v.size(); i += 2) b.LineTo(v[i], v[i + 1]);
    if (name == "polygon") b.Close();
  } else {
    return false;
  }
  return true;
}

// The map from the root's user units to pixels (width/height units and the
// viewBox with its preserveAspectRatio); sets the document's size.
// The unit a root size is stated in; None unless it is a positive length.
SvgSizeUnit statedUnit(const pugi::xml_attribute& attribute, const Units& units) {
  const std::optional<double> length = units.Length(attribute, Axis::Other);
  if (!length || !(*length > 0)) return SvgSizeUnit::None;
  Scanner s(attribute.value());
  s.SkipWsp();
  double v;
  s.Number(v);
  const std::string_view unit = s.Word();
  if (unit.empty() || unit == "px") return SvgSizeUnit::Pixels;
  if (unit == "mm" || unit == "cm") return SvgSizeUnit::Metric;
  if (unit == "in" || unit == "pt" || unit == "pc") return SvgSizeUnit::Imperial;
  return SvgSizeUnit::None;  // a percentage
}

// How the root states the drawing's size: pixels when either size is in
// pixels, else metric when either is metric.
SvgSizeUnit rootSizeUnit(const pugi::xml_node& root, const Units& units) {
  const SvgSizeUnit w = statedUnit(root.attribute("width"), units);
  const SvgSizeUnit h = statedUnit(root.attribute("height"), units);
  for (const SvgSizeUnit u : {SvgSizeUnit::Pixels, SvgSizeUnit::Metric, SvgSizeUnit::Imperial})
    if (w == u || h == u) return u;
  return SvgSizeUnit::None;
}

// The map from the user units of an element with a viewBox (and its
// preserveAspectRatio) to a viewport of width x height at the origin; the
// identity without a viewBox. Sets the reference size of percentages.
Affine viewBoxTransform(const pugi::xml_node& node, double width, double height, Units& units) {
  const std::vector<double> vb = parseNumberList(node.attribute("viewBox").value());
  if (!(vb.size() == 4 && vb[2] > 0 && vb[3] > 0)) {
    units.refWidth = width;
    units.refHeight = height;
    return {};
  }
  const double sx = width / vb[2], sy = height / vb[3];
  // preserveAspectRatio: "none", or an alignment with "meet" (default) or "slice".
  double ax = 0.5, ay = 0.5;
  bool none = false, slice = false;
  std::string_view par = node.attribute("preserveAspectRatio").value();
  Scanner s(par);
  s.SkipWsp();
  std::string_view align = s.Word();
  s.SkipWsp();
  std::string_view mode = s.Word();
  if (align == "none") {
    none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    auto pos = [](std::string_view m) { return m == "Min" ? 0.0 : m == "Max" ? 1.0 : 0.5; };
    ax = pos(align.substr(1, 3));
    ay = pos(align.substr(5, 3));
  }
  slice = mode == "slice";
  units.refWidth = vb[2];
  units.refHeight = vb[3];
  if (none) return Affine::Scale(sx, sy) * Affine::Translate(-vb[0], -vb[1]);
  const double sc = slice ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = ax * (width - vb[2] * sc), ty = ay * (height - vb[3] * sc);
  return Affine::Translate(tx, ty) * Affine::Scale(sc, sc) * Affine::Translate(-vb[0], -vb[1]);
}

// The map from the root's user units to pixels: its width/height units, its
// viewBox with its preserveAspectRatio, and its own transform, which turns the
// drawing about the middle of its viewport as browsers do for the outermost
// `svg`. Sets the document's size.
Affine viewportTransform(const pugi::xml_node& root, Units& units, SvgDocument& doc,
                         Affine& turn) {
  doc.sizeUnit = rootSizeUnit(root, units);
  // 0 stands for a size the file does not give (or gives as zero or negative).
  double width = std::max(0.0, units.LengthOr(root.attribute("width"), Axis::X, 0));
  double height = std::max(0.0, units.LengthOr(root.attribute("height"), Axis::Y, 0));

  const std::vector<double> vb = parseNumberList(root.attribute("viewBox").value());
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    if (width == 0 && height == 0) {
      width = vb[2];
      height = vb[3];
    } else if (width == 0) {
      width = height * vb[2] / vb[3];
    } else if (height == 0) {
      height = width * vb[3] / vb[2];
    }
  }
  Affine t = viewBoxTransform(root, width, height, units);
  doc.width = static_cast<float>(std::min<double>(width, FLT_MAX));
  doc.height = static_cast<float>(std::min<double>(height, FLT_MAX));
  const pugi::xml_attribute transform = root.attribute("transform");
  turn = Affine();
  if (transform) {
    turn = Affine::Translate(width / 2, height / 2) * parseTransform(transform.value()) *
           Affine::Translate(-width / 2, -height / 2);
    t = turn * t;
  }
  return t;
}

// The map from a nested `svg`'s user units to its parent's: its viewport at
// x, y of width x height and its viewBox. A size not given (or not valid) is
// the parent's viewport's, or where that is not known the viewBox's, as for
// the root. Null when a size is zero or negative, so nothing in it is drawn.
// Sets the reference size of percentages for its content.
std::optional<Affine> nestedViewport(const pugi::xml_node& node, Units& units,
                                     std::array<double, 4>& rect) {
  const double x = units.LengthOr(node.attribute("x"), Axis::X, 0);
  const double y = units.LengthOr(node.attribute("y"), Axis::Y, 0);
  const std::optional<double> w = units.Length(node.attribute("width"), Axis::X);
  const std::optional<double> h = units.Length(node.attribute("height"), Axis::Y);
  if ((w && !(*w > 0)) || (h && !(*h > 0))) return std::nullopt;
  double width = w.value_or(units.refWidth), height = h.value_or(units.refHeight);
  const std::vector<double> vb = parseNumberList(node.attribute("viewBox").value());
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    if (!(width > 0) && !(height > 0)) {
      width = vb[2];
      height = vb[3];
    } else if (!(width > 0)) {
      width = height * vb[2] / vb[3];
    } else if (!(height > 0)) {
      height = width * vb[3] / vb[2];
    }
  }
  if (!(width > 0) || !(height > 0)) {
    rect = {0, 0, 0, 0};
    return Affine::Translate(x, y);  // a size nowhere given
  }
  rect = {x, y, width, height};
  return Affine::Translate(x, y) * viewBoxTransform(node, width, height, units);
}

// Whether a child of a `switch` is one it may choose: a drawn element whose
// conditions hold. Renderers take every `requiredFeatures` to hold; no
// condition on extensions or language is taken to hold, so a child with one
// is passed over (and the switch named when it draws nothing else).
bool switchCandidate(const pugi::xml_node& node) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = node.name();
  if (name.find(':') != std::string_view::npos && name.substr(0, 4) != "svg:") return false;
  const std::string_view local = localName(node);
  return local != "title" && local != "desc" && local != "metadata";
}
bool hasConditions(const pugi::xml_node& node) {
  return node.attribute("requiredExtensions") || node.attribute("systemLanguage");
}

// Why a drawn element that is not read is left out; null for elements that
// draw nothing themselves (definitions, metadata, unknown names).
const char* whyNotRead(std::string_view name) {
  if (name == "text") return "text is not read (convert it to paths first).";
  if (name == "use") return "copies made with <use> are not read (unlink them first).";
  if (name == "image") return "pictures are not read.";
  if (name == "foreignObject") return "content of another kind than SVG is not read.";
  return nullptr;
}

// "<text id=\"title\">", or "<text> number 3" for an element without an id.
std::string describeElement(const pugi::xml_node& node, std::string_view name, int number) {
  const std::string id = node.attribute("id").value();
  if (!id.empty()) return "<" + std::string(name) + " id=\"" + id + "\">";
  return "<" + std::string(name) + "> number " + std::to_string(number);
}

// ---------------------------------------------------------------------------
// Viewports that renderers clip their content to: a nested `svg` (unless its
// overflow is visible) and a root whose viewBox is sliced. Content is read
// whole; what reaches outside one is named, and what lies wholly outside is
// left out, as renderers show none of it.

struct Viewport {
  Affine toLocal;  // pixels to the viewport's own frame, where it spans [0, w] x [0, h]
  double w = 0, h = 0;
  std::string owner;  // "<svg> number 2"
  std::shared_ptr<const Viewport> outer;
};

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

enum class Reach { Inside, Partly, Outside };

// Where the shape's curves lie against the viewport.
Reach reachOf(const std::vector<SvgPath>& paths, const Viewport& v) {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (const SvgPath& path : paths) {
    for (int i = 0; i + 3 < path.npts; i += 3) {
      double q[4][2];
      for (int k = 0; k < 4; ++k) v.toLocal.Apply(path.pts[2 * (i + k)], path.pts[2 * (i + k) + 1], q[k][0], q[k][1]);
      for (int axis = 0; axis < 2; ++axis) {
        double a, b;
        bezierRange(q[0][axis], q[1][axis], q[2][axis], q[3][axis], a, b);
        lo[axis] = std::min(lo[axis], a);
        hi[axis] = std::max(hi[axis], b);
      }
    }
  }
  const double size[2] = {v.w, v.h};
  bool outside = false, partly = false;
  for (int axis = 0; axis < 2; ++axis) {
    const double slack = 1e-6 * size[axis];
    if (hi[axis] < -slack || lo[axis] > size[axis] + slack) outside = true;
    if (lo[axis] < -slack || hi[axis] > size[axis] + slack) partly = true;
  }
  return outside ? Reach::Outside : partly ? Reach::Partly : Reach::Inside;
}

}  // namespace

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

SvgDocument SvgDocument::FromText(const std::string& source, float dpi) {
  if (std::all_of(source.begin(), source.end(), [](char c) { return isWsp(c); }))
    throw tv::Exception("The SVG file is empty.");
  // gzip's magic number: an .svgz file, or one compressed under the .svg name.
  if (source.size() >= 2 && static_cast<unsigned char>(source[0]) == 0x1f &&
      static_cast<unsigned char>(source[1]) == 0x8b)
    throw tv::Exception("The SVG file is compressed (gzip, as .svgz files are); uncompress it "
                        "to a plain .svg file first.");

  // Entities declared in the file are expanded here, within bounds; pugixml's
  // default options then expand only XML's own five and character
  // references, so nothing outside the file is ever read.
  const std::optional<std::string> expanded = expandSvgEntities(source);
  const std::string& text = expanded ? *expanded : source;
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed =
      xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    std::ostringstream message;
    message << "The SVG file is not valid XML: " << parsed.description() << " at byte "
            << parsed.offset << ".";
    throw tv::Exception(message.str());
  }
  // pugixml accepts several top-level elements; XML allows one.
  int topElements = 0;
  for (pugi::xml_node n = xml.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) ++topElements;
  if (topElements > 1) throw tv::Exception("The SVG file is not valid XML: more than one top element.");
  const pugi::xml_node root = xml.document_element();
  if (localName(root) != "svg") {
    throw tv::Exception("The file is not an SVG drawing: its top element is <" +
                        std::string(root.name()) + ">, not <svg>.");
  }

  SvgDocument doc;
  Units units;
  units.dpi = dpi > 0 && std::isfinite(dpi) ? dpi : 72.0f;
  // Selector matching may make a number of comparisons in proportion to the
  // file's size, ample for any drawing.
  const StyleRules rules(root, 10000000 + 64 * static_cast<uint64_t>(text.size()));
  const Declared rootStyle = declaredStyle(root, "svg", rules);
  const Painting rootPainting = painting(rootStyle, Painting(), units.dpi);
  units.fontSize = rootPainting.fontSize;
  Affine turn;
  const Affine rootTransform = viewportTransform(root, units, doc, turn);

  // Depth-first in document order, with an explicit stack so that deeply nested
  // groups cannot exhaust the call stack. Each entry carries its parent's
  // transform, the reference size of percentages, what its parent passes
  // on of fill, visibility and font size, and the viewport it is drawn in.
  struct Entry {
    pugi::xml_node node;
    Affine transform;
    Units units;
    Painting parent;
    std::shared_ptr<const Viewport> viewport;
  };
  std::vector<Entry> stack;
  auto pushChildren = [&stack](const pugi::xml_node& parent, const Affine& t, const Units& u,
                               const Painting& painted, const std::shared_ptr<const Viewport>& viewport) {
    const size_t mark = stack.size();
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) stack.push_back({child, t, u, painted, viewport});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  std::unordered_map<std::string, int> counts;  // elements met per name
  // Clips and masks are not applied: the element is read whole, and said so.
  const auto noteNotApplied = [&doc](const Declared& style, const pugi::xml_node& node,
                                     std::string_view name, int number, bool group) {
    if (!isReference(style[kClipPath]) && !isReference(style[kMask])) return;
    const std::string what = describeElement(node, name, number);
    const std::string comesIn = group ? "all of its content comes in" : "all of it comes in";
    if (isReference(style[kClipPath]))
      doc.leftOut.push_back("The clip-path of " + what + " was not applied: " + comesIn +
                            " (apply the clip in the drawing first).");
    if (isReference(style[kMask]))
      doc.leftOut.push_back("The mask of " + what + " was not applied: " + comesIn +
                            " (apply the mask in the drawing first).");
  };
  const auto viewportOf = [](const Affine& toPixels, const std::array<double, 4>& rect,
                             std::string owner, const std::shared_ptr<const Viewport>& outer) {
    auto v = std::make_shared<Viewport>();
    if (!(rect[2] > 0 && rect[3] > 0) || !invert(toPixels, v->toLocal)) return outer;
    v->toLocal = Affine::Translate(-rect[0], -rect[1]) * v->toLocal;
    v->w = rect[2];
    v->h = rect[3];
    v->owner = std::move(owner);
    v->outer = outer;
    return std::shared_ptr<const Viewport>(v);
  };
  {
    const int number = ++counts["svg"];
    if (!rootPainting.displayed) return doc;
    noteNotApplied(rootStyle, root, "svg", number, true);
    std::shared_ptr<const Viewport> viewport;
    Scanner par(root.attribute("preserveAspectRatio").value());
    par.SkipWsp();
    par.Word();
    par.SkipWsp();
    if (par.Word() == "slice" && root.attribute("viewBox"))
      viewport = viewportOf(turn, {0, 0, doc.width, doc.height}, describeElement(root, "svg", number), nullptr);
    pushChildren(root, rootTransform, units, rootPainting, viewport);
  }
  while (!stack.empty()) {
    Entry entry = stack.back();
    stack.pop_back();
    const pugi::xml_node& node = entry.node;
    const std::string_view name = localName(node);
    const Declared style = declaredStyle(node, name, rules);
    const Painting painted = painting(style, entry.parent, units.dpi);
    // Not drawn, so not read: nothing in it is counted or named.
    if (!painted.displayed) continue;
    Units own = entry.units;
    own.fontSize = painted.fontSize;
    // A CSS transform takes the place of the attribute's.
    const std::optional<Affine> css =
        style[kTransform].empty() ? std::nullopt : parseCssTransform(style[kTransform], units.dpi);
    const pugi::xml_attribute transformAttr = node.attribute("transform");
    Affine t = css              ? entry.transform * *css
               : transformAttr ? entry.transform * parseTransform(transformAttr.value())
                               : entry.transform;
    if (name == "g" || name == "a" || name == "svg") {
      const int number = ++counts[std::string(name)];
      std::shared_ptr<const Viewport> viewport = entry.viewport;
      if (name == "svg") {
        std::array<double, 4> rect{};
        const std::optional<Affine> inner = nestedViewport(node, own, rect);
        if (!inner) continue;
        if (style[kOverflow] != "visible" && style[kOverflow] != "auto")
          viewport = viewportOf(t, rect, describeElement(node, name, number), viewport);
        t = t * *inner;
      }
      noteNotApplied(style, node, name, number, true);
      pushChildren(node, t, own, painted, viewport);
      continue;
    }
    if (name == "switch") {
      const int number = ++counts["switch"];
      bool passedOver = false;
      pugi::xml_node chosen;
      for (pugi::xml_node child = node.first_child(); child && !chosen; child = child.next_sibling()) {
        if (!switchCandidate(child)) continue;
        if (hasConditions(child))
          passedOver = true;
        else
          chosen = child;
      }
      if (chosen) {
        noteNotApplied(style, node, name, number, true);
        stack.push_back({chosen, t, own, painted, entry.viewport});
      } else if (passedOver && painted.visible) {
        doc.leftOut.push_back(describeElement(node, name, number) +
                              " was left out: each of its choices depends on extensions or a "
                              "language this program does not know.");
      }
      continue;
    }
    // A hidden element draws nothing itself; only a group's content may show.
    if (!painted.visible) continue;
    // Arcs within a ten-thousandth of a millimetre once drawn, a pixel being
    // taken for as much as 1/dpi inch: in user units through the transform's
    // largest stretch.
    const double stretch = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
    PathBuilder builder(stretch > 0 && std::isfinite(stretch) ? kArcToleranceMM / 25.4 * units.dpi / stretch : 0);
    if (!buildShape(node, name, own, builder)) {
      // defs, use, text and the rest
      if (const char* why = whyNotRead(name))
        doc.leftOut.push_back(describeElement(node, name, ++counts[std::string(name)]) +
                              " was left out: " + why);
      continue;
    }
    SvgShape shape;
    shape.id = node.attribute("id").value();
    shape.element = std::string(name);
    shape.number = ++counts[shape.element];
    // Ends that meet within a thousandth of an inch close the outline.
    shape.paths = builder.Finish(t, painted.filled, 0.001 * units.dpi, shape.overflowed);
    if (shape.paths.empty()) {
      if (shape.overflowed) doc.shapes.push_back(std::move(shape));
      continue;
    }
    const auto what = [&] { return describeElement(node, name, shape.number); };
    bool outside = false;
    int depth = 0;
    for (const Viewport* v = entry.viewport.get(); v && !outside && depth < 64; v = v->outer.get(), ++depth) {
      const Reach reach = reachOf(shape.paths, *v);
      if (reach == Reach::Outside) {
        doc.leftOut.push_back(what() + " was left out: it lies outside the viewport of " + v->owner +
                              ", where renderers do not show it.");
        outside = true;
      } else if (reach == Reach::Partly) {
        doc.leftOut.push_back(what() + " reaches outside the viewport of " + v->owner +
                              ": it comes in whole, where renderers cut it off at the viewport's edge.");
      }
    }
    if (outside) continue;
    noteNotApplied(style, node, name, shape.number, false);
    if (name == "path" || name == "line" || name == "polyline" || name == "polygon") {
      if (painted.markers[0] || painted.markers[1] || painted.markers[2])
        doc.leftOut.push_back("The markers of " + what() +
                              " were left out: markers are not read (convert them to paths first).");
    }
    doc.shapes.push_back(std::move(shape));
  }
  if (rules.Exhausted())
    doc.leftOut.push_back("Some style rules were not applied: matching them would take far longer "
                          "than the file's size warrants.");
  if (rules.OversizedSelectors() > 0)
    doc.leftOut.push_back(std::to_string(rules.OversizedSelectors()) +
                          " style rule(s) were not applied: a selector of more than " +
                          std::to_string(StyleRules::kMaxClassesPerSelector) + " classes or " +
                          std::to_string(StyleRules::kMaxCompounds) + " parts is not read.");
  return doc;
}

std::string SvgDocument::ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw tv::Exception("Could not open the SVG file \"" + path + "\".");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw tv::Exception("Could not read the SVG file \"" + path + "\".");
  return text;
}

SvgDocument SvgDocument::FromFile(const std::string& path, float dpi) { return FromText(ReadText(path), dpi); }
