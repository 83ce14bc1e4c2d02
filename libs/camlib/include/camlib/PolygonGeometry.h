#pragma once
// The machinable form of a polygon model: a flat list of indexed meshes, in
// the order they were added. A mesh's flag marks geometry that is not plain
// part (support solids, highlighted or selected objects): flagged meshes are
// left out of the outline and, on request, of the bounds, and they enter the
// drop-cutter geometry with the object marker set.
//
// CHeightMapRasterizer writes triangles into a height grid, keeping the
// highest z per cell; the grid is then traced into outlines.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/dimensioned_data_map.h"

namespace tv {
struct kill_flag_t;
}  // namespace tv

class polygon_geometry : public CAMGeometry {
public:
  polygon_geometry() = default;
  // Deep copies of the source's meshes.
  polygon_geometry(const polygon_geometry& other);
  polygon_geometry& operator=(const polygon_geometry&) = delete;
  ~polygon_geometry() override;

  void AddMesh(std::shared_ptr<tvIndexedPolygonObject> mesh);
  void AddMeshCopy(const std::shared_ptr<tvIndexedPolygonObject>& mesh);
  int GetMeshCount() const { return static_cast<int>(meshes.size()); }
  // i must be below the mesh count.
  std::shared_ptr<tvIndexedPolygonObject> GetMesh(int i) const;
  void RemoveMesh(int i);
  // Flagged meshes included.
  int GetTriangleCount() const;

  // Record: mesh count (int), each mesh's record, the check value.
  bool Write(tv::archive_out& out) const override;
  // Appends the meshes read; false when the count or a mesh cannot be read
  // (the meshes read before stay) or the check value differs.
  bool Read(tv::archive_in& in) override;
  std::shared_ptr<CAMGeometry> Clone() const override;
  void Transform(const RigidTransform& transform, bool forward) override;
  bool WriteExtra(tv::archive_out& out) const override;
  bool ReadExtra(tv::archive_in& in) override;
  Box3 GetBoundingBox(bool skipFlagged) const override;
  // Silhouette of the unflagged meshes seen from above, on a grid of 8000
  // cells across the larger side of their bounds grown by 0.2; the height is
  // not used.
  std::vector<CPolyline2d> GetOutline(double z) const override;
  // The rasterisation steps the node a band at a time and gives up once it
  // is cancelled.
  std::vector<CPolyline2d> TraceOutline(double z, const std::shared_ptr<tv::progress>& node) const override;
  // Every vertex, every edge at least minSize long and every facet at least
  // minSize across in X or Y enter once; empty when cancelled. What is left
  // out by size suits a ball whose scallop step at the tolerance is three
  // times minSize.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double reach, double minSize, double tolerance,
                                                   std::shared_ptr<tv::progress> node) const override;
  // As BuildCLGeometry, but an edge shorter than minSize (a facet smaller
  // than minSize in X and Y) is left out only where it is also short (thin)
  // enough that none of these cutters can reach past it into the part by
  // more than half the tolerance; with no cutters exactly BuildCLGeometry.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometryForCutters(
      const std::vector<drop_cutter>& cutters, double reach, double minSize, double tolerance,
      std::shared_ptr<tv::progress> node) const override;
  // {"TYPE": "polygon", "BOUNDS": the bounds of all meshes}.
  json_value ToJson() const override;

private:
  // Edges shorter than minSize and no longer than soundLength, and facets
  // smaller than minSize in X and Y whose smallest altitude is no longer than
  // soundLength, are left out.
  std::shared_ptr<tv::cl_geometry> BuildSet(double reach, double minSize, double soundLength,
                                            double tolerance, std::shared_ptr<tv::progress> node) const;

  std::vector<std::shared_ptr<tvIndexedPolygonObject>> meshes;
};

// The outline seen from above of the triangles: box (their bounds) grown by
// 0.2 in X and Y, divided into `divisions` cells across its larger side, the
// triangles rasterised into that height grid and the covered cells traced;
// each outline simplified at 1e-8. Points are cell positions, so outlines
// follow the silhouette to within a cell. An empty box gives an empty grid
// and no outline.
std::vector<CPolyline2d> traceTriangleOutline(Box3 box, int divisions,
                                              const std::vector<std::array<Point, 3>>& triangles,
                                              tv::progress* node = nullptr);

// Scan converter of triangles into a float height grid, raising each cell to
// the highest z drawn into it. Cells outside the grid are ignored. The map
// must outlive the rasteriser.
class CHeightMapRasterizer {
public:
  // An edge between two cells, ordered so that y0 <= y1.
  struct RasterEdge {
    float z0, z1;
    int x0, y0, x1, y1;
    RasterEdge(int xa, int ya, float za, int xb, int yb, float zb);
  };
  // A run of cells on one row, ordered so that x0 <= x1.
  struct RasterSpan {
    float z0, z1;
    int x0, x1;
    RasterSpan(float za, int xa, float zb, int xb);
  };

  explicit CHeightMapRasterizer(dimensioned_data_map<float>& map);

  void Rasterize(const Point& p0, const Point& p1, const Point& p2);
  void DrawLine(const Point& a, const Point& b);
  void FillBetweenEdges(const RasterEdge& longEdge, const RasterEdge& shortEdge);
  void DrawSpan(const RasterSpan& span, int row);
  // Grey image of the grid, lowest value black, highest white, first row at
  // the bottom. False when the image cannot be written.
  bool WriteGreyPng(const char* path) const;

  // Rasterize for every triangle in order. The grid's rows are cut into
  // bands rasterised on worker threads; each cell sees the same writes in the
  // same order as one thread would give it, so the grid comes out the same.
  static void RasterizeAll(dimensioned_data_map<float>& map,
                           const std::vector<std::array<Point, 3>>& triangles);

private:
  friend std::vector<CPolyline2d> traceTriangleOutline(Box3 box, int divisions,
                                                       const std::vector<std::array<Point, 3>>& triangles,
                                                       tv::progress* node);

  // Writes only the rows rowBegin .. rowEnd - 1 of a grid of width x height
  // cells placed by the origin and cell size of `coords`; `rows` holds those
  // rows alone, row by row, rowBegin first.
  CHeightMapRasterizer(const dimensioned_data_map<float>& coords, float* rows, int width,
                       int height, int rowBegin, int rowEnd);
  // Rasterises the triangles into the grid (after filling every cell with
  // *fill when fill is given), in row bands on worker threads when the grid
  // is large. With no cells, each band of at most bandRows rows is
  // rasterised into rows of its own, filled with *fill first, and handed to
  // (*takeBand)(rowBegin, rowEnd, rows) on the thread that made it; bands
  // never share a row. Once kill is set, bands not yet begun are left out
  // and a band under way stops within a few thousand triangles: the grid
  // is then incomplete.
  static void RasterizeBands(const dimensioned_data_map<float>& coords, float* cells, int width,
                             int height, const float* fill,
                             const std::vector<std::array<Point, 3>>& triangles, int bandRows = 0,
                             const std::function<void(int, int, const float*)>* takeBand = nullptr,
                             tv::kill_flag_t* kill = nullptr);

  // Takes the map's current cell array and size; the public entry points
  // call it, so a map sized again after the rasteriser was made is still
  // written within its bounds.
  void Sync();
  void RasterizeCells(const int (&ci)[3], const int (&cj)[3], const Point* const (&p)[3]);
  void FillCells(const RasterEdge& longEdge, const RasterEdge& shortEdge);
  void LineCells(int ia, int ja, int ib, int jb, double za, double zb);
  void SpanCells(int64_t xa, float za, int64_t xb, float zb, int row);
  void Raise(int64_t x, int64_t y, float z) {
    if (x < 0 || x >= width || y < rowBegin || y >= rowEnd) return;
    const size_t row = static_cast<size_t>(y - firstRow);
    float& cell = cells[static_cast<size_t>(x) + row * static_cast<size_t>(width)];
    if (z > cell) cell = z;
  }

  dimensioned_data_map<float>* map;            // null when writing a bare grid
  const dimensioned_data_map<float>* coords;  // origin and cell size
  int width;
  int height;
  float* cells;     // rows firstRow .. rowEnd - 1 (at least)
  int firstRow = 0;  // the grid's row at cells[0]
  int rowBegin;
  int rowEnd;
};
