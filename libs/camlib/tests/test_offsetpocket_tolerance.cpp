// Offset pocketing checked against the exact walls of small drawings: no ring
// comes nearer to a wall or island than the tool radius less the tolerance,
// and every place the tool fits is cut, at any stepover up to the diameter.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "camlib/OffsetPocket.h"

namespace {

struct P {
  double x, y;
};
using Loop = std::vector<P>;  // closed: the last point joins the first

double segmentDistance(P a, P b, P p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double loopDistance(const Loop& loop, P p) {
  double d = INFINITY;
  for (size_t i = 0; i < loop.size(); ++i)
    d = std::min(d, segmentDistance(loop[i], loop[(i + 1) % loop.size()], p));
  return d;
}

bool insideLoop(const Loop& loop, P p) {
  bool in = false;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const P a = loop[i], b = loop[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      in = !in;
  }
  return in;
}

// A pocket: its outer wall and its islands, exact.
struct Drawing {
  std::string name;
  Loop wall;
  std::vector<Loop> islands;

  double wallDistance(P p) const {
    double d = loopDistance(wall, p);
    for (const Loop& i : islands) d = std::min(d, loopDistance(i, p));
    return d;
  }
  bool inMaterialToKeep(P p) const {
    if (!insideLoop(wall, p)) return true;
    for (const Loop& i : islands)
      if (insideLoop(i, p)) return true;
    return false;
  }
  std::vector<CPolyline2d> contours() const {
    std::vector<CPolyline2d> out;
    auto add = [&](const Loop& l) {
      CPolyline2d c;
      for (const P& p : l) c.Add(p.x, p.y);
      c.Close();
      out.push_back(c);
    };
    add(wall);
    for (const Loop& i : islands) add(i);
    return out;
  }
};

Loop rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A rectangular pocket with a rectangular island.
Drawing islandPocket() { return {"island", rect(30, 0, 90, 40), {rect(52, 10, 68, 30)}}; }

// A T-shaped pocket: its two inner corners point into the pocket.
Drawing tPocket() {
  return {"T", {{20, 0}, {40, 0}, {40, 30}, {60, 30}, {60, 50}, {0, 50}, {0, 30}, {20, 30}}, {}};
}

// A pocket with a rectangular island and a thin one, 5.3 apart.
Drawing twoIslandPocket() {
  return {"two islands", rect(40, 0, 100, 40), {rect(52, 10, 68, 30), rect(73.3, 5, 74.3, 35)}};
}

// A five-pointed star: sharp tips the tool cannot reach, inner corners that
// point into the pocket.
Drawing starPocket() {
  Loop star;
  for (int i = 0; i < 10; ++i) {
    const double a = M_PI / 2 + i * M_PI / 5;
    const double r = i % 2 ? 12 : 30;
    star.push_back({40 + r * std::cos(a), 40 + r * std::sin(a)});
  }
  return {"star", star, {}};
}

// Islands of every kind: a sharp triangle, a fine polygon circle and a bar
// with a 3 mm neck beside the circle, narrower than a 3.175 tool.
Drawing mixedPocket() {
  Loop circle;
  for (int i = 0; i < 90; ++i)
    circle.push_back({55 + 8 * std::cos(i * M_PI / 45), 25 + 8 * std::sin(i * M_PI / 45)});
  return {"mixed", rect(0, 0, 80, 50),
          {{{10, 10}, {30, 12}, {12, 30}}, circle, rect(66, 5, 68, 45)}};
}

// Every point along the chains, every 0.05 mm, with the chains' own vertices.
std::vector<P> samplePaths(const std::vector<std::vector<CPolyline2d>>& results) {
  std::vector<P> out;
  for (const auto& group : results)
    for (const CPolyline2d& path : group)
      for (int i = 0; i < path.Size(); ++i) {
        const P a{path[i].x, path[i].y};
        out.push_back(a);
        if (i + 1 == path.Size()) break;
        const P b{path[i + 1].x, path[i + 1].y};
        const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05));
        for (int k = 1; k < n; ++k) {
          const double f = static_cast<double>(k) / n;
          out.push_back({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
        }
      }
  return out;
}

std::vector<std::vector<CPolyline2d>> runPocket(const Drawing& d, double radius, double stepover,
                                                double tolerance) {
  OffsetPocket pocket(d.contours());
  pocket.toolRadius = radius;
  pocket.stepover = stepover;
  pocket.tolerance = tolerance;
  REQUIRE(pocket.Calculate());
  return pocket.results;
}

// The nearest approach of the tool centre to the walls, less the radius
// (negative: into the material).
double clearance(const Drawing& d, const std::vector<std::vector<CPolyline2d>>& results,
                 double radius) {
  double worst = INFINITY;
  for (const P& p : samplePaths(results)) {
    const double d0 = d.inMaterialToKeep(p) ? -d.wallDistance(p) : d.wallDistance(p);
    worst = std::min(worst, d0 - radius);
  }
  return worst;
}

// The largest distance, beyond the radius, from a point where the tool centre
// fits (at least radius + tolerance from every wall) to the nearest path.
double uncutDepth(const Drawing& d, const std::vector<std::vector<CPolyline2d>>& results,
                  double radius, double tolerance, P* where) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const P& p : d.wall) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double h = 0.05;
  const int nx = static_cast<int>((x1 - x0) / h) + 1, ny = static_cast<int>((y1 - y0) / h) + 1;
  // Distance from each grid point to the nearest path, within reach + 1.
  const double reach = radius + 1;
  std::vector<double> near(static_cast<size_t>(nx) * static_cast<size_t>(ny), INFINITY);
  for (const auto& group : results)
    for (const CPolyline2d& path : group)
      for (int i = 0; i + 1 < path.Size(); ++i) {
        const P a{path[i].x, path[i].y}, b{path[i + 1].x, path[i + 1].y};
        const int i0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - reach - x0) / h));
        const int i1 = std::min(nx - 1, static_cast<int>((std::max(a.x, b.x) + reach - x0) / h) + 1);
        const int j0 = std::max(0, static_cast<int>((std::min(a.y, b.y) - reach - y0) / h));
        const int j1 = std::min(ny - 1, static_cast<int>((std::max(a.y, b.y) + reach - y0) / h) + 1);
        for (int j = j0; j <= j1; ++j)
          for (int k = i0; k <= i1; ++k) {
            double& n = near[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(k)];
            n = std::min(n, segmentDistance(a, b, {x0 + k * h, y0 + j * h}));
          }
      }
  double worst = 0;
  for (int j = 0; j < ny; ++j)
    for (int k = 0; k < nx; ++k) {
      const P p{x0 + k * h, y0 + j * h};
      if (d.inMaterialToKeep(p) || d.wallDistance(p) < radius + tolerance) continue;
      const double excess = near[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(k)] - radius;
      if (excess > worst) {
        worst = excess;
        *where = p;
      }
    }
  return worst;
}

}  // namespace

TEST_CASE("OffsetPocket rings keep the tool radius from island corners and inner corners") {
  // A flat 3.175, a ball and a flat 6: in the plane each is its radius.
  const double radii[] = {1.5875, 3.0};
  const double tolerances[] = {0.01, 0.001};
  const double stepovers[] = {0.2, 0.4, 0.9};  // times the diameter
  for (const Drawing& d : {islandPocket(), tPocket(), starPocket(), mixedPocket()})
    for (double r : radii)
      for (double tol : tolerances)
        for (double s : stepovers) {
          CAPTURE(d.name);
          CAPTURE(r);
          CAPTURE(tol);
          CAPTURE(s);
          const auto results = runPocket(d, r, s * 2 * r, tol);
          REQUIRE_FALSE(results.empty());
          CHECK(clearance(d, results, r) >= -tol);
        }
}

TEST_CASE("OffsetPocket cuts every place the tool fits at wide stepovers") {
  const double r = 1.5875;
  const double tol = 0.01;
  for (const Drawing& d : {twoIslandPocket(), islandPocket(), tPocket(), starPocket(), mixedPocket()})
    for (double s : {0.5, 0.7, 0.9, 1.0}) {
      CAPTURE(d.name);
      CAPTURE(s);
      const auto results = runPocket(d, r, s * 2 * r, tol);
      P where{0, 0};
      const double left = uncutDepth(d, results, r, tol, &where);
      CAPTURE(where.x);
      CAPTURE(where.y);
      CHECK(left <= tol);
      CHECK(clearance(d, results, r) >= -tol);
      // Each chain is one path without repeated points.
      int repeated = 0;
      for (const auto& group : results) {
        CHECK(group.size() == 1);
        for (const CPolyline2d& path : group)
          for (int i = 1; i < path.Size(); ++i)
            if (path[i].IsExactlyEqual(path[i - 1])) ++repeated;
      }
      CHECK(repeated == 0);
    }
}
