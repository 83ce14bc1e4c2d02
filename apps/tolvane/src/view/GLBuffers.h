#pragma once
// The OpenGL buffer-object entry points, fetched once by name at run time
// (glXGetProcAddressARB). GLX may hand out a pointer for any name, so they
// count as available only when the context reports OpenGL 1.5 or newer and
// all five pointers are non-null, checked with the view's context current.

#include <GL/gl.h>
#include <GL/glext.h>

namespace tvGL {

struct BufferFunctions {
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  PFNGLGENBUFFERSPROC GenBuffers = nullptr;
  PFNGLBUFFERDATAPROC BufferData = nullptr;
  PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
  PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;
};

// The loaded entry points; all null until haveGLBufferFunctions answered true.
const BufferFunctions& bufferFunctions();
// Whether a GL_VERSION text ("major.minor" first, vendor text after) is at
// least major.minor.
bool glVersionAtLeast(const char* version, int major, int minor);

}  // namespace tvGL

// True when the five buffer entry points are usable. The positive answer is
// remembered; a negative one is asked again next time. Without a current
// context it answers false quietly; with a context that is too old it logs and
// shows, once and outside the paint, that the view needs OpenGL 1.5.
bool haveGLBufferFunctions();
