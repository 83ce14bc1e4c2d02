#include "camlib/ModelClearance.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <limits>

#include "camlib/clPoint.h"
#include "tv/progress.h"

namespace {

// Deepest halving of one move while looking for the model under it.
constexpr int kMaxDepth = 20;

// Most samples taken along one move of a tapered cutter before it is halved.
constexpr double kMaxSamples = 1000;

// The tool thinned by half the tolerance on every side: a move it clears
// cuts no more than that into the model.
drop_cutter halfToleranceProbe(const drop_cutter& cutter, double tolerance) {
  return thinnedCutter(cutter, tolerance / 2);
}

// The longest spacing along a move at which samples that the cutter thinned
// by half the tolerance clears keep the whole cutter within the tolerance of
// the model between them, for a tapered cutter (0 for any other: see
// sampleCount). Between two samples any cutter goes deeper into the model
// than at either by at most half their spacing, so samples the tolerance
// apart always do; a sharp tip or the sharp rim of a flat tip goes about that
// deep over a sharp point of the model. A flank tangent to a corner arc is
// instead the arc's ball swept along a cone, as is the thinned flank with the
// arc less half the tolerance: a straight move of length s through a ball of
// radius rho lies no deeper in it than rho - sqrt(rho^2 - s^2 / 4), which
// allows samples further apart. Where the shank is no wider than the flutes'
// top the flank meets it at an edge bent by the taper angle, which such a move
// cuts by up to s / 2 times the sine of half that angle.
double flankSpacing(const drop_cutter& cutter, double tolerance) {
  if (!cutter.IsTapered()) return 0;
  const double half = tolerance / 2;
  const double rho = cutter.GetCornerRadius() - half;
  double spacing = tolerance;
  if (rho > half) spacing = std::max(spacing, 2 * std::sqrt(half * (2 * rho - half)));
  const double k = cutter.GetFlankSlope();
  if (!(cutter.GetShaftRadius() > cutter.GetTopRadius()) && k > 0) {
    const double sine = std::sin(std::atan(1 / k) / 2);
    if (sine > 0) spacing = std::min(spacing, std::max(tolerance, tolerance / sine));
  }
  return std::isfinite(spacing) ? spacing : tolerance;
}

// Samples along a move from a to b: at most sampleStep apart, and at most the
// tolerance apart in height on steep moves, where the model may rise fast
// between samples. Between two samples the cutter may go deeper into the
// model than at either by up to half their spacing; a round cutter's rims
// curve too gently for that to count, and the sharp rim of a flat bottom
// going down past an edge of the model goes in by less than the tolerance
// while the samples fall by no more than it (so their count is not capped:
// a long steep move sampled further apart in height took a flat cutter past
// an edge deeper than the tolerance). A tapered cutter's samples lie no more
// than `flank` (its flankSpacing) apart along the move, which keeps it within
// the tolerance between samples that the thinned cutter clears.
double sampleCount(const Point& a, const Point& b, double sampleStep, double tolerance, double flank) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  double samples = std::max(length / sampleStep, std::fabs(b.z - a.z) / tolerance);
  if (flank > 0) samples = std::max(samples, (b - a).Length() / flank);
  return std::min(1e9, std::max(2.0, std::ceil(samples)));
}

// The cutter's surface seen from its axis as rings, each the radius it
// reaches out to and the least height of the surface above the tip within
// it and beyond the ring before: an object within a ring holds the tip at
// least that much below the object's top. Empty for a cutter whose numbers
// do not make such a surface.
struct Ring {
  double outer, rise;
};

std::vector<Ring> risingRings(const drop_cutter& c) {
  std::vector<Ring> rings;
  const double flat = c.GetFlatRadius(), corner = c.GetCornerRadius(), tangent = c.GetTangentRadius();
  const double top = c.GetTopRadius(), shank = c.GetShaftRadius();
  double inner = 0;
  // A ring out to `outer` whose surface stands `least` above the tip at its
  // inner edge and no lower further out (taken a little lower).
  const auto add = [&](double outer, double least) {
    if (!(outer > inner)) return;
    rings.push_back({outer, least * (1 - 1e-9) - 1e-9});
    inner = outer;
  };
  const auto cornerRise = [&](double r) {
    const double x = r - flat;
    return corner - std::sqrt(std::max(0.0, corner * corner - x * x));
  };
  // The flat bottom, or the tip's point alone.
  rings.push_back({std::max(0.0, flat), 0});
  inner = std::max(0.0, flat);
  if (corner > 0 && tangent > flat) {
    const double middle = flat + (tangent - flat) / 2;
    add(middle, 0);
    add(tangent, cornerRise(middle));
  }
  if (c.IsTapered() && top > tangent) {
    const double slope = c.GetFlankHeight() / (top - tangent);
    for (int k = 1; k <= 4; ++k) {
      const double from = tangent + (top - tangent) * (k - 1) / 4;
      add(tangent + (top - tangent) * k / 4, c.GetTangentHeight() + slope * (from - tangent));
    }
  }
  // A pointed tip without flutes beyond it, or beyond the flutes the shank.
  add(std::max(top, tangent), 0);
  if (shank > inner) add(shank, c.GetFluteLength());
  for (const Ring& ring : rings)
    if (!std::isfinite(ring.outer) || !std::isfinite(ring.rise) || ring.rise < -1e-6) return {};
  return rings;
}

// True when the model's tops near the stretch from p to q, as the target
// bounds them, show that the cutter dropped anywhere along it from zStart
// comes to rest below it, with room for the rounding of the resting height.
bool restsBelowStretch(const cam::DropCutterTarget& target, const std::vector<Ring>& rings, double offset,
                       double zStart, const Point& p, const Point& q) {
  if (rings.empty()) return false;
  const double zmin = std::min(p.z, q.z);
  const double margin = 1e-4 + 1e-6 * std::fabs(zmin);
  if (!(zStart + margin < zmin)) return false;
  const double x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
  const double y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
  for (const Ring& ring : rings) {
    const double top = target.HighestOver(x0 - ring.outer, y0 - ring.outer, x1 + ring.outer, y1 + ring.outer);
    if (!(top + offset - ring.rise + margin < zmin)) return false;
  }
  return true;
}

// Skips the drops at runs of samples along a move that the model's tops show
// clear: Next(k) gives the last sample of a run starting at sample k that
// needs no drop, or k - 1 when there is none. Runs about 1 mm long are tried
// first, then about 0.1 mm; where both fail the samples up to the end of the
// shorter run are dropped one by one before the next try.
class ClearRuns {
public:
  // The cutter is dropped from zStart at n samples from a (exclusive) to b.
  // `rings` are the cutter's (risingRings).
  ClearRuns(const cam::DropCutterTarget& target, const std::vector<Ring>& rings, const drop_cutter& cutter,
            double zStart, const Point& a, const Point& b, int n)
      : target_(target), rings_(rings), offset_(cutter.GetRadialOffset()), zStart_(zStart), a_(a), b_(b), n_(n) {
    const double spacing = (b - a).Length() / n;
    long_ = spacing > 0 ? static_cast<int>(std::min<double>(n, std::floor(1.0 / spacing))) : n;
    short_ = spacing > 0 ? static_cast<int>(std::min<double>(n, std::floor(0.1 / spacing))) : n;
  }
  // The sample k of the move (the move's end exactly at n).
  Point At(int k) const { return k == n_ ? b_ : a_ + (b_ - a_) * (static_cast<double>(k) / n_); }
  // `from` is the point just before sample k, itself clear.
  int Next(int k, const Point& from) {
    if (rings_.empty() || k < retryAt_) return k - 1;
    for (const int run : {long_, short_}) {
      if (run < 2) continue;
      const int last = std::min(n_, k + run - 1);
      if (restsBelowStretch(target_, rings_, offset_, zStart_, from, At(last))) return last;
    }
    retryAt_ = k + std::max({1, short_, long_ / 4});
    return k - 1;
  }

private:
  const cam::DropCutterTarget& target_;
  const std::vector<Ring>& rings_;
  double offset_, zStart_;
  Point a_, b_;
  int n_;
  int long_ = 0, short_ = 0;
  int retryAt_ = 0;
};

// Whether the cutter dropped at (x, y) from zLow (at most z) comes to rest
// at or below z, asked of the target from z itself (the single precision
// height at or below it) instead of from zLow: the drop rests at the higher
// of where it starts and what raises it, so the answer is the same. A target
// that answers by dropping then passes over the model below z, which cannot
// raise it, and one that knows its tops prunes from there (a shank wider than
// the flutes is asked about only where the model within its reach stands
// high enough to hold it above z).
bool restsFromAbove(const cam::DropCutterTarget& target, const drop_cutter& c, double x, double y, double z,
                    double zLow) {
  float from = static_cast<float>(z);
  if (static_cast<double>(from) > z) from = std::nextafter(from, -std::numeric_limits<float>::infinity());
  const tv::cl_point p(static_cast<float>(x), static_cast<float>(y), std::max(from, static_cast<float>(zLow)));
  return target.RestsAtOrBelow(p, c, 0, z);
}

// Thrown inside a keeping once its node is cancelled; caught where it began.
struct KeepingCancelled {};

// The steps a move's keeping gives its bar for each of its first samples.
constexpr double kStepsPerSample = 64;

// A move's steps: its first samples' (see sampleCount).
double moveSteps(const Point& a, const Point& b, double sampleStep, double tolerance, double flank) {
  return kStepsPerSample * sampleCount(a, b, sampleStep, tolerance, flank);
}

// The node a keeping asks and the bar it moves as it goes. A look along a
// move gets a share of the move's steps: it spends half of it on its own
// samples, one by one, and hands the rest to the looks it is split into, by
// their lengths (or spends it at the end when it is not split), so that the
// bar moves with every few samples however deep the halving goes and ends
// at the move's whole steps.
class KeepingWatch {
public:
  KeepingWatch(tv::progress* node, tv::progress* bar) : node_(node), bar_(bar) {}

  // Asks the node every few questions to the model; throws KeepingCancelled
  // once it is cancelled.
  void Ask() {
    if (!node_ || ++asked_ % 8 != 1) return;
    if (node_->IsCancelled()) throw KeepingCancelled{};
  }

  void Spend(double steps) {
    done_ += steps;
    Show();
  }

  // Up to the end of a move: `to` steps since the keeping began.
  void SpendTo(double to) {
    done_ = to;
    Show();
  }

private:
  void Show() {
    if (!bar_) return;
    const long long whole = static_cast<long long>(std::floor(done_ + 1e-6));
    if (whole <= shown_) return;
    const bool heard = bar_->Step(static_cast<int>(std::min<long long>(whole - shown_, INT_MAX)));
    shown_ = whole;
    if (!heard) throw KeepingCancelled{};
  }

  tv::progress* node_;
  tv::progress* bar_;
  long asked_ = 0;
  double done_ = 0;
  long long shown_ = 0;
};

struct Clearance {
  const cam::DropCutterTarget& target;
  const drop_cutter& cutter;  // the tool
  const drop_cutter& probe;   // the tool thinned by half the tolerance
  const std::vector<Ring>& rings;  // the probe's (risingRings)
  double zLow, zHigh, tol, sampleStep, minLength;
  int side;  // 1: a move that cuts in may step aside from the model first
  double flank;  // a tapered cutter's samples' spacing along a move (flankSpacing; 0 for any other)
  KeepingWatch& watch;

  // The nearest point beside m, square to the move on either side, where the
  // thinned tool clears the height m.z; false when there is none within two
  // sample steps. Both sides are tried at each distance, so the answer does
  // not depend on which way the path runs (a silhouette merged with a
  // corner's path through a holding tab runs round the part either way); of
  // two clear at the same distance, the one first in x, then in y.
  // The tries spend `share` of the bar's steps.
  bool Sidestep(const Point& a, const Point& b, const Point& m, double share, Point& out) const {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (side == 0 || length == 0) {
      watch.Spend(share);
      return false;
    }
    const double nx = -(b.y - a.y) / length, ny = (b.x - a.x) / length;
    const double step = tol / 4;
    const int count = std::min(200, static_cast<int>(std::ceil(2 * sampleStep / step)));
    for (int k = 1; k <= count; ++k) {
      watch.Ask();
      watch.Spend(share / count);
      const Point left(m.x + nx * step * k, m.y + ny * step * k, m.z);
      const Point right(m.x - nx * step * k, m.y - ny * step * k, m.z);
      const bool leftClear = RestsAtOrBelow(probe, left.x, left.y, m.z);
      const bool rightClear = RestsAtOrBelow(probe, right.x, right.y, m.z);
      if (!leftClear && !rightClear) continue;
      watch.Spend(share / count * (count - k));
      if (leftClear != rightClear) {
        out = leftClear ? left : right;
        return true;
      }
      out = left.x != right.x ? (left.x < right.x ? left : right) : (left.y < right.y ? left : right);
      return true;
    }
    return false;
  }

  double Drop(const drop_cutter& c, double x, double y) const {
    tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(zLow));
    target.DropCutter(p, c, 0);
    return std::min(std::max(static_cast<double>(p.z), zLow), zHigh);
  }

  // Drop(c, x, y) <= z (see restsFromAbove). Where a step aside cannot go
  // round (a corner's far wall) every try meets the model, so this is most of
  // what going round costs.
  bool RestsAtOrBelow(const drop_cutter& c, double x, double y, double z) const {
    if (!(zLow <= z)) return Drop(c, x, y) <= z;
    if (zHigh <= z) return true;
    return restsFromAbove(target, c, x, y, z, zLow);
  }

  // Appends the points after a up to b, spending `share` of the bar's
  // steps (see KeepingWatch).
  void Segment(const Point& a, const Point& b, int depth, double share, CPolyline& out) const {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length > minLength && depth < kMaxDepth) {
      const double count = sampleCount(a, b, sampleStep, tol, flank);
      if (flank > 0 && count > kMaxSamples) {
        // A long move of a tapered cutter is looked at in halves. The middle
        // becomes a point of the path, which no sample of either half looks
        // at: where the model stands above it, it is bent round or raised
        // like the worst sample.
        const Point middle = (a + b) * 0.5;
        watch.Ask();
        const double h = Drop(probe, middle.x, middle.y);
        if (h > middle.z) {
          Bend(a, b, middle, h - middle.z, depth, share, out);
          return;
        }
        Segment(a, middle, depth + 1, share / 2, out);
        Segment(middle, b, depth + 1, share / 2, out);
        return;
      }
      const int n = static_cast<int>(count);
      // Half the share goes with the samples.
      const double perSample = share / 2 / n;
      // A move that only grazes the model (within half the tolerance) is kept.
      double worst = 0;
      Point high;
      bool found = false;
      ClearRuns runs(target, rings, probe, zLow, a, b, n);
      for (int k = 1; k < n; ++k) {
        watch.Ask();
        const int last = std::min(runs.Next(k, runs.At(k - 1)), n - 1);
        if (last >= k) {
          watch.Spend(perSample * (last - k + 1));
          k = last;
          continue;
        }
        watch.Spend(perSample);
        const double f = static_cast<double>(k) / n;
        Point m = a + (b - a) * f;
        // A sample the thinned tool clears cannot be the worst.
        if (RestsAtOrBelow(probe, m.x, m.y, m.z)) continue;
        const double h = Drop(probe, m.x, m.y);
        if (h - m.z > worst) {
          worst = h - m.z;
          high = m;
          found = true;
        }
      }
      const double left = share - perSample * (n - 1);
      if (found) {
        Bend(a, b, high, worst, depth, left, out);
        return;
      }
      watch.Spend(left);
    } else if (length > minLength) {
      // Out of depth: a move that still cuts in goes over the model.
      Over(a, b, share, out);
      return;
    } else {
      watch.Spend(share);
      if (std::fabs(b.z - a.z) > tol) {
        // Too short to look further: move level at the higher end.
        if (b.z > a.z)
          out.Add(a.x, a.y, b.z);
        else
          out.Add(b.x, b.y, a.z);
      }
    }
    out.Add(b);
  }

  // The move from a to b by way of high, which lies `worst` below where the
  // thinned tool rests: stepped aside from a wall the move grazes, otherwise
  // over the model. A quarter of `share` goes with the tries to step aside,
  // the rest to the two moves by their lengths.
  void Bend(const Point& a, const Point& b, Point high, double worst, int depth, double share,
            CPolyline& out) const {
    Point aside;
    const double tries = share / 4;
    share -= tries;
    if (Sidestep(a, b, high, tries, aside)) {
      high = aside;
    } else {
      watch.Ask();
      high.z = std::max(Drop(cutter, high.x, high.y), high.z + worst);
    }
    const double first = (high - a).Length(), second = (b - high).Length();
    const double part = first + second > 0 ? share * first / (first + second) : share / 2;
    Segment(a, high, depth + 1, part, out);
    Segment(high, b, depth + 1, share - part, out);
  }

  // Appends the points after a up to b: the move itself where the thinned
  // tool clears it at every sample, otherwise up from a to the highest it
  // rests at along the move, across at that height and down to b.
  void Over(const Point& a, const Point& b, double share, CPolyline& out) const {
    const int n = static_cast<int>(sampleCount(a, b, sampleStep, tol, flank));
    bool clear = true;
    double need = std::max(a.z, b.z);
    for (int k = 1; k < n; ++k) {
      watch.Ask();
      watch.Spend(share / n);
      const Point m = a + (b - a) * (static_cast<double>(k) / n);
      const double h = Drop(probe, m.x, m.y);
      clear = clear && !(h > m.z);
      need = std::max(need, h);
    }
    watch.Spend(share / n);
    if (!clear) {
      if (need > a.z) out.Add(a.x, a.y, need);
      if (need > b.z) out.Add(b.x, b.y, need);
    }
    out.Add(b);
  }
};

// Whether p comes before q in x, then y, then z.
bool lexicallyBefore(const Point& p, const Point& q) {
  if (p.x != q.x) return p.x < q.x;
  if (p.y != q.y) return p.y < q.y;
  return p.z < q.z;
}

}  // namespace

drop_cutter thinnedCutter(const drop_cutter& cutter, double depth) {
  const double d = std::max(0.0, depth);
  const double top = std::max(0.0, cutter.GetTopRadius() - d);
  const double shaft = std::max(top, cutter.GetShaftRadius() - d);
  const double k = cutter.GetFlankSlope();
  if (!(k > 0)) {
    // Flat bottom, corner arc and upright side each move in by d: the bottom
    // rises by d (the tip height drops by it), the arc keeps its centre. A
    // wider shank keeps its underside, where the model may stand deeper in
    // the inner corner above the flutes than anywhere on the shank.
    const double radius = std::max(0.0, cutter.GetRadius() - d);
    return drop_cutter(std::max(top, radius), radius, std::max(0.0, cutter.GetCornerRadius() - d),
                       std::max(0.0, cutter.GetFluteLength() - d), shaft, cutter.GetRadialOffset() - d);
  }
  // A tapered flank moves in by d along its normal: at every height its
  // radius shrinks by d / cos of its angle to the axis, which is more than d.
  // The flank meets the upright side above it (moved in by d) at `rim`.
  const double tr = cutter.GetTangentRadius(), tz = cutter.GetTangentHeight();
  const double slant = d * std::sqrt(1 + k * k);  // d / cos, times the slope
  const double rim = tz + k * (top - tr) + slant;
  double tip, radius, corner;
  if (cutter.GetCornerRadius() > d) {
    // The corner arc keeps its centre and stays tangent to the flank.
    tip = d;
    radius = cutter.GetRadius() - d;
    corner = cutter.GetCornerRadius() - d;
  } else {
    // The corner is gone: the raised bottom meets the flank, or, on a tip
    // narrower than that, the flank closes to a point above it.
    corner = 0;
    radius = tr + (d - tz) / k - slant / k;
    tip = d;
    if (radius < 0) {
      tip = tz - k * tr + slant;
      radius = 0;
    }
  }
  // A tool no wider than the depth keeps nothing but its axis.
  if (!(top > radius))
    return drop_cutter(0, 0, 0, std::max(0.0, cutter.GetFluteLength() + d - tip), shaft,
                       cutter.GetRadialOffset() - tip);
  return drop_cutter(top, radius, corner, rim - tip, shaft, cutter.GetRadialOffset() - tip);
}

long long keepingSteps(const CPolyline& path, const drop_cutter& cutter, double tolerance, double sampleStep) {
  if (path.Size() < 2 || !(sampleStep > 0) || !(tolerance > 0)) return 0;
  const double flank = flankSpacing(cutter, tolerance);
  double steps = 0;
  for (int i = 1; i < path.Size(); ++i) steps += moveSteps(path[i - 1], path[i], sampleStep, tolerance, flank);
  return static_cast<long long>(std::min(steps, 1e18));
}

void keepPathAboveModel(CPolyline& path, const cam::DropCutterTarget& target,
                        const drop_cutter& cutter, double zLow, double zHigh, double tolerance,
                        double sampleStep, int side, tv::progress* node, tv::progress* bar) {
  if (path.Size() < 2 || !(sampleStep > 0) || !(tolerance > 0)) return;
  const drop_cutter probe = halfToleranceProbe(cutter, tolerance);
  const std::vector<Ring> rings = risingRings(probe);
  KeepingWatch watch(node, bar);
  const double flank = flankSpacing(cutter, tolerance);
  const Clearance c{target, cutter, probe, rings, zLow, zHigh, tolerance, sampleStep, tolerance / 5,
                    side, flank, watch};
  CPolyline out;
  out.Add(path[0]);
  double spent = 0;
  try {
    for (int i = 1; i < path.Size(); ++i) {
      if (node && node->IsCancelled()) return;
      const Point& a = path[i - 1];
      const Point& b = path[i];
      const double steps = moveSteps(a, b, sampleStep, tolerance, flank);
      // Each move is looked at from the same end whichever way the path runs
      // (the end first in x, then y, then z), so that its samples, the worst
      // of them where several cut in as deep, and every halving after that are
      // the same either way: the path run backwards gets the same points.
      if (!lexicallyBefore(b, a)) {
        c.Segment(a, b, 0, steps, out);
      } else {
        CPolyline back;
        back.Add(b);
        c.Segment(b, a, 0, steps, back);
        for (int k = back.Size() - 2; k >= 0; --k) out.Add(back[k]);
      }
      spent += steps;
      watch.SpendTo(spent);
    }
  } catch (const KeepingCancelled&) {
    return;
  }
  path = out;
}

bool pathClearsModel(const CPolyline& path, const cam::DropCutterTarget& target,
                     const drop_cutter& cutter, double zLow, double tolerance, double sampleStep) {
  if (path.Size() == 0 || !(sampleStep > 0) || !(tolerance > 0)) return true;
  const drop_cutter probe = halfToleranceProbe(cutter, tolerance);
  const double flank = flankSpacing(cutter, tolerance);
  // Whether the thinned tool at m comes to rest at or below it.
  const auto clear = [&](const Point& m) {
    tv::cl_point p(static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(zLow));
    target.DropCutter(p, probe, 0);
    return !(static_cast<double>(p.z) > m.z);
  };
  if (!clear(path[0])) return false;
  for (int i = 1; i < path.Size(); ++i) {
    const Point& a = path[i - 1];
    const Point& b = path[i];
    // Straight up or down: what lies above a clear point is clear, so only
    // the lower end counts.
    if (a.DistanceXY(b) <= 1e-9) {
      if (!clear(b.z < a.z ? b : a)) return false;
      continue;
    }
    const int n = static_cast<int>(sampleCount(a, b, sampleStep, tolerance, flank));
    for (int k = 1; k <= n; ++k)
      if (!clear(k == n ? b : a + (b - a) * (static_cast<double>(k) / n))) return false;
  }
  return true;
}

std::vector<CPolyline> splitPathAtModel(const CPolyline& path, const cam::DropCutterTarget& target,
                                        const drop_cutter& cutter, double zLow, double tolerance,
                                        double sampleStep, double deepMargin, bool& deep,
                                        tv::progress* node) {
  deep = false;
  std::vector<CPolyline> pieces;
  const auto cancelled = [node] { return node && node->IsCancelled(); };
  if (path.Size() == 0 || cancelled()) return pieces;
  if (!(sampleStep > 0) || !(tolerance > 0)) {
    pieces.push_back(path);
    return pieces;
  }
  const double d = tolerance / 2;
  const drop_cutter probe = thinnedCutter(cutter, d);
  // A tapered cutter's samples lie closer where its flank needs it (see flankSpacing).
  const double step = cutter.IsTapered() ? std::min(sampleStep, flankSpacing(cutter, tolerance)) : sampleStep;
  const drop_cutter deepProbe = thinnedCutter(cutter, deepMargin);
  const std::vector<Ring> rings = risingRings(probe);
  // Whether the cutter dropped from zLow comes to rest above the point.
  const auto meets = [&](const drop_cutter& c, const Point& m) {
    if (zLow <= m.z) return !restsFromAbove(target, c, m.x, m.y, m.z, zLow);
    const tv::cl_point p(static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(zLow));
    return !target.RestsAtOrBelow(p, c, 0, m.z);
  };
  // Whether the model stands above the point.
  const auto modelAbove = [&](const Point& m) { return meets(probe, m); };
  // A blocked sample where even the deeply thinned cutter meets the model.
  const auto checkDeep = [&](const Point& m) {
    if (!deep && deepMargin > d && meets(deepProbe, m)) deep = true;
  };
  // Between a clear point and a blocked one, the clear end of the last short bracket.
  const auto lastClear = [&](Point clear, Point blocked) {
    while ((blocked - clear).Length() > tolerance / 4) {
      const Point m = (clear + blocked) * 0.5;
      if (modelAbove(m))
        blocked = m;
      else
        clear = m;
    }
    return clear;
  };
  CPolyline piece;
  const auto finish = [&]() {
    if (piece.Size() > 1 && piece.Length() >= tolerance) pieces.push_back(piece);
    piece = CPolyline();
  };
  Point previous = path[0];
  bool previousClear = !modelAbove(previous);
  if (previousClear)
    piece.Add(previous);
  else
    checkDeep(previous);
  for (int i = 1; i < path.Size(); ++i) {
    const Point& a = path[i - 1];
    const Point& b = path[i];
    const double length = (b - a).Length();
    const int n = std::max(1, static_cast<int>(std::ceil(length / step)));
    ClearRuns runs(target, rings, probe, zLow, a, b, n);
    for (int k = 1; k <= n; ++k) {
      if (cancelled()) return {};
      if (previousClear) {
        // Samples the model's tops show clear go on the piece as they would.
        const int last = runs.Next(k, previous);
        if (last >= k) {
          if (last == n) piece.Add(b);
          previous = runs.At(last);
          k = last;
          continue;
        }
      }
      const Point m = k == n ? b : a + (b - a) * (static_cast<double>(k) / n);
      const bool clear = !modelAbove(m);
      if (!clear) checkDeep(m);
      if (clear && previousClear) {
        if (k == n) piece.Add(m);
      } else if (clear) {
        piece.Add(lastClear(m, previous));
        if (k == n && !m.IsExactlyEqual(piece.Last())) piece.Add(m);
      } else if (previousClear) {
        const Point edge = lastClear(previous, m);
        if (!edge.IsExactlyEqual(piece.Last())) piece.Add(edge);
        finish();
      }
      previous = m;
      previousClear = clear;
    }
  }
  finish();
  return pieces;
}
