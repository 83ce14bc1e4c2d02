// Machining and keep-out regions: the shapes, drawing them with the mouse in
// the view through the palette, deleting, clearing and undoing, and the menu
// items and side-panel link that reach the palette and the drilling command.
#include <doctest/doctest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "DrillPlate.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "WindowShot.h"
#include "camlib/OpDrilling.h"
#include "camlib/Stock.h"
#include "commands/CCMDDefineBoundary.h"
#include "dialogs/dlgButtonDialog.h"
#include "dialogs/dlgSelectRegionType.h"
#include "panel/LeftPane.h"
#include "road_support.h"
#include "view/GLEngine.h"
#include "view/GLView.h"

using namespace roadtest;

namespace {

void checkLoop(const CPolyline& loop, const std::vector<Point>& expected, double tol = 1e-9) {
  // REQUIRE stops the test on a wrong size, since the loop below indexes both lists. Points are
  // compared by position, so the starting corner and the direction matter; z is not compared.
  REQUIRE(loop.Size() == static_cast<int>(expected.size()));
  for (int i = 0; i < loop.Size(); ++i) {
    CAPTURE(i);
    CHECK(std::abs(loop[i].x - expected[static_cast<size_t>(i)].x) <= tol);
    CHECK(std::abs(loop[i].y - expected[static_cast<size_t>(i)].y) <= tol);
  }
}

std::vector<wxString> rows(dlgSelectRegionType* palette) {
  std::vector<wxString> out;
  for (unsigned i = 0; i < palette->GetRegionList()->GetCount(); ++i) out.push_back(palette->GetRegionList()->GetString(i));
  return out;
}

// The document holds the plate; the main window shows it, looking down.
struct RegionView : RoadDocument {
  MainFrameFixture fixture;
  CGLEngine* engine = nullptr;
  std::shared_ptr<tvOpDrilling> op = std::make_shared<tvOpDrilling>();
  RegionView() {
    // The lookup keeps a second handler from being added when another view is built in the same
    // process.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);  // as at start-up
    setDocumentGeometry(doc, drilltest::holePlate(40, 20, 5, {}));
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    // Setting up the model must not count as undoable steps, because the tests compare the undo
    // count with exact numbers.
    doc->ClearUndo();
    // Gives the job an operation whose dirty flag shows whether a change to the regions reached
    // it.
    op->AddLocation(1, 1, 0);
    Job()->AddOperation(op);
    fixture.frame->Show();
    Settle();
    engine = fixture.frame->GetView()->GetEngine();
  }
  void Settle() {
    // Ten rounds of event handling with 5 ms pauses, so that repaints and events that trigger
    // further events get their turn.
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(5);
    }
  }
  double Top() { return Job()->GetStock()->GetBounds().GetMax().z; }
  // The window pixel (y from the top) over a point of the drawing plane.
  MouseInfo At(double x, double y, bool left = true, bool right = false) {
    // The point is taken at the top of the stock, the height at which the regions are drawn.
    const Pointf s = engine->ProjectToScreen(Pointf(static_cast<float>(x), static_cast<float>(y), static_cast<float>(Top())));
    int w = 0, h = 0;
    engine->GetViewSize(w, h);
    MouseInfo m;
    m.x = std::lround(s.x);
    // The projection counts y from the bottom and the mouse from the top. In a view 600 pixels
    // high, a projected y of 450 becomes mouse row 150.
    m.y = std::lround(h - s.y);
    m.leftPressed = left;
    m.rightPressed = right;
    return m;
  }
  // The model length of a few pixels: what a click can miss by.
  double PixelSlack() {
    // Measures how many pixels 10 model units cover along x and returns the length of three
    // pixels: if 10 units span 200 pixels, that is 0.15. It holds only for the current view, so
    // call it after the camera has settled.
    const Pointf a = engine->ProjectToScreen(Pointf(0, 0, static_cast<float>(Top())));
    const Pointf b = engine->ProjectToScreen(Pointf(10, 0, static_cast<float>(Top())));
    return 3 * 10 / std::abs(b.x - a.x);
  }
};

}  // namespace

TEST_CASE("Region shapes: the worked cases") {
  // The second point is a corner, so the distances to it are half sizes: (10, 5) from the centre
  // gives a rectangle of 20 by 10. The loop starts at the lower left and runs counter-clockwise.
  checkLoop(rectangleFromCenter(Point(0, 0, 0), Point(10, 5, 0)),
            {Point(-10, -5, 0), Point(10, -5, 0), Point(10, 5, 0), Point(-10, 5, 0)});
  // Corner to corner from upper right to lower left: upper right, upper left, lower left, lower right.
  checkLoop(rectangleFromCorners(Point(10, 10, 0), Point(0, 0, 0)),
            {Point(10, 10, 0), Point(0, 10, 0), Point(0, 0, 0), Point(10, 0, 0)});
  // The second point only sets the radius, here 10. It lies straight above the centre, yet the
  // first loop point is still the one at +x. With 100 points of 3.6 degrees each, point 25 is at
  // 90 degrees.
  const CPolyline circle = circleFromCenter(Point(0, 0, 2), Point(0, 10, 2));
  REQUIRE(circle.Size() == 100);
  CHECK(circle[0].x == doctest::Approx(10));
  CHECK(circle[0].y == doctest::Approx(0));
  CHECK(circle[25].y == doctest::Approx(10));  // counter-clockwise seen from above
  // Neighbouring points are about 0.63 apart, so rounding to a millionth cannot merge them. A
  // closing point that repeats the first would leave only 99 entries.
  std::set<std::pair<long, long>> distinct;
  for (int i = 0; i < circle.Size(); ++i) {
    CHECK(std::hypot(circle[i].x, circle[i].y) == doctest::Approx(10));
    CHECK(circle[i].z == 2);
    distinct.insert({std::lround(circle[i].x * 1e6), std::lround(circle[i].y * 1e6)});
  }
  CHECK(distinct.size() == 100);

  undoRemoveRegion record({}, {});
  // A new record stands for a change already made, so it can be undone but not yet redone.
  CHECK(record.GetName() == L"Undo Remove Region");
  CHECK(record.CanUndo());
  CHECK_FALSE(record.CanRedo());
  CHECK(record.GetValue() == 0.0);
}

TEST_CASE("Regions: drawn with the mouse, listed, deleted, cleared and undone; operations become dirty") {
  RegionView view;
  CCMDDefineBoundary* cmd = CCMDDefineBoundary::Get();
  // References into the job's own lists, so each later check sees the current state without
  // fetching them again.
  auto& boundary = view.Job()->GetBoundaryPolylines();
  auto& exclusion = view.Job()->GetExclusionPolylines();

  DialogScript dialogs;
  // Queues the answer for the next palette and a function that inspects it while it is open. Each
  // expectation has to be in place before the call or click that opens the dialog.
  dialogs.Expect(CCMDDefineBoundary::CenterRectangle, [](wxDialog* d) {
    auto* palette = dynamic_cast<dlgSelectRegionType*>(d);
    REQUIRE(palette != nullptr);
    CHECK(palette->GetTitle() == "Select Region Type");
    CHECK(rows(palette).empty());
    // Buttons 0 to 3 are the machining shapes, and 4 to 7 are the same shapes for exclusion.
    CHECK(palette->GetShapeButton(0)->GetName() == "BTN_CENTER_RECT");
    CHECK(palette->GetShapeButton(4)->GetName() == "BTN_EXCLUDE_CENTER_RECT");
    CHECK(palette->GetShapeButton(2)->GetToolTipText() == "Circle (Center, Corner)");
    CHECK(palette->GetShapeButton(7)->GetToolTipText() == "Exclude Polygon");
    for (int i = 0; i < 8; ++i) CHECK(palette->GetShapeButton(i)->GetBitmap().IsOk());
  });
  // The palette is answered during this call. The command is still running when it returns,
  // waiting for mouse input from the view.
  REQUIRE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
  CHECK(cmd->IsRunning());
  CHECK(cmd->GetRegionMode() == CCMDDefineBoundary::CenterRectangle);
  REQUIRE(cmd->GetPrompt() != nullptr);
  CHECK(cmd->GetPrompt()->IsShown());
  CHECK(tvtest::dialogText(cmd->GetPrompt()).Contains("Click on center and corner"));
  // While it runs, the command is the view's callback; that is how clicks reach it.
  CHECK(view.engine->GetUICallback() == cmd);
  view.Settle();  // the view now looks straight down at the fitted part
  const double slack = view.PixelSlack();
  CAPTURE(slack);
  // The slack serves as tolerance for the loops below, so a view that is too small would make
  // those checks meaningless.
  REQUIRE(slack < 1);

  // Cleared so that the dirty flag checked below can only come from storing the region.
  view.op->ClearDirty();
  // The centre, the centre again (no size: nothing stored), then the corner.
  CHECK(cmd->OnMouse(view.At(20, 10)));
  CHECK(cmd->OnMouse(view.At(20, 10)));
  // The repeated click leaves the centre in place, so the next click still completes the
  // rectangle.
  CHECK(boundary.empty());
  CHECK(cmd->GetRegionMode() == CCMDDefineBoundary::CenterRectangle);
  // Storing a region opens the palette again at once, within the same click. Its answer picks the
  // next shape, and its list must already show the new region.
  dialogs.Expect(CCMDDefineBoundary::CornerRectangle, [](wxDialog* d) {
    CHECK(rows(static_cast<dlgSelectRegionType*>(d)) == std::vector<wxString>{"Region 1"});
  });
  CHECK(cmd->OnMouse(view.At(30, 15)));
  REQUIRE(boundary.size() == 1);
  // Centre (20, 10) and corner (30, 15) give half sizes of 10 and 5, so x runs from 10 to 30 and y
  // from 5 to 15.
  checkLoop(boundary[0], {Point(10, 5, 0), Point(30, 5, 0), Point(30, 15, 0), Point(10, 15, 0)}, slack);
  CHECK(boundary[0][0].z == doctest::Approx(view.Top()));
  CHECK(view.op->IsDirty());
  // The click without size left no undo step behind.
  CHECK(view.doc->GetUndoCount() == 1);

  dialogs.Expect(CCMDDefineBoundary::ExcludeCircle, [](wxDialog* d) {
    CHECK(rows(static_cast<dlgSelectRegionType*>(d)) == std::vector<wxString>{"Region 1", "Region 2"});
  });
  CHECK(cmd->OnMouse(view.At(2, 2)));
  CHECK(cmd->OnMouse(view.At(12, 18)));
  REQUIRE(boundary.size() == 2);
  checkLoop(boundary[1], {Point(2, 2, 0), Point(12, 2, 0), Point(12, 18, 0), Point(2, 18, 0)}, slack);

  // Answer 0 is "Done" and ends the command when this palette closes. Exclusions are listed after
  // the machining regions and have a numbering of their own.
  dialogs.Expect(0, [&](wxDialog* d) {
    auto* palette = static_cast<dlgSelectRegionType*>(d);
    CHECK(rows(palette) == std::vector<wxString>{"Region 1", "Region 2", "Exclude 1"});
    CHECK(saveWindowPng(palette, "region_palette"));
    palette->Hide();
    // Right-click "Delete" on the second row.
    palette->PostDeleteRegion(1);
    // The request is only posted, so the pending events have to run before the rows are compared.
    wxTheApp->ProcessPendingEvents();
    CHECK(rows(palette) == std::vector<wxString>{"Region 1", "Exclude 1"});
    palette->PostDeleteRegion(7);  // no such row
    wxTheApp->ProcessPendingEvents();
    CHECK(rows(palette).size() == 2);
    wxCommandEvent click(wxEVT_BUTTON, palette->GetClearAllButton()->GetId());
    click.SetEventObject(palette->GetClearAllButton());
    // Unlike the posted deletion, the button's handler has finished when this returns.
    palette->GetClearAllButton()->GetEventHandler()->ProcessEvent(click);
    CHECK(rows(palette).empty());
  });
  // Centre (20, 10) and a second click 5 above it: an exclusion circle of radius 5, whose
  // completion opens the palette queued above.
  CHECK(cmd->OnMouse(view.At(20, 10)));
  CHECK(cmd->OnMouse(view.At(20, 15)));
  CHECK_FALSE(cmd->IsRunning());
  CHECK(cmd->GetPrompt() == nullptr);
  CHECK(view.engine->GetUICallback() == nullptr);
  CHECK(boundary.empty());
  CHECK(exclusion.empty());
  // The deletion of the row that does not exist adds no step.
  CHECK(view.doc->GetUndoCount() == 5);  // three adds, a delete and the clear

  // Edit > Undo puts back what Clear All removed, then the deleted row.
  view.op->ClearDirty();
  wxCommandEvent undo(wxEVT_MENU, wxID_UNDO);
  view.fixture.frame->GetEventHandler()->ProcessEvent(undo);
  REQUIRE(boundary.size() == 1);
  REQUIRE(exclusion.size() == 1);
  CHECK(view.op->IsDirty());
  const CPolyline& circle = exclusion[0];
  REQUIRE(circle.Size() == 100);
  // The radius is 5, so the first point is at x = 20 + 5 = 25, although the click was above the
  // centre.
  CHECK(std::abs(circle[0].x - 25) <= slack);
  CHECK(std::abs(circle[0].y - 10) <= slack);
  std::set<std::pair<long, long>> distinct;
  for (int i = 0; i < circle.Size(); ++i) distinct.insert({std::lround(circle[i].x * 1e6), std::lround(circle[i].y * 1e6)});
  CHECK(distinct.size() == 100);
  // The second undo reverses the row deletion, so both machining regions are back.
  view.fixture.frame->GetEventHandler()->ProcessEvent(undo);
  CHECK(boundary.size() == 2);
  CHECK(exclusion.size() == 1);
}

TEST_CASE("Regions: a polygon needs three points; Escape and the prompt's Cancel leave nothing half drawn") {
  RegionView view;
  CCMDDefineBoundary* cmd = CCMDDefineBoundary::Get();
  auto& boundary = view.Job()->GetBoundaryPolylines();
  auto& exclusion = view.Job()->GetExclusionPolylines();
  DialogScript dialogs;
  dialogs.Expect(CCMDDefineBoundary::ExcludePolygon);
  REQUIRE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
  view.Settle();
  CHECK(tvtest::dialogText(cmd->GetPrompt()).Contains("Click on each point.  Right click to end polyline."));
  CHECK(cmd->OnMouse(view.At(5, 5)));
  CHECK(cmd->OnMouse(view.At(15, 5)));
  // Finishing too early neither stores nor discards anything: the two points stay, and the next
  // click adds the third.
  CHECK(cmd->OnMouse(view.At(0, 0, false, true)));  // two points: ignored
  CHECK(exclusion.empty());
  CHECK(cmd->GetPolygonPoints().Size() == 2);
  CHECK(cmd->OnMouse(view.At(10, 15)));
  dialogs.Expect(CCMDDefineBoundary::Polygon);
  CHECK(cmd->OnMouse(view.At(0, 0, false, true)));
  REQUIRE(exclusion.size() == 1);
  // The right click only closes the polygon; its own position is not added as a fourth point.
  CHECK(exclusion[0].Size() == 3);
  CHECK(cmd->GetRegionMode() == CCMDDefineBoundary::Polygon);

  // A click, then Escape in the view: the command ends and stores nothing.
  CHECK(cmd->OnMouse(view.At(5, 5)));
  wxKeyEvent escape(wxEVT_KEY_DOWN);
  escape.m_keyCode = WXK_ESCAPE;
  // Escape also drops the point already clicked and ends the command directly, without another
  // palette.
  CHECK(cmd->OnKey(escape, true));
  CHECK_FALSE(cmd->IsRunning());
  CHECK(boundary.empty());
  CHECK(cmd->GetPrompt() == nullptr);

  // The prompt's Cancel goes back to the palette; "Done" ends.
  dialogs.Expect(CCMDDefineBoundary::Circle);
  REQUIRE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
  // Leaves a circle with only its centre set, so that Cancel has something to discard.
  CHECK(cmd->OnMouse(view.At(5, 5)));
  // Queued before the button is pressed, because Cancel leads back to the palette.
  dialogs.Expect(0);
  wxWindow* cancel = nullptr;
  for (wxWindow* child : cmd->GetPrompt()->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == "Cancel") cancel = b;
  REQUIRE(cancel != nullptr);
  wxCommandEvent click(wxEVT_BUTTON, cancel->GetId());
  click.SetEventObject(cancel);
  cancel->GetEventHandler()->ProcessEvent(click);
  // Handles any events that the press left waiting before the state is checked.
  view.Settle();
  CHECK_FALSE(cmd->IsRunning());
  CHECK(boundary.empty());
  // The polygon finished earlier stays; Cancel discards only the shape being drawn.
  CHECK(exclusion.size() == 1);

  // Closing the main window ends a drawing through Reset.
  dialogs.Expect(CCMDDefineBoundary::Circle);
  REQUIRE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
  CHECK(cmd->IsRunning());
  // The one queued answer was used when the command started, so the reset has to end the drawing
  // without a palette.
  CTolvane::Get()->ResetAllCommands();
  CHECK_FALSE(cmd->IsRunning());
  CHECK(view.engine->GetUICallback() == nullptr);
}

TEST_CASE("Regions: an empty model says \"No file loaded.\"; no model is refused") {
  RoadDocument road;
  // A model that exists but has no content gives a message box. The null geometry further down is
  // refused by the return value alone.
  setDocumentGeometry(road.doc, std::make_shared<CPolygonModel2>());
  {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "No file loaded.");
  }
  CHECK_FALSE(CCMDDefineBoundary::Get()->IsRunning());
  // Puts a usable plate in first, so the refusal that follows is due to the missing geometry and
  // not to the empty model.
  setDocumentGeometry(road.doc, drilltest::holePlate(40, 20, 5, {}));
  road.doc->SetGeometry(nullptr);
  CHECK_FALSE(CTolvane::Get()->RunCommand("DefineBoundary", json_value()));
  CHECK_FALSE(CCMDDefineBoundary::Get()->IsRunning());
}

TEST_CASE("Menus and side panel: the region item, the link and the drilling item run their commands") {
  RegionView view;
  view.fixture.frame->BuildMenus();  // as the program does once it has started
  // Finds an item by its label without mnemonic or shortcut. Disabled items are passed over, and
  // submenus are not searched.
  auto itemId = [&](const wxString& label) {
    wxMenuBar* bar = view.fixture.frame->GetMenuBar();
    REQUIRE(bar != nullptr);
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
      for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
        if (item->GetItemLabelText() == label && item->IsEnabled()) return item->GetId();
    // The cast gives both return statements the type int, which the lambda needs to deduce its
    // result.
    return int(wxID_NONE);
  };
  const int regionItem = itemId("Set Machine Region");
  const int drillItem = itemId("Drilling");
  REQUIRE(regionItem != wxID_NONE);
  REQUIRE(drillItem != wxID_NONE);
  {
    DialogScript dialogs;
    // Closes the palette as "Done", so the command does not stay active for the steps that follow.
    dialogs.Expect(0);
    wxCommandEvent click(wxEVT_MENU, regionItem);
    view.fixture.frame->GetEventHandler()->ProcessEvent(click);
    // at(0) throws if no dialog was opened, where plain indexing would be undefined.
    CHECK(dialogs.Seen().at(0).title == "Select Region Type");
  }
  {
    DialogScript dialogs;
    dialogs.Ok();  // the plate has no holes
    wxCommandEvent click(wxEVT_MENU, drillItem);
    view.fixture.frame->GetEventHandler()->ProcessEvent(click);
    CHECK(dialogs.Seen().at(0).message == "No holes were detected");
  }
  {
    auto* pane = dynamic_cast<LeftPane*>(view.fixture.frame->GetLeftPane());
    REQUIRE(pane != nullptr);
    // The summary is filled in before the link is fetched and its label checked.
    pane->UpdateSetupSummary(view.doc.get());
    wxHyperlinkCtrl* link = pane->GetLink(10013);
    REQUIRE(link != nullptr);
    CHECK(link->GetLabel() != "");
    DialogScript dialogs;
    dialogs.Expect(0);
    // The event is built by hand with the link's own id and an empty address, then given to the
    // link's handlers as a click would be.
    wxHyperlinkEvent e(link, 10013, wxEmptyString);
    link->GetEventHandler()->ProcessEvent(e);
    CHECK(dialogs.Seen().at(0).title == "Select Region Type");
  }
  CHECK_FALSE(CCMDDefineBoundary::Get()->IsRunning());
}
