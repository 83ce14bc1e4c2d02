#pragma once
// The compact, shared-vertex form of one mesh object, as the machining side
// holds it: float vertex positions welded at 1e-4, triangles as index triples
// and one double normal per triangle (the source face's stored normal, never
// recomputed or normalised), plus a flag for objects that are not plain part
// geometry (selected, highlighted, support solids...).
//
// Invariants: every index is below the vertex count and no triangle repeats
// an index. The moving operations change vertices only, never the normals.
// 12 bytes per vertex and 36 per triangle, which GetMemorySize reports.

#include <cstdint>
#include <memory>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"

namespace tv {
class archive_in;
class archive_out;
class FileWriter3d;
}  // namespace tv

// A vertex with the normal of largest |z| among the triangles that use it.
struct VertexNormal {
  Pointf position;
  Pointf normal;
};

// An edge (smaller vertex index first) with the normal of largest |z| among
// the triangles that share it.
struct EdgeNormal {
  Pointf start;
  Pointf end;
  Pointf normal;
};

class tvIndexedPolygonObject {
public:
  using VertexNormal = ::VertexNormal;
  using EdgeNormal = ::EdgeNormal;

  tvIndexedPolygonObject() = default;
  virtual ~tvIndexedPolygonObject();
  tvIndexedPolygonObject(const tvIndexedPolygonObject&) = default;
  tvIndexedPolygonObject& operator=(const tvIndexedPolygonObject&) = default;

  // Frees the arrays; both counts 0.
  void Clear();

  // Welds the faces' corners as a PointHash of tolerance 1e-4 (in float) does
  // one after another (weldFaceCorners: on all cores for a large mesh); a
  // face with two corners in one cell is dropped, its corners stay in the
  // vertex list. Throws tv::Exception for a non-finite corner.
  static std::unique_ptr<tvIndexedPolygonObject> FromFaces(const std::vector<CFace2>& faces,
                                                           bool flag);
  // A mesh read from the archive, or null when the record is bad.
  static std::unique_ptr<tvIndexedPolygonObject> ReadNew(tv::archive_in& in);
  // Replaces the mesh with the archive's record. False (mesh cleared) when
  // the archive fails, the check value differs or the record is inconsistent.
  static bool Read(tvIndexedPolygonObject& mesh, tv::archive_in& in);
  // Record: flag, vertex count, the vertices, the triangle count, per triangle
  // three indices and the normal, then the archive's check value. Returns the
  // archive's good state; nothing after the vertices once it has gone bad.
  bool Write(tv::archive_out& out) const;

  std::shared_ptr<tvIndexedPolygonObject> Clone() const;

  uint32_t GetVertexCount() const { return vertexCount; }
  uint32_t GetTriangleCount() const { return triangleCount; }
  // Triangle t's corners in stored order and its normal narrowed to float;
  // t must be below the triangle count.
  CFace2 GetTriangle(int t) const;
  // False (out unchanged) when i is not below the vertex count.
  bool GetVertex(int i, Pointf& out) const;
  bool IsFlagged() const { return flag; }
  // True when no index array is held: new, cleared or failed to read.
  bool IsEmpty() const { return !hasIndexArray; }
  uint32_t GetMemorySize() const;

  // Maps every vertex by the transform (forward) or its inverse, in double.
  void Transform(const RigidTransform& xf, bool forward);
  void Scale(float sx, float sy, float sz);
  // Rotations about the axes through the origin, angles in degrees.
  void RotateX(double deg);
  void RotateY(double deg);
  void RotateZ(double deg);
  void Translate(double dx, double dy, double dz);

  // Box of the vertices used by triangles, mapped by the inverse of xf;
  // invalid for a mesh without triangles.
  Box3 GetTransformedBounds(const RigidTransform& xf) const;
  // False (outputs unchanged) for a mesh without triangles.
  bool GetBounds(double& minX, double& minY, double& minZ, double& maxX, double& maxY,
                 double& maxZ) const;

  // Hands every triangle to the sink in order; the sink's results are ignored.
  void ForEachTriangle(tv::FileWriter3d& sink) const;

  // One entry per vertex in order; (1, 0, 0) for a vertex whose triangles all
  // have z = 0 in their normals, or that no triangle uses.
  void GetVertexNormals(std::vector<VertexNormal>& out) const;
  // One entry per distinct edge, in ascending order of (smaller, larger) index.
  void GetEdgeNormals(std::vector<EdgeNormal>& out) const;

  // Crossings of the infinite line through a and b with the triangles: the one
  // with the smallest signed position along a->b (0 at a, 1 at b) goes to
  // nearHit, the largest to farHit. False (outputs unchanged) when no triangle
  // is crossed or a and b coincide.
  bool IntersectLine(const Point& a, const Point& b, Point& nearHit, Point& farHit) const;

private:
  bool flag = false;
  uint32_t vertexCount = 0;
  std::vector<float> vertices;   // 3 per vertex
  uint32_t triangleCount = 0;
  std::vector<uint32_t> indices;  // 3 per triangle
  std::vector<Point> normals;     // 1 per triangle
  bool hasIndexArray = false;
};
