#pragma once
// Test helper: the screen as a window manager frames its windows. The runner
// (run-under-xvfb.sh) starts a real window manager on the display for the
// tests whose CTest entry asks for one, and then sets TV_GUI_TEST_WM; those
// tests also run without one, on a bare display, and say what they skipped.
//
// Include after the toolkit's headers: the window system's macros clash with
// their names.

#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "ScreenShot.h"

namespace managedscreen {

// The window that says a window manager runs: the root's
// _NET_SUPPORTING_WM_CHECK, when it names a window that names itself.
inline bool windowManagerRuns() {
  Display* display = gdk_x11_get_default_xdisplay();
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  auto named = [&](Window on, Window& out) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                       &data) == Success &&
                    data && count == 1 && format == 32;
    if (ok) out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return ok;
  };
  Window fromRoot = 0, fromItself = 0;
  return named(DefaultRootWindow(display), fromRoot) && named(fromRoot, fromItself) && fromRoot == fromItself;
}

// True when the runner started a real window manager for this test (and it
// manages the screen); false, with a message saying what is skipped, when the
// test runs on a bare display.
inline bool underRealWindowManager(const char* skipped) {
  const char* wm = std::getenv("TV_GUI_TEST_WM");
  if (!wm || !*wm) {
    MESSAGE("no window manager on the display (the test runner starts one where installed); skipped: "
            << std::string(skipped));
    return false;
  }
  // The runner starts the test once the window manager says it is ready;
  // whatever it still has to do to manage the screen is waited for however
  // long a busy machine takes (the runner's time limit ends a window manager
  // that never does).
  while (!windowManagerRuns()) wxMilliSleep(20);
  return true;
}

// Runs the toolkit's events until done() holds, blocking while none comes:
// what the window manager does reaches the program as events, and a test
// acts once the program has had them, however long a busy machine takes to
// deliver them. Never decided by the clock; a window manager that never
// answers leaves the test to the runner's time limit.
inline void dispatchUntil(const std::function<bool()>& done) {
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    if (done()) return;
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      continue;
    }
    wxTheApp->ProcessIdle();
    wxTheApp->ProcessPendingEvents();
    if (done()) return;
    if (!wxTheApp->HasPendingEvents()) gtk_main_iteration_do(TRUE);
  }
}

// True once the window manager has put the window in its frame and said how
// large the frame is (_NET_FRAME_EXTENTS on the window).
inline bool framed(wxWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
  if (!gdk || !window->IsShownOnScreen()) return false;
  Display* display = gdk_x11_get_default_xdisplay();
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool known = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data) == Success &&
                     data && count == 4;
  if (data) XFree(data);
  return known;
}

// The top-level window of the screen that holds window: its frame when a
// window manager put it in one, else the window itself.
inline Window topLevelOf(Window window) {
  Display* display = gdk_x11_get_default_xdisplay();
  const Window rootWindow = DefaultRootWindow(display);
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == rootWindow || parent == 0) return window;
    window = parent;
  }
}

inline Window xidOf(wxWindow* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window->GetHandle())); }

// Lets the toolkit (and the window manager) draw, then writes the screen's
// rectangle under the top-level window that holds window (its frame and title
// bar included) to TV_BUILD_DIR/<name>.png. Read from the root window through
// the toolkit (ScreenShot.h), also inside a dialog's own event loop.
inline bool saveFramedWindowPng(Window window, const std::string& name) {
  for (int i = 0; i < 30; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    wxMilliSleep(10);
  }
  Display* display = gdk_x11_get_default_xdisplay();
  const Window top = topLevelOf(window);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, top, &attributes)) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, top, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return savePng(screenImage(wxRect(x, y, attributes.width, attributes.height)), TV_BUILD_DIR "/" + name + ".png");
}

// The whole screen, the same way.
inline bool saveScreenPng(const std::string& name) {
  for (int i = 0; i < 30; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    wxMilliSleep(10);
  }
  GdkWindow* root = gdk_get_default_root_window();
  return savePng(screenImage(wxRect(0, 0, gdk_window_get_width(root), gdk_window_get_height(root))),
                 TV_BUILD_DIR "/" + name + ".png");
}

}  // namespace managedscreen
