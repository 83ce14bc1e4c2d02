// What a calculation could not cut reaches the user: after "InspectToolpath"
// calculates, the inspection window lists each operation's warnings with the
// operation's name and the places, and shows no such box when there are none.
#include <doctest/doctest.h>
#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "../../../libs/camlib/tests/RecordingOutput.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "WindowShot.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpPocket.h"
#include "camlib/Stock.h"
#include "camlib/Output.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/InspectDialog.h"
#include "road_support.h"

using namespace roadtest;

namespace {

CContourRef square(double x0, double y0, double side, double z) {
  CPolylinef p;
  for (auto [x, y] : {std::pair{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}})
    p.Add(Pointf(Point(x, y, z)));
  CContourRef c(p);
  c.SetFlip(true);  // cut outside
  return drawingEdge(c);
}

std::shared_ptr<tvOpContour> addContour(const std::shared_ptr<CJob>& job, const std::wstring& name,
                                        double gap) {
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  op->SetRpm(18000);  // within the default machine's range: no note on the speed
  op->SetStepdown(Dimension(1, 3.0));
  op->SetDescription(name);
  op->AddContour(square(0, 0, 20, -2));
  op->AddContour(square(20 + gap, 0, 20, -2));
  job->AddOperation(op);
  return op;
}

// Every text the window shows: labels, text boxes and list rows of its
// visible controls, one per line.
void collectShownText(wxWindow* window, std::string& out) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown()) continue;
    if (auto* label = dynamic_cast<wxStaticText*>(child)) out += label->GetLabelText().utf8_string() + "\n";
    if (auto* box = dynamic_cast<wxTextCtrl*>(child)) out += box->GetValue().utf8_string() + "\n";
    if (auto* list = dynamic_cast<wxListBox*>(child))
      for (unsigned i = 0; i < list->GetCount(); ++i) out += list->GetString(i).utf8_string() + "\n";
    collectShownText(child, out);
  }
}

std::string shownText(wxWindow* window) {
  std::string text;
  collectShownText(window, text);
  return text;
}

// The numbers a program loads its tools under, in order.
class ToolRecorderOutput : public RecordingOutput {
public:
  std::vector<int> numbers;
  bool SetTool(std::shared_ptr<CTool> tool) override {
    numbers.push_back(tool ? tool->GetToolNumber() : 0);
    return true;
  }
};

}  // namespace

namespace {

// A pointed drill as the drill command makes it: its width in the shank, a
// 0.0254 mm tip and flutes up to the width at half the point angle.
std::shared_ptr<CTool> pointedDrill(int number, double diameter, double point) {
  auto tool = makeTool();
  tool->SetMetric(true);
  tool->SetDiameterMM(0.0254);
  tool->SetTaperAngle(point / 2);
  tool->SetFluteLengthMM(taperHeightAtRadius(0.0254, point / 2, diameter / 2));
  tool->SetShaftDiameterMM(diameter);
  tool->SetToolNumber(number);
  tool->SetRpm(18000);
  return tool;
}

InspectDialog* inspect() {
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  return dialog;
}

}  // namespace

TEST_CASE("Inspect: the warnings of a calculation are shown with the operation's name and the places") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  // Two squares 2 mm apart: a 6 mm cutter cannot pass between them. Another
  // contour, of squares far apart, has nothing to report.
  auto close = addContour(road.Job(), L"Two close squares", 2.0);
  addContour(road.Job(), L"Two squares far apart", 30.0);
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  const std::string text = shownText(dialog);
  CAPTURE(text);
  // The operation's name leads its warning; the other operation has none.
  const size_t at = text.find("Two close squares: ");
  REQUIRE(at != std::string::npos);
  const std::string warning = text.substr(at, text.find('\n', at) - at);
  CHECK(warning.find("cannot pass") != std::string::npos);
  CHECK(text.find("Two squares far apart: ") == std::string::npos);
  CHECK(text.find("Toolpath warnings (places in mm, measured from program zero):") != std::string::npos);
  // The place named lies in the strip left between the squares.
  const size_t near = warning.find("near (");
  REQUIRE(near != std::string::npos);
  double x = 0, y = 0;
  REQUIRE(std::sscanf(warning.c_str() + near, "near (%lf, %lf)", &x, &y) == 2);
  CHECK(x > 20.0);
  CHECK(x < 22.0);
  CHECK(y > 0.0);
  CHECK(y < 20.0);
  CHECK(saveWindowPng(dialog, "inspect_warnings"));
  dialog->OnDone();

  // Without warnings the box is not shown.
  REQUIRE(road.Job()->RemoveOperation(close));
  for (const auto& op : road.Job()->GetSetup(0)->GetOperations()) op->SetDirty();
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  CHECK(shownText(dialog).find("Toolpath warnings") == std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_no_warnings"));
  dialog->OnDone();
}

TEST_CASE("Inspect: a tool wider than its holes and a contour that cuts nothing are named from program zero") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  const Box3 stock = road.Job()->GetStock()->GetBounds();
  // Program zero at the stock's right side, middle and top, away from the
  // model's origin.
  REQUIRE(road.Job()->SetProgramZero(1, 2, 1));
  const Point zero = road.Job()->GetProgramZero();
  REQUIRE(std::fabs(zero.x) + std::fabs(zero.y) > 1.0);

  // A 3 mm hole 5 mm deep drilled with a flat 6 mm tool.
  auto drilling = std::make_shared<tvOpDrilling>();
  drilling->SetTool(makeEndMillMM(2, 6, 20, 6, 50, 2));
  drilling->SetDescription(L"Holes");
  const Point2d hole(stock.min.x + 10, stock.min.y + 10);
  drilling->AddLocation(hole.x, hole.y, stock.max.z - 5, 3, stock.max.z);
  road.Job()->AddOperation(drilling);
  // A contour on outlines picked at the stock's top.
  auto contour = std::make_shared<tvOpContour>();
  contour->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  contour->SetDescription(L"Top outline");
  contour->AddContour(square(stock.min.x + 20, stock.min.y + 20, 10, stock.max.z));
  road.Job()->AddOperation(contour);

  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  const std::string text = shownText(dialog);
  CAPTURE(text);
  const std::string place = fmt::format("({:.3f}, {:.3f})", hole.x - zero.x, hole.y - zero.y);
  CHECK(text.find("Holes: The tool cuts 6.000 mm wide in the 3.000 mm holes at " + place) != std::string::npos);
  CHECK(text.find("Top outline: These toolpaths cut no material") != std::string::npos);
  CHECK(text.find("the picked outlines lie at the top of the stock") != std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_wide_drill_and_nothing_cut"));
  dialog->OnDone();
}

TEST_CASE("Inspect: with lengths shown in inches the warnings of contour, pocket and drilling are in inches") {
  RoadDocument road;
  struct KeepDisplayMM {
    ~KeepDisplayMM() { setDisplayMM(true); }
  } keep;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  const Box3 stock = road.Job()->GetStock()->GetBounds();
  REQUIRE(road.Job()->SetProgramZero(1, 2, 1));
  const Point zero = road.Job()->GetProgramZero();
  const double z = stock.max.z - 2;

  // A contour between two squares 2 mm apart and inside a 4 mm square, a
  // pocket in a 4 mm square (a 6 mm cutter passes and fits nowhere), and a
  // 3 mm hole drilled with the 6 mm tool.
  const Point2d at(stock.min.x + 10, stock.min.y + 10);
  auto contour = std::make_shared<tvOpContour>();
  contour->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  contour->SetStepdown(Dimension(1, 3.0));
  contour->SetDescription(L"Contour");
  contour->AddContour(square(at.x, at.y, 20, z));
  contour->AddContour(square(at.x + 22, at.y, 20, z));
  CContourRef small = square(at.x, at.y + 40, 4, z);
  small.SetFlip(false);  // cut inside
  contour->AddContour(small);
  road.Job()->AddOperation(contour);
  auto pocket = std::make_shared<tvOpPocket>();
  pocket->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  pocket->SetStepdown(Dimension(1, 3.0));
  pocket->SetStepover(Dimension(1, 2.0));
  pocket->SetDescription(L"Pocket");
  pocket->AddContour(small);
  road.Job()->AddOperation(pocket);
  auto drilling = std::make_shared<tvOpDrilling>();
  drilling->SetTool(makeEndMillMM(2, 6, 20, 6, 50, 2));
  drilling->SetDescription(L"Holes");
  drilling->AddLocation(at.x + 60, at.y, stock.max.z - 5, 3, stock.max.z);
  road.Job()->AddOperation(drilling);

  setDisplayMM(false);
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  std::string text = shownText(dialog);
  CAPTURE(text);
  auto inch = [](double mm) { return fmt::format("{:.4f}", mm / 25.4); };
  const std::string hole = "(" + inch(at.x + 60 - zero.x) + ", " + inch(at.y - zero.y) + ")";
  CHECK(text.find("Toolpath warnings (places in inches, measured from program zero):") != std::string::npos);
  CHECK(text.find("Contour: The tool cannot pass between the picked shapes near (") != std::string::npos);
  CHECK(text.find("Contour: The shape near (") != std::string::npos);
  CHECK(text.find("is too small for the tool (cutting radius 0.1181 in) and is not cut.") != std::string::npos);
  CHECK(text.find("Pocket: The area near (") != std::string::npos);
  CHECK(text.find("Holes: The tool cuts 0.2362 in wide in the 0.1181 in holes at " + hole +
                  ": 0.0591 in past their walls.") != std::string::npos);
  CHECK(text.find("mm") == std::string::npos);
  // The places in inches: the strip between the squares, from program zero.
  const size_t near = text.find("cannot pass between the picked shapes near (");
  REQUIRE(near != std::string::npos);
  double x = 0, y = 0;
  REQUIRE(std::sscanf(text.c_str() + text.find('(', near), "(%lf, %lf)", &x, &y) == 2);
  CHECK(x * 25.4 > at.x + 20 - zero.x);
  CHECK(x * 25.4 < at.x + 22 - zero.x);
  CHECK(y * 25.4 > at.y - zero.y);
  CHECK(y * 25.4 < at.y + 20 - zero.y);
  CHECK(saveWindowPng(dialog, "inspect_warnings_inch"));

  // Back in millimetres the same window reads as before.
  setDisplayMM(true);
  dialog->ShowWarnings();
  text = shownText(dialog);
  CHECK(text.find("Toolpath warnings (places in mm, measured from program zero):") != std::string::npos);
  CHECK(text.find("is too small for the tool (cutting radius 3.000 mm) and is not cut.") != std::string::npos);
  CHECK(text.find(fmt::format("Holes: The tool cuts 6.000 mm wide in the 3.000 mm holes at ({:.3f}, {:.3f}): "
                              "1.500 mm past their walls.",
                              at.x + 60 - zero.x, at.y - zero.y)) != std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_warnings_mm"));
  dialog->OnDone();
}

TEST_CASE("Inspect: two operations whose different tools share a number are warned of") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  // Far apart squares: nothing else to report.
  auto first = addContour(road.Job(), L"Long flutes", 30.0);
  first->SetTool(makeEndMillMM(102, 6, 20, 6, 50, 2));
  first->SetRpm(18000);
  auto second = addContour(road.Job(), L"Short flutes", 30.0);
  second->SetTool(makeEndMillMM(102, 6, 12, 6, 50, 2));
  second->SetRpm(18000);
  // The first tool again, as its own object in inches: the same cutter.
  auto third = addContour(road.Job(), L"Same tool in inches", 30.0);
  third->SetTool(makeEndMill(102, 6 / 25.4, 20 / 25.4, 6 / 25.4, 50 / 25.4, 2));
  third->SetRpm(18000);
  // Another cutter under another number: nothing to say. (The cutter of
  // "Short flutes" under another number would go out as that one does.)
  auto fourth = addContour(road.Job(), L"Own number", 30.0);
  fourth->SetTool(makeEndMillMM(7, 6, 16, 6, 50, 2));
  fourth->SetRpm(18000);

  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  const std::string text = shownText(dialog);
  CAPTURE(text);
  const size_t at = text.find("Short flutes: Its tool (");
  REQUIRE(at != std::string::npos);
  const std::string warning = text.substr(at, text.find('\n', at) - at);
  CHECK(warning.find("has the number 102 of another tool, the tool of \"Long flutes\"") != std::string::npos);
  // What differs is named; the program loads the second cutter under a
  // number of its own.
  CHECK(warning.find("differs from it in flute length 12.000 mm against 20.000 mm.") != std::string::npos);
  CHECK(warning.find("The program loads this tool as tool 103, so that one number names one cutter.") !=
        std::string::npos);
  CHECK(text.find("Long flutes: ") == std::string::npos);
  CHECK(text.find("Same tool in inches: ") == std::string::npos);
  CHECK(text.find("Own number: ") == std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_shared_tool_number"));
  // With the first toolpath unticked the program writes the short flutes
  // alone under 102: the note goes, and comes back with the tick.
  {
    auto* list = dynamic_cast<wxCheckListBox*>(dialog->FindWindow(wxXmlResource::GetXRCID("idList")));
    REQUIRE(list != nullptr);
    list->Check(0, false);
    dialog->OnToolpathCheck(0);
    CHECK(shownText(dialog).find("Short flutes: Its tool (") == std::string::npos);
    list->Check(0, true);
    dialog->OnToolpathCheck(0);
    CHECK(shownText(dialog).find("Short flutes: Its tool (") != std::string::npos);
  }
  dialog->OnDone();

  // The operations' own tool 102 beside the default set's 102, in inches:
  // both read "End 0.1250 in, #102", so the lengths that differ are named.
  {
    const bool displayMM = getDisplayMM();
    setDisplayMM(false);
    first->SetTool(makeDefaultTool102());
    first->SetRpm(18000);
    second->SetTool(makeEndMill(102, 0.125, 0.375, 0.125, 1.0, 2));
    second->SetRpm(18000);
    third->SetTool(makeDefaultTool102());
    third->SetRpm(18000);
    for (const auto& op : road.Job()->GetSetup(0)->GetOperations()) op->SetDirty();
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    dialog = CCMDInspectToolpath::Instance()->GetDialog();
    REQUIRE(dialog);
    const std::string inches = shownText(dialog);
    CAPTURE(inches);
    CHECK(inches.find("Short flutes: Its tool (End 0.1250 in, #102) has the number 102 of another tool, the tool of "
                      "\"Long flutes\" (End 0.1250 in, #102), and differs from it in flute length 0.3750 in against "
                      "0.5000 in, overall length 1.0000 in against 1.2500 in. The program loads this tool as tool "
                      "103") != std::string::npos);
    CHECK(inches.find("Same tool in inches: ") == std::string::npos);
    CHECK(saveWindowPng(dialog, "inspect_shared_tool_number_inch"));
    dialog->OnDone();
    setDisplayMM(displayMM);
    first->SetTool(makeEndMillMM(102, 6, 20, 6, 50, 2));
    second->SetTool(makeEndMillMM(102, 6, 12, 6, 50, 2));
    third->SetTool(makeEndMill(102, 6 / 25.4, 20 / 25.4, 6 / 25.4, 50 / 25.4, 2));
    for (const auto& op : {first, second, third}) op->SetRpm(18000);
  }

  // With the second operation's tool given a number of its own the warning goes.
  second->SetTool(makeEndMillMM(103, 6, 12, 6, 50, 2));
  second->SetRpm(18000);
  for (const auto& op : road.Job()->GetSetup(0)->GetOperations()) op->SetDirty();
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  dialog = CCMDInspectToolpath::Instance()->GetDialog();
  REQUIRE(dialog);
  CHECK(shownText(dialog).find("Toolpath warnings") == std::string::npos);
  dialog->OnDone();
}


TEST_CASE("Inspect: the note on a tool's number gives the number the tool list shows and the program loads") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  // The default set, then Select Tool opened on an operation's own 102: it
  // joins the list as 103 beside the default set's 102.
  CToolLibrary* library = road.doc->GetToolLibrary();  // empty, as a fresh user's
  std::shared_ptr<CTool> defaultSet102;
  for (const auto& tool : {makeBallMill(101, 0.125, 0.375, 0.125, 1.0, 2), makeEndMill(102, 0.125, 0.375, 0.125, 1.0, 2)})
    defaultSet102 = library->AddUnderOwnNumber(tool);
  REQUIRE(library->AddUnderOwnNumber(makeDefaultTool102())->GetToolNumber() == 103);
  auto own = addContour(road.Job(), L"Own tool", 30.0);
  own->SetTool(makeDefaultTool102());
  own->SetRpm(18000);
  auto listed = addContour(road.Job(), L"Listed tool", 30.0);
  listed->SetTool(defaultSet102->Clone());
  listed->SetRpm(18000);
  for (const bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    InspectDialog* dialog = inspect();
    const std::string text = shownText(dialog);
    CAPTURE(text);
    CHECK(text.find(std::string("Own tool: Its tool (") + (mm ? "End 3.175 mm" : "End 0.1250 in") +
                    ", #102) is tool 103 in the tool list. The program loads it as tool 103, the number the tool "
                    "list gives it.") != std::string::npos);
    CHECK(text.find("Listed tool: ") == std::string::npos);
    if (mm) CHECK(saveWindowPng(dialog, "inspect_tool_list_number"));
    // The program says the same.
    ToolRecorderOutput recorder;
    REQUIRE(road.Job()->OutputSetup(0, &recorder, nullptr));
    CHECK(recorder.numbers == std::vector<int>{103, 102});
    dialog->OnDone();
    for (const auto& op : road.Job()->GetSetup(0)->GetOperations()) op->SetDirty();
  }
  setDisplayMM(true);
}

TEST_CASE("Inspect: a pointed drill is described by its own kind and sizes in the note on its number") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  const Box3 stock = road.Job()->GetStock()->GetBounds();
  auto flat = addContour(road.Job(), L"Flat", 30.0);
  flat->SetTool(makeEndMillMM(57, 6, 20, 6, 50, 2));
  flat->SetRpm(18000);
  auto drilling = std::make_shared<tvOpDrilling>();
  drilling->SetTool(pointedDrill(57, 6, 118));
  drilling->SetDescription(L"Holes");
  drilling->AddLocation(stock.min.x + 10, stock.min.y + 10, stock.max.z - 5, 6, stock.max.z);
  road.Job()->AddOperation(drilling);
  InspectDialog* dialog = inspect();
  const std::string text = shownText(dialog);
  CAPTURE(text);
  CHECK(text.find("Holes: Its tool (Pointed 6.000 mm, 118.0 degree point, #57) has the number 57 of another tool, "
                  "the tool of \"Flat\" (End 6.000 mm, #57), and differs from it in tip diameter 0.025 mm against "
                  "6.000 mm, flute length 1.787 mm against 20.000 mm") != std::string::npos);
  CHECK(text.find("End 0.025") == std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_drill_note"));
  dialog->OnDone();
}

// Two drills under one number differ in their points: the note speaks of the
// point angle, as it names each drill by its point.
TEST_CASE("Inspect: drills under one number differ in point angle, as their names give it") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  const Box3 stock = road.Job()->GetStock()->GetBounds();
  const double points[2] = {120, 118};
  const wchar_t* names[2] = {L"Wide", L"Narrow"};
  for (int i = 0; i < 2; ++i) {
    auto drilling = std::make_shared<tvOpDrilling>();
    drilling->SetTool(pointedDrill(57, 6, points[i]));
    drilling->SetDescription(names[i]);
    drilling->AddLocation(stock.min.x + 10 + 10 * i, stock.min.y + 10, stock.max.z - 5, 6, stock.max.z);
    road.Job()->AddOperation(drilling);
  }
  InspectDialog* dialog = inspect();
  const std::string text = shownText(dialog);
  CAPTURE(text);
  CHECK(text.find("Narrow: Its tool (Pointed 6.000 mm, 118.0 degree point, #57) has the number 57 of another tool, "
                  "the tool of \"Wide\" (Pointed 6.000 mm, 120.0 degree point, #57), and differs from it in ") !=
        std::string::npos);
  CHECK(text.find("point angle 118.00 degrees against 120.00 degrees") != std::string::npos);
  CHECK(text.find("taper angle") == std::string::npos);
  CHECK(saveWindowPng(dialog, "inspect_drill_points_note"));
  dialog->OnDone();
}

TEST_CASE("Inspect: a toolpath ticked out of the program shows no warnings until it is ticked again") {
  RoadDocument road;
  road.Job()->SetMachineEntireStock(true);  // no margin question
  addContour(road.Job(), L"Far apart", 30.0);
  addContour(road.Job(), L"Two close squares", 2.0);
  InspectDialog* dialog = inspect();
  REQUIRE(shownText(dialog).find("Two close squares: ") != std::string::npos);
  auto* list = dynamic_cast<wxCheckListBox*>(dialog->FindWindow(wxXmlResource::GetXRCID("idList")));
  REQUIRE(list != nullptr);
  REQUIRE(list->GetCount() == 2u);
  list->Check(1, false);
  dialog->OnToolpathCheck(1);
  CHECK(shownText(dialog).find("Two close squares: ") == std::string::npos);
  CHECK(shownText(dialog).find("Toolpath warnings") == std::string::npos);
  list->Check(1, true);
  dialog->OnToolpathCheck(1);
  CHECK(shownText(dialog).find("Two close squares: ") != std::string::npos);
  dialog->OnDone();
}
