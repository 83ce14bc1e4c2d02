// Windows at their natural size show every value and heading whole and stay
// on the screen: the side panel's toolpath list, the drill table, the hole
// list, the inspection window's warnings and the G-code save dialog. Each
// test also saves a picture of its window into the build folder.
#include <doctest/doctest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DialogHook.h"
#include "MainFrameFixture.h"
#include "Preferences.h"
#include "ScreenShot.h"
#include "TestFolders.h"
#include "WindowShot.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/CPostList.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/dlgHoles.h"
#include "dialogs/dlgSelectDrills.h"
#include "gui/WindowFit.h"
#include "panel/LeftPane.h"
#include "road_support.h"

using namespace roadtest;

namespace {

std::string sizeText(const wxSize& s) { return std::to_string(s.x) + " x " + std::to_string(s.y); }

std::string nameOf(wxWindow* w) {
  std::string label = w->GetLabel().utf8_string();
  if (auto* text = dynamic_cast<wxTextCtrl*>(w)) label = text->GetValue().utf8_string();
  return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" + label + "\"";
}

// Pixels the list draws beside a value's text in a column, and beside a
// heading's text (the header button's own margins).
constexpr int kCellMargin = 8;
constexpr int kHeadingMargin = 10;

// Every heading and value of a report list whole in its column, and the
// columns side by side within the list.
void checkListWhole(wxListCtrl* list) {
  if (!list->InReportView()) return;
  int total = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    REQUIRE(list->GetColumn(c, column));
    const int width = list->GetColumnWidth(c);
    total += width;
    if (!list->HasFlag(wxLC_NO_HEADER)) {
      const int text = list->GetTextExtent(column.GetText()).x;
      CHECK_MESSAGE(text + kHeadingMargin <= width, "heading \"" << column.GetText().utf8_string() << "\" needs "
                                                                 << text + kHeadingMargin << " px, its column is "
                                                                 << width);
    }
    for (long row = 0; row < list->GetItemCount(); ++row) {
      const wxString value = list->GetItemText(row, c);
      const int text = list->GetTextExtent(value).x;
      CHECK_MESSAGE(text + kCellMargin <= width, "value \"" << value.utf8_string() << "\" needs "
                                                            << text + kCellMargin << " px, its column is " << width);
    }
  }
  CHECK_MESSAGE(total <= list->GetClientSize().x,
                "the columns take " << total << " px, the list shows " << list->GetClientSize().x);
}

// Every shown control of the window shows its contents whole: labels,
// buttons, check boxes, choices and links at least at their best size, text
// fields wide enough for their value, lists with whole headings and values,
// a read-only text box without a scroll bar, and each control inside its
// parent (unless the parent scrolls).
void checkWhole(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    CAPTURE(nameOf(child));
    const wxSize shown = child->GetSize();
    if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child) ||
        dynamic_cast<wxChoice*>(child) || dynamic_cast<wxHyperlinkCtrl*>(child)) {
      const wxSize best = child->GetBestSize();
      CHECK_MESSAGE((best.x <= shown.x && best.y <= shown.y),
                    "best size " << sizeText(best) << ", shown at " << sizeText(shown));
    }
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
      if (text->IsMultiLine()) {
        CHECK_MESSAGE(text->GetScrollRange(wxVERTICAL) <= text->GetScrollThumb(wxVERTICAL),
                      "the text box scrolls: " << text->GetScrollRange(wxVERTICAL) << " px of text, "
                                               << text->GetScrollThumb(wxVERTICAL) << " px shown");
      } else {
        const int needed = text->GetSizeFromTextSize(text->GetTextExtent(text->GetValue()).x).x;
        CHECK_MESSAGE(needed <= shown.x, "the value needs " << needed << " px, the field is " << shown.x);
      }
    }
    if (auto* list = dynamic_cast<wxListCtrl*>(child)) checkListWhole(list);
    if (!dynamic_cast<wxScrolledWindow*>(window)) {
      const wxRect room(window->GetClientSize());
      CHECK_MESSAGE(room.Contains(child->GetRect()), "at " << child->GetRect().x << ", " << child->GetRect().y
                                                           << " size " << sizeText(shown) << " in a window of "
                                                           << sizeText(room.GetSize()));
    }
    if (!dynamic_cast<wxListCtrl*>(child) && !dynamic_cast<wxTextCtrl*>(child)) checkWhole(child);
  }
}

// A top-level window inside the client area of its display, its frame included.
void checkOnScreen(wxWindow* window) {
  const wxRect area = wxDisplay(window).GetClientArea();
  const wxRect rect = windowOnScreen(window);
  REQUIRE_FALSE(rect.IsEmpty());
  CHECK_MESSAGE(area.Contains(rect), "window at " << rect.x << ", " << rect.y << " size " << sizeText(rect.GetSize())
                                                  << " on a screen area at " << area.x << ", " << area.y << " size "
                                                  << sizeText(area.GetSize()));
}

void settle(wxWindow* window) {
  for (int i = 0; i < 10; ++i) {
    window->Update();
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

std::string screenName() {
  const wxRect area = wxDisplay(0u).GetGeometry();
  return std::to_string(area.width) + "x" + std::to_string(area.height);
}

std::vector<CDrillGroup> drillGroups() {
  CDrillGroup spot;
  spot.spotDrill = true;
  spot.tipAngle = 118;
  spot.spotDepth = 3;
  CDrillGroup drill;
  drill.diameter = 12.7;
  drill.tipAngle = 118;
  drill.breakThru = 1.5;
  drill.plungeRate = 250;
  drill.rpm = 18000;
  drill.toolNumber = 12;
  return {spot, drill};
}

// Lets each file dialog run its own modal loop and, once it shows, does act
// to it (which must end the dialog); a dialog still running ten seconds on
// fails the test and is cancelled. The toolkit's file dialog passes the hook
// twice, from its own ShowModal and from the dialog's underneath.
class RunFileDialogs : public wxModalDialogHook {
public:
  using Act = std::function<void(wxDialog*)>;
  explicit RunFileDialogs(Act act) : act_(std::move(act)) { Register(); }
  ~RunFileDialogs() override { Unregister(); }
  int runs = 0;

protected:
  int Enter(wxDialog* dialog) override {
    ++tvtest::realModalDialogs();  // the test program's last hook lets it pass too
    if (depth_++ > 0) return wxID_NONE;
    ++runs;
    ticker_ = std::make_unique<Ticker>([this, dialog](int tick) {
      if (tick == 5) act_(dialog);
      if (tick == 1000 && dialog->IsModal()) {
        FAIL_CHECK("the file dialog still runs ten seconds on");
        dialog->EndModal(wxID_CANCEL);
      }
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {
    if (--depth_ == 0) ticker_.reset();
  }

private:
  struct Ticker : wxTimer {
    std::function<void(int)> fn;
    int ticks = 0;
    explicit Ticker(std::function<void(int)> f) : fn(std::move(f)) { Start(10); }
    void Notify() override { fn(++ticks); }
  };
  Act act_;
  std::unique_ptr<Ticker> ticker_;
  int depth_ = 0;
};

}  // namespace

TEST_CASE("Window fit: the side panel's toolpath list shows every row whole down to its buttons") {
  RoadDocument road;
  for (const wchar_t* name : {L"Roughing", L"Finishing", L"Waterline", L"Pencil", L"Contour", L"Pocket"}) {
    auto op = std::make_shared<tvOpRough>();
    op->SetDescription(name);
    road.Job()->AddOperation(op);
  }
  MainFrameFixture main;
  main.frame->SetSize(1000, 900);  // a main window a person would open on these screens
  main.frame->Show();
  auto* pane = dynamic_cast<LeftPane*>(main.frame->GetLeftPane());
  REQUIRE(pane);
  pane->UpdateSetupSummary(road.doc.get());
  pane->UpdateToolpathList(road.doc.get());
  settle(main.frame);
  wxListCtrl* list = pane->GetToolpathList();
  REQUIRE(list->GetItemCount() == 6);
  // The panel is tall enough for all six rows: each shows whole.
  for (long row = 0; row < list->GetItemCount(); ++row) {
    wxRect rect;
    REQUIRE(list->GetItemRect(row, rect));
    CHECK_MESSAGE(rect.GetBottom() < list->GetClientSize().y,
                  "row " << row << " ends at " << rect.GetBottom() << ", the list shows " << list->GetClientSize().y);
  }
  // No empty band under the buttons: the list reaches down to them.
  const wxRect buttons = pane->GetClearButton()->GetRect();
  CHECK(pane->GetClientSize().y - buttons.GetBottom() < 3 * list->GetCharHeight());
  checkWhole(pane);
  CHECK(saveWindowPng(main.frame, "fit_side_panel_" + screenName()));
}

TEST_CASE("Window fit: the drill table shows its tip angle, values and headings whole") {
  std::vector<CDrillGroup> groups = drillGroups();
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    dlgSelectDrills dialog(nullptr, 10195, "Select Drills", wxDefaultPosition, wxSize(400, 300),
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    dialog.isMM_ = mm;
    dialog.groups_ = &groups;
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* drills = static_cast<dlgSelectDrills*>(d);
      REQUIRE(drills->SelectRow(1));
      CHECK(drills->GetTipAngleChoice()->GetStringSelection() == "118");
      CHECK(saveWindowPng(drills, std::string("fit_select_drills_") + (mm ? "mm_" : "inch_") + screenName()));
      settle(drills);
      checkWhole(drills);
      checkOnScreen(drills);
      drills->Hide();
    });
    dialog.ShowModal();
  }
}

TEST_CASE("Window fit: the hole list shows its headings and values whole") {
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    auto* dialog = new dlgHoles(nullptr, wxID_ANY, "Hole Locations", wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxSYSTEM_MENU);
    dialog->isMM_ = mm;
    dialog->topZ_ = 25;
    for (int i = 0; i < 12; ++i) {
      CHole h;
      h.centre = Point2d(-1234.5 + 211.3 * i, 876.25 - 97.1 * i);
      h.diameter = i % 2 ? 12.7 : 6.35;
      h.zmin = -0.5;
      h.zmax = 25;
      h.type = 1 + i % 3;
      h.enabled = i % 4 != 0;
      dialog->holes_.push_back(h);
    }
    dialog->ShowModal();  // fills the list and shows it without a loop
    settle(dialog);
    checkWhole(dialog);
    checkOnScreen(dialog);
    CHECK(saveWindowPng(dialog, std::string("fit_hole_list_") + (mm ? "mm_" : "inch_") + screenName()));
    dialog->Destroy();
  }
}

TEST_CASE("Window fit: the inspection window shows two warnings without scrolling") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  const Box3 stock = road.Job()->GetStock()->GetBounds();
  const double z = stock.max.z - 2;
  auto square = [z](double x0, double y0, double side, bool outside) {
    CPolylinef p;
    for (auto [x, y] : {std::pair{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}})
      p.Add(Pointf(Point(x, y, z)));
    CContourRef c(p);
    c.SetFlip(outside);
    return drawingEdge(c);
  };
  // Two squares 2 mm apart and a 4 mm square cut inside: two warnings.
  auto contour = std::make_shared<tvOpContour>();
  contour->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  contour->SetStepdown(Dimension(1, 3.0));
  contour->SetDescription(L"Outline of the two brackets");
  contour->AddContour(square(stock.min.x + 10, stock.min.y + 10, 20, true));
  contour->AddContour(square(stock.min.x + 32, stock.min.y + 10, 20, true));
  contour->AddContour(square(stock.min.x + 10, stock.min.y + 50, 4, false));
  road.Job()->AddOperation(contour);
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
    REQUIRE(dialog);
    REQUIRE(contour->GetWarnings().size() == 2u);
    settle(dialog);
    checkWhole(dialog);
    checkOnScreen(dialog);
    CHECK(saveWindowPng(dialog, std::string("fit_inspect_warnings_") + (mm ? "mm_" : "inch_") + screenName()));
    dialog->OnDone();
  }
  setDisplayMM(true);
}

TEST_CASE("Window fit: the G-code save dialog stays on the screen at its second opening") {
  RoadDocument road;
  CPostList posts;
  REQUIRE(posts.Load(wxString::FromUTF8(std::string(TV_POSTS_DIR) + "/")));
  posts.SetDefaultDir(toWide(freshTestFolder("savefit")));
  const wxRect area = wxDisplay(0u).GetClientArea();
  // The first opening is made larger than the screen, as a person may drag
  // it or as the toolkit may grow it; the chooser opens at the size it had
  // when it was last closed.
  {
    RunFileDialogs run([&](wxDialog* d) {
      settle(d);
      gtk_window_resize(GTK_WINDOW(d->GetHandle()), area.width + 100, area.height + 100);
      settle(d);
      const wxRect grown = windowOnScreen(d);
      CHECK(grown.height > area.height);
      d->EndModal(wxID_CANCEL);
    });
    CHECK(posts.ShowSaveDialog("Top Setup") == wxID_CANCEL);
    CHECK(run.runs == 1);
  }
  {
    RunFileDialogs run([&](wxDialog* d) {
      settle(d);
      checkOnScreen(d);
      // The toolkit's own dialog: its picture is taken from the screen.
      const wxRect rect = windowOnScreen(d);
      CHECK(savePng(screenImage(rect), TV_BUILD_DIR "/fit_save_dialog_" + screenName() + ".png"));
      d->EndModal(wxID_CANCEL);
    });
    CHECK(posts.ShowSaveDialog("Top Setup") == wxID_CANCEL);
    CHECK(run.runs == 1);
  }
}
