#include "camlib/HeightmapGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "camlib/HeightContourTracer.h"
#include "camlib/cl.h"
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

// What the corner tests ask of a facet, measured once for all cutters. The
// measures seen from above are taken only when asked for.
struct facet_shape_t {
  bool degenerate = true;
  double nz = 0;         // the upward unit normal's z
  double sinTilt = 0;    // the normal's horizontal length: the sine of the tilt
  double slope = 0;      // rise per unit of run along the steepest line
  double reach = 0;      // how far into the facet a point lies from its nearest corner
  double flatReach = 0;  // the same seen from above
  double fall = 0;       // the facet's length seen from above along its steepest line
  double longest = 0;    // its longest edge seen from above
};

facet_shape_t measureFacet(const Point& a, const Point& b, const Point& c, bool fromAbove) {
  facet_shape_t f;
  Point n = (b - a).Cross(c - a);
  if (!n.TryMakeUnit()) return f;
  f.degenerate = false;
  f.nz = std::fabs(n.z);
  f.sinTilt = std::hypot(n.x, n.y);
  f.slope = f.nz > 0 ? f.sinTilt / f.nz : 0;
  f.reach = cornerReach(a, b, c);
  if (!fromAbove) return f;
  const Point fa(a.x, a.y, 0), fb(b.x, b.y, 0), fc(c.x, c.y, 0);
  f.flatReach = cornerReach(fa, fb, fc);
  f.longest = std::sqrt(std::max({fa.DistanceSquared(fb), fb.DistanceSquared(fc), fc.DistanceSquared(fa)}));
  if (f.sinTilt > 0) {
    const double ux = n.x / f.sinTilt, uy = n.y / f.sinTilt;
    const double pa = ux * a.x + uy * a.y, pb = ux * b.x + uy * b.y, pc = ux * c.x + uy * c.y;
    f.fall = std::max({pa, pb, pc}) - std::min({pa, pb, pc});
  }
  return f;
}

// How deep one cutter can sink below a facet where only the facet's corners
// hold it: an upper bound, measured vertically, over every place within the
// facet where the cutter can touch the facet's plane, taken from the part of
// the cutter that touches a plane of that tilt. Infinite where the corners
// may not hold the cutter at all.
class corner_hold_t {
public:
  explicit corner_hold_t(const drop_cutter& cutter)
      : flat_(cutter.GetFlatRadius()), corner_(cutter.GetCornerRadius()) {
    if (cutter.IsTapered() && cutter.GetTopRadius() > cutter.GetTangentRadius())
      flankSlope_ = cutter.GetFlankSlope();
  }

  // Whether Sink reads the measures seen from above.
  bool UsesShapeFromAbove() const { return !(corner_ > 0); }

  double Sink(const facet_shape_t& f) const {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    if (!(f.nz > 0)) return kNever;
    // As steep as a tapered flank or steeper: the plane meets the flank or the
    // top of the flutes, which the corners hold anywhere along it.
    if (!(f.slope < flankSlope_)) return kNever;
    const bool tapered = flankSlope_ < kNever;
    if (corner_ > 0) {
      // On the corner arc. The cutter holds the ball of the corner radius that
      // touches the plane where it does, so it sinks no deeper than that ball
      // held by a point of the plane at the facet's reach from the contact,
      // uphill of it (the worst side): lowered by d, the ball meets the point
      // where d^2 - 2 d A + reach^2 = 0, A = r nz - reach sin(tilt); with
      // A <= reach the ball slips past the point.
      const double a = corner_ * f.nz - f.reach * f.sinTilt;
      if (!(a > f.reach)) return kNever;
      return f.reach * f.reach / (a + std::sqrt((a - f.reach) * (a + f.reach)));
    }
    if (flat_ > 0) {
      // On the rim of the flat bottom, which tilts away from the plane by the
      // slope: held by the facet's lowest corner, at most the facet's fall
      // downhill of the contact, it sinks by the slope times that distance.
      // The rim curves away from its tangent by up to longest^2 / 2 r over the
      // facet: a corner that far beside the contact must lie that much further
      // downhill to stand under the bottom, or it stands under the flank.
      const double curve = f.longest * f.longest / (2 * flat_);
      if (!tapered) return f.slope * (f.fall + curve);
      return std::min(f.slope * f.fall + flankSlope_ * curve, (flankSlope_ + f.slope) * f.flatReach);
    }
    // A sharp tip, a cone of the flank's slope about it; a cutter without
    // radius or flank is a needle that falls between any corners.
    if (tapered) return (flankSlope_ + f.slope) * f.flatReach;
    return kNever;
  }

private:
  double flat_;
  double corner_;
  double flankSlope_ = std::numeric_limits<double>::infinity();
};

// Decides where the cell vertices alone hold the cutters on the surface: a
// facet any cutter could sink into by more than half the tolerance between
// its corners is entered as a facet with its edges.
class facet_need_t {
public:
  facet_need_t(const std::vector<drop_cutter>& cutters, double tolerance) : tolerance_(tolerance) {
    if (tolerance > 0)
      for (const drop_cutter& cutter : cutters) {
        holds_.emplace_back(cutter);
        fromAbove_ = fromAbove_ || holds_.back().UsesShapeFromAbove();
      }
  }
  // False when no cutter was given: the vertices stand for every cell.
  bool Active() const { return !holds_.empty(); }
  bool Needed(const Point& a, const Point& b, const Point& c) const {
    const facet_shape_t shape = measureFacet(a, b, c, fromAbove_);
    if (shape.degenerate) return false;
    for (const corner_hold_t& hold : holds_)
      if (!(hold.Sink(shape) <= 0.5 * tolerance_)) return true;
    return false;
  }

private:
  double tolerance_;
  std::vector<corner_hold_t> holds_;
  bool fromAbove_ = false;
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
  // The sampling step is a third of the scallop step of the smallest cutter
  // at the tolerance; for a ball of radius r that step is sqrt(8 t r - 4 t^2)
  // / 3, which gives r back. That ball stands for the cutters.
  std::vector<drop_cutter> cutters;
  if (step > 0 && tolerance > 0) {
    const double scallop = 3 * step;
    const double r = (scallop * scallop + 4 * tolerance * tolerance) / (8 * tolerance);
    cutters.emplace_back(r, r, r, 2 * r, r, 0);
  }
  return BuildForCutters(cutters, toolSize, tolerance, std::move(node));
}

std::shared_ptr<tv::cl_geometry> heightmap_geometry::BuildCLGeometryForCutters(
    const std::vector<drop_cutter>& cutters, double toolSize, double minSize, double tolerance,
    std::shared_ptr<tv::progress> node) const {
  if (cutters.empty()) return BuildCLGeometry(toolSize, minSize, tolerance, std::move(node));
  return BuildForCutters(cutters, toolSize, tolerance, std::move(node));
}

std::shared_ptr<tv::cl_geometry> heightmap_geometry::BuildForCutters(
    const std::vector<drop_cutter>& cutters, double toolSize, double tolerance,
    std::shared_ptr<tv::progress> node) const {
  if (!node) node = std::make_shared<tv::progress>();
  const int w = GetWidth(), h = GetHeight();
  const Box3 box = GetBoundingBox(false);
  const long long cells = static_cast<long long>(w) * h;
  std::shared_ptr<tv::cl_geometry> target = makeClGeometry(
      box, static_cast<int>(std::min<long long>(cells, INT_MAX)), tolerance, toolSize, true);
  const bool pointMode = std::min(w, h) >= kPointModeMinCells;
  const facet_need_t need(cutters, tolerance);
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
