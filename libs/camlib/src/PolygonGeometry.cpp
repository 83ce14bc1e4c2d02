#include "camlib/PolygonGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "camlib/HeightContourTracer.h"
#include "camlib/clGeometry.h"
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

std::vector<CPolyline2d> polygon_geometry::GetOutline(double) const {
  Box3 box = GetBoundingBox(true);
  box.InflateXY(0.2);
  const Point size = box.GetSize();
  double cell = std::max(size.x, size.y) / 8000;
  if (!(cell > 0)) cell = 1.0;
  dimensioned_data_map<float> map;
  map.Init(box.min.x, box.min.y, static_cast<int>(size.x / cell), static_cast<int>(size.y / cell),
           cell, static_cast<float>(box.min.z - 1.0));
  CHeightMapRasterizer rasterizer(map);
  for (const auto& m : meshes) {
    if (m->IsFlagged()) continue;
    const int triangles = static_cast<int>(m->GetTriangleCount());
    for (int t = 0; t < triangles; ++t) {
      const CFace2 f = m->GetTriangle(t);
      rasterizer.Rasterize(Point(f.p1), Point(f.p2), Point(f.p3));
    }
  }
  // Every covered cell lies above the fill, which is 1.0 below the lowest z.
  height_contour_tracer tracer(map, box.min.z - 0.5);
  tracer.TraceAll();
  std::vector<CPolyline2d> outlines = std::move(tracer.contours);
  for (CPolyline2d& outline : outlines) outline.Simplify(1e-8);
  return outlines;
}

namespace {

// Enters one mesh into the drop-cutter geometry; `set` is released when the
// node is cancelled.
void addMesh(const tvIndexedPolygonObject& mesh, std::shared_ptr<tv::cl_geometry>& set,
             double minSize, const std::shared_ptr<tv::progress>& node) {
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
    if (minSize > a.Distance(b)) continue;
    set->AddLine(a, b, Point(e.normal), flagged, false);
  }
  edges = {};

  const int triangles = static_cast<int>(mesh.GetTriangleCount());
  for (int t = 0; t < triangles; ++t) {
    const CFace2 f = mesh.GetTriangle(t);
    const Point v0(f.p1), v1(f.p2), v2(f.p3);
    const double sizeX = std::max({v0.x, v1.x, v2.x}) - std::min({v0.x, v1.x, v2.x});
    const double sizeY = std::max({v0.y, v1.y, v2.y}) - std::min({v0.y, v1.y, v2.y});
    if (!(minSize > std::max(sizeX, sizeY))) set->AddTriangle(v0, v1, v2, flagged);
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
  if (!node) node = std::make_shared<tv::progress>();
  node->Reset();
  auto meshStage = node->AddChild();
  meshStage->Split(static_cast<int>(meshes.size()));
  auto buildStage = node->AddChild();

  const int n = GetTriangleCount();
  const Box3 box = GetBoundingBox(false);
  std::shared_ptr<tv::cl_geometry> set = makeClGeometry(box, n, tolerance, reach, true);
  for (size_t i = 0; i < meshes.size(); ++i) {
    addMesh(*meshes[i], set, minSize, meshStage->Child(static_cast<int>(i)));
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
    : map(&m), width(m.GetWidth()), height(m.GetHeight()) {}

void CHeightMapRasterizer::Rasterize(const Point& p0, const Point& p1, const Point& p2) {
  const Point* p[3] = {&p0, &p1, &p2};
  int ci[3], cj[3];
  float z[3];
  for (int k = 0; k < 3; ++k) {
    map->WorldToCell(p[k]->x, p[k]->y, ci[k], cj[k]);
    z[k] = static_cast<float>(p[k]->z);
  }
  const RasterEdge e[3] = {RasterEdge(ci[0], cj[0], z[0], ci[1], cj[1], z[1]),
                           RasterEdge(ci[1], cj[1], z[1], ci[2], cj[2], z[2]),
                           RasterEdge(ci[2], cj[2], z[2], ci[0], cj[0], z[0])};
  int longest = 0;
  for (int k = 1; k < 3; ++k)
    if (e[k].y1 - e[k].y0 > e[longest].y1 - e[longest].y0) longest = k;
  FillBetweenEdges(e[longest], e[(longest + 1) % 3]);
  FillBetweenEdges(e[longest], e[(longest + 2) % 3]);
  DrawLine(p0, p1);
  DrawLine(p1, p2);
  DrawLine(p2, p0);
}

void CHeightMapRasterizer::FillBetweenEdges(const RasterEdge& L, const RasterEdge& S) {
  const float dyL = static_cast<float>(L.y1 - L.y0);
  const float dyS = static_cast<float>(S.y1 - S.y0);
  if (dyL == 0 || dyS == 0) return;
  float tL = static_cast<float>(S.y0 - L.y0) / dyL;
  float tS = 0;
  const float stepL = 1 / dyL, stepS = 1 / dyS;
  for (int y = S.y0; y < S.y1; ++y) {
    if (y >= 0 && y < height) {
      const int xS = static_cast<int>(static_cast<float>(S.x1 - S.x0) * tS) + S.x0;
      const float zS = S.z0 + (S.z1 - S.z0) * tS;
      const int xL = static_cast<int>(static_cast<float>(L.x1 - L.x0) * tL) + L.x0;
      const float zL = L.z0 + (L.z1 - L.z0) * tL;
      DrawSpan(RasterSpan(zL, xL, zS, xS), y);
    }
    tL += stepL;
    tS += stepS;
  }
}

void CHeightMapRasterizer::DrawSpan(const RasterSpan& span, int y) {
  if (span.x1 == span.x0) return;
  const float step = 1.0f / static_cast<float>(span.x1 - span.x0);
  float t = 0;
  for (int x = span.x0; x <= span.x1; ++x) {
    map->RaiseCell(x, y, span.z0 + (span.z1 - span.z0) * t);
    t += step;
  }
}

void CHeightMapRasterizer::DrawLine(const Point& a, const Point& b) {
  int ia, ja, ib, jb;
  map->WorldToCell(a.x, a.y, ia, ja);
  map->WorldToCell(b.x, b.y, ib, jb);
  const float fa = static_cast<float>(ia), ga = static_cast<float>(ja);
  const float fb = static_cast<float>(ib), gb = static_cast<float>(jb);
  const float dx = fb - fa, dy = gb - ga;
  if (dx == 0 && dy == 0) {
    map->RaiseCell(ia, ja, static_cast<float>(a.z));
    return;
  }
  // Steps outside the grid write nothing, so the walk is limited to the
  // grid's columns (or rows); the steps taken stay those of the whole line.
  if (std::fabs(dx) > std::fabs(dy)) {
    const float from = std::max(std::min(fa, fb), -1.0f);
    const float to = std::min(std::max(fa, fb), static_cast<float>(width));
    for (float x = from; x <= to; x += 1.0f) {
      const float y = ga + (dy / dx) * (x - fa);
      const float z = static_cast<float>(a.z + (b.z - a.z) * ((x - fa) / dx));
      map->RaiseCell(static_cast<int>(x), static_cast<int>(y), z);
    }
  } else {
    const float from = std::max(std::min(ga, gb), -1.0f);
    const float to = std::min(std::max(ga, gb), static_cast<float>(height));
    for (float y = from; y <= to; y += 1.0f) {
      const float x = fa + (dx / dy) * (y - ga);
      const float z = static_cast<float>(a.z + (b.z - a.z) * ((y - ga) / dy));
      map->RaiseCell(static_cast<int>(x), static_cast<int>(y), z);
    }
  }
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
