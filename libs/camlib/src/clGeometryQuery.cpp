// The drop query of the drop-cutter set: the lists within the cutter's reach
// searched for the highest drop, and the ordered replay of those that decide
// what the point records.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "camlib/clGeometry.h"
#include "clGeometryEntry.h"

namespace {

using tv::cl_entry::kIndexMask;
using tv::cl_entry::kLevelEntry;
using tv::cl_entry::kMarkedEntry;

// Objects a query has already tested. A facet or edge sits in every bucket
// it reaches into, so one query meets it several times; a repeat whose answer
// is known is passed over. Slots of older queries are told apart by their
// stamp, so starting a query costs nothing. One table per thread.
class VisitTable {
public:
  static constexpr int kBits = 12;
  static constexpr uint32_t kSize = 1u << kBits;

  // A tip height the object gives (exact) or that it stays at or below.
  struct Entry {
    double value;
    bool exact;
  };
  static constexpr int kMaxEntries = kSize / 2;

  void Begin() {
    if (++gen_ == 0) {
      std::fill(stamp_, stamp_ + kSize, 0u);
      gen_ = 1;
    }
    count_ = 0;
  }
  // The value slot of `key`, or null when the table is full.
  Entry* Slot(uint64_t key, bool& found) {
    // The top kBits of the product: every slot can be a key's first.
    uint32_t h = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
    for (;; h = (h + 1) & (kSize - 1)) {
      if (stamp_[h] != gen_) {
        found = false;
        if (count_ >= kMaxEntries) return nullptr;
        ++count_;
        stamp_[h] = gen_;
        key_[h] = key;
        return &value_[h];
      }
      if (key_[h] == key) {
        found = true;
        return &value_[h];
      }
    }
  }

private:
  uint32_t gen_ = 0;
  int count_ = 0;
  uint32_t stamp_[kSize] = {};
  uint64_t key_[kSize] = {};
  Entry value_[kSize] = {};
};

thread_local VisitTable visited;

inline uint64_t visitKey(int kind, uint32_t index) {
  return (static_cast<uint64_t>(kind) << 32) | index;
}

// An object of a built index: its kind and its entry's index word.
struct EntryRef {
  int kind = 0;
  uint32_t index = 0;
};

// The object whose drop last raised a point in a list search on this thread.
thread_local EntryRef lastRaiser;

// The object that held this thread's last drop of a cutter that rests near
// its axis, in the index with id `build` (0: none).
struct DropHint {
  uint64_t build = 0;
  EntryRef entry;
};
thread_local DropHint dropHint;

// The object whose drop last raised a point in a replay on this thread: the
// one that decides what the point records.
thread_local EntryRef replayRaiser;

}  // namespace

namespace tv {


// What one query needs of the cutter and the grid.
struct cl_geometry::query_t {
  const drop_cutter* cutter;
  double px, py;
  float fx, fy;
  float offset;     // radial offset, as the list cut-off compares it
  double cutoff;    // radial offset plus a margin, for the unordered search
  float reach2;     // squared XY reach of the cutter, slightly widened
  bool skip;        // pass over marked objects
  int i0, j0, i1, j1;
  double limit;     // squared node distance beyond which a bucket is out of reach
  // Cutter profile: flat radius, corner radius, tangent radius and height,
  // flank height, top radius, tapered, and the flank's rise per unit radius
  // (worked out once: a division per object tried costs more than the rest
  // of the test on a tapered cutter).
  double flatR, cornerR, tangentR, tangentH, flankH, topR, flankSlope, invFlankSlope;
  bool tapered;
  bool squaredFlank;  // TooLow may compare squared distances on the flank
  // A facet raises a tapered cutter only on its tip (a point, disc or
  // ball no wider than tipReach) or on the discs at the top of its flutes
  // and under its shank (no higher than the facet's top plus discOffset):
  // the flank meets a facet's edges and corners, which are objects of
  // their own. `facetTip` passes over facets that neither can raise.
  bool facetTip;
  double tipReach, discOffset;

  // True when the facet of entry e, d2 from the axis, can raise the point
  // above z neither on the tip nor on a disc. The tip's contact lies inside
  // the facet, within tipReach of the axis; the margins cover the single
  // precision of the distance and the level facet's intersection test.
  bool FacetMissed(const entry_t& e, float d2, double z) const {
    if (double(e.zmax) + discOffset >= z) return false;
    const double m = tipReach * (1 + 1e-6) + 1e-5 + 1e-6 * (std::fabs(px) + std::fabs(py)) +
                     1e-3 * ((double(e.maxX) - e.minX) + (double(e.maxY) - e.minY));
    return double(d2) > m * m;
  }
  // A shank wider than the flutes: beyond the flutes' radius the cutter
  // stands at the flutes' length (shankH) above its tip.
  bool shank;
  double shankH;
  float beyondFlutes2;  // a squared distance beyond which Rise takes the shank

  bool ball;       // round corner with no flat and no taper
  double radialOffset;
  bool levelBound;  // no part of the profile lies below the tip

  // True when an object with its top at zmax, no nearer to the axis than the
  // square root of d2 in XY, cannot hold the tip above z: the cutter's
  // surface rises outwards, so touching there puts the tip at least the rise
  // of the profile below zmax.
  __attribute__((always_inline)) bool TooLow(float zmax, float d2, double z) const {
    const double g = double(zmax) + cutoff - z;  // rise the contact may have
    if (g < 0) return true;
    if (shank && BeyondFlutes(d2)) return shankH > g;
    if (ball) {
      if (g >= cornerR) return false;
      // rise(r) = c - sqrt(c^2 - r^2) exceeds g beyond r^2 = 2cg - g^2; the
      // radius is taken a little nearer than measured, as the rise grows
      // steeply towards the rim.
      return double(d2) * (1 - 4e-6) > (2 * cornerR - g) * g + 2e-5 * cornerR + 1e-9;
    }
    if (squaredFlank)
      if (const int c = FlankCompare(d2, g)) return c > 0;
    return Rise(d2) > g;
  }

  // Whether Rise(d2) exceeds g, for a tapered cutter where g lies on the
  // flank, without a root: 1 when it surely does, -1 when it does not, 0 when
  // Rise must answer. Rise exceeds g beyond the radius rg the flank reaches g
  // at; the distance is compared squared, against rg taken a little further
  // out than Rise's own rounding needs, so that 1 is never given where Rise
  // would say no.
  __attribute__((always_inline)) int FlankCompare(float d2, double g) const {
    const double h = g - tangentH;
    if (!(h >= 0 && h < flankH * (1 - 1e-9))) return 0;
    // 1.0000010000011 exceeds 1 / (1 - 1e-6), and costs no division.
    const double far = ((tangentR + h * invFlankSlope) * (1 + 1e-12) + 1e-5 + 1e-12) * 1.0000010000011;
    if (double(d2) > far * far * (1 + 1e-12)) return 1;
    if (double(d2) < far * far * (1 - 1e-9)) return -1;
    return 0;
  }

  // True when no object no nearer to the axis than the square root of d2
  // and no higher than the rise g above the height sought can raise the
  // point: RiseBound(d2) exceeds g. On a tapered flank the squared test
  // answers first, asked of g a little raised (RiseBound lies a little
  // below Rise).
  bool BeyondRise(float d2, double g) const {
    if (squaredFlank && g >= 0 && !(shank && BeyondFlutes(d2)))
      if (const int c = FlankCompare(d2, (g + 1e-12) * (1 + 2e-9))) return c > 0;
    return g < RiseBound(d2);
  }

  // True when no object of a half of a list or bucket (see listSplit_), no
  // higher than its top and no nearer than its box, can raise the point above
  // `from`.
  bool HalfBeyond(const entry_t& half, double from) const {
    return from > double(half.zmax) + cutoff || BeyondRise(Distance2(half), double(half.zmax) + cutoff - from);
  }

  // The squared XY distance from the axis to an entry's box, in the
  // single precision the entries are kept in.
  float Distance2(const entry_t& e) const {
    const float ox = std::max(std::max(e.minX - fx, fx - e.maxX), 0.0f);
    const float oy = std::max(std::max(e.minY - fy, fy - e.maxY), 0.0f);
    return ox * ox + oy * oy;
  }

  // A rise g below which TooLow holds for every object no nearer to the axis
  // than the square root of d2 (taken a little smaller than TooLow's own
  // bound, so that it never cuts off an object TooLow would keep).
  double RiseBound(float d2) const {
    double rho;
    if (shank && BeyondFlutes(d2)) {
      rho = shankH;
    } else if (ball) {
      const double k = double(d2) * (1 - 4e-6) - (2e-5 * cornerR + 1e-9);
      if (k <= 0) return 0;
      rho = k >= cornerR * cornerR ? cornerR : cornerR - std::sqrt(cornerR * cornerR - k);
    } else {
      rho = Rise(d2);
    }
    return rho * (1 - 1e-9) - 1e-12;
  }

  // True when a level object cannot raise the tip above z, nor to it: a
  // vertex or level edge holds the tip no higher than its own height plus the
  // offset (the cutter's profile rises from the tip up), and a level facet
  // touches only where the axis passes through it (within the intersection
  // test's tolerance), whatever the tip's height. A facet under the axis is
  // always tried: it raises the tip also to its own height.
  bool Idle(int kind, const entry_t& e, double z) const {
    if (!(e.index & kLevelEntry)) return false;
    if (kind != 2) return levelBound && double(e.zmax) + radialOffset <= z;
    const double m = 1e-3 * ((double(e.maxX) - e.minX) + (double(e.maxY) - e.minY)) + 1e-9;
    return px < e.minX - m || px > e.maxX + m || py < e.minY - m || py > e.maxY + m;
  }

  // True when a level vertex or edge no nearer to the axis than the square
  // root of d2 cannot raise the tip above z on the shank's underside: beyond
  // the flutes' radius the profile stands at the flute length, and the drop
  // onto such an object comes to its height plus the offset less that length,
  // worked out as the drop works it out. Under a shank resting on a level
  // top, every vertex and edge of the top within its reach stands exactly
  // there, and none needs dropping onto.
  bool ShankIdle(int kind, const entry_t& e, float d2, double z) const {
    return kind != 2 && (e.index & kLevelEntry) && shank && BeyondFlutes(d2) &&
           double(e.zmax) + radialOffset - shankH <= z;
  }

  // True when every object no nearer to the axis than the square root of d2
  // lies beyond the flutes' radius, taken as Rise takes it.
  bool BeyondFlutes(float d2) const { return d2 > beyondFlutes2; }

  double Rise(float d2) const {
    const double r = std::sqrt(double(d2)) * (1 - 1e-6) - 1e-5;
    if (shank && r > topR) return shankH;
    if (r <= flatR) return 0;
    if (r <= tangentR) {
      const double x = r - flatR;
      const double inside = cornerR * cornerR - x * x;
      return inside > 0 ? cornerR - std::sqrt(inside) : cornerR;
    }
    if (tapered && r < topR) return tangentH + (r - tangentR) * flankSlope;
    return tapered ? tangentH + flankH : tangentH;
  }
};

// Tests one entry; true when it raised wp. `normal` may be null.
inline bool cl_geometry::DropEntry(const query_t& q, int kind, uint32_t index, Point& wp,
                                   Pointf* normal) const {
  if (kind == 0) {
    const cl_obj_point& p = points_[index];
    if (!q.cutter->DropOnPoint(wp, Point(p.point_), nullptr)) return false;
    if (normal && ((normal->x == 0 && normal->y == 0 && normal->z == 0) || p.normal_.z > normal->z))
      *normal = p.normal_;
    return true;
  }
  if (kind == 1) return q.cutter->DropOnLine(wp, lines_[index], normal);
  return q.cutter->DropOnTriangle(wp, triangles_[index], normal, dropShortcuts_);
}

// One bucket list met by a query: where it is, the height the point has when
// the ordered query reaches it, and the highest tip height its objects give.
struct cl_geometry::list_visit_t {
  uint32_t bucket;
  int kind;
  float start;
  double highest;
};

namespace {

// A list whose search found a drop above the height it started from: its
// place in query order (bucket * 3 + kind) and its highest drop.
struct FoundList {
  uint64_t key;
  double value;
};

// The lists the current query's search found drops in, one vector per thread.
thread_local std::vector<FoundList> foundLists;

inline uint64_t listKey(size_t bucket, int kind) { return bucket * 3 + static_cast<uint64_t>(kind); }

// The double just below the single-precision rounding of z (and below z):
// a search from there learns every drop that rounds to z or above, and of a
// drop below it only that it stays below.
double justBelowFloat(double z) {
  const float f = std::nextafter(static_cast<float>(z), -std::numeric_limits<float>::infinity());
  return std::min(z, double(f)) - 1e-9;
}

}  // namespace

// Tries one entry of a list search, unless it cannot raise wp above its
// height (nor, a level object, above `idleFrom`) or its drop is known.
// `kNear`, the search of a cutter that rests near its axis (the ordered
// survey of the others does neither), notes the object of each raise (see
// lastRaiser) and passes over the facets FacetMissed settles.
template <bool kNear>
__attribute__((always_inline)) inline void cl_geometry::TryEntry(const query_t& q, int kind,
                                                                 const entry_t& e, double idleFrom,
                                                                 Point& wp) const {
  const float d2 = q.Distance2(e);
  if (d2 > q.reach2) return;
  if (q.TooLow(e.zmax, d2, wp.z)) return;
  if constexpr (kNear)
    if (kind == 2 && q.facetTip && q.FacetMissed(e, d2, wp.z)) return;
  // The same for one level object.
  if ((e.index & kLevelEntry) && (q.Idle(kind, e, std::max(wp.z, idleFrom)) || q.ShankIdle(kind, e, d2, wp.z)))
    return;
  const uint32_t index = e.index & kIndexMask;
  bool seen;
  VisitTable::Entry* known = visited.Slot(visitKey(kind, index), seen);
  if (seen) {
    // Its drop is known, or known to lie at or below a height.
    if (known->exact) {
      if (known->value > wp.z) {
        wp.z = known->value;
        if constexpr (kNear) lastRaiser = {kind, e.index};
      }
      return;
    }
    if (known->value <= wp.z) return;
  }
  const double before = wp.z;
  const bool raised = DropEntry(q, kind, index, wp, nullptr);
  if constexpr (kNear)
    if (raised) lastRaiser = {kind, e.index};
  if (known) {
    known->exact = raised;
    known->value = raised ? wp.z : before;
  }
}

// The highest drop among the objects of one list, when it lies above `from`;
// `from` otherwise. Level objects that reach no higher than `idleFrom` (or
// the height so far) are passed over as well. `kByRuns` also passes over runs
// of a part's list whole (see runBoxes_), which pays where the profile rises
// steeply from the axis (a tapered cutter) and costs a little elsewhere.
template <bool kByRuns>
__attribute__((always_inline)) inline double cl_geometry::SearchList(const query_t& q, int kind, size_t b, double from,
                               double idleFrom) const {
  // The whole list: its top, and how far its objects stay from the axis.
  const entry_t& listBox = listBoxes_[kind][b];
  if (from > double(listBox.zmax) + q.cutoff) return from;
  if constexpr (kByRuns) {
    // A list with wide objects in it is bounded by its narrow and wide
    // objects apart (see listSplit_), each half passed over where it stays
    // too low or too far.
    const entry_t& wide = listSplit_[kind][2 * b + 1];
    if (!dropShortcuts_ || wide.zmax == -std::numeric_limits<float>::infinity()) {
      if (q.BeyondRise(q.Distance2(listBox), double(listBox.zmax) + q.cutoff - from)) return from;
    } else if (q.HalfBeyond(listSplit_[kind][2 * b], from) && q.HalfBeyond(wide, from)) {
      return from;
    }
  }
  Point wp(q.px, q.py, from);
  // The highest drop of the list does not depend on the order its objects
  // are tried in, so the list is searched part by part. Where the cutter has
  // risen by `rise` at a part's box, no object of the part whose top is lower
  // than that below the height so far can raise it (each part is ordered by
  // top: the rest of it is passed over).
  const entry_t* const base = PartEntries(kind).data();
  for (uint32_t part = partFirst_[kind][b]; part < partFirst_[kind][b + 1]; ++part) {
    const entry_t& partBox = partBoxes_[kind][part];
    // A part of level objects none of which can raise the list: its vertices
    // and edges reach no higher than the list stands or than `idleFrom`, or
    // its facets miss the axis.
    if (q.Idle(kind, partBox, std::max(wp.z, idleFrom))) continue;
    const float partD2 = q.Distance2(partBox);
    if (partD2 > q.reach2) continue;
    // The same for a part of level vertices or edges beyond the flutes.
    if (q.ShankIdle(kind, partBox, partD2, wp.z)) continue;
    const double rise = q.RiseBound(partD2);
    const uint32_t first = partStart_[kind][part], last = partStart_[kind][part + 1];
    if constexpr (!kByRuns) {
      for (const entry_t *e = base + first, *const end = base + last; e != end; ++e) {
        if (q.skip && (e->index & kMarkedEntry)) continue;
        if (wp.z > double(e->zmax) + q.cutoff) break;
        if (double(e->zmax) + q.cutoff - wp.z < rise) break;
        TryEntry<kByRuns>(q, kind, *e, idleFrom, wp);
      }
      continue;
    }
    // Run by run: a run none of whose objects can raise the point (each
    // object no higher than the run's top, no nearer than its box) is passed
    // over whole. A few large objects (the fan closing a scan's underside)
    // then widen the boxes of their own runs only.
    const entry_t* const runs = runBoxes_[kind].data() + runFirst_[kind][part];
    for (uint32_t at = first; at < last; at += kRunLength) {
      const entry_t& run = runs[(at - first) / kRunLength];
      if (wp.z > double(run.zmax) + q.cutoff) break;
      if (double(run.zmax) + q.cutoff - wp.z < rise) break;
      const float runD2 = q.Distance2(run);
      if (runD2 > q.reach2 || q.TooLow(run.zmax, runD2, wp.z)) continue;
      bool rest = true;  // whether the rest of the part may still raise it
      for (const entry_t *e = base + at, *const end = base + std::min(at + kRunLength, last);
           e != end; ++e) {
        if (q.skip && (e->index & kMarkedEntry)) continue;
        if (wp.z > double(e->zmax) + q.cutoff || double(e->zmax) + q.cutoff - wp.z < rise) {
          rest = false;
          break;
        }
        TryEntry<kByRuns>(q, kind, *e, idleFrom, wp);
      }
      if (!rest) break;
    }
  }
  return wp.z;
}

// Goes through the lists in query order and notes, for each, the height the
// point has when the ordered query reaches it (the single-precision rounding
// of the highest drop so far: stored heights are floats) and the highest drop
// among its objects. Only maxima are kept, so repeats of an object and
// objects the profile holds below the height so far are passed over.
template <bool kByRuns>
void cl_geometry::Survey(const query_t& q, float z, std::vector<list_visit_t>& visits) const {
  const size_t stride = static_cast<size_t>(nx_) + 1;
  visits.clear();
  visited.Begin();
  double highest = z;
  for (int j = q.j0; j <= q.j1; ++j) {
    const double dy = y0_ + j * cellHeight_ - q.py;
    for (int i = q.i0; i <= q.i1; ++i) {
      const double dx = x0_ + i * cellWidth_ - q.px;
      if (dx * dx + dy * dy > q.limit) continue;
      const size_t b = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
      for (int kind = 0; kind < 3; ++kind) {
        if (start_[kind][b] == start_[kind][b + 1]) continue;
        // No object of the list comes nearer than its box: beyond the reach
        // none is tested.
        if (q.Distance2(listBoxes_[kind][b]) > q.reach2) continue;
        const float start = static_cast<float>(highest);
        // Low enough that any object reaching the start height shows. A
        // level object reaching the start raises no list the ordered query
        // would not raise without it.
        const double from = std::min(highest, double(start)) - 1e-9;
        const double top = SearchList<kByRuns>(q, kind, b, from, start);
        visits.push_back({static_cast<uint32_t>(b), kind, start, top});
        if (top > highest) highest = top;
      }
    }
  }
}

// Calls f(bucket, kind) for every list in reach of the query: first those of
// the axis's node, then of its neighbours, then the others in query order.
// With `from` (the height the search has reached, as it rises), a bucket
// none of whose objects can raise the point above it is passed over whole,
// as its lists' own bounds would pass each of them over (see bucketSplit_).
template <class F>
void cl_geometry::VisitLists(const query_t& q, F&& f, const double* from) const {
  const size_t stride = static_cast<size_t>(nx_) + 1;
  int ai, aj;
  NodeOf(q.px, q.py, ai, aj);
  const entry_t* const halves = from && dropShortcuts_ && !bucketSplit_.empty() ? bucketSplit_.data() : nullptr;
  const auto visit = [&](int i, int j, double dy) {
    const double dx = x0_ + i * cellWidth_ - q.px;
    if (dx * dx + dy * dy > q.limit) return;
    const size_t b = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
    if (halves && q.HalfBeyond(halves[2 * b], *from) && q.HalfBeyond(halves[2 * b + 1], *from)) return;
    for (int kind = 0; kind < 3; ++kind) {
      if (start_[kind][b] == start_[kind][b + 1]) continue;
      // No object of the list comes nearer than its box: beyond the reach
      // none is tested.
      if (q.Distance2(listBoxes_[kind][b]) > q.reach2) continue;
      f(b, kind);
    }
  };
  const int ni0 = std::max(q.i0, ai - 1), ni1 = std::min(q.i1, ai + 1);
  const int nj0 = std::max(q.j0, aj - 1), nj1 = std::min(q.j1, aj + 1);
  visit(ai, aj, y0_ + aj * cellHeight_ - q.py);
  for (int j = nj0; j <= nj1; ++j) {
    const double dy = y0_ + j * cellHeight_ - q.py;
    for (int i = ni0; i <= ni1; ++i)
      if (i != ai || j != aj) visit(i, j, dy);
  }
  for (int j = q.j0; j <= q.j1; ++j) {
    const double dy = y0_ + j * cellHeight_ - q.py;
    const bool nearRow = j >= nj0 && j <= nj1;
    for (int i = q.i0; i <= q.i1; ++i)
      if (!nearRow || i < ni0 || i > ni1) visit(i, j, dy);
  }
}

// The lists whose ordered replay may decide what the point records, found by
// a search for the highest drop that tries the lists near the axis first (a
// tapered cutter rests near its axis, and the height found there passes most
// objects elsewhere over).
//
// The ordered query raises the point in list k when the list's highest drop
// D(k) reaches the rounding of M(k) = max(z, D(0) .. D(k - 1)), the highest
// drop before it, and the last list whose replay raises it decides. With H
// the highest drop of all and g the float below H's rounding, a list below g
// that raises is followed by the first list at or above g, which raises too
// (M is below g there, so its rounding is at most g), and no list below g
// raises after a list at or above g. So the search need learn exactly only
// the drops at or above g, and each list is searched from just below the
// rounding of the highest drop so far.
//
// `raisers` receives the lists at or above g that raise the point, in query
// order, with the height the point has when the ordered query reaches each;
// the first may have NaN there (M below g: see StartBefore). Empty when no
// list raises the point. Returns g.
//
// `atLeast` is a drop of some object of the lists onto the point (or lower):
// H is no lower, so g is no lower than the float below its rounding, and the
// search may start from there. Lists below that are not learnt, which only
// the lower bound of a first raiser's start height (see DropCutter) reads,
// and StartBefore does not. The object of the highest drop is kept as this
// thread's drop hint.
double cl_geometry::FindRaises(const query_t& q, const cl_point& point, double atLeast,
                               std::vector<list_visit_t>& raisers) const {
  std::vector<FoundList>& found = foundLists;
  found.clear();
  raisers.clear();
  visited.Begin();
  const double z = point.z;
  double highest = z, from = justBelowFloat(std::max(z, atLeast));
  EntryRef best = dropHint.entry;
  VisitLists(q, [&](size_t b, int kind) {
    if (from > double(listBoxes_[kind][b].zmax) + q.cutoff) return;
    const double top = SearchList<true>(q, kind, b, from, from);
    if (!(top > from)) return;
    found.push_back({listKey(b, kind), top});
    if (top > highest) {
      best = lastRaiser;
      highest = top;
      from = std::max(from, justBelowFloat(highest));
    }
  }, &from);
  if (highest > z) dropHint = {buildId_, best};

  const double g =
      std::nextafter(static_cast<float>(highest), -std::numeric_limits<float>::infinity());
  for (const FoundList& l : found)
    if (l.value >= g)
      raisers.push_back({static_cast<uint32_t>(l.key / 3), static_cast<int>(l.key % 3), 0, l.value});
  std::sort(raisers.begin(), raisers.end(), [](const list_visit_t& a, const list_visit_t& b) {
    return listKey(a.bucket, a.kind) < listKey(b.bucket, b.kind);
  });
  // M(k) is known exactly once it reaches g, as the lists below g stay below
  // it. While it is below g, a list at or above g raises the point whatever
  // M(k) is.
  double before = z;
  size_t kept = 0;
  for (const list_visit_t& l : raisers) {
    const bool known = before >= g;
    if (!known || l.highest >= double(static_cast<float>(before))) {
      raisers[kept] = l;
      raisers[kept++].start =
          known ? static_cast<float>(before) : std::numeric_limits<float>::quiet_NaN();
    }
    before = std::max(before, l.highest);
  }
  raisers.resize(kept);
  return g;
}

// M(k) of the list with key `key` when the search left it below g: the lists
// before it are searched again from the highest drop known among them.
double cl_geometry::StartBefore(const query_t& q, double z, uint64_t key) const {
  double m = z;
  for (const FoundList& l : foundLists)
    if (l.key < key) m = std::max(m, l.value);
  VisitLists(q, [&](size_t b, int kind) {
    if (listKey(b, kind) >= key) return;
    if (m > double(listBoxes_[kind][b].zmax) + q.cutoff) return;
    m = SearchList<true>(q, kind, b, m, m);
  }, &m);
  return m;
}

// The ordered query within one list, from the height the point has when the
// query reaches it: each raise records the contact kind, the slope (of the
// normal gathered over this list) and the object's marker.
bool cl_geometry::ReplayList(const query_t& q, const list_visit_t& v, cl_point& point,
                             bool& marked) const {
  const entry_t* e = entries_[v.kind].data() + start_[v.kind][v.bucket];
  const entry_t* const end = entries_[v.kind].data() + start_[v.kind][v.bucket + 1];
  point.z = v.start;
  Point wp(point.x, point.y, point.z);
  float current = point.z;
  Pointf normal(0, 0, 0);
  bool hit = false;
  for (; e != end; ++e) {
    if (q.skip && (e->index & kMarkedEntry)) continue;
    if (current > e->zmax + q.offset) break;
    const float ox = std::max(std::max(e->minX - q.fx, q.fx - e->maxX), 0.0f);
    const float oy = std::max(std::max(e->minY - q.fy, q.fy - e->maxY), 0.0f);
    const float d2 = ox * ox + oy * oy;
    if (d2 > q.reach2) continue;
    if (q.TooLow(e->zmax, d2, wp.z)) continue;
    if (q.Idle(v.kind, *e, wp.z) || q.ShankIdle(v.kind, *e, d2, wp.z)) continue;
    if (!DropEntry(q, v.kind, e->index & kIndexMask, wp, &normal)) continue;
    point.z = static_cast<float>(wp.z);
    current = point.z;
    hit = true;
    marked = (e->index & kMarkedEntry) != 0;
    point.SetContactKind(v.kind + 1);
    point.SetPackedValueFromNormal(normal);
    replayRaiser = {v.kind, e->index};
  }
  return hit;
}

// What the point records is decided by the last list that raises it, and
// whether a list raises it depends only on the height it starts from, which
// the survey (or, for a tapered cutter, the search) knows. So the lists are
// replayed from the last one back, and only those whose highest drop reaches
// their start height.
bool cl_geometry::MakeQuery(query_t& q, const cl_point& point, const drop_cutter& cutter,
                            int skipMarked) const {
  q.cutter = &cutter;
  q.px = point.x;
  q.py = point.y;
  if (!std::isfinite(q.px) || !std::isfinite(q.py)) return false;
  q.fx = point.x;
  q.fy = point.y;
  const double R = cutter.GetMaxRadius();
  NodeOf(q.px - R, q.py - R, q.i0, q.j0);
  NodeOf(q.px + R, q.py + R, q.i1, q.j1);
  const double reachCells = R + std::max(cellWidth_, cellHeight_);
  q.limit = reachCells * reachCells + 1e-8;
  q.offset = static_cast<float>(cutter.GetRadialOffset());
  q.cutoff = cutter.GetRadialOffset() + 1e-6;
  q.flatR = cutter.GetFlatRadius();
  q.cornerR = cutter.GetCornerRadius();
  q.tangentR = cutter.GetTangentRadius();
  q.tangentH = cutter.GetTangentHeight();
  q.flankH = cutter.GetFlankHeight();
  q.topR = cutter.GetTopRadius();
  q.tapered = cutter.IsTapered() && q.topR > q.tangentR;
  q.flankSlope = q.tapered ? q.flankH / (q.topR - q.tangentR) : 0;
  q.invFlankSlope = q.tapered && q.flankH > 0 ? (q.topR - q.tangentR) / q.flankH : 0;
  q.squaredFlank = q.tapered && q.flankH > 0 && dropShortcuts_;
  q.shank = cutter.GetShaftRadius() > q.topR;
  q.shankH = cutter.GetFluteLength();
  q.facetTip = (q.tapered || q.shank) && dropShortcuts_;
  q.tipReach = q.flatR + q.cornerR + q.tangentR;
  q.discOffset = cutter.GetRadialOffset() - cutter.GetFluteLength() + 1e-6;
  {
    // Rise's radius passes topR where sqrt(d2) passes (topR + 1e-5) / (1 - 1e-6);
    // the float threshold is rounded up from a little beyond.
    const double from = (q.topR + 1e-5) / (1 - 1e-6) * (1 + 1e-6);
    q.beyondFlutes2 = std::nextafter(static_cast<float>(from * from), std::numeric_limits<float>::infinity());
  }
  q.ball = q.flatR <= 0 && !q.tapered && q.cornerR > 0;
  q.radialOffset = cutter.GetRadialOffset();
  q.levelBound = q.tangentH >= 0 && q.flankH >= 0 && cutter.GetFluteLength() >= 0;
  // An object whose XY box stays beyond the cutter's largest radius cannot be
  // touched; the margin keeps the test conservative in single precision.
  const double reach = R * (1 + 1e-6) + 1e-5;
  q.reach2 = static_cast<float>(reach * reach);
  q.skip = skipMarked != 0;
  return true;
}

bool cl_geometry::DropCutter(cl_point& point, const drop_cutter& cutter, int skipMarked) const {
  if (!built_) return false;
  query_t whole;
  if (!MakeQuery(whole, point, cutter, skipMarked)) return false;

  // The ordered drop of the query's cutter; the object that decides what the
  // point records is left in replayRaiser.
  const auto drop = [this](const query_t& q, cl_point& point) -> bool {
    static thread_local std::vector<list_visit_t> visits;
    // A cutter that rests near its axis (a tapered one, or one under a wider
    // shank, which reaches far but rises high there) is searched from the
    // lists near the axis out.
    const bool nearFirst = q.tapered || q.shank;
    if (nearFirst) EnsureRuns();
    if (nearFirst) {
      // The object that held the previous drop on this thread, dropped onto
      // first: its drop is one the search would meet.
      double atLeast = -std::numeric_limits<double>::infinity();
      const DropHint& hint = dropHint;
      if (dropShortcuts_ && hint.build == buildId_ && buildId_ != 0 &&
          !(q.skip && (hint.entry.index & kMarkedEntry))) {
        Point wp(q.px, q.py, point.z);
        if (DropEntry(q, hint.entry.kind, hint.entry.index & kIndexMask, wp, nullptr)) atLeast = wp.z;
      }
      const double g = FindRaises(q, point, atLeast, visits);
      if (visits.empty()) return false;
      for (auto v = visits.rbegin(); v != visits.rend(); ++v) {
        if (std::isnan(v->start)) {
          // The height the ordered query reaches the list at lies between the
          // highest drop known before it and g (every list before it stays
          // below g). A higher start only passes over raises the lower one
          // makes, so where the replays from both ends record the same, so
          // does the replay from any start between, and the lists before need
          // not be searched again.
          const uint64_t key = listKey(v->bucket, v->kind);
          double known = point.z;
          for (const FoundList& l : foundLists)
            if (l.key < key) known = std::max(known, l.value);
          list_visit_t low = *v, high = *v;
          low.start = static_cast<float>(known);
          high.start = static_cast<float>(g);
          cl_point fromLow = point, fromHigh = point;
          bool markedLow = false, markedHigh = false;
          // The replay from the low end last: its raiser is the one kept.
          const bool hitHigh = ReplayList(q, high, fromHigh, markedHigh);
          const bool hitLow = ReplayList(q, low, fromLow, markedLow);
          if (hitLow == hitHigh && markedLow == markedHigh && fromLow.z == fromHigh.z &&
              fromLow.GetWord() == fromHigh.GetWord()) {
            if (!hitLow) continue;
            fromLow.SetFlag23(markedLow);
            point = fromLow;
            return true;
          }
          v->start = static_cast<float>(StartBefore(q, point.z, key));
        }
        cl_point replay = point;
        bool marked = false;
        if (!ReplayList(q, *v, replay, marked)) continue;
        replay.SetFlag23(marked);
        point = replay;
        return true;
      }
      // No replay of these raises the point (they compare in single
      // precision): the lists below g are surveyed as well.
    }
    if (nearFirst) Survey<true>(q, point.z, visits);
    else Survey<false>(q, point.z, visits);
    for (auto v = visits.rbegin(); v != visits.rend(); ++v) {
      if (v->highest < double(v->start)) continue;
      cl_point replay = point;
      bool marked = false;
      if (!ReplayList(q, *v, replay, marked)) continue;
      replay.SetFlag23(marked);
      point = replay;
      return true;
    }
    return false;
  };

  const cl_point start = point;
  if (!drop(whole, point)) return false;
  // An untapered cutter held up by its rim alone, on an object exactly its
  // radius (or its shank's) from the axis, only grazes it: the side above the
  // rim stands upright, and could pass down beside the object without
  // cutting. Such a rim contact is told by the same cutter thinned by a hair
  // (see GrazeMargin), which misses the object. Where the object holding the
  // point holds the thinned cutter more than a little lower, the thinned
  // cutter is dropped as a whole; where it comes to rest more than a little
  // lower, and no lower again when thinned by twice as much, it has come to
  // rest on something else than the rim's object, and its drop is the
  // answer. A part reaching in under the rim (a wall leaning in, a steep
  // edge crossing the rim) holds a thinner cutter lower the thinner it is,
  // and holds the drop where it stands; so does any object that holds the
  // thinned cutter as high (a facet whose contact falls on its border, met
  // beside it by the edge or vertex there). The thinned cutter lies inside
  // this one and this one within a few margins of it, so where its drop is
  // taken this one reaches no further into the model than that.
  const double margin = cutter.GrazeMargin(whole.px, whole.py);
  if (!(margin > 0)) return true;
  const drop_cutter thinned = cutter.Thinned(margin);
  const double full = point.z, lower = full - 16 * margin;
  const EntryRef decider = replayRaiser;
  query_t narrow = whole;
  narrow.cutter = &thinned;
  Point wp(whole.px, whole.py, start.z);
  DropEntry(narrow, decider.kind, decider.index & kIndexMask, wp, nullptr);
  if (!(wp.z < lower)) return true;
  if (!MakeQuery(narrow, start, thinned, skipMarked)) return true;
  cl_point thin = start;
  const bool raised = drop(narrow, thin);
  if (!(double(thin.z) < lower)) return true;
  const drop_cutter thinner = cutter.Thinned(2 * margin);
  if (!MakeQuery(narrow, start, thinner, skipMarked)) return true;
  cl_point again = start;
  drop(narrow, again);
  if (!(2 * (double(thin.z) - double(again.z)) < full - double(thin.z))) return true;
  point = thin;
  return raised;
}

// The drop from the point's height comes to rest at the higher of that height
// and the single-precision rounding of the highest drop of any object (the
// ordered query rounds each raise, and a raise never lowers the point). So
// the answer is yes when no object drops above the highest float at or below
// z, and no when one drops to the next float or above. The search for such
// drops starts at that float, where the tops and the profile pass over most
// lists and objects whole, and stops at the first drop that answers no; a
// drop between the two floats is settled by dropping the point.
bool cl_geometry::RestsAtOrBelow(const cl_point& point, const drop_cutter& cutter, int skipMarked,
                                 double z) const {
  // A drop never lowers the point.
  if (double(point.z) > z) return false;
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (!(double(point.z) <= z) || !built_ || z < -kFloatMax)
    return DropCutterTarget::RestsAtOrBelow(point, cutter, skipMarked, z);
  query_t q;
  if (!MakeQuery(q, point, cutter, skipMarked)) return true;
  float below = z >= kFloatMax ? std::numeric_limits<float>::max() : static_cast<float>(z);
  if (!(double(below) <= z)) below = std::nextafter(below, -std::numeric_limits<float>::infinity());
  const double atOrBelow = below;
  const double above = std::nextafter(below, std::numeric_limits<float>::infinity());
  const bool byRuns = q.tapered || q.shank;
  if (byRuns) EnsureRuns();
  visited.Begin();
  double highest = atOrBelow;
  VisitLists(q, [&](size_t b, int kind) {
    if (highest >= above || highest > double(listBoxes_[kind][b].zmax) + q.cutoff) return;
    const double top = byRuns ? SearchList<true>(q, kind, b, highest, highest)
                              : SearchList<false>(q, kind, b, highest, highest);
    highest = std::max(highest, top);
  }, byRuns ? &highest : nullptr);
  // A drop above z may be a graze of an untapered cutter's rim, which the
  // drop passes over (see DropCutter): then the point is dropped to answer.
  if (highest >= above) return cutter.GrazeMargin(q.px, q.py) > 0 && DropCutterTarget::RestsAtOrBelow(point, cutter, skipMarked, z);
  return !(highest > atOrBelow) || DropCutterTarget::RestsAtOrBelow(point, cutter, skipMarked, z);
}

}  // namespace tv
