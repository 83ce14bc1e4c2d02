// The render engine's camera, navigation and picking maths, the frustum, the
// picking registry and the display-object registry, without a GL frame.
#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Exception.h"
#include "view/GLBuffers.h"
#include "view/GLEngine.h"
#include "view/ObjectRegistry.h"
#include "view/Pickable.h"
#include "view/Scene.h"
#include "view/ViewFrustum.h"
#include "view/ViewShell.h"

namespace {

// A point is on the plane when its product with the normal equals D: the left plane with normal
// (1, 0, 0) through x -1.5 has D -1.5. The tolerance covers the rounding of the float matrices.
bool onPlane(const Plane& p, const Point& q) { return std::fabs(p.N.Dot(q) - p.GetD()) < 1e-5; }

// The document's stock centred on the origin, so the camera turns about it.
void centredStock() {
  auto doc = viewShell::document();
  REQUIRE(static_cast<bool>(doc));
  doc->GetJob()->SetStock(makeRectStock(Point(-50, -50, -50), Point(50, 50, 50)));
}

// Counts camera changes and leaves the other callbacks as they are in the base.
struct CountingHook : UICallback {
  int cameraChanges = 0;
  void OnCameraChanged(const CameraState&) override { ++cameraChanges; }
};

// Counts calls whether or not they hit. A click is tested against the path with the tolerance set
// by the test; a move reports no hit, so it does not end the dispatch.
struct TestPickable : Pickable {
  CPolyline path;
  double tolerance = 1;
  int clicks = 0, moves = 0;
  void OnClick() override {
    ++clicks;
    HitPolyline(path, tolerance);
  }
  void OnMouseMove() override { ++moves; }
};

}  // namespace

TEST_CASE("View frustum of an orthographic projection") {
  tvGL::CViewFrustum f;
  bool thrown = false;
  try {
    f.GetNearPlane();
  } catch (const tv::Exception& e) {
    // The text is compared inside the handler, so the flag stays false both when nothing is thrown
    // and when the message differs.
    thrown = e.GetMessage() == "tvGL::CViewFrustum::GetNearPlane() - Frustum not initialized";
  }
  CHECK(thrown);
  CHECK_THROWS_WITH_AS(f.GetLeftPlane(), "tvGL::CViewFrustum::GetLeftPlane() - Frustum not initialized",
                       tv::Exception);

  // Near and far are distances in front of an eye that looks along -z, so the planes lie at z -2
  // and z -50.
  const float a = 1.5f, n = 2.0f, fa = 50.0f;
  const glm::mat4 identity(1.0f);
  const glm::mat4 ortho = glm::ortho(-a, a, -1.0f, 1.0f, n, fa);
  REQUIRE(f.Update(glm::value_ptr(identity), glm::value_ptr(ortho)));
  struct Case {
    Plane plane;
    // The normal points into the visible volume: the near plane's faces away from the eye and the
    // far plane's back towards it.
    Point normal, onIt;
  } cases[] = {
      {f.GetLeftPlane(), Point(1, 0, 0), Point(-a, 0, 0)},
      {f.GetRightPlane(), Point(-1, 0, 0), Point(a, 0, 0)},
      {f.GetBottomPlane(), Point(0, 1, 0), Point(0, -1, 0)},
      {f.GetTopPlane(), Point(0, -1, 0), Point(0, 1, 0)},
      {f.GetNearPlane(), Point(0, 0, -1), Point(0, 0, -n)},
      {f.GetFarPlane(), Point(0, 0, 1), Point(0, 0, -fa)},
  };
  for (const Case& c : cases) {
    CHECK(c.plane.N == c.normal);
    CHECK(onPlane(c.plane, c.onIt));
  }
  Point corner;
  // The result 1 stands for a single common point, here the near, top and left corner at (-1.5, 1,
  // -2).
  REQUIRE(threePlanesPoint(f.GetNearPlane(), f.GetTopPlane(), f.GetLeftPlane(), corner) == 1);
  CHECK(corner == Point(-a, 1, -n));
  // Parallel side edges: the apex search leaves the point alone.
  Point eye(7, 7, 7);
  f.GetEyePoint(eye);
  CHECK(eye == Point(7, 7, 7));
}

TEST_CASE("Zoom, rotation and pan of the engine") {
  CGLEngine e;
  e.SetViewport(600, 600);
  SUBCASE("Zoom(10) then Zoom(-10) is x 1.1 and back; Zoom(0) keeps the matrices") {
    const double z0 = e.GetZoom();
    e.Zoom(10);
    CHECK(e.GetZoom() == doctest::Approx(z0 * 1.1));
    e.Zoom(-10);
    CHECK(e.GetZoom() == doctest::Approx(z0));
    // Brings the matrices up to date after the zooms, so the next check shows that a zoom by 0
    // does not make them stale.
    e.SetupCamera();
    e.Zoom(0);
    CHECK(e.AreMatricesValid());
    // Far more steps than are needed to reach the lower limit, where the zoom stops at 0.1 instead
    // of sinking to 0.
    for (int i = 0; i < 500; ++i) e.Zoom(-50);
    CHECK(e.GetZoom() == doctest::Approx(0.1));
  }
  SUBCASE("a full-width drag on a square view adds 71.55 degrees of azimuth") {
    e.Rotate(600, 0);
    CHECK(e.GetAzimuth() == doctest::Approx(71.55).epsilon(1e-4));
    CHECK(e.GetElevation() == 0);
    e.Zoom(40);  // the turn per pixel does not depend on zoom
    e.Rotate(0, -600);
    CHECK(e.GetElevation() == doctest::Approx(-71.55).epsilon(1e-4));
  }
  SUBCASE("a drag of one view width pans by the visible width") {
    e.SetViewport(800, 600);
    const double z = e.GetZoom();
    e.Pan(800, 0);
    // The zoom is half the visible height, and the width follows from the shape of the view: at
    // zoom 3 the view is 6 high and 8 wide.
    CHECK(e.GetPanTarget().x == doctest::Approx(2 * z * 800.0 / 600.0));
    e.Pan(0, 300);
    // 300 px are half the height, hence one zoom.
    CHECK(e.GetPanTarget().y == doctest::Approx(z));
  }
  SUBCASE("ResetViewAngles: model X right and Y up, scaled by 1/zoom") {
    // Turns the camera away first, so the reset has something to undo.
    e.SetViewAngles(30, -20);
    e.ResetViewAngles();
    Point up, right;
    e.GetCameraAxes(up, right);
    CHECK(right == Point(1 / e.GetZoom(), 0, 0));
    CHECK(up == Point(0, 1 / e.GetZoom(), 0));
  }
  SUBCASE("the hook hears of each camera change once") {
    CountingHook hook;
    e.SetUICallback(&hook);
    e.SetupCamera();
    e.SetupCamera();
    // The second call finds valid matrices and stays silent, which lets the view call SetupCamera
    // as often as it likes.
    CHECK(hook.cameraChanges == 1);
    e.Zoom(5);
    e.SetupCamera();
    e.SetupCamera();
    CHECK(hook.cameraChanges == 2);
    // The hook is destroyed before the engine, so the engine must not keep its address.
    e.SetUICallback(nullptr);
  }
}

TEST_CASE("Zoom about the pointer keeps the point under it nearly in place") {
  CGLEngine e;
  e.SetViewport(800, 600);
  Point before, after, dir;
  REQUIRE(e.Unproject(Point(700, 100, 0), before, dir));
  const double z0 = e.GetZoom();
  e.ZoomAt(10, 700, 100);
  CHECK(e.GetZoom() == doctest::Approx(z0 * 1.1));
  REQUIRE(e.Unproject(Point(700, 100, 0), after, dir));
  // A plain zoom would move it by 0.1 of its distance from the view centre.
  Point centre;
  // Taken after the zoom. The y direction does not matter here, because only distances are
  // compared.
  REQUIRE(e.Unproject(Point(400, 300, 0), centre, dir));
  // The pointer is 300 px and 200 px from the centre. At zoom 3, 100 px are one unit, so the
  // distance is about 3.6, a plain zoom would shift the point by about 0.36, and the test allows
  // about 0.05.
  const double plain = 0.1 * before.DistanceXY(centre);
  CHECK(before.DistanceXY(after) < 0.15 * plain);
}

TEST_CASE("A view of zero size changes nothing and picks nothing") {
  CGLEngine e;
  e.SetViewport(0, 0);
  e.Rotate(100, 50);
  e.Pan(10, 10);
  e.ZoomAt(10, 5, 5);
  e.FitBox(Point(0, 0, 0), Point(100, 100, 10));
  CHECK(e.GetAzimuth() == 0);
  CHECK(e.GetElevation() == 0);
  CHECK(e.GetPanTarget() == Point(0, 0, 0));
  // The zoom of a new engine; it is compared exactly because neither ZoomAt nor FitBox may touch
  // it.
  CHECK(e.GetZoom() == 3.0);
  e.SetupCamera();
  // A division by the zero width or height would show up here as an infinity or a NaN.
  for (int i = 0; i < 16; ++i) CHECK(std::isfinite(e.GetModelViewMatrix()[i]));
  for (int i = 0; i < 16; ++i) CHECK(std::isfinite(e.GetProjectionMatrix()[i]));
  Point a, b;
  CHECK_FALSE(e.GetPickRay(1, 1, a, b));
  CHECK_FALSE(e.ScreenToPlane(1, 1, Plane(Point(0, 0, 0), Point(0, 0, 1)), a));
  CHECK_FALSE(e.Unproject(Point(1, 1, 0), a, b));
}

TEST_CASE("Picking registry: clicks, moves and the screen hit test") {
  centredStock();
  CGLEngine e;
  e.SetViewport(600, 600);
  // Zoom 3, top view about the origin: model x = (wx / 300 - 1) * 3.
  SUBCASE("a click at window y 0 picks y 600") {
    CHECK_FALSE(Pickable::DispatchClick(&e, 10, 0));
    // The pick point is recorded even when nothing is hit. Its y counts from the bottom, so window
    // y 0 becomes 600 - 0.
    CHECK(Pickable::GetPickPoint() == Point(10, 600, 0));
  }
  SUBCASE("a segment 9 px away hits at tolerance 1, not at 0.8") {
    TestPickable p;
    // Window y (from the bottom) of model y0 is (y0 / 3 + 1) * 300: 309 for 0.09.
    p.path.Add(-1, 0.09, 0);
    p.path.Add(1, 0.09, 0);
    p.tolerance = 0.8;
    CHECK_FALSE(Pickable::DispatchClick(&e, 300, 300));
    p.tolerance = 1;
    CHECK(Pickable::DispatchClick(&e, 300, 300));
    // The click that missed was counted as well: each dispatch asks the pickable, and the hit test
    // alone decides the result.
    CHECK(p.clicks == 2);
  }
  SUBCASE("the first pickable that hits ends the dispatch") {
    TestPickable first, second;
    first.path.Add(-1, 0, 0);
    first.path.Add(1, 0, 0);
    // Both lie on the same path, so the second would hit too if it were asked.
    second.path = first.path;
    CHECK(Pickable::DispatchClick(&e, 300, 300));
    CHECK(first.clicks == 1);
    CHECK(second.clicks == 0);
    // A move reports no hit, so the dispatch goes on through both pickables.
    CHECK_FALSE(Pickable::DispatchMouseMove(&e, 300, 300));
    CHECK(first.moves == 1);
    CHECK(second.moves == 1);
  }
}

TEST_CASE("Display-object registry ids and bounds") {
  auto& r = scene2::object_registry::Instance();
  // The registry is shared with other tests. Emptying it does not bring the ids back to a known
  // start, so the checks below count from a.
  r.Clear();
  std::vector<CFace2> cube;
  cube.emplace_back(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1));
  const int a = r.AddMesh(cube, scene2::gold);
  const int b = r.AddPolyline(CPolylinef(Pointf(0, 0, 0), Pointf(0, 0, 5)), scene2::red);
  // An empty mesh is still an object and takes an id. The variable is not const because Remove
  // writes to it.
  int c = r.AddMesh({}, scene2::gold);
  CHECK(b == a + 1);
  CHECK(c == a + 2);
  CHECK(r.Remove(c));
  CHECK(c == -1);
  CHECK(r.AddPolylines({}, scene2::white) == a + 3);  // ids are never reused
  int none = -1;
  CHECK_FALSE(r.Remove(none));
  CHECK(none == -1);
  // The id of the object removed above: Remove returns false for it, yet still sets the variable
  // to -1.
  int gone = a + 2;
  CHECK_FALSE(r.Remove(gone));
  CHECK(gone == -1);
  CHECK_FALSE(r.SetVisible(a + 2, false));
  CHECK_FALSE(r.SetTransform(a + 2, glm::mat4(1.0f)));

  // Hidden objects and moved objects count with their own vertices.
  CHECK(r.SetVisible(b, false));
  CHECK_FALSE(r.IsVisible(b));
  CHECK(r.SetTransform(a, glm::translate(glm::mat4(1.0f), glm::vec3(100, 0, 0))));
  const Box3 box = r.GetBoundingBox();
  CHECK(box.min == Point(0, 0, 0));
  // The 1 and 1 come from the face where it was before its move by 100, and the 5 comes from the
  // hidden line.
  CHECK(box.max == Point(1, 1, 5));

  scene2::object_info info;
  REQUIRE(r.Describe(a, info));
  CHECK(info.isMesh);
  CHECK(info.elementCount == 1);
  // No frame has been drawn, so no buffer exists yet.
  CHECK_FALSE(info.bufferMade);

  // The unknown id in the middle must not stop the removal of b after it.
  std::vector<int> ids = {a, 12345, b};
  r.RemoveAll(ids);
  CHECK(ids.empty());
  // What remains is the empty polyline object added above.
  CHECK(r.Count() == 1);
  r.Clear();
  CHECK(r.Count() == 0);
}

TEST_CASE("Scene entries live while their creator holds them") {
  auto& s = tv::scene::Instance();
  auto markers = s.AddPointMarkers({Pointf(0, 0, 0), Pointf(10, 0, 0)}, 0.5, scene2::red);
  auto lines = s.AddPolyline(CPolylinef(Pointf(0, 0, 0), Pointf(0, 50, 0)), scene2::red);
  Box3 box = s.GetBoundingBox();
  // The markers reach 0.5 to each side of their points, so x runs from -0.5 to 10.5.
  CHECK(box.min == Point(-0.5, -0.5, -0.5));
  CHECK(box.max == Point(10.5, 0.5, 0.5));  // lines add nothing
  CHECK_FALSE(lines->GetBounds().IsValid());
  // A transform waits for the next Draw.
  markers->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 100)));
  CHECK(s.GetBoundingBox().max.z == doctest::Approx(0.5));
  markers.reset();
  // The lines are still held at this point, but they have no bounds to give, so the box becomes
  // invalid.
  CHECK_FALSE(s.GetBoundingBox().IsValid());
}

TEST_CASE("Buffer objects need OpenGL 1.5") {
  CHECK(tvGL::glVersionAtLeast("4.5 (Compatibility Profile) Mesa 22.3.6", 1, 5));
  CHECK(tvGL::glVersionAtLeast("1.5", 1, 5));
  // The major number decides first: 2.0 is enough although its minor 0 is below 5. What follows
  // the minor number is ignored.
  CHECK(tvGL::glVersionAtLeast("2.0.1 Vendor", 1, 5));
  CHECK_FALSE(tvGL::glVersionAtLeast("1.4 Mesa 5.0", 1, 5));
  CHECK(tvGL::glVersionAtLeast("1.10", 1, 5));  // minor 10 is newer than 5
  CHECK_FALSE(tvGL::glVersionAtLeast("", 1, 5));
  // glGetString returns null when no context is current, so null has to count as too old instead
  // of being read.
  CHECK_FALSE(tvGL::glVersionAtLeast(nullptr, 1, 5));
}
