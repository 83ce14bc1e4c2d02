// The outline machinery (rasteriser, tracer, outline of triangles) against a
// plain reference written here cell by cell through the map's own checked
// calls: the grids must agree bit for bit and the outlines point for point.
#include <doctest/doctest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "camlib/HeightContourTracer.h"
#include "camlib/PolygonGeometry.h"
#include "tv/Box.h"

namespace {

using Triangle = std::array<Point, 3>;

// ---- reference rasteriser: every write through RaiseCell ----

struct RefEdge {
  // Heights at the lower and upper end. The constructor orders the ends so that y0 <= y1, and on
  // equal rows the second point given becomes the first end.
  float z0, z1;
  int x0, y0, x1, y1;
  RefEdge(int xa, int ya, float za, int xb, int yb, float zb) {
    if (ya < yb) x0 = xa, y0 = ya, z0 = za, x1 = xb, y1 = yb, z1 = zb;
    else x0 = xb, y0 = yb, z0 = zb, x1 = xa, y1 = ya, z1 = za;
  }
};

// Raises the cells of row y between two ends, both included, with heights running linearly. Ends
// in columns 2 and 6 give t = 0, 0.25, 0.5, 0.75 and 1.
void refSpan(dimensioned_data_map<float>& m, float za, int xa, float zb, int xb, int y) {
  float z0 = za, z1 = zb;
  int x0 = xa, x1 = xb;
  if (!(xa < xb)) z0 = zb, x0 = xb, z1 = za, x1 = xa;
  // A span of one column raises nothing here; such cells are left to refLine.
  if (x1 == x0) return;
  float t = 0;
  for (int x = x0; x <= x1; ++x) {
    m.RaiseCell(x, y, z0 + (z1 - z0) * t);
    // The fraction is summed step by step, not computed afresh as (x - x0) / (x1 - x0): the two
    // round differently, and the grids are compared bit by bit.
    t += 1.0f / static_cast<float>(x1 - x0);
  }
}

// Fills the rows between the long edge L and a shorter edge S. L must span all rows of S, or tL
// leaves the range 0 to 1. The last row is excluded, so two short edges meeting at a corner don't
// both fill its row.
void refFill(dimensioned_data_map<float>& m, const RefEdge& L, const RefEdge& S) {
  const float dyL = static_cast<float>(L.y1 - L.y0), dyS = static_cast<float>(S.y1 - S.y0);
  // A flat edge has no rows to fill, and its zero height would be a divisor below.
  if (dyL == 0 || dyS == 0) return;
  // S may begin part of the way up L: with L on rows 0 to 10 and S on rows 4 to 10, tL starts at
  // 0.4.
  float tL = static_cast<float>(S.y0 - L.y0) / dyL, tS = 0;
  for (int y = S.y0; y < S.y1; ++y) {
    // The cast cuts the offset toward zero before x0 is added. From column 10 to 7 at half way,
    // -1.5 becomes -1 and gives column 9, where rounding down would give 8.
    const int xS = static_cast<int>(static_cast<float>(S.x1 - S.x0) * tS) + S.x0;
    const float zS = S.z0 + (S.z1 - S.z0) * tS;
    const int xL = static_cast<int>(static_cast<float>(L.x1 - L.x0) * tL) + L.x0;
    const float zL = L.z0 + (L.z1 - L.z0) * tL;
    refSpan(m, zL, xL, zS, xS, y);
    tL += 1 / dyL;
    tS += 1 / dyS;
  }
}

// Walks the whole line; the test meshes stay within a few cells of the grid.
void refLine(dimensioned_data_map<float>& m, const Point& a, const Point& b) {
  int ia, ja, ib, jb;
  m.WorldToCell(a.x, a.y, ia, ja);
  m.WorldToCell(b.x, b.y, ib, jb);
  const float fa = static_cast<float>(ia), ga = static_cast<float>(ja);
  const float dx = static_cast<float>(ib) - fa, dy = static_cast<float>(jb) - ga;
  // With both ends in one cell only the height of a is offered. refRasterize passes each corner
  // once as a, so no corner's height is lost.
  if (dx == 0 && dy == 0) {
    m.RaiseCell(ia, ja, static_cast<float>(a.z));
  } else if (std::fabs(dx) > std::fabs(dy)) {
    // Steps one column at a time from the lower end, whichever end that is, while the ratios stay
    // measured from a. From column 5 to 2, the first step has (2 - 5) / -3 = 1, which is b's
    // height.
    for (float x = std::min(fa, fa + dx); x <= std::max(fa, fa + dx); x += 1.0f) {
      const float y = ga + (dy / dx) * (x - fa);
      m.RaiseCell(static_cast<int>(x), static_cast<int>(y),
                  static_cast<float>(a.z + (b.z - a.z) * ((x - fa) / dx)));
    }
  } else {
    // Exact diagonals come here too. dy cannot be zero, since a line with dy = 0 was taken by one
    // of the branches above.
    for (float y = std::min(ga, ga + dy); y <= std::max(ga, ga + dy); y += 1.0f) {
      const float x = fa + (dx / dy) * (y - ga);
      m.RaiseCell(static_cast<int>(x), static_cast<int>(y),
                  static_cast<float>(a.z + (b.z - a.z) * ((y - ga) / dy)));
    }
  }
}

// Snaps the corners to cells first, so the fill and the lines work from whole cell numbers and not
// from the exact triangle.
void refRasterize(dimensioned_data_map<float>& m, const Triangle& p) {
  int ci[3], cj[3];
  float z[3];
  for (int k = 0; k < 3; ++k) {
    m.WorldToCell(p[k].x, p[k].y, ci[k], cj[k]);
    z[k] = static_cast<float>(p[k].z);
  }
  const RefEdge e[3] = {RefEdge(ci[0], cj[0], z[0], ci[1], cj[1], z[1]),
                        RefEdge(ci[1], cj[1], z[1], ci[2], cj[2], z[2]),
                        RefEdge(ci[2], cj[2], z[2], ci[0], cj[0], z[0])};
  // The edge spanning the most rows covers the rows of the other two, as refFill needs. On a tie
  // the earlier edge stays.
  int L = 0;
  for (int k = 1; k < 3; ++k)
    if (e[k].y1 - e[k].y0 > e[L].y1 - e[L].y0) L = k;
  // Corners in rows 0, 10 and 4 make the first edge the long one: this call fills rows 4 to 9 and
  // the next one rows 0 to 3.
  refFill(m, e[L], e[(L + 1) % 3]);
  refFill(m, e[L], e[(L + 2) % 3]);
  // The border lines add what the fills leave out: the topmost row, spans of one column, and
  // triangles lying in a single row.
  refLine(m, p[0], p[1]);
  refLine(m, p[1], p[2]);
  refLine(m, p[2], p[0]);
}

// ---- reference tracer: the whole grid scanned again after every outline ----

std::vector<CPolyline2d> refTrace(const dimensioned_data_map<float>& m, double level) {
  const int w = m.GetWidth(), h = m.GetHeight();
  // Cells beyond the grid count as outside, so an outline reaching the border still closes. A cell
  // exactly at the level is outside as well.
  const auto in = [&](int x, int y) { return m.InBounds(x, y) && level < *m.GetCell(x, y); };
  std::vector<std::vector<bool>> visited(static_cast<size_t>(w), std::vector<bool>(static_cast<size_t>(h)));
  std::vector<CPolyline2d> out;
  for (;;) {
    int sx = -1, sy = -1;
    for (int n = h - 1; n >= 0 && sx < 0; --n)
      for (int i = 0; i < w; ++i) {
        // The code describes the four cells meeting at one corner: 1 upper left, 2 upper right, 4
        // left, 8 the cell itself. At 15 all four are inside and no outline passes.
        const int c = in(i - 1, n + 1) | in(i, n + 1) << 1 | in(i - 1, n) << 2 | in(i, n) << 3;
        if (in(i, n) && c != 15 && !visited[size_t(i)][size_t(n)]) {
          sx = i, sy = n;
          break;
        }
      }
    if (sx < 0) return out;
    CPolyline2d line;
    // The walk keeps inside cells on its left, with 1 for up, 2 left, 3 down and 4 right. A lone
    // cell gives codes 8, 2, 1, 4, so the steps are down, right, up, left: four points, the
    // smallest closed loop.
    int x = sx, y = sy, prev = 0, next = 0;
    do {
      prev = next;
      const int c = in(x - 1, y + 1) | in(x, y + 1) << 1 | in(x - 1, y) << 2 | in(x, y) << 3;
      switch (c) {
        case 1: case 5: case 13: next = 1; break;
        case 4: case 12: case 14: next = 2; break;
        case 2: case 3: case 7: next = 4; break;
        case 8: case 10: case 11: next = 3; break;
        // In codes 6 and 9 two inside cells touch only diagonally. The direction of arrival tells
        // which of them is being followed, and the walk turns to stay with it, so the two are not
        // joined. A start at code 9 has prev = 0 and goes down, round the cell it started from.
        case 6: next = prev == 1 ? 2 : 4; break;
        case 9: next = prev == 4 ? 1 : 3; break;
        default: next = 0; break;
      }
      // Without a direction x and y would stay put, and away from the start the loop would never
      // end.
      REQUIRE(next != 0);
      double px, py;
      m.CellToWorld(x, y, px, py);
      line.Add(px, py);
      // Corners on the right or lower border lie outside the grid and have no mark. A code 9
      // corner passed upwards belongs to the upper left cell, so it stays unmarked: with only
      // cells (0, 1) and (1, 0) inside, marking it while tracing the first would leave the second
      // without a start.
      if (m.InBounds(x, y) && !(c == 9 && next != 3)) visited[size_t(x)][size_t(y)] = true;
      x += next == 4 ? 1 : next == 2 ? -1 : 0;
      y += next == 1 ? 1 : next == 3 ? -1 : 0;
    } while (x != sx || y != sy);
    if (line.Size() > 3) {
      line.Simplify(0.001);
      out.push_back(line);
    }
  }
}

std::vector<CPolyline2d> refOutline(const std::vector<Triangle>& triangles, int divisions) {
  Box3 box;
  for (const Triangle& t : triangles)
    for (const Point& p : t) box.Extend(p);
  box.InflateXY(0.2);
  const Point size = box.GetSize();
  double cell = std::max(size.x, size.y) / divisions;
  // Written as a negation so that a NaN size is caught along with zero and negative ones.
  if (!(cell > 0)) cell = 1.0;
  dimensioned_data_map<float> m;
  // The longer side gets the given number of cells: 64 x 32 at 128 divisions makes cells of 0.5
  // and a grid of 128 x 64.
  m.Init(box.min.x, box.min.y, static_cast<int>(size.x / cell), static_cast<int>(size.y / cell),
         cell, static_cast<float>(box.min.z - 1.0));
  for (const Triangle& t : triangles) refRasterize(m, t);
  // The level lies halfway between the empty cells at min.z - 1 and the lowest facet height at
  // min.z, so a cell counts as inside once a triangle has raised it.
  std::vector<CPolyline2d> out = refTrace(m, box.min.z - 0.5);
  for (CPolyline2d& o : out) o.Simplify(1e-8);
  return out;
}

// ---- meshes ----

std::vector<Triangle> mountRush() {
  return teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
}

// A dome of radius 20 on a 50 x 50 plate with a square hole, as facets.
std::vector<Triangle> domeOnPlate() {
  std::vector<Triangle> out;
  const auto quad = [&](Point a, Point b, Point c, Point d) {
    out.push_back({a, b, c});
    out.push_back({a, c, d});
  };
  // Plate around the hole 5..10 x 5..10.
  quad(Point(0, 0, 0), Point(50, 0, 0), Point(50, 5, 0), Point(0, 5, 0));
  quad(Point(0, 10, 0), Point(50, 10, 0), Point(50, 50, 0), Point(0, 50, 0));
  quad(Point(0, 5, 0), Point(5, 5, 0), Point(5, 10, 0), Point(0, 10, 0));
  quad(Point(10, 5, 0), Point(50, 5, 0), Point(50, 10, 0), Point(10, 10, 0));
  const int rings = 12, sectors = 36;
  // Ring 0 is the top of the dome and ring 12 its foot at plate height. The foot stays 20 from
  // (28, 28), while the hole's nearest corner is about 25.5 away, so the hole remains open.
  const auto at = [](int r, int s) {
    const double polar = (M_PI / 2) * r / rings, azimuth = 2 * M_PI * s / sectors;
    return Point(28 + 20 * std::sin(polar) * std::cos(azimuth),
                 28 + 20 * std::sin(polar) * std::sin(azimuth), 20 * std::cos(polar));
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sectors; ++s) {
      out.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
      // On ring 0 all sectors share the top point, so this second triangle would have two equal
      // corners.
      if (r > 0) out.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  // A vertical fin and a sliver, thinner than a cell.
  out.push_back({Point(40, 40, 0), Point(45, 41, 0), Point(42, 40.5, 6)});
  // With cells of 0.25 its corners share one row, so the fills skip it and only the border lines
  // draw it.
  out.push_back({Point(2, 45, 1), Point(30, 45.0001, 1), Point(2, 45.0002, 3)});
  return out;
}

// Random triangles over and around a grid of w x h unit cells, some far
// outside, some vertical, some inside one cell.
std::vector<Triangle> randomTriangles(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(-0.3 * w, 1.3 * w), uy(-0.3 * h, 1.3 * h),
      uz(-5, 5), small(-0.4, 0.4);
  std::vector<Triangle> out;
  for (int i = 0; i < 400; ++i) {
    Triangle t = {Point(ux(rng), uy(rng), uz(rng)), Point(ux(rng), uy(rng), uz(rng)),
                  Point(ux(rng), uy(rng), uz(rng))};
    // These cases can overlap, and later ones overwrite earlier. For i = 16 the first two both
    // apply, leaving all three corners within 0.4 of each other in x and y; the last one collapses
    // the triangle to a segment.
    if (i % 5 == 1) t[1] = Point(t[0].x + small(rng), t[0].y + small(rng), uz(rng));
    if (i % 7 == 2) t[2] = Point(t[0].x, t[0].y, uz(rng));  // vertical
    if (i % 11 == 3) t[1] = t[2] = Point(t[0].x + small(rng), t[0].y + small(rng), uz(rng));
    out.push_back(t);
  }
  return out;
}

bool sameCells(const dimensioned_data_map<float>& a, const dimensioned_data_map<float>& b) {
  const auto& ca = a.GetData().GetCells();
  const auto& cb = b.GetData().GetCells();
  // Comparing bytes is stricter than comparing values: 0.0 and -0.0 differ here. The sizes are
  // compared first, so memcmp stays within both arrays.
  return ca.size() == cb.size() && std::memcmp(ca.data(), cb.data(), ca.size() * sizeof(float)) == 0;
}

// Order counts: the same loops listed in another order, or one begun at another point, are
// unequal.
bool sameOutlines(const std::vector<CPolyline2d>& a, const std::vector<CPolyline2d>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].m_points.size() != b[i].m_points.size()) return false;
    for (size_t k = 0; k < a[i].m_points.size(); ++k)
      if (a[i].m_points[k].x != b[i].m_points[k].x || a[i].m_points[k].y != b[i].m_points[k].y)
        return false;
  }
  return true;
}

}  // namespace

TEST_CASE("outline equivalence: rasterised grids equal the cell-by-cell reference") {
  struct Case {
    const char* name;
    std::vector<Triangle> triangles;
    double x0, y0, cell;
    int w, h;
  };
  std::vector<Case> cases = {
      {"dome on plate, single-threaded size", domeOnPlate(), -0.2, -0.2, 0.25, 202, 202},
      {"dome on plate, banded size", domeOnPlate(), -0.2, -0.2, 0.04, 1260, 1260},
      {"random triangles, small grid", randomTriangles(40, 30, 7), 0, 0, 1, 40, 30},
      {"random triangles, banded grid", randomTriangles(700, 500, 11), 0, 0, 1, 700, 500},
      {"random triangles, one row", randomTriangles(50, 1, 3), 0, 0, 1, 50, 1},
  };
  const auto rush = mountRush();
  REQUIRE(!rush.empty());
  cases.push_back({"mount_rush", rush, -0.2, -0.2, 0.1, 864, 434});

  for (const Case& c : cases) {
    CAPTURE(c.name);
    dimensioned_data_map<float> ref, one, all;
    // The floor of -100 is far below every mesh here, so the trace level of -99.5 separates
    // touched cells from untouched ones.
    ref.Init(c.x0, c.y0, c.w, c.h, c.cell, -100.0f);
    one.Init(c.x0, c.y0, c.w, c.h, c.cell, -100.0f);
    all.Init(c.x0, c.y0, c.w, c.h, c.cell, -100.0f);
    for (const Triangle& t : c.triangles) refRasterize(ref, t);
    CHeightMapRasterizer r(one);
    for (const Triangle& t : c.triangles) r.Rasterize(t[0], t[1], t[2]);
    CHeightMapRasterizer::RasterizeAll(all, c.triangles);
    CHECK(sameCells(ref, one));
    CHECK(sameCells(ref, all));
    // The traces of the same grid agree with the reference's, from the map
    // and from the bare cells.
    const auto expected = refTrace(ref, -99.5);
    height_contour_tracer fromMap(all, -99.5);
    fromMap.TraceAll();
    height_contour_tracer bare(all.GetData().GetCells().data(), c.w, c.h, c.x0, c.y0, c.cell, -99.5);
    bare.TraceAll();
    // Two empty lists would compare equal and prove nothing.
    CHECK(!expected.empty());
    CHECK(sameOutlines(expected, fromMap.contours));
    CHECK(sameOutlines(expected, bare.contours));
  }
}

TEST_CASE("outline equivalence: traced grids with holes, islands and diagonal contacts") {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    // Some grids wider than two words of bits a row.
    const int w = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 200 : 90));
    const int h = 1 + static_cast<int>(rng() % 70);
    dimensioned_data_map<float> m;
    m.Init(-3, 2, w, h, 0.5, 0.0f);
    // A density of 2, 3 or 4 puts about a half, two thirds or three quarters of the cells inside.
    // Every fourth round also sets a chequerboard, which forces many diagonal contacts.
    const unsigned density = 2 + rng() % 3;
    // Each row starts on a fresh word: a width of 65 takes two words, and column 70 is bit 6 of
    // its row's second word.
    const size_t wordsPerRow = (static_cast<size_t>(w) + 63) / 64;
    std::vector<uint64_t> bits(wordsPerRow * static_cast<size_t>(h), 0);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if (rng() % density != 0 || (round % 4 == 0 && (i + j) % 2 == 0)) {
          m.SetCell(i, j, 2.0f);
          bits[static_cast<size_t>(j) * wordsPerRow + static_cast<size_t>(i >> 6)] |= uint64_t(1) << (i & 63);
        }
    CAPTURE(round);
    const auto expected = refTrace(m, 1.0);
    height_contour_tracer tracer(m, 1.0);
    tracer.TraceAll();
    CHECK(sameOutlines(expected, tracer.contours));
    // The same grid given by its inside cells alone.
    height_contour_tracer fromBits(bits.data(), w, h, -3, 2, 0.5);
    fromBits.TraceAll();
    CHECK(sameOutlines(expected, fromBits.contours));
  }
}

TEST_CASE("outline equivalence: outlines of meshes equal the reference pipeline") {
  SUBCASE("the geometry's outline at 8000 cells, a support left out") {
    // A long thin part keeps the grid at 8000 x 400 cells.
    std::vector<Triangle> part = {{Point(0, 0, 1), Point(100, 0, 1), Point(100, 4, 2)},
                                  {Point(0, 0, 1), Point(100, 4, 2), Point(0, 4, 1)},
                                  {Point(20, 1, 0), Point(30, 1, 0), Point(25, 3.5, 5)}};
    std::vector<CFace2> faces;
    for (const Triangle& t : part) faces.push_back(CFace2(t[0], t[1], t[2], Point(0, 0, 1)));
    polygon_geometry g;
    g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    const std::vector<CFace2> support = {CFace2(Point(0, 10, 0), Point(5, 10, 0), Point(5, 15, 0),
                                                Point(0, 0, 1))};
    g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(support, true)));
    // The reference gets the part alone, so an outline round the support at y 10 to 15 would make
    // the comparison fail.
    const auto expected = refOutline(part, 8000);
    REQUIRE(!expected.empty());
    CHECK(sameOutlines(expected, g.GetOutline(0)));
  }
  SUBCASE("mount_rush and the dome at coarser divisions") {
    for (const auto& triangles : {mountRush(), domeOnPlate()}) {
      Box3 box;
      for (const Triangle& t : triangles)
        for (const Point& p : t) box.Extend(p);
      for (int divisions : {300, 1200}) {
        CAPTURE(divisions);
        const auto expected = refOutline(triangles, divisions);
        REQUIRE(!expected.empty());
        // The box goes in as measured, without the 0.2 margin that refOutline adds to its own, so
        // equal outlines also require the traced function to apply that margin.
        CHECK(sameOutlines(expected, traceTriangleOutline(box, divisions, triangles)));
      }
    }
  }
  SUBCASE("nothing to rasterise gives no outline") {
    CHECK(traceTriangleOutline(Box3(), 8000, {}).empty());
    CHECK(polygon_geometry().GetOutline(0).empty());
  }
}
