#include "camlib/clGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>

#include "camlib/Tunables.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

constexpr uint32_t kMarkedEntry = 1u << 31;
// The object is level: a vertex, an edge with both ends at one height, or a
// facet with its three corners at one height.
constexpr uint32_t kLevelEntry = 1u << 30;
constexpr uint32_t kIndexMask = ~(kMarkedEntry | kLevelEntry);

// Allocation failures inside the adders drop the object being added; the
// label goes to the error stream only.
void reportAddFailure(const char* label) { std::fprintf(stderr, "%s\n", label); }

inline float topOf(const tv::cl_obj_point& p) { return p.point_.z; }
inline float topOf(const tv::cl_line& l) { return l.high_.z; }
inline float topOf(const tv::cl_triangle& t) { return t.high_.z; }

inline bool isLevel(const tv::cl_obj_point&) { return true; }
inline bool isLevel(const tv::cl_line& l) { return l.low_.z == l.high_.z; }
inline bool isLevel(const tv::cl_triangle& t) {
  return t.low_.z == t.high_.z && t.IsHorizontal() && !t.IsVertical();
}

inline void boxOf(const tv::cl_obj_point& p, tv::cl_geometry::entry_t& e) {
  e.minX = e.maxX = p.point_.x;
  e.minY = e.maxY = p.point_.y;
}
inline void boxOf(const tv::cl_line& l, tv::cl_geometry::entry_t& e) {
  e.minX = std::min(l.low_.x, l.high_.x);
  e.maxX = std::max(l.low_.x, l.high_.x);
  e.minY = std::min(l.low_.y, l.high_.y);
  e.maxY = std::max(l.low_.y, l.high_.y);
}
inline void boxOf(const tv::cl_triangle& t, tv::cl_geometry::entry_t& e) {
  e.minX = std::min({t.low_.x, t.mid_.x, t.high_.x});
  e.maxX = std::max({t.low_.x, t.mid_.x, t.high_.x});
  e.minY = std::min({t.low_.y, t.mid_.y, t.high_.y});
  e.maxY = std::max({t.low_.y, t.mid_.y, t.high_.y});
}

// Sorts one bucket list ascending by top z (wall guards first among equal
// tops, then the smaller normal z, then the index so the order is fixed),
// notes the neighbouring equal objects whose normals are to be merged, drops
// the repeats and turns the list highest first.
template <class T>
void orderList(std::vector<int>& list, const std::vector<T>& objects,
               std::vector<std::pair<int, int>>& exchanges) {
  if (list.empty()) return;
  std::sort(list.begin(), list.end(), [&objects](int a, int b) {
    const T& A = objects[static_cast<size_t>(a)];
    const T& B = objects[static_cast<size_t>(b)];
    const float za = topOf(A), zb = topOf(B);
    if (za != zb) return za < zb;
    const bool wa = A.IsWallGuard(), wb = B.IsWallGuard();
    if (wa != wb) return wa;
    if (A.normal_.z != B.normal_.z) return A.normal_.z < B.normal_.z;
    return a < b;
  });
  for (size_t k = 1; k < list.size(); ++k)
    if (objects[static_cast<size_t>(list[k - 1])].Equals(objects[static_cast<size_t>(list[k])]))
      exchanges.emplace_back(list[k - 1], list[k]);
  const auto last = std::unique(list.begin(), list.end(), [&objects](int a, int b) {
    return objects[static_cast<size_t>(a)].Equals(objects[static_cast<size_t>(b)]);
  });
  list.erase(last, list.end());
  list.shrink_to_fit();
  std::reverse(list.begin(), list.end());
}

// Both objects of each pair carry the normal with the larger z, in the order
// the pairs were found (as a serial pass over the buckets would leave them).
template <class T>
void mergeNormals(std::vector<T>& objects, const std::vector<std::pair<int, int>>& pairs) {
  for (const auto& pr : pairs) {
    T& a = objects[static_cast<size_t>(pr.first)];
    T& b = objects[static_cast<size_t>(pr.second)];
    const Pointf n = a.normal_.z >= b.normal_.z ? a.normal_ : b.normal_;
    a.normal_ = n;
    b.normal_ = n;
  }
}

// An XY box that holds nothing yet (zmax and index unused).
tv::cl_geometry::entry_t emptyXYBox() {
  tv::cl_geometry::entry_t box{};
  box.minX = box.minY = std::numeric_limits<float>::infinity();
  box.maxX = box.maxY = -std::numeric_limits<float>::infinity();
  return box;
}

// Grows box to hold the XY box of e.
void extendXYBox(tv::cl_geometry::entry_t& box, const tv::cl_geometry::entry_t& e) {
  box.minX = std::min(box.minX, e.minX);
  box.minY = std::min(box.minY, e.minY);
  box.maxX = std::max(box.maxX, e.maxX);
  box.maxY = std::max(box.maxY, e.maxY);
}

template <class T>
void compileKind(const CZData<tv::cl_geometry::bucket_t>& grid, const std::vector<T>& objects,
                 std::vector<int> tv::cl_geometry::bucket_t::*member, std::vector<uint32_t>& start,
                 std::vector<tv::cl_geometry::entry_t>& entries,
                 std::vector<tv::cl_geometry::entry_t>& boxes) {
  const auto& cells = grid.GetCells();
  start.assign(cells.size() + 1, 0);
  size_t total = 0;
  for (size_t b = 0; b < cells.size(); ++b) {
    start[b] = static_cast<uint32_t>(total);
    total += (cells[b].*member).size();
  }
  if (total > UINT32_MAX || objects.size() > kIndexMask) throw std::bad_alloc();
  start[cells.size()] = static_cast<uint32_t>(total);
  entries.assign(total, tv::cl_geometry::entry_t{});
  boxes.assign(cells.size(), tv::cl_geometry::entry_t{});
  size_t at = 0;
  for (size_t b = 0; b < cells.size(); ++b) {
    auto& box = boxes[b];
    box = emptyXYBox();
    box.zmax = -std::numeric_limits<float>::infinity();
    for (int index : cells[b].*member) {
      const T& o = objects[static_cast<size_t>(index)];
      auto& e = entries[at++];
      e.zmax = topOf(o);
      boxOf(o, e);
      e.index = static_cast<uint32_t>(index) | (o.IsMarked() ? kMarkedEntry : 0u) |
                (isLevel(o) ? kLevelEntry : 0u);
      extendXYBox(box, e);
      box.zmax = std::max(box.zmax, e.zmax);
    }
  }
}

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

}  // namespace

namespace tv {

cl_geometry::cl_geometry(int nx, int ny, double x0, double y0, double x1, double y1,
                         double lineTolerance)
    : x0_(x0), y0_(y0), lineTolerance_(lineTolerance), nx_(nx), ny_(ny) {
  if (nx < 1 || ny < 1) throw tv::Exception("cl_geometry: the grid needs at least one cell per side");
  cellWidth_ = (x1 - x0) / nx;
  cellHeight_ = (y1 - y0) / ny;
  // A model without extent in X or Y still needs a usable cell size there.
  if (!(cellWidth_ > 0) || !std::isfinite(cellWidth_)) cellWidth_ = cellHeight_ > 0 ? cellHeight_ : 1.0;
  if (!(cellHeight_ > 0) || !std::isfinite(cellHeight_)) cellHeight_ = cellWidth_;
  if (!std::isfinite(x0_)) x0_ = 0;
  if (!std::isfinite(y0_)) y0_ = 0;
}

cl_geometry::~cl_geometry() = default;

void cl_geometry::NodeOf(double x, double y, int& i, int& j) const {
  const auto clampNode = [](double v, int n) {
    if (!(v >= 0)) return 0;  // also NaN
    if (v >= n) return n;
    return static_cast<int>(v);
  };
  i = clampNode(std::floor((x - x0_) / cellWidth_ + 0.5), nx_);
  j = clampNode(std::floor((y - y0_) / cellHeight_ + 0.5), ny_);
}

void cl_geometry::BucketBox(int i, int j, Point2d& min, Point2d& max) const {
  const double cx = x0_ + i * cellWidth_, cy = y0_ + j * cellHeight_;
  min = Point2d(cx - cellWidth_ / 2, cy - cellHeight_ / 2);
  max = Point2d(cx + cellWidth_ / 2, cy + cellHeight_ / 2);
}

// A query looks for an object in the bucket of the node nearest to it
// (NodeOf), while the bucket's box is worked out apart (BucketBox); each
// rounds on its own, and an object lying on the line between two buckets (a
// level edge or a vertex on a grid line of the mesh) could land in a node
// whose box, as rounded, just misses it, and so in no bucket at all. Objects
// are therefore entered into every bucket whose box, grown by a hair, they
// meet: both buckets beside such a line hold them.
double cl_geometry::EntryMargin() const { return 1e-7 * std::max(cellWidth_, cellHeight_); }

void cl_geometry::EntryRange(double minX, double minY, double maxX, double maxY, int& i0, int& j0,
                             int& i1, int& j1) const {
  const double m = EntryMargin();
  NodeOf(minX - m, minY - m, i0, j0);
  NodeOf(maxX + m, maxY + m, i1, j1);
}

void cl_geometry::EntryBox(int i, int j, Point2d& min, Point2d& max) const {
  const double m = EntryMargin();
  BucketBox(i, j, min, max);
  min = Point2d(min.x - m, min.y - m);
  max = Point2d(max.x + m, max.y + m);
}

// ---------------------------------------------------------------------------
// Adders

void cl_geometry::Add(const Point& p0, const Point& p1, const Point& p2, bool marker) {
  try {
    cl_triangle t(p0, p1, p2);
    t.SetMarker(marker);
    const Point n(t.normal_);
    if (t.IsVertical()) {
      const Point hi(t.high_), mid(t.mid_), lo(t.low_);
      AddLine(hi, mid, n, marker, false);
      AddLine(hi, lo, n, marker, false);
    } else {
      triangles_.push_back(t);
      AddLine(p0, p1, n, marker, false);
      AddLine(p1, p2, n, marker, false);
      AddLine(p2, p0, n, marker, false);
    }
    AddPoint(p0, n, marker, false);
    AddPoint(p1, n, marker, false);
    AddPoint(p2, n, marker, false);
    if (std::fabs(t.normal_.z) <= kSteepNormalZ) steep_.push_back({p0, p1, p2});
  } catch (const std::bad_alloc&) {
    reportAddFailure("cl_geometry::Add make_shared failed");
  }
}

void cl_geometry::AddTriangle(const Point& p0, const Point& p1, const Point& p2, bool marker) {
  try {
    cl_triangle t(p0, p1, p2);
    t.SetMarker(marker);
    if (!t.IsVertical()) triangles_.push_back(t);
    if (std::fabs(t.normal_.z) <= kSteepNormalZ) steep_.push_back({p0, p1, p2});
  } catch (const std::bad_alloc&) {
    reportAddFailure("cl_geometry::AddTriangle make_shared failed");
  }
}

bool cl_geometry::AddPoint(const Point& position, const Point& normal, bool marker, bool wall) {
  try {
    cl_obj_point p(position, normal);
    p.SetMarker(marker);
    p.SetWallGuard(wall);
    points_.push_back(p);
    return true;
  } catch (const std::bad_alloc&) {
    reportAddFailure("cl_geometry::AddPoint make_shared failed");
    return false;
  }
}

bool cl_geometry::AddLine(const Point& p0, const Point& p1, const Point& normal, bool marker,
                          bool wall) {
  if (p0.IsExactlyEqual(p1)) return false;
  cl_line l(p0, p1, normal, lineTolerance_);  // ends equal in floats: throws to the caller
  try {
    l.SetMarker(marker);
    l.SetWallGuard(wall);
    if (!l.IsVertical()) lines_.push_back(l);
    return true;
  } catch (const std::bad_alloc&) {
    reportAddFailure("cl_geometry::AddLine make_shared failed");
    return false;
  }
}

// ---------------------------------------------------------------------------
// Build

void cl_geometry::ClearBuckets() {
  for (auto& b : grid_.GetCells()) b = bucket_t();
  for (int k = 0; k < 3; ++k) {
    start_[k].clear();
    entries_[k].clear();
    listBoxes_[k].clear();
    partFirst_[k].clear();
    partStart_[k].clear();
    partEntries_[k].clear();
    partBoxes_[k].clear();
    runFirst_[k].clear();
    runBoxes_[k].clear();
  }
  runsReady_.store(false, std::memory_order_release);
}

void cl_geometry::OrderBucket(bucket_t& b, std::vector<std::pair<int, int>> exchanges[3]) const {
  orderList(b.points, points_, exchanges[0]);
  orderList(b.lines, lines_, exchanges[1]);
  orderList(b.triangles, triangles_, exchanges[2]);
}

void cl_geometry::CompileIndex() {
  compileKind(grid_, points_, &bucket_t::points, start_[0], entries_[0], listBoxes_[0]);
  compileKind(grid_, lines_, &bucket_t::lines, start_[1], entries_[1], listBoxes_[1]);
  compileKind(grid_, triangles_, &bucket_t::triangles, start_[2], entries_[2], listBoxes_[2]);

  // Parts a side: as many as keep a part at least twice as wide as the
  // objects are on average (facets, or edges where there are none), at most 4.
  double extent = 0;
  size_t counted = 0;
  for (const entry_t& e : entries_[2].empty() ? entries_[1] : entries_[2]) {
    extent += std::max(double(e.maxX) - e.minX, double(e.maxY) - e.minY);
    ++counted;
  }
  parts_ = 1;
  if (counted > 0) {
    extent /= static_cast<double>(counted);
    const double cell = std::min(cellWidth_, cellHeight_);
    if (extent > 0) parts_ = static_cast<int>(std::clamp(std::floor(cell / (2 * extent)), 1.0, 4.0));
    else parts_ = 4;
  }

  const size_t buckets = grid_.GetCells().size();
  const size_t stride = static_cast<size_t>(nx_) + 1;
  const int P = parts_;
  const auto partOf = [P](double v, double lo, double size) {
    const double t = std::floor((v - lo) / size);
    return static_cast<int>(std::clamp(t, 0.0, double(P - 1)));
  };
  // Calls f(r * P + c) for each part of bucket b that entry e reaches into.
  const auto forEachPart = [&](size_t b, const entry_t& e, auto&& f) {
    const int i = static_cast<int>(b % stride), j = static_cast<int>(b / stride);
    Point2d bmin, bmax;
    BucketBox(i, j, bmin, bmax);
    const double pw = (bmax.x - bmin.x) / P, ph = (bmax.y - bmin.y) / P;
    const int c0 = partOf(e.minX, bmin.x, pw), c1 = partOf(e.maxX, bmin.x, pw);
    const int r0 = partOf(e.minY, bmin.y, ph), r1 = partOf(e.maxY, bmin.y, ph);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) f(static_cast<size_t>(r * P + c));
  };
  for (int k = 0; k < 3; ++k) {
    partFirst_[k].assign(buckets + 1, 0);
    partStart_[k].clear();
    partEntries_[k].clear();
    partBoxes_[k].clear();
    // First the sizes, so that every array is made once at its size: the
    // part lists of a fine mesh on small cells hold millions of entries.
    size_t partCount = 0, partEntryCount = 0;
    std::vector<size_t> sizes(static_cast<size_t>(P * P));
    for (size_t b = 0; b < buckets; ++b) {
      const entry_t* e = entries_[k].data() + start_[k][b];
      const entry_t* const end = entries_[k].data() + start_[k][b + 1];
      if (e == end) continue;
      if (P == 1) {
        ++partCount;
        continue;
      }
      std::fill(sizes.begin(), sizes.end(), 0);
      for (; e != end; ++e) forEachPart(b, *e, [&sizes](size_t part) { ++sizes[part]; });
      for (size_t n : sizes) {
        if (n == 0) continue;
        ++partCount;
        partEntryCount += n;
      }
    }
    if (partEntryCount > UINT32_MAX) throw std::bad_alloc();
    partStart_[k].reserve(partCount + 1);
    partBoxes_[k].reserve(partCount);
    // With one part a side each part list is its bucket's list: the parts
    // then point into the bucket lists instead of holding a copy.
    partEntries_[k].reserve(partEntryCount);
    std::vector<std::vector<entry_t>> lists(static_cast<size_t>(P * P));
    for (size_t b = 0; b < buckets; ++b) {
      partFirst_[k][b] = static_cast<uint32_t>(partBoxes_[k].size());
      const entry_t* const begin = entries_[k].data() + start_[k][b];
      const entry_t* const end = entries_[k].data() + start_[k][b + 1];
      if (begin == end) continue;
      // A part box also holds the part's top, and is level when each of
      // its objects is.
      const auto addPart = [&](const entry_t* first, const entry_t* last, uint32_t at) {
        entry_t box = emptyXYBox();
        box.zmax = first->zmax;
        box.index = kLevelEntry;
        partStart_[k].push_back(at);
        for (const entry_t* x = first; x != last; ++x) {
          extendXYBox(box, *x);
          box.index &= x->index;
        }
        partBoxes_[k].push_back(box);
      };
      if (P == 1) {
        addPart(begin, end, start_[k][b]);
        continue;
      }
      for (auto& l : lists) l.clear();
      for (const entry_t* e = begin; e != end; ++e)
        forEachPart(b, *e, [&lists, e](size_t part) { lists[part].push_back(*e); });
      for (const auto& l : lists) {
        if (l.empty()) continue;
        addPart(l.data(), l.data() + l.size(), static_cast<uint32_t>(partEntries_[k].size()));
        partEntries_[k].insert(partEntries_[k].end(), l.begin(), l.end());
      }
    }
    partFirst_[k][buckets] = static_cast<uint32_t>(partBoxes_[k].size());
    partStart_[k].push_back(
        static_cast<uint32_t>(P == 1 ? entries_[k].size() : partEntries_[k].size()));
  }
}

// The runs of each part list, with their boxes and tops. Only the searches
// of cutters that rise steeply from their axis (and the chord check) read
// them, so they are made when first asked for.
void cl_geometry::EnsureRuns() const {
  if (runsReady_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(runsMutex_);
  if (runsReady_.load(std::memory_order_relaxed)) return;
  for (int k = 0; k < 3; ++k) {
    const size_t parts = partBoxes_[k].size();
    runFirst_[k].assign(parts + 1, 0);
    size_t runs = 0;
    for (size_t p = 0; p < parts; ++p) {
      runFirst_[k][p] = static_cast<uint32_t>(runs);
      runs += (partStart_[k][p + 1] - partStart_[k][p] + kRunLength - 1) / kRunLength;
    }
    runFirst_[k][parts] = static_cast<uint32_t>(runs);
    runBoxes_[k].clear();
    runBoxes_[k].reserve(runs);
    const entry_t* const base = PartEntries(k).data();
    for (size_t p = 0; p < parts; ++p)
      for (uint32_t at = partStart_[k][p]; at < partStart_[k][p + 1]; at += kRunLength) {
        const uint32_t end = std::min(at + kRunLength, partStart_[k][p + 1]);
        entry_t box = emptyXYBox();
        box.zmax = base[at].zmax;
        for (uint32_t x = at; x < end; ++x) extendXYBox(box, base[x]);
        runBoxes_[k].push_back(box);
      }
  }
  runsReady_.store(true, std::memory_order_release);
}

bool cl_geometry::Build(std::shared_ptr<progress> node) {
  if (built_) return true;
  if (!node) node = std::make_shared<progress>();
  ClearBuckets();
  grid_.Resize(nx_ + 1, ny_ + 1, bucket_t());
  bounds_ = Box3();
  const auto fail = [this] {
    ClearBuckets();
    built_ = false;
    return false;
  };
  node->Split(4);

  // Progress is stepped in batches: one lock per object costs more than the
  // bucket work itself on large models.
  constexpr int kBatch = 256;
  // A stage's Reset clears its own cancel mark, so the node is asked as well.
  const auto stepped = [&node](const std::shared_ptr<progress>& stage, size_t k, size_t count) {
    if ((k + 1) % kBatch == 0) return stage->Step(kBatch) && !node->IsCancelled();
    if (k + 1 == count) return stage->Step(static_cast<int>(count % kBatch)) && !node->IsCancelled();
    return true;
  };

  Point2d bmin, bmax;
  {
    auto stage = node->Child(0);
    stage->Reset(static_cast<int>(std::min<size_t>(points_.size(), INT_MAX)));
    for (size_t k = 0; k < points_.size(); ++k) {
      const cl_obj_point& p = points_[k];
      int i0, j0, i1, j1;
      EntryRange(p.point_.x, p.point_.y, p.point_.x, p.point_.y, i0, j0, i1, j1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
          EntryBox(i, j, bmin, bmax);
          if (p.IntersectsBox(bmin, bmax)) grid_.GetData(i, j).points.push_back(static_cast<int>(k));
        }
      if (!stepped(stage, k, points_.size())) return fail();
    }
    stage->MarkComplete();
  }
  {
    auto stage = node->Child(1);
    stage->Reset(static_cast<int>(std::min<size_t>(lines_.size(), INT_MAX)));
    for (size_t k = 0; k < lines_.size(); ++k) {
      const cl_line& l = lines_[k];
      int i0, j0, i1, j1;
      EntryRange(std::min(l.low_.x, l.high_.x), std::min(l.low_.y, l.high_.y),
                 std::max(l.low_.x, l.high_.x), std::max(l.low_.y, l.high_.y), i0, j0, i1, j1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
          EntryBox(i, j, bmin, bmax);
          if (l.IntersectsBox(bmin, bmax)) grid_.GetData(i, j).lines.push_back(static_cast<int>(k));
        }
      bounds_.Extend(Point(l.low_));
      bounds_.Extend(Point(l.high_));
      if (!stepped(stage, k, lines_.size())) return fail();
    }
    stage->MarkComplete();
  }
  {
    auto stage = node->Child(2);
    stage->Reset(static_cast<int>(std::min<size_t>(triangles_.size(), INT_MAX)));
    for (size_t k = 0; k < triangles_.size(); ++k) {
      const cl_triangle& t = triangles_[k];
      entry_t box{};
      boxOf(t, box);
      int i0, j0, i1, j1;
      EntryRange(box.minX, box.minY, box.maxX, box.maxY, i0, j0, i1, j1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
          EntryBox(i, j, bmin, bmax);
          if (t.IntersectsBox(bmin, bmax))
            grid_.GetData(i, j).triangles.push_back(static_cast<int>(k));
        }
      bounds_.Extend(Point(t.low_));
      bounds_.Extend(Point(t.mid_));
      bounds_.Extend(Point(t.high_));
      if (!stepped(stage, k, triangles_.size())) return fail();
    }
    stage->MarkComplete();
  }

  // Ordering, one work item per chunk of rows. The normals of neighbouring
  // equal objects are merged afterwards on this thread: an object sits in
  // many buckets, and rows ordered at once must not write it.
  {
    auto stage = node->Child(3);
    const int rows = ny_ + 1;
    stage->Reset(rows);
    std::vector<std::array<std::vector<std::pair<int, int>>, 3>> exchanges(static_cast<size_t>(rows));
    parallelFor(rows, [&](int a, int b) {
      if (stage->IsCancelled() || node->IsCancelled()) return;
      for (int j = a; j < b; ++j) {
        for (int i = 0; i <= nx_; ++i)
          OrderBucket(grid_.GetData(i, j), exchanges[static_cast<size_t>(j)].data());
        if (!stage->Step()) return;
      }
    });
    if (stage->IsCancelled() || node->IsCancelled()) return fail();
    for (const auto& row : exchanges) {
      mergeNormals(points_, row[0]);
      mergeNormals(lines_, row[1]);
      mergeNormals(triangles_, row[2]);
    }
    stage->Finish();
    stage->MarkComplete();
  }
  CompileIndex();
  // The query index holds every list; the grid's own lists are only the
  // build's scaffolding.
  grid_ = CZData<bucket_t>();
  built_ = true;
  node->MarkComplete();
  return true;
}

cl_geometry::bucket_t cl_geometry::GetBucket(int i, int j) const {
  if (i < 0 || i > nx_ || j < 0 || j > ny_) throw tv::Exception("cl_geometry::GetBucket- node outside the grid");
  bucket_t bucket;
  if (!built_) return bucket;
  const size_t b = static_cast<size_t>(i) + static_cast<size_t>(j) * (static_cast<size_t>(nx_) + 1);
  std::vector<int>* lists[3] = {&bucket.points, &bucket.lines, &bucket.triangles};
  for (int k = 0; k < 3; ++k)
    for (uint32_t at = start_[k][b]; at < start_[k][b + 1]; ++at)
      lists[k]->push_back(static_cast<int>(entries_[k][at].index & kIndexMask));
  return bucket;
}

void cl_geometry::Rebuild() {
  ClearBuckets();
  const auto guard = [](const cl_object& o) { return o.IsWallGuard(); };
  points_.erase(std::remove_if(points_.begin(), points_.end(), guard), points_.end());
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(), guard), lines_.end());
  triangles_.erase(std::remove_if(triangles_.begin(), triangles_.end(), guard), triangles_.end());
  built_ = false;
  Build(std::make_shared<progress>());
}

bool cl_geometry::FindVerticalSurfaces(double offset, std::shared_ptr<progress> node) {
  if (!node) node = std::make_shared<progress>();
  node->Split(2);
  auto stage = node->Child(0);
  stage->Reset(static_cast<int>(std::min<size_t>(steep_.size(), INT_MAX)),
               L"Finding Vertical Surfaces");
  const Point h(0, 0, 1e-8);
  for (const steep_facet& f : steep_) {
    if (!stage->Step() || node->IsCancelled()) return false;  // the node: see Build
    const Point &c0 = f[0], &c1 = f[1], &c2 = f[2];
    Point n = (c0 - c1).Cross(c2 - c1);
    if (!n.TryMakeUnit()) continue;
    Point d(n.x, n.y, 0);
    if (!d.TryMakeUnit()) continue;
    d = d * offset;
    for (const Point& c : {c0, c1, c2}) {
      AddPoint(c + d - h, n, false, true);
      AddPoint(c - d - h, n, false, true);
    }
    for (const Point& side : {d, Point() - d}) {
      AddLine(c0 + side - h, c1 + side - h, n, false, true);
      AddLine(c1 + side - h, c2 + side - h, n, false, true);
      AddLine(c0 + side - h, c2 + side - h, n, false, true);
    }
  }
  stage->MarkComplete();
  // The guards stay out of the buckets, whose lists are unchanged and still
  // ordered; an unbuilt geometry stays unbuilt.
  node->Child(1)->MarkComplete();
  return true;
}

// ---------------------------------------------------------------------------
// Query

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
  double flatR, cornerR, tangentR, tangentH, flankH, topR, flankSlope;
  bool tapered;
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
  bool TooLow(float zmax, float d2, double z) const {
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
    return Rise(d2) > g;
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
  return q.cutter->DropOnTriangle(wp, triangles_[index], normal);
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
__attribute__((always_inline)) inline void cl_geometry::TryEntry(const query_t& q, int kind,
                                                                 const entry_t& e, double idleFrom,
                                                                 Point& wp) const {
  const float d2 = q.Distance2(e);
  if (d2 > q.reach2) return;
  if (q.TooLow(e.zmax, d2, wp.z)) return;
  // The same for one level object.
  if ((e.index & kLevelEntry) && q.Idle(kind, e, std::max(wp.z, idleFrom))) return;
  const uint32_t index = e.index & kIndexMask;
  bool seen;
  VisitTable::Entry* known = visited.Slot(visitKey(kind, index), seen);
  if (seen) {
    // Its drop is known, or known to lie at or below a height.
    if (known->exact) {
      if (known->value > wp.z) wp.z = known->value;
      return;
    }
    if (known->value <= wp.z) return;
  }
  const double before = wp.z;
  const bool raised = DropEntry(q, kind, index, wp, nullptr);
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
  if constexpr (kByRuns)
    if (double(listBox.zmax) + q.cutoff - from < q.RiseBound(q.Distance2(listBox))) return from;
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
    const double rise = q.RiseBound(partD2);
    const uint32_t first = partStart_[kind][part], last = partStart_[kind][part + 1];
    if constexpr (!kByRuns) {
      for (const entry_t *e = base + first, *const end = base + last; e != end; ++e) {
        if (q.skip && (e->index & kMarkedEntry)) continue;
        if (wp.z > double(e->zmax) + q.cutoff) break;
        if (double(e->zmax) + q.cutoff - wp.z < rise) break;
        TryEntry(q, kind, *e, idleFrom, wp);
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
        TryEntry(q, kind, *e, idleFrom, wp);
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
template <class F>
void cl_geometry::VisitLists(const query_t& q, F&& f) const {
  const size_t stride = static_cast<size_t>(nx_) + 1;
  int ai, aj;
  NodeOf(q.px, q.py, ai, aj);
  const auto visit = [&](int i, int j, double dy) {
    const double dx = x0_ + i * cellWidth_ - q.px;
    if (dx * dx + dy * dy > q.limit) return;
    const size_t b = static_cast<size_t>(i) + static_cast<size_t>(j) * stride;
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
// list raises the point.
void cl_geometry::FindRaises(const query_t& q, const cl_point& point,
                             std::vector<list_visit_t>& raisers) const {
  std::vector<FoundList>& found = foundLists;
  found.clear();
  raisers.clear();
  visited.Begin();
  const double z = point.z;
  double highest = z, from = justBelowFloat(z);
  VisitLists(q, [&](size_t b, int kind) {
    if (from > double(listBoxes_[kind][b].zmax) + q.cutoff) return;
    const double top = SearchList<true>(q, kind, b, from, from);
    if (!(top > from)) return;
    found.push_back({listKey(b, kind), top});
    if (top > highest) {
      highest = top;
      from = justBelowFloat(highest);
    }
  });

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
  });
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
    if (q.Idle(v.kind, *e, wp.z)) continue;
    if (!DropEntry(q, v.kind, e->index & kIndexMask, wp, &normal)) continue;
    point.z = static_cast<float>(wp.z);
    current = point.z;
    hit = true;
    marked = (e->index & kMarkedEntry) != 0;
    point.SetContactKind(v.kind + 1);
    point.SetPackedValueFromNormal(normal);
  }
  return hit;
}

// What the point records is decided by the last list that raises it, and
// whether a list raises it depends only on the height it starts from, which
// the survey (or, for a tapered cutter, the search) knows. So the lists are
// replayed from the last one back, and only those whose highest drop reaches
// their start height.
bool cl_geometry::DropCutter(cl_point& point, const drop_cutter& cutter, int skipMarked) const {
  if (!built_) return false;
  query_t q;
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
  q.shank = cutter.GetShaftRadius() > q.topR;
  q.shankH = cutter.GetFluteLength();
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

  static thread_local std::vector<list_visit_t> visits;
  // A cutter that rests near its axis (a tapered one, or one under a wider
  // shank, which reaches far but rises high there) is searched from the
  // lists near the axis out.
  const bool nearFirst = q.tapered || q.shank;
  if (nearFirst) EnsureRuns();
  if (nearFirst) {
    FindRaises(q, point, visits);
    if (visits.empty()) return false;
    for (auto v = visits.rbegin(); v != visits.rend(); ++v) {
      if (std::isnan(v->start))
        v->start = static_cast<float>(StartBefore(q, point.z, listKey(v->bucket, v->kind)));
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
}

namespace {
template <class T>
size_t heldBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}
}  // namespace

// What the set holds: the object itself, every array at its capacity and the
// bucket grid with its lists.
int cl_geometry::GetMemoryUse() const {
  size_t bytes = sizeof(*this) + heldBytes(steep_) + heldBytes(points_) + heldBytes(lines_) +
                 heldBytes(triangles_) + heldBytes(grid_.GetCells());
  for (const bucket_t& b : grid_.GetCells())
    bytes += heldBytes(b.points) + heldBytes(b.lines) + heldBytes(b.triangles);
  for (int k = 0; k < 3; ++k)
    bytes += heldBytes(start_[k]) + heldBytes(entries_[k]) + heldBytes(listBoxes_[k]) +
             heldBytes(partFirst_[k]) + heldBytes(partStart_[k]) + heldBytes(partEntries_[k]) +
             heldBytes(partBoxes_[k]) + heldBytes(runFirst_[k]) + heldBytes(runBoxes_[k]);
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // namespace tv

std::shared_ptr<tv::cl_geometry> makeClGeometry(const Box3& box, int objectCount,
                                                double lineTolerance, double sizeLimit,
                                                bool polygonal) {
  const int minCells = getClGridMinCells();
  const int maxCells = getClGridMaxCells();
  int n = static_cast<int>(std::sqrt(static_cast<double>(std::max(objectCount, 0))));
  n = std::max(std::min(n, maxCells), minCells);
  const double width = box.max.x - box.min.x;
  const double height = box.max.y - box.min.y;
  if (sizeLimit > 0) {
    const double byLimit = std::max(width / (sizeLimit / 5), height / (sizeLimit / 5));
    if (byLimit < n) n = static_cast<int>(std::max(byLimit, 0.0));
    n = std::max(n, minCells);
  }
  const double L = std::max(width, height);
  int nx = 2, ny = 2;
  if (L > 0 && std::isfinite(L)) {
    nx = std::max(2, static_cast<int>(width / L * n));
    ny = std::max(2, static_cast<int>(height / L * n));
  }
  auto g = std::make_shared<tv::cl_geometry>(nx, ny, box.min.x, box.min.y, box.max.x, box.max.y,
                                             lineTolerance);
  g->SetPolygonal(polygonal);
  return g;
}
