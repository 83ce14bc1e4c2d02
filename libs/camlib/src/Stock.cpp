/*
 * Models the raw block to be machined as an axis-aligned box, held as its min and max corners.
 * GetCorners turns the box into triangles placed in a given frame; the two bounds methods and
 * IsBelowZ work from those triangles, while the other queries read the corners directly. The
 * moving and scaling methods leave the object alone and build a new stock, whereas SetCenter and
 * Normalize change it in place.
 */
#include "camlib/Stock.h"

#include <fmt/format.h>

#include "tv/Exception.h"
#include "tv/dimension.h"
#include "tv/utils.h"

CStock::~CStock() = default;

std::shared_ptr<CStock> makeRectStock(const Point& a, const Point& b) {
  return std::make_shared<CRectStock>(Box3(a, b));
}

CRectStock::CRectStock(const Box3& box) {
  if (box.IsValid()) {
    min = box.GetMin();
    max = box.GetMax();
  }
}

std::vector<CFace2> CRectStock::GetCorners(RigidTransform frame) const {
  std::vector<CFace2> faces;
  const Point dx(max.x - min.x, 0, 0);
  const Point dy(0, max.y - min.y, 0);
  const Point dz(0, 0, max.z - min.z);
  // A box with no extent along some axis yields no faces at all, so callers must cope with an
  // empty list.
  if (isNearlyEqual(dx.x, 0) || isNearlyEqual(dy.y, 0) || isNearlyEqual(dz.z, 0)) return faces;

  struct Side {
    Point corner, e1, e2;
  };
  // The edge order fixes the direction of e1 x e2, which points out of the box on each side: dz x
  // dy gives -X for the minimum X side. Swapping two edges would turn that side inside out.
  const Side sides[6] = {
      {min + dz, dx, dy},                // top, +Z
      {min + dy, dx, dy * -1},           // bottom, -Z
      {min, dz, dy},                     // minimum X
      {min + dx + dy, dz, dy * -1},      // maximum X
      {min, dx, dz},                     // minimum Y
      {min + dx + dy, dx * -1, dz},      // maximum Y
  };
  faces.reserve(12);
  for (const Side& s : sides) {
    // Both triangles of a side wind the same way around this normal. Its length is the side's
    // area, not 1.
    const Point n = s.e1.Cross(s.e2);
    const Point c = s.corner;
    faces.emplace_back(c, c + s.e1, c + s.e1 + s.e2, n);
    faces.emplace_back(c + s.e1 + s.e2, c + s.e2, c, n);
  }
  for (CFace2& f : faces) f.Transform(frame, false);
  return faces;
}

Box3 CRectStock::GetBounds() const { return facesBounds(GetCorners(RigidTransform())); }

Box3 CRectStock::GetBoundsInFrame(RigidTransform frame) const {
  return facesBounds(GetCorners(frame));
}

std::shared_ptr<CStock> CRectStock::Translated(const Point& offset) const {
  return makeRectStock(min + offset, max + offset);
}

// Works on offsets from the centre, so the centre stays put: x from 0 to 10 with sx = 2 becomes -5
// to 15, where Scaled would give 0 to 20.
std::shared_ptr<CStock> CRectStock::ScaledAboutCenter(double sx, double sy, double sz) const {
  const Point c = GetCenter();
  auto scale = [&](const Point& p) {
    const Point d = p - c;
    return Point(d.x * sx, d.y * sy, d.z * sz) + c;
  };
  return makeRectStock(scale(min), scale(max));
}

std::shared_ptr<CStock> CRectStock::Scaled(double sx, double sy, double sz) const {
  return makeRectStock(Point(min.x * sx, min.y * sy, min.z * sz),
                       Point(max.x * sx, max.y * sy, max.z * sz));
}

std::shared_ptr<CStock> CRectStock::FromBox(Box3 box) const {
  return std::make_shared<CRectStock>(box);
}

std::shared_ptr<CStock> CRectStock::CenteredAt(Box3 box) const {
  return Translated(box.GetCenter() - GetCenter());
}

// Shifts along Z only, until the bottom of this stock lies offset below the bottom of the box.
// With box bottom -5, offset 1 and min.z 0 the shift is -6.
std::shared_ptr<CStock> CRectStock::TopAt(Box3 box, double offset) const {
  return Translated(Point(0, 0, box.GetMin().z - offset - min.z));
}

std::string CRectStock::GetAPTString(RigidTransform frame, int fromUnits, int toUnits) const {
  const Point a = frame.ApplyInverse(min);
  const Point b = frame.ApplyInverse(max);
  auto conv = [&](double v) { return Dimension::ConvertValue(v, fromUnits, toUnits); };
  // fmt never uses the locale's decimal mark unless asked to.
  return fmt::format("STOCK/BLOCK, {:02.3f}, {:02.3f}, {:02.3f}, {:02.3f}, {:02.3f}, {:02.3f}",
                     conv(b.x - a.x), conv(b.y - a.y), conv(b.z - a.z), conv(a.x) * -1,
                     conv(a.y) * -1, conv(a.z) * -1);
}

std::wstring CRectStock::Description() const {
  throw tv::Exception("CStock::Description Not Implemented");
}

// The test is strict: one vertex exactly at z makes it false. A stock without faces counts as
// below.
bool CRectStock::IsBelowZ(double z, const SetupTransform& frame) const {
  for (const CFace2& f : GetCorners(frame.GetTransform())) {
    if (f.p1.z >= z || f.p2.z >= z || f.p3.z >= z) return false;
  }
  return true;
}

json_value CRectStock::ToJSON(int unitsFlag) const {
  const double f = unitsFlag == 0 ? 25.4 : 1.0;
  json_value j;
  j.SetObject();
  j["MIN"] = pointToJson(min * f);
  j["MAX"] = pointToJson(max * f);
  j["UNITS_MM"].SetBool(unitsFlag == 1);
  return j;
}

bool CRectStock::Equals(std::shared_ptr<CStock> other) const {
  // The cast gives null for an empty pointer as well as for another kind of stock, so both compare
  // unequal.
  const auto* rect = dynamic_cast<const CRectStock*>(other.get());
  return rect != nullptr && rect->min == min && rect->max == max;
}

void CRectStock::SetCenter(const Point& p) {
  // The half sizes must be taken before min is overwritten, or the box would change its size.
  const Point half(SizeX() / 2, SizeY() / 2, SizeZ() / 2);
  min = p - half;
  max = p + half;
}

// The edges count as inside. Beyond them the answer is the bottom of the block, as if nothing
// stood there.
double CRectStock::HeightAt(double x, double y) const {
  if (min.x <= x && x <= max.x && min.y <= y && y <= max.y) return max.z;
  return min.z;
}

void CRectStock::Normalize() {
  if (min.x > max.x) std::swap(min.x, max.x);
  if (min.y > max.y) std::swap(min.y, max.y);
  if (min.z > max.z) std::swap(min.z, max.z);
}
