// The GL canvas in a plain frame: frames, mouse navigation, picking before
// rotation, keys, the interaction hook and a view of zero size.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>

#include "view/GLEngine.h"
#include "view/GLView.h"
#include "view/Pickable.h"
#include "test_view_support.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "view/ViewShell.h"

namespace {

using viewtest::ViewFrame;
using viewtest::pumpEvents;

// Takes part in picking just by existing: the test creates one and never registers it. A click
// offers the path to the hit test with tolerance 1, while mouse moves report nothing.
struct Button : Pickable {
  CPolyline path;
  void OnClick() override { HitPolyline(path, 1); }
  void OnMouseMove() override {}
};

// Counts and keeps the mouse events it is given. The value of handle is returned to the view: true
// keeps the event from navigation, false lets it through.
struct Hook : UICallback {
  int mice = 0;
  bool handle = true;
  MouseInfo last;
  bool OnMouse(const MouseInfo& info) override {
    ++mice;
    last = info;
    return handle;
  }
};

}  // namespace

TEST_CASE("The canvas paints frames of its size") {
  ViewFrame f;
  int frames = 0, width = 0, height = 0;
  GLenum error = GL_NO_ERROR;
  f.view->SetFrameObserver([&](int w, int h) {
    ++frames;
    width = w;
    height = h;
    // Read inside the observer because glGetError needs a current GL context, which is there while
    // a frame is being painted.
    error = glGetError();
  });
  f.view->RequestRender();
  f.view->Redraw();
  pumpEvents();
  // Not an exact count, since a requested render and a redraw may end in one paint or several.
  CHECK(frames >= 1);
  CHECK(width == 600);
  CHECK(height == 600);
  CHECK(error == GL_NO_ERROR);
  int w = 0, h = 0;
  f.engine().GetViewSize(w, h);
  CHECK(w == 600);
  CHECK(h == 600);
}

TEST_CASE("Mouse navigation of the canvas") {
  ViewFrame f;
  CGLEngine& e = f.engine();
  SUBCASE("left drag rotates, release ends navigating") {
    // The flags after x and y are the left button held, the right button held and Shift.
    f.mouse(wxEVT_LEFT_DOWN, 100, 100, true);
    CHECK(e.IsNavigating());
    f.mouse(wxEVT_MOTION, 700, 100, true);
    // The drag is 600 px on a view 600 px wide, which makes 0.11925 degrees per pixel.
    CHECK(e.GetAzimuth() == doctest::Approx(71.55).epsilon(1e-4));
    f.mouse(wxEVT_LEFT_UP, 700, 100);
    CHECK_FALSE(e.IsNavigating());
  }
  SUBCASE("shift-left drag of 10 px down zooms x 1.1, back up divides") {
    const double z = e.GetZoom();
    f.mouse(wxEVT_LEFT_DOWN, 100, 100, true, false, true);
    f.mouse(wxEVT_MOTION, 100, 110, true, false, true);
    CHECK(e.GetZoom() == doctest::Approx(z * 1.1));
    f.mouse(wxEVT_MOTION, 100, 100, true, false, true);
    // Going back divides by 1.1. If it multiplied by 0.9 instead, the zoom would end at 0.99 of
    // its start.
    CHECK(e.GetZoom() == doctest::Approx(z));
    f.mouse(wxEVT_LEFT_UP, 100, 100);
  }
  SUBCASE("right drag of one view width pans by the visible width") {
    const double z = e.GetZoom();
    // Starts at x 1 and not 0, because an event at 0 would keep the previous pointer position and
    // spoil the distance of 600 px.
    f.mouse(wxEVT_RIGHT_DOWN, 1, 300, false, true);
    f.mouse(wxEVT_MOTION, 601, 300, false, true);
    // A square view shows twice the zoom from side to side, so a zoom of 3 shows 6 units.
    CHECK(e.GetPanTarget().x == doctest::Approx(2 * z));
    f.mouse(wxEVT_RIGHT_UP, 601, 300);
  }
  SUBCASE("a wheel notch is 10 steps about the pointer") {
    f.mouse(wxEVT_MOTION, 450, 300);
    const double z = e.GetZoom();
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_x = 450;
    wheel.m_y = 300;
    // A rotation equal to the wheel delta is exactly one notch.
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    f.view->OnMouse(wheel);
    CHECK(e.GetZoom() == doctest::Approx(z * 1.1));
    // The pointer is right of centre: the scene shifts to keep it nearly still.
    CHECK(e.GetPanTarget().x > 0);
  }
  SUBCASE("the up arrow turns like a 40 px upward drag; a release only redraws") {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_UP;
    f.view->OnKey(key, true);
    const double elevation = e.GetElevation();
    // A second engine of the same size works out the expected angle, so the test does not repeat
    // the turn per pixel.
    CGLEngine other;
    other.SetViewport(600, 600);
    other.Rotate(0, -40);
    CHECK(elevation == doctest::Approx(other.GetElevation()));
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = WXK_UP;
    f.view->OnKey(up, false);
    CHECK(e.GetElevation() == elevation);
  }
  SUBCASE("an event at x or y 0 keeps the last pointer position") {
    Hook hook;
    // The hook only listens, so the events still go on to the view.
    hook.handle = false;
    e.SetUICallback(&hook);
    f.mouse(wxEVT_MOTION, 50, 60);
    f.mouse(wxEVT_MOTION, 0, 80);
    CHECK(hook.last.x == 50);
    // The whole position is kept, not just the coordinate that was 0: y stays 60 although the
    // event said 80.
    CHECK(hook.last.y == 60);
    // The hook is a local of this subcase and the engine outlives it, so the engine must let go of
    // it here.
    e.SetUICallback(nullptr);
  }
}

TEST_CASE("Picks and the interaction hook come before navigation") {
  // The camera turns about the stock's centre: put it at the origin.
  viewShell::document()->GetJob()->SetStock(makeRectStock(Point(-50, -50, -50), Point(50, 50, 50)));
  ViewFrame f;
  CGLEngine& e = f.engine();
  SUBCASE("a handled click starts no rotation") {
    Button b;
    // With the stock centred, the origin lies in the middle of the view at 300, 300, and the path
    // runs straight through it.
    b.path.Add(-3, 0, 0);
    b.path.Add(3, 0, 0);
    f.mouse(wxEVT_LEFT_DOWN, 300, 300, true);
    CHECK_FALSE(e.IsNavigating());
    // The button is still held, so this would turn the camera if the handled press had started a
    // drag.
    f.mouse(wxEVT_MOTION, 500, 300, true);
    CHECK(e.GetAzimuth() == 0);
    // Away from the button the same press starts a rotation.
    f.mouse(wxEVT_LEFT_UP, 500, 300);
    // 200 px above the path, far outside a tolerance of 1.
    f.mouse(wxEVT_LEFT_DOWN, 300, 100, true);
    CHECK(e.IsNavigating());
    f.mouse(wxEVT_LEFT_UP, 300, 100);
  }
  SUBCASE("a hook that handles the mouse stops the view's own navigation") {
    Hook hook;
    e.SetUICallback(&hook);
    f.mouse(wxEVT_LEFT_DOWN, 200, 250, true);
    CHECK(hook.mice == 1);
    CHECK(hook.last.leftPressed);
    CHECK(hook.last.leftIsDown);
    CHECK(hook.last.x == 200);
    CHECK(hook.last.y == 250);
    CHECK_FALSE(e.IsNavigating());
    e.SetUICallback(nullptr);
  }
  SUBCASE("capture lost ends a drag") {
    f.mouse(wxEVT_LEFT_DOWN, 100, 100, true);
    CHECK(e.IsNavigating());
    wxMouseCaptureLostEvent lost;
    f.view->GetEventHandler()->ProcessEvent(lost);
    CHECK_FALSE(e.IsNavigating());
    // The event was only simulated, so the window may still hold the real capture. The test asks
    // first because wxWidgets asserts when a window without the capture releases it.
    if (f.view->HasCapture()) f.view->ReleaseMouse();
  }
}
