#pragma once
// Geometry builders of the 3-D view: small triangle meshes (arrow, cone, disk,
// cylinder, cube, rectangle) and line figures (rectangles, box wireframe,
// 45-degree hatching, the strokes of the axis letters). They only build data:
// every builder appends to the caller's list, so one list can collect several
// shapes. Triangles are (first, second, third corner, normal).
//
// The cone, disk and cylinder need a non-zero axis; a zero one raises the C
// string of Point::MakeUnit.

#include <functional>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// Shaft from `from` over four fifths of the length with the radius, head
// over the last fifth at twice the radius: 480 triangles.
void makeArrowMesh(const Point& from, const Point& to, double radius, std::vector<CFace2>& triangles);
// Truncated cone from p0 (radius r0) to p1 (radius r1) between two angles in
// degrees, `segments` side quads with radial normals, then the caps at p1
// and at p0. A radius of 0 gives a cap of degenerate triangles.
void makeConeMesh(const Point& p0, const Point& p1, double r0, double r1, int segments,
                  double startAngle, double endAngle, std::vector<CFace2>& triangles);
// Triangle fan about the centre, facing along the normal.
void makeDiskMesh(const Point& centre, const Point& normal, double radius, int segments,
                  double startAngle, double endAngle, std::vector<CFace2>& triangles);
// Closed cylinder: side quads, then full caps at p1 and at p0.
void makeCylinderMesh(const Point& p0, const Point& p1, double radius, int segments,
                      std::vector<CFace2>& triangles);
// Twelve triangles of an axis-aligned cube; every face winds inward (two-sided
// lighting shows them from outside).
void makeCubeMesh(const Point& centre, double edge, std::vector<CFace2>& triangles);

// Rectangles spanned in x and y by p0 and the opposite corner p1: the corners
// are p0, p0 + dx, p1, p0 + dy with dx = (p1.x - p0.x, 0, 0), dy = (0, p1.y - p0.y, 0).
// The closed rectangle, then its two centre lines.
void makeRectangleWithCross(const Point& p0, const Point& p1, std::vector<CPolylinef>& lines);
// The closed rectangle (five points).
void makeRectangleOutline(const Point& p0, const Point& p1, std::vector<CPolylinef>& lines);
// The rectangle as two triangles facing +z.
void makeRectangleQuad(const Point& p0, const Point& p1, std::vector<CFace2>& triangles);
// The twelve edges of a box: closed top, closed bottom, four uprights.
void makeBoxWireframe(const Point& min, const Point& max, std::vector<CPolylinef>& lines);
// A closed copy of the outline, then parallel lines at 45 degrees to the x
// axis, `spacing` apart, clipped to the inside of the outline, at the height of
// its first point. An empty outline adds nothing; a spacing that is not
// positive adds the outline alone.
void makeHatchLines(const CPolylinef& outline, double spacing, std::vector<CPolylinef>& lines);

// Two triangles per cell of a grid of w x h points, row by row: (p00, p10,
// p01) and (p11, p01, p10), normals from their corners (towards +z when the
// spacings are positive). A grid of one row or column gives none.
void appendGridTriangles(int width, int height, const std::function<Point(int x, int y)>& point,
                         std::vector<CFace2>& triangles);

// The relief's grid as grid triangles at its points' model positions; a
// relief without a grid adds nothing.
class tvReliefModel;
void buildReliefTriangles(const tvReliefModel& relief, std::vector<CFace2>& triangles);

// Strokes of the letters X, Y and Z at 1.125 times each axis vector from the
// origin, drawn in the plane of the view's up and right directions (made unit
// here; a zero direction stays zero), letter height 2h: X gets 2 strokes, Y 3,
// Z 3, each a two-point line.
struct AxisLetterStrokes {
  std::vector<CPolylinef> x, y, z;
};
AxisLetterStrokes makeAxisLetterStrokes(const Point& origin, const Point& xAxis, const Point& yAxis,
                                        const Point& zAxis, Point up, Point right, double h);
