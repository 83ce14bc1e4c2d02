/*
 * Keeps the scene's display objects under integer ids and draws them with fixed-function GL from
 * vertex buffers. Adding an object only fills a vector of floats; the first Draw uploads it, so
 * adding needs no GL context. Removing works the same way: the buffer name goes onto a retired
 * list, which the next Draw deletes. Registry methods take one mutex, and changes to the scene
 * raise a generation counter that tells a view its last frame is out of date.
 */
#include "view/ObjectRegistry.h"

#include <glm/gtc/type_ptr.hpp>

#include <atomic>

#include "view/DisplayStamp.h"
#include "view/GLBuffers.h"
#include "view/RenderState.h"

namespace scene2 {

namespace {
std::atomic<uint64_t> g_displayGeneration{0};
}  // namespace

uint64_t displayGeneration() { return g_displayGeneration.load(std::memory_order_acquire); }
// The counter only goes up, so a reader sees a change by comparing values. The release here pairs
// with the acquire in displayGeneration: whoever sees the new count also sees what was written
// before it.
void noteDisplayChange() { g_displayGeneration.fetch_add(1, std::memory_order_acq_rel); }

namespace {

// Shared state of both kinds: vertex floats waiting for their buffer, the
// buffer once made, colour, matrix and flags.
class buffered_object : public object {
public:
  void SetColor(const color& c) override {
    colour = c;
    noteDisplayChange();
  }
  void SetDepthTested(bool on) override {
    depthTested = on;
    noteDisplayChange();
  }
  void SetTransform(const glm::mat4& m) override {
    matrix = m;
    noteDisplayChange();
  }
  void SetVisible(bool on) override {
    if (visible == on) return;  // asked again every frame while a command hides the model
    visible = on;
    noteDisplayChange();
  }
  bool IsVisible() const override { return visible; }
  bool IsTransparent() const override { return colour.IsTransparent(); }
  Box3 GetBounds() const override { return bounds; }

  // Hands over the buffer name (0 when none) for deletion elsewhere.
  unsigned int ReleaseBuffer() {
    // After this an object that has already been uploaded has neither buffer nor CPU copy, so it
    // draws nothing until it is built anew. One not drawn yet still has its floats and can upload
    // them later.
    const unsigned int name = bufferMade ? buffer : 0;
    buffer = 0;
    bufferMade = false;
    return name;
  }
  virtual void Describe(object_info& out) const {
    out.colour = colour;
    out.matrix = matrix;
    out.visible = visible;
    out.bufferMade = bufferMade;
    out.bounds = bounds;
  }

protected:
  // Uploads the vertices at the first drawing and drops the CPU copy.
  bool EnsureBuffer() {
    // An object without vertices never gets a buffer; the false result makes its Draw return
    // before any GL state is touched.
    if (!bufferMade && !data.empty()) {
      const auto& gl = tvGL::bufferFunctions();
      const auto bytes = static_cast<GLsizeiptr>(data.size() * sizeof(float));
      gl.GenBuffers(1, &buffer);
      gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
      gl.BufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
      gl.BufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
      // Swapping with an empty vector really frees the memory, which clear() would not do.
      std::vector<float>().swap(data);
      bufferMade = true;
    }
    return bufferMade;
  }

  Box3 bounds;
  color colour;
  GLuint buffer = 0;
  std::vector<float> data;
  bool bufferMade = false;
  glm::mat4 matrix{1.0f};
  bool visible = true;
  bool depthTested = true;
};

// Filled triangles: per vertex x, y, z and the triangle's normal.
class mesh : public buffered_object {
public:
  mesh(const std::vector<CFace2>& triangles, const color& c)
      : mesh(triangles.size(), [&triangles](size_t i) -> const CFace2& { return triangles[i]; }, c) {}

  // Each corner: its point, then the face's normal.
  mesh(size_t count, const std::function<const CFace2&(size_t)>& face, const color& c) {
    colour = c;
    // A triangle takes 3 corners of 6 floats, so 2 triangles give 36 floats and 6 vertices.
    data.resize(count * 18);
    float* out = data.data();
    for (size_t i = 0; i < count; ++i) {
      const CFace2& f = face(i);
      for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) {
        bounds.Extend(Point(*p));
        *out++ = p->x;
        *out++ = p->y;
        *out++ = p->z;
        *out++ = f.normal.x;
        *out++ = f.normal.y;
        *out++ = f.normal.z;
      }
    }
    vertexCount = static_cast<int>(count * 3);
  }

  void Draw(tvGL::RenderState* engine) override {
    if (!EnsureBuffer()) return;
    const auto& gl = tvGL::bufferFunctions();
    const bool transparent = IsTransparent();
    // Pushes the faces slightly back in depth, so that lines lying on them are not lost in the
    // surface.
    glPolygonOffset(1, 2);
    glEnable(GL_POLYGON_OFFSET_FILL);
    engine->EnableLighting(true);
    engine->EnableDepthTest(true);
    if (transparent) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // Transparent faces are tested against the depth buffer but don't write to it, or they would
      // hide other transparent faces drawn after them.
      glDepthMask(GL_FALSE);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Each vertex is 6 floats, 24 bytes, with the normal starting after the 12 bytes of the point.
    // With a buffer bound, the pointer arguments are offsets into it.
    glVertexPointer(3, GL_FLOAT, 24, nullptr);
    glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void*>(12));
    applyMaterial(colour);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(glm::value_ptr(matrix));
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    glPopMatrix();
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (transparent) {
      // Writing must be switched on again: the mask also governs glClear, so the next frame's
      // depth buffer would not be cleared.
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    }
  }

  void Describe(object_info& out) const override {
    buffered_object::Describe(out);
    out.isMesh = true;
    out.elementCount = vertexCount / 3;
    out.vertexCount = vertexCount;
  }

private:
  int vertexCount = 0;
};

// Line strips stored one after another, with the first vertex of each.
class polylines : public buffered_object {
public:
  polylines(const std::vector<CPolylinef>& lines, const color& c) {
    colour = c;
    size_t points = 0;
    for (const CPolylinef& l : lines) points += l.m_points.size();
    data.reserve(points * 3);
    for (const CPolylinef& l : lines) {
      // Records where the strip starts, counted in points. Lines of 3 and 2 points give firsts 0
      // and 3 and a pointCount of 5, from which Draw gets the lengths 3 - 0 = 3 and 5 - 3 = 2. An
      // empty line gives a length of 0.
      firsts.push_back(static_cast<int>(data.size() / 3));
      for (const Pointf& p : l.m_points) {
        data.insert(data.end(), {p.x, p.y, p.z});
        bounds.Extend(Point(p));
      }
    }
    pointCount = static_cast<int>(points);
  }

  void Draw(tvGL::RenderState* engine) override {
    if (!EnsureBuffer()) return;
    const auto& gl = tvGL::bufferFunctions();
    engine->EnableDepthTest(true);
    // With lighting on, glColor3f would not set the colour of the lines directly.
    engine->EnableLighting(false);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glColor3f(colour.red, colour.green, colour.blue);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(glm::value_ptr(matrix));
    for (size_t i = 0; i < firsts.size(); ++i) {
      const int first = firsts[i];
      const int end = i + 1 < firsts.size() ? firsts[i + 1] : pointCount;
      glDrawArrays(GL_LINE_STRIP, first, end - first);
    }
    glPopMatrix();
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
  }

  void Describe(object_info& out) const override {
    buffered_object::Describe(out);
    out.isMesh = false;
    out.elementCount = static_cast<int>(firsts.size());
    out.vertexCount = pointCount;
  }

private:
  std::vector<int> firsts;
  int pointCount = 0;
};

}  // namespace

object_registry& object_registry::Instance() {
  // Never deleted, so the registry stays usable while other static objects are destroyed at exit.
  static object_registry* const instance = new object_registry;
  return *instance;
}

int object_registry::Store(std::unique_ptr<object> obj) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The id moves on only after the object is stored, so a throwing emplace uses none up.
  const int id = m_nextId;
  m_objects.emplace(id, std::move(obj));
  ++m_nextId;
  noteDisplayChange();
  return id;
}

int object_registry::AddMesh(const std::vector<CFace2>& triangles, const color& c) {
  // The mesh is built before Store takes the lock, so copying a large model doesn't hold up a
  // frame. The same goes for the other Add methods.
  return Store(std::make_unique<mesh>(triangles, c));
}

int object_registry::AddMesh(size_t count, const std::function<const CFace2&(size_t)>& face, const color& c) {
  return Store(std::make_unique<mesh>(count, face, c));
}

int object_registry::AddPolyline(const CPolylinef& line, const color& c) {
  return Store(std::make_unique<polylines>(std::vector<CPolylinef>{line}, c));
}

int object_registry::AddPolylines(const std::vector<CPolylinef>& lines, const color& c) {
  return Store(std::make_unique<polylines>(lines, c));
}

// Saves the buffer name before its object is erased; skipping this would leak the buffer. The
// caller must hold the mutex. The cast holds because the Add methods store only types derived from
// buffered_object.
void object_registry::Retire(object& obj) {
  const unsigned int name = static_cast<buffered_object&>(obj).ReleaseBuffer();
  if (name != 0) m_retiredBuffers.push_back(name);
}

bool object_registry::Remove(int& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  // Reset even if nothing is found, so the caller never keeps a stale id.
  id = -1;
  if (it == m_objects.end()) return false;
  Retire(*it->second);
  m_objects.erase(it);
  noteDisplayChange();
  return true;
}

void object_registry::RemoveAll(std::vector<int>& ids) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int id : ids) {
    const auto it = m_objects.find(id);
    // Ids already removed are skipped, and the caller's list ends up empty either way.
    if (it == m_objects.end()) continue;
    Retire(*it->second);
    m_objects.erase(it);
    noteDisplayChange();
  }
  ids.clear();
}

void object_registry::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_objects) Retire(*entry.second);
  if (!m_objects.empty()) noteDisplayChange();
  m_objects.clear();
}

bool object_registry::SetTransform(int id, glm::mat4 matrix) {
  // The object's setter raises the generation, so this method need not; an unknown id changes
  // nothing and gives false.
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  it->second->SetTransform(matrix);
  return true;
}

bool object_registry::SetColor(int id, const color& c) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  it->second->SetColor(c);
  return true;
}

bool object_registry::SetVisible(int id, bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  it->second->SetVisible(on);
  return true;
}

bool object_registry::IsVisible(int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  return it != m_objects.end() && it->second->IsVisible();
}

bool object_registry::SetFlag(int id, bool depthTested) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  it->second->SetDepthTested(depthTested);
  return true;
}

int object_registry::Count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_objects.size());
}

void object_registry::Draw(tvGL::RenderState* engine) {
  // The mutex is held for the whole drawing and is not recursive, so nothing called from an
  // object's Draw may call back into the registry.
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without the buffer functions the retired names stay on the list for a later call.
  if (!haveGLBufferFunctions()) return;
  if (!m_retiredBuffers.empty()) {
    tvGL::bufferFunctions().DeleteBuffers(static_cast<GLsizei>(m_retiredBuffers.size()),
                                          m_retiredBuffers.data());
    m_retiredBuffers.clear();
  }
  // Opaque objects come first, so that transparent ones blend over what lies behind them.
  for (auto& entry : m_objects)
    if (entry.second->IsVisible() && !entry.second->IsTransparent()) entry.second->Draw(engine);
  for (auto& entry : m_objects)
    if (entry.second->IsVisible() && entry.second->IsTransparent()) entry.second->Draw(engine);
}

Box3 object_registry::GetBoundingBox() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Box3 box;
  // Hidden objects count too, so hiding one doesn't change the box.
  for (const auto& entry : m_objects) box.Extend(entry.second->GetBounds());
  return box;
}

void object_registry::DropGLBuffers(bool deleteNow) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Buffers of living objects join those already retired, so a single call deletes both. The
  // objects themselves stay registered.
  for (auto& entry : m_objects) Retire(*entry.second);
  if (deleteNow && !m_retiredBuffers.empty() && haveGLBufferFunctions())
    tvGL::bufferFunctions().DeleteBuffers(static_cast<GLsizei>(m_retiredBuffers.size()),
                                          m_retiredBuffers.data());
  // Names of a context that is gone must never be deleted in another one.
  m_retiredBuffers.clear();
}

bool object_registry::Describe(int id, object_info& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  static_cast<const buffered_object&>(*it->second).Describe(out);
  return true;
}

}  // namespace scene2
