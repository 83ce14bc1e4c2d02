#pragma once
// MarkUntilChar: paints text fields in a pale highlight until the user presses a
// key in them. It sits on top of each marked field's handler stack (through a
// small relay per field, since a wx handler can be in one chain only), sees
// every event first and passes every one on. The marked fields must outlive it.

#include <wx/colour.h>
#include <wx/event.h>

#include <memory>
#include <vector>

class wxWindow;

// The highlight painted behind marked fields.
extern const wxColour highlightColour;

namespace tvGUI {

class MarkUntilChar : public wxEvtHandler {
public:
  // The restore colour is taken from the first field marked.
  MarkUntilChar();
  explicit MarkUntilChar(const wxColour& restore);
  ~MarkUntilChar() override;

  // Fields already marked are not repainted.
  void SetRestoreColour(const wxColour& colour);
  // Marks one text control; throws tv::Exception for any other window.
  bool AddWindow(wxWindow* window);
  bool ProcessEvent(wxEvent& event) override;

private:
  class Relay;
  void Watch(wxEvent& event);

  wxColour restoreColour_;
  bool init_ = false;
  std::vector<wxWindow*> windows_;
  std::vector<std::unique_ptr<Relay>> relays_;
};

}  // namespace tvGUI
