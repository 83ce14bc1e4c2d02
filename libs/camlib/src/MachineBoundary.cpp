#include "camlib/MachineBoundary.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "camlib/PocketSort2.h"
#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/progress.h"
#include "tv/progressweight.h"
#include "tv/uniqueid.h"

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using ClipperLib::PolyNode;
using ClipperLib::PolyTree;

constexpr double kScale = 1000.0;           // integer units per millimetre
constexpr cInt kFrame = 20000000;           // half side of the frame square
constexpr cInt kFrameRemnant = 10000000;    // a first point this far out is frame
// A region of up to this many points is offset in one Clipper call, a few
// hundredths of a second even on a ragged border; a larger one a stretch of
// this many edges at a time.
constexpr size_t kOneCallPoints = 1024;
constexpr size_t kStretchEdges = 48;

Path toPath(const CPolyline& loop) {
  Path path;
  path.reserve(loop.m_points.size());
  for (const Point& p : loop.m_points)
    path.emplace_back(static_cast<cInt>(p.x * kScale), static_cast<cInt>(p.y * kScale));
  return path;
}

CPolyline toPolyline(const Path& path, bool close) {
  CPolyline loop;
  loop.Reserve(static_cast<int>(path.size()) + 1);
  for (const IntPoint& p : path)
    loop.Add(static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale, 0.0);
  if (close && loop.Size() > 2) loop.Add(loop.First());
  return loop;
}

Path frameSquare() {
  return Path{IntPoint(-kFrame, -kFrame), IntPoint(kFrame, -kFrame), IntPoint(kFrame, kFrame),
              IntPoint(-kFrame, kFrame)};
}

// Visit rule of both tree walks: with a positive sign the outer nodes, with a
// negative sign the hole nodes.
bool skipNode(const PolyNode& node, int sign) {
  return sign < 0 ? !node.IsHole() : node.IsHole();
}

// Index of the vertex nearest in XY to the min corner of the loop's bounds.
int nearestToMinCorner(const CPolyline& loop) {
  if (loop.Size() == 0) return 0;
  double minX = loop[0].x, minY = loop[0].y;
  for (const Point& p : loop.m_points) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
  }
  int best = 0;
  double bestDistance = -1;
  for (int i = 0; i < loop.Size(); ++i) {
    const double dx = loop[i].x - minX, dy = loop[i].y - minY;
    const double d = dx * dx + dy * dy;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The union of two sets of closed paths (non-zero filling).
Paths united(const Paths& a, const Paths& b) {
  ClipperLib::Clipper merge;
  merge.AddPaths(a, ClipperLib::ptSubject, true);
  merge.AddPaths(b, ClipperLib::ptClip, true);
  Paths merged;
  merge.Execute(ClipperLib::ctUnion, merged, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return merged;
}

// The region of the paths (outer loop counter-clockwise, holes clockwise)
// shrunk by delta integer units into solution; false when cancelled.
bool shrinkByStretches(const Paths& paths, double delta, double arcTolerance,
                       const std::shared_ptr<tv::progress>& progress, Paths& solution) {
  // The region shrunk by delta is the region less every point within delta
  // of its border, and that band is the union of the bands round the
  // border's stretches. One offset of a long ragged border is one Clipper
  // call whose overlapping corners can cost seconds, and no call can be
  // interrupted; a stretch at a time costs a fraction of that, and a cancel
  // is heard between stretches.
  size_t stretches = 0;
  for (const Path& path : paths) stretches += (path.size() + kStretchEdges - 1) / kStretchEdges;
  if (progress) {
    // A reset forgets a cancel that came before it.
    if (progress->IsCancelled()) return false;
    progress->Reset(static_cast<int>(stretches) + 1);
  }
  // The bands are united as a merge sort merges runs: a band joins the one
  // before it while that covers no more stretches, so each stretch's edges go
  // through about log2(stretches) unions. Uniting each band into the whole
  // band built so far would take every edge built so far through every union.
  struct Run {
    Paths band;
    size_t stretches;
  };
  std::vector<Run> runs;
  const auto uniteLastTwo = [&runs] {
    Run last = std::move(runs.back());
    runs.pop_back();
    runs.back().band = united(runs.back().band, last.band);
    runs.back().stretches += last.stretches;
  };
  for (const Path& path : paths) {
    const size_t n = path.size();
    for (size_t first = 0; first < n; first += kStretchEdges) {
      if (progress && progress->IsCancelled()) return false;
      // The stretch's edges, the last one closing the loop.
      Path stretch;
      const size_t last = std::min(n, first + kStretchEdges);
      stretch.reserve(last - first + 1);
      for (size_t i = first; i <= last; ++i) stretch.push_back(path[i % n]);
      ClipperLib::ClipperOffset offsetter(2.0, 0.25);
      offsetter.ArcTolerance = arcTolerance;
      offsetter.AddPath(stretch, ClipperLib::jtRound, ClipperLib::etOpenRound);
      Run run{{}, 1};
      offsetter.Execute(run.band, delta);
      runs.push_back(std::move(run));
      while (runs.size() > 1 && runs[runs.size() - 2].stretches <= runs.back().stretches) {
        if (progress && progress->IsCancelled()) return false;
        uniteLastTwo();
      }
      if (progress) progress->Step();
    }
  }
  while (runs.size() > 1) {
    if (progress && progress->IsCancelled()) return false;
    uniteLastTwo();
  }
  if (progress && progress->IsCancelled()) return false;
  ClipperLib::Clipper cut;
  cut.AddPaths(paths, ClipperLib::ptSubject, true);
  if (!runs.empty()) cut.AddPaths(runs.back().band, ClipperLib::ptClip, true);
  cut.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  if (progress) progress->Finish();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CMachineBoundary

CMachineBoundary::CMachineBoundary(const CPolyline& loop)
    : m_loop(loop), m_id(makeUniqueId("BOUNDARY")) {}

CMachineBoundary::CMachineBoundary(const CPolyline& loop, const std::wstring& text)
    : m_loop(loop), m_id(makeUniqueId("BOUNDARY")), m_text(text) {}

// ---------------------------------------------------------------------------
// BoundaryOffsetter

BoundaryOffsetter::BoundaryOffsetter(double tolerance) : m_tolerance(tolerance) {}

void BoundaryOffsetter::AddPolyline(const CPolyline2d& loop) { m_inputs.push_back(loop); }

const CPolyline2d& BoundaryOffsetter::GetPolyline(int i) const {
  if (i < 0 || i >= GetPolylineCount())
    throw tv::Exception("BoundaryOffsetter::GetPolyline- index " + std::to_string(i) +
                        " out of range");
  return m_inputs[static_cast<size_t>(i)];
}

bool BoundaryOffsetter::Run(double distance, std::shared_ptr<tv::progress> progress) {
  m_cache.clear();
  m_cacheValid = false;
  m_offsetLoops.clear();
  if (distance < 0) {
    m_sign = -1;
    distance = -distance;
  } else {
    m_sign = 1;
  }
  m_distance = distance;

  std::vector<CPolyline> loops;
  loops.reserve(m_inputs.size());
  for (const CPolyline2d& input : m_inputs) loops.emplace_back(input);

  if (!progress) progress = std::make_shared<tv::progress>();
  auto cleaning = progress->AddChild();
  auto adding = progress->AddChild();
  auto clipping = progress->AddChild();
  auto offsetting = progress->AddChild();

  // Drop empty and duplicate loops, merge overlapping ones.
  pocketSort2(loops, cleaning);

  ClipperLib::Clipper clipper;
  clipper.AddPath(frameSquare(), ClipperLib::ptClip, true);
  adding->Reset(static_cast<int>(loops.size()));
  for (const CPolyline& loop : loops) {
    adding->Step();
    clipper.AddPath(toPath(loop), ClipperLib::ptSubject, true);
  }
  adding->Finish();

  // The complement of the part inside the frame: the frame is an outer node
  // with the part outlines as holes; part holes are outer nodes inside them.
  clipping->Reset(1);
  PolyTree tree;
  clipper.Execute(ClipperLib::ctXor, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  clipping->Finish();

  const double simplify = m_tolerance / 3.0;
  std::vector<PolyNode*> visited;
  for (PolyNode* node = tree.GetFirst(); node; node = node->GetNext())
    if (!skipNode(*node, m_sign)) visited.push_back(node);
  // The offsets take most of the time, each region's by its size.
  tv::setProgressWeight(offsetting, 8);
  offsetting->Split(static_cast<int>(std::max<size_t>(visited.size(), 1)));
  for (size_t i = 0; i < visited.size(); ++i) {
    size_t points = visited[i]->Contour.size();
    for (const PolyNode* child : visited[i]->Childs) points += child->Contour.size();
    tv::setProgressWeight(offsetting->Child(static_cast<int>(i)), static_cast<double>(points));
  }
  for (size_t i = 0; i < visited.size(); ++i) {
    const PolyNode* node = visited[i];
    CPolyline outer = toPolyline(node->Contour, true);
    outer.Simplify(simplify);
    std::vector<CPolyline> holes;
    for (PolyNode* child : node->Childs) {
      CPolyline hole = toPolyline(child->Contour, true);
      hole.Simplify(simplify);
      holes.push_back(std::move(hole));
    }
    const auto regionNode = offsetting->Child(static_cast<int>(i));
    if (!OffsetRegion(outer, holes, regionNode)) {
      m_offsetLoops.clear();
      return false;
    }
    regionNode->MarkComplete();
  }
  progress->MarkComplete();
  return true;
}

bool BoundaryOffsetter::OffsetRegion(const CPolyline& outer, const std::vector<CPolyline>& holes,
                                     const std::shared_ptr<tv::progress>& progress) {
  if (progress && progress->IsCancelled()) return false;
  const double delta = m_distance * kScale;
  Paths paths;
  Path outerPath = toPath(outer);
  if (!ClipperLib::Orientation(outerPath)) ClipperLib::ReversePath(outerPath);
  paths.push_back(std::move(outerPath));
  for (const CPolyline& hole : holes) {
    Path holePath = toPath(hole);
    if (ClipperLib::Orientation(holePath)) ClipperLib::ReversePath(holePath);
    paths.push_back(std::move(holePath));
  }

  // Round corners within a sixth of the tolerance, in integer units: the
  // loops are simplified by a third of it below anyway. (A sixth of the
  // tolerance taken as integer units put thousands of points on every
  // rounded corner, and a ragged scan border's overlapping corners then cost
  // the union seconds.)
  const double arcTolerance = m_tolerance / 6.0 * kScale;
  size_t points = 0;
  for (const Path& path : paths) points += path.size();
  Paths solution;
  if (points <= kOneCallPoints) {
    ClipperLib::ClipperOffset offsetter(2.0, 0.25);
    offsetter.ArcTolerance = arcTolerance;
    offsetter.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    offsetter.Execute(solution, -delta);
  } else if (!shrinkByStretches(paths, delta, arcTolerance, progress, solution)) {
    return false;
  }

  const double simplify = m_tolerance / 3.0;
  for (const Path& path : solution) {
    if (path.empty() || std::llabs(static_cast<long long>(path.front().X)) >= kFrameRemnant)
      continue;
    CPolyline loop = toPolyline(path, false);
    loop.SetStartIndex(nearestToMinCorner(loop));
    loop.Close();
    loop.Simplify(simplify);
    loop.Close();
    // Outer paths of the offset complement are part holes: clockwise. With a
    // negative distance the complement's holes were offset, so the sense flips
    // and part outlines stay counter-clockwise either way.
    const bool clockwise = ClipperLib::Orientation(path) == (m_sign > 0);
    if (clockwise)
      loop.MakeCW();
    else
      loop.MakeCCW();
    loop.Simplify(simplify);
    m_offsetLoops.push_back(std::move(loop));
  }
  return true;
}

std::vector<BoundaryRegion> getClippedBoundary(BoundaryOffsetter& offsetter) {
  if (offsetter.m_cacheValid) return offsetter.m_cache;
  ClipperLib::Clipper clipper;
  for (const CPolyline& loop : offsetter.m_offsetLoops)
    clipper.AddPath(toPath(loop), ClipperLib::ptSubject, true);
  PolyTree tree;
  clipper.Execute(ClipperLib::ctXor, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  // The offset loops hold no frame, so the regions are always the outer nodes
  // with their holes, whichever way the part was offset.
  for (PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
    if (skipNode(*node, 1)) continue;
    BoundaryRegion region;
    region.outer = toPolyline(node->Contour, true);
    for (PolyNode* child : node->Childs) region.holes.push_back(toPolyline(child->Contour, true));
    offsetter.m_cache.push_back(std::move(region));
  }
  offsetter.m_cacheValid = true;
  return offsetter.m_cache;
}
