#pragma once
// The 3-D view's interaction hook. An interactive command implements UICallback
// as a second base and installs itself in the render engine; the view then
// offers it mouse, wheel and key events before its own navigation (true =
// handled, the view does nothing more) and tells it when the camera changes.
// No GL and no toolkit headers here.

#include "tv/Primitives.h"

class wxMouseEvent;
class wxKeyEvent;

// Camera orientation and scale as last reported to the hook: scale is 1/zoom,
// right, up and back are rows 0, 1 and 2 of the model-view matrix.
struct CameraState {
  double scale = 1.0;
  Point right;
  Point up;
  Point back;

  // Exact scale, vectors within the point tolerance.
  bool operator==(const CameraState& o) const {
    return scale == o.scale && right == o.right && up == o.up && back == o.back;
  }
  bool operator!=(const CameraState& o) const { return !(*this == o); }
};

// A mouse event as the view hands it on: window pixels from the top-left
// corner (the last position at which both coordinates were positive).
struct MouseInfo {
  double x = 0;
  double y = 0;
  bool leftPressed = false;   // the event is a left-button press
  bool rightPressed = false;  // the event is a right-button press
  bool leftIsDown = false;    // the left button is held
  bool rightIsDown = false;   // the right button is held
};

class UICallback {
public:
  virtual ~UICallback() = default;
  virtual bool OnMouse(const MouseInfo&) { return false; }
  virtual bool OnMouseWheel(wxMouseEvent&) { return false; }
  // keyDown: true for a press, false for a release.
  virtual bool OnKey(wxKeyEvent&, bool /*keyDown*/) { return false; }
  virtual void OnCameraChanged(const CameraState&) {}
};
