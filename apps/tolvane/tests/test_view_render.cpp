// A whole frame of the 3-D view read back into view_render.png: model, stock,
// toolpath lines and the full program-zero marker, isometric and fitted.
#include <doctest/doctest.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <memory>
#include <vector>

#include "../../../libs/tolvane/tests/TestMeshes.h"
#include "camlib/Stock.h"
#include "test_view_support.h"
#include "tolvane/DisplayMeshes.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolylineOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "view/DisplayBuffers.h"
#include "view/Markers.h"
#include "view/ObjectRegistry.h"
#include "view/RenderController.h"
#include "view/Scene.h"
#include "view/ViewShell.h"

using viewtest::ViewFrame;

namespace {

// A 50 x 50 x 6 block with a round boss of radius 8 and height 4 in its middle.
std::shared_ptr<CPolygonModel2> blockWithBoss() {
  std::vector<CFace2> faces = testmeshes::boxFaces(Point(0, 0, 0), Point(50, 50, 6));
  makeCylinderMesh(Point(25, 25, 6), Point(25, 25, 10), 8, 48, faces);
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(makePolygonObject(tvPolygonObject::kPlain, faces));
  return model;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

}  // namespace

TEST_CASE("A rendered frame of model, stock, toolpath and program zero") {
  ViewFrame f(800, 600);
  auto doc = viewShell::document();
  REQUIRE(static_cast<bool>(doc));
  doc->SetGeometry(blockWithBoss());
  auto job = doc->GetJob();
  job->SetStock(makeRectStock(Point(-5, -5, 0), Point(55, 55, 10)));
  job->SetProgramZero(0, 0, 1);
  job->GetBoundaryPolylines().clear();
  job->GetExclusionPolylines().clear();
  setShowFullProgramZero(true);

  // Toolpath lines: a zigzag just over the block's top.
  PolylineOutput out;
  out.SetRetractHeight(15);
  out.Rapid(Point(5, 5, 15));
  out.Plunge(6.5);
  for (int i = 0; i < 4; ++i) {
    out.LinearTo(Point(45, 5 + i * 10, 6.5));
    out.LinearTo(Point(45, 10 + i * 10, 6.5));
    out.LinearTo(Point(5, 10 + i * 10, 6.5));
    out.LinearTo(Point(5, 15 + i * 10, 6.5));
  }
  out.Retract();
  std::vector<CPolylinef> rapids, feeds;
  out.GetPolylines(rapids, feeds);
  auto& registry = scene2::object_registry::Instance();
  const int feedId = registry.AddPolylines(feeds, scene2::green);
  const int rapidId = registry.AddPolylines(rapids, scene2::red);

  // Scene entries: a point marker and a line drawn over everything.
  auto marker = tv::scene::Instance().AddPointMarkers({Pointf(-5, 55, 10)}, 1.5, scene2::magenta);
  auto overlay =
      tv::scene::Instance().AddPolyline(CPolylinef(Pointf(0, 0, 0), Pointf(50, 50, 0)), scene2::blue);
  overlay->SetDepthTested(false);

  CGLEngine& engine = f.engine();
  engine.SetRenderController(createStandardRenderController());
  engine.SetIsometricView();
  f.view->FitToWindow();

  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  GLenum error = GL_NO_ERROR;
  f.view->SetFrameObserver([&](int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    error = glGetError();
  });
  f.frameNow();
  f.view->SetFrameObserver(nullptr);
  REQUIRE(width == 800);
  REQUIRE(height == 600);
  CHECK(error == GL_NO_ERROR);

  // Save it (rows flipped: GL reads from the bottom) for a look by eye.
  wxImage image(width, height);
  for (int y = 0; y < height; ++y)
    std::copy_n(&pixels[static_cast<size_t>(height - 1 - y) * width * 3], width * 3,
                image.GetData() + static_cast<size_t>(y) * width * 3);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  CHECK(image.SaveFile(TV_BUILD_DIR "/view_render.png", wxBITMAP_TYPE_PNG));

  auto pixelAt = [&](const Pointf& model) {
    const Pointf w = engine.ProjectToScreen(model);
    const int x = static_cast<int>(w.x), y = static_cast<int>(w.y);
    REQUIRE(x >= 0);
    REQUIRE(x < width);
    REQUIRE(y >= 0);
    REQUIRE(y < height);
    const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  // The block's top beside the boss: lit gold.
  const Rgb top = pixelAt(Pointf(40, 12, 6));
  CHECK(top.r > top.g);
  CHECK(top.g > top.b);
  CHECK(top.r > 80);
  CHECK(top.b < top.r / 2);
  // Half way along the X arrow from program zero (-5, -5, 10): red.
  const Rgb arrow = pixelAt(Pointf(5, -5, 10));
  CHECK(arrow.r > 150);
  CHECK(arrow.g < 80);
  CHECK(arrow.b < 80);

  // The overlay line shows over the block (a quarter along it, where the
  // block's top covers it in depth).
  const Rgb line = pixelAt(Pointf(12.5, 12.5, 0));
  CHECK(line.b > 150);
  CHECK(line.r < 80);
  // The scene's marker, lit magenta.
  const Rgb cube = pixelAt(Pointf(-5, 55, 10));
  CHECK(cube.r > 100);
  CHECK(cube.b > 100);
  CHECK(cube.g < cube.r / 2);

  // The fitted stock is in view: its corners project inside the window.
  for (const Point& c : {Point(-5, -5, 0), Point(55, 55, 10), Point(55, -5, 0), Point(-5, 55, 10)}) {
    const Pointf w = engine.ProjectToScreen(Pointf(c));
    CHECK(w.x > 0);
    CHECK(w.x < width);
    CHECK(w.y > 0);
    CHECK(w.y < height);
  }
  scene2::object_info info;
  REQUIRE(registry.Describe(feedId, info));
  CHECK(info.bufferMade);
  int id = feedId;
  registry.Remove(id);
  id = rapidId;
  registry.Remove(id);
  engine.SetRenderController(nullptr);
}

TEST_CASE("Picking and fitting on a stock") {
  ViewFrame f(600, 600);
  auto doc = viewShell::document();
  REQUIRE(static_cast<bool>(doc));
  doc->SetGeometry(std::make_shared<CPolygonModel2>());
  auto job = doc->GetJob();
  job->SetStock(makeRectStock(Point(0, 0, -10), Point(100, 50, 0)));
  CGLEngine& e = f.engine();

  SUBCASE("top view at zoom 3: pick rays onto z = 0 and back") {
    e.ResetViewAngles();
    // Zoom stays at its initial 3 on a fresh engine.
    REQUIRE(e.GetZoom() == 3.0);
    const Plane ground(Point(0, 0, 0), Point(0, 0, 1));
    Point p;
    REQUIRE(e.ScreenToPlane(450, 300, ground, p));
    CHECK(p == Point(51.5, 25, 0));
    REQUIRE(e.ScreenToPlane(0, 0, ground, p));
    CHECK(p == Point(47, 28, 0));
    const Pointf w = e.ProjectToScreen(Pointf(51.5f, 25, 0));
    CHECK(w.x == doctest::Approx(450).epsilon(1e-4));
    CHECK(w.y == doctest::Approx(300).epsilon(1e-4));
    Point model, direction;
    REQUIRE(e.Unproject(Point(450, 300, 0), model, direction));
    CHECK(model.x == doctest::Approx(51.5).epsilon(1e-4));
    CHECK(direction == Point(0, 0, -1));
  }
  SUBCASE("top-view fit of the stock in 800 x 600: zoom 39.375, stock centre mid-view") {
    f.frame->SetClientSize(800, 600);
    viewtest::pumpEvents();
    wxSizeEvent size(f.view->GetSize());
    f.view->GetEventHandler()->ProcessEvent(size);
    e.ResetViewAngles();
    f.view->PostFitToWindow();  // through the event queue
    viewtest::pumpUntil([&] { return e.GetZoom() != 3.0; }, "the posted fit to change the zoom");
    CHECK(e.GetZoom() == doctest::Approx(39.375).epsilon(1e-5));
    const Pointf c = e.ProjectToScreen(Pointf(50, 25, -5));
    CHECK(c.x == doctest::Approx(400).epsilon(1e-4));
    CHECK(c.y == doctest::Approx(300).epsilon(1e-4));
  }
}

TEST_CASE("A view of zero size keeps its fit for the first frame with a size") {
  auto doc = viewShell::document();
  doc->SetGeometry(std::make_shared<CPolygonModel2>());
  doc->GetJob()->SetStock(makeRectStock(Point(0, 0, -10), Point(100, 50, 0)));
  ViewFrame f(800, 600);
  CGLEngine& e = f.engine();
  e.SetViewport(0, 0);
  e.ResetViewAngles();
  f.view->FitToWindow();
  CHECK(e.GetZoom() == 3.0);  // nothing yet
  // The size arrives; the kept fit runs in the next frame.
  wxSizeEvent size(f.view->GetSize());
  f.view->GetEventHandler()->ProcessEvent(size);
  f.frameNow();
  CHECK(e.GetZoom() == doctest::Approx(39.375).epsilon(1e-5));
}
