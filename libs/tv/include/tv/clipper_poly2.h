#pragma once
// Planar polygon sets over the Clipper library: booleans, offsets, containment
// and relation tests of closed outlines.
//
// Coordinates are held as integers: one model unit (mm) is 1000 Clipper units.
// Conversion in multiplies by the scale and truncates toward zero; conversion
// out divides. Outer boundaries run counter-clockwise (positive area, y up),
// holes clockwise; a zero-area path counts as an outer boundary. Booleans use
// even-odd filling on both operands, so paths of one set that overlap cancel.
//
// Each vertex carries a Z (z times 1000 for 3-D polylines, 0 for 2-D ones). A
// boolean keeps the Z of every result vertex that is an input vertex and gives
// 0 to vertices made where edges cross. The engine itself only sees X and Y.
//
// The Clipper header stays inside the library's sources. Exceptions the engine
// raises (a coordinate outside its range) reach the caller unchanged; they
// derive from std::exception.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tv/Primitives.h"

class CPolyline;
class CPolyline2d;
class CPolylinef;
namespace tv {
class progress;
}

// One path vertex in Clipper units, with the carried third coordinate.
struct ClipPoint {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Z = 0;
  ClipPoint() = default;
  ClipPoint(int64_t x, int64_t y, int64_t z = 0) : X(x), Y(y), Z(z) {}
  bool operator==(const ClipPoint& o) const { return X == o.X && Y == o.Y && Z == o.Z; }
  bool operator!=(const ClipPoint& o) const { return !(*this == o); }
};
using ClipPath = std::vector<ClipPoint>;
using ClipPaths = std::vector<ClipPath>;

// A set of closed polygons (a value type).
class clipper_poly2 {
public:
  // Forward iterator over the paths; dereferencing gives path i as a closed
  // CPolyline2d in model units.
  class iterator {
  public:
    iterator(const clipper_poly2* set, size_t index) : m_set(set), m_index(index) {}
    bool operator!=(const iterator& o) const { return m_index != o.m_index; }
    bool operator==(const iterator& o) const { return m_index == o.m_index; }
    CPolyline2d operator*() const;
    iterator& operator++() {
      ++m_index;
      return *this;
    }

  private:
    const clipper_poly2* m_set;
    size_t m_index;
  };

  clipper_poly2() = default;
  clipper_poly2(const CPolyline& p);
  clipper_poly2(const CPolyline2d& p);
  // One path copied as it is (orientation untouched).
  explicit clipper_poly2(const ClipPath& path);
  clipper_poly2(const clipper_poly2&) = default;
  clipper_poly2& operator=(const clipper_poly2&) = default;
  clipper_poly2(clipper_poly2&& o) noexcept { paths.swap(o.paths); }
  clipper_poly2& operator=(clipper_poly2&& o) noexcept {
    if (this != &o) paths.swap(o.paths);
    return *this;
  }
  ~clipper_poly2() = default;

  // Appends p as one path, turned to run as an outer boundary (hole false) or a
  // hole (hole true). Always true.
  bool AddPolyline(const CPolyline& p, bool hole);
  bool AddPolyline(const CPolyline2d& p, bool hole);

  // Path i in model units, closed by repeating its first point when it has more
  // than 2; false, with nothing written, when i is out of range.
  bool GetPolyline(int i, CPolyline& out, bool& isHole) const;
  bool GetPolyline(int i, CPolyline& out) const;  // z = 0
  bool GetPolyline2d(int i, CPolyline2d& out, bool& isHole) const;
  bool GetPolyline2d(int i, CPolyline2d& out) const;

  size_t Size() const { return paths.size(); }
  size_t size() const { return paths.size(); }
  bool IsEmpty() const { return paths.empty(); }
  bool empty() const { return paths.empty(); }
  void Clear() { paths.clear(); }

  // Signed area of path i in Clipper units squared; 0 when i is out of range.
  double GetArea(int i) const;
  // Sum of the signed areas (holes subtract), Clipper units squared.
  double TotalArea() const;
  // The paths that are not holes, each passed out to a polyline and back in.
  clipper_poly2 OuterPaths() const;

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, paths.size()); }

  // Booleans: new sets, operands unchanged.
  clipper_poly2 Union(const clipper_poly2& other) const;
  clipper_poly2 Intersection(const clipper_poly2& other) const;
  clipper_poly2 Difference(const clipper_poly2& other) const;  // this minus other
  clipper_poly2 Xor(const clipper_poly2& other) const;
  static clipper_poly2 Union(const CPolyline& a, const CPolyline& b);
  static clipper_poly2 Union(const CPolyline2d& a, const CPolyline2d& b);
  static clipper_poly2 Intersection(const CPolyline& a, const CPolyline& b);
  static clipper_poly2 Intersection(const CPolyline2d& a, const CPolyline2d& b);
  static clipper_poly2 Xor(const CPolyline& a, const CPolyline& b);
  static clipper_poly2 Xor(const CPolyline2d& a, const CPolyline2d& b);

  // other minus this is empty.
  bool Contains(const clipper_poly2& other) const;
  // The intersection has a path.
  bool Intersects(const clipper_poly2& other) const;
  // The exclusive-or is empty.
  bool IsSame(const clipper_poly2& other) const;
  // No vertex lies on the segment between its two neighbours.
  bool IsSpikeFree() const;

  // A copy with near-duplicate and collinear vertices removed (1.415 units).
  clipper_poly2 Clean() const;
  // Replaces the paths by their even-odd simplification (no self-crossings).
  void Simplify();
  static clipper_poly2 Simplify(const CPolyline& p);
  static clipper_poly2 Simplify(const CPolyline2d& p);
  // The cleaned, simplified region of p; with several paths only those of at
  // least minArea (square model units) are kept, each as a filled region.
  static clipper_poly2 DropSmallRegions(const CPolyline& p, double minArea);
  // The cleaned, simplified region of p; with several paths only the one of
  // largest absolute area (the first of equal ones).
  static clipper_poly2 LargestRegion(const CPolyline& p);
  static clipper_poly2 LargestRegion(const CPolyline2d& p);
  // The pieces of an open polyline inside the set.
  std::vector<CPolyline2d> ClipOpenPolyline(const CPolyline2d& open) const;

  // Round-joined offset; a positive distance grows outer boundaries. The
  // distance is rounded to whole Clipper units.
  clipper_poly2 Offset(double distance) const;
  // The same held to a tolerance (mm, above 0), in stages (offsetInStages):
  // every boundary lies within the tolerance of the exact offset (the rounding
  // to whole Clipper units besides), and a jagged outline costs time close to
  // linear in its points.
  clipper_poly2 Offset(double distance, double tolerance) const;
  // Offsets a closed outline inward by distance (outward when negative),
  // treating it as an outer boundary whatever its direction; pieces are appended
  // to out. Always true. An outline that crosses itself is offset as the area
  // it fills (evenOddFill).
  static bool Inset(const CPolyline2d& outline, std::vector<CPolyline2d>& out, double distance);
  // The same for float polylines; every piece gets the lowest z of the outline.
  static bool Inset(const CPolylinef& outline, std::vector<CPolylinef>& out, double distance);
  // The float form held to a tolerance (mm, above 0; 0 or less gives the form
  // above): the outline is thinned by InsetThinning, then offset in stages
  // (offsetInStages) on a grid of 0.00001 mm, every piece within a fifth of
  // the tolerance of the exact offset of the thinned outline besides. So a long
  // or jagged outline takes time close to linear in its points.
  //
  // Inward, a piece that vanishes although it is still there at half the
  // tolerance less (a slot as wide as twice the distance, within the
  // tolerance) is kept as a thin loop round its centre line, so that a cutter
  // as wide as the slot runs along its middle. A slot narrower by more than the
  // tolerance gives nothing, as before.
  //
  // Once `node` (when given) is cancelled the offset stops, in its fill or
  // its stages and strips, appends nothing and returns false. The node is the
  // offset's own: its bar moves from 0 to 1 as the stages and strips are done
  // (it may be split for that).
  static bool Inset(const CPolylinef& outline, std::vector<CPolylinef>& out, double distance,
                    double tolerance, tv::progress* node = nullptr);
  // How far (mm) the tolerance form of Inset thins its outline before it
  // offsets it: a fifth of the tolerance.
  static double InsetThinning(double tolerance);

  // Relation of two polygons: 4 same region, 3 a contains b, 2 b contains a,
  // 0 overlap, 1 apart (also for an empty path). Overwrites the Z of both paths.
  static int GetOrientation(ClipPath& a, ClipPath& b);

  ClipPaths paths;
};

// The area a closed path bounds under the even-odd rule, the way a drawing's
// outline is filled: the path itself, turned counter-clockwise, when it does
// not cross itself; else the outer paths (counter-clockwise) and holes of its
// fill, so that a bow tie gives its two triangles, whichever way round each
// runs. The offsets of the Inset forms start from it. With a detail above 0
// (the path's units) crossings whose lobes a thinning by it takes away count
// for none: a jagged outline is then not filled at the cost of its noise.
// Once `node` (when given) is cancelled it stops, giving the path as it is.
ClipPaths evenOddFill(ClipPath path, double detail = 0, tv::progress* node = nullptr);

// Douglas-Peucker over a closed path: repeated points are dropped, then every
// vertex that lies within the tolerance of the path that is left. Unlike
// dropping near-collinear vertices one at a time, the deviations of successive
// removals cannot add up, so no point of the result lies further than the
// tolerance from the path. A path of fewer than `fewest` (at least 3) distinct
// points, or a tolerance of 0 or less, leaves the path as it is.
ClipPath thinClosedPath(const ClipPath& path, double tolerance, size_t fewest);

// About how long (seconds) the polygon engine takes over one offset of paths
// of so many vertices in all (a plate's grown holes: a million vertices take
// it about a second): what paces a bar through an offset that tells nothing
// as it goes.
inline double engineOffsetSeconds(size_t vertices) { return 1e-6 * static_cast<double>(vertices); }

// The stage sizes of an offset by distance (> 0, any unit): first, then each
// stage four times the one before, the last one what is left. None for a
// distance of 0 or less.
std::vector<double> offsetStages(double distance, double first);

// Offsets closed paths (outer boundaries counter-clockwise) with round joins by
// the sum of the stages, outward or inward, one stage after the other, and
// thins the paths between stages (Douglas-Peucker). All lengths in the paths'
// units; arcTolerance and thinning are what the whole offset may deviate by,
// shared out evenly over the stages.
//
// Why stages: offset in one go, every vertex of a jagged outline (a traced or
// noisy drawing) gets an arc of the full radius that crosses the arcs of
// thousands of neighbours, so the time grows with the square of the points. A
// small first stage smooths the jags with short arcs; each later stage works on
// the few vertices left. Offsets compose (by a, then by b, is by a + b), and
// each stage's chords lie on the same side of its arcs, so the deviations of
// the stages add up to no more than the totals.
//
// Once `node` (when given) is cancelled it stops, in a stage's strips or their
// join or while a stage's result is thinned, and gives nothing. The bar of
// `bar` (when given; the node itself or one under it) moves from 0 to 1 as the
// stages, their strips and the thinning between them are done.
ClipPaths offsetInStages(ClipPaths paths, const std::vector<double>& stages, bool inward,
                         double arcTolerance, double thinning, tv::progress* node = nullptr,
                         tv::progress* bar = nullptr);

// The round-joined offset of closed paths (outer boundaries counter-clockwise,
// or all turned the other way) by delta, outward when positive, the chords of
// the arcs within arcTolerance; lengths in the paths' units. A long input is
// offset in strips and joined again, so that its time stays close to linear in
// its vertices where the engine alone would grow with their square.
// Once `node` (when given) is cancelled it stops, in a strip or their join,
// and gives nothing; the node is only listened to.
ClipPaths offsetRoundJoined(const ClipPaths& paths, double delta, double arcTolerance,
                            tv::progress* node = nullptr);
// offsetRoundJoined works on these paths in strips; else it is the engine's
// own offset in one go.
bool offsetsInStrips(const ClipPaths& paths);

// How many edges of the paths a straight line across them meets on average:
// a line along x (the polygon engine sweeps such a line across y, and its
// work at each stop grows with the edges the line meets) and a line along y.
// A comb with its teeth along y has the first in the thousands and the second
// about 2; each is 0 where the paths have no extent across the line.
struct LineCrossings {
  double alongX = 0;
  double alongY = 0;
};
LineCrossings lineCrossings(const ClipPaths& paths);

// A region (its outer path, then its holes) that an inward offset by depth
// makes vanish (an area as thin as twice the depth, the way a slot as wide as
// the cutter is once offset by the radius less a little), brought down to a
// thin loop round its centre line: the deepest further inward offset of it
// that still reaches its ends, found by halving. Where the deeper offsets lose
// its ends (a slot narrowing along its length) the region's own boundary is
// kept. arcTolerance as the engine takes it.
ClipPaths centreLoops(const ClipPaths& region, double depth, double arcTolerance);

// What an inward offset by `half` (the last half tolerance of an offset by a
// cutter's radius) makes vanish of `wide`, brought down to centre loops
// (centreLoops); `kept` is that offset (outer paths positive). Every region of
// wide that kept does not reach, whole (a slot as wide as the cutter); and
// every strip of a region it does reach that kept, grown back by a little more
// than half, leaves uncovered and that is at least four times half long (a
// neck or channel as wide as the cutter off a wider area). Nothing once `node`
// (when given) is cancelled.
ClipPaths vanishedCentreLoops(const ClipPaths& wide, const ClipPaths& kept, double half, double arcTolerance,
                              tv::progress* node = nullptr);

// The parts of `region` (outer paths positive, holes negative) that a round
// cutter of `radius` whose centre keeps to `reached` (outer paths positive)
// leaves, as far as they hold a disc of radius `least`: places too narrow for
// the cutter. Regions that reached does not meet at all are left out. Each
// result is one place, its outer path first, then its holes. The offsets may
// deviate by `tolerance`; all lengths in the paths' units. None once `node`
// (when given) is cancelled.
std::vector<ClipPaths> narrowPlaces(const ClipPaths& region, const ClipPaths& reached, double radius,
                                    double least, double tolerance, tv::progress* node = nullptr);

// Conversions. The scale is 1000 unless a form takes it.
ClipPath polylineToPath(const CPolyline& p);  // made an outer boundary
ClipPath polylineToPath(const CPolyline& p, bool hole);
ClipPath polyline2dToPath(const CPolyline2d& p);
ClipPath polyline2dToPath(const CPolyline2d& p, bool hole);
// x and y times scale, Z = 0, closed when more than 2 points, orientation untouched.
ClipPath polyline2dToPath(const CPolyline2d& p, double scale);
ClipPath polylinefToPath(const CPolylinef& p, double scale);
CPolyline pathToPolyline(const ClipPath& path, bool close);
// `close` is taken as an rvalue so that a bool variable selects the isHole form.
CPolyline2d pathToPolyline2d(const ClipPath& path, bool&& close);
CPolyline2d pathToPolyline2d(const ClipPath& path, bool& isHole);  // closed
CPolyline2d pathToPolyline2d(const ClipPath& path, double scale);  // closed
CPolylinef pathToPolylinef(const ClipPath& path, double scale);    // closed

// Z shared by every vertex of path (as a 32-bit value), else 0.
int pathCommonZ(const ClipPath& path);
// Smallest and largest X and Y (Clipper units); false for an empty path.
bool pathBounds(const ClipPath& path, Point2d& min, Point2d& max);
// The closed intervals [a, b] and [c, d] meet.
bool rangesOverlap(double a, double b, double c, double d);
// False when either box is flat in x or y (exact comparison).
bool boxesOverlap2d(const Point2d& min1, const Point2d& max1, const Point2d& min2,
                    const Point2d& max2);
bool pathBoundsOverlap(const ClipPath& a, const ClipPath& b);
// Relation code of two outlines (see clipper_poly2::GetOrientation); with
// checkBounds, outlines whose bounding boxes do not meet are apart at once.
int polygonRelation2d(const CPolyline2d& a, const CPolyline2d& b, bool checkBounds);
int polygonRelation2d(const CPolyline& a, const CPolyline& b, bool checkBounds);
