#include "camlib/HeightmapGeometry.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "camlib/HeightContourTracer.h"
#include "camlib/clGeometry.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/binaryfile.h"
#include "tv/dimensioned_data_map.h"
#include "tv/json.h"
#include "tv/progress.h"

heightmap_geometry::heightmap_geometry(int width, int height, double dx, double dy,
                                       const Point& origin)
    : dx_(dx), dy_(dy), origin_(origin), heights_(width, height, 0.0f) {}

void heightmap_geometry::SetHeight(int x, int y, double value) {
  heights_.SetData(x, y, static_cast<float>(value));
}

Point heightmap_geometry::GetPosition(int x, int y) const {
  return Point(origin_.x + dx_ * x, origin_.y + dy_ * y, heights_.GetData(x, y) + origin_.z);
}

bool heightmap_geometry::GetNormal(int x, int y, Point& n) const {
  const int w = GetWidth(), h = GetHeight();
  const double f = heights_.GetData(x, y);
  const bool hasL = x > 0, hasR = x + 1 < w, hasD = y > 0, hasU = y + 1 < h;
  const double L = hasL ? heights_.GetData(x - 1, y) - f : 0;
  const double R = hasR ? heights_.GetData(x + 1, y) - f : 0;
  const double D = hasD ? heights_.GetData(x, y - 1) - f : 0;
  const double U = hasU ? heights_.GetData(x, y + 1) - f : 0;
  const double area = dx_ * dy_;
  n = Point(0, 0, 0);
  if (hasR && hasU) n += Point(-R * dy_, -U * dx_, area);
  if (hasL && hasU) n += Point(L * dy_, -U * dx_, area);
  if (hasL && hasD) n += Point(L * dy_, D * dx_, area);
  if (hasR && hasD) n += Point(-R * dy_, D * dx_, area);
  return n.TryMakeUnit();
}

bool heightmap_geometry::Write(tv::archive_out& out) const {
  out.WriteDouble(origin_.x);
  out.WriteDouble(origin_.y);
  out.WriteDouble(origin_.z);
  out.WriteDouble(dx_);
  out.WriteDouble(dy_);
  out.WriteInt(GetWidth());
  out.WriteInt(GetHeight());
  for (int y = 0; y < GetHeight(); ++y)
    for (int x = 0; x < GetWidth(); ++x) out.WriteFloat(heights_.GetData(x, y));
  out.WriteCrc();
  return out.IsGood();
}

bool heightmap_geometry::Read(tv::archive_in& in) {
  Point origin;
  double dx = 0, dy = 0;
  int32_t width = 0, height = 0;
  in.ReadDouble(origin.x);
  in.ReadDouble(origin.y);
  in.ReadDouble(origin.z);
  in.ReadDouble(dx);
  in.ReadDouble(dy);
  in.ReadInt(width);
  in.ReadInt(height);
  if (!in.IsGood() || width < 0 || height < 0) return false;
  // Grown as the floats arrive, so a damaged size cannot demand memory the
  // archive does not back.
  std::vector<float> cells;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  cells.reserve(std::min<size_t>(count, 1u << 20));
  for (size_t i = 0; i < count; ++i) {
    float v = 0;
    if (!in.ReadFloat(v)) return false;
    cells.push_back(v);
  }
  if (!in.CheckCrc() || !in.IsGood()) return false;
  origin_ = origin;
  dx_ = dx;
  dy_ = dy;
  heights_.Assign(width, height, cells);
  return true;
}

std::shared_ptr<CAMGeometry> heightmap_geometry::Clone() const {
  return std::make_shared<heightmap_geometry>(*this);
}

void heightmap_geometry::Transform(const RigidTransform& transform, bool forward) {
  if (!transform.IsRotationIdentity())
    throw tv::Exception("heightmap_geometry::Transform - only translations allowed");
  if (forward)
    origin_ += transform.GetTranslation();
  else
    origin_ -= transform.GetTranslation();
}

bool heightmap_geometry::WriteExtra(tv::archive_out& out) const { return out.IsGood(); }

bool heightmap_geometry::ReadExtra(tv::archive_in& in) { return in.IsGood(); }

Box3 heightmap_geometry::GetBoundingBox(bool) const {
  float lo = heights_.GetData(0, 0), hi = lo;
  for (const float v : heights_.GetCells()) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return Box3(Point(origin_.x, origin_.y, lo + origin_.z),
              Point(origin_.x + GetWidth() * dx_, origin_.y + GetHeight() * dy_, hi + origin_.z));
}

std::vector<CPolyline2d> heightmap_geometry::GetOutline(double z) const {
  const Box3 box = GetBoundingBox(true);
  // The map holds the stored heights; its fill lies below all of them.
  const double lowest = box.GetMin().z - origin_.z;
  dimensioned_data_map<float> map;
  map.Init(box.GetMin().x, box.GetMin().y, GetWidth(), GetHeight(), dx_,
           static_cast<float>(lowest - 1));
  for (int y = 0; y < GetHeight(); ++y)
    for (int x = 0; x < GetWidth(); ++x) map.SetCell(x, y, heights_.GetData(x, y));
  height_contour_tracer tracer(map, z - origin_.z);
  tracer.TraceAll();
  return tracer.GetContours();
}

std::shared_ptr<tv::cl_geometry> heightmap_geometry::BuildCLGeometry(
    double toolSize, double, double tolerance, std::shared_ptr<tv::progress> node) const {
  if (!node) node = std::make_shared<tv::progress>();
  const int w = GetWidth(), h = GetHeight();
  const Box3 box = GetBoundingBox(false);
  const long long cells = static_cast<long long>(w) * h;
  std::shared_ptr<tv::cl_geometry> target = makeClGeometry(
      box, static_cast<int>(std::min<long long>(cells, INT_MAX)), tolerance, toolSize, true);
  const bool pointMode = std::min(w, h) >= kPointModeMinCells;
  node->Split(2);
  const auto rows = node->Child(0);
  const auto build = node->Child(1);
  rows->Reset(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (pointMode) {
        Point n;
        GetNormal(x, y, n);
        if (!target->AddPoint(GetPosition(x, y), n, false, false)) throw std::bad_alloc();
      } else if (x + 1 < w && y + 1 < h) {
        const Point p00 = GetPosition(x, y), p10 = GetPosition(x + 1, y);
        const Point p01 = GetPosition(x, y + 1), p11 = GetPosition(x + 1, y + 1);
        target->Add(p00, p10, p01, false);
        target->Add(p11, p01, p10, false);
      }
    }
    if (!rows->Step()) return nullptr;
  }
  // A cancelled build leaves the geometry unbuilt; nothing may cut on it.
  if (!target->Build(build) || node->IsCancelled()) return nullptr;
  return target;
}

json_value heightmap_geometry::ToJson() const {
  json_value v = json_value::MakeObject();
  v["TYPE"].SetString("heightmap");
  v["BOUNDS"] = boxToJson(GetBoundingBox(false));
  return v;
}
