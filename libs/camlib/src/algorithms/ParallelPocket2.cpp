#include "camlib/ParallelPocket2.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>

#include <spdlog/spdlog.h>

#include "tv/Box.h"
#include "tv/progress.h"

namespace cam {

// ---------------------------------------------------------------------------
// raster_segment

bool raster_segment::IsOn(const Point& p) const { return std::fabs(p.y - start.y) <= tolerance; }

bool raster_segment::Opposite(const Point& a, const Point& b) const {
  if (IsOn(a) || IsOn(b)) return false;
  return !((a.y - start.y) * (b.y - start.y) >= 0);
}

double raster_segment::Param(const Point& p) const { return (p.x - start.x) / (end.x - start.x); }

bool raster_segment::Intersect(const Point& a, const Point& b, double& s, double& u,
                               Point& c) const {
  if (!Opposite(a, b)) return false;
  if (!(std::fabs(a.y - b.y) > tolerance)) return false;
  s = (start.y - a.y) / (b.y - a.y);
  c = a + (b - a) * s;
  u = Param(c);
  return true;
}

// ---------------------------------------------------------------------------
// raster_pocket

namespace {

void addOriented(std::vector<CPolyline>& loops, const CPolyline& loop, int reverseWhen) {
  CPolyline copy = loop;
  copy.Simplify(1e-8);
  if (copy.Size() <= 2) return;
  if (copy.Orientation() == reverseWhen) copy.Reverse();
  loops.push_back(std::move(copy));
}

}  // namespace

void raster_pocket::AddOuter(const CPolyline& loop) { addOriented(loops, loop, -1); }
void raster_pocket::AddIsland(const CPolyline& loop) { addOriented(loops, loop, 1); }

void raster_pocket::AddLoop(const CPolyline& loop, bool island) {
  if (island)
    AddIsland(loop);
  else
    AddOuter(loop);
}

void raster_pocket::Clear() {
  loops.clear();
  paths.clear();
}

// ---------------------------------------------------------------------------
// Building blocks

void makeRasterLines(const Box3& box, double spacing, std::deque<path_point_list>& lines) {
  // A spacing that is not positive would never leave the box.
  if (!(spacing > 0)) return;
  const Point size = box.GetSize();
  const double h = size.y, w = size.x;
  const double d = h - spacing * std::floor(h / spacing);
  double o = spacing > d ? d / 2 : 0;
  const Point min = box.GetMin();
  while (h > o) {
    const Point a = min + Point(0, o, 0);
    const Point b = min + Point(0, o + spacing, 0);
    path_point_list there, back;
    there.push_back(std::make_shared<path_point>(a));
    there.push_back(std::make_shared<path_point>(a + Point(w, 0, 0)));
    back.push_back(std::make_shared<path_point>(b + Point(w, 0, 0)));
    back.push_back(std::make_shared<path_point>(b));
    lines.push_back(std::move(there));
    lines.push_back(std::move(back));
    o += 2 * spacing;
  }
}

void indexPathPoints(path_point_list& list) {
  int32_t counter = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    path_point& p = **it;
    p.owner = &list;
    p.self = it;
    if (!p.is_crossing) p.index = counter++;
  }
}

void sortPathPoints(path_point_list& list) {
  list.sort([](const std::shared_ptr<path_point>& a, const std::shared_ptr<path_point>& b) {
    if (a->index != b->index) return a->index < b->index;
    return a->t < b->t;
  });
}

namespace {

// The nearest non-crossing point after (or before) it, wrapping round the list.
path_point_list::iterator nextVertex(path_point_list& list, path_point_list::iterator it) {
  do {
    if (++it == list.end()) it = list.begin();
  } while ((*it)->is_crossing);
  return it;
}

path_point_list::iterator prevVertex(path_point_list& list, path_point_list::iterator it) {
  do {
    if (it == list.begin()) it = list.end();
    --it;
  } while ((*it)->is_crossing);
  return it;
}

// From a vertex on the line, the first vertex off the line going forwards (or
// backwards) along the loop; the vertex itself when the whole loop lies on it.
Point beyondRun(path_point_list& list, path_point_list::iterator it, bool forwards,
                const raster_segment& segment) {
  const path_point_list::iterator from = it;
  for (size_t i = 0; i < list.size(); ++i) {
    it = forwards ? nextVertex(list, it) : prevVertex(list, it);
    if (it == from) break;
    if (!segment.IsOn((*it)->pos)) return (*it)->pos;
  }
  return (*from)->pos;
}

}  // namespace

int intersectLoopWithLine(path_point_list& loop, path_point_list& line,
                          const raster_segment& segment) {
  if (line.size() < 2 || loop.size() < 3) return 0;
  const auto lineLast = std::prev(line.end());
  const int32_t lineIndex = line.front()->index;
  int count = 0;
  for (auto it = loop.begin(); it != loop.end(); ++it) {
    const std::shared_ptr<path_point>& A = *it;
    if (A->is_crossing) continue;
    const auto bIt = nextVertex(loop, it);
    const auto cIt = prevVertex(loop, it);
    const Point& a = A->pos;
    const Point& b = (*bIt)->pos;
    const Point& c = (*cIt)->pos;
    const bool onA = segment.IsOn(a), onB = segment.IsOn(b), onC = segment.IsOn(c);
    // An edge along the line is not crossed in its middle.
    if (onA && onB && onC) continue;
    // A vertex touching the line from one side makes no crossing.
    if (onA && !onB && !onC && !segment.Opposite(b, c)) continue;
    // A run of edges along the line that the loop crosses (its neighbours off
    // the line lie on opposite sides) must give one crossing, not one at each
    // end: an odd count per run would pair the crossings on the line wrongly
    // and leave part of the line uncut. The crossing goes to the end whose off
    // neighbour lies below the line.
    if (onA && onB != onC && !A->partner) {
      const Point& off = onB ? c : b;
      if (segment.Opposite(off, beyondRun(loop, it, onB, segment)) && !(off.y < segment.start.y))
        continue;
    }
    if (onA && !A->partner) {
      auto t = std::make_shared<path_point>(a, segment.Param(a));
      t->index = lineIndex;
      t->owner = &line;
      t->partner = A;
      A->partner = t;
      t->self = line.insert(lineLast, t);
      ++count;
      continue;
    }
    double s = 0, u = 0;
    Point x;
    if (segment.Opposite(a, b) && segment.Intersect(a, b, s, u, x)) {
      auto onLine = std::make_shared<path_point>(x, u);
      auto onLoop = std::make_shared<path_point>(x, s);
      onLine->index = lineIndex;
      onLine->owner = &line;
      onLoop->index = A->index;
      onLoop->owner = &loop;
      onLine->partner = onLoop;
      onLoop->partner = onLine;
      onLine->self = line.insert(lineLast, onLine);
      onLoop->self = loop.insert(bIt, onLoop);
      ++count;
    }
  }
  return count;
}

bool stepPathPoint(path_point_list::iterator& position, bool forward) {
  path_point_list& list = *(*position)->owner;
  const bool cyclic = !(*position)->on_line;
  if (forward) {
    ++position;
    if (position == list.end()) {
      if (!cyclic) return false;
      position = list.begin();
    }
  } else {
    if (position == list.begin()) {
      if (!cyclic) return false;
      position = list.end();
    }
    --position;
  }
  return true;
}

namespace {

// The crossing opens a run of its line: an even number of crossings lie
// before it (the line's points are in travel order).
bool startsRun(path_point_list::iterator at) {
  const path_point_list& line = *(*at)->owner;
  int before = 0;
  for (auto it = line.begin(); it != at; ++it)
    if ((*it)->is_crossing) ++before;
  return before % 2 == 0;
}

}  // namespace

std::vector<CPolyline> joinRasterLines(std::deque<path_point_list>& loops,
                                       std::deque<path_point_list>& lines,
                                       const std::shared_ptr<tv::progress>& progress,
                                       int loopPoints) {
  for (path_point_list& loop : loops) {
    indexPathPoints(loop);
    for (size_t k = 0; k < lines.size(); ++k) {
      path_point_list& line = lines[k];
      indexPathPoints(line);
      raster_segment segment;
      segment.start = line.front()->pos;
      segment.end = line.back()->pos;
      intersectLoopWithLine(loop, line, segment);
      sortPathPoints(line);
      sortPathPoints(loop);
      for (auto& p : line) {
        p->on_line = true;
        p->forward = (k % 2) == 0;
      }
      indexPathPoints(line);
    }
    indexPathPoints(loop);
    sortPathPoints(loop);
  }

  if (progress) {
    long long total = loopPoints;
    for (const path_point_list& line : lines) total += static_cast<long long>(line.size());
    progress->Reset(static_cast<int>(std::min<long long>(total, INT32_MAX)));
  }
  auto step = [&progress]() {
    if (progress) progress->Step();
  };

  std::vector<CPolyline> paths;
  for (;;) {
    // The first unused crossing, lines in order, each from its first point.
    path_point_list::iterator cur;
    bool found = false;
    for (path_point_list& line : lines) {
      for (auto it = line.begin(); it != line.end(); ++it)
        if ((*it)->is_crossing && !(*it)->visited) {
          cur = it;
          found = true;
          break;
        }
      if (found) break;
    }
    if (!found) break;

    CPolyline path;
    path.Add((*cur)->pos);
    step();
    bool dir = (*cur)->forward;
    for (;;) {
      path_point& c = **cur;
      // A leg along a line runs from the start of one of its cut runs to the
      // run's end. Walking round a loop can meet a line first at the end of a
      // run (an island close beside the outer loop, say); the path stops
      // there, and the run is cut from its own start, rather than running
      // along the line across the island or outside the loops.
      if (c.on_line && !startsRun(cur)) {
        if (path.Size() == 1) c.visited = true;
        break;
      }
      c.visited = true;
      if (c.partner) c.partner->visited = true;
      if (c.on_line) dir = c.forward;
      const bool forward = c.on_line || dir;
      CPolyline leg;
      auto it = cur;
      bool ok = true;
      for (;;) {
        if (!stepPathPoint(it, forward)) {
          ok = false;
          break;
        }
        leg.Add((*it)->pos);
        step();
        if ((*it)->partner) break;
      }
      if (!ok || (*it)->visited) break;
      path.Append(leg);
      cur = (*it)->partner->self;
    }
    // A path that ran off its line at once cuts nothing, but crossings may
    // still be left on other lines: keep searching.
    if (path.Size() > 1) paths.push_back(std::move(path));
  }

  // The two copies of a crossing hold each other; let them go.
  for (path_point_list& loop : loops)
    for (auto& p : loop) p->partner.reset();
  for (path_point_list& line : lines)
    for (auto& p : line) p->partner.reset();
  return paths;
}

// ---------------------------------------------------------------------------
// ParallelPocket2

int ParallelPocket2(raster_pocket& pocket, double spacing, double angle, bool appendLoops,
                    const std::shared_ptr<tv::progress>& progress) {
  const auto started = std::chrono::steady_clock::now();
  pocket.paths.clear();
  Box3 box;
  std::deque<path_point_list> loops;
  int outerPoints = 0, loopPoints = 0;
  for (const CPolyline& loop : pocket.loops) {
    path_point_list list;
    for (const Point& v : loop.m_points) {
      Point p = v;
      p.RotateZDegrees(angle);
      box.Extend(p);
      list.push_back(std::make_shared<path_point>(p));
    }
    if (loop.Orientation() != -1) outerPoints += loop.Size();
    loopPoints += loop.Size();
    loops.push_back(std::move(list));
  }
  if (outerPoints == 0) return 0;

  box.max += Point(1, 1, 0);
  box.min -= Point(1, 1, 0);
  std::deque<path_point_list> lines;
  makeRasterLines(box, spacing, lines);

  pocket.paths = joinRasterLines(loops, lines, progress, loopPoints);
  for (CPolyline& path : pocket.paths)
    for (Point& p : path.m_points) p.RotateZDegrees(-angle);

  if (appendLoops)
    for (const CPolyline& loop : pocket.loops) {
      CPolyline copy = loop;
      if (!copy.GetLast().IsExactlyEqual(copy.GetFirst())) copy.Add(copy.GetFirst());
      pocket.paths.push_back(std::move(copy));
    }

  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  spdlog::info("cam::ParallelPocket2 completed in {} seconds", micros / 1000000.0);
  return static_cast<int>(pocket.paths.size());
}

}  // namespace cam
