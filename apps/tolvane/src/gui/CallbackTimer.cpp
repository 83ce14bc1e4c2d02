#include "gui/CallbackTimer.h"

namespace tvGUI {

void wxCallbackTimer::Notify() {
  if (m_callback) m_callback();
}

}  // namespace tvGUI
