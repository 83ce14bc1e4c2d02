#include "camlib/OutlineAnalysis.h"

#include <cmath>
#include <list>

#include "camlib/PathProjection.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/clPoint.h"

std::vector<MatSideTracer::path_t> traceOutlineBends(tv::cl_net& net, double top,
                                                     const MachineRegion* setupRegion,
                                                     const MachineRegion& opRegion,
                                                     const Point& origin, double traceDistance) {
  std::list<tv::cl_point> bends;
  net.FindBends(bends, getClNetBendAngle());
  const bool ownRegion = opRegion.HasBoundaries();
  for (auto it = bends.begin(); it != bends.end();) {
    const Point p = it->ToPoint();
    const bool drop = (setupRegion && !setupRegion->Contains(p)) || p.z > top ||
                      (ownRegion && !opRegion.Contains(p + origin));
    it = drop ? bends.erase(it) : std::next(it);
  }
  std::vector<MatSideTracer::path_t> paths;
  MatSideTracer tracer;
  tracer.Trace(bends, paths, traceDistance);
  return paths;
}

std::vector<MatSideTracer::path_t> splitAtWalls(std::vector<MatSideTracer::path_t> paths, double tolerance) {
  // tan 80 degrees: the tracer's steepest step among several candidates.
  const double steep = std::tan(80.0 * 3.141592653589793 / 180.0);
  const auto wall = [&](const tv::cl_point& a, const tv::cl_point& b) {
    const double rise = std::fabs(static_cast<double>(b.z) - a.z);
    return rise > tolerance && rise > steep * a.ToPoint().DistanceXY(b.ToPoint());
  };
  std::vector<MatSideTracer::path_t> pieces;
  pieces.reserve(paths.size());
  for (MatSideTracer::path_t& path : paths) {
    while (!path.empty()) {
      auto cut = std::next(path.begin());
      while (cut != path.end() && !wall(*std::prev(cut), *cut)) ++cut;
      MatSideTracer::path_t piece;
      piece.splice(piece.end(), path, path.begin(), cut);
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

double tracedFloor(double floorZ) { return static_cast<float>(floorZ); }

std::shared_ptr<processed_points> classifyOutline(const MatSideTracer::path_t& path,
                                                  const drop_cutter& cutter,
                                                  const cam::DropCutterTarget& target,
                                                  double floorZ, double tolerance,
                                                  double maxRadius, double traceDistance) {
  auto result = std::make_shared<processed_points>();
  CPolyline& outline = result->outline;
  clPointListToPolyline(path, outline);
  if (outline.Size() > 5) {
    const Point first = outline[0], last = outline[outline.Size() - 1];
    const double gap = (last - first).Length();
    if (gap < traceDistance && gap > 1e-5) {
      outline.Add(first);
      result->closed = true;
    }
  }
  outline.Simplify(getPathSimplifyFraction() * tolerance);
  if (!(outline.Length() >= getOutlineMinLengthFactor() * maxRadius)) return nullptr;

  const int n = outline.Size();
  if (n < 2) return nullptr;
  const int segments = result->closed ? n : n - 1;
  const double probe = 0.25 * cutter.GetTopRadius();
  int probed = 0, failed = 0, rightHigh = 0, leftHigh = 0;
  for (int k = 0; k < segments; ++k) {
    // A closed outline wraps past its repeated start; an open one ends at its
    // last point.
    const int j = result->closed ? (k + 1) % (n - 1) : k + 1;
    const Point& A = outline[k % n];
    const Point& B = outline[j];
    Point u = B - A;
    u.z = 0;
    const double length = u.Length();
    if (length == 0) continue;
    const Point w = Point(u.y / length, -u.x / length, 0) * probe;
    ++probed;
    double heights[2];
    bool miss = false;
    for (int side = 0; side < 2; ++side) {
      const Point q = side == 0 ? A + w : A - w;
      tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y),
                     static_cast<float>(floorZ));
      heights[side] = floorZ;
      if (target.DropCutter(p, cutter, 1))
        heights[side] = p.z;
      else
        miss = true;
    }
    if (miss) ++failed;
    if (heights[0] > heights[1]) ++rightHigh;
    if (heights[1] > heights[0]) ++leftHigh;
  }
  if (leftHigh > rightHigh) outline.Reverse();
  result->outer = failed > 0.75 * probed;
  return result;
}

void buildOutlineTree(const std::vector<CPolyline>& closed, const std::vector<CPolyline>& open,
                      pocket_sort& tree, std::vector<CPolyline>& loose) {
  tree.BuildFromPolylines(closed);
  for (const CPolyline& outline : open) {
    bool taken = false;
    for (const auto& node : tree.nodes)
      if (node->Insert(outline)) {
        taken = true;
        break;
      }
    if (!taken) loose.push_back(outline);
  }
}
