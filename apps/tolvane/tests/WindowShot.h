#pragma once
// Test helper: a PNG of a window as a person sees it, for looking at layouts.

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <string>

// Shows the window, lets it paint, and writes what is on screen to
// TV_BUILD_DIR/<name>.png. False when nothing could be captured.
inline bool saveWindowPng(wxWindow* window, const std::string& name) {
  window->Show();
  window->Raise();
  for (int i = 0; i < 20; ++i) {
    window->Update();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
      loop->YieldFor(wxEVT_CATEGORY_ALL);
    else
      wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  const wxSize size = window->GetClientSize();
  if (size.x <= 0 || size.y <= 0) return false;
  wxBitmap bitmap(size);
  wxMemoryDC memory(bitmap);
  wxClientDC screen(window);
  memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  memory.SelectObject(wxNullBitmap);
  return bitmap.SaveFile(TV_BUILD_DIR "/" + name + ".png", wxBITMAP_TYPE_PNG);
}
