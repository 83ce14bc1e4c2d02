#include "camlib/PocketSort2.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tv/Box.h"
#include "tv/clipper_poly2.h"

namespace {

// Clipper's own path type from ours (the engine has no Z).
ClipperLib::Path toEnginePath(const ClipPath& path) {
  ClipperLib::Path out;
  out.reserve(path.size());
  for (const ClipPoint& p : path) out.emplace_back(p.X, p.Y);
  return out;
}

// A Clipper path as a closed outline in model units.
CPolyline2d enginePathToPolyline2d(const ClipperLib::Path& path) {
  ClipPath ours;
  ours.reserve(path.size());
  for (const ClipperLib::IntPoint& p : path) ours.emplace_back(p.X, p.Y, 0);
  return pathToPolyline2d(ours, 1000.0);
}

bool cancelled(const std::shared_ptr<tv::progress>& progress) { return progress->IsCancelled(); }

// Regions come out depth first: a region, then the regions inside its islands.
void addRegionsFromNode(const ClipperLib::PolyNode* node, std::vector<pocket_region>& result) {
  if (!node->IsHole()) {
    pocket_region region;
    region.outer = enginePathToPolyline2d(node->Contour);
    for (const ClipperLib::PolyNode* child : node->Childs)
      region.islands.push_back(enginePathToPolyline2d(child->Contour));
    result.push_back(std::move(region));
  }
  for (const ClipperLib::PolyNode* child : node->Childs) addRegionsFromNode(child, result);
}

bool cornersNear(const Box3& a, const Box3& b) {
  return a.GetMin().DistanceXY(b.GetMin()) <= 0.1 && a.GetMax().DistanceXY(b.GetMax()) <= 0.1;
}


// ---------------------------------------------------------------------------
// Telling two sets apart without a boolean.
//
// When no edge of one set comes near an edge of the other, every path of
// either lies wholly inside or wholly outside the other's region (a path is
// one connected curve that crosses nothing of the other). Then two sets each
// outside the other are apart, and a set inside the other whose region holds
// none of the other's paths is held by it: their union is two outlines or the
// holding one, and the merge step leaves them alone. "Near" keeps a margin of
// a few units, more than the engine moves an edge when it rounds the points
// where a set's own edges cross, so its booleans would tell the same.

constexpr double kContactMargin = 2.0;  // Clipper units
// Below this many edge pairs the pairs are simply tried; above, the larger
// set's edges go into a grid.
constexpr size_t kPairsWithoutGrid = 4096;

using Wide = __int128;

Wide cross(const ClipPoint& o, const ClipPoint& a, const ClipPoint& b) {
  return Wide(a.X - o.X) * Wide(b.Y - o.Y) - Wide(a.Y - o.Y) * Wide(b.X - o.X);
}

int signOf(Wide v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// p on the segment ab, given that the three are collinear.
bool withinBox(const ClipPoint& a, const ClipPoint& b, const ClipPoint& p) {
  return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
         p.Y <= std::max(a.Y, b.Y);
}

double distanceToSegment2(const ClipPoint& p, const ClipPoint& a, const ClipPoint& b) {
  const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
  const double px = double(p.X - a.X), py = double(p.Y - a.Y);
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

// The closed segments ab and cd meet or come within the contact margin.
bool segmentsNear(const ClipPoint& a, const ClipPoint& b, const ClipPoint& c, const ClipPoint& d) {
  const int d1 = signOf(cross(c, d, a)), d2 = signOf(cross(c, d, b));
  const int d3 = signOf(cross(a, b, c)), d4 = signOf(cross(a, b, d));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  if ((d1 == 0 && withinBox(c, d, a)) || (d2 == 0 && withinBox(c, d, b)) ||
      (d3 == 0 && withinBox(a, b, c)) || (d4 == 0 && withinBox(a, b, d)))
    return true;
  // A margin a little over the nominal one covers the rounding of the doubles.
  constexpr double m2 = (kContactMargin + 0.5) * (kContactMargin + 0.5);
  return distanceToSegment2(a, c, d) <= m2 || distanceToSegment2(b, c, d) <= m2 ||
         distanceToSegment2(c, a, b) <= m2 || distanceToSegment2(d, a, b) <= m2;
}

// Calls f(a, b) for every edge of the closed paths (the last vertex joins the
// first); stops and returns true when f does.
template <class F>
bool anyEdge(const ClipPaths& paths, F&& f) {
  for (const ClipPath& path : paths) {
    const size_t n = path.size();
    for (size_t k = 0; k < n; ++k)
      if (f(path[k], path[k + 1 == n ? 0 : k + 1])) return true;
  }
  return false;
}

size_t edgeCount(const ClipPaths& paths) {
  size_t n = 0;
  for (const ClipPath& path : paths) n += path.size();
  return n;
}

// Even-odd: p (off every edge) lies inside the paths. A ray towards +X counts
// the edges it crosses, each edge holding its lower end and not its upper.
bool crossesRay(const ClipPoint& a, const ClipPoint& b, const ClipPoint& p) {
  if ((a.Y > p.Y) == (b.Y > p.Y)) return false;
  const Wide c = cross(a, b, p);
  return b.Y > a.Y ? c > 0 : c < 0;
}

bool insidePaths(const ClipPaths& paths, const ClipPoint& p) {
  bool inside = false;
  anyEdge(paths, [&](const ClipPoint& a, const ClipPoint& b) {
    if (crossesRay(a, b, p)) inside = !inside;
    return false;
  });
  return inside;
}

// The edges of one set in a uniform grid over their box: each edge is listed
// in every cell it passes within the contact margin of.
class EdgeGrid {
public:
  explicit EdgeGrid(const ClipPaths& paths) {
    bool first = true;
    for (const ClipPath& path : paths)
      for (const ClipPoint& p : path) {
        if (first) {
          minX_ = maxX_ = p.X;
          minY_ = maxY_ = p.Y;
          first = false;
        }
        minX_ = std::min(minX_, p.X);
        maxX_ = std::max(maxX_, p.X);
        minY_ = std::min(minY_, p.Y);
        maxY_ = std::max(maxY_, p.Y);
      }
    anyEdge(paths, [this](const ClipPoint& a, const ClipPoint& b) {
      edges_.push_back({a, b});
      return false;
    });
    const double w = std::max(1.0, double(maxX_ - minX_)), h = std::max(1.0, double(maxY_ - minY_));
    const double cells = std::max(1.0, double(edges_.size()));
    nx_ = static_cast<int>(std::clamp(std::sqrt(cells * w / h), 1.0, 1024.0));
    ny_ = static_cast<int>(std::clamp(std::sqrt(cells * h / w), 1.0, 1024.0));
    cellW_ = w / nx_;
    cellH_ = h / ny_;
    // Two passes: count, then fill.
    std::vector<uint32_t> count(static_cast<size_t>(nx_) * ny_ + 1, 0);
    for (const Edge& e : edges_)
      VisitCells(e.a, e.b, [&](size_t cell) {
        ++count[cell];
        return false;
      });
    start_.assign(count.size(), 0);
    for (size_t c = 1; c < count.size(); ++c) start_[c] = start_[c - 1] + count[c - 1];
    list_.resize(start_.back());
    std::vector<uint32_t> at(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < edges_.size(); ++k)
      VisitCells(edges_[k].a, edges_[k].b, [&](size_t cell) {
        list_[at[cell]++] = static_cast<uint32_t>(k);
        return false;
      });
    stamp_.assign(edges_.size(), 0);
  }

  size_t EdgeCount() const { return edges_.size(); }

  // Some edge comes within the contact margin of the segment ab.
  bool Near(const ClipPoint& a, const ClipPoint& b) const {
    return VisitCells(a, b, [&](size_t cell) {
      for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
        const Edge& e = edges_[list_[k]];
        if (segmentsNear(e.a, e.b, a, b)) return true;
      }
      return false;
    });
  }

  // Even-odd: p, off every edge, lies inside the set.
  bool Inside(const ClipPoint& p) {
    if (p.Y < minY_ || p.Y > maxY_ || p.X > maxX_) return false;
    ++generation_;
    const int row = RowOf(double(p.Y));
    bool inside = false;
    for (int col = std::max(0, ColOf(double(p.X))); col < nx_; ++col) {
      const size_t cell = static_cast<size_t>(row) * nx_ + col;
      for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
        const uint32_t e = list_[k];
        if (stamp_[e] == generation_) continue;
        stamp_[e] = generation_;
        if (crossesRay(edges_[e].a, edges_[e].b, p)) inside = !inside;
      }
    }
    return inside;
  }

private:
  struct Edge {
    ClipPoint a, b;
  };

  int ColOf(double x) const {
    return static_cast<int>(std::clamp(std::floor((x - minX_) / cellW_), -1.0, double(nx_)));
  }
  int RowOf(double y) const {
    return static_cast<int>(std::clamp(std::floor((y - minY_) / cellH_), 0.0, double(ny_ - 1)));
  }

  // Calls f(cell) for every cell the segment ab, grown by the margin, meets
  // (a few more at the ends of each row); true as soon as f is.
  template <class F>
  bool VisitCells(const ClipPoint& a, const ClipPoint& b, F&& f) const {
    const double m = kContactMargin + 1.0;
    const double ax = double(a.X), ay = double(a.Y), bx = double(b.X), by = double(b.Y);
    const double lo = std::min(ay, by) - m, hi = std::max(ay, by) + m;
    if (hi < double(minY_) || lo > double(maxY_) || std::max(ax, bx) + m < double(minX_) ||
        std::min(ax, bx) - m > double(maxX_))
      return false;
    const int r0 = RowOf(lo), r1 = RowOf(hi);
    for (int r = r0; r <= r1; ++r) {
      // The segment's X range over this row's band (grown by the margin).
      const double y0 = std::max(lo, double(minY_) + r * cellH_ - m);
      const double y1 = std::min(hi, double(minY_) + (r + 1) * cellH_ + m);
      double x0 = std::min(ax, bx), x1 = std::max(ax, bx);
      if (ay != by) {
        const auto xAt = [&](double y) {
          const double t = std::clamp((y - ay) / (by - ay), 0.0, 1.0);
          return ax + t * (bx - ax);
        };
        x0 = std::min(xAt(y0), xAt(y1));
        x1 = std::max(xAt(y0), xAt(y1));
      }
      const int c0 = std::max(0, ColOf(x0 - m)), c1 = std::min(nx_ - 1, ColOf(x1 + m));
      for (int c = c0; c <= c1; ++c)
        if (f(static_cast<size_t>(r) * nx_ + c)) return true;
    }
    return false;
  }

  int64_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  int nx_ = 1, ny_ = 1;
  double cellW_ = 1, cellH_ = 1;
  std::vector<Edge> edges_;
  std::vector<uint32_t> start_;
  std::vector<uint32_t> list_;
  std::vector<uint32_t> stamp_;
  uint32_t generation_ = 0;
};

// The merge step's sets with, for the large ones, a grid of their edges made
// when first needed and dropped when the set changes.
class MergeSets {
public:
  explicit MergeSets(std::vector<clipper_poly2>& sets) : sets_(sets), grids_(sets.size()) {}

  void Changed(size_t k) { grids_[k].reset(); }

  // True when the merge step's boolean can only leave sets i and j as they
  // are: they are apart, or one holds the other, without coming near.
  bool PlainlyApartOrNested(size_t i, size_t j) {
    const ClipPaths& A = sets_[i].paths;
    const ClipPaths& B = sets_[j].paths;
    const size_t ea = edgeCount(A), eb = edgeCount(B);
    if (ea == 0 || eb == 0) return false;
    const bool aLarger = ea >= eb;
    const size_t large = aLarger ? i : j;
    const ClipPaths& small = aLarger ? B : A;
    const ClipPaths& largePaths = aLarger ? A : B;
    EdgeGrid* grid = nullptr;
    if (ea * eb > kPairsWithoutGrid) {
      if (!grids_[large]) grids_[large] = std::make_unique<EdgeGrid>(largePaths);
      grid = grids_[large].get();
    }
    const bool near = anyEdge(small, [&](const ClipPoint& a, const ClipPoint& b) {
      if (grid) return grid->Near(a, b);
      return anyEdge(largePaths, [&](const ClipPoint& c, const ClipPoint& d) {
        return segmentsNear(a, b, c, d);
      });
    });
    if (near) return false;
    // Each path now lies wholly on one side of the other set's boundary.
    const auto sides = [](const ClipPaths& paths, const auto& inside, bool& anyIn, bool& anyOut) {
      anyIn = anyOut = false;
      for (const ClipPath& path : paths) {
        if (path.empty()) continue;
        (inside(path.front()) ? anyIn : anyOut) = true;
      }
    };
    const auto insideLarge = [&](const ClipPoint& p) {
      return grid ? grid->Inside(p) : insidePaths(largePaths, p);
    };
    const auto insideSmall = [&](const ClipPoint& p) { return insidePaths(small, p); };
    bool smallIn, smallOut, largeIn, largeOut;
    sides(small, insideLarge, smallIn, smallOut);
    sides(largePaths, insideSmall, largeIn, largeOut);
    if (smallIn && smallOut) return false;
    if (largeIn && largeOut) return false;
    // Apart, or one holds the other; both inside each other (a set with a
    // hole round the other) is left to the boolean.
    return !(smallIn && largeIn);
  }

private:
  std::vector<clipper_poly2>& sets_;
  std::vector<std::unique_ptr<EdgeGrid>> grids_;
};

thread_local long long mergeBooleans = 0;

}  // namespace

long long pocketSort2MergeBooleans() { return mergeBooleans; }

int pocketSort2(std::vector<CPolyline>& contours, const std::shared_ptr<tv::progress>& progress) {
  progress->Split(6);
  int count = 0;

  // Validation: keep contours that enclose some area at the working resolution.
  std::vector<CPolyline> W;
  {
    auto child = progress->Child(0);
    child->Reset(static_cast<int>(contours.size()));
    for (const CPolyline& c : contours) {
      if (c.Size() > 0) {
        const clipper_poly2 set(c);
        if (!set.Intersection(set).IsEmpty()) W.push_back(c);
      }
      child->Step();
      if (cancelled(progress)) return 0;
    }
    child->Finish();
  }
  contours.clear();

  // Bounds.
  std::vector<Box3> B;
  {
    auto child = progress->Child(1);
    child->Reset(static_cast<int>(W.size()));
    B.reserve(W.size());
    for (const CPolyline& c : W) {
      B.push_back(c.GetBounds());
      child->Step();
    }
    child->Finish();
  }

  // Duplicates: earlier contours win; the box corners guard the booleans.
  {
    auto child = progress->Child(2);
    child->Reset(static_cast<int>(W.size()));
    for (size_t i = 0; i < W.size(); ++i) {
      if (W[i].Size() > 0) {
        for (size_t j = i + 1; j < W.size(); ++j) {
          if (W[j].Size() == 0 || !cornersNear(B[i], B[j])) continue;
          if (clipper_poly2(W[i]).IsSame(clipper_poly2(W[j]))) {
            ++count;
            W[j].Clear();
          }
        }
        contours.push_back(W[i]);
      }
      child->Step();
      if (cancelled(progress)) return 0;
    }
    child->Finish();
  }

  // Polygon sets, positively oriented, with fresh bounds.
  std::vector<clipper_poly2> P;
  {
    auto child = progress->Child(3);
    child->Reset(static_cast<int>(contours.size()));
    P.reserve(contours.size());
    B.clear();
    for (const CPolyline& c : contours) {
      P.emplace_back(c);
      B.push_back(c.GetBounds());
      child->Step();
    }
    child->Finish();
  }

  // Merging: a union that is one outline, of two sets neither of which holds
  // the other, replaces the first and empties the second.
  {
    auto child = progress->Child(4);
    child->Reset(static_cast<int>(P.size()));
    // Pairs whose outlines keep apart are settled without the boolean: a
    // scan's border with thousands of small loops inside its box would
    // otherwise cost a boolean on the whole border for each of them.
    MergeSets sets(P);
    for (size_t i = 0; i < P.size(); ++i) {
      if (!P[i].IsEmpty()) {
        for (size_t j = 0; j < P.size(); ++j) {
          if (cancelled(progress)) return 0;
          if (j == i || P[j].IsEmpty() || !B[i].OverlapsXY(B[j])) continue;
          if (sets.PlainlyApartOrNested(i, j)) continue;
          ++mergeBooleans;
          clipper_poly2 U = P[j].Union(P[i]);
          if (U.Size() == 1 && !P[j].Contains(P[i]) && !P[i].Contains(P[j])) {
            P[i] = std::move(U);
            sets.Changed(i);
            B[i].Extend(B[j]);
            P[j].Clear();
            sets.Changed(j);
            ++count;
          }
        }
      }
      child->Step();
      if (cancelled(progress)) return 0;
    }
    child->Finish();
  }

  // Output: the outer paths of every remaining set.
  {
    auto child = progress->Child(5);
    child->Reset(static_cast<int>(P.size()));
    contours.clear();
    for (const clipper_poly2& set : P) {
      for (int k = 0; k < static_cast<int>(set.Size()); ++k) {
        CPolyline path;
        bool hole = false;
        if (set.GetPolyline(k, path, hole) && !hole) contours.push_back(std::move(path));
      }
      child->Step();
      if (cancelled(progress)) return 0;
    }
    child->Finish();
  }
  progress->Finish();
  return count;
}

std::vector<pocket_region> pocketSort2Regions(const std::vector<CPolyline>& contours,
                                              int skipClean, double tolerance,
                                              const std::shared_ptr<tv::progress>& progress) {
  progress->Split(5);
  std::vector<CPolyline> W;
  {
    auto child = progress->Child(0);
    child->Reset(static_cast<int>(contours.size()));
    for (const CPolyline& c : contours) {
      CPolyline copy = c;
      copy.Simplify(tolerance);
      const clipper_poly2 reduced = clipper_poly2::DropSmallRegions(copy, tolerance * tolerance);
      for (int k = 0; k < static_cast<int>(reduced.Size()); ++k) {
        CPolyline2d piece;
        reduced.GetPolyline2d(k, piece);
        CPolyline widened(piece);
        widened.Simplify(tolerance);
        W.push_back(std::move(widened));
      }
      child->Step();
      if (cancelled(progress)) return {};
    }
    child->Finish();
  }

  if (cancelled(progress)) return {};
  if (skipClean == 0) pocketSort2(W, progress->Child(1));
  progress->Child(1)->Finish();
  if (cancelled(progress)) return {};

  ClipperLib::Clipper clipper;
  {
    auto child = progress->Child(2);
    child->Reset(static_cast<int>(W.size()));
    for (const CPolyline& c : W) {
      const ClipperLib::Path path = toEnginePath(polylineToPath(c));
      if (!path.empty()) clipper.AddPath(path, ClipperLib::ptSubject, true);
      child->Step();
      if (cancelled(progress)) return {};
    }
    child->Finish();
  }

  ClipperLib::PolyTree tree;
  {
    auto child = progress->Child(3);
    child->Reset(1);
    clipper.Execute(ClipperLib::ctXor, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    child->Finish();
    if (cancelled(progress)) return {};
  }

  std::vector<pocket_region> result;
  auto child = progress->Child(4);
  child->Reset(static_cast<int>(tree.Childs.size()));
  for (const ClipperLib::PolyNode* node : tree.Childs) {
    child->Step();
    addRegionsFromNode(node, result);
  }
  child->Finish();
  progress->Finish();
  return result;
}

std::vector<pocket_region> pocketSort2Regions(const std::vector<CPolyline2d>& contours,
                                              int skipClean, double tolerance,
                                              const std::shared_ptr<tv::progress>& progress) {
  std::vector<CPolyline> widened;
  widened.reserve(contours.size());
  for (const CPolyline2d& c : contours) widened.emplace_back(c);
  return pocketSort2Regions(widened, skipClean, tolerance, progress);
}
