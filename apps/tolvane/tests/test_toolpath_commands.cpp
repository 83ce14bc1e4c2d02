// The roughing and cutout commands with their dialogs, and the edit, rename
// and delete commands, run by name through the platform with every dialog
// answered by a script.
#include <doctest/doctest.h>
#include <wx/choice.h>

#include <cmath>

#include "DialogHook.h"
#include "camlib/MachineDefinition.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpRough.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/CutoutDialog.h"
#include "dialogs/RoughDialog.h"
#include "road_support.h"

using namespace roadtest;

namespace {

// Builds the argument object {"UUID": uuid} by which the edit, rename and delete commands find
// their operation.
json_value uuidArgs(const std::string& uuid) {
  json_value args;
  args.SetObject();
  args["UUID"].SetString(uuid);
  return args;
}

// Gives a JSON value as one string, so that a copy taken before a command can be compared with the
// state after it.
std::string compact(const json_value& v) {
  std::string out;
  v.WriteCompact(out);
  return out;
}

// Takes operation 0 of the given setup without checking that there is one, so call it after
// something has been added. Setup 1 exists once the job has been made a flip job.
std::shared_ptr<CMachineOp> firstOp(const RoadDocument& road, size_t setup = 0) {
  return road.Job()->GetSetup(setup)->GetOperation(0);
}

// Runs "roughing_toolpath" (create, or edit with uuid); fill edits the dialog
// before OK is pressed. The dialog must accept.
bool runRough(const std::string& uuid = "", std::function<void(wxDialog*)> fill = {}) {
  // The script must be in place before RunCommand, because the dialog opens and is answered inside
  // that call.
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [fill](wxDialog* d) {
    // An empty std::function throws when called, so a run without edits has to skip it.
    if (fill) fill(d);
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  // Without a uuid the command gets a null value and creates an operation; with one it edits that
  // operation.
  return CTolvane::Get()->RunCommand("roughing_toolpath", uuid.empty() ? json_value() : uuidArgs(uuid));
}

}  // namespace

// Each case types one bad value and presses OK. The error box opens inside pressOk, while the
// roughing dialog is still being answered, so the script sees the dialog first and the box second.
// The Cancel answer then ends the dialog, and the command returns false. The nan case matters
// because nan compares false with both bounds, so a plain "below minimum or above maximum" test
// would let it pass.
TEST_CASE("Roughing: refused values name the field and its bounds; the dialog stays open") {
  RoadDocument road;
  struct Case {
    const char* field;
    const char* text;
    bool mm;
    const char* message;
  } cases[] = {
      {"idStepover", "100.05", true, "Stepover must be between '1.0' and '100.0'"},
      {"idFeedrate", "0", true, "Feedrate must be between '1.000' and '10000.000'"},
      {"idDepthPerPass", "2.0001", false, "Step Down must be between '0.0000' and '2.0000'"},
      {"idRPM", "99", true, "RPM must be between '100' and '100000'"},
      {"idFeedrate", "nan", true, "Feedrate must be between '1.000' and '10000.000'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    // The unit is set before the dialog opens, since both the typed text and the bounds in the
    // message are in display units: 2.0001 is an inch value just over 2.0000.
    setDisplayMM(c.mm);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      setText(d, c.field, c.text);
      pressOk(d);
      CHECK(d->GetReturnCode() != wxID_OK);
    });
    dialogs.Ok();  // the error box
    CHECK_FALSE(CTolvane::Get()->RunCommand("roughing_toolpath"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message == c.message);
    CHECK(road.OperationCount() == 0);
  }
}

// The machine's 20000 feed and 120000 rpm take the place of the upper bounds 10000 and 100000. The
// plunge rate has no maximum of its own here and follows the feed's, so 25000 is refused against
// 20000.
TEST_CASE("Roughing: a machine faster than the fixed bounds raises them to its own maxima") {
  RoadDocument road;
  setDisplayMM(true);
  CMachineDefinition machine = newMachineDefinition("fast-router-bounds");
  machine.maxFeedrate = 20000;
  machine.maxRPM = 120000;
  REQUIRE(CTolvane::Get()->SaveMachineDefinition(machine));
  CTolvane::Get()->SetCurrentMachineUuid(machine.uuid);
  // The current machine belongs to the platform and outlives this test, so it is deselected and
  // then deleted in a destructor, which also runs when a REQUIRE throws. Otherwise later tests
  // would meet the raised bounds.
  struct Restore {
    std::string uuid;
    ~Restore() {
      CTolvane::Get()->SetCurrentMachineUuid("");
      CTolvane::Get()->DeleteMachineDefinition(uuid);
    }
  } restore{machine.uuid};

  struct Case {
    const char* field;
    const char* text;
    const char* message;
  } refused[] = {
      {"idFeedrate", "20000.5", "Feedrate must be between '1.000' and '20000.000'"},
      {"idPlungeRate", "25000", "Plunge Rate must be between '0.000' and '20000.000'"},
      {"idRPM", "120001", "RPM must be between '100' and '120000'"},
  };
  for (const Case& c : refused) {
    CAPTURE(c.text);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      setText(d, c.field, c.text);
      pressOk(d);
      CHECK(d->GetReturnCode() != wxID_OK);
    });
    dialogs.Ok();  // the error box
    CHECK_FALSE(CTolvane::Get()->RunCommand("roughing_toolpath"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message == c.message);
  }

  // The feed and plunge rate lie above 10000 and the speed above 100000, so they pass by virtue of
  // the machine's own maxima.
  REQUIRE(runRough("", [](wxDialog* d) {
    setText(d, "idFeedrate", "15000");
    setText(d, "idPlungeRate", "12000");
    setText(d, "idRPM", "110000");
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = firstOp(road);
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(15000.0));
  CHECK(op->GetPlungerate().ToMM() == doctest::Approx(12000.0));
  CHECK(op->GetRpm() == 110000);
}

// Typed values are converted on the way into the operation: a feed of 50 in/min is stored as 50 x
// 25.4 = 1270 mm/min, and a stepover of 100 percent as the full tool diameter. The ramp angle is
// not refused but limited, 0 becoming 1 degree and 120 becoming 89.
TEST_CASE("Roughing: create stores the dialog's values; inch feed, ramp angle limits, stepover 100") {
  RoadDocument road;
  setDisplayMM(false);
  REQUIRE(runRough("", [](wxDialog* d) {
    setText(d, "idFeedrate", "50");
    setText(d, "idStepover", "100");
    setText(d, "idRampAngle", "0");
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = std::dynamic_pointer_cast<tvOpRough>(firstOp(road));
  REQUIRE(op);
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(1270.0));
  CHECK(op->GetStepover().ToMM() == doctest::Approx(op->GetTool()->GetDiameterMM()));
  CHECK(op->GetEntryAngle() == 1.0);
  CHECK(getPreferences()->GetDocument().Find("roughDefaults").IsObject());

  setDisplayMM(true);
  // The edit changes the existing object, so the pointer held from the creation shows the new
  // angle and the count stays at 1.
  REQUIRE(runRough(op->GetUuid(), [](wxDialog* d) { setText(d, "idRampAngle", "120"); }));
  CHECK(op->GetEntryAngle() == 89.0);
  CHECK(road.OperationCount() == 1);
}

TEST_CASE("Roughing: Cancel on a new operation changes neither the job nor the remembered one") {
  RoadDocument road;
  // A first accepted run leaves a remembered operation to compare with.
  REQUIRE(runRough());
  const std::string before = compact(getPreferences()->GetDocument().Find("roughDefaults"));
  DialogScript dialogs;
  // The stepover is changed before Cancel, so a value that leaked into the remembered settings
  // would show up in the comparison.
  dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { setText(d, "idStepover", "10"); });
  CHECK_FALSE(CTolvane::Get()->RunCommand("roughing_toolpath"));
  CHECK(road.OperationCount() == 1);
  CHECK(compact(getPreferences()->GetDocument().Find("roughDefaults")) == before);
}

// The model here exists but holds no objects. One box in the script's record shows that the
// command stops before its own dialog opens.
TEST_CASE("Roughing and cutout refuse an empty model with \"No file loaded\"") {
  RoadDocument road;
  road.doc->SetGeometry(std::make_shared<CPolygonModel2>());
  for (const char* name : {"roughing_toolpath", "cutout_toolpath"}) {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand(name));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No file loaded");
  }
}

// Two limits act on the angle. The dialog accepts 0.5 to 90, so 0.4 is refused with a message,
// while 90 passes and is then cut to 89 by the operation.
TEST_CASE("Cutout: step-down 60 and a feed of nan are refused; angles are limited by the operation") {
  RoadDocument road;
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"idDepthPerPass", "60", "Step Down must be between '0.000' and '50.000'"},
      {"idFeedrate", "nan", "Feedrate must be between '1.000' and '10000.000'"},
      {"idAngle", "0.4", "Angle must be between '0.5' and '90.0'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      setText(d, c.field, c.text);
      pressOk(d);
    });
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand("cutout_toolpath"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message == c.message);
  }
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [](wxDialog* d) {
    setText(d, "idAngle", "90");
    pressOk(d);
  });
  REQUIRE(CTolvane::Get()->RunCommand("cutout_toolpath"));
  auto op = std::dynamic_pointer_cast<tvOp2D>(firstOp(road));
  REQUIRE(op);
  CHECK(op->GetRampAngle() == 89.0);
  CHECK(op->GetRampRate().ToMM() == doctest::Approx(op->GetFeedrate().ToMM()));
}

// One command on one uuid must reach both setups, whose operations are separate objects sharing
// that uuid.
TEST_CASE("Flip job: after edit, rename and delete each setup holds exactly one equal copy") {
  RoadDocument road;
  road.Job()->MakeFlipJob();
  REQUIRE(road.Job()->GetSetupCount() == 2);
  REQUIRE(runRough());
  auto op = firstOp(road);
  const std::string uuid = op->GetUuid();
  auto copy = firstOp(road, 1);
  // The two copies are made to differ in their tick, so that the edit can be seen to carry over
  // the settings but not this flag.
  copy->SetEnabled(false);

  REQUIRE(runRough(uuid, [](wxDialog* d) { setText(d, "idDepthPerPass", "2.5"); }));
  for (size_t s = 0; s < 2; ++s) {
    REQUIRE(road.OperationCount(s) == 1);
    auto r = std::dynamic_pointer_cast<tvOpRough>(firstOp(road, s));
    CHECK(r->GetUuid() == uuid);
    CHECK(r->GetStepdown().ToMM() == doctest::Approx(2.5));
  }
  // Setup 0 still holds the same object: the edit worked in place and did not replace it.
  CHECK(firstOp(road, 0) == op);
  CHECK_FALSE(firstOp(road, 1)->IsEnabled());  // the copy keeps its tick

  {
    DialogScript dialogs;
    dialogs.EnterText("Rough both sides");
    REQUIRE(CTolvane::Get()->RunCommand("rename_toolpath", uuidArgs(uuid)));
  }
  CHECK(firstOp(road, 0)->GetDescription() == L"Rough both sides");
  CHECK(firstOp(road, 1)->GetDescription() == L"Rough both sides");

  {
    DialogScript dialogs;
    dialogs.Yes();
    REQUIRE(CTolvane::Get()->RunCommand("DeleteToolpath", uuidArgs(uuid)));
    // The question quotes the new description, so the delete command sees what the rename stored.
    CHECK(dialogs.Seen()[0].message ==
          "Are you sure you want to delete 'Rough both sides'?  This cannot be undone.");
  }
  CHECK(road.OperationCount(0) == 0);
  CHECK(road.OperationCount(1) == 0);
}

// EditToolpath does not open a dialog itself. It adds one command to the queue and returns, which
// is why no script is needed around it; the dialog appears when the queue is processed.
TEST_CASE("EditToolpath queues the command of the operation's kind; an unknown uuid is reported") {
  RoadDocument road;
  REQUIRE(runRough());
  const std::string uuid = firstOp(road)->GetUuid();
  CTolvane* platform = CTolvane::Get();
  // Counts are compared with this starting value, so the test does not assume an empty queue
  // beforehand.
  const size_t queued = platform->GetQueuedCommandCount();
  REQUIRE(platform->RunCommand("EditToolpath", uuidArgs(uuid)));
  REQUIRE(platform->GetQueuedCommandCount() == queued + 1);
  {
    // The queued edit opens the roughing dialog on the same operation.
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { CHECK(dynamic_cast<RoughDialog*>(d) != nullptr); });
    platform->ProcessCommandQueue();
  }
  CHECK(platform->GetQueuedCommandCount() == queued);

  // With an unknown uuid each command shows one message and returns false, without reaching its
  // own dialog or question.
  for (const char* name : {"EditToolpath", "rename_toolpath", "DeleteToolpath"}) {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand(name, uuidArgs("no-such-uuid")));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Toolpath not found");
  }
  CHECK(road.OperationCount() == 1);
}
