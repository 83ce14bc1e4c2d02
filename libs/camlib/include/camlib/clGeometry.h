#pragma once
// The drop-cutter target for triangle models and reliefs: the model's
// vertices, edges and facets, and a uniform XY grid of buckets listing, for
// each cell, the objects that reach into it.
//
// Buckets are centred on the grid nodes: bucket (i, j), i = 0..nx, j = 0..ny,
// covers (x0 + i w -+ w/2, y0 + j h -+ h/2), so the grid covers the model box
// plus half a cell on every side. After Build every bucket list is ordered by
// the objects' top z, highest first, and holds no two neighbouring equal
// objects; a query then visits only the buckets within the cutter's reach and
// stops each list at the first object too low to matter.
//
// Life cycle: makeClGeometry, any number of adders, Build; afterwards the
// geometry is only read, and any number of threads may drop cutters onto it at
// once. A geometry that is not built (never built, or its build cancelled)
// raises nothing. Objects added after Build are indexed by the next Rebuild.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camlib/cl.h"
#include "camlib/clPoint.h"
#include "tv/Box.h"
#include "tv/ZData.h"

namespace tv {

class progress;

class cl_geometry : public cam::DropCutterTarget {
public:
  // Indices into the point, line and triangle vectors.
  struct bucket_t {
    std::vector<int> points;
    std::vector<int> lines;
    std::vector<int> triangles;
  };
  using steep_facet = std::array<Point, 3>;

  // Facets whose unit normal has |z| at or below sin(3 degrees) are steep.
  static constexpr double kSteepNormalZ = 0.0523359562;

  // An empty geometry over (x0, y0)..(x1, y1) with nx x ny cells, that is
  // (nx + 1) x (ny + 1) buckets. Throws tv::Exception when nx or ny is below 1.
  cl_geometry(int nx, int ny, double x0, double y0, double x1, double y1, double lineTolerance);
  ~cl_geometry() override;

  // A facet with its three edges and three corners (a vertical or zero-area
  // facet: its two edges from the highest corner and its corners).
  void Add(const Point& p0, const Point& p1, const Point& p2, bool marker);
  // The facet alone; the caller adds shared edges and corners once itself.
  void AddTriangle(const Point& p0, const Point& p1, const Point& p2, bool marker);
  // False when memory runs out.
  bool AddPoint(const Point& position, const Point& normal, bool marker, bool wall);
  // False when the ends are exactly equal or memory runs out; a vertical edge
  // (its stored ends coinciding in X and Y: its top end, a vertex of the
  // model, holds every cutter it could) is not kept but counts as added.
  // Throws tv::Exception when the ends differ but coincide in single precision.
  bool AddLine(const Point& p0, const Point& p1, const Point& normal, bool marker, bool wall);

  // Enters every object into its buckets and orders the lists (in parallel).
  // True at once when already built. A cancelled build returns false and
  // leaves the geometry unbuilt, with empty buckets.
  bool Build(std::shared_ptr<progress> node);
  // Removes the wall guards and builds again.
  void Rebuild();
  // Adds wall guards beside every steep facet, `offset` to either side. They
  // are kept out of the buckets, so queries do not see them; Rebuild removes
  // them. False when cancelled.
  bool FindVerticalSurfaces(double offset, std::shared_ptr<progress> node);

  // A non-zero `skipMarked` passes over objects carrying the marker bit.
  bool DropCutter(cl_point& point, const drop_cutter& cutter, int skipMarked) const override;
  // Searches the lists for any drop above the highest float at or below z,
  // from there (so most objects are passed over by their tops), and stops at
  // the first; only then is the point dropped to answer.
  bool RestsAtOrBelow(const cl_point& point, const drop_cutter& cutter, int skipMarked,
                      double z) const override;
  // Every object, marked or not, is weighed; see clGeometryChord.cpp. A
  // floorZ at or above both ends asks only whether the move cuts in (nothing
  // below the floor is left to answer for). A tapered cutter is weighed by the
  // cone of its flank from the points of an object within its reach, and by
  // the points themselves under its tip, which holds it close on rough ground
  // where the object's plane cannot. Under a shank wider than its flutes it
  // is weighed as two bodies, above as below (see ChordHeld): the flutes
  // alone, and the shank's flat underside.
  bool ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                    double allowance) const override;

  // For a tapered cutter, true when the model holds it nowhere between a
  // and b higher above the move than `allowance`, weighed as ChordFollows
  // weighs the move's above side (only the part of each object within the
  // cutter's reach counts, and a tip with a flat or a round is taken as
  // standing on what lies under it rather than as the point of its cone),
  // or, where places are given, nowhere higher above any of them.
  // False for any other cutter, and with the chord shortcuts off.
  bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override;

  // The move's below side as ChordFollows weighs it. Under a shank wider
  // than the flutes, the flutes alone and the shank's flat underside are
  // each one convex body and weighed on their own: the cutter rests as high
  // as the higher of the two, so the move is held wherever either is.
  bool ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                 double allowance) const override;
  bool TellsChordHeld() const override { return true; }

  // Whether ChordFollows may settle an object by a cheaper bound ahead of its
  // exact weighing, and reuse what it weighed of an edge shared by several
  // objects (the default), and whether ChordStaysUnder answers at all. The
  // answers of ChordFollows are the same either way; off, every object is
  // weighed exactly on its own, which the tests compare against, and the
  // probing that ChordStaysUnder and NoneAboveBesideEnds spare runs in full.
  void SetChordShortcuts(bool on) { chordShortcuts_ = on; }
  // Whether drops take their shortcuts (the default): a cutter that rests
  // near its axis (tapered, or under a wider shank) is first dropped onto the
  // object that held the previous such drop on the same thread, and the
  // search starts just below the height that gives (neighbouring drops mostly
  // rest on the same object, so most objects are passed over by their tops);
  // a tapered flank is weighed against an object's squared distance; a
  // facet too low for the discs at the top of the flutes and under the shank
  // is not dropped onto them; and the search of a tapered or shanked cutter
  // bounds a list that holds wide objects by its narrow and its wide objects
  // apart. The answers are the same either way; off, every drop searches
  // from the point's own height and weighs every object fully.
  void SetDropShortcuts(bool on) { dropShortcuts_ = on; }

  // The highest top of the lists of the buckets the box reaches into
  // (negative infinity when none holds anything, or before Build).
  double HighestOver(double minX, double minY, double maxX, double maxY) const override;
  // Judged by each object's top and box, and where the box reaches too far,
  // by the object's own points within reach; an object is left out where its
  // box lies wholly within a hair less than the reach of both ends. False
  // with the chord shortcuts off (it spares probes).
  bool NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const override;

  int GetMemoryUse() const;
  // Union of the boxes of the edges and facets entered into buckets.
  Box3 GetBounds() const { return bounds_; }

  bool IsBuilt() const { return built_; }
  bool IsPolygonal() const { return polygonal_; }
  void SetPolygonal(bool polygonal) { polygonal_ = polygonal; }
  int GetNx() const { return nx_; }
  int GetNy() const { return ny_; }
  double GetX0() const { return x0_; }
  double GetY0() const { return y0_; }
  double GetCellWidth() const { return cellWidth_; }
  double GetCellHeight() const { return cellHeight_; }
  const std::vector<steep_facet>& GetSteepFacets() const { return steep_; }
  const std::vector<cl_obj_point>& GetPoints() const { return points_; }
  const std::vector<cl_line>& GetLines() const { return lines_; }
  const std::vector<cl_triangle>& GetTriangles() const { return triangles_; }
  // The lists of node (i, j) as the queries read them (empty before Build);
  // throws tv::Exception outside the grid.
  bucket_t GetBucket(int i, int j) const;
  // Parts a side each bucket's lists are searched in (see partFirst_).
  int GetSearchParts() const { return parts_; }
  // The node of an XY position, clamped to the grid.
  void NodeOf(double x, double y, int& i, int& j) const;

  // One bucket entry as the queries read it: the object's top, its XY box and
  // its index with the marker in the top bit. Kept beside the bucket lists so
  // that a query walks one contiguous array per list.
  struct entry_t {
    float zmax;
    float minX, minY, maxX, maxY;
    uint32_t index;
  };

private:
  // ChordFollows, or with the places a probe may stand, ChordStaysUnder;
  // `belowOnly`, ChordHeld.
  bool ChordCheck(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ, double allowance,
                  const std::vector<Point>* places, bool belowOnly = false) const;

  struct query_t;
  struct list_visit_t;

  // False when the point's XY is not finite (nothing is dropped there).
  bool MakeQuery(query_t& q, const cl_point& point, const drop_cutter& cutter, int skipMarked) const;
  bool DropEntry(const query_t& q, int kind, uint32_t index, Point& wp, Pointf* normal) const;
  template <bool kNear>
  void TryEntry(const query_t& q, int kind, const entry_t& e, double idleFrom, Point& wp) const;
  template <bool kByRuns>
  double SearchList(const query_t& q, int kind, size_t bucket, double from, double idleFrom) const;
  template <class F>
  void VisitLists(const query_t& q, F&& f, const double* from = nullptr) const;
  double FindRaises(const query_t& q, const cl_point& point, double atLeast,
                    std::vector<list_visit_t>& raisers) const;
  double StartBefore(const query_t& q, double z, uint64_t key) const;
  template <bool kByRuns>
  void Survey(const query_t& q, float z, std::vector<list_visit_t>& visits) const;
  bool ReplayList(const query_t& q, const list_visit_t& v, cl_point& point, bool& marked) const;
  void ClearBuckets();
  void EnsureRuns() const;
  void OrderBucket(bucket_t& bucket, std::vector<std::pair<int, int>> exchanges[3]) const;
  void CompileIndex();
  const std::vector<entry_t>& PartEntries(int k) const {
    return parts_ == 1 ? entries_[k] : partEntries_[k];
  }
  void BucketBox(int i, int j, Point2d& min, Point2d& max) const;
  // The buckets an object with this XY box is entered into are those of the
  // range whose entry boxes it meets.
  double EntryMargin() const;
  void EntryRange(double minX, double minY, double maxX, double maxY, int& i0, int& j0, int& i1,
                  int& j1) const;
  void EntryBox(int i, int j, Point2d& min, Point2d& max) const;

  std::vector<steep_facet> steep_;
  std::vector<cl_obj_point> points_;
  std::vector<cl_line> lines_;
  std::vector<cl_triangle> triangles_;
  // The lists while Build enters and orders them; released once the query
  // index below holds them.
  CZData<bucket_t> grid_;
  double x0_, y0_;
  double cellWidth_, cellHeight_;
  double lineTolerance_;
  Box3 bounds_;
  bool polygonal_ = true;
  bool built_ = false;
  bool chordShortcuts_ = true;
  bool dropShortcuts_ = true;
  // Tells one build's index from every other's (0: none), so that what a
  // thread remembers of an earlier drop is used only on the same index.
  uint64_t buildId_ = 0;

  int nx_, ny_;
  // Query index, per kind (0 points, 1 lines, 2 triangles): entries of bucket
  // b are entries_[k][start_[k][b] .. start_[k][b + 1]).
  std::vector<uint32_t> start_[3];
  std::vector<entry_t> entries_[3];
  // The XY box of every object of each list, and the list's top: no object
  // of the list comes nearer to an axis than this box does, nor higher.
  std::vector<entry_t> listBoxes_[3];
  // The same lists cut into the parts of a bucket's area each object reaches
  // into (a square of parts a side), for the search of the highest drop: an
  // object of a fine mesh then stays with the parts near it, and a part far
  // enough from the axis is passed over as a whole. Part list p of bucket b
  // of kind k spans partEntries_[k][partStart_[k][p] .. partStart_[k][p + 1]),
  // its parts are partFirst_[k][b] .. partFirst_[k][b + 1]; each part list is
  // ordered as its bucket's list, and partBoxes_ holds each one's XY box.
  // With one part a side the part lists are the bucket lists themselves:
  // partStart_ then points into entries_, and partEntries_ stays empty.
  int parts_ = 1;
  std::vector<uint32_t> partFirst_[3];
  std::vector<uint32_t> partStart_[3];
  std::vector<entry_t> partEntries_[3];
  std::vector<entry_t> partBoxes_[3];
  // Each part list cut into runs of kRunLength entries, in its order: run r
  // of part p is runBoxes_[k][runFirst_[k][p] + r], the XY box of its
  // objects with the top of its first.
  // Made on first use (EnsureRuns), which any query thread may ask for.
  static constexpr uint32_t kRunLength = 8;
  mutable std::vector<uint32_t> runFirst_[3];
  mutable std::vector<entry_t> runBoxes_[3];
  // Each bucket list split in two for the bound a search puts on it as a
  // whole: the box and top of its objects no wider than a cell
  // (listSplit_[k][2 b]) and of the wider ones ([2 b + 1]). A few wide
  // objects (the fan closing a scan's underside, low as it is) otherwise
  // stretch the box of every list they sit in over the whole neighbourhood.
  // Made with the runs.
  mutable std::vector<entry_t> listSplit_[3];
  // The same over a bucket's three lists at once.
  mutable std::vector<entry_t> bucketSplit_;
  mutable std::atomic<bool> runsReady_{false};
  mutable std::mutex runsMutex_;
};

}  // namespace tv

// Sizes the grid from the object count, the size limit (a tool size; 0 for
// none) and the box's XY extents, and makes an empty geometry over the box.
std::shared_ptr<tv::cl_geometry> makeClGeometry(const Box3& box, int objectCount,
                                                double lineTolerance, double sizeLimit,
                                                bool polygonal);
