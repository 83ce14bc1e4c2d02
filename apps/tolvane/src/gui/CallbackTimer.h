#pragma once
// A toolkit timer whose notification calls a stored function object.

#include <wx/timer.h>

#include <functional>
#include <utility>

namespace tvGUI {

class wxCallbackTimer : public wxTimer {
public:
  wxCallbackTimer() = default;
  explicit wxCallbackTimer(std::function<void()> callback) : m_callback(std::move(callback)) {}

  void SetCallback(std::function<void()> callback) { m_callback = std::move(callback); }
  void Notify() override;

private:
  std::function<void()> m_callback;
};

}  // namespace tvGUI
