#pragma once
// Pencil finishing: following a bend past where the net's lines last see it.
//
// A bend that fades out (a strand climbing into a pocket's inner corner, where
// the cutter comes to rest on both rims) stays a bend for a while after the
// net's lines last see it: its last stretch falls between them. The ends of
// the corner paths are followed on at a finer step: the cutter is dropped
// across the path's continuation, and the sharpest concave turn across it,
// when sharper than the net's bend angle, becomes the path's next point.
// Following stops where the turn fades below the angle, where the path would
// turn by more than 60 degrees, where the way on reaches another path or
// itself, where it would leave the regions or rise above the top, and after
// four steps of the net at most.
//
// Following also stops where the next point lies up or down a wall (more than
// the tolerance in height and steeper than 80 degrees, where the traced paths
// are cut too), and where the way on is the closing move of a closed path (the
// closed path itself, followed again). So every point added is a cutter
// location on the same concave bend: the foot of a wall below a strand's end
// is another bend, not its way on. The moves between followed points are kept
// off the model with the rest of the path.
//
// Only corners are followed: an outline round the part (the part on one side
// only) is cut as traced, since detours up the part from it would only
// lengthen its pass. An open corner grows by what is followed; a closed one
// gets it as a detour up the bend and back, so that it stays closed. A piece
// too short to be cut on its own that follows a bend joins the corner it
// starts from (within the trace distance) as such a detour; one that reaches
// none is classified again, grown, and kept when it is now a corner. A detour
// leaves the outline where it passes nearest the traced end (a vertex is
// added there): the simplified outline's nearest vertex may lie far along a
// straight bend, and the move from there to the bend followed would cut
// across the model. A detour that would start up or down a wall from there
// (the strand above a cliff joining the pass along its foot) is left out.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "camlib/MachineRegion.h"
#include "camlib/MatSideTracer.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/cl.h"
#include "tv/Primitives.h"

namespace cam {
class DropCutterTarget;
}

class FadingBendFollower {
 public:
  using Classify = std::function<std::shared_ptr<processed_points>(const MatSideTracer::path_t&)>;

  // `step` is the net's step, `floorZ` where drops start, `top` the highest a
  // followed point may lie, `tolerance` the machining tolerance (a step up or
  // down by more is a wall's when steep); a grown outline is simplified
  // within `simplifyTolerance` as the classification simplifies; the regions
  // and origin as the bends were filtered.
  FadingBendFollower(const cam::DropCutterTarget& target, const drop_cutter& cutter, double floorZ,
                     double top, double step, double tolerance, double traceDistance,
                     double simplifyTolerance,
                     const MachineRegion* setupRegion, const MachineRegion& opRegion,
                     const Point& origin);

  // `outlines[k]` is the classification of `traced[k]` (null: dropped). The
  // corner outlines are followed in place; a dropped piece may become one.
  // The ends followed step `node` (when given); once it is cancelled the
  // following stops, the outlines left part followed.
  void Follow(const std::vector<MatSideTracer::path_t>& traced,
              std::vector<std::shared_ptr<processed_points>>& outlines, const Classify& classify,
              tv::progress* node = nullptr);

 private:
  using Cell = std::pair<long long, long long>;

  Cell CellOf(const Point& p) const;
  bool NearestCorner(const Point& q, const std::vector<std::shared_ptr<processed_points>>& outlines,
                     int& host, Point& at) const;
  // The points of a path's traced end: the first (or last) `count` traced
  // points, those within a step and a half of that end.
  struct OwnEnd {
    bool atBack;
    int count;
  };
  bool NearOtherPoint(const Point& q, int path, const OwnEnd& own) const;
  bool Keeps(const Point& p) const;
  bool IsWallStep(const Point& a, const Point& b) const;
  Point Drop(double x, double y) const;
  bool FindBendAcross(const Point& centre, const Point& dir, Point& found) const;
  std::vector<Point> FollowEnd(const std::vector<Point>& path, int index, bool atBack,
                               const OwnEnd& own, const Point* otherEnd) const;

  const cam::DropCutterTarget& target_;
  const drop_cutter& cutter_;
  double floorZ_, top_, step_, tolerance_, traceDistance_, simplifyTolerance_;
  const MachineRegion* setupRegion_;
  const MachineRegion& opRegion_;
  Point origin_;
  double cosBend_;
  // The traced points by cell of the net's step, with the path they belong to
  // and their place in it.
  struct Traced {
    Point p;
    int path, index;
  };
  std::map<Cell, std::vector<Traced>> grid_;
  std::vector<int> tracedSize_;
};
