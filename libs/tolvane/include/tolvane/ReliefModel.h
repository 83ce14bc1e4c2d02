#pragma once
// tvReliefModel: a height map made from a picture, the document's geometry
// when a picture is machined instead of a mesh. One float height per pixel on
// a regular XY lattice: cell (x, y) stands at
// (origin.x + x dx, origin.y + y dy, origin.z + height(x, y)); row 0 is the
// bottom row of the picture. It can be moved and scaled but not rotated.
//
// Every change of origin, cell sizes or heights raises the change count; the
// cached extents are valid only while their stamp equals that count, and the
// display compares the same count to rebuild. The grid is shared (the display
// draws from it); SetGrid swaps in a new grid of the same size, so a reader
// holding the old pointer keeps consistent data.
//
// Always held by std::shared_ptr: undo records keep a weak reference to it.
// No locks; callers use a relief from one thread at a time.

#include <functional>
#include <memory>
#include <string>

#include "camlib/Geometry.h"
#include "tolvane/ReliefImage.h"
#include "tv/ZData.h"

class tvProgressBar;
namespace undo {
class tvUndo;
}

// The height of one relief pixel, relative to the origin's z.
using ReliefPoint = float;
using ReliefGrid = CZData<ReliefPoint>;

class tvReliefModel : public CGeometry, public std::enable_shared_from_this<tvReliefModel> {
public:
  // A 100 x 100 black picture, 100 x 100 zero heights, origin (0, 0, 0),
  // dx = dy = 0.01.
  tvReliefModel();
  // Same picture, origin and cell sizes, a deep copy of the grid; a fresh
  // change count and id, no cached extents.
  tvReliefModel(const tvReliefModel& other);
  tvReliefModel& operator=(const tvReliefModel&) = delete;
  ~tvReliefModel() override;

  bool Is2D() const override { return false; }
  // Moves the origin by the translation (forward) or its negation; throws
  // tv::Exception "tvReliefModel::Transform - only translations allowed" for a
  // transform with a rotation, before anything changes.
  void Transform(const RigidTransform& transform, bool forward) override;
  std::shared_ptr<CGeometry> Clone() const override;
  bool IsPolygonal() const override { return false; }
  // The box of the extents (invalid without a grid).
  Box3 GetBoundingBox(bool skipSupports) const override;
  // The extents moved by minus the translation; the rotation must be the
  // identity (else the Transform exception).
  Box3 GetTransformedBoundingBox(RigidTransform transform, bool skipSupports) const override;
  // The drop-cutter set of the machinable form (GetCAMGeometry); empty when
  // cancelled. reach is the tool size, minSize is not used.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double reach, double minSize, double tolerance,
                                                   std::shared_ptr<tv::progress> progress) override;
  // A heightmap_geometry with this relief's lattice and heights.
  std::shared_ptr<CAMGeometry> GetCAMGeometry() override;
  bool IsEmpty() const override { return !grid; }
  // {"type": "relief", "model", "edges", "check_surfaces": [], "width",
  // "height", "points": every cell's position times scale, row by row,
  // "normals": (height - 1) x width unit normals, (0, 0, 1) in the last column}.
  json_value ToJson(double scale) const override;
  // Lowest corner (origin, lowest height) and highest corner (last lattice
  // point, highest height); false without a grid.
  bool GetExtents(Point& min, Point& max) override;
  bool Translate(const Point& offset) override;
  // Reliefs cannot be rotated: each throws the C string
  // "tvReliefModel::RotateX() : Cannot rotate a bitmap geometry" (Y, Z alike).
  bool RotateX(const Point& centre, double degrees) override;
  bool RotateY(const Point& centre, double degrees) override;
  bool RotateZ(const Point& centre, double degrees) override;
  // Scales the cell sizes and heights, keeping the centre of the extents; no
  // factor is refused. False without a grid.
  bool Scale(double sx, double sy, double sz) override;

  // Model position of a cell. Throws the C string "Invalid Map Data" without a
  // grid, the grid's tv::Exception outside it.
  Point GetPoint(int32_t x, int32_t y) const;
  void GetPoint(int32_t x, int32_t y, Point& p) const { p = GetPoint(x, y); }
  Pointf GetPointf(int32_t x, int32_t y) const { return Pointf(GetPoint(x, y)); }
  // height(x, y) + origin.z.
  double GetZ(int32_t x, int32_t y) const;
  // Stores one height (relative to the origin's z); raises the change count.
  void SetZ(int32_t x, int32_t y, double value);
  // Height at a model position by bilinear interpolation; false outside the
  // lattice. A missing right or upper neighbour repeats the lower-left cell.
  bool GetHeightAt(double x, double y, double& z) const;
  // Unnormalised surface normal: the sum of the cross products of the
  // neighbour offsets around the cell, (0, 0, 0) where no pair exists.
  Point GetNormal(int32_t x, int32_t y) const;

  double GetDx() const { return dx; }
  double GetDy() const { return dy; }
  Point GetOrigin() const { return origin; }
  // Places the lattice (readers); raises the change count.
  void SetLattice(const Point& newOrigin, double newDx, double newDy);
  int32_t GetWidth() const { return grid ? grid->GetWidth() : 0; }
  int32_t GetHeight() const { return grid ? grid->GetHeight() : 0; }
  std::shared_ptr<ReliefGrid> GetGrid() const { return grid; }
  std::shared_ptr<ReliefGrid> GetGridCopy() const;
  // Accepted (true, change count raised) only when the new grid has the same
  // width and height as the present one.
  bool SetGrid(std::shared_ptr<ReliefGrid> newGrid);
  // A replace record ("Replace Relief") holding a deep copy of the heights,
  // taken before an operation changes them.
  std::shared_ptr<undo::tvUndo> MakeReplaceUndo();

  const ReliefImage& GetImage() const { return image; }
  // Replaces the picture kept for the job file (the heights are not touched).
  void SetImage(ReliefImage newImage) { image = std::move(newImage); }
  // 4 bytes per cell and 5 per picture pixel.
  size_t GetMemorySize() const;

  // Replaces picture, lattice and heights: cell sizes = pixelSize, origin 0,
  // heights from the picture's brightness spanning 0..height (black lowest
  // unless invert). Throws tv::Exception, changing nothing, for an empty
  // picture or a pixel size or height that is not a positive number. False
  // when cancelled: the grid is then all zeros of the new size and the former
  // picture is back. A picture handed over with std::move is kept, not copied.
  bool LoadImage(ReliefImage picture, double pixelSize, double height, bool invert,
                 tvProgressBar* progress);
  // Heights of the present grid from the present picture (same size); false
  // when cancelled, with the grid as it was. Throws tv::Exception for a height
  // that is not a positive number.
  bool BuildHeightMap(double height, bool invert, tvProgressBar* progress);

  // Export (UTF-8 paths). The triangle forms write binary STL or DXF by the
  // path's extension (any case); any other extension returns false with
  // nothing written. A file that does not open or a failed write is reported
  // through the platform ("STL Save Error") and returns false.
  // The top surface, two triangles per cell, in model coordinates.
  bool SaveSurface(const std::string& path);
  // A closed solid: the top reduced to the pixels where the surface bends,
  // a back plate 0.1 below the lowest point and walls. Placed with cell (0, 0)
  // at x = y = 0. False when cancelled (nothing written then).
  bool SaveSolid(const std::string& path, tvProgressBar* progress = nullptr);
  // The heights as a grey PNG.
  bool SaveBitmap(const std::string& path);

private:
  bool ComputeExtents(Point& min, Point& max) const;
  // BuildHeightMap; `gridIsZero` says the grid holds only zeros, which a
  // cancel then gives back without a copy of the grid kept meanwhile.
  bool FillHeights(double height, bool invert, tvProgressBar* progress, bool gridIsZero);

  ReliefImage image;
  std::shared_ptr<ReliefGrid> grid;
  Point origin;
  double dx = 0.01;
  double dy = 0.01;
  mutable Point extentsMin;
  mutable Point extentsMax;
  mutable ChangeCount extentsStamp;
};

// The grey picture of a grid: the selected value of each cell mapped from
// low..high to 0..255 (truncated), grid row 0 at the bottom of the picture;
// all black when every value is the same. An empty grid gives an empty picture.
ReliefImage reliefGridToImage(const ReliefGrid& grid,
                              const std::function<double(const ReliefPoint&)>& value =
                                  [](const ReliefPoint& p) { return static_cast<double>(p); });
