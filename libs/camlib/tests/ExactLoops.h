#pragma once
// The 2-D operations' paths against the exact drawing: loops of straight edges
// (the drawing's own, not approximations), the distance from a point to the
// material that must stay, and checks over every 0.05 mm of a path.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "OpPasses.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"

namespace exactloops {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 0.01;  // the job tolerance the paths are held to

using Loop = std::vector<Point2d>;

inline Loop rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

inline CPolylinef toPath(const Loop& loop, double z) {
  CPolylinef p;
  for (const Point2d& q : loop) p.Add(Pointf(Point(q.x, q.y, z)));
  p.Add(p.First());
  return p;
}

inline CContourRef contour(const Loop& loop, double z, bool outside) {
  CContourRef c(toPath(loop, z));
  c.SetFlip(outside);
  return c;
}

inline double segmentDistance(const Point2d& a, const Point2d& b, const Point2d& p) {
  const Point2d d = b - a;
  const double l2 = d.LengthSquared();
  const double t = l2 > 0 ? std::min(1.0, std::max(0.0, (p - a).Dot(d) / l2)) : 0.0;
  return (a + d * t).Distance(p);
}

// Even-odd inside of a set of loops.
inline bool insideLoops(const std::vector<Loop>& loops, const Point2d& p) {
  bool in = false;
  for (const Loop& l : loops)
    for (size_t i = 0, j = l.size() - 1; i < l.size(); j = i++)
      if ((l[i].y > p.y) != (l[j].y > p.y) &&
          p.x < (l[j].x - l[i].x) * (p.y - l[i].y) / (l[j].y - l[i].y) + l[i].x)
        in = !in;
  return in;
}

inline double edgeDistance(const std::vector<Loop>& loops, const Point2d& p) {
  double best = 1e300;
  for (const Loop& l : loops)
    for (size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) best = std::min(best, segmentDistance(l[j], l[i], p));
  return best;
}

// Distance from p to the material that must stay (0 inside it).
using Material = std::function<double(const Point2d&)>;

// The even-odd inside of the loops is material.
inline Material solid(std::vector<Loop> loops) {
  return [loops](const Point2d& p) { return insideLoops(loops, p) ? 0.0 : edgeDistance(loops, p); };
}
// Everything outside the loops (even-odd) is material: a pocket's walls.
inline Material walls(std::vector<Loop> loops) {
  return [loops](const Point2d& p) { return insideLoops(loops, p) ? edgeDistance(loops, p) : 0.0; };
}

// A regular polygon round c: the drawing's own loop (not an approximation).
inline Loop polygon(Point2d c, double r, int n) {
  Loop l;
  for (int i = 0; i < n; ++i) l.push_back({c.x + r * std::cos(2 * kPi * i / n), c.y + r * std::sin(2 * kPi * i / n)});
  return l;
}

// The smallest clearance from any material of every point of every pass, the
// paths walked every 0.05 mm; `need` gives the clearance a pass at height z
// needs, and the path may come `tol` nearer.
inline void checkClearance(const std::vector<oppasses::Pass>& passes, const std::vector<Material>& material,
                    const std::function<double(double)>& need, double tol = kTol) {
  for (const auto& pass : passes) {
    const double required = need(pass.plungeZ) - tol;
    double worst = 1e300;
    Point2d where;
    for (int i = 1; i < pass.path.Size(); ++i) {
      const Point2d a(pass.path[i - 1].x, pass.path[i - 1].y), b(pass.path[i].x, pass.path[i].y);
      const int steps = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.05)));
      for (int k = 0; k <= steps; ++k) {
        const Point2d p = a + (b - a) * (static_cast<double>(k) / steps);
        for (const Material& m : material) {
          const double d = m(p);
          if (d < worst) worst = d, where = p;
        }
      }
    }
    CAPTURE(pass.plungeZ);
    CAPTURE(where.x);
    CAPTURE(where.y);
    CHECK(worst >= required);
  }
}

inline double nearestPathPoint(const std::vector<oppasses::Pass>& passes, const Point2d& p) {
  double best = 1e300;
  for (const auto& pass : passes)
    for (int i = 1; i < pass.path.Size(); ++i)
      best = std::min(best, segmentDistance(Point2d(pass.path[i - 1].x, pass.path[i - 1].y),
                                            Point2d(pass.path[i].x, pass.path[i].y), p));
  return best;
}

// The final passes of a cut (its feed segments at the floor, in XY) against
// the part's loops (material on the left of each: outlines counter-clockwise,
// holes clockwise) for a cutter of radius r at the floor.
struct WallsWeighed {
  double left = -1e300;    // the most material left on a wall the cutter can touch
  Point2d leftAt;
  double nearest = 1e300;  // the least clearance of a final pass from the part
  Point2d nearestAt;
  int touched = 0;         // wall points weighed
};

// Every 0.05 mm of wall that a cutter of radius r standing on the floor can
// touch (its disc beside the wall keeps out of the part) and `skip` leaves
// in: the distance from the wall to the nearest final pass, less r, is the
// material left there. Every 0.05 mm of the passes: the distance to the part.
inline WallsWeighed weighWalls(const std::vector<std::pair<Point2d, Point2d>>& passes,
                               const std::vector<Loop>& part, double r,
                               const std::function<bool(const Point2d&)>& skip = nullptr) {
  WallsWeighed w;
  for (const Loop& loop : part)
    for (size_t i = 0; i < loop.size(); ++i) {
      const Point2d& a = loop[i];
      const Point2d& b = loop[(i + 1) % loop.size()];
      const Point2d d = b - a;
      const double length = d.Length();
      if (!(length > 0)) continue;
      // Out of the material: to the right.
      const Point2d out(d.y / length, -d.x / length);
      const int steps = static_cast<int>(std::ceil(length / 0.05));
      for (int k = 1; k < steps; ++k) {
        const Point2d q = a + d * (static_cast<double>(k) / steps);
        const Point2d centre = q + out * r;
        if (insideLoops(part, centre) || edgeDistance(part, centre) < r - 1e-9) continue;
        if (skip && skip(q)) continue;
        ++w.touched;
        double nearest = 1e300;
        for (const auto& [p0, p1] : passes) nearest = std::min(nearest, segmentDistance(p0, p1, q));
        if (nearest - r > w.left) w.left = nearest - r, w.leftAt = q;
      }
    }
  for (const auto& [p0, p1] : passes) {
    const int steps = std::max(1, static_cast<int>(std::ceil(p0.Distance(p1) / 0.05)));
    for (int k = 0; k <= steps; ++k) {
      const Point2d p = p0 + (p1 - p0) * (static_cast<double>(k) / steps);
      const double clearance = insideLoops(part, p) ? 0.0 : edgeDistance(part, p);
      if (clearance < w.nearest) w.nearest = clearance, w.nearestAt = p;
    }
  }
  return w;
}

// More than `touched` wall points weighed, at most `tol` of material left on
// them, and no final pass nearer to the part than r - tol.
inline void checkWalls(const WallsWeighed& w, double r, double tol, int touched) {
  CAPTURE(w.leftAt.x);
  CAPTURE(w.leftAt.y);
  CAPTURE(w.nearestAt.x);
  CAPTURE(w.nearestAt.y);
  CHECK(w.touched > touched);
  CHECK(w.left <= tol);
  CHECK(w.nearest >= r - tol);
}

inline std::shared_ptr<CTool> flat6() { return makeEndMillMM(2, 6, 20, 6, 50, 2); }
inline std::shared_ptr<CTool> ball6() { return makeBallMillMM(3, 6, 20, 6, 50, 2); }
inline std::shared_ptr<CTool> bull6() {
  auto t = makeEndMillMM(4, 6, 20, 6, 50, 2);
  t->SetCornerRadiusMM(1.0);
  return t;
}
inline std::shared_ptr<CTool> vee90() { return makeToolFromDescription(6, 45, 5, 0, 18000); }

// The radius of a 90 degree V of 6 mm shaft at the top of a cut from z.
inline double veeRadiusAt(double z) { return std::min(3.0, 0.0125 + (0.0 - z)); }

inline const Box3 kBox = oppasses::box(-50, -50, -20, 150, 150, 0);


}  // namespace exactloops
