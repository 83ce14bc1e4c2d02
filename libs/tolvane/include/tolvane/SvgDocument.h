#pragma once
// SvgDocument: the outlines of an SVG drawing as cubic Bezier paths.
//
// Reads the XML with pugixml (entities declared in the file's document type
// declaration expanded within bounds, none from outside it; one used without
// a declaration is named in `leftOut`) and keeps the geometry only: every `path`,
// `rect`, `circle`, `ellipse`, `line`, `polyline` and `polygon` under the root,
// its groups (`g`, and `a` read as a group), nested `svg` elements (each with
// its viewport and viewBox) and the first child of each `switch` that applies
// (one with no condition on extensions or language; features are taken to be
// there, as renderers take them) becomes one shape. Each subpath of a shape is
// an SvgPath of cubic segments: the start point, then three points (two
// controls and the end) per segment. Lines are stored as cubics with controls
// at 1/3 and 2/3, quadratics are raised to cubics and elliptical arcs become
// cubics of at most 90 degrees.
//
// Coordinates are in pixels at `dpi` pixels per inch: the group and element
// transforms (attribute, or the CSS property in a style, each turning about
// the element's transform-origin in the box of its nearest viewport), the
// root's width/height units, its viewBox and its own transform (attribute or
// CSS property, about the middle of its viewport, as browsers turn the
// outermost `svg`, or about its transform-origin) are applied to the points; an ellipse whose rx or ry is
// left out, auto or negative takes the other radius, and a circle or ellipse
// whose radius is written in a form not read is named in `leftOut`; em and ex lengths follow the font size (16 px unless set).
// Lengths are read alike wherever they stand (geometry attributes, font
// sizes, transform-origin, CSS transforms): px, pt, pc, in, cm, mm, em, ex,
// rem, vw, vh, vmin, vmax and percentages, in any case, and calc(), min(),
// max() and clamp() of them; one in another unit of CSS or through another
// math function leaves its shape (or nested `svg`) out, or its font size or
// transform-origin unapplied, and is named in `leftOut`. Y grows
// downwards as in the file. What a viewer does not draw is not read: an
// element with `display: none` and all it holds, and an element whose
// visibility (inherited, so content may set it back to visible) is hidden or
// collapse. Every other shape counts whatever its fill or stroke; `defs`,
// `use`, `text` and any other element are skipped with their content, and
// those that a viewer draws (`use`, `text`, `image`, `foreignObject`, a
// `switch` none of whose choices applies, markers) are named in `leftOut`.
// Clipping and masking are not applied: the element is read whole and named.
// Content of a nested `svg` (or of a root whose viewBox is sliced) that
// reaches outside its viewport is read whole and named; a shape wholly
// outside it is left out and named. The fill, display, visibility, clip-path,
// mask, markers, overflow, font size, transform and transform-origin are read
// from the `style` attribute, the style sheets and the presentation
// attributes (SvgStyle), CSS comments taken out wherever they stand; a CSS
// transform that is valid but not read (computed otherwise than a length,
// as var() or calc() of an angle, or leaving the drawing's plane, as
// rotateX()) is named in `leftOut` and the
// element's transform attribute, if any, stands in its place: a filled subpath that encloses an area is closed as
// SVG fills it, with or without a close command, and any subpath that
// encloses an area and ends within a thousandth of an inch of its start is
// closed there.

#include <string>
#include <vector>

// One subpath: pts holds x, y pairs; npts = 1 + 3 x segments (at least one segment).
struct SvgPath {
  std::vector<float> pts;
  int npts = 0;
  // Ended by a close command ("Z"); a rect, circle, ellipse or polygon; a
  // filled path or polyline that encloses an area, closed from its last point
  // back to its first; or one that encloses an area and ends within a
  // thousandth of an inch of its start, its last point moved onto its first.
  bool closed = false;
};

// One drawing element with its subpaths in file order.
struct SvgShape {
  std::string id;       // the element's id attribute, empty when it has none
  std::string element;  // the element's name: "path", "rect", ...
  int number = 0;       // 1 for the file's first element of that name, and so on
  bool overflowed = false;  // a subpath was dropped: its coordinates overflow single precision
  std::vector<SvgPath> paths;
};

// How the root element states the drawing's size.
enum class SvgSizeUnit {
  None,      // neither width nor height in a length of its own (missing, zero or a percentage)
  Pixels,    // px or a number alone
  Metric,    // mm or cm
  Imperial,  // in, pt or pc
};

class SvgDocument {
public:
  float width = 0;   // size of the drawing in pixels (0 when the file gives neither size nor viewBox)
  float height = 0;
  SvgSizeUnit sizeUnit = SvgSizeUnit::None;
  std::vector<SvgShape> shapes;  // in document order
  // One sentence per drawn element that is not read, or not read as drawn:
  // "<text> number 1 was left out: text is not read (convert it to paths
  // first)."
  std::vector<std::string> leftOut;

  // Parse a file (UTF-8 path) or text held in memory. Throw tv::Exception with a
  // message a user can act on when the file cannot be read, is empty, is
  // compressed (gzip, as .svgz files are), is not well-formed XML or its root
  // element is not `svg`. Faulty data inside one
  // element (path data, points, transform lists) keeps what came before the
  // fault, as SVG viewers do; a subpath whose coordinates overflow is dropped
  // (and its shape marked).
  static SvgDocument FromFile(const std::string& path, float dpi = 72);
  static SvgDocument FromText(const std::string& text, float dpi = 72);
  // The bytes of a file (UTF-8 path), as FromFile reads them: throws the same
  // tv::Exception when it cannot be read.
  static std::string ReadText(const std::string& path);
};

// The least and greatest value of the cubic Bezier p0..p3 (one coordinate)
// over its whole span, turning points included.
void bezierRange(double p0, double p1, double p2, double p3, double& lo, double& hi);
