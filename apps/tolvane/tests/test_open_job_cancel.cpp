// Opening a job file: Cancel pressed while the progress bar shows keeps the
// document as it was, however far the reading had come, until the job is
// applied.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>

#include <chrono>
#include <functional>
#include <thread>

#include "CTolvane.h"
#include "StlFixture.h"
#include "tolvane/JobFile.h"

using namespace stlfixture;

namespace {

// Presses Cancel on the progress dialog on screen at the first event it gets,
// after waiting long enough for a small file's read to have ended: the press
// then comes after the reader's last report.
class CancelLate : public wxEventFilter {
public:
  CancelLate() { wxEvtHandler::AddFilter(this); }
  ~CancelLate() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    auto* dialog = dynamic_cast<wxGenericProgressDialog*>(event.GetEventObject());
    if (pressed || !dialog || !dialog->IsShown()) return Event_Skip;
    auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
    if (!cancel) return Event_Skip;
    pressed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
    return Event_Skip;
  }
  bool pressed = false;
};

}  // namespace

TEST_CASE("open_tvf_file: Cancel after the file was read still keeps the old document") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  TempFile file("cancel_late.tvf", "");
  REQUIRE(saveJobFile(document(), file.Utf8()));
  loadBox(5, 5, 5);
  const auto oldGeometry = document()->GetGeometry();
  const auto oldJob = document()->GetJob();

  bool opened = false;
  {
    CancelLate cancel;
    opened = platform->RunCommand("open_tvf_file", args({{"filename", json_value::MakeString(file.Utf8())}}));
    CHECK(cancel.pressed);
  }
  runQueue();
  CHECK_FALSE(opened);
  CHECK(document()->GetGeometry() == oldGeometry);
  CHECK(document()->GetJob() == oldJob);
  CHECK(modelSize() == Point(5, 5, 5));
}
