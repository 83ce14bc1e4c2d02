#include "camlib/OffsetPocket.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

#include <polyclipping/clipper.hpp>

#include "camlib/PocketSort2.h"
#include "camlib/SimpleLinker.h"
#include "tv/Box.h"
#include "tv/BoxGrid.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/progresslisten.h"
#include "tv/progressweight.h"

namespace {

using Ring = CPolyline2d;
using RingList = std::vector<Ring>;

// Polygon engine units per millimetre. The grid is fine enough that rounding
// to it costs a negligible share of any tolerance a job can ask for, and
// coordinates up to about 10 m stay in the engine's fast integer range.
constexpr double kScale = 100000.0;

// Tolerances below this (mm) are taken as this, so that arcs never need more
// points than a machine could follow.
constexpr double kSmallestTolerance = 0.0001;

// How the tolerance is shared out: the chords of an offset arc may fall short of
// the arc by half of it, simplifying a ring may move it by a quarter; rounding
// to the engine's grid takes a few hundred-thousandths of a millimetre. The
// engine rounds the number of chords of a join to the nearest whole, so its
// last chord may span one and a half steps and fall short by 2.25 times the
// arc tolerance it is given.
struct Budget {
  double whole;  // engine units
  double arc;    // engine units
  double clean;  // engine units
  explicit Budget(double toleranceMM) {
    const double t = std::max(toleranceMM, kSmallestTolerance) * kScale;
    whole = t;
    arc = 0.5 * t / 2.25;
    clean = 0.25 * t;
  }
};

ClipPath toOurPath(const ClipperLib::Path& path) {
  ClipPath out;
  out.reserve(path.size());
  for (const ClipperLib::IntPoint& v : path) out.emplace_back(v.X, v.Y, 0);
  return out;
}

ClipperLib::Path toEnginePath(const ClipPath& path) {
  ClipperLib::Path out;
  out.reserve(path.size());
  for (const ClipPoint& v : path) out.emplace_back(v.X, v.Y);
  return out;
}

// A Clipper path in model units, closed when it has more than 2 points.
CPolyline2d enginePathToPolyline2d(const ClipperLib::Path& path, double scale) {
  return pathToPolyline2d(toOurPath(path), scale);
}

// The vertices of a closed path that lie within tolerance of the thinned path
// dropped; a triangle thinner than the tolerance comes down to two points.
ClipperLib::Path simplifyClosedPath(const ClipperLib::Path& path, double tolerance) {
  return toEnginePath(thinClosedPath(toOurPath(path), tolerance, 3));
}

// One region of one offset level: its contours for the next offset, its outer
// ring (clockwise) and one group per island ring (counter-clockwise). A list of
// more than one ring is a chain already formed.
struct node {
  ClipperLib::Paths paths;
  RingList outer;
  std::vector<RingList> holes;
  int32_t level = -1;
  std::vector<std::shared_ptr<node>> children;
  // Regions the rings leave uncut, each cut by a detour from this node's rings.
  RingList leftoverLoops;
  double cleanTolerance;  // engine units

  node(const ClipperLib::Paths& contours, double cleanTolerance_)
      : cleanTolerance(cleanTolerance_) {
    for (const ClipperLib::Path& p : contours) AddPath(p);
  }
  node(const ClipperLib::Path& contour, double cleanTolerance_)
      : cleanTolerance(cleanTolerance_) {
    AddPath(contour);
  }

  void AddPath(const ClipperLib::Path& path) {
    ClipperLib::Path cleaned = simplifyClosedPath(path, cleanTolerance);
    if (cleaned.size() == 2 && ClipperLib::Orientation(path)) {
      // A ring thinner than the cleaning (round the centre line of a region as
      // wide as the cutter) is cut along that line and back; it is offset no
      // further.
      const double length = std::hypot(static_cast<double>(cleaned[1].X - cleaned[0].X),
                                       static_cast<double>(cleaned[1].Y - cleaned[0].Y));
      if (length > cleanTolerance) {
        Ring ring = enginePathToPolyline2d(cleaned, kScale);
        ring.Add(ring.GetFirst());
        outer.push_back(std::move(ring));
      }
      return;
    }
    if (cleaned.size() <= 2) return;
    Ring ring = enginePathToPolyline2d(cleaned, kScale);
    paths.push_back(std::move(cleaned));
    ring.Close();
    if (ClipperLib::Orientation(path)) {
      ring.MakeCW();
      outer.push_back(std::move(ring));
    } else {
      ring.MakeCCW();
      holes.push_back(RingList{std::move(ring)});
    }
  }
};
using NodePtr = std::shared_ptr<node>;

// Whether points lie inside a closed path, answered from bands across y: each
// band lists the edges that meet it, so that a point is held against a few
// edges, not all of them. 0 outside, 1 inside, -1 on the path, as the engine's
// PointInPolygon answers.
class PointInPath {
public:
  explicit PointInPath(const ClipperLib::Path& path) : m_path(path) {
    ClipperLib::cInt y1 = path.front().Y;
    m_y0 = path.front().Y;
    for (const ClipperLib::IntPoint& v : path) m_y0 = std::min(m_y0, v.Y), y1 = std::max(y1, v.Y);
    const size_t bands = std::max<size_t>(1, path.size() / 4);
    m_height = std::max(1.0, static_cast<double>(y1 - m_y0) / static_cast<double>(bands));
    m_bands.resize(Band(y1) + 1);
    for (size_t i = 0; i < path.size(); ++i) {
      const ClipperLib::IntPoint& a = path[i];
      const ClipperLib::IntPoint& b = path[(i + 1) % path.size()];
      for (size_t k = Band(std::min(a.Y, b.Y)); k <= Band(std::max(a.Y, b.Y)); ++k)
        m_bands[k].push_back(static_cast<uint32_t>(i));
    }
  }

  int operator()(const ClipperLib::IntPoint& p) const {
    if (p.Y < m_y0) return 0;
    const size_t k = Band(p.Y);
    if (k >= m_bands.size()) return 0;
    bool inside = false;
    for (uint32_t i : m_bands[k]) {
      const ClipperLib::IntPoint& a = m_path[i];
      const ClipperLib::IntPoint& b = m_path[(i + 1) % m_path.size()];
      const __int128 cross = static_cast<__int128>(b.X - a.X) * (p.Y - a.Y) - static_cast<__int128>(p.X - a.X) * (b.Y - a.Y);
      if (cross == 0 && p.X >= std::min(a.X, b.X) && p.X <= std::max(a.X, b.X) && p.Y >= std::min(a.Y, b.Y) &&
          p.Y <= std::max(a.Y, b.Y))
        return -1;
      // The edge crosses the line along x through p, right of p.
      if ((a.Y > p.Y) != (b.Y > p.Y) && ((b.Y > a.Y) ? cross > 0 : cross < 0)) inside = !inside;
    }
    return inside ? 1 : 0;
  }

private:
  size_t Band(ClipperLib::cInt y) const { return static_cast<size_t>(static_cast<double>(y - m_y0) / m_height); }

  const ClipperLib::Path& m_path;
  ClipperLib::cInt m_y0 = 0;
  double m_height = 1;
  std::vector<std::vector<uint32_t>> m_bands;
};

// The tree of closed paths that neither cross nor overlap (an offset's
// result), as the engine's union would nest them: each path's parent is the
// smallest path that holds it. The union's sweep would merge the pieces it
// starts at every tooth of a long comb into ever longer ones, walking the
// whole of one at every merge. The nodes live in `nodes`; `tree` takes the top
// ones.
void nestPaths(const ClipperLib::Paths& paths, ClipperLib::PolyTree& tree, std::deque<ClipperLib::PolyNode>& nodes) {
  tree.Clear();
  nodes.clear();
  struct Item {
    const ClipperLib::Path* path;
    double area;
    Box2d box;
  };
  std::vector<Item> items;
  for (const ClipperLib::Path& p : paths) {
    const double area = p.size() < 3 ? 0 : std::fabs(ClipperLib::Area(p));
    if (!(area > 0)) continue;
    Box2d box;
    for (const ClipperLib::IntPoint& v : p) box.Extend(Point2d(static_cast<double>(v.X), static_cast<double>(v.Y)));
    items.push_back({&p, area, box});
  }
  // Larger first: a path's holders come before it.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.area > b.area; });
  std::vector<Box2d> boxes;
  boxes.reserve(items.size());
  for (const Item& i : items) boxes.push_back(i.box);
  const BoxGrid grid(boxes);
  std::vector<std::unique_ptr<PointInPath>> inside(items.size());  // made on first use
  std::vector<long> parent(items.size(), -1);
  std::vector<size_t> holders;
  for (size_t k = 0; k < items.size(); ++k) {
    holders.clear();
    grid.ForEachOverlapping(items[k].box, [&](size_t j) {
      if (j < k && items[j].box.Contains(items[k].box)) holders.push_back(j);
    });
    // The smallest first: the first that holds the path is its parent. A
    // vertex on the holder's path (the two touch there) tells nothing.
    for (auto j = holders.rbegin(); j != holders.rend(); ++j) {
      if (!inside[*j]) inside[*j] = std::make_unique<PointInPath>(*items[*j].path);
      int where = -1;
      for (const ClipperLib::IntPoint& v : *items[k].path)
        if ((where = (*inside[*j])(v)) != -1) break;
      if (where == 1) {
        parent[k] = static_cast<long>(*j);
        break;
      }
    }
  }
  nodes.resize(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    ClipperLib::PolyNode& n = nodes[k];
    n.Contour = *items[k].path;
    n.Parent = parent[k] < 0 ? static_cast<ClipperLib::PolyNode*>(&tree) : &nodes[static_cast<size_t>(parent[k])];
    n.Parent->Childs.push_back(&n);
  }
}

// A region's outer contour positive, its islands negative, regions nested in
// islands positive again.
void collectOrientedPaths(const ClipperLib::PolyNode* n, bool hole, ClipperLib::Paths& paths) {
  ClipperLib::Path copy = n->Contour;
  const bool positive = ClipperLib::Orientation(copy);
  if ((!hole && !positive) || (hole && positive)) ClipperLib::ReversePath(copy);
  paths.push_back(std::move(copy));
  for (const ClipperLib::PolyNode* child : n->Childs) collectOrientedPaths(child, !hole, paths);
}

// One node per region (an outer contour with its islands), depth first.
void collectRegionNodes(const ClipperLib::PolyNode* n, bool hole, double cleanTolerance,
                        std::vector<NodePtr>& list) {
  if (!hole) {
    auto region = std::make_shared<node>(n->Contour, cleanTolerance);
    for (const ClipperLib::PolyNode* child : n->Childs) region->AddPath(child->Contour);
    list.push_back(region);
  }
  for (const ClipperLib::PolyNode* child : n->Childs)
    collectRegionNodes(child, !hole, cleanTolerance, list);
}

// The closed path's even-odd fill is not the path itself: it crosses itself
// (or runs round twice).
bool crossesItself(const ClipperLib::Path& path) {
  if (path.size() < 4) return false;
  ClipperLib::Clipper engine;
  engine.AddPath(path, ClipperLib::ptSubject, true);
  ClipperLib::Paths fill;
  engine.Execute(ClipperLib::ctUnion, fill, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double area = 0;
  for (const ClipperLib::Path& p : fill) area += ClipperLib::Area(p);
  return fill.size() != 1 || std::fabs(area) != std::fabs(ClipperLib::Area(path));
}

// --- Ring linking -----------------------------------------------------------

// Moves the start of a closed ring to its straightest vertex (smallest sine
// of the turn); on a ring of equal angles that is the second vertex.
void chooseRingStart(Ring& ring) {
  if (ring.Size() < 3) return;
  if (ring.GetLast().IsExactlyEqual(ring.GetFirst())) ring.m_points.pop_back();
  const int m = ring.Size();
  int best = -1;
  double bestSine = 0;
  for (int i = 0; i < m; ++i) {
    const int v = (i + 1) % m;
    const Point2d a = ring[i] - ring[v];
    const Point2d b = ring[(i + 2) % m] - ring[v];
    const double denom = a.Length() * b.Length();
    if (denom == 0) continue;  // a repeated point has no angle
    const double s = std::fabs(a.Cross(b)) / denom;
    if (best < 0 || s < bestSine) {
      best = v;
      bestSine = s;
    }
  }
  if (best > 0) ring.SetStartIndex(best);
  ring.Close();
}

// Puts child's rings in front of parent's single ring, rotating that ring to
// start at the point nearest to where the child chain ends.
bool joinRings(RingList& parent, RingList& child, double maxDistance) {
  if (parent.size() != 1 || child.empty() || child.back().Size() == 0) return false;
  const Point2d s = child.back().GetLast();
  Point2d nearest;
  double d = 0;
  const double f = parent[0].ClosestPointAlong(s, nearest, d);
  if (f < 0 || !(d < maxDistance)) return false;
  int k = parent[0].InsertAtFraction(f, 0.001);
  if (k < 0) return false;
  // The closing point goes before the ring is turned, or it would stay behind
  // as a repeated point.
  Ring& ring = parent[0];
  if (ring.Size() > 1 && ring.GetLast().IsExactlyEqual(ring.GetFirst())) {
    ring.m_points.pop_back();
    if (k >= ring.Size()) k = 0;
  }
  ring.SetStartIndex(k);
  ring.Close();
  parent.insert(parent.begin(), child.begin(), child.end());
  return true;
}

void removeEmptyHoleGroups(node& n) {
  std::vector<RingList> kept;
  for (RingList& h : n.holes)
    if (!h.empty()) kept.push_back(std::move(h));
  n.holes.swap(kept);
}

void concatenateGroup(RingList& rings) {
  Ring all;
  for (const Ring& r : rings) all.Append(r);
  rings.clear();
  rings.push_back(std::move(all));
}

Point2d nearestOnSegment(const Point2d& a, const Point2d& b, const Point2d& p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return a;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return Point2d(a.x + t * dx, a.y + t * dy);
}

// Cuts each leftover loop of e by a detour from the nearest of e's own rings
// (the last of each list once the children's chains are in front; all of them
// when e has no children): from the nearest point q of e's boundary to the
// loop's nearest vertex, round the loop and back to q. The line to q stays
// inside e's region (nothing of its boundary is nearer than q), so the detour
// keeps clear of every wall as e's rings do, and the ring stays one pass.
void spliceLeftovers(node& e, bool leaf) {
  if (e.leftoverLoops.empty()) return;
  std::vector<Ring*> own;
  if (leaf) {
    for (Ring& r : e.outer) own.push_back(&r);
    for (RingList& h : e.holes)
      for (Ring& r : h) own.push_back(&r);
  } else {
    if (!e.outer.empty()) own.push_back(&e.outer.back());
    for (RingList& h : e.holes)
      if (!h.empty()) own.push_back(&h.back());
  }
  // Every detour is placed on the rings as they were before any was added, so
  // that no detour starts from another.
  struct Splice {
    Ring* ring;
    int segment;  // the detour leaves from a point of this segment
    double along;  // distance of that point from the segment's start
    Point2d point;
    Ring* loop;
  };
  std::vector<Splice> splices;
  for (Ring& loop : e.leftoverLoops) {
    if (own.empty() || loop.Size() < 3) continue;
    if (loop.GetLast().IsExactlyEqual(loop.GetFirst())) loop.m_points.pop_back();
    // The nearest pair of a loop vertex and a point on a ring segment; segments
    // whose box lies further from the loop's box than the best so far are
    // passed over.
    double x0 = loop[0].x, y0 = loop[0].y, x1 = x0, y1 = y0;
    for (const Point2d& q : loop.m_points) {
      x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    double best = std::numeric_limits<double>::infinity();
    int bestVertex = -1, bestSegment = -1;
    Ring* bestRing = nullptr;
    Point2d bestPoint;
    for (Ring* r : own)
      for (int j = 1; j < r->Size(); ++j) {
        const Point2d a = (*r)[j - 1], b = (*r)[j];
        const double gx = std::max({0.0, std::min(a.x, b.x) - x1, x0 - std::max(a.x, b.x)});
        const double gy = std::max({0.0, std::min(a.y, b.y) - y1, y0 - std::max(a.y, b.y)});
        if (gx * gx + gy * gy >= best * best) continue;
        for (int i = 0; i < loop.Size(); ++i) {
          const Point2d nearest = nearestOnSegment(a, b, loop[i]);
          const double d = nearest.Distance(loop[i]);
          if (d < best) {
            best = d;
            bestVertex = i;
            bestSegment = j;
            bestRing = r;
            bestPoint = nearest;
          }
        }
      }
    if (!bestRing) continue;
    loop.SetStartIndex(bestVertex);
    loop.Close();
    splices.push_back({bestRing, bestSegment, bestPoint.Distance((*bestRing)[bestSegment - 1]),
                       bestPoint, &loop});
  }
  // From the end of each ring backwards, so the places still to come keep
  // their indices.
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.ring != b.ring) return a.ring < b.ring;
    if (a.segment != b.segment) return a.segment > b.segment;
    return a.along > b.along;
  });
  for (const Splice& sp : splices) {
    std::vector<Point2d>& pts = sp.ring->m_points;
    const size_t seg = static_cast<size_t>(sp.segment);
    // The detour leaves from the point and comes back to it; a point that is
    // a vertex of the ring is not repeated.
    std::vector<Point2d> detour;
    detour.reserve(sp.loop->m_points.size() + 2);
    size_t at = seg;
    if (sp.point.IsExactlyEqual(pts[seg])) {
      at = seg + 1;
    } else if (!sp.point.IsExactlyEqual(pts[seg - 1])) {
      detour.push_back(sp.point);
    }
    detour.insert(detour.end(), sp.loop->m_points.begin(), sp.loop->m_points.end());
    detour.push_back(sp.point);
    pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(at), detour.begin(), detour.end());
  }
  e.leftoverLoops.clear();
}

// Chains the rings of e's subtree from the inside out; nodes whose rings stay
// unchained are appended to L.
void linkNode(const NodePtr& e, std::vector<NodePtr>& L, double maxDistance) {
  if (e->children.empty()) {
    for (Ring& r : e->outer) chooseRingStart(r);
    for (RingList& h : e->holes)
      for (Ring& r : h) chooseRingStart(r);
    for (RingList& h : e->holes) {
      if (joinRings(e->outer, h, maxDistance)) {
        h.clear();
        removeEmptyHoleGroups(*e);
        break;
      }
    }
    spliceLeftovers(*e, true);
    return;
  }
  for (const NodePtr& c : e->children) linkNode(c, L, maxDistance);
  for (const NodePtr& c : e->children) {
    if (joinRings(e->outer, c->outer, maxDistance)) {
      c->outer.clear();
      break;
    }
  }
  for (RingList& h : e->holes) {
    bool joined = false;
    for (const NodePtr& c : e->children) {
      for (RingList& g : c->holes) {
        if (joinRings(h, g, maxDistance)) {
          g.clear();
          joined = true;
          break;
        }
      }
      if (joined) break;
    }
  }
  for (const NodePtr& c : e->children) {
    removeEmptyHoleGroups(*c);
    if (!c->outer.empty() || !c->holes.empty()) L.push_back(c);
  }
  e->children.clear();
  spliceLeftovers(*e, false);
}

void emitGroups(std::vector<NodePtr>& nodes, std::vector<RingList>& groups) {
  for (const NodePtr& n : nodes) {
    if (!n->outer.empty()) {
      concatenateGroup(n->outer);
      groups.push_back(n->outer);
    }
    for (RingList& h : n->holes) {
      if (h.empty()) continue;
      concatenateGroup(h);
      groups.push_back(h);
    }
  }
}

// --- Offsetting ---------------------------------------------------------------

// The regions of p's area that a ring along p's boundary and the rings of its
// children (every region of p offset by the stepover, given as `inner`) leave
// uncut, as regions for one more ring each: the tool centre fits at every
// point of p at least the radius from p's boundary, but the rings only reach
// the points within the radius of them. With a stepover up to the diameter a
// point left over lies within the radius of the boundary of p offset by the
// radius, so the boundary of that offset, near what is left, is a ring that
// cuts it. Such places arise where a part of p is too narrow for a stepover
// while the rest goes on (a gap between islands at a wide stepover). Pieces
// thinner than twice the tolerance count as cut.
ClipperLib::PolyTree leftoverRings(ClipperLib::ClipperOffset& offsetOfP,
                                   const ClipperLib::Paths& inner, double radius,
                                   double tolerance, double arcTolerance) {
  ClipperLib::PolyTree out;
  ClipperLib::Paths reach;  // where the centre may go beyond the band of p's own ring
  offsetOfP.Execute(reach, -radius);
  if (reach.empty()) return out;
  ClipperLib::Paths covered;  // reached by the rings of the children and what lies within them
  {
    ClipperLib::ClipperOffset grow(2.0, 0.25);
    grow.ArcTolerance = arcTolerance;
    grow.AddPaths(inner, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    grow.Execute(covered, radius);
  }
  ClipperLib::Paths left;
  {
    ClipperLib::Clipper c;
    c.AddPaths(reach, ClipperLib::ptSubject, true);
    c.AddPaths(covered, ClipperLib::ptClip, true);
    c.Execute(ClipperLib::ctDifference, left, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  }
  if (left.empty()) return out;
  ClipperLib::Paths real;
  {
    ClipperLib::ClipperOffset shrink(2.0, 0.25);
    shrink.ArcTolerance = arcTolerance;
    shrink.AddPaths(left, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    shrink.Execute(real, -tolerance);
  }
  if (real.empty()) return out;
  ClipperLib::Paths near;
  {
    ClipperLib::ClipperOffset grow(2.0, 0.25);
    grow.ArcTolerance = arcTolerance;
    grow.AddPaths(real, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    grow.Execute(near, radius + tolerance);
  }
  ClipperLib::Clipper c;
  c.AddPaths(reach, ClipperLib::ptSubject, true);
  c.AddPaths(near, ClipperLib::ptClip, true);
  c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

void addChildren(const NodePtr& p, ClipperLib::PolyTree& tree, double cleanTolerance,
                 std::deque<NodePtr>& queue) {
  for (ClipperLib::PolyNode* t : tree.Childs) {
    std::vector<NodePtr> regions;
    collectRegionNodes(t, false, cleanTolerance, regions);
    for (const NodePtr& g : regions) {
      g->level = p->level + 1;
      p->children.push_back(g);
      queue.push_back(g);
    }
  }
}

// Keeps the rings of the leftover regions for p; they are cut by detours from
// p's own rings once the rings are linked.
void addLeftovers(node& p, ClipperLib::PolyTree& leftover, double cleanTolerance) {
  std::vector<NodePtr> regions;
  for (ClipperLib::PolyNode* t : leftover.Childs)
    collectRegionNodes(t, false, cleanTolerance, regions);
  for (const NodePtr& g : regions) {
    for (Ring& r : g->outer) p.leftoverLoops.push_back(std::move(r));
    for (RingList& h : g->holes)
      for (Ring& r : h) p.leftoverLoops.push_back(std::move(r));
  }
}

ClipPaths toOurPaths(const ClipperLib::Paths& paths) {
  ClipPaths out;
  out.reserve(paths.size());
  for (const ClipperLib::Path& p : paths) out.push_back(toOurPath(p));
  return out;
}

ClipperLib::Paths toEnginePaths(const ClipPaths& paths) {
  ClipperLib::Paths out;
  out.reserve(paths.size());
  for (const ClipPath& p : paths) out.push_back(toEnginePath(p));
  return out;
}

// A region of more vertices than this has its offset made so that a cancel is
// heard while the engine works (one of many holes takes it long).
constexpr size_t kListenVertices = 1000;

size_t vertexCount(const ClipperLib::Paths& paths) {
  size_t n = 0;
  for (const ClipperLib::Path& p : paths) n += p.size();
  return n;
}

// The first rings, one radius inside the walls, as a polygon tree. The walls
// are drawn as they are (a traced outline may be long and jagged), so the
// offset is made in stages (offsetInStages) within the arc budget, the last
// half tolerance a stage of its own: what vanishes only in that stage (a
// region, a neck off a wider one, a channel between islands) is as wide as the
// cutter, within the tolerance, and its centre line is kept as a ring
// (vanishedCentreLoops), so that the cutter runs along it. The places still
// too narrow for the cutter are appended to narrow.
// The bars of wideBar and lastBar (when given) move through the offset in
// stages and its last half tolerance.
void firstRings(const ClipperLib::Paths& walls, double radius, const Budget& budget,
                const std::shared_ptr<ClipperLib::PolyTree>& treeHolder,
                std::deque<ClipperLib::PolyNode>& nested, std::vector<std::vector<CPolyline2d>>& narrow,
                tv::progress* cancel, tv::progress* wideBar, tv::progress* lastBar) {
  const double t = budget.whole;
  const double arc = budget.arc * 2.25;  // the chords' share of the tolerance
  const ClipPaths in = toOurPaths(walls);
  if (cancel && cancel->IsCancelled()) return;
  ClipperLib::Paths rings;
  bool loopsAdded = false;
  if (radius <= t) {
    rings = toEnginePaths(offsetInStages(in, offsetStages(radius, t), true, 0.8 * arc, 0.2 * arc, cancel, wideBar));
    if (lastBar) lastBar->Finish();
  } else {
    const ClipPaths wide =
        offsetInStages(in, offsetStages(radius - t / 2, t), true, 0.6 * arc, 0.2 * arc, cancel, wideBar);
    ClipPaths kept = offsetInStages(wide, {t / 2}, true, 0.2 * arc, 0, cancel, lastBar);
    if (cancel && cancel->IsCancelled()) return;
    const size_t offsetPaths = kept.size();
    for (ClipPath& loop : vanishedCentreLoops(wide, kept, t / 2, 0.2 * arc / 2.25, cancel))
      kept.push_back(std::move(loop));
    if (cancel && cancel->IsCancelled()) return;
    loopsAdded = kept.size() > offsetPaths;
    for (const ClipPaths& place : narrowPlaces(in, kept, radius, radius / 2, t, cancel)) {
      std::vector<CPolyline2d> loops;
      for (const ClipPath& p : place) loops.push_back(pathToPolyline2d(p, kScale));
      narrow.push_back(std::move(loops));
    }
    rings = toEnginePaths(kept);
  }
  // An offset of a long outline is a union already and needs only its
  // nesting; centre loops may touch the offset, and the union joins them.
  if (!loopsAdded && offsetsInStrips(in)) {
    nestPaths(rings, *treeHolder, nested);
    return;
  }
  // The union of many rings (the holes of a plate) takes the engine long: it
  // is made as tv::runListening makes its work.
  const auto c = std::make_shared<ClipperLib::Clipper>();
  c->AddPaths(rings, ClipperLib::ptSubject, true);
  const auto unite = [c, treeHolder] {
    c->Execute(ClipperLib::ctUnion, *treeHolder, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  };
  if (cancel && vertexCount(rings) > kListenVertices) {
    tv::runListening(cancel, unite);  // cancelled: the caller stops
  } else {
    unite();
  }
}

// Regions up to this many have a node each in the bar.
constexpr size_t kRegionBars = 1000;

// The later rings' share of the bar stops short of its end until they are
// all done: how many more regions they meet is not known ahead.
constexpr double kLaterRingsShown = 0.95;

// Offsets breadth first: all regions of one level before any of the next. The
// root is offset by the radius, every later node by the stepover; with the
// radius below the stepover a region too narrow for a stepover gets a last
// ring one radius further in, and so does every part of a region left uncut
// where the rest goes on.
// The bar of `bar` (when given, a node under `cancel` or that node itself)
// moves through the first rings' offset, then with the regions offset.
void buildRingTree(const ClipperLib::Paths& paths, double radius, double stepover,
                   double tolerance, std::vector<RingList>& groups,
                   std::vector<std::vector<CPolyline2d>>& narrow, tv::progress* cancel,
                   const std::shared_ptr<tv::progress>& bar) {
  const bool secondChance = radius > 0 && radius < stepover;
  const Budget budget(tolerance);
  double delta = radius * kScale;
  // The walls themselves are kept as drawn: only repeated and collinear
  // vertices go. Asked at every wall: a plate's thousands of holes take a
  // while.
  auto root = std::make_shared<node>(ClipperLib::Paths(), 1.0);
  for (const ClipperLib::Path& p : paths) {
    if (cancel && cancel->IsCancelled()) return;
    root->AddPath(p);
  }
  root->level = 0;
  if (root->paths.empty()) return;
  // The offsetter converts to integers without a range test of its own; refuse
  // distances that would leave the engine's range the way its booleans do.
  const double range = static_cast<double>(ClipperLib::hiRange);
  double largest = 0;
  for (const ClipperLib::Path& path : root->paths)
    for (const ClipperLib::IntPoint& q : path)
      largest = std::max({largest, std::fabs(static_cast<double>(q.X)),
                          std::fabs(static_cast<double>(q.Y))});
  if (!(largest + std::max(std::fabs(radius), stepover) * kScale <= range))
    throw ClipperLib::clipperException("Coordinate outside allowed range");
  // The first rings' offset in stages and its last half tolerance, then the
  // later rings, which move the bar by the share of the regions met so far
  // that are done (never back).
  std::shared_ptr<tv::progress> wideBar, lastBar, laterBar;
  if (bar) {
    bar->Split(3);
    wideBar = bar->Child(0), lastBar = bar->Child(1), laterBar = bar->Child(2);
    const double stages = static_cast<double>(offsetStages(radius * kScale, budget.whole).size());
    wideBar->SetWeight(stages);
    // The later rings are about as many as a stepover goes into what the
    // first rings leave of the region's depth (twice its area over its
    // walls' length: a disc's radius, a strip's width); each works on a ring
    // where a stage of the first works on the walls as drawn, so sixteen
    // of them weigh about a stage. A plate whose holes leave no room for
    // them gets next to none of the bar.
    double area = 0, walls = 0;
    for (const ClipperLib::Path& path : root->paths) {
      area += ClipperLib::Area(path);
      for (size_t i = 0, j = path.size() - 1; i < path.size(); j = i++)
        walls += std::hypot(static_cast<double>(path[i].X - path[j].X), static_cast<double>(path[i].Y - path[j].Y));
    }
    const double rings = walls > 0 ? (2 * std::fabs(area) / walls - delta) / (stepover * kScale) : 0;
    laterBar->SetWeight(std::clamp(rings / 16, 0.02, 1.0));
  }
  // The later rings move the bar by the area they have cleared against the
  // area the first rings leave: each ring's offset costs about its length,
  // which is the area it clears over the stepover. A region's rings clear
  // its area less that of the regions one stepover in.
  const auto regionArea = [](const node& n) {
    double a = 0;
    for (const ClipperLib::Path& path : n.paths) a += ClipperLib::Area(path);
    return std::fabs(a);
  };
  double laterFraction = 0, firstArea = 0, cleared = 0;
  NodePtr previous;
  std::deque<NodePtr> queue{root};
  while (!queue.empty()) {
    // Cancelled: the rings so far are dropped by the caller.
    if (cancel && cancel->IsCancelled()) return;
    if (previous) {
      double inner = 0;
      for (const NodePtr& c : previous->children) inner += regionArea(*c);
      if (previous == root) {
        firstArea = inner;
      } else {
        cleared += std::max(0.0, regionArea(*previous) - inner);
      }
    }
    if (laterBar && firstArea > 0) {
      laterFraction = std::max(laterFraction, cleared / firstArea);
      laterBar->SetFraction(std::min(laterFraction, kLaterRingsShown));
    }
    NodePtr p = queue.front();
    queue.pop_front();
    previous = p;
    const bool first = p == root;
    // The root's rings come from firstRings, and the root (level 0) never
    // looks for leftovers, so its walls are loaded into the offsetter only
    // when the radius is 0.
    // Held by shared pointer: a large region's offset is made as
    // tv::runListening makes its work.
    const auto offsetter = std::make_shared<ClipperLib::ClipperOffset>(2.0, 0.25);
    ClipperLib::ClipperOffset& offset = *offsetter;
    offset.ArcTolerance = budget.arc;
    std::deque<ClipperLib::PolyNode> nested;  // the nodes of a tree nestPaths made
    const auto treeHolder = std::make_shared<ClipperLib::PolyTree>();
    ClipperLib::PolyTree& tree = *treeHolder;
    if (first && delta > 0) {
      firstRings(p->paths, delta, budget, treeHolder, nested, narrow, cancel, wideBar.get(), lastBar.get());
      // Cancelled: the tree may still be in the making.
      if (cancel && cancel->IsCancelled()) return;
    } else {
      offset.AddPaths(p->paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      const ClipPaths walls = toOurPaths(p->paths);
      if (offsetsInStrips(walls)) {
        // A long region (a comb's bar and teeth) is offset in strips; the
        // offset is a union already, and only its nesting is needed.
        nestPaths(toEnginePaths(offsetRoundJoined(walls, -delta, budget.arc, cancel)), tree, nested);
      } else if (cancel && vertexCount(p->paths) > kListenVertices) {
        const double by = -delta;
        // The engine tells nothing as it goes (a region round thousands of
        // holes takes it seconds): the bar moves on towards where this region
        // done puts it, by the time taken against the time expected.
        const auto pace = [&, expected = engineOffsetSeconds(vertexCount(p->paths)),
                           from = laterFraction,
                           to = firstArea > 0 ? (cleared + 0.5 * regionArea(*p)) / firstArea : 0.0](double seconds) {
          if (!laterBar || !(to > from)) return;
          laterFraction = std::max(laterFraction, from + (to - from) * tv::pacedFraction(seconds, expected));
          laterBar->SetFraction(std::min(laterFraction, kLaterRingsShown));
        };
        if (!tv::runListening(cancel, [offsetter, treeHolder, by] { offsetter->Execute(*treeHolder, by); }, pace))
          return;
      } else {
        offset.Execute(tree, -delta);
      }
    }
    delta = stepover * kScale;
    if (tree.ChildCount() == 0) {
      // The root was offset by the radius already.
      if (!secondChance || first) continue;
      offset.Execute(tree, -radius * kScale);
      if (tree.ChildCount() == 0) continue;
      addChildren(p, tree, budget.clean, queue);
      continue;
    }
    ClipperLib::Paths inner;
    // With the stepover at most the radius nothing can be left: the region one
    // radius in lies within the next one.
    if (radius > 0 && stepover > radius && p->level >= 1) ClipperLib::PolyTreeToPaths(tree, inner);
    addChildren(p, tree, budget.clean, queue);
    if (inner.empty()) continue;
    ClipperLib::PolyTree leftover = leftoverRings(offset, inner, radius * kScale,
                                                  budget.whole, budget.arc);
    addLeftovers(*p, leftover, budget.clean);
  }
  if (bar) bar->Finish();
  std::vector<NodePtr> L;
  for (const NodePtr& e : root->children) {
    if (e->outer.empty() || e->outer.front().Size() == 0) continue;
    L.push_back(e);
    linkNode(e, L, 1.5 * stepover);
  }
  emitGroups(L, groups);
}

// Lines along x that meet a region at least this often on average, and four
// times as often as lines along y, have the region worked a quarter turn round.
constexpr double kTurnCrossings = 16;

void offsetRegion(const ClipperLib::PolyNode* n, double radius, double stepover, double tolerance,
                  std::vector<RingList>& groups, std::vector<std::vector<CPolyline2d>>& narrow,
                  tv::progress* cancel, const std::shared_ptr<tv::progress>& bar) {
  if (n->Contour.empty()) return;
  ClipperLib::Paths paths;
  collectOrientedPaths(n, false, paths);
  // Asked between the steps that pass over every wall (a plate's thousands of
  // holes take each a while).
  if (cancel && cancel->IsCancelled()) return;
  // The engine sweeps a line along x across the region, and its work at every
  // stop grows with the edges the line meets: a comb with its teeth along y
  // costs it the square of the teeth. Such a region is worked turned a quarter
  // turn counter-clockwise (exact on the engine's integer grid, and the turn
  // keeps every path's direction), and its rings are turned back.
  const LineCrossings crossings = lineCrossings(toOurPaths(paths));
  const bool turn = crossings.alongX >= kTurnCrossings && crossings.alongX > 4 * crossings.alongY;
  if (cancel && cancel->IsCancelled()) return;
  if (turn)
    for (ClipperLib::Path& p : paths)
      for (ClipperLib::IntPoint& v : p) v = ClipperLib::IntPoint(-v.Y, v.X);
  const size_t firstGroup = groups.size(), firstNarrow = narrow.size();
  buildRingTree(paths, radius, stepover, tolerance, groups, narrow, cancel, bar);
  if (!turn) return;
  const auto turnBack = [](Ring& r) {
    for (Point2d& q : r.m_points) q = Point2d(q.y, -q.x);
  };
  for (size_t g = firstGroup; g < groups.size(); ++g)
    for (Ring& r : groups[g]) turnBack(r);
  for (size_t k = firstNarrow; k < narrow.size(); ++k)
    for (Ring& r : narrow[k]) turnBack(r);
}

// A coordinate in engine units, rounded to the nearest; refused outside the
// engine's range.
ClipperLib::cInt toEngine(double mm) {
  const double v = std::floor(mm * kScale + 0.5);
  if (!(std::fabs(v) <= static_cast<double>(ClipperLib::hiRange)))
    throw ClipperLib::clipperException("Coordinate outside allowed range");
  return static_cast<ClipperLib::cInt>(v);
}

}  // namespace

bool contoursPlainlyApartOrNested(const std::vector<CPolyline2d>& contours) {
  std::vector<Box2d> boxes;
  boxes.reserve(contours.size());
  for (const CPolyline2d& c : contours) {
    if (c.Size() < 3 || !(2 * c.Area() > 1e-6)) return false;
    boxes.push_back(c.GetBounds2d());
  }
  auto boxArea = [](const Box2d& b) { return (b.max.x - b.min.x) * (b.max.y - b.min.y); };
  // Only pairs whose boxes overlap are looked at, found through a grid: the
  // holes of a plate cost about their number, not its square.
  const BoxGrid grid(boxes);
  bool apart = true;
  for (size_t a = 0; apart && a < contours.size(); ++a)
    grid.ForEachOverlapping(boxes[a], [&](size_t b) {
      if (!apart || b <= a) return;
      const bool aSmaller = boxArea(boxes[a]) < boxArea(boxes[b]);
      const Box2d& small = aSmaller ? boxes[a] : boxes[b];
      if (loopMeetsBox(aSmaller ? contours[b] : contours[a], small)) apart = false;
    });
  return apart;
}

bool loopMeetsBox(const CPolyline2d& loop, const Box2d& box) {
  for (int k = 0; k < loop.Size(); ++k) {
    const Point2d& p = loop[k];
    const Point2d& q = loop[(k + 1) % loop.Size()];
    if (std::max(p.x, q.x) < box.min.x || std::min(p.x, q.x) > box.max.x || std::max(p.y, q.y) < box.min.y ||
        std::min(p.y, q.y) > box.max.y)
      continue;
    return true;
  }
  return false;
}

OffsetPocket::OffsetPocket(const std::vector<CPolyline2d>& contours_)
    : progress(std::make_shared<tv::progress>()), contours(contours_) {}

OffsetPocket::~OffsetPocket() = default;

bool OffsetPocket::Calculate() {
  done = false;
  // A stepover below a thousandth of a millimetre would need endless rings.
  if (!std::isfinite(stepover) || stepover < 0.001)
    throw tv::Exception("OffsetPocket: the stepover must be at least 0.001");
  if (!std::isfinite(toolRadius) || !std::isfinite(tolerance))
    throw tv::Exception("OffsetPocket: the tool radius and tolerance must be numbers");

  // The parts' shares of the bar, by their work: the offsets of the rings
  // take the most of it by far. Contours plainly apart are neither cleaned
  // nor put through the engine's exclusive-or.
  const bool apart = contoursPlainlyApartOrNested(contours);
  progress->Split(4);
  tv::setProgressWeight(progress->Child(0), apart ? 0 : 2);
  tv::setProgressWeight(progress->Child(1), 0.1);
  tv::setProgressWeight(progress->Child(2), apart ? 0.1 : 1);
  tv::setProgressWeight(progress->Child(3), 10);

  std::vector<CPolyline> cleaned;
  cleaned.reserve(contours.size());
  // Asked at every contour: a plate's thousands of holes take a while.
  for (const CPolyline2d& c : contours) {
    if (progress->IsCancelled()) {
      done = true;
      return false;
    }
    cleaned.emplace_back(c);
  }
  const std::vector<CPolyline> given = cleaned;
  // The cleaning has nothing to do when every contour has area and lies apart
  // from or well inside every other; its booleans on a long, jagged wall are
  // then saved.
  const int merged = apart ? 0 : pocketSort2(cleaned, progress->Child(0));
  progress->Child(0)->MarkComplete();
  // The cleaning returns its outlines on a grid of a thousandth of a
  // millimetre. When it dropped, merged and split nothing, the walls are taken
  // as given, so that the rings keep to the tolerance however small.
  bool asGiven = false;
  if (merged == 0 && cleaned.size() == given.size()) {
    bool same = true;
    for (size_t i = 0; same && i < given.size(); ++i) {
      const Box3 a = cleaned[i].GetBounds(), b = given[i].GetBounds();
      same = std::fabs(a.GetMin().x - b.GetMin().x) < 0.002 &&
             std::fabs(a.GetMin().y - b.GetMin().y) < 0.002 &&
             std::fabs(a.GetMax().x - b.GetMax().x) < 0.002 &&
             std::fabs(a.GetMax().y - b.GetMax().y) < 0.002;
    }
    if (same) cleaned = given;
    asGiven = same;
  }
  if (progress->IsCancelled()) {
    done = true;
    return false;
  }

  // Contours that lie plainly apart or nested, taken as given, are nested as
  // they stand; the engine's exclusive-or would hold some hundred bytes for
  // each of their vertices (a plate's thousands of holes) to find the same.
  bool nestOnly = apart && asGiven;
  const auto clipper = std::make_shared<ClipperLib::Clipper>();
  ClipperLib::Paths given2;
  auto child1 = progress->Child(1);
  child1->Reset(static_cast<int>(cleaned.size()));
  for (const CPolyline& c : cleaned) {
    child1->Step();
    ClipperLib::Path path;
    path.reserve(static_cast<size_t>(c.Size()));
    for (const Point& p : c.m_points) path.emplace_back(toEngine(p.x), toEngine(p.y));
    // A contour that crosses itself is left to the exclusive-or to fill.
    if (nestOnly && crossesItself(path)) {
      nestOnly = false;
      for (const ClipperLib::Path& g : given2) clipper->AddPath(g, ClipperLib::ptSubject, true);
      ClipperLib::Paths().swap(given2);
    }
    if (nestOnly) {
      given2.push_back(std::move(path));
    } else {
      clipper->AddPath(path, ClipperLib::ptSubject, true);
    }
  }
  child1->Finish();
  if (progress->IsCancelled()) {
    done = true;
    return false;
  }

  // The exclusive-or turns contours nested in others into islands and
  // contours nested in islands into pockets again.
  // The engine cannot be stopped part way, and on many or long contours the
  // exclusive-or takes too long to go unheard: it is made as
  // tv::runListening makes its work.
  auto child2 = progress->Child(2);
  child2->Reset(1);
  const auto tree = std::make_shared<ClipperLib::PolyTree>();
  std::deque<ClipperLib::PolyNode> nestedGiven;  // the nodes of a tree nestPaths made
  if (nestOnly) {
    nestPaths(given2, *tree, nestedGiven);
  } else if (!tv::runListening(child2.get(), [clipper, tree] {
               clipper->Execute(ClipperLib::ctXor, *tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
             })) {
    done = true;
    return false;
  }
  child2->Finish();

  std::vector<RingList> groups;
  std::vector<std::vector<CPolyline2d>> narrow;
  const ClipperLib::PolyNodes& tops = tree->Childs;  // the outer contours
  // A few regions have a node each, whose bar moves through their offsets;
  // many are steps of one.
  auto child3 = progress->Child(3);
  const bool ownBars = tops.size() <= kRegionBars;
  if (ownBars && !tops.empty()) {
    child3->Split(static_cast<int>(tops.size()));
  } else {
    child3->Reset(static_cast<int>(tops.size()));
  }
  for (size_t k = 0; k < tops.size(); ++k) {
    const std::shared_ptr<tv::progress> bar = ownBars ? child3->Child(static_cast<int>(k)) : nullptr;
    offsetRegion(tops[k], toolRadius, stepover, tolerance, groups, narrow, child3.get(), bar);
    if (!ownBars) child3->Step();
    if (child3->IsCancelled()) {
      done = true;
      return false;
    }
  }
  child3->MarkComplete();

  cam::orderPaths(groups);
  results.insert(results.end(), groups.begin(), groups.end());
  narrowParts.insert(narrowParts.end(), narrow.begin(), narrow.end());
  progress->MarkComplete();
  done = true;
  return true;
}
