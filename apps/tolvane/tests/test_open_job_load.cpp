// Opening a job file: a progress bar shows while the file is read, the
// windows take no input meanwhile, and no command starts on the document
// that is about to be replaced.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/progdlg.h>

#include <functional>

#include "CTolvane.h"
#include "StlFixture.h"
#include "TestCommands.h"
#include "tolvane/JobFile.h"

using namespace stlfixture;

namespace {

// Runs the probe once, at the first event a progress dialog on screen gets.
class WhileProgressShows : public wxEventFilter {
public:
  explicit WhileProgressShows(std::function<void()> probe) : probe(std::move(probe)) { wxEvtHandler::AddFilter(this); }
  ~WhileProgressShows() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    auto* dialog = dynamic_cast<wxGenericProgressDialog*>(event.GetEventObject());
    if (!ran && dialog && dialog->IsShown()) {
      ran = true;
      probe();
    }
    return Event_Skip;
  }
  bool ran = false;

private:
  std::function<void()> probe;
};

}  // namespace

TEST_CASE("open_tvf_file: while the job loads a progress bar shows and no command starts") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  TempFile file("loading.tvf", "");
  REQUIRE(saveJobFile(document(), file.Utf8()));
  loadBox(5, 5, 5);
  const auto oldGeometry = document()->GetGeometry();
  const auto oldJob = document()->GetJob();
  testCommandA().Clear();
  testCommandBusyOk().Clear();

  // A window with a button that starts commands, as Calculate does.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Old job");
  auto* calculate = new wxButton(frame, wxID_ANY, "Calculate");
  int clicks = 0;
  bool started = false;
  calculate->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    ++clicks;
    const bool a = platform->RunCommand(testCommandA().name);
    const bool b = platform->RunCommand(testCommandBusyOk().name);
    started = started || a || b;
  });
  frame->Show();

  struct Seen {
    bool oldDocument = false, windowTakesInput = true;
  } seen;
  WhileProgressShows probe([&] {
    seen.oldDocument = document()->GetGeometry() == oldGeometry && document()->GetJob() == oldJob;
    seen.windowTakesInput = frame->IsEnabled();
    // A click that reaches the button all the same starts nothing.
    wxCommandEvent click(wxEVT_BUTTON, calculate->GetId());
    click.SetEventObject(calculate);
    calculate->ProcessWindowEvent(click);
  });
  CHECK(platform->RunCommand("open_tvf_file", args({{"filename", json_value::MakeString(file.Utf8())}})));
  CHECK(probe.ran);
  CHECK(seen.oldDocument);
  CHECK_FALSE(seen.windowTakesInput);
  CHECK(clicks == 1);
  CHECK_FALSE(started);
  CHECK(testCommandA().runs == 0);
  CHECK(testCommandBusyOk().runs == 0);

  // The new job is in, and commands start again.
  runQueue();
  CHECK(modelSize() == Point(30, 20, 10));
  CHECK(frame->IsEnabled());
  CHECK(platform->RunCommand(testCommandA().name));
  CHECK(testCommandA().runs == 1);
  frame->Destroy();
  testCommandA().Clear();
  testCommandBusyOk().Clear();
}
