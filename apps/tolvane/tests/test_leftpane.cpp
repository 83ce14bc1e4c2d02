// The workflow side panel: its links and buttons run their commands, the
// summary shows the document's values, the list shows every setup's
// operations, and dragging a row reorders its setup.
#include <doctest/doctest.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "camlib/tvOpRough.h"
#include "panel/LeftPane.h"
#include "WindowShot.h"
#include "road_support.h"

using namespace roadtest;

namespace {

// A shown frame with the side panel in it, recording every command the panel asks for instead of
// running it. The runner belongs to the LeftPane class, not to one pane, so keep one Panel alive
// at a time.
struct Panel {
  wxFrame* frame;
  LeftPane* pane;
  std::vector<std::pair<std::string, std::string>> ran;  // name, UUID
  Panel() {
    frame = new wxFrame(nullptr, wxID_ANY, "panel", wxDefaultPosition, wxSize(400, 800));
    pane = new LeftPane(frame);
    frame->Show();
    // The runner captures this Panel's address, so a copied or moved Panel would not receive the
    // commands.
    LeftPane::SetCommandRunner([this](const std::string& name, const json_value& args) {
      // Stays empty when the arguments hold no UUID; the Calculate and Clear checks rely on that.
      std::string uuid;
      args.Find("UUID").GetString(uuid);
      ran.emplace_back(name, uuid);
    });
  }
  ~Panel() {
    // Cleared first, so no command can reach the destroyed `ran` list through the captured
    // pointer.
    LeftPane::SetCommandRunner({});
    // The pane is a child of the frame and goes with it; deleting it here as well would free it
    // twice.
    frame->Destroy();
  }
  void update(CTolvaneDoc* doc) {
    pane->UpdateSetupSummary(doc);
    pane->UpdateToolpathList(doc);
  }
  wxString link(int id) { return pane->GetLink(id)->GetLabel(); }
  // Reads the order from the document, not from the list control, so the drag tests check what was
  // really changed.
  std::vector<std::wstring> names(const RoadDocument& road, size_t setup = 0) {
    std::vector<std::wstring> out;
    for (const auto& op : road.Job()->GetSetup(setup)->GetOperations()) out.push_back(op->GetDescription());
    return out;
  }
};

// Returns the operation so that a test can compare its UUID with the one a command received.
std::shared_ptr<tvOpRough> addNamed(const RoadDocument& road, const wchar_t* name) {
  auto op = std::make_shared<tvOpRough>();
  op->SetDescription(name);
  road.Job()->AddOperation(op);
  return op;
}

}  // namespace

TEST_CASE("Side panel: each link and button runs exactly its command") {
  RoadDocument road;
  Panel p;
  p.update(road.doc.get());
  const std::pair<int, const char*> links[] = {
      {10006, "selectmaterial"}, {10007, "definestock2"},     {10008, "SetProgramZero3a"},
      {10009, "setmaxdepth"},    {10013, "DefineBoundary"},   {10014, "MoveSupports"},
      {10010, "SetJobType"},     {10011, "settolerance"},     {10004, "SetAreaToMachine"},
      {10012, "setmachiningmargin"},
  };
  for (const auto& link : links) {
    // CAPTURE gets link.second rather than `name`: doctest wraps its argument in a lambda, and
    // C++17 lambdas cannot capture structured bindings.
    const auto& [id, name] = link;
    CAPTURE(link.second);
    p.ran.clear();
    wxHyperlinkEvent e(p.pane->GetLink(id), id, wxEmptyString);
    // ProcessEvent runs the handlers before it returns, so the command is already recorded on the
    // next line.
    p.pane->GetLink(id)->GetEventHandler()->ProcessEvent(e);
    // Exactly one entry: a handler bound twice would give two, and an unbound one would make the
    // index below invalid.
    REQUIRE(p.ran.size() == 1);
    CHECK(p.ran[0].first == name);
  }
  const std::pair<wxButton*, const char*> buttons[] = {
      {p.pane->GetCalculateButton(), "InspectToolpath"}, {p.pane->GetClearButton(), "DeleteToolpath"}};
  for (const auto& [button, name] : buttons) {
    p.ran.clear();
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    REQUIRE(p.ran.size() == 1);
    CHECK(p.ran[0].first == name);
    CHECK(p.ran[0].second.empty());
  }
  auto op = addNamed(road, L"A");
  p.update(road.doc.get());
  p.ran.clear();
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, 10018);
  // "A" is the only operation, so row 0 must yield its UUID.
  activate.m_itemIndex = 0;
  p.pane->OnToolpathActivated(activate);
  REQUIRE(p.ran.size() == 1);
  CHECK(p.ran[0] == std::make_pair(std::string("EditToolpath"), op->GetUuid()));
}

TEST_CASE("Side panel: no placeholder text before the first summary; every value after it") {
  RoadDocument road;
  Panel p;
  // Link ids of the rows every model shows, then those a relief hides.
  const int always[] = {10005, 10006, 10007, 10008, 10009, 10013, 10011, 10004};
  const int sometimes[] = {10014, 10010, 10012};
  // Gives an empty string both for a hidden link and for a visible one without text. That is why
  // the first loop also reads the label directly: a hidden link could still hold placeholder text.
  auto shownText = [&](int id) {
    wxHyperlinkCtrl* link = p.pane->GetLink(id);
    return link->IsShownOnScreen() ? link->GetLabel() : wxString();
  };
  for (const int id : always) {
    CAPTURE(id);
    CHECK(shownText(id).empty());
    CHECK(p.pane->GetLink(id)->GetLabel().empty());
  }
  for (const int id : sometimes) {
    CAPTURE(id);
    CHECK(shownText(id).empty());
  }
  CHECK(saveWindowPng(p.frame, "side_panel_before_model"));

  // Set before the update, because the panel takes the document's values only when it is told to
  // refresh.
  road.Job()->SetMachineEntireStock(false);
  p.update(road.doc.get());
  for (const int id : always) {
    CAPTURE(id);
    CHECK_FALSE(shownText(id).empty());
  }
  for (const int id : sometimes) {
    CAPTURE(id);
    CHECK_FALSE(shownText(id).empty());
  }
  CHECK(saveWindowPng(p.frame, "side_panel_with_model"));
}

TEST_CASE("Side panel: the summary shows material, program zero and lengths with a point") {
  RoadDocument road;
  Panel p;
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    CAPTURE(locale);
    // Copied into a string, since the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, locale);
    setDisplayMM(false);
    // The tolerance is held in millimetres: 0.025 / 25.4 is 0.00098, shown as 0.0010 in. The same
    // value reads 0.0250 mm further down.
    road.Job()->SetTolerance(0.025);
    p.update(road.doc.get());
    // The labels were formatted during the update, so the locale can be put back before they are
    // checked.
    std::setlocale(LC_ALL, before.c_str());
    CHECK(p.link(10006) == "Aluminum - 6061");
    CHECK(p.link(10008) == " (SW Corner, Top Z)");
    CHECK(p.link(10011) == "0.0010 in");
  }
  setDisplayMM(true);
  p.update(road.doc.get());
  CHECK(p.link(10011) == "0.0250 mm");
  CHECK(p.link(10013) == "Edit");
  // There are no operations yet, so there is nothing to calculate; the flip job test sees the
  // button shown.
  CHECK_FALSE(p.pane->GetCalculateButton()->IsShown());
}

TEST_CASE("Side panel: a flip job with three operations shows six rows, top setup first") {
  RoadDocument road;
  // The job is flipped before operations are added, and each one then appears in both setups:
  // three names make rows 0 to 2 for the top and 3 to 5 for the bottom.
  road.Job()->MakeFlipJob();
  for (const wchar_t* n : {L"A", L"B", L"C"}) addNamed(road, n);
  Panel p;
  p.update(road.doc.get());
  wxListCtrl* list = p.pane->GetToolpathList();
  REQUIRE(list->GetItemCount() == 6);
  CHECK(list->GetItemText(0) == " [Top Setup]   A");
  CHECK(list->GetItemText(2) == " [Top Setup]   C");
  CHECK(list->GetItemText(3) == " [Bottom Setup]   A");
  CHECK(p.pane->GetCalculateButton()->IsShown());
  CHECK(p.pane->GetCalculateButton()->GetLabel() == "Calculate Toolpaths");

  // Unticking a row disables that operation only.
  list->CheckItem(4, false);
  wxListEvent e(wxEVT_LIST_ITEM_UNCHECKED, 10018);
  // Row 4 is the second row of the bottom setup (4 - 3 = 1), hence setup 1, operation 1 below.
  e.m_itemIndex = 4;
  p.pane->OnToolpathChecked(e);
  CHECK_FALSE(road.Job()->GetSetup(1)->GetOperation(1)->IsEnabled());
  // The top setup's "B" has its own enabled flag and must not follow the bottom one.
  CHECK(road.Job()->GetSetup(0)->GetOperation(1)->IsEnabled());
}

TEST_CASE("Side panel: dragging a row reorders the operations of its setup") {
  RoadDocument road;
  for (const wchar_t* n : {L"A", L"B", L"C", L"D"}) addNamed(road, n);
  Panel p;
  p.update(road.doc.get());
  wxListCtrl* list = p.pane->GetToolpathList();
  // A point three quarters down the row, where a drop means "after this row"; upperHalf aims a
  // quarter down, meaning "before it".
  auto lowerHalf = [&](int row) {
    wxRect r;
    list->GetItemRect(row, r);
    return wxPoint(r.x + 5, r.y + r.height * 3 / 4);
  };
  auto upperHalf = [&](int row) {
    wxRect r;
    list->GetItemRect(row, r);
    return wxPoint(r.x + 5, r.y + r.height / 4);
  };
  // The result is a gap between rows, not a row: the lower half of row 2 gives gap 3, the upper
  // half of row 1 gives gap 1. The last argument is the dragged row.
  CHECK(getDropTargetRow(list, lowerHalf(2), 0) == 3);
  CHECK(getDropTargetRow(list, upperHalf(1), 3) == 1);

  p.pane->BeginDrag(0);
  // Gap 3 is counted with A still in place. Once A leaves row 0 the others move up, so it ends at
  // index 2, between C and D.
  p.pane->DropOn(getDropTargetRow(list, lowerHalf(2), 0));
  CHECK(p.names(road) == std::vector<std::wstring>{L"B", L"C", L"A", L"D"});

  // Back to A, B, C, D for the second case.
  road.Job()->GetSetup(0)->MoveOperation(2, 0);
  // The document was changed behind the panel's back, so the list has to be refreshed before the
  // next drag.
  p.update(road.doc.get());
  p.pane->BeginDrag(3);
  // Dragging upwards needs no such shift: D goes into gap 1 and lands at index 1.
  p.pane->DropOn(getDropTargetRow(list, upperHalf(1), 3));
  CHECK(p.names(road) == std::vector<std::wstring>{L"A", L"D", L"B", L"C"});

  // The row just below, and a drop on itself, change nothing.
  p.pane->BeginDrag(1);
  // Gap 2 is the lower edge of row 1 and the upper edge of row 2, so neither drop moves anything.
  p.pane->DropOn(2);
  p.pane->BeginDrag(2);
  p.pane->DropOn(2);
  CHECK(p.names(road) == std::vector<std::wstring>{L"A", L"D", L"B", L"C"});
}
