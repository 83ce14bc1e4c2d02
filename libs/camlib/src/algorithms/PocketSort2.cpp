#include "camlib/PocketSort2.h"

#include <polyclipping/clipper.hpp>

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

}  // namespace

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
    for (size_t i = 0; i < P.size(); ++i) {
      if (!P[i].IsEmpty()) {
        for (size_t j = 0; j < P.size(); ++j) {
          if (cancelled(progress)) return 0;
          if (j == i || P[j].IsEmpty() || !B[i].OverlapsXY(B[j])) continue;
          clipper_poly2 U = P[j].Union(P[i]);
          if (U.Size() == 1 && !P[j].Contains(P[i]) && !P[i].Contains(P[j])) {
            P[i] = std::move(U);
            B[i].Extend(B[j]);
            P[j].Clear();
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
