#pragma once
// SVG import for the 2-D import: every path of every shape of a drawing becomes
// a CPolyline (flattened cubics, one SVG user unit = 1/72 inch, so the points are
// in inches, z = 0), sorted into closed outlines and open paths. Curves are
// flattened within 0.0008 mm, whether the inches are then taken for inches or
// millimetres. The drawing is turned over in y within the exact extents of its
// curves (SVG's y runs down the page), so it reads as shown and keeps its box. Closed outlines that repeat an earlier one
// (the same loop, either way round) are removed; open paths are kept as they
// are. An element with a point that is not finite or lies beyond
// kMaxSvgCoordinate inches is left out before the extents are taken, so it
// cannot move the rest, and the report names it.

#include <string>
#include <vector>

#include "tolvane/SvgDocument.h"
#include "tv/Polyline.h"

// The largest coordinate taken in, in inches: read as inches or as millimetres,
// a drawing within it fits the model's range.
constexpr double kMaxSvgCoordinate = 1.0e6 / 25.4;

// What an import tells beside the outlines.
struct SvgImportReport {
  SvgSizeUnit sizeUnit = SvgSizeUnit::None;  // how the drawing states its size
  std::vector<std::string> leftOut;           // one sentence per element left out
  std::string error;                          // why the file could not be read, if it could not
};

// Reads the file and appends its outlines to the two lists. False when the file
// cannot be read or parsed: "Could not open SVG image.\n" is printed on the
// standard output (the reason goes to the log) and both lists are untouched.
// True otherwise, also when the drawing holds no path. The points are SVG
// pixels at `pixelsPerInch` in inches: 72, or 96 as SVG and CSS define them.
bool importSvgFile(const char* path, std::vector<CPolyline>& closed,
                   std::vector<CPolyline>& open, SvgImportReport* report = nullptr,
                   double pixelsPerInch = 72);
// The two halves of importSvgFile, for a drawing read at two densities from
// one reading of its file: readSvgFile gives the file's bytes (false, printed
// and reported as above, when it cannot be read), importSvgText reads them.
bool readSvgFile(const char* path, std::string& text, SvgImportReport* report = nullptr);
bool importSvgText(const std::string& text, std::vector<CPolyline>& closed, std::vector<CPolyline>& open,
                   SvgImportReport* report = nullptr, double pixelsPerInch = 72);
// The same for a drawing already read at `pixelsPerInch`; throws tv::Exception
// (and leaves both lists untouched) when its curves need more points than one
// drawing may take.
void importSvgDocument(const SvgDocument& document, std::vector<CPolyline>& closed,
                       std::vector<CPolyline>& open, SvgImportReport* report = nullptr,
                       double pixelsPerInch = 72);

// Appends one cubic path (x, y of the start, then three points per segment;
// npts points in all) to the polyline, repeating the first point when closed.
void flattenCubicPath(CPolyline& polyline, const float* pts, int npts, bool closed,
                      float tolerance);
// Appends one cubic segment by de Casteljau halving in single precision, down to
// the tolerance or at most 12 halvings deep; the start point is not appended.
void flattenCubicBezier(CPolyline& polyline, float x1, float y1, float x2, float y2, float x3,
                        float y3, float x4, float y4, float tolerance, int level);
// Squared distance from (x, y) to the segment p-q.
float segmentDistanceSquared(float x, float y, float px, float py, float qx, float qy);
// Drops each closed polyline that repeats an earlier survivor: either runs
// within the tolerance of the other in XY (every vertex of each closer than it
// to the other), in either direction, and both enclose the same area with the
// same length. A ring's walls, a letter's counter or a frame through another
// outline's corners are not repeats. Survivors keep their order; the time is
// about linear in the number of outlines.
bool removeCoincidentPolylines(std::vector<CPolyline>& list, float tolerance);
