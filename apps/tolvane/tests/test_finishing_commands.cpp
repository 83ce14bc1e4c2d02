// The unified 3-D finishing and waterline finishing commands with their
// dialogs, run by name through the platform with every dialog answered by a
// script.
#include <doctest/doctest.h>

#include "WindowShot.h"
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <functional>
#include <utility>

#include "DialogHook.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/FinishDialog.h"
#include "dialogs/WaterlineDialog.h"
#include "road_support.h"
#include "test_view_support.h"

using namespace roadtest;

namespace {

// Runs two finishing commands and compares what was typed in their dialogs with what the job's
// operations and the preferences hold afterwards. FinishDocument gives a test case a document
// without stored finishing defaults. runOk is the accepting path: it queues one dialog answer,
// runs the command and passes on its result. Cases that cancel, are refused or expect a message
// set up their own DialogScript, which must exist before the command runs because the dialog is
// answered while RunCommand is still working. An argument with a UUID selects editing, an empty
// one creating.
const char* const kFinish = "finishing3d_toolpath";
const char* const kWaterline = "waterline_finish_toolpath";

// The road document with the finishing layouts loaded and no remembered
// finishing operations.
struct FinishDocument : RoadDocument {
  FinishDocument() {
    // wxXmlResource::Get() is shared by the whole process, so the layouts are loaded by the first
    // FinishDocument only and serve the later ones.
    static bool loaded = false;
    if (!loaded) {
      loaded = true;
      for (const char* name : {"finish3d.xrc", "waterline.xrc"})
        wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
    }
    auto& settings = getPreferences()->GetDocument();
    // An accepted create stores these members. Left in place, they would break the Cancel case,
    // which expects neither to exist, and could replace the automatic values that the first case
    // reads.
    settings.RemoveMember("compositeFinishDefaults");
    settings.RemoveMember("waterlineFinishDefaults");
    CTolvane::SetToolPickerFunction(nullptr);  // the picker hands back the tool it is given
  }
  std::shared_ptr<CMachineOp> LastOp() const {
    // Looks in the first setup only and needs at least one operation, since the index is the count
    // minus one. New operations are expected at the end.
    return Job()->GetSetup(0)->GetOperation(OperationCount() - 1);
  }
};

json_value uuidArgs(const std::string& uuid) {
  json_value args;
  args.SetObject();
  args["UUID"].SetString(uuid);
  return args;
}

// Runs the command (create, or edit with uuid); fill edits the dialog before
// OK is pressed. The dialog must accept.
bool runOk(const char* command, const std::string& uuid = "", std::function<void(wxDialog*)> fill = {}) {
  // Lives until the command has returned, so the dialog that RunCommand opens finds its answer
  // here.
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [fill](wxDialog* d) {
    if (fill) fill(d);
    pressOk(d);
    // A refused entry leaves the dialog open without this return code, so a bad value in fill is
    // reported here and not as a puzzling difference later.
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  return CTolvane::Get()->RunCommand(command, uuid.empty() ? json_value() : uuidArgs(uuid));
}

// The XRC id is the number wxWidgets gives to the control's name in the layout. The result is
// nullptr if no such control exists or it is no check box, so callers must pass the id of a real
// one.
wxCheckBox* checkBox(wxWindow* dialog, const char* id) {
  return dynamic_cast<wxCheckBox*>(dialog->FindWindow(wxXmlResource::GetXRCID(id)));
}

// Sends the click straight to the button's handler. As a command event it travels on to the dialog
// if the button doesn't handle it, and ProcessEvent returns after the handlers have run, so the
// caller can read the changed fields at once.
void pressButton(wxWindow* dialog, const char* id) {
  wxWindow* button = dialog->FindWindow(wxXmlResource::GetXRCID(id));
  REQUIRE(button != nullptr);
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

TEST_CASE("Unified finishing: create shows the automatic values and stores the dialog's") {
  FinishDocument road;
  REQUIRE(runOk(kFinish, "", [](wxDialog* d) {
    CHECK(dynamic_cast<FinishDialog*>(d) != nullptr);
    CHECK(getText(d, "idStepover") == "20.0");  // the automatic finishing stepover
    CHECK(getText(d, "idAngle") == "45.0");
    setText(d, "idStepover", "30");
    setText(d, "idStepdown", "1.5");
    setText(d, "idAngle", "60");
    setText(d, "idFeedrate", "1234.5");
    setText(d, "idPlungeRate", "321");
    setText(d, "idRPM", "15000");
    checkBox(d, "idTopOfStock")->SetValue(true);
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = std::dynamic_pointer_cast<tvOpFinish>(road.LastOp());
  REQUIRE(op);
  const double diameter = op->GetTool()->GetDiameterMM();
  // The field holds a percentage of the tool's diameter while the operation keeps a length: 30
  // with a 6 mm tool would give 1.8 mm.
  CHECK(op->GetStepover().ToMM() == doctest::Approx(diameter * 0.3));
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(1.5));
  CHECK(op->GetMaxAngle() == 60.0);
  // One threshold feeds both halves: it is the upper angle of the operation and the lower angle of
  // its waterline part, so the two ranges meet at 60.
  CHECK(op->GetWaterline().GetMinAngle() == 60.0);
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(1234.5));
  CHECK(op->GetPlungerate().ToMM() == doctest::Approx(321));
  CHECK(op->GetRpm() == 15000);
  CHECK(op->GetDontMachineTop());
  // The parallel part has a setting of its own, which has to follow the operation's.
  CHECK(op->GetParallel().GetDontMachineTop());
  CHECK(op->GetFinishType() == 0);
  // No field was filled in for the tolerance; it comes from the job.
  CHECK(op->GetTolerance().ToMM() == doctest::Approx(road.Job()->GetTolerance()));
  CHECK(getPreferences()->GetDocument().Find("compositeFinishDefaults").IsObject());
}

TEST_CASE("Unified finishing: edit changes in place; the direction is reset even on Cancel") {
  FinishDocument road;
  REQUIRE(runOk(kFinish));
  auto op = std::dynamic_pointer_cast<tvOpFinish>(road.LastOp());
  REQUIRE(op);
  // Any value but 0 would do here; it makes the reset visible.
  op->SetDirection(2);
  {
    // The inner block ends this script before runOk below creates its own.
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { setText(d, "idStepdown", "3"); });
    CHECK_FALSE(CTolvane::Get()->RunCommand(kFinish, uuidArgs(op->GetUuid())));
  }
  CHECK(op->GetDirection() == 0);
  // The text was typed but OK was never pressed, so it must not reach the operation. This tells
  // something only while the automatic step down is not 3 mm itself.
  CHECK(op->GetStepdown().ToMM() != doctest::Approx(3.0));

  op->SetDirection(1);
  REQUIRE(runOk(kFinish, op->GetUuid(), [](wxDialog* d) { setText(d, "idStepdown", "2.5"); }));
  CHECK(road.OperationCount() == 1);
  // Compares pointers: the edit must change the existing object, not put a new one in its place.
  CHECK(road.LastOp() == op);
  CHECK(op->GetDirection() == 0);
  CHECK(op->GetParallel().GetDirection() == 0);
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(2.5));
  // As with the direction above, the nested part must receive the edited value too, or the two
  // would disagree.
  CHECK(op->GetWaterline().GetStepdown().ToMM() == doctest::Approx(2.5));
}

TEST_CASE("Finishing commands refuse an identifier of another kind without a dialog") {
  FinishDocument road;
  auto rough = std::make_shared<tvOpRough>();
  // Added directly to the job, so no dialog is involved in getting an operation of a foreign kind.
  road.Job()->AddOperation(rough);
  REQUIRE(runOk(kFinish));
  const std::string finishUuid = road.LastOp()->GetUuid();
  DialogScript dialogs;  // any dialog fails the test
  CHECK_FALSE(CTolvane::Get()->RunCommand(kFinish, uuidArgs(rough->GetUuid())));
  CHECK_FALSE(CTolvane::Get()->RunCommand(kWaterline, uuidArgs(finishUuid)));
  CHECK_FALSE(CTolvane::Get()->RunCommand(kFinish, uuidArgs("no-such-uuid")));
  CHECK(dialogs.Seen().empty());
  // The rough and the finishing operation remain the only two: a refused identifier must not fall
  // back to creating a new operation.
  CHECK(road.OperationCount() == 2);
}

TEST_CASE("Finishing commands: Cancel leaves the job alone; an empty model gives \"No file loaded\"") {
  FinishDocument road;
  for (const char* name : {kFinish, kWaterline}) {
    CAPTURE(name);
    // A new script for each command, so that Seen() holds the dialogs of this pass alone.
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL);
    CHECK_FALSE(CTolvane::Get()->RunCommand(name));
    CHECK(road.OperationCount() == 0);
    CHECK_FALSE(getPreferences()->GetDocument().Find("compositeFinishDefaults").IsObject());
    CHECK_FALSE(getPreferences()->GetDocument().Find("waterlineFinishDefaults").IsObject());
  }
  // Swapped in only after the Cancel passes, which need a model for the dialogs to open at all.
  road.doc->SetGeometry(std::make_shared<CPolygonModel2>());
  for (const char* name : {kFinish, kWaterline}) {
    CAPTURE(name);
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand(name));
    // The message is the only window seen, so the finishing dialog was not opened before it.
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No file loaded");
  }
}

TEST_CASE("Finishing dialogs: range limits name the field and its bounds; the dialog stays open") {
  FinishDocument road;
  // Each row types one text into one field of a fresh dialog. Limits are inclusive: 1 and 89 pass
  // as threshold angle, 0.5 and 89.1 don't. The "nan" row matters because comparisons with NaN are
  // false, so a test for "too low or too high" would let it through.
  struct Case {
    const char* command;
    const char* field;
    const char* text;
    // The display unit for the row. It also decides the limits and decimals in the message: the
    // waterline step down ends at 100.000 in millimetres but at 4.0000 in inches.
    bool mm;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {kFinish, "idAngle", "0.5", true, "Threshold Angle must be between '1.0' and '89.0'"},
      {kFinish, "idAngle", "1", true, nullptr},
      {kFinish, "idAngle", "89", true, nullptr},
      {kFinish, "idAngle", "89.1", true, "Threshold Angle must be between '1.0' and '89.0'"},
      {kFinish, "idStepdown", "50.5", true, "Depth per Pass must be between '0.000' and '50.000'"},
      {kFinish, "idStepover", "100.05", true, "Stepover must be between '1.0' and '100.0'"},
      {kFinish, "idPlungeRate", "1000.01", false, "Plunge Rate must be between '0.0000' and '1000.0000'"},
      {kFinish, "idFeedrate", "0", true, "Feedrate must be between '1.000' and '10000.000'"},
      {kFinish, "idRPM", "99", true, "RPM must be between '100' and '100000'"},
      {kWaterline, "idAngle", "0.05", true, "Angle must be between '0.1' and '89.0'"},
      {kWaterline, "idAngle", "0.1", true, nullptr},
      {kWaterline, "idAngle", "89", true, nullptr},
      {kWaterline, "idAngle", "89.5", true, "Angle must be between '0.1' and '89.0'"},
      {kWaterline, "idStepdown", "0", true, "Step Down must be between '0.001' and '100.000'"},
      {kWaterline, "idStepdown", "4.5", false, "Step Down must be between '0.0010' and '4.0000'"},
      {kWaterline, "idStepdown", "3.9", false, nullptr},
      {kWaterline, "idPlungeRate", "0", true, nullptr},
      {kWaterline, "idFeedrate", "nan", true, "Feedrate must be between '1.000' and '10000.000'"},
      {kWaterline, "idRPM", "100001", true, "RPM must be between '100' and '100000'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.command);
    CAPTURE(c.field);
    CAPTURE(c.text);
    setDisplayMM(c.mm);
    // Accepted rows add operations to the same document, so the count is compared with the one
    // just before the row.
    const size_t before = road.OperationCount();
    if (!c.message) {
      CHECK(runOk(c.command, "", [&](wxDialog* d) { setText(d, c.field, c.text); }));
      CHECK(road.OperationCount() == before + 1);
      continue;
    }
    DialogScript dialogs;
    // The callback presses OK itself, which raises the error box while this dialog is still open.
    // The next script entry answers that box, and only then does wxID_CANCEL close the dialog.
    // Hence Seen()[0] is the dialog and Seen()[1] the error.
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      setText(d, c.field, c.text);
      pressOk(d);
      CHECK(d->GetReturnCode() != wxID_OK);
    });
    dialogs.Ok();  // the error box
    CHECK_FALSE(CTolvane::Get()->RunCommand(c.command));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message == c.message);
    CHECK(road.OperationCount() == before);
  }
  // The accepted inch step down of 3.9 is kept in millimetres.
  auto setup = road.Job()->GetSetup(0);
  // Six rows are accepted, and the 3.9 row is the fifth of them, followed only by the plunge rate
  // of 0. Its index is therefore 6 - 2 = 4; another accepted row after it would shift this.
  auto op = std::dynamic_pointer_cast<tvOpWaterline>(setup->GetOperation(road.OperationCount() - 2));
  REQUIRE(op);
  // 3.9 x 25.4 = 99.06. The inch limit of 4 is not the converted millimetre limit, as 4 inches
  // would be 101.6 mm.
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(99.06));
}

TEST_CASE("Waterline: create stores the dialog's values; an edit switches arc fitting off") {
  FinishDocument road;
  REQUIRE(runOk(kWaterline, "", [](wxDialog* d) {
    CHECK(dynamic_cast<WaterlineDialog*>(d) != nullptr);
    setText(d, "idStepdown", "0.8");
    setText(d, "idAngle", "12.345");
    setText(d, "idFeedrate", "900");
    setText(d, "idPlungeRate", "250");
    setText(d, "idRPM", "16000");
    checkBox(d, "idFullRetracts")->SetValue(true);
  }));
  REQUIRE(road.OperationCount() == 1);
  auto op = std::dynamic_pointer_cast<tvOpWaterline>(road.LastOp());
  REQUIRE(op);
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(0.8));
  CHECK(op->GetMinAngle() == doctest::Approx(12.345));
  CHECK(op->GetFeedrate().ToMM() == doctest::Approx(900));
  CHECK(op->GetPlungerate().ToMM() == doctest::Approx(250));
  CHECK(op->GetRpm() == 16000);
  CHECK(op->GetFullRetractsOnly());
  CHECK_FALSE(op->GetEnableArcFit());
  CHECK(getPreferences()->GetDocument().Find("waterlineFinishDefaults").IsObject());

  op->SetEnableArcFit(true);  // as read from a job file
  REQUIRE(runOk(kWaterline, op->GetUuid(), [](wxDialog* d) {
    // The edit dialog starts from the operation's own angle, shown with three decimals.
    CHECK(getText(d, "idAngle") == "12.345");
    setText(d, "idStepdown", "0.5");
  }));
  CHECK(road.OperationCount() == 1);
  CHECK(road.LastOp() == op);
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(0.5));
  CHECK_FALSE(op->GetEnableArcFit());
}

TEST_CASE("Waterline: the tool button replaces the general feeds by the finishing ones") {
  FinishDocument road;
  CTolvane* platform = CTolvane::Get();
  // Declared outside the callback and captured by reference, because finish is needed again after
  // the dialog has closed.
  FeedsAndSpeedsResult general, finish;
  REQUIRE(runOk(kWaterline, "", [&](wxDialog* d) {
    // Taking the dialog's own tool, with the same machine and material, lets the expected feeds be
    // calculated instead of written down as numbers.
    auto tool = static_cast<WaterlineDialog*>(d)->tool;
    REQUIRE(tool);
    general = calculateToolFeeds(platform->GetCurrentMachine(), road.doc->GetMaterial(), tool, false);
    finish = calculateFinishToolFeeds(platform->GetCurrentMachine(), road.doc->GetMaterial(), tool, false);
    // If both calculations gave the same step down, the check after the button press would prove
    // nothing.
    REQUIRE(general.stepdown != doctest::Approx(finish.stepdown));
    CHECK(getText(d, "idStepdown") == formatFixed(general.stepdown, 3));
    setText(d, "idAngle", "30");
    checkBox(d, "idFullRetracts")->SetValue(true);
    // With no picker function set, the same tool comes back, so the new feeds are due to the
    // button and not to a different tool.
    pressButton(d, "idToolButton");
    CHECK(getText(d, "idStepdown") == formatFixed(finish.stepdown, 3));
    CHECK(getText(d, "idFeedrate") == formatFixed(finish.feedrate, 1));
    CHECK(getText(d, "idAngle") == "30.000");  // the user's entries stay
    CHECK(checkBox(d, "idFullRetracts")->GetValue());
  }));
  auto op = std::dynamic_pointer_cast<tvOpWaterline>(road.LastOp());
  REQUIRE(op);
  // The value has passed through a field with three decimals, so 1.23456 would come back as 1.235;
  // the wider tolerance allows for that rounding.
  CHECK(op->GetStepdown().ToMM() == doctest::Approx(finish.stepdown).epsilon(1e-3));
  CHECK(op->GetRpm() == static_cast<int>(finish.rpm));
}

TEST_CASE("Finishing dialogs: pictures of the unified finishing and waterline layouts") {
  FinishDocument road;
  auto tool = makeBallMillMM(3, 6, 20, 6, 50, 2);
  auto* finish = new FinishDialog();
  REQUIRE(finish->GetMissingControl().empty());
  finish->tool = tool;
  finish->stepover = 20;
  finish->stepdown = 1.2;
  finish->feedrate = 1500;
  finish->plungerate = 400;
  finish->angle = 45;
  finish->rpm = 18000;
  // The members must be set first, since this call carries them into the controls.
  finish->WriteValues();
  auto* waterline = new WaterlineDialog();
  REQUIRE(waterline->GetMissingControl().empty());
  waterline->tool = tool;
  waterline->stepdown = 0.5;
  waterline->feedrate = 1500;
  waterline->plungerate = 400;
  waterline->angle = 30;
  waterline->rpm = 18000;
  waterline->fullRetracts = true;
  waterline->WriteValues();
  const std::pair<wxDialog*, const char*> shots[] = {
      {finish, "finish3d_dialog"},
      {waterline, "waterline_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    CAPTURE(shot.second);
    CHECK(saveWindowPng(dialog, file));
    REQUIRE(dialog->GetClientSize().x > 100);
    // wxWidgets windows are released with Destroy(), not delete, so that events still pending for
    // them can be dealt with.
    dialog->Destroy();
  }
}

TEST_CASE("EditToolpath opens the finishing dialog of the operation's kind") {
  FinishDocument road;
  REQUIRE(runOk(kFinish));
  REQUIRE(runOk(kWaterline));
  CTolvane* platform = CTolvane::Get();
  for (size_t i = 0; i < 2; ++i) {
    CAPTURE(i);
    const std::string uuid = road.Job()->GetSetup(0)->GetOperation(i)->GetUuid();
    // This only queues the edit. The dialog appears in ProcessCommandQueue below, which is why the
    // script can be created after this call.
    REQUIRE(platform->RunCommand("EditToolpath", uuidArgs(uuid)));
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [i](wxDialog* d) {
      // Operations keep the order of creation: index 0 is the finishing one, index 1 the waterline
      // one.
      const bool right = i == 0 ? dynamic_cast<FinishDialog*>(d) != nullptr
                                : dynamic_cast<WaterlineDialog*>(d) != nullptr;
      CHECK(right);
    });
    platform->ProcessCommandQueue();
  }
}
