#pragma once
// Cutting a large flat fill into cells that the polygon tessellator fills
// quickly: its time grows with the square of a region's outline.

#include <cstddef>
#include <vector>

#include "tolvane/Tessellator.h"
#include "tv/Polyline.h"

// The fill of the contours (open, every point at one z) under the odd rule, cut
// into cells of about `cellPoints` contour points each. `refined` receives the
// contours with a point added wherever a cut crosses one (every point kept, in
// order); each cell receives contours whose odd-rule fill is that of the whole
// within the cell, from the refined points, the cuts' crossings and the corners
// of cells on its sides, so that cells meet point for point along every cut and
// the contours' edges are the fill's edges. False (nothing given) when a point
// or crossing falls on a cut, which no choice of cuts tried avoids.
bool cutFillIntoCells(const std::vector<CPolyline>& contours, int cellPoints, std::vector<CPolyline>& refined,
                      std::vector<std::vector<CPolyline>>& cells);

// Takes the triangles of no area out of a flat fill (triangles [first, end),
// every corner at one z): those whose corners lie on one line, and those for
// which `flat` holds (the caller's own test: a triangle that rounding would
// flatten or turn over). The tessellator leaves such a triangle where fill
// points line up, along a cell's side or an outline: two of its edges run
// along the line and the third, the long one, spans both and is shared with
// the triangle beyond. That triangle is split at the middle corner instead,
// so every edge stays shared as before and no flat triangle is left. A flat
// triangle whose long edge has no triangle beyond (it lies on an outline) is
// kept. The triangles come back wound counter-clockwise, in another order.
using FlatTriangleTest = bool (*)(const Point& a, const Point& b, const Point& c);
void removeFlatTriangles(std::vector<TessTriangle>& triangles, size_t first, FlatTriangleTest flat);
