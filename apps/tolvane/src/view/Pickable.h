#pragma once
// Base of objects the user can pick with the mouse in the 3-D view. Every live
// Pickable is listed, in construction order, in one process-wide registry; the
// view offers each left press to it as a click and every other mouse event as
// a move. The pickables are called in order until one reports, through a
// successful HitPolyline, that it handled the event. GUI thread only.

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class CGLEngine;

class Pickable {
public:
  Pickable();
  Pickable(const Pickable&) = delete;
  Pickable& operator=(const Pickable&) = delete;
  virtual ~Pickable();

  virtual void OnClick() = 0;
  virtual void OnMouseMove() = 0;

  // x, y in window pixels from the top-left; true when a pickable handled it.
  static bool DispatchClick(CGLEngine* engine, double x, double y);
  static bool DispatchMouseMove(CGLEngine* engine, double x, double y);

  // Whether the pointer of the current dispatch lies within 10 x tolerance
  // pixels of the path as projected on the screen; a hit marks the event
  // handled. False before the first dispatch and for a path without points.
  static bool HitPolyline(const CPolyline& path, double tolerance);
  static bool HitPolyline(const CPolylinef& path, double tolerance);

  // The pointer of the last dispatch in GL window coordinates (y from the bottom).
  static Point GetPickPoint();

private:
  static bool Dispatch(CGLEngine* engine, double x, double y, bool click);
};
