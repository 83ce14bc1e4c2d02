#pragma once
// Raster clearing of one pocket region: equally spaced straight lines at a chosen
// angle are laid over the region, their parts inside the outer boundaries and
// outside the islands kept, and consecutive parts joined into zig-zag paths by
// following the boundary between them.
//
// The work happens on linked point lists, one per boundary loop and one per
// raster line. Every crossing of a loop with a line is stored in both lists
// (where a loop vertex lies on the line the vertex itself is the loop's copy) and
// the two copies point at each other; paths are read off by walking along lines
// and loops and jumping between the copies.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class Box3;
namespace tv {
class progress;
}

namespace cam {

struct path_point;
using path_point_list = std::list<std::shared_ptr<path_point>>;

// One point of a loop list or a line list.
struct path_point {
  Point pos;                 // in the working (turned) frame
  int32_t index = 0;         // ordinal among the non-crossing points of its list;
                             // a crossing carries that of the point before it
  double t = 0;              // crossing: parameter along the loop edge or the line
  path_point_list* owner = nullptr;
  std::shared_ptr<path_point> partner;  // the other copy of the same crossing
  path_point_list::iterator self;       // where the point sits in its list
  bool is_crossing = false;
  bool visited = false;
  bool on_line = false;
  bool forward = false;      // line points: the line has an even number

  path_point() = default;
  explicit path_point(const Point& p) : pos(p) {}
  path_point(const Point& p, double t_) : pos(p), t(t_), is_crossing(true) {}
};

// A raster line seen as a segment along X.
struct raster_segment {
  double tolerance = 0;
  Point start;
  Point end;

  bool IsOn(const Point& p) const;
  // Strictly on opposite sides (neither point on the line).
  bool Opposite(const Point& a, const Point& b) const;
  double Param(const Point& p) const;
  // Crossing of the edge a-b: s along the edge, u along the line, the point c.
  bool Intersect(const Point& a, const Point& b, double& s, double& u, Point& c) const;
};

// Input and output of one raster run.
class raster_pocket {
public:
  std::vector<CPolyline> loops;  // outer boundaries counter-clockwise, islands clockwise
  std::vector<CPolyline> paths;

  // Simplified at 1e-8; loops of 2 points or fewer are dropped.
  void AddOuter(const CPolyline& loop);
  void AddIsland(const CPolyline& loop);
  void AddLoop(const CPolyline& loop, bool island);
  void Clear();
  int GetPathCount() const { return static_cast<int>(paths.size()); }
  const CPolyline& GetPath(int i) const { return paths[static_cast<size_t>(i)]; }
};

// Fills pocket.paths with raster paths at the given spacing and angle (degrees;
// 0 runs along X); with appendLoops the loops follow, closed. Returns the number
// of paths, 0 without an outer loop or without a positive spacing.
int ParallelPocket2(raster_pocket& pocket, double spacing, double angle, bool appendLoops,
                    const std::shared_ptr<tv::progress>& progress);

// Lines in pairs of opposite direction, centred across the box's height.
void makeRasterLines(const Box3& box, double spacing, std::deque<path_point_list>& lines);
void indexPathPoints(path_point_list& list);
// By index, then t; stable.
void sortPathPoints(path_point_list& list);
int intersectLoopWithLine(path_point_list& loop, path_point_list& line,
                          const raster_segment& segment);
// One step along the point's list: loops wrap round, lines end; false off a line.
bool stepPathPoint(path_point_list::iterator& position, bool forward);

// The shared core of the raster pocketing engines: intersects every loop list
// with every line list (lines run along X, numbered in order, even ones
// forwards) and joins the pieces into paths. Loop lists hold vertex points;
// islands must run clockwise, outer loops counter-clockwise. The progress, when
// given, is reset to loopPoints plus the line points and stepped per path point.
std::vector<CPolyline> joinRasterLines(std::deque<path_point_list>& loops,
                                       std::deque<path_point_list>& lines,
                                       const std::shared_ptr<tv::progress>& progress,
                                       int loopPoints);

}  // namespace cam
