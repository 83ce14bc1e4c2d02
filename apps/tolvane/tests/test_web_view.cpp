// The web view dialog: which addresses close it, and a real page closing a
// modal and a modeless dialog. Every wait is bounded.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/webview.h>

#include <vector>

#include "CTolvane.h"
#include "DialogHook.h"
#include "dialogs/dlgWebView.h"
#include "test_view_support.h"

namespace {

// Tests the web dialog's address rule alone, then twice with a live web view. The modal dialog is
// steered by timers, since ShowModal holds the test until it ends; the modeless one is opened
// through CTolvane, found again among the top-level windows and followed by pumping events.
const char* const kCloseUrl = "file:///tolvane-test-missing/close/";

dlgWebView* findWebDialog() {
  // A closed top-level window stays in this list until it is freed, so one already being deleted
  // counts as gone.
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<dlgWebView*>(window))
      if (!dialog->IsBeingDeleted()) return dialog;
  return nullptr;
}

// Fires once after ms milliseconds, then runs fn.
struct OneShot : wxTimer {
  std::function<void()> fn;
  // The timer stops when the object is destroyed, so whoever makes one must keep it until it has
  // fired.
  OneShot(int ms, std::function<void()> f) : fn(std::move(f)) { StartOnce(ms); }
  void Notify() override { fn(); }
};

// Runs pending events until done holds or a minute has passed.
template <class Done>
void waitFor(Done done) {
  viewtest::pumpUntil(done, "the web dialog to answer");
}

}  // namespace

TEST_CASE("Only an address ending in /close/ closes the web dialog") {
  struct Case {
    const char* url;
    bool closes;
  } cases[] = {{"https://help.tolvane.example/close/", true},
               {"file:///docs/close/", true},
               {"https://help.tolvane.example/close", false},
               {"https://help.tolvane.example/CLOSE/", false},
               {"https://help.tolvane.example/close/page.html", false},
               {"https://help.tolvane.example/?next=/close/x", false}};
  // The match is on the end of the address and minds case: the last entry contains /close/ but
  // goes on with an x, so it must not close.
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CHECK(dlgWebView::IsCloseAddress(c.url) == c.closes);
  }
}

TEST_CASE("A modal web dialog ends with 1 when its page goes to /close/") {
  dlgWebView dialog(nullptr, 10126, "Dialog", wxDefaultPosition, wxSize(700, 500),
                    wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL | wxRESIZE_BORDER);
  REQUIRE_MESSAGE(dialog.GetWebView(), "no web view could be made");
  dialog.LoadURL("about:blank");
  bool timedOut = false;
  // Held out here because the callback returns long before either timer fires.
  std::unique_ptr<OneShot> navigate, bound;
  DialogScript dialogs;
  dialogs.RunModal([&](wxDialog* d) {
    navigate = std::make_unique<OneShot>(300, [&] { dialog.LoadURL(kCloseUrl); });
    // Ends a stuck dialog with -1, which can't be mistaken for the 1 of a page that closed it.
    bound = std::make_unique<OneShot>(20000, [&, d] {
      timedOut = true;
      d->EndModal(-1);
    });
  });
  const int result = dialog.ShowModal();
  CHECK_FALSE(timedOut);
  CHECK(result == 1);
}

TEST_CASE("A modeless web dialog hides and goes when its page goes to /close/") {
  CTolvane* platform = CTolvane::Get();
  REQUIRE(platform->ShowWebDialog("about:blank", L"Help", false, 0, 0));
  dlgWebView* dialog = findWebDialog();
  REQUIRE(dialog);
  CHECK(dialog->GetTitle() == "Help");
  CHECK(dialog->IsShown());
  // Addresses that only look like the closing one leave it open.
  std::vector<wxString> navigations;
  // Skip() passes the event on, so the dialog's own handling of the address still runs beside this
  // recorder.
  dialog->GetWebView()->Bind(wxEVT_WEBVIEW_NAVIGATING, [&](wxWebViewEvent& event) {
    navigations.push_back(event.GetURL());
    event.Skip();
  });
  for (const char* url : {"file:///tolvane-test-missing/close", "file:///tolvane-test-missing/CLOSE/"}) {
    dialog->LoadURL(url);
    waitFor([&] { return !navigations.empty() && navigations.back() == url; });
    CHECK(navigations.back() == url);
  }
  CHECK(findWebDialog() == dialog);
  CHECK(dialog->IsShown());
  bool hidden = false;
  // Noted by an event because the dialog can't be asked once it has been destroyed.
  dialog->Bind(wxEVT_SHOW, [&](wxShowEvent& event) {
    if (!event.IsShown()) hidden = true;
    event.Skip();
  });
  dialog->LoadURL(kCloseUrl);
  waitFor([] {
    wxTheApp->ProcessIdle();  // a closed top-level window goes at idle time
    return findWebDialog() == nullptr;
  });
  CHECK(hidden);
  CHECK(findWebDialog() == nullptr);
}
