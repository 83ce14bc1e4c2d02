// The Douglas-Peucker reduction shared by the 3-D, float and 2-D polylines:
// the ranges wait on an explicit stack (long polylines never deepen the call
// stack) and are split at their farthest point, kept balanced on outlines of
// many equal features.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <list>
#include <vector>

#include "tv/Polyline.h"

namespace tv::detail {

// Cancellation is polled once per this many examined points of a range.
constexpr uint64_t kCancelPollInterval = 1000;

// How many levels in a row a range may stay longer than half the range that
// began the run before its splits are kept balanced. The classic splits halve
// a range of a random walk or a sampled curve within a few levels (eight
// levels without halving are rare there), so such polylines keep the classic
// result; a comb or a raster of passes, peeled one feature per level, is
// caught after eight.
constexpr uint32_t kLevelsWithoutHalving = 8;

// The classic splits alone are kept while their work stays within this many
// distances a point plus a fixed allowance: the classic reduction of a sampled
// curve costs well under it, and a raster of passes of a few thousand points
// fits the allowance whole. Its result does not follow the last digits of the
// input the way added cuts do (a pass computed again from a model read back
// from a file keeps the same points); longer peeling is then kept balanced.
constexpr uint64_t kClassicDistancesPerPoint = 16;
constexpr uint64_t kClassicDistancesAllowance = 4000000;

// Flags in `removed` (n entries, all clear) the points 0..n-1 that the
// reduction drops and counts them in `flagged`. `at(i)` gives point i;
// `Chord(s, e).Distance(p)` the distance of p to the chord of a range from s
// to e. A split lies farther than the tolerance and farther than `floor` (the
// earliest of equal distances); a range without one drops its interior.
// `cancelled()` is polled at every range and every kCancelPollInterval points;
// returns false when it answered true. The work is reported to `work` when
// given.
//
// Splitting at the farthest point can peel a range one feature at a time (a
// comb, a raster of passes: n levels of up to n distances each). Each range
// knows the length of the range that began its run of levels without halving
// and the number of those levels; once the classic splits have spent their
// budget, after kLevelsWithoutHalving of them a split that leaves more than
// three quarters of the range on one side also cuts that side within its
// middle half, which halves it within three more levels. A
// point so lies in at most log2 n + 1 runs of at most kLevelsWithoutHalving + 3
// ranges: n log n distances whatever the shape. Every piece is still reduced
// within the tolerance of its own chord.
//
// `allowance` is the fixed part of the classic splits' budget; a caller that
// needs no classic result on short peeling inputs passes 0.
template <class Chord, class At, class Cancelled>
bool markDouglasPeucker(uint64_t n, const At& at, double tolerance, double floor,
                        const Cancelled& cancelled, std::vector<bool>& removed, uint64_t& flagged,
                        SimplifyWork* work, uint64_t allowance = kClassicDistancesAllowance) {
  struct Range {
    uint64_t first, last;
    uint64_t runFrom;  // length of the range that began the run
    uint32_t run;      // levels since then
    uint32_t depth;    // the whole polyline is 1
    bool spared;       // a cut of this run was let go: its side lay flat
  };
  std::vector<Range> stack;
  std::vector<double> sideDistances;
  const uint64_t classicBudget = kClassicDistancesPerPoint * n + allowance;
  if (n > 0) stack.push_back({0, n - 1, n - 1, 0, 1, false});
  uint64_t distances = 0;
  uint32_t deepest = 0;
  const auto finish = [&](bool complete) {
    if (work) {
      work->distances = distances;
      work->depth = deepest;
    }
    return complete;
  };

  while (!stack.empty()) {
    if (cancelled()) return finish(false);
    const Range range = stack.back();
    stack.pop_back();
    const uint64_t first = range.first, last = range.last;
    deepest = std::max(deepest, range.depth);
    if (last - first <= 1) continue;

    const Chord chord(at(first), at(last));
    double best = floor;
    uint64_t split = 0;
    bool found = false;
    uint64_t examined = 0;
    for (uint64_t i = first + 1; i < last; ++i) {
      if (++examined % kCancelPollInterval == 0 && cancelled()) return finish(false);
      const double d = chord.Distance(at(i));
      if (d > tolerance && d > best) {
        best = d;
        split = i;
        found = true;
      }
    }
    distances += examined;

    if (!found) {
      for (uint64_t i = first + 1; i < last; ++i) removed[i] = true;
      flagged += last - first - 1;
      continue;
    }
    // A piece no longer than half the range that began the run begins a new
    // one.
    const auto push = [&stack, &range](uint64_t from, uint64_t to, bool spare = false) {
      const uint64_t piece = to - from;
      if (piece < 2) return;
      const bool halved = 2 * piece <= range.runFrom;
      stack.push_back({from, to, halved ? piece : range.runFrom, halved ? 0 : range.run + 1,
                       range.depth + 1, !halved && (range.spared || spare)});
    };
    const uint64_t length = last - first;
    const bool leftLarge = 4 * (split - first) > 3 * length;
    if (distances > classicBudget && range.run >= kLevelsWithoutHalving &&
        (leftLarge || 4 * (last - split) > 3 * length)) {
      // The large side is cut as well, within its middle half, at its point
      // farthest from its own chord: where its classic split would often keep
      // a point anyway (a corner, a tooth), so few points are added. Points
      // within a quarter of the tolerance of the farthest count as equally far
      // and the one nearest the middle is taken. Where the whole middle half
      // lies within the tolerance of the side's chord a cut would keep a point
      // that the classic reduction drops, and which one would follow the last
      // digits of the input (a job read back from its file must give the same
      // path): the side then goes whole once in its run, and only a second
      // time is it cut at its middle.
      const uint64_t u = leftLarge ? first : split, v = leftLarge ? split : last;
      const Chord side(at(u), at(v));
      const uint64_t margin = std::max<uint64_t>((v - u) / 4, 1);
      sideDistances.clear();
      double farthest = -1;
      for (uint64_t i = u + margin; i + margin <= v; ++i) {
        if (++examined % kCancelPollInterval == 0 && cancelled()) return finish(false);
        ++distances;
        sideDistances.push_back(side.Distance(at(i)));
        farthest = std::max(farthest, sideDistances.back());
      }
      const uint64_t middle = u + (v - u) / 2;
      uint64_t cut = middle;
      if (farthest > tolerance) {
        const double equal = farthest - 0.25 * tolerance;
        uint64_t off = std::numeric_limits<uint64_t>::max();
        for (uint64_t k = 0; k < sideDistances.size(); ++k) {
          const uint64_t i = u + margin + k;
          const uint64_t away = i > middle ? i - middle : middle - i;
          if (sideDistances[k] >= equal && away < off) {
            off = away;
            cut = i;
          }
        }
      }
      if (farthest > tolerance || range.spared) {
        push(u, cut);
        push(cut, v);
      } else {
        push(u, v, true);
      }
      if (leftLarge)
        push(split, last);
      else
        push(first, split);
    } else {
      push(first, split);
      push(split, last);
    }
  }
  return finish(true);
}

// Removes the flagged points in one pass, keeping the order of the others.
template <class P>
void eraseFlagged(std::vector<P>& points, const std::vector<bool>& removed) {
  uint64_t kept = 0;
  for (uint64_t i = 0; i < points.size(); ++i)
    if (!removed[i]) points[kept++] = points[i];
  points.resize(kept);
}

// The reduction of a whole point array without cancellation, the dropped
// points removed in one pass; returns their number.
template <class Chord, class P>
int douglasPeuckerVector(std::vector<P>& points, double tolerance, double floor,
                         SimplifyWork* work, uint64_t allowance = kClassicDistancesAllowance) {
  const uint64_t n = points.size();
  std::vector<bool> removed(n, false);
  uint64_t flagged = 0;
  markDouglasPeucker<Chord>(
      n, [&points](uint64_t i) -> const P& { return points[i]; }, tolerance, floor,
      [] { return false; }, removed, flagged, work, allowance);
  if (flagged > 0) eraseFlagged(points, removed);
  return static_cast<int>(flagged);
}

// The reduction of the list range first..last inclusive; erases the dropped
// elements and returns their number.
template <class Chord, class P>
int douglasPeuckerListRange(std::list<P>& points, typename std::list<P>::iterator first,
                            typename std::list<P>::iterator last, double tolerance, double floor,
                            SimplifyWork* work) {
  using Iter = typename std::list<P>::iterator;
  std::vector<Iter> at;
  for (Iter it = first;; ++it) {
    at.push_back(it);
    if (it == last) break;
  }
  const uint64_t n = at.size();
  std::vector<bool> removed(n, false);
  uint64_t flagged = 0;
  markDouglasPeucker<Chord>(
      n, [&at](uint64_t i) -> const P& { return *at[i]; }, tolerance, floor,
      [] { return false; }, removed, flagged, work);
  for (uint64_t i = 0; i < n; ++i)
    if (removed[i]) points.erase(at[i]);
  return static_cast<int>(flagged);
}

}  // namespace tv::detail
