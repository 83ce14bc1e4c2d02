#pragma once
// A relief's surface as its triangle export draws it (two facets per square of
// four cells, split from (x, y) to (x + 1, y + 1)), and how deep a toolpath's
// feed moves go into it: the cutter dropped vertex by vertex, edge by edge and
// facet by facet at points along every move.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "camlib/Move.h"
#include "camlib/cl.h"
#include "camlib/clPoint.h"
#include "ReliefTestUtil.h"
#include "tolvane/ReliefModel.h"

namespace relief_test {

class ReliefSurface {
public:
  explicit ReliefSurface(const tvReliefModel& relief)
      : width_(relief.GetWidth()), height_(relief.GetHeight()), dx_(relief.GetDx()), dy_(relief.GetDy()) {
    points_.reserve(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) points_.push_back(relief.GetPoint(x, y));
    origin_ = points_.front();
  }

  // The tip height of the cutter standing at (x, y), dropped from `floor`.
  double Drop(const drop_cutter& cutter, double x, double y, double floor) const {
    Point p(x, y, floor);
    const double reach = cutter.GetMaxRadius();
    const int x0 = std::max(0, static_cast<int>(std::floor((x - reach - origin_.x) / dx_)) - 1);
    const int x1 = std::min(width_ - 2, static_cast<int>(std::ceil((x + reach - origin_.x) / dx_)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor((y - reach - origin_.y) / dy_)) - 1);
    const int y1 = std::min(height_ - 2, static_cast<int>(std::ceil((y + reach - origin_.y) / dy_)) + 1);
    for (int j = y0; j <= y1; ++j)
      for (int i = x0; i <= x1; ++i) {
        const Point& p00 = At(i, j);
        const Point& p10 = At(i + 1, j);
        const Point& p11 = At(i + 1, j + 1);
        const Point& p01 = At(i, j + 1);
        const Square facets = Facets(i, j);
        cutter.DropOnPoint(p, p00, nullptr);
        cutter.DropOnSegment(p, p00, p10, 1e-6);
        cutter.DropOnSegment(p, p00, p01, 1e-6);
        cutter.DropOnSegment(p, p00, p11, 1e-6);
        if (i + 2 == width_) {
          cutter.DropOnPoint(p, p10, nullptr);
          cutter.DropOnSegment(p, p10, p11, 1e-6);
        }
        if (j + 2 == height_) {
          cutter.DropOnPoint(p, p01, nullptr);
          cutter.DropOnSegment(p, p01, p11, 1e-6);
          if (i + 2 == width_) cutter.DropOnPoint(p, p11, nullptr);
        }
        for (const Facet& f : facets) cutter.DropOnTrianglePoints(p, *f[0], *f[1], *f[2]);
      }
    return p.z;
  }

  // Every facet's corners, narrowed to floats, square by square along the
  // rows.
  std::vector<std::array<float, 9>> Triangles() const {
    std::vector<std::array<float, 9>> out;
    for (int j = 0; j + 1 < height_; ++j)
      for (int i = 0; i + 1 < width_; ++i)
        for (const Facet& f : Facets(i, j)) {
          std::array<float, 9> t{};
          for (int c = 0; c < 3; ++c) {
            t[3 * c] = static_cast<float>(f[c]->x);
            t[3 * c + 1] = static_cast<float>(f[c]->y);
            t[3 * c + 2] = static_cast<float>(f[c]->z);
          }
          out.push_back(t);
        }
    return out;
  }

private:
  using Facet = std::array<const Point*, 3>;
  using Square = std::array<Facet, 2>;

  // The two facets of the square from cell (i, j) to (i + 1, j + 1).
  Square Facets(int i, int j) const {
    const Point *p00 = &At(i, j), *p10 = &At(i + 1, j), *p11 = &At(i + 1, j + 1), *p01 = &At(i, j + 1);
    return Square{Facet{p00, p10, p11}, Facet{p00, p11, p01}};
  }

  const Point& At(int x, int y) const { return points_[static_cast<size_t>(y) * width_ + x]; }

  int width_, height_;
  double dx_, dy_;
  Point origin_;
  std::vector<Point> points_;
};

// The corners of STL triangles, as Triangles() lists them.
inline std::vector<std::array<float, 9>> stlCorners(const std::vector<StlTriangle>& triangles) {
  std::vector<std::array<float, 9>> out;
  for (const StlTriangle& t : triangles) {
    std::array<float, 9> corners{};
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) corners[3 * c + k] = t.corner[c][k];
    out.push_back(corners);
  }
  return out;
}

struct GougeReport {
  long samples = 0;
  long beyond = 0;  // samples deeper than the allowance
  double deepest = 0;
};

// How far the tool with its tip at p stands inside the surface: 0 when clear,
// the height below it when that is within the allowance, else the smallest
// move that clears it: the rise, or a sideways move in one of 16 directions
// (in whole micrometres, up to four times the allowance) when that is shorter.
// On a steep wall a tool a hair's breadth too close stands far "below" the
// surface straight up; the sideways move measures it.
inline double penetration(const ReliefSurface& surface, const drop_cutter& cutter, const Point& p,
                          double floor, double allowance) {
  const double below = surface.Drop(cutter, p.x, p.y, floor) - p.z;
  if (!(below > allowance)) return std::max(0.0, below);
  const auto clearAt = [&](double x, double y, double z) {
    return surface.Drop(cutter, x, y, floor) <= z + 1e-9;
  };
  const double limit = 4 * allowance;
  for (int um = 1; um <= static_cast<int>(limit * 1000); ++um) {
    const double r = um * 0.001;
    if (r >= below) return below;
    for (int k = 0; k < 16; ++k) {
      const double a = k * 0.39269908169872414;
      if (clearAt(p.x + r * std::cos(a), p.y + r * std::sin(a), p.z)) return r;
    }
  }
  return below;
}

// Points along every feed move of the moves, at most `step` apart, checked
// against the surface (see penetration) on the worker threads.
inline GougeReport checkFeedMoves(const ReliefSurface& surface, const drop_cutter& cutter,
                                  const MoveList& moves, double step, double floor,
                                  double allowance) {
  std::vector<Point> samples;
  for (const auto& move : moves) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 1; i < pts.Size(); ++i) {
      const Point a(pts[i - 1]), b(pts[i]);
      const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / step)));
      for (int k = 0; k <= n; ++k) {
        if (k == n && i + 1 < pts.Size()) break;
        samples.push_back(a + (b - a) * (static_cast<double>(k) / n));
      }
    }
  }
  GougeReport report;
  report.samples = static_cast<long>(samples.size());
  std::mutex mutex;
  parallelFor(static_cast<int>(samples.size()), [&](int begin, int end) {
    long beyond = 0;
    double deepest = 0;
    for (int i = begin; i < end; ++i) {
      const double depth = penetration(surface, cutter, samples[static_cast<size_t>(i)], floor, allowance);
      if (depth > allowance) ++beyond;
      deepest = std::max(deepest, depth);
    }
    std::lock_guard<std::mutex> lock(mutex);
    report.beyond += beyond;
    report.deepest = std::max(report.deepest, deepest);
  });
  return report;
}

}  // namespace relief_test
