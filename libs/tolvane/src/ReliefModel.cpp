/*
 * Keeps a relief as a grid of float heights on a lattice: cell (x, y) lies at origin.x + x * dx,
 * origin.y + y * dy, and its height counts from origin.z. Moving the relief changes only the
 * origin, scaling changes the spacing and the heights, and rotation is refused. The extents are
 * cached under the change count, so code that alters the origin, the spacing or the cells has to
 * raise that count, or the former extents are given again. The machinable form, the JSON and the
 * undo step each take a copy of the heights.
 */
#include "tolvane/ReliefModel.h"

#include <cmath>

#include "camlib/HeightmapGeometry.h"
#include "camlib/clGeometry.h"
#include "tolvane/ReliefOperation.h"
#include "tv/Exception.h"
#include "tv/Transform.h"

tvReliefModel::tvReliefModel()
    : image(100, 100), grid(std::make_shared<ReliefGrid>(100, 100, 0.0f)), origin(0, 0, 0) {}

// The grid is copied cell by cell, so edits to either relief do not reach the other. The cached
// extents are left out, and enable_shared_from_this starts afresh because the copy has its own
// owner.
tvReliefModel::tvReliefModel(const tvReliefModel& other)
    : CGeometry(other),
      std::enable_shared_from_this<tvReliefModel>(),
      image(other.image),
      grid(other.grid ? std::make_shared<ReliefGrid>(*other.grid) : nullptr),
      origin(other.origin),
      dx(other.dx),
      dy(other.dy) {}

tvReliefModel::~tvReliefModel() = default;

void tvReliefModel::Transform(const RigidTransform& transform, bool forward) {
  // Tested before anything changes, so a refused transform leaves the relief where it was.
  if (!transform.IsRotationIdentity())
    throw tv::Exception("tvReliefModel::Transform - only translations allowed");
  IncrementChangeCount();
  if (forward)
    origin += transform.GetTranslation();
  else
    origin -= transform.GetTranslation();
}

std::shared_ptr<CGeometry> tvReliefModel::Clone() const {
  return std::make_shared<tvReliefModel>(*this);
}

Box3 tvReliefModel::GetBoundingBox(bool) const {
  Point lo, hi;
  if (!ComputeExtents(lo, hi)) return Box3();
  return Box3(lo, hi);
}

Box3 tvReliefModel::GetTransformedBoundingBox(RigidTransform transform, bool) const {
  if (!transform.IsRotationIdentity())
    throw tv::Exception("tvReliefModel::Transform - only translations allowed");
  Point lo, hi;
  if (!ComputeExtents(lo, hi)) return Box3();
  const Point t = transform.GetTranslation();
  return Box3(lo - t, hi - t);
}

std::shared_ptr<tv::cl_geometry> tvReliefModel::BuildCLGeometry(
    double reach, double minSize, double tolerance, std::shared_ptr<tv::progress> progress) {
  if (!grid) return nullptr;
  // The machinable form builds the same set the setup calculation cuts on.
  auto target = GetCAMGeometry()->BuildCLGeometry(reach, minSize, tolerance, progress);
  if (target) target->SetPolygonal(false);
  return target;
}

// The map is a snapshot and does not follow later edits. Heights go in without origin.z, since the
// origin is handed over beside them. The grid is not tested here; BuildCLGeometry does so before
// it calls.
std::shared_ptr<CAMGeometry> tvReliefModel::GetCAMGeometry() {
  const int32_t w = GetWidth(), h = GetHeight();
  auto map = std::make_shared<heightmap_geometry>(w, h, dx, dy, origin);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) map->SetHeight(x, y, grid->GetData(x, y));
  return map;
}

// Points are multiplied by the scale, normals are not. There is a normal for every row but the
// last: a 3 x 3 relief gives nine points and six normals.
json_value tvReliefModel::ToJson(double scale) const {
  json_value v = json_value::MakeObject();
  v["type"] = json_value::MakeString("relief");
  v["model"] = json_value::MakeArray();
  v["edges"] = json_value::MakeArray();
  v["check_surfaces"] = json_value::MakeArray();
  const int32_t w = GetWidth(), h = GetHeight();
  v["width"] = json_value::MakeInt(w);
  v["height"] = json_value::MakeInt(h);
  json_value& points = v["points"];
  points.SetArray();
  points.Reserve(w * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) points.AppendOwned(new json_value(pointToJson(GetPoint(x, y) * scale)));
  json_value& normals = v["normals"];
  normals.SetArray();
  if (h > 1) normals.Reserve((h - 1) * w);
  for (int32_t y = 0; y + 1 < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The last column keeps this upright normal; the others are computed from their neighbours
      // and brought to unit length.
      Point n(0, 0, 1);
      if (x + 1 < w) {
        n = GetNormal(x, y);
        n.TryMakeUnit();
      }
      normals.AppendOwned(new json_value(pointToJson(n)));
    }
  return v;
}

// Answers from the cache while the change count stands, otherwise scans every cell. On false, for
// a missing or empty grid, min and max are left untouched.
bool tvReliefModel::ComputeExtents(Point& min, Point& max) const {
  const ChangeCount current = GetChangeCount();
  if (extentsStamp == current) {
    min = extentsMin;
    max = extentsMax;
    return true;
  }
  if (!grid || grid->GetCells().empty()) return false;
  float low = grid->GetCells().front(), high = low;
  for (const float v : grid->GetCells()) {
    if (v < low) low = v;
    if (v > high) high = v;
  }
  extentsMin = Point(origin.x, origin.y, origin.z + low);
  // The extents run from first to last point, one step fewer than there are points: 100 columns at
  // 0.5 span 49.5.
  extentsMax = Point(origin.x + (GetWidth() - 1) * dx, origin.y + (GetHeight() - 1) * dy,
                     origin.z + high);
  // Stamped with the count read at the start, once both corners are stored.
  extentsStamp = current;
  min = extentsMin;
  max = extentsMax;
  return true;
}

bool tvReliefModel::GetExtents(Point& min, Point& max) { return ComputeExtents(min, max); }

bool tvReliefModel::Translate(const Point& offset) {
  origin += offset;
  IncrementChangeCount();
  return true;
}

// This and the other two rotations throw a string literal, which a handler for tv::Exception does
// not catch.
bool tvReliefModel::RotateX(const Point&, double) {
  throw "tvReliefModel::RotateX() : Cannot rotate a bitmap geometry";
}

bool tvReliefModel::RotateY(const Point&, double) {
  throw "tvReliefModel::RotateY() : Cannot rotate a bitmap geometry";
}

bool tvReliefModel::RotateZ(const Point&, double) {
  throw "tvReliefModel::RotateZ() : Cannot rotate a bitmap geometry";
}

// Scales about the centre of the extents. The grid grows from its origin, so the centre drifts and
// the origin is moved back by the drift: a span of 0 to 10 doubled becomes 0 to 20, its centre
// goes from 5 to 10, and the origin moves to -5.
bool tvReliefModel::Scale(double sx, double sy, double sz) {
  Point lo, hi;
  if (!grid || !GetExtents(lo, hi)) return false;
  const Point c0 = (lo + hi) / 2;
  dx *= sx;
  dy *= sy;
  for (float& v : grid->GetCells()) v = static_cast<float>(v * sz);
  // Without a new count the next GetExtents would return the box from before the scaling, and the
  // drift would come out as zero.
  IncrementChangeCount();
  GetExtents(lo, hi);
  const Point c1 = (lo + hi) / 2;
  origin -= c1 - c0;
  OnModified();
  return true;
}

Point tvReliefModel::GetPoint(int32_t x, int32_t y) const {
  if (!grid) throw "Invalid Map Data";
  const float h = grid->GetData(x, y);
  return Point(origin.x + x * dx, origin.y + y * dy, origin.z + h);
}

double tvReliefModel::GetZ(int32_t x, int32_t y) const {
  if (!grid) throw "Invalid Map Data";
  return grid->GetData(x, y) + origin.z;
}

void tvReliefModel::SetZ(int32_t x, int32_t y, double value) {
  if (!grid) throw "Invalid Map Data";
  grid->SetData(x, y, static_cast<float>(value));
  IncrementChangeCount();
}

// Blends the four points around (x, y) by their distance from it. Outside the lattice it returns
// false and leaves z alone; the last row and column still count as inside.
bool tvReliefModel::GetHeightAt(double x, double y, double& z) const {
  if (!grid || GetWidth() == 0 || GetHeight() == 0) return false;
  const double u = (x - origin.x) / dx, v = (y - origin.y) / dy;
  // Written as !(u >= 0) so that a NaN, which fails every comparison, is refused as well.
  if (!(u >= 0) || !(v >= 0) || u > GetWidth() - 1 || v > GetHeight() - 1) return false;
  const int32_t i = static_cast<int32_t>(std::floor(u)), j = static_cast<int32_t>(std::floor(v));
  const double fx = u - i, fy = v - j;
  const double z00 = GetZ(i, j);
  // A neighbour past the edge is replaced by z00, which cannot alter the result: on the last
  // column fx is 0, on the last row fy is 0.
  const double z10 = i + 1 < GetWidth() ? GetZ(i + 1, j) : z00;
  const double z01 = j + 1 < GetHeight() ? GetZ(i, j + 1) : z00;
  const double z11 = i + 1 < GetWidth() && j + 1 < GetHeight() ? GetZ(i + 1, j + 1) : z00;
  z = (1 - fy) * ((1 - fx) * z00 + fx * z10) + fy * ((1 - fx) * z01 + fx * z11);
  return true;
}

// Adds up the cross products of the steps to neighbouring points, one for each quadrant that
// exists, so edges and corners use fewer. The sum is not of unit length, and is zero when the grid
// has a single row or column. With dx and dy of 1 and a rise of 1 per column, an inner point gets
// four times (-1, 0, 1), which is (-4, 0, 4).
Point tvReliefModel::GetNormal(int32_t x, int32_t y) const {
  const double c = GetZ(x, y);
  const bool hasL = x > 0, hasD = y > 0, hasR = x + 1 < GetWidth(), hasU = y + 1 < GetHeight();
  const double L = hasL ? GetZ(x - 1, y) - c : 0;
  const double D = hasD ? GetZ(x, y - 1) - c : 0;
  const double R = hasR ? GetZ(x + 1, y) - c : 0;
  const double U = hasU ? GetZ(x, y + 1) - c : 0;
  const double area = dx * dy;
  Point n(0, 0, 0);
  if (hasR && hasU) n += Point(-R * dy, -dx * U, area);
  if (hasU && hasL) n += Point(L * dy, -dx * U, area);
  if (hasL && hasD) n += Point(L * dy, dx * D, area);
  if (hasD && hasR) n += Point(-R * dy, dx * D, area);
  return n;
}

void tvReliefModel::SetLattice(const Point& newOrigin, double newDx, double newDy) {
  origin = newOrigin;
  dx = newDx;
  dy = newDy;
  IncrementChangeCount();
}

std::shared_ptr<ReliefGrid> tvReliefModel::GetGridCopy() const {
  return grid ? std::make_shared<ReliefGrid>(*grid) : nullptr;
}

// Takes only a grid of the present size and shares it with the caller instead of copying it. Cells
// changed through the caller's pointer afterwards need their own IncrementChangeCount.
bool tvReliefModel::SetGrid(std::shared_ptr<ReliefGrid> newGrid) {
  if (!newGrid || !grid || newGrid->GetWidth() != grid->GetWidth() ||
      newGrid->GetHeight() != grid->GetHeight())
    return false;
  grid = std::move(newGrid);
  IncrementChangeCount();
  return true;
}

// Holds a copy of the heights as they are now, so it has to be made before the edit it is to undo.
// The relief must be owned by a shared_ptr, or weak_from_this gives an empty pointer.
std::shared_ptr<undo::tvUndo> tvReliefModel::MakeReplaceUndo() {
  return makeReliefReplaceUndo(weak_from_this(), GetGridCopy(), L"Replace Relief");
}

size_t tvReliefModel::GetMemorySize() const {
  return static_cast<size_t>(GetWidth()) * static_cast<size_t>(GetHeight()) * 4 +
         static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 5;
}
