#pragma once
// GLView: the OpenGL window of the 3-D view. It owns the render engine and its
// GL context, paints a frame when the toolkit asks, and turns input into
// navigation: left drag rotates, Shift- or Ctrl-left drag zooms, right drag
// pans, the wheel zooms about the pointer, the arrow keys rotate. Every mouse
// event goes first to the pickable objects, then to the interaction hook of
// the running command. While the program is idle it repaints about every
// 150 ms, so data computed elsewhere shows up without an explicit refresh.
//
// A paint that fails (an exception from the controller or the data it draws)
// logs each distinct text once, still finishes the frame, and the next frame
// tries again.

#include <wx/glcanvas.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "gui/CallbackTimer.h"

class CGLEngine;

class GLView : public wxGLCanvas {
public:
  // The grey behind everything drawn, over the whole view: the light grey
  // the machine table shows on white, so the table no longer looks like a
  // background that ends in white corners when the view turns or zooms out.
  static constexpr float kBackgroundGrey = 0.75f;

  // The display attributes are those the main window checked (RGBA, double
  // buffer, 24-bit depth); empty ones stand for that list. The context is
  // always a compatibility context, whatever its attributes ask.
  GLView(wxWindow* parent, wxGLAttributes displayAttributes, wxGLContextAttrs contextAttributes,
         const wxString& name);
  ~GLView() override;

  CGLEngine* GetEngine() const { return m_engine.get(); }
  void RequestRender() { m_needsRender = true; }
  // Refresh and immediate update.
  void Redraw();
  // The paint work.
  void Render();
  // Centres and zooms on the stock and model; with no size yet, kept for the
  // first frame that has one.
  void FitToWindow();
  // Asks for a fit through the event queue, on the GUI thread.
  void PostFitToWindow();
  void OnMouseWheel(wxMouseEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event, bool keyDown);

  // Frames actually drawn since the view was made.
  long GetRenderCount() const { return m_renderCount; }

  // Called after a frame is drawn, before the buffers are swapped, with the
  // context current and the viewport size (used to read the frame back).
  void SetFrameObserver(std::function<void(int width, int height)> observer) {
    m_frameObserver = std::move(observer);
  }

private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnKeyDown(wxKeyEvent& event) { OnKey(event, true); }
  void OnKeyUp(wxKeyEvent& event) { OnKey(event, false); }
  void OnEnterWindow(wxMouseEvent& event);
  void OnLeaveWindow(wxMouseEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnTimer();
  // The idle tick: a new frame only when something drawn has changed.
  void OnIdleTimer();
  // Everything a frame is drawn from, as one number.
  uint64_t CurrentStamp() const;
  void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
  void OnFitCommand(wxCommandEvent& event);
  bool MakeCurrent();
  void DoFit();
  void ReportFailure(const std::string& text);

  enum DragMode { kZoom = 0, kPan = 1, kRotate = 2, kNone = 3 };

  std::shared_ptr<CGLEngine> m_engine;
  bool m_needsRender = false;
  int m_lastMouseX = 0, m_lastMouseY = 0;
  int m_dragStartX = 0, m_dragStartY = 0;
  int m_dragMode = kNone;
  int m_clientWidth = 0, m_clientHeight = 0;
  tvGUI::wxCallbackTimer* m_repaintTimer = nullptr;
  tvGUI::wxCallbackTimer* m_idleTimer = nullptr;
  wxGLContext* m_context = nullptr;
  bool m_pointerInside = false;
  bool m_fitPending = false;
  bool m_inPaint = false;
  std::set<std::string> m_reportedFailures;
  std::function<void(int, int)> m_frameObserver;
  long m_renderCount = 0;
  uint64_t m_renderedStamp = 0;
  bool m_haveRenderedStamp = false;

  wxDECLARE_EVENT_TABLE();
};
