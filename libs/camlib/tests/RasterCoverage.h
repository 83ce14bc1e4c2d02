#pragma once
// Test helpers for the raster pocketing engines: what a set of raster paths
// must cut on each raster line, worked out from the loops alone.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "camlib/ParallelPocket2.h"
#include "tv/Box.h"
#include "tv/Polyline.h"

namespace rastertest {

using Intervals = std::vector<std::pair<double, double>>;

// The parts of the line y = yLine inside the loops (even-odd over all loops).
inline Intervals insideIntervals(const std::vector<CPolyline>& loops, double yLine) {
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
  Intervals out;
  for (size_t i = 0; i + 1 < xs.size(); i += 2) out.emplace_back(xs[i], xs[i + 1]);
  return out;
}

inline double insideLength(const std::vector<CPolyline>& loops, double yLine) {
  double sum = 0;
  for (const auto& iv : insideIntervals(loops, yLine)) sum += iv.second - iv.first;
  return sum;
}

// The path segments that lie on y = yLine, merged where they meet or overlap.
inline Intervals cutIntervals(const std::vector<CPolyline>& paths, double yLine) {
  Intervals segs;
  for (const CPolyline& p : paths)
    for (int i = 1; i < p.Size(); ++i)
      if (std::fabs(p[i - 1].y - yLine) < 1e-7 && std::fabs(p[i].y - yLine) < 1e-7)
        segs.emplace_back(std::min(p[i - 1].x, p[i].x), std::max(p[i - 1].x, p[i].x));
  std::sort(segs.begin(), segs.end());
  Intervals merged;
  for (const auto& s : segs) {
    if (!merged.empty() && s.first <= merged.back().second + 1e-7)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

inline bool covers(const Intervals& cut, const Intervals& need) {
  for (const auto& n : need) {
    bool ok = false;
    for (const auto& c : cut)
      if (c.first <= n.first + 1e-6 && c.second >= n.second - 1e-6) ok = true;
    if (!ok) return false;
  }
  return true;
}

// The cut on y = yLine covers the inside of the region there, and nothing is cut
// outside it. A line that runs along a horizontal boundary edge may or may not
// cut along the edge, so the region just above and just below the line both
// count.
inline bool cutMatches(const std::vector<CPolyline>& loops, const std::vector<CPolyline>& paths,
                       double yLine) {
  const Intervals cut = cutIntervals(paths, yLine);
  const Intervals below = insideIntervals(loops, yLine - 1e-9);
  const Intervals above = insideIntervals(loops, yLine + 1e-9);
  if (!covers(cut, below) && !covers(cut, above)) return false;
  Intervals either = below;
  either.insert(either.end(), above.begin(), above.end());
  for (const auto& c : cut) {
    const double mid = (c.first + c.second) / 2;
    bool inside = false;
    for (const auto& e : either)
      if (mid >= e.first - 1e-6 && mid <= e.second + 1e-6) inside = true;
    if (!inside) return false;
  }
  return true;
}

// Raster line heights of a ParallelPocket2 run over the loops, in the turned frame.
inline std::vector<double> lineHeights(const std::vector<CPolyline>& loops, double spacing,
                                       double angle) {
  Box3 box;
  for (const CPolyline& l : loops)
    for (Point p : l.m_points) box.Extend(p.RotateZDegrees(angle));
  box.max += Point(1, 1, 0);
  box.min -= Point(1, 1, 0);
  std::deque<cam::path_point_list> lines;
  cam::makeRasterLines(box, spacing, lines);
  std::vector<double> ys;
  for (const auto& l : lines) ys.push_back(l.front()->pos.y);
  return ys;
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
