// The parallel and pencil finishing commands with their dialogs, run by name
// through the platform with every dialog answered by a script.
#include <doctest/doctest.h>

#include "WindowShot.h"
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <utility>

#include "DialogHook.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "dialogs/ParallelDialog.h"
#include "dialogs/PencilDialog.h"
#include "dialogs/WaterlineDialog.h"
#include "dialogs/dlgPickTool2.h"
#include "road_support.h"
#include "test_view_support.h"

using namespace roadtest;

namespace {

const char* const kParallel = "parallel_finish_toolpath";
const char* const kPencil = "pencil_finish_toolpath";

// The road document with both layouts loaded and no remembered operations.
struct FinishDocument : RoadDocument {
  // Every test starts from the dialogs' built-in values: an accepted dialog stores its values in
  // the preferences, and without the removal one test would hand them to the next.
  FinishDocument() {
    // The static runs its initialiser once per process, so the layouts are loaded for the first
    // document and not again for later ones.
    static const bool loaded = [] {
      for (const char* name : {"parallel_finish.xrc", "pencil_finish.xrc"})
        wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
      return true;
    }();
    (void)loaded;
    auto& settings = getPreferences()->GetDocument();
    settings.RemoveMember("parallelFinishDefaults");
    settings.RemoveMember("pencilFinishDefaults");
  }
};

// Leaving the tool picker without a choice: the dialog keeps its tool.
struct KeepToolPicker {
  // The picker function is shared by the whole program, so it is replaced just for the life of
  // this object. While it is in place the tool button opens no modal dialog; the destructor
  // installs a picker that shows CdlgPickTool2 and returns the selected index.
  KeepToolPicker() { CTolvane::SetToolPickerFunction([](wxWindow*, int) { return -1; }); }
  ~KeepToolPicker() {
    CTolvane::SetToolPickerFunction([](wxWindow* parent, int preselected) {
      CdlgPickTool2 dialog(parent, preselected);
      dialog.ShowModal();
      return static_cast<int>(dialog.selectedIndex);
    });
  }
};

json_value uuidArgs(const std::string& uuid) {
  json_value args;
  args.SetObject();
  args["UUID"].SetString(uuid);
  return args;
}

// Gives a settings entry as one string, so its state before and after a command can be compared.
std::string compact(const json_value& v) {
  std::string out;
  v.WriteCompact(out);
  return out;
}

// Finds a control by its layout name. A missing control, or one of another class, stops the test
// with the name in the message, so callers can use the result without a null check.
template <typename T>
T* control(wxWindow* dialog, const char* id) {
  auto* ctrl = dynamic_cast<T*>(dialog->FindWindow(wxXmlResource::GetXRCID(id)));
  REQUIRE_MESSAGE(ctrl != nullptr, id);
  return ctrl;
}

// Ticks or clears a check box as a person would, so its handler runs.
void tick(wxWindow* dialog, const char* id, bool on) {
  auto* box = control<wxCheckBox>(dialog, id);
  box->SetValue(on);
  // SetValue changes the box without sending an event. The event is therefore built here with the
  // id, the source and the new state, and handed to the box's handler, which is what enables or
  // disables the fields that depend on it.
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(on ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// Runs the command (create, or edit with uuid); fill edits the dialog before
// OK is pressed. The dialog must accept.
bool runAccepted(const char* command, const std::string& uuid, std::function<void(wxDialog*)> fill) {
  // The result is that of RunCommand, while the check inside the callback covers the dialog
  // itself. An empty fill leaves the dialog's values as offered; an empty uuid passes a default
  // json_value, which makes the command create an operation instead of editing one.
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [fill](wxDialog* d) {
    if (fill) fill(d);
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  return CTolvane::Get()->RunCommand(command, uuid.empty() ? json_value() : uuidArgs(uuid));
}

// Runs the command's create dialog, applies fill, presses OK, expects exactly
// one error box with message, then cancels. The job stays empty.
void expectRefused(const FinishDocument& road, const char* command,
                   const std::function<void(wxDialog*)>& fill, const char* message) {
  // Two dialogs are nested here. The callback presses OK itself, the refusal opens the error box,
  // and the second script entry answers that box while the first dialog is still up. Once the
  // callback returns, the command's dialog is left with Cancel, so the command reports false.
  DialogScript dialogs;
  dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
    fill(d);
    pressOk(d);
    CHECK(d->GetReturnCode() != wxID_OK);
  });
  dialogs.Ok();  // the error box
  CHECK_FALSE(CTolvane::Get()->RunCommand(command));
  // Entry 0 is the command's own dialog and entry 1 the error box; a second error box would make
  // the count three.
  REQUIRE(dialogs.Seen().size() == 2);
  CHECK(dialogs.Seen()[1].message == message);
  // This holds just for a road whose job was empty at the start, so callers must not add
  // operations first.
  CHECK(road.OperationCount() == 0);
}

// Returns the operation at index 0 of the first setup. The test stops if it is of another kind, so
// the pointer returned is not null.
template <typename T>
std::shared_ptr<T> firstOp(const FinishDocument& road) {
  auto op = std::dynamic_pointer_cast<T>(road.Job()->GetSetup(0)->GetOperation(0));
  REQUIRE(op);
  return op;
}

}  // namespace

TEST_CASE("Parallel finish: create stores the dialog's values; edit by uuid changes it in place") {
  FinishDocument road;
  KeepToolPicker picker;
  // The expected feeds come from the same machine, material and default tool as the dialog's, so
  // the test holds no feed numbers of its own that would go stale when the tables change.
  const auto finish = calculateFinishToolFeeds(CTolvane::Get()->GetCurrentMachine(),
                                               road.doc->GetMaterial(), makeDefaultTool102(), false);
  REQUIRE(runAccepted(kParallel, "", [&](wxDialog* d) {
    // The automatic stepover of a new operation is half the diameter; the
    // finishing feeds of the tool button make it a fifth.
    CHECK(getText(d, "idStepover") == "50.0");
    CHECK_FALSE(control<wxTextCtrl>(d, "idAngle")->IsEnabled());
    auto* dialog = dynamic_cast<ParallelDialog*>(d);
    REQUIRE(dialog);
    // The picker returns -1, so the tool stays the same and just the feeds, speed and stepover are
    // set anew.
    dialog->OnToolButton();
    CHECK(getText(d, "idStepover") == "20.0");
    CHECK(dialog->feedrate == doctest::Approx(finish.feedrate));
    CHECK(dialog->plungerate == doctest::Approx(finish.plungerate));
    CHECK(dialog->rpm == static_cast<int>(finish.rpm));

    setText(d, "idStepover", "40");
    setText(d, "idFeedrate", "1200");
    // Zero is a valid plunge rate, unlike the feedrate, whose lower bound is above zero.
    setText(d, "idPlungeRate", "0");
    setText(d, "idRPM", "16000");
    control<wxChoice>(d, "idDirection")->SetSelection(0);
    tick(d, "idDontMachineTop", true);
    tick(d, "idEnableAngle", true);
    CHECK(control<wxTextCtrl>(d, "idAngle")->IsEnabled());
    setText(d, "idAngle", "89");
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = firstOp<tvOpParallelFinish>(road);
  const double diameter = op->GetTool()->GetDiameterMM();
  // The field is a percentage of the diameter while the operation holds a length: 40 typed for a 6
  // mm tool would be stored as 2.4 mm.
  CHECK(op->GetStepover().ToMM() == doctest::Approx(diameter * 0.4));
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(1200.0));
  CHECK(op->GetPlungerate().ToMM() == doctest::Approx(0.0));
  CHECK(op->GetRpm() == 16000);
  // The list position and the stored code run opposite ways: selection 0 is stored as 1, and
  // selection 1, used in the edit below, as 0.
  CHECK(op->GetDirection() == 1);
  CHECK(op->GetDontMachineTop());
  CHECK(op->GetLimitSurfaceAngle());
  CHECK(op->GetMaxAngle() == 89.0);
  CHECK(op->IsEnabled());
  // Accepting the dialog also stores its values as the defaults for the next new operation, in the
  // entry FinishDocument removed.
  CHECK(getPreferences()->GetDocument().Find("parallelFinishDefaults").IsObject());

  // Edit: the dialog shows the operation; a clear angle box takes any angle.
  REQUIRE(runAccepted(kParallel, op->GetUuid(), [](wxDialog* d) {
    CHECK(getText(d, "idStepover") == "40.0");
    CHECK(control<wxChoice>(d, "idDirection")->GetSelection() == 0);
    CHECK(control<wxTextCtrl>(d, "idAngle")->IsEnabled());
    tick(d, "idEnableAngle", false);
    CHECK_FALSE(control<wxTextCtrl>(d, "idAngle")->IsEnabled());
    // 120 lies above the upper bound of 89, yet it is accepted and stored because the limit is
    // switched off.
    setText(d, "idAngle", "120");
    control<wxChoice>(d, "idDirection")->SetSelection(1);
  }));
  CHECK(road.OperationCount() == 1);
  // The same object, not an equal copy: other holders of the operation's pointer see the edit.
  CHECK(firstOp<tvOpParallelFinish>(road) == op);
  CHECK_FALSE(op->GetLimitSurfaceAngle());
  CHECK(op->GetMaxAngle() == 120.0);
  CHECK(op->GetDirection() == 0);
  // The edit did not touch the feedrate, so the value from the creation must come through the
  // dialog unchanged.
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(1200.0));
}

TEST_CASE("Parallel finish: direction code 2 and a stepover beyond the diameter are edited to 1 and 100%") {
  FinishDocument road;
  auto op = std::make_shared<tvOpParallelFinish>();
  op->SetTool(makeDefaultTool102());
  const double diameter = op->GetTool()->GetDiameterMM();
  // One and a half diameters would read 150%, above the field's limit of 100. The dialog shows
  // 100.0 instead, and OK then stores exactly one diameter although nobody typed anything.
  op->SetStepover(Dimension::FromMM(diameter * 1.5));
  // Code 2 is shown as selection 0, which OK writes back as 1.
  op->SetDirection(2);
  op->SetRpm(12000);
  op->SetFeedrateMM(1000);
  road.Job()->AddOperation(op);
  REQUIRE(runAccepted(kParallel, op->GetUuid(), [](wxDialog* d) {
    CHECK(getText(d, "idStepover") == "100.0");
    CHECK(control<wxChoice>(d, "idDirection")->GetSelection() == 0);
  }));
  CHECK(op->GetDirection() == 1);
  CHECK(op->GetStepover().ToMM() == doctest::Approx(diameter));
  CHECK(road.OperationCount() == 1);
}

TEST_CASE("Parallel finish: refused values name the field and its bounds; the dialog stays open") {
  FinishDocument road;
  // Each value lies just outside one bound, or at zero where zero is not allowed. The messages
  // give bounds in the display unit, with three decimals for metric feeds and four for inch feeds,
  // so each case also fixes the unit.
  struct Case {
    const char* field;
    const char* text;
    bool limitAngle;
    bool mm;
    const char* message;
  } cases[] = {
      {"idRPM", "99", false, true, "RPM must be between '100' and '100000'"},
      {"idAngle", "0.05", true, true, "Angle must be between '0.1' and '89.0'"},
      {"idAngle", "89.01", true, true, "Angle must be between '0.1' and '89.0'"},
      {"idStepover", "0.5", false, true, "Stepover must be between '1.0' and '100.0'"},
      {"idFeedrate", "0", false, true, "Feedrate must be between '1.000' and '10000.000'"},
      {"idPlungeRate", "1000.01", false, false, "Plunge Rate must be between '0.0000' and '1000.0000'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    // Must come before the command runs, since the dialog is opened inside expectRefused and its
    // bounds depend on the unit.
    setDisplayMM(c.mm);
    expectRefused(road, kParallel,
                  [&](wxDialog* d) {
                    // The angle is checked against its bounds just when the box is ticked; the
                    // other cases clear it so that their own field is the one refused.
                    tick(d, "idEnableAngle", c.limitAngle);
                    setText(d, c.field, c.text);
                  },
                  c.message);
  }
}

TEST_CASE("Parallel finish: angle bounds pass when ticked; without a tool OK is refused in both dialogs") {
  FinishDocument road;
  // Both bounds are part of the range: 0.1 and 89 pass, where 0.05 and 89.01 are refused. Each
  // accepted run adds one operation, hence the count of two.
  for (const char* angle : {"0.1", "89"}) {
    CAPTURE(angle);
    REQUIRE(runAccepted(kParallel, "", [&](wxDialog* d) {
      tick(d, "idEnableAngle", true);
      setText(d, "idAngle", angle);
    }));
  }
  CHECK(road.OperationCount() == 2);


  // Without a tool OK shows the error and leaves the dialog open.
  ParallelDialog parallel;
  // These dialogs are built directly, not by a command, so nothing has given them a tool.
  PencilDialog pencil;
  for (wxDialog* d : {static_cast<wxDialog*>(&parallel), static_cast<wxDialog*>(&pencil)}) {
    DialogScript dialogs;
    dialogs.Ok();
    // A known starting value: if OK were accepted the code would become wxID_OK, so a 0 afterwards
    // shows that the dialog did not close.
    d->SetReturnCode(0);
    pressOk(d);
    CHECK(d->GetReturnCode() == 0);
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No tool selected");
  }
}

TEST_CASE("Pencil finish: create shows the finishing feeds and stores the dialog's values") {
  FinishDocument road;
  KeepToolPicker picker;
  const auto finish = calculateFinishToolFeeds(CTolvane::Get()->GetCurrentMachine(),
                                               road.doc->GetMaterial(), makeDefaultTool102(), false);
  REQUIRE(runAccepted(kPencil, "", [&](wxDialog* d) {
    auto* dialog = dynamic_cast<PencilDialog*>(d);
    REQUIRE(dialog);
    // The texts are kept as first shown, so that the tool button can be checked to bring back the
    // same ones.
    const wxString feed = getText(d, "idFeedrate");
    const wxString plunge = getText(d, "idPlungeRate");
    const wxString rpm = getText(d, "idRPM");
    CHECK(dialog->feedrate == doctest::Approx(finish.feedrate));
    CHECK(dialog->rpm == static_cast<int>(finish.rpm));
    // Ticked before the tool button is pressed, to show that new feeds leave this box alone.
    tick(d, "idCutout", true);
    dialog->OnToolButton();  // the same tool: the same feeds, the box kept
    CHECK(getText(d, "idFeedrate") == feed);
    CHECK(getText(d, "idPlungeRate") == plunge);
    CHECK(getText(d, "idRPM") == rpm);
    CHECK(control<wxCheckBox>(d, "idCutout")->GetValue());
    setText(d, "idFeedrate", "900");
    setText(d, "idPlungeRate", "250");
    // 100000 is the highest speed the field takes, so this also checks that the upper bound itself
    // is accepted.
    setText(d, "idRPM", "100000");
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = firstOp<tvOpPencil>(road);
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(900.0));
  CHECK(op->GetPlungerate().ToMM() == doctest::Approx(250.0));
  CHECK(op->GetRpm() == 100000);
  CHECK(op->GetCutoutOnly());

  // A second one starts from the first's flag, with feeds and speed recomputed;
  // then the first is edited in place.
  REQUIRE(runAccepted(kPencil, "", [&](wxDialog* d) {
    CHECK(control<wxCheckBox>(d, "idCutout")->GetValue());
    // The first operation was stored with 100000, so a speed carried over from it would fail here.
    CHECK(dynamic_cast<PencilDialog*>(d)->rpm == static_cast<int>(finish.rpm));
  }));
  CHECK(road.OperationCount() == 2);
  REQUIRE(runAccepted(kPencil, op->GetUuid(), [](wxDialog* d) {
    CHECK(getText(d, "idFeedrate") == "900.0");
    tick(d, "idCutout", false);
  }));
  CHECK(road.OperationCount() == 2);
  // The first operation is still the same object at index 0; the edit neither replaced it nor
  // changed the order.
  CHECK(firstOp<tvOpPencil>(road) == op);
  CHECK_FALSE(op->GetCutoutOnly());
}

TEST_CASE("Pencil finish: refused values name the field and its bounds") {
  FinishDocument road;
  // The unit decides the bounds: 0.05 is below the inch minimum of 0.1, and 10000.1 is just above
  // the metric maximum of 10000.
  struct Case {
    const char* field;
    const char* text;
    bool mm;
    const char* message;
  } cases[] = {
      {"idRPM", "99", true, "RPM must be between '100' and '100000'"},
      {"idFeedrate", "0.05", false, "Feedrate must be between '0.1000' and '1000.0000'"},
      {"idPlungeRate", "10000.1", true, "Plunge Rate must be between '0.000' and '10000.000'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    setDisplayMM(c.mm);
    expectRefused(road, kPencil, [&](wxDialog* d) { setText(d, c.field, c.text); }, c.message);
  }
}

TEST_CASE("Parallel and pencil finish: wrong kind, Cancel and an empty model") {
  FinishDocument road;
  auto pencil = std::make_shared<tvOpPencil>();
  auto parallel = std::make_shared<tvOpParallelFinish>();
  road.Job()->AddOperation(pencil);
  road.Job()->AddOperation(parallel);
  // Each command gets the uuid of the other's operation, and one gets a uuid that is not in the
  // job. All three must return false without opening a dialog, not fall back to creating an
  // operation.
  const std::pair<const char*, std::string> wrong[] = {
      {kParallel, pencil->GetUuid()}, {kPencil, parallel->GetUuid()}, {kPencil, "no-such-uuid"}};
  for (const auto& entry : wrong) {
    const auto& [command, uuid] = entry;
    // Captured through the pair, since CAPTURE works with a lambda and C++17 does not let a lambda
    // capture a structured binding.
    CAPTURE(entry.first);
    DialogScript dialogs;  // any dialog fails the test
    CHECK_FALSE(CTolvane::Get()->RunCommand(command, uuidArgs(uuid)));
  }

  for (const char* command : {kParallel, kPencil}) {
    CAPTURE(command);
    // One accepted run first, so that there are stored defaults which a cancelled dialog could
    // wrongly change.
    REQUIRE(runAccepted(command, "", {}));
    // This compares pointers, not text; it works because the loop takes its values from these same
    // two constants.
    const char* key = command == kParallel ? "parallelFinishDefaults" : "pencilFinishDefaults";
    const std::string before = compact(getPreferences()->GetDocument().Find(key));
    const size_t count = road.OperationCount();
    DialogScript dialogs;
    // The typed 1234 must be dropped on Cancel: it may reach neither the job nor the stored
    // defaults.
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { setText(d, "idFeedrate", "1234"); });
    CHECK_FALSE(CTolvane::Get()->RunCommand(command));
    CHECK(road.OperationCount() == count);
    CHECK(compact(getPreferences()->GetDocument().Find(key)) == before);
  }

  // A new polygon model holds no mesh. The commands then show one message box and stop before
  // their own dialog, which is why a single dialog is seen below.
  road.doc->SetGeometry(std::make_shared<CPolygonModel2>());
  for (const char* command : {kParallel, kPencil}) {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand(command));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No file loaded");
  }
}

TEST_CASE("Finishing dialogs: pictures of the parallel and pencil layouts") {
  FinishDocument road;
  auto tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
  // Made with new because Destroy, called after the picture is taken, deletes the window itself.
  auto* parallel = new ParallelDialog();
  REQUIRE(parallel->GetMissingControl().empty());
  parallel->tool = tool;
  parallel->stepover = 20;
  parallel->feedrate = 1500;
  parallel->plungerate = 400;
  parallel->rpm = 18000;
  parallel->maxAngle = 60;
  parallel->limitAngle = true;
  // The members are set first and then written into the controls; without this call the picture
  // would not show them.
  parallel->WriteValues();
  auto* pencil = new PencilDialog();
  REQUIRE(pencil->GetMissingControl().empty());
  pencil->tool = tool;
  pencil->feedrate = 1500;
  pencil->plungerate = 400;
  pencil->rpm = 18000;
  pencil->WriteValues();
  const std::pair<wxDialog*, const char*> shots[] = {
      {parallel, "parallel_finish_dialog"},
      {pencil, "pencil_finish_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    CAPTURE(shot.second);
    CHECK(saveWindowPng(dialog, file));
    // A layout that failed to lay out its controls would leave a tiny window, so a minimum width
    // is asked for.
    REQUIRE(dialog->GetClientSize().x > 100);
    dialog->Destroy();
  }
}

// Each cutter is named in the tool line by its own kind and sizes, in the
// unit lengths are shown in, and the line is shown whole: a V cutter by its
// point, a tapered ball by its tip, taper and shank.
TEST_CASE("Finishing dialogs: the tool line names the cutter by its own kind, whole, in the display unit") {
  FinishDocument road;
  // FinishDocument loads just the parallel and pencil layouts; the waterline dialog needs its own.
  static const bool waterline =
      wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/waterline.xrc"));
  REQUIRE(waterline);
  auto vee = makeTool();
  vee->SetMetric(true);
  vee->SetDiameterMM(0.05);
  // The tool holds half the point angle, so 30 here reads as a 60 degree point. The size named is
  // the 6 mm shaft, 6 / 25.4 = 0.2362 in, and not the 0.05 mm tip.
  vee->SetTaperAngle(30);
  vee->SetShaftDiameterMM(6);
  vee->SetFluteLengthMM(10);
  vee->SetToolNumber(7);
  auto taperedBall = makeBallMillMM(8, 1, 20, 6, 50, 2);
  // The taper of a ball cutter is shown as it is held, 5.0 degrees, not doubled as for the point.
  // Its 1 mm tip becomes 1 / 25.4 = 0.0394 in.
  taperedBall->SetTaperAngle(5);
  struct Case {
    std::shared_ptr<CTool> tool;
    bool mm;
    const char* line;
  } cases[] = {
      {vee, true, "Pointed 6.000 mm, 60.0 degree point, #7"},
      {vee, false, "Pointed 0.2362 in, 60.0 degree point, #7"},
      {taperedBall, true, "Tapered Ball 1.000 mm tip, 5.0 degree taper, 6.000 mm shank, #8"},
      {taperedBall, false, "Tapered Ball 0.0394 in tip, 5.0 degree taper, 0.2362 in shank, #8"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.line);
    setDisplayMM(c.mm);
    auto* pencil = new PencilDialog();
    pencil->tool = c.tool;
    // The unit is held twice, as the program's setting and as a member of each dialog, and both
    // are set to the case's unit before the values are written.
    pencil->displayMM = c.mm;
    pencil->WriteValues();
    auto* parallel = new ParallelDialog();
    parallel->tool = c.tool;
    parallel->displayMM = c.mm;
    parallel->WriteValues();
    auto* water = new WaterlineDialog();
    water->tool = c.tool;
    water->displayMM = c.mm;
    water->WriteValues();
    for (wxDialog* d : std::initializer_list<wxDialog*>{pencil, parallel, water}) {
      auto* line = control<wxStaticText>(d, "idToolText");
      CHECK(line->GetLabel() == c.line);
      // Whole: the line's text ends inside the dialog.
      const int right = line->GetPosition().x + line->GetBestSize().x;
      // The best size is the width the text needs, even where the control itself is narrower, so a
      // label cut off by its control is caught too.
      CHECK(right <= d->GetClientSize().x);
    }
    if (c.tool == taperedBall && !c.mm) CHECK(saveWindowPng(pencil, "pencil_tapered_ball_inch"));
    for (wxDialog* d : std::initializer_list<wxDialog*>{pencil, parallel, water}) d->Destroy();
  }
  // The last case leaves the program in inches; tests that run later in the same process would see
  // that unit.
  setDisplayMM(true);
}

// The step down a dialog first offers is one its OK accepts, also where the
// tool's feeds give one below the least shown step (a pointed tool).
TEST_CASE("Waterline: the step down offered for a pointed tool is accepted") {
  FinishDocument road;
  static const bool waterline =
      wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/waterline.xrc"));
  REQUIRE(waterline);
  for (const bool mm : {true, false}) {
    CAPTURE(mm);
    WaterlineDialog water;
    water.tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    water.displayMM = mm;
    // Too small for the field: with three decimals it would read 0.000. The dialog offers the
    // least step it can show instead.
    water.stepdown = 0.0002;  // mm: what a 0.05 mm tip's feeds give
    water.feedrate = 1000;
    water.plungerate = 300;
    water.rpm = 18000;
    water.angle = 5;
    water.WriteValues();
    CHECK(getText(&water, "idStepdown") == (mm ? "0.001" : "0.0010"));
    // The script expects no dialog, so an error box from ReadValues would fail the test.
    DialogScript none;
    CHECK(water.ReadValues(true));
    // The member stays in millimetres whatever the display unit: 0.0010 in read back is 0.001 *
    // 25.4 = 0.0254 mm.
    CHECK(water.stepdown == doctest::Approx(mm ? 0.001 : 0.0254));
  }
}
