#pragma once
// Scan-line span finder: where a horizontal line at height y runs inside a set
// of rings. Each polyline of the caller's list is taken as a closed ring (the
// last point joins the first); the list is held by reference and must outlive
// the finder. Used to clip hatch lines to an outline.

#include <algorithm>
#include <vector>

#include "tv/Box.h"

namespace tv {

// One inside run of a scan line: from start x to end x.
struct span {
  double start = 0;
  double end = 0;
};

template <class Polyline>
class spans {
public:
  explicit spans(const std::vector<Polyline>& rings) : m_rings(rings) {
    for (const auto& ring : m_rings)
      for (const auto& p : ring.m_points) m_bounds.Extend(Point(p.x, p.y, p.z));
  }

  const Box3& GetBounds() const { return m_bounds; }

  // Inside runs of the line at y, left to right. A vertex the line passes
  // through counts once; a vertex the line only touches counts not at all. A
  // crossing count that comes out odd (an edge lying on the line, a repeated
  // point at that height) cannot be paired soundly: the last value is dropped.
  std::vector<span> GetSpans(double y) const {
    std::vector<double> values;
    for (const auto& ring : m_rings) {
      const auto& pts = ring.m_points;
      const size_t n = pts.size();
      if (n <= 2) continue;
      for (size_t j = 0; j < n; ++j) {
        const auto& a = pts[j];
        const auto& b = pts[(j + 1) % n];
        const auto& c = pts[(j + 2) % n];
        const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cy = c.y;
        if (ay < y && y < by) {
          values.push_back(ax + (bx - ax) * (y - ay) / (by - ay));
        } else if (ay > y && y > by) {
          values.push_back(bx + (ax - bx) * (y - by) / (ay - by));
        } else if (by == y && ((ay < y && y < cy) || (ay > y && y > cy))) {
          values.push_back(bx);
        }
      }
    }
    std::sort(values.begin(), values.end());
    if (values.size() % 2 != 0) values.pop_back();
    std::vector<span> out;
    out.reserve(values.size() / 2);
    for (size_t i = 0; i + 1 < values.size(); i += 2) out.push_back(span{values[i], values[i + 1]});
    return out;
  }

private:
  const std::vector<Polyline>& m_rings;
  Box3 m_bounds;
};

}  // namespace tv
