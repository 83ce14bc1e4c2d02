#pragma once
// The part of the render engine that drawable objects switch between passes:
// lighting and depth testing, cached so that repeated requests cost no GL call.

struct Point;

namespace tvGL {

class RenderState {
public:
  virtual ~RenderState() = default;
  virtual void EnableDepthTest(bool on) = 0;
  virtual void EnableLighting(bool on) = 0;
  // Both on, unconditionally.
  virtual void ResetRenderState() = 0;
  // The view's up and right directions in model coordinates.
  virtual void GetCameraAxes(Point& up, Point& right) = 0;
};

}  // namespace tvGL
