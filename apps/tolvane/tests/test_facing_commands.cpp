// The facing and stock edge preparation commands with their dialogs, run by
// name through the platform with every dialog answered by a script.
#include <doctest/doctest.h>

#include "WindowShot.h"
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <utility>

#include "DialogHook.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "camlib/tvOpRough.h"
#include "dialogs/CdlgFacingToolpath.h"
#include "dialogs/CdlgStockPrepToolpath.h"
#include "dialogs/FieldHelpers.h"
#include "road_support.h"
#include "test_view_support.h"
#include "dialogs/ToolLine.h"

using namespace roadtest;

namespace {

// Drives the two stock operations both as commands run through the platform and as dialogs built
// directly. The dialogs share their control numbers, so one set of helpers finds, types into and
// reads the fields of either, and the kinds table lets the same checks run for both commands. A
// command run passes through a DialogScript, whose callback fills the fields and closes the
// dialog, and the result is read from the job's setups. Accepted values are remembered in the
// preferences and would leak from case to case, so a StockRoad clears them first.
enum {
  MAX_DEPTH = 10000,
  RPM = 10004,
  TOOL_TEXT = 11004,
  STEP_DOWN = 11006,
  STEPOVER = 11007,
  FEEDRATE = 11008,
  PLUNGE = 11009,
  DISTANCE = 11011,
  UNITS = 10092,
};

// A missing control ends the case here with its number in the message, so callers may use the
// result without a check.
wxTextCtrl* field(wxWindow* dialog, int id) {
  auto* ctrl = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
  REQUIRE_MESSAGE(ctrl != nullptr, id);
  return ctrl;
}
// ChangeValue sends no text event, so a typed value reaches the dialog only when it reads its
// fields, for example on OK.
void type(wxWindow* dialog, int id, const wxString& text) { field(dialog, id)->ChangeValue(text); }
wxString shown(wxWindow* dialog, int id) { return field(dialog, id)->GetValue(); }
wxString label(wxWindow* dialog, int id) {
  auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(id));
  REQUIRE(text != nullptr);
  return text->GetLabel();
}

json_value uuidArgs(const std::string& uuid) {
  json_value args;
  args.SetObject();
  args["UUID"].SetString(uuid);
  return args;
}

std::shared_ptr<CMachineOp> opAt(const RoadDocument& road, size_t setup, size_t index = 0) {
  return road.Job()->GetSetup(setup)->GetOperation(index);
}

// A fresh slate of the remembered stock operations.
struct StockRoad : RoadDocument {
  // Without this, the dialogs would open with whatever an earlier case accepted last instead of
  // the built-in defaults. The base class has already set up the document at this point.
  StockRoad() {
    auto& settings = getPreferences()->GetDocument();
    settings.RemoveMember("faceDefaults");
    settings.RemoveMember("stockEdgePrepDefaults");
  }
};

// Runs a command (create, or edit with uuid); fill types into the dialog
// before OK is pressed, and the dialog must accept.
bool runAndAccept(const char* name, const std::string& uuid = "",
                  std::function<void(wxDialog*)> fill = {}) {
  DialogScript dialogs;
  // The callback presses OK itself so that the dialog's own checks run. The return code becomes
  // wxID_OK only if they pass, which is what the check inside relies on. An empty fill has to be
  // skipped, since calling an empty std::function throws.
  dialogs.Expect(wxID_OK, [fill](wxDialog* d) {
    if (fill) fill(d);
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  // An empty identifier sends no arguments and so creates an operation; otherwise the UUID selects
  // the one to edit.
  return CTolvane::Get()->RunCommand(name, uuid.empty() ? json_value() : uuidArgs(uuid));
}

// What differs between the two commands. The maxDepth functions use the result of their cast
// unchecked, so call them only on an operation of the matching kind.
struct Kind {
  const char* command;
  const char* defaultsKey;
  const char* title;
  std::function<bool(const std::shared_ptr<CMachineOp>&)> isKind;
  std::function<double(const std::shared_ptr<CMachineOp>&)> maxDepth;
};

const Kind kinds[] = {
    {"facing_toolpath", "faceDefaults", "Facing Toolpath",
     [](const std::shared_ptr<CMachineOp>& op) { return std::dynamic_pointer_cast<tvOpFace>(op) != nullptr; },
     [](const std::shared_ptr<CMachineOp>& op) {
       return std::dynamic_pointer_cast<tvOpFace>(op)->GetParameters().maxDepth;
     }},
    {"StockPrepToolpath", "stockEdgePrepDefaults", "Stock Prep Toolpath",
     [](const std::shared_ptr<CMachineOp>& op) {
       return std::dynamic_pointer_cast<tvOpStockEdgePrep>(op) != nullptr;
     },
     [](const std::shared_ptr<CMachineOp>& op) {
       return std::dynamic_pointer_cast<tvOpStockEdgePrep>(op)->GetParameters().maxDepth;
     }},
};

}  // namespace

TEST_CASE("Facing and stock prep: create goes to the first setup with clones beyond; edit changes in place") {
  for (const Kind& kind : kinds) {
    CAPTURE(kind.command);
    StockRoad road;
    // A flip job has two setups, which is needed to see the clone: with a single setup there is
    // nowhere to put one.
    road.Job()->MakeFlipJob();
    REQUIRE(road.Job()->GetSetupCount() == 2);

    // Nothing remembered: end mill #102 with its automatic feeds.
    const FeedsAndSpeedsResult feeds = calculateToolFeeds(
        CTolvane::Get()->GetCurrentMachine(), road.doc->GetMaterial(), makeDefaultTool102(), false);
    REQUIRE(runAndAccept(kind.command, "", [&](wxDialog* d) {
      CHECK(d->GetTitle() == kind.title);
      CHECK(label(d, TOOL_TEXT) == wxString::FromUTF8(cutterText(*makeDefaultTool102(), getDisplayMM())));
      CHECK(shown(d, FEEDRATE) == wxString(formatFixed(feeds.feedrate, 1)));
      CHECK(shown(d, RPM) == wxString::Format("%d", static_cast<int>(feeds.rpm)));
      type(d, MAX_DEPTH, "4");
    }));
    REQUIRE(road.OperationCount(0) == 1);
    REQUIRE(road.OperationCount(1) == 1);
    auto op = opAt(road, 0);
    auto clone = opAt(road, 1);
    CHECK(kind.isKind(op));
    CHECK(kind.isKind(clone));
    // The clone is an object of its own but carries the same UUID. That shared identifier ties the
    // operations of the two setups together, and an edit by UUID has to reach both.
    CHECK(op != clone);
    CHECK(clone->GetUuid() == op->GetUuid());
    CHECK(op->IsEnabled());
    CHECK(kind.maxDepth(op) == doctest::Approx(4.0));
    CHECK(op->GetTolerance().ToMM() == doctest::Approx(road.Job()->GetTolerance()));
    CHECK(getPreferences()->GetDocument().Find(kind.defaultsKey).IsObject());

    // Edit by identifier: the same object takes the values, no setup gains one.
    op->ClearDirty();
    REQUIRE(runAndAccept(kind.command, op->GetUuid(), [](wxDialog* d) {
      CHECK(shown(d, MAX_DEPTH) == "4.000");
      type(d, MAX_DEPTH, "6.5");
    }));
    CHECK(road.OperationCount(0) == 1);
    CHECK(road.OperationCount(1) == 1);
    CHECK(opAt(road, 0) == op);
    CHECK(kind.maxDepth(op) == doctest::Approx(6.5));
    CHECK(op->IsDirty());
    // Read again from the setup instead of through the earlier clone pointer, so the check holds
    // whether the edit changes the clone or puts a new one in its place.
    CHECK(kind.maxDepth(opAt(road, 1)) == doctest::Approx(6.5));

    // A second creation starts from the remembered one.
    REQUIRE(runAndAccept(kind.command, "", [](wxDialog* d) { CHECK(shown(d, MAX_DEPTH) == "6.500"); }));
    CHECK(road.OperationCount(0) == 2);
    CHECK(opAt(road, 0, 1)->GetUuid() != op->GetUuid());
  }
}

TEST_CASE("Facing and stock prep: Cancel, a UUID of another kind, and an empty model return false; edit opens them") {
  StockRoad road;
  REQUIRE(runAndAccept("facing_toolpath"));
  REQUIRE(runAndAccept("StockPrepToolpath"));
  auto rough = std::make_shared<tvOpRough>();
  road.Job()->AddOperation(rough);
  REQUIRE(road.OperationCount() == 3);
  const std::string face = opAt(road, 0, 0)->GetUuid();
  const std::string edge = opAt(road, 0, 1)->GetUuid();
  // The remembered values as text, taken after the successful creations. Comparing the whole text
  // at the end shows that no refused or cancelled run stored anything.
  const std::string remembered = [] {
    std::string out;
    getPreferences()->GetDocument().Find("faceDefaults").WriteCompact(out);
    return out;
  }();

  // Identifiers that exist but belong to another kind are refused just like an unknown one, in
  // both directions between the two commands.
  struct Case {
    const char* command;
    std::string uuid;
  } wrongKind[] = {
      {"facing_toolpath", edge},
      {"facing_toolpath", rough->GetUuid()},
      {"facing_toolpath", "no-such-uuid"},
      {"StockPrepToolpath", face},
  };
  for (const Case& c : wrongKind) {
    CAPTURE(c.command);
    DialogScript dialogs;  // no dialog at all
    CHECK_FALSE(CTolvane::Get()->RunCommand(c.command, uuidArgs(c.uuid)));
  }

  for (const Kind& kind : kinds) {
    CAPTURE(kind.command);
    DialogScript dialogs;
    // A depth is typed before Cancel so that a dialog that stored its fields anyway would be
    // caught: 9 would show up in the operation or in the remembered defaults.
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { type(d, MAX_DEPTH, "9"); });
    CHECK_FALSE(CTolvane::Get()->RunCommand(kind.command));
  }
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { type(d, MAX_DEPTH, "9"); });
    CHECK_FALSE(CTolvane::Get()->RunCommand("facing_toolpath", uuidArgs(face)));
  }
  // The edit command queues the command of the operation's kind.
  for (const std::string& uuid : {face, edge}) {
    CTolvane* platform = CTolvane::Get();
    // This returns true without a dialog because the matching command is only queued. The script
    // therefore covers ProcessCommandQueue, not this call.
    REQUIRE(platform->RunCommand("EditToolpath", uuidArgs(uuid)));
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      if (uuid == face)
        CHECK(dynamic_cast<CdlgFacingToolpath*>(d) != nullptr);
      else
        CHECK(dynamic_cast<CdlgStockPrepToolpath*>(d) != nullptr);
    });
    platform->ProcessCommandQueue();
  }
  CHECK(road.OperationCount() == 3);
  CHECK(kinds[0].maxDepth(opAt(road, 0, 0)) == doctest::Approx(2.0));
  std::string after;
  getPreferences()->GetDocument().Find("faceDefaults").WriteCompact(after);
  CHECK(after == remembered);

  // Done last, since the commands refuse to open their dialogs from here on.
  road.doc->SetGeometry(std::make_shared<CPolygonModel2>());
  for (const Kind& kind : kinds) {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand(kind.command));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No file loaded");
  }
}

TEST_CASE("Facing and stock prep dialogs: refused values name the first failing field and its bounds") {
  StockRoad road;
  // The inch limits are round values of their own, not conversions: 200 mm pairs with 8 in, which
  // is 203.2 mm, and 75 mm with 3 in. Stepover is a percentage and has the same limits in both
  // units. The rows include the accepted end values, a number too large for a 32-bit integer, and
  // "nan", which compares false with both limits and so needs explicit refusal.
  struct Case {
    int id;
    const char* text;
    bool mm;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {RPM, "99", true, "RPM must be between '100' and '100000'"},
      {RPM, "100000", true, nullptr},
      {RPM, "100001", true, "RPM must be between '100' and '100000'"},
      {RPM, "99999999999", true, "RPM must be between '100' and '100000'"},
      {STEPOVER, "0.5", true, "Stepover must be between '1.0' and '100.0'"},
      {STEPOVER, "150", false, "Stepover must be between '1.0' and '100.0'"},
      {STEPOVER, "100", true, nullptr},
      {STEP_DOWN, "50", true, nullptr},
      {STEP_DOWN, "2.5", false, "Step Down must be between '0.0000' and '2.0000'"},
      {FEEDRATE, "0", true, "Feedrate must be between '1.000' and '10000.000'"},
      {FEEDRATE, "0.05", false, "Feedrate must be between '0.1000' and '1000.0000'"},
      {FEEDRATE, "nan", true, "Feedrate must be between '1.000' and '10000.000'"},
      {PLUNGE, "0", true, nullptr},
      {PLUNGE, "x", true, nullptr},
      {DISTANCE, "200.5", true, "Distance Around Stock must be between '0.000' and '200.000'"},
      {DISTANCE, "-1", false, "Distance Around Stock must be between '0.0000' and '8.0000'"},
      {MAX_DEPTH, "75", true, nullptr},
      {MAX_DEPTH, "75.5", true, "Max Depth must be between '0.000' and '75.000'"},
      {MAX_DEPTH, "3", false, nullptr},
      {MAX_DEPTH, "3.1", false, "Max Depth must be between '0.0000' and '3.0000'"},
  };
  // A tool is needed in every row, because OK without one stops at "No tool selected" and the
  // limits would go untested.
  auto tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
  for (int which = 0; which < 2; ++which) {
    for (const Case& c : cases) {
      CAPTURE(which);
      CAPTURE(c.text);
      CAPTURE(c.id);
      std::unique_ptr<wxDialog> dialog;
      if (which == 0) {
        auto* face = new CdlgFacingToolpath(nullptr, 11000, "Facing Toolpath");
        // The unit and the tool must be set before FillControls, which writes them into the
        // fields. Set afterwards, they would not match the text on display.
        face->displayMM = c.mm;
        face->params.tool = tool;
        face->FillControls();
        dialog.reset(face);
      } else {
        auto* edge = new CdlgStockPrepToolpath(nullptr, 11000, "Stock Prep Toolpath");
        edge->isMM_ = c.mm;
        edge->params_.tool = tool;
        edge->FillControls();
        dialog.reset(edge);
      }
      // Several fields out of range: only the typed one, which comes first, is named.
      if (c.message && c.id != MAX_DEPTH) type(dialog.get(), MAX_DEPTH, "500");
      // Gives a known start value, so that wxID_OK afterwards can only come from this press of OK.
      dialog->SetReturnCode(0);
      type(dialog.get(), c.id, c.text);
      DialogScript dialogs;
      if (c.message) dialogs.Ok();
      pressOk(dialog.get());
      if (c.message) {
        REQUIRE(dialogs.Seen().size() == 1);
        CHECK(dialogs.Seen()[0].title == "Error");
        CHECK(dialogs.Seen()[0].message == c.message);
        CHECK(dialog->GetReturnCode() != wxID_OK);
        // The refused text is left selected in its field, ready to be typed over.
        CHECK(field(dialog.get(), c.id)->GetStringSelection() == c.text);
      } else {
        CHECK(dialog->GetReturnCode() == wxID_OK);
      }
    }
  }
}

TEST_CASE("Facing and stock prep dialogs: filling, stepover percent, margins, and no tool") {
  StockRoad road;
  // Inch display of the defaults.
  {
    CdlgStockPrepToolpath edge(nullptr, 11000, "Stock Prep Toolpath");
    // The same defaults in inches: 1000 mm is 39.37 in, shown as 39.4, and 2 mm is 0.0787 in.
    // Feeds get one decimal, lengths four. Stepover is a percentage and does not change.
    edge.isMM_ = false;
    edge.FillControls();
    CHECK(shown(&edge, FEEDRATE) == "39.4");
    CHECK(shown(&edge, PLUNGE) == "11.8");
    CHECK(shown(&edge, STEP_DOWN) == "0.0787");
    CHECK(shown(&edge, STEPOVER) == "50.0");
    CHECK(label(&edge, TOOL_TEXT) == "No Tool Selected");
    CHECK(label(&edge, UNITS) == "All units are in inches");
    DialogScript dialogs;
    dialogs.Ok();
    pressOk(&edge);
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No tool selected");
  }
  {
    CdlgFacingToolpath face(nullptr, 11000, "Facing Toolpath");
    face.FillControls();
    CHECK(shown(&face, FEEDRATE) == "1000.0");
    CHECK(shown(&face, STEP_DOWN) == "1.000");
    CHECK(label(&face, UNITS) == "All units are mm");
  }

  // Stepover shown as a percentage of the diameter, limited to 1..100.
  struct Percent {
    double stepover;
    // With a 6.35 mm cutter, 3.175 mm is exactly 50 %. 20 mm would be 315 % and is shown as 100.0,
    // and 0.01 mm would be 0.16 % and is shown as 1.0.
    const char* shown;
  } percents[] = {{3.175, "50.0"}, {20, "100.0"}, {0.01, "1.0"}};
  for (const Percent& p : percents) {
    CdlgFacingToolpath face(nullptr, 11000, "Facing Toolpath");
    face.params.tool = makeEndMillMM(1, 6.35, 20, 6.35, 50, 2);
    face.params.stepover = p.stepover;
    face.FillControls();
    CHECK(shown(&face, STEPOVER) == p.shown);
  }
  {
    CdlgFacingToolpath face(nullptr, 11000, "Facing Toolpath");
    face.params.tool = makeEndMillMM(1, 6.35, 20, 6.35, 50, 2);
    face.FillControls();
    type(&face, STEPOVER, "25");
    // A comma is accepted as the decimal sign. The stepover goes back from percent to a length, 25
    // % of 6.35 mm = 1.5875 mm.
    type(&face, STEP_DOWN, "2,5");
    pressOk(&face);
    CHECK(face.GetReturnCode() == wxID_OK);
    CHECK(face.params.stepover == doctest::Approx(1.5875));
    CHECK(face.params.stepdown == doctest::Approx(2.5));
  }
  {
    CdlgStockPrepToolpath edge(nullptr, 11000, "Stock Prep Toolpath");
    edge.params_.tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    // The dialog has one distance field for two margins. Starting with a differing y margin shows
    // that OK writes the typed 5 to both.
    edge.params_.yMargin = 7;
    edge.FillControls();
    type(&edge, STEPOVER, "25");
    type(&edge, DISTANCE, "5");
    pressOk(&edge);
    CHECK(edge.GetReturnCode() == wxID_OK);
    CHECK(edge.params_.stepover == doctest::Approx(1.5));
    CHECK(edge.params_.xMargin == doctest::Approx(5.0));
    CHECK(edge.params_.yMargin == doctest::Approx(5.0));
  }
}

TEST_CASE("Facing and stock prep dialogs: Select Tool recomputes the feeds and keeps distance and depth") {
  StockRoad road;
  CToolLibrary* library = road.doc->GetToolLibrary();
  auto chosen = makeEndMillMM(7, 3, 12, 3, 40, 2);
  library->AddTool(chosen);
  // AddTool has just appended the tool, so it is the last one. The picker answers with this index
  // in place of a dialog.
  const int index = static_cast<int>(library->GetCount()) - 1;
  CTolvane::SetToolPickerFunction([index](wxWindow*, int) { return index; });
  const FeedsAndSpeedsResult feeds = calculateToolFeeds(
      CTolvane::Get()->GetCurrentMachine(), road.doc->GetMaterial(), chosen, false);
  {
    CdlgFacingToolpath face(nullptr, 11000, "Facing Toolpath");
    face.params.tool = makeDefaultTool102();
    face.FillControls();
    type(&face, DISTANCE, "3");
    type(&face, MAX_DEPTH, "1.5");
    // A value that cannot survive: choosing a tool replaces the feed, while the distance and depth
    // typed above belong to the stock and must be kept.
    type(&face, FEEDRATE, "1");
    wxCommandEvent click(wxEVT_BUTTON, 11005);
    face.OnSelectTool(click);
    CHECK(face.params.tool == chosen);
    CHECK(face.params.feedrate == doctest::Approx(feeds.feedrate));
    CHECK(face.params.stepover == doctest::Approx(feeds.stepover));
    CHECK(shown(&face, RPM) == wxString::Format("%d", static_cast<int>(feeds.rpm)));
    CHECK(shown(&face, DISTANCE) == "3.000");
    CHECK(shown(&face, MAX_DEPTH) == "1.500");
    CHECK(label(&face, TOOL_TEXT) == wxString::FromUTF8(cutterText(*chosen, getDisplayMM())));
  }
  {
    CdlgStockPrepToolpath edge(nullptr, 11000, "Stock Prep Toolpath");
    edge.params_.tool = makeDefaultTool102();
    edge.FillControls();
    type(&edge, DISTANCE, "4");
    wxCommandEvent click(wxEVT_BUTTON, 11005);
    edge.OnSelectTool(click);
    CHECK(edge.params_.tool == chosen);
    CHECK(edge.params_.stepdown == doctest::Approx(feeds.stepdown));
    // The stepover is compared with the 3 mm diameter as an upper limit, with a tiny allowance for
    // rounding, and not with the calculated value as for facing.
    CHECK(edge.params_.stepover <= chosen->GetDiameterMM() + 1e-9);
    CHECK(edge.params_.xMargin == doctest::Approx(4.0));
    CHECK(edge.params_.yMargin == doctest::Approx(4.0));
  }
  // The picker is set for the whole program. Left in place, it would answer later cases with an
  // index into this case's tool library.
  CTolvane::SetToolPickerFunction({});
}

TEST_CASE("Facing and stock prep dialogs: pictures") {
  StockRoad road;
  auto tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
  auto* face = new CdlgFacingToolpath(nullptr, 11000, "Facing Toolpath");
  face->params.tool = tool;
  face->FillControls();
  auto* edge = new CdlgStockPrepToolpath(nullptr, 11000, "Stock Prep Toolpath");
  edge->params_.tool = tool;
  // One dialog is pictured in millimetres and the other in inches, so both layouts can be looked
  // at.
  edge->isMM_ = false;
  edge->FillControls();
  const std::pair<wxDialog*, const char*> shots[] = {
      {face, "facing_dialog"},
      {edge, "stock_prep_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    // CAPTURE wraps its argument in a lambda, and C++17 does not let a lambda capture a structured
    // binding, hence the pair's member instead of file.
    CAPTURE(shot.second);
    CHECK(saveWindowPng(dialog, file));
    REQUIRE(dialog->GetClientSize().x > 100);
    // Top-level windows are released through Destroy, which puts off the deletion until pending
    // events are done with them; the pointers must not be used afterwards.
    dialog->Destroy();
  }
}

TEST_CASE("Facing and stock prep dialogs can be created by their registered names") {
  for (const char* name : {"CdlgFacingToolpath", "CdlgStockPrepToolpath"}) {
    CAPTURE(name);
    // The lookup gives null for a class that is not registered. It uses the default constructor
    // only, so the window exists as a C++ object without a native handle until Create is called,
    // and a plain delete is enough to free it.
    wxObject* object = wxCreateDynamicObject(name);
    REQUIRE(object);
    CHECK(object->IsKindOf(wxCLASSINFO(wxDialog)));
    auto* window = wxDynamicCast(object, wxWindow);
    REQUIRE(window);
    CHECK(window->GetHandle() == nullptr);
    delete window;
  }
}
