#include "FadingBendFollower.h"

#include <algorithm>
#include <cmath>

#include "camlib/Tunables.h"
#include "camlib/clPoint.h"

namespace {

std::vector<Point> pointsOf(const CPolyline& line) {
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(line.Size()));
  for (int i = 0; i < line.Size(); ++i) out.push_back(line[i]);
  return out;
}

std::vector<Point> pointsOf(const MatSideTracer::path_t& path) {
  std::vector<Point> out;
  for (const tv::cl_point& p : path) out.push_back(p.ToPoint());
  return out;
}

// After point `at`, out along `detour` and back to `at`.
void addDetour(std::vector<Point>& path, std::size_t at, const std::vector<Point>& detour) {
  if (detour.empty()) return;
  std::vector<Point> way(detour);
  for (std::size_t i = detour.size() - 1; i-- > 0;) way.push_back(detour[i]);
  way.push_back(path[at]);
  path.insert(path.begin() + static_cast<std::ptrdiff_t>(at + 1), way.begin(), way.end());
}

// The point of the path nearest q across XY, made a vertex of it where it
// lies within a move: its index, and whether it was inserted. The simplified
// outline keeps few vertices along a straight bend, so its nearest vertex may
// lie far from a traced point. A vertex put in is a cutter location like the
// others, the cutter dropped there by `drop`: the move's height there is only
// a chord's, which may stand well above the drop where the bend's floor dips
// between the kept vertices (the moves either side of it are brought down to
// the drop later, as every move is; a vertex is never moved).
template <class Drop>
std::pair<std::size_t, bool> attachPoint(std::vector<Point>& path, const Point& q, const Drop& drop) {
  std::size_t best = 0;
  double bestDistance = path[0].DistanceXY(q), bestT = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Point d = path[i + 1] - path[i];
    const double l2 = d.x * d.x + d.y * d.y;
    const double t =
        l2 > 0 ? std::clamp(((q.x - path[i].x) * d.x + (q.y - path[i].y) * d.y) / l2, 0.0, 1.0) : 0.0;
    const double distance = (path[i] + d * t).DistanceXY(q);
    if (distance < bestDistance) best = i, bestDistance = distance, bestT = t;
  }
  if (bestT <= 0) return {best, false};
  if (bestT >= 1) return {best + 1, false};
  const Point on = path[best] + (path[best + 1] - path[best]) * bestT;
  const Point p = drop(on.x, on.y);
  path.insert(path.begin() + static_cast<std::ptrdiff_t>(best + 1), p);
  return {best + 1, true};
}

// The followed points are simplified as the traced ones were.
void setPoints(CPolyline& line, const std::vector<Point>& points, double simplifyTolerance) {
  line.Clear();
  line.Reserve(static_cast<int>(points.size()));
  for (const Point& p : points) line.Add(p);
  line.Simplify(simplifyTolerance);
}

bool isCorner(const std::shared_ptr<processed_points>& outline) {
  return outline && !outline->outer;
}

}  // namespace

FadingBendFollower::FadingBendFollower(const cam::DropCutterTarget& target,
                                       const drop_cutter& cutter, double floorZ, double top,
                                       double step, double tolerance, double traceDistance,
                                       double simplifyTolerance,
                                       const MachineRegion* setupRegion,
                                       const MachineRegion& opRegion, const Point& origin)
    : target_(target),
      cutter_(cutter),
      floorZ_(floorZ),
      top_(top),
      step_(step),
      tolerance_(tolerance),
      traceDistance_(traceDistance),
      simplifyTolerance_(simplifyTolerance),
      setupRegion_(setupRegion),
      opRegion_(opRegion),
      origin_(origin),
      cosBend_(std::cos(getClNetBendAngle() * M_PI / 180.0)) {}

void FadingBendFollower::Follow(const std::vector<MatSideTracer::path_t>& traced,
                                std::vector<std::shared_ptr<processed_points>>& outlines,
                                const Classify& classify, tv::progress* node) {
  tracedSize_.assign(traced.size(), 0);
  for (std::size_t k = 0; k < traced.size(); ++k) {
    int index = 0;
    for (const tv::cl_point& p : traced[k])
      grid_[CellOf(p.ToPoint())].push_back({p.ToPoint(), static_cast<int>(k), index++});
    tracedSize_[k] = index;
  }

  // What is followed from where: an open corner from its own ends, a closed
  // one from those of its traced path (which the closing move joins: the way
  // on from each leads on along its own bend), and a piece the classification
  // dropped (too short to be cut on its own) from its traced ends. Each end is
  // followed by itself, so all of them at once.
  struct Ends {
    std::size_t k;
    std::vector<Point> path;
    std::vector<Point> atBack, atFront;
    OwnEnd ownBack, ownFront;  // the traced points at each end of `path`
    bool closed;
  };
  std::vector<Ends> ends;
  for (std::size_t k = 0; k < outlines.size(); ++k) {
    std::vector<Point> path;
    bool closed = false;
    if (isCorner(outlines[k])) {
      const CPolyline& line = outlines[k]->outline;
      if (line.Size() < 2) continue;
      closed = outlines[k]->closed;
      path = closed ? pointsOf(traced[k]) : pointsOf(line);
    } else if (!outlines[k] && traced[k].size() >= 2) {
      path = pointsOf(traced[k]);
    } else {
      continue;
    }
    // The classification may have turned the path round: each end of `path`
    // is the traced end nearest it.
    const std::vector<Point> tracedPoints = pointsOf(traced[k]);
    const auto ownEnd = [&](const Point& end) {
      const bool atBack =
          tracedPoints.back().DistanceXY(end) <= tracedPoints.front().DistanceXY(end);
      const Point& tip = atBack ? tracedPoints.back() : tracedPoints.front();
      const std::size_t n = tracedPoints.size();
      int count = 0;
      while (static_cast<std::size_t>(count) < n &&
             (atBack ? tracedPoints[n - 1 - static_cast<std::size_t>(count)]
                     : tracedPoints[static_cast<std::size_t>(count)])
                     .DistanceXY(tip) <= 1.5 * step_)
        ++count;
      return OwnEnd{atBack, count};
    };
    const OwnEnd ownBack = ownEnd(path.back()), ownFront = ownEnd(path.front());
    ends.push_back({k, std::move(path), {}, {}, ownBack, ownFront, closed});
  }
  if (node) node->Reset(static_cast<int>(2 * ends.size()));
  parallelFor(
      static_cast<int>(2 * ends.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          if (node && !node->Step()) return;
          Ends& e = ends[static_cast<std::size_t>(i / 2)];
          const bool atBack = i % 2 == 0;
          // A closed path's ends are joined by its closing move.
          const Point* otherEnd = e.closed ? &(atBack ? e.path.front() : e.path.back()) : nullptr;
          (atBack ? e.atBack : e.atFront) = FollowEnd(e.path, static_cast<int>(e.k), atBack,
                                                      atBack ? e.ownBack : e.ownFront, otherEnd);
        }
      },
      1);
  if (node && node->IsCancelled()) return;

  const auto dropAt = [this](double x, double y) { return Drop(x, y); };
  // The corners, in place.
  for (const Ends& e : ends) {
    if (!outlines[e.k] || (e.atBack.empty() && e.atFront.empty())) continue;
    CPolyline& line = outlines[e.k]->outline;
    std::vector<Point> path = pointsOf(line);
    if (!outlines[e.k]->closed) {
      path.insert(path.end(), e.atBack.begin(), e.atBack.end());
      path.insert(path.begin(), e.atFront.rbegin(), e.atFront.rend());
    } else {
      // A detour leaves the outline where it passes nearest the traced end,
      // unless it starts up or down a wall from there (another bend). The
      // later detour first, so that the other's place stays put.
      std::size_t back = 0, front = 0;
      if (!e.atBack.empty()) back = attachPoint(path, e.path.back(), dropAt).first;
      if (!e.atFront.empty()) {
        const auto [at, inserted] = attachPoint(path, e.path.front(), dropAt);
        front = at;
        if (inserted && at <= back && !e.atBack.empty()) ++back;
      }
      const auto fits = [&](std::size_t at, const std::vector<Point>& detour) {
        return detour.empty() || IsWallStep(path[at], detour.front()) ? std::vector<Point>() : detour;
      };
      const std::vector<Point> fromBack = fits(back, e.atBack), fromFront = fits(front, e.atFront);
      if (fromBack.empty() && fromFront.empty()) continue;
      addDetour(path, std::max(back, front), back >= front ? fromBack : fromFront);
      addDetour(path, std::min(back, front), back >= front ? fromFront : fromBack);
    }
    setPoints(line, path, simplifyTolerance_);
  }

  // The pieces: each joins the corner it starts from as a detour, or becomes
  // a corner of its own when it has grown long enough.
  for (const Ends& e : ends) {
    if (outlines[e.k] || (e.atBack.empty() && e.atFront.empty())) continue;
    std::vector<Point> piece = e.path;
    piece.insert(piece.end(), e.atBack.begin(), e.atBack.end());
    piece.insert(piece.begin(), e.atFront.rbegin(), e.atFront.rend());
    bool joined = false;
    for (const bool fromBack : {false, true}) {
      const Point end = fromBack ? piece.back() : piece.front();
      int host = -1;
      Point at;
      if (!NearestCorner(end, outlines, host, at)) continue;
      CPolyline& line = outlines[static_cast<std::size_t>(host)]->outline;
      std::vector<Point> path = pointsOf(line);
      std::vector<Point> detour(piece);
      if (fromBack) std::reverse(detour.begin(), detour.end());
      const std::size_t vertex = attachPoint(path, at, dropAt).first;
      if (IsWallStep(path[vertex], detour.front())) continue;
      addDetour(path, vertex, detour);
      setPoints(line, path, simplifyTolerance_);
      joined = true;
      break;
    }
    if (joined) continue;
    MatSideTracer::path_t grown;
    for (const Point& p : piece) grown.push_back(tv::cl_point(p));
    auto outline = classify(grown);
    if (isCorner(outline)) outlines[e.k] = outline;
  }
}

FadingBendFollower::Cell FadingBendFollower::CellOf(const Point& p) const {
  return {static_cast<long long>(std::floor(p.x / step_)),
          static_cast<long long>(std::floor(p.y / step_))};
}

// The nearest traced point of a corner within the trace distance of `q`.
bool FadingBendFollower::NearestCorner(
    const Point& q, const std::vector<std::shared_ptr<processed_points>>& outlines, int& host,
    Point& at) const {
  const Cell c = CellOf(q);
  const long long reach = static_cast<long long>(std::ceil(traceDistance_ / step_));
  double best = traceDistance_;
  for (long long dx = -reach; dx <= reach; ++dx)
    for (long long dy = -reach; dy <= reach; ++dy) {
      const auto it = grid_.find({c.first + dx, c.second + dy});
      if (it == grid_.end()) continue;
      for (const Traced& t : it->second) {
        if (!isCorner(outlines[static_cast<std::size_t>(t.path)])) continue;
        const double d = t.p.DistanceXY(q);
        if (d < best) best = d, host = t.path, at = t.p;
      }
    }
  return host >= 0;
}

// Whether a traced point of another path, or of this one away from the end
// being followed, lies within half a step.
bool FadingBendFollower::NearOtherPoint(const Point& q, int path, const OwnEnd& own) const {
  const Cell c = CellOf(q);
  const double r = 0.5 * step_;
  const int size = tracedSize_[static_cast<std::size_t>(path)];
  for (long long dx = -1; dx <= 1; ++dx)
    for (long long dy = -1; dy <= 1; ++dy) {
      const auto it = grid_.find({c.first + dx, c.second + dy});
      if (it == grid_.end()) continue;
      for (const Traced& t : it->second) {
        if (t.p.DistanceXY(q) >= r) continue;
        if (t.path != path) return true;
        const bool atOwnEnd = own.atBack ? t.index >= size - own.count : t.index < own.count;
        if (!atOwnEnd) return true;
      }
    }
  return false;
}

// A step up or down a wall: more than the tolerance in height and steeper
// than 80 degrees, where the traced paths are cut too (another bend lies at
// the wall's foot or top, not this one's way on).
bool FadingBendFollower::IsWallStep(const Point& a, const Point& b) const {
  const double rise = std::fabs(b.z - a.z);
  return rise > tolerance_ && rise > std::tan(80.0 * M_PI / 180.0) * a.DistanceXY(b);
}

// The filters the net's bends pass before they are traced.
bool FadingBendFollower::Keeps(const Point& p) const {
  if (p.z > top_) return false;
  if (setupRegion_ && !setupRegion_->Contains(p)) return false;
  if (opRegion_.HasBoundaries() && !opRegion_.Contains(p + origin_)) return false;
  return true;
}

// The cutter location at (x, y), dropped on the model as the net's points
// are: holding tabs included (a followed point rests on a tab, never under
// it), and held in their single precision (a link to a path's end starts
// straight above it only when both round alike).
Point FadingBendFollower::Drop(double x, double y) const {
  tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(floorZ_));
  target_.DropCutter(p, cutter_, 0);
  return p.ToPoint();
}

// The lowest point of the sharpest concave turn across `dir` near `centre`,
// if one turns by more than the bend angle.
bool FadingBendFollower::FindBendAcross(const Point& centre, const Point& dir, Point& found) const {
  constexpr int kHalf = 6;
  const double h = step_ / 8;
  const Point n(-dir.y, dir.x, 0);
  Point pts[2 * kHalf + 1];
  for (int i = 0; i <= 2 * kHalf; ++i) {
    const Point q = centre + n * ((i - kHalf) * h);
    pts[i] = Drop(q.x, q.y);
  }
  double bestCos = cosBend_;
  bool any = false;
  for (int i = 2; i + 2 <= 2 * kHalf; ++i) {
    // Slopes on either side of the sample, one sample apart, so that a sharp
    // turn between two samples is measured whole.
    Point in = pts[i - 1] - pts[i - 2], out = pts[i + 2] - pts[i + 1];
    const double rise = out.z - in.z;
    if (!in.TryMakeUnit() || !out.TryMakeUnit()) continue;
    const double c = in.Dot(out);
    // Concave: the height rises faster after the turn than before it.
    if (!(c < bestCos) || !(rise > 0)) continue;
    bestCos = c;
    const int lo = pts[i - 1].z < pts[i].z ? (pts[i - 1].z < pts[i + 1].z ? i - 1 : i + 1)
                                           : (pts[i].z < pts[i + 1].z ? i : i + 1);
    found = pts[lo];
    any = true;
  }
  return any;
}

// The points followed on from one end of the path, outwards.
std::vector<Point> FadingBendFollower::FollowEnd(const std::vector<Point>& path, int index,
                                                 bool atBack, const OwnEnd& own,
                                                 const Point* otherEnd) const {
  std::vector<Point> followedPoints;
  // The direction of travel at the end, taken over about a step of the path.
  const Point end = atBack ? path.back() : path.front();
  Point back = end;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n; ++i) {
    back = atBack ? path[n - 1 - i] : path[i];
    if (back.DistanceXY(end) >= step_) break;
  }
  Point dir = end - back;
  dir.z = 0;
  if (!dir.TryMakeUnit()) return followedPoints;
  const double cosTurn = 0.5;
  // The closing move of a closed path is its way on where the other end lies
  // ahead within the trace distance.
  if (otherEnd) {
    Point gap = *otherEnd - end;
    gap.z = 0;
    const double length = gap.Length();
    if (length <= traceDistance_ && (length == 0 || gap.Dot(dir) >= cosTurn * length))
      return followedPoints;
  }
  const double advance = step_ / 2;
  Point current = end;
  double followed = 0;
  while (followed < 4 * step_) {
    // Where the way on reaches another path (or this one), the bend has been
    // traced beyond: nothing to look for there.
    const Point centre = current + dir * advance;
    if (NearOtherPoint(centre, index, own)) break;
    Point next;
    if (!FindBendAcross(centre, dir, next)) break;
    Point move = next - current;
    move.z = 0;
    const double length = move.Length();
    if (length < 0.25 * advance || !move.TryMakeUnit() || move.Dot(dir) < cosTurn) break;
    if (!Keeps(next) || NearOtherPoint(next, index, own)) break;
    // Only the same bend: not the foot of a wall below it (or a ledge above).
    if (IsWallStep(current, next)) break;
    followedPoints.push_back(next);
    followed += length;
    dir = move;
    current = next;
  }
  return followedPoints;
}
