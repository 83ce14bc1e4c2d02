#pragma once
// Cutting a large flat fill into cells that the polygon tessellator fills
// quickly: its time grows with the square of a region's outline.

#include <vector>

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
