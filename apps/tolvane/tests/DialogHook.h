#pragma once
// Test helper: answers the modal dialogs a test expects, in order, and records
// the title and text of every dialog it sees. A dialog beyond the script fails
// the test and is cancelled, so nothing ever waits for a person. Declare one
// DialogScript in the scope of the code under test:
//
//   DialogScript dialogs;
//   dialogs.Expect(wxID_OK);                  // the next dialog ends with OK
//   dialogs.EnterText("12");                  // a text-entry dialog: type, then OK
//   dialogs.Expect(wxID_OK, [](wxDialog* d) { /* set controls first */ });
//   ... run the code ...
//   dialogs.RunModalThen([](wxDialog* d) { d->Close(); });  // its own loop, then the close box
//   CHECK(dialogs.Seen().at(0).message == "...");
//
// When the script goes out of scope, any expected dialog that was not shown
// fails the test. Outside a script, tests/main.cpp fails and cancels every
// dialog.

#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvtest {

// The visible text of a dialog: a message box's message (and its extended
// message), a file dialog's message, else every static label in order.
inline void collectLabels(wxWindow* window, wxString& out) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      if (!out.empty()) out += "\n";
      out += label->GetLabelText();
    }
    collectLabels(child, out);
  }
}

inline wxString dialogText(wxDialog* dialog) {
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
    wxString text = box->GetMessage();
    if (!box->GetExtendedMessage().empty()) text += "\n" + box->GetExtendedMessage();
    return text;
  }
  if (auto* files = dynamic_cast<wxFileDialogBase*>(dialog)) return files->GetMessage();
  wxString text;
  collectLabels(dialog, text);
  return text;
}

inline std::string describe(wxDialog* dialog) {
  return "\"" + dialog->GetTitle().utf8_string() + "\": \"" + dialogText(dialog).utf8_string() +
         "\"";
}

// Dialogs a script lets run their real modal loop; the last-resort hook of
// the test program lets exactly that many through.
inline int& realModalDialogs() {
  static int count = 0;
  return count;
}

// The id of the first button labelled label, wxID_NONE when there is none.
inline int buttonIdByLabel(wxWindow* window, const wxString& label) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child))
      if (button->GetLabel() == label) return button->GetId();
    const int id = buttonIdByLabel(child, label);
    if (id != wxID_NONE) return id;
  }
  return wxID_NONE;
}

}  // namespace tvtest

class DialogScript : public wxModalDialogHook {
public:
  struct Shown {
    wxString title;
    wxString message;
    wxDialog* dialog;  // valid only while it is shown
  };
  using Fill = std::function<void(wxDialog*)>;

  DialogScript() { Register(); }
  ~DialogScript() override {
    Unregister();
    for (const auto& e : expected) FAIL_CHECK("expected dialog was not shown: " << e.what);
  }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  // The next dialog ends with answer, after fill (when given) has set its controls.
  DialogScript& Expect(int answer, Fill fill = {}, std::string what = "a dialog") {
    expected.push_back(Entry{answer, std::move(fill), std::move(what), {}, {}});
    return *this;
  }
  // The next dialog ends with what choose returns for it.
  DialogScript& Choose(std::function<int(wxDialog*)> choose, std::string what = "a dialog") {
    expected.push_back(Entry{wxID_NONE, {}, std::move(what), std::move(choose), {}});
    return *this;
  }
  // The next dialog runs its own modal loop after fill (which must see to
  // it that the loop ends, with a time bound).
  DialogScript& RunModal(Fill fill) {
    expected.push_back(Entry{wxID_NONE, std::move(fill), "a dialog run modally", {}, {}});
    return *this;
  }
  // The next dialog runs its own modal loop; once the loop runs, act does to
  // it what a person would (the close box, a key). A loop still running ten
  // seconds later fails the test and is ended with wxID_ABORT.
  DialogScript& RunModalThen(Fill act, std::string what = "a dialog run modally") {
    expected.push_back(Entry{wxID_NONE, {}, std::move(what), {}, std::move(act)});
    return *this;
  }
  DialogScript& Ok() { return Expect(wxID_OK, {}, "a dialog answered OK"); }
  DialogScript& Cancel() { return Expect(wxID_CANCEL, {}, "a dialog answered Cancel"); }
  DialogScript& Yes() { return Expect(wxID_YES, {}, "a question answered Yes"); }
  DialogScript& No() { return Expect(wxID_NO, {}, "a question answered No"); }
  // A text-entry dialog: records the text it offered, types text, then OK.
  DialogScript& EnterText(const wxString& text) {
    return Expect(
        wxID_OK,
        [this, text](wxDialog* d) {
          auto* entry = dynamic_cast<wxTextEntryDialog*>(d);
          CHECK_MESSAGE(entry != nullptr, "not a text-entry dialog: " << tvtest::describe(d));
          if (!entry) return;
          offered.push_back(entry->GetValue());
          entry->SetValue(text);
        },
        "a text-entry dialog answered \"" + text.utf8_string() + "\"");
  }
  // A text-entry dialog: records the text it offered, then Cancel.
  DialogScript& CancelText() {
    return Expect(
        wxID_CANCEL,
        [this](wxDialog* d) {
          if (auto* entry = dynamic_cast<wxTextEntryDialog*>(d)) offered.push_back(entry->GetValue());
        },
        "a text-entry dialog answered Cancel");
  }

  const std::vector<Shown>& Seen() const { return seen; }
  // The default texts the text-entry dialogs offered, in order.
  const std::vector<wxString>& Offered() const { return offered; }
  size_t Remaining() const { return expected.size(); }

protected:
  int Enter(wxDialog* dialog) override {
    seen.push_back(Shown{dialog->GetTitle(), tvtest::dialogText(dialog), dialog});
    if (expected.empty()) {
      FAIL_CHECK("unexpected dialog " << tvtest::describe(dialog));
      return wxID_CANCEL;
    }
    Entry next = std::move(expected.front());
    expected.pop_front();
    if (next.fill) next.fill(dialog);
    if (next.act) {
      running = dialog;
      actTimer = std::make_unique<Later>(50, [dialog, act = next.act] { act(dialog); });
      boundTimer = std::make_unique<Later>(10000, [dialog, what = next.what] {
        FAIL_CHECK(what << " still runs ten seconds on: " << tvtest::describe(dialog));
        dialog->EndModal(wxID_ABORT);
      });
      ++tvtest::realModalDialogs();
      return wxID_NONE;
    }
    if (next.choose) {
      // A chooser that finds no answer must fail the test, not leave the
      // dialog waiting in a real modal loop for a person.
      const int chosen = next.choose(dialog);
      if (chosen != wxID_NONE) return chosen;
      FAIL_CHECK("no answer chosen for " << next.what << ": " << tvtest::describe(dialog));
      return wxID_CANCEL;
    }
    if (next.answer == wxID_NONE) ++tvtest::realModalDialogs();
    return next.answer;
  }
  void Exit(wxDialog* dialog) override {
    if (dialog != running) return;
    running = nullptr;
    actTimer.reset();
    boundTimer.reset();
  }

private:
  struct Entry {
    int answer;
    Fill fill;
    std::string what;
    std::function<int(wxDialog*)> choose;
    Fill act;
  };
  struct Later : wxTimer {
    std::function<void()> fn;
    Later(int ms, std::function<void()> f) : fn(std::move(f)) { StartOnce(ms); }
    void Notify() override { fn(); }
  };
  wxDialog* running = nullptr;
  std::unique_ptr<Later> actTimer, boundTimer;
  std::deque<Entry> expected;
  std::vector<Shown> seen;
  std::vector<wxString> offered;
};
