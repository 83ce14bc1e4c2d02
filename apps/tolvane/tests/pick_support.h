#pragma once
// Helpers of the arrange and supports tests: a document holding a model made
// of boxes with a fitted stock, the shown main window, and mouse records at
// the window point where a model point is seen.

#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/event.h>

#include <memory>
#include <vector>

#include "MainFrame.h"
#include "StlFixture.h"
#include "road_support.h"
#include "test_view_support.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "view/GLEngine.h"
#include "view/GLView.h"
#include "view/RenderController.h"

namespace picktest {

struct BoxModelDocument : roadtest::RoadDocument {
  std::shared_ptr<CPolygonModel2> model = std::make_shared<CPolygonModel2>();
  explicit BoxModelDocument(const std::vector<Box3>& boxes) {
    for (const Box3& b : boxes)
      model->AddObject(makePolygonObject(tvPolygonObject::kPlain, stlfixture::boxFaces(b.GetMin(), b.GetMax())));
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
  }
};

// The main window, shown at a fixed size; destroyed at the end.
struct ShownMainWindow {
  CMainFrame* frame = createMainFrame();
  ShownMainWindow() {
    frame->SetSize(1024, 768);
    frame->Show();
    // The program installs the drawing of the document when it first comes up.
    if (!engine().GetRenderController()) engine().SetRenderController(createStandardRenderController());
    frame->BuildMenus();
    frame->UpdateSetupPanel();
    frame->UpdateToolpathList();
    settle();
  }
  // Lets the view paint a few frames.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      refreshMainView();
      viewtest::pumpEvents();
    }
  }
  ~ShownMainWindow() {
    frame->GetEventHandler()->DeletePendingEvents();
    delete frame;
    viewtest::pumpEvents();
  }
  CGLEngine& engine() { return *frame->GetView()->GetEngine(); }
  // The mouse over the window point where the model point is seen.
  MouseInfo at(const Point& p, bool leftPressed = false, bool rightPressed = false) {
    const Pointf s = engine().ProjectToScreen(Pointf(p));
    int w = 0, h = 0;
    engine().GetViewSize(w, h);
    MouseInfo m;
    m.x = s.x;
    m.y = h - s.y;
    m.leftPressed = m.leftIsDown = leftPressed;
    m.rightPressed = m.rightIsDown = rightPressed;
    return m;
  }
};

inline wxKeyEvent key(int code, wchar_t ch = 0, bool shift = false, bool repeat = false) {
  wxKeyEvent e(wxEVT_KEY_DOWN);
  e.m_keyCode = code;
  e.m_uniChar = ch;
  e.m_shiftDown = shift;
  e.m_isRepeat = repeat;
  return e;
}

// Every object's triangles, in order.
inline std::vector<std::vector<CFace2>> triangles(const CPolygonModel2& model) {
  std::vector<std::vector<CFace2>> out;
  for (const auto& object : model.GetObjects()) out.push_back(object->GetTriangles());
  return out;
}

inline bool sameTriangles(const std::vector<std::vector<CFace2>>& a, const std::vector<std::vector<CFace2>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      const CFace2 &f = a[i][j], &g = b[i][j];
      // Exactly the same bits, not merely close.
      if (f.p1.x != g.p1.x || f.p1.y != g.p1.y || f.p1.z != g.p1.z || f.p2.x != g.p2.x || f.p2.y != g.p2.y ||
          f.p2.z != g.p2.z || f.p3.x != g.p3.x || f.p3.y != g.p3.y || f.p3.z != g.p3.z)
        return false;
    }
  }
  return true;
}

}  // namespace picktest
