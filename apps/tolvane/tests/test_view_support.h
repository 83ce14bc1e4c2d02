#pragma once
// Helpers of the 3-D view tests: a shown frame with one GLView, event pumping,
// a two-part test model and a log sink that counts messages.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "view/GLEngine.h"
#include "view/GLView.h"

namespace viewtest {

// Runs the toolkit's pending events (the test runner has no running loop)
// until `done` holds, however long a busy machine takes: never decided by the
// clock (the runner's time limit ends a wait that never ends); `what` names
// what it waits for, for the reader. True once done.
template <class Done>
bool pumpUntil(Done done, [[maybe_unused]] const char* what = nullptr) {
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  while (!done()) {
    while (loop.Pending()) loop.Dispatch();
    wxTheApp->ProcessPendingEvents();
    if (!done()) wxMilliSleep(10);
  }
  return true;
}

// A short round of pending events.
inline void pumpEvents() {
  int rounds = 0;
  pumpUntil([&] { return ++rounds > 5; });
}

// A shown frame holding one view of the given client size.
struct ViewFrame {
  wxFrame* frame = nullptr;
  GLView* view = nullptr;

  explicit ViewFrame(int w = 600, int h = 600) {
    frame = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxDefaultSize);
    view = new GLView(frame, wxGLAttributes(), wxGLContextAttrs(), "tvGLCanvas");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->SetClientSize(w, h);
    frame->Show();
    pumpUntil([this, w] { return view->IsShownOnScreen() && view->GetClientSize().x == w; },
              "the view's frame to be shown at its size");
    pumpEvents();
    wxSizeEvent size(view->GetSize());
    view->GetEventHandler()->ProcessEvent(size);
  }
  ~ViewFrame() {
    // A test's frame observer captures the test's locals, which are gone by
    // now; the frame still paints while it is being destroyed.
    view->SetFrameObserver(nullptr);
    frame->Destroy();
    pumpEvents();
  }
  ViewFrame(const ViewFrame&) = delete;
  ViewFrame& operator=(const ViewFrame&) = delete;

  CGLEngine& engine() { return *view->GetEngine(); }
  // Paints one frame now.
  void frameNow() {
    view->RequestRender();
    view->Redraw();
    pumpEvents();
  }
  void mouse(wxEventType type, int x, int y, bool left = false, bool right = false,
             bool shift = false) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = left;
    e.m_rightDown = right;
    e.m_shiftDown = shift;
    view->OnMouse(e);
  }
};

// How often the text occurs in what was logged.
inline int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace viewtest
