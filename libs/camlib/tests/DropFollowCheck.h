#pragma once
// How far a path stands above the cutter's own drop: the drop is taken every
// 0.01 mm along every cutting move, and measured square to its profile, for
// the finishing tests over real reliefs.

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "tv/IndexedPolygonObject.h"

namespace dropcheck {

// A relief of the shared models, its facets' normals worked out.
inline polygon_geometry modelFile(const char* file) {
  std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/" + file);
  for (CFace2& f : faces) {
    Point n = (Point(f.p2) - Point(f.p1)).Cross(Point(f.p3) - Point(f.p1));
    n.TryMakeUnit();
    f.normal = Pointf(n);
  }
  polygon_geometry g;
  g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}


// How far the path stands above the cutter's own drop, taken every 0.01 mm
// along every feed move within `inside` (in XY), at worst, where, and how many
// moves stand above it by more than `bound`: square to the drop's profile
// along the move, where the profile is steep (the points of the path are kept
// and simplified square to it), from the profile between the dense drops, and
// where the drop rises through the move's height by a cliff between two of
// them, from the wall found there on the drop itself.
struct above_drop_t {
  double highest = 0;
  Point where, from, to;
  int over = 0, moves = 0;
};

// The distance from (s, z) to the nearest point of a profile (place, height)
// within `reach` of it.
inline double squareTo(const std::vector<std::pair<double, double>>& profile, double s, double z, double reach) {
  double nearest = reach;
  for (size_t j = 0; j + 1 < profile.size(); ++j) {
    const auto& [s0, z0] = profile[j];
    const auto& [s1, z1] = profile[j + 1];
    if (s1 < s - reach || s0 > s + reach) continue;
    const double ds = s1 - s0, dz = z1 - z0, l2 = ds * ds + dz * dz;
    const double t = l2 > 0 ? std::clamp(((s - s0) * ds + (z - z0) * dz) / l2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, std::hypot(s - s0 - t * ds, z - z0 - t * dz));
  }
  return nearest;
}

// The drops along a line (place, height) with, where the drop rises through z
// between two of them within `reach` of t0, the place where it reaches z put
// in between them at z. At a cliff of the drop (a wall the cutter's rim
// leaves) the straight stretch between the two drops lies anywhere up to a
// step from the wall, so the place is found by halving between them with the
// exact drop (`dropAt(d)` is the drop d along the line from t0's place).
template <class DropAt>
std::vector<std::pair<double, double>> withCrossings(const std::vector<std::pair<double, double>>& profile,
                                                     double t0, double z, double reach, DropAt dropAt) {
  std::vector<std::pair<double, double>> out;
  out.reserve(profile.size() + 2);
  for (size_t j = 0; j < profile.size(); ++j) {
    if (j > 0) {
      const auto& [s0, z0] = profile[j - 1];
      const auto& [s1, z1] = profile[j];
      if ((z0 >= z) != (z1 >= z) && s1 > s0 && s1 >= t0 - reach && s0 <= t0 + reach) {
        double below = z0 >= z ? s1 : s0, up = z0 >= z ? s0 : s1;
        while (std::fabs(up - below) > 1e-6) {
          const double mid = 0.5 * (below + up);
          (dropAt(mid - t0) >= z ? up : below) = mid;
        }
        out.emplace_back(up, z);
      }
    }
    out.push_back(profile[j]);
  }
  return out;
}

// The segments of the link moves (which join cutting paths over the part and
// cut nothing) are set apart in `links` when it is given.
inline above_drop_t aboveDrop(const MoveList& moves, const cam::DropCutterTarget& set, const drop_cutter& cutter,
                       const Box3& inside, double floorZ, double bound, bool across = false,
                       std::vector<std::pair<Point, Point>>* links = nullptr) {
  std::vector<std::pair<Point, Point>> feeds;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { feeds.emplace_back(a, b); };
  if (links) walker.onLink = [&](const Point& a, const Point& b) { links->emplace_back(a, b); };
  walker.Walk(moves);
  std::vector<above_drop_t> each(feeds.size());
  parallelFor(static_cast<int>(feeds.size()), [&](int b, int e) {
    for (int k = b; k < e; ++k) {
      Point a = feeds[static_cast<size_t>(k)].first, c = feeds[static_cast<size_t>(k)].second;
      above_drop_t& r = each[static_cast<size_t>(k)];
      r.from = a, r.to = c;
      const double length = a.DistanceXY(c);
      // A straight plunge or lift cuts nowhere higher than its lower end.
      if (length < 1e-9) a.z = c.z = std::min(a.z, c.z);
      const int n = std::max(1, static_cast<int>(std::ceil(length / 0.01)));
      // The drops along the move: place along it, height.
      std::vector<std::pair<double, double>> profile;
      std::vector<char> within;
      for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        tv::cl_point p(static_cast<float>(a.x + (c.x - a.x) * u), static_cast<float>(a.y + (c.y - a.y) * u),
                       static_cast<float>(floorZ));
        within.push_back(p.x >= inside.min.x && p.x <= inside.max.x && p.y >= inside.min.y && p.y <= inside.max.y);
        set.DropCutter(p, cutter, 0);
        profile.emplace_back(u * length, p.z);
      }
      for (int i = 0; i <= n; ++i) {
        if (!within[static_cast<size_t>(i)]) continue;
        const double s = profile[static_cast<size_t>(i)].first, z = a.z + (c.z - a.z) * i / n;
        double above = z - profile[static_cast<size_t>(i)].second;
        if (!(above > 0.5 * bound)) continue;
        const double x = a.x + (c.x - a.x) * i / n, y = a.y + (c.y - a.y) * i / n;
        // The drop d along the way (ux, uy) from the place.
        const auto dropAt = [&set, &cutter, floorZ, x, y](double ux, double uy) {
          return [&set, &cutter, floorZ, x, y, ux, uy](double d) {
            tv::cl_point q(static_cast<float>(x + ux * d), static_cast<float>(y + uy * d), static_cast<float>(floorZ));
            set.DropCutter(q, cutter, 0);
            return static_cast<double>(q.z);
          };
        };
        const double ux = length > 0 ? (c.x - a.x) / length : 1, uy = length > 0 ? (c.y - a.y) / length : 0;
        above = std::min(above, squareTo(withCrossings(profile, s, z, above, dropAt(ux, uy)), s, z, above));
        // Contours run along steep walls: there the drop falls away across
        // the move, so it is measured square to that profile too. A move of
        // no length (where a contour starts) has no across: the drop is
        // measured along every way round it, a sixteenth of a turn apart.
        if (across && above > bound) {
          const int m = static_cast<int>(std::ceil(above / 0.01));
          const int ways = length > 0 ? 1 : 8;
          for (int w = 0; w < ways && above > bound; ++w) {
            const double angle = w * M_PI / ways;
            const double nx = length > 0 ? -(c.y - a.y) / length : std::cos(angle);
            const double ny = length > 0 ? (c.x - a.x) / length : std::sin(angle);
            std::vector<std::pair<double, double>> side;
            for (int j = -m; j <= m; ++j) {
              const double t = j * 0.01;
              tv::cl_point q(static_cast<float>(x + nx * t), static_cast<float>(y + ny * t),
                             static_cast<float>(floorZ));
              set.DropCutter(q, cutter, 0);
              side.emplace_back(t, q.z);
            }
            above = std::min(above, squareTo(withCrossings(side, 0, z, above, dropAt(nx, ny)), 0, z, above));
          }
        }
        if (above > r.highest)
          r.highest = above, r.where = Point(a.x + (c.x - a.x) * i / n, a.y + (c.y - a.y) * i / n, z);
      }
    }
  });
  above_drop_t all;
  all.moves = static_cast<int>(feeds.size());
  for (const above_drop_t& r : each) {
    if (r.highest > bound) ++all.over;
    if (r.highest > all.highest) all.highest = r.highest, all.where = r.where, all.from = r.from, all.to = r.to;
  }
  return all;
}

inline std::string describe(const above_drop_t& r) {
  std::ostringstream s;
  s << r.over << " of " << r.moves << " moves stand above the drop; at worst " << r.highest << " at (" << r.where.x
    << ", " << r.where.y << "), on the move from (" << r.from.x << ", " << r.from.y << ", " << r.from.z << ") to ("
    << r.to.x << ", " << r.to.y << ", " << r.to.z << ")";
  return s.str();
}

}  // namespace dropcheck
