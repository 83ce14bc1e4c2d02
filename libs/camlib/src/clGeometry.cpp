// The drop-cutter set: its adders and its build (the bucket lists, ordered
// and compiled into the query index). The drop query, the chord check and the
// memory count are in clGeometryQuery.cpp, clGeometryChord.cpp and
// clGeometryMemory.cpp.
#include "camlib/clGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>

#include "camlib/Tunables.h"
#include "clGeometryEntry.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

using tv::cl_entry::kIndexMask;
using tv::cl_entry::kLevelEntry;
using tv::cl_entry::kMarkedEntry;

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
    listSplit_[k].clear();
  }
  bucketSplit_.clear();
  buildId_ = 0;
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
    const size_t buckets = start_[k].empty() ? 0 : start_[k].size() - 1;
    const float wide = static_cast<float>(std::max(cellWidth_, cellHeight_));
    entry_t none = emptyXYBox();
    none.zmax = -std::numeric_limits<float>::infinity();
    listSplit_[k].assign(2 * buckets, none);
    for (size_t b = 0; b < buckets; ++b)
      for (uint32_t x = start_[k][b]; x < start_[k][b + 1]; ++x) {
        const entry_t& e = entries_[k][x];
        entry_t& half = listSplit_[k][2 * b + (e.maxX - e.minX > wide || e.maxY - e.minY > wide ? 1 : 0)];
        half.zmax = std::max(half.zmax, e.zmax);
        extendXYBox(half, e);
      }
  }
  {
    entry_t none = emptyXYBox();
    none.zmax = -std::numeric_limits<float>::infinity();
    bucketSplit_.assign(listSplit_[0].size(), none);
    for (int k = 0; k < 3; ++k)
      for (size_t h = 0; h < listSplit_[k].size(); ++h) {
        bucketSplit_[h].zmax = std::max(bucketSplit_[h].zmax, listSplit_[k][h].zmax);
        extendXYBox(bucketSplit_[h], listSplit_[k][h]);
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
  static std::atomic<uint64_t> builds{0};
  buildId_ = ++builds;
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
