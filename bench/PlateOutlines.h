#pragma once
// A perforated plate: a square outline round `holes` holes of R1 mm (32
// sides) on a 3 mm pitch, every outline at z -3. With a 6 mm cutter nothing
// is cut between the holes.

#include <cmath>
#include <vector>

#include "tv/Polyline.h"

inline std::vector<CPolylinef> plateOutlines(int holes) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  std::vector<CPolylinef> out;
  CPolylinef square;
  const double w = 3.0 * side;
  const double corners[5][2] = {{0, 0}, {w, 0}, {w, w}, {0, w}, {0, 0}};
  for (const auto& c : corners) square.Add(Pointf(Point(c[0], c[1], -3)));
  out.push_back(square);
  for (int k = 0; k < holes; ++k) {
    const double cx = 1.5 + 3.0 * (k % side), cy = 1.5 + 3.0 * (k / side);
    CPolylinef hole;
    for (int i = 0; i <= 32; ++i) {
      const double a = 2 * M_PI * (i % 32) / 32;
      hole.Add(Pointf(Point(cx + std::cos(a), cy + std::sin(a), -3)));
    }
    out.push_back(std::move(hole));
  }
  return out;
}
