#include "camlib/PathProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <new>
#include <utility>
#include <vector>

#include "camlib/Tunables.h"
#include "camlib/cl.h"
#include "tv/Polyline.h"
#include "tv/ThreadPool.h"
#include "tv/progress.h"

namespace tv {

// ---------------------------------------------------------------- point heap

namespace {
constexpr std::size_t kCellsPerBlock = 4096;
union Cell {
  Cell* next;
  alignas(cl_point) unsigned char room[sizeof(cl_point)];
};

// Cells a shard takes from the pool at once, and gives back once it holds
// twice as many.
constexpr std::size_t kCellsPerBatch = 256;

// The shard of the calling thread: threads are numbered as they first ask.
std::size_t threadShard(std::size_t shards) {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine % shards;
}
}  // namespace

struct cl_point_heap::Block {
  Cell cells[kCellsPerBlock];
};

cl_point_heap::~cl_point_heap() {
  for (Block* b : blocks_) delete b;
}

void cl_point_heap::Refill(Shard& shard) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (; shard.count < kCellsPerBatch && free_; ++shard.count) {
    Cell* c = static_cast<Cell*>(free_);
    free_ = c->next;
    c->next = static_cast<Cell*>(shard.free);
    shard.free = c;
  }
  for (; shard.count < kCellsPerBatch; ++shard.count) {
    if (blocks_.empty() || used_ == kCellsPerBlock) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(new Block);
      used_ = 0;
    }
    Cell* c = &blocks_.back()->cells[used_++];
    c->next = static_cast<Cell*>(shard.free);
    shard.free = c;
  }
}

void cl_point_heap::Spill(Shard& shard) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < kCellsPerBatch; ++k, --shard.count) {
    Cell* c = static_cast<Cell*>(shard.free);
    shard.free = c->next;
    c->next = static_cast<Cell*>(free_);
    free_ = c;
  }
}

void* cl_point_heap::Allocate() {
  Shard& shard = shards_[threadShard(kShards)];
  std::lock_guard<std::mutex> lock(shard.mutex);
  if (!shard.free) Refill(shard);
  Cell* c = static_cast<Cell*>(shard.free);
  shard.free = c->next;
  --shard.count;
  ++shard.live;
  return c->room;
}

void cl_point_heap::Release(void* p) {
  if (!p) return;
  Shard& shard = shards_[threadShard(kShards)];
  std::lock_guard<std::mutex> lock(shard.mutex);
  Cell* c = reinterpret_cast<Cell*>(p);
  c->next = static_cast<Cell*>(shard.free);
  shard.free = c;
  ++shard.count;
  --shard.live;
  if (shard.count >= 2 * kCellsPerBatch) Spill(shard);
}

std::size_t cl_point_heap::LiveCount() const {
  std::ptrdiff_t live = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<std::mutex> lock(shard.mutex);
    live += shard.live;
  }
  return static_cast<std::size_t>(live);
}

cl_point_heap& cl_point_heap::Process() {
  static cl_point_heap* heap = new cl_point_heap;  // outlives every user
  return *heap;
}

cl_point* newHeapPoint(cl_point_heap& heap) { return new (heap.Allocate()) cl_point(); }

cl_point* copyHeapPoint(cl_point_heap& heap, const cl_point& point) {
  return new (heap.Allocate()) cl_point(point);
}

void freeHeapPoints(cl_point_heap& heap, const cl_path& path) {
  for (cl_point* p : path) heap.Release(p);  // cl_point is trivially destructible
}

// ------------------------------------------------------------------- cl_path

cl_path::cl_path() { head_.prev = head_.next = &head_, head_.value = nullptr; }

cl_path::~cl_path() { clear(); }

cl_path::cl_path(const cl_path& other) : cl_path() {
  for (cl_point* p : other) push_back(p);
}

cl_path& cl_path::operator=(const cl_path& other) {
  if (this != &other) {
    cl_path copy(other);
    clear();
    MoveFrom(copy);
  }
  return *this;
}

cl_path::cl_path(cl_path&& other) noexcept : cl_path() { MoveFrom(other); }

cl_path& cl_path::operator=(cl_path&& other) noexcept {
  if (this != &other) {
    clear();
    MoveFrom(other);
  }
  return *this;
}

void cl_path::MoveFrom(cl_path& other) noexcept {
  if (other.head_.next == &other.head_) return;
  head_.next = other.head_.next;
  head_.prev = other.head_.prev;
  head_.next->prev = &head_;
  head_.prev->next = &head_;
  count_.store(other.count_.load());
  other.head_.next = other.head_.prev = &other.head_;
  other.count_.store(0);
}

cl_path::iterator cl_path::insert(iterator pos, cl_point* p) {
  Node* at = pos.node_;
  Node* n = new Node{at->prev, at, p};
  at->prev->next = n;
  at->prev = n;
  count_.fetch_add(1, std::memory_order_relaxed);
  return iterator(n);
}

cl_path::iterator cl_path::erase(iterator pos) {
  Node* n = pos.node_;
  Node* next = n->next;
  n->prev->next = next;
  next->prev = n->prev;
  delete n;
  count_.fetch_sub(1, std::memory_order_relaxed);
  return iterator(next);
}

void cl_path::clear() {
  Node* n = head_.next;
  while (n != &head_) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_.next = head_.prev = &head_;
  count_.store(0);
}

}  // namespace tv

// ---------------------------------------------------------------- conversions

void clPathToPolyline(tv::cl_path::iterator first, tv::cl_path::iterator last, CPolyline& polyline) {
  int n = 0;
  for (auto it = first; it != last; ++it) ++n;
  polyline.Reserve(polyline.Size() + n);
  for (auto it = first; it != last; ++it) polyline.Add((*it)->ToPoint());
}

void clPointListToPolyline(const std::list<tv::cl_point>& list, CPolyline& polyline) {
  for (const tv::cl_point& p : list) polyline.Add(p.ToPoint());
}

double profileCosine(double l1, double dz1, double l2, double dz2) {
  return (l1 * l2 + dz1 * dz2) / (std::sqrt(l1 * l1 + dz1 * dz1) * std::sqrt(l2 * l2 + dz2 * dz2));
}

double profileSlope(const drop_cutter& cutter) {
  if (!cutter.IsTapered()) return 0;
  double k = cutter.GetFlankSlope();
  const double flat = std::max(0.0, cutter.GetFlatRadius()), r = cutter.GetCornerRadius();
  if (r > 0 && cutter.GetTangentRadius() > flat) {
    const double x = cutter.GetTangentRadius() - flat;
    if (!(x < r)) return 0;
    k = std::max(k, x / std::sqrt(r * r - x * x));
  }
  return k > 0 && std::isfinite(k) ? k : 0;
}

bool noneAboveRimBesideEnds(const cam::DropCutterTarget& target, const drop_cutter& cutter, const Point& a,
                            const Point& b, double low) {
  // The profile at the reach; a shank whose underside stands above the
  // flank's top makes the profile jump there.
  double rim = cutter.GetTangentHeight() + cutter.GetFlankHeight();
  if (cutter.GetShaftRadius() > cutter.GetTopRadius()) {
    if (!(std::fabs(cutter.GetFluteLength() - rim) <= 1e-9 * (1 + rim))) return false;
    rim = std::min(rim, cutter.GetFluteLength());
  }
  const double reach = cutter.GetMaxRadius() * (1 + 1e-6) + 1e-5;
  const double margin = 1e-5 * (1 + std::fabs(low) + rim);
  return target.NoneAboveBesideEnds(a, b, reach, low + rim - margin);
}

namespace {

// Steps a progress node that several threads step at once a batch of steps
// at a time, so that they seldom wait for its lock; asked every step, it
// tells whether the work was cancelled, looking every few steps (a batch of
// refinement steps can take a tenth of a second on rough ground).
class batched_steps {
public:
  explicit batched_steps(tv::progress* progress) : progress_(progress) {}
  ~batched_steps() { Flush(); }
  batched_steps(const batched_steps&) = delete;
  batched_steps& operator=(const batched_steps&) = delete;
  bool Step() {
    if (!progress_) return true;
    if (++pending_ == kStepsAtOnce) return Flush();
    return pending_ % kStepsPerLook != 0 || !progress_->IsCancelled();
  }
  bool Flush() {
    const bool on = !progress_ || pending_ == 0 || progress_->Step(pending_);
    pending_ = 0;
    return on;
  }

private:
  static constexpr int kStepsAtOnce = 64;
  static constexpr int kStepsPerLook = 4;
  tv::progress* progress_;
  int pending_ = 0;
};

void dropPoint(const cam::DropCutterTarget& target, tv::cl_point& p, const drop_cutter& cutter,
               double startZ) {
  p.z = static_cast<float>(startZ);
  target.DropCutter(p, cutter, 0);
}

// A dropped point at the 3-D midpoint of a and b.
tv::cl_point droppedMidpoint(const cam::DropCutterTarget& target, const Point& a, const Point& b,
                             const drop_cutter& cutter, double startZ) {
  tv::cl_point m((a + b) / 2);
  dropPoint(target, m, cutter, startZ);
  return m;
}

}  // namespace

// ----------------------------------------------------------------- projection

bool projectPolylineOnTarget(const cam::DropCutterTarget& target, CPolyline& polyline,
                             const drop_cutter& cutter, double startZ, double step,
                             std::shared_ptr<tv::progress> progress) {
  CPolyline dense;
  dense.Reserve(polyline.Size() * 3);
  const int n = polyline.Size();
  for (int i = 0; i < n; ++i) {
    const Point& p = polyline[i];
    dense.Add(p);
    if (i + 1 == n) break;
    const Point& q = polyline[i + 1];
    const double d = p.DistanceXY(q);
    // A step that is not positive leaves the segment as it is.
    if (step > 0 && d > step) {
      Point u = q - p;
      if (!u.TryMakeUnit()) continue;
      const int k = static_cast<int>(std::floor(0.5 + d / step));
      const double piece = d / k;
      for (int j = 1; j < k; ++j) dense.Add(p + u * (piece * j));
    }
  }
  const bool result = dropPolylineOnTarget(target, dense, cutter, startZ, progress);
  std::swap(polyline.m_points, dense.m_points);
  if (progress) progress->SetFraction(1.0);
  return result;
}

bool dropPolylineOnTarget(const cam::DropCutterTarget& target, CPolyline& polyline,
                          const drop_cutter& cutter, double startZ,
                          std::shared_ptr<tv::progress> progress) {
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(polyline.Size());
  parallelFor(
      polyline.Size(),
      [&](int b, int e) {
        if (progress->IsCancelled()) return;
        for (int i = b; i < e; ++i) {
          tv::cl_point p(polyline[i]);
          dropPoint(target, p, cutter, startZ);
          polyline[i] = p.ToPoint();
        }
        progress->Step(e - b);
      },
      1000);
  progress->Finish();
  return true;
}

bool projectPathsParallel(const cam::DropCutterTarget& target, tv::cl_path& path,
                          const drop_cutter& cutter, double startZ,
                          std::shared_ptr<tv::progress> progress) {
  if (!progress) progress = std::make_shared<tv::progress>();
  const int n = static_cast<int>(path.size());
  constexpr int kChunk = 1000;
  // Where every chunk starts, found in one walk along the list.
  std::vector<tv::cl_path::iterator> starts;
  starts.reserve(static_cast<std::size_t>(n / kChunk + 1));
  int index = 0;
  for (auto it = path.begin(); it != path.end(); ++it, ++index)
    if (index % kChunk == 0) starts.push_back(it);
  parallelFor(
      n,
      [&](int b, int e) {
        if (progress->IsCancelled()) return;
        auto it = starts[static_cast<std::size_t>(b / kChunk)];
        for (int i = b - b % kChunk; i < b; ++i) ++it;
        batched_steps steps(progress.get());
        for (int i = b; i < e; ++i, ++it) {
          dropPoint(target, **it, cutter, startZ);
          if (!steps.Step()) return;
        }
      },
      kChunk);
  progress->Finish();
  return true;
}

void projectSegmentOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                            tv::cl_path& path, const Point& from, const Point& to, double step,
                            const drop_cutter& cutter, double startZ) {
  const double d = from.DistanceXY(to);
  const double count = std::ceil(1 + d / step);
  // A step that is not positive (or a count beyond reason) gives the two ends.
  const int n = (step > 0 && count < 1e8) ? static_cast<int>(count) : 1;
  const Point dir(to.x - from.x, to.y - from.y, 0);
  for (int i = 0; i <= n; ++i) {
    Point p = from + dir * (static_cast<double>(i) / n);
    p.z = startZ;
    tv::cl_point* cp = tv::newHeapPoint(heap);
    *cp = tv::cl_point(p);
    dropPoint(target, *cp, cutter, startZ);
    path.push_back(cp);
  }
}

void sampleSegmentOnTarget(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& out,
                           const Point& from, const Point& to, double step,
                           const drop_cutter& cutter, double startZ, tv::progress* cancel) {
  const double d = from.DistanceXY(to);
  const double count = std::trunc(1 + d / step);
  const int n = (step > 0 && count < 1e8) ? static_cast<int>(count) : 1;
  Point dir(to.x - from.x, to.y - from.y, 0);
  if (!dir.TryMakeUnit()) dir = Point(0, 0, 0);
  dir *= step > 0 ? step : 0;
  out.reserve(out.size() + static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (cancel && i % 16 == 0 && cancel->IsCancelled()) return;
    Point p = from + dir * i;
    p.z = startZ;
    tv::cl_point cp(p);
    dropPoint(target, cp, cutter, startZ);
    out.push_back(cp);
  }
}

// ----------------------------------------------------------------- refinement

bool splitSegmentOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                          tv::cl_path& path, tv::cl_path::iterator pa, tv::cl_path::iterator pb,
                          double minLength, const drop_cutter& cutter, double startZ) {
  const Point a = (*pa)->ToPoint(), b = (*pb)->ToPoint();
  if (minLength * minLength >= a.DistanceSquaredXY(b)) return false;
  const tv::cl_point m = droppedMidpoint(target, a, b, cutter, startZ);
  path.insert(pb, tv::copyHeapPoint(heap, m));
  return true;
}

namespace {

// The refinement groups its chunks as the automatic chunking does for this
// many workers, whatever the machine has.
constexpr int kRefineGroupingWorkers = 8;

// The slope of the model where the drop of p rests (its contact's normal);
// 0 when the drop met nothing.
double contactSlope(const tv::cl_point& p) {
  if (p.IsSlopeUnset()) return 0;
  const double nz = std::min(1.0, p.GetPackedValue());
  return nz > 1e-3 ? std::sqrt(1 - nz * nz) / nz : 1e3;
}

// One dropped point along a chord: its place (0 at the start, 1 at the end)
// and its height above the chord (negative below it).
struct chord_probe_t {
  double u;
  double rise;
  tv::cl_point point;
  // Whether the set has vouched for the stretch of the chord that ends here.
  bool vouched = false;
};

// How far the cutter's height can stand above a chord between two probes
// `gap` apart in XY that stand `ra` and `rb` above it, the chord rising `c`
// per unit of XY and the height changing at most `slope` per unit: where the
// two cones of that slope from the probes meet. A corner of radius rho bends
// the height no tighter than the corner itself (`bend2` = 8 rho, 0 for none)
// over the probes' 3-D distance (its square `span2`).
double riseBetween(double ra, double rb, double gap, double c, double slope, double bend2,
                   double span2) {
  const double up = std::max(0.0, slope - c), down = std::max(0.0, slope + c);
  double most = std::max(ra, rb);
  if (up + down > 0) most = std::max(most, ra + up * (rb - ra + down * gap) / (up + down));
  if (bend2 > 0) most = std::min(most, std::max(ra, rb) + span2 / bend2);
  return most;
}

// Slopes the probes have not met may be steeper than those they have: the
// steepest met counts this many times over.
constexpr double kSlopeMargin = 2.0;
constexpr std::size_t kMostProbes = 4096;
// The fewest evenly spaced probes of a round tip's chord (or one under a
// wider shank) for which the set is asked whether they could keep any point
// (see splitChordAt).
constexpr int kLeastProbesToSpare = 3;

bool isFlatEndMill(const drop_cutter& cutter) {
  return !cutter.IsTapered() && !(cutter.GetCornerRadius() > 0) && cutter.GetFlatRadius() > 0;
}

// The steepest the height a tapered cutter is dropped to can change along
// the chord from a to b, per unit of XY, where that is known (0 where not),
// and how low a probe may stand for it to hold there (`lowest`).
// Its profile p rises no faster than k, its flank's slope (the corner meets
// the flank tangentially, and a wider shank's underside, level, meets the
// flank's top): taken on beyond the cutter's reach R at that slope, every
// point q of the model within R of the chord holds the tip at most at q.z -
// p(|x - q|) over each place x, which changes no faster than k, and so does
// the highest of them; within R of x it is what the drop at x weighs. At a
// dropped place (an end, a probe) the points within R give no more than the
// drop's height, and those beyond it no more than their height less p(R):
// where none of those stands higher than the place's height plus p(R), the
// cones of slope k from the places bound the cutter's height between them.
// Points within R of both ends lie within R of every place along the chord.
// The ends must be the cutter's own heights: under the top the pass is
// clamped to.
double steadySlope(const cam::DropCutterTarget& target, const drop_cutter& cutter, const Point& a,
                   const Point& b, double lengthXY, double topZ, double& lowest) {
  if (cutter.GetRadialOffset() != 0 || !(std::max(a.z, b.z) < topZ)) return 0;
  const double k = profileSlope(cutter);
  if (!(k > 0)) return 0;
  lowest = std::min(a.z, b.z) - k * lengthXY;
  return noneAboveRimBesideEnds(target, cutter, a, b, lowest) ? k : 0;
}

// Whether the rim of a shank wider than the flutes may come down onto the
// model along the chord: something within its reach stands about as high as
// the shank's underside over the chord's lower end. Where it does, the
// height the model holds the cutter at jumps as a point of the model comes
// under the rim, and neither the corner's bend nor a short chord's length
// bounds how far the cutter stands off the chord.
bool edgeMayMeet(const cam::DropCutterTarget& target, const drop_cutter& cutter, const Point& a,
                 const Point& b, double tolerance) {
  if (!(cutter.GetShaftRadius() > cutter.GetTopRadius())) return false;
  const double reach = cutter.GetMaxRadius() * (1 + 1e-6) + 1e-5;
  const double top = target.HighestOver(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach,
                                        std::max(a.x, b.x) + reach, std::max(a.y, b.y) + reach);
  return top + cutter.GetRadialOffset() > std::min(a.z, b.z) + cutter.GetFluteLength() - tolerance;
}

// The point where splitChordAt drops its probe u of the way along the chord
// from a to b (in the single precision points keep); probePlaces lists the
// places from it too, so that they are where the probes would stand.
tv::cl_point probeAt(const Point& a, const Point& b, double u) { return tv::cl_point(a + (b - a) * u); }

// Every place along the chord from a to b where splitChordAt may drop a
// probe, as it drops it: `first` spaced evenly, then the middle of every
// stretch between two of them (or an end) longer than minLength in XY, and
// so on; each with, as its height, the chord's there plus `limit`. False
// (and none) where there would be more than a probe search ever drops.
bool probePlaces(const Point& a, const Point& b, int first, double lengthXY, double minLength, double limit,
                 std::vector<Point>& places) {
  const auto place = [&](double u) {
    Point p = probeAt(a, b, u).ToPoint();
    p.z = a.z + (b.z - a.z) * u + limit;
    places.push_back(p);
    return places.size() <= 2 * kMostProbes;
  };
  const std::function<bool(double, double)> halve = [&](double p, double q) {
    if (!((q - p) * lengthXY > minLength)) return true;
    const double m = (p + q) / 2;
    return place(m) && halve(p, m) && halve(m, q);
  };
  double previous = 0;
  for (int k = 1; k <= first + 1; ++k) {
    const double u = k <= first ? static_cast<double>(k) / (first + 1) : 1;
    if ((k <= first && !place(u)) || !halve(previous, u)) {
      places.clear();
      return false;
    }
    previous = u;
  }
  return true;
}

int splitChordAt(const cam::DropCutterTarget& target, tv::cl_point_heap& heap, tv::cl_path& path,
                 tv::cl_path::iterator pa, tv::cl_path::iterator pb, double tolerance,
                 double minLength, double safeLength2, double spacing, const drop_cutter& cutter,
                 double startZ, double topZ, int depth) {
  const Point a = (*pa)->ToPoint(), b = (*pb)->ToPoint();
  const double length2 = a.DistanceSquared(b);
  if (depth > 16) return 0;
  const double lengthXY = a.DistanceXY(b);
  if (lengthXY <= minLength) return 0;
  // The chord's rise per unit of XY, and how much of a height above it
  // stands off it square to it.
  const double c = (b.z - a.z) / lengthXY;
  const double across = 1 / std::sqrt(1 + c * c);
  // A round tip (untapered) under a shank wider than its flutes rests at the
  // higher of its flutes' drop and its shank's flat underside's. Where the
  // underside stays within the tolerance of the chord all along it (nothing
  // within its reach comes up to it, or the set vouches for it as for a flat
  // end mill a flute length up), a probe stands further off the chord than
  // the tolerance just where the flutes' own drop does: the chord is
  // searched as the flutes alone would be (their corner's bend and safe
  // length bound it again, and their drops leave the shank's wide reach
  // alone), and only a kept probe is dropped with the whole cutter. Where
  // the rim may come down onto the model along the chord, the whole cutter
  // is probed, and neither the corner's bend nor a short chord's length
  // bounds how far it stands off the chord.
  drop_cutter flutes;
  const drop_cutter* weigh = &cutter;
  bool edge = false;
  if (!cutter.IsTapered() && cutter.GetCornerRadius() > 0 && cutter.GetShaftRadius() > cutter.GetTopRadius()) {
    edge = edgeMayMeet(target, cutter, a, b, tolerance);
    if (edge) {
      const double up = cutter.GetFluteLength(), shankR = cutter.GetShaftRadius();
      const drop_cutter underside(shankR, shankR, 0, up, shankR, cutter.GetRadialOffset());
      const Point lift(0, 0, up);
      edge = !target.ChordFollows(underside, a + lift, b + lift, std::max(a.z, b.z) + up, tolerance / across);
    }
    if (!edge) {
      flutes = cutter.Flutes();
      weigh = &flutes;
    }
  } else {
    // The corner's bend bounds the height between the probes (and a chord
    // shorter than the safe length) only where the shank's rim stays off
    // the model.
    edge = (length2 <= safeLength2 || cutter.GetCornerRadius() > 0) && edgeMayMeet(target, cutter, a, b, tolerance);
  }
  if (length2 <= safeLength2 && !edge) return 0;
  // A tapered cutter's chord is first put to the set, which may vouch that
  // the cutter nowhere stands above it by more than the tolerance square to
  // it (a floor at the chord's top leaves nothing below it to answer for):
  // the cone of its flank from each point of the model bounds that closely
  // even on a rough surface, where the probes would go at the tip's close
  // spacing.
  // A flat end mill's chord is put to the set as well: on steep ground the
  // probes' slope bound halves its stretches down to the shortest length,
  // while the highest each object near the chord could hold the flat bottom
  // over it is known exactly enough to vouch for many of them.
  const bool flatEnd = isFlatEndMill(cutter);
  if ((cutter.IsTapered() || flatEnd) && target.ChordFollows(cutter, a, b, std::max(a.z, b.z), tolerance / across))
    return 0;
  // Only a probe standing further off the chord than the tolerance is kept,
  // and none stands further off it than above it: where the set vouches that
  // the cutter stands no higher above the chord than the tolerance (less what
  // the probes' single-precision places and heights may add, at the flank's
  // slope) anywhere, or at any place a probe may stand, the probes would keep
  // none. The places let it vouch where ChordFollows, which is asked first,
  // could not: where that vouches, the chord stays as it always has.
  // The set weighs every object within the cutter's reach of the chord,
  // which costs about as much as a few probes. A fine or flat tip is probed
  // at twice the tolerance's spacing and halved at a bare slope bound, so
  // even its shortest chords are put to it, under a wider shank too (whose
  // underside, where it holds the cutter, the set finds out first and
  // cheaply); a round tip's probes stand wider apart, and the set seldom
  // vouches for a round tip: it is asked only where the probes would be
  // more.
  const double gaps = std::ceil(std::sqrt(length2) / spacing);
  const int first = gaps > 2 ? static_cast<int>(std::min(gaps, double(kMostProbes))) - 1 : 1;
  const bool weighShort = !(cutter.GetCornerRadius() > 0);
  if (cutter.IsTapered() && first >= (weighShort ? 1 : kLeastProbesToSpare)) {
    const double margin =
        1e-7 * (1 + std::max(0.0, cutter.GetFlankSlope())) *
            (1 + std::max(std::fabs(a.x) + std::fabs(a.y), std::fabs(b.x) + std::fabs(b.y))) +
        1e-7 * (1 + std::max(std::fabs(a.z), std::fabs(b.z)));
    std::vector<Point> places;
    if (tolerance > 2 * margin && probePlaces(a, b, first, lengthXY, minLength, tolerance - margin, places) &&
        target.ChordStaysUnder(cutter, a, b, tolerance - margin, &places))
      return 0;
  }
  // Where the cutter's height changes no faster than its flank along the
  // chord, the cones of that slope from the chord's ends and the probes bound
  // it between them: once they keep every stretch within the tolerance (less
  // what the single-precision places and heights may add), no probe the
  // search would still drop could be kept, so it stops there.
  double lowest = 0;
  const double steady = steadySlope(target, cutter, a, b, lengthXY, topZ, lowest);
  const double steadyLimit =
      tolerance - 2e-7 * (1 + steady) * (1 + std::max(std::fabs(a.x) + std::fabs(a.y), std::fabs(b.x) + std::fabs(b.y)) +
                                        std::max(std::fabs(a.z), std::fabs(b.z)));
  if (steady > 0 && riseBetween(0, 0, lengthXY, c, steady, 0, 0) <= steadyLimit) return 0;
  const double bend2 = edge ? 0 : 8 * std::max(0.0, cutter.GetCornerRadius());
  double slope = std::max({std::fabs(c), contactSlope(**pa), contactSlope(**pb)});
  bool beyond = false;
  const auto probe = [&](double u) {
    chord_probe_t p{u, 0, probeAt(a, b, u)};
    dropPoint(target, p.point, *weigh, startZ);
    p.rise = p.point.z - (a.z + (b.z - a.z) * u);
    slope = std::max(slope, contactSlope(p.point));
    beyond = beyond || (p.rise > 0 && distanceToSegment3d(a, b, p.point.ToPoint()) > tolerance);
    return p;
  };
  // Probes `spacing` apart (the middle at least), then the middle of every
  // stretch between two of them over which the height might stand further
  // off the chord than half as much again as the tolerance, until a probe
  // stands beyond the tolerance or every stretch is cleared.
  std::vector<chord_probe_t> probes{{0, 0, **pa}};
  for (int k = 1; k <= first; ++k) probes.push_back(probe(static_cast<double>(k) / (first + 1)));
  probes.push_back({1, 0, **pb});
  std::vector<chord_probe_t> next;
  const auto steadyBounds = [&] {
    if (!(steady > 0)) return false;
    for (const chord_probe_t& p : probes)
      if (!(p.point.z >= lowest)) return false;
    for (std::size_t i = 1; i < probes.size(); ++i)
      if (riseBetween(probes[i - 1].rise, probes[i].rise, (probes[i].u - probes[i - 1].u) * lengthXY, c, steady, 0, 0) >
          steadyLimit)
        return false;
    return true;
  };
  while (!beyond && probes.size() < kMostProbes && !steadyBounds()) {
    for (std::size_t i = 1; i < probes.size(); ++i)
      slope = std::max(slope, std::fabs(probes[i].point.z - probes[i - 1].point.z) /
                                  std::max(1e-12, (probes[i].u - probes[i - 1].u) * lengthXY));
    next.clear();
    next.push_back(probes[0]);
    for (std::size_t i = 1; i < probes.size(); ++i) {
      const chord_probe_t& p = probes[i - 1];
      const chord_probe_t& q = probes[i];
      const double gap = (q.u - p.u) * lengthXY;
      bool halve = !q.vouched && gap > minLength &&
                   riseBetween(p.rise, q.rise, gap, c, kSlopeMargin * slope, bend2,
                               p.point.ToPoint().DistanceSquared(q.point.ToPoint())) *
                           across >
                       1.5 * tolerance;
      // A flat end mill's set is asked about the stretch itself first (on
      // the chord's line, with the same bound): over a rough surface the
      // steepest slope met makes the bound halve most stretches, where the
      // set knows better for less than a drop.
      bool vouched = false;
      if (halve && flatEnd && gap >= 16 * minLength) {
        const Point from = a + (b - a) * p.u, to = a + (b - a) * q.u;
        vouched = target.ChordFollows(cutter, from, to, std::max(from.z, to.z), 1.5 * tolerance / across);
        halve = !vouched;
      }
      if (halve) next.push_back(probe((p.u + q.u) / 2));
      next.push_back(q);
      next.back().vouched = next.back().vouched || vouched;
    }
    if (next.size() == probes.size()) break;
    probes.swap(next);
  }
  const chord_probe_t* worst = nullptr;
  double worstDistance = tolerance;
  for (std::size_t i = 1; i + 1 < probes.size(); ++i) {
    const chord_probe_t& p = probes[i];
    if (!(p.rise > 0)) continue;
    const double distance = distanceToSegment3d(a, b, p.point.ToPoint());
    if (distance > worstDistance) worstDistance = distance, worst = &p;
  }
  if (!worst) return 0;
  tv::cl_point kept = worst->point;
  if (weigh != &cutter) dropPoint(target, kept, cutter, startZ);
  const auto inserted = path.insert(pb, tv::copyHeapPoint(heap, kept));
  return 1 +
         splitChordAt(target, heap, path, pa, inserted, tolerance, minLength, safeLength2, spacing,
                      cutter, startZ, topZ, depth + 1) +
         splitChordAt(target, heap, path, inserted, pb, tolerance, minLength, safeLength2, spacing,
                      cutter, startZ, topZ, depth + 1);
}

}  // namespace

int splitGougingChord(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                      tv::cl_path& path, tv::cl_path::iterator pa, tv::cl_path::iterator pb,
                      double tolerance, double minLength, const drop_cutter& cutter,
                      double startZ, double topZ) {
  if (!(tolerance > 0)) return 0;
  const double safeLength2 = 8 * std::max(0.0, cutter.GetCornerRadius()) * tolerance;
  // A mesh point the cutter on the chord would take in deeper than the
  // tolerance sideways lies at least that far inside the rim (radius r, the
  // flat bottom's or the corner's), so the cutter stands over it along at
  // least sqrt(8 r tolerance) of the chord: probes that far apart cannot all
  // miss it. A sharp tip has no rim.
  const double rim = std::max({cutter.GetCornerRadius(), cutter.GetFlatRadius(), 0.0});
  const double spacing = rim > 0 ? std::sqrt(8 * rim * tolerance) : 2 * tolerance;
  return splitChordAt(target, heap, path, pa, pb, tolerance, minLength, safeLength2, spacing,
                      cutter, startZ, topZ, 0);
}

namespace {

int splitLeavingChordAt(const cam::DropCutterTarget& target, tv::cl_point_heap& heap, tv::cl_path& path,
                        tv::cl_path::iterator pa, tv::cl_path::iterator pb, double tolerance,
                        double aboveTolerance, double minLength, const drop_cutter& cutter, double startZ,
                        double topZ, int depth) {
  if (!(tolerance > 0) || depth > 16) return 0;
  const Point a = (*pa)->ToPoint(), b = (*pb)->ToPoint();
  const double lengthXY = a.DistanceXY(b);
  if (!(lengthXY > minLength)) return 0;
  const auto on = [&](double u) { return a + (b - a) * u; };
  // The tolerance is square to the chord (as the chord's points are kept and
  // simplified); the set weighs heights, which stand off it by `across` of
  // their height. Where the drop between the ends comes within the tolerance
  // of the chord everywhere, every point of the chord lies within it of the
  // drop.
  const double c = (b.z - a.z) / lengthXY;
  const double across = 1 / std::sqrt(1 + c * c);
  // Stretches of the chord the set has not shown held, halved at their
  // dropped middles until a middle stands further below the chord than the
  // tolerance, or every stretch is shown held or short.
  struct stretch_t {
    double s, e;
  };
  std::vector<stretch_t> left{{0, 1}};
  std::size_t probes = 0;
  tv::cl_point found;
  bool deep = false;
  while (!left.empty() && !deep) {
    const stretch_t w = left.back();
    left.pop_back();
    if (target.ChordHeld(cutter, on(w.s), on(w.e), startZ, tolerance / across)) continue;
    if (!((w.e - w.s) * lengthXY > minLength) || ++probes > kMostProbes) continue;
    const double u = 0.5 * (w.s + w.e);
    tv::cl_point p = probeAt(a, b, u);
    dropPoint(target, p, cutter, startZ);
    if (a.z + (b.z - a.z) * u > p.z && distanceToSegment3d(a, b, p.ToPoint()) > tolerance) {
      found = p;
      deep = true;
      break;
    }
    left.push_back({u, w.e});
    left.push_back({w.s, u});
  }
  if (!deep) return 0;
  const auto inserted = path.insert(pb, tv::copyHeapPoint(heap, found));
  // Each new chord may cut in where the old one did not: it is split above,
  // then each chord that leaves is checked below again.
  int count = 1;
  for (const auto& [from, to] : {std::make_pair(pa, inserted), std::make_pair(inserted, pb)}) {
    count += splitGougingChord(target, heap, path, from, to, aboveTolerance, minLength, cutter, startZ, topZ);
    for (auto x = from; x != to;) {
      const auto y = std::next(x);
      count += splitLeavingChordAt(target, heap, path, x, y, tolerance, aboveTolerance, minLength, cutter, startZ,
                                   topZ, depth + 1);
      x = y;
    }
  }
  return count;
}

}  // namespace

int splitLeavingChord(const cam::DropCutterTarget& target, tv::cl_point_heap& heap, tv::cl_path& path,
                      tv::cl_path::iterator pa, tv::cl_path::iterator pb, double tolerance, double aboveTolerance,
                      double minLength, const drop_cutter& cutter, double startZ, double topZ) {
  if (!target.TellsChordHeld()) return 0;
  return splitLeavingChordAt(target, heap, path, pa, pb, tolerance, aboveTolerance, minLength, cutter, startZ, topZ,
                             0);
}

bool refinePathTriple(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                      tv::cl_path& path, tv::cl_path::iterator p0, tv::cl_path::iterator p1,
                      tv::cl_path::iterator p2, double minLength, const drop_cutter& cutter,
                      double startZ, tv::progress* cancel) {
  if (cancel && cancel->IsCancelled()) return false;
  const Point A = (*p0)->ToPoint(), B = (*p1)->ToPoint(), C = (*p2)->ToPoint();
  const double dAB = A.DistanceXY(B), dBC = B.DistanceXY(C);
  if (dAB <= minLength && dBC <= minLength) return false;
  const double slopeLimit = getRefineSlopeLimit();
  const double sAB = dAB == 0 ? 1.0 : std::fabs(A.z - B.z) / dAB;
  const double sBC = dBC == 0 ? 1.0 : std::fabs(C.z - B.z) / dBC;
  const double c = profileCosine(dAB, B.z - A.z, dBC, C.z - B.z);
  if (std::fabs(c) > target.GetBendCosine() && sAB < slopeLimit && sBC < slopeLimit) return false;

  // Splits the segment from `first` to `second` (positions first, second) at
  // its dropped midpoint when the profile bends there or the segment is steep.
  const auto half = [&](tv::cl_path::iterator first, tv::cl_path::iterator second,
                        const Point& a, const Point& b, double slope) {
    if (cancel && cancel->IsCancelled()) return;
    const tv::cl_point m = droppedMidpoint(target, a, b, cutter, startZ);
    const Point M = m.ToPoint();
    const double dAM = a.DistanceXY(M), dMB = M.DistanceXY(b);
    const double cm = profileCosine(dAM, M.z - a.z, dMB, b.z - M.z);
    if (std::fabs(cm) < 0.99999999 || slope > slopeLimit) {
      const auto inserted = path.insert(second, tv::copyHeapPoint(heap, m));
      if (dMB > minLength)
        refinePathTriple(target, heap, path, first, inserted, second, minLength, cutter, startZ, cancel);
    }
  };
  if (dAB > minLength) half(p0, p1, A, B, sAB);
  if (dBC > minLength) half(p1, p2, B, C, sBC);
  // A point inserted beside the middle one makes a new, shorter triple
  // there: a crease between the middle point and a midpoint that lands on
  // its far side, in line with the far end, shows only in it.
  if (std::prev(p1) != p0 || std::next(p1) != p2)
    refinePathTriple(target, heap, path, std::prev(p1), p1, std::next(p1), minLength, cutter, startZ, cancel);
  return true;
}

bool refinePathChunk(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                     tv::cl_path& path, tv::cl_path::iterator first, tv::cl_path::iterator last,
                     double minLength, const drop_cutter& cutter, double startZ,
                     const std::shared_ptr<tv::progress>& progress) {
  auto prev = first;
  auto cur = std::next(first);
  if (cur == last) return true;
  bool any = false;
  batched_steps steps(progress.get());
  // Up to the triple centred on the point before `last`: the one centred on
  // `last` is refined after the chunk. The stretch after `last` belongs to
  // another walk at the same time, so `last`'s link onward is not read.
  while (cur != last) {
    if (!steps.Step()) return false;
    const auto next = std::next(cur);
    if (refinePathTriple(target, heap, path, prev, cur, next, minLength, cutter, startZ, progress.get())) any = true;
    cur = next;
    prev = std::prev(cur);
  }
  return any;
}

bool refinePathsOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                         tv::cl_path& path, double minLength, const drop_cutter& cutter,
                         double startZ, std::shared_ptr<tv::progress> progress) {
  return refinePathsOnTarget(target, heap, path, minLength, cutter, startZ, std::move(progress),
                             SIZE_MAX, [](tv::cl_path::iterator) { return true; });
}

bool refinePathsOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                         tv::cl_path& path, double minLength, const drop_cutter& cutter,
                         double startZ, std::shared_ptr<tv::progress> progress,
                         std::size_t chunksAtOnce,
                         const std::function<bool(tv::cl_path::iterator)>& settled) {
  if (path.size() < 4) {
    if (progress) progress->SetFraction(1.0);
    return settled(path.end());
  }
  for (int i = 0; i < 3; ++i)
    splitSegmentOnTarget(target, heap, path, path.begin(), std::next(path.begin()), minLength,
                         cutter, startZ);
  for (int i = 0; i < 3; ++i)
    splitSegmentOnTarget(target, heap, path, std::prev(path.end(), 2), std::prev(path.end()),
                         minLength, cutter, startZ);

  std::vector<tv::cl_path::iterator> bounds;
  const auto lastPoint = std::prev(path.end());
  for (auto it = std::next(path.begin()); it != path.end();) {
    bounds.push_back(it);
    int k = 0;
    while (k < 100 && it != path.end()) ++it, ++k;
  }
  if (bounds.back() != lastPoint) bounds.push_back(lastPoint);
  if (progress) progress->Reset(static_cast<int>(path.size() + bounds.size()));

  // The chunks between the bounds are refined in parallel, in the groups
  // the workers take them in (a group is swept as one, its inner bounds
  // with it), then the triples centred on the bounds in order. A bound's
  // triple reads only the chunks on either side of it, and a group only its
  // own points, so the path before a bound both of whose chunks and whose
  // triple are done no longer changes.
  // The grouping decides which triples the walks refine and which the
  // serial pass does, so it shapes the path: it is the automatic grouping for
  // a fixed number of workers, never the machine's, so that a job gives the
  // same program on every machine.
  const std::size_t chunks = bounds.size() - 1;
  const std::size_t group = static_cast<std::size_t>(
      chunks > 1 ? tv::ThreadPool::ChunkSize(static_cast<int>(chunks), kRefineGroupingWorkers, -1) : 1);
  const std::size_t groups = (chunks + group - 1) / group;
  const std::size_t groupsAtOnce = std::max<std::size_t>(chunksAtOnce / group, 1);
  std::size_t triple = 0;  // the next bound whose triple is due
  bool stopped = false;
  for (std::size_t g0 = 0; g0 < groups; g0 += std::min(groupsAtOnce, groups - g0)) {
    const std::size_t g1 = g0 + std::min(groupsAtOnce, groups - g0);
    parallelFor(static_cast<int>(g1 - g0), [&](int b, int e) {
      for (std::size_t g = g0 + static_cast<std::size_t>(b); g < g0 + static_cast<std::size_t>(e); ++g) {
        // A cancelled walk leaves the rest of its groups as they are.
        if (progress && progress->IsCancelled()) return;
        refinePathChunk(target, heap, path, bounds[g * group], bounds[std::min((g + 1) * group, chunks)],
                        minLength, cutter, startZ, progress);
      }
    }, 1);
    const std::size_t c1 = std::min(g1 * group, chunks);
    // The last bound's triple needs the point after it, which no chunk has.
    const std::size_t due = c1 == chunks ? bounds.size() : c1;
    for (; triple < due; ++triple) {
      const auto boundary = bounds[triple];
      if (progress && !progress->Step()) stopped = true;
      const auto after = std::next(boundary);
      if (stopped || after == path.end()) {
        stopped = true;
        break;
      }
      refinePathTriple(target, heap, path, std::prev(boundary), boundary, after, minLength, cutter,
                       startZ, progress.get());
    }
    if (stopped) break;
    if (c1 < chunks && !settled(bounds[c1 - 1])) return false;
  }
  if (progress) progress->Finish();
  return settled(path.end());
}

int refineClLineSegment(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& out,
                        const tv::cl_point& end, double minLength, const drop_cutter& cutter,
                        double startZ, double keepTolerance, double acceptTolerance, int depth,
                        tv::progress* cancel) {
  const Point A = out.back().ToPoint(), P = end.ToPoint();
  const double d = A.DistanceXY(P);
  if (depth >= 14 || !(d > minLength) || (cancel && cancel->IsCancelled())) {
    out.push_back(end);
    return depth;
  }
  tv::cl_point m(Point((A.x + P.x) / 2, (A.y + P.y) / 2, startZ));
  dropPoint(target, m, cutter, startZ);
  const Point M = m.ToPoint();
  const double h = std::max(d / 2, 1e-8);
  const auto sign = [](double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
  const bool turning = sign(A.z - M.z) != sign(M.z - P.z);
  const double slopeLimit = getRefineSlopeLimit();
  const bool steepA = std::fabs(A.z - M.z) / h > slopeLimit;
  const bool steepP = std::fabs(P.z - M.z) / h > slopeLimit;
  const double dev = distanceToSegment3d(A, P, M);
  const bool farOff = dev > std::max(1e-8, keepTolerance);
  const bool longEnough = d / 2 > minLength;
  if (dev < acceptTolerance || (!turning && dev < keepTolerance)) {
    out.push_back(end);
    return depth;
  }
  if ((steepA || steepP || farOff) && longEnough) {
    const int r1 = refineClLineSegment(target, out, m, minLength, cutter, startZ, keepTolerance,
                                       acceptTolerance, depth + 1, cancel);
    const int r2 = refineClLineSegment(target, out, end, minLength, cutter, startZ, keepTolerance,
                                       acceptTolerance, depth + 1, cancel);
    return std::max(depth, std::max(r1, r2));
  }
  out.push_back(m);
  out.push_back(end);
  return depth;
}

bool refineClLine(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& line,
                  double minLength, const drop_cutter& cutter, double startZ,
                  double keepTolerance, double acceptTolerance,
                  std::shared_ptr<tv::progress> progress, tv::progress* cancel) {
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(static_cast<int>(line.size()));
  std::vector<tv::cl_point> out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (cancel && cancel->IsCancelled()) return false;
    if (i == 0)
      out.push_back(line[0]);
    else
      refineClLineSegment(target, out, line[i], minLength, cutter, startZ, keepTolerance,
                          acceptTolerance, 0, cancel);
    progress->Step();
  }
  // A segment cut short by the cancel leaves the line partly refined: not kept.
  if (cancel && cancel->IsCancelled()) return false;
  progress->SetFraction(1.0);
  line.swap(out);
  return true;
}
