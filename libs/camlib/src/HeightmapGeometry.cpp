#include "camlib/HeightmapGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
  std::vector<CPolyline2d> contours = tracer.GetContours();
  // The map's cells are square (dx wide); rows dy apart stretch the traced
  // outline along Y about the grid's first row.
  if (dy_ != dx_ && dx_ != 0) {
    const double y0 = box.GetMin().y, stretch = dy_ / dx_;
    for (CPolyline2d& contour : contours)
      for (Point2d& p : contour.m_points) p.y = y0 + (p.y - y0) * stretch;
  }
  return contours;
}

namespace {

// The two facets of the square from cell (x, y) to (x + 1, y + 1), split along
// the diagonal from (x, y) to (x + 1, y + 1) as the relief's surface is drawn
// and exported: (p00, p10, p11) and (p00, p11, p01), counter-clockwise seen
// from above.
struct square_t {
  Point p00, p10, p11, p01;
};

// How far into a facet a point can lie from the nearest of its corners: the
// circumradius of an acute facet, half the longest edge of any other.
double cornerReach(const Point& a, const Point& b, const Point& c) {
  const double ab = a.DistanceSquared(b), bc = b.DistanceSquared(c), ca = c.DistanceSquared(a);
  const double longest = std::max({ab, bc, ca});
  if (longest >= ab + bc + ca - longest) return std::sqrt(longest) / 2;
  const double twiceArea = (b - a).Cross(c - a).Length();
  if (!(twiceArea > 0)) return std::sqrt(longest) / 2;
  return std::sqrt(ab * bc * ca) / (2 * twiceArea);
}

// Decides where the cell vertices alone hold the cutter on the surface. The
// sampling step is a third of the scallop step of the setup's smallest cutter
// at the tolerance; for a ball of radius r that step is sqrt(8 t r - 4 t^2) / 3,
// which gives r back. A ball resting on a facet at a point `reach` away from
// its nearest corner sinks by r - sqrt(r^2 - reach^2) towards the facet when
// only the corners hold it, and by that over the facet's normal z vertically:
// level facets of fine cells lose little, steep ones (letter walls, steps)
// let the cutter fall through. Facets that would lose more than half the
// tolerance are entered as facets with their edges.
class facet_need_t {
public:
  facet_need_t(double step, double tolerance) : tolerance_(tolerance) {
    if (step > 0 && tolerance > 0) {
      const double scallop = 3 * step;
      radius_ = (scallop * scallop + 4 * tolerance * tolerance) / (8 * tolerance);
    }
  }
  // False when no cutter was given: the vertices stand for every cell.
  bool Active() const { return radius_ > 0; }
  bool Needed(const Point& a, const Point& b, const Point& c) const {
    Point n = (b - a).Cross(c - a);
    if (!n.TryMakeUnit()) return false;
    const double nz = std::fabs(n.z);
    const double reach = cornerReach(a, b, c);
    if (!(reach < radius_) || !(nz > 0)) return true;
    const double sink = radius_ - std::sqrt(radius_ * radius_ - reach * reach);
    return sink > 0.5 * tolerance_ * nz;
  }

private:
  double tolerance_;
  double radius_ = 0;
};

// The upward unit normal of a facet, (0, 0, 1) for a degenerate one.
Point facetNormal(const Point& a, const Point& b, const Point& c) {
  Point n = (b - a).Cross(c - a);
  if (!n.TryMakeUnit()) return Point(0, 0, 1);
  return n.z < 0 ? n * -1.0 : n;
}

}  // namespace

std::shared_ptr<tv::cl_geometry> heightmap_geometry::BuildCLGeometry(
    double toolSize, double step, double tolerance, std::shared_ptr<tv::progress> node) const {
  if (!node) node = std::make_shared<tv::progress>();
  const int w = GetWidth(), h = GetHeight();
  const Box3 box = GetBoundingBox(false);
  const long long cells = static_cast<long long>(w) * h;
  std::shared_ptr<tv::cl_geometry> target = makeClGeometry(
      box, static_cast<int>(std::min<long long>(cells, INT_MAX)), tolerance, toolSize, true);
  const bool pointMode = std::min(w, h) >= kPointModeMinCells;
  const facet_need_t need(step, tolerance);
  node->Split(2);
  const auto rows = node->Child(0);
  const auto build = node->Child(1);
  rows->Reset(h);
  const auto square = [&](int x, int y) {
    return square_t{GetPosition(x, y), GetPosition(x + 1, y), GetPosition(x + 1, y + 1),
                    GetPosition(x, y + 1)};
  };
  if (pointMode) {
    // Squares whose facets the vertices cannot stand for, by row: one flag per
    // square of the row below and of this row decides the shared edges.
    std::vector<char> below(static_cast<size_t>(w), 0), here(static_cast<size_t>(w), 0);
    const auto addEdge = [&](const Point& a, const Point& b, const Point& n) {
      if (!target->AddLine(a, b, n, false, false)) throw std::bad_alloc();
    };
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Point n;
        GetNormal(x, y, n);
        if (!target->AddPoint(GetPosition(x, y), n, false, false)) throw std::bad_alloc();
      }
      std::fill(here.begin(), here.end(), 0);
      if (need.Active() && y + 1 < h) {
        for (int x = 0; x + 1 < w; ++x) {
          const square_t q = square(x, y);
          if (!need.Needed(q.p00, q.p10, q.p11) && !need.Needed(q.p00, q.p11, q.p01)) continue;
          here[static_cast<size_t>(x)] = 1;
          const Point n0 = facetNormal(q.p00, q.p10, q.p11), n1 = facetNormal(q.p00, q.p11, q.p01);
          target->AddTriangle(q.p00, q.p10, q.p11, false);
          target->AddTriangle(q.p00, q.p11, q.p01, false);
          addEdge(q.p00, q.p11, n0);
          addEdge(q.p11, q.p01, n1);
          addEdge(q.p10, q.p11, n0);
          // The lower and left edges are shared with squares already visited.
          if (y == 0 || !below[static_cast<size_t>(x)]) addEdge(q.p00, q.p10, n0);
          if (x == 0 || !here[static_cast<size_t>(x - 1)]) addEdge(q.p00, q.p01, n1);
        }
      }
      // A flagged square's upper edge is the lower edge of the square above;
      // its right edge the left edge of the next one.
      std::swap(below, here);
      if (!rows->Step()) return nullptr;
    }
  } else {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x + 1 < w && y + 1 < h; ++x) {
        const square_t q = square(x, y);
        target->Add(q.p00, q.p10, q.p11, false);
        target->Add(q.p00, q.p11, q.p01, false);
      }
      if (!rows->Step()) return nullptr;
    }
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
