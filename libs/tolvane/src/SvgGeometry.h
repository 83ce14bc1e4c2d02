#pragma once
// The geometry of the SVG reader: the attribute micro-syntaxes (numbers,
// lengths, path data, point lists, transform lists and the CSS transform and
// transform-origin), the affine maps they make, and the outline of each basic
// shape as cubic Bezier subpaths. Numbers always use '.', whatever the
// process locale.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "SvgCurveBudget.h"
#include "SvgStyle.h"
#include "tolvane/SvgDocument.h"

namespace svggeom {

// Tokens of the micro-syntaxes.
class Scanner {
public:
  explicit Scanner(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

  bool AtEnd() const { return m_p >= m_end; }
  char Peek() const { return AtEnd() ? '\0' : *m_p; }
  void Advance() { ++m_p; }
  const char* Position() const { return m_p; }
  const char* End() const { return m_end; }

  void SkipWsp() {
    while (!AtEnd() && svgstyle::isWsp(*m_p)) ++m_p;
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
  bool Number(double& out);
  // An arc flag: a single '0' or '1', which needs no separator after it.
  bool Flag(bool& out);
  // Letters of an identifier (transform names, units, keywords; '%' too).
  std::string_view Word();

private:
  const char* m_p;
  const char* m_end;
};

// 2-D affine map: x' = a x + c y + e, y' = b x + d y + f (the SVG matrix order).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine Translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine Rotate(double degrees);

  // this after other: (this * other)(p) = this(other(p)).
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  // The same map turned about (x, y) instead of the origin.
  Affine About(double x, double y) const { return Translate(x, y) * *this * Translate(-x, -y); }
};

// The inverse map; false when there is none.
bool invert(const Affine& m, Affine& out);

// A transform list: "translate(10 20) rotate(45)" and so on, applied right to
// left to the points. A fault ends the list; what came before it is kept.
Affine parseTransform(std::string_view text);

// transform-origin: one to three values (keywords left, center, right, top,
// bottom, lengths and percentages of the reference box; a third, a depth, is
// read and left aside), keywords in any case. Each of the two is given as a
// length to read with Units::ReadLength: a keyword as its percentage ("100%"
// for right). `attribute`: the presentation attribute, where bare numbers are
// user units; in CSS only a bare 0 is, and "initial" or "unset" stand for 0 0.
// Null for a value that is not valid.
std::optional<std::array<std::string, 2>> parseTransformOrigin(std::string_view text, bool attribute);

// A list of numbers (polyline and polygon points, viewBox).
std::vector<double> parseNumberList(std::string_view text);

// Lengths with units, in pixels at the document's resolution. A percentage
// is of the reference box's width, its height, its diagonal over the square
// root of 2 (Other), or of the font size (FontSize, for font sizes, where
// `fontSize` is the parent's).
enum class Axis { X, Y, Other, FontSize };

// What a length written in the file is to this reader.
struct LengthRead {
  enum class Kind {
    Read,     // `value` is the length in user units
    NotRead,  // valid CSS that this reader does not read: `why` names what
    Invalid   // not a length: renderers drop it
  };
  Kind kind = Kind::Invalid;
  double value = 0;
  std::string why;          // "sin()", "the unit ch", "vw without a viewport size in the file", ...
  bool unknownBox = false;  // not read only for a percentage of a box whose size is not known
  bool Read() const { return kind == Kind::Read; }
};

struct Units {
  float dpi = 72;
  double refWidth = 0;  // the viewport in user units, for percentages
  double refHeight = 0;
  double fontSize = 16;  // the element's, in user units: one em (an ex is half of it)
  // For CSS lengths only: the root element's font size (one rem) and the
  // size of the drawing's viewport in CSS pixels (100 vw by 100 vh; 0 where
  // the file gives none).
  double rootFontSize = 16;
  double viewportWidth = 0;
  double viewportHeight = 0;

  // The one reader of lengths, for geometry attributes, font sizes,
  // transform-origin and the lengths of CSS transforms alike, as CSS reads
  // them: a number with a unit in any case (px, pt, pc, in, cm, mm, em, ex,
  // rem, vw, vh, vmin, vmax, %), or calc(), min(), max() and clamp() of such
  // lengths and numbers. `bare`: a number alone is in user units (attributes
  // and font sizes); otherwise only a bare 0 is a length. The other math
  // functions, var() and the like, and the other units of CSS are valid but
  // not read. The whole text is one length, with whitespace around it.
  LengthRead ReadLength(std::string_view text, Axis axis, bool bare) const;
  // One length at the scanner's position, which moves past it (or stays
  // where it was when no length starts there).
  LengthRead ReadLengthAt(Scanner& s, Axis axis, bool bare) const;

  // A length of an attribute (ReadLength with bare numbers). Null when the
  // attribute is missing or holds no length read here.
  std::optional<double> Length(const pugi::xml_attribute& attribute, Axis axis) const;
  std::optional<double> Length(std::string_view text, Axis axis) const;
  double LengthOr(const pugi::xml_attribute& attribute, Axis axis, double fallback) const;
  // A number in a unit ("mm", "%", "" for user units), in any case; null for
  // units not read, and for vw, vh, vmin and vmax without a viewport size.
  std::optional<double> Resolve(double value, std::string_view unit, Axis axis) const;
};

// What a value of the CSS transform property is to this reader.
struct CssTransform {
  enum class Kind {
    Read,     // `map` is the transform
    NotRead,  // valid CSS that this reader does not read: `why` names what
    Invalid   // not valid CSS, which CSS drops as if it were not there
  };
  Kind kind = Kind::Invalid;
  Affine map;
  std::string why;  // "calc()", "rotateX()", "the unit ch", ...
};

// The CSS transform property ("translate(30px, 30px) rotate(45deg)"), about
// the user space's origin, read as browsers read it: function names, units
// and keywords in any case, arguments apart by one comma. Lengths are read by
// Units::ReadLength (a bare number only when 0; percentages of the reference
// box count from its corner when the box's size is not known); scales are
// numbers or percentages; angles are in deg, rad, grad or turn. The 3-D
// functions that keep the drawing's plane (translate3d, translateZ, scale3d,
// scaleZ, rotateZ) are read for their effect in it; the others, math
// functions where a scale or an angle stands, lengths not read, variable
// functions (var(), ...) and the CSS-wide keywords that refer elsewhere are
// valid but not read. "none" (and "initial" and "unset") is the identity.
CssTransform readCssTransform(std::string_view text, const Units& units);

// The unit a length is written in ("" for a bare number); empty too when the
// text is not a length.
std::string_view unitOf(std::string_view text);

// Collects the subpaths of one element as cubic segments in user coordinates;
// Finish maps them through the element's transform into float pixels.
class PathBuilder {
public:
  // `arcTolerance`: how far, in user units, a cubic may stray from the arc it
  // stands for; arcs are split into pieces of at most 90 degrees, and finer
  // where their radius needs it. Zero: 90-degree pieces. With a budget, the
  // pieces of an arc beyond its first are charged to it (which throws once it
  // is spent).
  explicit PathBuilder(double arcTolerance = 0, SvgCurveBudget* budget = nullptr)
      : m_arcTolerance(arcTolerance), m_budget(budget) {}

  // Makes nothing from here on: the pieces of arcs are only counted (and
  // charged to the budget), the current point followed, so that a shape over
  // the budget is refused before any of its points are made.
  void CountOnly() { m_countOnly = true; }

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CubicTo(double x1, double y1, double x2, double y2, double x, double y);
  // Quadratic raised to a cubic: controls 2/3 of the way to the quadratic's one.
  void QuadTo(double qx, double qy, double x, double y);
  // Elliptical arc from the current point, in cubic pieces of at most 90 degrees.
  void ArcTo(double rx, double ry, double angleDegrees, bool largeArc, bool sweep, double x, double y);
  // Closes the subpath with a segment back to its start when the current point
  // is elsewhere; drawing that follows starts a new subpath there.
  void Close();

  double CurrentX() const { return m_cx; }
  double CurrentY() const { return m_cy; }

  // The subpaths mapped through the transform. A filled subpath that encloses an
  // area is closed with a line back to its start, as SVG fills it; one whose
  // last point lies within `joinTolerance` of its first (after the transform)
  // and that encloses an area is closed there, filled or not, as a drawing's
  // outline whose ends meet. `overflowed` is set when a subpath is dropped for
  // coordinates beyond float range.
  std::vector<SvgPath> Finish(const Affine& transform, bool filled, double joinTolerance, bool& overflowed);

private:
  // Drawing after a close, without a move, starts again at the subpath's start.
  void Begin();
  // A subpath without a segment (a lone move) draws nothing and is dropped.
  void EndSubpath(bool closed);

  std::vector<double> m_pts;
  bool m_open = false;
  double m_cx = 0, m_cy = 0;  // current point
  double m_sx = 0, m_sy = 0;  // start of the current subpath
  std::vector<std::pair<std::vector<double>, bool>> m_done;
  double m_arcTolerance = 0;
  SvgCurveBudget* m_budget = nullptr;
  bool m_countOnly = false;
};

// Path data: every command, absolute and relative, with implicit repeats. A fault
// ends the data; the subpaths drawn before it are kept.
void parsePathData(std::string_view d, PathBuilder& out);

// A length attribute of the element into `out` (none when the attribute is
// missing or not valid, as renderers take it, or a percentage of a size not
// known); false, with `why` naming it ("its x \"2ch\""), when it is valid
// but not read.
bool readLengthAttribute(const pugi::xml_node& node, const char* name, const Units& units, Axis axis,
                         std::optional<double>& out, std::string& why);

// Whether buildShape may draw arcs for the element: circles, ellipses,
// rectangles (rounded corners) and paths with an arc command.
bool mayHoldArcs(const pugi::xml_node& node, std::string_view name);

// What became of a drawing element given to buildShape.
enum class ShapeRead {
  NotAShape,  // not one of the shape elements
  Read,       // its outline (none when its size is zero) is in the builder
  Unreadable  // a size is given in a form not read: nothing is in the builder
};

// The outline of one shape element into the builder. For Unreadable, `why`
// says which value was not read ("its rx \"3vw\"").
ShapeRead buildShape(const pugi::xml_node& node, std::string_view name, const Units& units, PathBuilder& b,
                     std::string& why);

}  // namespace svggeom
