/*
 * Turns loose contours and islands into pockets, each an outline with the islands it must avoid,
 * using polygon booleans. Building from contours and islands cleans the outlines, merges
 * overlapping ones, cuts islands out of the contours they cross, and last gives each pocket the
 * islands wholly inside it. Two such results can be intersected into a third, where holes in the
 * overlap become islands. Separately, plain polylines can be nested into a tree by containment,
 * with paths filed at the deepest node found to enclose them. Long steps report to a shared
 * progress object and poll it for cancellation.
 */
#include "camlib/PocketSort.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "tv/Box.h"

namespace {

using Progress = std::shared_ptr<tv::progress>;

// An outline that collapses to nothing, such as a line traced out and back, gives an empty set
// when intersected with itself.
bool hasArea(const CPolyline& p) {
  if (p.Size() == 0) return false;
  const clipper_poly2 set(p);
  return !set.Intersection(set).IsEmpty();
}

// Appends every path of the set that is not a hole, as a closed polyline.
void appendOuterPaths(const clipper_poly2& set, std::vector<CPolyline>& out) {
  for (int k = 0; k < static_cast<int>(set.Size()); ++k) {
    CPolyline path;
    bool hole = false;
    if (set.GetPolyline(k, path, hole) && !hole) out.push_back(std::move(path));
  }
}

// The largest region of the outline, or nothing when it encloses at most 2
// square units of the working resolution.
void cleanOutline(CPolyline& p) {
  const clipper_poly2 largest = clipper_poly2::LargestRegion(p);
  if (largest.IsEmpty() || std::fabs(largest.GetArea(0)) <= 2) {
    p.Clear();
    return;
  }
  CPolyline path;
  bool hole = false;
  largest.GetPolyline(0, path, hole);
  p = std::move(path);
}

int removeEmpty(std::vector<CPolyline>& list) {
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CPolyline& p) { return p.Size() == 0; }),
             list.end());
  return static_cast<int>(before - list.size());
}

}  // namespace

// Returns how many outlines were dropped or absorbed. On cancellation the list is put back as it
// was and the result is 0, so a caller must ask the progress object to tell that from nothing to
// merge.
int mergeOverlappingContours(std::vector<CPolyline>& L, const Progress& progress) {
  const std::vector<CPolyline> original = L;
  const auto giveUp = [&]() {
    L = original;
    return 0;
  };
  int count = 0;
  std::vector<CPolyline> W;
  std::vector<Box3> B;

  // Validation: outlines with points and enclosed area.
  for (const CPolyline& p : L) {
    if (progress->IsCancelled()) return giveUp();
    if (hasArea(p)) {
      W.push_back(p);
      B.push_back(p.GetBounds());
    } else {
      ++count;
    }
  }
  L.clear();

  // Duplicates: earlier outlines win.
  for (size_t i = 0; i < W.size(); ++i) {
    if (progress->IsCancelled()) return giveUp();
    if (W[i].Size() == 0) continue;
    const clipper_poly2 a(W[i]);
    for (size_t j = i + 1; j < W.size(); ++j) {
      if (W[j].Size() == 0 || !B[j].OverlapsXY(B[i])) continue;
      if (clipper_poly2(W[j]).IsSame(a)) {
        // Clearing instead of erasing keeps W and B in step by index; later passes of the loop
        // skip empty entries.
        W[j].Clear();
        ++count;
      }
    }
    L.push_back(W[i]);
  }

  // Dropping duplicates shifted the positions, so the boxes are rebuilt to match L again.
  B.clear();
  for (const CPolyline& p : L) B.push_back(p.GetBounds());
  W.clear();

  // Union. A merge partner is later in the list; an earlier outline that is
  // still present has already been written out, so it is left alone (merging
  // it again would write its area twice).
  for (size_t i = 0; i < L.size(); ++i) {
    if (progress->IsCancelled()) return giveUp();
    if (L[i].Size() == 0) continue;
    clipper_poly2 S(L[i]);
    for (size_t j = i + 1; j < L.size(); ++j) {
      if (L[j].Size() == 0 || !B[j].OverlapsXY(B[i])) continue;
      const clipper_poly2 R(L[j]);
      // S may have grown through earlier unions, so it can now equal an outline that differed from
      // L[i] at the start.
      if (R.IsSame(S)) {
        L[j].Clear();
        // Nested outlines stay separate here, because a union would swallow the inner one.
        ++count;
      } else if (!R.Intersects(S) || R.Contains(S) || S.Contains(R)) {
        continue;
      } else {
        S = S.Union(R);
        L[j].Clear();
        ++count;
      }
    }
    // Only outer paths survive: two C shapes that close into a ring come out as the ring's outside
    // alone.
    appendOuterPaths(S, W);
  }
  progress->MarkComplete();
  L.swap(W);
  return count;
}

// Merges both lists in place, then cuts from each contour the islands that cross its boundary. The
// result adds the contours merged away to those changed by islands: five contours with one
// duplicate and one cut give 2. Islands merged among themselves are not counted.
int trimContoursByIslands(std::vector<CPolyline>& C, std::vector<CPolyline>& I,
                          const Progress& progress) {
  progress->Split(3);
  int count = mergeOverlappingContours(C, progress->Child(0));
  if (progress->IsCancelled()) return 0;
  mergeOverlappingContours(I, progress->Child(1));
  if (progress->IsCancelled()) return 0;

  std::vector<clipper_poly2> islandAreas;
  islandAreas.reserve(I.size());
  for (const CPolyline& p : I) islandAreas.emplace_back(p);

  auto child = progress->Child(2);
  child->Reset(static_cast<int>(C.size()));
  std::vector<CPolyline> trimmed;
  for (const CPolyline& contour : C) {
    clipper_poly2 R(contour);
    bool changed = false;
    for (const clipper_poly2& J : islandAreas) {
      if (!J.Intersects(R)) continue;
      if (J.IsSame(R)) {
        // An island equal to the contour leaves nothing to machine, so the contour disappears from
        // the output.
        R.Clear();
        changed = true;
        break;
      }
      // An island inside a contour is assigned to it later; a contour inside
      // an island is a pocket of its own.
      if (J.Contains(R) || R.Contains(J)) continue;
      // Later islands are tested against what is left of the contour. A cut may split it, and each
      // outer part then becomes a contour of its own.
      R = R.Difference(J);
      changed = true;
    }
    if (changed) ++count;
    appendOuterPaths(R, trimmed);
    child->Step();
    // The trimmed list is swapped in only at the end, so cancelling here leaves C merged but
    // uncut.
    if (progress->IsCancelled()) return 0;
  }
  C.swap(trimmed);
  progress->MarkComplete();
  return count;
}

pocket_sort::pocket_node::pocket_node(const CPolyline& outline)
    : contour(outline), region(outline) {}

bool pocket_sort::pocket_node::Contains(const clipper_poly2& area) const {
  return region.Contains(area);
}

// Files an outline under the first child that accepts it, going as deep as containment allows, or
// makes it a new child here. Returns false, with nothing changed, when this node's region does not
// contain the area.
bool pocket_sort::pocket_node::InsertContour(const CPolyline& outline, clipper_poly2 area) {
  if (!Contains(area)) return false;
  bool taken = false;
  for (const auto& child : children) {
    if (child->InsertContour(outline, area)) {
      taken = true;
      break;
    }
  }
  if (!taken) {
    auto child = std::make_shared<pocket_node>();
    // Moving is allowed only because the children were given copies of the area and none of them
    // took it.
    child->region = std::move(area);
    child->contour = outline;
    children.push_back(child);
  }
  // Paths filed here that lie inside the new outline move down into it.
  std::vector<CPolyline> filed;
  // The list is emptied first because Insert may append to it again. Each path was enclosed by
  // this contour when it was filed, so it lands either here or in a child and none is lost.
  filed.swap(inner_paths);
  for (const CPolyline& p : filed) Insert(p);
  return true;
}

// Tests every vertex by winding number, and zero means outside. A contour with fewer than three
// points encloses nothing.
bool pocket_sort::pocket_node::Encloses(const CPolyline& polyline) const {
  if (contour.Size() < 3) return false;
  for (const Point& v : polyline.m_points)
    if (contour.WindingNumber(v) == 0) return false;
  return true;
}

// Children are asked before this node, so a path ends up as deep as possible. The first child that
// encloses it decides, and its siblings are not tried.
bool pocket_sort::pocket_node::Insert(const CPolyline& polyline) {
  for (const auto& child : children)
    if (child->Encloses(polyline)) return child->Insert(polyline);
  if (!Encloses(polyline)) return false;
  inner_paths.push_back(polyline);
  return true;
}

void pocket_sort::BuildPocketTree(std::vector<CPolyline> contours, std::vector<CPolyline> islands,
                                  const Progress& progress) {
  nodes.clear();
  if (contours.empty()) return;
  progress->Split(2);

  // Cleaning empties outlines that are too small but leaves them in place, so the removal below
  // must follow before any sets are built.
  for (CPolyline& c : contours) cleanOutline(c);
  for (CPolyline& i : islands) cleanOutline(i);
  const int removedIslands = removeEmpty(islands);
  const int removedContours = removeEmpty(contours);
  spdlog::info(
      "pocket_sort::BuildPocketTree: Removed contours: {} ({} remain), Removed islands {} ({} "
      "remain)",
      removedContours, contours.size(), removedIslands, islands.size());

  trimContoursByIslands(contours, islands, progress->Child(0));
  // A cancelled trim may have left contours uncut, so no pockets are built from them.
  if (progress->IsCancelled()) {
    nodes.clear();
    return;
  }
  for (const CPolyline& c : contours) {
    clipper_poly2 area(c);
    if (area.Intersection(area).IsEmpty()) continue;
    auto n = std::make_shared<pocket_node>();
    n->contour = c;
    n->region = std::move(area);
    nodes.push_back(n);
  }
  AssignIslands(islands, progress->Child(1));
  progress->MarkComplete();
}

// Gives every node the islands its region wholly contains, joined so that overlapping ones become
// one outline. Also used for the holes of an intersection. Cancelling leaves the remaining nodes
// without islands.
void pocket_sort::AssignIslands(const std::vector<CPolyline>& islands, const Progress& progress) {
  std::vector<clipper_poly2> areas;
  areas.reserve(islands.size());
  for (const CPolyline& p : islands) areas.emplace_back(p);
  progress->Reset(static_cast<int>(nodes.size()));
  for (const node_ptr& n : nodes) {
    clipper_poly2 U;
    for (const clipper_poly2& a : areas)
      if (n->region.Contains(a)) U = U.Union(a);
    appendOuterPaths(U, n->islands);
    progress->Step();
    if (progress->IsCancelled()) return;
  }
  progress->MarkComplete();
}

// Crosses every pocket of this sort with every pocket of the other and returns the number of
// resulting pockets. The result must be a different object from both inputs, since its nodes are
// cleared first. On cancellation it returns 0, though pockets already found stay in the result.
int pocket_sort::Intersect(const pocket_sort& other, pocket_sort& result,
                           const Progress& progress) const {
  result.nodes.clear();
  const size_t nb = other.nodes.size();
  // One progress child per pair, and at least one when either side has no pockets.
  progress->Split(static_cast<int>(std::max<size_t>(1, nodes.size() * nb)));
  for (size_t ia = 0; ia < nodes.size(); ++ia) {
    if (progress->IsCancelled()) return 0;
    const node_ptr& a = nodes[ia];
    for (size_t ib = 0; ib < nb; ++ib) {
      const node_ptr& b = other.nodes[ib];
      if (!a->region.Intersects(b->region)) continue;
      clipper_poly2 E = a->region.Intersection(b->region);
      if (E.IsEmpty()) continue;
      // Islands of either side are cut from the overlap. One lying inside it turns into a hole,
      // which is handed back as an island below.
      for (const auto* list : {&a->islands, &b->islands}) {
        for (const CPolyline& island : *list) {
          const clipper_poly2 area(island);
          if (area.Intersects(E)) E = E.Difference(area);
        }
      }
      if (E.IsEmpty()) continue;
      pocket_sort temp;
      std::vector<CPolyline> holes;
      for (int k = 0; k < static_cast<int>(E.Size()); ++k) {
        CPolyline path;
        bool hole = false;
        E.GetPolyline(k, path, hole);
        if (hole) {
          holes.push_back(std::move(path));
        } else {
          auto n = std::make_shared<pocket_node>(path);
          temp.nodes.push_back(n);
        }
      }
      // The temporary sort limits the holes to the pieces of this pair. The child index is row by
      // row: with nb 3, ia 2 and ib 1 it is 7.
      temp.AssignIslands(holes, progress->Child(static_cast<int>(ia * nb + ib)));
      result.nodes.insert(result.nodes.end(), temp.nodes.begin(), temp.nodes.end());
    }
  }
  progress->MarkComplete();
  return static_cast<int>(result.nodes.size());
}

// The order of the input matters: an outline is nested only under roots that are already present,
// so one listed before the outline around it stays a root.
void pocket_sort::BuildFromPolylines(std::vector<CPolyline> polylines) {
  nodes.clear();
  for (const CPolyline& p : polylines) {
    clipper_poly2 Q(p);
    bool placed = false;
    for (const node_ptr& n : nodes) {
      if (n->Contains(Q)) {
        n->InsertContour(p, Q);
        placed = true;
        break;
      }
    }
    if (!placed) nodes.push_back(std::make_shared<pocket_node>(p));
  }
}
