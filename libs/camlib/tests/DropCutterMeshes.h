#pragma once
// Closed heightfield meshes built in code for drop-cutter and operation tests.

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tv/Primitives.h"

namespace dropmeshes {

using Facet = std::array<Point, 3>;

// A closed heightfield over the grid lines xs and ys: two facets per cell,
// walls down to z 0 and a bottom of two facets.
inline std::vector<Facet> closedHeightfield(const std::vector<double>& xs, const std::vector<double>& ys,
                                            double (*height)(double, double)) {
  std::vector<Facet> out;
  const auto p = [&](size_t i, size_t j) { return Point(xs[i], ys[j], height(xs[i], ys[j])); };
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      out.push_back({p(i, j), p(i + 1, j), p(i + 1, j + 1)});
      out.push_back({p(i, j), p(i + 1, j + 1), p(i, j + 1)});
    }
  const auto wall = [&](const Point& a, const Point& b) {
    const Point a0(a.x, a.y, 0), b0(b.x, b.y, 0);
    out.push_back({a, a0, b0});
    out.push_back({a, b0, b});
  };
  const size_t nx = xs.size() - 1, ny = ys.size() - 1;
  for (size_t i = 0; i < nx; ++i) {
    wall(p(i + 1, 0), p(i, 0));
    wall(p(i, ny), p(i + 1, ny));
  }
  for (size_t j = 0; j < ny; ++j) {
    wall(p(0, j), p(0, j + 1));
    wall(p(nx, j + 1), p(nx, j));
  }
  const Point c0(xs.front(), ys.front(), 0), c1(xs.back(), ys.front(), 0);
  const Point c2(xs.back(), ys.back(), 0), c3(xs.front(), ys.back(), 0);
  out.push_back({c0, c2, c1});
  out.push_back({c0, c3, c2});
  return out;
}

inline std::vector<double> gridLines(double from, double to, double step, std::vector<double> extra) {
  for (double v = from; v <= to + 1e-9; v += step) extra.push_back(v);
  std::sort(extra.begin(), extra.end());
  extra.erase(std::unique(extra.begin(), extra.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }),
              extra.end());
  return extra;
}

// A plate at z 5, 60 x 40 mm, with a boss 20 x 12 mm, 10 mm high, centred
// at (30, 20), its walls drafted 3 degrees; grid lines at its top and foot.
inline std::vector<Facet> draftedBoss() {
  const double draft = 10 * std::tan(3 * std::acos(-1.0) / 180);
  const auto height = [](double x, double y) {
    const double t = std::tan(3 * std::acos(-1.0) / 180);
    const double d = std::max({std::fabs(x - 30) - 10, std::fabs(y - 20) - 6, 0.0});
    return std::max(5.0, std::min(15.0, 15 - d / t));
  };
  return closedHeightfield(gridLines(0, 60, 1, {20 - draft, 20, 40, 40 + draft}),
                           gridLines(0, 40, 1, {14 - draft, 14, 26, 26 + draft}), height);
}

// A dome with a cliff on a 41 x 37 grid over 60 x 60 mm.
inline std::vector<Facet> dome(double scale) {
  std::vector<double> xs, ys;
  for (int i = 0; i < 41; ++i) xs.push_back(60.0 * i / 40);
  for (int j = 0; j < 37; ++j) ys.push_back(60.0 * j / 36);
  const auto height = [](double x, double y) {
    const double r2 = (x - 30) * (x - 30) + (y - 30) * (y - 30);
    return 4 + 12 * std::sqrt(std::max(0.0, 1 - r2 / (26.0 * 26.0))) + (x + 0.4 * y > 40 ? 4 : 0);
  };
  std::vector<Facet> out = closedHeightfield(xs, ys, height);
  for (Facet& f : out)
    for (Point& p : f) p = p * scale;
  return out;
}

// About a third of the facets above z 0.5 (scaled) split into three at a
// point on one edge moved a hair towards the opposite corner, a tenth of
// those given a zero-area companion and one in twenty repeated.
inline std::vector<Facet> splitDome(unsigned seed, double scale) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Facet> out;
  for (const Facet& f : dome(scale)) {
    const bool high = std::min({f[0].z, f[1].z, f[2].z}) > 0.5 * scale;
    if (!high || unit(rng) >= 1.0 / 3) {
      out.push_back(f);
      continue;
    }
    const int k = static_cast<int>(unit(rng) * 3) % 3;
    const Point &a = f[k], &b = f[(k + 1) % 3], &c = f[(k + 2) % 3];
    const Point p = a + (b - a) * (0.2 + 0.6 * unit(rng));
    const Point q = p + (c - p) * 1e-4;
    out.push_back({a, q, c});
    out.push_back({q, b, c});
    out.push_back({a, b, q});
    if (unit(rng) < 0.1) out.push_back({a, b, (a + b) * 0.5});
    if (unit(rng) < 0.05) out.push_back({a, q, c});
  }
  return out;
}

}  // namespace dropmeshes
