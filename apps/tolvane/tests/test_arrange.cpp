// The arrange command and its dialog: picking in the view (the smallest box
// under the mouse wins), turns and steps from the keys, flip and Z alignment,
// Escape and Reset throwing the placements away, Return and "Done" baking
// them. The window cases run in a process of their own (arrange.cmake) and
// leave arrange_window.png and arrange_dialog.png in the build folder.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CTolvane.h"
#include "DialogHook.h"
#include "MainWindowShot.h"
#include "Preferences.h"
#include "WindowShot.h"
#include "camlib/Stock.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDArrange.h"
#include "dialogs/dlgArrange.h"
#include "pick_support.h"
#include "test_dialogs_support.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefModel.h"
#include "view/Scene.h"

using namespace picktest;

namespace {

// Records what the dialog asks of its target.
struct TargetLog : dlgArrangeTarget {
  // Counters and argument lists rather than flags, so a case can tell one call from two and check
  // the order and values that arrived.
  int flips = 0, dones = 0;
  std::vector<std::pair<bool, double>> aligns;
  std::vector<std::pair<int, double>> turns;
  void Flip() override { ++flips; }
  // The offset arrives in millimetres whatever unit the dialog shows, and true stands for the
  // first entry of the alignment list, "Stock Bottom".
  void AlignZ(bool toStockBottom, double offset) override { aligns.emplace_back(toStockBottom, offset); }
  void Done() override { ++dones; }
  void RotateAbout(int axis, double degrees) override { turns.emplace_back(axis, degrees); }
};

// The dialog has no parent to delete it, so each case that makes one calls Destroy on it.
dlgArrange* makeArrangeDialog() {
  return new dlgArrange(nullptr, 10000, "Arrange Objects", wxDefaultPosition, wxSize(400, 300),
                        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
}

// Searches depth first and returns the first button whose label matches exactly, or nullptr when
// there is none. A child is compared before its own children are searched, so buttons nested
// inside group boxes are found too.
wxButton* buttonLabelled(wxWindow* window, const wxString& label) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == label) return b;
    if (wxButton* inner = buttonLabelled(child, label)) return inner;
  }
  return nullptr;
}

// Sends the click straight to the button's handler, which runs before this returns, so the effects
// can be checked on the next line. A label that was not found stops the case here instead of
// dereferencing null.
void press(wxButton* button) {
  REQUIRE(button);
  wxCommandEvent e(wxEVT_BUTTON, button->GetId());
  e.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(e);
}

// The nested pair (a plate with a small block on it) and a box apart.
std::vector<Box3> threeBoxes() {
  // The cases address these by index: 0 is the plate, 1 the block, 2 the box apart. The block
  // spans 10 to 20 in x and y and stands on the plate's top at z 10, so a line straight down at
  // (15, 15) crosses both boxes, while one at (30, 30) meets the plate alone.
  return {Box3(Point(0, 0, 0), Point(40, 40, 10)), Box3(Point(10, 10, 10), Point(20, 20, 20)),
          Box3(Point(60, 0, 0), Point(80, 20, 10))};
}

// Restores the display unit even when a REQUIRE leaves the case early. Declare it before the first
// setDisplayMM, and before any RoadDocument: that destructor sets millimetres, and the object
// declared first is destroyed last, so the value saved here wins.
struct KeepDisplayMM {
  bool was = getDisplayMM();
  ~KeepDisplayMM() { setDisplayMM(was); }
};

}  // namespace

TEST_CASE("Arrange: the slab test and the plane test") {
  Point hit;
  const Point lo(0, 0, 0), hi(10, 10, 10);
  struct Case {
    Point origin, direction;
    bool accepted;
  };
  // Each row can be checked by the spans of t inside the x, y and z slabs. In the third, x gives 0
  // to 10 and y gives 10 to 20; they share the single value 10, which is refused. In the fourth, t
  // runs from -60 to -50, and a negative t is still accepted. In the last, all three slabs give 10
  // to 20.
  const Case cases[] = {
      {Point(5, 5, 50), Point(0, 0, -1), true},    // straight down through the box
      {Point(15, 5, 50), Point(0, 0, -1), false},  // beside it
      {Point(0, 20, 5), Point(1, -1, 0), false},   // only touching the corner (10, 10) is refused
      {Point(5, 5, -50), Point(0, 0, -1), true},   // the box behind the origin still counts
      {Point(-10, -10, 20), Point(1, 1, -1), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.origin);
    CHECK(intersectRayBox(c.origin, c.direction, lo, hi, hit) == c.accepted);
  }
  // The reported point is where the line enters the box: from z 50 down to the top face at z 10,
  // not the exit at z 0.
  REQUIRE(intersectRayBox(Point(5, 5, 50), Point(0, 0, -1), lo, hi, hit));
  CHECK(hit == Point(5, 5, 10));

  // The distance along the line is (10 - 2) / 1 = 8, which takes z from 10 to the plane at 2 and
  // leaves x and y alone.
  CHECK(intersectRayPlane(Point(3, 4, 10), Point(0, 0, -1), Point(0, 0, 1), Point(0, 0, 2), hit));
  CHECK(hit == Point(3, 4, 2));
  // On the plane already (t is 0) and parallel to it: no point.
  CHECK_FALSE(intersectRayPlane(Point(3, 4, 2), Point(0, 0, -1), Point(0, 0, 1), Point(0, 0, 2), hit));
  // The direction is at right angles to the plane's normal, so the divisor would be 0.
  CHECK_FALSE(intersectRayPlane(Point(3, 4, 10), Point(1, 0, 0), Point(0, 0, 1), Point(0, 0, 2), hit));
}

TEST_CASE("Arrange dialog: remembered alignment and offset, enabled groups, actions to the target") {
  KeepDisplayMM keep;
  // Alignment and offset outlive a dialog. Doctest runs the case again from the top for each
  // subcase, so this gives every subcase the defaults.
  dlgArrange::ForgetRemembered();
  SUBCASE("first opening in millimetres and in inches") {
    for (bool mm : {true, false}) {
      setDisplayMM(mm);
      dlgArrange* d = makeArrangeDialog();
      CHECK(d->GetTitle() == "Arrange Objects");
      CHECK(d->GetAlignChoice()->GetSelection() == 0);
      CHECK(d->GetAlignChoice()->GetString(0) == "Stock Bottom");
      CHECK(d->GetAlignChoice()->GetString(1) == "Stock Top");
      // The number of decimals follows the unit: three for millimetres, four for inches.
      CHECK(d->GetOffsetField()->GetValue() == (mm ? "0.000" : "0.0000"));
      CHECK(d->GetUnitsLabel()->GetLabel() == (mm ? "mm" : "in"));
      d->Destroy();
    }
  }
  SUBCASE("groups follow the selection; top label and Done never change") {
    dlgArrange* d = makeArrangeDialog();
    wxButton* done = dynamic_cast<wxButton*>(d->FindWindow("done"));
    REQUIRE(done);
    // The argument is the number of selected objects; 0 turns the groups off and 2 turns them on.
    // Going back to 0 below shows that it works in both directions.
    d->EnableActions(0);
    CHECK_FALSE(d->GetTransformBox()->IsEnabled());
    CHECK_FALSE(d->GetAlignBox()->IsEnabled());
    CHECK_FALSE(d->GetAlignChoice()->IsEnabled());
    CHECK_FALSE(buttonLabelled(d, "Flip")->IsEnabled());
    CHECK_FALSE(buttonLabelled(d, "X")->IsEnabled());
    CHECK(done->IsEnabled());
    d->EnableActions(2);
    CHECK(d->GetTransformBox()->IsEnabled());
    CHECK(d->GetOffsetField()->IsEnabled());
    CHECK(buttonLabelled(d, "Align")->IsEnabled());
    d->EnableActions(0);
    CHECK_FALSE(d->GetOffsetField()->IsEnabled());
    d->Destroy();
  }
  SUBCASE("Stock Top and 1 inch align at 25.4 mm; the next dialog opens with them") {
    setDisplayMM(false);
    TargetLog log;
    dlgArrange* d = makeArrangeDialog();
    d->SetTarget(&log);
    d->GetAlignChoice()->SetSelection(1);
    // ChangeValue sends no text event, so Align has to read the field at the moment it is pressed.
    d->GetOffsetField()->ChangeValue("1");
    press(buttonLabelled(d, "Align"));
    REQUIRE(log.aligns.size() == 1);
    CHECK_FALSE(log.aligns[0].first);
    // 1 inch is handed on as 1 * 25.4 mm.
    CHECK(log.aligns[0].second == doctest::Approx(25.4));
    press(buttonLabelled(d, "Flip"));
    press(buttonLabelled(d, "Z"));
    CHECK(log.flips == 1);
    REQUIRE(log.turns.size() == 1);
    // The axes are numbered from 0, so Z is 2, and one press turns by 45 degrees.
    CHECK(log.turns[0] == std::make_pair(2, 45.0));
    // An offset typed but not applied is not remembered.
    d->GetOffsetField()->ChangeValue("3");
    press(buttonLabelled(d, "Done"));
    CHECK(log.dones == 1);
    CHECK(d->IsShown() == false);  // never shown, and Done does not end it by itself
    d->Destroy();
    dlgArrange* again = makeArrangeDialog();
    CHECK(again->GetAlignChoice()->GetSelection() == 1);
    // The applied "1" comes back formatted with the four decimals of the inch display, not as it
    // was typed.
    CHECK(again->GetOffsetField()->GetValue() == "1.0000");
    again->Destroy();
  }
  SUBCASE("the close box asks the target like Done and leaves the window alone") {
    TargetLog log;
    dlgArrange* d = makeArrangeDialog();
    d->Show();
    d->SetTarget(&log);
    // Close only sends the close event, and the dialog's answer to it is to call Done on the
    // target. Ending the window is left to the target, and this log does not do it.
    d->Close();
    CHECK(log.dones == 1);
    CHECK(d->IsShown());
    CHECK_FALSE(d->IsBeingDeleted());
    // Without a target the close box does nothing at all.
    d->SetTarget(nullptr);
    d->Close();
    CHECK(d->IsShown());
    // Destroy sends no close event, so it ends the window although Close did not.
    d->Destroy();
  }
  dlgArrange::ForgetRemembered();
  // Destroy on a top-level window is deferred to idle time, and the runner has no event loop that
  // would get there by itself.
  wxTheApp->ProcessIdle();
}

// Doctest repeats everything above the first SUBCASE for each of them, so the document, the window
// and the whole first session up to Escape are run anew every time. The command object is shared
// between these runs, so each session has to end with it stopped.
TEST_CASE("Arrange window: picking, keys, Escape and Reset throw away, Return bakes" * doctest::test_suite("fresh")) {
  KeepDisplayMM keep;
  setDisplayMM(true);
  BoxModelDocument md(threeBoxes());
  CPolygonModel2& model = *md.model;
  // An operation that depends on the model, there so that the Return subcase can see it become
  // dirty.
  auto op = std::make_shared<tvOpRough>();
  md.Job()->AddOperation(op);
  ShownMainWindow window;
  CTolvane* platform = CTolvane::Get();
  CCMDArrange* cmd = CCMDArrange::Get();
  // A copy of the triangles, taken before the command first runs, that later comparisons match bit
  // for bit.
  const auto before = triangles(model);
  auto object = [&](int i) { return model.GetObject(i); };

  REQUIRE(platform->RunCommand("arrange"));
  viewtest::pumpEvents();  // the deferred fit
  CHECK(cmd->IsRunning());
  CHECK(window.engine().GetUICallback() == static_cast<UICallback*>(cmd));
  REQUIRE(cmd->GetDialog());
  CHECK_FALSE(cmd->GetDialog()->GetTransformBox()->IsEnabled());
  CHECK(cmd->GetMarker() != nullptr);  // the reference square
  CHECK_FALSE(platform->RunCommand("arrange"));  // already running

  // Straight down through the block on the plate: the smaller box wins.
  CHECK(cmd->OnMouse(window.at(Point(15, 15, 20))));
  CHECK(object(1)->IsHighlighted());
  CHECK_FALSE(object(0)->IsHighlighted());
  // A move without a button highlights; the left button selects and puts the marker on the middle
  // of the selection's top, here (15, 15, 20) for the block.
  CHECK(cmd->OnMouse(window.at(Point(15, 15, 20), true)));
  CHECK(object(1)->IsSelected());
  CHECK_FALSE(object(0)->IsSelected());
  CHECK(cmd->GetMarkerPosition() == Point(15, 15, 20));
  // The plate alone, beside the block; then the selection count reaches the dialog.
  CHECK(cmd->OnMouse(window.at(Point(30, 30, 10), true)));
  CHECK(object(0)->IsSelected());
  // The block picked before still counts, as clicks add to the selection. The plate alone would
  // put the marker at z 10; the joint bounds, 0 to 40 in x and y with the block's top at 20, give
  // (20, 20, 20).
  CHECK(cmd->GetMarkerPosition() == Point(20, 20, 20));
  CHECK(cmd->OnMouse(window.at(Point(30, 30, 10))));
  CHECK(cmd->GetDialog()->GetTransformBox()->IsEnabled());
  // Nothing under the mouse: not handled, highlights gone, selection kept.
  CHECK_FALSE(cmd->OnMouse(window.at(Point(200, 200, 0), true)));
  for (int i = 0; i < 3; ++i) CHECK_FALSE(object(i)->IsHighlighted());
  CHECK(object(0)->IsSelected());

  {
    // Moved over the frame's upper right and raised after it, so that the picture of the main
    // window shows the dialog as well.
    cmd->GetDialog()->Move(window.frame->GetScreenRect().GetRight() - 420, window.frame->GetScreenRect().GetTop() + 80);
    // This block runs once per subcase, so the handler is added only if it is not there yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    CHECK(saveWindowPng(cmd->GetDialog(), "arrange_dialog"));
    window.frame->Raise();
    cmd->GetDialog()->Raise();
    window.settle();
    CHECK(saveMainWindowShot(window.frame, TV_BUILD_DIR "/arrange_window.png"));
  }

  // Keys: 'x' turns +45 about X, 'X' (Shift) back; a held key repeats nothing.
  wxKeyEvent x = key('X', L'X');
  CHECK(cmd->OnKey(x, true));
  // Both selected objects turn, and the box apart, which was not picked, stays at 0.
  CHECK(object(0)->GetPlacement().GetRotationX() == 45);
  CHECK(object(1)->GetPlacement().GetRotationX() == 45);
  CHECK(object(2)->GetPlacement().GetRotationX() == 0);
  wxKeyEvent held = key('X', L'X', false, true);
  CHECK_FALSE(cmd->OnKey(held, true));
  CHECK_FALSE(cmd->OnKey(x, false));  // a release
  CHECK(object(0)->GetPlacement().GetRotationX() == 45);
  wxKeyEvent shiftX = key('X', L'X', true);
  CHECK(cmd->OnKey(shiftX, true));
  CHECK(object(0)->GetPlacement().GetRotationX() == 0);
  struct TurnKey {
    wchar_t ch;
    bool shift;
    double rx, ry, rz;
  };
  // The rows build on each other: each shifted key takes back the turn of the row before, so the
  // angles end at 0.
  for (const TurnKey& t : {TurnKey{L'Y', false, 0, 45, 0}, TurnKey{L'Y', true, 0, 0, 0}, TurnKey{L'Z', false, 0, 0, 45},
                           TurnKey{L'Z', true, 0, 0, 0}}) {
    wxKeyEvent e = key(t.ch, t.ch, t.shift);
    CHECK(cmd->OnKey(e, true));
    CHECK(object(1)->GetPlacement().GetRotationY() == t.ry);
    CHECK(object(1)->GetPlacement().GetRotationZ() == t.rz);
  }
  // Arrow steps: 5 mm, or a quarter inch (6.35 mm) with inch display.
  wxKeyEvent right = key(WXK_RIGHT), up = key(WXK_UP), left = key(WXK_LEFT), down = key(WXK_DOWN);
  CHECK(cmd->OnKey(right, true));
  CHECK(cmd->OnKey(up, true));
  CHECK(object(0)->GetPlacement().GetPosition() == Point(5, 5, 0));
  setDisplayMM(false);
  CHECK(cmd->OnKey(left, true));
  CHECK(cmd->OnKey(down, true));
  // The unit is read at each key press, so the steps do not cancel: 5 - 6.35 leaves -1.35 in x and
  // y.
  CHECK(object(0)->GetPlacement().GetPosition() == Point(5 - 6.35, 5 - 6.35, 0));
  setDisplayMM(true);
  wxKeyEvent other = key('Q', L'Q');
  CHECK_FALSE(cmd->OnKey(other, true));
  // Picking still tests the stored boxes, not the moved ones.
  CHECK(cmd->OnMouse(window.at(Point(30, 30, 10))));
  CHECK(object(0)->IsHighlighted());

  // Escape: every triangle exactly as it was, the window and hook gone.
  wxWeakRef<dlgArrange> dialog = cmd->GetDialog();
  wxKeyEvent escape = key(WXK_ESCAPE);
  CHECK(cmd->OnKey(escape, true));
  CHECK_FALSE(cmd->IsRunning());
  CHECK_FALSE(cmd->IsActive());
  CHECK(cmd->GetMarker() == nullptr);
  CHECK(window.engine().GetUICallback() == nullptr);
  wxTheApp->ProcessIdle();  // the dialog's deferred destruction
  CHECK(dialog.get() == nullptr);
  // Equality without tolerance works because the moves are dropped; turning the triangles back
  // would leave rounding errors.
  CHECK(sameTriangles(triangles(model), before));
  for (int i = 0; i < 3; ++i) {
    CHECK(object(i)->GetType() == tvPolygonObject::kPlain);
    CHECK(object(i)->GetPlacement().GetPosition() == Point());
    CHECK(object(i)->GetPlacement().GetRotationX() == 0);
  }

  SUBCASE("Return bakes the moves, raises the change count and dirties the operations") {
    // Cleared first, so that a dirty operation further down can come only from the baking.
    op->ClearDirty();
    const int count = model.GetChangeCount().GetCount();
    REQUIRE(platform->RunCommand("arrange"));
    viewtest::pumpEvents();
    CHECK(cmd->OnMouse(window.at(Point(70, 10, 10), true)));
    CHECK(object(2)->IsSelected());
    wxKeyEvent z = key('Z', L'Z');
    CHECK(cmd->OnKey(z, true));
    CHECK(cmd->OnKey(z, true));  // 90 degrees about the box's centre (70, 10)
    CHECK(cmd->OnKey(up, true));
    wxKeyEvent enter = key(WXK_RETURN);
    CHECK(cmd->OnKey(enter, true));
    CHECK_FALSE(cmd->IsRunning());
    CHECK(model.GetChangeCount().GetCount() > count);
    CHECK(op->IsDirty());
    // Two turns of 45 degrees bring the 20 by 20 box onto its own outline, so only the step up
    // shows: x still starts at 60, and y goes from 0..20 to 5..25.
    const Box3 moved = object(2)->GetBounds();
    CHECK(moved.GetMin().x == doctest::Approx(60));
    CHECK(moved.GetMin().y == doctest::Approx(5));
    CHECK(moved.GetMax().y == doctest::Approx(25));
    // The move is now in the triangles themselves, so the placement has to be back at zero or it
    // would count twice.
    CHECK(object(2)->GetPlacement().GetPosition() == Point());
    CHECK(object(2)->GetType() == tvPolygonObject::kPlain);
    // The others stayed exactly as they were.
    const auto now = triangles(model);
    // The plate and the block were selected in the first session; that they did not move shows
    // that a new session starts with nothing selected.
    CHECK(sameTriangles({now[0], now[1]}, {before[0], before[1]}));
  }
  SUBCASE("Flip and Align in the dialog, then Done") {
    const Box3 stock = md.Job()->GetStock()->GetBounds();
    REQUIRE(platform->RunCommand("arrange"));
    viewtest::pumpEvents();
    CHECK(cmd->OnMouse(window.at(Point(70, 10, 10), true)));
    CHECK(cmd->OnMouse(window.at(Point(15, 15, 20), true)));
    dlgArrange* d = cmd->GetDialog();
    REQUIRE(d);
    press(buttonLabelled(d, "Flip"));
    CHECK(object(2)->GetPlacement().GetRotationX() == 180);
    CHECK(object(1)->GetPlacement().GetRotationX() == 180);
    d->GetAlignChoice()->SetSelection(1);
    d->GetOffsetField()->ChangeValue("2");
    press(buttonLabelled(d, "Align"));
    // Each selected object by its own bounds: its top 2 mm below the stock top.
    CHECK(object(2)->GetPlacedBounds().GetMax().z == doctest::Approx(stock.GetMax().z - 2));
    CHECK(object(1)->GetPlacedBounds().GetMax().z == doctest::Approx(stock.GetMax().z - 2));
    d->GetAlignChoice()->SetSelection(0);
    press(buttonLabelled(d, "Align"));
    // Alignment sets an absolute height, so it replaces the one before instead of adding to it.
    // The offset points into the stock from either side: down from the top, up from the bottom.
    CHECK(object(2)->GetPlacedBounds().GetMin().z == doctest::Approx(stock.GetMin().z + 2));
    press(buttonLabelled(d, "Done"));
    CHECK_FALSE(cmd->IsRunning());
    CHECK(object(2)->GetBounds().GetMin().z == doctest::Approx(stock.GetMin().z + 2));
    CHECK(object(0)->GetBounds() == Box3(Point(0, 0, 0), Point(40, 40, 10)));
    // Align has remembered its offset of 2, which would otherwise show up in dialogs opened later
    // in this process.
    dlgArrange::ForgetRemembered();
  }
  SUBCASE("a right click throws the moves away") {
    REQUIRE(platform->RunCommand("arrange"));
    CHECK(cmd->OnMouse(window.at(Point(70, 10, 10), true)));
    CHECK(cmd->OnKey(right, true));
    // The click ends the command, yet it is reported as not handled.
    CHECK_FALSE(cmd->OnMouse(window.at(Point(70, 10, 10), false, true)));
    CHECK_FALSE(cmd->IsRunning());
    CHECK(sameTriangles(triangles(model), before));
  }
  SUBCASE("Reset (the main window closing) discards an active arrange") {
    REQUIRE(platform->RunCommand("arrange"));
    CHECK(cmd->OnMouse(window.at(Point(70, 10, 10), true)));
    CHECK(cmd->OnKey(right, true));
    wxWeakRef<dlgArrange> open = cmd->GetDialog();
    resetAllCommands();
    CHECK_FALSE(cmd->IsRunning());
    CHECK(window.engine().GetUICallback() == nullptr);
    wxTheApp->ProcessIdle();
    CHECK(open.get() == nullptr);
    CHECK(sameTriangles(triangles(model), before));
    CHECK(object(2)->GetType() == tvPolygonObject::kPlain);
  }
  SUBCASE("a relief: the message and no dialog") {
    md.doc->SetGeometry(std::make_shared<tvReliefModel>());
    DialogScript dialogs;
    // The one expected answer; without it the runner would count the message as an unexpected
    // dialog and fail the case.
    dialogs.Ok();
    // The command counts as run although it stops at the message, so the checks below, not this
    // result, show that no session began.
    CHECK(platform->RunCommand("arrange"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "The Arrange command is only valid for Polygon Models");
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK_FALSE(cmd->IsRunning());
    CHECK(cmd->GetDialog() == nullptr);
  }
}
