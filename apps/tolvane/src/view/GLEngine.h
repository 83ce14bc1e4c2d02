#pragma once
// CGLEngine: the fixed-function OpenGL engine behind the 3-D view. It owns the
// orthographic camera (turned by azimuth and elevation about the stock's
// centre, shifted by a pan target, scaled by zoom = half the visible height),
// the lighting and depth-test state, the viewport and the eye-space bounds of
// the scene that set the near and far planes. Each frame it sets up camera and
// lights and hands the drawing to its render controller. It offers the
// navigation the canvas maps to mouse and keys, the picking maths, and holds
// the interaction hook of the running interactive command.
//
// GL is issued only while the view's context is current: the canvas gives the
// engine a function that makes it current (false while the view is not shown).
// Without it the engine fills its matrices, viewport and frustum from its own
// glm matrices, so picking and fitting work before the first frame. A view of
// zero size changes nothing on navigation and picks nothing.

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "view/RenderState.h"
#include "view/UICallback.h"
#include "view/ViewFrustum.h"

class CRenderController;
class CTolvaneDoc;

class CGLEngine : public tvGL::RenderState {
public:
  CGLEngine();
  CGLEngine(const CGLEngine&) = delete;
  CGLEngine& operator=(const CGLEngine&) = delete;
  ~CGLEngine() override;

  // Cached switches: no GL call when the state already matches.
  void EnableDepthTest(bool on) override;
  void EnableLighting(bool on) override;
  void ResetRenderState() override;
  void GetCameraAxes(Point& up, Point& right) override;

  virtual void SetupCamera();
  // Light 0 and the light model; issued at the first frame when no context is
  // current yet.
  virtual void InitLighting();
  virtual void SetViewport(int width, int height);
  // One frame: scene bounds, camera, lights, then the controller draws.
  virtual void Render();
  // Positive steps show more of the scene (x 1.01 per step), never below 0.1.
  virtual void Zoom(int steps);
  // Zoom keeping the model point under the window pixel (x, y from the top) in place.
  virtual void ZoomAt(int steps, int x, int y);
  // Mouse motion in pixels turns azimuth (dx) and elevation (dy).
  virtual void Rotate(int dx, int dy);
  virtual void SetLightPosition();

  // Drag in pixels: one view width shifts the scene by the visible width.
  void Pan(int dx, int dy);
  // Shift in units of zoom.
  void PanBy(double a, double b);
  // Zoom at which the box just fills the view.
  void FitBox(Point min, Point max);
  // Pans so that the model point lies on the view axis.
  void CenterOn(Point p);
  void UpdateSceneBounds();
  Point ToViewSpace(const Point& p);
  // Window x and y from the bottom, and depth.
  Pointf ProjectToScreen(const Pointf& p);
  // Window point (x, y from the top) to the model point on the mid-depth
  // plane and the unit view direction.
  bool Unproject(const Point& window, Point& model, Point& direction);
  // The ray under the window pixel (y from the top), on the near and far planes.
  bool GetPickRay(int x, int y, Point& nearPoint, Point& farPoint);
  // The pick ray met with the plane; true also when the ray lies in the plane
  // (out then unchanged).
  bool ScreenToPlane(int x, int y, const Plane& plane, Point& out);
  void GetViewSize(int& width, int& height) const;

  void SetRenderController(std::shared_ptr<CRenderController> controller);
  std::shared_ptr<CRenderController> GetRenderController() const { return m_controller; }
  // Not owned; null removes the hook.
  void SetUICallback(UICallback* callback) { m_callback = callback; }
  UICallback* GetUICallback() const { return m_callback; }
  void SetNavigating(bool on) { m_navigating = on; }
  bool IsNavigating() const { return m_navigating; }
  void SetViewAngles(double azimuth, double elevation);
  void SetPanTarget(const Point& p);
  // Looking straight down the Z axis, X right and Y up.
  void ResetViewAngles();
  void SetIsometricView();
  // Asks the main window to redraw the view; safe from any thread.
  void RefreshView();

  // The canvas's way to make its context current; true when GL may be called.
  void SetContextSource(std::function<bool()> makeCurrent) { m_makeCurrent = std::move(makeCurrent); }
  // Forgets the cached lighting and depth states and unwinds what a broken
  // frame may have left bound or pushed (context current).
  void RecoverRenderState();

  // A hash of the camera, the view size and the lighting: equal stamps see
  // the scene alike.
  uint64_t ViewStamp() const;
  double GetZoom() const { return m_zoom; }
  double GetAzimuth() const { return m_azimuth; }
  double GetElevation() const { return m_elevation; }
  Point GetPanTarget() const { return m_panTarget; }
  double GetNearPlane() const { return m_near; }
  double GetFarPlane() const { return m_far; }
  Box3 GetSceneBounds() const { return m_sceneBounds; }
  bool AreMatricesValid() const { return m_matricesValid; }
  bool HasViewSize() const { return m_viewWidth > 0 && m_viewHeight > 0; }
  const tvGL::CViewFrustum& GetFrustum() const { return m_frustum; }
  const double* GetModelViewMatrix() const { return m_modelviewD; }
  const double* GetProjectionMatrix() const { return m_projectionD; }

private:
  bool GLReady();
  double Aspect() const;
  void ExtendSceneBounds(const Box3& box);
  Box3 DocumentBounds(CTolvaneDoc& doc);

  UICallback* m_callback = nullptr;
  std::shared_ptr<CRenderController> m_controller;
  Box3 m_sceneBounds;
  double m_zoom = 3.0;
  double m_elevation = 0;
  double m_azimuth = 0;
  double m_fieldOfView = 14.0;
  double m_near = 1.0;
  double m_far = 1000.0;
  double m_viewHeight = 0;
  double m_viewWidth = 0;
  bool m_navigating = false;
  Point m_panTarget;
  Point m_cameraUp, m_cameraRight, m_cameraBack;
  CameraState m_lastCameraState;
  bool m_axesValid = false;
  double m_modelviewD[16] = {};
  bool m_matricesValid = false;
  double m_projectionD[16] = {};
  glm::mat4 m_modelview{1.0f};
  glm::mat4 m_projection{1.0f};
  int m_viewport[4] = {0, 0, 0, 0};
  tvGL::CViewFrustum m_frustum;
  int m_lightingState = -1;
  int m_depthState = -1;
  bool m_lightingPending = false;
  std::function<bool()> m_makeCurrent;
};
