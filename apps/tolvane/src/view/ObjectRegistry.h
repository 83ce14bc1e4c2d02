#pragma once
// scene2::object_registry: the process-wide registry of the document's
// long-lived display objects (model meshes and edges, stock box, program-zero
// markers, boundaries, hatching, toolpath lines). Each object is addressed by
// an integer id that the registry hands out (from 0, never reused) and the
// caller keeps and later removes. Objects upload their vertices into a GL
// buffer at their first drawing and then drop the CPU copy.
//
// Every operation holds the registry's mutex for its whole duration. GL calls
// are made only inside Draw, with the view's context current: buffers of
// objects removed elsewhere are deleted at the next Draw. Without usable
// buffer entry points nothing is drawn.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/mat4x4.hpp>

#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "view/Scene.h"

namespace tvGL {
class RenderState;
}

namespace scene2 {

class object {
public:
  virtual ~object() = default;
  virtual void SetColor(const color& c) = 0;
  // Stored only: meshes and polyline sets are drawn with depth test regardless.
  virtual void SetDepthTested(bool on) = 0;
  virtual void SetTransform(const glm::mat4& matrix) = 0;
  virtual void SetVisible(bool on) = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsTransparent() const = 0;
  virtual void Draw(tvGL::RenderState* engine) = 0;
  // Bounds of the untransformed vertices; invalid for an empty object.
  virtual Box3 GetBounds() const = 0;
};

// What a caller (or a test) can learn about one object.
struct object_info {
  bool isMesh = false;
  int elementCount = 0;  // triangles of a mesh, polylines of a set
  int vertexCount = 0;
  color colour;
  glm::mat4 matrix{1.0f};
  bool visible = true;
  bool bufferMade = false;
  Box3 bounds;  // untransformed
};

class object_registry {
public:
  static object_registry& Instance();

  int AddMesh(const std::vector<CFace2>& triangles, const color& c);
  // The same from count faces read one by one, for meshes too large to copy.
  int AddMesh(size_t count, const std::function<const CFace2&(size_t)>& face, const color& c);
  int AddPolyline(const CPolylinef& line, const color& c);
  int AddPolylines(const std::vector<CPolylinef>& lines, const color& c);
  // Sets the caller's id to -1; false when the registry held no such id.
  bool Remove(int& id);
  // Removes every listed id the registry holds, then empties the list.
  void RemoveAll(std::vector<int>& ids);
  void Clear();
  bool SetTransform(int id, glm::mat4 matrix);
  bool SetColor(int id, const color& c);
  bool SetVisible(int id, bool on);
  bool IsVisible(int id);
  bool SetFlag(int id, bool depthTested);
  int Count();
  // Opaque visible objects in id order, then the transparent ones.
  void Draw(tvGL::RenderState* engine);
  // Union of every object's bounds, hidden ones included, matrices ignored.
  Box3 GetBoundingBox();
  bool Describe(int id, object_info& out);
  // The view's context goes away: every buffer is given up (deleted when
  // deleteNow, which needs that context current). Objects that were already
  // uploaded have no vertices left and draw nothing from then on.
  void DropGLBuffers(bool deleteNow);

private:
  object_registry() = default;
  int Store(std::unique_ptr<object> obj);
  // Keeps the GL buffer of an object about to go, for deletion at the next Draw.
  void Retire(object& obj);

  int m_nextId = 0;
  std::map<int, std::unique_ptr<object>> m_objects;
  std::vector<unsigned int> m_retiredBuffers;
  std::mutex m_mutex;
};

}  // namespace scene2
