/*
 * Turns paint, size, mouse, key and idle events into calls on a render engine and draws its frames
 * through one GL context. Input handlers change the engine's view and ask for a redraw, which
 * comes back through OnPaint to Render; for a background window Render puts the work off to a
 * one-shot timer. After a frame a stamp of what it was drawn from is kept, and the idle timer
 * compares it with the current one to decide whether to draw again. A fit asked for before a size
 * is known waits in m_fitPending until Render can do it.
 */
#include "view/GLView.h"

#include <GL/gl.h>
#include <spdlog/spdlog.h>
#include <wx/dcclient.h>

#include <exception>

#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Exception.h"
#include "view/DisplayBuffers.h"
#include "view/DisplayStamp.h"
#include "view/GLEngine.h"
#include "view/ObjectRegistry.h"
#include "view/Pickable.h"
#include "view/ViewShell.h"

namespace {

// The view's own fit request; never a menu id another window also uses.
wxDEFINE_EVENT(EVT_TV_FIT_VIEW, wxCommandEvent);

// The client size last logged, process-wide.
int g_loggedWidth = 0;
int g_loggedHeight = 0;

// Each background paint restarts this wait, so paints less than 30 ms apart end in one render, 30
// ms after the last of them.
constexpr int kRepaintDelayMs = 30;
constexpr int kIdleDelayMs = 150;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(GLView, wxGLCanvas)
  EVT_SIZE(GLView::OnSize)
  EVT_ERASE_BACKGROUND(GLView::OnEraseBackground)
  EVT_KEY_DOWN(GLView::OnKeyDown)
  EVT_KEY_UP(GLView::OnKeyUp)
  EVT_ENTER_WINDOW(GLView::OnEnterWindow)
  EVT_LEAVE_WINDOW(GLView::OnLeaveWindow)
  EVT_MOUSE_EVENTS(GLView::OnMouse)
  EVT_IDLE(GLView::OnIdle)
  EVT_MOUSE_CAPTURE_LOST(GLView::OnMouseCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// GLX's default visual has no depth buffer: without attributes of the
// caller's, ask for RGBA, double buffering and a 24-bit depth buffer.
wxGLAttributes displayAttributesOr(const wxGLAttributes& given) {
  // The attribute list ends with 0, so a first entry of 0 means an empty list.
  if (given.GetGLAttrs() && given.GetGLAttrs()[0] != 0) return given;
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  return attributes;
}

}  // namespace

GLView::GLView(wxWindow* parent, wxGLAttributes displayAttributes, wxGLContextAttrs,
               const wxString& name)
    : wxGLCanvas(parent, displayAttributesOr(displayAttributes), wxID_ANY, wxDefaultPosition,
                 wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, name) {
  m_context = new wxGLContext(this);
  m_repaintTimer = new tvGUI::wxCallbackTimer(this, [this] { OnTimer(); });
  m_idleTimer = new tvGUI::wxCallbackTimer(this, [this] { OnIdleTimer(); });
  Bind(wxEVT_PAINT, &GLView::OnPaint, this);
  Bind(EVT_TV_FIT_VIEW, &GLView::OnFitCommand, this);
  m_engine = std::make_shared<CGLEngine>();
  m_engine->SetContextSource([this] { return MakeCurrent(); });
  m_engine->InitLighting();
}

GLView::~GLView() {
  // The buffers live in this view's context: the document's objects are
  // dropped (the next view rebuilds them) and every buffer is given up.
  const bool current = m_context && IsShownOnScreen() && SetCurrent(*m_context);
  // Both steps come before the context is deleted, because buffer names can be deleted only while
  // it is current; otherwise the registry just forgets them.
  clearDocumentDisplay();
  scene2::object_registry::Instance().DropGLBuffers(current);
  // The callback holds a bare this and the engine is shared, so the link is cut in case the engine
  // outlives the view.
  m_engine->SetContextSource(nullptr);
  delete m_context;
  m_context = nullptr;
  m_repaintTimer->Stop();
  m_idleTimer->Stop();
  delete m_repaintTimer;
  delete m_idleTimer;
  m_engine.reset();
}

// Tells the engine whether GL may be used now. Render has already made the context current during
// a paint, so no second SetCurrent is needed there; a hidden window gives false.
bool GLView::MakeCurrent() {
  if (!m_context) return false;
  if (m_inPaint) return true;
  if (!IsShownOnScreen()) return false;
  return SetCurrent(*m_context);
}

void GLView::Redraw() {
  Refresh(true);
  Update();
}

void GLView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Render();
}

void GLView::ReportFailure(const std::string& text) {
  if (m_reportedFailures.insert(text).second) spdlog::error("3-D view: {}", text);
}

void GLView::Render() {
  if (!IsShownOnScreen() || !m_context) return;
  // OnTimer sets m_needsRender before it redraws, which is how a delayed paint passes this test
  // instead of being put off again.
  const bool now = viewShell::mainFrameIsActive() || m_needsRender || HasFocus();
  if (!now) {
    // In the background: one render after a burst of paints.
    if (m_repaintTimer->IsRunning()) m_repaintTimer->Stop();
    m_repaintTimer->StartOnce(kRepaintDelayMs);
    m_needsRender = false;
    return;
  }
  if (!SetCurrent(*m_context)) return;
  m_inPaint = true;

  const double scale = 1.0;
  if (m_clientWidth != g_loggedWidth || m_clientHeight != g_loggedHeight)
    spdlog::info("OpenGL Client Size {}, {} ScaleFactor: {}, Effective Size: {}, {} ", m_clientWidth,
                 m_clientHeight, scale, m_clientWidth * scale, m_clientHeight * scale);
  const int width = static_cast<int>(m_clientWidth * scale);
  const int height = static_cast<int>(m_clientHeight * scale);
  m_engine->SetViewport(width, height);
  g_loggedWidth = m_clientWidth;
  g_loggedHeight = m_clientHeight;

  glClearColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_LINE_SMOOTH);

  if (m_engine->HasViewSize()) {
    try {
      glLineWidth(viewShell::displayThickLines() ? 3.0f : 1.0f);
      // The fit comes before the drawing, so this very frame shows it, and inside the try, so its
      // exceptions are reported too. DoFit clears the pending flag first, so a failing fit isn't
      // repeated in every frame.
      if (m_fitPending) DoFit();
      m_engine->Render();
    } catch (const tv::Exception& e) {
      ReportFailure(e.GetMessage());
      m_engine->RecoverRenderState();
    } catch (const std::exception& e) {
      ReportFailure(e.what());
      m_engine->RecoverRenderState();
    } catch (const char* text) {
      ReportFailure(text ? text : "unknown error");
      m_engine->RecoverRenderState();
    } catch (...) {
      ReportFailure("unknown error");
      m_engine->RecoverRenderState();
    }
  }
  glFinish();
  // The observer has to run before the swap, since the back buffer's contents are undefined
  // afterwards.
  if (m_frameObserver) m_frameObserver(width, height);
  SwapBuffers();
  m_inPaint = false;
  m_needsRender = false;
  ++m_renderCount;
  // Taken after the frame: drawing brings the display objects up to date.
  m_renderedStamp = CurrentStamp();
  m_haveRenderedStamp = true;
}

// A new setting that changes the picture must be hashed in here, or the idle tick finds an equal
// stamp and leaves the old frame standing.
uint64_t GLView::CurrentStamp() const {
  scene2::StampHasher h;
  h.Add(scene2::displayGeneration()).Add(m_engine->ViewStamp());
  h.Add(documentDisplayStamp(viewShell::document().get()));
  h.Add(viewShell::anyCommandHidesModel()).Add(viewShell::displayThickLines());
  h.Add(m_clientWidth).Add(m_clientHeight).Add(m_fitPending);
  return h.Value();
}

void GLView::DoFit() {
  m_fitPending = false;
  const std::shared_ptr<CTolvaneDoc> doc = viewShell::document();
  if (!doc) return;
  Box3 box;
  if (const std::shared_ptr<CJob> job = doc->GetJob())
    if (const std::shared_ptr<CStock> stock = job->GetStock()) box = stock->GetBounds();
  if (const std::shared_ptr<CGeometry> geometry = doc->GetGeometry()) {
    Point lo, hi;
    if (geometry->QueryExtents(lo, hi)) {
      box.Extend(lo);
      box.Extend(hi);
    }
  }
  // With neither stock nor model extents the box stays invalid and the camera is left as it is.
  if (!box.IsValid()) return;
  const Point c = (box.min + box.max) / 2;
  m_engine->CenterOn(c);
  m_engine->UpdateSceneBounds();
  // Adds a 5 % margin about the centre: an axis from 0 to 100 has its centre at 50, so the ends
  // become -2.5 and 102.5.
  m_engine->FitBox((box.min - c) * 1.05 + c, (box.max - c) * 1.05 + c);
}

void GLView::FitToWindow() {
  if (!m_engine->HasViewSize()) {
    m_fitPending = true;
    return;
  }
  DoFit();
  m_needsRender = true;
  Redraw();
}

// QueueEvent takes ownership of the event, so it is not deleted here.
void GLView::PostFitToWindow() { GetEventHandler()->QueueEvent(new wxCommandEvent(EVT_TV_FIT_VIEW)); }

void GLView::OnFitCommand(wxCommandEvent&) { FitToWindow(); }

void GLView::OnSize(wxSizeEvent&) {
  const wxSize size = GetClientSize();
  m_clientWidth = size.x;
  m_clientHeight = size.y;
  // Navigation before the first frame needs the size too.
  m_engine->SetViewport(m_clientWidth, m_clientHeight);
  if (m_context) Redraw();
}

void GLView::OnEnterWindow(wxMouseEvent& event) {
  m_pointerInside = true;
  event.Skip();
}

void GLView::OnLeaveWindow(wxMouseEvent& event) {
  m_pointerInside = false;
  event.Skip();
}

void GLView::OnIdle(wxIdleEvent&) {
  // A timer already waiting is left alone; restarting it at each idle event could put the check
  // off for as long as such events keep coming.
  if (!m_idleTimer->IsRunning()) m_idleTimer->StartOnce(kIdleDelayMs);
}

void GLView::OnTimer() {
  m_needsRender = true;
  Redraw();
}

// Data computed elsewhere (a finished calculation, a loaded model) shows up
// at the next tick without anyone asking; a view with nothing new to show
// stays idle.
void GLView::OnIdleTimer() {
  if (m_haveRenderedStamp && CurrentStamp() == m_renderedStamp) return;
  OnTimer();
}

void GLView::OnMouseCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture is already gone, so ReleaseMouse must not be called; only the drag is ended.
  m_dragMode = kNone;
  m_engine->SetNavigating(false);
}

void GLView::OnMouse(wxMouseEvent& event) {
  const int x = event.GetX(), y = event.GetY();
  // A position on or beyond the top or left edge leaves the last pointer position unchanged for
  // picking and wheel zoom, while the drag below uses the raw x and y.
  if (x > 0 && y > 0) {
    m_lastMouseX = x;
    m_lastMouseY = y;
  }
  CGLEngine* engine = m_engine.get();
  if (event.LeftDown()) {
    if (Pickable::DispatchClick(engine, m_lastMouseX, m_lastMouseY)) {
      Redraw();
      return;
    }
  } else {
    Pickable::DispatchMouseMove(engine, m_lastMouseX, m_lastMouseY);
  }
  if (event.GetWheelRotation() != 0) {
    OnMouseWheel(event);
    return;
  }
  // During a drag the view holds the capture and the callback is not asked, so a command can't
  // take over halfway.
  if (!HasCapture() && engine->GetUICallback()) {
    MouseInfo info;
    info.x = m_lastMouseX;
    info.y = m_lastMouseY;
    info.leftPressed = event.LeftDown();
    info.rightPressed = event.RightDown();
    info.leftIsDown = event.LeftIsDown();
    info.rightIsDown = event.RightIsDown();
    if (engine->GetUICallback()->OnMouse(info)) return;
  }
  if (event.LeftUp() || event.RightUp()) {
    if (HasCapture()) ReleaseMouse();
    m_dragMode = kNone;
    engine->SetNavigating(false);
    Redraw();
    return;
  }
  if (event.LeftDown()) {
    m_dragStartX = x;
    m_dragStartY = y;
    if (!HasCapture()) CaptureMouse();
    engine->SetNavigating(true);
    // The modifiers are read only at the press, so letting go of Shift during a drag doesn't turn
    // zooming into rotating.
    m_dragMode = (event.ShiftDown() || event.ControlDown()) ? kZoom : kRotate;
  } else if (event.RightDown()) {
    m_dragStartX = x;
    m_dragStartY = y;
    if (!HasCapture()) CaptureMouse();
    m_dragMode = kPan;
  }
  if (m_dragMode != kNone) {
    // The start point moves along with each event, so only the latest step is applied: a press at
    // x = 100 followed by events at 110 and 115 gives 10, then 5.
    const int dx = x - m_dragStartX, dy = y - m_dragStartY;
    switch (m_dragMode) {
      case kPan: engine->Pan(dx, -dy); break;
      case kRotate: engine->Rotate(dx, dy); break;
      case kZoom: engine->Zoom(dy); break;
      default: break;
    }
    engine->SetNavigating(true);
    m_dragStartX = x;
    m_dragStartY = y;
  }
  Redraw();
}

void GLView::OnMouseWheel(wxMouseEvent& event) {
  CGLEngine* engine = m_engine.get();
  if (engine->GetUICallback() && engine->GetUICallback()->OnMouseWheel(event)) return;
  const int delta = event.GetWheelDelta();
  if (delta == 0) return;
  // Multiplying first keeps small wheel turns: with a delta of 120, a rotation of 120 gives 10
  // steps and one of 30 gives 300 / 120 = 2, where dividing first would give 0.
  const int steps = event.GetWheelRotation() * 10 / delta;
  engine->ZoomAt(steps, m_lastMouseX, m_lastMouseY);
  m_needsRender = true;
  Redraw();
}

void GLView::OnKey(wxKeyEvent& event, bool keyDown) {
  CGLEngine* engine = m_engine.get();
  if (engine->GetUICallback() && engine->GetUICallback()->OnKey(event, keyDown)) return;
  bool handled = false;
  if (keyDown) {
    handled = true;
    switch (event.GetKeyCode()) {
      case WXK_UP: engine->Rotate(0, -40); break;
      case WXK_DOWN: engine->Rotate(0, 40); break;
      case WXK_RIGHT: engine->Rotate(40, 0); break;
      case WXK_LEFT: engine->Rotate(-40, 0); break;
      default: handled = false; break;
    }
  }
  // Without Skip, wxWidgets would not go on to make a char event from an unhandled key-down.
  if (!handled) event.Skip();
  Redraw();
}
