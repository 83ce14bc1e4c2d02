#pragma once
// SvgDocument: the outlines of an SVG drawing as cubic Bezier paths.
//
// Reads the XML with pugixml (no DTD processing, no entities from outside the
// file) and keeps the geometry only: every `path`, `rect`, `circle`, `ellipse`,
// `line`, `polyline` and `polygon` under the root and its nested `g` groups
// becomes one shape. Each subpath of a shape is an SvgPath of cubic segments:
// the start point, then three points (two controls and the end) per segment.
// Lines are stored as cubics with controls at 1/3 and 2/3, quadratics are raised
// to cubics and elliptical arcs become cubics of at most 90 degrees.
//
// Coordinates are in pixels at `dpi` pixels per inch: the group and element
// transforms, the root's width/height units and its viewBox are applied to the
// points. Y grows downwards as in the file. Styles are not read, so every shape
// counts whatever its fill, stroke or visibility; `defs`, `use`, `text` and any
// other element are skipped with their content.

#include <string>
#include <vector>

// One subpath: pts holds x, y pairs; npts = 1 + 3 x segments (at least one segment).
struct SvgPath {
  std::vector<float> pts;
  int npts = 0;
  bool closed = false;  // ended by a close command ("Z"), or a rect, circle, ellipse, polygon
};

// One drawing element with its subpaths in file order.
struct SvgShape {
  std::string id;  // the element's id attribute, empty when it has none
  std::vector<SvgPath> paths;
};

class SvgDocument {
public:
  float width = 0;   // size of the drawing in pixels (0 when the file gives neither size nor viewBox)
  float height = 0;
  std::vector<SvgShape> shapes;  // in document order

  // Parse a file (UTF-8 path) or text held in memory. Throw tv::Exception with a
  // message a user can act on when the file cannot be read, is empty, is not
  // well-formed XML or its root element is not `svg`. Faulty data inside one
  // element (path data, points, transform lists) keeps what came before the
  // fault, as SVG viewers do; a subpath whose coordinates overflow is dropped.
  static SvgDocument FromFile(const std::string& path, float dpi = 72);
  static SvgDocument FromText(const std::string& text, float dpi = 72);
};
