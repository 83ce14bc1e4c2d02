/*
 * Drives the popup and composite progress bars with real wxWidgets dialogs on screen and checks
 * their positions, their answer to Cancel and their removal. A bar hands out sub-bars, each of
 * which maps its own range into one slice of the parent's scale, and the parent's GetPosition
 * shows the result. Update doubles as the stop signal: it returns false once Cancel was pressed,
 * and also for a popup that was never shown. The last test counts the dialogs that wxWidgets still
 * lists, so a bar must destroy its window and not just hide it.
 */
#include <doctest/doctest.h>

#include "ProgressBars.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>

namespace {

// Presses Cancel on the progress dialog that is on screen, as a user would.
bool pressCancel() {
  for (wxWindow* top : wxTopLevelWindows) {
    if (!dynamic_cast<wxGenericProgressDialog*>(top) || !top->IsShown()) continue;
    if (auto* cancel = dynamic_cast<wxButton*>(top->FindWindow(wxID_CANCEL))) {
      // ProcessEvent runs the handlers before it returns, so the next Update already sees the
      // press.
      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
      click.SetEventObject(cancel);
      cancel->GetEventHandler()->ProcessEvent(click);
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_CASE("Progress bars: ranges, steps and sub-ranges") {
  SUBCASE("a bar that was never shown answers false") {
    auto bar = makePopupProgressBar(L"Calculate Setup");
    bar->SetRange(0, 100, L"working");
    // 10 lies well inside the range, so the false answer comes from the bar not being shown.
    CHECK_FALSE(bar->Update(10));
    CHECK_FALSE(bar->IsShown());
  }
  SUBCASE("two steps map into 0..199 and 200..399 and leave the bar visible") {
    auto popup = std::make_shared<CPopupProgressBar>(L"Load Image");
    popup->StartMulti(2, L"steps");
    popup->Show();
    auto first = popup->GetNextProgress();
    auto second = popup->GetNextProgress();
    REQUIRE(first.get() != nullptr);
    REQUIRE(second.get() != nullptr);
    first->SetRange(10, 20, L"");
    CHECK(first->Update(10));
    CHECK(popup->GetPosition() == 0);
    CHECK(first->Update(20));
    CHECK(popup->GetPosition() == 199);
    first->Finish();
    CHECK(popup->GetPosition() == 199);
    second->SetRange(0, 100, L"second");
    CHECK(second->Update(50));
    // Halfway through the second slice: 200 + 199 * 50 / 100 = 299.5, cut to 299.
    CHECK(popup->GetPosition() == 299);
    second->Finish();
    // Finish moves a step to the end of its slice even though its last update was halfway.
    CHECK(popup->GetPosition() == 399);
    CHECK(popup->IsShown());
    // A third step does not exist; the bar still hands out something usable.
    auto extra = popup->GetNextProgress();
    REQUIRE(extra.get() != nullptr);
    extra->SetRange(0, 0, L"");
    CHECK(extra->Update(0));  // an empty range maps to the low end
    popup->Finish();
    CHECK_FALSE(popup->IsShown());
  }
  SUBCASE("a composite of six parts") {
    auto composite = makeCompositeBar(L"Writing STL", 6);
    composite->Show();
    auto child = composite->GetChild(1, L"");
    child->SetRange(0, 10, L"Analyzing Relief");
    CHECK(child->Update(5));
    // Child indexes start at 0, so child 1 covers the second part: 200 + 200 * 5 / 10 = 300.
    // Finishing it gives 400.
    CHECK(composite->GetPosition() == 300);
    child->Finish();
    CHECK(composite->GetPosition() == 400);
    composite->Hide();
    CHECK_FALSE(composite->IsShown());
  }
}

TEST_CASE("Progress bars: Cancel stops the work") {
  SUBCASE("popup") {
    auto bar = makePopupProgressBar(L"Simulating Toolpath");
    bar->SetRange(0, 100, L"");
    bar->Show();
    // A true answer before the press shows that the later false is due to Cancel.
    CHECK(bar->Update(1));
    REQUIRE(pressCancel());
    CHECK_FALSE(bar->Update(2));
    bar->Finish();
  }
  SUBCASE("composite") {
    auto composite = makeCompositeBar(L"Writing STL", 2);
    composite->Show();
    auto child = composite->GetChild(0, L"part");
    child->SetRange(0, 10, L"");
    CHECK(child->Update(1));
    CHECK(composite->IsShown());
    REQUIRE(pressCancel());
    CHECK_FALSE(child->Update(2));
    // The cancelled update takes the composite off the screen without a call to Hide.
    CHECK_FALSE(composite->IsShown());
  }
}

TEST_CASE("Progress bars: a finished dialog is gone at once, not at some later idle time") {
  const auto progressDialogs = [] {
    int count = 0;
    // Hidden dialogs count too, since one that is merely waiting for deletion is still in the
    // list.
    for (wxWindow* top : wxTopLevelWindows) count += dynamic_cast<wxGenericProgressDialog*>(top) != nullptr;
    return count;
  };
  const int before = progressDialogs();
  for (const bool composite : {false, true}) {
    CAPTURE(composite);
    if (composite) {
      // Neither Finish nor Hide is called here, so leaving the scope has to remove the dialog.
      auto bar = makeCompositeBar(L"Writing STL", 2);
      bar->Show();
      CHECK(bar->GetChild(0, L"first")->Update(10));
    } else {
      auto bar = makePopupProgressBar(L"Calculate Setup");
      bar->SetRange(0, 10, L"working");
      bar->Show();
      CHECK(bar->Update(5));
      bar->Finish();
    }
    CHECK(progressDialogs() == before);
    // Another loop going idle later must find nothing of it left to delete
    // (that asserted: the dialog's own temporary loop was no longer active).
    wxEventLoop loop;
    // Declared after the loop so that it is undone first, while the loop still exists.
    wxEventLoopActivator active(&loop);
    wxTheApp->ProcessIdle();
  }
}
