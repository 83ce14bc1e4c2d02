// The welded, indexed form of a mesh object.

#include "tv/IndexedPolygonObject.h"

#include <algorithm>
#include <cmath>

#include "tv/FileWriter3d.h"
#include "tv/Intersect.h"
#include "tv/PointHash.h"
#include "tv/binaryfile.h"

namespace {

// Upper bound on what a record's counts may reserve before the data behind
// them has been read: a corrupt count must not allocate gigabytes up front.
constexpr size_t kReserveLimit = 1u << 20;

// The inverse of a rigid transform, with the matrix inverted once: the same
// arithmetic as RigidTransform::ApplyInverse, which inverts on every call.
struct InverseMap {
  Point t;
  Matrix3 inv;
  explicit InverseMap(const RigidTransform& xf) : t(xf.translation), inv(xf.matrix.Inverse(0)) {}
  // Takes off the translation first, then multiplies as a row vector: the first index of inv
  // follows the component of p, the second the coordinate of the result.
  Point operator()(const Point& q) const {
    const Point p = q - t;
    return Point(p.x * inv(0, 0) + p.y * inv(1, 0) + p.z * inv(2, 0),
                 p.x * inv(0, 1) + p.y * inv(1, 1) + p.z * inv(2, 1),
                 p.x * inv(0, 2) + p.y * inv(1, 2) + p.z * inv(2, 2));
  }
};

}  // namespace

tvIndexedPolygonObject::~tvIndexedPolygonObject() { Clear(); }

// Swapping with empty vectors gives the memory back, which clear() would not. The counts are reset
// together with the arrays because the loops here trust them as bounds. The flag keeps its value.
void tvIndexedPolygonObject::Clear() {
  std::vector<float>().swap(vertices);
  std::vector<uint32_t>().swap(indices);
  std::vector<Point>().swap(normals);
  vertexCount = 0;
  triangleCount = 0;
  hasIndexArray = false;
}

// Builds the mesh so that normals[t] belongs to the index triple starting at indices[3 * t]; every
// method below relies on that pairing.
std::unique_ptr<tvIndexedPolygonObject> tvIndexedPolygonObject::FromFaces(
    const std::vector<CFace2>& faces, bool flag) {
  auto mesh = std::make_unique<tvIndexedPolygonObject>();
  mesh->flag = flag;
  mesh->normals.reserve(faces.size());
  mesh->indices.reserve(faces.size() * 3);
  mesh->hasIndexArray = true;

  // Welded as a PointHash of 1e-4 takes the corners one by one (on all cores
  // for a large mesh, with the same indices).
  const WeldedCorners welded = weldFaceCorners(faces, static_cast<double>(0.0001f));
  for (size_t i = 0; i < faces.size(); ++i) {
    const int i0 = welded.corner[3 * i], i1 = welded.corner[3 * i + 1], i2 = welded.corner[3 * i + 2];
    // A face with two corners welded into one has no area left. It is dropped along with its
    // normal, so triangle numbers can differ from positions in faces.
    if (i0 == i1 || i1 == i2 || i0 == i2) continue;
    mesh->indices.push_back(static_cast<uint32_t>(i0));
    mesh->indices.push_back(static_cast<uint32_t>(i1));
    mesh->indices.push_back(static_cast<uint32_t>(i2));
    mesh->normals.emplace_back(faces[i].normal);
    ++mesh->triangleCount;
  }
  // Counts all welded points, including any that only dropped faces used.
  mesh->vertexCount = static_cast<uint32_t>(welded.points.size());
  mesh->vertices.reserve(welded.points.size() * 3);
  for (const Point& p : welded.points) {
    mesh->vertices.push_back(static_cast<float>(p.x));
    mesh->vertices.push_back(static_cast<float>(p.y));
    mesh->vertices.push_back(static_cast<float>(p.z));
  }
  return mesh;
}

// Gives null instead of a partly read mesh.
std::unique_ptr<tvIndexedPolygonObject> tvIndexedPolygonObject::ReadNew(tv::archive_in& in) {
  auto mesh = std::make_unique<tvIndexedPolygonObject>();
  if (!Read(*mesh, in) || !in.IsGood()) return nullptr;
  return mesh;
}

// Reads the fields in the order in which Write puts them: flag, vertices, triangles with their
// normals, checksum. Any failure leaves the mesh empty, though the flag may already have been
// replaced.
bool tvIndexedPolygonObject::Read(tvIndexedPolygonObject& mesh, tv::archive_in& in) {
  mesh.Clear();
  int32_t flagValue = 0, vertexTotal = 0;
  in.ReadInt(flagValue);
  in.ReadInt(vertexTotal);
  mesh.flag = flagValue != 0;
  bool ok = false;
  // A negative count must be refused before the cast, which would turn it into an enormous size.
  if (in.IsGood() && vertexTotal >= 0) {
    const size_t v = static_cast<size_t>(vertexTotal);
    // Only the reservation is capped; a larger mesh still loads, with the vector growing as data
    // arrives.
    mesh.vertices.reserve(std::min(v * 3, kReserveLimit));
    bool good = true;
    for (size_t i = 0; i < v * 3 && good; ++i) {
      float c = 0;
      good = in.ReadFloat(c);
      if (good) mesh.vertices.push_back(c);
    }
    // Has to be set before the triangles are read, since each index is checked against it.
    mesh.vertexCount = static_cast<uint32_t>(v);
    int32_t triangleTotal = 0;
    if (good && in.IsGood() && in.ReadInt(triangleTotal) && triangleTotal >= 0) {
      const size_t t = static_cast<size_t>(triangleTotal);
      mesh.hasIndexArray = true;
      mesh.indices.reserve(std::min(t * 3, kReserveLimit));
      mesh.normals.reserve(std::min(t, kReserveLimit));
      for (size_t k = 0; k < t && good; ++k) {
        for (int j = 0; j < 3 && good; ++j) {
          int32_t index = 0;
          // An index outside the vertex list would send readers past the array.
          good = in.ReadInt(index) && index >= 0 && static_cast<uint32_t>(index) < mesh.vertexCount;
          if (good) mesh.indices.push_back(static_cast<uint32_t>(index));
        }
        Point n;
        good = good && in.ReadDouble(n.x) && in.ReadDouble(n.y) && in.ReadDouble(n.z);
        if (good) mesh.normals.push_back(n);
      }
      mesh.triangleCount = static_cast<uint32_t>(mesh.normals.size());
      // The checksum is compared last, once all the data before it has been read.
      ok = good && in.CheckCrc();
    }
  }
  if (!ok || !in.IsGood()) {
    mesh.Clear();
    return false;
  }
  return true;
}

// Order and number types must stay in step with Read, or existing data no longer loads. Returns
// false as soon as the vertices could not be written, and otherwise reports the state of the
// archive after the checksum.
bool tvIndexedPolygonObject::Write(tv::archive_out& out) const {
  out.WriteInt(flag ? 1 : 0);
  out.WriteInt(static_cast<int32_t>(vertexCount));
  for (size_t i = 0; i < static_cast<size_t>(vertexCount) * 3; ++i) out.WriteFloat(vertices[i]);
  if (!out.IsGood()) return false;
  out.WriteInt(static_cast<int32_t>(triangleCount));
  for (uint32_t t = 0; t < triangleCount; ++t) {
    out.WriteInt(static_cast<int32_t>(indices[3 * t]));
    out.WriteInt(static_cast<int32_t>(indices[3 * t + 1]));
    out.WriteInt(static_cast<int32_t>(indices[3 * t + 2]));
    out.WriteDouble(normals[t].x);
    out.WriteDouble(normals[t].y);
    out.WriteDouble(normals[t].z);
  }
  out.WriteCrc();
  return out.IsGood();
}

// The arrays are vectors, so the copy has its own data and can be transformed without touching
// this mesh.
std::shared_ptr<tvIndexedPolygonObject> tvIndexedPolygonObject::Clone() const {
  return std::make_shared<tvIndexedPolygonObject>(*this);
}

// The number is not checked: t must lie in 0..triangleCount - 1. Triangle 2 takes its corners from
// indices[6] to indices[8], and each of these times three is the place of an x in vertices.
CFace2 tvIndexedPolygonObject::GetTriangle(int t) const {
  CFace2 face;
  const uint32_t* tri = &indices[3 * static_cast<size_t>(t)];
  const float* a = &vertices[3 * static_cast<size_t>(tri[0])];
  const float* b = &vertices[3 * static_cast<size_t>(tri[1])];
  const float* c = &vertices[3 * static_cast<size_t>(tri[2])];
  face.p1 = Pointf(a[0], a[1], a[2]);
  face.p2 = Pointf(b[0], b[1], b[2]);
  face.p3 = Pointf(c[0], c[1], c[2]);
  face.normal = Pointf(normals[static_cast<size_t>(t)]);
  return face;
}

// Unlike GetTriangle it checks the range; out is left as it was when the answer is false.
bool tvIndexedPolygonObject::GetVertex(int i, Pointf& out) const {
  if (i < 0 || static_cast<uint32_t>(i) >= vertexCount) return false;
  const float* v = &vertices[3 * static_cast<size_t>(i)];
  out = Pointf(v[0], v[1], v[2]);
  return true;
}

uint32_t tvIndexedPolygonObject::GetMemorySize() const {
  // A fixed 48 bytes, three floats a vertex, and three indices plus a normal of three doubles a
  // triangle. A cube of 8 vertices and 12 triangles gives 48 + 96 + 432 = 576.
  return 48 + 12 * vertexCount + 36 * triangleCount;
}

// Moves each shared vertex once, so triangles that meet there stay joined. The sum is done in
// double and stored as float, which means that rounding adds up over repeated calls.
void tvIndexedPolygonObject::Transform(const RigidTransform& xf, bool forward) {
  const InverseMap inverse(xf);
  for (size_t i = 0; i < static_cast<size_t>(vertexCount); ++i) {
    float* v = &vertices[3 * i];
    const Point p(v[0], v[1], v[2]);
    const Point q = forward ? xf.Apply(p) : inverse(p);
    v[0] = static_cast<float>(q.x);
    v[1] = static_cast<float>(q.y);
    v[2] = static_cast<float>(q.z);
  }
}

// Works about the origin, so a mesh lying away from it shifts as well as changing size.
void tvIndexedPolygonObject::Scale(float sx, float sy, float sz) {
  for (size_t i = 0; i < static_cast<size_t>(vertexCount); ++i) {
    vertices[3 * i] *= sx;
    vertices[3 * i + 1] *= sy;
    vertices[3 * i + 2] *= sz;
  }
}

// Takes degrees, whereas the transform wants radians: 90 becomes about 1.5708.
void tvIndexedPolygonObject::RotateX(double deg) {
  RigidTransform r;
  r.SetRotation(Point(1, 0, 0), 3.141592653589793 * deg / 180);
  Transform(r, true);
}

void tvIndexedPolygonObject::RotateY(double deg) {
  RigidTransform r;
  r.SetRotation(Point(0, 1, 0), 3.141592653589793 * deg / 180);
  Transform(r, true);
}

void tvIndexedPolygonObject::RotateZ(double deg) {
  RigidTransform r;
  r.SetRotation(Point(0, 0, 1), 3.141592653589793 * deg / 180);
  Transform(r, true);
}

void tvIndexedPolygonObject::Translate(double dx, double dy, double dz) {
  RigidTransform r;
  r.SetTranslation(Point(dx, dy, dz));
  Transform(r, true);
}

// Maps the vertices through the inverse of xf, not through xf itself. Going by the indices leaves
// out vertices that no triangle uses; a vertex shared by several triangles is merely mapped more
// than once. Without triangles the box stays invalid.
Box3 tvIndexedPolygonObject::GetTransformedBounds(const RigidTransform& xf) const {
  const InverseMap inverse(xf);
  Box3 box;
  for (size_t k = 0; k < static_cast<size_t>(triangleCount) * 3; ++k) {
    const float* v = &vertices[3 * static_cast<size_t>(indices[k])];
    box.Extend(inverse(Point(v[0], v[1], v[2])));
  }
  return box;
}

// The default transform leaves the points where they are. The six outputs are written only when
// the box is valid, so a mesh without triangles leaves them untouched.
bool tvIndexedPolygonObject::GetBounds(double& minX, double& minY, double& minZ, double& maxX,
                                       double& maxY, double& maxZ) const {
  const Box3 box = GetTransformedBounds(RigidTransform());
  if (!box.IsValid()) return false;
  minX = box.min.x;
  minY = box.min.y;
  minZ = box.min.z;
  maxX = box.max.x;
  maxY = box.max.y;
  maxZ = box.max.z;
  return true;
}

// The sink must already be open. Results of single triangles are ignored here; the STL and DXF
// writers remember a failed write and report it from Close.
void tvIndexedPolygonObject::ForEachTriangle(tv::FileWriter3d& sink) const {
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const CFace2 f = GetTriangle(static_cast<int>(t));
    (void)sink.AddTriangle(Point(f.p1), Point(f.p2), Point(f.p3), Point(f.normal));
  }
}

// Entry i of out describes vertex i, so the triangle indices can be used on it directly.
void tvIndexedPolygonObject::GetVertexNormals(std::vector<VertexNormal>& out) const {
  out.clear();
  out.reserve(vertexCount);
  for (size_t i = 0; i < static_cast<size_t>(vertexCount); ++i) {
    const float* v = &vertices[3 * i];
    // The starting normal has z = 0, so it remains for a vertex that no triangle uses or whose
    // triangles all have normals without a z part.
    out.push_back({Pointf(v[0], v[1], v[2]), Pointf(1, 0, 0)});
  }
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const Pointf n(normals[t]);
    for (int j = 0; j < 3; ++j) {
      Pointf& stored = out[indices[3 * static_cast<size_t>(t) + j]].normal;
      // The normal with the largest z part wins, up or down: of 0.2, -0.9 and 0.5 the vertex keeps
      // -0.9. On a tie the earlier triangle stays.
      if (std::fabs(n.z) > std::fabs(stored.z)) stored = n;
    }
  }
}

// Gives each edge once, however many triangles share it, with the normal of largest z part among
// them.
void tvIndexedPolygonObject::GetEdgeNormals(std::vector<EdgeNormal>& out) const {
  out.clear();
  // Every triangle edge keyed by (smaller, larger) index and tagged with its
  // place in the walk, so sorting groups each edge's uses in triangle order.
  struct Use {
    uint64_t key;
    uint32_t order;
    Pointf normal;
  };
  std::vector<Use> uses;
  uses.reserve(static_cast<size_t>(triangleCount) * 3);
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const Pointf n(normals[t]);
    const uint32_t* tri = &indices[3 * static_cast<size_t>(t)];
    for (int j = 0; j < 3; ++j) {
      const uint32_t a = tri[j], b = tri[(j + 1) % 3];
      // The smaller index goes into the upper half, so both directions get the same key: 7-3 and
      // 3-7 are each stored as 3 above 7.
      const uint64_t key = (static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
      uses.push_back({key, static_cast<uint32_t>(uses.size()), n});
    }
  }
  std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) {
    // std::sort may reorder equal elements; the place in the walk settles ties, so the same mesh
    // always gives the same normals.
    return x.key != y.key ? x.key < y.key : x.order < y.order;
  });
  for (size_t i = 0; i < uses.size();) {
    Pointf best = uses[i].normal;
    size_t j = i + 1;
    // Runs to the end of the group of equal keys. The strict comparison keeps the first use among
    // equals, and j is where the next group begins.
    for (; j < uses.size() && uses[j].key == uses[i].key; ++j)
      if (std::fabs(uses[j].normal.z) > std::fabs(best.z)) best = uses[j].normal;
    // Unpacks the two vertex numbers from the key, so the edge runs from the smaller index to the
    // larger whatever its direction in the triangles.
    const float* s = &vertices[3 * static_cast<size_t>(uses[i].key >> 32)];
    const float* e = &vertices[3 * static_cast<size_t>(uses[i].key & 0xFFFFFFFFu)];
    out.push_back({Pointf(s[0], s[1], s[2]), Pointf(e[0], e[1], e[2]), best});
    i = j;
  }
}

// Finds the first and last hit in the direction from a to b, with hits outside the two points
// counted as well. Near therefore means lowest along the line, not closest to a. Both outputs are
// left alone when nothing is hit.
bool tvIndexedPolygonObject::IntersectLine(const Point& a, const Point& b, Point& nearHit,
                                           Point& farHit) const {
  const double length = a.Distance(b);
  if (length == 0) return false;  // no line to follow
  bool found = false;
  double tMin = 0, tMax = 0;
  for (uint32_t k = 0; k < triangleCount; ++k) {
    const CFace2 f = GetTriangle(static_cast<int>(k));
    Point p;
    if (!lineTriangleIntersection(Point(f.p1), Point(f.p2), Point(f.p3), a, b, p)) continue;
    const double d1 = p.Distance(a), d2 = p.Distance(b);
    // Position along the line in units of its length: 0 at a, 1 at b.
    double t = d1 / length;
    // With length 10, a hit 3 behind a has d1 = 3 and d2 = 13, giving -0.3. A hit 15 past b has d2
    // = 15, also above the length, but d1 = 25 is larger, so it stays at 2.5; the second condition
    // is there for that case.
    if (d2 > length && d2 > d1) t = -t;  // beyond a, away from b
    if (!found) {
      // The first hit serves as both ends, so a line that meets a single triangle returns the same
      // point twice.
      nearHit = farHit = p;
      tMin = tMax = t;
      found = true;
    } else if (t < tMin) {
      tMin = t;
      nearHit = p;
    } else if (t > tMax) {
      tMax = t;
      farHit = p;
    }
  }
  return found;
}
