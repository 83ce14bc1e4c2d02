#include "tolvane/PolygonSupport.h"

#include <cmath>

#include "camlib/clGeometry.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/json.h"

namespace {

constexpr int kRingPoints = 40;
constexpr double kTwoPi = 6.283185307179586;

// Reading 1, writing 0, for the serialisers that tell the two apart by 0.
int normalisedDirection(int direction) { return direction == 1 ? 1 : 0; }

}  // namespace

void PolygonSupport::SetEnds(const Point& startPoint, const Point& endPoint) {
  fixed_ = true;
  start = startPoint;
  end = endPoint;
}

void PolygonSupport::SetReference(const Point& reference, bool towardsMax) {
  fixed_ = false;
  ref = reference;
  maxDir = towardsMax;
}

bool PolygonSupport::Build(const CPolygonModel2& model, Box3 stockBox) {
  triangles.clear();
  if (!fixed_) {
    const Point d = horizontal ? Point(1, 0, 0) : Point(0, 1, 0);
    start = ref;
    end = ref;
    Point nearHit, farHit;
    if (!model.IntersectLine(ref, ref + d, nearHit, farHit)) return false;
    // The tab runs from the reference (stock side) to the part's nearer crossing.
    end = ref.DistanceSquared(nearHit) <= ref.DistanceSquared(farHit) ? nearHit : farHit;
    if (!stockBox.IsValid() || !stockBox.ContainsXY(start) || !stockBox.ContainsXY(end))
      return false;
  }
  BuildSolid();
  return true;
}

void PolygonSupport::BuildSolid() {
  Point a = start - end;
  a.TryMakeUnit();
  const Point up(0, 0, 1);
  const Point side = up.Cross(a);

  Point startRing[kRingPoints], endRing[kRingPoints];
  for (int i = 0; i < kRingPoints; ++i) {
    const double theta = i * kTwoPi / kRingPoints;
    const Point offset = side * (std::cos(theta) * width / 2) + up * (std::sin(theta) * height / 2);
    startRing[i] = start + offset;
    endRing[i] = end + offset;
  }
  triangles.reserve(3 * kRingPoints);
  for (int j = 0; j < kRingPoints; ++j) {
    const int k = (j + 1) % kRingPoints;
    Point n = (endRing[k] - endRing[j]).Cross(startRing[j] - endRing[j]);
    n.TryMakeUnit();
    triangles.emplace_back(startRing[j], endRing[j], endRing[k], n);
    triangles.emplace_back(endRing[k], startRing[k], startRing[j], n);
    triangles.emplace_back(start, startRing[j], startRing[k], a);
  }
}

Box3 PolygonSupport::GetBounds() const {
  Box3 box;
  for (const CFace2& f : triangles) {
    box.Extend(Point(f.p1));
    box.Extend(Point(f.p2));
    box.Extend(Point(f.p3));
  }
  return box;
}

Box3 PolygonSupport::GetTransformedBounds(const RigidTransform& transform) const {
  Box3 box;
  for (const CFace2& f : triangles) {
    box.Extend(transform.ApplyInverse(Point(f.p1)));
    box.Extend(transform.ApplyInverse(Point(f.p2)));
    box.Extend(transform.ApplyInverse(Point(f.p3)));
  }
  return box;
}

void PolygonSupport::Transform(const RigidTransform& transform, bool forward) {
  for (CFace2& f : triangles) f.Transform(transform, forward);
}

void PolygonSupport::AddToCLGeometry(const std::shared_ptr<tv::cl_geometry>& geometry) const {
  if (!geometry) return;
  // Support triangles carry the marker.
  for (const CFace2& f : triangles) geometry->Add(Point(f.p1), Point(f.p2), Point(f.p3), true);
}

bool PolygonSupport::Serialize(json_value& value, int direction) {
  const int dir = normalisedDirection(direction);
  bool ok = value["start"].SerializePoint(dir, start);
  ok = value["end"].SerializePoint(dir, end) && ok;
  ok = value["ref"].SerializePoint(dir, ref) && ok;
  ok = value["maxDir"].SerializeBool(dir, maxDir) && ok;
  ok = value["horizontal"].SerializeBool(dir, horizontal) && ok;
  ok = value["fixed_"].SerializeBool(dir, fixed_) && ok;
  ok = value["width"].SerializeDouble(dir, width) && ok;
  ok = value["height"].SerializeDouble(dir, height) && ok;

  json_value& list = value["triangles"];
  if (dir == 1) {
    triangles.clear();
    bool listOk = list.SerializeArray(1);
    for (int i = 0; listOk && i < list.Size(); ++i) {
      CFace2 face;
      try {
        listOk = list.At(i).SerializeQuad(1, face);
      } catch (const json_archive_error&) {
        listOk = false;  // a corner without its coordinates
      }
      if (listOk) triangles.push_back(face);
    }
    ok = listOk && ok;
    // Numbers a later save could not write, or beyond the model's range, fail the read.
    if (!isModelPoint(start) || !isModelPoint(end) || !isModelPoint(ref) ||
        !isModelCoordinate(width) || !isModelCoordinate(height) || !facesInModelRange(triangles))
      ok = false;
  } else {
    list.SerializeArray(0);
    for (CFace2 face : triangles) {
      json_value item;
      item.SerializeQuad(0, face);
      list.Append(item);
    }
  }
  return ok;
}

std::shared_ptr<tvIndexedPolygonObject> supportSolidMesh(const PolygonSupport& support) {
  auto object = makePolygonObject(0, support.GetTriangles());
  object->SetSupport(true);
  return object->MakeIndexedObject();
}
