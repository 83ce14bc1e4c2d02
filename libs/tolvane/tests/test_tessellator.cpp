/*
 * Tests the polygon filling of CTessellator by comparing areas, triangle counts and shared edges
 * with values worked out from the outlines. Everything goes through one shared instance, whose
 * triangle list and winding rule outlive a call, so the helpers clear the list and set the rule
 * before filling. The later cases fill the same outlines twice, once whole (a cell size of 0) and
 * once cut into cells, and require the two fills to agree. Filling in cells adds points to the
 * contours passed in, so those cases work on copies and compare them with the originals.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ExtrusionOutlines.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/Tessellator.h"

namespace {

// The first point is repeated at the end, so a square has five points; `ccw` only changes the
// order in which the corners are visited.
CPolyline square(double x0, double y0, double size, bool ccw) {
  CPolyline p;
  p.Add(x0, y0, 0);
  if (ccw) {
    p.Add(x0 + size, y0, 0);
    p.Add(x0 + size, y0 + size, 0);
    p.Add(x0, y0 + size, 0);
  } else {
    p.Add(x0, y0 + size, 0);
    p.Add(x0 + size, y0 + size, 0);
    p.Add(x0 + size, y0, 0);
  }
  p.Add(x0, y0, 0);
  return p;
}

// Only X and Y count, so a tilted triangle gives the area of its projection. The absolute value
// makes the result independent of the triangle's sense.
double triangleArea(const TessTriangle& t) {
  return std::fabs((t.p[1] - t.p[0]).CrossZ(t.p[2] - t.p[0])) / 2;
}

// A plain sum: an overlap is counted twice and a gap is missed, so either one moves the total away
// from the expected area.
double totalArea(const std::vector<TessTriangle>& triangles) {
  double a = 0;
  for (const TessTriangle& t : triangles) a += triangleArea(t);
  return a;
}

Point centroid(const TessTriangle& t) { return (t.p[0] + t.p[1] + t.p[2]) / 3.0; }

// Strict on all four sides: a point on the border is not inside, so a triangle that merely touches
// a hole does not count as lying in it.
bool inside(const Point& p, double x0, double y0, double size) {
  return p.x > x0 && p.x < x0 + size && p.y > y0 && p.y < y0 + size;
}

// One polygon of the given contours under the given rule, starting from a clear list.
std::vector<TessTriangle> tessellate(const std::vector<CPolyline>& contours,
                                     int rule = CTessellator::kWindingOdd) {
  CTessellator& t = CTessellator::Instance();
  t.triangles.clear();
  t.SetWindingRule(rule);
  t.BeginPolygon();
  for (const CPolyline& c : contours) t.AddContour(c);
  t.EndPolygon();
  // Nothing of the finished polygon may stay behind in the shared instance, or it would leak into
  // the next one.
  CHECK(t.vertexRecords.empty());
  CHECK(t.primitivePoints.empty());
  CHECK(t.primitiveType == -1);
  return t.triangles;
}

}  // namespace

TEST_CASE("CTessellator: a closed square gives two triangles covering it") {
  for (bool ccw : {true, false}) {
    const auto triangles = tessellate({square(0, 0, 2, ccw)});
    CHECK(triangles.size() == 2);
    CHECK(totalArea(triangles) == doctest::Approx(4));
    for (const TessTriangle& t : triangles)
      for (const Point& p : t.p) CHECK((p.x >= 0 && p.x <= 2 && p.y >= 0 && p.y <= 2));
  }
}

TEST_CASE("CTessellator: a square with a square hole is a ring") {
  for (bool outerCcw : {true, false}) {
    for (bool innerCcw : {true, false}) {
      INFO("outer ccw " << outerCcw << ", inner ccw " << innerCcw);
      const auto triangles = tessellate({square(0, 0, 4, outerCcw), square(1, 1, 2, innerCcw)});
      // Two contours of four corners make 8 vertices; a polygon with one hole has vertices + 2 - 2
      // triangles, so 8.
      CHECK(triangles.size() == 8);
      CHECK(totalArea(triangles) == doctest::Approx(16 - 4));
      for (const TessTriangle& t : triangles) CHECK_FALSE(inside(centroid(t), 1, 1, 2));
    }
  }
  SUBCASE("an island in the hole is filled again") {
    const auto triangles =
        tessellate({square(0, 0, 10, true), square(2, 2, 6, true), square(4, 4, 2, false)});
    // By the odd rule a point in the island lies within three outlines and is filled, one in the
    // hole within two and is not: 100 - 36 + 4 = 68.
    CHECK(totalArea(triangles) == doctest::Approx(100 - 36 + 4));
  }
  SUBCASE("float outlines") {
    CTessellator& t = CTessellator::Instance();
    t.triangles.clear();
    t.SetWindingRule(CTessellator::kWindingOdd);
    t.BeginPolygon();
    t.AddContour(CPolylinef(square(0, 0, 4, true)));
    t.AddContour(CPolylinef(square(1, 1, 2, false)));
    t.AddContour(CPolylinef());  // an empty outline adds nothing
    t.EndPolygon();
    CHECK(totalArea(t.triangles) == doctest::Approx(12));
  }
}

TEST_CASE("CTessellator: winding rules") {
  const std::vector<CPolyline> overlapping = {square(0, 0, 2, true), square(1, 1, 2, true)};
  const auto odd = tessellate(overlapping);
  // The squares overlap in the unit square from (1, 1) to (2, 2). The odd rule leaves it out of
  // both, giving 6; the non-zero rule counts it once, giving 7, since both squares turn the same
  // way.
  CHECK(totalArea(odd) == doctest::Approx(4 + 4 - 2 * 1));
  for (const TessTriangle& t : odd) CHECK_FALSE(inside(centroid(t), 1, 1, 1));
  const auto nonZero = tessellate(overlapping, CTessellator::kWindingNonZero);
  CHECK(totalArea(nonZero) == doctest::Approx(4 + 4 - 1));
  // The rule stays set until changed.
  CTessellator& t = CTessellator::Instance();
  // No rule is set here on purpose: an area of 7 rather than 6 shows that the non-zero rule of the
  // last call still holds.
  t.triangles.clear();
  t.BeginPolygon();
  for (const CPolyline& c : overlapping) t.AddContour(c);
  t.EndPolygon();
  CHECK(totalArea(t.triangles) == doctest::Approx(7));
  // An empty polygon, run only to put the shared instance back to the odd rule.
  tessellate({}, CTessellator::kWindingOdd);
}

TEST_CASE("CTessellator: contours that add nothing") {
  CPolyline collinear;
  collinear.Add(0, 0, 0);
  collinear.Add(1, 0, 0);
  collinear.Add(2, 0, 0);
  collinear.Add(0, 0, 0);
  CPolyline twoPoints;
  twoPoints.Add(0, 0, 0);
  twoPoints.Add(1, 1, 0);
  CHECK(tessellate({collinear}).empty());
  CHECK(tessellate({twoPoints, CPolyline()}).empty());
  // They do not disturb an outline beside them.
  CHECK(totalArea(tessellate({twoPoints, square(0, 0, 1, true)})) == doctest::Approx(1));
}

TEST_CASE("CTessellator: a figure eight uses a combined vertex at its crossing") {
  // The strokes (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1), which is no input point. That
  // leaves two triangles of area 1, one on the left and one on the right, each with one corner at
  // the crossing.
  CPolyline eight;
  eight.Add(0, 0, 0);
  eight.Add(2, 2, 0);
  eight.Add(2, 0, 0);
  eight.Add(0, 2, 0);
  eight.Add(0, 0, 0);
  const auto triangles = tessellate({eight});
  CHECK(triangles.size() == 2);
  CHECK(totalArea(triangles) == doctest::Approx(2));
  int atCrossing = 0;
  for (const TessTriangle& t : triangles)
    for (const Point& p : t.p)
      if (p == Point(1, 1, 0)) ++atCrossing;
  CHECK(atCrossing == 2);
}

TEST_CASE("CTessellator: triangles accumulate until the caller clears them") {
  CTessellator& t = CTessellator::Instance();
  // Two polygons filled without clearing between them must both be in the list, two triangles
  // each, in the order they were filled.
  CHECK(&t == &CTessellator::Instance());
  t.triangles.clear();
  t.SetWindingRule(CTessellator::kWindingOdd);
  t.BeginPolygon();
  t.AddContour(square(0, 0, 1, true));
  t.EndPolygon();
  t.BeginPolygon();
  t.AddContour(square(10, 10, 3, true));
  t.EndPolygon();
  REQUIRE(t.triangles.size() == 4);
  for (int i = 0; i < 2; ++i) CHECK(centroid(t.triangles[static_cast<size_t>(i)]).x < 1);
  for (int i = 2; i < 4; ++i) CHECK(centroid(t.triangles[static_cast<size_t>(i)]).x > 10);
  t.triangles.clear();
}

TEST_CASE("CTessellator: outlines out of the XY plane keep their z") {
  // Left open, unlike the squares: the side back to the first point is implied. The four points
  // lie in the plane z = x, which is what the corners are checked against.
  CPolyline tilted;
  tilted.Add(0, 0, 0);
  tilted.Add(1, 0, 1);
  tilted.Add(1, 1, 1);
  tilted.Add(0, 1, 0);
  const auto triangles = tessellate({tilted});
  REQUIRE(triangles.size() == 2);
  for (const TessTriangle& t : triangles)
    for (const Point& p : t.p) CHECK(p.z == doctest::Approx(p.x));
}

namespace {

// Sets the tessellator's cell size for a scope.
struct CellSize {
  // The size found on entry, put back by the destructor even when a failed REQUIRE leaves the
  // scope by an exception, so that later tests see it unchanged.
  int saved;
  explicit CellSize(int points) : saved(CTessellator::Instance().cellPoints) {
    CTessellator::Instance().cellPoints = points;
  }
  ~CellSize() { CTessellator::Instance().cellPoints = saved; }
};

// The fill of the contours as FillContours gives it (the contours refined).
std::vector<TessTriangle> fill(std::vector<CPolyline>& contours, int cellPoints) {
  CellSize size(cellPoints);
  CTessellator& t = CTessellator::Instance();
  t.triangles.clear();
  t.SetWindingRule(CTessellator::kWindingOdd);
  t.FillContours(contours);
  std::vector<TessTriangle> triangles;
  // The swap hands over the result and leaves the shared list empty for the next fill.
  triangles.swap(t.triangles);
  return triangles;
}

using Corner = std::tuple<double, double, double>;
using Edge = std::pair<Corner, Corner>;
// The smaller corner goes first, so both triangles beside an edge give the same key whichever way
// they run along it. Coordinates are compared exactly: two cells must place a shared cut point at
// identical values, or their edges will not pair up.
Edge edgeOf(const Point& a, const Point& b) {
  Corner ca(a.x, a.y, a.z), cb(b.x, b.y, b.z);
  if (cb < ca) std::swap(ca, cb);
  return {ca, cb};
}

// Every edge of the contours is used by one triangle, every other edge by two:
// the fill has no gap or overlap along a cut and no corner inside another
// triangle's edge. Returns the first fault, empty when none.
std::string checkSeams(const std::vector<TessTriangle>& triangles, const std::vector<CPolyline>& contours) {
  // Two triangles filling a square use its four sides once and the diagonal twice. If a corner lay
  // inside a neighbour's edge, the long edge and its two halves would each be counted once instead
  // of twice and be reported.
  std::map<Edge, int> uses;
  for (const TessTriangle& t : triangles)
    for (int k = 0; k < 3; ++k) ++uses[edgeOf(t.p[k], t.p[(k + 1) % 3])];
  std::map<Edge, int> outline;
  // The index wraps round to close the contour. A contour that repeated its first point would add
  // an edge of zero length here, which a proper triangle never uses.
  for (const CPolyline& c : contours)
    for (int k = 0; k < c.Size(); ++k) ++outline[edgeOf(c[k], c[(k + 1) % c.Size()])];
  for (const auto& [edge, count] : uses) {
    const auto found = outline.find(edge);
    const int expected = found == outline.end() ? 2 : 1;
    if (count != expected) {
      const auto& [x, y, z] = edge.first;
      const auto& [x2, y2, z2] = edge.second;
      char text[200];
      std::snprintf(text, sizeof text, "an edge from (%.17g, %.17g) to (%.17g, %.17g) used %d times", x, y, x2,
                    y2, count);
      return text;
    }
  }
  // The loop above sees only edges that some triangle has, so an outline side left wholly unfilled
  // has to be looked for from the outline.
  for (const auto& [edge, count] : outline)
    if (uses.find(edge) == uses.end()) return "an outline edge without a triangle";
  return {};
}

// Whether `refined` holds every point of `original` in order, the others lying
// on the edges between them.
bool keepsEveryPoint(const CPolyline& original, const CPolyline& refined) {
  // `k` walks along `refined`. It must stand exactly on each original point in turn, then passes
  // over the added points until the next original one.
  int k = 0;
  for (int i = 0; i < original.Size(); ++i) {
    const Point& a = original[i];
    const Point& b = original[(i + 1) % original.Size()];
    if (k >= refined.Size() || !(refined[k].x == a.x && refined[k].y == a.y && refined[k].z == a.z))
      return false;
    for (++k; k < refined.Size() && !(refined[k].x == b.x && refined[k].y == b.y); ++k) {
      double t = 0;
      // The tolerance grows with the side: 2e-9 for a side of length 1, about 1e-6 for one of
      // length 1000.
      if (CPolyline::ProjectOntoSegment(a, b, refined[k], nullptr, t, true) > 1e-9 * (1 + (b - a).Length()))
        return false;
    }
  }
  // For the last side `b` is the first point again, so the walk should run off the end; a stop
  // before that means surplus points.
  return k == refined.Size();
}

std::vector<CPolyline> contoursOf(std::vector<CPolyline> outlines) {
  for (CPolyline& c : outlines) c = extrusionContour(c);
  return outlines;
}

}  // namespace

TEST_CASE("CTessellator: a large fill is cut into cells that meet along every cut") {
  CPolyline farCoast = benchoutlines::coastline(2048);
  // At 215000 neighbouring doubles are about 3e-11 apart, so cut points are rounded far more
  // coarsely than near the origin.
  farCoast.Translate(215000, -31000);
  std::vector<CPolyline> frames;
  for (int k = 0; k < 6; ++k) {
    CPolyline c = benchoutlines::coastline(512);
    c *= std::pow(0.6, k);  // nested apart: holes and islands in turn
    frames.push_back(c);
  }
  std::vector<CPolyline> crossing;  // stars and squares across each other
  // A fixed seed, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> at(0, 100), unit(0, 1);
  for (int k = 0; k < 300; ++k) {
    const double x = at(random), y = at(random), r = 2 + 20 * unit(random);
    CPolyline star;
    for (int i = 0; i < 9; ++i) {
      const double a = 2 * M_PI * i / 9, reach = r * (0.3 + 0.7 * unit(random));
      star.Add(x + reach * std::cos(a), y + reach * std::sin(a), 0);
    }
    // Odd `k` gives stars and even `k` squares, whose sense alternates as `k` is a multiple of 4
    // or not. The star is built either way, so every round draws the same number of random values.
    crossing.push_back(k % 2 ? star : square(x, y, r, k % 4 == 0));
  }
  std::vector<CPolyline> touching;  // squares in rows, sharing their sides
  // Twenty to a row: k = 45 stands at (5, 2), and as 45 is a multiple of 3 it runs
  // counter-clockwise.
  for (int k = 0; k < 400; ++k) touching.push_back(square((k % 20) * 1.0, (k / 20) * 1.0, 1, k % 3 == 0));
  // Outlines that share sides leave those sides inside the fill, so only
  // the area is compared for them. Where outlines cross, the tessellator
  // places the crossings itself, a little differently in a cell than in the
  // whole (and the whole differs from the exact area as much).
  struct Case {
    const char* name;
    std::vector<CPolyline> outlines;
    // True where the outlines neither cross nor share sides: the areas must then agree more
    // closely, and the edges are checked for seams as well.
    bool apart;
  } cases[] = {
      {"coastline", {benchoutlines::coastline(2048)}, true},
      {"coastline 215 km away", {farCoast}, true},
      {"pixel disc", {benchoutlines::pixelDisc(300)}, true},
      {"perforated plate", benchoutlines::perforatedPlate(150), true},
      {"comb", {benchoutlines::rectangularComb(2000)}, true},
      {"nested coastlines", frames, true},
      {"squares sharing sides", touching, false},
      {"crossing outlines", crossing, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const std::vector<CPolyline> original = contoursOf(c.outlines);
    // Two copies, because a fill in cells writes its cut points into the contours it is given.
    std::vector<CPolyline> whole = original, cut = original;
    const std::vector<TessTriangle> wholeFill = fill(whole, 0);
    const std::vector<TessTriangle> cellFill = fill(cut, 64);
    CHECK(totalArea(cellFill) == doctest::Approx(totalArea(wholeFill)).epsilon(c.apart ? 1e-9 : 1e-7));
    // Filled whole, the contours stay as they were; in cells, cuts add points.
    REQUIRE(whole.size() == original.size());
    REQUIRE(cut.size() == original.size());
    size_t added = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      CAPTURE(i);
      CHECK(whole[i].m_points == original[i].m_points);
      CHECK(keepsEveryPoint(original[i], cut[i]));
      added += cut[i].m_points.size() - original[i].m_points.size();
    }
    // Without added points no cut was made, and the comparison would have set the whole fill
    // against itself.
    CHECK(added > 0);
    if (c.apart) {
      CHECK(checkSeams(wholeFill, whole) == "");
      // Checked against the refined contours: a cut splits an outline side in two, and the
      // triangles have the halves, not the original side.
      CHECK(checkSeams(cellFill, cut) == "");
    }
  }
}

TEST_CASE("CTessellator: hole caps and other callers of EndPolygon get cells too") {
  // A perforated plate 5 mm up, fed as float outlines as the hole capping does.
  std::vector<CPolyline> plate = benchoutlines::perforatedPlate(100);
  for (CPolyline& c : plate) c.SetZ(5);
  const auto tessellateFloats = [&plate](int cellPoints) {
    CellSize size(cellPoints);
    CTessellator& t = CTessellator::Instance();
    t.triangles.clear();
    t.SetWindingRule(CTessellator::kWindingOdd);
    t.BeginPolygon();
    for (const CPolyline& c : plate) t.AddContour(CPolylinef(c));
    t.EndPolygon();
    CHECK(t.vertexRecords.empty());
    std::vector<TessTriangle> triangles;
    triangles.swap(t.triangles);
    return triangles;
  };
  const std::vector<TessTriangle> whole = tessellateFloats(0), cells = tessellateFloats(64);
  CHECK(totalArea(cells) == doctest::Approx(totalArea(whole)).epsilon(1e-9));
  CHECK(cells.size() > whole.size());  // the cuts' points add triangles
  // Counts corners off the plate's height, including those made by the cuts. The comparison can be
  // exact because 5 has no rounding error as a float.
  size_t off = 0;
  for (const TessTriangle& t : cells)
    for (const Point& p : t.p) off += p.z != 5.0f;
  CHECK(off == 0);

  // Outlines at several heights, or another rule, are filled whole.
  std::vector<CPolyline> stepped = plate;
  // One contour raised by 1 is enough to take the plate out of a single level. Equal triangle
  // counts and unchanged contours then show that no cell was cut.
  stepped[1].SetZ(6);
  std::vector<CPolyline> a = stepped, b = stepped;
  const std::vector<TessTriangle> steppedWhole = fill(a, 0), steppedCells = fill(b, 64);
  CHECK(steppedCells.size() == steppedWhole.size());
  for (size_t i = 0; i < b.size(); ++i) CHECK(b[i].m_points == stepped[i].m_points);
}

TEST_CASE("CTessellator: cells of outlines that wander over a grid and back") {
  // Walks of 45 degree steps between grid points: they cross themselves and
  // each other, run back along their own edges and pass through corners of
  // cells, and some runs leave a cell's side and come back to the same point.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> start(0, 12), step(0, 3);
  int wrong = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    std::vector<CPolyline> walks;
    for (int k = 0; k < 6; ++k) {
      CPolyline walk;
      int x = start(random), y = start(random);
      for (int i = 0; i < 40; ++i) {
        walk.Add(x, y, 0);
        // The two bits of `d` choose the directions: bit 0 the step in x, bit 1 the step in y. A
        // `d` of 2 goes to x - 1, y + 1.
        const int d = step(random);
        x += d & 1 ? 1 : -1;
        y += d & 2 ? 1 : -1;
      }
      walks.push_back(walk);
    }
    std::vector<CPolyline> whole = walks, cut = walks;
    const double wholeArea = totalArea(fill(whole, 0));
    const double cellArea = totalArea(fill(cut, 8));
    // The 1 keeps the tolerance from vanishing when a walk encloses almost nothing. The CHECK is
    // there to print the trial and both areas; the count is what fails the test at the end.
    if (std::fabs(cellArea - wholeArea) > 1e-5 * (1 + wholeArea)) {
      CAPTURE(trial);
      CHECK(cellArea == doctest::Approx(wholeArea));
      ++wrong;
    }
  }
  CHECK(wrong == 0);
}
