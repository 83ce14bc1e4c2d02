#include "camlib/PolygonGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "camlib/HeightContourTracer.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "tv/ThreadPool.h"
#include "tv/Transform.h"
#include "tv/binaryfile.h"
#include "tv/progress.h"

// The image writer's functions stay private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// ---------------------------------------------------------------------------
// polygon_geometry

polygon_geometry::polygon_geometry(const polygon_geometry& other) : CAMGeometry() {
  meshes.reserve(other.meshes.size());
  for (const auto& m : other.meshes) meshes.push_back(m->Clone());
}

polygon_geometry::~polygon_geometry() = default;

void polygon_geometry::AddMesh(std::shared_ptr<tvIndexedPolygonObject> mesh) {
  meshes.push_back(std::move(mesh));
}

void polygon_geometry::AddMeshCopy(const std::shared_ptr<tvIndexedPolygonObject>& mesh) {
  meshes.push_back(mesh->Clone());
}

std::shared_ptr<tvIndexedPolygonObject> polygon_geometry::GetMesh(int i) const {
  return meshes.at(static_cast<size_t>(i));
}

void polygon_geometry::RemoveMesh(int i) {
  if (i < 0 || static_cast<size_t>(i) >= meshes.size()) return;
  meshes.erase(meshes.begin() + i);
}

int polygon_geometry::GetTriangleCount() const {
  long long n = 0;
  for (const auto& m : meshes) n += m->GetTriangleCount();
  return static_cast<int>(std::min<long long>(n, INT32_MAX));
}

bool polygon_geometry::Write(tv::archive_out& out) const {
  out.WriteInt(static_cast<int32_t>(meshes.size()));
  for (const auto& m : meshes) m->Write(out);
  out.WriteCrc();
  return out.IsGood();
}

bool polygon_geometry::Read(tv::archive_in& in) {
  int32_t count = 0;
  in.ReadInt(count);
  if (!in.IsGood()) return false;
  // Compared as unsigned: a damaged negative count runs until a mesh fails.
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    std::unique_ptr<tvIndexedPolygonObject> mesh = tvIndexedPolygonObject::ReadNew(in);
    if (!mesh) return false;
    meshes.push_back(std::shared_ptr<tvIndexedPolygonObject>(std::move(mesh)));
  }
  // A check value that differs is a failed read, not only a bad stream.
  const bool crcMatched = in.CheckCrc();
  return crcMatched && in.IsGood();
}

std::shared_ptr<CAMGeometry> polygon_geometry::Clone() const {
  return std::make_shared<polygon_geometry>(*this);
}

void polygon_geometry::Transform(const RigidTransform& transform, bool forward) {
  for (const auto& m : meshes) m->Transform(transform, forward);
}

bool polygon_geometry::WriteExtra(tv::archive_out& out) const { return out.IsGood(); }

bool polygon_geometry::ReadExtra(tv::archive_in& in) { return in.IsGood(); }

Box3 polygon_geometry::GetBoundingBox(bool skipFlagged) const {
  RigidTransform identity;
  identity.SetIdentity();
  Box3 box;
  for (const auto& m : meshes) {
    if (skipFlagged && m->IsFlagged()) continue;
    box.Extend(m->GetTransformedBounds(identity));
  }
  return box;
}

std::vector<CPolyline2d> polygon_geometry::GetOutline(double z) const { return TraceOutline(z, nullptr); }

std::vector<CPolyline2d> polygon_geometry::TraceOutline(double, const std::shared_ptr<tv::progress>& node) const {
  std::vector<std::array<Point, 3>> triangles;
  for (const auto& m : meshes) {
    if (m->IsFlagged()) continue;
    const int count = static_cast<int>(m->GetTriangleCount());
    triangles.reserve(triangles.size() + static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) {
      const CFace2 f = m->GetTriangle(t);
      triangles.push_back({Point(f.p1), Point(f.p2), Point(f.p3)});
    }
  }
  return traceTriangleOutline(GetBoundingBox(true), 8000, triangles, node.get());
}

namespace {

// How long an edge may be and still be left out of the set while its two
// ends are kept, so that none of the cutters reaches past it into the part
// by more than a quarter of the tolerance (measured along the part's normal,
// as the depth of the edge inside the cutter). A segment whose ends stay
// outside a convex solid reaches into it no deeper than half its length. A
// ball or bull nose with straight sides and no wider shank is a convex solid
// grown by a ball of its corner radius c: a segment of length L then reaches
// no deeper than c - sqrt(c^2 - L^2 / 4), the sagitta of its chord. Every
// other cutter has a sharp rim somewhere (a flat bottom's edge, a point, the
// top of tapered flutes, a wider shank's underside), where only the first
// bound holds. A facet no wider than this across its narrowest direction
// reaches no deeper than the same bound beyond its edges (a segment across it
// in that direction is no longer), so the two together stay within half the
// tolerance; the radius is taken that quarter smaller for that second step.
double omissibleLength(const std::vector<drop_cutter>& cutters, double tolerance) {
  const double depth = tolerance / 4;
  double length = std::numeric_limits<double>::infinity();
  for (const drop_cutter& c : cutters) {
    double here = 2 * depth;
    const double r = c.GetCornerRadius() - depth;
    if (c.HasCorner() && !c.IsTapered() && !(c.GetShaftRadius() > c.GetTopRadius()) && r > depth)
      here = std::max(here, 2 * std::sqrt(depth * (2 * r - depth)));
    length = std::min(length, here);
  }
  return std::max(length, 0.0);
}

// What a mesh may leave out of the set by size: edges shorter than minSize
// and facets smaller than minSize in X and Y, each only when no longer than
// `soundLength` (edges) or no wider across their narrowest direction (facets:
// their smallest altitude).
struct size_rule_t {
  double minSize;
  double soundLength;  // infinite: minSize alone decides

  bool SkipEdge(double length) const { return minSize > length && length <= soundLength; }
  bool SkipFacet(const Point& v0, const Point& v1, const Point& v2) const {
    const double sizeX = std::max({v0.x, v1.x, v2.x}) - std::min({v0.x, v1.x, v2.x});
    const double sizeY = std::max({v0.y, v1.y, v2.y}) - std::min({v0.y, v1.y, v2.y});
    if (!(minSize > std::max(sizeX, sizeY))) return false;
    if (std::isinf(soundLength)) return true;
    const double longest = std::max({v0.Distance(v1), v1.Distance(v2), v2.Distance(v0)});
    const double twiceArea = (v1 - v0).Cross(v2 - v0).Length();
    return !(longest > 0) || twiceArea / longest <= soundLength;
  }
};

// Enters one mesh into the drop-cutter geometry; `set` is released when the
// node is cancelled.
void addMesh(const tvIndexedPolygonObject& mesh, std::shared_ptr<tv::cl_geometry>& set,
             const size_rule_t& rule, const std::shared_ptr<tv::progress>& node) {
  if (!set || node->IsCancelled()) return;
  const bool flagged = mesh.IsFlagged();
  node->Reset(static_cast<int>(
      std::min<long long>(static_cast<long long>(mesh.GetTriangleCount()) + mesh.GetVertexCount(),
                          INT32_MAX)));

  std::vector<VertexNormal> vertices;
  mesh.GetVertexNormals(vertices);
  for (const VertexNormal& v : vertices) {
    set->AddPoint(Point(v.position), Point(v.normal), flagged, false);
    node->Step();
  }
  vertices = {};

  std::vector<EdgeNormal> edges;
  mesh.GetEdgeNormals(edges);
  for (const EdgeNormal& e : edges) {
    const Point a(e.start), b(e.end);
    if (rule.SkipEdge(a.Distance(b))) continue;
    set->AddLine(a, b, Point(e.normal), flagged, false);
  }
  edges = {};

  const int triangles = static_cast<int>(mesh.GetTriangleCount());
  for (int t = 0; t < triangles; ++t) {
    const CFace2 f = mesh.GetTriangle(t);
    const Point v0(f.p1), v1(f.p2), v2(f.p3);
    if (!rule.SkipFacet(v0, v1, v2)) set->AddTriangle(v0, v1, v2, flagged);
    node->Step();
    if (node->IsCancelled()) {
      set.reset();
      return;
    }
  }
  node->Finish();
}

}  // namespace

std::shared_ptr<tv::cl_geometry> polygon_geometry::BuildCLGeometry(
    double reach, double minSize, double tolerance, std::shared_ptr<tv::progress> node) const {
  return BuildSet(reach, minSize, std::numeric_limits<double>::infinity(), tolerance,
                  std::move(node));
}

std::shared_ptr<tv::cl_geometry> polygon_geometry::BuildCLGeometryForCutters(
    const std::vector<drop_cutter>& cutters, double reach, double minSize, double tolerance,
    std::shared_ptr<tv::progress> node) const {
  if (cutters.empty()) return BuildCLGeometry(reach, minSize, tolerance, std::move(node));
  return BuildSet(reach, minSize, omissibleLength(cutters, tolerance), tolerance, std::move(node));
}

std::shared_ptr<tv::cl_geometry> polygon_geometry::BuildSet(double reach, double minSize,
                                                            double soundLength, double tolerance,
                                                            std::shared_ptr<tv::progress> node) const {
  if (!node) node = std::make_shared<tv::progress>();
  const size_rule_t rule{minSize, soundLength};
  node->Reset();
  auto meshStage = node->AddChild();
  meshStage->Split(static_cast<int>(meshes.size()));
  auto buildStage = node->AddChild();

  const int n = GetTriangleCount();
  const Box3 box = GetBoundingBox(false);
  std::shared_ptr<tv::cl_geometry> set = makeClGeometry(box, n, tolerance, reach, true);
  for (size_t i = 0; i < meshes.size(); ++i) {
    addMesh(*meshes[i], set, rule, meshStage->Child(static_cast<int>(i)));
    if (node->IsCancelled() || !set) {
      node->Finish();
      return nullptr;
    }
  }
  // A cancelled build leaves the geometry unbuilt; nothing may cut on it.
  if (!set->Build(buildStage) || node->IsCancelled()) set.reset();
  node->Finish();
  return set;
}

json_value polygon_geometry::ToJson() const {
  json_value v = json_value::MakeObject();
  v["TYPE"].SetString("polygon");
  v["BOUNDS"] = boxToJson(GetBoundingBox(false));
  return v;
}

// ---------------------------------------------------------------------------
// CHeightMapRasterizer

CHeightMapRasterizer::RasterEdge::RasterEdge(int xa, int ya, float za, int xb, int yb, float zb) {
  if (ya < yb) {
    x0 = xa, y0 = ya, z0 = za, x1 = xb, y1 = yb, z1 = zb;
  } else {
    x0 = xb, y0 = yb, z0 = zb, x1 = xa, y1 = ya, z1 = za;
  }
}

CHeightMapRasterizer::RasterSpan::RasterSpan(float za, int xa, float zb, int xb) {
  if (xa < xb) {
    z0 = za, x0 = xa, z1 = zb, x1 = xb;
  } else {
    z0 = zb, x0 = xb, z1 = za, x1 = xa;
  }
}

CHeightMapRasterizer::CHeightMapRasterizer(dimensioned_data_map<float>& m)
    : map(&m),
      coords(&m),
      width(m.GetWidth()),
      height(m.GetHeight()),
      cells(m.GetData().GetCells().data()),
      rowBegin(0),
      rowEnd(m.GetHeight()) {}

CHeightMapRasterizer::CHeightMapRasterizer(const dimensioned_data_map<float>& c, float* rows,
                                           int width, int height, int rowBegin, int rowEnd)
    : map(nullptr),
      coords(&c),
      width(width),
      height(height),
      cells(rows),
      firstRow(std::max(rowBegin, 0)),
      rowBegin(std::max(rowBegin, 0)),
      rowEnd(std::min(rowEnd, height)) {}

void CHeightMapRasterizer::Sync() {
  if (!map) return;
  width = map->GetWidth();
  height = map->GetHeight();
  cells = map->GetData().GetCells().data();
  rowBegin = 0;
  rowEnd = height;
}

namespace {

// (int) of a float, widened so that the sums formed with it cannot wrap;
// values beyond the 32-bit range (which name no cell) are held at its ends.
int64_t truncToIndex(float v) {
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<int>(v);
}

}  // namespace

void CHeightMapRasterizer::Rasterize(const Point& p0, const Point& p1, const Point& p2) {
  const Point* const p[3] = {&p0, &p1, &p2};
  int ci[3], cj[3];
  Sync();
  for (int k = 0; k < 3; ++k) coords->WorldToCell(p[k]->x, p[k]->y, ci[k], cj[k]);
  RasterizeCells(ci, cj, p);
}

void CHeightMapRasterizer::RasterizeCells(const int (&ci)[3], const int (&cj)[3],
                                          const Point* const (&p)[3]) {
  float z[3];
  for (int k = 0; k < 3; ++k) z[k] = static_cast<float>(p[k]->z);
  const RasterEdge e[3] = {RasterEdge(ci[0], cj[0], z[0], ci[1], cj[1], z[1]),
                           RasterEdge(ci[1], cj[1], z[1], ci[2], cj[2], z[2]),
                           RasterEdge(ci[2], cj[2], z[2], ci[0], cj[0], z[0])};
  int longest = 0;
  for (int k = 1; k < 3; ++k)
    if (int64_t(e[k].y1) - e[k].y0 > int64_t(e[longest].y1) - e[longest].y0) longest = k;
  FillCells(e[longest], e[(longest + 1) % 3]);
  FillCells(e[longest], e[(longest + 2) % 3]);
  // The border, so that thin triangles leave their cells too.
  LineCells(ci[0], cj[0], ci[1], cj[1], p[0]->z, p[1]->z);
  LineCells(ci[1], cj[1], ci[2], cj[2], p[1]->z, p[2]->z);
  LineCells(ci[2], cj[2], ci[0], cj[0], p[2]->z, p[0]->z);
}

void CHeightMapRasterizer::FillBetweenEdges(const RasterEdge& L, const RasterEdge& S) {
  Sync();
  FillCells(L, S);
}

void CHeightMapRasterizer::FillCells(const RasterEdge& L, const RasterEdge& S) {
  // Differences in 64 bits: far-off cells must not wrap around.
  const float dyL = static_cast<float>(int64_t(L.y1) - L.y0);
  const float dyS = static_cast<float>(int64_t(S.y1) - S.y0);
  if (dyL == 0 || dyS == 0) return;
  float tL = static_cast<float>(int64_t(S.y0) - L.y0) / dyL;
  float tS = 0;
  const float stepL = 1 / dyL, stepS = 1 / dyS;
  const float dxL = static_cast<float>(int64_t(L.x1) - L.x0);
  const float dxS = static_cast<float>(int64_t(S.x1) - S.x0);
  // The parameters advance by one step a row from the edge's first row, so
  // rows below the band are stepped through without drawing.
  for (int64_t y = S.y0; y < S.y1 && y < rowEnd; ++y) {
    if (y >= rowBegin) {
      const int64_t xS = truncToIndex(dxS * tS) + S.x0;
      const float zS = S.z0 + (S.z1 - S.z0) * tS;
      const int64_t xL = truncToIndex(dxL * tL) + L.x0;
      const float zL = L.z0 + (L.z1 - L.z0) * tL;
      if (xL < xS)
        SpanCells(xL, zL, xS, zS, static_cast<int>(y));
      else
        SpanCells(xS, zS, xL, zL, static_cast<int>(y));
    }
    tL += stepL;
    tS += stepS;
  }
}

void CHeightMapRasterizer::DrawSpan(const RasterSpan& span, int y) {
  Sync();
  SpanCells(span.x0, span.z0, span.x1, span.z1, y);
}

// The cells x0 .. x1 (x0 <= x1) of one row; nothing when x0 == x1.
void CHeightMapRasterizer::SpanCells(int64_t x0, float z0, int64_t x1, float z1, int y) {
  if (x1 == x0 || y < rowBegin || y >= rowEnd) return;
  const float step = 1.0f / static_cast<float>(x1 - x0);
  const float dz = z1 - z0;
  float t = 0;
  int64_t x = x0;
  // The parameter advances from the span's first cell, also over cells left
  // of the grid.
  for (; x < 0 && x <= x1; ++x) t += step;
  const int64_t last = std::min<int64_t>(x1, int64_t(width) - 1);
  float* row = cells + static_cast<size_t>(y - firstRow) * static_cast<size_t>(width);
  for (; x <= last; ++x) {
    const float z = z0 + dz * t;
    float& cell = row[x];
    if (z > cell) cell = z;
    t += step;
  }
}

void CHeightMapRasterizer::DrawLine(const Point& a, const Point& b) {
  Sync();
  int ia, ja, ib, jb;
  coords->WorldToCell(a.x, a.y, ia, ja);
  coords->WorldToCell(b.x, b.y, ib, jb);
  LineCells(ia, ja, ib, jb, a.z, b.z);
}

void CHeightMapRasterizer::LineCells(int ia, int ja, int ib, int jb, double za, double zb) {
  const float fa = static_cast<float>(ia), ga = static_cast<float>(ja);
  const float fb = static_cast<float>(ib), gb = static_cast<float>(jb);
  const float dx = fb - fa, dy = gb - ga;
  if (dx == 0 && dy == 0) {
    Raise(ia, ja, static_cast<float>(za));
    return;
  }
  // Steps outside the grid (or the band) write nothing, so the walk is
  // limited to the grid's columns (or the band's rows); the positions taken
  // stay those of the whole line. A position is tested before it is made an
  // index: (int) truncates toward zero, so -1 < y < 0 still lands in row 0.
  if (std::fabs(dx) > std::fabs(dy)) {
    const float from = std::max(std::min(fa, fb), -1.0f);
    const float to = std::min(std::max(fa, fb), static_cast<float>(width));
    const float lo = -1.0f, hi = static_cast<float>(rowEnd);
    for (float x = from; x <= to; x += 1.0f) {
      const float y = ga + (dy / dx) * (x - fa);
      if (!(y > lo && y < hi)) continue;
      const float z = static_cast<float>(za + (zb - za) * ((x - fa) / dx));
      Raise(static_cast<int>(x), static_cast<int>(y), z);
    }
  } else {
    const float from = std::max(std::min(ga, gb), static_cast<float>(rowBegin));
    const float to = std::min(std::max(ga, gb), static_cast<float>(rowEnd - 1));
    const float lo = -1.0f, hi = static_cast<float>(width);
    for (float y = from; y <= to; y += 1.0f) {
      const float x = fa + (dx / dy) * (y - ga);
      if (!(x > lo && x < hi)) continue;
      const float z = static_cast<float>(za + (zb - za) * ((y - ga) / dy));
      Raise(static_cast<int>(x), static_cast<int>(y), z);
    }
  }
}

namespace {
// A band under way looks at its kill flag once per this many triangles.
constexpr size_t kTrianglesBetweenPolls = 4096;
}  // namespace

void CHeightMapRasterizer::RasterizeAll(dimensioned_data_map<float>& map,
                                        const std::vector<std::array<Point, 3>>& triangles) {
  RasterizeBands(map, map.GetData().GetCells().data(), map.GetWidth(), map.GetHeight(), nullptr,
                 triangles);
}

void CHeightMapRasterizer::RasterizeBands(const dimensioned_data_map<float>& coords, float* cells,
                                          int width, int height, const float* fill,
                                          const std::vector<std::array<Point, 3>>& triangles,
                                          int bandRows,
                                          const std::function<void(int, int, const float*)>* takeBand,
                                          tv::kill_flag_t* kill) {
  if (height <= 0 || width <= 0) return;
  const auto killed = [kill] { return kill && kill->Poll(); };
  if (!cells && !fill) return;

  // Cells of the corners once, and the rows each triangle can reach: its
  // fill stays within its corners' rows, a border step may round one row
  // beyond them.
  struct CellTriangle {
    int ci[3], cj[3];
    int64_t rowLo, rowHi;
  };
  std::vector<CellTriangle> cellTriangles(triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t) {
    CellTriangle& c = cellTriangles[t];
    for (int k = 0; k < 3; ++k)
      coords.WorldToCell(triangles[t][k].x, triangles[t][k].y, c.ci[k], c.cj[k]);
    c.rowLo = int64_t(std::min({c.cj[0], c.cj[1], c.cj[2]})) - 1;
    c.rowHi = int64_t(std::max({c.cj[0], c.cj[1], c.cj[2]})) + 1;
  }

  // One band: its rows filled first (when asked), so that the thread that
  // writes the rows is the one that first touches their memory.
  // Without a grid, a band's rows are its own.
  const auto band = [&](int rowBegin, int rowEnd) {
    if (rowBegin >= rowEnd || killed()) return;
    const size_t w = static_cast<size_t>(width);
    std::vector<float> own;
    float* rows = cells ? cells + static_cast<size_t>(rowBegin) * w : nullptr;
    if (!rows) {
      own.assign(static_cast<size_t>(rowEnd - rowBegin) * w, *fill);
      rows = own.data();
    } else if (fill) {
      std::fill(rows, rows + static_cast<size_t>(rowEnd - rowBegin) * w, *fill);
    }
    CHeightMapRasterizer r(coords, rows, width, height, rowBegin, rowEnd);
    for (size_t t = 0; t < triangles.size(); ++t) {
      if (t % kTrianglesBetweenPolls == kTrianglesBetweenPolls - 1 && killed()) return;
      const CellTriangle& c = cellTriangles[t];
      if (c.rowHi < rowBegin || c.rowLo >= rowEnd) continue;
      const Point* const p[3] = {&triangles[t][0], &triangles[t][1], &triangles[t][2]};
      r.RasterizeCells(c.ci, c.cj, p);
    }
    if (takeBand) (*takeBand)(rowBegin, rowEnd, rows);
  };
  // Bands of at most bandRows rows, one after another on this thread.
  const auto bandsOf = [&](int rowBegin, int rowEnd) {
    const int step = bandRows > 0 ? bandRows : rowEnd - rowBegin;
    for (int b = rowBegin; b < rowEnd; b += step) band(b, std::min(rowEnd, b + step));
  };

  // Small grids are not worth the threads.
  if (int64_t(width) * height < (int64_t(1) << 18) || height < 64) {
    bandsOf(0, height);
    return;
  }
  std::unique_ptr<tv::ThreadPool> pool;
  try {
    pool = std::make_unique<tv::ThreadPool>();
  } catch (const std::system_error&) {
    bandsOf(0, height);  // no threads to be had: the same work on this one
    return;
  }
  // Several bands a worker, so that a part covering only some rows still
  // spreads over all of them.
  const int bandCount = std::min(height / 16, pool->WorkerCount() * 4);
  const int rowsPerBand = (height + bandCount - 1) / bandCount;
  pool->ParallelFor(
      bandCount,
      [&](int b, int e) {
        for (int i = b; i < e; ++i)
          bandsOf(std::min(height, i * rowsPerBand), std::min(height, (i + 1) * rowsPerBand));
      },
      1);
}

std::vector<CPolyline2d> traceTriangleOutline(Box3 box, int divisions,
                                              const std::vector<std::array<Point, 3>>& triangles,
                                              tv::progress* node) {
  box.InflateXY(0.2);
  const Point size = box.GetSize();
  double cell = std::max(size.x, size.y) / divisions;
  if (!(cell > 0)) cell = 1.0;
  const int width = static_cast<int>(size.x / cell);
  const int height = static_cast<int>(size.y / cell);
  // Empty cells sit one unit below the lowest vertex and the trace level half
  // way between, so every cell a triangle touched counts as inside.
  const float fill = static_cast<float>(box.min.z - 1.0);

  // Only whether a cell was touched counts, so the grid is kept as one bit
  // a cell: each band of heights is rasterised on its own (a few megabytes)
  // and turned into its rows of bits, each row starting on a new word. An
  // empty map of the same origin and cell size places the points.
  dimensioned_data_map<float> coords;
  coords.Init(box.min.x, box.min.y, 0, 0, cell, fill);
  const bool cells = width > 0 && height > 0;
  const size_t wordsPerRow = cells ? (static_cast<size_t>(width) + 63) / 64 : 0;
  std::vector<uint64_t> inside(wordsPerRow * static_cast<size_t>(cells ? height : 0), 0);
  const double level = box.min.z - 0.5;
  constexpr size_t kBandBytes = size_t(4) << 20;
  const size_t rowBytes = sizeof(float) * static_cast<size_t>(std::max(width, 1));
  const int bandRows = static_cast<int>(std::clamp<size_t>(kBandBytes / rowBytes, 1, INT_MAX));
  // The node is stepped a band at a time; its kill flag stops the bands.
  std::shared_ptr<tv::kill_flag_t> kill;
  if (node) {
    if (node->IsCancelled()) return {};
    node->Reset(cells ? (height + bandRows - 1) / bandRows : 1);
    kill = node->NewKillFlag();
  }
  const std::function<void(int, int, const float*)> takeBand = [&](int rowBegin, int rowEnd,
                                                                   const float* rows) {
    if (node) node->Step();
    for (int y = rowBegin; y < rowEnd; ++y) {
      const float* row = rows + static_cast<size_t>(y - rowBegin) * static_cast<size_t>(width);
      uint64_t* bits = inside.data() + static_cast<size_t>(y) * wordsPerRow;
      for (int x = 0; x < width; ++x)
        if (level < row[x]) bits[x >> 6] |= uint64_t(1) << (x & 63);
    }
  };
  if (cells)
    CHeightMapRasterizer::RasterizeBands(coords, nullptr, width, height, &fill, triangles, bandRows,
                                         &takeBand, kill.get());
  if (kill && kill->Poll()) return {};
  if (node) node->Finish();

  height_contour_tracer tracer(inside.data(), cells ? width : 0, cells ? height : 0, box.min.x, box.min.y,
                               cell);
  tracer.TraceAll();
  std::vector<CPolyline2d> outlines = std::move(tracer.contours);
  for (CPolyline2d& outline : outlines) outline.Simplify(1e-8);
  return outlines;
}

bool CHeightMapRasterizer::WriteGreyPng(const char* path) const {
  if (width <= 0 || height <= 0 || !path) return false;
  float lo = 100000, hi = -100000;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const float v = *map->GetCell(i, j);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  const float scale = hi != lo ? 255 / (hi - lo) : 1;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      pixels[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(width)] =
          static_cast<unsigned char>(static_cast<int>((*map->GetCell(i, j) - lo) * scale));
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(path, width, height, 1, pixels.data(), width) != 0;
}
