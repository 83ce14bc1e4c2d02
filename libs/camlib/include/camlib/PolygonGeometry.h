#pragma once
// The machinable form of a polygon model: a flat list of indexed meshes, in
// the order they were added. A mesh's flag marks geometry that is not plain
// part (support solids, highlighted or selected objects): flagged meshes are
// left out of the outline and, on request, of the bounds, and they enter the
// drop-cutter geometry with the object marker set.
//
// CHeightMapRasterizer writes triangles into a height grid, keeping the
// highest z per cell; the grid is then traced into outlines.

#include <memory>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/dimensioned_data_map.h"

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
  // Every vertex, every edge at least minSize long and every facet at least
  // minSize across in X or Y enter once; empty when cancelled.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double reach, double minSize, double tolerance,
                                                   std::shared_ptr<tv::progress> node) const override;
  // {"TYPE": "polygon", "BOUNDS": the bounds of all meshes}.
  json_value ToJson() const override;

private:
  std::vector<std::shared_ptr<tvIndexedPolygonObject>> meshes;
};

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

private:
  dimensioned_data_map<float>* map;
  int width;
  int height;
};
