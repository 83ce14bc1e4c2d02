#pragma once
// Test helpers for the raster pocketing engines: what a set of raster paths
// must cut on each raster line, worked out from the loops alone.

#include <algorithm>
#include <cmath>
#include <vector>

#include "tv/Polyline.h"

namespace rastertest {

// Length of the line y = yLine inside the loops (even-odd over all loops).
inline double insideLength(const std::vector<CPolyline>& loops, double yLine) {
  std::vector<double> xs;
  for (const CPolyline& loop : loops) {
    const int n = loop.Size();
    for (int i = 0; i < n; ++i) {
      const Point& a = loop[i];
      const Point& b = loop[(i + 1) % n];
      if ((a.y <= yLine) != (b.y <= yLine)) xs.push_back(a.x + (b.x - a.x) * (yLine - a.y) / (b.y - a.y));
    }
  }
  std::sort(xs.begin(), xs.end());
  double sum = 0;
  for (size_t i = 0; i + 1 < xs.size(); i += 2) sum += xs[i + 1] - xs[i];
  return sum;
}

// Length of the path segments that lie on y = yLine.
inline double cutLength(const std::vector<CPolyline>& paths, double yLine) {
  double sum = 0;
  for (const CPolyline& p : paths)
    for (int i = 1; i < p.Size(); ++i)
      if (std::fabs(p[i - 1].y - yLine) < 1e-7 && std::fabs(p[i].y - yLine) < 1e-7)
        sum += std::fabs(p[i].x - p[i - 1].x);
  return sum;
}

inline void rotate(std::vector<CPolyline>& list, double degrees) {
  for (CPolyline& p : list)
    for (Point& q : p.m_points) q.RotateZDegrees(degrees);
}

inline bool allFinite(const std::vector<CPolyline>& list) {
  for (const CPolyline& p : list)
    for (const Point& q : p.m_points)
      if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return false;
  return true;
}

inline CPolyline rect(double x0, double y0, double x1, double y1, double z = 0) {
  CPolyline p;
  p.Add(x0, y0, z);
  p.Add(x1, y0, z);
  p.Add(x1, y1, z);
  p.Add(x0, y1, z);
  return p;
}

}  // namespace rastertest
