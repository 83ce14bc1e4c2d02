// The drilling command on a plate with two through holes, the drill table
// (dlgSelectDrills), and closing the main window while the hole list waits.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "DrillPlate.h"
#include "StlFixture.h"
#include "MainFrame.h"
#include "Preferences.h"
#include "TestFolders.h"
#include "WindowShot.h"
#include "camlib/OpDrilling.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "commands/CCMDDrill.h"
#include "commands/CCMDInspectToolpath.h"
#include "commands/CCMDOpen.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/dlgHoles.h"
#include "dialogs/dlgSelectDrills.h"
#include "road_support.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/JobFile.h"
#include "tolvane/PostOutput.h"

using namespace roadtest;
using drilltest::holePlate;

namespace {

// The test plate: 40 x 20 x 5 with a 6 mm hole at (10, 10) and a 10 mm hole
// at (27, 10), both through.
struct DrillDocument : RoadDocument {
  std::shared_ptr<CPolygonModel2> model = holePlate(40, 20, 5, {{10, 10, 6}, {27, 10, 10}});
  DrillDocument() {
    // The geometry goes in before the job is reset, because the reset builds the job for the
    // geometry the document holds.
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    // Drills remembered by an earlier run would change the table's first values and tool numbers.
    // A test that needs records therefore writes them after this constructor has run.
    getPreferences()->GetDocument().RemoveMember("drills");
  }
  // Keeps the setup's own order and skips operations of other kinds, so index 0 is the first
  // drilling operation of the first setup.
  std::vector<std::shared_ptr<tvOpDrilling>> Drills() const {
    std::vector<std::shared_ptr<tvOpDrilling>> out;
    for (const auto& op : Job()->GetSetup(0)->GetOperations())
      if (auto d = std::dynamic_pointer_cast<tvOpDrilling>(op)) out.push_back(d);
    return out;
  }
};

// Answers the modeless hole list from inside the command's wait loop: after a
// few ticks runs act, then presses the button (none: act alone decides).
class HoleListAnswer : public wxTimer {
public:
  using Act = std::function<void(dlgHoles*)>;
  // The timer runs from construction, so the object must exist before RunCommand, which waits
  // inside the call until the hole list is answered.
  explicit HoleListAnswer(int button, Act act = {}) : button(button), act(std::move(act)) { Start(20); }
  ~HoleListAnswer() override { Stop(); }
  void Notify() override {
    dlgHoles* dialog = CCMDDrill::Get()->GetHolesDialog();
    // While act runs, events can be handled and the timer can fire again; busy stops that nested
    // call, and done limits each object to one answer.
    if (!dialog || !dialog->IsShown() || busy || done) return;
    // Acts on the fifth tick that finds the list shown, about 100 ms at 20 ms a tick, so the
    // command has entered its wait by then.
    if (++ticks < 5) return;
    busy = true;
    done = true;
    if (act) act(dialog);
    // The dialog is looked up again because act may have ended the command and destroyed the list,
    // which would leave the pointer dangling.
    if (button != 0 && CCMDDrill::Get()->GetHolesDialog()) {
      wxWindow* control = dialog->FindWindow(button);
      wxCommandEvent event(wxEVT_BUTTON, button);
      event.SetEventObject(control);
      control->GetEventHandler()->ProcessEvent(event);
      if (dialog->IsShown()) dialog->Hide();
    }
    busy = false;
  }
  // Read after RunCommand to prove that the list really appeared and was answered; without it a
  // command that returned early could pass.
  bool done = false;

private:
  int button;
  Act act;
  int ticks = 0;
  bool busy = false;
};

std::vector<wxString> listRows(wxListCtrl* list) {
  std::vector<wxString> rows;
  for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i));
  return rows;
}

json_value uuidArgs(const std::string& uuid) {
  json_value args = json_value::MakeObject();
  args["UUID"].SetString(uuid);
  return args;
}

}  // namespace

// The answers nest in one RunCommand call: the timer confirms the hole list, the command then
// opens the drill table, and the script fills that before the operations are made.
TEST_CASE("Drill: the plate's two through holes become a spot drill, then the drills largest first") {
  DrillDocument road;
  CCMDDrill* cmd = CCMDDrill::Get();
  HoleListAnswer answer(wxID_OK, [&](dlgHoles* d) {
    REQUIRE(d->holes_.size() == 2);
    for (const CHole& h : d->holes_) {
      // Type 2 is a hole that goes through, here from 0 to the plate's top at 5; the depth table
      // further down uses 1 for a blind hole.
      CHECK(h.type == 2);
      CHECK(h.zmin == doctest::Approx(0));
      CHECK(h.zmax == doctest::Approx(5).epsilon(1e-4));
    }
    CHECK(d->GetTitle() == "Hole Locations");
    CHECK(d->GetList()->GetItemCount() == 2);
    CHECK(cmd->GetMarkerCount() == 2);  // the lines and the grey cylinders
    CHECK(cmd->IsRunning());
    CHECK(cmd->BlocksClose());
    d->GetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    d->changed_ = true;
  });
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [&](wxDialog* dialog) {
    auto* d = dynamic_cast<dlgSelectDrills*>(dialog);
    REQUIRE(d != nullptr);
    CHECK(listRows(d->GetList()) == std::vector<wxString>{"Spot Drill", "10.000", "6.000"});
    CHECK(d->GetSelectedRow() == 0);
    CHECK(d->GetDepthLabel()->GetLabel() == "Max Drill Depth");
    CHECK(d->GetTipAngleChoice()->GetStringSelection() == "118");
    CHECK(d->GetDiameterCtrl()->IsEnabled());
    // At 6 mm the spot drill is no wider than either hole, so its own 3 mm radius sets the mark
    // and both marks end at the same height.
    d->GetDiameterCtrl()->ChangeValue("6");  // a 6 mm spot drill
    // Changing rows first stores the edits of the row being left, which is how the 6 typed above
    // reaches the spot drill's tool.
    REQUIRE(d->SelectRow(1));
    CHECK(d->GetDepthLabel()->GetLabel() == "Extra Breakthru");
    CHECK_FALSE(d->GetDiameterCtrl()->IsEnabled());
    CHECK(d->GetTipAngleChoice()->GetStringSelection() == "flat");
    // Row 1 is the 10 mm drill, so this breakthrough and the tool number 7 must show up on that
    // operation and not on the 6 mm one.
    d->GetDepthCtrl()->ChangeValue("0.5");
    d->GetToolNumberCtrl()->ChangeValue("7");
    REQUIRE(d->Confirm());
  }, "the drill table");
  CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
  CHECK(answer.done);
  CHECK_FALSE(cmd->IsRunning());
  CHECK(cmd->GetHolesDialog() == nullptr);
  CHECK(cmd->GetMarkerCount() == 0);
  CHECK(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].title == "Select Drills");

  const auto drills = road.Drills();
  REQUIRE(drills.size() == 3);
  CHECK(drills[0]->GetDisplayName() == L"Spot Drill");
  CHECK(drills[0]->IsSpotDrill());
  CHECK(drills[1]->GetDisplayName() == L"10.000 Drill");
  CHECK(drills[2]->GetDisplayName() == L"6.000 Drill");
  CHECK(drills[0]->IsEnabled());

  // The spot marks stop where a 118 degree point reaches 3 mm across.
  const double mark = 3 * std::tan(31 * M_PI / 180);
  REQUIRE(drills[0]->GetLocations().size() == 2);
  // With tan 31 degrees at about 0.601, the mark is 1.803 mm deep and z is about 3.197. The
  // table's greatest depth of 3 mm is larger and does not limit it.
  for (const DrillLocation& l : drills[0]->GetLocations()) CHECK(l.z == doctest::Approx(5 - mark).epsilon(1e-3));
  REQUIRE(drills[1]->GetLocations().size() == 1);
  CHECK(drills[1]->GetLocations()[0].centre.x == doctest::Approx(27).epsilon(1e-3));
  CHECK(drills[1]->GetLocations()[0].z == doctest::Approx(-0.5));  // through, plus the breakthrough
  REQUIRE(drills[2]->GetLocations().size() == 1);
  // The 6 mm row was not edited and its breakthrough starts at 0, so this hole ends exactly at the
  // bottom face.
  CHECK(drills[2]->GetLocations()[0].z == doctest::Approx(0));
  // Each location knows its hole, so that a tool wider than the hole is
  // reported; these drills and the spot marks fit their holes.
  CHECK(drills[1]->GetLocations()[0].diameter == doctest::Approx(10));
  CHECK(drills[1]->GetLocations()[0].top == doctest::Approx(5).epsilon(1e-4));
  for (const auto& drill : drills) {
    // The warnings are read after Calculate, so that an empty list speaks of a calculated
    // operation.
    REQUIRE(drill->Calculate(nullptr, nullptr, Box3(), nullptr, Point(0, 0, 0), nullptr));
    CHECK(drill->GetWarnings().empty());
  }

  auto spot = drills[0]->GetTool();
  REQUIRE(spot);
  CHECK(spot->IsMetric());
  // The taper is measured from the axis, so a 118 degree point gives half of it, 59.
  CHECK(spot->GetTaperAngle() == doctest::Approx(59));
  CHECK(spot->GetShaftDiameter() == doctest::Approx(6));
  auto ten = drills[1]->GetTool();
  REQUIRE(ten);
  CHECK(ten->GetDiameter() == doctest::Approx(10));
  CHECK(ten->GetToolNumber() == 7);
  CHECK(ten->GetRpm() == 5000);
  // The first plunge rate is 10 in/min, which is 254 mm/min.
  CHECK(drills[1]->GetPlungerate().ToString(3, true) == "254.000 mm");

  // The drills are remembered under their diameters.
  const json_value& saved = getPreferences()->GetDocument().Find("drills");
  REQUIRE(saved.IsObject());
  // The key is the diameter in millimetres with four decimals. The "-spot" ending keeps the 6 mm
  // spot drill's record apart from that of the 6 mm drill.
  CHECK(saved.HasMember("6.0000 mm-spot"));
  CHECK(saved.HasMember("10.0000 mm"));
  CHECK(saved.HasMember("6.0000 mm"));
  int32_t tool = 0;
  CHECK(saved.Find("10.0000 mm").Find("toolNumber").GetInt(tool));
  CHECK(tool == 7);
}

TEST_CASE("Drill: remembered drills come back; Cancel in the drill table or the list creates nothing") {
  DrillDocument road;
  auto& drills = getPreferences()->GetDocument()["drills"];
  // The records are written by hand with just two values, so the checks can tell what is read back
  // from what is filled in.
  drills.SetObject();
  drills["10.0000 mm"].SetObject();
  drills["10.0000 mm"]["rpm"].SetInt(1200);
  drills["10.0000 mm"]["breakThru"].SetDouble(1.25);
  {
    HoleListAnswer answer(wxID_OK);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* dialog) {
      auto* d = dynamic_cast<dlgSelectDrills*>(dialog);
      REQUIRE(d != nullptr);
      // Row 0 is the spot drill and the drills follow largest first, so row 1 is the 10 mm drill
      // the record belongs to.
      REQUIRE(d->SelectRow(1));
      CHECK(d->GetRpmCtrl()->GetValue() == "1200");
      CHECK(d->GetDepthCtrl()->GetValue() == "1.250");
      // A record without a plunge rate gives 100, while a drill with no record at all starts at
      // 254.
      CHECK(d->GetPlungeRateCtrl()->GetValue() == "100.000");  // the remembered record's default
    });
    // Cancelling is not a failure of the command: it still returns true, and only the missing
    // operations show that the user backed out.
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
  }
  CHECK(road.Drills().empty());
  {
    HoleListAnswer answer(wxID_CANCEL);
    DialogScript dialogs;  // no drill table after Cancel
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    CHECK(answer.done);
  }
  CHECK(road.Drills().empty());
  // Every hole disabled: the table still opens, with the spot drill alone, and nothing is made.
  {
    // An index of -1 disables every hole in the list at once.
    HoleListAnswer answer(wxID_OK, [](dlgHoles* d) { d->DisableHoles(-1); });
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dialog) {
      auto* d = dynamic_cast<dlgSelectDrills*>(dialog);
      REQUIRE(d != nullptr);
      CHECK(listRows(d->GetList()) == std::vector<wxString>{"Spot Drill"});
    });
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
  }
  CHECK(road.Drills().empty());
}

TEST_CASE("Drill: drills without a remembered tool number get numbers no other drill of the run uses") {
  struct Remembered {
    const char* key;
    int toolNumber;  // 0: the record has no tool number
  };
  struct Case {
    const char* name;
    std::vector<Remembered> remembered;
    int spot, ten, six;  // the tool numbers of the spot drill, the 10 and the 6 mm drill
  };
  // A remembered number is kept as it is, and each drill without one takes the lowest number not
  // in use, in table order. With the spot drill at 3 and the 6 mm drill at 1, the 10 mm drill gets
  // 2; with both drills at 4, the spot drill gets 1.
  const Case cases[] = {
      {"nothing remembered", {}, 1, 2, 3},
      {"the 10 mm drill remembered as 1", {{"10.0000 mm", 1}}, 2, 1, 3},
      {"spot drill 3 and 6 mm drill 1 remembered", {{"2.5400 mm-spot", 3}, {"6.0000 mm", 1}}, 3, 2, 1},
      {"a remembered record without a tool number", {{"10.0000 mm", 0}}, 1, 2, 3},
      {"remembered numbers win, also when alike", {{"10.0000 mm", 4}, {"6.0000 mm", 4}}, 1, 4, 4},
  };
  DrillDocument road;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // One document serves all the cases, so the operations of the case before must go or the count
    // of 3 below would fail.
    road.doc->GetJob()->ClearOperations();
    json_value& drills = getPreferences()->GetDocument()["drills"];
    // Each confirmed run saves its drills, so the records start empty here; otherwise the numbers
    // given in one case would count as remembered in the next.
    drills.SetObject();
    for (const Remembered& r : c.remembered) {
      drills[r.key].SetObject();
      drills[r.key]["rpm"].SetInt(1200);
      // For 0 the member is left out altogether, which is a different state from a stored number
      // of 0.
      if (r.toolNumber != 0) drills[r.key]["toolNumber"].SetInt(r.toolNumber);
    }
    HoleListAnswer answer(wxID_OK);
    DialogScript dialogs;
    dialogs.Ok();
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    const auto ops = road.Drills();
    REQUIRE(ops.size() == 3);
    CHECK(ops[0]->GetTool()->GetToolNumber() == c.spot);
    CHECK(ops[1]->GetTool()->GetToolNumber() == c.ten);
    CHECK(ops[2]->GetTool()->GetToolNumber() == c.six);
    // The other remembered values still come back.
    bool tenRemembered = false;
    for (const Remembered& r : c.remembered) tenRemembered = tenRemembered || std::string(r.key) == "10.0000 mm";
    // The case whose record lacks a tool number matters here: the number is assigned afresh, yet
    // the speed still comes from the record as 1200 and not the first value of 5000.
    CHECK(ops[1]->GetTool()->GetRpm() == (tenRemembered ? 1200 : 5000));
  }
}

TEST_CASE("Drill: editing is refused, also through EditToolpath on a drilling operation read from a job file") {
  DrillDocument road;
  {
    HoleListAnswer answer(wxID_OK);
    DialogScript dialogs;
    dialogs.Ok();
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
  }
  REQUIRE(road.Drills().size() == 3);
  const std::string path = freshTestFolder("drill-edit") + "drills.tvf";
  REQUIRE(saveJobFile(road.doc.get(), path));
  // Emptied before loading, so the three operations found afterwards can only have come from the
  // file.
  road.doc->GetJob()->ClearOperations();
  REQUIRE(loadJobFile(road.doc.get(), path));
  const auto loaded = road.Drills();
  REQUIRE(loaded.size() == 3);
  // Taken from the loaded operation, since that is the one EditToolpath has to find.
  const std::string uuid = loaded[1]->GetUuid();
  const size_t locations = loaded[1]->GetLocations().size();

  DialogScript dialogs;
  dialogs.Ok();
  // EditToolpath itself returns true although the edit is refused. The queue is run before the
  // message is looked for, so that a command waiting there has had its turn.
  CHECK(CTolvane::Get()->RunCommand("EditToolpath", uuidArgs(uuid)));
  CTolvane::Get()->ProcessCommandQueue();
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "Drill edit not supported");
  CHECK(dialogs.Seen()[0].title == "Tolvane");  // the program's name: every box has a title
  CHECK(road.Drills().size() == 3);
  CHECK(road.Drills()[1]->GetLocations().size() == locations);

  // Run directly with a "UUID": refused the same way.
  DialogScript again;
  again.Ok();
  // Run directly, the refusal shows in the result: the command returns false as well as showing
  // the box.
  CHECK_FALSE(CTolvane::Get()->RunCommand("drill", uuidArgs(uuid)));
  CHECK(again.Seen().at(0).message == "Drill edit not supported");
}

TEST_CASE("Drill: a plate without holes, no model and no setup are each refused or reported") {
  DrillDocument road;
  // Replaces the fixture's plate with one of the same size without holes.
  setDocumentGeometry(road.doc, holePlate(40, 20, 5, {}));
  {
    DialogScript dialogs;
    dialogs.Ok();
    // Finding no holes counts as a completed command that reports its result, so this returns
    // true; with the model removed below, the command returns false.
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    CHECK(dialogs.Seen().at(0).message == "No holes were detected");
    CHECK(dialogs.Seen().at(0).title == "Error");
  }
  road.doc->SetGeometry(nullptr);
  CHECK_FALSE(CTolvane::Get()->RunCommand("drill", json_value()));
  CHECK_FALSE(CCMDDrill::Get()->IsRunning());
}

TEST_CASE("Drill depths: through holes take the breakthrough, spot marks stop at the point's reach") {
  // The last field is the Z height at which the drill stops, not a length: 0.5 mm into a plate
  // with its top at 5 gives 4.5.
  struct Row {
    bool spot;
    double groupDiameter, tipAngle, spotDepth, breakThru;
    int type;
    double holeDiameter, zmin, zmax, depth;
  };
  const double t31 = std::tan(31 * M_PI / 180);
  // A spot mark goes down by the smaller of the drill and hole radius times the tangent of 90
  // degrees less half the tip angle. Over a 3 mm hole 1.5 x 0.601 gives 0.901, so z is 4.099; a 2
  // mm drill with a 90 degree point gives 1 x 1, so z is 4. The spot depth and the hole's bottom
  // then limit the result.
  const Row rows[] = {
      {true, 6, 118, 3.0, 0, 2, 3, 0, 5, 5 - 1.5 * t31},  // a 118 degree spot drill over a 3 mm hole
      {true, 6, 118, 0.5, 0, 2, 3, 0, 5, 4.5},            // its greatest depth is less
      {true, 2, 90, 3.0, 0, 1, 10, 2, 5, 4},              // its own diameter stops it
      {true, 6, 118, 3.0, 0, 2, 3, 4.5, 5, 4.5},          // never below the hole's bottom
      {false, 6, 0, 0, 0.5, 2, 6, 0, 5, -0.5},
      {false, 6, 118, 0, 0.5, 1, 6, 2, 5, 2},  // a blind hole takes no breakthrough
  };
  for (const Row& r : rows) {
    // A new group for each row, so fields the row does not set keep their defaults.
    CDrillGroup g;
    g.spotDrill = r.spot;
    g.diameter = r.groupDiameter;
    g.tipAngle = r.tipAngle;
    g.spotDepth = r.spotDepth;
    g.breakThru = r.breakThru;
    CHole h;
    h.type = r.type;
    h.diameter = r.holeDiameter;
    h.zmin = r.zmin;
    h.zmax = r.zmax;
    CAPTURE(r.depth);
    CHECK(drillDepth(g, h) == doctest::Approx(r.depth));
  }
  CHECK(1.5 * t31 == doctest::Approx(0.901).epsilon(1e-3));
  CDrillGroup g;
  g.diameter = 6.35;
  CHECK(drillGroupKey(g) == "6.3500 mm");
  g.diameter = 0.1;
  g.spotDrill = true;
  CHECK(drillGroupKey(g) == "0.1000 mm-spot");
  // Neither the diameter nor a record is set here, so the key shows the default diameter, 2.54 mm.
  // The tool number cases above rely on it.
  CDrillGroup first;  // a new spot group's drill: 0.1 in
  first.spotDrill = true;
  CHECK(drillGroupKey(first) == "2.5400 mm-spot");
}

// ---------------------------------------------------------------------------
// The drill table.

namespace {

// Returned by value, so each caller edits its own copy: row 0 is the spot drill and row 1 a drill
// of 6.35 mm, a quarter inch.
std::vector<CDrillGroup> tableGroups() {
  CDrillGroup spot;
  spot.spotDrill = true;
  spot.tipAngle = 118;
  spot.spotDepth = 3;
  CDrillGroup quarter;
  quarter.diameter = 6.35;
  return {spot, quarter};
}

// Runs the table on the caller's own groups, so whatever Confirm stores can be read from the
// vector afterwards. The expected answer is both what the script gives and what ShowModal must
// return; with Cancel, act can look or try bad values without confirming.
void runTable(std::vector<CDrillGroup>& groups, bool mm, std::function<void(dlgSelectDrills*)> act,
              int expectedAnswer = wxID_OK) {
  dlgSelectDrills dialog(nullptr, 10195, "Select Drills", wxDefaultPosition, wxSize(400, 300),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  dialog.isMM_ = mm;
  // The dialog keeps a pointer, so the vector must outlive it, and it is set before ShowModal
  // because no groups means no window.
  dialog.groups_ = &groups;
  DialogScript dialogs;
  dialogs.Expect(expectedAnswer, [&](wxDialog* d) { act(static_cast<dlgSelectDrills*>(d)); });
  CHECK(dialog.ShowModal() == expectedAnswer);
}

}  // namespace

TEST_CASE("Drill: on the drawn plate the inspection never says the spot drill or the drills cut no material") {
  DrillDocument road;
  // The team's plate drawing: 100 x 60 mm, a pocket outline and four 6 mm
  // holes, opened 10 mm thick as the user opens it.
  const std::string drawing =
      std::string(TV_TEST_DATA_DIR) + "/../../../../libs/tolvane/tests/data/dxf/plate_pocket_holes.dxf";
  REQUIRE(CCMDOpen::Get()->OpenFile(wxString::FromUTF8(drawing).ToStdWstring()));
  {
    // Opening a drawing asks for its thickness from the command queue, so the queue is run while
    // the script holds the answer 10.
    DialogScript dialogs;
    dialogs.EnterText("10");
    stlfixture::runQueue();
  }
  REQUIRE(road.doc->GetGeometry()->GetBoundingBox(true).max.z == doctest::Approx(10));
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    road.Job()->ClearOperations();
    road.Job()->SetMachineEntireStock(true);  // no margin question
    // Both passes must start from the first values, so what the first pass saved is dropped before
    // the second.
    getPreferences()->GetDocument().RemoveMember("drills");
    HoleListAnswer answer(wxID_OK);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dialog) {
      auto* d = dynamic_cast<dlgSelectDrills*>(dialog);
      REQUIRE(d != nullptr);
      REQUIRE(d->Confirm());
    });
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    // Holes of equal diameter share one drill, so the four holes give one operation beside the
    // spot drill.
    REQUIRE(road.Job()->GetSetup(0)->GetOperationCount() == 2);  // the spot drill and the 6 mm drill

    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    InspectDialog* inspect = CCMDInspectToolpath::Instance()->GetDialog();
    REQUIRE(inspect);
    for (const auto& drill : road.Drills()) {
      CAPTURE(toUtf8(drill->GetDescription()));
      CHECK(drill->GetLocations().size() == 4u);
      // Four holes with three moves each make 12.
      CHECK(drill->GetMoveCount() == 12);  // over, down and up at each hole
      const auto op = std::static_pointer_cast<CMachineOp>(drill);
      CHECK_FALSE(op->CutsNothing());
      for (const std::string& w : op->GetWarnings(mm)) CHECK(w.find("cuts no material") == std::string::npos);
    }
    auto* warnings = dynamic_cast<wxTextCtrl*>(inspect->FindWindow(wxXmlResource::GetXRCID("idWarnings")));
    REQUIRE(warnings != nullptr);
    // The text is also checked in the window, since that is where the user would read the warning.
    CHECK(warnings->GetValue().Find("cuts no material") == wxNOT_FOUND);
    // Ends the inspection before the next pass clears the operations it was showing.
    inspect->OnDone();
  }
}

TEST_CASE("Drill table: no groups give Cancel and no window") {
  dlgSelectDrills dialog(nullptr, 10195, "Select Drills", wxDefaultPosition, wxSize(400, 300),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  DialogScript dialogs;  // any dialog shown would fail
  // Here no groups have been set at all; the second call below covers a list that is set but
  // empty.
  CHECK(dialog.ShowModal() == wxID_CANCEL);
  std::vector<CDrillGroup> none;
  dialog.groups_ = &none;
  CHECK(dialog.ShowModal() == wxID_CANCEL);
  CHECK(dialogs.Seen().empty());
  CHECK_FALSE(dialog.IsShown());
}

TEST_CASE("Drill table: inches show 6.35 mm as 0.250 and 0.2500; 0.5 in/min is stored as 12.7 mm/min, units per minute") {
  std::vector<CDrillGroup> groups = tableGroups();
  runTable(groups, false, [](dlgSelectDrills* d) {
    CHECK(listRows(d->GetList()) == std::vector<wxString>{"Spot Drill", "0.250"});
    CHECK(d->GetDiameterUnitsLabel()->GetLabel() == "(in)");
    CHECK(d->GetDepthUnitsLabel()->GetLabel() == "(in)");
    CHECK(d->GetPlungeUnitsLabel()->GetLabel() == "(in/min)");
    d->GetList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    REQUIRE(d->SelectRow(1));
    // The field shows four decimals where the list shows three, so 6.35 mm reads 0.2500 here and
    // 0.250 in its row.
    CHECK(d->GetDiameterCtrl()->GetValue() == "0.2500");
    d->GetPlungeRateCtrl()->ChangeValue("0.5");
    CHECK(saveWindowPng(d, "select_drills"));
    CHECK(d->Confirm());
  });
  // Groups hold millimetres whatever the table shows: 0.5 x 25.4 is 12.7.
  CHECK(groups[1].plungeRate == doctest::Approx(12.7));
  CHECK(groups[1].diameter == doctest::Approx(6.35));  // a drill group's diameter stays the holes'
  // The same groups again in millimetres.
  runTable(groups, true, [](dlgSelectDrills* d) {
    CHECK(listRows(d->GetList()) == std::vector<wxString>{"Spot Drill", "6.350"});
    CHECK(d->GetDiameterUnitsLabel()->GetLabel() == "(mm)");
    CHECK(d->GetDepthUnitsLabel()->GetLabel() == "(mm)");
    CHECK(d->GetPlungeUnitsLabel()->GetLabel() == "(mm/min)");
    CHECK(saveWindowPng(d, "select_drills_mm"));
  }, wxID_CANCEL);
}

TEST_CASE("Drill table: a bad value is refused with its text and stores nothing; values at the bounds are stored") {
  struct Case {
    int field;  // 0 tool number, 1 diameter, 2 plunge rate, 3 rpm
    const char* text;
    const char* message;
  };
  // The two long numbers are 2^32 + 1 and 2^32 + 100. Cut to 32 bits they would become 1 and 100
  // and pass, so the range has to be checked before the value is narrowed.
  const Case cases[] = {
      {0, "0", "Tool number must be greater than zero"},
      {0, "-3", "Tool number must be greater than zero"},
      {0, "4294967297", "Tool Number must be between '1' and '2147483647'"},
      {1, "0", "Diameter must be greater than zero"},
      {1, "-1", "Diameter must be greater than zero"},
      {2, "0.05", "Plunge rate must be greater than 0.1"},
      {3, "0", "RPM must be greater than 1"},
      {3, "4294967396", "RPM must be between '1' and '2147483647'"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(c.message);
    std::vector<CDrillGroup> groups = tableGroups();
    // A copy from before the table opens, to compare with after the refused Confirm and the
    // refused change of row.
    const std::vector<CDrillGroup> before = groups;
    runTable(groups, true, [&](dlgSelectDrills* d) {
      wxTextCtrl* fields[] = {d->GetToolNumberCtrl(), d->GetDiameterCtrl(), d->GetPlungeRateCtrl(),
                              d->GetRpmCtrl()};
      fields[c.field]->ChangeValue(c.text);
      // A second script inside the table's own one answers the message box that Confirm opens
      // while the table is still modal.
      DialogScript boxes;
      boxes.Ok();
      CHECK_FALSE(d->Confirm());
      REQUIRE(boxes.Seen().size() == 1);
      CHECK(boxes.Seen()[0].message == c.message);
      CHECK(boxes.Seen()[0].title == "Error");
      // Moving to another row is refused the same way; row 0 stays held.
      DialogScript again;
      again.Ok();
      // The bad text is still in the field, so leaving the row runs the same check and shows a
      // second box.
      CHECK_FALSE(d->SelectRow(1));
      CHECK(d->GetSelectedRow() == 0);
      CHECK(again.Seen().size() == 1);
    }, wxID_CANCEL);
    CHECK(groups[0].toolNumber == before[0].toolNumber);
    CHECK(groups[0].diameter == before[0].diameter);
    CHECK(groups[0].plungeRate == before[0].plungeRate);
    CHECK(groups[0].rpm == before[0].rpm);
  }

  std::vector<CDrillGroup> groups = tableGroups();
  runTable(groups, true, [](dlgSelectDrills* d) {
    // Tool number 1, plunge rate 0.1 and 1 rpm are the lowest values accepted; the 0.05 tried
    // above was refused.
    d->GetToolNumberCtrl()->ChangeValue("1");
    d->GetPlungeRateCtrl()->ChangeValue("0.1");
    d->GetRpmCtrl()->ChangeValue("1");
    d->GetDiameterCtrl()->ChangeValue("3.175");
    d->GetDepthCtrl()->ChangeValue("1.5");
    // A flat drill shows "flat" and is chosen through the list of angles.
    d->GetTipAngleChoice()->SetSelection(0);
    // SetSelection sends no event in wxWidgets, so the choice event is sent by hand to run the
    // dialog's handler as a click would.
    wxCommandEvent choose(wxEVT_CHOICE, d->GetTipAngleChoice()->GetId());
    choose.SetString("flat");
    d->GetTipAngleChoice()->GetEventHandler()->ProcessEvent(choose);
    d->GetEnabledCheck()->SetValue(false);
    CHECK(d->Confirm());
  });
  CHECK(groups[0].toolNumber == 1);
  CHECK(groups[0].plungeRate == doctest::Approx(0.1));
  CHECK(groups[0].rpm == 1);
  CHECK(groups[0].diameter == doctest::Approx(3.175));
  CHECK(groups[0].spotDepth == doctest::Approx(1.5));
  // A flat drill is stored as a tip angle of 0, and the table opened again below has to turn that
  // back into "flat".
  CHECK(groups[0].tipAngle == 0);
  CHECK_FALSE(groups[0].enabled);
  runTable(groups, true, [](dlgSelectDrills* d) {
    CHECK(d->GetTipAngleChoice()->GetStringSelection() == "flat");
  }, wxID_CANCEL);
}

// ---------------------------------------------------------------------------
// Closing the main window while the hole list waits.

TEST_CASE("Drill: the close box is refused while the hole list is open; File > Close ends the wait safely") {
  DrillDocument road;
  CMainFrame* frame = createMainFrame();
  // A weak reference turns null when its window is destroyed, so the end of the test can ask about
  // the frame without touching a dead pointer.
  wxWeakRef<wxWindow> frameRef(frame);
  frame->Show();
  {
    // The close box: vetoed while the list is open, and the list stays.
    HoleListAnswer answer(wxID_CANCEL, [&](dlgHoles* d) {
      // Called from inside the command's wait loop, so the veto is tried while the list is really
      // waiting.
      CHECK_FALSE(frame->Close());
      CHECK(frame->IsShown());
      CHECK(d->IsShown());
    });
    DialogScript dialogs;
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    CHECK(answer.done);
  }
  REQUIRE(frameRef);
  CHECK(road.Drills().empty());

  // File > Close destroys the main window without a close event. The plate
  // counts as saved, so nothing is asked about it.
  CTolvane::Get()->GetDocument()->MarkUnchanged();
  // Filled by act with the list that is open then, to show later that closing the main window
  // destroyed the list too.
  wxWeakRef<dlgHoles> list;
  // With button 0 nothing is pressed after act, so the wait can end only because the main window
  // is closed.
  HoleListAnswer answer(0, [&](dlgHoles* d) {
    list = d;
    wxCommandEvent close(wxEVT_MENU, wxID_EXIT);
    frame->GetEventHandler()->ProcessEvent(close);
  });
  DialogScript dialogs;  // no drill table, no message
  // The result is left unchecked; what matters is that the call returns and leaves no list, marker
  // or running state behind.
  CTolvane::Get()->RunCommand("drill", json_value());
  CHECK(answer.done);
  CHECK_FALSE(CCMDDrill::Get()->IsRunning());
  CHECK(CCMDDrill::Get()->GetHolesDialog() == nullptr);
  CHECK(CCMDDrill::Get()->GetMarkerCount() == 0);
  // wxWidgets puts off deleting a destroyed top-level window until idle time, so the references
  // are checked after idle processing.
  wxTheApp->ProcessIdle();
  CHECK_FALSE(frameRef);
  CHECK_FALSE(list);
  CHECK(getMainWindow() == nullptr);
  CHECK(road.Drills().empty());
}

namespace {

// Lets calculateSetup run without a window; Update returns true so that the calculation goes on to
// its end.
class QuietDrillBar : public tvProgressBar {
public:
  void SetRange(int, int, const std::wstring&) override {}
  void Show() override {}
  bool Update(int) override { return true; }
  void SetMessage(const std::wstring&) override {}
};

// The program of the job's first setup through the named post.
std::string drillProgram(CJob& job, const std::shared_ptr<CGeometry>& geometry, const std::string& post,
                         const std::string& dir) {
  // The steps depend on each other: the setup is calculated before it is output, the post is
  // loaded before its file extension is asked for, and the file is closed before it is read back.
  // A failing step stops the test, with the error text where one is available.
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job.GetSetup(0), geometry, std::make_shared<QuietDrillBar>(), message),
                  toUtf8(message));
  CPostOutput out(Dimension(1, 0.01));
  REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/" + post)), toUtf8(out.GetError()));
  const std::string file = dir + post + "." + out.GetFileExtension();
  REQUIRE(out.OpenFile(toWide(file)));
  REQUIRE(job.OutputSetup(0, &out, nullptr));
  REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
  return readWholeFile(file);
}

// The depth and rate of the first feed move after the spot drilling's title.
void firstSpotPlunge(const std::string& program, double& z, double& f) {
  // The search for the move starts at the title, so a feed move earlier in the program cannot be
  // taken for the spot drill's.
  const size_t title = program.find("(Spot Drilling)");
  REQUIRE(title != std::string::npos);
  const size_t move = program.find("G1 Z", title);
  REQUIRE(move != std::string::npos);
  // Both numbers must be read, so a plunge without its feed rate on the same move fails here
  // instead of leaving f at 0.
  REQUIRE(std::sscanf(program.c_str() + move, "G1 Z%lf F%lf", &z, &f) == 2);
}

}  // namespace

TEST_CASE("Drill: the spot drill's first values mark a spot that shows, in millimetre and inch jobs") {
  DrillDocument road;
  // A 0.1 in spot drill under a 118 degree point reaches its full width
  // 0.030 in (0.763 mm) down; both holes are wider.
  const double mark = 0.05 * 25.4 * std::tan(31 * M_PI / 180);
  REQUIRE(mark == doctest::Approx(0.763).epsilon(1e-3));
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    road.doc->GetJob()->ClearOperations();
    // The first pass saves its drills, so the records are removed to let the second pass show
    // first values too.
    getPreferences()->GetDocument().RemoveMember("drills");
    HoleListAnswer answer(wxID_OK);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* dialog) {
      auto* d = dynamic_cast<dlgSelectDrills*>(dialog);
      REQUIRE(d != nullptr);
      // The spot drill's row, as it first shows.
      CHECK(d->GetSelectedRow() == 0);
      CHECK(d->GetDiameterCtrl()->GetValue() == (mm ? "2.540" : "0.1000"));
      CHECK(d->GetPlungeRateCtrl()->GetValue() == (mm ? "254.000" : "10.0000"));
      // The same 3 mm in either unit: 3 / 25.4 is 0.1181.
      CHECK(d->GetDepthCtrl()->GetValue() == (mm ? "3.000" : "0.1181"));  // its greatest depth
      REQUIRE(d->Confirm());
    });
    CHECK(CTolvane::Get()->RunCommand("drill", json_value()));
    const auto ops = road.Drills();
    REQUIRE(ops.size() == 3);
    REQUIRE(ops[0]->IsSpotDrill());
    CHECK(ops[0]->GetTool()->GetShaftDiameterMM() == doctest::Approx(2.54));
    // The drills are named in the unit the lengths are shown in, as the drill
    // table shows their diameters.
    CHECK(ops[0]->GetDisplayName() == L"Spot Drill");
    // 10 / 25.4 rounds to 0.394 and, for the next drill, 6 / 25.4 to 0.236.
    CHECK(ops[1]->GetDisplayName() == (mm ? L"10.000 Drill" : L"0.394 Drill"));
    CHECK(ops[2]->GetDisplayName() == (mm ? L"6.000 Drill" : L"0.236 Drill"));
    CHECK(ops[2]->GetTool()->GetShaftDiameterMM() == doctest::Approx(6));
    CHECK(ops[0]->GetPlungerate().ToMM() == doctest::Approx(254));
    REQUIRE(ops[0]->GetLocations().size() == 2);
    // The point's width stops the mark at 0.763 mm, well before the 3 mm limit, so z is about
    // 4.237 in both holes.
    for (const DrillLocation& l : ops[0]->GetLocations()) CHECK(l.z == doctest::Approx(5 - mark).epsilon(1e-4));
    // The drills' first plunge rate is the same 10 in/min.
    CHECK(ops[1]->GetPlungerate().ToMM() == doctest::Approx(254));
    CHECK(getPreferences()->GetDocument().Find("drills").HasMember("2.5400 mm-spot"));

    // Program zero is the top: the spot's feed move goes 0.763 mm (0.030 in)
    // down at 254 mm/min (10 in/min) in either program.
    const std::string dir = freshTestFolder(mm ? "spot_mm" : "spot_inch");
    struct Post {
      const char* file;
      double unit;  // mm per program unit
      const char* line;
    } posts[] = {{"RS274_mm.con", 1.0, "G1 Z-0.763 F254"}, {"RS274_inch.con", 25.4, "G1 Z-0.0300 F10"}};
    // Both posts run in each display unit, which shows that the numbers in the program follow the
    // post and not the unit on screen.
    for (const Post& post : posts) {
      CAPTURE(post.file);
      const std::string program = drillProgram(*road.Job(), road.doc->GetGeometry(), post.file, dir);
      double z = 0, f = 0;
      firstSpotPlunge(program, z, f);
      // The inch program rounds to 0.0300, which reads back as 0.762 mm against 0.763; the
      // tolerance leaves room for that.
      CHECK(z * post.unit == doctest::Approx(-mark).epsilon(2e-3));
      CHECK(f * post.unit == doctest::Approx(254).epsilon(1e-3));
      // The exact text is checked as well, because the tolerances above would not notice a change
      // in the number of decimals.
      CHECK(program.find(post.line) != std::string::npos);
    }
  }
  // The display unit outlives this test, and the last pass left it at inches.
  setDisplayMM(true);
}
