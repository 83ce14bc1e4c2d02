/*
 * Overrides Notify, which wxTimer calls on each tick, so the stored function runs in place of a
 * timer event.
 */
#include "gui/CallbackTimer.h"

namespace tvGUI {

wxCallbackTimer::wxCallbackTimer(wxEvtHandler* owner, std::function<void()> callback)
    : wxTimer(owner, wxID_ANY), callback_(std::move(callback)) {}

wxCallbackTimer::~wxCallbackTimer() = default;

void wxCallbackTimer::Notify() {
  if (callback_) callback_();
}

}  // namespace tvGUI
