// Cancelling a STEP open whose reading does not stop: the user has the
// program back at once, the reading is left behind and what it makes is
// dropped; the next open waits for it to end.
#include <doctest/doctest.h>
#include <wx/progdlg.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "CTolvane.h"
#include "DialogHook.h"
#include "ProgressProbe.h"
#include "StlFixture.h"
#include "commands/CCMDOpenStepFile.h"
#include "commands/LoadSteps.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

using namespace stlfixture;

namespace {

json_value stepArgs(const std::string& path) {
  json_value a = json_value::MakeObject();
  a["filename"].SetString(path);
  return a;
}

// A gate a reading waits at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::vector<std::string> events;  // what the readings did, in order

  void Open() {
    const std::lock_guard<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
  }
  // Bounded only so that an open that waits for the reading (the fault
  // these cases look for) ends, and fails, rather than hanging.
  void WaitOpen() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(60), [this] { return open; });
  }
  void Note(const std::string& event) {
    const std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
  }
  std::vector<std::string> Events() {
    const std::lock_guard<std::mutex> guard(lock);
    return events;
  }
};

// A model of one box, as a reading would make it.
void addBox(CPolygonModel2& model, double size) {
  model.AddObject(
      std::make_shared<tvPolygonObject>(tvPolygonObject::kPlain, boxFaces(Point(0, 0, 0), Point(size, size, size))));
}

// A reading that tells half its work done, then hears no Cancel until the
// gate opens, and adds a box all the same.
StepFileReader deafReading(const std::shared_ptr<Gate>& gate, const std::string& name, double size) {
  return [gate, name, size](const std::string&, CPolygonModel2& model, const std::function<bool(double)>& progress,
                            StepReadReport*) {
    gate->Note(name + " started");
    progress(0.5);
    gate->WaitOpen();
    addBox(model, size);
    gate->Note(name + " ended");
    return true;
  };
}

struct RestoreReader {
  ~RestoreReader() {
    setStepFileReader({});
    waitForWorkLeftBehind();
  }
};

}  // namespace

TEST_CASE("STEP open: Cancel gives the program back while the reading goes on; the reading is left behind") {
  runQueue();
  RestoreReader restore;
  CTolvane* platform = CTolvane::Get();
  loadBox(10, 20, 30);
  const auto geometry = document()->GetGeometry();
  const auto job = document()->GetJob();
  const std::new_handler handler = std::get_new_handler();
  TempFile file("deaf.step", "");
  auto gate = std::make_shared<Gate>();
  setStepFileReader(deafReading(gate, "first", 50));
  {
    DialogScript dialogs;
    // Pressed once the reading has told half its work done: it is then
    // waiting at the gate, hearing nothing.
    WhileProgressShows probe([](wxGenericProgressDialog* dialog) { pressCancel(dialog); }, 500);
    CHECK_FALSE(platform->RunCommand("open_step_file", stepArgs(file.Utf8())));
    CHECK(probe.ran);
    CHECK(dialogs.Seen().empty());
  }
  // The open returned while the reading still waits: it was left behind.
  CHECK(gate->Events() == std::vector<std::string>{"first started"});
  CHECK(workLeftBehind() == 1);
  CHECK(document()->GetGeometry() == geometry);
  CHECK(document()->GetJob() == job);
  CHECK(platform->GetQueuedCommandCount() == 0);
  CHECK_FALSE(platform->IsDocumentLoading());

  // The next open waits for the reading left behind to end before its own
  // starts; the first one's box never reaches the document.
  setStepFileReader([gate](const std::string&, CPolygonModel2& model, const std::function<bool(double)>& progress,
                           StepReadReport*) {
    gate->Note("second started");
    addBox(model, 5);
    progress(1);
    return true;
  });
  {
    DialogScript dialogs;
    WhileProgressShows probe([gate](wxGenericProgressDialog*) { gate->Open(); });
    OrientAnswer answer;
    CHECK(platform->RunCommand("open_step_file", stepArgs(file.Utf8())));
    runQueue();
    CHECK(probe.ran);
  }
  CHECK(gate->Events() == std::vector<std::string>{"first started", "first ended", "second started"});
  CHECK(workLeftBehind() == 0);
  const Box3 box = document()->GetGeometry()->GetBoundingBox(false);
  CHECK(box.max.x - box.min.x == doctest::Approx(5));
  // The program's handler for failed allocations is back once no reading runs.
  CHECK((std::get_new_handler() == handler));
}

TEST_CASE("STEP open: Cancel while a reading left behind still runs leaves the next one behind too") {
  runQueue();
  RestoreReader restore;
  CTolvane* platform = CTolvane::Get();
  loadBox(10, 20, 30);
  const auto geometry = document()->GetGeometry();
  TempFile file("deaf.step", "");
  auto gate = std::make_shared<Gate>();
  setStepFileReader(deafReading(gate, "first", 50));
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);
    DialogScript dialogs;
    // The second open waits for the first reading: its bar stands at 0.
    WhileProgressShows probe([](wxGenericProgressDialog* dialog) { pressCancel(dialog); }, round == 0 ? 500 : 0);
    CHECK_FALSE(platform->RunCommand("open_step_file", stepArgs(file.Utf8())));
    CHECK(probe.ran);
    CHECK(dialogs.Seen().empty());
    CHECK(workLeftBehind() == round + 1);
  }
  gate->Open();
  waitForWorkLeftBehind();
  // The second reading heard its Cancel before it started.
  CHECK(gate->Events() == std::vector<std::string>{"first started", "first ended"});
  CHECK(document()->GetGeometry() == geometry);
  CHECK(platform->GetQueuedCommandCount() == 0);
}
