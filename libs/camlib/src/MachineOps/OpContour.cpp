#include "camlib/OpContour.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "camlib/OffsetPocket.h"
#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/BoxGrid.h"
#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpContour> g_registrar("contour");

// How much nearer than the cutting radius a path may come to another picked
// shape before it is cut back (mm): above the rounding of the polygon engine
// (0.001 mm units; about 0.0007 mm) and the deviation of the grown shapes
// (kGrowthDeviation), below the tolerances jobs use.
constexpr double kClearanceSlack = 0.003;
// How far (mm) the picked shapes grown by the radius may deviate from the exact
// growth: within a tenth of the tolerance, and no more than this.
constexpr double kGrowthDeviation = 0.002;
// How far (mm) a ring may be thinned before it is clipped: with the engine's
// rounding still within the slack, and within a twentieth of the tolerance.
constexpr double kRingThinning = 0.0005;
// How much the work on a contour's rings (its narrow places, the cutting back
// near other shapes) counts in the bar against its offset, per point.
constexpr double kRingWorkWeight = 0.5;
// Contours up to this many have nodes of their own in the bar.
constexpr size_t kContourBars = 500;
// How far the finished paths are thinned, as a share of the tolerance.
constexpr double kPathThinning = 0.1;
// Cut-back pieces shorter than this (mm) are left out.
constexpr double kShortestPiece = 0.01;
// Gaps between kept stretches of a ring shorter than this (mm) are where the
// engine split it, not where it was cut back.
constexpr double kNegligibleGap = 0.001;
// Boxes of loops are widened by this (mm) before one is taken to hold another:
// more than the polygon engine's rounding, so that no loop it finds inside
// another is passed over.
constexpr double kBoxSlack = 0.002;

CPolyline2d flatLoop(const CPolylinef& path, double tolerance) {
  // The same thinning the offset gives its input, so that the material and the
  // rings are built from the same points.
  CPolylinef copy = path;
  copy.Simplify(clipper_poly2::InsetThinning(tolerance));
  return CPolyline2d(CPolyline(copy));
}

// The places inside a contour cut inside that are too narrow for a cutter of
// the given radius, where its offset loops (the cutter's centre) do not reach:
// a neck narrower than the cutter off a wider area. Those that hold no disc of
// half the radius (the tips of corners) are left out.
// Once `node` is cancelled it may stop early, with what it found so far.
std::vector<std::vector<CPolyline2d>> narrowInside(const CContourRef& contour, double radius, double tolerance,
                                                   tv::progress* node) {
  constexpr double kFine = 100000.0;  // the grid of the tolerance form of Inset
  // Taken as drawn (the search thins it far more coarsely than the offset
  // does), as the area it fills; crossings finer than the search are left to it.
  const ClipPaths wall = evenOddFill(polylinefToPath(contour.GetPath(), kFine), radius / 16 * kFine, node);
  if (node->IsCancelled()) return {};
  ClipPaths reached;
  for (const CPolylinef& loop : contour.GetOffsetPath()) reached.push_back(polylinefToPath(loop, kFine));
  std::vector<std::vector<CPolyline2d>> parts;
  for (const ClipPaths& place :
       narrowPlaces(wall, reached, radius * kFine, radius / 2 * kFine, tolerance * kFine, node)) {
    std::vector<CPolyline2d> loops;
    for (const ClipPath& p : place) loops.push_back(pathToPolyline2d(p, kFine));
    parts.push_back(std::move(loops));
  }
  return parts;
}

// The four corners of the box, counter-clockwise.
CPolyline2d rectangle(const Box2d& box) {
  CPolyline2d r;
  r.Add(box.min.x, box.min.y);
  r.Add(box.max.x, box.min.y);
  r.Add(box.max.x, box.max.y);
  r.Add(box.min.x, box.max.y);
  return r;
}

// The union of many regions, merged in pairs so that no region is merged into
// a large one again and again.
clipper_poly2 unionOf(std::vector<clipper_poly2> parts) {
  if (parts.empty()) return clipper_poly2();
  while (parts.size() > 1) {
    std::vector<clipper_poly2> next;
    next.reserve((parts.size() + 1) / 2);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].Union(parts[i + 1]));
    if (parts.size() % 2) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return std::move(parts.front());
}

// The material the picked contours leave standing, in the model's XY.
//
// Every loop bounds a region: its inside less the insides of the loops nested
// directly in it. The region of a loop cut outside (flipped) is material, that
// of a loop cut inside is not; so a plate cut outside with its holes cut inside
// keeps the plate less the holes, and an island cut outside in a pocket cut
// inside keeps the island. Outside every loop lies material only when every
// outermost loop is cut inside (pocket walls picked on their own).
class PickedMaterial {
public:
  // Once `node` is cancelled it stops part way (the caller drops it).
  PickedMaterial(const std::vector<CContourRef>& contours, double tolerance, tv::progress& node)
      : m_growthTolerance(std::min(0.1 * tolerance, kGrowthDeviation)) {
    const size_t n = contours.size();
    m_loops.reserve(n);
    m_outside.reserve(n);
    // Asked at every loop: a plate's thousands of holes take a while.
    for (const CContourRef& c : contours) {
      if (node.IsCancelled()) return;
      m_loops.push_back(flatLoop(c.GetPath(), tolerance));
      m_outside.push_back(c.GetFlip());
    }
    m_parent.assign(n, -1);
    std::vector<double> area(n, 0.0);
    std::vector<Box2d> boxes(n), grown(n);
    for (size_t i = 0; i < n; ++i) {
      if (node.IsCancelled()) return;
      if (m_loops[i].Size() >= 3) area[i] = FilledArea(m_loops[i]);
      boxes[i] = grown[i] = m_loops[i].GetBounds2d();
      grown[i].Inflate(kBoxSlack);
    }
    // The loops whose boxes may hold another's are found through a grid, in
    // increasing order as a plain pass over them would meet them: a plate's
    // many holes cost about their number, not its square.
    const BoxGrid grid(grown);
    for (size_t i = 0; i < n; ++i) {
      if (node.IsCancelled()) return;
      if (area[i] <= 0 || !boxes[i].IsValid()) continue;
      grid.ForEachOverlapping(boxes[i], [&](size_t j) {
        if (j == i || area[j] <= area[i]) return;
        // A loop holds another only where its box holds the other's (a plate's
        // many holes are told apart here without a boolean).
        if (!grown[j].Contains(boxes[i])) return;
        if (!ClearlyInside(m_loops[i], m_loops[j]) && polygonRelation2d(m_loops[j], m_loops[i], true) != 3)
          return;
        const int p = m_parent[i];
        if (p < 0 || area[j] < area[static_cast<size_t>(p)]) m_parent[i] = static_cast<int>(j);
      });
    }
    m_children.assign(n, {});
    for (size_t j = 0; j < n; ++j)
      if (m_parent[j] >= 0) m_children[static_cast<size_t>(m_parent[j])].push_back(j);
    bool outsideAtTop = false, insideAtTop = false;
    Box2d bounds;
    // The regions are described here and built when a ring first needs them:
    // most are never near a ring on their side, and a long outline's boolean
    // is the costliest step.
    for (size_t i = 0; i < n; ++i) {
      if (area[i] <= 0) continue;
      Box2d own;
      for (const Point2d& p : m_loops[i].m_points) own.Extend(p);
      bounds.Extend(own);
      if (m_parent[i] < 0) {
        (m_outside[i] ? outsideAtTop : insideAtTop) = true;
        m_topLevel.push_back(i);
      }
      if (m_outside[i]) m_regions.push_back({clipper_poly2(), own, static_cast<int>(i), false, {}});
    }
    if (insideAtTop && !outsideAtTop && bounds.IsValid()) {
      bounds.Inflate(std::max(bounds.GetSize().x, bounds.GetSize().y) + 10.0);
      m_regions.push_back({clipper_poly2(), bounds, -1, false, {}});
    }
  }

  // Where the centre of a cutter of the given radius that cuts contour i must
  // not go, as far as it matters inside the box. A loop cut outside that lies in
  // another loop's material (a boss drawn on a plate, a hole picked to be cut
  // outside) is not kept from that material: it was asked to cut it.
  //
  // Only the material on the ring's side of loop i counts: outside the loop
  // for a loop cut outside, inside it for one cut inside. The ring is its
  // offset, so whatever lies beyond the loop is a radius away by construction;
  // leaving it out keeps the ring's own deviations within the tolerance (and
  // the centre line of a slot as wide as the cutter) from being taken for a
  // clash with its own walls.
  clipper_poly2 Forbidden(size_t i, double radius, const Box2d& box) {
    int excluded = -1;
    const int p = m_parent[i];
    if (m_outside[i] && p >= 0 && m_outside[static_cast<size_t>(p)]) excluded = p;
    const double distance = radius - kClearanceSlack;
    std::vector<clipper_poly2> near;
    for (Region& region : m_regions) {
      if (region.owner == excluded && excluded >= 0) continue;
      if (IsWithin(region.owner, i) == m_outside[i]) continue;
      Box2d reach = region.bounds;
      reach.Inflate(distance);
      if (!reach.Overlaps(box)) continue;
      auto it = region.grown.find(distance);
      if (it == region.grown.end())
        it = region.grown.emplace(distance, Area(region).Offset(distance, m_growthTolerance)).first;
      near.push_back(it->second);
    }
    return unionOf(std::move(near));
  }

  bool IsEmpty() const { return m_regions.empty(); }

  // Where material is left because ring i cannot pass at p: going from the
  // nearest point of loop i towards p, the middle of the first stretch that
  // lies outside every picked shape (the strip between the shapes), or p
  // itself when there is none.
  Point2d LeftPlace(size_t i, const Point2d& p) {
    const CPolyline2d& loop = m_loops[i];
    Point2d q = p;
    double best = 1e300;
    for (int k = 0; k + 1 < loop.Size(); ++k) {
      const Point2d& a = loop[k];
      const Point2d d = loop[k + 1] - a;
      const double l2 = d.LengthSquared();
      const double t = l2 > 0 ? std::min(1.0, std::max(0.0, (p - a).Dot(d) / l2)) : 0.0;
      const Point2d c = a + d * t;
      const double dist = c.DistanceSquared(p);
      if (dist < best) best = dist, q = c;
    }
    const double length = q.Distance(p);
    if (!(length > 0)) return p;
    const int steps = std::max(8, std::min(400, static_cast<int>(length / 0.01)));
    int first = -1, last = -1;
    for (int k = 1; k <= steps; ++k) {
      const Point2d x = q + (p - q) * (static_cast<double>(k) / steps);
      const bool free = !IsMaterial(x);
      if (free && first < 0) first = k;
      if (free) last = k;
      if (!free && first >= 0) break;
    }
    if (first < 0) return p;
    return q + (p - q) * ((first + last) / 2.0 / steps);
  }

private:
  // The area of the loop's even-odd fill (engine units): a bow tie's two
  // triangles, where its signed area is about 0. Lobes within a tenth of a
  // millimetre change it too little to change how loops nest.
  static double FilledArea(const CPolyline2d& loop) {
    clipper_poly2 fill;
    fill.paths = evenOddFill(polyline2dToPath(loop), 100.0);  // 0.1 mm in the engine's units
    return std::fabs(fill.TotalArea());
  }

  // Loop a lies inside loop b with room to spare: b passes nowhere through
  // a's box and a's first point is inside b (under the even-odd rule, as b is
  // filled). This settles the usual case (a hole well inside a long outline)
  // without a boolean of the outline.
  static bool ClearlyInside(const CPolyline2d& a, const CPolyline2d& b) {
    if (a.Size() < 3 || b.Size() < 3) return false;
    if (loopMeetsBox(b, a.GetBounds2d())) return false;  // an edge of b near a: the boolean decides
    return b.WindingNumber(a.GetFirst()) % 2 != 0;
  }

  bool IsMaterial(const Point2d& p) {
    const double x = p.x * 1000, y = p.y * 1000;  // the engine's units
    for (Region& region : m_regions) {
      if (p.x < region.bounds.min.x || p.x > region.bounds.max.x || p.y < region.bounds.min.y ||
          p.y > region.bounds.max.y)
        continue;
      bool in = false;
      for (const ClipPath& path : Area(region).paths)
        for (size_t a = 0, b = path.size() - 1; a < path.size(); b = a++)
          if ((path[a].Y > y) != (path[b].Y > y) &&
              x < static_cast<double>(path[b].X - path[a].X) * (y - path[a].Y) / static_cast<double>(path[b].Y - path[a].Y) +
                      path[a].X)
            in = !in;
      if (in) return true;
    }
    return false;
  }

  // Loop j is loop i or nested in it (the material outside every loop, -1, is
  // in none).
  bool IsWithin(int j, size_t i) const {
    for (int k = j; k >= 0; k = m_parent[static_cast<size_t>(k)])
      if (static_cast<size_t>(k) == i) return true;
    return false;
  }

  // The material of one loop (or the material outside every loop, owner -1),
  // built on first use, with its offsets by the distances asked for so far.
  struct Region {
    clipper_poly2 area;
    Box2d bounds;  // of the owner's loop (of all loops, grown, for -1)
    int owner;
    bool built;
    std::map<double, clipper_poly2> grown;
  };

  const clipper_poly2& Area(Region& region) {
    if (region.built) return region.area;
    std::vector<clipper_poly2> inner;
    if (region.owner >= 0) {
      for (size_t j : m_children[static_cast<size_t>(region.owner)]) inner.emplace_back(m_loops[j]);
      region.area = clipper_poly2(m_loops[static_cast<size_t>(region.owner)]).Difference(unionOf(std::move(inner)));
    } else {
      for (size_t j : m_topLevel) inner.emplace_back(m_loops[j]);
      region.area = clipper_poly2(rectangle(region.bounds)).Difference(unionOf(std::move(inner)));
    }
    region.built = true;
    return region.area;
  }

  double m_growthTolerance;
  std::vector<CPolyline2d> m_loops;
  std::vector<bool> m_outside;
  std::vector<int> m_parent;
  std::vector<std::vector<size_t>> m_children;
  std::vector<size_t> m_topLevel;
  std::vector<Region> m_regions;
};

// Arc-length positions along a closed ring.
class RingMeasure {
public:
  explicit RingMeasure(const CPolyline2d& ring) : m_ring(ring) {
    m_s.reserve(static_cast<size_t>(ring.Size()));
    double s = 0;
    for (int i = 0; i < ring.Size(); ++i) {
      if (i > 0) s += ring[i - 1].Distance(ring[i]);
      m_s.push_back(s);
    }
  }

  double Length() const { return m_s.empty() ? 0 : m_s.back(); }

  // The position of the ring point nearest p.
  double At(const Point2d& p) const {
    double best = 1e300, at = 0;
    for (int i = 0; i + 1 < m_ring.Size(); ++i) {
      const Point2d& a = m_ring[i];
      const Point2d d = m_ring[i + 1] - a;
      const double l2 = d.LengthSquared();
      double t = l2 > 0 ? (p - a).Dot(d) / l2 : 0;
      t = std::min(1.0, std::max(0.0, t));
      const double dist = (a + d * t).DistanceSquared(p);
      if (dist < best) {
        best = dist;
        at = m_s[static_cast<size_t>(i)] + t * std::sqrt(l2);
      }
    }
    return at;
  }

  Point2d PointAt(double s) const {
    const auto it = std::upper_bound(m_s.begin(), m_s.end(), s);
    if (it == m_s.begin()) return m_ring.GetFirst();
    if (it == m_s.end()) return m_ring.GetLast();
    const size_t i = static_cast<size_t>(it - m_s.begin()) - 1;
    const double l = m_s[i + 1] - m_s[i];
    const double t = l > 0 ? (s - m_s[i]) / l : 0;
    const Point2d& a = m_ring[static_cast<int>(i)];
    return a + (m_ring[static_cast<int>(i) + 1] - a) * t;
  }

  // The ring from position a to b (a < b), its own vertices in between.
  void AppendStretch(double a, double b, CPolyline2d& out) const {
    if (out.Size() == 0 || !(out.GetLast() == PointAt(a))) out.Add(PointAt(a));
    for (size_t i = 0; i < m_s.size(); ++i)
      if (m_s[i] > a && m_s[i] < b) out.Add(m_ring[static_cast<int>(i)]);
    out.Add(PointAt(b));
  }

private:
  const CPolyline2d& m_ring;
  std::vector<double> m_s;
};

// The parts of a closed ring outside the forbidden area, in the ring's own
// direction: the ring itself (closed true) when none of it is forbidden, else
// open pieces. The middle of every forbidden stretch is added to blocked.
std::vector<std::pair<CPolylinef, bool>> clipRing(const CPolylinef& ring, const clipper_poly2& forbidden,
                                                   double tolerance, std::vector<Point2d>& blocked) {
  std::vector<std::pair<CPolylinef, bool>> out;
  CPolyline2d ring2d(CPolyline{ring});
  if (ring2d.Size() >= 2 && !(ring2d.GetFirst().IsExactlyEqual(ring2d.GetLast())))
    ring2d.Add(ring2d.GetFirst());
  // The offset's arcs are far denser than any path needs; thinned within a
  // fraction of the slack they clip much faster.
  ring2d.Simplify(std::min(kRingThinning, 0.05 * tolerance));
  const RingMeasure measure(ring2d);
  const double length = measure.Length();
  if (ring2d.Size() < 3 || !(length > 0)) {
    out.emplace_back(ring, true);
    return out;
  }
  const Box2d box = ring2d.GetBounds2d();
  // A frame round the ring together with the forbidden paths: inside it under
  // the even-odd rule is what lies outside the forbidden area.
  Box2d frameBox = box;
  frameBox.Inflate(1.0);
  // Paths whose bounds miss the frame change nothing inside it.
  clipper_poly2 allowed(rectangle(frameBox));
  const double scale = 1000.0;  // the engine's units in a millimetre
  const Point2d lo = frameBox.min * scale, hi = frameBox.max * scale;
  for (const ClipPath& path : forbidden.paths) {
    Point2d min, max;
    if (!pathBounds(path, min, max)) continue;
    if (max.x < lo.x || min.x > hi.x || max.y < lo.y || min.y > hi.y) continue;
    allowed.paths.push_back(path);
  }

  // The engine truncates to its units; half a unit added away from 0 makes
  // that a rounding, so the ring it sees is the offset's own.
  CPolyline2d rounded = ring2d;
  for (Point2d& p : rounded.m_points) {
    p.x += std::copysign(0.0005, p.x);
    p.y += std::copysign(0.0005, p.y);
  }
  // Handed over as two halves: the engine loses pieces of an open path whose
  // ends meet.
  std::vector<CPolyline2d> pieces;
  {
    const int middle = rounded.Size() / 2;
    CPolyline2d firstHalf, secondHalf;
    for (int i = 0; i < rounded.Size(); ++i) {
      if (i <= middle) firstHalf.Add(rounded[i]);
      if (i >= middle) secondHalf.Add(rounded[i]);
    }
    for (const CPolyline2d& half : {firstHalf, secondHalf})
      for (CPolyline2d& piece : allowed.ClipOpenPolyline(half)) pieces.push_back(std::move(piece));
  }
  std::vector<std::pair<double, double>> kept;
  for (CPolyline2d& piece : pieces) {
    if (piece.Size() < 2) continue;
    // The engine may hand a piece back reversed: its direction is read from
    // its start and a point a little way along it, the step taken the short
    // way round the ring (a piece is much shorter than the ring; the ring's
    // start and end meet).
    const double pieceLength = piece.Length();
    int k = 1;
    for (double run = 0; k + 1 < piece.Size(); ++k) {
      run += piece[k - 1].Distance(piece[k]);
      if (run >= std::min(0.05, pieceLength / 2)) break;
    }
    double step = measure.At(piece[k]) - measure.At(piece.GetFirst());
    if (step > length / 2)
      step -= length;
    else if (step < -length / 2)
      step += length;
    if (step < 0) piece.Reverse();
    double a = measure.At(piece.GetFirst()), b = measure.At(piece.GetLast());
    // At the ring's start a piece begins at 0 and ends at the full length.
    if (a > length - kNegligibleGap) a = 0;
    if (b < kNegligibleGap) b = length;
    if (b > a) kept.emplace_back(a, b);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::pair<double, double>> merged;
  for (const auto& k : kept) {
    if (!merged.empty() && k.first <= merged.back().second + kNegligibleGap)
      merged.back().second = std::max(merged.back().second, k.second);
    else
      merged.push_back(k);
  }
  double covered = 0;
  for (const auto& m : merged) covered += m.second - m.first;
  if (covered >= length - kNegligibleGap) {
    out.emplace_back(ring, true);
    return out;
  }

  // The forbidden stretches, between the kept ones (round the start too).
  {
    double from = merged.empty() ? 0 : merged.back().second - length;
    for (const auto& m : merged) {
      if (m.first - from > kNegligibleGap)
        blocked.push_back(measure.PointAt(std::fmod((from + m.first) / 2 + length, length)));
      from = m.second;
    }
    if (merged.empty()) blocked.push_back(measure.PointAt(0));
  }
  // A piece that runs through the ring's start is one piece.
  if (merged.size() >= 2 && merged.front().first <= kNegligibleGap &&
      merged.back().second >= length - kNegligibleGap) {
    merged.back().second = length + merged.front().second;
    merged.erase(merged.begin());
  }
  const float z = ring.Size() > 0 ? ring.First().z : 0.0f;
  for (const auto& m : merged) {
    CPolyline2d piece;
    if (m.second > length) {
      measure.AppendStretch(m.first, length, piece);
      measure.AppendStretch(0, m.second - length, piece);
    } else {
      measure.AppendStretch(m.first, m.second, piece);
    }
    if (piece.Length() < kShortestPiece) continue;
    CPolylinef path(piece);
    for (Pointf& p : path.m_points) p.z = z;
    out.emplace_back(std::move(path), false);
  }
  return out;
}

Box2d ringBounds(const CPolylinef& ring) {
  Box2d box;
  for (const Pointf& p : ring.m_points) box.Extend(p.x, p.y);
  box.Inflate(0.01);
  return box;
}

}  // namespace

tvOpContour::tvOpContour() : CContourOp2D(5000) {}

std::shared_ptr<CMachineOp> tvOpContour::Create() { return std::make_shared<tvOpContour>(); }

bool tvOpContour::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Contour", "Contour", m_moves);
}

std::wstring tvOpContour::GetDisplayName() const { return translateMachineOpText(L"Contour"); }

std::shared_ptr<CMachineOp> tvOpContour::Clone() const { return CloneAs<tvOpContour>(); }

json_value tvOpContour::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteContourOpJSON(object);
  return object;
}

bool tvOpContour::FromJSON(const json_value& value) {
  ReadContourOpJSON(value);
  ReadContoursJSON(value);
  return true;
}

bool tvOpContour::Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  StartWarnings(origin);
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(1, translateMachineOpText(L"Offsetting Slot Locations"));
  if (!m_tool) return false;
  // A few contours have a node each for their offset and one for the work on
  // their rings, weighed by their points, so that the bar moves with the
  // offsets' strips; many are steps of the one node.
  const size_t count = m_contours.size();
  const bool ownBars = count > 0 && count <= kContourBars;
  if (ownBars) {
    progress->Split(static_cast<int>(2 * count));
    for (size_t i = 0; i < count; ++i) {
      const double points = static_cast<double>(m_contours[i].GetPath().Size()) + 1;
      progress->Child(static_cast<int>(i))->SetWeight(points);
      progress->Child(static_cast<int>(count + i))->SetWeight(points * kRingWorkWeight);
    }
  } else if (count > 0) {
    // The steps on the first node; the offsets' own bars, on the second, count
    // for nothing.
    progress->Split(2);
    progress->Child(0)->Reset(static_cast<int>(2 * count));
    progress->Child(1)->SetWeight(0);
  }
  // The node of a contour's offset (k 0) or of the work on its rings (k 1);
  // the node of the steps when they have none of their own.
  const auto nodeOf = [&](size_t i, size_t k) {
    return ownBars ? progress->Child(static_cast<int>(k * count + i)) : progress->Child(0);
  };
  const double stepdown = StepdownForPasses("Contour");
  const double top = box.max.z;
  const Point shift(-origin.x, -origin.y, -origin.z);

  const double tolerance = GetTolerance().ToMM();

  // Each contour is offset by the widest part of the cutter that reaches the
  // material over its depth (a tapered cutter's radius at the top of the cut),
  // so that no part of the cutter enters the wall. A slot as wide as the
  // cutter, within the tolerance, is cut along its centre line.
  std::vector<double> radius;
  radius.reserve(m_contours.size());
  double outlineBottom = top;
  for (size_t i = 0; i < count; ++i) {
    CContourRef& contour = m_contours[i];
    const double bottom = contour.GetPath().Size() > 0 ? contour.GetPath().GetBounds().min.z + shift.z : top;
    outlineBottom = std::min(outlineBottom, bottom);
    const double r = m_tool->GetCuttingRadiusMM(top - bottom);
    radius.push_back(r);
    const std::shared_ptr<tv::progress> node = nodeOf(i, 0);
    contour.Offset(r, tolerance, ownBars ? node.get() : progress->Child(1).get());
    if (progress->IsCancelled()) return AbandonCalculation();
    if (ownBars) node->Finish();
    else node->Step();
  }

  // Rings that come nearer another picked shape than the cutter's radius are
  // cut back to where they keep clear of it; with the other shape's ring, what
  // is left runs round both shapes.
  std::unique_ptr<PickedMaterial> material;
  if (m_contours.size() > 1) material = std::make_unique<PickedMaterial>(m_contours, tolerance, *progress);
  if (progress->IsCancelled()) return AbandonCalculation();

  struct Loop {
    CPolylinef path;
    bool closed;
  };
  std::vector<Loop> loops;
  std::vector<Point2d> blocked;
  std::vector<std::vector<CPolyline2d>> narrow;
  double narrowRadius = 0;
  for (size_t i = 0; i < m_contours.size(); ++i) {
    const CContourRef& contour = m_contours[i];
    const std::shared_ptr<tv::progress> node = nodeOf(i, 1);
    if (ownBars) node->Reset(static_cast<int>(contour.GetOffsetPath().size()) + 1);
    if (contour.GetOffsetPath().empty() && contour.GetPath().Size() >= 2) {
      // The material left is the shape's inside.
      const Point2d place = PointInside({CPolyline2d(CPolyline(contour.GetPath()))});
      Warn(OpWarning("The shape near {} is too small for the tool (cutting radius {}) and is not cut.",
                     {ListLocations({place}), OpWarning::Length(radius[i])}));
    } else if (!contour.GetFlip() && radius[i] > tolerance) {
      for (auto& part : narrowInside(contour, radius[i], tolerance, node.get())) narrow.push_back(std::move(part));
      if (progress->IsCancelled()) return AbandonCalculation();
      narrowRadius = std::max(narrowRadius, radius[i]);
    }
    for (const CPolylinef& offset : contour.GetOffsetPath()) {
      std::vector<std::pair<CPolylinef, bool>> pieces;
      if (material && !material->IsEmpty() && radius[i] > kClearanceSlack) {
        std::vector<Point2d> here;
        pieces = clipRing(offset, material->Forbidden(i, radius[i], ringBounds(offset)), tolerance, here);
        // A place within a millimetre of one already named (the other shape's
        // ring blocked in the same strip) is not named again.
        for (const Point2d& p : here) {
          const Point2d place = material->LeftPlace(i, p);
          if (std::none_of(blocked.begin(), blocked.end(), [&](const Point2d& b) { return b.Distance(place) < 1.0; }))
            blocked.push_back(place);
        }
      } else {
        pieces.emplace_back(offset, true);
      }
      for (auto& piece : pieces) {
        CPolylinef loop = std::move(piece.first);
        loop.Translate(shift);
        loop.Simplify(kPathThinning * tolerance);
        loops.push_back({std::move(loop), piece.second});
      }
      if (ownBars && !node->Step()) return AbandonCalculation();
    }
    if (ownBars) node->Finish();
    else if (!node->Step()) return AbandonCalculation();
  }
  WarnNarrowParts(narrow, Point2d(0, 0), narrowRadius);
  if (!blocked.empty())
    Warn(OpWarning("The tool cannot pass between the picked shapes near {}; the path is "
                   "cut back there and the material between them is left.",
                   {ListLocations(blocked)}));

  for (const Loop& loop : loops) {
    if (loop.path.Size() < 2) continue;
    const double bottom = loop.path.GetBounds().min.z;
    for (double z : equalPassHeights("Contour", top, bottom, stepdown)) {
      CPolylinef pass = loop.path;
      pass.LimitZMin(z);
      if (loop.closed && !(pass.First() == pass.Last())) pass.Add(pass.First());
      AppendPass(CPolyline(pass));
    }
  }
  WarnWhenNothingCut(top, outlineBottom);
  progress->Finish();
  return EndCalculation(progress);
}
