#pragma once
// Outlines of a height grid at one level: a marching-squares walk along the
// border between the cells above the level (inside) and the rest. Cells
// outside the grid count as outside, so a shape touching the border is closed
// along it.
//
// The walk visits grid corners; corner (x, y) is the one shared by the cells
// (x - 1, y + 1), (x, y + 1), (x - 1, y) and (x, y), and it is recorded as the
// XY of cell (x, y). Outer outlines run counter-clockwise, outlines of holes
// clockwise; each is closed implicitly (the first point is not repeated).

#include <vector>

#include "tv/Polyline2d.h"
#include "tv/ZData.h"
#include "tv/dimensioned_data_map.h"

class height_contour_tracer {
public:
  // The map is not copied and must outlive the tracer.
  height_contour_tracer(const dimensioned_data_map<float>& map, double level);

  // Replaces `contours` by every outline of the map. Outlines of more than
  // three points are simplified at 0.001 and kept; shorter ones are dropped.
  void TraceAll();
  void Trace() { TraceAll(); }

  const std::vector<CPolyline2d>& GetContours() const { return contours; }

  // The result, filled by TraceAll.
  std::vector<CPolyline2d> contours;

private:
  enum Step { kNone = 0, kUp = 1, kLeft = 2, kDown = 3, kRight = 4 };

  // level < the cell's value; false outside the grid.
  bool IsInsideCell(int x, int y) const;
  // Bits 1 (x - 1, y + 1), 2 (x, y + 1), 4 (x - 1, y), 8 (x, y).
  int SquareCase(int x, int y) const;
  // Sets the next step from the square case at (x, y); returns the case.
  int NextStep(int x, int y);
  void TraceFrom(int sx, int sy);

  const dimensioned_data_map<float>* map;
  CZData<bool> visited;
  double level;
  int previousStep = kNone;
  int nextStep = kNone;
};

// The same tracer under the name the mesh model uses.
using data_map_contour_tracer = height_contour_tracer;
