#pragma once
// How far a face's triangles lie from its surface, and the area they cover.
#include <array>

#include <GeomAbs_SurfaceType.hxx>
#include <TopoDS_Face.hxx>

#include "tolvane/PolygonObject.h"
#include "tv/Primitives.h"

namespace step_read {

// Whether a surface of the kind is given by a formula (its distance from a
// point is known exactly); the others are free-form.
bool hasFormula(GeomAbs_SurfaceType type);

// The point of triangle (a, b, c) nearest to p, and whether it lies on an
// edge (`edge` k runs from corner k to corner k + 1) or inside (-1), or at a
// corner (the edge that starts there).
Point nearestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c, int& edge);

// The largest distance between a face's triangles and its surface, corners
// included (the file may place a vertex off the surface, within its
// tolerance). On a surface given by a formula it is the distance from the
// surface itself: on a sphere at each triangle's deepest point, found
// exactly, and its corners; on the others at a lattice of points over each
// triangle. On any other, each triangle's corners, centre and the middles of
// its sides are held against the surface point at the same mean of the
// corners' parameters and, where that would raise the largest, against the
// nearest point of the surface sought from there (points of the surface, so
// never less than the true distance: the mean parameters alone may lie far
// off where they run unevenly); where the parameters collapse (a pole) that
// mean says nothing, and a triangle with a corner there is left to its
// neighbours. A face found farther off than the deflection has its deepest
// triangles measured again at a finer lattice. 0 without the nodes' surface
// parameters.
double triangulationDeviation(const TopoDS_Face& face);

// On a surface without a formula (a B-spline surface, a surface of
// revolution, ...), the largest distance of the face's triangles (as the
// mesher made them) from their surface, at a lattice of points four steps a
// side over each triangle, measured as above (twelve steps a side on the
// deepest triangles of a face farther off than the deflection). Each point's
// distance is so never less than its true distance from the surface, while
// the lattice may pass by a triangle's deepest point. Triangles with a
// corner where the parameters collapse (a pole) are left to their
// neighbours. Negative on a surface given by a formula, 0 without the nodes'
// surface parameters.
double parametricDeviation(const TopoDS_Face& face);

// The largest distance of the face's triangulation nodes themselves from its
// surface: the nodes on its edges lie where the file places the edges, off
// the surface by up to their tolerance, however finely the face is meshed.
// 0 without the nodes' surface parameters.
double nodesDeviation(const TopoDS_Face& face);

// Whether triangles of this area (mm^2) stand for the face: a fill from the
// boundary alone may lie all along a line where the boundary runs there and
// back (a whole sphere's is one meridian between its poles), holding none
// of the face however near the surface its flat triangles lie.
bool coversFace(const TopoDS_Face& face, double area);

// A triangle's corners, its centre and the middles of its sides: where the
// triangles as the model keeps them are measured.
inline std::array<Point, 7> cornersCentreAndMiddlesOf(const Point& a, const Point& b, const Point& c) {
  return {a, b, c, (a + b + c) * (1.0 / 3), (a + b) * 0.5, (b + c) * 0.5, (c + a) * 0.5};
}

// The largest distance from the face's surface of its triangles as the model
// keeps them (in single precision, and after the flips of flat triangles),
// where the surface is given by a formula: on a sphere at each triangle's
// deepest point and its corners, on the others at its corners, its centre
// and the middles of its sides. Negative for other surfaces.
// Triangles whose `skip` entry (from `first`) is set are passed over.
double keptTrianglesDeviation(const TopoDS_Face& face, const CFace2* first, const CFace2* last,
                              const char* skip = nullptr);
// The distance of a point from the surface of the face (see above), or
// negative where its surface has no formula.
double keptPointDeviation(const TopoDS_Face& face, const Point& p);

// The area of the face's triangles (mm^2), its placement applied.
double triangulationArea(const TopoDS_Face& face);

}  // namespace step_read
