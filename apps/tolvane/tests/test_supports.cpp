// The supports command and its two dialogs: the support line of a mouse
// position, the support dimensions dialog, and the picking phase in a shown
// main window (clicks add and remove supports; Done, Reset or a hidden main
// window end it). The window case runs in a process of its own
// (arrange.cmake) and leaves supports_window.png, supports_dialog.png and
// support_dimensions.png in the build folder.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTolvane.h"
#include "DialogHook.h"
#include "MainWindowShot.h"
#include "Preferences.h"
#include "WindowShot.h"
#include "camlib/Stock.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDMoveSupports.h"
#include "dialogs/CdlgAddSupports.h"
#include "dialogs/CdlgSupportDimensions.h"
#include "pick_support.h"
#include "test_dialogs_support.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefModel.h"
#include "tv/Intersect.h"
#include "view/Scene.h"

using namespace picktest;

namespace {

bool near(const Point& a, const Point& b, double tol) { return a.Distance(b) <= tol; }

CPolyline2d square(double x0, double y0, double x1, double y1) {
  CPolyline2d p;
  for (Point2d c : {Point2d(x0, y0), Point2d(x1, y0), Point2d(x1, y1), Point2d(x0, y1), Point2d(x0, y0)}) p.Add(c);
  return p;
}

const std::vector<std::string> kSupportKeys = {"SupportWidth", "SupportHeight", "SupportZ", "SupportAlignment",
                                               "SupportPositionChosen"};

void forgetSupportSettings() {
  for (const std::string& key : kSupportKeys) getPreferences()->RemoveKey(key);
}

CdlgSupportDimensions* makeSizesDialog() {
  return new CdlgSupportDimensions(nullptr, 10018, "Support Dimensions", wxDefaultPosition, wxSize(400, 300),
                                   wxDEFAULT_DIALOG_STYLE);
}

wxTextCtrl* field(wxWindow* d, int id) { return dynamic_cast<wxTextCtrl*>(d->FindWindow(id)); }

void choose(CdlgSupportDimensions* d, int kind) {
  wxRadioButton* radio = d->GetRadio(kind);
  radio->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
  e.SetEventObject(radio);
  e.SetInt(1);
  d->GetEventHandler()->ProcessEvent(e);
}

void leaveField(wxTextCtrl* ctrl) {
  wxFocusEvent e(wxEVT_KILL_FOCUS, ctrl->GetId());
  e.SetEventObject(ctrl);
  ctrl->GetEventHandler()->ProcessEvent(e);
}

// Runs the steps one per tick while the add-supports window is up (the
// command's wait loop yields to the timer); a step returning false is tried
// again at the next tick.
class PickingSteps : public wxTimer {
public:
  explicit PickingSteps(std::vector<std::function<bool()>> steps) : steps(std::move(steps)) { Start(20); }
  ~PickingSteps() override { Stop(); }
  void Notify() override {
    CdlgAddSupports* dialog = CCMDMoveSupports::Get()->GetDialog();
    if (busy || !dialog || !dialog->IsShown() || next >= steps.size()) return;
    if (++ticks < 4) return;
    busy = true;
    if (steps[next]()) ++next;
    busy = false;
  }
  size_t done() const { return next; }

private:
  std::vector<std::function<bool()>> steps;
  size_t next = 0;
  int ticks = 0;
  bool busy = false;
};

// A ridge 1 mm thick (Y 39.5 to 40.5) wholly below Z 0, seen from the front a
// trapezoid: its foot runs from X 30 to 70 at Z -14, its crest from X 40 to 60
// at Z -4, the ends sloping at 45 degrees.
std::vector<CFace2> ridgeFaces() {
  const double y0 = 39.5, y1 = 40.5;
  const Point a(30, y0, -14), b(70, y0, -14), c(60, y0, -4), d(40, y0, -4);
  const Point dy(0, y1 - y0, 0);
  std::vector<CFace2> faces;
  auto quad = [&](Point p, Point q, Point r, Point t, Point n) {
    n.TryMakeUnit();
    faces.emplace_back(p, q, r, n);
    faces.emplace_back(p, r, t, n);
  };
  quad(a, b, c, d, Point(0, -1, 0));
  quad(a + dy, d + dy, c + dy, b + dy, Point(0, 1, 0));
  quad(a, a + dy, b + dy, b, Point(0, 0, -1));
  quad(d, c, c + dy, d + dy, Point(0, 0, 1));
  quad(a, d, d + dy, a + dy, Point(-1, 0, 1));
  quad(b, b + dy, c + dy, c, Point(1, 0, 1));
  return faces;
}

struct RidgeDocument : roadtest::RoadDocument {
  std::shared_ptr<CPolygonModel2> model = std::make_shared<CPolygonModel2>();
  RidgeDocument() {
    model->AddObject(makePolygonObject(tvPolygonObject::kPlain, ridgeFaces()));
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
  }
};

// True when an edge of the support's side, running from its start to its
// end, crosses one of the faces.
bool meetsFaces(const PolygonSupport& support, const std::vector<CFace2>& faces) {
  const std::vector<CFace2>& tab = support.GetTriangles();
  for (size_t i = 0; i < tab.size(); i += 3)
    for (const CFace2& f : faces) {
      Point hit;
      if (segmentTriangleIntersectionPts(Point(f.p1), Point(f.p2), Point(f.p3), Point(tab[i].p1), Point(tab[i].p2),
                                         hit) > 0)
        return true;
    }
  return false;
}

}  // namespace

TEST_CASE("Supports: the support line runs from the mouse, cut at the stock, to the nearest outline point") {
  const Box3 stock(Point(0, 0, 0), Point(100, 80, 20));
  // A square part with a narrow hole (30..34 x 30..40), a small one in a corner.
  const std::vector<CPolyline2d> outlines = {square(20, 20, 60, 60), square(30, 30, 34, 40), square(2, 70, 6, 75)};
  struct Case {
    Point mouse;
    SupportLine drawn;
    Point start, end;
  };
  constexpr SupportLine kLine = SupportLine::Line;
  const Case cases[] = {
      // Beyond the stock's right side: cut where the line crosses X 100 (t = 40 / 70).
      {Point(130, 40, 10), kLine, Point(100, 40, 10 * 40.0 / 70.0), Point(60, 40, 0)},
      // Inside the stock: from the mouse itself.
      {Point(80, 40, 10), kLine, Point(80, 40, 10), Point(60, 40, 0)},
      // Below the stock's bottom side in Y.
      {Point(40, -20, 10), kLine, Point(40, 0, 10 * 20.0 / 40.0), Point(40, 20, 0)},
      // The small outline is nearest.
      {Point(4, 78, 10), kLine, Point(4, 78, 10), Point(4, 75, 0)},
      // On the part, 3 mm in from its right side: from 3 mm outside, across the side.
      {Point(57, 45, 10), kLine, Point(63, 45, 10), Point(60, 45, 0)},
      // In the hole there is stock: from the mouse.
      {Point(32, 39, 10), kLine, Point(32, 39, 10), Point(32, 40, 0)},
      // On the part 2 mm from the hole: from the hole, mirrored.
      {Point(36, 35, 10), kLine, Point(32, 35, 10), Point(34, 35, 0)},
      // 7 mm from the hole, which is 4 mm wide: mirrored across the hole onto
      // the part again.
      {Point(41, 35, 10), SupportLine::Blocked, Point(), Point()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mouse);
    Point start, end;
    double distance = -1;
    REQUIRE(supportLineForPoint(c.mouse, outlines, stock, start, end, distance) == c.drawn);
    if (c.drawn != kLine) continue;
    CHECK(near(start, c.start, 1e-9));
    CHECK(near(end, c.end, 1e-9));
    CHECK(distance == doctest::Approx(Point2d(c.mouse.x, c.mouse.y).Distance(Point2d(c.end.x, c.end.y))));
  }
  // The nearest outline point outside the stock: nothing is drawn or built.
  Point start, end;
  double distance = 0;
  CHECK(supportLineForPoint(Point(130, 40, 10), {square(90, 30, 110, 50)}, stock, start, end, distance) ==
        SupportLine::None);
  CHECK(supportLineForPoint(Point(130, 40, 10), {}, stock, start, end, distance) == SupportLine::None);
  // On the part 7 mm in from a side 4 mm from the stock's: cut back at the stock.
  REQUIRE(supportLineForPoint(Point(89, 40, 10), {square(50, 30, 96, 50)}, stock, start, end, distance) ==
          SupportLine::Line);
  CHECK(near(start, Point(100, 40, 10 * 4.0 / 7.0), 1e-9));
  CHECK(near(end, Point(96, 40, 0), 1e-9));
  // A part whose side lies on the stock's: no stock beside it to start from.
  CHECK(supportLineForPoint(Point(97, 40, 10), {square(50, 30, 100, 50)}, stock, start, end, distance) ==
        SupportLine::Blocked);
}

TEST_CASE("Support dimensions dialog: kinds of position, remembered choice, refused sizes") {
  forgetSupportSettings();
  const Dimension top(1, 20), bottom(1, 0);
  SUBCASE("no remembered choice: middle, the key created as 1, the position field off") {
    CdlgSupportDimensions* d = makeSizesDialog();
    CHECK(d->GetTitle() == "Support Dimensions");
    d->Prepare(Dimension(1, 6), Dimension(1, 4), Dimension(1, 0), top, bottom);
    d->TransferDataToWindow();
    CHECK(d->GetRadio(1)->GetValue());
    int32_t stored = -1;
    CHECK(getPreferences()->GetLong("SupportAlignment", stored));
    CHECK(stored == 1);
    d->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    CHECK_FALSE(d->GetPositionField()->IsEnabled());
    CHECK(d->GetPositionField()->GetValue() == "10.000 mm");
    choose(d, 3);
    d->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    CHECK(d->GetPositionField()->IsEnabled());
    CHECK(d->GetAlignment() == 3);
    d->Destroy();
  }
  SUBCASE("stored values out of range are brought in") {
    for (const auto& [stored, kind] : {std::pair<int, int>{7, 3}, {-2, 0}}) {
      getPreferences()->SetLong("SupportAlignment", stored);
      CdlgSupportDimensions* d = makeSizesDialog();
      d->Prepare(Dimension(1, 6), Dimension(1, 4), Dimension(1, 3), top, bottom);
      CHECK(d->GetAlignment() == kind);
      CHECK(d->GetRadio(kind)->GetValue());
      d->Destroy();
    }
  }
  SUBCASE("top, middle and bottom of the geometry; the half height from the height field") {
    getPreferences()->SetLong("SupportAlignment", 0);
    CdlgSupportDimensions* d = makeSizesDialog();
    d->Prepare(Dimension(1, 6), Dimension(1, 4), Dimension(1, 0), top, bottom);
    d->TransferDataToWindow();
    CHECK(field(d, 10019)->GetValue() == "4.000 mm");
    CHECK(field(d, 10020)->GetValue() == "6.000 mm");
    CHECK(d->GetPositionField()->GetValue() == "18.000 mm");
    choose(d, 1);
    CHECK(d->GetPositionField()->GetValue() == "10.0000 mm");
    choose(d, 2);
    CHECK(d->GetPositionField()->GetValue() == "2.0000 mm");
    choose(d, 0);
    CHECK(d->GetPositionField()->GetValue() == "18.0000 mm");
    field(d, 10019)->ChangeValue("10 mm");
    leaveField(field(d, 10019));
    choose(d, 0);
    CHECK(d->GetPositionField()->GetValue() == "15.0000 mm");
    d->Destroy();
  }
  SUBCASE("OK returns the computed position from the confirmed height, and stores the kind") {
    struct Case {
      int kind;
      const char* height;
      double positionMM;
    };
    const Case cases[] = {
        {0, "4 mm", 20 - 2 - 1e-8 * 25.4},
        {2, "4 mm", 0 + 2 + 1e-8 * 25.4},
        {0, "10 mm", 20 - 5 - 1e-8 * 25.4},  // typed and confirmed at once
        {1, "4 mm", 10},
    };
    for (const Case& c : cases) {
      CAPTURE(c.kind);
      getPreferences()->SetLong("SupportAlignment", 1);
      CdlgSupportDimensions* d = makeSizesDialog();
      Dimension width(1, 6), height(1, 4), position(1, 0);
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, [&](wxDialog*) {
        d->TransferDataToWindow();
        choose(d, c.kind);
        field(d, 10019)->ChangeValue(c.height);
        CHECK(d->Validate());
        CHECK(d->TransferDataFromWindow());
      });
      CHECK(d->Execute(width, height, position, top, bottom) == wxID_OK);
      CHECK(position.ToMM() == doctest::Approx(c.positionMM).epsilon(1e-12));
      CHECK(width.ToMM() == doctest::Approx(6));
      int32_t stored = -1;
      getPreferences()->GetLong("SupportAlignment", stored);
      CHECK(stored == c.kind);
      d->Destroy();
    }
  }
  SUBCASE("Other returns the typed position as typed; the geometry is not consulted") {
    for (const auto& [text, expected] : {std::pair<const char*, Dimension>{"3 in", Dimension(0, 3)},
                                         {"12.5 mm", Dimension(1, 12.5)}}) {
      const char* typed = text;  // C++17 lambdas cannot capture a structured binding
      CAPTURE(typed);
      getPreferences()->SetLong("SupportAlignment", 3);
      CdlgSupportDimensions* d = makeSizesDialog();
      Dimension width(1, 6), height(1, 4), position(1, 7);
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, [&](wxDialog*) {
        d->TransferDataToWindow();
        d->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        CHECK(d->GetPositionField()->GetValue() == "7.000 mm");
        d->GetPositionField()->ChangeValue(typed);
        CHECK(d->Validate());
        CHECK(d->TransferDataFromWindow());
      });
      CHECK(d->Execute(width, height, position, top, bottom) == wxID_OK);
      CHECK(position.GetUnits() == expected.GetUnits());
      CHECK(position.Value() == doctest::Approx(expected.Value()));
      d->Destroy();
    }
  }
  SUBCASE("a height of 0 or none is refused with its message; Cancel changes nothing") {
    getPreferences()->SetLong("SupportAlignment", 2);
    for (const char* text : {"0", ""}) {
      CAPTURE(text);
      CdlgSupportDimensions* d = makeSizesDialog();
      d->Prepare(Dimension(1, 6), Dimension(1, 4), Dimension(1, 0), top, bottom);
      d->TransferDataToWindow();
      field(d, 10019)->ChangeValue(text);
      DialogScript dialogs;
      dialogs.Ok();
      CHECK_FALSE(d->Validate());
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Validation conflict");
      CHECK(dialogs.Seen()[0].message == "Height value must be greater than zero.");
      d->Destroy();
    }
    CdlgSupportDimensions* d = makeSizesDialog();
    Dimension width(1, 6), height(1, 4), position(1, 1);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog*) {
      choose(d, 0);
      choose(d, 3);
    });
    CHECK(d->Execute(width, height, position, top, bottom) == wxID_CANCEL);
    CHECK(width == Dimension(1, 6));
    CHECK(height == Dimension(1, 4));
    CHECK(position == Dimension(1, 1));
    int32_t stored = -1;
    getPreferences()->GetLong("SupportAlignment", stored);
    CHECK(stored == 2);
    d->Destroy();
  }
  SUBCASE("the layout") {
    dialogs_test::loadImageHandlers();
    CdlgSupportDimensions* d = makeSizesDialog();
    d->Prepare(Dimension(1, 6), Dimension(1, 4), Dimension(1, 0), top, bottom);
    d->TransferDataToWindow();
    CHECK(saveWindowPng(d, "support_dimensions"));
    d->Destroy();
  }
  forgetSupportSettings();
  wxTheApp->ProcessIdle();
}

TEST_CASE("Add-supports dialog: Done and the close box hide it, Escape does not") {
  dialogs_test::loadImageHandlers();
  auto* d = new CdlgAddSupports(nullptr, 10016, "Add Supports", wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxSYSTEM_MENU);
  wxString text;
  tvtest::collectLabels(d, text);
  CHECK(text ==
        "Click the area surrounding the \ngeometry below to add supports.\n\nRight-click anywhere to delete the \nlast support");
  CHECK(saveWindowPng(d, "supports_dialog"));
  CHECK(d->IsShown());
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  d->GetEventHandler()->ProcessEvent(escape);
  CHECK(d->IsShown());
  dialogs_test::click(d, 10017);
  CHECK_FALSE(d->IsShown());
  CHECK_FALSE(d->IsBeingDeleted());
  d->Show();
  d->Close();
  CHECK_FALSE(d->IsShown());
  d->Destroy();
  wxTheApp->ProcessIdle();
}

TEST_CASE("Supports window: refusals, the delete question, clicks, Done, Reset and a hidden main window" *
          doctest::test_suite("fresh")) {
  forgetSupportSettings();
  // A thin bar across the middle keeps the outline's grid small.
  BoxModelDocument md({Box3(Point(40, 39.75, 0), Point(60, 40.25, 10))});
  CPolygonModel2& model = *md.model;
  md.Job()->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 80, 20)));
  auto op = std::make_shared<tvOpRough>();
  md.Job()->AddOperation(op);
  ShownMainWindow window;
  CTolvane* platform = CTolvane::Get();
  CCMDMoveSupports* cmd = CCMDMoveSupports::Get();
  const Box3 stock(Point(0, 0, 0), Point(100, 80, 20));
  auto fixedSupport = [](Point a, Point b) {
    PolygonSupport s;
    s.SetEnds(a, b);
    s.SetSize(3, 2);
    return s;
  };
  // The dimensions dialog answered: 4 mm wide, 3 mm high.
  auto sizes = [](DialogScript& dialogs, int answer, std::function<void(CdlgSupportDimensions*)> look = {}) {
    dialogs.Expect(answer, [look](wxDialog* d) {
      auto* sizesDialog = dynamic_cast<CdlgSupportDimensions*>(d);
      REQUIRE(sizesDialog);
      sizesDialog->TransferDataToWindow();
      if (look) look(sizesDialog);
      field(d, 10020)->ChangeValue("4 mm");
      field(d, 10019)->ChangeValue("3 mm");
      CHECK(d->Validate());
      CHECK(d->TransferDataFromWindow());
    });
  };

  SUBCASE("first run: the keys are made as 0 inches, the dialog shows zeros; Cancel stores nothing") {
    DialogScript dialogs;
    sizes(dialogs, wxID_CANCEL, [](CdlgSupportDimensions* d) {
      CHECK(field(d, 10019)->GetValue() == "0.000 mm");
      CHECK(field(d, 10020)->GetValue() == "0.000 mm");
    });
    CHECK_FALSE(platform->RunCommand("MoveSupports"));
    for (const char* key : {"SupportWidth", "SupportHeight", "SupportZ"}) {
      Dimension stored(1, 99);
      CHECK(getPreferences()->GetDimension(key, stored));
      CHECK(stored == Dimension(0, 0));
      CHECK(stored.IsInch());
    }
    CHECK_FALSE(cmd->IsRunning());
  }
  SUBCASE("refusals") {
    DialogScript dialogs;
    dialogs.Ok().Ok();
    md.doc->SetGeometry(std::make_shared<CPolygonModel2>());
    CHECK_FALSE(platform->RunCommand("MoveSupports"));
    md.doc->SetGeometry(std::make_shared<tvReliefModel>());
    CHECK_FALSE(platform->RunCommand("MoveSupports"));
    md.doc->SetGeometry(nullptr);
    CHECK_FALSE(platform->RunCommand("MoveSupports"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].title == "Warning");
    CHECK(dialogs.Seen()[0].message == "No file loaded");
    CHECK(dialogs.Seen()[1].title == "Error");
    CHECK(dialogs.Seen()[1].message == "Supports can only be added to a polygon job");
  }
  SUBCASE("Yes deletes the existing supports before the sizes are asked") {
    REQUIRE(model.AddSupport(fixedSupport(Point(30, 40, 5), Point(40, 40, 5)), stock));
    REQUIRE(model.AddSupport(fixedSupport(Point(70, 40, 5), Point(60, 40, 5)), stock));
    op->ClearDirty();
    DialogScript dialogs;
    dialogs.Yes();
    sizes(dialogs, wxID_CANCEL, [&](CdlgSupportDimensions*) { CHECK(model.GetSupportCount() == 0); });
    CHECK_FALSE(platform->RunCommand("MoveSupports"));
    CHECK(dialogs.Seen()[0].message == "Do you want to delete existing supports?");
    CHECK(model.GetSupportCount() == 0);
    CHECK(op->IsDirty());
  }
  SUBCASE("No keeps them; clicks append, right clicks remove the latest; Done ends the picking") {
    // A typed position never set (0, as a fresh settings file offers it)
    // keeps the shown line's ends.
    getPreferences()->SetLong("SupportAlignment", 3);
    REQUIRE(model.AddSupport(fixedSupport(Point(30, 40, 5), Point(40, 40, 5)), stock));
    REQUIRE(model.AddSupport(fixedSupport(Point(70, 40, 5), Point(60, 40, 5)), stock));
    const Point firstStart = model.GetSupport(0).GetStart();
    op->ClearDirty();
    wxWeakRef<CdlgAddSupports> seenDialog;
    PickingSteps steps({
        [&] {
          seenDialog = cmd->GetDialog();
          CHECK(cmd->GetDialog()->GetTitle() == "Add Supports");
          CHECK(cmd->GetDialog()->GetPosition() == window.frame->GetPosition());
          CHECK(window.engine().GetUICallback() == static_cast<UICallback*>(cmd));
          // Hovering beyond the stock's right side shows the cut line.
          CHECK_FALSE(cmd->OnMouse(window.at(Point(130, 40, 10))));
          CHECK(cmd->GetPreviewLine() != nullptr);
          Point s, e;
          cmd->GetPreviewEnds(s, e);
          // Within a pixel or two of the worked point (the exact values: the case above).
          CHECK(near(s, Point(100, 40, 10 * 40.0 / 70.0), 1.0));
          CHECK(near(e, Point(60, 40, 0), 0.3));
          CHECK(cmd->OnMouse(window.at(Point(130, 40, 10), true)));
          CHECK(model.GetSupportCount() == 3);
          CHECK(near(model.GetSupport(2).GetStart(), s, 1e-9));
          CHECK(model.GetSupport(2).GetWidth() == doctest::Approx(4));
          CHECK(model.GetSupport(2).GetHeight() == doctest::Approx(3));
          CHECK(op->IsDirty());
          // Inside the stock, a click below the bar: from the mouse on the mid-height plane.
          CHECK(cmd->OnMouse(window.at(Point(50, 20, 10), true)));
          REQUIRE(model.GetSupportCount() == 4);
          CHECK(near(model.GetSupport(3).GetStart(), Point(50, 20, 10), 1.0));
          CHECK(near(model.GetSupport(3).GetEnd(), Point(50, 39.75, 0), 1.0));
          CHECK(model.GetSupport(3).GetEnd().y == doctest::Approx(39.75).epsilon(0.001));
          return true;
        },
        [&] {
          dialogs_test::loadImageHandlers();
          CHECK(cmd->OnMouse(window.at(Point(80, 60, 10))) == false);
          CHECK(saveMainWindowShot(window.frame, TV_BUILD_DIR "/supports_window.png"));
          return true;
        },
        [&] {
          // Right clicks take the latest first, down to the older ones.
          for (int expected : {3, 2, 1, 0}) {
            CHECK(cmd->OnMouse(window.at(Point(10, 10, 10), false, true)));
            CHECK(model.GetSupportCount() == expected);
          }
          CHECK_FALSE(cmd->OnMouse(window.at(Point(10, 10, 10), false, true)));  // none left: the view pans
          dialogs_test::click(cmd->GetDialog(), 10017);
          return true;
        },
    });
    DialogScript dialogs;
    dialogs.No();
    sizes(dialogs, wxID_OK);
    CHECK(platform->RunCommand("MoveSupports"));
    CHECK(steps.done() == 3);
    CHECK_FALSE(cmd->IsRunning());
    CHECK_FALSE(cmd->IsPicking());
    CHECK(cmd->GetDialog() == nullptr);
    CHECK(cmd->GetPreviewLine() == nullptr);
    CHECK(window.engine().GetUICallback() == nullptr);
    viewtest::pumpEvents();
    wxTheApp->ProcessIdle();
    CHECK(seenDialog.get() == nullptr);
    (void)firstStart;
    Dimension width;
    CHECK(getPreferences()->GetDimension("SupportWidth", width));
    CHECK(width.ToMM() == doctest::Approx(4));
  }
  SUBCASE("Reset or a hidden main window ends the picking; dialog and hook are gone") {
    for (bool hide : {false, true}) {
      CAPTURE(hide);
      wxWeakRef<CdlgAddSupports> seenDialog;
      PickingSteps steps({[&] {
        seenDialog = cmd->GetDialog();
        if (hide)
          window.frame->Hide();
        else
          resetAllCommands();
        return true;
      }});
      DialogScript dialogs;
      sizes(dialogs, wxID_OK);
      CHECK(platform->RunCommand("MoveSupports"));
      CHECK(steps.done() == 1);
      CHECK_FALSE(cmd->IsRunning());
      CHECK(cmd->GetDialog() == nullptr);
      CHECK(window.engine().GetUICallback() == nullptr);
      viewtest::pumpEvents();
      wxTheApp->ProcessIdle();
      CHECK(seenDialog.get() == nullptr);
      window.frame->Show();
      viewtest::pumpEvents();
    }
  }
  forgetSupportSettings();
}

TEST_CASE("Supports window: each vertical position places level supports that reach into the part" *
          doctest::test_suite("fresh")) {
  forgetSupportSettings();
  RidgeDocument md;
  CPolygonModel2& model = *md.model;
  md.Job()->SetStock(makeRectStock(Point(0, 0, -20), Point(100, 80, 0)));
  ShownMainWindow window;
  CTolvane* platform = CTolvane::Get();
  CCMDMoveSupports* cmd = CCMDMoveSupports::Get();
  const double clearance = 1e-8 * 25.4;  // the dialog keeps a support this far inside the top or bottom
  struct Case {
    int kind;
    const char* typed;  // the position typed for "Other"
    double z;           // the height of the supports' middle
    bool added;
  };
  const Case cases[] = {
      {0, nullptr, -4 - 1.5 - clearance, true},
      {1, nullptr, -9, true},
      {2, nullptr, -14 + 1.5 + clearance, true},
      {3, "-7 mm", -7, true},
      {3, "-2 mm", -2, false},  // above the crest: no surface there
  };
  for (const Case& c : cases) {
    CAPTURE(c.kind);
    CAPTURE(c.z);
    getPreferences()->SetLong("SupportAlignment", c.kind);
    DialogScript dialogs;
    const size_t asked = model.GetSupportCount() > 0 ? 1 : 0;
    if (asked) dialogs.Yes();
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* sizesDialog = dynamic_cast<CdlgSupportDimensions*>(d);
      REQUIRE(sizesDialog);
      sizesDialog->TransferDataToWindow();
      field(d, 10020)->ChangeValue("6 mm");
      field(d, 10019)->ChangeValue("3 mm");
      if (c.typed) sizesDialog->GetPositionField()->ChangeValue(c.typed);
      CHECK(d->Validate());
      CHECK(d->TransferDataFromWindow());
    });
    if (!c.added) dialogs.Ok().Ok();
    // From the right, toward the sloping end; from the front, toward the side.
    PickingSteps steps({[&] {
      CHECK(cmd->OnMouse(window.at(Point(90, 40, -10), true)));
      CHECK(cmd->OnMouse(window.at(Point(50, 20, -10), true)));
      dialogs_test::click(cmd->GetDialog(), 10017);
      return true;
    }});
    CHECK(platform->RunCommand("MoveSupports"));
    REQUIRE(steps.done() == 1);
    if (!c.added) {
      CHECK(model.GetSupportCount() == 0);
      REQUIRE(dialogs.Seen().size() == asked + 3);
      CHECK(dialogs.Seen()[asked + 1].title == "Warning");
      CHECK(dialogs.Seen()[asked + 1].message ==
            "The part has no surface at the support height (-2.0000 mm) along this line, so no support was added.");
      continue;
    }
    REQUIRE(model.GetSupportCount() == 2);
    for (int i = 0; i < 2; ++i) {
      CAPTURE(i);
      const PolygonSupport& s = model.GetSupport(i);
      CHECK(s.GetStart().z == doctest::Approx(c.z).epsilon(1e-9));
      CHECK(s.GetEnd().z == doctest::Approx(c.z).epsilon(1e-9));
      const Box3 b = s.GetBounds();
      CHECK(b.GetMin().z == doctest::Approx(c.z - 1.5).epsilon(1e-6));
      CHECK(b.GetMax().z == doctest::Approx(c.z + 1.5).epsilon(1e-6));
      CHECK(meetsFaces(s, ridgeFaces()));
    }
    // The first runs in from X 90 to 3 mm past the slope, which lies at
    // X 70 - (z + 14); the second from Y 20 to the middle of the 1 mm wall.
    CHECK(model.GetSupport(0).GetStart().x == doctest::Approx(90).epsilon(0.01));
    CHECK(model.GetSupport(0).GetEnd().x == doctest::Approx(70 - (c.z + 14) - 3).epsilon(0.002));
    CHECK(model.GetSupport(1).GetStart().y == doctest::Approx(20).epsilon(0.05));
    CHECK(model.GetSupport(1).GetEnd().y == doctest::Approx(40).epsilon(0.002));
  }
  forgetSupportSettings();
}

TEST_CASE("Supports window: a typed 0 is a height like any other; only a position never chosen keeps the line's ends" *
          doctest::test_suite("fresh")) {
  forgetSupportSettings();
  // A block standing from Z -10 to 10 in a stock from -10 to 20: the picking
  // plane lies at Z 5, the outline at Z 0.
  BoxModelDocument md({Box3(Point(40, 30, -10), Point(60, 50, 10))});
  CPolygonModel2& model = *md.model;
  md.Job()->SetStock(makeRectStock(Point(0, 0, -10), Point(100, 80, 20)));
  ShownMainWindow window;
  CTolvane* platform = CTolvane::Get();
  CCMDMoveSupports* cmd = CCMDMoveSupports::Get();
  // The settings a first run leaves: a typed kind of position, 0 inches.
  getPreferences()->SetLong("SupportAlignment", 3);
  getPreferences()->SetDimension("SupportZ", Dimension(0, 0));
  struct Case {
    const char* name;
    bool type;    // the user types 0 into the position field
    bool level;   // a level support at Z 0, 3 mm into the block
  };
  const Case cases[] = {
      {"the 0 a fresh settings file offers", false, false},
      {"0 typed", true, true},
      {"the typed 0 offered again", false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    DialogScript dialogs;
    if (model.GetSupportCount() > 0) dialogs.Yes();
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* sizesDialog = dynamic_cast<CdlgSupportDimensions*>(d);
      REQUIRE(sizesDialog);
      sizesDialog->TransferDataToWindow();
      field(d, 10020)->ChangeValue("6 mm");
      field(d, 10019)->ChangeValue("3 mm");
      CHECK(sizesDialog->GetPositionField()->GetValue() == "0.000 mm");
      if (c.type) {
        sizesDialog->GetPositionField()->ChangeValue("0 mm");
        sizesDialog->GetPositionField()->MarkDirty();  // as typing leaves it
      }
      CHECK(d->Validate());
      CHECK(d->TransferDataFromWindow());
    });
    PickingSteps steps({[&] {
      CHECK(cmd->OnMouse(window.at(Point(90, 40, 5), true)));
      dialogs_test::click(cmd->GetDialog(), 10017);
      return true;
    }});
    CHECK(platform->RunCommand("MoveSupports"));
    REQUIRE(steps.done() == 1);
    REQUIRE(model.GetSupportCount() == 1);
    const PolygonSupport& s = model.GetSupport(0);
    if (c.level) {
      CHECK(s.GetStart().z == doctest::Approx(0));
      CHECK(s.GetEnd().z == doctest::Approx(0));
      CHECK(s.GetEnd().x == doctest::Approx(57).epsilon(0.002));
    } else {
      CHECK(s.GetStart().z == doctest::Approx(5).epsilon(0.05));
      CHECK(near(s.GetEnd(), Point(60, 40, 0), 0.3));
    }
  }
  forgetSupportSettings();
}

TEST_CASE("Supports window: a click on the part places the tab from the stock across its side; no stock beside the "
          "part is refused with a message; a repeated click adds no copy" *
          doctest::test_suite("fresh")) {
  forgetSupportSettings();
  // A block X 40..60 and, 2 mm to its right, a wall X 62..66, both Y 30..50
  // and Z -10..10, in a stock whose picking plane lies at Z 5. Supports at
  // the middle height, Z 0, reaching 3 mm into the part.
  BoxModelDocument md({Box3(Point(40, 30, -10), Point(60, 50, 10)), Box3(Point(62, 30, -10), Point(66, 50, 10))});
  CPolygonModel2& model = *md.model;
  md.Job()->SetStock(makeRectStock(Point(0, 0, -10), Point(100, 80, 20)));
  ShownMainWindow window;
  CCMDMoveSupports* cmd = CCMDMoveSupports::Get();
  getPreferences()->SetLong("SupportAlignment", 1);
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [](wxDialog* d) {
    auto* sizesDialog = dynamic_cast<CdlgSupportDimensions*>(d);
    REQUIRE(sizesDialog);
    sizesDialog->TransferDataToWindow();
    field(d, 10020)->ChangeValue("6 mm");
    field(d, 10019)->ChangeValue("3 mm");
    CHECK(d->Validate());
    CHECK(d->TransferDataFromWindow());
  });
  dialogs.Ok();  // the refusal
  PickingSteps steps({[&] {
    // 3 mm in from the block's left side: the tab runs from 3 mm outside it
    // to 3 mm inside, level.
    CHECK(cmd->OnMouse(window.at(Point(43, 40, 5), true)));
    REQUIRE(model.GetSupportCount() == 1);
    const PolygonSupport& tab = model.GetSupport(0);
    CHECK(tab.GetStart().x == doctest::Approx(37).epsilon(0.01));
    CHECK(tab.GetEnd().x == doctest::Approx(43).epsilon(0.01));
    CHECK(tab.GetStart().y == doctest::Approx(40).epsilon(0.01));
    CHECK(tab.GetStart().z == doctest::Approx(0));
    CHECK(tab.GetEnd().z == doctest::Approx(0));
    // 3 mm in from its right side the mirrored start falls on the wall: refused.
    CHECK(cmd->OnMouse(window.at(Point(57, 40, 5), true)));
    CHECK(model.GetSupportCount() == 1);
    // The same click twice beside the wall: one tab.
    CHECK(cmd->OnMouse(window.at(Point(90, 40, 5), true)));
    CHECK(cmd->OnMouse(window.at(Point(90, 40, 5), true)));
    CHECK(model.GetSupportCount() == 2);
    dialogs_test::click(cmd->GetDialog(), 10017);
    return true;
  }});
  CHECK(CTolvane::Get()->RunCommand("MoveSupports"));
  REQUIRE(steps.done() == 1);
  REQUIRE(dialogs.Seen().size() == 2);
  CHECK(dialogs.Seen()[1].title == "Supports");
  CHECK(dialogs.Seen()[1].message ==
        "A support runs from the stock round the part into the part, and there is no stock next to the part here. "
        "Click in the stock round the part, or nearer its edge, to add a support.");
  REQUIRE(model.GetSupportCount() == 2);
  // Every tab starts off the part and ends in it.
  for (int i = 0; i < model.GetSupportCount(); ++i) {
    CAPTURE(i);
    CHECK(supportStartsOffPart(model, model.GetSupport(i)));
  }
  CHECK(model.GetSupport(1).GetEnd().x == doctest::Approx(64).epsilon(0.01));  // half the 4 mm wall
  forgetSupportSettings();
}
