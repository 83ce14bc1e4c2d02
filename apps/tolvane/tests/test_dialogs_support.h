#pragma once
// Helpers of the dialog tests.
#include <wx/dialog.h>
#include <wx/image.h>

namespace dialogs_test {

// Pictures of the image folder are PNG files.
inline void loadImageHandlers() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
}

inline void click(wxWindow* window, int id) {
  wxWindow* button = window->FindWindow(id);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  (button ? button : window)->GetEventHandler()->ProcessEvent(event);
}

// Escape pressed in the window, as the toolkit first reports a key.
inline void pressEscape(wxWindow* window) {
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(escape);
}

}  // namespace dialogs_test
