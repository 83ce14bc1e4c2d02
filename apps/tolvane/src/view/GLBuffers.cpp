/*
 * Loads the OpenGL buffer calls when they are first asked for with a context current and keeps
 * them in one process-wide table. haveGLBufferFunctions fills a local table and copies it to
 * g_functions only after every check has passed, so bufferFunctions gives either all nulls or a
 * full set. Callers therefore ask haveGLBufferFunctions first.
 */
#include "view/GLBuffers.h"

#include <GL/glx.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <string>

namespace tvGL {
namespace {

BufferFunctions g_functions;
bool g_available = false;
// The check is repeated until it succeeds, so this limits the log line and message box to one.
bool g_warned = false;

template <class F>
F fetch(const char* name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

// The parts are compared as numbers, so "1.10" passes for 1.5 and "1.4.2", read as 1 and 4, does
// not.
bool glVersionAtLeast(const char* version, int major, int minor) {
  int ma = 0, mi = 0;
  if (!version || std::sscanf(version, "%d.%d", &ma, &mi) != 2) return false;
  return ma > major || (ma == major && mi >= minor);
}

const BufferFunctions& bufferFunctions() { return g_functions; }

}  // namespace tvGL

bool haveGLBufferFunctions() {
  using namespace tvGL;
  if (g_available) return true;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return false;  // no current context: try again later
  BufferFunctions f;
  f.BindBuffer = fetch<PFNGLBINDBUFFERPROC>("glBindBuffer");
  f.GenBuffers = fetch<PFNGLGENBUFFERSPROC>("glGenBuffers");
  f.BufferData = fetch<PFNGLBUFFERDATAPROC>("glBufferData");
  f.DeleteBuffers = fetch<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  f.BufferSubData = fetch<PFNGLBUFFERSUBDATAPROC>("glBufferSubData");
  if (glVersionAtLeast(version, 1, 5) && f.BindBuffer && f.GenBuffers && f.BufferData &&
      f.DeleteBuffers && f.BufferSubData) {
    g_functions = f;
    g_available = true;
    return true;
  }
  if (!g_warned) {
    g_warned = true;
    const wxString pattern = wxGetTranslation(
        "OpenGL 1.5 or newer is needed to draw the 3-D view; this display offers OpenGL {}.");
    const std::string text = fmt::format(fmt::runtime(pattern.utf8_string()), version);
    spdlog::error("{}", text);
    // Never a modal box inside a paint: show it once the paint is over.
    if (wxTheApp)
      wxTheApp->CallAfter([text] {
        // Runs after the function has returned, which is why the text is captured by value.
        wxMessageBox(wxString::FromUTF8(text), "Error", wxOK | wxICON_ERROR);
      });
  }
  return false;
}
