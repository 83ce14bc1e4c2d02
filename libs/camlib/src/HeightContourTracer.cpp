#include "camlib/HeightContourTracer.h"

#include <cstddef>

height_contour_tracer::height_contour_tracer(const dimensioned_data_map<float>& map, double level)
    : map(&map), level(level) {}

bool height_contour_tracer::IsInsideCell(int x, int y) const {
  if (!map->InBounds(x, y)) return false;
  const size_t w = static_cast<size_t>(map->GetWidth());
  return level < map->GetData().GetCells()[static_cast<size_t>(x) + static_cast<size_t>(y) * w];
}

int height_contour_tracer::SquareCase(int x, int y) const {
  int c = 0;
  if (IsInsideCell(x - 1, y + 1)) c |= 1;
  if (IsInsideCell(x, y + 1)) c |= 2;
  if (IsInsideCell(x - 1, y)) c |= 4;
  if (IsInsideCell(x, y)) c |= 8;
  return c;
}

int height_contour_tracer::NextStep(int x, int y) {
  previousStep = nextStep;
  const int squareCase = SquareCase(x, y);
  switch (squareCase) {
    case 1: case 5: case 13: nextStep = kUp; break;
    case 4: case 12: case 14: nextStep = kLeft; break;
    case 2: case 3: case 7: nextStep = kRight; break;
    case 8: case 10: case 11: nextStep = kDown; break;
    // Two inside cells meeting at a corner only: keep to the cell the walk
    // came along, so diagonal neighbours stay separate outlines.
    case 6: nextStep = previousStep == kUp ? kLeft : kRight; break;
    case 9: nextStep = previousStep == kRight ? kUp : kDown; break;
    default: nextStep = kNone; break;
  }
  return squareCase;
}

void height_contour_tracer::TraceFrom(int sx, int sy) {
  const int width = map->GetWidth();
  const int height = map->GetHeight();
  if (sx < 0) sx = 0;
  if (sx > width) sx = width;
  if (sy < 0) sy = 0;
  if (sy > height) sy = height;

  CPolyline2d line;
  previousStep = kNone;
  nextStep = kNone;
  int x = sx, y = sy;
  do {
    const int squareCase = NextStep(x, y);
    if (nextStep == kNone) break;  // not on a border; cannot happen from a valid start

    double px, py;
    map->CellToWorld(x, y, px, py);
    line.Add(px, py);
    // The cell is used up as a start once the walk has passed its upper-left
    // corner on its own side; at a diagonal corner the passage along the
    // upper-left neighbour does not count, or that cell's outline would be lost.
    if (map->InBounds(x, y) && !(squareCase == 9 && nextStep != kDown))
      visited.SetData(x, y, true);

    switch (nextStep) {
      case kUp: ++y; break;
      case kLeft: --x; break;
      case kDown: --y; break;
      case kRight: ++x; break;
      default: break;
    }
  } while (x != sx || y != sy);

  if (line.Size() > 3) {
    line.Simplify(0.001);
    contours.push_back(std::move(line));
  }
}

void height_contour_tracer::TraceAll() {
  const int width = map->GetWidth();
  const int height = map->GetHeight();
  visited.Resize(width, height, false);
  contours.clear();
  // The search reads the cells directly: it passes over every cell of a
  // large grid, mostly ones deep inside or far outside the shapes.
  const std::vector<float>& cells = map->GetData().GetCells();
  const size_t w = static_cast<size_t>(width);
  const auto inside = [&](int i, int n) {
    return level < cells[static_cast<size_t>(i) + static_cast<size_t>(n) * w];
  };
  int searchRow = height - 1;
  for (;;) {
    int sx = -1, sy = -1;
    for (int n = searchRow; n >= 0 && sx < 0; --n) {
      const bool topRow = n + 1 >= height;
      for (int i = 0; i < width; ++i) {
        if (!inside(i, n)) continue;
        // Square case 15: the left, upper and upper-left cells are inside too.
        const bool surrounded =
            i > 0 && !topRow && inside(i - 1, n) && inside(i, n + 1) && inside(i - 1, n + 1);
        if (!surrounded && !visited.GetData(i, n)) {
          sx = i;
          sy = n;
          break;
        }
      }
    }
    if (sx < 0) break;
    searchRow = sy;
    TraceFrom(sx, sy);
  }
}
