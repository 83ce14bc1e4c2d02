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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tv/Polyline2d.h"
#include "tv/ZData.h"
#include "tv/dimensioned_data_map.h"

class height_contour_tracer {
public:
  // The map is not copied and must outlive the tracer.
  height_contour_tracer(const dimensioned_data_map<float>& map, double level);
  // The same over a bare grid of width x height cells stored row by row,
  // cell (x, y) standing for (x0 + x * cellSize, y0 + y * cellSize). The
  // cells are not copied and must outlive the tracer.
  height_contour_tracer(const float* cells, int width, int height, double x0, double y0,
                        double cellSize, double level);
  // The same over a grid given by its inside cells alone: one bit a cell,
  // cell (x, y) at bit x & 63 of word y * ((width + 63) / 64) + x / 64. The
  // bits are not copied and must outlive the tracer.
  height_contour_tracer(const uint64_t* insideBits, int width, int height, double x0, double y0,
                        double cellSize);

  // Replaces `contours` by every outline of the map. Outlines of more than
  // three points are simplified at 0.001 and kept; shorter ones are dropped.
  void TraceAll();
  void Trace() { TraceAll(); }

  const std::vector<CPolyline2d>& GetContours() const { return contours; }

  // The result, filled by TraceAll.
  std::vector<CPolyline2d> contours;

private:
  enum Step { kNone = 0, kUp = 1, kLeft = 2, kDown = 3, kRight = 4 };

  // A bare grid of heights (cells) or of inside bits.
  height_contour_tracer(const float* cells, const uint64_t* insideBits, int width, int height,
                        double x0, double y0, double cellSize, double level);
  // Takes the map's current cells and size.
  void Sync();
  // level < the cell's value; false outside the grid.
  bool IsInsideCell(int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return false;
    if (insideBits) return (insideBits[BitWord(x, y)] >> (x & 63)) & 1;
    return level < cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
  }
  // Bits 1 (x - 1, y + 1), 2 (x, y + 1), 4 (x - 1, y), 8 (x, y).
  int SquareCase(int x, int y) const;
  // Sets the next step from the square case at (x, y); returns the case.
  int NextStep(int x, int y);
  void TraceFrom(int sx, int sy);

  const dimensioned_data_map<float>* map;  // null when tracing a bare grid
  const float* cells = nullptr;
  const uint64_t* insideBits = nullptr;  // set when tracing a bit grid
  int width = 0;
  int height = 0;
  double x0 = 0, y0 = 0, cellSize = 1;
  // One bit a cell, each row starting on a new word: `visited`, the cell has
  // been passed as a start; `starts`, the cell is inside and not square case
  // 15, so it may start an outline.
  size_t wordsPerRow = 0;
  std::vector<uint64_t> visited;
  std::vector<uint64_t> starts;
  size_t BitWord(int x, int y) const {
    return static_cast<size_t>(y) * wordsPerRow + (static_cast<size_t>(x) >> 6);
  }
  void SetVisited(int x, int y) { visited[BitWord(x, y)] |= uint64_t(1) << (x & 63); }
  // Fills `starts` for the rows rowBegin .. rowEnd - 1.
  void FindStarts(int rowBegin, int rowEnd);
  double level = 0;
  int previousStep = kNone;
  int nextStep = kNone;
};

// The same tracer under the name the mesh model uses.
using data_map_contour_tracer = height_contour_tracer;
