#include "camlib/ParallelPocket.h"

#include <deque>

#include "camlib/ParallelPocket2.h"
#include "tv/Box.h"

// The crossings and the joining are those of the raster engine; passes along Y
// are worked in a frame turned a quarter turn counter-clockwise, in which they
// run along +X and step upwards. The turn is exact: (x, y) -> (-y, x).

namespace {

Point toFrame(const Point& p, bool alongX) { return alongX ? p : Point(-p.y, p.x, p.z); }
Point fromFrame(const Point& p, bool alongX) { return alongX ? p : Point(p.y, -p.x, p.z); }

using cam::path_point;
using cam::path_point_list;

void addPass(std::deque<path_point_list>& passes, const Point& a, const Point& b) {
  path_point_list pass;
  pass.push_back(std::make_shared<path_point>(a));
  pass.push_back(std::make_shared<path_point>(b));
  passes.push_back(std::move(pass));
}

// Pairs of opposite passes at offsets 0, s, 2s ... from the box's lower edge.
void MakePasses(const Box3& box, double stepover, std::deque<path_point_list>& passes) {
  if (!(stepover > 0)) return;
  const Point origin = box.GetMin();
  const Point size = box.GetSize();
  const Point span(size.x, 0, 0);
  const double extent = size.y;
  double o = 0;
  while (o < extent) {
    const Point a = origin + Point(0, o, 0);
    o += stepover;
    const Point b = origin + Point(0, o, 0);
    o += stepover;
    addPass(passes, a, a + span);
    addPass(passes, b + span, b);
  }
}

// One pass per position (an absolute coordinate across the passes), directions
// alternating; the run stops at the first position at or past the box.
void MakePassesAt(const Box3& box, const std::vector<double>& positions,
                  std::deque<path_point_list>& passes) {
  const Point min = box.GetMin();
  const Point span(box.GetSize().x, 0, 0);
  for (size_t k = 0; k < positions.size(); ++k) {
    const double v = positions[k];
    if (!(v < box.GetMax().y)) break;
    const Point a(min.x, v, min.z);
    if (k % 2 == 0)
      addPass(passes, a, a + span);
    else
      addPass(passes, a + span, a);
  }
}

void storeLoop(std::vector<CPolyline>& loops, const CPolyline& loop, int reverseWhen) {
  CPolyline copy = loop;
  copy.Simplify(1e-8);
  if (copy.Orientation() == reverseWhen) copy.Reverse();
  loops.push_back(std::move(copy));
}

}  // namespace

void ParallelPocket::AddLoop(const CPolyline& loop, bool clockwise) {
  if (clockwise)
    AddClockwiseLoop(loop);
  else
    AddCounterClockwiseLoop(loop);
}

void ParallelPocket::AddClockwiseLoop(const CPolyline& loop) { storeLoop(loops, loop, 1); }
void ParallelPocket::AddCounterClockwiseLoop(const CPolyline& loop) { storeLoop(loops, loop, -1); }

void ParallelPocket::Clear() {
  loops.clear();
  paths.clear();
}

uint64_t ParallelPocket::Calculate(double stepover, bool alongX,
                                   const std::vector<double>* positions, bool addLoops) {
  paths.clear();
  Box3 box;
  std::deque<path_point_list> loopLists;
  int outerPoints = 0;
  for (const CPolyline& loop : loops) {
    path_point_list list;
    for (const Point& v : loop.m_points) {
      const Point p = toFrame(v, alongX);
      box.Extend(p);
      list.push_back(std::make_shared<path_point>(p));
    }
    if (!(loop.Orientation() < 0)) outerPoints += loop.Size();
    loopLists.push_back(std::move(list));
  }
  if (outerPoints == 0) return 0;

  box.max += Point(1, 1, 0);
  box.min -= Point(1, 1, 0);
  std::deque<path_point_list> passes;
  if (positions)
    MakePassesAt(box, *positions, passes);
  else
    MakePasses(box, stepover, passes);

  paths = cam::joinRasterLines(loopLists, passes, nullptr, 0);
  if (!alongX)
    for (CPolyline& path : paths)
      for (Point& p : path.m_points) p = fromFrame(p, alongX);

  if (addLoops)
    for (const CPolyline& loop : loops) {
      CPolyline copy = loop;
      if (copy.Size() > 0 && !copy.GetLast().IsExactlyEqual(copy.GetFirst())) copy.Add(copy.GetFirst());
      paths.push_back(std::move(copy));
    }
  return paths.size();
}
