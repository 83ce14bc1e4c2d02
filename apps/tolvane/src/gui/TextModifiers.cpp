#include "gui/TextModifiers.h"

#include <wx/textctrl.h>

#include "tv/Exception.h"

const wxColour highlightColour(255, 255, 140);

namespace tvGUI {

// Pushed on one field: shows the field's events to the marker, then lets them go on.
class MarkUntilChar::Relay : public wxEvtHandler {
public:
  explicit Relay(MarkUntilChar* marker) : marker_(marker) {}
  bool ProcessEvent(wxEvent& event) override {
    marker_->Watch(event);
    return wxEvtHandler::ProcessEvent(event);
  }

private:
  MarkUntilChar* marker_;
};

MarkUntilChar::MarkUntilChar() = default;

MarkUntilChar::MarkUntilChar(const wxColour& restore) : restoreColour_(restore), init_(true) {}

MarkUntilChar::~MarkUntilChar() {
  for (size_t i = 0; i < windows_.size(); ++i) {
    // A relay that is not on top stays linked until it is destroyed, which
    // takes it out of the chain.
    if (windows_[i]->GetEventHandler() == relays_[i].get()) windows_[i]->PopEventHandler(false);
  }
  relays_.clear();
  windows_.clear();
}

void MarkUntilChar::SetRestoreColour(const wxColour& colour) {
  restoreColour_ = colour;
  init_ = true;
}

bool MarkUntilChar::AddWindow(wxWindow* window) {
  // IsKindOf, not wxDynamicCast: the macro's compile-time check is itself a
  // downcast of the pointer, undefined when the window is something else.
  if (!window || !window->IsKindOf(wxCLASSINFO(wxTextCtrl))) {
    wxFAIL_MSG("MarkUntilChar::AddWindow() needs a wxTextCtrl");
    throw tv::Exception("MarkUntilChar::AddWindow() couldn't cast to wxTextCtrl");
  }
  if (!init_) {
    init_ = true;
    restoreColour_ = window->GetBackgroundColour();
  }
  window->SetBackgroundColour(highlightColour);
  relays_.push_back(std::make_unique<Relay>(this));
  window->PushEventHandler(relays_.back().get());
  windows_.push_back(window);
  return true;
}

bool MarkUntilChar::ProcessEvent(wxEvent& event) {
  Watch(event);
  return wxEvtHandler::ProcessEvent(event);
}

void MarkUntilChar::Watch(wxEvent& event) {
  if (event.IsKindOf(wxCLASSINFO(wxKeyEvent))) {
    if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow)) {
      wxASSERT(init_);
      if (window->GetBackgroundColour() != restoreColour_) {
        window->SetBackgroundColour(restoreColour_);
        window->Refresh(true);
      }
    }
  }
}

}  // namespace tvGUI
