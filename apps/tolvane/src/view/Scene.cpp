/*
 * Paints triangles and polylines with immediate-mode OpenGL for callers that hold them through
 * shared handles. The scene itself keeps weak references, so an entry leaves the picture when its
 * last handle is dropped. New colours and matrices are parked in the entry and taken over at the
 * start of the next Draw, while visibility and depth flags change at once. Draw collects the
 * living entries under the mutex and then paints them in passes, from opaque meshes to overlays
 * that ignore depth.
 */
#include "view/Scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <glm/gtc/type_ptr.hpp>
#include <glm/vec4.hpp>

#include "view/DisplayStamp.h"
#include "view/RenderState.h"

namespace scene2 {

const color black(0, 0, 0);
const color blue(0, 0, 1);
const color cyan(0, 1, 1);
const color dark_grey(0.25f, 0.25f, 0.25f);
const color dim_grey(0.25f, 0.25f, 0.25f);
const color gold(0.78f, 0.57f, 0.11f);
const color grey(0.5f, 0.5f, 0.5f);
const color green(0, 1, 0);
const color light_grey(0.75f, 0.75f, 0.75f);
const color magenta(1, 0, 1);
const color red(1, 0, 0);
const color white(1, 1, 1);
const color yellow(1, 1, 0);

// Derives the lit material from one colour: a red of 0.8 gives 0.2 ambient and 0.76 diffuse. The
// highlight is the same grey for every colour. With lighting on, OpenGL takes a vertex's alpha
// from the diffuse term, so that one decides the blending.
void applyMaterial(const color& c) {
  const GLfloat ambient[4] = {c.red * 0.25f, c.green * 0.25f, c.blue * 0.25f, c.alpha};
  const GLfloat diffuse[4] = {std::min(c.red * 0.95f, 1.0f), std::min(c.green * 0.95f, 1.0f),
                              std::min(c.blue * 0.95f, 1.0f), c.alpha};
  const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, c.alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.5f);
}

}  // namespace scene2

namespace tv {
namespace {

// The only kind of scene entry: triangles or polylines, never both.
class real_object : public scene_object {
public:
  real_object(std::vector<CFace2> tris, std::vector<CPolylinef> lines, const scene2::color& c)
      : triangles(std::move(tris)), polylines(std::move(lines)), colour(c) {}

  // Dropping an entry is how its owner removes it.
  ~real_object() override { scene2::noteDisplayChange(); }

  // Parked until ApplyPending, so the old colour still counts until then; of several calls between
  // two frames the last wins.
  void SetColor(const scene2::color& c) override {
    pendingColour = c;
    colourPending = true;
    scene2::noteDisplayChange();
  }
  void SetDepthTested(bool on) override {
    depthTested = on;
    scene2::noteDisplayChange();
  }
  void SetTransform(const glm::mat4& m) override {
    pendingMatrix = m;
    matrixPending = true;
    scene2::noteDisplayChange();
  }
  void SetVisible(bool on) override {
    visible = on;
    scene2::noteDisplayChange();
  }
  // Transforms each vertex rather than a finished box, which keeps the result tight under
  // rotation. Polylines add nothing, so a pure line entry returns an empty box. The matrix is the
  // one last applied by ApplyPending.
  Box3 GetBounds() override {
    Box3 box;
    for (const CFace2& f : triangles)
      for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) {
        const glm::vec4 q = matrix * glm::vec4(p->x, p->y, p->z, 1.0f);
        box.Extend(Point(q.x, q.y, q.z));
      }
    return box;
  }

  void ApplyPending() {
    if (matrixPending) {
      matrix = pendingMatrix;
      // Never reset: once a matrix has been set, even an identity goes through the push and pop in
      // Draw.
      hasTransform = true;
      matrixPending = false;
    }
    if (colourPending) {
      colour = pendingColour;
      colourPending = false;
    }
  }

  void Draw() const {
    if (hasTransform) {
      glMatrixMode(GL_MODELVIEW);
      // Paired with the pop at the end, so this entry's matrix does not carry over to the next
      // one.
      glPushMatrix();
      glMultMatrixf(glm::value_ptr(matrix));
    }
    if (!triangles.empty()) {
      glBegin(GL_TRIANGLES);
      // Material calls are among the few that OpenGL allows between glBegin and glEnd.
      scene2::applyMaterial(colour);
      for (const CFace2& f : triangles) {
        for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) {
          glNormal3f(f.normal.x, f.normal.y, f.normal.z);
          glVertex3f(p->x, p->y, p->z);
        }
      }
      glEnd();
    }
    for (const CPolylinef& line : polylines) {
      glBegin(GL_LINE_STRIP);
      // An invalid colour leaves OpenGL's current colour in force for the line.
      if (colour.valid) glColor3f(colour.red, colour.green, colour.blue);
      for (const Pointf& p : line.m_points) glVertex3f(p.x, p.y, p.z);
      glEnd();
    }
    if (hasTransform) glPopMatrix();
  }

  std::vector<CFace2> triangles;
  std::vector<CPolylinef> polylines;
  glm::mat4 matrix{1.0f};
  scene2::color colour;
  bool visible = true;
  bool depthTested = true;
  bool hasTransform = false;
  glm::mat4 pendingMatrix{1.0f};
  bool matrixPending = false;
  scene2::color pendingColour;
  bool colourPending = false;
};

}  // namespace

scene& scene::Instance() {
  // Never deleted, so code that runs during program exit can still reach the scene.
  static scene* const instance = new scene;
  return *instance;
}

// The list holds only a weak reference, so the returned pointer is what keeps the entry alive; a
// caller that ignores it loses the entry at once.
std::shared_ptr<scene_object> scene::Add(std::shared_ptr<scene_object> entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.push_back(entry);
  scene2::noteDisplayChange();
  return entry;
}

std::shared_ptr<scene_object> scene::AddPolyline(const CPolylinef& line, const scene2::color& c) {
  return Add(std::make_shared<real_object>(std::vector<CFace2>{}, std::vector<CPolylinef>{line}, c));
}

std::shared_ptr<scene_object> scene::AddPolylines(const std::vector<CPolylinef>& lines,
                                                  const scene2::color& c) {
  return Add(std::make_shared<real_object>(std::vector<CFace2>{}, lines, c));
}

std::shared_ptr<scene_object> scene::AddTriangles(const std::vector<CFace2>& triangles,
                                                  const scene2::color& c) {
  return Add(std::make_shared<real_object>(triangles, std::vector<CPolylinef>{}, c));
}

std::shared_ptr<scene_object> scene::AddPointMarkers(const std::vector<Pointf>& points,
                                                     double halfSize, const scene2::color& c) {
  std::vector<CFace2> tris;
  // Each marker is a cube of six faces with two triangles each.
  tris.reserve(points.size() * 12);
  const float s = static_cast<float>(halfSize);
  for (const Pointf& q : points) {
    // The cube reaches halfSize to both sides of the point: with 2 around x = 10 it spans 8 to 12.
    const Pointf lo = q - Pointf(s, s, s), hi = q + Pointf(s, s, s);
    // A to D are the upper corners; E to H lie directly below them in the same order.
    const Pointf A(lo.x, lo.y, hi.z), B(lo.x, hi.y, hi.z), C(hi.x, hi.y, hi.z), D(hi.x, lo.y, hi.z);
    const Pointf E(lo.x, lo.y, lo.z), F(lo.x, hi.y, lo.z), G(hi.x, hi.y, lo.z), H(hi.x, lo.y, lo.z);
    auto add = [&](const Pointf& a, const Pointf& b, const Pointf& cc, const Point& n) {
      tris.emplace_back(Point(a), Point(b), Point(cc), n);
    };
    add(A, B, C, Point(0, 0, -1));
    add(A, C, D, Point(0, 0, -1));
    add(E, F, G, Point(0, 0, -1));
    add(E, G, H, Point(0, 0, -1));
    add(H, D, C, Point(-1, 0, 0));
    add(H, C, G, Point(-1, 0, 0));
    add(F, B, A, Point(1, 0, 0));
    add(F, A, E, Point(1, 0, 0));
    add(E, A, D, Point(0, 1, 0));
    add(E, D, H, Point(0, 1, 0));
    add(G, C, B, Point(0, -1, 0));
    add(G, B, F, Point(0, -1, 0));
  }
  return AddTriangles(tris, c);
}

void scene::Draw(tvGL::RenderState* engine) {
  // Strong references keep the entries alive while they are painted, even if an owner lets go
  // meanwhile, and let the mutex be released before any OpenGL call.
  std::vector<std::shared_ptr<real_object>> live;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const std::weak_ptr<scene_object>& w) { return w.expired(); }),
                    m_entries.end());
    live.reserve(m_entries.size());
    for (const auto& w : m_entries)
      if (auto p = w.lock()) live.push_back(std::static_pointer_cast<real_object>(p));
  }
  // Done before the first pass, so that all passes sort an entry by the same colour and
  // transparency.
  for (auto& e : live) e->ApplyPending();

  // Sets lighting and depth test once, then draws the visible entries that the given test accepts,
  // in the order they were added.
  auto pass = [&](bool lighting, bool depth, auto wanted) {
    engine->EnableLighting(lighting);
    engine->EnableDepthTest(depth);
    for (const auto& e : live)
      if (e->visible && wanted(*e)) e->Draw();
  };
  pass(true, true, [](const real_object& e) {
    return !e.triangles.empty() && e.depthTested && !e.colour.IsTransparent();
  });
  pass(false, true, [](const real_object& e) { return !e.polylines.empty() && e.depthTested; });
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Transparent meshes are still hidden by nearer opaque ones but write no depth, so they do not
  // block each other whatever their order.
  glDepthMask(GL_FALSE);
  pass(true, true,
       [](const real_object& e) { return !e.triangles.empty() && e.colour.IsTransparent(); });
  // Must be switched back on, because glClear leaves the depth buffer untouched while depth writes
  // are off.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  pass(true, false, [](const real_object& e) { return !e.triangles.empty() && !e.depthTested; });
  // Lines come after the overlay meshes and so stay visible on top of them.
  pass(false, false, [](const real_object& e) { return !e.polylines.empty() && !e.depthTested; });
}

Box3 scene::GetBoundingBox() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Box3 box;
  for (const auto& w : m_entries) {
    if (auto p = w.lock()) {
      const Box3 b = p->GetBounds();
      // Skips entries without triangles, whose box is empty. Visibility is not checked, so hidden
      // meshes still count.
      if (b.IsValid()) {
        box.Extend(b.min);
        box.Extend(b.max);
      }
    }
  }
  return box;
}

}  // namespace tv
