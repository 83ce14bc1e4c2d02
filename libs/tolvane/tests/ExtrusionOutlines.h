#pragma once
// Long outlines of the kinds drawings bring, made in code for the extrusion
// and 2-D operation tests and benchmarks. Millimetres, z = 0, closed outlines without a repeated
// closing point.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tv/Polyline.h"

namespace benchoutlines {

// A coastline: a star-shaped border whose radius (40 to 60 mm) is a fractal of
// midpoint displacement around the turn; `points` is rounded up to a power of 2.
inline CPolyline coastline(int points) {
  int n = 4;
  while (n < points) n *= 2;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<double> noise(static_cast<size_t>(n), 0.0);
  double amplitude = 1;
  for (int step = n / 2; step >= 1; step /= 2, amplitude *= 0.62)
    for (int i = step; i < n; i += 2 * step)
      noise[i] = (noise[i - step] + noise[(i + step) % n]) / 2 + amplitude * unit(random);
  double top = 1e-9;
  for (double v : noise) top = std::max(top, std::fabs(v));
  CPolyline p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, r = 50 + 10 * noise[static_cast<size_t>(i)] / top;
    p.Add(r * std::cos(a), r * std::sin(a), 0);
  }
  return p;
}

// A disc traced along the edges of its pixels (`pixel` mm square), as a
// picture of a round logo traced without smoothing: pixels whose centres lie
// within `radius` pixels of the centre. About 5.7 corners per pixel of radius.
inline CPolyline pixelDisc(int radius, double pixel = 0.1) {
  std::vector<int> height(2 * static_cast<size_t>(radius));
  for (int x = -radius; x < radius; ++x) {
    const double c = x + 0.5;
    height[static_cast<size_t>(x + radius)] =
        static_cast<int>(std::floor(std::sqrt(double(radius) * radius - c * c) + 0.5));
  }
  CPolyline p;
  const auto corner = [&](int x, int y) { p.Add(x * pixel, y * pixel, 0); };
  // Along the top from left to right, then back along the bottom; a corner
  // only where the height changes.
  for (int x = -radius; x < radius; ++x) {
    const int h = height[static_cast<size_t>(x + radius)];
    if (x == -radius || h != height[static_cast<size_t>(x + radius - 1)]) corner(x, h);
    if (x == radius - 1 || h != height[static_cast<size_t>(x + radius + 1)]) corner(x + 1, h);
  }
  for (int x = radius - 1; x >= -radius; --x) {
    const int h = height[static_cast<size_t>(x + radius)];
    if (x == radius - 1 || h != height[static_cast<size_t>(x + radius + 1)]) corner(x + 1, -h);
    if (x == -radius || h != height[static_cast<size_t>(x + radius - 1)]) corner(x, -h);
  }
  return p;
}

// A plate perforated with `holes` R0.6 holes (24 points each) on a 2 mm pitch
// in a square grid, 2 mm of margin around them.
inline std::vector<CPolyline> perforatedPlate(int holes) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const int rows = (holes + columns - 1) / columns;
  std::vector<CPolyline> outlines;
  CPolyline plate;
  plate.Add(0, 0, 0);
  plate.Add(2.0 * columns + 2, 0, 0);
  plate.Add(2.0 * columns + 2, 2.0 * rows + 2, 0);
  plate.Add(0, 2.0 * rows + 2, 0);
  outlines.push_back(plate);
  for (int k = 0; k < holes; ++k) {
    const double cx = 2.0 + 2.0 * (k % columns), cy = 2.0 + 2.0 * (k / columns);
    CPolyline hole;
    for (int i = 0; i < 24; ++i) {
      const double a = 2 * M_PI * i / 24;
      hole.Add(cx + 0.6 * std::cos(a), cy + 0.6 * std::sin(a), 0);
    }
    outlines.push_back(std::move(hole));
  }
  return outlines;
}

// A comb of rectangular teeth `width` mm wide, `length` long, `gap` apart, on
// a bar `bar` mm high (by default 0.1, 1, 0.1 and 10 mm): `vertices` corners
// (four a tooth, two for the bar).
inline CPolyline rectangularComb(int vertices, double width = 0.1, double gap = 0.1, double length = 1,
                                 double bar = 10) {
  const int teeth = std::max(1, (vertices - 2) / 4);
  const double pitch = width + gap;
  CPolyline p;
  p.Add(0, -bar, 0);
  for (int i = 0; i < teeth; ++i) {
    const double x = pitch * i;
    p.Add(x, 0, 0);
    p.Add(x, length, 0);
    p.Add(x + width, length, 0);
    p.Add(x + width, 0, 0);
  }
  p.Add(pitch * (teeth - 1) + width, -bar, 0);
  return p;
}

}  // namespace benchoutlines
