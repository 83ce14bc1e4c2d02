#include "tolvane/PolygonObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/EdgeSettings.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/HugePages.h"
#include "tv/Intersect.h"
#include "tv/json.h"

namespace {

// Edge points agree when they differ by no more than the rounding of the job
// file's six decimals (and the float narrowing after it) could make.
bool sameEdgePoint(const Pointf& a, const Pointf& b) {
  auto near = [](float u, float v) {
    return std::fabs(double(u) - double(v)) <= 1e-5 + 1e-6 * std::max(std::fabs(double(u)), std::fabs(double(v)));
  };
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

bool sameEdge(const PolygonEdge& a, const PolygonEdge& b) {
  const auto& p = a.polyline.m_points;
  const auto& q = b.polyline.m_points;
  if (p.size() != q.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (!sameEdgePoint(p[i], q[i])) return false;
  return true;
}

// Every point of every record lies on a face corner (within the weld
// tolerance): the records belong to these faces. `progress`, when given, is
// told the part done now and then; false from it ends the check with false.
bool edgesLieOnCorners(const PolygonEdgeList& records, const std::vector<CFace2>& faces,
                       const std::function<bool(double part)>& progress = {}) {
  using Cell = std::tuple<int64_t, int64_t, int64_t>;
  struct CellHash {
    size_t operator()(const Cell& c) const {
      size_t h = 0;
      for (int64_t v : {std::get<0>(c), std::get<1>(c), std::get<2>(c)}) h = h * 1000003u ^ std::hash<int64_t>()(v);
      return h;
    }
  };
  // Cells wide against kNear, so that most points need look in one cell only.
  constexpr double kCell = 0.05, kNear = 2 * kBuildWeldTolerance, kMargin = kNear + 1e-6;
  static_assert(kMargin < kCell, "a point's neighbours lie in the cells next to its own");
  auto cell = [](double v) { return static_cast<int64_t>(std::floor(v / kCell)); };
  // Each corner position once (a welded mesh repeats each about six times).
  std::vector<Pointf> corners;
  corners.reserve(faces.size() * 3);
  for (const CFace2& f : faces)
    for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) corners.push_back(*p);
  const auto less = [](const Pointf& a, const Pointf& b) {
    return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)));
  };
  std::sort(corners.begin(), corners.end(), less);
  if (progress && !progress(0.25)) return false;
  corners.erase(std::unique(corners.begin(), corners.end(),
                            [](const Pointf& a, const Pointf& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }),
                corners.end());
  std::unordered_map<Cell, std::vector<Pointf>, CellHash> grid;
  grid.reserve(corners.size());
  for (const Pointf& p : corners) grid[Cell(cell(p.x), cell(p.y), cell(p.z))].push_back(p);
  std::vector<Pointf>().swap(corners);
  if (progress && !progress(0.5)) return false;
  // The cells along one axis that can hold a point within kNear of v (with a
  // margin against rounding): its own and, near a border, the next one.
  auto span = [&](double v, int64_t own, int& lo, int& hi) {
    lo = static_cast<int>(std::max<int64_t>(-1, cell(v - kMargin) - own));
    hi = static_cast<int>(std::min<int64_t>(1, cell(v + kMargin) - own));
  };
  size_t checked = 0, sinceTold = 0;
  for (const PolygonEdge& edge : records) {
    ++checked;
    if (progress && (sinceTold += edge.polyline.m_points.size()) >= 0x4000) {
      sinceTold = 0;
      if (!progress(0.5 + 0.5 * static_cast<double>(checked) / static_cast<double>(records.size()))) return false;
    }
    for (const Pointf& p : edge.polyline.m_points) {
      if (!isModelPoint(p)) return false;
      bool found = false;
      const int64_t cx = cell(p.x), cy = cell(p.y), cz = cell(p.z);
      int x0, x1, y0, y1, z0, z1;
      span(p.x, cx, x0, x1);
      span(p.y, cy, y0, y1);
      span(p.z, cz, z0, z1);
      for (int dx = x0; dx <= x1 && !found; ++dx)
        for (int dy = y0; dy <= y1 && !found; ++dy)
          for (int dz = z0; dz <= z1 && !found; ++dz) {
            const auto at = grid.find(Cell(cx + dx, cy + dy, cz + dz));
            if (at == grid.end()) continue;
            for (const Pointf& q : at->second)
              if (std::fabs(double(p.x) - q.x) <= kNear && std::fabs(double(p.y) - q.y) <= kNear &&
                  std::fabs(double(p.z) - q.z) <= kNear) {
                found = true;
                break;
              }
          }
      if (!found) return false;
    }
  }
  return true;
}

// Edge records found again after reading are matched to the stored records
// (same point count, points within the file's rounding; looked up through a
// 0.01 mm grid of the first point). When every record finds its stored twin
// the stored list is kept as it was read, so a job saved, reopened and saved
// again gives the same text; otherwise the matched records take the stored
// ids, so ids read from a file survive the reload.
void keepStoredEdges(const PolygonEdgeList& stored, PolygonEdgeList& rebuilt) {
  using Cell = std::tuple<size_t, int64_t, int64_t, int64_t>;
  struct CellHash {
    size_t operator()(const Cell& c) const {
      size_t h = std::get<0>(c);
      for (int64_t v : {std::get<1>(c), std::get<2>(c), std::get<3>(c)}) h = h * 1000003u ^ std::hash<int64_t>()(v);
      return h;
    }
  };
  // Only points within the model's range have a cell: the grid index of a
  // coordinate beyond it may not fit in 64 bits.
  auto cell = [](double v) { return static_cast<int64_t>(std::floor(v / 0.01)); };
  auto hasCell = [](const std::vector<Pointf>& points) { return !points.empty() && isModelPoint(points[0]); };
  std::unordered_map<Cell, std::vector<size_t>, CellHash> grid;
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto& points = stored[i].polyline.m_points;
    if (!hasCell(points)) continue;
    grid[Cell(points.size(), cell(points[0].x), cell(points[0].y), cell(points[0].z))].push_back(i);
  }
  std::vector<bool> used(stored.size(), false);
  std::vector<size_t> twin(rebuilt.size(), SIZE_MAX);
  size_t matched = 0;
  for (size_t r = 0; r < rebuilt.size(); ++r) {
    const auto& points = rebuilt[r].polyline.m_points;
    if (!hasCell(points)) continue;
    const int64_t cx = cell(points[0].x), cy = cell(points[0].y), cz = cell(points[0].z);
    for (int dx = -1; dx <= 1 && twin[r] == SIZE_MAX; ++dx)
      for (int dy = -1; dy <= 1 && twin[r] == SIZE_MAX; ++dy)
        for (int dz = -1; dz <= 1 && twin[r] == SIZE_MAX; ++dz) {
          const auto found = grid.find(Cell(points.size(), cx + dx, cy + dy, cz + dz));
          if (found == grid.end()) continue;
          for (size_t s : found->second)
            if (!used[s] && sameEdge(rebuilt[r], stored[s])) {
              used[s] = true;
              twin[r] = s;
              ++matched;
              break;
            }
        }
  }
  if (matched == rebuilt.size() && matched == stored.size()) {
    rebuilt = stored;
    return;
  }
  for (size_t r = 0; r < rebuilt.size(); ++r)
    if (twin[r] != SIZE_MAX) rebuilt[r].uuid = stored[twin[r]].uuid;
}

// Open chains whose Z extent stays within this count as flat when joining.
constexpr double kFlatChainHeight = 0.01;

std::shared_ptr<PolygonEdgeList> copyEdgeList(const std::shared_ptr<PolygonEdgeList>& source) {
  if (!source) return newPolygonEdgeList();
  return std::make_shared<PolygonEdgeList>(*source);
}

void mapPolyline(CPolylinef& line, const std::function<Pointf(const Pointf&)>& map) {
  for (Pointf& p : line.m_points) p = map(p);
}

Pointf mapByMatrix(const glm::mat4& m, const Pointf& p) {
  const glm::vec4 r = m * glm::vec4(p.x, p.y, p.z, 1.0f);
  return Pointf(r.x, r.y, r.z);
}

// The unit normal (c - b) x (a - b) of a mapped triangle; zero stays zero.
Pointf placedNormal(const Pointf& a, const Pointf& b, const Pointf& c) {
  Pointf n = (c - b).Cross(a - b);
  n.TryMakeUnit();
  return n;
}

}  // namespace

tvPolygonObject::tvPolygonObject(int t) : edges(newPolygonEdgeList()), type(t) {}

tvPolygonObject::tvPolygonObject(int t, const std::vector<CFace2>& f)
    : edges(newPolygonEdgeList()), faces(tv::copyWithHugePages<CFace2>(f.begin(), f.end())), type(t) {
  RecomputeBounds();
}

tvPolygonObject::tvPolygonObject(int t, const std::vector<CFace2>& f,
                                 const std::vector<CPolylinef>& open,
                                 const std::vector<CPolylinef>& closed)
    : tvPolygonObject(t, tv::copyWithHugePages<CFace2>(f.begin(), f.end()), open, closed) {}

tvPolygonObject::tvPolygonObject(int t, std::vector<CFace2>&& f, const std::vector<CPolylinef>& open,
                                 const std::vector<CPolylinef>& closed)
    : edges(newPolygonEdgeList()), faces(std::move(f)), closedChains(closed), openChains(open), type(t) {
  RecomputeBounds();
  edges->reserve(open.size() + closed.size());
  for (const CPolylinef& line : open) edges->emplace_back(line);
  for (const CPolylinef& line : closed) edges->emplace_back(line);
}

tvPolygonObject::tvPolygonObject(const tvPolygonObject& other)
    : edges(copyEdgeList(other.edges)),
      faces(other.faces),
      closedChains(other.closedChains),
      openChains(other.openChains),
      revision(other.revision),
      type(other.type),
      name(other.name),
      bounds(other.bounds),
      placement(other.placement) {}

tvPolygonObject& tvPolygonObject::operator=(const tvPolygonObject& other) {
  if (this == &other) return *this;
  edges = copyEdgeList(other.edges);
  faces = other.faces;
  closedChains = other.closedChains;
  openChains = other.openChains;
  revision = other.revision;
  type = other.type;
  name = other.name;
  bounds = other.bounds;
  placement = other.placement;
  return *this;
}

tvPolygonObject::~tvPolygonObject() = default;

std::shared_ptr<tvPolygonObject> tvPolygonObject::Clone() const {
  return std::make_shared<tvPolygonObject>(*this);
}

std::shared_ptr<tvPolygonObject> tvPolygonObject::CloneScaled(double sx, double sy,
                                                              double sz) const {
  auto copy = Clone();
  copy->Scale(sx, sy, sz);
  return copy;
}

std::shared_ptr<tvPolygonObject> tvPolygonObject::CloneRotatedX(double degrees) const {
  auto copy = Clone();
  copy->RotateX(degrees);
  return copy;
}

std::shared_ptr<tvPolygonObject> tvPolygonObject::CloneRotatedY(double degrees) const {
  auto copy = Clone();
  copy->RotateY(degrees);
  return copy;
}

std::shared_ptr<tvPolygonObject> tvPolygonObject::CloneRotatedZ(double degrees) const {
  auto copy = Clone();
  copy->RotateZ(degrees);
  return copy;
}

std::shared_ptr<tvPolygonObject> tvPolygonObject::CloneTranslated(double dx, double dy,
                                                                  double dz) const {
  auto copy = Clone();
  copy->Translate(dx, dy, dz);
  return copy;
}

void tvPolygonObject::GetTriangleVertices(int i, Pointf& a, Pointf& b, Pointf& c) const {
  faces[static_cast<size_t>(i)].GetVertices(a, b, c);
}

void tvPolygonObject::SetHighlighted(bool on) {
  if (on) {
    if (type == kPlain) type = kHighlighted;
    else if (type == kSelected) type = kHighlightedSelected;
  } else {
    if (type == kHighlighted) type = kPlain;
    else if (type == kHighlightedSelected) type = kSelected;
  }
}

void tvPolygonObject::SetSelected(bool on) {
  if (on) {
    if (type == kPlain) type = kSelected;
    else if (type == kHighlighted) type = kHighlightedSelected;
  } else {
    if (type == kSelected) type = kPlain;
    else if (type == kHighlightedSelected) type = kHighlighted;
  }
}

std::shared_ptr<PolygonEdgeList> tvPolygonObject::GetEdges() const {
  return edges ? edges : newPolygonEdgeList();
}

void tvPolygonObject::AppendEdgePolylines(std::vector<CPolylinef>& out) const {
  if (!edges) return;
  for (const PolygonEdge& e : *edges) out.push_back(e.polyline);
}

void tvPolygonObject::ForEachFace(const std::function<bool(CFace2&)>& callback) {
  for (CFace2& f : faces)
    if (!callback(f)) return;
}

void tvPolygonObject::ForEachTriangle(
    const std::function<void(const Point&, const Point&, const Point&, const Point&)>& callback)
    const {
  for (const CFace2& f : faces) callback(Point(f.p1), Point(f.p2), Point(f.p3), Point(f.normal));
}

void tvPolygonObject::ForEachPlacedTriangle(
    const std::function<void(const Pointf&, const Pointf&, const Pointf&, const Pointf&)>& callback)
    const {
  const Box3 box = bounds.IsValid() ? bounds : facesBounds(faces);
  const glm::mat4 m = placement.GetMatrix(box);
  for (const CFace2& f : faces) {
    const Pointf a = mapByMatrix(m, f.p1), b = mapByMatrix(m, f.p2), c = mapByMatrix(m, f.p3);
    callback(a, b, c, placedNormal(a, b, c));
  }
}

int tvPolygonObject::RecomputeBounds() {
  bounds = facesBounds(faces);
  return GetTriangleCount();
}

Box3 tvPolygonObject::GetBounds() {
  if (!bounds.IsValid()) RecomputeBounds();
  return bounds;
}

Box3 tvPolygonObject::GetTransformedBounds(const RigidTransform& transform) const {
  Box3 box;
  for (const CFace2& f : faces) {
    box.Extend(transform.ApplyInverse(Point(f.p1)));
    box.Extend(transform.ApplyInverse(Point(f.p2)));
    box.Extend(transform.ApplyInverse(Point(f.p3)));
  }
  return box;
}

Box3 tvPolygonObject::GetPlacedBounds() const {
  const Box3 current = bounds.IsValid() ? bounds : facesBounds(faces);
  const glm::mat4 m = placement.GetMatrix(current);
  Box3 box;
  for (const CFace2& f : faces) {
    box.Extend(Point(mapByMatrix(m, f.p1)));
    box.Extend(Point(mapByMatrix(m, f.p2)));
    box.Extend(Point(mapByMatrix(m, f.p3)));
  }
  return box;
}

bool tvPolygonObject::CheckModel() {
  if (faces.empty()) return false;
  // The kept faces move down over the dropped ones, in order.
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    CFace2& f = faces[i];
    bool keep = true;
    if (!f.IsValid()) {
      keep = false;
    } else if (f.CheckOrder()) {
      f.RecalcNormal();
    } else {
      f.FixOrder();
      if (f.CheckOrder()) {
        f.RecalcNormal();
      } else {
        // The normal lies in the face's plane (or is zero): take one from the
        // corners and order them to it.
        f.RecalcNormal();
        f.FixOrder();
        if (f.CheckOrder())
          f.RecalcNormal();
        else
          keep = false;
      }
    }
    if (!keep) continue;
    if (kept != i) faces[kept] = f;
    ++kept;
  }
  const bool erased = kept != faces.size();
  faces.resize(kept);
  if (erased) ++revision;
  BuildEdges(erased);
  return true;
}

void tvPolygonObject::MapEverything(const std::function<Pointf(const Pointf&)>& map,
                                    bool edgeRecords) {
  for (CPolylinef& line : closedChains) mapPolyline(line, map);
  for (CPolylinef& line : openChains) mapPolyline(line, map);
  if (edgeRecords && edges)
    for (PolygonEdge& e : *edges) mapPolyline(e.polyline, map);
}

void tvPolygonObject::Transform(const RigidTransform& transform, bool forward) {
  CheckModel();
  for (CFace2& f : faces) f.Transform(transform, forward);
  // Edge records are mapped too: an object read with its stored records and
  // no chains would otherwise lose them in the rebuild below.
  const bool hasChains = !closedChains.empty() || !openChains.empty();
  MapEverything(
      [&](const Pointf& p) { return forward ? transform.Apply(p) : transform.ApplyInverse(p); },
      !hasChains);
  ++revision;
  if (hasChains || !edges) BuildEdges(true);
  RecomputeBounds();
}

int tvPolygonObject::RotateX(double degrees) {
  RigidTransform t;
  t.SetRotation(Point(1, 0, 0), DegreesToRadians(degrees));
  Transform(t, true);
  return revision;
}

int tvPolygonObject::RotateY(double degrees) {
  RigidTransform t;
  t.SetRotation(Point(0, 1, 0), DegreesToRadians(degrees));
  Transform(t, true);
  return revision;
}

int tvPolygonObject::RotateZ(double degrees) {
  RigidTransform t;
  t.SetRotation(Point(0, 0, 1), DegreesToRadians(degrees));
  Transform(t, true);
  return revision;
}

int tvPolygonObject::Translate(double dx, double dy, double dz) {
  RigidTransform t;
  t.SetTranslation(Point(dx, dy, dz));
  Transform(t, true);
  return revision;
}

void tvPolygonObject::Scale(double sx, double sy, double sz) {
  for (CFace2& f : faces) {
    for (Pointf* p : {&f.p1, &f.p2, &f.p3}) {
      p->x = static_cast<float>(p->x * sx);
      p->y = static_cast<float>(p->y * sy);
      p->z = static_cast<float>(p->z * sz);
    }
  }
  if (edges)
    for (PolygonEdge& e : *edges) e.polyline.Scale(sx, sy, sz);
  for (CPolylinef& line : closedChains) line.Scale(sx, sy, sz);
  for (CPolylinef& line : openChains) line.Scale(sx, sy, sz);
  ++revision;
  RecomputeBounds();
}

void tvPolygonObject::ApplyPlacement() {
  const glm::mat4 m = placement.GetMatrix(GetBounds());
  placement = CObjectTransform();
  ++revision;
  for (CFace2& f : faces) {
    const Pointf a = mapByMatrix(m, f.p1), b = mapByMatrix(m, f.p2), c = mapByMatrix(m, f.p3);
    f = CFace2(Point(a), Point(b), Point(c), Point(placedNormal(a, b, c)));
  }
  MapEverything([&](const Pointf& p) { return mapByMatrix(m, p); }, true);
  bounds.Reset();
  RecomputeBounds();
}

int tvPolygonObject::Clear() {
  faces.clear();
  bounds.Reset();
  edges.reset();
  return ++revision;
}

int tvPolygonObject::Append(const tvPolygonObject& other) {
  // Copies first: the other object may be this one.
  const std::vector<CFace2> otherFaces = other.faces;
  const std::vector<CPolylinef> otherOpen = other.openChains;
  const std::vector<CPolylinef> otherClosed = other.closedChains;
  faces.insert(faces.end(), otherFaces.begin(), otherFaces.end());
  openChains.insert(openChains.end(), otherOpen.begin(), otherOpen.end());
  closedChains.insert(closedChains.end(), otherClosed.begin(), otherClosed.end());
  edges.reset();
  ++revision;
  bounds.Reset();
  return RecomputeBounds();
}

void tvPolygonObject::BuildEdges(bool force) {
  if (edges && !force) return;
  std::vector<CPolylinef> flat, steep;
  for (const CPolylinef& line : openChains) {
    const Box3 box = line.GetBounds();
    if (box.max.z - box.min.z <= kFlatChainHeight)
      flat.push_back(line);
    else
      steep.push_back(line);
  }
  std::vector<CPolylinef> joined;
  joinChains(flat, joined);
  flat.insert(flat.end(), steep.begin(), steep.end());
  joinChains(flat, joined);

  auto list = newPolygonEdgeList();
  list->reserve(closedChains.size() + joined.size() + flat.size());
  for (const CPolylinef& line : closedChains) list->emplace_back(line);
  for (const CPolylinef& line : joined) list->emplace_back(line);
  for (const CPolylinef& line : flat) list->emplace_back(line);
  edges = std::move(list);
}

std::shared_ptr<tvIndexedPolygonObject> tvPolygonObject::MakeIndexedObject() const {
  return std::shared_ptr<tvIndexedPolygonObject>(
      tvIndexedPolygonObject::FromFaces(faces, type != kPlain));
}

bool tvPolygonObject::IntersectLine(const Point& p0, const Point& p1, Point& first,
                                    Point& last) const {
  const double length = p0.Distance(p1);
  bool hit = false;
  double smallest = 0, largest = 0;
  for (const CFace2& f : faces) {
    Point q;
    if (!lineTriangleIntersection(Point(f.p1), Point(f.p2), Point(f.p3), p0, p1, q)) continue;
    const double fromStart = q.Distance(p0);
    double t = fromStart / length;
    if (q.Distance(p1) > length && q.Distance(p1) > fromStart) t = -t;
    if (!hit) {
      first = last = q;
      smallest = largest = t;
      hit = true;
    } else if (t < smallest) {
      first = q;
      smallest = t;
    } else if (t > largest) {
      last = q;
      largest = t;
    }
  }
  return hit;
}

uint32_t tvPolygonObject::GetMemorySize() const {
  uint32_t size = 256 + 48 * static_cast<uint32_t>(faces.size());
  if (edges)
    for (const PolygonEdge& e : *edges) size += 24 + 12 * static_cast<uint32_t>(e.polyline.Size());
  return size;
}

bool readFaceItem(json_value& item, std::vector<CFace2>& faces) {
  CFace2 f;
  try {
    if (!item.SerializeQuad(1, f)) return false;
  } catch (const json_archive_error&) {
    return false;  // a corner without a readable coordinate ends the list
  }
  faces.push_back(f);
  return true;
}

bool readEdgeItem(json_value& item, PolygonEdgeList& edges) {
  PolygonEdge edge;
  try {
    if (!edge.Serialize(item, 1)) return false;
  } catch (const json_archive_error&) {
    return false;
  }
  edges.push_back(std::move(edge));
  return true;
}

namespace {

// Text as json_value::Write gives it, for the lists written outside the tree.
void appendTabs(std::string& out, int depth) { out.append(static_cast<size_t>(depth > 0 ? depth : 0), '\t'); }

// A point of floats {"x","y","z"} written at this depth.
void appendPointText(std::string& out, const Pointf& p, int depth) {
  static const char* const names[3] = {"\"x\":", "\"y\":", "\"z\":"};
  const float v[3] = {p.x, p.y, p.z};
  out += '{';
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    out += '\n';
    appendTabs(out, depth);
    out += names[i];
    json_value::AppendFloatText(out, v[i]);
  }
  out += '\n';
  appendTabs(out, depth);
  out += "}\n";
}

// Hands the text so far on once it is large, between items.
void flushLarge(std::string& out, const PolygonListsOutsideTree& outside) {
  constexpr size_t kFlushSize = size_t(1) << 20;
  if (outside.flush && out.size() >= kFlushSize) outside.flush(out);
}

// The "triangles" array written at this depth.
void appendFacesText(std::string& out, const std::vector<CFace2>& faces, int depth,
                     const PolygonListsOutsideTree& outside) {
  out += '[';
  for (size_t i = 0; i < faces.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    const CFace2& f = faces[i];
    appendPointText(out, f.p1, depth + 2);
    out += ',';
    appendPointText(out, f.p2, depth + 2);
    out += ',';
    appendPointText(out, f.p3, depth + 2);
    out += ',';
    appendPointText(out, f.normal, depth + 2);
    out += ']';
    flushLarge(out, outside);
  }
  out += ']';
}

// The "edges" array written at this depth.
void appendEdgesText(std::string& out, const PolygonEdgeList& edges, int depth,
                     const PolygonListsOutsideTree& outside) {
  out += '[';
  for (size_t i = 0; i < edges.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\n";
    appendTabs(out, depth + 1);
    out += "\"polyline\":[";
    const auto& points = edges[i].polyline.m_points;
    for (size_t k = 0; k < points.size(); ++k) {
      if (k > 0) out += ',';
      appendPointText(out, points[k], depth + 3);
    }
    out += "],\n";
    appendTabs(out, depth + 1);
    out += "\"uuid\":";
    json_value::AppendQuotedText(out, edges[i].uuid);
    out += '\n';
    appendTabs(out, depth + 1);
    out += "}\n";
    flushLarge(out, outside);
  }
  out += ']';
}

bool writtenAlike(const Point& a, const Point& b) {
  return json_value::WrittenAlike(a.x, b.x) && json_value::WrittenAlike(a.y, b.y) &&
         json_value::WrittenAlike(a.z, b.z);
}

// The list taken for this empty array of the tree while the text was
// decoded; null when there is none.
template <class Lists>
typename Lists::mapped_type* takenList(Lists* lists, const json_value& array) {
  if (!lists || !array.IsArray() || array.Size() != 0) return nullptr;
  const auto found = lists->find(&array);
  return found == lists->end() ? nullptr : &found->second;
}

}  // namespace

bool tvPolygonObject::Serialize(json_value& value, int direction, PolygonListsOutsideTree* outside) {
  const int dir = direction == 1 ? 1 : 0;  // the field serialisers write only for 0
  const bool okName = value["name"].SerializeWString(dir, name);
  const bool okBounds = value["bounds"].SerializeBox(dir, bounds);
  int32_t storedType = type;
  const bool okType = value["type"].SerializeInt(dir, storedType);
  if (dir == 1 && okName && okBounds && okType) type = storedType;
  bool ok = okName && okBounds && okType;

  json_value& triangles = value["triangles"];
  if (dir == 0) {
    triangles.SetArray();
    if (outside) {
      outside->writers[&triangles] = [this, outside](std::string& out, int depth) {
        appendFacesText(out, faces, depth, *outside);
      };
    } else {
      for (CFace2& f : faces) {
        json_value item;
        item.SerializeQuad(0, f);
        triangles.Append(item);
      }
    }
  } else {
    faces.clear();
    bool okFaces = triangles.IsArray();
    if (auto* taken = takenList(outside ? &outside->faces : nullptr, triangles)) {
      // Read as the text was decoded, by the rules of the loop below.
      okFaces = !taken->failed;
      if (okFaces) faces = std::move(taken->list);
    } else {
      for (int i = 0; okFaces && i < triangles.Size(); ++i)
        if (!readFaceItem(triangles.At(i), faces)) okFaces = false;
    }
    // Coordinates that are not numbers, or beyond what welding handles, make
    // the object unreadable; they are refused before edges are looked for.
    if (okFaces && !facesInModelRange(faces)) {
      faces.clear();
      okFaces = false;
    }
    if (!isModelPoint(bounds.min) || !isModelPoint(bounds.max)) ok = false;
    ok = okFaces && ok;
    // The bounds are those of the faces, kept to six decimals by the file:
    // bounds whose text is that of the faces' bounds are taken as they were.
    if (okFaces && !faces.empty()) {
      const Box3 exact = facesBounds(faces);
      if (writtenAlike(exact.min, bounds.min) && writtenAlike(exact.max, bounds.max)) bounds = exact;
    }
  }

  if (dir == 1 && !edges) edges = newPolygonEdgeList();
  std::shared_ptr<PolygonEdgeList> list = GetEdges();
  json_value& edgeList = value["edges"];
  if (dir == 0 && outside) {
    edgeList.SetArray();
    outside->writers[&edgeList] = [list, outside](std::string& out, int depth) {
      appendEdgesText(out, *list, depth, *outside);
    };
  } else if (auto* taken = dir == 1 ? takenList(outside ? &outside->edges : nullptr, edgeList) : nullptr) {
    // Up to the first record that failed, as serializePolygonEdges leaves it.
    *list = std::move(taken->list);
    ok = !taken->failed && ok;
  } else {
    ok = serializePolygonEdges(edgeList, dir, *list) && ok;
  }
  // Stored edges beyond the model's range refuse the object before anything
  // is computed from them.
  bool edgesInRange = true;
  if (dir == 1)
    for (const PolygonEdge& edge : *list)
      for (const Pointf& p : edge.polyline.m_points)
        if (!isModelPoint(p)) edgesInRange = false;
  ok = ok && edgesInRange;

  // Reading as part of a larger read: the part of this object built goes to
  // its progress, and false from it stops the reading (the object then does
  // not read).
  const std::function<bool(double)>* progress = dir == 1 && outside && outside->progress ? &outside->progress : nullptr;
  if (progress && !(*progress)(0.05)) return false;
  if (dir == 1 && edgesInRange && faces.size() < static_cast<size_t>(static_cast<unsigned>(getEdgeMaxTriangles()))) {
    // The list read is the object's no more once the records are rebuilt.
    PolygonEdgeList stored = std::move(*list);
    findFaceEdges(faces, openChains, closedChains, [&] { return !progress || (*progress)(0.2); });
    if (progress && !(*progress)(0.4)) return false;
    // Records that fit the faces are kept as the file holds them (the chains
    // found again may start, run or join differently); a job saved, reopened
    // and saved again then gives the same text, and the records need not be
    // built. With edge finding off there are none.
    bool stopped = false;
    const auto checking = [&](double part) {
      stopped = progress && !(*progress)(0.4 + 0.5 * part);
      return !stopped;
    };
    if (getFindEdges() && !stored.empty() && edgesLieOnCorners(stored, faces, checking)) {
      *edges = std::move(stored);
    } else {
      if (stopped || (progress && !(*progress)(0.6))) return false;
      BuildEdges(true);
      if (progress && !(*progress)(0.9)) return false;
      keepStoredEdges(stored, *edges);
    }
  }
  if (progress && !(*progress)(1.0)) return false;
  return ok;
}

std::shared_ptr<tvPolygonObject> makePolygonObject(int type) {
  return std::make_shared<tvPolygonObject>(type);
}

std::shared_ptr<tvPolygonObject> makePolygonObject(int type, const std::vector<CFace2>& faces) {
  return std::make_shared<tvPolygonObject>(type, faces);
}

std::shared_ptr<tvPolygonObject> makePolygonObject(int type, const std::vector<CFace2>& faces,
                                                   const std::vector<CPolylinef>& openChains,
                                                   const std::vector<CPolylinef>& closedChains) {
  return std::make_shared<tvPolygonObject>(type, faces, openChains, closedChains);
}

std::shared_ptr<tvPolygonObject> makePolygonObject(int type, std::vector<CFace2>&& faces,
                                                   const std::vector<CPolylinef>& openChains,
                                                   const std::vector<CPolylinef>& closedChains) {
  return std::make_shared<tvPolygonObject>(type, std::move(faces), openChains, closedChains);
}

bool serializePolygonObject(json_value& value, int direction,
                            std::shared_ptr<tvPolygonObject>& object) {
  if (direction == 1) {
    if (!object) object = makePolygonObject(tvPolygonObject::kPlain);
    return object->Serialize(value, 1);
  }
  if (!object) return false;
  return object->Serialize(value, direction);
}
