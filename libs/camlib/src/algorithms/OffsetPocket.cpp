#include "camlib/OffsetPocket.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include <polyclipping/clipper.hpp>

#include "camlib/PocketSort2.h"
#include "camlib/SimpleLinker.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"
#include "tv/clipper_poly2.h"

namespace {

using Ring = CPolyline2d;
using RingList = std::vector<Ring>;

// A Clipper path in model units, closed when it has more than 2 points.
CPolyline2d enginePathToPolyline2d(const ClipperLib::Path& path, double scale) {
  ClipPath ours;
  ours.reserve(path.size());
  for (const ClipperLib::IntPoint& p : path) ours.emplace_back(p.X, p.Y, 0);
  return pathToPolyline2d(ours, scale);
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

  explicit node(const ClipperLib::Paths& contours) {
    for (const ClipperLib::Path& p : contours) AddPath(p);
  }
  explicit node(const ClipperLib::Path& contour) { AddPath(contour); }

  void AddPath(const ClipperLib::Path& path) {
    ClipperLib::Path cleaned;
    ClipperLib::CleanPolygon(path, cleaned, 1.415);
    if (cleaned.size() <= 2) return;
    paths.push_back(cleaned);
    Ring ring = enginePathToPolyline2d(cleaned, 1000.0);
    ring.Simplify(0.001);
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

// The outer contours of a polygon tree, in depth-first walk order.
std::vector<ClipperLib::PolyNode*> topLevelNodes(ClipperLib::PolyTree& tree) {
  std::vector<ClipperLib::PolyNode*> out;
  for (ClipperLib::PolyNode* n = tree.GetFirst(); n; n = n->GetNext())
    if (n->Parent == &tree) out.push_back(n);
  return out;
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
void collectRegionNodes(const ClipperLib::PolyNode* n, bool hole, std::vector<NodePtr>& list) {
  if (!hole) {
    auto region = std::make_shared<node>(n->Contour);
    for (const ClipperLib::PolyNode* child : n->Childs) region->AddPath(child->Contour);
    list.push_back(region);
  }
  for (const ClipperLib::PolyNode* child : n->Childs) collectRegionNodes(child, !hole, list);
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
  const int k = parent[0].InsertAtFraction(f, 0.001);
  if (k < 0) return false;
  parent[0].SetStartIndex(k);
  parent[0].Close();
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

// Offsets breadth first: all regions of one level before any of the next. The
// root is offset by the radius, every later node by the stepover; with the
// radius below the stepover a region too narrow for a stepover gets a last
// ring one radius further in.
void buildRingTree(const ClipperLib::Paths& paths, double radius, double stepover,
                   double tolerance, std::vector<RingList>& groups) {
  const bool secondChance = radius > 0 && radius < stepover;
  double delta = radius * 1000;
  auto root = std::make_shared<node>(paths);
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
  if (largest + std::max(std::fabs(radius), stepover) * 1000 > range)
    throw ClipperLib::clipperException("Coordinate outside allowed range");
  std::deque<NodePtr> queue{root};
  while (!queue.empty()) {
    NodePtr p = queue.front();
    queue.pop_front();
    ClipperLib::ClipperOffset offset(2.0, 0.25);
    offset.ArcTolerance = tolerance / 6;
    offset.AddPaths(p->paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::PolyTree tree;
    offset.Execute(tree, -delta);
    delta = stepover * 1000;
    if (tree.Total() == 0) {
      if (!secondChance) continue;
      offset.Execute(tree, -radius * 1000);
      if (tree.Total() == 0) continue;
    }
    for (ClipperLib::PolyNode* t : topLevelNodes(tree)) {
      std::vector<NodePtr> regions;
      collectRegionNodes(t, false, regions);
      for (const NodePtr& g : regions) {
        g->level = p->level + 1;
        p->children.push_back(g);
        queue.push_back(g);
      }
    }
  }
  std::vector<NodePtr> L;
  for (const NodePtr& e : root->children) {
    if (e->outer.empty() || e->outer.front().Size() == 0) continue;
    L.push_back(e);
    linkNode(e, L, 1.5 * stepover);
  }
  emitGroups(L, groups);
}

void offsetRegion(const ClipperLib::PolyNode* n, double radius, double stepover, double tolerance,
                  std::vector<RingList>& groups) {
  if (n->Contour.empty()) return;
  ClipperLib::Paths paths;
  collectOrientedPaths(n, false, paths);
  buildRingTree(paths, radius, stepover, tolerance, groups);
}

}  // namespace

OffsetPocket::OffsetPocket(const std::vector<CPolyline2d>& contours_)
    : progress(std::make_shared<tv::progress>()), contours(contours_) {}

OffsetPocket::~OffsetPocket() = default;

bool OffsetPocket::Calculate() {
  done = false;
  // A stepover below one unit of the working resolution would never shrink a
  // ring, and the offsetting would not end.
  if (!std::isfinite(stepover) || stepover < 0.001)
    throw tv::Exception("OffsetPocket: the stepover must be at least 0.001");
  if (!std::isfinite(toolRadius) || !std::isfinite(tolerance))
    throw tv::Exception("OffsetPocket: the tool radius and tolerance must be numbers");

  progress->Split(4);

  std::vector<CPolyline> cleaned;
  cleaned.reserve(contours.size());
  for (const CPolyline2d& c : contours) cleaned.emplace_back(c);
  pocketSort2(cleaned, progress->Child(0));
  progress->Child(0)->MarkComplete();
  if (progress->IsCancelled()) {
    done = true;
    return false;
  }

  ClipperLib::Clipper clipper;
  auto child1 = progress->Child(1);
  child1->Reset(static_cast<int>(cleaned.size()));
  for (const CPolyline& c : cleaned) {
    child1->Step();
    ClipperLib::Path path;
    path.reserve(static_cast<size_t>(c.Size()));
    for (const Point& p : c.m_points)
      path.emplace_back(static_cast<ClipperLib::cInt>(p.x * 1000),
                        static_cast<ClipperLib::cInt>(p.y * 1000));
    clipper.AddPath(path, ClipperLib::ptSubject, true);
  }
  child1->Finish();
  if (progress->IsCancelled()) {
    done = true;
    return false;
  }

  // The exclusive-or turns contours nested in others into islands and
  // contours nested in islands into pockets again.
  auto child2 = progress->Child(2);
  child2->Reset(1);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctXor, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  child2->Finish();

  std::vector<RingList> groups;
  const std::vector<ClipperLib::PolyNode*> tops = topLevelNodes(tree);
  auto child3 = progress->Child(3);
  child3->Reset(static_cast<int>(tops.size()));
  for (const ClipperLib::PolyNode* n : tops) {
    offsetRegion(n, toolRadius, stepover, tolerance, groups);
    child3->Step();
    if (child3->IsCancelled()) {
      done = true;
      return false;
    }
  }
  child3->MarkComplete();

  cam::orderPaths(groups);
  results.insert(results.end(), groups.begin(), groups.end());
  progress->MarkComplete();
  done = true;
  return true;
}
