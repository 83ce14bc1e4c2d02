#pragma once
// The feed moves of a move list swept with a cutter's exact solid against a
// model (CutterClearance.h): those that go into it deeper than a depth along
// its normal. The cutter's surface rises with the distance from its axis, so
// a facet below it where the move passes nearest is clear and skips the
// exact check.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CutterClearance.h"
#include "OpTestModels.h"
#include "camlib/Move.h"
#include "tv/Polyline.h"

namespace clearance {

class DepthCheck {
public:
  // `surface`: the height of the cutter's surface above its tip at a distance
  // from its axis, infinity beyond its reach.
  DepthCheck(const std::vector<std::array<Point, 3>>& model, Cutter solid, std::function<double(double)> surface)
      : solid_(std::move(solid)), surface_(std::move(surface)), mesh_(facetsOf(model), 1.0) {
    for (const auto& t : model) {
      const Point c = (t[0] + t[1] + t[2]) * (1.0 / 3);
      double radius = 0;
      for (const Point& p : t) radius = std::max(radius, p.DistanceXY(c));
      near_.push_back({c, radius, std::max({t[0].z, t[1].z, t[2].z})});
    }
  }

  // Moves deeper than `depth` (nearer than -depth when that is negative); a
  // few of them written to `examples`.
  int Deeper(const MoveList& moves, double depth, int& checked, std::string& examples) {
    return DeeperMoves(
        [&](const std::function<void(const Point&, const Point&)>& feed) {
          optest::SegmentWalker walker;
          walker.onFeed = feed;
          walker.Walk(moves);
        },
        depth, checked, examples);
  }

  // The same for the moves between the points of each path.
  int Deeper(const std::vector<CPolyline>& paths, double depth, int& checked, std::string& examples) {
    return DeeperMoves(
        [&](const std::function<void(const Point&, const Point&)>& feed) {
          for (const CPolyline& path : paths)
            for (int i = 1; i < path.Size(); ++i) feed(path[i - 1], path[i]);
        },
        depth, checked, examples);
  }

private:
  // `walk` calls its argument with every move.
  int DeeperMoves(const std::function<void(const std::function<void(const Point&, const Point&)>&)>& walk,
                  double depth, int& checked, std::string& examples) {
    const double grown = std::max(0.0, -depth);
    Checker checker(mesh_, solid_, -depth);
    const auto below = [&](const V3& a, const V3& b, size_t i) {
      const Near& n = near_[i];
      const double across = std::max(0.0, distanceXY(n.centre, a, b) - n.radius - grown);
      return n.top < std::min(a.z, b.z) + surface_(across) + depth;
    };
    walk([&](const Point& a, const Point& b) { checker.Move(V3(a), V3(b), below); });
    checked = checker.Moves();
    examples = describeFaults(checker);
    return checker.Faults();
  }

  struct Near {
    Point centre;
    double radius, top;
  };
  static double distanceXY(const Point& p, const V3& a, const V3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
  }

  Cutter solid_;
  std::function<double(double)> surface_;
  Mesh mesh_;
  std::vector<Near> near_;
};

}  // namespace clearance
