#include "camlib/HeightContourTracer.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "tv/ThreadPool.h"

height_contour_tracer::height_contour_tracer(const dimensioned_data_map<float>& map, double level)
    : map(&map), level(level) {}

height_contour_tracer::height_contour_tracer(const float* cells, int width, int height, double x0,
                                             double y0, double cellSize, double level)
    : height_contour_tracer(cells, nullptr, width, height, x0, y0, cellSize, level) {}

height_contour_tracer::height_contour_tracer(const uint64_t* insideBits, int width, int height,
                                             double x0, double y0, double cellSize)
    : height_contour_tracer(nullptr, insideBits, width, height, x0, y0, cellSize, 0) {}

height_contour_tracer::height_contour_tracer(const float* cells, const uint64_t* insideBits, int width,
                                             int height, double x0, double y0, double cellSize,
                                             double level)
    : map(nullptr),
      cells(cells),
      insideBits(insideBits),
      width(width > 0 && height > 0 && (cells || insideBits) ? width : 0),
      height(width > 0 && height > 0 && (cells || insideBits) ? height : 0),
      x0(x0),
      y0(y0),
      cellSize(cellSize),
      level(level) {}

void height_contour_tracer::Sync() {
  if (!map) return;
  cells = map->GetData().GetCells().data();
  width = map->GetWidth();
  height = map->GetHeight();
  x0 = map->GetX0();
  y0 = map->GetY0();
  cellSize = map->GetCellSize();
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

    // The position as the map gives it: x0 + x * cell size.
    line.Add(x0 + x * cellSize, y0 + y * cellSize);
    // The cell is used up as a start once the walk has passed its upper-left
    // corner on its own side; at a diagonal corner the passage along the
    // upper-left neighbour does not count, or that cell's outline would be lost.
    if (x >= 0 && x < width && y >= 0 && y < height && !(squareCase == 9 && nextStep != kDown))
      SetVisited(x, y);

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

void height_contour_tracer::FindStarts(int rowBegin, int rowEnd) {
  if (insideBits) {
    // Square case 15 needs the cell, its left, upper and upper-left
    // neighbours inside: a start is a cell inside where any of them is not.
    for (int n = rowBegin; n < rowEnd; ++n) {
      const uint64_t* row = insideBits + static_cast<size_t>(n) * wordsPerRow;
      const uint64_t* up = n + 1 < height ? row + wordsPerRow : nullptr;
      uint64_t* bits = starts.data() + static_cast<size_t>(n) * wordsPerRow;
      uint64_t carryIn = 0, carryUp = 0;  // bit 63 of the word before
      for (size_t k = 0; k < wordsPerRow; ++k) {
        const uint64_t in = row[k], upIn = up ? up[k] : 0;
        const uint64_t leftIn = (in << 1) | carryIn, upLeftIn = (upIn << 1) | carryUp;
        bits[k] = in & ~(leftIn & upIn & upLeftIn);
        carryIn = in >> 63;
        carryUp = upIn >> 63;
      }
    }
    return;
  }
  const double lvl = level;
  const size_t w = static_cast<size_t>(width);
  for (int n = rowBegin; n < rowEnd; ++n) {
    const float* row = cells + static_cast<size_t>(n) * w;
    const float* up = n + 1 < height ? row + w : nullptr;
    uint64_t* bits = starts.data() + static_cast<size_t>(n) * wordsPerRow;
    bool leftIn = false, upLeftIn = false;
    for (int i = 0; i < width; ++i) {
      const bool in = lvl < row[i];
      const bool upIn = up && lvl < up[i];
      // Square case 15: the left, upper and upper-left cells are inside too.
      if (in && !(leftIn && upIn && upLeftIn)) bits[i >> 6] |= uint64_t(1) << (i & 63);
      leftIn = in;
      upLeftIn = upIn;
    }
  }
}

void height_contour_tracer::TraceAll() {
  Sync();
  contours.clear();
  wordsPerRow = (static_cast<size_t>(width) + 63) / 64;
  const size_t words = wordsPerRow * static_cast<size_t>(height);
  visited.assign(words, 0);
  starts.assign(words, 0);
  if (words == 0) return;

  // The possible starts of the whole grid first, in row bands on worker
  // threads when the grid is large (each row has words of its own).
  bool found = false;
  if (static_cast<int64_t>(width) * height >= (int64_t(1) << 20) && height >= 64) {
    try {
      tv::ThreadPool pool;
      const int bands = std::min(height / 16, pool.WorkerCount() * 4);
      const int rows = (height + bands - 1) / bands;
      pool.ParallelFor(
          bands,
          [&](int b, int e) {
            for (int k = b; k < e; ++k)
              FindStarts(std::min(height, k * rows), std::min(height, (k + 1) * rows));
          },
          1);
      found = true;
    } catch (const std::system_error&) {
      // no threads to be had: the same work on this one
    }
  }
  if (!found) FindStarts(0, height);

  // Starts are taken row by row from the top, left to right, skipping cells
  // already passed. A walk only marks cells, so the search goes on from the
  // cell after the last start instead of from the start of its row.
  int n = height - 1, i = 0;
  while (n >= 0) {
    const uint64_t* s = starts.data() + static_cast<size_t>(n) * wordsPerRow;
    const uint64_t* v = visited.data() + static_cast<size_t>(n) * wordsPerRow;
    int start = -1;
    for (size_t k = static_cast<size_t>(i) >> 6; k < wordsPerRow; ++k) {
      uint64_t open = s[k] & ~v[k];
      if (k == (static_cast<size_t>(i) >> 6)) open &= ~uint64_t(0) << (i & 63);
      if (open) {
        start = static_cast<int>(k * 64 + static_cast<size_t>(__builtin_ctzll(open)));
        break;
      }
    }
    if (start < 0) {
      --n;
      i = 0;
      continue;
    }
    TraceFrom(start, n);
    i = start + 1;
  }
  starts = {};
  visited = {};
}
