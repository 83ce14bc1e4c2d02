#pragma once
// Test helper: a PNG of the main window as a person sees it. The frame comes
// from the screen; the 3-D view's frame is read back from GL (the screen copy
// does not hold it) and laid over it at the view's place.

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "ScreenShot.h"
#include "view/GLView.h"

inline bool saveMainWindowShot(CMainFrame* frame, const std::string& path) {
  frame->Raise();
  wxImage glFrame;
  GLView* view = frame->GetView();
  if (view) {
    view->SetFrameObserver([&glFrame](int w, int h) {
      if (w <= 0 || h <= 0) return;
      std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      glFrame.Create(w, h);
      for (int y = 0; y < h; ++y)  // GL rows run bottom-up
        std::copy(pixels.begin() + static_cast<long>(y) * w * 3, pixels.begin() + static_cast<long>(y + 1) * w * 3,
                  glFrame.GetData() + static_cast<long>(h - 1 - y) * w * 3);
    });
  }
  for (int i = 0; i < 6; ++i) {
    if (view) view->RequestRender();  // paint now even while a tool window has the focus
    frame->RefreshView();
    wxYield();
    wxMilliSleep(40);
  }
  if (view) view->SetFrameObserver(nullptr);
  const wxRect rect = frame->GetScreenRect();
  const wxImage screen = screenImage(rect);
  if (!screen.IsOk()) return false;
  wxBitmap shot(rect.width, rect.height);
  {
    wxMemoryDC memory(shot);
    memory.SetBackground(*wxBLACK_BRUSH);
    memory.Clear();
    // The part of the frame that is on the screen, at its place in the frame.
    memory.DrawBitmap(wxBitmap(screen), std::max(0, -rect.x), std::max(0, -rect.y));
    if (view && glFrame.IsOk()) {
      const wxPoint at = view->GetScreenPosition() - rect.GetPosition();
      memory.DrawBitmap(wxBitmap(glFrame), at.x, at.y);
    }
  }
  return shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}
