// Offsets held to a tolerance: the paths thinned (Douglas-Peucker) and offset
// in stages, a long input offset in strips across its longer side and joined
// again, and the centre loops of what an inset makes vanish. The forms of
// clipper_poly2 that take a tolerance (Offset, Inset) are built on these.

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "ClipperLayer.h"
#include "DouglasPeucker.h"
#include "tv/Box.h"
#include "tv/BoxGrid.h"
#include "tv/Polyline.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/progresslisten.h"

using namespace clipper_layer;

namespace {

// Engine units per millimetre of the tolerance forms: fine enough that the
// grid costs a negligible share of the smallest tolerance, coarse enough that a
// drawing a few metres across stays in the engine's fast integer range.
constexpr double kFineScale = 100000.0;

// How a tolerance form shares out its tolerance: the outline thinned before
// the offset, the chords of the joins, the thinning between stages.
constexpr double kThinShare = 0.2;
constexpr double kArcShare = 0.15;
constexpr double kStageThinShare = 0.05;

// The engine rounds the number of chords of a join to the nearest whole, so
// its last chord may span one and a half steps and fall short of the arc by
// 2.25 times the arc tolerance it is given.
constexpr double kLastChordFactor = 2.25;

// An engine call on more vertices than this is made so that a cancel is heard
// while the engine works (tv::runListening); a smaller one is over sooner
// than a thread is started.
constexpr size_t kListenVertices = 256;

// From the point of segment ab nearest p to p.
std::pair<double, double> offsetFromSegment(const ClipPoint& a, const ClipPoint& b, const ClipPoint& p) {
  const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
  const double px = static_cast<double>(p.X - a.X), py = static_cast<double>(p.Y - a.Y);
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return {px - t * dx, py - t * dy};
}

double distanceToSegment(const ClipPoint& a, const ClipPoint& b, const ClipPoint& p) {
  const auto [x, y] = offsetFromSegment(a, b, p);
  return std::hypot(x, y);
}

double squaredDistanceToSegment(const ClipPoint& a, const ClipPoint& b, const ClipPoint& p) {
  const auto [x, y] = offsetFromSegment(a, b, p);
  return x * x + y * y;
}

// The distance of a point from the segment between two path vertices, for
// the shared reduction; Squared gives its square (no root taken).
template <bool kSquared>
class PathChord {
public:
  PathChord(const ClipPoint& a, const ClipPoint& b) : m_a(a), m_b(b) {}
  double Distance(const ClipPoint& p) const {
    return kSquared ? squaredDistanceToSegment(m_a, m_b, p) : distanceToSegment(m_a, m_b, p);
  }

private:
  ClipPoint m_a, m_b;
};

// Douglas-Peucker over a closed path (thinClosedPath): split at vertex 0 and
// the vertex farthest from it, each half reduced by the shared balanced
// reduction (a comb's teeth cost n log n, not n squared), without its fixed
// allowance of classic splits: the paths here are the engine's offsets, never
// kept as a user's passes. Squared, it compares
// squared distances and takes no root: quicker, and the same but where two
// distances tie within rounding.
// Edges of a closed path reduced in one go (douglasPeucker). The balanced
// reduction costs n log n; cut into pieces of this many edges a comb's long
// offsets cost the same per point at every length, and the pieces' ends add
// one vertex in a thousand at most.
constexpr size_t kThinPiece = 1024;

template <bool kSquared>
ClipPath douglasPeucker(const ClipPath& path, double tolerance, size_t fewest) {
  ClipPath pts;
  pts.reserve(path.size());
  for (const ClipPoint& p : path)
    if (pts.empty() || p.X != pts.back().X || p.Y != pts.back().Y) pts.push_back(p);
  while (pts.size() > 1 && pts.back().X == pts.front().X && pts.back().Y == pts.front().Y) pts.pop_back();
  const size_t n = pts.size();
  if (n < fewest || n < 3 || !(tolerance > 0)) return pts;
  size_t far = 0;
  double farthest = -1;
  for (size_t i = 1; i < n; ++i) {
    const double dx = static_cast<double>(pts[i].X - pts[0].X), dy = static_cast<double>(pts[i].Y - pts[0].Y);
    const double d = kSquared ? dx * dx + dy * dy : std::hypot(dx, dy);
    if (d > farthest) farthest = d, far = i;
  }
  const double limit = kSquared ? tolerance * tolerance : tolerance;
  std::vector<bool> removed(n + 1, false);  // index n is vertex 0 again
  uint64_t flagged = 0;
  // Each half is reduced in pieces of at most kThinPiece edges, their ends
  // kept: a piece is within the tolerance of its own chords as the whole
  // would be, at a cost per point that no longer grows with the path.
  std::vector<std::pair<size_t, size_t>> pieces;
  for (const auto& [from, to] : {std::make_pair(size_t{0}, far), std::make_pair(far, n)})
    for (size_t first = from; first < to; first += kThinPiece) pieces.emplace_back(first, std::min(to, first + kThinPiece));
  for (const auto& [first, last] : pieces) {
    std::vector<bool> inner(last - first + 1, false);
    tv::detail::markDouglasPeucker<PathChord<kSquared>>(
        last - first + 1, [&pts, first = first, n](uint64_t i) -> const ClipPoint& { return pts[(first + i) % n]; },
        limit, -std::numeric_limits<double>::infinity(), [] { return false; }, inner, flagged, nullptr, 0);
    for (size_t i = 1; i + 1 < inner.size(); ++i) removed[first + i] = inner[i];
  }
  ClipPath out;
  out.reserve(n - static_cast<size_t>(flagged));
  for (size_t i = 0; i < n; ++i)
    if (!removed[i]) out.push_back(pts[i]);
  return out;
}

}  // namespace

namespace {

// Twice the signed area, exactly (the engine's coordinates are integers).
__int128 twiceArea(const ClipperLib::Path& p) {
  __int128 a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    a += static_cast<__int128>(p[j].X + p[i].X) * (p[j].Y - p[i].Y);
  return a;
}

}  // namespace

namespace {

// The path's even-odd fill as the engine gives it (outer paths positive),
// and whether it differs from the path's own inside. Without a crossing the
// engine adds no vertex and drops only repeated and collinear ones, so the
// fill's area is exactly the path's own; a lobe that runs the other way round,
// or round again, makes them differ.
// With a node the fill of a long path is made as tv::runListening makes its
// work (the engine takes too long on it to go unheard); once the node is
// cancelled it gives up (fill empty, and no difference told).
bool fillDiffers(const ClipperLib::Path& path, ClipperLib::Paths& fill, tv::progress* node) {
  // A plain union: the offset takes paths that touch themselves, and making
  // them strictly simple costs a jagged outline far more than the rest.
  const auto unite = [](const ClipperLib::Path& in, ClipperLib::Paths& out) {
    ClipperLib::Clipper engine;
    engine.AddPath(in, ClipperLib::ptSubject, true);
    engine.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  };
  if (!node || path.size() <= kListenVertices) {
    unite(path, fill);
  } else {
    const auto in = std::make_shared<ClipperLib::Path>(path);
    const auto out = std::make_shared<ClipperLib::Paths>();
    if (!tv::runListening(node, [in, out, unite] { unite(*in, *out); })) {
      fill.clear();
      return false;
    }
    fill = std::move(*out);
  }
  __int128 area = 0;
  for (const ClipperLib::Path& p : fill) area += twiceArea(p);
  return area != twiceArea(path);
}

}  // namespace

ClipPaths evenOddFill(ClipPath path, double detail, tv::progress* node) {
  if (!pathOrientation(path)) reversePath(path);
  if (path.size() < 4) return {path};  // a triangle cannot cross itself
  ClipperLib::Paths fill;
  if (detail > 0) {
    // A copy thinned by the detail tells cheaply whether the path crosses
    // itself beyond it; the tiny crossings of a jagged outline (a trace's
    // noise), each costly to the fill, are no larger.
    // Points within a quarter of it of the last one kept go first (cheap on
    // a dense outline).
    ClipPath sparse;
    sparse.reserve(path.size());
    for (const ClipPoint& v : path) {
      if (!sparse.empty()) {
        const double dx = static_cast<double>(v.X - sparse.back().X), dy = static_cast<double>(v.Y - sparse.back().Y);
        if (dx * dx + dy * dy <= detail * detail / 16) continue;
      }
      sparse.push_back(v);
    }
    const ClipPath coarse = douglasPeucker<true>(sparse, detail, 4);
    if (coarse.size() < path.size() && !fillDiffers(toEngine(coarse), fill, node)) return {path};
    fill.clear();
  }
  if (!fillDiffers(toEngine(path), fill, node)) return {path};
  ZLookup z;
  z.Add(path);
  return fromEngine(fill, &z);
}

ClipPath thinClosedPath(const ClipPath& path, double tolerance, size_t fewest) {
  return douglasPeucker<false>(path, tolerance, fewest);
}

namespace {

void pathBox(const ClipperLib::Path& p, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = std::numeric_limits<double>::infinity();
  x1 = y1 = -std::numeric_limits<double>::infinity();
  for (const ClipperLib::IntPoint& v : p) {
    x0 = std::min(x0, static_cast<double>(v.X)), y0 = std::min(y0, static_cast<double>(v.Y));
    x1 = std::max(x1, static_cast<double>(v.X)), y1 = std::max(y1, static_cast<double>(v.Y));
  }
}

ClipperLib::Paths offsetWhole(const ClipperLib::Paths& paths, double delta, double arcTolerance) {
  ClipperLib::ClipperOffset engine(2, 0.25);
  engine.ArcTolerance = arcTolerance;
  engine.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  engine.Execute(solution, delta);
  return solution;
}

// The union of the paths (non-zero fill), made on a thread of its own while
// this one listens to `node` (tv::runListening): one union of a long offset's
// strips takes the engine far longer than a cancel may wait, and the engine
// cannot be stopped part way. False, with nothing, once the node is cancelled.
bool unionListening(ClipperLib::Paths paths, ClipperLib::Paths& out, tv::progress* node) {
  const auto in = std::make_shared<ClipperLib::Paths>(std::move(paths));
  const auto result = std::make_shared<ClipperLib::Paths>();
  if (!tv::runListening(node, [in, result] {
        ClipperLib::Clipper engine;
        engine.AddPaths(*in, ClipperLib::ptSubject, true);
        engine.Execute(ClipperLib::ctUnion, *result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      }))
    return false;
  out = std::move(*result);
  return true;
}

// The offset of offsetWhole made as unionListening makes its union: one
// strip's offset, or a whole input of many paths, may take the engine too
// long to go unheard. The paths are taken over, not copied (a plate's grown
// holes are millions of vertices).
bool offsetListening(ClipperLib::Paths paths, double delta, double arcTolerance, ClipperLib::Paths& out,
                     tv::progress* node, const std::function<void(double)>& waiting = {}) {
  if (!node) {
    out = offsetWhole(paths, delta, arcTolerance);
    return true;
  }
  const auto in = std::make_shared<ClipperLib::Paths>(std::move(paths));
  const auto result = std::make_shared<ClipperLib::Paths>();
  if (!tv::runListening(
          node, [in, result, delta, arcTolerance] { *result = offsetWhole(*in, delta, arcTolerance); }, waiting))
    return false;
  out = std::move(*result);
  return true;
}

ClipperLib::Path rectanglePath(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1, ClipperLib::cInt y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

ClipperLib::Paths clipToRectangle(const ClipperLib::Paths& paths, const ClipperLib::Path& rectangle) {
  ClipperLib::Clipper engine;
  engine.AddPaths(paths, ClipperLib::ptSubject, true);
  engine.AddPath(rectangle, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  engine.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
  return out;
}

// The closed path cut to the slab wa <= x <= wb, one side after the other:
// what lies outside is replaced by runs along the slab's sides (cut points
// rounded to whole units). The runs may double back on themselves; they lie
// on the slab's sides, which offsetOnce keeps far from what it uses.
ClipperLib::Path clipToSlab(const ClipperLib::Path& path, ClipperLib::cInt wa, ClipperLib::cInt wb) {
  const auto cutSide = [](const ClipperLib::Path& in, ClipperLib::cInt x, bool keepAbove) {
    ClipperLib::Path out;
    out.reserve(in.size() + 4);
    const auto inside = [&](const ClipperLib::IntPoint& v) { return keepAbove ? v.X >= x : v.X <= x; };
    for (size_t i = 0; i < in.size(); ++i) {
      const ClipperLib::IntPoint& p = in[i];
      const ClipperLib::IntPoint& q = in[(i + 1) % in.size()];
      const bool pin = inside(p), qin = inside(q);
      if (pin) out.push_back(p);
      if (pin != qin) {
        const double t = static_cast<double>(x - p.X) / static_cast<double>(q.X - p.X);
        const double y = static_cast<double>(p.Y) + t * static_cast<double>(q.Y - p.Y);
        out.emplace_back(x, static_cast<ClipperLib::cInt>(std::llround(y)));
      }
    }
    return out;
  };
  ClipperLib::Path out = cutSide(path, wa, true);
  if (out.size() >= 3) out = cutSide(out, wb, false);
  return out;
}

// A share of a node's bar, from `from` to `to`: Move(f) puts the bar f of the
// way through it. Without a node it does nothing.
struct BarShare {
  tv::progress* node = nullptr;
  double from = 0, to = 0;
  void Move(double f) const {
    if (node) node->SetFraction(std::min(1.0, from + (to - from) * f));
  }
};

// The share of an offset in strips that its strips take (the join takes the
// rest).
constexpr double kStripsShare = 0.7;

// Vertices of a strip of a long input (offsetOnce).
constexpr size_t kStripVertices = 1000;
// How far (engine units) a vertex on a cut may lie off the line of its
// neighbours and still be taken for a split of one edge: the rounding of the
// cut points.
constexpr double kSeamSlack = 2.0;
// Vertices a path must hold on average for an input to be offset in strips.
constexpr size_t kFewestPerPath = 500;
template <class Paths>
LineCrossings crossingsOf(const Paths& paths) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  double across = 0, along = 0;  // the edges' extents in y and in x
  for (const auto& p : paths) {
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const double x = static_cast<double>(p[i].X), y = static_cast<double>(p[i].Y);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      across += std::fabs(y - static_cast<double>(p[j].Y));
      along += std::fabs(x - static_cast<double>(p[j].X));
    }
  }
  LineCrossings c;
  if (y1 > y0) c.alongX = across / (y1 - y0);
  if (x1 > x0) c.alongY = along / (x1 - x0);
  return c;
}

// An input long enough to be offset in strips: more than one strip's worth,
// so that every long input pays the same per vertex. Many separate paths (the
// holes of a plate) are left whole: the engine joins the strips along their
// common edges at a cost that grows with the number of paths, and such an
// input holds few edges across any line.
template <class Paths>
bool inStrips(const Paths& paths) {
  size_t count = 0;
  for (const auto& p : paths) count += p.size();
  return count > kStripVertices && paths.size() * kFewestPerPath <= count;
}

// An input of at least twice this many vertices in many short paths (a
// plate's holes) is offset in strips of about this many input vertices each.
constexpr size_t kManyPathsStripVertices = size_t(1) << 15;

// The closed path cut to the slab lo <= v <= hi along x, or along y.
ClipperLib::Path cutToSlab(const ClipperLib::Path& path, ClipperLib::cInt lo, ClipperLib::cInt hi, bool alongY) {
  if (!alongY) return clipToSlab(path, lo, hi);
  ClipperLib::Path swapped = path;
  for (ClipperLib::IntPoint& v : swapped) std::swap(v.X, v.Y);
  ClipperLib::Path out = clipToSlab(swapped, lo, hi);
  for (ClipperLib::IntPoint& v : out) std::swap(v.X, v.Y);
  return out;
}

enum class ManyPathsOffset { kNotStripped, kDone, kCancelled };

// The offset of an input of many short paths (a plate's holes) made strip by
// strip. The engine holds a few hundred bytes for every vertex it makes, so
// that in one go a plate of 100,000 holes takes gigabytes for a moment, while
// what is kept is a small share of it. Each strip is offset from the input
// within reach of it, cut to that window (which keeps the winding within it);
// a path of the result inside the strip is kept as it is, one that crosses a
// side of the strip is cut to the strip, and the cut pieces of all strips are
// joined at the end. The cuts go where few vertices' paths cross them. The
// offsetter turns every path round when the one with the lowest vertex runs
// clockwise, so the input is first turned as it would turn it, and each
// window gets a small square far below the input first, which keeps the
// window as it stands; what the offset makes of the square is dropped.
// `paths` may be turned round. Not stripped when a strip would hold all.
// `bar` moves by the input vertices of the strips done.
ManyPathsOffset offsetManyPaths(ClipperLib::Paths& paths, double delta, double arcTolerance, tv::progress* node,
                                const BarShare& bar, ClipperLib::Paths& out) {
  size_t count = 0;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  const ClipperLib::Path* lowest = nullptr;
  ClipperLib::IntPoint at;
  for (const ClipperLib::Path& p : paths) {
    if (p.size() < 3) continue;
    count += p.size();
    for (const ClipperLib::IntPoint& v : p) {
      x0 = std::min(x0, static_cast<double>(v.X)), x1 = std::max(x1, static_cast<double>(v.X));
      y0 = std::min(y0, static_cast<double>(v.Y)), y1 = std::max(y1, static_cast<double>(v.Y));
      if (!lowest || v.Y > at.Y || (v.Y == at.Y && v.X < at.X)) lowest = &p, at = v;
    }
  }
  const size_t strips = count / kManyPathsStripVertices;
  if (strips < 2 || !lowest) return ManyPathsOffset::kNotStripped;
  const double reach = std::fabs(delta) + std::max(4 * arcTolerance, 16.0);
  // The square below everything, and how far below the input its offset lies.
  const double below = y1 + std::fabs(delta) + 4 * reach + 16;
  if (!(below + 4 * reach < static_cast<double>(kEngineRange) / 2)) return ManyPathsOffset::kNotStripped;
  const bool alongY = y1 - y0 > x1 - x0;
  const auto along = [alongY](const ClipperLib::IntPoint& v) { return alongY ? v.Y : v.X; };
  const double lo = alongY ? y0 : x0, hi = alongY ? y1 : x1;
  if (!ClipperLib::Orientation(*lowest))
    for (ClipperLib::Path& p : paths) ClipperLib::ReversePath(p);

  // Each path's span along the cut axis; the cuts are chosen among the gaps
  // between the spans' ends, near an equal share of the vertices, where the
  // fewest vertices' paths cross.
  struct Span {
    ClipperLib::cInt from, to;
    size_t path;
  };
  std::vector<Span> spans;
  spans.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 3) continue;
    ClipperLib::cInt a = along(paths[i][0]), b = a;
    for (const ClipperLib::IntPoint& v : paths[i]) a = std::min(a, along(v)), b = std::max(b, along(v));
    spans.push_back({a, b, i});
  }
  struct Event {
    ClipperLib::cInt at;
    int64_t load;    // vertices of the paths that start (+) or end (-) here
    size_t started;  // vertices of the paths that start here
  };
  std::vector<Event> events;
  events.reserve(2 * spans.size());
  for (const Span& s : spans) {
    const auto n = static_cast<int64_t>(paths[s.path].size());
    events.push_back({s.from, n, static_cast<size_t>(n)});
    events.push_back({s.to, -n, 0});
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  struct Gap {
    double at;       // the middle of the gap between two ends
    int64_t load;    // vertices of the paths that cross it
    double started;  // vertices of the paths that start before it
  };
  std::vector<Gap> gaps;
  int64_t load = 0;
  size_t started = 0;
  for (size_t e = 0; e < events.size(); ++e) {
    load += events[e].load, started += events[e].started;
    if (e + 1 < events.size() && events[e + 1].at > events[e].at + 1)
      gaps.push_back({0.5 * (static_cast<double>(events[e].at) + static_cast<double>(events[e + 1].at)), load,
                      static_cast<double>(started)});
  }
  std::vector<ClipperLib::cInt> cuts;
  const double share = static_cast<double>(count) / static_cast<double>(strips);
  size_t g = 0;
  for (size_t k = 1; k < strips; ++k) {
    const double target = share * static_cast<double>(k);
    const Gap* best = nullptr;
    for (; g < gaps.size() && gaps[g].started < target + share / 4; ++g) {
      const Gap& c = gaps[g];
      if (c.started < target - share / 4) continue;
      const double from = cuts.empty() ? lo : static_cast<double>(cuts.back());
      if (c.at - from < 4 * reach || hi - c.at < 4 * reach) continue;
      if (!best || c.load < best->load ||
          (c.load == best->load && std::fabs(c.started - target) < std::fabs(best->started - target)))
        best = &c;
    }
    if (best) cuts.push_back(static_cast<ClipperLib::cInt>(std::llround(best->at)));
  }
  if (cuts.empty()) return ManyPathsOffset::kNotStripped;

  const auto units = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v)); };
  const ClipperLib::cInt first = units(lo - 4 * reach - 4), last = units(hi + 4 * reach + 4);
  const ClipperLib::cInt squareX = units(x0), squareY = units(below);
  const ClipperLib::Path square{{squareX, squareY}, {squareX + 2, squareY}, {squareX + 2, squareY + 2},
                                {squareX, squareY + 2}};
  const double squareFrom = y1 + std::fabs(delta) + 2 * reach;  // the square's offset lies beyond
  ClipperLib::Paths kept, seams;
  size_t done = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    if (node && node->IsCancelled()) return ManyPathsOffset::kCancelled;
    const ClipperLib::cInt a = k == 0 ? first : cuts[k - 1], b = k == cuts.size() ? last : cuts[k];
    const ClipperLib::cInt wa = units(static_cast<double>(a) - reach), wb = units(static_cast<double>(b) + reach);
    ClipperLib::Paths window;
    window.push_back(ClipperLib::Orientation(square) ? square : ClipperLib::Path(square.rbegin(), square.rend()));
    for (const Span& s : spans) {
      if (s.to < wa || s.from > wb) continue;
      if (s.from >= wa && s.to <= wb) {
        window.push_back(paths[s.path]);
        if (s.from >= a && s.from < b) done += paths[s.path].size();
        continue;
      }
      ClipperLib::Path cut = cutToSlab(paths[s.path], wa, wb, alongY);
      if (cut.size() >= 3) window.push_back(std::move(cut));
      if (s.from >= a && s.from < b) done += paths[s.path].size();
    }
    if (window.size() == 1) continue;
    ClipperLib::Paths offset;
    if (!offsetListening(std::move(window), delta, arcTolerance, offset, node)) return ManyPathsOffset::kCancelled;
    for (ClipperLib::Path& p : offset) {
      if (p.size() < 3) continue;
      ClipperLib::cInt pa = along(p[0]), pb = pa, py = p[0].Y;
      for (const ClipperLib::IntPoint& v : p) pa = std::min(pa, along(v)), pb = std::max(pb, along(v)), py = std::min(py, v.Y);
      if (static_cast<double>(py) > squareFrom) continue;  // the square's
      if (pb <= a || pa >= b) continue;                     // another strip's
      if (pa > a && pb < b) {
        kept.push_back(std::move(p));
        continue;
      }
      ClipperLib::Path cut = cutToSlab(p, a, b, alongY);
      if (cut.size() >= 3) seams.push_back(std::move(cut));
    }
    bar.Move(kStripsShare * static_cast<double>(done) / static_cast<double>(count));
    // Paths behind the next window are done with.
    if (k < cuts.size()) {
      const ClipperLib::cInt next = units(static_cast<double>(cuts[k]) - reach);
      for (const Span& s : spans)
        if (s.to < next && !paths[s.path].empty()) ClipperLib::Path().swap(paths[s.path]);
    }
  }
  if (!seams.empty()) {
    ClipperLib::Paths joined;
    if (!unionListening(std::move(seams), joined, node)) return ManyPathsOffset::kCancelled;
    for (ClipperLib::Path& p : joined) kept.push_back(std::move(p));
  }
  bar.Move(1);
  out = std::move(kept);
  return ManyPathsOffset::kDone;
}

// A round-joined offset. An input of many vertices is offset in strips across
// its longer side, each from the input near it, and the strips joined again:
// in one go the engine's sweep merges the pieces its result starts at every
// tooth of a comb into ever longer ones, walking the whole of one at every
// merge, and for a comb with its teeth along y its sweep line also meets
// every tooth; both grow with the square of the vertices.
// Stops with nothing once `node` (when given) is cancelled, while a strip is
// offset or the strips are joined, or while a whole input is offset.
// `bar`, when it has a node, is moved through its share as the strips are done.
ClipperLib::Paths offsetOnce(ClipperLib::Paths paths, double delta, double arcTolerance,
                             tv::progress* node = nullptr, const BarShare& bar = {}) {
  const auto whole = [&](ClipperLib::Paths in) {
    size_t vertices = 0;
    for (const ClipperLib::Path& p : in) vertices += p.size();
    if (!node || vertices <= kListenVertices) return offsetWhole(in, delta, arcTolerance);
    // The engine tells nothing as it goes: its share of the bar moves by the
    // time it has taken against the time its vertices are expected to take.
    const double expected = engineOffsetSeconds(vertices);
    const auto pace = [&bar, expected](double seconds) { bar.Move(tv::pacedFraction(seconds, expected)); };
    ClipperLib::Paths out;
    if (!offsetListening(std::move(in), delta, arcTolerance, out, node, pace)) return ClipperLib::Paths();
    bar.Move(1);
    return out;
  };
  if (!inStrips(paths) || delta == 0 || !std::isfinite(delta)) {
    if (delta != 0 && std::isfinite(delta)) {
      ClipperLib::Paths out;
      switch (offsetManyPaths(paths, delta, arcTolerance, node, bar, out)) {
        case ManyPathsOffset::kDone:
          return out;
        case ManyPathsOffset::kCancelled:
          return {};
        case ManyPathsOffset::kNotStripped:
          break;
      }
    }
    return whole(std::move(paths));
  }
  size_t count = 0;
  for (const ClipperLib::Path& p : paths) count += p.size();
  // Outer boundaries counter-clockwise, as the offsetter takes them: it turns
  // every path round when the one with the lowest vertex runs clockwise.
  ClipperLib::Paths input = std::move(paths);
  {
    const ClipperLib::Path* lowest = nullptr;
    ClipperLib::IntPoint at;
    for (const ClipperLib::Path& p : input)
      for (const ClipperLib::IntPoint& v : p)
        if (p.size() >= 3 && (!lowest || v.Y > at.Y || (v.Y == at.Y && v.X < at.X))) lowest = &p, at = v;
    if (lowest && !ClipperLib::Orientation(*lowest))
      for (ClipperLib::Path& p : input) ClipperLib::ReversePath(p);
  }
  const auto boxOf = [](const ClipperLib::Paths& ps, double& x0, double& y0, double& x1, double& y1) {
    x0 = y0 = std::numeric_limits<double>::infinity();
    x1 = y1 = -std::numeric_limits<double>::infinity();
    for (const ClipperLib::Path& p : ps) {
      double a0, b0, a1, b1;
      if (p.empty()) continue;
      pathBox(p, a0, b0, a1, b1);
      x0 = std::min(x0, a0), y0 = std::min(y0, b0), x1 = std::max(x1, a1), y1 = std::max(y1, b1);
    }
  };
  const auto swapAxes = [](ClipperLib::Paths& ps) {
    for (ClipperLib::Path& p : ps)
      for (ClipperLib::IntPoint& v : p) std::swap(v.X, v.Y);
  };
  double x0, y0, x1, y1;
  boxOf(input, x0, y0, x1, y1);
  // The cuts run across the longer side. The strips are laid out with x the
  // cut axis (x and y swapped for a tall input, and back for each strip's
  // offset, so that every offset is made as the input stands).
  const bool tall = y1 - y0 > x1 - x0;
  ClipperLib::Paths swapped;
  if (tall) {
    swapped = input;
    swapAxes(swapped);
    boxOf(swapped, x0, y0, x1, y1);
  }
  const ClipperLib::Paths& laid = tall ? swapped : input;
  // Every point of a strip lies within |delta| of the input only through input
  // within the strip widened by |delta|: the offset of the input clipped to
  // the widened strip, clipped to the strip, is the offset's own there. The
  // margin keeps the clipping's own edges (and their arcs) well clear.
  const double reach = std::fabs(delta) + std::max(4 * arcTolerance, 16.0);
  std::vector<ClipperLib::cInt> xs;
  xs.reserve(count);
  for (const ClipperLib::Path& p : laid)
    for (const ClipperLib::IntPoint& v : p) xs.push_back(v.X);
  const size_t strips = (count + kStripVertices - 1) / kStripVertices;
  std::vector<ClipperLib::cInt> cuts;
  std::sort(xs.begin(), xs.end());
  for (size_t k = 1; k < strips; ++k) {
    const ClipperLib::cInt cut = xs[k * count / strips];
    // Strips narrower than the reach would be offset over and over.
    const double from = cuts.empty() ? x0 : static_cast<double>(cuts.back());
    if (static_cast<double>(cut) - from >= 4 * reach && x1 - static_cast<double>(cut) >= 4 * reach) cuts.push_back(cut);
  }
  if (cuts.empty()) return whole(std::move(input));
  const auto units = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v)); };
  const ClipperLib::cInt left = units(x0 - 2 * reach - 2), right = units(x1 + 2 * reach + 2);
  const ClipperLib::cInt bottom = units(y0 - 2 * reach - 2), top = units(y1 + 2 * reach + 2);
  std::vector<std::pair<double, double>> spans;  // x range of each path
  spans.reserve(laid.size());
  for (const ClipperLib::Path& p : laid) {
    double a0, b0, a1, b1;
    pathBox(p, a0, b0, a1, b1);
    spans.emplace_back(a0, a1);
  }
  ClipperLib::Paths pieces;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    if (node && node->IsCancelled()) return {};
    const ClipperLib::cInt a = k == 0 ? left : cuts[k - 1], b = k == cuts.size() ? right : cuts[k];
    const ClipperLib::cInt wa = std::max(left, units(static_cast<double>(a) - reach));
    const ClipperLib::cInt wb = std::min(right, units(static_cast<double>(b) + reach));
    ClipperLib::Paths window;
    for (size_t i = 0; i < laid.size(); ++i) {
      if (laid[i].size() < 3 || spans[i].second < static_cast<double>(wa) || spans[i].first > static_cast<double>(wb))
        continue;
      ClipperLib::Path cut = clipToSlab(laid[i], wa, wb);
      if (cut.size() >= 3) window.push_back(std::move(cut));
    }
    if (window.empty()) continue;
    if (tall) swapAxes(window);
    const ClipperLib::Path strip = tall ? rectanglePath(bottom, a, top, b) : rectanglePath(a, bottom, b, top);
    ClipperLib::Paths offset;
    if (!offsetListening(window, delta, arcTolerance, offset, node)) return {};
    for (ClipperLib::Path& piece : clipToRectangle(offset, strip)) pieces.push_back(std::move(piece));
    bar.Move(kStripsShare * static_cast<double>(k + 1) / static_cast<double>(cuts.size() + 1));
  }
  // The strips joined again along their common edges, swept across the cuts:
  // the engine sweeps a line along x across y, so for cuts across x (a wide
  // input) x and y are swapped for the join, and back. A line along the cuts
  // meets the few edges of one strip. The swap mirrors the paths; each is
  // turned round again so that outer paths keep running counter-clockwise.
  if (!tall) swapAxes(pieces);
  ClipperLib::Paths out;
  if (!unionListening(std::move(pieces), out, node)) return {};
  bar.Move(1);
  if (!tall) {
    swapAxes(out);
    for (ClipperLib::Path& p : out) ClipperLib::ReversePath(p);
  }
  // Where the offset crosses a cut it keeps a vertex, its edge split in two
  // within the rounding: such vertices go, so that the offset has the
  // vertices it has in one go (later steps start rings at straight vertices).
  for (ClipperLib::Path& p : out) {
    if (p.size() < 4) continue;
    ClipperLib::Path kept;
    kept.reserve(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint& v = p[i];
      if (std::binary_search(cuts.begin(), cuts.end(), tall ? v.Y : v.X)) {
        const ClipperLib::IntPoint& u = kept.empty() ? p.back() : kept.back();
        const ClipperLib::IntPoint& w = p[(i + 1) % p.size()];
        const double dx = static_cast<double>(w.X - u.X), dy = static_cast<double>(w.Y - u.Y);
        const double len = std::hypot(dx, dy);
        const double off = len > 0 ? std::fabs(dx * static_cast<double>(v.Y - u.Y) - dy * static_cast<double>(v.X - u.X)) / len : 0;
        const bool between = (static_cast<double>(v.X - u.X) * dx + static_cast<double>(v.Y - u.Y) * dy) > 0 &&
                             (static_cast<double>(w.X - v.X) * dx + static_cast<double>(w.Y - v.Y) * dy) > 0;
        if (between && off <= kSeamSlack) continue;
      }
      kept.push_back(v);
    }
    if (kept.size() >= 3) p.swap(kept);
  }
  return out;
}

// A region (an outer path with its holes) that an offset by up to `depth`
// more makes vanish: the deepest further offset of it that still spans the
// region end to end (its box shrunk by little more than the offset on every
// side), found by halving. A slot's region, as thin as the tolerance, comes
// down to a thin loop round its centre line; where the deeper offsets lose
// its ends (a slot that narrows along its length) the region's own boundary
// is kept.
// Once `node` (when given) is cancelled it stops with what it has.
ClipperLib::Paths centreLoop(const ClipperLib::Paths& region, double depth, double arcTolerance,
                             tv::progress* node = nullptr) {
  double x0, y0, x1, y1;
  pathBox(region.front(), x0, y0, x1, y1);
  const double slack = depth / 8;
  ClipperLib::Paths best = region;
  double lo = 0, hi = depth;
  for (int i = 0; i < 8 && hi - lo > depth / 64; ++i) {
    const double mid = (lo + hi) / 2;
    ClipperLib::Paths r = offsetOnce(region, -mid, arcTolerance, node);
    if (node && node->IsCancelled()) break;
    bool spans = false;
    if (!r.empty()) {
      double a0 = INFINITY, b0 = INFINITY, a1 = -INFINITY, b1 = -INFINITY;
      for (const ClipperLib::Path& p : r) {
        double p0, q0, p1, q1;
        pathBox(p, p0, q0, p1, q1);
        a0 = std::min(a0, p0), b0 = std::min(b0, q0), a1 = std::max(a1, p1), b1 = std::max(b1, q1);
      }
      const double reach = mid + slack;
      spans = a0 - x0 <= reach && b0 - y0 <= reach && x1 - a1 <= reach && y1 - b1 <= reach;
    }
    if (spans) {
      lo = mid;
      best = std::move(r);
    } else {
      hi = mid;
    }
  }
  return best;
}

ClipPaths pathsFromEngine(const ClipperLib::Paths& paths) { return fromEngine(paths, nullptr); }

}  // namespace

bool offsetsInStrips(const ClipPaths& paths) { return inStrips(paths); }

LineCrossings lineCrossings(const ClipPaths& paths) { return crossingsOf(paths); }

ClipPaths offsetRoundJoined(const ClipPaths& paths, double delta, double arcTolerance, tv::progress* node) {
  checkOffsetRange(paths, delta);
  return pathsFromEngine(offsetOnce(toEngine(paths), delta, arcTolerance, node));
}

ClipPaths centreLoops(const ClipPaths& region, double depth, double arcTolerance) {
  if (region.empty() || region.front().empty()) return {};
  return pathsFromEngine(centreLoop(toEngine(region), depth, arcTolerance));
}

namespace {

// The work made as tv::runListening makes it when there is a node and the
// input holds more than kListenVertices vertices, else here. False once the
// node is cancelled.
template <class Work>
bool listenOver(tv::progress* node, size_t vertices, Work work) {
  if (!node || vertices <= kListenVertices) {
    work();
    return true;
  }
  return tv::runListening(node, std::move(work));
}

size_t verticesOf(const ClipperLib::Paths& paths) {
  size_t n = 0;
  for (const ClipperLib::Path& p : paths) n += p.size();
  return n;
}

}  // namespace

namespace {

// Nothing once `node` (when given) is cancelled.
ClipperLib::Paths booleanOf(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::ClipType type,
                            tv::progress* node = nullptr) {
  const auto engine = std::make_shared<ClipperLib::Clipper>();
  engine->AddPaths(a, ClipperLib::ptSubject, true);
  engine->AddPaths(b, ClipperLib::ptClip, true);
  const auto out = std::make_shared<ClipperLib::Paths>();
  if (!listenOver(node, verticesOf(a) + verticesOf(b), [engine, out, type] {
        engine->Execute(type, *out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      }))
    return {};
  return std::move(*out);
}

void collectRegions(const ClipperLib::PolyNode* n, std::vector<ClipperLib::Paths>& out) {
  ClipperLib::Paths region{n->Contour};
  for (const ClipperLib::PolyNode* hole : n->Childs) region.push_back(hole->Contour);
  out.push_back(std::move(region));
  for (const ClipperLib::PolyNode* hole : n->Childs)
    for (const ClipperLib::PolyNode* inner : hole->Childs) collectRegions(inner, out);
}

// The regions of a set (non-zero filled): each an outer path, then its holes.
// None once `node` (when given) is cancelled.
std::vector<ClipperLib::Paths> regionsOf(const ClipperLib::Paths& paths, tv::progress* node = nullptr) {
  // One outer path (an offset of one outline) is its own region.
  if (paths.size() == 1 && ClipperLib::Orientation(paths.front())) return {paths};
  const auto engine = std::make_shared<ClipperLib::Clipper>();
  engine->AddPaths(paths, ClipperLib::ptSubject, true);
  const auto tree = std::make_shared<ClipperLib::PolyTree>();
  if (!listenOver(node, verticesOf(paths), [engine, tree] {
        engine->Execute(ClipperLib::ctUnion, *tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      }))
    return {};
  std::vector<ClipperLib::Paths> out;
  for (const ClipperLib::PolyNode* n : tree->Childs) collectRegions(n, out);
  return out;
}

// For each region (an outer path, then its holes): some outer path of
// `paths` starts inside it (within its outer path, outside its holes). The
// region paths are looked up by their boxes, so that many small regions (the
// cells between the holes of a plate) cost about their number.
std::vector<bool> reachedRegions(const ClipperLib::Paths& paths, const std::vector<ClipperLib::Paths>& regions) {
  std::vector<Box2d> boxes;
  std::vector<std::pair<size_t, size_t>> owner;  // region, path within it
  for (size_t r = 0; r < regions.size(); ++r)
    for (size_t h = 0; h < regions[r].size(); ++h) {
      double x0, y0, x1, y1;
      pathBox(regions[r][h], x0, y0, x1, y1);
      boxes.push_back(regions[r][h].empty() ? Box2d() : Box2d(Point2d(x0, y0), Point2d(x1, y1)));
      owner.emplace_back(r, h);
    }
  const BoxGrid grid(boxes);
  std::vector<bool> reached(regions.size(), false);
  std::vector<size_t> inOuter, holesIn;
  std::vector<char> inHole(regions.size(), 0);
  for (const ClipperLib::Path& p : paths) {
    if (p.empty() || !ClipperLib::Orientation(p)) continue;
    const ClipperLib::IntPoint& start = p.front();
    const Point2d at(static_cast<double>(start.X), static_cast<double>(start.Y));
    inOuter.clear();
    holesIn.clear();
    grid.ForEachHolding(at, [&](size_t i) {
      const auto [r, h] = owner[i];
      if (h == 0) {
        if (!reached[r] && ClipperLib::PointInPolygon(start, regions[r][0]) != 0) inOuter.push_back(r);
      } else if (ClipperLib::PointInPolygon(start, regions[r][h]) == 1) {
        holesIn.push_back(r);
      }
    });
    for (size_t r : holesIn) inHole[r] = 1;
    for (size_t r : inOuter)
      if (!inHole[r]) reached[r] = true;
    for (size_t r : holesIn) inHole[r] = 0;
  }
  return reached;
}

double boxDiagonal(const ClipperLib::Path& p) {
  double x0, y0, x1, y1;
  pathBox(p, x0, y0, x1, y1);
  return p.empty() ? 0 : std::hypot(x1 - x0, y1 - y0);
}

}  // namespace

ClipPaths vanishedCentreLoops(const ClipPaths& wide, const ClipPaths& kept, double half, double arcTolerance,
                              tv::progress* node) {
  const auto cancelled = [node] { return node && node->IsCancelled(); };
  const ClipperLib::Paths keptPaths = toEngine(kept);
  ClipPaths out;
  ClipperLib::Paths reached;
  const std::vector<ClipperLib::Paths> regions = regionsOf(toEngine(wide), node);
  if (cancelled()) return {};
  const std::vector<bool> isReached = reachedRegions(keptPaths, regions);
  for (size_t r = 0; r < regions.size(); ++r) {
    const ClipperLib::Paths& region = regions[r];
    if (isReached[r]) {
      reached.insert(reached.end(), region.begin(), region.end());
      continue;
    }
    for (const ClipPath& loop : pathsFromEngine(centreLoop(region, half, arcTolerance, node))) out.push_back(loop);
    if (cancelled()) return {};
  }
  if (reached.empty()) return out;
  // Grown back by a little more than it shrank, the offset covers its region
  // but for the strips that vanished in it and the tips of sharp corners; the
  // tips are short. The margin allows the offset to be thinned and its arcs
  // coarse: it only has to cover.
  ClipperLib::Paths coarse;
  coarse.reserve(keptPaths.size());
  for (const ClipPath& k : kept) {
    ClipPath t = thinClosedPath(k, 0.05 * half, 4);
    coarse.push_back(toEngine(t.size() >= 3 ? t : k));
  }
  const ClipperLib::Paths grown = offsetOnce(coarse, 1.25 * half, 0.1 * half, node);
  if (cancelled()) return {};
  const ClipperLib::Paths strips = booleanOf(reached, grown, ClipperLib::ctDifference, node);
  if (cancelled()) return {};
  if (strips.empty()) return out;
  for (const ClipperLib::Paths& strip : regionsOf(strips, node)) {
    if (boxDiagonal(strip.front()) < 4 * half) continue;
    for (const ClipPath& loop : pathsFromEngine(centreLoop(strip, half, arcTolerance, node))) out.push_back(loop);
    if (cancelled()) return {};
  }
  return cancelled() ? ClipPaths() : out;
}

std::vector<ClipPaths> narrowPlaces(const ClipPaths& region, const ClipPaths& reached, double radius,
                                    double least, double tolerance, tv::progress* node) {
  const auto cancelled = [node] { return node && node->IsCancelled(); };
  std::vector<ClipPaths> out;
  // Everything here is held to an eighth of least, far coarser than the
  // rings: a place found still holds a disc nearly as large, and the walls
  // (long and jagged) and the rings (dense arcs) would make the booleans and
  // the growth of the rings cost far more than the rings did.
  const double coarse = least / 8;
  auto thinned = [coarse](const ClipPaths& paths) {
    ClipperLib::Paths out;
    for (const ClipPath& p : paths) {
      // Points within half of it of the last one kept go first (cheap on a
      // dense outline), then the rest is thinned by the other half.
      ClipPath sparse;
      for (const ClipPoint& v : p) {
        if (!sparse.empty()) {
          const double dx = static_cast<double>(v.X - sparse.back().X), dy = static_cast<double>(v.Y - sparse.back().Y);
          if (dx * dx + dy * dy <= coarse * coarse / 4) continue;
        }
        sparse.push_back(v);
      }
      ClipPath t = thinClosedPath(sparse, coarse / 2, 4);
      if (t.size() >= 4) out.push_back(toEngine(t));
      else if (p.size() >= 3) out.push_back(toEngine(p));  // a thin loop keeps its shape
    }
    return out;
  };
  const ClipperLib::Paths centres = thinned(reached);
  if (centres.empty()) return out;
  const ClipperLib::Paths walls = thinned(region);
  // What lies beyond the cutter's reach by more than least: mostly nothing, so
  // the rest (the regions met, the inset that finds the discs) is made only
  // when there is some.
  const ClipperLib::Paths grown = offsetOnce(centres, radius + least, coarse, node);
  if (cancelled()) return {};
  ClipperLib::Paths beyond = booleanOf(walls, grown, ClipperLib::ctDifference, node);
  if (beyond.empty() || cancelled()) return {};
  ClipperLib::Paths met;
  const std::vector<ClipperLib::Paths> wallRegions = regionsOf(walls, node);
  if (cancelled()) return {};
  const std::vector<bool> isMet = reachedRegions(centres, wallRegions);
  for (size_t r = 0; r < wallRegions.size(); ++r)
    if (isMet[r]) met.insert(met.end(), wallRegions[r].begin(), wallRegions[r].end());
  if (met.empty()) return out;
  beyond = booleanOf(beyond, met, ClipperLib::ctIntersection, node);
  if (beyond.empty() || cancelled()) return {};
  const ClipperLib::Paths inner = offsetOnce(met, -least, coarse, node);
  if (cancelled()) return {};
  const ClipperLib::Paths left = booleanOf(inner, beyond, ClipperLib::ctIntersection, node);
  if (cancelled()) return {};
  const std::vector<ClipperLib::Paths> places = regionsOf(left, node);
  if (cancelled()) return {};
  for (const ClipperLib::Paths& place : places)
    if (boxDiagonal(place.front()) >= tolerance) out.push_back(pathsFromEngine(place));
  return out;
}

namespace {

// Vertices thinned or converted between two asks of the node: a plate's
// thousands of grown holes hold millions, which take the thinning seconds.
constexpr size_t kAskVertices = 4096;

// Each path thinned by `tolerance` (paths that come down to fewer than 3
// vertices dropped), asking `node` (when given) as it goes and moving `bar`
// through its share by the vertices done. False, the paths as they were, once
// the node is cancelled.
bool thinPaths(ClipperLib::Paths& paths, double tolerance, tv::progress* node, const BarShare& bar) {
  const double total = static_cast<double>(std::max<size_t>(1, verticesOf(paths)));
  size_t done = 0, unasked = 0;
  ClipperLib::Paths thinned;
  thinned.reserve(paths.size());
  for (const ClipperLib::Path& p : paths) {
    if (unasked >= kAskVertices) {
      if (node && node->IsCancelled()) return false;
      bar.Move(static_cast<double>(done) / total);
      unasked = 0;
    }
    ClipPath t = thinClosedPath(fromEngine(p, nullptr), tolerance, 4);
    if (t.size() >= 3) thinned.push_back(toEngine(t));
    done += p.size(), unasked += p.size();
  }
  paths.swap(thinned);
  bar.Move(1);
  return true;
}

// The paths in our form, asking `node` (when given) as they are converted.
// Nothing once it is cancelled.
ClipPaths fromEngineAsking(const ClipperLib::Paths& paths, tv::progress* node) {
  ClipPaths out;
  out.reserve(paths.size());
  size_t unasked = 0;
  for (const ClipperLib::Path& p : paths) {
    if (unasked >= kAskVertices) {
      if (node && node->IsCancelled()) return {};
      unasked = 0;
    }
    out.push_back(fromEngine(p, nullptr));
    unasked += p.size();
  }
  return out;
}

// The share of a stage's bar that its offset takes when the stage is thinned
// after it (the thinning takes the rest).
constexpr double kStageOffsetShare = 0.8;

}  // namespace

std::vector<double> offsetStages(double distance, double first) {
  std::vector<double> stages;
  if (!(distance > 0) || !std::isfinite(distance)) return stages;
  if (!(first > 0)) first = distance;
  double done = 0, step = first;
  while (done < distance) {
    // A remainder smaller than a quarter of the next step joins this stage.
    double s = std::min(step, distance - done);
    if (distance - done - s < step / 4) s = distance - done;
    stages.push_back(s);
    done += s;
    step *= 4;
  }
  return stages;
}

ClipPaths offsetInStages(ClipPaths paths, const std::vector<double>& stages, bool inward,
                         double arcTolerance, double thinning, tv::progress* node, tv::progress* bar) {
  if (node && node->IsCancelled()) return {};
  if (stages.empty()) return paths;
  const double n = static_cast<double>(stages.size());
  const double arc = arcTolerance / n / kLastChordFactor;
  const double thin = stages.size() > 1 ? thinning / (n - 1) : 0;
  ClipperLib::Paths current = toEngine(paths);
  paths = ClipPaths();
  if (node && node->IsCancelled()) return {};
  // Between the engine's offsets (each listened to) every step asks the node
  // as it goes: the range check on the engine's own paths, the thinning and
  // the last conversion path by path.
  for (size_t i = 0; i < stages.size(); ++i) {
    checkOffsetRange(current, stages[i]);
    const bool thins = i + 1 < stages.size() && thin > 0;
    const double from = static_cast<double>(i) / n, to = static_cast<double>(i + 1) / n;
    const double offsetTo = thins ? from + kStageOffsetShare * (to - from) : to;
    const BarShare share{bar, from, offsetTo};
    current = offsetOnce(std::move(current), inward ? -stages[i] : stages[i], arc, node, share);
    if (node && node->IsCancelled()) return {};
    if (current.empty()) break;
    share.Move(1);
    if (thins && !thinPaths(current, thin, node, BarShare{bar, offsetTo, to})) return {};
  }
  ClipPaths out = fromEngineAsking(current, node);
  if (node && node->IsCancelled()) return {};
  if (bar) bar->SetFraction(1.0);
  return out;
}

double clipper_poly2::InsetThinning(double tolerance) { return kThinShare * tolerance; }

clipper_poly2 clipper_poly2::Offset(double distance, double tolerance) const {
  if (!(tolerance > 0)) return Offset(distance);
  // Worked on the fine grid, rounded back once at the end.
  const double up = kFineScale / kScale;
  ClipPaths fine;
  fine.reserve(paths.size());
  for (const ClipPath& p : paths) {
    ClipPath q;
    q.reserve(p.size());
    for (const ClipPoint& v : p) q.emplace_back(toUnits(v.X * up), toUnits(v.Y * up), 0);
    fine.push_back(std::move(q));
  }
  const double t = tolerance * kFineScale;
  ClipPaths result;
  if (distance == 0) {
    result = fine;
  } else {
    result = offsetInStages(std::move(fine), offsetStages(std::fabs(distance) * kFineScale, t), distance < 0,
                            (kArcShare / (kArcShare + kStageThinShare)) * 0.8 * t,
                            (kStageThinShare / (kArcShare + kStageThinShare)) * 0.8 * t);
  }
  clipper_poly2 r;
  for (const ClipPath& p : result) {
    ClipPath q;
    q.reserve(p.size());
    for (const ClipPoint& v : p)
      q.emplace_back(static_cast<int64_t>(std::llround(v.X / up)), static_cast<int64_t>(std::llround(v.Y / up)), 0);
    r.paths.push_back(std::move(q));
  }
  if (distance == 0) r.Simplify();
  return r;
}

bool clipper_poly2::Inset(const CPolylinef& outline, std::vector<CPolylinef>& out, double distance,
                          double tolerance, tv::progress* node) {
  if (!(tolerance > 0)) return Inset(outline, out, distance);
  CPolylinef copy = outline;
  copy.Simplify(InsetThinning(tolerance));
  ClipPath path;
  path.reserve(static_cast<size_t>(copy.Size()));
  for (const Pointf& p : copy.m_points)
    path.emplace_back(static_cast<int64_t>(std::llround(p.x * kFineScale)),
                      static_cast<int64_t>(std::llround(p.y * kFineScale)), 0);
  const double t = tolerance * kFineScale;
  const ClipPaths area = evenOddFill(std::move(path), t, node);
  if (node && node->IsCancelled()) return false;
  const double d = std::fabs(distance) * kFineScale;
  checkOffsetRange(area, d);
  const double arc = kArcShare * t, thin = kStageThinShare * t;
  ClipPaths pieces;
  if (distance <= 0 || d <= t) {
    pieces = offsetInStages(area, offsetStages(d, t), distance > 0, arc, thin, node, node);
  } else {
    // The last half tolerance is a stage of its own: what vanishes in it is a
    // slot as wide as the cutter.
    // The bar moves through both offsets, each stage counting alike.
    const std::vector<double> stages = offsetStages(d - t / 2, t);
    std::shared_ptr<tv::progress> wideNode, lastNode;
    if (node) {
      node->Split(2);
      wideNode = node->Child(0), lastNode = node->Child(1);
      wideNode->SetWeight(static_cast<double>(stages.size()));
    }
    const ClipPaths wide = offsetInStages(area, stages, true, 0.75 * arc, thin, node, wideNode.get());
    pieces = offsetInStages(wide, {t / 2}, true, 0.25 * arc, 0, node, lastNode.get());
    if (node && node->IsCancelled()) return false;
    for (ClipPath& loop : vanishedCentreLoops(wide, pieces, t / 2, 0.25 * arc / kLastChordFactor, node))
      pieces.push_back(std::move(loop));
  }
  if (node && node->IsCancelled()) return false;
  const double z0 = outline.GetBounds().GetMin().z;
  for (const ClipPath& piece : pieces) {
    CPolylinef p = pathToPolylinef(piece, kFineScale);
    p.SetZ(z0);
    out.push_back(std::move(p));
  }
  return true;
}
