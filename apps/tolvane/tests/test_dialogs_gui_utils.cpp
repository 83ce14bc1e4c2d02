// UI scale, the callback timer and the text highlight.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <memory>

#include "dialogs/DimensionValidator.h"
#include "gui/CallbackTimer.h"
#include "gui/TextModifiers.h"
#include "gui/UIScale.h"
#include "tv/Exception.h"

// Covers small interface helpers: the scale factor derived from the screen resolution, a timer
// that calls a function, and the highlight that marks text fields until a key arrives. Keys and
// timer ticks are delivered by hand, so no case waits for real input or time. The highlight works
// through event handlers attached to the fields, which have to be detached again before the dialog
// goes away.
TEST_CASE("UI scale follows the logical resolution in three steps") {
  // The factor changes in steps and is not proportional: 168 stays at 1.5 and 288 does not go
  // beyond 2. A high value in y alone is not enough, as 96 by 144 gives 1.
  const struct {
    double x, y, factor;
  } cases[] = {{96, 96, 1}, {120, 120, 1}, {144, 144, 1.5}, {168, 168, 1.5},
               {192, 192, 2}, {288, 288, 2}, {96, 144, 1}};
  for (const auto& c : cases) {
    CAPTURE(c.x);
    CAPTURE(c.y);
    CHECK(uiScaleForDPI(c.x, c.y) == c.factor);
  }
  // The test display runs at GTK's default resolution, and the factor stays.
  CHECK(getUIScale() == 1.0);
  CHECK(getUIScale() == 1.0);
  CHECK(scaleByUI(5) == 5.0);
}

TEST_CASE("The callback timer calls its function instead of sending events") {
  wxEvtHandler owner;
  int events = 0;
  owner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++events; });
  int calls = 0;
  tvGUI::wxCallbackTimer timer(&owner, [&] { ++calls; });
  // Calling Notify directly stands for a tick, so the timer is never started. A plain wxTimer
  // would send its owner an event here, which the events counter would show.
  timer.Notify();
  timer.Notify();
  CHECK(calls == 2);
  CHECK(events == 0);
  tvGUI::wxCallbackTimer empty(&owner, nullptr);
  empty.Notify();  // nothing to call
  CHECK(events == 0);
}

namespace {
// Sends the key through the window's current event handler, the top of its handler chain.
// Processing it on the window itself would bypass handlers pushed on top.
void sendKey(wxWindow* window, wxEventType type, int code) {
  wxKeyEvent event(type);
  event.m_keyCode = code;
  event.m_uniChar = code;
  event.SetEventObject(window);
  event.SetId(window->GetId());
  window->GetEventHandler()->ProcessEvent(event);
}

void ignoreAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) {}
}  // namespace

TEST_CASE("MarkUntilChar highlights text fields until a key is pressed in them") {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "marks");
  auto* first = new wxTextCtrl(dialog, 101);
  auto* second = new wxTextCtrl(dialog, 102);
  const wxColour firstColour(250, 250, 250);
  first->SetBackgroundColour(firstColour);
  second->SetBackgroundColour(wxColour(200, 220, 240));
  Dimension value(1, 5.0);
  second->SetValidator(CDimensionValidator(&value));
  dialog->Show();
  int textEvents = 0;
  dialog->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++textEvents; });

  auto marker = std::make_unique<tvGUI::MarkUntilChar>();
  marker->AddWindow(first);
  marker->AddWindow(second);
  CHECK(first->GetBackgroundColour() == highlightColour);
  CHECK(second->GetBackgroundColour() == highlightColour);

  // Shift alone restores the field; both go back to the first field's colour.
  sendKey(first, wxEVT_KEY_DOWN, WXK_SHIFT);
  CHECK(first->GetBackgroundColour() == firstColour);
  CHECK(second->GetBackgroundColour() == highlightColour);
  sendKey(second, wxEVT_CHAR, 'x');
  CHECK(second->GetBackgroundColour() == firstColour);

  // Typing still reaches the validator (which swallows the x) and the dialog.
  wxKeyEvent x(wxEVT_CHAR);
  x.m_keyCode = 'x';
  x.SetEventObject(second);
  CHECK(second->GetEventHandler()->ProcessEvent(x));
  // SetValue sends one text event. A count of exactly 1 shows that it passed through to the dialog
  // and that the swallowed x caused none.
  second->SetValue("7");
  CHECK(textEvents == 1);

  SUBCASE("marking a check box throws and leaves it alone") {
    auto* box = new wxCheckBox(dialog, 103, "box");
    const wxColour before = box->GetBackgroundColour();
    // A failed wx assertion would otherwise interrupt the test before the exception is seen. The
    // previous handler is put back right after the call.
    wxAssertHandler_t previous = wxSetAssertHandler(ignoreAssert);
    std::string message;
    try {
      marker->AddWindow(box);
    } catch (const tv::Exception& e) {
      message = e.what();
    }
    wxSetAssertHandler(previous);
    CHECK(message == "MarkUntilChar::AddWindow() couldn't cast to wxTextCtrl");
    CHECK(box->GetBackgroundColour() == before);
  }

  // Destroying the marker must take its handlers off both fields while the windows still exist;
  // wxWidgets expects a window to have no pushed handlers left when it is destroyed.
  marker.reset();
  CHECK(first->GetEventHandler() == first);
  CHECK(second->GetEventHandler() == second);
  dialog->Destroy();
}
