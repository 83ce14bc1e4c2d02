#pragma once
// A timer that calls a function instead of sending timer events, so its owner
// needs no handler and never sees a timer event.

#include <wx/timer.h>

#include <functional>

namespace tvGUI {

class wxCallbackTimer : public wxTimer {
public:
  wxCallbackTimer(wxEvtHandler* owner, std::function<void()> callback);
  ~wxCallbackTimer() override;
  // Calls the callback; an empty one does nothing.
  void Notify() override;

private:
  std::function<void()> callback_;
};

}  // namespace tvGUI
