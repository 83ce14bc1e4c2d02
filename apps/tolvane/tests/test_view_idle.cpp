// The view left alone draws nothing new; a change of what it shows, made
// without asking for a frame, appears at the next idle tick.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>
#include <memory>

#include "../../../libs/tolvane/tests/TestMeshes.h"
#include "camlib/Stock.h"
#include "test_view_support.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "view/Scene.h"
#include "view/ViewShell.h"

namespace {

// Runs events and idle handling, as the program's main loop does, for about
// the given time.
void runLoopFor(std::chrono::milliseconds span) {
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (loop.Pending()) loop.Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
}

// Runs events and idle handling until the view has rendered more than
// `count` times, however long a busy machine takes.
void runLoopUntilRendered(GLView* view, long count) {
  viewtest::pumpUntil([&] {
    wxTheApp->ProcessIdle();
    return view->GetRenderCount() > count;
  });
}

}  // namespace

TEST_CASE("The idle view renders only when something it draws has changed") {
  viewtest::ViewFrame f(400, 300);
  auto doc = viewShell::document();
  REQUIRE(static_cast<bool>(doc));
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(makePolygonObject(tvPolygonObject::kPlain,
                                     testmeshes::boxFaces(Point(0, 0, 0), Point(40, 30, 10))));
  doc->SetGeometry(model);
  doc->GetJob()->SetStock(makeRectStock(Point(-5, -5, 0), Point(45, 35, 12)));
  f.view->FitToWindow();
  runLoopUntilRendered(f.view, 0);
  runLoopFor(std::chrono::milliseconds(400));  // settles: display objects built, fit done

  const long settled = f.view->GetRenderCount();
  REQUIRE(settled > 0);
  runLoopFor(std::chrono::milliseconds(2000));
  CHECK(f.view->GetRenderCount() - settled <= 2);

  SUBCASE("a change of the model") {
    const long before = f.view->GetRenderCount();
    model->IncrementChangeCount();
    runLoopUntilRendered(f.view, before);
    CHECK(f.view->GetRenderCount() > before);
  }
  SUBCASE("a new stock") {
    const long before = f.view->GetRenderCount();
    doc->GetJob()->SetStock(makeRectStock(Point(-8, -8, 0), Point(48, 38, 12)));
    runLoopUntilRendered(f.view, before);
    CHECK(f.view->GetRenderCount() > before);
  }
  SUBCASE("an object added to the scene") {
    const long before = f.view->GetRenderCount();
    auto line = tv::scene::Instance().AddPolyline(CPolylinef(Pointf(0, 0, 12), Pointf(40, 30, 12)),
                                                  scene2::blue);
    runLoopUntilRendered(f.view, before);
    CHECK(f.view->GetRenderCount() > before);
  }
  doc->SetGeometry(nullptr);
}
