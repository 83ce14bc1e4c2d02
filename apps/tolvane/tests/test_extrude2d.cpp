// "Extrude2D": DXF and SVG drawings become 2-D slabs. Units come from the DXF
// header or a question, the thickness from a prompt whose Cancel keeps the
// default; failures say so and leave the old model; Open, dropped and recent
// files reach the command.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>

#include <cmath>

#include "../../../libs/tolvane/tests/DrawingFixtures.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "KeptOp.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "Preferences.h"
#include "RecentFiles.h"
#include "StlFixture.h"
#include "WindowShot.h"
#include "camlib/cam_setup.h"
#include "commands/CCMDOpen.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"

using namespace stlfixture;

namespace {

// Writes small drawings to temporary files, runs Extrude2D on them by name and measures the model
// that lands in the current document. A case loads a DialogScript with answers before the command
// runs, in the order the dialogs come up: notes on parts left out, then the units question, then
// the thickness. Afterwards it compares the recorded dialogs and the slab's size with values
// worked out by hand. The document, the command queue and the display unit are shared by the whole
// test program, so each case drains the queue at its start and end, and those that depend on
// millimetres hold a DisplayMM.
json_value drawingArgs(const std::string& path, bool replace = false) {
  json_value a = json_value::MakeObject();
  a["filename"].SetString(path);
  if (replace) a["replace"].SetBool(true);
  return a;
}

// Lengths in millimetres for the cases, restored afterwards.
struct DisplayMM {
  // A default member initializer runs before the constructor body, so this reads the user's
  // setting before it is switched to millimetres. Reading it in the body after the switch would
  // restore the wrong value.
  bool saved = getDisplayMM();
  DisplayMM() { setDisplayMM(true); }
  ~DisplayMM() { setDisplayMM(saved); }
};

// Answers the units question with the given choice (the one offered when
// negative), recording the choices and the one offered.
DialogScript::Fill chooseUnits(int index, std::vector<wxString>* shown, int* preselected = nullptr) {
  // The pointers are captured by value and written only when the dialog opens, so the variables
  // behind them must outlive the command run. The offered choice is read before SetSelection
  // changes it; with a negative index nothing is changed and OK takes the offer. The list texts
  // are found by searching the dialog's children for its list box.
  return [index, shown, preselected](wxDialog* d) {
    auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
    REQUIRE(choice != nullptr);
    if (preselected) *preselected = choice->GetSelection();
    if (shown) {
      for (wxWindow* child : d->GetChildren())
        if (auto* list = dynamic_cast<wxListBox*>(child))
          for (unsigned i = 0; i < list->GetCount(); ++i) shown->push_back(list->GetString(i));
    }
    if (index >= 0) choice->SetSelection(index);
  };
}

// Null when the document holds no geometry or another kind of it. The pointer is borrowed from the
// document, so fetch it again after a command that may replace the model.
CPolygonModel2* polygonModel() {
  return dynamic_cast<CPolygonModel2*>(document()->GetGeometry().get());
}

// The epsilon is relative, not a length: doctest scales it by one plus the larger magnitude, so 20
// mm may be off by about 0.002 mm. That absorbs rounding in the mesh but not a wrong unit factor.
void checkSize(const Point& size, double x, double y, double z) {
  CHECK(size.x == doctest::Approx(x).epsilon(1e-4));
  CHECK(size.y == doctest::Approx(y).epsilon(1e-4));
  CHECK(size.z == doctest::Approx(z).epsilon(1e-4));
}

// Counts the first setup only, which is enough here because the cases add their operation to a job
// without further setups.
size_t operationCount() { return document()->GetJob()->GetSetup(0)->GetOperations().size(); }

}  // namespace

// doctest runs the case from the top once for each SUBCASE, so every header variant starts with a
// drained queue and a fresh DisplayMM. The thickness prompt is the only dialog expected, because a
// header that states units makes the units question unnecessary.
TEST_CASE("Extrude2D: DXF units from the header, thickness asked, Cancel keeps the default") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();

  SUBCASE("$MEASUREMENT 1: millimetres, default 1 mm") {
    TempFile file("mm.dxf", drawing::Dxf().Measurement(1).Polyline({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, true).Text());
    DialogScript dialogs;
    // Cancelling this prompt does not cancel the command: RunCommand still returns true and the
    // offered 1.000 becomes the z size checked below.
    dialogs.CancelText();
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    REQUIRE(dialogs.Offered().size() == 1);
    CHECK(dialogs.Offered()[0] == "1.000");
    CHECK(dialogs.Seen()[0].message == "Enter Geometry Thickness (mm)");
    REQUIRE(polygonModel());
    CHECK(polygonModel()->Is2D());
    checkSize(modelSize(), 20, 10, 1);
    CHECK(drawing::isClosedMesh(polygonModel()->GetObject(0)->GetTriangles()));
  }
  SUBCASE("$INSUNITS 1: inches scaled by 25.4, default 25.4 mm") {
    // The 2 x 1 inch rectangle becomes 50.8 x 25.4 mm. The default thickness is one unit of the
    // file, so an inch drawing offers 25.400 where a metric one offers 1.000.
    TempFile file("in.dxf", drawing::Dxf().InsUnits(1).Polyline({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, true).Text());
    DialogScript dialogs;
    dialogs.CancelText();
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    CHECK(dialogs.Offered().at(0) == "25.400");
    checkSize(modelSize(), 50.8, 25.4, 25.4);
  }
  SUBCASE("$MEASUREMENT 0: inches; a typed thickness is used") {
    TempFile file("in0.dxf", drawing::Dxf().Measurement(0).Square(0, 0, 1).Text());
    DialogScript dialogs;
    // The typed number is read in the display unit, not the file's: the 1 inch square grows to
    // 25.4 mm while the 6 stays 6 mm.
    dialogs.EnterText("6");
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    checkSize(modelSize(), 25.4, 25.4, 6);
  }
  SUBCASE("$INSUNITS 4: millimetres as they stand, default 1 mm") {
    TempFile file("ins4.dxf", drawing::Dxf().InsUnits(4).Square(0, 0, 30).Text());
    DialogScript dialogs;
    dialogs.EnterText("2");
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    CHECK(dialogs.Offered().at(0) == "1.000");
    checkSize(modelSize(), 30, 30, 2);
  }
  runQueue();
}

TEST_CASE("Extrude2D: an SVG with a hole asks its units and keeps the hole") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  TempFile file("hole.svg", drawing::svgSquareWithHole());
  std::vector<wxString> choices;
  DialogScript dialogs;
  // Index 2 is the inch choice. The expected texts fit an outline 144 px wide: at 96 px to the
  // inch that is 38.10 mm, and 144 / 72 = 2 gives 2.00 mm or, read as inches, 50.80 mm.
  dialogs.Expect(wxID_OK, chooseUnits(2, &choices), "units question");
  dialogs.EnterText("5");
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
  CHECK(dialogs.Seen().at(0).title == "Select Units");
  CHECK(choices == std::vector<wxString>{"File is px (96 per inch): (38.10, 38.10 mm)",
                                         "File is MM: (2.00, 2.00 mm)",
                                         "File is Inch: (50.80, 50.80 mm)"});
  checkSize(modelSize(), 50.8, 50.8, 5);
  const auto faces = polygonModel()->GetObject(0)->GetTriangles();
  CHECK(drawing::isClosedMesh(faces));
  // The hole has half the side of the square, so the volume must be (2580.64 - 645.16) * 5 =
  // 9677.4 cubic mm. A slab with the hole filled would have the same outer size but 12903.2, which
  // the size check alone would not notice.
  CHECK(drawing::signedVolume(faces) ==
        doctest::Approx((50.8 * 50.8 - 25.4 * 25.4) * 5).epsilon(1e-5));
  // A drawing loaded without replace starts a job with no operations, and loading it leaves no
  // undo step behind.
  CHECK(operationCount() == 0);
  CHECK(document()->GetUndoCount() == 0);
  runQueue();
}

TEST_CASE("Extrude2D: an SVG comes in at the size it states") {
  // A vector editor's drawing: 196 px square showing a viewBox of 51.858 mm,
  // with a triangle 37.04 x 33.34 mm. A size in px (or a number alone) offers
  // the size at SVG's 96 px to the inch first, chosen by default, beside the
  // sizes at 72; a size in mm, cm, in, pt or pc is taken as it stands; a
  // drawing sized in percent or not at all is drawn by renderers at 96 px to
  // the inch too, and offered so first.
  runQueue();
  // The root sizes are chosen to agree: 196 px * 25.4 / 96 and 147 pt * 25.4 / 72 are both 51.858
  // mm, the width of the viewBox. One user unit is then one millimetre, and the triangle keeps its
  // 37.04 x 33.34 mm however the size is written.
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  const std::string triangle = "<path d='M5 40 L42.04 40 L23.52 6.66 Z'/>";
  const std::string viewBox = " viewBox='0 0 51.858 51.858'";
  // The triangle is about 140 px wide. The MM choice divides by 72, 140 / 72 = 1.94, and the inch
  // choice multiplies that by 25.4 to get 49.39.
  const std::vector<wxString> pixels = {"File is px (96 per inch): (37.04, 33.34 mm)",
                                        "File is MM: (1.94, 1.75 mm)",
                                        "File is Inch: (49.39, 44.45 mm)"};
  // One row for each way of sizing the root element. The last two rows have no usable size, so a
  // viewBox unit counts as one pixel: 37.04 * 25.4 / 96 = 9.80 mm. A size in pt raises no
  // question, yet still offers the inch default of 25.400.
  struct Case {
    std::string root;
    std::vector<wxString> choices;  // empty: no question
    const char* thickness;          // the default offered
    double width, height;           // of the slab, answering the question by default
  } cases[] = {
      {"width='196' height='196'" + viewBox, pixels, "25.400", 37.04, 33.34},
      {"width='196px' height='196px'" + viewBox, pixels, "25.400", 37.04, 33.34},
      {"width='51.858mm' height='51.858mm'" + viewBox, {}, "1.000", 37.04, 33.34},
      {"width='5.1858cm'" + viewBox, {}, "1.000", 37.04, 33.34},
      {"width='147pt' height='147pt'" + viewBox, {}, "25.400", 37.04, 33.34},
      {viewBox,
       {"File is px (96 per inch): (9.80, 8.82 mm)", "File is MM: (0.51, 0.46 mm)",
        "File is Inch: (13.07, 11.76 mm)"},
       "25.400", 37.04 * 25.4 / 96, 33.34 * 25.4 / 96},
      {"width='100%' height='100%'" + viewBox,
       {"File is px (96 per inch): (9.80, 8.82 mm)", "File is MM: (0.51, 0.46 mm)",
        "File is Inch: (13.07, 11.76 mm)"},
       "25.400", 37.04 * 25.4 / 96, 33.34 * 25.4 / 96},
  };
  // Counts the questions over all rows so that only the first is saved as a picture; later ones
  // would overwrite it under the same name.
  int shots = 0;
  for (const Case& c : cases) {
    CAPTURE(c.root);
    TempFile file("triangle.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' " + c.root + ">" + triangle + "</svg>");
    std::vector<wxString> choices;
    // Stays -1 when no question appears, which is how the check after the run tells "not asked"
    // from "asked, with the first choice selected".
    int selected = -1;
    DialogScript dialogs;
    if (!c.choices.empty()) {
      // OK on what the question selects by itself.
      dialogs.Expect(wxID_OK, [&](wxDialog* d) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
        REQUIRE(choice != nullptr);
        selected = choice->GetSelection();
        // The factory is called inside the callback because the index is known only once the
        // dialog exists. Passing the current selection back changes nothing, so the slab shows
        // what a plain OK gives.
        chooseUnits(selected, &choices)(d);
        if (shots++ == 0) CHECK(saveWindowPng(d, "svg_units_question"));
      }, "units question");
    }
    dialogs.CancelText();
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    CHECK(choices == c.choices);
    CHECK(selected == (c.choices.empty() ? -1 : 0));
    CHECK(dialogs.Offered().at(0) == c.thickness);
    const Point size = modelSize();
    CHECK(size.x == doctest::Approx(c.width).epsilon(1e-4));
    CHECK(size.y == doctest::Approx(c.height).epsilon(1e-4));
  }
  runQueue();
}

TEST_CASE("Extrude2D: an SVG element too far away is left out, named, and the rest comes in") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  // Only the 72 x 36 rectangle can be extruded. The second path has no id, so the note names it by
  // its place among the path elements, counting the stray one: number 2.
  TempFile file("far.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='72' height='36'/>"
                           "<path id='stray' d='M0 1e20H1'/><path d='M0 0 L1e38 0 L0 1e38 Z'/></svg>");
  std::vector<wxString> choices;
  DialogScript dialogs;
  // The note comes before the units question, so the first answer must be the OK for it. The sizes
  // in the question already leave out the far elements: 72 px is 19.05 mm at 96 px to the inch,
  // and 72 / 72 is 1.00.
  dialogs.Ok().Expect(wxID_OK, chooseUnits(2, &choices), "units question").EnterText("2");
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
  REQUIRE(dialogs.Seen().size() == 3);
  CHECK(dialogs.Seen()[0].title == "Warning");
  CHECK(dialogs.Seen()[0].message ==
        "Parts of the drawing were left out or not applied:\n"
        "<path id=\"stray\"> was left out: its coordinates are not finite or too far from the origin to extrude.\n"
        "<path> number 2 was left out: its coordinates are not finite or too far from the origin to extrude.");
  CHECK(choices == std::vector<wxString>{"File is px (96 per inch): (19.05, 9.52 mm)",
                                         "File is MM: (1.00, 0.50 mm)", "File is Inch: (25.40, 12.70 mm)"});
  checkSize(modelSize(), 25.4, 12.7, 2);
  runQueue();
}

TEST_CASE("Extrude2D: DXF entities left out are named, and a DXF without outlines says so in its own words") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  // A closed SPLINE given by ten fit points and no control points.
  std::string fitOnly =
      "0\nSPLINE\n8\n0\n100\nAcDbEntity\n100\nAcDbSpline\n210\n0\n220\n0\n230\n1\n70\n9\n71\n3\n72\n0\n"
      "73\n0\n74\n10\n";
  // Ten points on an ellipse around (50, 50). Their number must agree with the 10 given under
  // group code 74 in the header above; 73 gives the control points as 0.
  for (int i = 0; i < 10; ++i) {
    const double a = 2 * 3.141592653589793 * i / 10;
    fitOnly += "11\n" + drawing::Dxf::num(50 + 30 * std::cos(a)) + "\n21\n" +
               drawing::Dxf::num(50 + 20 * std::sin(a)) + "\n31\n0\n";
  }
  const std::string kNamed =
      "Parts of the drawing were left out or not applied:\n"
      "LINE 15: SPLINE given only by fit points; only splines with control points are read";
  {
    drawing::Dxf alone = drawing::Dxf().InsUnits(4);
    alone.body = fitOnly;
    TempFile file("fitonly.dxf", alone.Text());
    DialogScript dialogs;
    // Two dialogs are expected, the note naming the spline and then the error that nothing closed
    // is left. The command returns false only after both.
    dialogs.Ok().Ok();
    CHECK_FALSE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].title == "Warning");
    CHECK(dialogs.Seen()[0].message == kNamed);
    CHECK(dialogs.Seen()[1].message == "The DXF file contained no closed vectors.");
    CHECK(dialogs.Seen()[1].title == "DXF Error");
  }
  {
    drawing::Dxf withSquare = drawing::Dxf().InsUnits(4);
    withSquare.body = fitOnly;
    withSquare.Square(0, 0, 10);
    TempFile file("fitonly_square.dxf", withSquare.Text());
    DialogScript dialogs;
    dialogs.Ok().EnterText("2");
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].title == "Warning");
    CHECK(dialogs.Seen()[0].message == kNamed);
    checkSize(modelSize(), 10, 10, 2);
  }
  runQueue();
}

// No size is compared, so the display unit does not matter here. The hatch has a boundary of its
// own, but that does not count as an outline: the command must still fail.
TEST_CASE("Extrude2D: a DXF of a hatch alone names the hatch before saying it has no outline") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  drawing::Dxf hatch = drawing::Dxf().InsUnits(4);
  hatch.body =
      "0\nHATCH\n8\n0\n100\nAcDbEntity\n100\nAcDbHatch\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n71\n0\n91\n1\n92\n2\n"
      "72\n0\n73\n1\n93\n4\n10\n20\n20\n0\n10\n30\n20\n0\n10\n30\n20\n10\n10\n20\n20\n10\n97\n0\n75\n0\n76\n1\n98\n0\n";
  TempFile file("hatch_only.dxf", hatch.Text());
  DialogScript dialogs;
  dialogs.Ok().Ok();
  CHECK_FALSE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
  REQUIRE(dialogs.Seen().size() == 2);
  CHECK(dialogs.Seen()[0].title == "Warning");
  // The last line of the note, under its heading.
  const std::string note = dialogs.Seen()[0].message.utf8_string();
  // The substring starts after the last newline. If there were none, npos + 1 wraps to 0 and the
  // whole note would be compared, so a missing heading does not upset the helper line itself.
  CHECK(note.substr(note.rfind('\n') + 1) == "1 HATCH entity (fills are not read)");
  CHECK(dialogs.Seen()[1].message == "The DXF file contained no closed vectors.");
  runQueue();
}

namespace {

// The layout of the editor drawings of the SVG cases: a 210 x 150 mm page
// whose user unit is the millimetre, and a 40 mm square at (20, 20).
std::string editorSvg(const std::string& body) {
  // With 210 mm shown as 210 units, a user unit is a millimetre and no units question comes up.
  // The clip rectangle lies in defs and is never drawn, so it must not widen the slab: an empty
  // body gives the 40 x 40 mm of the plain square.
  return "<svg xmlns='http://www.w3.org/2000/svg' width='210mm' height='150mm' viewBox='0 0 210 150'>"
         "<defs><clipPath id='clipPath1'><rect x='150' y='10' width='30' height='30'/></clipPath></defs>"
         "<rect style='fill:#000000' id='plain' x='20' y='20' width='40' height='40'/>" +
         body + "</svg>";
}

}  // namespace

TEST_CASE("Extrude2D: an SVG comes in as renderers draw it, and what is not is named") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  const std::string clipNote =
      "The clip-path of <g id=\"g5\"> was not applied: all of its content comes in (apply the clip in "
      "the drawing first).";
  const std::string openNote = " (only closed outlines are extruded)";
  // Sizes are the extent of the plain square, 20 to 60 both ways, joined with what the body adds.
  // The clipped rectangle spans x 140 to 190 and y 0 to 50, giving 190 - 20 = 170 by 60 - 0 = 60.
  // The closed stroke reaches y 140, giving 140 - 20 = 120. Messages count y upwards, so the open
  // stroke's ends at y 110 and 140 read 50 and 20.
  struct Case {
    std::string what;
    std::string body;
    std::vector<std::string> warnings;  // the messages shown, in order
    double width, height;               // of the slab, in mm
  } cases[] = {
      {"a hidden layer is not read",
       "<g id='layer2' style='display:none'><circle style='fill:#000000' cx='120' cy='60' r='30'/></g>",
       {}, 40, 40},
      {"a clip path is named; what it clips comes in whole",
       "<g id='g5' clip-path='url(#clipPath1)'><rect style='fill:#000000' x='140' y='0' width='50' height='50'/></g>",
       {clipNote}, 170, 60},
      {"a stroke whose ends meet is an outline",
       "<path style='fill:none;stroke:#000000;stroke-width:0.5' d='m 150,110 h 40 v 30 h -40 v -30'/>",
       {}, 170, 120},
      {"what is left out and what is not applied come under one heading",
       "<g id='g5' clip-path='url(#c)'><rect x='140' y='0' width='50' height='50'/></g>"
       "<text x='0' y='0'>label</text>",
       {clipNote + "\n<text> number 1 was left out: text is not read (convert it to paths first)."}, 170, 60},
      {"an open stroke is named with where it runs",
       "<path style='fill:none;stroke:#000000' d='m 150,110 h 40 v 30 h -40'/>"
       "<path style='fill:none;stroke:#000000' d='M 100,100 H 120'/>",
       {"2 open outlines were left out" + openNote +
        "; the first runs from (150.000, 50.000) to (150.000, 20.000) mm."},
       40, 40},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    TempFile file("drawing.svg", editorSvg(c.body));
    DialogScript dialogs;
    // One OK for each expected note, then the thickness. The count check below therefore also
    // fails if two notes that belong under one heading are split into two dialogs.
    for (size_t i = 0; i < c.warnings.size(); ++i) dialogs.Ok();
    dialogs.EnterText("3");
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    REQUIRE(dialogs.Seen().size() == c.warnings.size() + 1);
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      CHECK(dialogs.Seen()[i].title == "Warning");
      CHECK(dialogs.Seen()[i].message == "Parts of the drawing were left out or not applied:\n" + c.warnings[i]);
    }
    checkSize(modelSize(), c.width, c.height, 3);
  }
  runQueue();
}

TEST_CASE("Extrude2D: a DXF outline left open is named with where it runs") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  // A square, and a slot whose round end is missing.
  TempFile file("slot.dxf", drawing::Dxf()
                                .InsUnits(4)
                                .Square(0, 0, 10)
                                .Line(20, 0, 61, 0)
                                .Line(61, 0, 61, 1)
                                .Line(61, 1, 20, 1)
                                .Text());
  // The slot's ends, (20, 0) and (20, 1), are 1 mm apart. That gap is not bridged: the three lines
  // are chained into a single open outline, reported once, and the slab keeps only the 10 mm
  // square.
  DialogScript dialogs;
  dialogs.Ok().EnterText("2");
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
  REQUIRE(dialogs.Seen().size() == 2);
  CHECK(dialogs.Seen()[0].title == "Warning");
  // The chaining may run the outline either way.
  const std::string message = dialogs.Seen()[0].message.utf8_string();
  const std::string runs = "Parts of the drawing were left out or not applied:\n1 open outline was left out (only closed "
                           "outlines are extruded): it runs from ";
  CHECK_MESSAGE((message == runs + "(20.000, 0.000) to (20.000, 1.000) mm." ||
                 message == runs + "(20.000, 1.000) to (20.000, 0.000) mm."),
                message);
  checkSize(modelSize(), 10, 10, 2);
  runQueue();
}

TEST_CASE("Extrude2D: a web drawing sized in percent is offered at 96 px to the inch first") {
  // As browsers and charting libraries write it: 100 % wide and high, a
  // viewBox of 800 x 600, shapes spanning 660 x 400 px.
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  // The circle reaches x 600 + 60 = 660 and the last path y 400. The translate moves everything
  // alike and does not alter the size, which at 96 px to the inch is 174.625 x 105.833 mm.
  TempFile file("web_pct.svg",
                "<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%' viewBox='0 0 800 600' "
                "preserveAspectRatio='xMidYMid meet'>\n<g transform='translate(50,50)'><g class='layer' fill='steelblue'>\n"
                "<rect x='0' y='0' width='200' height='120'></rect>\n"
                "<path d='M300,0L500,0L400,173.2Z' fill='#888'></path>\n"
                "<circle cx='600' cy='60' r='60' fill='currentColor'></circle>\n"
                "<path d='M0,300A100,100,0,0,1,200,300L200,400L0,400Z' fill='red'></path>\n</g></g>\n</svg>\n");
  std::vector<wxString> choices;
  int selected = -1;
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [&](wxDialog* d) {
    // The -1 leaves the list as the dialog set it, so OK confirms the offered choice and the
    // recorded index shows which one that was.
    chooseUnits(-1, &choices, &selected)(d);
    CHECK(saveWindowPng(d, "svg_units_question_percent"));
  }, "units question");
  dialogs.EnterText("3");
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
  CHECK(choices == std::vector<wxString>{"File is px (96 per inch): (174.62, 105.83 mm)",
                                         "File is MM: (9.17, 5.56 mm)",
                                         "File is Inch: (232.83, 141.11 mm)"});
  CHECK(selected == 0);
  checkSize(modelSize(), 660 * 25.4 / 96, 400 * 25.4 / 96, 3);
  runQueue();
}

TEST_CASE("Extrude2D: failures leave the old model") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  TempFile good("good.dxf", drawing::Dxf().Measurement(1).Square(0, 0, 10).Text());
  {
    DialogScript dialogs;
    dialogs.EnterText("3");
    REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(good.Utf8())));
  }
  // Holding the shared pointer keeps the first model alive, so no later model can get its address.
  // Comparing pointers then proves that the very same object is still in the document, not an
  // equal copy.
  const auto before = document()->GetGeometry();

  TempFile badSvg("bad.svg", "<svg><path d=");
  // The length is given because the text contains zero bytes; built from the literal alone the
  // string would end after three bytes.
  TempFile svgz("icon.svgz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\x2e\x4b", 14));
  // Two lines that do not touch. With nothing else in the drawing only the error appears, without
  // the note on open outlines that accompanies a drawing that can be extruded.
  TempFile openOnly("open.dxf", drawing::Dxf().Line(0, 0, 10, 0).Line(20, 0, 20, 10).Text());
  TempFile text("notes.txt", "hello");
  TempFile noUnits("plain.dxf", drawing::Dxf().Square(0, 0, 10).Text());
  TempFile noExt("drawing", drawing::Dxf().Square(0, 0, 10).Text());
  // Starts at x = 2000000, twice the limit of 1000000 mm named in the message.
  TempFile far("far.dxf", drawing::Dxf().Measurement(1).Square(2e6, 0, 10).Text());
  // Within the limit, but the triangle's legs are only 0.02 mm. Single-precision values are 0.0625
  // apart at this distance, so corners this close cannot be told apart in that format. The message
  // gives the place of the outline, not its size.
  TempFile tiny("tiny.dxf", drawing::Dxf()
                                .Measurement(1)
                                .Polyline({{999999.97, 999999.97},
                                           {999999.99, 999999.97},
                                           {999999.97, 999999.99}},
                                          true)
                                .Text());
  // Each row leads to one dialog or none. The text file is reported as an SVG without outlines,
  // while the file without an extension is refused silently.
  struct Case {
    std::string path;
    const char* message;  // null: no dialog at all
    const char* title;
    bool cancelUnits;
  } cases[] = {
      {(good.dir / "missing.dxf").string(), "Couldn't Open File.", "Error", false},
      {badSvg.Utf8(),
       "Couldn't Open File.\nThe SVG file is not valid XML: Error parsing element attribute at byte 12.",
       "Error", false},
      {svgz.Utf8(),
       "Couldn't Open File.\nThe SVG file is compressed (gzip, as .svgz files are); uncompress it to a "
       "plain .svg file first.",
       "Error", false},
      {openOnly.Utf8(), "The DXF file contained no closed vectors.", "DXF Error", false},
      {text.Utf8(), "The SVG file contained no closed vectors.", "SVG Error", false},
      {noUnits.Utf8(), "What are the units for this file?", "Select Units", true},
      {noExt.Utf8(), nullptr, nullptr, false},
      {far.Utf8(),
       "The drawing far.dxf has coordinates too far from the origin (more than 1000000 mm); it "
       "cannot be extruded.",
       "Error", false},
      {tiny.Utf8(),
       "The drawing tiny.dxf has an outline near (999999.970, 999999.970) mm too small to keep its "
       "shape so far from the origin; it cannot be extruded.",
       "Error", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    DialogScript dialogs;
    // Unlike the thickness prompt, the units question has no default to fall back on: Cancel here
    // ends the command with false and no further dialog.
    if (c.cancelUnits)
      dialogs.Cancel();
    else if (c.message)
      dialogs.Ok();
    CHECK_FALSE(platform->RunCommand("Extrude2D", drawingArgs(c.path)));
    if (c.message) {
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == c.message);
      CHECK(dialogs.Seen()[0].title == c.title);
    } else {
      CHECK(dialogs.Seen().empty());
    }
    CHECK(document()->GetGeometry() == before);
  }
  runQueue();
}

TEST_CASE("Extrude2D: replace keeps the operations and marks them for recalculation") {
  runQueue();
  DisplayMM mm;
  CTolvane* platform = CTolvane::Get();
  TempFile first("a.dxf", drawing::Dxf().Measurement(1).Square(0, 0, 10).Text());
  TempFile second("b.dxf", drawing::Dxf().Measurement(1).Square(0, 0, 40).Text());
  DialogScript dialogs;
  // One thickness for each of the three runs below. The differing values show which run produced
  // the model being measured.
  dialogs.EnterText("3").EnterText("4").EnterText("5");
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(first.Utf8())));
  auto op = std::make_shared<KeptTestOp>();
  REQUIRE(document()->GetJob()->AddOperation(op));
  // A newly added operation may already be dirty. Clearing the mark makes the later IsDirty check
  // prove that the replacement set it.
  op->ClearDirty();

  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(second.Utf8(), true)));
  CHECK(operationCount() == 1);
  CHECK(op->IsDirty());
  checkSize(modelSize(), 40, 40, 4);

  // The same command without replace starts afresh, so the operation that survived the previous
  // run is gone now.
  REQUIRE(platform->RunCommand("Extrude2D", drawingArgs(first.Utf8())));
  CHECK(operationCount() == 0);
  runQueue();
}

TEST_CASE("Extrude2D: Open, dropped and recent drawings load; a failing one says so") {
  runQueue();
  DisplayMM mm;
  // Dropping files and the recent list go through the main frame, so this case needs a frame as
  // well as the platform.
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  TempFile dxf("part.dxf", drawing::Dxf().Measurement(1).Square(0, 0, 12).Text());
  TempFile svg("part.svg", drawing::svgSquareWithHole());

  // Open queues the command; running the queue loads the drawing.
  REQUIRE(CCMDOpen::Get()->OpenFile(dxf.path.wstring()));
  {
    DialogScript dialogs;
    // The script is set up after the file is opened because the prompt appears only while the
    // queue runs. Its own scope limits it to this one load.
    dialogs.EnterText("2");
    runQueue();
  }
  checkSize(modelSize(), 12, 12, 2);
  CHECK(frame->GetRecentFiles()->Get(0) == dxf.path.wstring());

  wxArrayString dropped;
  dropped.Add(svg.path.wstring());
  CHECK(frame->OpenDroppedFiles(dropped));
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, chooseUnits(2, nullptr), "units question").EnterText("1");
    runQueue();
  }
  checkSize(modelSize(), 50.8, 50.8, 1);

  // The DXF is second in the recent list now.
  REQUIRE(frame->GetRecentFiles()->Get(1) == dxf.path.wstring());
  frame->OpenRecentFile(1);
  {
    DialogScript dialogs;
    dialogs.EnterText("7");
    runQueue();
  }
  checkSize(modelSize(), 12, 12, 7);

  // A dropped drawing that cannot be read.
  TempFile broken("broken.svg", "<svg><path");
  wxArrayString bad;
  bad.Add(broken.path.wstring());
  // True although the file is unreadable: the call only accepts and queues it. The failure comes
  // up when the queue runs, and the 7 mm slab from the recent file stays.
  CHECK(frame->OpenDroppedFiles(bad));
  {
    DialogScript dialogs;
    dialogs.Ok();
    runQueue();
    CHECK(dialogs.Seen().at(0).message ==
          "Couldn't Open File.\nThe SVG file is not valid XML: Error parsing start element tag at byte 9.");
  }
  checkSize(modelSize(), 12, 12, 7);
  // Events still pending may queue further commands, so they are handled before the last drain,
  // while the frame exists.
  wxTheApp->ProcessPendingEvents();
  runQueue();
}

TEST_CASE("feature_recognition: a loaded model stays as it was; an empty one is refused") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  json_value a = json_value::MakeObject();
  // The box is passed as STL data instead of a file name, so no temporary file is needed.
  a["data"].SetString(boxStl(30, 20, 10));
  a["units"].SetString("mm");
  a["no_orient"].SetBool(true);
  REQUIRE(platform->RunCommand("open_stl_file", a));
  // These shared pointers are compared as objects below: the command must succeed without swapping
  // the model or the job, changing the mesh or adding an undo step.
  const auto geometry = document()->GetGeometry();
  const auto job = document()->GetJob();
  const int triangles = polygonModel()->GetTriangleCount();
  const int undo = document()->GetUndoCount();
  CHECK(platform->RunCommand("feature_recognition", json_value::MakeObject()));
  CHECK(document()->GetGeometry() == geometry);
  CHECK(document()->GetJob() == job);
  CHECK(polygonModel()->GetTriangleCount() == triangles);
  CHECK(polygonModel()->GetObjectCount() == 1);
  CHECK(document()->GetUndoCount() == undo);

  // Puts a model without objects in place directly. The command treats it like no file at all: a
  // warning, and false as its result.
  setDocumentGeometry(document()->shared_from_this(), std::make_shared<CPolygonModel2>());
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(platform->RunCommand("feature_recognition", json_value::MakeObject()));
  CHECK(dialogs.Seen().at(0).message == "No file loaded");
  CHECK(dialogs.Seen().at(0).title == "Warning");
  runQueue();
}
