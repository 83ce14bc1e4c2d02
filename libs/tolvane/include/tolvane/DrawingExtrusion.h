#pragma once
// 2-D drawings (DXF, SVG) made into solids: the closed outlines of a drawing
// are filled with triangles and extruded into a slab from z = 0 to the
// thickness. Nesting alternates under the odd rule: an outline inside another
// cuts a hole, one inside that hole is filled again. Every outline gets
// vertical walls. The slab is closed (every edge shared by two faces when the
// outlines do not cross) and its normals point out of it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class CPolygonModel2;
struct DxfLayer;

// What a drawing file gave: outlines in drawing units and what its header said
// of the units.
struct DrawingOutlines {
  std::vector<CPolyline> closed;  // stored without repeating the first point (DXF)
  std::vector<CPolyline> open;    // never extruded
  bool unitsKnown = false;
  bool metric = false;
  double scale = 1.0;  // millimetres per drawing unit, when unitsKnown
};

// Joining tolerance of a DXF drawing: one thousandth of an inch (0.0254 mm) in
// drawing units when the header names the units (`scale` mm per drawing unit;
// a scale that is not above 0 counts as 1 for a metric drawing and 25.4 for
// another), and 0.001 drawing units when it does not.
double dxfJoinTolerance(bool unitsKnown, bool metric, double scale = 0);

// How far the outlines of a DXF drawing may be simplified, in drawing units,
// given its curve tolerance (CDxfReader::tolerance): a fifth of it, so that a
// curve flattened within half of it, simplified (by up to 1.5 times this for a
// long outline) and made the walls of a slab stays within the tolerance.
inline double dxfSimplifyTolerance(double curveTolerance) { return curveTolerance / 5; }

// Joins the polylines of each layer into outlines (within t), then what stayed
// open across all layers with t, 2t, 4t and 8t. Every result is simplified
// once, within `simplify` (dxfSimplifyTolerance). Closed results lose a
// repeated closing point.
void chainDxfLayers(const std::vector<DxfLayer>& layers, double t, std::vector<CPolyline>& closed,
                    std::vector<CPolyline>& open, double simplify);

// Reads a DXF file (curves as point lists) and gathers its outlines. False only
// when the file cannot be read. `problems`, when given, receives the reader's
// notes of entities left out or read in part, and of a drawing refused whole.
bool gatherDxfOutlines(const std::string& utf8Path, DrawingOutlines& out,
                       std::vector<std::string>* problems = nullptr);

// The sentence that names the open outlines of a drawing, which are never
// extruded: how many, and where the first runs from and to, its points taken
// times `toMM` millimetres and shown in millimetres (`mm`) or inches. Empty
// when there is none.
std::string openOutlinesNote(const std::vector<CPolyline>& open, double toMM, bool mm);

// The outline as the walls and the fill use it: simplified within 1e-4 and
// without a repeated closing point.
CPolyline extrusionContour(const CPolyline& outline);

// Told how much of an extrusion is done (0 to 1) from time to time; false
// stops it.
using ExtrusionProgress = std::function<bool(double fraction)>;

// The faces of the slab over the closed outlines (millimetres), thickness T:
// bottom at z = 0 facing down, top at z = T facing up, walls facing out of the
// material. Empty when no outline has 3 points or `progress` stopped it. Uses
// the process tessellator.
std::vector<CFace2> extrudeOutlines(const std::vector<CPolyline>& closed, double thickness,
                                    const ExtrusionProgress& progress = {});

// Bottom and top loop of every outline of at least 2 points, each closed by
// repeating its first point.
std::vector<CPolylinef> extrusionEdgeLoops(const std::vector<CPolyline>& closed, double thickness);

// Whether the closed outlines (millimetres) and the thickness can become the
// faces of a model, which hold single-precision points.
enum class ExtrusionRange {
  Fits,
  TooFar,     // a coordinate not finite or beyond kMaxModelCoordinate
  Collapses,  // an outline with an area has none once its points are rounded
};
// `where`, when given, receives a point of the first outline that does not fit.
ExtrusionRange checkExtrusionRange(const std::vector<CPolyline>& closed, double thickness,
                                   Point* where = nullptr);

// A new 2-D polygon model with one plain object: the slab, with the loops as
// its feature edges. Null when no face results, the outlines do not fit
// (checkExtrusionRange) or `progress` stopped it.
std::shared_ptr<CPolygonModel2> makeExtrudedModel(const std::vector<CPolyline>& closed,
                                                  double thickness,
                                                  const ExtrusionProgress& progress = {});
