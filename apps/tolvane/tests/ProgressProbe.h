// Runs a probe inside a command's progress window while the command works:
// once, at the first event a shown progress dialog gets (once its bar has
// reached `fromValue`).
#pragma once

#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>

#include <functional>
#include <utility>

class WhileProgressShows : public wxEventFilter {
public:
  explicit WhileProgressShows(std::function<void(wxGenericProgressDialog*)> probe, int fromValue = 0)
      : probe(std::move(probe)), fromValue(fromValue) {
    wxEvtHandler::AddFilter(this);
  }
  ~WhileProgressShows() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    auto* dialog = dynamic_cast<wxGenericProgressDialog*>(event.GetEventObject());
    if (!ran && dialog && dialog->IsShown() && dialog->GetValue() >= fromValue) {
      ran = true;
      probe(dialog);
    }
    return Event_Skip;
  }
  bool ran = false;

private:
  std::function<void(wxGenericProgressDialog*)> probe;
  int fromValue;
};

// Presses the dialog's Cancel button as a click would.
inline void pressCancel(wxGenericProgressDialog* dialog) {
  auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
  REQUIRE(cancel != nullptr);
  wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
  click.SetEventObject(cancel);
  cancel->GetEventHandler()->ProcessEvent(click);
}
