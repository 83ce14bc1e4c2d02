#include "tolvane/PolygonSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Where the level line o + t d (d a unit XY direction, t > 0) crosses the
// triangle at height z: appends each t. A triangle lying in the level or only
// touching it at a corner adds nothing.
void levelCrossings(const CFace2& face, const Point& o, const Point& d, double z, std::vector<double>& out) {
  const Point v[3] = {Point(face.p1), Point(face.p2), Point(face.p3)};
  Point cut[2];
  int found = 0;
  for (int i = 0; i < 3 && found < 2; ++i) {
    const Point& a = v[i];
    const Point& b = v[(i + 1) % 3];
    const double da = a.z - z, db = b.z - z;
    if (da == 0 && db == 0) return;  // an edge in the level: the neighbours answer
    if (da == 0) {
      if (found == 0 || cut[0].DistanceXY(a) > 0) cut[found++] = a;
    } else if ((da < 0) != (db < 0) && db != 0) {
      const Point p = a + (b - a) * (da / (da - db));
      if (found == 0 || cut[0].DistanceXY(p) > 0) cut[found++] = p;
    }
  }
  if (found < 2) return;
  // Solve o + t d = P + u (Q - P) in X and Y.
  const double ex = cut[1].x - cut[0].x, ey = cut[1].y - cut[0].y;
  const double det = ex * d.y - ey * d.x;
  if (det == 0) return;  // the segment runs along the line
  const double px = cut[0].x - o.x, py = cut[0].y - o.y;
  const double t = (ex * py - ey * px) / det;
  const double u = (d.x * py - d.y * px) / det;
  if (t > 0 && u >= 0 && u <= 1) out.push_back(t);
}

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

bool levelSupportEnds(const CPolygonModel2& model, const Point& from, const Point& toward, double z,
                      double reach, Point& start, Point& end) {
  Point d(toward.x - from.x, toward.y - from.y, 0);
  const double length = d.Length();
  if (!(length > 0)) return false;
  d = d / length;
  const Point o(from.x, from.y, z);
  std::vector<double> crossings;
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const auto object = model.GetObject(i);
    if (object->IsSupport()) continue;
    for (int k = 0; k < object->GetTriangleCount(); ++k) levelCrossings(object->GetTriangle(k), o, d, z, crossings);
  }
  if (crossings.empty()) return false;
  std::sort(crossings.begin(), crossings.end());
  const double entry = crossings.front();
  double depth = std::max(reach, 0.0);
  // Crossings within a hair of the entry are the same place seen by two triangles.
  const double hair = 1e-9 * std::max(1.0, entry);
  const auto exit = std::upper_bound(crossings.begin(), crossings.end(), entry + hair);
  if (exit != crossings.end()) depth = std::min(depth, (*exit - entry) / 2);
  start = o;
  end = o + d * (entry + depth);
  return true;
}

std::shared_ptr<tvIndexedPolygonObject> supportSolidMesh(const PolygonSupport& support) {
  auto object = makePolygonObject(0, support.GetTriangles());
  object->SetSupport(true);
  return object->MakeIndexedObject();
}
