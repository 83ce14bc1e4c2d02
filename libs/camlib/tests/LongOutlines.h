#pragma once
// Long outlines of the kinds users bring, made in code at a chosen size: a
// coastline, a disc traced in pixel steps, a plate perforated with round
// holes, a comb of rectangular teeth. Each is a list of closed loops (the last
// point not repeated) in millimetres; the size argument sets the vertex count
// (about linear in it). Shared by the tests and the benchmarks.

#include <cmath>
#include <cstdint>
#include <vector>

#include "tv/Primitives.h"

namespace longoutlines {

using Loop = std::vector<Point2d>;

// A coastline round (0, 0): the radius of 2^levels points at equal angles,
// made by midpoint displacement (a fractal of dimension about 1.3), between 35
// and 65 mm. The same seed with two more levels gives the same coast four
// times as finely drawn.
inline Loop coastline(int levels) {
  const size_t n = size_t{1} << levels;
  std::vector<double> r(n, 0.0);
  uint64_t state = 12345;
  auto random = [&state]() {  // uniform in [-1, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / static_cast<double>(uint64_t{1} << 52) - 1.0;
  };
  r[0] = 0;
  double amplitude = 6.0;
  for (size_t step = n; step > 1; step /= 2) {
    for (size_t i = 0; i < n; i += step) {
      const double a = r[i], b = r[(i + step) % n];
      r[i + step / 2] = (a + b) / 2 + amplitude * random();
    }
    amplitude *= 0.62;  // 2^-0.7
  }
  Loop loop;
  loop.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    const double radius = std::min(65.0, std::max(35.0, 50 + r[i]));
    loop.emplace_back(radius * std::cos(a), radius * std::sin(a));
  }
  return {loop};
}

// A disc of radius 40 mm traced along the edges of square pixels of the given
// size (mm): the corners of its staircase, counter-clockwise.
inline Loop pixelDisc(double pixel) {
  const double radius = 40;
  const int rows = static_cast<int>(std::ceil(radius / pixel));
  // Half the width of each row of pixels whose centres lie in the disc.
  std::vector<int> half;  // rows from the bottom, -rows .. rows-1
  for (int j = -rows; j < rows; ++j) {
    const double y = (j + 0.5) * pixel;
    const double w = radius * radius - y * y;
    half.push_back(w > 0 ? static_cast<int>(std::floor(std::sqrt(w) / pixel + 0.5)) : 0);
  }
  Loop loop;
  const int m = static_cast<int>(half.size());
  int first = 0, last = m - 1;
  while (first < m && half[static_cast<size_t>(first)] == 0) ++first;
  while (last >= 0 && half[static_cast<size_t>(last)] == 0) --last;
  auto add = [&loop](double x, double y) {
    if (loop.size() >= 2) {
      const Point2d& a = loop[loop.size() - 2];
      const Point2d& b = loop.back();
      if ((a.x == b.x && b.x == x) || (a.y == b.y && b.y == y)) {
        loop.back() = Point2d(x, y);
        return;
      }
    }
    loop.emplace_back(x, y);
  };
  // Up the right side, then down the left.
  for (int j = first; j <= last; ++j) {
    const double y0 = (j - rows) * pixel, x = half[static_cast<size_t>(j)] * pixel;
    add(x, y0);
    add(x, y0 + pixel);
  }
  for (int j = last; j >= first; --j) {
    const double y0 = (j - rows) * pixel, x = -half[static_cast<size_t>(j)] * pixel;
    add(x, y0 + pixel);
    add(x, y0);
  }
  return loop;
}

// A plate with round holes of radius 0.6 mm (24-gons) on a 2 mm pitch, in a
// square of about holes^(1/2) a side; the plate's outline first.
inline std::vector<Loop> perforatedPlate(int holes) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const double pitch = 2.0, size = side * pitch + 2.0;
  std::vector<Loop> loops;
  loops.push_back({{0, 0}, {size, 0}, {size, size}, {0, size}});
  for (int k = 0; k < holes; ++k) {
    const double cx = 2.0 + (k % side) * pitch, cy = 2.0 + (k / side) * pitch;
    Loop h;
    for (int i = 0; i < 24; ++i) {
      const double a = 2 * M_PI * i / 24;
      h.emplace_back(cx + 0.6 * std::cos(a), cy + 0.6 * std::sin(a));
    }
    loops.push_back(std::move(h));
  }
  return loops;
}

// A comb: a bar 5 mm high with teeth 1.5 mm wide and 5 mm long, 1.5 mm apart,
// counter-clockwise (4 vertices a tooth).
inline Loop comb(int teeth) {
  const double pitch = 3.0, width = 1.5, length = 5.0, bar = 5.0;
  Loop loop;
  loop.emplace_back(0, 0);
  loop.emplace_back(teeth * pitch - (pitch - width), 0);
  for (int i = teeth - 1; i >= 0; --i) {
    const double x0 = i * pitch, x1 = x0 + width;
    loop.emplace_back(x1, bar + length);
    loop.emplace_back(x0, bar + length);
    if (i > 0) {
      loop.emplace_back(x0, bar);
      loop.emplace_back(x0 - (pitch - width), bar);
    }
  }
  return loop;
}

}  // namespace longoutlines
