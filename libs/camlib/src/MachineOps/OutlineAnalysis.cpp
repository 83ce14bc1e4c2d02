#include "camlib/OutlineAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <list>
#include <memory>

#include "camlib/ModelClearance.h"
#include "camlib/PathProjection.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/clPoint.h"
#include "tv/progress.h"

std::vector<MatSideTracer::path_t> traceOutlineBends(tv::cl_net& net, double top,
                                                     const MachineRegion* setupRegion,
                                                     const MachineRegion& opRegion,
                                                     const Point& origin, double traceDistance,
                                                     tv::progress* node) {
  // The node's shares follow the placing of the bends, their keeping to the
  // regions and the tracing, in turn.
  std::shared_ptr<tv::progress> placeNode, regionNode, chainNode;
  if (node) {
    node->Split(3);
    placeNode = node->Child(0);
    regionNode = node->Child(1);
    chainNode = node->Child(2);
  }
  std::list<tv::cl_point> bends;
  if (!net.FindBends(bends, getClNetBendAngle(), placeNode.get())) return {};
  const bool ownRegion = opRegion.HasBoundaries();
  // A region's boundary may have many points: the node is stepped every few
  // bends looked at.
  constexpr int kBendsPerStep = 64;
  if (regionNode)
    regionNode->Reset(static_cast<int>(std::min<std::size_t>(INT_MAX, bends.size() / kBendsPerStep + 1)));
  std::size_t looked = 0;
  for (auto it = bends.begin(); it != bends.end();) {
    if (regionNode && ++looked % kBendsPerStep == 0 && !regionNode->Step()) return {};
    const Point p = it->ToPoint();
    const bool drop = (setupRegion && !setupRegion->Contains(p)) || p.z > top ||
                      (ownRegion && !opRegion.Contains(p + origin));
    it = drop ? bends.erase(it) : std::next(it);
  }
  if (regionNode) regionNode->MarkComplete();
  std::vector<MatSideTracer::path_t> paths;
  MatSideTracer tracer;
  if (!tracer.Trace(bends, paths, traceDistance, chainNode.get(), chainNode.get()) && node && node->IsCancelled())
    paths.clear();
  return paths;
}

std::vector<MatSideTracer::path_t> splitAtWalls(std::vector<MatSideTracer::path_t> paths, double tolerance) {
  // tan 80 degrees: the tracer's steepest step among several candidates.
  const double steep = std::tan(80.0 * 3.141592653589793 / 180.0);
  const auto wall = [&](const tv::cl_point& a, const tv::cl_point& b) {
    const double rise = std::fabs(static_cast<double>(b.z) - a.z);
    return rise > tolerance && rise > steep * a.ToPoint().DistanceXY(b.ToPoint());
  };
  std::vector<MatSideTracer::path_t> pieces;
  pieces.reserve(paths.size());
  for (MatSideTracer::path_t& path : paths) {
    while (!path.empty()) {
      auto cut = std::next(path.begin());
      while (cut != path.end() && !wall(*std::prev(cut), *cut)) ++cut;
      MatSideTracer::path_t piece;
      piece.splice(piece.end(), path, path.begin(), cut);
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

double tracedFloor(double floorZ) { return static_cast<float>(floorZ); }

std::shared_ptr<processed_points> classifyOutline(const MatSideTracer::path_t& path,
                                                  const drop_cutter& cutter,
                                                  const cam::DropCutterTarget& target,
                                                  double floorZ, double tolerance,
                                                  double maxRadius, double traceDistance) {
  auto result = std::make_shared<processed_points>();
  CPolyline& outline = result->outline;
  clPointListToPolyline(path, outline);
  if (outline.Size() > 5) {
    const Point first = outline[0], last = outline[outline.Size() - 1];
    const double gap = (last - first).Length();
    if (gap < traceDistance && gap > 1e-5) {
      outline.Add(first);
      result->closed = true;
    }
  }
  outline.Simplify(getPathSimplifyFraction() * tolerance);
  if (!(outline.Length() >= getOutlineMinLengthFactor() * maxRadius)) return nullptr;

  const int n = outline.Size();
  if (n < 2) return nullptr;
  const int segments = result->closed ? n : n - 1;
  const double probe = 0.25 * cutter.GetTopRadius();
  int probed = 0, failed = 0, rightHigh = 0, leftHigh = 0;
  for (int k = 0; k < segments; ++k) {
    // A closed outline wraps past its repeated start; an open one ends at its
    // last point.
    const int j = result->closed ? (k + 1) % (n - 1) : k + 1;
    const Point& A = outline[k % n];
    const Point& B = outline[j];
    Point u = B - A;
    u.z = 0;
    const double length = u.Length();
    if (length == 0) continue;
    const Point w = Point(u.y / length, -u.x / length, 0) * probe;
    ++probed;
    double heights[2];
    bool miss = false;
    for (int side = 0; side < 2; ++side) {
      const Point q = side == 0 ? A + w : A - w;
      tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y),
                     static_cast<float>(floorZ));
      heights[side] = floorZ;
      if (target.DropCutter(p, cutter, 1))
        heights[side] = p.z;
      else
        miss = true;
    }
    if (miss) ++failed;
    if (heights[0] > heights[1]) ++rightHigh;
    if (heights[1] > heights[0]) ++leftHigh;
  }
  if (leftHigh > rightHigh) outline.Reverse();
  result->outer = failed > 0.75 * probed;
  return result;
}

void joinOpenOutlines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed, double bridge,
                      const std::function<bool(const Point&, const Point&)>& canBridge) {
  const int n = static_cast<int>(open.size());
  struct Gap {
    double length;
    int from, to;  // the end of `from` to the start of `to`
  };
  std::vector<Gap> gaps;
  for (int i = 0; i < n; ++i) {
    if (open[i].Size() < 2) continue;
    const Point& end = open[i][open[i].Size() - 1];
    for (int j = 0; j < n; ++j) {
      if (open[j].Size() < 2) continue;
      const double length = end.DistanceXY(open[j][0]);
      if (length <= bridge) gaps.push_back({length, i, j});
    }
  }
  if (gaps.empty()) return;
  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.length < b.length; });
  std::vector<int> next(n, -1), previous(n, -1);
  for (const Gap& gap : gaps) {
    if (next[gap.from] >= 0 || previous[gap.to] >= 0) continue;
    if (!canBridge(open[gap.from][open[gap.from].Size() - 1], open[gap.to][0])) continue;
    next[gap.from] = gap.to;
    previous[gap.to] = gap.from;
  }
  std::vector<bool> used(n, false);
  const auto append = [](CPolyline& chain, const CPolyline& piece) {
    for (int k = 0; k < piece.Size(); ++k)
      if (!(k == 0 && chain.Size() > 0 && chain[chain.Size() - 1].IsExactlyEqual(piece[0]))) chain.Add(piece[k]);
  };
  std::vector<CPolyline> stillOpen;
  for (int i = 0; i < n; ++i) {
    if (used[i] || previous[i] >= 0) continue;
    CPolyline chain;
    for (int k = i; k >= 0; k = next[k]) {
      used[k] = true;
      append(chain, open[k]);
    }
    stillOpen.push_back(std::move(chain));
  }
  // What is left runs in rings.
  for (int i = 0; i < n; ++i) {
    if (used[i]) continue;
    CPolyline ring;
    for (int k = i; !used[k]; k = next[k]) {
      used[k] = true;
      append(ring, open[k]);
    }
    if (!ring[0].IsExactlyEqual(ring[ring.Size() - 1])) ring.Add(ring[0]);
    closed.push_back(std::move(ring));
  }
  open = std::move(stillOpen);
}

void reachFloorEdges(CPolyline& outline, const drop_cutter& cutter, const cam::DropCutterTarget& target,
                     double floorZ, double tolerance, double step, double reach,
                     const std::function<bool(const Point&)>& allowed) {
  if (outline.Size() < 2 || !(tolerance > 0) || !(step > 0)) return;
  const double level = floorZ + tolerance / 10;
  const double beyond = tolerance / 2;
  const double sample = step / 4;
  // New points a move may get: a notch's point is reached in a few.
  constexpr int kMostPerMove = 64;
  const auto onFloor = [&](const Point& p) {
    const tv::cl_point q(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(floorZ));
    return target.RestsAtOrBelow(q, cutter, 1, level);
  };
  // How far the floor reaches from p (on it) along the unit direction dir,
  // found within a tenth of the tolerance; at most `most`, and then `open`.
  const auto floorReach = [&](const Point& p, const Point& dir, double most, bool* open) {
    double in = 0, out = -1;
    for (double d = sample; d <= most + sample; d += sample) {
      if (!onFloor(p + dir * d)) {
        out = d;
        break;
      }
      in = d;
    }
    if (open) *open = out < 0;
    if (out < 0) return in;
    while (out - in > tolerance / 10) {
      const double d = (in + out) / 2;
      (onFloor(p + dir * d) ? in : out) = d;
    }
    return in;
  };
  // The floor beyond the middle of the move a -> b, towards the part, as far
  // in as it goes: where it narrows (a notch closing to a point, a funnel
  // between two rounded corners, a slot barely wider than the cutter) its
  // middle across the move leads on deepest, so from each edge reached the
  // path steps to the middle of the floor across and goes on in from there,
  // whatever the net's lines saw of it. `in` gets the points, the deepest
  // last.
  const auto edgeBeyond = [&](const Point& a, const Point& b, std::vector<Point>& in) {
    Point u = b - a;
    u.z = 0;
    const double length = u.Length();
    if (!(length > 0)) return false;
    u = u * (1 / length);
    const Point toPart(u.y, -u.x, 0);
    Point middle = (a + b) * 0.5;
    middle.z = floorZ;
    if (!onFloor(middle + toPart * beyond)) return false;
    const double first = floorReach(middle, toPart, reach, nullptr);
    in.clear();
    Point at = middle + toPart * first;
    in.push_back(at);
    // The way in: at first straight on from the move; then from each middle
    // across to the next, which is where a narrowing floor's axis runs.
    Point dir = toPart, across = u, centreBefore = middle;
    // Each round goes in by more than half the tolerance, or the chase ends.
    constexpr int kMostRounds = 48;
    for (int round = 0; round < kMostRounds; ++round) {
      // Back off the edge just reached, then across to the floor's middle.
      const Point off = at - dir * (tolerance / 10);
      if (!onFloor(off)) break;
      bool wideLeft = false, wideRight = false;
      const double left = floorReach(off, across * -1, reach, &wideLeft);
      const double right = floorReach(off, across, reach, &wideRight);
      if (wideLeft || wideRight) break;
      const Point centre = off + across * ((right - left) / 2);
      Point axis = centre - centreBefore;
      axis.z = 0;
      const double axisLength = axis.Length();
      if (axisLength > tolerance) {
        axis = axis * (1 / axisLength);
        // Never back out towards the move.
        if (axis.x * toPart.x + axis.y * toPart.y > 0.1) {
          dir = axis;
          across = Point(-dir.y, dir.x, 0);
        }
      }
      const double more = floorReach(centre, dir, reach, nullptr);
      if (!(more > tolerance / 10 + beyond)) break;
      if (centre.DistanceXY(at) > tolerance / 10) in.push_back(centre);
      centreBefore = centre;
      at = centre + dir * more;
      in.push_back(at);
    }
    for (const Point& p : in)
      if (!allowed(p)) return false;
    // The way in keeps off the model; the moves from a and on to b are
    // looked at in turn like any other (a chord across a rounded wall of
    // the narrowing is brought out onto the floor later).
    CPolyline moves;
    moves.Add(a);
    for (const Point& p : in) moves.Add(p);
    moves.Add(b);
    if (in.size() == 1) return pathClearsModel(moves, target, cutter, floorZ, tolerance, sample);
    moves.Clear();
    for (const Point& p : in) moves.Add(p);
    return pathClearsModel(moves, target, cutter, floorZ, tolerance, sample);
  };

  CPolyline out;
  out.Reserve(outline.Size());
  out.Add(outline[0]);
  for (int k = 0; k + 1 < outline.Size(); ++k) {
    const Point& b = outline[k + 1];
    Point from = outline[k];
    if (from.z > level || b.z > level) {
      out.Add(b);
      continue;
    }
    // The move's points still to reach, the nearest last.
    std::vector<Point> ahead{b};
    std::vector<Point> in;
    int added = 0;
    while (!ahead.empty()) {
      if (added < kMostPerMove && edgeBeyond(from, ahead.back(), in)) {
        // In to the deepest point and back out the same way. A chase counts
        // once: the moves along its way are looked at like the others.
        ++added;
        for (size_t k = 0; k + 1 < in.size(); ++k) ahead.push_back(in[k]);
        for (size_t k = in.size(); k-- > 0;) ahead.push_back(in[k]);
        continue;
      }
      from = ahead.back();
      ahead.pop_back();
      out.Add(from);
    }
  }
  outline = std::move(out);
}

void settleOntoFloor(CPolyline& outline, const drop_cutter& cutter, const cam::DropCutterTarget& target,
                     double floorZ, double tolerance, double step, double reach,
                     const std::function<bool(const Point&)>& allowed) {
  const int n = outline.Size();
  if (n < 2 || !(tolerance > 0) || !(step > 0)) return;
  const double level = floorZ + tolerance / 10;
  const double sample = step / 4;
  constexpr int kMostPerMove = 32;
  const auto onFloor = [&](const Point& p) {
    const tv::cl_point q(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(floorZ));
    return target.RestsAtOrBelow(q, cutter, 1, level);
  };
  // The floor nearest p along the unit direction out (p itself off it),
  // within a tenth of the tolerance, on the floor's side; false when the
  // floor lies further than reach.
  const auto footOut = [&](const Point& p, const Point& out, Point& foot) {
    Point at = p;
    at.z = floorZ;
    double off = 0, on = -1;
    for (double d = sample; d <= reach + sample; d += sample) {
      if (onFloor(at + out * d)) {
        on = d;
        break;
      }
      off = d;
    }
    if (on < 0) return false;
    while (on - off > tolerance / 10) {
      const double d = (on + off) / 2;
      (onFloor(at + out * d) ? on : off) = d;
    }
    foot = at + out * on;
    return allowed(foot);
  };
  const auto leftOf = [](const Point& a, const Point& b, Point& out) {
    Point u = b - a;
    u.z = 0;
    const double length = u.Length();
    if (!(length > 0)) return false;
    out = Point(-u.y / length, u.x / length, 0);
    return true;
  };
  const bool closed = n > 2 && outline[0].IsExactlyEqual(outline[n - 1]);
  // Points that stand above the floor beside it come down onto its edge.
  std::vector<bool> raised(static_cast<size_t>(n), false);
  for (int k = 0; k < n; ++k) {
    if (!(outline[k].z > level)) continue;
    const Point& before = k > 0 ? outline[k - 1] : (closed ? outline[n - 2] : outline[k]);
    const Point& after = k + 1 < n ? outline[k + 1] : (closed ? outline[1] : outline[k]);
    Point out;
    if (!leftOf(before, after, out)) continue;
    Point foot;
    if (onFloor(outline[k])) {
      foot = outline[k];
      foot.z = floorZ;
    } else if (!footOut(outline[k], out, foot)) {
      continue;
    }
    outline[k] = foot;
    raised[static_cast<size_t>(k)] = true;
  }
  if (closed) outline[n - 1] = outline[0];
  // A move on the floor that cuts across a corner of the part gets the
  // floor's edge beside its middle, until its middle stands on the floor.
  CPolyline result;
  result.Reserve(outline.Size());
  result.Add(outline[0]);
  for (int k = 0; k + 1 < n; ++k) {
    Point from = outline[k];
    const Point& to = outline[k + 1];
    if (from.z > level || to.z > level) {
      result.Add(to);
      continue;
    }
    std::vector<Point> ahead{to};
    int added = 0;
    // The place on the move a -> b looked at: its middle; on a move longer
    // than the step (a join along a slot's floor) the first sample off the
    // floor, so a stretch grazing a wall near one end is found too.
    const auto offFloor = [&](const Point& a, const Point& b, Point& at) {
      const double length = a.DistanceXY(b);
      if (!(length > tolerance)) return false;
      const int n = length > step ? static_cast<int>(std::ceil(length / sample)) : 2;
      for (int i = 1; i < n; ++i) {
        const int k = n == 2 ? 1 : i;
        at = a + (b - a) * (static_cast<double>(k) / n);
        at.z = floorZ;
        if (!onFloor(at)) return true;
      }
      return false;
    };
    while (!ahead.empty()) {
      Point middle, out, foot;
      if (added < kMostPerMove && offFloor(from, ahead.back(), middle) && leftOf(from, ahead.back(), out) &&
          footOut(middle, out, foot)) {
        ++added;
        ahead.push_back(foot);
        continue;
      }
      from = ahead.back();
      ahead.pop_back();
      result.Add(from);
    }
  }
  outline = std::move(result);
}

void buildOutlineTree(const std::vector<CPolyline>& closed, const std::vector<CPolyline>& open,
                      pocket_sort& tree, std::vector<CPolyline>& loose) {
  tree.BuildFromPolylines(closed);
  for (const CPolyline& outline : open) {
    bool taken = false;
    for (const auto& node : tree.nodes)
      if (node->Insert(outline)) {
        taken = true;
        break;
      }
    if (!taken) loose.push_back(outline);
  }
}
