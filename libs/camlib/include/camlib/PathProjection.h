#pragma once
// Carrying whole paths onto a drop-cutter target: dropping the points of a
// polyline or path in parallel, sampling straight links, and the adaptive
// refinement that inserts dropped midpoints where the projected profile bends.
//
// Every point is dropped from a caller-chosen start height with flag 0. The
// routines read the target's bend cosine; the target must answer concurrent
// drop queries.

#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "camlib/clPoint.h"
#include "tv/Primitives.h"

class CPolyline;
class drop_cutter;

namespace tv {

class progress;

// Allocator of single cutter-location points. Allocation and release are safe
// from any number of threads; destroying the heap releases every point it
// ever handed out at once (points not yet returned included).
class cl_point_heap {
public:
  cl_point_heap() = default;
  ~cl_point_heap();
  cl_point_heap(const cl_point_heap&) = delete;
  cl_point_heap& operator=(const cl_point_heap&) = delete;

  // Room for one point (uninitialised); throws std::bad_alloc when memory runs out.
  void* Allocate();
  // Returns a point's room; null is ignored.
  void Release(void* p);
  // Points handed out and not yet released.
  std::size_t LiveCount() const;

  // The heap shared by the whole program (never destroyed before exit).
  static cl_point_heap& Process();

private:
  struct Block;
  // Cells a thread keeps at hand, so that threads allocating at once seldom
  // wait for one another. Threads take the shards in turn as they first
  // allocate or release, so the workers of one pool mostly have their own.
  struct alignas(64) Shard {
    mutable std::mutex mutex;
    void* free = nullptr;     // singly linked free cells
    std::size_t count = 0;    // cells in `free`
    std::ptrdiff_t live = 0;  // handed out less released here
  };
  static constexpr std::size_t kShards = 16;
  // Moves a batch of cells from the shared pool (or new room) into the shard,
  // which its caller holds.
  void Refill(Shard& shard);
  // Moves a batch of the shard's cells into the shared pool.
  void Spill(Shard& shard);

  Shard shards_[kShards];
  mutable std::mutex mutex_;    // guards what follows
  std::vector<Block*> blocks_;
  void* free_ = nullptr;        // the shared pool of free cells
  std::size_t used_ = 0;        // cells used in the newest block
};

// A doubly linked list of pointers to points. Positions stay valid while other
// elements are inserted, and the element count stays exact when several
// threads insert into disjoint stretches at once (inserting into one stretch
// from two threads is not allowed). The list does not own the points.
class cl_path {
  struct Node {
    Node* prev;
    Node* next;
    cl_point* value;
  };

public:
  class iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = cl_point*;
    using difference_type = std::ptrdiff_t;
    using pointer = cl_point**;
    using reference = cl_point*&;

    iterator() = default;
    reference operator*() const { return node_->value; }
    pointer operator->() const { return &node_->value; }
    iterator& operator++() { node_ = node_->next; return *this; }
    iterator operator++(int) { iterator t = *this; node_ = node_->next; return t; }
    iterator& operator--() { node_ = node_->prev; return *this; }
    iterator operator--(int) { iterator t = *this; node_ = node_->prev; return t; }
    bool operator==(const iterator& o) const { return node_ == o.node_; }
    bool operator!=(const iterator& o) const { return node_ != o.node_; }

  private:
    friend class cl_path;
    explicit iterator(Node* n) : node_(n) {}
    Node* node_ = nullptr;
  };

  cl_path();
  ~cl_path();
  cl_path(const cl_path& other);
  cl_path& operator=(const cl_path& other);
  cl_path(cl_path&& other) noexcept;
  cl_path& operator=(cl_path&& other) noexcept;

  iterator begin() const { return iterator(head_.next); }
  iterator end() const { return iterator(const_cast<Node*>(&head_)); }
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }
  bool empty() const { return size() == 0; }
  cl_point*& front() { return head_.next->value; }
  cl_point*& back() { return head_.prev->value; }

  // Inserts before pos and returns the new element's position.
  iterator insert(iterator pos, cl_point* p);
  void push_back(cl_point* p) { insert(end(), p); }
  void push_front(cl_point* p) { insert(begin(), p); }
  // Removes the element at pos (not its point) and returns the next position.
  iterator erase(iterator pos);
  // Removes every element (not the points).
  void clear();

private:
  void MoveFrom(cl_path& other) noexcept;

  Node head_;  // sentinel: head_.next is the first element, head_.prev the last
  std::atomic<std::size_t> count_{0};
};

// A default point from the heap.
cl_point* newHeapPoint(cl_point_heap& heap);
// A copy of `point` from the heap.
cl_point* copyHeapPoint(cl_point_heap& heap, const cl_point& point);
// Returns every point of the path to the heap; the list itself is untouched.
void freeHeapPoints(cl_point_heap& heap, const cl_path& path);

}  // namespace tv

// Appends the points from first up to (not including) last as double points.
void clPathToPolyline(tv::cl_path::iterator first, tv::cl_path::iterator last, CPolyline& polyline);
// Appends every point of the list as a double point.
void clPointListToPolyline(const std::list<tv::cl_point>& list, CPolyline& polyline);

// The steepest a tapered cutter's profile rises out to its flank's top (the
// flank, or the corner's arc where it meets the flank): no faster does the
// height the model holds it at change along a move. 0 for any other cutter,
// or where that is not known.
double profileSlope(const drop_cutter& cutter);

// Whether nothing within a tapered cutter's reach of the move from a to b,
// but out of reach of one of its ends, stands high enough to hold the cutter
// above `low` at its rim (its flank's top, or a shank's underside level with
// it); false where a shank's underside stands above the flank's top.
bool noneAboveRimBesideEnds(const cam::DropCutterTarget& target, const drop_cutter& cutter, const Point& a,
                            const Point& b, double low);

// Straightness of a profile of two segments in the vertical plane that follows
// them (XY lengths l1, l2 and rises dz1, dz2): the cosine of the angle between
// them. Coincident points give NaN, which compares false with everything.
double profileCosine(double l1, double dz1, double l2, double dz2);

// Resamples every segment longer than `step` in XY at about `step`, then drops
// the whole polyline. Always true; a cancelled run leaves undropped points as
// they were.
bool projectPolylineOnTarget(const cam::DropCutterTarget& target, CPolyline& polyline,
                             const drop_cutter& cutter, double startZ, double step,
                             std::shared_ptr<tv::progress> progress);
// Drops every point of the polyline in parallel (1000 points per work item).
bool dropPolylineOnTarget(const cam::DropCutterTarget& target, CPolyline& polyline,
                          const drop_cutter& cutter, double startZ,
                          std::shared_ptr<tv::progress> progress);
// Drops every point of the path in place, in parallel. The caller sizes the
// progress; it is stepped once per point.
bool projectPathsParallel(const cam::DropCutterTarget& target, tv::cl_path& path,
                          const drop_cutter& cutter, double startZ,
                          std::shared_ptr<tv::progress> progress);
// Appends n + 1 dropped points evenly from `from` to `to` (both included),
// n = ceil(1 + XY distance / step).
void projectSegmentOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                            tv::cl_path& path, const Point& from, const Point& to, double step,
                            const drop_cutter& cutter, double startZ);
// Inserts dropped midpoints where the projected profile bends or is steep,
// never splitting a segment not longer than minLength in XY. Points are only
// inserted. Always true (a cancelled run leaves a valid, partly refined path).
bool refinePathsOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                         tv::cl_path& path, double minLength, const drop_cutter& cutter,
                         double startZ, std::shared_ptr<tv::progress> progress);
// The same refinement, `chunksAtOnce` chunks of the path at a time: after
// each stretch, `settled` is called with a point before which the path is
// final (the refinement reads and changes nothing there any more), lastly
// with the path's end. The callee may change or remove the points before
// it, but not it. A false answer stops the refinement and is returned.
bool refinePathsOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                         tv::cl_path& path, double minLength, const drop_cutter& cutter,
                         double startZ, std::shared_ptr<tv::progress> progress,
                         std::size_t chunksAtOnce,
                         const std::function<bool(tv::cl_path::iterator)>& settled);
// Refines the triples centred on the points strictly between first and
// last. True when some triple went past its early tests; false when
// cancelled.
bool refinePathChunk(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                     tv::cl_path& path, tv::cl_path::iterator first, tv::cl_path::iterator last,
                     double minLength, const drop_cutter& cutter, double startZ,
                     const std::shared_ptr<tv::progress>& progress);
// Refines the two segments of three consecutive points; false when it stopped
// at the length or straightness test. With `cancel`, a cancel of that node
// stops the halving between drops (a steep triple can take thousands), the
// triple left part refined.
bool refinePathTriple(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                      tv::cl_path& path, tv::cl_path::iterator p0, tv::cl_path::iterator p1,
                      tv::cl_path::iterator p2, double minLength, const drop_cutter& cutter,
                      double startZ, tv::progress* cancel = nullptr);
// Inserts dropped points into the segment from pa to pb (pb the element after
// pa) when its straight move would cut into the surface. The segment is
// probed at points no farther apart than the cutter's rim allows (sqrt(8 r
// tolerance), r the larger of the flat bottom's and the corner's radius; 2
// tolerance for a sharp tip), the middle at least; then every stretch between
// two probes over which the height could stand more than 1.5 times
// `tolerance` off the segment, judged by twice the steepest slope the drops
// have met (and the corner's bend), is halved, down to minLength in XY (a flat
// end mill's stretch is first put to the target with that bound, and is not
// halved where the target vouches for it). Where
// some probe stands more than `tolerance` off the segment on the upper side,
// the worst is kept and both halves are checked again. Segments whose 3-D
// length is at most sqrt(8 rho tolerance) are passed over, rho being the
// corner radius: the cutter-location surface bends no tighter than that. A
// tapered cutter's or a flat end mill's segment (and each part it is split
// into) is first put to the target (`ChordFollows`), and is kept unprobed
// where the target vouches for it; a tapered cutter's is kept unprobed as
// well where the target vouches that the cutter stands no higher above it
// than `tolerance` anywhere, or at any place a probe may stand
// (`ChordStaysUnder`), since no probe could then be kept. A tapered cutter's
// probing also stops where its flank's slope (which its height cannot change
// faster than, away from tall features) bounds every stretch within
// `tolerance`: no further probe could be kept. That bound takes the
// segment's ends as the cutter's own heights, so it is left out where an end
// may have been lowered to `topZ`. Returns the number of points inserted.
// Threads may split different segments of one path at once.
int splitGougingChord(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                      tv::cl_path& path, tv::cl_path::iterator pa, tv::cl_path::iterator pb,
                      double tolerance, double minLength, const drop_cutter& cutter,
                      double startZ, double topZ = std::numeric_limits<double>::infinity());
// Inserts dropped points into the segment from pa to pb (pb the element after
// pa) where the cutter's own drop stands lower under its straight move than
// `tolerance`: the move would leave that much more, in a dip between its ends
// that bends the profile at neither of them. Each stretch of the segment is
// first put to the target (`ChordHeld`); one it cannot show held is probed at
// its middle, and its halves put to it again, down to minLength in XY. The
// first probe found lower than that is kept, and both new segments are split
// where they would cut in (splitGougingChord, with `aboveTolerance` and topZ)
// and checked below again. A target that cannot tell leaves the segment as it
// is. Returns the number of points inserted.
int splitLeavingChord(const cam::DropCutterTarget& target, tv::cl_point_heap& heap, tv::cl_path& path,
                      tv::cl_path::iterator pa, tv::cl_path::iterator pb, double tolerance, double aboveTolerance,
                      double minLength, const drop_cutter& cutter, double startZ,
                      double topZ = std::numeric_limits<double>::infinity());
// Inserts a dropped midpoint between two consecutive points when their XY
// distance exceeds minLength; true when it did.
bool splitSegmentOnTarget(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                          tv::cl_path& path, tv::cl_path::iterator pa, tv::cl_path::iterator pb,
                          double minLength, const drop_cutter& cutter, double startZ);
// Appends trunc(1 + XY distance / step) dropped samples exactly one step apart,
// starting at `from`. Once `cancel` (when given; only asked whether it is
// cancelled) is cancelled it stops, the samples so far appended.
void sampleSegmentOnTarget(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& out,
                           const Point& from, const Point& to, double step,
                           const drop_cutter& cutter, double startZ, tv::progress* cancel = nullptr);
// Refines a cutter-location line of the net in place: true when it finished
// the line. Once `cancel` (when given; only asked whether it is cancelled) is
// cancelled it stops and leaves the line as it was: false.
bool refineClLine(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& line,
                  double minLength, const drop_cutter& cutter, double startZ,
                  double keepTolerance, double acceptTolerance,
                  std::shared_ptr<tv::progress> progress, tv::progress* cancel = nullptr);
// Appends `end` to out, with the refinement points between out's last point
// and it before it; returns the deepest level reached (at most 14). Once
// `cancel` (when given) is cancelled it puts in no more points.
int refineClLineSegment(const cam::DropCutterTarget& target, std::vector<tv::cl_point>& out,
                        const tv::cl_point& end, double minLength, const drop_cutter& cutter,
                        double startZ, double keepTolerance, double acceptTolerance, int depth,
                        tv::progress* cancel = nullptr);

