#include "camlib/tvOpWaterline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "FinishingChecks.h"
#include "camlib/Output.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/cam_setup.h"
#include "camlib/clNet.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpWaterline> g_registrar("waterline");

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int kMaxOrderPasses = 300;

double clampAngle(double degrees) {
  if (!(degrees >= 0)) return 0;  // NaN too
  return degrees > 90 ? 90 : degrees;
}

// A stored double that may have been written as an integer.
bool readNumber(const json_value& member, double& out) {
  if (member.GetDouble(out, false)) return true;
  if (member.IsInt() || member.IsLong()) {
    int32_t whole = 0;
    if (!member.GetInt(whole, true)) return false;
    out = whole;
    return true;
  }
  return false;
}

CPolyline toPolyline(const std::vector<tv::cl_point>& points, size_t first, size_t last) {
  CPolyline polyline;
  polyline.Reserve(static_cast<int>(last - first));
  for (size_t i = first; i < last; ++i) polyline.Add(points[i].ToPoint());
  return polyline;
}

// The height of the cutter at (x, y) resting on the part.
double restingHeight(const MachiningContext& context, double x, double y) {
  tv::cl_point q(Point(x, y, context.floorZ));
  context.target->DropCutter(q, context.cutter, 0);
  return q.z;
}

// True when the cutter at (x, y), resting on the part, stands above z.
bool cutsInAt(const MachiningContext& context, double x, double y, double z) {
  return restingHeight(context, x, y) > z + 1e-6;
}

// The most a tapered cutter's resting height can rise per unit of XY travel
// while what holds it stays under its flutes: the steepest slope of its
// profile (the flank, or the corner arc where it meets the flank).
double profileSlope(const drop_cutter& c) {
  double slope = c.GetFlankSlope();
  const double x = c.GetTangentRadius() - c.GetFlatRadius(), r = c.GetCornerRadius();
  if (x > 0 && r > x) slope = std::max(slope, x / std::sqrt(r * r - x * x));
  return slope;
}

// A place along a chord (0 at its start, 1 at its end) where the cutter was
// dropped, and its rest height there.
struct chord_drop_t {
  double u, rest;
};

// Where along the chord from A to B at height z a tapered cutter stands
// highest: the chord is sampled until no stretch between neighbouring samples
// (the ends taken at z, as they lie on the offset) can hide a point higher
// than z + slope * tolerance / 2, which is what samples a tolerance apart
// along a chord at z guarantee. The resting height rises at most `slope` per
// unit of travel while what holds it stays under the flutes, so a stretch
// whose samples stand well clear of z needs no sample between them. A point
// of the part that comes under the flutes between two samples but lay beyond
// the rim from one of them is grazed by no more than the sagitta of the
// stretch on the rim's circle; stretches are kept short enough for that to
// stay under half the tolerance. (The resting height may also fall faster
// than `slope` where the rim lets go of the part: no lower bound is taken
// from it, except to stop early, which the caller checks.) `where` and `deepest`
// start at the middle and its height and receive the highest sample; every
// sample is added to `drops`.
// With `stopEarly`, sampling ends at a sample that cuts in so deep that no
// clear ground lies within half the tolerance of it (the chord will be split
// there, and its halves are sampled again): true when it did. Once `node` is
// cancelled it returns between drops, what it found so far being of no use.
bool sampleChord(const MachiningContext& context, const Point& A, const Point& B, double z, bool stopEarly,
                 Point& where, double& deepest, std::vector<chord_drop_t>& drops, tv::progress* node) {
  const double tol = context.tolerance;
  const double length = std::sqrt(A.DistanceSquaredXY(B));
  const double slope = profileSlope(context.cutter);
  // The samples lie on a grid of n steps no longer than the tolerance (an
  // even number, so that the middle, already dropped, is one of them).
  const int n = 2 * std::min(32, std::max(1, static_cast<int>(std::ceil(0.5 * length / tol))));
  const double step = length / n;
  const double bound = z + 0.5 * slope * tol;
  const double rim = context.cutter.GetTopRadius();
  const double longest = rim > 0 ? 2 * std::sqrt(rim * tol) : tol;
  struct stretch_t {
    int from, to;
    double zFrom, zTo;
  };
  stretch_t stack[16];
  int top = 0;
  stack[top++] = {0, n / 2, z, deepest};
  stack[top++] = {n / 2, n, deepest, z};
  while (top > 0) {
    if (node && node->IsCancelled()) return false;
    const stretch_t s = stack[--top];
    if (s.to - s.from < 2) continue;
    const double span = (s.to - s.from) * step;
    if (span <= longest && 0.5 * (s.zFrom + s.zTo + slope * span) <= bound) continue;
    const int k = (s.from + s.to) / 2;
    const Point q = A + (B - A) * (static_cast<double>(k) / n);
    const double r = restingHeight(context, q.x, q.y);
    drops.push_back({static_cast<double>(k) / n, r});
    if (r > deepest) deepest = r, where = q;
    if (stopEarly && r > z + 0.5 * (slope + 1) * tol) return true;
    stack[top++] = {s.from, k, s.zFrom, r};
    stack[top++] = {k, s.to, r, s.zTo};
  }
  return false;
}

// At most how deep the cutter at Q at height z goes into the part, `rest`
// being where it rests there. A cutter resting anywhere, or above that, is
// clear of the part, and moved by some distance it goes in no deeper than that
// distance, whatever its shape: so no deeper than rest - z, nor than the
// distance to a clear place beside it (probed `probe` away all round, where
// the rest height counts as a further step up). `u` is the move's direction:
// the probes go square to it first (the offset mostly lies that way), and
// stop at the first clear one.
double depthBound(const MachiningContext& context, const Point& Q, const Point& u, double z, double rest,
                  double probe) {
  double bound = std::max(0.0, rest - z);
  if (bound <= probe) return bound;
  constexpr double c = 0.7071067811865476;
  const double directions[8][2] = {{0, 1}, {0, -1}, {c, c}, {-c, c}, {c, -c}, {-c, -c}, {1, 0}, {-1, 0}};
  for (const auto& d : directions) {
    const double x = (d[0] * u.x - d[1] * u.y) * probe, y = (d[0] * u.y + d[1] * u.x) * probe;
    const double r = restingHeight(context, Q.x + x, Q.y + y);
    bound = std::min(bound, std::hypot(probe, std::max(0.0, r - z)));
    if (r <= z) break;
  }
  return bound;
}

// A place along a move: how far along it (0 to 1), where the cutter rests
// there, its gap from the move (how deep it goes in, or how far it stands off)
// and whether the ground beside it has been probed yet.
struct chord_place_t {
  double u, rest, gap;
  bool probed;
};

// Looks at every place of the move from A to B for a gap over `budget`. The
// gap changes no faster than the move goes, so between two places d apart
// with gaps p and q, no place has one over (p + q + d) / 2: starting from the
// drops already made along it, the move is halved at dropped places until
// every stretch is within the budget. `gapOf(rest)` gives a place's gap,
// `tighten(place)` bounds it more closely from the ground beside it, and
// `out(place)` is told of a place beyond the budget, or of the larger of two
// no further apart than budget / 16; it returns true to stop there. False when
// stopped so; true at once when `node` is cancelled.
template <class GapOf, class Tighten, class Out>
bool halveChord(const MachiningContext& context, const Point& A, const Point& B, double budget,
                std::vector<chord_drop_t> drops, tv::progress* node, GapOf gapOf, Tighten tighten, Out out) {
  const double shortest = budget / 16;
  const double length = std::sqrt(A.DistanceSquaredXY(B));
  std::vector<chord_place_t> places;
  const auto add = [&](double u, double rest) {
    places.push_back({u, rest, gapOf(rest), false});
    return places.size() - 1;
  };
  std::sort(drops.begin(), drops.end(), [](const chord_drop_t& x, const chord_drop_t& y) { return x.u < y.u; });
  add(0, restingHeight(context, A.x, A.y));
  for (const chord_drop_t& d : drops)
    if (d.u > places.back().u && d.u < 1) add(d.u, d.rest);
  add(1, restingHeight(context, B.x, B.y));
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t k = places.size() - 1; k > 0; --k) stack.emplace_back(k - 1, k);
  while (!stack.empty()) {
    if (node && node->IsCancelled()) return true;
    const auto [i, j] = stack.back();
    stack.pop_back();
    const double d = (places[j].u - places[i].u) * length;
    if (places[i].gap + places[j].gap + d <= 2 * budget) continue;
    tighten(places[i]);
    tighten(places[j]);
    const chord_place_t& larger = places[i].gap >= places[j].gap ? places[i] : places[j];
    if (larger.gap > budget) {
      if (out(larger)) return false;
      continue;
    }
    if (places[i].gap + places[j].gap + d <= 2 * budget) continue;
    if (d <= shortest) {
      if (out(larger)) return false;
      continue;
    }
    const double u = (places[i].u + places[j].u) / 2;
    const Point Q = A + (B - A) * u;
    const size_t m = add(u, restingHeight(context, Q.x, Q.y));
    stack.emplace_back(m, j);
    stack.emplace_back(i, m);
  }
  return true;
}

// The move's direction across the plane, or along X for a move of no length.
Point moveDirection(const Point& A, const Point& B) {
  const double length = std::sqrt(A.DistanceSquaredXY(B));
  return length > 0 ? (B - A) * (1 / length) : Point(1, 0, 0);
}

// True when the cutter moved straight from A to B at height z goes into the
// part no deeper than `budget` anywhere along the move (see halveChord; a
// place is bounded by depthBound). Judged this way at every place of the
// move, not at its highest drop alone: on a slim V the place that rests
// highest above the move may be the one with clear ground nearest. True at
// once when `node` is cancelled.
bool chordWithin(const MachiningContext& context, const Point& A, const Point& B, double z, double budget,
                 std::vector<chord_drop_t> drops, tv::progress* node) {
  const double probe = budget / 3;
  const Point direction = moveDirection(A, B);
  return halveChord(
      context, A, B, budget, std::move(drops), node, [z](double rest) { return std::max(0.0, rest - z); },
      // Bounded more closely by the ground beside it, where its rest height
      // leaves the budget short.
      [&](chord_place_t& p) {
        if (p.probed || !(p.gap > 0)) return;
        p.probed = true;
        p.gap = depthBound(context, A + (B - A) * p.u, direction, z, p.rest, probe);
      },
      [](const chord_place_t&) { return true; });
}

// True when the cutter moved straight from A to B at height z stands off the
// part by no more than `budget` anywhere along the move; else false, with
// `worst` the place along it that may stand off most (see halveChord). A place
// stands off by no more than the drop lies below it, nor than the way to a
// place beside it where the cutter comes down on the part (probed a third and
// two thirds of the budget away square to the move, as beside a steep wall,
// then a third of it away all round). The whole move is looked at, so that
// the place that stands off most is the one given. True at once when `node`
// is cancelled.
bool standsOffWithin(const MachiningContext& context, const Point& A, const Point& B, double z, double budget,
                     std::vector<chord_drop_t> drops, chord_drop_t& worst, tv::progress* node) {
  const double probe = budget / 3;
  const Point direction = moveDirection(A, B);
  const auto tighten = [&](chord_place_t& p) {
    if (p.probed || !(p.gap > probe)) return;
    p.probed = true;
    constexpr double c = 0.7071067811865476;
    // Way (along, across) and distance in probes.
    const double ways[10][3] = {{0, 1, 1},  {0, -1, 1}, {0, 1, 2},  {0, -1, 2},  {c, c, 1},
                                {-c, c, 1}, {c, -c, 1}, {-c, -c, 1}, {1, 0, 1}, {-1, 0, 1}};
    const Point Q = A + (B - A) * p.u;
    for (const auto& w : ways) {
      const double x = (w[0] * direction.x - w[1] * direction.y) * w[2] * probe;
      const double y = (w[0] * direction.y + w[1] * direction.x) * w[2] * probe;
      const double r = restingHeight(context, Q.x + x, Q.y + y);
      p.gap = std::min(p.gap, std::hypot(w[2] * probe, std::max(0.0, z - r)));
      if (r >= z) break;
    }
  };
  // Of places that stand off alike (beside a wall, where the drop falls away
  // to the floor), the one nearest the middle, so that the move is split
  // evenly.
  double most = -1;
  const auto out = [&](const chord_place_t& p) {
    if (p.gap > most || (p.gap == most && std::fabs(p.u - 0.5) < std::fabs(worst.u - 0.5)))
      most = p.gap, worst = {p.u, p.rest};
    return false;
  };
  // Where the set vouches that the cutter rests nowhere along the move
  // lower under it than the budget (its stand-off straight down, which
  // bounds its stand-off every way), no place needs looking at. Not asked of
  // a tapered cutter: its weighing by the cone costs more than the halving
  // it spares.
  if (!context.cutter.IsTapered() && context.target->ChordHeld(context.cutter, A, B, context.floorZ, budget))
    return true;
  halveChord(context, A, B, budget, std::move(drops), node, [z](double rest) { return std::max(0.0, z - rest); },
             tighten, out);
  return (node && node->IsCancelled()) || most < 0;
}

// A crossing of the level is put where the drop reaches z between the ends
// of its bracket on the net line, as though the drop changed evenly between
// them. Where the drop falls by a cliff there (a wall the cutter's rim
// leaves), that point lies at the cliff's foot: the cutter there rests far
// below the level, a hair from the wall across, but closer than any look at
// the drop a step apart can tell from standing off by the step. Such a
// crossing, resting more than half the tolerance below the level, is moved
// onto the wall: along its line toward the part (its side code) the bracket
// is halved until it is no longer than kOnWall, and its end on the part is
// taken, the cutter there going no further into the wall than that (a
// point's coordinates are floats: a wall is found no closer). Left as it is
// where the part is not found within the bracket's length, or where the
// point, rounded, lies clear.
constexpr double kOnWall = 5e-6;

tv::cl_point ontoWall(const tv::cl_point& p, const MachiningContext& context, double ux, double uy, double reach) {
  const double z = p.z;
  if (!(restingHeight(context, p.x, p.y) < z - 0.5 * context.tolerance)) return p;
  double near = 0, far = reach * (1 + 1e-6);
  if (!(restingHeight(context, p.x + ux * far, p.y + uy * far) >= z)) return p;
  while (far - near > kOnWall) {
    const double mid = 0.5 * (near + far);
    if (restingHeight(context, p.x + ux * mid, p.y + uy * mid) >= z)
      far = mid;
    else
      near = mid;
  }
  tv::cl_point q = p;
  q.x = static_cast<float>(p.x + ux * far);
  q.y = static_cast<float>(p.y + uy * far);
  return restingHeight(context, q.x, q.y) >= z ? q : p;
}

// A crossing of the net, moved onto the wall (see above) along its line
// toward the part (its side code): its bracket was no longer than half the
// tolerance.
tv::cl_point crossingOntoWall(const tv::cl_point& p, const MachiningContext& context) {
  const int side = p.GetSide();
  if (side < 1 || side > 4) return p;
  const double ux = side == 1 ? 1 : side == 2 ? -1 : 0, uy = side == 3 ? 1 : side == 4 ? -1 : 0;
  return ontoWall(p, context, ux, uy, 0.5 * context.tolerance);
}

// Keeps the straight move from a to b at height z within the tolerance of the
// level's offset. Where the cutter at the chord's middle cuts into the part
// (the chord passes round a convex stretch), the point where it comes clear
// goes in; where it stands above the part by more than half the tolerance
// (the chord bridges a concave stretch and would leave material), the point
// where it first touches goes in. Either point is on the clear side, found
// along the chord's normal, and both halves are checked again. Chords no
// longer than sqrt(safeLength2) cannot cut in by more than half the
// tolerance; none no longer than the tolerance can stand off by more.
// A tapered cutter's offset turns round radii far smaller than the net's
// step (its tip follows a sharp edge of the part closely), so a chord may
// pass a corner anywhere along it: with such a cutter the chord is sampled
// (see sampleChord) and where it cuts in deepest stands for the middle, or,
// where it cuts in no deeper than its share and stands off by more than the
// allowance, where it stands highest; the clear point is looked for up to
// twice the net's step away when it cuts in. Where it stands off with the
// part on both sides (a slot of the offset the cutter goes down), the nearer
// wall goes in. Where the
// sampling stopped at the first deep point, the chord is kept only on the
// word of its deepest point (`full` samples it all).
// A chord that cuts in deeper than half the tolerance with no clear ground
// beside it joins points that are no neighbours on the offset (crossings on
// the two sides of a tongue narrower than the net, round a thin falling
// fin): false, the chord is not kept; so is one left standing off by more
// than the allowance with no part within it beside where it stands highest
// (nothing found within reach, or the halving gone as deep as it goes). The
// ends are copies: out grows on the
// way, and breaks gets the index in out of every point that follows a chord
// not kept. Once `node` is cancelled it returns between drops, what it put in
// so far being of no use.
bool insertClearPoints(std::vector<tv::cl_point>& out, std::vector<size_t>& breaks, const tv::cl_point a,
                       const tv::cl_point b, const MachiningContext& context, double safeLength2, int depth,
                       tv::progress* node, bool full = false) {
  const auto cancelled = [node] { return node && node->IsCancelled(); };
  if (cancelled()) return true;
  const Point A = a.ToPoint(), B = b.ToPoint();
  const double z = a.z;
  const double length2 = A.DistanceSquaredXY(B);
  if (a.z != b.z || length2 <= context.tolerance * context.tolerance) return true;
  Point M = (A + B) / 2;
  double rest = restingHeight(context, M.x, M.y);
  const bool tapered = context.cutter.IsTapered();
  const double allowed = 0.5 * context.tolerance;
  bool partial = false, vouched = false, cutsIn = false;
  const double budget = (1 - getPathSimplifyFraction()) * context.tolerance - 0.05 * context.tolerance;
  std::vector<chord_drop_t> drops{{0.5, rest}};
  // The lowest rest among the places the chord was weighed at: where it
  // stands off most.
  double lowest = rest;
  if (tapered) {
    // The set may vouch that the cutter nowhere along the chord stands more
    // than the allowance above it (a floor at the chord asks only that):
    // then it cuts in no deeper than a short chord may. It says nothing of
    // where the chord stands off, so the chord is sampled all the same.
    vouched = context.target->ChordFollows(context.cutter, A, B, z, allowed);
    double deepest = rest;
    Point where = M;
    partial = sampleChord(context, A, B, z, !full && depth <= 6, where, deepest, drops, node);
    if (cancelled()) return true;
    // Where it stands highest above the part, a corner of the offset being
    // as likely anywhere along it as at the middle.
    Point high = M;
    for (const chord_drop_t& d : drops)
      if (d.rest < lowest) lowest = d.rest, high = A + (B - A) * d.u;
    cutsIn = deepest > z + 1e-6;
    // Where it cuts in deeper than its share of the tolerance, or nowhere
    // stands off by more than the allowance, where it cuts in deepest stands
    // for the middle; else where it stands highest does (what cuts in, its
    // halves are checked for again, or the whole of it, if kept as it is).
    if (cutsIn && (deepest - z > budget || z - lowest <= allowed))
      M = where, rest = deepest;
    else
      M = high, rest = lowest;
  } else if (rest <= z + 1e-6) {
    // A chord that does not cut in at its middle may still bridge a corner of
    // the offset off its middle (its stand-off there may rise well above the
    // allowance while the middle's stays within it): the quarters are weighed
    // too, and where it stands highest stands for the middle.
    for (const double u : {0.25, 0.75}) {
      const Point q = A + (B - A) * u;
      const double r = restingHeight(context, q.x, q.y);
      drops.push_back({u, r});
      if (r < lowest) lowest = r, M = q;
    }
    rest = lowest;
  }
  // Wherever it was weighed, the chord may bridge a notch of the offset
  // narrower than the places weighed are apart (between two needles, at a
  // ragged rim): where it may stand off by more than its share, that place
  // stands for the middle, and the part beside it goes in.
  {
    chord_drop_t off{0.5, rest};
    if (!standsOffWithin(context, A, B, z, budget, drops, off, node)) {
      M = A + (B - A) * off.u, rest = off.rest;
      lowest = std::min(lowest, rest);
    }
    if (cancelled()) return true;
  }
  const auto keep = [&] {
    return !partial || insertClearPoints(out, breaks, a, b, context, safeLength2, depth, node, true);
  };
  const bool inside = rest > z + 1e-6;
  // Where no clear point is to be put in, a chord that cuts in is kept only
  // where no place along it goes deeper than its share of the tolerance (what
  // the simplification of the contour may add is left over).
  // A chord that stands off by more than the allowance where it stands
  // highest, with no part within the allowance beside it there, is kept no
  // more than one that cuts in with no clear ground beside it: it joins points
  // that are no neighbours on the offset.
  const auto standsBeside = [&] {
    if (z - rest <= allowed) return true;
    Point side(A.y - B.y, B.x - A.x, 0);
    if (!side.TryMakeUnit()) return false;
    side = side * allowed;
    return cutsInAt(context, M.x + side.x, M.y + side.y, z) || cutsInAt(context, M.x - side.x, M.y - side.y, z);
  };
  // Kept as it is: `follows` when it stands off no more than the allowance
  // beside where it stands highest, and where it cuts in, nowhere deeper
  // than its share.
  const auto kept = [&](bool follows) {
    return follows && (!cutsIn || chordWithin(context, A, B, z, budget, drops, node)) && keep();
  };
  const auto within = [&] {
    return inside ? chordWithin(context, A, B, z, budget, drops, node) : kept(standsBeside());
  };
  if (depth > 6) return within();
  if (inside && (length2 <= safeLength2 || vouched)) return true;
  // Material left under the middle no thicker than the allowance is fine.
  if (!inside && z - rest <= allowed) return true;
  Point n(A.y - B.y, B.x - A.x, 0);
  if (!n.TryMakeUnit()) return within();
  // On gentle slopes the offset may lie well beside a chord that stands off.
  double reach = (inside ? 0.5 : 4.0) * std::sqrt(length2);
  if (inside && tapered) reach = std::max(reach, 2 * context.step);
  // Walk out from the middle, doubling the step, until one side shows what
  // the middle lacks: clear ground when it cuts in, the part when it is clear.
  // A tapered cutter mostly rests on the part with its tip on one facet:
  // after the first step, the point where its height would reach z if it
  // went on falling (rising, when clear) as on the side that falls (rises)
  // fastest is tried first, a hair beyond and a hair short of it, which
  // brackets the point at once where that holds; where not, the walk goes on.
  double h = allowed, tested = 0, lo = 0, hi = -1;
  int side = 0;
  bool slot = false;
  for (; h <= reach; h *= 2) {
    if (cancelled()) return true;
    const double up = restingHeight(context, M.x + n.x * h, M.y + n.y * h);
    const double down = restingHeight(context, M.x - n.x * h, M.y - n.y * h);
    const bool plus = up > z + 1e-6, minus = down > z + 1e-6;
    if (inside) {
      side = !plus ? 1 : (!minus ? -1 : 0);
    } else if (plus != minus) {
      side = plus ? 1 : -1;
    } else if (plus) {
      // The part on both sides: the chord runs along a slot of the offset
      // that the cutter goes down (it stands off at the middle). The nearer
      // wall goes in.
      side = 1, slot = true;
    }
    if (side != 0) break;
    tested = h;
    if (!tapered || h > allowed) continue;
    const double sense = inside ? 1 : -1;
    const int s = sense * (rest - up) >= sense * (rest - down) ? 1 : -1;
    const double at = s > 0 ? up : down, fall = sense * (rest - at);
    if (!(fall > 0)) continue;
    const double d = h + sense * (at - z) * h / fall, e = 0.0625 * context.tolerance;
    if (d + e > reach || cutsInAt(context, M.x + s * n.x * (d + e), M.y + s * n.y * (d + e), z) == inside)
      continue;
    side = s, lo = h, hi = d + e;
    if (d - e > h) {
      if (cutsInAt(context, M.x + s * n.x * (d - e), M.y + s * n.y * (d - e), z) == inside)
        lo = d - e;
      else
        hi = d - e;
    }
    break;
  }
  // Within the allowance: clear ground (or the part, where the chord stands
  // off) that near the middle. A chord that cuts in is kept so only where all
  // of it keeps within its share, and where it stands off nowhere by more
  // than the allowance; one that stands off is kept so only where it stands
  // no higher above the part than its share (beside a steep wall it may
  // stand far higher). Else the point goes in.
  if (side != 0 && hi < 0 && h <= allowed) {
    if (!inside && z - rest <= budget) return kept(true);
    if (inside && z - lowest <= allowed && within()) return true;
  }
  // Nothing found within reach.
  if (side == 0) return within();
  // Halve the bracket between the last step, which showed what the middle
  // is, and h; what the middle is, lo is.
  if (hi < 0) lo = tested, hi = h;
  const auto edge = [&](int way, double near, double far) {
    while (far - near > 0.125 * context.tolerance) {
      if (cancelled()) break;
      const double mid = (near + far) / 2;
      if (cutsInAt(context, M.x + way * n.x * mid, M.y + way * n.y * mid, z) == inside)
        near = mid;
      else
        far = mid;
    }
    return inside ? far : near;
  };
  double clear = edge(side, lo, hi);
  if (slot) {
    const double other = edge(-side, lo, hi);
    if (other < clear) clear = other, side = -side;
  }
  if (cancelled()) return true;
  tv::cl_point p = a;
  p.x = static_cast<float>(M.x + side * n.x * clear);
  p.y = static_cast<float>(M.y + side * n.y * clear);
  // Where it lies at a cliff's foot, it goes onto the wall (see ontoWall):
  // the part lies within the last bracket beyond it, toward the middle where
  // the chord cuts in there.
  const double toward = inside ? -side : side;
  p = ontoWall(p, context, toward * n.x, toward * n.y, 0.125 * context.tolerance);
  if (!insertClearPoints(out, breaks, a, p, context, safeLength2, depth + 1, node)) breaks.push_back(out.size());
  out.push_back(p);
  return insertClearPoints(out, breaks, p, b, context, safeLength2, depth + 1, node);
}

}  // namespace

tvOpWaterline::tvOpWaterline() : m_tool(makeDefaultTool102()) {}

tvOpWaterline::~tvOpWaterline() = default;

std::shared_ptr<CMachineOp> tvOpWaterline::Create() { return std::make_shared<tvOpWaterline>(); }

bool tvOpWaterline::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Waterline Pass",
                     "Waterline Finish", m_moves);
}

void tvOpWaterline::Register() {
  CMachineOp::RegisterType("waterline", &tvOpWaterline::Create);
}

std::wstring tvOpWaterline::GetDisplayName() const {
  return translateMachineOpText(L"Waterline Finishing");
}

void tvOpWaterline::Invalidate() {
  m_moves.clear();
  m_levels.clear();
  m_flatOnlyContours = 0;
  m_steepestFlatDegrees = 0;
  m_net.reset();
  SetDirty();
}

void tvOpWaterline::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOpWaterline::Clone() const { return CloneAs<tvOpWaterline>(); }

void tvOpWaterline::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void tvOpWaterline::SetStepdown(Dimension stepdown) {
  m_stepdown = stepdown;
  SetDirty();
}
void tvOpWaterline::SetMinAngle(double degrees) {
  m_minAngle = degrees;
  SetDirty();
}
void tvOpWaterline::SetDepthFirst(bool on) {
  m_depthFirst = on;
  SetDirty();
}
void tvOpWaterline::SetHelixAngle(double degrees) {
  m_helixAngle = degrees;
  SetDirty();
}
void tvOpWaterline::SetFullRetractsOnly(bool on) {
  m_fullRetractsOnly = on;
  SetDirty();
}
void tvOpWaterline::SetAdaptiveStep(int step) {
  m_adaptiveStep = std::min(3, std::max(0, step));
  SetDirty();
}
void tvOpWaterline::SetEnableArcFit(bool on) {
  m_enableArcFit = on;
  SetDirty();
}
void tvOpWaterline::SetArcFitTolerance(Dimension tolerance) {
  m_arcFitTolerance = tolerance;
  SetDirty();
}

json_value tvOpWaterline::ToJSON() const {
  json_value o = json_value::MakeObject();
  o["type"].SetString(GetTypeKey());
  o["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  o["stepdown"] = json_value::MakeDouble(m_stepdown.ToMM());
  o["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  o["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  o["rpm"] = json_value::MakeInt(m_rpm);
  o["enabled"].SetBool(m_enabled);
  if (m_tool) o["tool"] = m_tool->ToJSON();
  o["minAngle"] = json_value::MakeDouble(m_minAngle);
  o["fullRetractsOnly"].SetBool(m_fullRetractsOnly);
  o["adaptiveStep"] = json_value::MakeInt(m_adaptiveStep);
  o["enableArcFit"].SetBool(m_enableArcFit);
  o["arcFitTolerance"] = json_value::MakeDouble(m_arcFitTolerance.ToMM());
  o["uuid"].SetString(GetUuid());
  o["depthFirst"].SetBool(m_depthFirst);
  o["helixAngle"] = json_value::MakeDouble(m_helixAngle);
  o["description"].SetWString(GetDescription());
  return o;
}

// Required: the lengths, "rpm", "minAngle", the three flags and the arc-fit
// values. Booleans must be JSON booleans.
bool tvOpWaterline::FromJSON(const json_value& o) {
  bool ok = ReadLengthMM(o, "tolerance", m_tolerance, true);
  ok = ReadLengthMM(o, "stepdown", m_stepdown, true) && ok;
  ok = ReadLengthMM(o, "feedrate", m_feedrate, true) && ok;
  ok = ReadLengthMM(o, "plungerate", m_plungerate, true) && ok;
  int32_t rpm = 0;
  if (o.Find("rpm").GetLong(rpm, true))
    m_rpm = rpm;
  else
    ok = false;
  ReadIdentityJSON(o);
  m_tool = ReadToolJSON(o);
  if (!m_tool) m_tool = std::make_shared<CTool>();
  double angle = 0;
  if (o.Find("minAngle").GetDouble(angle, true))
    m_minAngle = clampAngle(angle);
  else
    ok = false;
  ok = o.Find("enabled").GetBool(m_enabled, false) && ok;
  ok = o.Find("fullRetractsOnly").GetBool(m_fullRetractsOnly, false) && ok;
  int32_t adaptive = 0;
  if (o.Find("adaptiveStep").GetLong(adaptive, true))
    m_adaptiveStep = adaptive;
  else
    ok = false;
  ok = o.Find("enableArcFit").GetBool(m_enableArcFit, false) && ok;
  ok = ReadLengthMM(o, "arcFitTolerance", m_arcFitTolerance, false) && ok;
  o.Find("depthFirst").GetBool(m_depthFirst, false);
  readNumber(o.Find("helixAngle"), m_helixAngle);
  return ok;
}

std::vector<double> tvOpWaterline::LevelHeights(double zTop, double zBottom, double stepdown) {
  std::vector<double> heights;
  const double count = (zTop - zBottom) / stepdown;
  if (!(count >= 1)) return heights;
  const int n = count < 1e7 ? static_cast<int>(count) : 10000000;
  double z = zTop;
  for (int k = 1; k <= n; ++k) {
    z -= stepdown;
    heights.push_back(z);
  }
  return heights;
}

bool tvOpWaterline::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                              std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                              Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  const double t = m_tolerance.ToMM();
  const double d = m_stepdown.ToMM();
  finishing::requirePositiveLength("The stepdown", d);
  finishing::requirePositiveLength("The tolerance", t);
  m_arcFitTolerance = m_tolerance * getArcFitToleranceFactor();
  Invalidate();
  if (!progress) progress = std::make_shared<tv::progress>();

  progress->Reset(1, translateMachineOpText(L"Waterline Toolpath"));
  const auto netNode = progress->AddChild(L"Offsetting Surface");
  const auto linkNode = progress->AddChild(translateMachineOpText(L"Linking by Depth"));
  const auto orderNode = progress->AddChild(translateMachineOpText(L"Reordering Toolpath"));

  m_adaptiveStep = 0;
  if (!m_tool || !target) return false;
  finishing::requirePositiveLength("The tool diameter", m_tool->GetDiameterMM());

  m_net = net ? net : std::make_shared<tv::cl_net>(0.001);
  m_box = box;
  MachiningContext context;
  context.target = target;
  context.region = region;
  context.origin = origin;
  context.tolerance = t;
  context.floorZ = box.min.z;
  context.topZ = box.max.z;
  context.simplifyTolerance = getPathSimplifyFraction() * t;
  context.cutter = m_tool->MakeCutter(1, 0.0);
  context.linkingTolerance = t;
  // Each level's crossings are located on the model and the chords between
  // them checked against it, so the net need not follow a tapered cutter's
  // tiny scallop step, only its reach (for other shapes the two are the same).
  context.step = std::max(outlineNetStep(context.cutter, t), 2 * t);

  for (double z : LevelHeights(box.max.z, box.min.z, d)) {
    level_t level;
    level.z = z;
    level.progress = progress->AddChild();
    m_levels.push_back(std::move(level));
  }

  // Builds once per set of inputs; operations of a setup share the net. The
  // grid samples are not refined: each level's crossings are located on the
  // model itself when the level is sliced, which is both finer and cheaper.
  if (!m_net->Build(target, box, context.step, 2 * context.step, context.cutter, box.min.z, t,
                    netNode)) {
    Invalidate();
    return false;
  }

  ProcessPriorityGuard priority;
  const int levelCount = static_cast<int>(m_levels.size());
  parallelFor(levelCount, [&](int b, int e) {
    for (int i = b; i < e; ++i) SliceLevel(m_levels[static_cast<size_t>(i)], *m_net, context, region, origin);
  });

  {
    // Nothing kept although the tool goes round the part: every contour was
    // flatter than the minimum angle.
    int flat = 0;
    size_t kept = 0;
    double steepest = 1.0;
    for (const level_t& level : m_levels) {
      flat += level.flatContours;
      kept += level.profiles.size();
      steepest = std::min(steepest, level.steepestFlat);
    }
    if (kept == 0 && flat > 0) {
      m_flatOnlyContours = flat;
      m_steepestFlatDegrees = std::acos(std::clamp(steepest, 0.0, 1.0)) / kDegreesToRadians;
    }
  }

  const double r = m_tool->GetDiameterMM() / 2;
  linkNode->Reset(std::max(0, levelCount - 1));
  const auto linkStart = std::chrono::steady_clock::now();
  if (m_depthFirst) {
    for (level_t& level : m_levels) {
      for (const auto& profile : level.profiles) {
        profile->bounds = profile->path.GetBounds();
        profile->bounds.InflateXY(r);
        profile->outline = profile->path;
        profile->outline.Simplify(5.0 * getPathSimplifyFraction() * t);
      }
    }
    for (int i = levelCount - 1; i >= 1; --i) {
      if (!linkNode->Step()) {
        Invalidate();
        return false;
      }
      DepthLink(m_levels[static_cast<size_t>(i)], m_levels[static_cast<size_t>(i - 1)], r);
    }
  }
  printElapsed(linkStart, "Waterline Depth Link");
  linkNode->MarkComplete();

  PathLinker linker;
  linker.AddLinker(m_fullRetractsOnly ? makeNoLinker() : makeClearanceLinker(&context, 1.5 * d));

  orderNode->Reset(levelCount);
  std::vector<std::shared_ptr<stack_t>> all;
  for (int i = 0; i < levelCount; ++i) {
    level_t& level = m_levels[static_cast<size_t>(i)];
    std::vector<std::shared_ptr<stack_t>> stacks;
    for (const auto& profile : level.profiles) {
      linker.Clear();
      auto stack = std::make_shared<stack_t>();
      AddProfile(*profile, linker);
      linker.Link();
      linker.GetMoves(stack->moves);
      stack->outline = profile->path;
      stack->z = profile->path.Size() > 0 ? profile->path.First().z : level.z;
      stack->level = i;
      stacks.push_back(std::move(stack));
    }
    OrderStacks(stacks, orderNode);
    if (!orderNode->Step()) {
      Invalidate();
      return false;
    }
    all.insert(all.end(), stacks.begin(), stacks.end());
  }
  if (orderNode->IsCancelled()) {
    Invalidate();
    return false;
  }
  orderNode->MarkComplete();

  for (const auto& stack : all) m_moves.insert(m_moves.end(), stack->moves.begin(), stack->moves.end());
  if (progress->IsCancelled()) {
    Invalidate();
    return false;
  }
  m_levels.clear();
  m_net.reset();
  progress->Finish();
  return EndCalculation(progress);
}

void tvOpWaterline::SliceLevel(level_t& level, const tv::cl_net& net,
                               const MachiningContext& context, const MachineRegion* region,
                               const Point& origin) const {
  const auto& node = level.progress;
  if (node->IsCancelled()) return;
  // Crossings on neighbouring lines of the net lie up to a diagonal apart.
  const double g = context.step * std::sqrt(2.0) + 1e-8;
  const double radius = context.cutter.GetMaxRadius();
  const double zTop = m_box.max.z;

  // The crossings are located on the part (up to 40 drops each), then three
  // quick steps, then the conditioning of the paths, most of a level's work
  // (every chord is checked against the part): the shares of the bar of the
  // locating and the conditioning are moved as the crossings are worked
  // through.
  constexpr int kLocatingSteps = 12, kConditioningSteps = 12;
  node->Reset(kLocatingSteps + 3 + kConditioningSteps);
  std::list<tv::cl_point> points;
  if (!net.SliceAtZOnTarget(points, level.z, 0.5 * context.tolerance, m_levels.size() < 4, node.get(),
                            kLocatingSteps))
    return;
  node->SetStep(kLocatingSteps);
  const bool setupRegion = region && region->HasBoundaries();
  const bool ownRegion = m_region.HasBoundaries();
  points.remove_if([&](const tv::cl_point& p) {
    const Point q = p.ToPoint();
    if (setupRegion && !region->Contains(q)) return true;
    if (q.z > zTop) return true;
    return ownRegion && !m_region.Contains(q + origin);
  });
  if (!node->Step()) return;

  std::vector<MatSideTracer::path_t> paths;
  MatSideTracer tracer;
  tracer.Trace(points, paths, 1.1 * g, node.get());
  if (!node->Step()) return;

  for (auto& path : paths) {
    if (node->IsCancelled()) return;
    if (path.size() <= 2) continue;
    const double gap = path.front().ToPoint().Distance(path.back().ToPoint());
    if (gap > 0 && gap < g) path.push_back(path.front());
  }
  if (!node->Step()) return;

  const double flatFrom = std::cos(m_minAngle * kDegreesToRadians);
  size_t crossings = 0, worked = 0;
  for (const auto& path : paths) crossings += path.size();
  const double share = static_cast<double>(kConditioningSteps) / (kLocatingSteps + 3 + kConditioningSteps);
  const auto conditioned = [&](size_t done) {
    node->SetFraction(1 - share + share * static_cast<double>(worked + done) / static_cast<double>(crossings));
  };
  for (auto& path : paths) {
    if (node->IsCancelled()) return;
    const size_t before = level.profiles.size();
    std::vector<CPolyline> pieces = ConditionPath(path, radius, context, node.get(), conditioned);
    worked += path.size();
    for (CPolyline& piece : pieces) {
      if (piece.Size() < 1) continue;
      auto profile = std::make_shared<profile_t>();
      profile->path = std::move(piece);
      level.profiles.push_back(std::move(profile));
    }
    if (level.profiles.size() > before || path.size() < 3) continue;
    // A contour left out whole: flat all round, unless it fell apart into
    // pieces too short to keep.
    double steepest = 1.0;
    for (const tv::cl_point& p : path) steepest = std::min(steepest, static_cast<double>(p.GetPackedValue()));
    if (!(steepest < flatFrom)) {
      ++level.flatContours;
      level.steepestFlat = std::min(level.steepestFlat, steepest);
    }
  }
  node->Finish();
}

bool tvOpWaterline::WhyNothingCut(std::string& why, std::vector<OpWarning::Value>& values) const {
  if (m_flatOnlyContours == 0) return false;
  values.clear();
  why = fmt::format(
      "waterline finishing keeps only contours steeper than its minimum angle ({:g} degrees from the "
      "horizontal), and every contour the tool follows round the part here is flatter (the steepest "
      "is {:.1f} degrees). Parallel or pencil finishing passes cover such shallow slopes; a smaller "
      "minimum angle keeps them in this toolpath.",
      m_minAngle, std::min(m_steepestFlatDegrees, m_minAngle));
  return true;
}

void tvOpWaterline::OrientPath(std::vector<tv::cl_point>& path, const MachiningContext& context,
                               tv::progress* node) const {
  const double probe = getWaterlineSideProbeFactor() * context.tolerance;
  int left = 0, right = 0;
  for (size_t i = 2; i < path.size(); ++i) {
    if (node && node->IsCancelled()) return;
    const Point a = path[i - 2].ToPoint(), b = path[i - 1].ToPoint(), c = path[i].ToPoint();
    Point u = b - a, v = c - b;
    if (!u.TryMakeUnit() || !v.TryMakeUnit()) continue;
    Point m = u + v;
    if (!m.TryMakeUnit()) continue;
    const Point side(m.y * probe, -m.x * probe, 0);
    tv::cl_point rightPoint;
    tv::cl_point leftPoint;
    const Point r = b + side, l = b - side;
    rightPoint.x = static_cast<float>(r.x), rightPoint.y = static_cast<float>(r.y);
    rightPoint.z = path[i - 1].z;
    leftPoint.x = static_cast<float>(l.x), leftPoint.y = static_cast<float>(l.y);
    leftPoint.z = path[i - 1].z;
    context.target->DropCutter(rightPoint, context.cutter, 0);
    context.target->DropCutter(leftPoint, context.cutter, 0);
    if (rightPoint.z > leftPoint.z)
      ++right;
    else
      ++left;
  }
  if (left > right) std::reverse(path.begin(), path.end());
}

void tvOpWaterline::MoveStartOfClosedPath(std::vector<tv::cl_point>& path) {
  if (path.size() < 2) return;
  if (!path.front().ToPoint().IsExactlyEqual(path.back().ToPoint())) return;
  Box3 bounds;
  for (const tv::cl_point& p : path) bounds.Extend(p.ToPoint());
  const Point corner = bounds.min;
  size_t best = 0;
  double bestDistance = path[0].ToPoint().DistanceSquaredXY(corner);
  for (size_t i = 1; i < path.size(); ++i) {
    const double dd = path[i].ToPoint().DistanceSquaredXY(corner);
    if (dd < bestDistance) {
      bestDistance = dd;
      best = i;
    }
  }
  if (best == 0) return;
  path.pop_back();
  std::rotate(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(best), path.end());
  path.push_back(path.front());
}

std::vector<CPolyline> tvOpWaterline::ConditionPath(MatSideTracer::path_t& traced, double radius,
                                                    const MachiningContext& context, tv::progress* node,
                                                    const std::function<void(size_t)>& conditioned) const {
  std::vector<CPolyline> pieces;
  if (traced.size() < 3) return pieces;
  std::vector<tv::cl_point> path;
  if (!context.target) {
    path.assign(traced.begin(), traced.end());
    MoveStartOfClosedPath(path);
    ConditionPiece(path, radius, pieces);
    return pieces;
  }
  // Chords shorter than sqrt(4 rho t) stay within half the tolerance of an
  // offset that bends no tighter than the cutter's corner radius rho.
  const double safeLength2 = 4 * context.cutter.GetCornerRadius() * context.tolerance;
  path.reserve(traced.size());
  std::vector<size_t> breaks;
  const auto cancelled = [node] { return node && node->IsCancelled(); };
  size_t done = 0;
  for (const tv::cl_point& crossing : traced) {
    // A chord may take thousands of drops: a cancel is looked for between them.
    if (cancelled()) return {};
    const tv::cl_point p = crossingOntoWall(crossing, context);
    if (!path.empty() && !insertClearPoints(path, breaks, path.back(), p, context, safeLength2, 0, node))
      breaks.push_back(path.size());
    path.push_back(p);
    if (conditioned) conditioned(++done);
  }
  if (cancelled()) return {};
  if (breaks.empty()) {
    OrientPath(path, context, node);
    if (cancelled()) return {};
    MoveStartOfClosedPath(path);
    ConditionPiece(path, radius, pieces);
    return pieces;
  }
  // The path falls apart at the chords not kept; a closed one is opened at
  // its first such chord, its two ends joined where it closed.
  std::vector<std::vector<tv::cl_point>> parts;
  size_t from = 0;
  for (size_t k : breaks) {
    parts.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(from), path.begin() + static_cast<std::ptrdiff_t>(k));
    from = k;
  }
  parts.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
  if (parts.size() > 1 && path.front().ToPoint().IsExactlyEqual(path.back().ToPoint())) {
    parts.back().insert(parts.back().end(), parts.front().begin() + 1, parts.front().end());
    parts.erase(parts.begin());
  }
  for (auto& part : parts) {
    if (part.size() < 3) continue;
    OrientPath(part, context, node);
    if (cancelled()) return {};
    ConditionPiece(part, radius, pieces);
  }
  return pieces;
}

void tvOpWaterline::ConditionPiece(std::vector<tv::cl_point>& path, double radius,
                                   std::vector<CPolyline>& pieces) const {
  // Flat points are marked for removal; steep ones are kept.
  const double c = std::cos(m_minAngle * kDegreesToRadians);
  for (tv::cl_point& p : path) p.SetFinishMark(!(p.GetPackedValue() < c));

  // Short flat stretches between walls stay in the path.
  const size_t n = path.size();
  for (size_t i = 0; i < n;) {
    if (!path[i].GetFinishMark()) {
      ++i;
      continue;
    }
    size_t j = i;
    double length = 0;
    while (j + 1 < n && path[j + 1].GetFinishMark()) {
      length += path[j].ToPoint().DistanceXY(path[j + 1].ToPoint());
      ++j;
    }
    if (3 * radius > length)
      for (size_t k = i; k <= j; ++k) path[k].SetFinishMark(false);
    i = j + 1;
  }

  size_t kept = 0;
  for (const tv::cl_point& p : path) kept += p.GetFinishMark() ? 0 : 1;
  const double ratio = static_cast<double>(kept) / static_cast<double>(n);

  size_t i = 0;
  while (i < n) {
    if (ratio <= 0.75)
      while (i < n && path[i].GetFinishMark()) ++i;
    size_t j = i;
    if (ratio <= 0.75) {
      while (j < n && !path[j].GetFinishMark()) ++j;
    } else {
      j = n;
    }
    if (j > i) pieces.push_back(toPolyline(path, i, j));
    i = j;
  }
}

void tvOpWaterline::DepthLink(level_t& lower, level_t& upper, double r) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& u : upper.profiles) {
    if (u->below) continue;
    double best = 10 * r;
    double bestScore = -1;
    int bestIndex = -1;
    for (size_t j = 0; j < lower.profiles.size(); ++j) {
      const profile_t& c = *lower.profiles[j];
      if (!c.bounds.OverlapsXY(u->bounds)) continue;
      const double e = c.outline.MaxDistanceXY(u->outline, r);
      if (!(e < r)) continue;
      const double score = e * std::min(c.path.LengthXY(), u->path.LengthXY());
      if (bestScore < 0 || score < bestScore) {
        best = e;
        bestIndex = static_cast<int>(j);
        bestScore = score;
      }
    }
    if (best < r && bestIndex >= 0) {
      u->below = lower.profiles[static_cast<size_t>(bestIndex)];
      lower.profiles.erase(lower.profiles.begin() + bestIndex);
    }
  }
  printElapsed(start, "Depth Link Layer");
}

void tvOpWaterline::AddProfile(profile_t& profile, PathLinker& linker) const {
  const double t = m_tolerance.ToMM();
  profile.path.Simplify(getPathSimplifyFraction() * t);
  if (profile.path.Size() > 1) linker.AddPath(profile.path);
  profile.path.Simplify(t);
  if (profile.below) AddProfile(*profile.below, linker);
}

bool tvOpWaterline::Before(const stack_t& a, const stack_t& b, bool containment) {
  if (a.z > b.z) return true;
  if (b.z > a.z) return false;
  const bool aClosed = a.outline.IsClosed(), bClosed = b.outline.IsClosed();
  if (!aClosed && bClosed) return true;
  if (aClosed && !bClosed) return false;
  if (containment && aClosed && bClosed && a.bounds.OverlapsXY(b.bounds)) {
    if (a.area.Contains(b.area)) return b.area.Contains(a.area);
    return true;
  }
  const double areaA = std::fabs(a.area.TotalArea()), areaB = std::fabs(b.area.TotalArea());
  if (areaA != areaB) return areaB > areaA;
  if (b.bounds.min.x > a.bounds.min.x) return true;
  if (a.bounds.min.x > b.bounds.min.x) return false;
  return b.bounds.min.y > a.bounds.min.y;
}

void tvOpWaterline::OrderStacks(std::vector<std::shared_ptr<stack_t>>& stacks,
                                const std::shared_ptr<tv::progress>& progress) {
  if (stacks.empty()) return;
  for (const auto& s : stacks) {
    s->area = clipper_poly2(s->outline);
    s->bounds = s->outline.GetBounds();
  }
  std::sort(stacks.begin(), stacks.end(),
            [](const std::shared_ptr<stack_t>& a, const std::shared_ptr<stack_t>& b) {
              return Before(*a, *b, false);
            });
  bool moved = true;
  for (int pass = 0; moved && pass < kMaxOrderPasses; ++pass) {
    moved = false;
    for (size_t j = 0; j < stacks.size(); ++j) {
      for (size_t k = j + 1; k < stacks.size(); ++k) {
        if (Before(*stacks[j], *stacks[k], true)) continue;
        auto s = std::move(stacks[k]);
        stacks.erase(stacks.begin() + static_cast<std::ptrdiff_t>(k));
        stacks.insert(stacks.begin() + static_cast<std::ptrdiff_t>(j), std::move(s));
        moved = true;
      }
      if (progress && progress->IsCancelled()) return;
    }
  }
}
