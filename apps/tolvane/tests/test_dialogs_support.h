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

}  // namespace dialogs_test
