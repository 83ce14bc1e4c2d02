#include "camlib/PathLinker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/PathProjection.h"
#include "tv/progress.h"

// ---------------------------------------------------------------------------
// PathLinker

void PathLinker::AddPath(const CPolyline& polyline) {
  if (polyline.Size() == 0) return;
  path_t p;
  p.start = polyline.GetFirst();
  p.end = polyline.GetLast();
  p.moves.push_back(makeMultiLinearMove(polyline));
  paths.push_back(std::move(p));
}

void PathLinker::AddPath(const MoveList& moves, const Point& start, const Point& end) {
  paths.push_back(path_t{start, end, moves});
}

void PathLinker::AddLinker(std::shared_ptr<link_method> linker) {
  linkers.push_back(std::move(linker));
}

void PathLinker::Clear() {
  paths.clear();
  chains.clear();
  relinked = false;
}

void PathLinker::Link(const std::shared_ptr<tv::progress>& node) {
  if (paths.empty()) return;
  const double pending = static_cast<double>(paths.size());

  if (chains.empty()) {
    chains.push_back(std::move(paths.front()));
    paths.erase(paths.begin());
  }

  // The node moves with every path placed: a placing may try links that
  // each look along the model (a pencil's few corners take a while each).
  while (!paths.empty()) {
    if (node) {
      const double left = static_cast<double>(paths.size()) / pending;
      if (!node->SetFraction(1 - left * left)) return;
    }
    // The nearest (chain end, path start) pair over the most recent chains;
    // ties go to the older chain, then to the earlier path.
    const size_t firstChain = chains.size() > lookBack ? chains.size() - lookBack : 0;
    size_t bestChain = 0, bestPath = paths.size();
    double bestDistance = -1;
    for (size_t i = firstChain; i < chains.size(); ++i) {
      for (size_t j = 0; j < paths.size(); ++j) {
        const double d = chains[i].end.DistanceSquared(paths[j].start);
        if (std::isnan(d)) continue;  // a non-finite point is never near anything
        if (bestPath == paths.size() || d < bestDistance) {
          bestDistance = d;
          bestChain = i;
          bestPath = j;
        }
      }
    }
    if (bestPath == paths.size()) {
      // Only non-numbers left to compare: the next path starts its own chain.
      chains.push_back(std::move(paths.front()));
      paths.erase(paths.begin());
      continue;
    }

    path_t& path = paths[bestPath];
    path_t& chain = chains[bestChain];
    CPolyline link, between;
    const link_method* linked = nullptr;
    for (const std::shared_ptr<link_method>& linker : linkers) {
      link.Clear();
      if (!linker || !linker->link(chain.end, path, link)) continue;
      // The chain's end and the path's start are already on the toolpath.
      int first = 0, last = link.Size();
      if (last > 0) {
        if (link.First() == chain.end) first = 1;
        if (link.Last() == path.start) --last;
      }
      between.Clear();
      for (int k = first; k < last; ++k) between.Add(link[k]);
      if (linkCheck) {
        CPolyline move;
        move.Reserve(between.Size() + 2);
        move.Add(chain.end);
        for (int k = 0; k < between.Size(); ++k) move.Add(between[k]);
        move.Add(path.start);
        if (!linkCheck(move)) continue;
      }
      linked = linker.get();
      break;
    }

    if (linked) {
      if (linked->FollowsSurface())
        chain.moves.push_back(makeMultiLinearMove(between));
      else
        chain.moves.push_back(std::make_shared<CLinkMove>(between));
      chain.moves.insert(chain.moves.end(), path.moves.begin(), path.moves.end());
      chain.end = path.end;
    } else {
      chains.push_back(std::move(path));
    }
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(bestPath));
  }
  if (node) node->SetFraction(1);
  relinked = false;
}

void PathLinker::JoinChains(const std::shared_ptr<tv::progress>& node) {
  if (!paths.empty()) Link();
  if (!relinked) {
    // Second pass: whole chains are ordered and joined by the same rules.
    std::swap(chains, paths);
    Link(node);
    relinked = true;
  }
  if (node) node->SetFraction(1);
}

void PathLinker::GetMoves(MoveList& moves, int /*unused*/) {
  JoinChains();
  for (const path_t& chain : chains) {
    moves.push_back(std::make_shared<CXYRapidMove>(Pointf(chain.start)));
    moves.push_back(std::make_shared<CPlungeMove>(chain.start.z));
    moves.insert(moves.end(), chain.moves.begin(), chain.moves.end());
    moves.push_back(std::make_shared<CRetractMove>());
  }
}

// ---------------------------------------------------------------------------
// Link methods

namespace {

// Link points sampled on the process heap, returned to it however the link ends.
struct HeapPath {
  tv::cl_point_heap& heap = tv::cl_point_heap::Process();
  tv::cl_path path;
  ~HeapPath() { freeHeapPoints(heap, path); }
};

// Whether p lies where the context allows cutting. A context without a region,
// or with a region that has no boundary loops, restricts nothing.
bool insideRegion(const MachiningContext& c, const Point& p) {
  return !c.region || !c.region->HasBoundaries() || c.region->Contains(p);
}

}  // namespace

bool DirectLinker::link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const {
  const Point& p = to.start;
  if (!(from.DistanceXY(p) <= maxDistance_)) return false;
  if (maxDZ_ > 0 && !(std::fabs(from.z - p.z) <= maxDZ_)) return false;
  out.Add(from);
  out.Add(p);
  return true;
}

bool ParallelPathLinker::link(const Point& from, const PathLinker::path_t& to,
                              CPolyline& out) const {
  const Point& p = to.start;
  if (!(std::fabs(from.x - p.x) <= maxDX_) || !(std::fabs(from.y - p.y) <= maxDY_)) return false;
  if (!context_ || !context_->target) return false;
  const MachiningContext& c = *context_;

  {
    HeapPath sampled;
    projectSegmentOnTarget(*c.target, sampled.heap, sampled.path, from, p, c.step, c.cutter,
                           c.floorZ);
    refinePathsOnTarget(*c.target, sampled.heap, sampled.path, c.linkingTolerance, c.cutter,
                        c.floorZ, nullptr);
    out.Reserve(static_cast<int>(sampled.path.size()));
    for (tv::cl_point* q : sampled.path) out.Add(q->ToPoint());
  }

  // Never below the lower end, never above the top, never outside the region.
  const double low = std::min(from.z, p.z);
  for (int i = 0; i < out.Size(); ++i) {
    Point& q = out[i];
    if (q.z < low) q.z = low;
    if (q.z > c.topZ) q.z = c.topZ;
    if (!std::isfinite(q.z) || !insideRegion(c, q)) {
      out.Clear();
      return false;
    }
  }
  out.Simplify(c.simplifyTolerance);
  return true;
}

bool ClearanceLinker::link(const Point& from, const PathLinker::path_t& to,
                           CPolyline& out) const {
  if (!context_ || !context_->target) return false;
  const MachiningContext& c = *context_;
  const Point& p = to.start;
  const double lift = std::max(from.z, p.z) + clearance_;
  if (!(lift <= c.topZ)) return false;

  bool ok = true;
  {
    HeapPath sampled;
    projectSegmentOnTarget(*c.target, sampled.heap, sampled.path, from, p, c.step, c.cutter,
                           c.floorZ);
    for (tv::cl_point* q : sampled.path) {
      // Not raised by the model itself (nothing under it, or a holding
      // support), or the model rises above the lift height here.
      if (q->Flag23() || !(q->z <= lift)) {
        ok = false;
        break;
      }
      q->z = static_cast<float>(lift);
      if (!insideRegion(c, q->ToPoint())) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.Reserve(static_cast<int>(sampled.path.size()) + 2);
      out.Add(from);
      for (tv::cl_point* q : sampled.path) out.Add(q->ToPoint());
    }
  }
  if (!ok) {
    out.Clear();
    return false;
  }
  out.Add(p);
  out.Simplify(c.simplifyTolerance);
  return true;
}

bool ShortGapLinker::link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const {
  if (!context_ || !context_->target) return false;
  const MachiningContext& c = *context_;
  const Point& p = to.start;
  if (!(from.DistanceXY(p) <= maxGap_)) return false;
  HeapPath sampled;
  projectSegmentOnTarget(*c.target, sampled.heap, sampled.path, from, p, c.step, c.cutter, c.floorZ);
  double highest = std::max(from.z, p.z);
  for (const tv::cl_point* q : sampled.path) {
    // Not raised by the model itself (nothing under it, or a holding
    // support): no height over the model is known there.
    if (q->Flag23()) return false;
    highest = std::max(highest, static_cast<double>(q->z));
  }
  const double lift = highest + clearance_;
  if (!(lift <= c.topZ)) return false;
  for (tv::cl_point* q : sampled.path) {
    q->z = static_cast<float>(lift);
    if (!insideRegion(c, q->ToPoint())) return false;
  }
  out.Reserve(static_cast<int>(sampled.path.size()) + 2);
  out.Add(from);
  for (const tv::cl_point* q : sampled.path) out.Add(q->ToPoint());
  out.Add(p);
  out.Simplify(c.simplifyTolerance);
  return true;
}

bool NoLinker::link(const Point&, const PathLinker::path_t&, CPolyline&) const { return false; }

std::shared_ptr<link_method> makeDirectLinker(double maxDistance, double maxDZ) {
  return std::make_shared<DirectLinker>(maxDistance, maxDZ);
}

std::shared_ptr<link_method> makeParallelPathLinker(const MachiningContext* context, double maxDX,
                                                    double maxDY) {
  return std::make_shared<ParallelPathLinker>(context, maxDX, maxDY);
}

std::shared_ptr<link_method> makeClearanceLinker(const MachiningContext* context,
                                                 double clearance) {
  return std::make_shared<ClearanceLinker>(context, clearance);
}

std::shared_ptr<link_method> makeNoLinker() { return std::make_shared<NoLinker>(); }
