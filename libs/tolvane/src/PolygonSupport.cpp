#include "tolvane/PolygonSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>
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

// A triangle cut by the vertical plane through the level line o + t d (d a
// unit XY direction), in the plane's (t, z) coordinates: a segment, or for a
// triangle standing in that plane the triangle itself; no points when the
// triangle does not meet the plane.
struct LevelSection {
  int count = 0;
  double t[6];
  double z[6];
  void Add(double tt, double zz) {
    if (count < 6) {
      t[count] = tt;
      z[count] = zz;
      ++count;
    }
  }
};

LevelSection levelSection(const CFace2& face, const Point& o, const Point& d) {
  const Point v[3] = {Point(face.p1), Point(face.p2), Point(face.p3)};
  double side[3], along[3];
  for (int i = 0; i < 3; ++i) {
    const double px = v[i].x - o.x, py = v[i].y - o.y;
    side[i] = d.x * py - d.y * px;
    along[i] = d.x * px + d.y * py;
  }
  LevelSection section;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (side[i] == 0) section.Add(along[i], v[i].z);
    if ((side[i] < 0 && side[j] > 0) || (side[i] > 0 && side[j] < 0)) {
      const double u = side[i] / (side[i] - side[j]);
      section.Add(along[i] + (along[j] - along[i]) * u, v[i].z + (v[j].z - v[i].z) * u);
    }
  }
  return section;
}

// The t-range of the part of a section at or above z (`above`), else at or
// below it: where the triangle reaches the level from that side. False when
// no part of the section lies there.
bool levelStretch(const LevelSection& s, double z, bool above, double& from, double& to) {
  bool found = false;
  auto take = [&](double t) {
    if (!found) from = to = t;
    from = std::min(from, t);
    to = std::max(to, t);
    found = true;
  };
  for (int i = 0; i < s.count; ++i) {
    if (above ? s.z[i] >= z : s.z[i] <= z) take(s.t[i]);
    // Where a chord between two points of the section crosses the level; the
    // chords include the section's edges, and the crossings of the inner ones
    // lie within the section anyway.
    for (int k = i + 1; k < s.count; ++k)
      if ((s.z[i] < z && s.z[k] > z) || (s.z[i] > z && s.z[k] < z))
        take(s.t[i] + (s.t[k] - s.t[i]) * ((z - s.z[i]) / (s.z[k] - s.z[i])));
  }
  return found;
}

using Stretches = std::vector<std::pair<double, double>>;

// Sorted and joined where they touch within `join`.
Stretches joined(Stretches list, double join) {
  std::sort(list.begin(), list.end());
  Stretches out;
  for (const auto& s : list) {
    if (!out.empty() && s.first <= out.back().second + join)
      out.back().second = std::max(out.back().second, s.second);
    else
      out.push_back(s);
  }
  return out;
}

// The common part of two sorted, joined lists.
Stretches common(const Stretches& a, const Stretches& b) {
  Stretches out;
  size_t i = 0, k = 0;
  while (i < a.size() && k < b.size()) {
    const double lo = std::max(a[i].first, b[k].first), hi = std::min(a[i].second, b[k].second);
    if (lo <= hi) out.emplace_back(lo, hi);
    if (a[i].second < b[k].second)
      ++i;
    else
      ++k;
  }
  return out;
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

void PolygonSupport::Move(const RigidTransform& motion) {
  start = motion.Apply(start);
  end = motion.Apply(end);
  ref = motion.Apply(ref);
  if (!fixed_) {
    const Point axis = motion.Apply(horizontal ? Point(1, 0, 0) : Point(0, 1, 0)) - motion.Apply(Point(0, 0, 0));
    constexpr double kAligned = 1e-9;
    if (std::fabs(axis.y) <= kAligned && std::fabs(axis.z) <= kAligned)
      horizontal = true;
    else if (std::fabs(axis.x) <= kAligned && std::fabs(axis.z) <= kAligned)
      horizontal = false;
    else
      fixed_ = true;  // the ends it was built with, carried along
  }
  if (!triangles.empty()) {
    triangles.clear();
    BuildSolid();
  }
}

bool PolygonSupport::CutStartTo(const Box3& box) {
  if (!box.IsValid() || box.ContainsXY(start) || !box.ContainsXY(end)) return false;
  // The largest fraction of the way from the end to the start that stays in the box.
  double f = 1;
  const double lo[2] = {box.GetMin().x, box.GetMin().y}, hi[2] = {box.GetMax().x, box.GetMax().y};
  const double e[2] = {end.x, end.y}, s[2] = {start.x, start.y};
  for (int k = 0; k < 2; ++k) {
    if (s[k] > hi[k]) f = std::min(f, (hi[k] - e[k]) / (s[k] - e[k]));
    if (s[k] < lo[k]) f = std::min(f, (lo[k] - e[k]) / (s[k] - e[k]));
  }
  start = end + (start - end) * std::max(f, 0.0);
  if (!triangles.empty()) {
    triangles.clear();
    BuildSolid();
  }
  return true;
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
                      double reach, Point& start, Point& end, bool bothSides, bool* startsInPart) {
  if (startsInPart) *startsInPart = false;
  Point d(toward.x - from.x, toward.y - from.y, 0);
  const double length = d.Length();
  if (!(length > 0) || !std::isfinite(z)) return false;
  d = d / length;
  const Point o(from.x, from.y, z);
  // Along the line, the part at this height: where the surface seen from
  // above reaches up to the level (a three-axis job leaves everything under
  // it), and for a two-sided job also where the surface seen from below
  // reaches down to it.
  Stretches under, over;
  double scale = 1;
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const auto object = model.GetObject(i);
    if (object->IsSupport()) continue;
    for (int k = 0; k < object->GetTriangleCount(); ++k) {
      const LevelSection section = levelSection(object->GetTriangle(k), o, d);
      if (section.count == 0) continue;
      double a, b;
      if (levelStretch(section, z, true, a, b)) {
        under.emplace_back(a, b);
        scale = std::max({scale, std::fabs(a), std::fabs(b)});
      }
      if (bothSides && levelStretch(section, z, false, a, b)) over.emplace_back(a, b);
    }
  }
  // Neighbouring triangles meet at a shared edge, found from either side.
  const double join = 1e-9 * scale;
  Stretches part = joined(std::move(under), join);
  if (bothSides) part = common(part, joined(std::move(over), join));
  // The first stretch of the part ahead of the start: the tab enters it there
  // and never runs on past half of it, so it stays inside the part.
  for (const auto& s : part) {
    if (s.second <= join) continue;
    // A start in the part (or on its surface) joins nothing to the stock.
    if (s.first <= join) {
      if (startsInPart) *startsInPart = true;
      return false;
    }
    const double entry = s.first;
    const double depth = std::min(std::max(reach, 0.0), (s.second - entry) / 2);
    start = o;
    end = o + d * (entry + depth);
    return true;
  }
  return false;
}

bool supportStartsOffPart(const CPolygonModel2& model, const PolygonSupport& support) {
  const Point p = support.GetStart();
  // Barycentric slack: a start on a face's edge counts as over the face.
  constexpr double kEdge = 1e-9;
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const auto object = model.GetObject(i);
    if (object->IsSupport()) continue;
    for (int k = 0; k < object->GetTriangleCount(); ++k) {
      const CFace2& f = object->GetTriangle(k);
      const Point a(f.p1), b(f.p2), c(f.p3);
      const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      if (det == 0) continue;  // a wall: the faces round it cover its foot
      const double u = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / det;
      const double v = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
      if (u >= -kEdge && v >= -kEdge && u + v <= 1 + kEdge) return false;
    }
  }
  return true;
}

std::shared_ptr<tvIndexedPolygonObject> supportSolidMesh(const PolygonSupport& support) {
  auto object = makePolygonObject(0, support.GetTriangles());
  object->SetSupport(true);
  return object->MakeIndexedObject();
}
