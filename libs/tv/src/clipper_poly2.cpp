// Polygon sets over the Clipper engine.
//
// Why our own path type: the installed Clipper library is built without its Z
// coordinate, and defining use_xyz against it would change the size of its
// IntPoint and break the binary interface. So paths are kept as ClipPath (X, Y
// and Z per vertex); before each engine call the Z is stripped, and afterwards
// each result vertex gets the Z of the input vertex at the same X and Y (subject
// paths first, first match wins), or 0 where there is none, which is exactly
// where edges cross. Offsets that make new points give them 0. This keeps the
// Z rules the callers rely on, including the relation test's tags 1 and 2.
// The layer itself is ClipperLayer.h; the offsets held to a tolerance (long
// outlines offset in strips, thinned between stages) are clipper_offsets.cpp.

#include "tv/clipper_poly2.h"

#include <clipper.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ClipperLayer.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Polyline2d.h"

using namespace clipper_layer;

namespace {

// Runs one boolean with even-odd filling on both operands. withZ false skips
// the Z lookup where only the number of paths matters.
ClipPaths runBoolean(const ClipPaths& subject, const ClipPaths& clip, ClipperLib::ClipType type,
                     bool withZ) {
  // Both operands use the even-odd rule, so winding has no effect on the filled area here, and two
  // paths of one operand that overlap cancel out where they do.
  ClipperLib::Clipper engine;
  engine.AddPaths(toEngine(subject), ClipperLib::ptSubject, true);
  engine.AddPaths(toEngine(clip), ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  engine.Execute(type, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  if (!withZ) return fromEngine(solution, nullptr);
  // The subject goes in before the clip, so its Z wins at a vertex both share. GetOrientation
  // counts on this order for its tags.
  ZLookup z;
  z.Add(subject);
  z.Add(clip);
  return fromEngine(solution, &z);
}


template <class Poly>
ClipPath pointsToPath(const Poly& p) {
  ClipPath path;
  path.reserve(static_cast<size_t>(p.Size()));
  for (int i = 0; i < p.Size(); ++i)
    path.emplace_back(toUnits(p[i].x * kScale), toUnits(p[i].y * kScale), toUnits(p[i].z * kScale));
  return path;
}

ClipPath points2dToPath(const CPolyline2d& p, double scale) {
  ClipPath path;
  path.reserve(static_cast<size_t>(p.Size()) + 1);
  for (int i = 0; i < p.Size(); ++i) path.emplace_back(toUnits(p[i].x * scale), toUnits(p[i].y * scale), 0);
  return path;
}

// The role of a path, outer or hole, is stored only in its winding. GetPolyline and GetPolyline2d
// read it back from there, so code that reverses a path also changes its role.
void orientAs(ClipPath& path, bool outer) {
  if (pathOrientation(path) != outer) reversePath(path);
}

}  // namespace

// p lies on the segment from this point to end: the ends match within the
// point tolerance, or p's projection falls inside the segment and lies closer
// than tolerance.
bool Point2d::IsOnSegment(const Point2d& end, const Point2d& p, double tolerance) const {
  // These tests come first because equal ends would make LengthSquared zero in the division below.
  // When the two ends match, the answer is true for whatever p is given.
  if (*this == end || *this == p || p == end) return true;
  const Point2d d = end - *this;
  // t is the position of p's projection as a fraction of the segment. From (0,0) to (10,0) with p
  // at (4,3), t is 40 / 100 = 0.4, q is (4,0) and the distance compared with the tolerance is 3.
  const double t = (p - *this).Dot(d) / d.LengthSquared();
  const Point2d q = *this + d * t;
  return t >= 0 && t <= 1 && q.Distance(p) < tolerance;
}

// --- Conversions -------------------------------------------------------------

ClipPath polylineToPath(const CPolyline& p) { return polylineToPath(p, false); }

ClipPath polylineToPath(const CPolyline& p, bool hole) {
  ClipPath path = pointsToPath(p);
  orientAs(path, !hole);
  return path;
}

ClipPath polyline2dToPath(const CPolyline2d& p) { return polyline2dToPath(p, false); }

ClipPath polyline2dToPath(const CPolyline2d& p, bool hole) {
  ClipPath path = points2dToPath(p, kScale);
  orientAs(path, !hole);
  return path;
}

// The type of the second argument picks the overload: a double is a scale, a bool is the hole
// flag, and a plain int is ambiguous and does not compile. Unlike the hole version, this one keeps
// the winding as given and repeats the first vertex at the end.
ClipPath polyline2dToPath(const CPolyline2d& p, double scale) {
  ClipPath path = points2dToPath(p, scale);
  if (path.size() > 2) path.push_back(path.front());
  return path;
}

ClipPath polylinefToPath(const CPolylinef& p, double scale) {
  ClipPath path;
  path.reserve(static_cast<size_t>(p.Size()) + 1);
  for (int i = 0; i < p.Size(); ++i)
    path.emplace_back(toUnits(p[i].x * scale), toUnits(p[i].y * scale), toUnits(p[i].z * scale));
  if (path.size() > 2) path.push_back(path.front());
  return path;
}

// The result is back in polyline units. Paths of one or two vertices are never closed, even when
// close is true.
CPolyline pathToPolyline(const ClipPath& path, bool close) {
  CPolyline out;
  out.Reserve(static_cast<int>(path.size()) + 1);
  for (const ClipPoint& v : path) out.Add(v.X / kScale, v.Y / kScale, v.Z / kScale);
  if (close && path.size() > 2) out.Add(out.GetFirst());
  return out;
}

// The rvalue reference makes this overload take only temporaries such as a literal true or false.
// A named bool variable goes to the isHole overload below, which overwrites it, and a const bool
// variable converts to double and lands in the scale overload.
CPolyline2d pathToPolyline2d(const ClipPath& path, bool&& close) {
  CPolyline2d out;
  out.Reserve(static_cast<int>(path.size()) + 1);
  for (const ClipPoint& v : path) out.Add(v.X / kScale, v.Y / kScale);
  if (close && path.size() > 2) out.Add(out.GetFirst());
  return out;
}

// Here the bool is an output, set from the winding. The literal true in the call selects the
// overload above, so the polyline comes back closed.
CPolyline2d pathToPolyline2d(const ClipPath& path, bool& isHole) {
  isHole = !pathOrientation(path);
  return pathToPolyline2d(path, true);
}

CPolyline2d pathToPolyline2d(const ClipPath& path, double scale) {
  CPolyline2d out;
  out.Reserve(static_cast<int>(path.size()) + 1);
  for (const ClipPoint& v : path) out.Add(v.X / scale, v.Y / scale);
  if (path.size() > 2) out.Add(out.GetFirst());
  return out;
}

CPolylinef pathToPolylinef(const ClipPath& path, double scale) {
  CPolylinef out;
  out.Reserve(static_cast<int>(path.size()) + 1);
  for (const ClipPoint& v : path)
    out.Add(static_cast<float>(v.X / scale), static_cast<float>(v.Y / scale),
            static_cast<float>(v.Z / scale));
  if (path.size() > 2) out.Add(out.GetFirst());
  return out;
}

// Returns the Z shared by all vertices, or 0 when they differ or the path is empty. A result of 0
// therefore can't be told apart from a path whose vertices all have Z 0, which is why
// GetOrientation tags with 1 and 2.
int pathCommonZ(const ClipPath& path) {
  if (path.empty()) return 0;
  const int t = static_cast<int>(path.front().Z);
  for (const ClipPoint& v : path)
    if (v.Z != t) return 0;
  return t;
}

// The bounds are in engine units, not polyline units. For an empty path min and max are left
// untouched, so the return value has to be checked first.
bool pathBounds(const ClipPath& path, Point2d& min, Point2d& max) {
  if (path.empty()) return false;
  double x0 = static_cast<double>(path[0].X), x1 = x0;
  double y0 = static_cast<double>(path[0].Y), y1 = y0;
  for (const ClipPoint& v : path) {
    x0 = std::min(x0, static_cast<double>(v.X));
    x1 = std::max(x1, static_cast<double>(v.X));
    y0 = std::min(y0, static_cast<double>(v.Y));
    y1 = std::max(y1, static_cast<double>(v.Y));
  }
  min = Point2d(x0, y0);
  max = Point2d(x1, y1);
  return true;
}

// Expects a <= b and c <= d. Ranges that only touch count as overlapping: 0 to 5 and 5 to 9 give
// true.
bool rangesOverlap(double a, double b, double c, double d) { return b >= c && d >= a; }

bool boxesOverlap2d(const Point2d& min1, const Point2d& max1, const Point2d& min2,
                    const Point2d& max2) {
  // A box without width or height overlaps nothing, even when it lies inside the other box.
  if (min1.x == max1.x || min1.y == max1.y || min2.x == max2.x || min2.y == max2.y) return false;
  return rangesOverlap(min1.x, max1.x, min2.x, max2.x) &&
         rangesOverlap(min1.y, max1.y, min2.y, max2.y);
}

bool pathBoundsOverlap(const ClipPath& a, const ClipPath& b) {
  Point2d min1, max1, min2, max2;
  if (!pathBounds(a, min1, max1) || !pathBounds(b, min2, max2)) return false;
  return boxesOverlap2d(min1, max1, min2, max2);
}

// Returns the codes of GetOrientation, with 1 for an empty operand. The bounds test is a cheap way
// out before the engine runs; boxes that merely touch still go on to the full test.
int polygonRelation2d(const CPolyline2d& a, const CPolyline2d& b, bool checkBounds) {
  if (a.Size() == 0 || b.Size() == 0) return 1;
  ClipPath pa = polyline2dToPath(a);
  ClipPath pb = polyline2dToPath(b);
  if (checkBounds && !pathBoundsOverlap(pa, pb)) return 1;
  return clipper_poly2::GetOrientation(pa, pb);
}

int polygonRelation2d(const CPolyline& a, const CPolyline& b, bool checkBounds) {
  if (a.Size() == 0 || b.Size() == 0) return 1;
  // The Z values copied here don't affect the answer, since GetOrientation overwrites them with
  // its tags. It takes its paths by non-const reference, hence the local copies.
  ClipPath pa = polylineToPath(a);
  ClipPath pb = polylineToPath(b);
  if (checkBounds && !pathBoundsOverlap(pa, pb)) return 1;
  return clipper_poly2::GetOrientation(pa, pb);
}

// --- The set -------------------------------------------------------------------

CPolyline2d clipper_poly2::iterator::operator*() const {
  // Each dereference converts the path into a new polyline, so changing the result does not change
  // the set. An index out of range yields an empty polyline, as the return value is not looked at.
  CPolyline2d out;
  m_set->GetPolyline2d(static_cast<int>(m_index), out);
  return out;
}

clipper_poly2::clipper_poly2(const CPolyline& p) { AddPolyline(p, false); }
clipper_poly2::clipper_poly2(const CPolyline2d& p) { AddPolyline(p, false); }
// Takes the path as it is, without winding it as an outer one, so a hole path stays a hole and Z
// is kept.
clipper_poly2::clipper_poly2(const ClipPath& path) { paths.push_back(path); }

bool clipper_poly2::AddPolyline(const CPolyline& p, bool hole) {
  paths.push_back(polylineToPath(p, hole));
  return true;
}

bool clipper_poly2::AddPolyline(const CPolyline2d& p, bool hole) {
  paths.push_back(polyline2dToPath(p, hole));
  return true;
}

// On a bad index this returns false and leaves out and isHole as they were.
bool clipper_poly2::GetPolyline(int i, CPolyline& out, bool& isHole) const {
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return false;
  out = pathToPolyline(paths[static_cast<size_t>(i)], true);
  isHole = !pathOrientation(paths[static_cast<size_t>(i)]);
  return true;
}

bool clipper_poly2::GetPolyline(int i, CPolyline& out) const {
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return false;
  out = pathToPolyline(paths[static_cast<size_t>(i)], true);
  // This overload flattens the outline to Z 0, while the one that reports isHole keeps the Z of
  // each vertex.
  out.SetZ(0);
  return true;
}

bool clipper_poly2::GetPolyline2d(int i, CPolyline2d& out, bool& isHole) const {
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return false;
  out = pathToPolyline2d(paths[static_cast<size_t>(i)], true);
  isHole = !pathOrientation(paths[static_cast<size_t>(i)]);
  return true;
}

bool clipper_poly2::GetPolyline2d(int i, CPolyline2d& out) const {
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return false;
  out = pathToPolyline2d(paths[static_cast<size_t>(i)], true);
  return true;
}

// The area is in squared engine units. A bad index gives 0, the same as a path without area.
double clipper_poly2::GetArea(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return 0;
  return pathArea(paths[static_cast<size_t>(i)]);
}

double clipper_poly2::TotalArea() const {
  double total = 0;
  for (const ClipPath& p : paths) total += pathArea(p);
  return total;
}

// Each path goes through CPolyline and back, so a path of more than two vertices comes out with
// its first vertex repeated at the end.
clipper_poly2 clipper_poly2::OuterPaths() const {
  clipper_poly2 result;
  for (size_t i = 0; i < paths.size(); ++i) {
    CPolyline polyline;
    bool isHole = false;
    GetPolyline(static_cast<int>(i), polyline, isHole);
    if (!isHole) result.AddPolyline(polyline, false);
  }
  return result;
}

// Swapping the operands gives the same region but may change Z, because this set's vertices are
// looked up before those of other.
clipper_poly2 clipper_poly2::Union(const clipper_poly2& other) const {
  clipper_poly2 r;
  r.paths = runBoolean(paths, other.paths, ClipperLib::ctUnion, true);
  return r;
}

clipper_poly2 clipper_poly2::Intersection(const clipper_poly2& other) const {
  clipper_poly2 r;
  r.paths = runBoolean(paths, other.paths, ClipperLib::ctIntersection, true);
  return r;
}

clipper_poly2 clipper_poly2::Difference(const clipper_poly2& other) const {
  clipper_poly2 r;
  r.paths = runBoolean(paths, other.paths, ClipperLib::ctDifference, true);
  return r;
}

clipper_poly2 clipper_poly2::Xor(const clipper_poly2& other) const {
  clipper_poly2 r;
  r.paths = runBoolean(paths, other.paths, ClipperLib::ctXor, true);
  return r;
}

// The static forms wrap each outline in a set of one path. The first argument becomes the subject,
// so its Z wins at shared vertices.
clipper_poly2 clipper_poly2::Union(const CPolyline& a, const CPolyline& b) {
  return clipper_poly2(a).Union(clipper_poly2(b));
}
clipper_poly2 clipper_poly2::Union(const CPolyline2d& a, const CPolyline2d& b) {
  return clipper_poly2(a).Union(clipper_poly2(b));
}
clipper_poly2 clipper_poly2::Intersection(const CPolyline& a, const CPolyline& b) {
  return clipper_poly2(a).Intersection(clipper_poly2(b));
}
clipper_poly2 clipper_poly2::Intersection(const CPolyline2d& a, const CPolyline2d& b) {
  return clipper_poly2(a).Intersection(clipper_poly2(b));
}
clipper_poly2 clipper_poly2::Xor(const CPolyline& a, const CPolyline& b) {
  return clipper_poly2(a).Xor(clipper_poly2(b));
}
clipper_poly2 clipper_poly2::Xor(const CPolyline2d& a, const CPolyline2d& b) {
  return clipper_poly2(a).Xor(clipper_poly2(b));
}

// The operands are swapped on purpose: what is left of other after removing this set must be
// nothing. An empty other is therefore contained in any set.
bool clipper_poly2::Contains(const clipper_poly2& other) const {
  return runBoolean(other.paths, paths, ClipperLib::ctDifference, false).empty();
}

// Only a common area counts. Two squares that share just an edge leave no intersection path and do
// not intersect.
bool clipper_poly2::Intersects(const clipper_poly2& other) const {
  return !runBoolean(paths, other.paths, ClipperLib::ctIntersection, false).empty();
}

// Compares the filled regions, so start vertex, winding, path order and Z make no difference.
bool clipper_poly2::IsSame(const clipper_poly2& other) const {
  return runBoolean(paths, other.paths, ClipperLib::ctXor, false).empty();
}

bool clipper_poly2::IsSpikeFree() const {
  for (const ClipPath& p : paths) {
    const size_t n = p.size();
    if (n <= 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const ClipPoint& a = p[i];
      // The modulo wraps the triple around the end, so the vertices on both sides of the start are
      // tested too. A vertex equal to one of its neighbours also makes the result false, since
      // IsOnSegment accepts a matching end.
      const ClipPoint& b = p[(i + 1) % n];
      const ClipPoint& c = p[(i + 2) % n];
      const Point2d pa(static_cast<double>(a.X), static_cast<double>(a.Y));
      const Point2d pb(static_cast<double>(b.X), static_cast<double>(b.Y));
      const Point2d pc(static_cast<double>(c.X), static_cast<double>(c.Y));
      if (pa.IsOnSegment(pc, pb, 1e-7)) return false;
    }
  }
  return true;
}

clipper_poly2 clipper_poly2::Clean() const {
  ClipperLib::Paths engine = toEngine(paths);
  // The distance is in engine units and just above the square root of 2, so vertices one unit
  // apart, even diagonally, are merged. Vertices that remain are not moved, which is why the
  // lookup can give them their Z back.
  ClipperLib::CleanPolygons(engine, 1.415);
  ZLookup z;
  z.Add(paths);
  clipper_poly2 r;
  r.paths = fromEngine(engine, &z);
  return r;
}

// The engine's union splits outlines that cross themselves. The bow tie (0,0), (10,10), (10,0),
// (0,10) in engine units becomes two triangles meeting at (5,5), and that new vertex gets Z 0.
void clipper_poly2::Simplify() {
  ClipperLib::Paths out;
  ClipperLib::SimplifyPolygons(toEngine(paths), out, ClipperLib::pftEvenOdd);
  ZLookup z;
  z.Add(paths);
  paths = fromEngine(out, &z);
}

clipper_poly2 clipper_poly2::Simplify(const CPolyline& p) {
  clipper_poly2 s(p);
  s.Simplify();
  return s;
}

clipper_poly2 clipper_poly2::Simplify(const CPolyline2d& p) {
  clipper_poly2 s(p);
  s.Simplify();
  return s;
}

clipper_poly2 clipper_poly2::DropSmallRegions(const CPolyline& p, double minArea) {
  // Clean comes before Simplify because cleaning can leave a collapsed outline as an empty path,
  // which the union in Simplify then drops. Otherwise it would count in Size below.
  clipper_poly2 s = clipper_poly2(p).Clean();
  s.Simplify();
  // A single region is returned without the area test, however small it is, and still has its Z.
  // With several regions, each passes through a 2D polyline and ends with Z 0.
  if (s.Size() <= 1) return s;
  clipper_poly2 result;
  for (const CPolyline2d& outline : s) {
    const clipper_poly2 r(outline);
    const double a = r.TotalArea() / 1000000.0;
    // A region of exactly minArea is kept. When every region is smaller, the result is an empty
    // set.
    if (minArea > a) continue;
    result = result.Union(r);
  }
  return result;
}

namespace {

clipper_poly2 largestOf(clipper_poly2 s) {
  s = s.Clean();
  s.Simplify();
  // This also returns an empty set early, so paths[best] below has an element to read.
  if (s.Size() <= 1) return s;
  size_t best = 0;
  double bestArea = 0;
  for (size_t i = 0; i < s.paths.size(); ++i) {
    // Holes and outers have areas of opposite sign, so sizes are compared without it. Areas of 40,
    // -12 and 25 pick the first path, and on a tie the earlier path stays.
    const double a = std::fabs(pathArea(s.paths[i]));
    if (a > bestArea) {
      bestArea = a;
      best = i;
    }
  }
  return clipper_poly2(s.paths[best]);
}

}  // namespace

clipper_poly2 clipper_poly2::LargestRegion(const CPolyline& p) { return largestOf(clipper_poly2(p)); }

clipper_poly2 clipper_poly2::LargestRegion(const CPolyline2d& p) {
  return largestOf(clipper_poly2(p));
}

std::vector<CPolyline2d> clipper_poly2::ClipOpenPolyline(const CPolyline2d& open) const {
  clipper_poly2 subject;
  // AddPolyline winds the points as if they were an outer path and may reverse them, so the pieces
  // need not run in the direction of the input.
  subject.AddPolyline(open, false);
  ClipperLib::Clipper engine;
  // The last argument marks the path as open. The engine accepts open paths only as subject, and
  // then demands a PolyTree for the result instead of plain Paths.
  engine.AddPaths(toEngine(subject.paths), ClipperLib::ptSubject, false);
  engine.AddPaths(toEngine(paths), ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  engine.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  ClipperLib::Paths pieces;
  ClipperLib::OpenPathsFromPolyTree(tree, pieces);
  std::vector<CPolyline2d> out;
  out.reserve(pieces.size());
  // The literal false picks the overload that leaves the piece open; a bool variable here would
  // select the isHole one, which closes it.
  for (const ClipperLib::Path& piece : pieces) out.push_back(pathToPolyline2d(fromEngine(piece, nullptr), false));
  return out;
}

clipper_poly2 clipper_poly2::Offset(double distance) const {
  // Rounds to a whole engine unit, with halves going up: 2.5 becomes 3 and -2.5 becomes -2. A
  // distance below half a unit becomes 0 and takes the branch without movement.
  const double delta = std::floor(distance * kScale + 0.5);
  checkOffsetRange(paths, delta);
  // The arguments are the miter limit, which round joins don't use, and the arc tolerance in
  // engine units.
  ClipperLib::ClipperOffset engine(2, 0.25);
  engine.AddPaths(toEngine(paths), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  engine.Execute(solution, delta);
  clipper_poly2 r;
  if (delta == 0) {
    // Nothing moves: the paths only pass through the engine's union.
    ZLookup z;
    z.Add(paths);
    r.paths = fromEngine(solution, &z);
  } else {
    // No lookup here: a moved vertex could land by chance on the X and Y of an input vertex and
    // take a Z that isn't its own.
    r.paths = fromEngine(solution, nullptr);
  }
  return r;
}

namespace {

ClipperLib::Paths insetPath(const ClipPath& path, double distance) {
  // Filling first turns an outline that crosses itself into simple regions, so the offset and the
  // range check both see the area that is really shrunk.
  const ClipPaths area = evenOddFill(path);
  // The sign is turned so that a positive distance shrinks the area. Unlike in Offset, delta is
  // not rounded to a whole unit.
  const double delta = -(distance * kScale);
  checkOffsetRange(area, delta);
  ClipperLib::ClipperOffset engine(2, 0.25);
  // Replaces the 0.25 from the constructor and must be set before Execute. A smaller value gives
  // finer arcs, but the engine limits the steps of a full circle to about pi times delta: at a
  // delta of 100 this tolerance asks for some 1720 steps and gets about 314.
  engine.ArcTolerance = 0.00016666666666666666;
  engine.AddPaths(toEngine(area), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  engine.Execute(solution, delta);
  return solution;
}

}  // namespace

// Pieces are appended to out, which is not cleared first. The result is true even when the inset
// leaves nothing, so callers must look at out to find that case.
bool clipper_poly2::Inset(const CPolyline2d& outline, std::vector<CPolyline2d>& out,
                          double distance) {
  CPolyline2d copy = outline;
  copy.Simplify(0.0003333333333333333);
  for (const ClipperLib::Path& piece : insetPath(polyline2dToPath(copy, kScale), distance))
    out.push_back(pathToPolyline2d(fromEngine(piece, nullptr), kScale));
  return true;
}

bool clipper_poly2::Inset(const CPolylinef& outline, std::vector<CPolylinef>& out,
                          double distance) {
  CPolylinef copy = outline;
  copy.Simplify(0.0003333333333333333);
  const ClipperLib::Paths pieces = insetPath(polylinefToPath(copy, kScale), distance);
  // The offset loses Z, so every piece is set flat at the lowest Z of the outline as passed in,
  // before thinning. Vertices at 2, 3 and 5 give pieces at 2.
  const double z0 = outline.GetBounds().GetMin().z;
  for (const ClipperLib::Path& piece : pieces) {
    CPolylinef p = pathToPolylinef(fromEngine(piece, nullptr), kScale);
    p.SetZ(z0);
    out.push_back(std::move(p));
  }
  return true;
}

// Returns 4 when both fill the same region, 3 when b lies within a, 2 when a lies within b, 0 when
// they partly overlap and 1 when they are apart or either is empty. The Z of both arguments is
// overwritten and stays so.
int clipper_poly2::GetOrientation(ClipPath& a, ClipPath& b) {
  if (a.empty() || b.empty()) return 1;
  for (ClipPoint& v : a) v.Z = 1;
  for (ClipPoint& v : b) v.Z = 2;
  const ClipPaths pa{a}, pb{b};
  // Equality must be tested before the union. The union of two equal outlines would find a's tag
  // at every vertex and be reported as 3.
  if (runBoolean(pa, pb, ClipperLib::ctXor, false).empty()) return 4;
  const ClipPaths s = runBoolean(pa, pb, ClipperLib::ctUnion, true);
  if (s.size() == 1) {
    // With a from 0 to 10 on both axes and b from 2 to 4, the union is a's outline, all tagged 1,
    // giving 3. With b from 5 to 15, the crossings at (10,5) and (5,10) have Z 0, so there is no
    // common tag and the result is 0.
    const int z = pathCommonZ(s[0]);
    return z == 1 ? 3 : z == 2 ? 2 : 0;
  }
  if (s.size() == 2) return 1;
  // This loop only logs the part areas of an input that splits under even-odd filling. The result
  // is 1 whatever it finds.
  for (const ClipPath* input : {&a, &b}) {
    ClipperLib::Paths parts;
    ClipperLib::SimplifyPolygon(toEngine(*input), parts, ClipperLib::pftEvenOdd);
    if (parts.size() > 1) {
      for (const ClipperLib::Path& part : parts)
        spdlog::info("clipper_poly2::GetOrientation() bad poly area: {}", ClipperLib::Area(part));
    }
  }
  return 1;
}
