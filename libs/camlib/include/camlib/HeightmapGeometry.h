#pragma once
// The machinable form of a height grid (a relief): width x height cells, cell
// (x, y) standing at (origin.x + dx * x, origin.y + dy * y, height + origin.z).
// Heights are kept as floats relative to the origin's z. Copies are deep.

#include <memory>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "tv/Primitives.h"
#include "tv/ZData.h"

class heightmap_geometry : public CAMGeometry {
public:
  // Reliefs with both sides at least this many cells enter the drop-cutter
  // geometry as one vertex per cell instead of two facets.
  static constexpr int kPointModeMinCells = 300;

  // All heights 0. Throws tv::Exception for a negative width or height.
  heightmap_geometry(int width, int height, double dx, double dy, const Point& origin);
  heightmap_geometry(const heightmap_geometry& other) = default;
  heightmap_geometry& operator=(const heightmap_geometry&) = delete;
  ~heightmap_geometry() override = default;

  int GetWidth() const { return heights_.GetWidth(); }
  int GetHeight() const { return heights_.GetHeight(); }
  double GetDx() const { return dx_; }
  double GetDy() const { return dy_; }
  const Point& GetOrigin() const { return origin_; }

  // Stores the value (relative to the origin's z); throws tv::Exception outside the grid.
  void SetHeight(int x, int y, double value);
  // The stored height; throws tv::Exception outside the grid.
  float GetStoredHeight(int x, int y) const { return heights_.GetData(x, y); }
  Point GetPosition(int x, int y) const;
  // Unit normal from the complete quadrants around the cell; false (and zero)
  // when it has none or they cancel.
  bool GetNormal(int x, int y, Point& n) const;

  // Origin, cell sizes, width, height, the heights row by row, the check value.
  bool Write(tv::archive_out& out) const override;
  // Reads what Write wrote, resizing the grid to the stored size. Changes
  // nothing and returns false when the archive fails or the check value differs.
  bool Read(tv::archive_in& in) override;
  std::shared_ptr<CAMGeometry> Clone() const override;
  // Translations only: throws tv::Exception for a transform with a rotation.
  void Transform(const RigidTransform& transform, bool forward) override;
  bool WriteExtra(tv::archive_out& out) const override;
  bool ReadExtra(tv::archive_in& in) override;
  // X and Y from the origin to one cell past the last cell; Z over the cell
  // positions. Throws tv::Exception for a grid without cells.
  Box3 GetBoundingBox(bool skipFlagged) const override;
  // Outlines of the cells whose position lies above z.
  std::vector<CPolyline2d> GetOutline(double z) const override;
  // The surface as the relief's triangle export draws it: two facets per
  // square of four cells, split from (x, y) to (x + 1, y + 1). Small grids
  // enter as those facets with their edges and corners. Large grids enter as
  // one vertex with its normal per cell, and where a cutter could sink more
  // than half the tolerance into a facet between its corners (a steep or
  // coarse square, or a cutter with a flat bottom or a point), also as that
  // square's two facets and their edges. Here the cutter is a ball worked
  // back from minSize, the smallest cutter's sampling step (a third of its
  // scallop step at the tolerance); with no sampling step (minSize 0) the
  // vertices stand alone. Empty when cancelled.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double toolSize, double minSize,
                                                   double tolerance,
                                                   std::shared_ptr<tv::progress> node) const override;
  // As BuildCLGeometry, the facets decided by the cutters themselves (minSize
  // is not used); with no cutters exactly BuildCLGeometry.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometryForCutters(
      const std::vector<drop_cutter>& cutters, double toolSize, double minSize, double tolerance,
      std::shared_ptr<tv::progress> node) const override;
  // {"TYPE": "heightmap", "BOUNDS": the bounds}.
  json_value ToJson() const override;

private:
  std::shared_ptr<tv::cl_geometry> BuildForCutters(const std::vector<drop_cutter>& cutters,
                                                   double toolSize, double tolerance,
                                                   std::shared_ptr<tv::progress> node) const;

  double dx_;
  double dy_;
  Point origin_;
  CZData<float> heights_;
};
