/*
 * Turns zoom, two angles and a pan target into the model-view and projection matrices, and answers
 * fitting, projection and picking from them. Navigation changes those values and clears
 * m_matricesValid; the query methods call SetupCamera when the flag is clear. Render first
 * measures the scene, because the near and far planes come from its view-space bounds, then sets
 * up the camera again with them before the controller draws. Where no context can be made current,
 * SetupCamera fills the same arrays from the glm matrices.
 */
#include "view/GLEngine.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "view/DisplayBuffers.h"
#include "view/DisplayStamp.h"
#include "view/Markers.h"
#include "view/RenderController.h"
#include "view/ViewShell.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr double kMinZoom = 0.1;

std::shared_ptr<CStock> documentStock(CTolvaneDoc* doc) {
  if (!doc) return nullptr;
  const std::shared_ptr<CJob> job = doc->GetJob();
  return job ? job->GetStock() : nullptr;
}

}  // namespace

CGLEngine::CGLEngine() { setGLEngine(this); }

// The controller is shared and can outlive the engine, so it is detached first. The marker engine
// is cleared only while it is still this one, because a newer engine may have registered itself
// since.
CGLEngine::~CGLEngine() {
  if (m_controller) m_controller->Detach();
  if (getMarkerEngine() == this) setGLEngine(nullptr);
}

bool CGLEngine::GLReady() { return m_makeCurrent && m_makeCurrent(); }

double CGLEngine::Aspect() const {
  return HasViewSize() ? m_viewWidth / m_viewHeight : 1.0;
}

void CGLEngine::EnableDepthTest(bool on) {
  // m_depthState is 1, 0 or -1 for unknown; -1 matches neither request, so the next call then
  // issues GL.
  if (m_depthState == (on ? 1 : 0)) return;
  if (on) {
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  m_depthState = on ? 1 : 0;
}

void CGLEngine::EnableLighting(bool on) {
  if (m_lightingState == (on ? 1 : 0)) return;
  if (on) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  } else {
    glDisable(GL_LIGHTING);
  }
  m_lightingState = on ? 1 : 0;
}

void CGLEngine::ResetRenderState() {
  m_depthState = -1;
  m_lightingState = -1;
  EnableDepthTest(true);
  EnableLighting(true);
}

void CGLEngine::RecoverRenderState() {
  m_depthState = -1;
  m_lightingState = -1;
  if (!GLReady()) return;
  // With a buffer still bound, GL would read client array pointers as offsets into it.
  if (haveGLBufferFunctions()) tvGL::bufferFunctions().BindBuffer(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION}) {
    glMatrixMode(mode);
    // Starts at 1 so that nothing is popped if the query fails. The last matrix of a stack cannot
    // be popped, so a depth of 3 means two pops.
    GLint depth = 1;
    glGetIntegerv(mode == GL_MODELVIEW ? GL_MODELVIEW_STACK_DEPTH : GL_PROJECTION_STACK_DEPTH, &depth);
    for (; depth > 1; --depth) glPopMatrix();
  }
  glMatrixMode(GL_MODELVIEW);
  while (glGetError() != GL_NO_ERROR) {
  }
}

// The axes are those of the latest SetupCamera and have length 1 / zoom, not 1: at zoom 3 each is
// a third of a unit long.
void CGLEngine::GetCameraAxes(Point& up, Point& right) {
  if (!m_axesValid) SetupCamera();
  up = m_cameraUp;
  right = m_cameraRight;
}

void CGLEngine::SetupCamera() {
  const bool gl = GLReady();
  const double aspect = Aspect();
  // The visible height is 2 here and zoom sits in the model-view matrix instead, so view-space
  // lengths are model lengths divided by zoom.
  m_projection = glm::ortho(static_cast<float>(-aspect), static_cast<float>(aspect), -1.0f, 1.0f,
                            static_cast<float>(m_near), static_cast<float>(m_far));

  // Rotation centre and eye distance from the stock.
  Point c;
  // The view is orthographic, so this distance shifts depth without changing size. A stock of 100
  // x 50 x 20 gives 170, one of 1 x 1 x 1 the minimum of 10.
  double d = 10.0;
  if (const std::shared_ptr<CStock> stock = documentStock(viewShell::document().get())) {
    const Box3 box = stock->GetBounds();
    if (box.IsValid()) {
      c = (box.min + box.max) / 2;
      const Point size = box.GetSize();
      d = std::max(size.x + size.y + size.z, 10.0);
    }
  }
  const float inv = static_cast<float>(1.0 / m_zoom);
  // The factors apply to a point in reverse order: it is moved so that the rotation centre is the
  // origin, turned by azimuth about Z, tilted by elevation about X, shifted by the pan target,
  // scaled by 1 / zoom and moved back from the eye. The pan therefore acts along the screen axes,
  // in model units.
  glm::mat4 m = glm::lookAt(glm::vec3(0, 0, static_cast<float>(d)), glm::vec3(0, 0, 0),
                            glm::vec3(0, 1, 0));
  m = glm::scale(m, glm::vec3(inv, inv, inv));
  m = glm::translate(m, glm::vec3(static_cast<float>(m_panTarget.x), static_cast<float>(m_panTarget.y),
                                  static_cast<float>(m_panTarget.z)));
  m = glm::rotate(m, static_cast<float>(m_elevation * kDegToRad), glm::vec3(1, 0, 0));
  m = glm::rotate(m, static_cast<float>(m_azimuth * kDegToRad), glm::vec3(0, 0, 1));
  m = glm::translate(m, glm::vec3(static_cast<float>(-c.x), static_cast<float>(-c.y),
                                  static_cast<float>(-c.z)));
  m_modelview = m;

  if (gl) {
    glEnable(GL_NORMALIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-aspect, aspect, -1, 1, m_near, m_far);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(glm::value_ptr(m_modelview));
    glGetDoublev(GL_MODELVIEW_MATRIX, m_modelviewD);
    glGetDoublev(GL_PROJECTION_MATRIX, m_projectionD);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    m_frustum.Update();
  } else {
    const float* mv = glm::value_ptr(m_modelview);
    const float* pr = glm::value_ptr(m_projection);
    for (int i = 0; i < 16; ++i) {
      m_modelviewD[i] = mv[i];
      m_projectionD[i] = pr[i];
    }
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = static_cast<int>(m_viewWidth);
    m_viewport[3] = static_cast<int>(m_viewHeight);
    m_frustum.Update(mv, pr);
  }
  m_matricesValid = true;

  // The matrices are column-major, so row 0 (elements 0, 4, 8) is the screen's right direction in
  // model space, row 1 is up and row 2 points towards the viewer.
  const double* a = m_modelviewD;
  m_cameraRight = Point(a[0], a[4], a[8]);
  m_cameraUp = Point(a[1], a[5], a[9]);
  m_cameraBack = Point(a[2], a[6], a[10]);
  m_axesValid = true;
  CameraState state;
  state.scale = 1.0 / m_zoom;
  state.right = m_cameraRight;
  state.up = m_cameraUp;
  state.back = m_cameraBack;
  // SetupCamera runs more than once in a frame, so the hook hears only of real changes. The state
  // is stored before the call, so a hook that leads back here finds nothing new.
  if (state != m_lastCameraState) {
    m_lastCameraState = state;
    if (m_callback) m_callback->OnCameraChanged(state);
  }
  if (gl) SetLightPosition();
}

void CGLEngine::InitLighting() {
  if (!GLReady()) {
    m_lightingPending = true;
    return;
  }
  m_lightingPending = false;
  const GLfloat ambient[4] = {1, 1, 1, 1};
  const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  const GLfloat specular[4] = {0.01f, 0.01f, 0.01f, 1};
  const GLfloat position1[4] = {0, 0, 10.3f, 1};
  const GLfloat position2[4] = {0, 0, -1, 0};
  const GLfloat modelAmbient[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_POSITION, position1);
  glLightfv(GL_LIGHT0, GL_POSITION, position2);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_FLAT);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glFlush();
}

void CGLEngine::SetViewport(int width, int height) {
  m_viewWidth = std::max(width, 0);
  m_viewHeight = std::max(height, 0);
  if (GLReady()) glViewport(0, 0, width, height);
  m_matricesValid = false;
}

void CGLEngine::SetLightPosition() {
  if (!GLReady()) return;
  const GLfloat position[4] = {1, 1, 5, 1};
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // GL transforms a light position by the current model-view matrix; with the identity the light
  // stays fixed relative to the viewer while the model turns.
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glPopMatrix();
}

uint64_t CGLEngine::ViewStamp() const {
  scene2::StampHasher h;
  h.Add(m_zoom).Add(m_elevation).Add(m_azimuth).Add(m_fieldOfView).Add(m_near).Add(m_far);
  h.Add(m_viewWidth).Add(m_viewHeight).Add(m_navigating).Add(m_lightingPending);
  h.Add(m_panTarget.x).Add(m_panTarget.y).Add(m_panTarget.z);
  return h.Value();
}

void CGLEngine::Render() {
  if (!HasViewSize()) return;
  if (m_lightingPending) InitLighting();
  UpdateSceneBounds();
  SetupCamera();
  SetLightPosition();
  ResetRenderState();
  const std::shared_ptr<CTolvaneDoc> doc = viewShell::document();
  if (doc && m_controller) m_controller->Render(m_navigating, doc.get());
}

void CGLEngine::Zoom(int steps) {
  if (steps == 0) return;
  // The factor grows linearly within one call: 5 steps turn zoom 3 into 3.15, and -5 steps divide
  // by the same 1.05, which undoes them unless the floor was hit.
  const double f = 1 + std::fabs(steps * 0.01);
  if (steps > 0)
    m_zoom *= f;
  else
    m_zoom /= f;
  m_zoom = std::max(m_zoom, kMinZoom);
  m_matricesValid = false;
}

void CGLEngine::ZoomAt(int steps, int x, int y) {
  if (!HasViewSize()) return;
  const double before = m_zoom;
  Zoom(steps);
  const double after = m_zoom;
  const double m = std::min(before, after);
  // Offsets from the view centre, the point that a change of zoom leaves in place. The sign of ey
  // differs below because window y grows downwards and the pan target's y upwards.
  const double ex = x - m_viewWidth / 2;
  const double ey = y - m_viewHeight / 2;
  Pan(static_cast<int>(-ex / m * (before - after)), static_cast<int>(ey / m * (before - after)));
}

void CGLEngine::Rotate(int dx, int dy) {
  if (!HasViewSize()) return;
  // Zoom cancels out below, and so does the width, so a pixel turns the model alike at every zoom
  // and for both angles: in a view 600 high, 100 pixels give about 12 degrees.
  const double k = 2 * m_zoom * std::atan(m_fieldOfView * kPi / 180 / 2);
  if (dx != 0)
    m_azimuth += 300 * std::atan((m_viewWidth / m_viewHeight) * k * dx / m_viewWidth / m_zoom);
  if (dy != 0) m_elevation += 300 * std::atan(dy * k / m_viewHeight / m_zoom);
  m_matricesValid = false;
}

void CGLEngine::Pan(int dx, int dy) {
  if (!HasViewSize()) return;
  m_panTarget.x += (dx / m_viewWidth) * m_zoom * 2 * Aspect();
  m_panTarget.y += (dy / m_viewHeight) * m_zoom * 2;
  m_matricesValid = false;
}

void CGLEngine::PanBy(double a, double b) {
  m_panTarget += Point(a * m_zoom, b * m_zoom, 0);
  m_matricesValid = false;
  SetupCamera();
}

void CGLEngine::FitBox(Point min, Point max) {
  if (!HasViewSize()) return;
  SetupCamera();
  Box3 box;
  const Point size = max - min;
  for (int i = 0; i < 8; ++i)
    box.Extend(ToViewSpace(min + Point((i & 1) ? size.x : 0, (i & 2) ? size.y : 0,
                                       (i & 4) ? size.z : 0)));
  const Point e = box.GetSize();
  // View space is already divided by the present zoom and shows 2 units in height and 2 * aspect
  // in width. At zoom 3 and aspect 2, an extent of 4 x 4 asks for 6 by height and 3 by width; the
  // larger fits both.
  m_zoom = std::max(m_zoom * e.y / 2, m_zoom * e.x / (2 * Aspect()));
  m_zoom = std::max(m_zoom, kMinZoom);
  m_matricesValid = false;
}

void CGLEngine::CenterOn(Point p) {
  SetupCamera();
  const Point q = ToViewSpace(p);
  PanBy(-q.x, -q.y);
}

void CGLEngine::ExtendSceneBounds(const Box3& box) {
  if (!box.IsValid()) return;
  const Point size = box.GetSize();
  // All eight corners are needed because the box is turned in view space; bits 0, 1 and 2 of i
  // pick the x, y and z side.
  for (int i = 0; i < 8; ++i)
    m_sceneBounds.Extend(ToViewSpace(box.min + Point((i & 1) ? size.x : 0, (i & 2) ? size.y : 0,
                                                     (i & 4) ? size.z : 0)));
}

Box3 CGLEngine::DocumentBounds(CTolvaneDoc& doc) {
  Box3 box;
  const std::shared_ptr<CJob> job = doc.GetJob();
  if (const std::shared_ptr<CStock> stock = documentStock(&doc)) {
    box = stock->GetBoundsInFrame(RigidTransform());
    if (box.IsValid()) box.Extend(box.max + Point(0, 0, job->GetRetractHeight()));
  }
  if (job) box.Extend(getDisplayBounds(job));
  if (const std::shared_ptr<CGeometry> geometry = doc.GetGeometry()) {
    Point lo, hi;
    geometry->QueryExtents(lo, hi);
    box.Extend(lo);
    box.Extend(hi);
  }
  return box;
}

void CGLEngine::UpdateSceneBounds() {
  SetupCamera();
  m_sceneBounds.Reset();
  const std::shared_ptr<CTolvaneDoc> doc = viewShell::document();
  if (m_controller)
    ExtendSceneBounds(m_controller->GetBounds(m_navigating, doc.get()));
  else if (doc)
    ExtendSceneBounds(DocumentBounds(*doc));
  const double s = viewShell::gridSpacing(), e = viewShell::gridExtent();
  if (s > 0 && std::isfinite(e) && e >= 0) {
    // Rounded up to whole grid cells: spacing 10 and extent 25 give h = 30. The test above keeps a
    // zero spacing out of the division.
    const double h = s * static_cast<int>(std::ceil(e / s));
    ExtendSceneBounds(Box3(Point(-h, -h, -1), Point(h, h, 1)));
  }
  if (m_sceneBounds.IsValid()) {
    // The eye looks along -z, so the nearest point has the largest z: bounds from -20 to -5 give
    // near 5 and far 21. Far stays above near, as glOrtho rejects equal planes.
    m_near = -m_sceneBounds.max.z;
    m_far = std::max(-m_sceneBounds.min.z + 1.0, m_near + 1.0);
  }
  m_matricesValid = false;
}

Point CGLEngine::ToViewSpace(const Point& p) {
  if (!m_matricesValid) SetupCamera();
  const glm::vec4 q = m_modelview * glm::vec4(static_cast<float>(p.x), static_cast<float>(p.y),
                                              static_cast<float>(p.z), 1.0f);
  return Point(q.x, q.y, q.z);
}

Pointf CGLEngine::ProjectToScreen(const Pointf& p) {
  if (!m_matricesValid) SetupCamera();
  double x = 0, y = 0, z = 0;
  gluProject(p.x, p.y, p.z, m_modelviewD, m_projectionD, m_viewport, &x, &y, &z);
  return Pointf(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

bool CGLEngine::Unproject(const Point& window, Point& model, Point& direction) {
  if (!HasViewSize()) return false;
  if (!m_matricesValid) SetupCamera();
  const double vw = m_viewport[2], vh = m_viewport[3];
  if (vw <= 0 || vh <= 0) return false;
  // Window y runs down and clip y up, hence the reversed sign: in a view 600 high, y = 0 gives 1
  // and y = 600 gives -1.
  const glm::vec4 ndc(static_cast<float>(2 * window.x / vw - 1),
                      static_cast<float>(1 - 2 * window.y / vh), 0.0f, 1.0f);
  const glm::vec4 q = glm::inverse(m_projection * m_modelview) * ndc;
  model = Point(q.x, q.y, q.z);
  const glm::vec4 d = glm::inverse(m_modelview) * glm::vec4(0, 0, -1, 0);
  direction = Point(d.x, d.y, d.z);
  return direction.TryMakeUnit();
}

bool CGLEngine::GetPickRay(int x, int y, Point& nearPoint, Point& farPoint) {
  if (!HasViewSize()) return false;
  if (!m_matricesValid || !m_frustum.IsInitialized()) SetupCamera();
  const Plane nearP = m_frustum.GetNearPlane(), farP = m_frustum.GetFarPlane();
  const Plane top = m_frustum.GetTopPlane(), bottom = m_frustum.GetBottomPlane();
  const Plane left = m_frustum.GetLeftPlane(), right = m_frustum.GetRightPlane();
  Point ntl, ntr, nbl, ftl, ftr, fbl;
  const bool found = threePlanesPoint(nearP, top, left, ntl) && threePlanesPoint(nearP, top, right, ntr) &&
                     threePlanesPoint(nearP, bottom, left, nbl) &&
                     threePlanesPoint(farP, top, left, ftl) && threePlanesPoint(farP, top, right, ftr) &&
                     threePlanesPoint(farP, bottom, left, fbl);
  if (!found) return false;
  int width = 0, height = 0;
  GetViewSize(width, height);
  const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
  // Three corners of each plane are enough: the pixel is found from the top left by going fx along
  // the top edge and fy down the left edge, so x = 200 of 800 gives fx = 0.25.
  nearPoint = ntl + (ntr - ntl) * fx + (nbl - ntl) * fy;
  farPoint = ftl + (ftr - ftl) * fx + (fbl - ftl) * fy;
  return true;
}

bool CGLEngine::ScreenToPlane(int x, int y, const Plane& plane, Point& out) {
  Point n, f;
  if (!GetPickRay(x, y, n, f)) return false;
  return linePlaneIntersection(plane, n, f, out) != 0;
}

void CGLEngine::GetViewSize(int& width, int& height) const {
  width = static_cast<int>(m_viewWidth);
  height = static_cast<int>(m_viewHeight);
}

void CGLEngine::SetRenderController(std::shared_ptr<CRenderController> controller) {
  // The old controller is detached before the new one is attached, so passing the same one again
  // leaves it attached.
  if (m_controller) m_controller->Detach();
  m_controller = std::move(controller);
  if (m_controller) m_controller->Attach(this);
}

void CGLEngine::SetViewAngles(double azimuth, double elevation) {
  m_azimuth = azimuth;
  m_elevation = elevation;
  m_matricesValid = false;
}

void CGLEngine::SetPanTarget(const Point& p) {
  m_panTarget = p;
  m_matricesValid = false;
}

// Zoom is left as it is; only the angles and the pan target are reset.
void CGLEngine::ResetViewAngles() {
  m_elevation = 0;
  m_azimuth = 0;
  m_panTarget = Point();
  m_matricesValid = false;
}

void CGLEngine::SetIsometricView() {
  m_elevation = -45;
  m_azimuth = 45;
  m_panTarget = Point();
  m_matricesValid = false;
}

void CGLEngine::RefreshView() { viewShell::refreshMainView(); }
