// The contour and pocket commands with their dialog, and the polyline picker
// they choose polylines with: loops of a drilled plate are clicked in a 3-D
// view at the pixels the view's own projection gives, the chosen operations
// are calculated and written through the RS274 post.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../../../libs/camlib/tests/OpTestModels.h"
#include "../../../libs/tolvane/tests/Rs274Check.h"
#include "commands/CCMDOpen.h"
#include "DialogHook.h"
#include "MainFrameFixture.h"
#include "StlFixture.h"
#include "TestFolders.h"
#include "WindowShot.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/ToolLibrary.h"
#include "commands/CCMDToolpathContour2.h"
#include "dialogs/ContourDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/RoughDialog.h"
#include "road_support.h"
#include "test_view_support.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PostOutput.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/Tessellator.h"
#include "view/PolylinePicker.h"
#include "view/RenderController.h"
#include "dialogs/ToolLine.h"

using namespace roadtest;

namespace {

// Drives the contour and pocket commands from dialog to posted program on a plate with two round
// holes built in code. A scripted ContourDialog either ends the run or hands over to a
// PolylinePicker, where loops are chosen by mouse events at projected pixels; confirming the
// picker brings the dialog back, and its OK stores an operation in the job. The command object,
// the preferences, the tool picker function and the platform's document outlive a test, so
// PlateDocument sets up the job and clears remembered settings at the start and resets the command
// at the end. Scripts must exist before the call that opens a dialog.
struct Hole {
  double x, y, diameter;
};
// The first hole spans x 7 to 13 and the second x 22 to 32, which leaves 9 mm between them and at
// least 5 mm to the plate's edge. The index into this array is the hole number that Rim and Ref
// take.
const Hole kHoles[] = {{10, 10, 6}, {27, 10, 10}};
const double kPlateX = 40, kPlateY = 20, kPlateZ = 5;
// A circle of 32 chords lies inside the true one by at most r * (1 - cos(pi / 32)), about 0.024 mm
// for the larger hole, so tests that measure radii need a tolerance above that.
const int kSegments = 32;

// The normal passed in is a placeholder that RecalcNormal replaces, so the order of the three
// points decides which side is outside.
CFace2 face(const Point& a, const Point& b, const Point& c) {
  CFace2 f(a, b, c, Point(0, 0, 1));
  f.RecalcNormal();
  return f;
}

// For i equal to kSegments the angle is a full turn and the point falls on that of i = 0, up to
// rounding. The hole walls rely on this when they ask for i + 1 in the last segment.
Point onHole(const Hole& h, int i, double z) {
  const double a = 2 * M_PI * i / kSegments;
  return Point(h.x + h.diameter / 2 * std::cos(a), h.y + h.diameter / 2 * std::sin(a), z);
}

// A closed 40 x 20 x 5 plate on z = 0 with the two round through holes. Its
// feature edges: the twelve box edges (two points each, corners are junctions)
// and the rims of the holes at top and bottom (closed loops).
std::shared_ptr<CPolygonModel2> drilledPlate() {
  std::vector<CFace2> faces;
  CTessellator& tess = CTessellator::Instance();
  for (double z : {0.0, kPlateZ}) {
    CPolyline outline;
    for (Point p : {Point(0, 0, z), Point(kPlateX, 0, z), Point(kPlateX, kPlateY, z), Point(0, kPlateY, z)})
      outline.Add(p);
    // The tessellator is a shared instance that collects triangles. Without clearing it here the
    // bottom cap's triangles would be added again during the pass for the top.
    tess.triangles.clear();
    // The outline and the circles all run counterclockwise, so a point in a hole is enclosed
    // twice. The odd rule leaves it out as an even count; a nonzero rule would fill the holes.
    tess.SetWindingRule(CTessellator::kWindingOdd);
    tess.BeginPolygon();
    tess.AddContour(outline);
    for (const Hole& h : kHoles) {
      CPolyline circle;
      for (int i = 0; i < kSegments; ++i) circle.Add(onHole(h, i, z));
      tess.AddContour(circle);
    }
    tess.EndPolygon();
    for (const TessTriangle& t : tess.triangles) {
      // Top faces up, bottom faces down.
      const bool up = (t.p[1] - t.p[0]).Cross(t.p[2] - t.p[0]).z > 0;
      // The corners are kept when the triangle already faces the wanted way and swapped otherwise.
      // An upward triangle at z = 0 gives up = true and z > 0 = false, so it is turned over to
      // face down; at z = 5 both are true and it stays.
      faces.push_back(up == (z > 0) ? face(t.p[0], t.p[1], t.p[2]) : face(t.p[0], t.p[2], t.p[1]));
    }
  }
  // The shared instance is left empty for whoever uses it next.
  tess.triangles.clear();
  const Point up(0, 0, kPlateZ);
  const Point corners[] = {Point(0, 0, 0), Point(kPlateX, 0, 0), Point(kPlateX, kPlateY, 0), Point(0, kPlateY, 0)};
  for (int i = 0; i < 4; ++i) {
    // The corners run counterclockwise seen from above, so a, b, b + up faces outward. For the
    // first side, from (0,0,0) to (40,0,0), the cross product points along negative y, away from
    // the plate.
    const Point a = corners[i], b = corners[(i + 1) % 4];
    faces.push_back(face(a, b, b + up));
    faces.push_back(face(a, b + up, a + up));
  }
  for (const Hole& h : kHoles)
    for (int i = 0; i < kSegments; ++i) {
      const Point p0 = onHole(h, i, 0), p1 = onHole(h, i + 1, 0);
      // The points are taken in the opposite order to the outer walls, because the outside of a
      // hole's wall is the empty space towards its axis. The two triangles share the diagonal from
      // p1 to p0 + up.
      faces.push_back(face(p1, p0, p0 + up));
      faces.push_back(face(p1, p0 + up, p1 + up));
    }
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(tvPolygonObject::kPlain, faces));
  return model;
}

// A rim: the edge record of the hole's loop at height z.
const PolygonEdge* rim(const CPolygonModel2& model, const Hole& h, double z) {
  // Testing the first vertex is enough: it must lie at height z and at the hole's radius from its
  // centre, and the holes are too far apart for one rim to pass for the other. The result points
  // into the model's own edge list and must not outlive it.
  for (const PolygonEdge& e : *model.GetObject(0)->GetEdges()) {
    if (e.polyline.Size() < 3) continue;
    const Pointf& p = e.polyline.m_points[0];
    if (std::abs(p.z - z) < 1e-3 && std::abs(std::hypot(p.x - h.x, p.y - h.y) - h.diameter / 2) < 1e-3)
      return &e;
  }
  return nullptr;
}

// The part in the platform's document with a fitted stock, the contour
// layouts loaded and no remembered contour or pocket.
struct PlateDocument : RoadDocument {
  std::shared_ptr<CPolygonModel2> model = drilledPlate();
  PlateDocument() {
    // Only the layouts these commands use: a test that runs later may need
    // another layout to be missing.
    for (const char* name : {"contour_toolpath.xrc", "select_contours.xrc"})
      wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
    // The geometry goes in before the job is reset, because the stock is fitted to the document's
    // part.
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto& settings = getPreferences()->GetDocument();
    // Remembered settings live in the shared preferences. Left over from an earlier test, they
    // would fill the dialogs in place of the tool's own values.
    settings.RemoveMember("contourDefaults");
    settings.RemoveMember("pocketDefaults");
  }
  // A test may end in the middle of picking, on purpose or by a failed REQUIRE. Resetting here
  // ends the run, which would otherwise still count as running when the next test starts a
  // command.
  ~PlateDocument() { getContourCommand().Reset(); }
  const PolygonEdge& Rim(int hole, double z) const {
    // A missing rim ends the test here, so callers may use the returned reference unchecked while
    // the model lives.
    const PolygonEdge* e = rim(*model, kHoles[hole], z);
    REQUIRE(e != nullptr);
    return *e;
  }
  CContourRef Ref(int hole, double z) const {
    // The reference gets both the points and the edge's uuid. The uuid is what ties it to the
    // model: the picker drops a reference with an unknown one even if its points match a rim.
    CContourRef ref(Rim(hole, z).polyline);
    ref.SetUuid(Rim(hole, z).uuid);
    return ref;
  }
};

// The settings are turned into compact text so that a test can compare the whole member before and
// after a run with one string comparison.
std::string settingsText(const char* member) {
  std::string out;
  getPreferences()->GetDocument().Find(member).WriteCompact(out);
  return out;
}

json_value uuidArgs(const std::string& uuid) {
  json_value args = json_value::MakeObject();
  args["UUID"].SetString(uuid);
  return args;
}

void press(wxWindow* window, const char* id) {
  auto* button = dynamic_cast<wxButton*>(window->FindWindow(wxXmlResource::GetXRCID(id)));
  REQUIRE_MESSAGE(button != nullptr, id);
  // The event is handed to the handler directly and processed before the function returns, so a
  // caller can check the outcome on its next line, without pumping the event loop.
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

wxString label(wxWindow* window, const char* id) {
  auto* text = dynamic_cast<wxStaticText*>(window->FindWindow(wxXmlResource::GetXRCID(id)));
  REQUIRE_MESSAGE(text != nullptr, id);
  return text->GetLabel();
}

bool shown(wxWindow* window, const char* id) {
  wxWindow* w = window->FindWindow(wxXmlResource::GetXRCID(id));
  REQUIRE_MESSAGE(w != nullptr, id);
  // IsShown reports the control's own flag and not whether its parents are visible, so it tells
  // whether the dialog hid this control on purpose.
  return w->IsShown();
}

std::vector<std::string> rows(PolylinePicker* picker) {
  std::vector<std::string> out;
  wxCheckListBox* list = picker->GetDialog()->GetList();
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
  return out;
}

// Builds the text expected for an entry from its place in the model, not its row in the list. With
// listIndex 14 it gives "Polyline 14 " including the trailing space, or "Polyline 14 (FLIPPED)".
std::string row(const PolylinePicker* picker, const std::string& uuid, bool flipped = false) {
  for (const PickableContour& c : picker->GetContours())
    if (c.GetUuid() == uuid) return "Polyline " + std::to_string(c.listIndex) + (flipped ? " (FLIPPED)" : " ");
  FAIL("no entry " << uuid);
  return {};
}

// The order of the result matters to callers, as it is the order in which the contours are later
// stored in the operation.
std::vector<std::string> selectedUuids(const PolylinePicker* picker) {
  std::vector<CContourRef> refs;
  picker->GetSelected(refs);
  std::vector<std::string> out;
  for (const CContourRef& r : refs) out.push_back(r.GetUuid());
  return out;
}

// A shown 3-D view looking at the part from the iso corner; clicks go to
// the window pixels of model points through the view's own projection.
struct PickView {
  viewtest::ViewFrame f{800, 600};
  // The camera is settled before any pixel is computed. Pixels hold for the projection in force
  // when they were taken, so a test that moves the camera has to ask for them again.
  PickView() {
    f.engine().SetRenderController(createStandardRenderController());
    f.engine().SetIsometricView();
    f.frameNow();
    f.view->FitToWindow();
    f.frameNow();
  }
  // Window pixel (from the top-left) of a model point.
  wxRealPoint Pixel(const Pointf& p) {
    const Pointf s = f.engine().ProjectToScreen(p);
    int w = 0, h = 0;
    f.engine().GetViewSize(w, h);
    // The projection counts y upwards from the bottom and mouse events count it downwards from the
    // top. In a view 600 pixels high a projected y of 450 becomes 150.
    return wxRealPoint(s.x, h - s.y);
  }
  std::vector<wxRealPoint> Project(const CPolylinef& path) {
    std::vector<wxRealPoint> out;
    for (const Pointf& p : path.m_points) out.push_back(Pixel(p));
    return out;
  }
  // Takes the smallest distance from p to any segment of the path. For the segment (0,0) to
  // (10,0), the point (3,4) gives t = 0.3 and distance 4, while (13,4) gives t = 1.3, clamped to
  // 1, and distance 5. A segment of no length counts as a point, and a path of fewer than two
  // points gives the largest double.
  static double Distance(const wxRealPoint& p, const std::vector<wxRealPoint>& path) {
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      const wxRealPoint a = path[i], d = path[i + 1] - path[i];
      const double len2 = d.x * d.x + d.y * d.y;
      double t = len2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      best = std::min(best, std::hypot(p.x - a.x - t * d.x, p.y - a.y - t * d.y));
    }
    return best;
  }
  // The point of `path` whose pixel lies farthest from every other edge of
  // the model that can be picked (at least 12 pixels, out of a click's reach).
  wxPoint ClearPixel(const CPolylinef& path, const CPolygonModel2& model) {
    // The path itself is left out by address, so callers must pass the polyline held by the model.
    // A copy would be measured against its own original, give a gap of 0 and fail the check below.
    // Two-point edges are left out because a click cannot choose them.
    std::vector<std::vector<wxRealPoint>> others;
    for (const PolygonEdge& e : *model.GetObject(0)->GetEdges())
      if (&e.polyline != &path && e.polyline.Size() >= 3) others.push_back(Project(e.polyline));
    wxRealPoint best;
    // Any real gap is 0 or more, so the first candidate always replaces this start value.
    double bestGap = -1;
    // Mid-points of the segments as well as the vertices.
    for (size_t i = 0; i + 1 < static_cast<size_t>(path.Size()); ++i) {
      // Each segment offers its start and its middle. A straight edge from (0,0,0) to (40,0,0)
      // thus has two candidates, the corner and (20,0,0), and the one farther from the rims wins.
      const Pointf a = path.m_points[i], b = path.m_points[i + 1];
      for (const Pointf& q : {a, Pointf((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2)}) {
        const wxRealPoint p = Pixel(q);
        double gap = std::numeric_limits<double>::max();
        for (const auto& o : others) gap = std::min(gap, Distance(p, o));
        if (gap > bestGap) {
          bestGap = gap;
          best = p;
        }
      }
    }
    CHECK(bestGap > 12);
    int w = 0, h = 0;
    f.engine().GetViewSize(w, h);
    // A point projected outside the view could not be clicked at all, so this catches a view that
    // was not fitted to the part.
    CHECK(best.x > 0);
    CHECK(best.x < w);
    CHECK(best.y > 0);
    CHECK(best.y < h);
    return wxPoint(static_cast<int>(std::lround(best.x)), static_cast<int>(std::lround(best.y)));
  }
  void Click(const wxPoint& p) {
    // The pointer is moved first, as a real mouse would be, because the picker also follows motion
    // to highlight the loop below it.
    f.mouse(wxEVT_MOTION, p.x, p.y);
    f.mouse(wxEVT_LEFT_DOWN, p.x, p.y, true);
    f.mouse(wxEVT_LEFT_UP, p.x, p.y);
  }
};

// Progress that nobody watches.
class SilentBar : public tvProgressBar {
public:
  void SetRange(int, int, const std::wstring&) override {}
  bool Update(int) override { return true; }
  void Show() override {}
  void SetMessage(const std::wstring&) override {}
};

// Both commands open the same dialog class, whose pocket member tells the two kinds apart, so one
// cast serves contour and pocket tests alike.
ContourDialog* contourDialog(wxDialog* d) {
  auto* dialog = dynamic_cast<ContourDialog*>(d);
  REQUIRE(dialog != nullptr);
  return dialog;
}

// Starts the command, types the values and asks for the picker.
void startPicking(const char* command, std::function<void(ContourDialog*)> fill) {
  DialogScript dialogs;
  // The button ends the dialog with wxID_MORE, neither OK nor Cancel, which tells the command to
  // go on with the picker. RunCommand then returns true while the command is still running, and
  // the picker stays open until confirmPicker or a reset.
  dialogs.Expect(wxID_MORE, [fill](wxDialog* d) {
    ContourDialog* dialog = contourDialog(d);
    if (fill) fill(dialog);
    press(d, "idSelectPolylines");
    CHECK(d->GetReturnCode() == wxID_MORE);
  });
  CHECK(CTolvane::Get()->RunCommand(command));
  CHECK(getContourCommand().IsRunning());
  REQUIRE(getContourCommand().GetPicker() != nullptr);
}

// Confirms the picker; the parameter dialog returns once the picker's
// button handler is over and is answered by `answer`.
void confirmPicker(int answer, std::function<void(ContourDialog*)> fill) {
  DialogScript dialogs;
  dialogs.Expect(answer, [fill](wxDialog* d) {
    if (fill) fill(contourDialog(d));
  });
  // GetXRCID also knows the names of the stock ids, so the picker's OK button is found the same
  // way as the named controls.
  press(getContourCommand().GetPicker()->GetDialog(), "wxID_OK");
  CHECK(getContourCommand().GetPicker() == nullptr);
  // The press only closes the picker; the parameter dialog opens later from the event loop.
  // Pumping until the script is used up keeps the script alive for that dialog, which would
  // otherwise open after this function had returned.
  viewtest::pumpUntil([&] { return dialogs.Remaining() == 0; }, "the contour dialog's scripted answers");
}

// The first setup's program written through the post into `dir`; its path.
std::string writeProgram(CJob& job, const char* post, const std::string& dir) {
  CPostOutput out(Dimension(1, 0.01));
  // The post is loaded first because the file extension asked for below comes from it.
  REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/" + post)), toUtf8(out.GetError()));
  out.SetUnits(1);
  const std::string file = dir + "plate." + out.GetFileExtension();
  REQUIRE(out.OpenFile(toWide(file)));
  REQUIRE(job.OutputSetup(0, &out, nullptr));
  // The file is read by the callers, so it has to be closed here, and an error reported on closing
  // must fail the test and not leave a short program to be examined.
  REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
  return file;
}

}  // namespace

TEST_CASE("Contour command: a refused OK keeps the dialog open and changes nothing; Cancel changes nothing") {
  PlateDocument road;
  auto remembered = std::make_shared<tvOpContour>();
  // A speed no tool would give by chance: when it turns up in the dialog's field it can only have
  // come from the remembered contour.
  remembered->SetRpm(12345);
  saveOpSettings(remembered);
  const std::string before = settingsText("contourDefaults");
  CContourOp2D* op = nullptr;

  // doctest runs the whole test again for each SUBCASE, so both start from a new plate document
  // and freshly saved settings.
  SUBCASE("no polyline") {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      CHECK(d->GetTitle() == "Contour Toolpath");
      CHECK(getText(d, "idRPM") == "12345");  // the remembered contour
      CHECK_FALSE(shown(d, "idStepover"));
      CHECK_FALSE(shown(d, "idStepoverLabel"));
      CHECK(label(d, "idPolylineLabel") == "0 Polylines Selected");
      CHECK(saveWindowPng(d, "contour_dialog"));
      pressOk(d);
      CHECK(d->GetReturnCode() != wxID_OK);
    });
    // The error box opens while the parameter dialog is still up, inside pressOk, so its answer is
    // the script's second step and it is listed second among the dialogs seen. The first dialog is
    // cancelled after its callback has finished.
    dialogs.Ok();
    CHECK(CTolvane::Get()->RunCommand("toolpath_contour"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].title == "Error");
    CHECK(dialogs.Seen()[1].message == "No polylines selected");
  }
  SUBCASE("step down out of range, then Cancel; 50 passes") {
    auto existing = std::make_shared<tvOpContour>();
    existing->AddContour(road.Ref(0, 0));
    existing->SetStepdownMM(2);
    REQUIRE(road.Job()->AddOperation(existing));
    op = existing.get();
    // One value just past the limit and one exactly on it show that the upper bound of 50 is
    // itself allowed.
    struct Case {
      const char* text;
      bool accepted;
    } cases[] = {{"50.001", false}, {"50", true}};
    for (const Case& c : cases) {
      CAPTURE(c.text);
      DialogScript dialogs;
      dialogs.Expect(c.accepted ? wxID_OK : wxID_CANCEL, [&](wxDialog* d) {
        CHECK(label(d, "idPolylineLabel") == "1 Polylines Selected");
        setText(d, "idDepthPerPass", c.text);
        pressOk(d);
        CHECK((d->GetReturnCode() == wxID_OK) == c.accepted);
      });
      if (!c.accepted) dialogs.Ok();
      // The UUID makes the command edit the operation already in the job, which is why the count
      // stays 1 for both cases.
      CHECK(CTolvane::Get()->RunCommand("toolpath_contour", uuidArgs(existing->GetUuid())));
      if (!c.accepted) {
        REQUIRE(dialogs.Seen().size() == 2);
        CHECK(dialogs.Seen()[1].message == "Step Down must be between '0.000' and '50.000'");
        CHECK(op->GetStepdown().ToMM() == doctest::Approx(2));
        CHECK(settingsText("contourDefaults") == before);
      } else {
        // op still points to the object added before the run, so this also shows that the accepted
        // values were written into that operation.
        CHECK(op->GetStepdown().ToMM() == doctest::Approx(50));
        REQUIRE(op->GetContours().size() == 1);
        CHECK(op->GetContours()[0].GetUuid() == road.Rim(0, 0).uuid);
        CHECK(settingsText("contourDefaults") != before);
      }
      CHECK(road.OperationCount() == 1);
      CHECK_FALSE(getContourCommand().IsRunning());
    }
    // This case leaves an operation in the job and changes the remembered settings, so the checks
    // below, meant for a run that changes nothing, do not apply to it.
    return;
  }
  CHECK(road.OperationCount() == 0);
  CHECK(settingsText("contourDefaults") == before);
  CHECK_FALSE(getContourCommand().IsRunning());
}

TEST_CASE("Contour and pocket commands refuse a relief with their message and show no dialog") {
  PlateDocument road;
  road.doc->SetGeometry(std::make_shared<tvReliefModel>());
  for (const char* command : {"toolpath_contour", "toolpath_pocket"}) {
    CAPTURE(command);
    DialogScript dialogs;
    dialogs.Ok();
    // A refused geometry makes the run answer false, unlike a cancelled dialog, which counts as a
    // run that went through and answers true.
    CHECK_FALSE(CTolvane::Get()->RunCommand(command));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Contour toolpaths require a polygon geometry");
    CHECK_FALSE(getContourCommand().IsRunning());
    CHECK(getContourCommand().GetDialog() == nullptr);
  }
  CHECK(road.OperationCount() == 0);
}

TEST_CASE("Pocket dialog: the stepover opens at 10 percent or more; the tool button brings the tool's feeds") {
  PlateDocument road;
  auto pocket = std::make_shared<tvOpPocket>();
  pocket->SetTool(makeEndMillMM(2, 4, 12, 4, 40, 2));
  pocket->SetStepoverMM(0.2);  // 5 percent
  pocket->AddContour(road.Ref(1, 0));
  REQUIRE(road.Job()->AddOperation(pocket));
  auto chosen = makeEndMillMM(5, 3, 12, 3, 40, 2);
  road.doc->GetToolLibrary()->AddTool(chosen);
  // The tool picker function answers with a position in the library, and a tool just added is the
  // last one.
  const int index = static_cast<int>(road.doc->GetToolLibrary()->GetCount()) - 1;
  CTolvane::SetToolPickerFunction([index](wxWindow*, int) { return index; });
  const FeedsAndSpeedsResult feeds =
      calculateToolFeeds(CTolvane::Get()->GetCurrentMachine(), road.doc->GetMaterial(), chosen, false);
  DialogScript dialogs;
  dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
    // The stored 0.2 mm on a 4 mm cutter is 5 percent, but the field opens at the lower limit of
    // 10.0. The operation itself keeps its 0.2, as checked after Cancel.
    CHECK(getText(d, "idStepover") == "10.0");
    // A value typed by hand beforehand proves that choosing a tool overwrites the field; the check
    // below expects the tool's own step down in its place.
    setText(d, "idDepthPerPass", "1.25");
    press(d, "idToolButton");
    CHECK(contourDialog(d)->tool == chosen);
    CHECK(label(d, "idToolText") == wxString::FromUTF8(cutterText(*chosen, getDisplayMM())));
    // The calculated feeds are compared without conversion, so these checks rely on the dialog
    // showing millimetres.
    CHECK(getText(d, "idFeedrate") == formatFixed(feeds.feedrate, 1));
    CHECK(getText(d, "idRPM") == wxString::Format("%d", static_cast<int>(feeds.rpm)));
    CHECK(getText(d, "idDepthPerPass") == formatFixed(feeds.stepdown, 3));
    CHECK(getText(d, "idStepover") == formatFixed(stepoverPercent(chosen, feeds.stepover), 1));
  });
  // The contour command is used for a pocket on purpose: with a UUID the kind of the existing
  // operation decides what is edited.
  CHECK(CTolvane::Get()->RunCommand("toolpath_contour", uuidArgs(pocket->GetUuid())));
  // The function is held statically and would answer tool questions in later tests too, so it is
  // taken out again.
  CTolvane::SetToolPickerFunction({});
  CHECK(pocket->GetStepover().ToMM() == doctest::Approx(0.2));  // cancelled: unchanged
  CHECK(pocket->GetTool()->GetDiameterMM() == doctest::Approx(4));
}

TEST_CASE("Polyline picker: clicks in the view choose loops in pick order; two-point edges never") {
  PlateDocument road;
  PickView view;
  const std::string remembered = settingsText("pocketDefaults");
  // An uncommon feed is typed before picking starts; finding it again after the picker closes
  // shows that the values survive the change from dialog to picker and back.
  startPicking("toolpath_pocket", [](ContourDialog* d) { setText(d, "idFeedrate", "765.4"); });
  PolylinePicker* picker = getContourCommand().GetPicker();
  REQUIRE(picker->GetDialog() != nullptr);
  CHECK(picker->GetDialog()->IsShown());

  // Every feature edge is listed in model order; the box edges have two points.
  const auto& edges = *road.model->GetObject(0)->GetEdges();
  REQUIRE(picker->GetContours().size() == edges.size());
  int twoPoint = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const PickableContour& c = picker->GetContours()[i];
    // The number shown in a row is the edge's place in the model, so it stays the same whatever
    // the pick order is.
    CHECK(c.listIndex == static_cast<int>(i));
    CHECK(c.pickable == (edges[i].polyline.Size() >= 3));
    if (edges[i].polyline.Size() == 2) {
      ++twoPoint;
      // The pixel is chosen clear of the rims, so a loop chosen by mistake here would mean that
      // the straight edge itself reacted to the click.
      view.Click(view.ClearPixel(edges[i].polyline, *road.model));
    }
  }
  CHECK(twoPoint == 12);
  CHECK(rows(picker).empty());
  CHECK(selectedUuids(picker).empty());

  const PolygonEdge& a = road.Rim(0, 0);
  const PolygonEdge& b = road.Rim(1, 0);
  const PolygonEdge& c = road.Rim(0, kPlateZ);
  for (const PolygonEdge* e : {&a, &b, &c}) view.Click(view.ClearPixel(e->polyline, *road.model));
  // The clicks went a, b, c and the rows read c, b, a: a new pick is placed at the top, and
  // GetSelected returns the same order as the list.
  CHECK(rows(picker) == std::vector<std::string>{row(picker, c.uuid), row(picker, b.uuid), row(picker, a.uuid)});
  CHECK(selectedUuids(picker) == std::vector<std::string>{c.uuid, b.uuid, a.uuid});
  CHECK(picker->HasChoiceHighlights());

  // Clicking a chosen loop drops it; choosing it again puts it first again.
  view.Click(view.ClearPixel(c.polyline, *road.model));
  CHECK(selectedUuids(picker) == std::vector<std::string>{b.uuid, a.uuid});
  view.Click(view.ClearPixel(c.polyline, *road.model));
  CHECK(selectedUuids(picker) == std::vector<std::string>{c.uuid, b.uuid, a.uuid});

  wxCheckListBox* list = picker->GetDialog()->GetList();
  // Measures how far the first point of the drawn offset path lies from the hole's centre, which
  // tells on which side of the rim the cutter would run.
  auto offsetRadius = [&](const std::string& uuid, const Hole& h) {
    for (const PickableContour& e : picker->GetContours())
      if (e.GetUuid() == uuid) {
        REQUIRE_FALSE(e.GetOffsetPath().empty());
        const Pointf p = e.GetOffsetPath()[0].m_points[0];
        return std::hypot(p.x - h.x, p.y - h.y);
      }
    FAIL("no entry");
    return 0.0;
  };
  // Tool #102's radius inside the rim before the flip, outside after it.
  const double inside = offsetRadius(b.uuid, kHoles[1]);
  // The rim has a radius of 5, so the path must lie within 4 before the flip and beyond 6 after
  // it. The margin of 1 keeps a path that runs on the rim itself from passing either check.
  CHECK(inside < kHoles[1].diameter / 2 - 1);
  list->SetSelection(1);
  press(picker->GetDialog(), "idFlip");
  CHECK(rows(picker) == std::vector<std::string>{row(picker, c.uuid), row(picker, b.uuid, true), row(picker, a.uuid)});
  // The flip flag shows in two places, the row's text and its check mark, and the button has to
  // update both.
  CHECK(list->IsChecked(1));
  CHECK_FALSE(list->IsChecked(0));
  CHECK(offsetRadius(b.uuid, kHoles[1]) > kHoles[1].diameter / 2 + 1);
  // The row stays selected although its text has changed, so that a second press of Flip would act
  // on the same loop.
  CHECK(list->GetSelection() == 1);

  // The check mark of a row sets the flip flag too.
  list->Check(2, true);
  // Check only sets the mark; wxWidgets sends no event for a change made by code. The event a
  // user's click would cause is therefore built by hand, with the row number in its int.
  wxCommandEvent checked(wxEVT_CHECKLISTBOX, list->GetId());
  checked.SetInt(2);
  checked.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(checked);
  CHECK(rows(picker)[2] == row(picker, a.uuid, true));

  // Without a selected row Flip and Remove do nothing.
  list->SetSelection(wxNOT_FOUND);
  // The rows are saved with nothing selected, and comparing them after both buttons covers the
  // order, the names and the flip marks at once.
  const auto before = rows(picker);
  press(picker->GetDialog(), "idFlip");
  press(picker->GetDialog(), "idDelete");
  CHECK(rows(picker) == before);

  // Remove drops the selected row's loop.
  list->SetSelection(0);
  // Row 0 is c, the loop never flipped, so the two rows left both carry the mark.
  press(picker->GetDialog(), "idDelete");
  CHECK(rows(picker) == std::vector<std::string>{row(picker, b.uuid, true), row(picker, a.uuid, true)});
  CHECK(saveWindowPng(picker->GetDialog(), "contour_selection"));

  // OK brings the dialog back with the count and the values typed before.
  confirmPicker(wxID_CANCEL, [](ContourDialog* d) {
    CHECK(label(d, "idPolylineLabel") == "2 Polylines Selected");
    CHECK(d->GetTitle() == "Pocket Toolpath");
    CHECK(shown(d, "idStepover"));
    CHECK(getText(d, "idFeedrate") == "765.4");
  });
  // Cancelling after the picker ends the run like cancelling at the start: no operation is added
  // and the remembered pocket settings stay as they were.
  CHECK_FALSE(getContourCommand().IsRunning());
  CHECK(road.OperationCount() == 0);
  CHECK(settingsText("pocketDefaults") == remembered);
}

TEST_CASE("Contour picking: offsets at half the tool diameter, 1 mm for a tool below 0.05 mm") {
  PlateDocument road;
  const Hole& hole = kHoles[1];
  struct Case {
    // On the rim of radius 5, the 4 mm tool gives a path at 5 - 2 = 3. Half of 0.04 mm would be
    // too little to see, so that tool is drawn with an offset of 1, at radius 4.
    double diameter, offset;
  } cases[] = {{4, 2}, {0.04, 1}};
  for (const Case& c : cases) {
    CAPTURE(c.diameter);
    auto op = std::make_shared<tvOpContour>();
    op->SetTool(makeEndMillMM(2, c.diameter, 10, c.diameter, 40, 2));
    op->AddContour(road.Ref(1, 0));
    REQUIRE(road.Job()->AddOperation(op));
    {
      // The script is kept in a block of its own because it has to cover only the first dialog;
      // the picker that follows is not modal.
      DialogScript dialogs;
      dialogs.Expect(wxID_MORE, [](wxDialog* d) { press(d, "idSelectPolylines"); });
      CHECK(CTolvane::Get()->RunCommand("toolpath_contour", uuidArgs(op->GetUuid())));
    }
    PolylinePicker* picker = getContourCommand().GetPicker();
    REQUIRE(picker != nullptr);
    // The operation's own contour is already chosen when the picker opens, without a click, so
    // exactly one entry must be selected.
    int chosen = 0;
    for (const PickableContour& e : picker->GetContours()) {
      if (!e.selected) continue;
      ++chosen;
      CHECK(e.pickOrder == 0);
      REQUIRE_FALSE(e.GetOffsetPath().empty());
      // doctest scales the tolerance by 1 plus the larger value, so 0.03 allows about 0.12 at
      // radius 3 and 0.15 at radius 4. That leaves room for the rim being a polygon of 32 chords.
      for (const Pointf& p : e.GetOffsetPath()[0].m_points)
        CHECK(std::hypot(p.x - hole.x, p.y - hole.y) == doctest::Approx(hole.diameter / 2 - c.offset).epsilon(0.03));
    }
    CHECK(chosen == 1);
    // The picker is still open here. Without the reset the command would go on running, and a
    // command that may not start while busy would be refused in the next case.
    getContourCommand().Reset();
    CHECK_FALSE(getContourCommand().IsRunning());
  }
}

TEST_CASE("Polyline picker: reopened choices keep model order, the completion runs once") {
  PlateDocument road;
  PickView view;
  const CContourRef a = road.Ref(0, 0), b = road.Ref(1, 0), c = road.Ref(1, kPlateZ);
  CContourRef gone = road.Ref(0, kPlateZ);
  // The points are those of a real rim but the uuid is not, so this entry shows that references
  // are matched by uuid and not by shape.
  gone.SetUuid("no such edge");
  std::vector<int> results;
  auto picker = std::make_unique<PolylinePicker>(
      nullptr, std::vector<CContourRef>{c, b, gone, a}, [&](int r) { results.push_back(r); }, 1.5);
  // Model edge order, not the order given; the unknown one is dropped.
  std::vector<std::string> modelOrder;
  // GetContours lists the edges in model order, so collecting the chosen ones from it gives the
  // expected order without relying on GetSelected, which is the call under test.
  for (const PickableContour& e : picker->GetContours())
    if (e.selected) modelOrder.push_back(e.GetUuid());
  CHECK(selectedUuids(picker.get()) == modelOrder);
  // Four references were given and three stay, the one with the unknown uuid being left out.
  CHECK(modelOrder.size() == 3);
  // A fourth pick comes first.
  const PolygonEdge& d = road.Rim(0, kPlateZ);
  // This is the rim whose points were lent to the dropped reference. The click adds it, which also
  // shows that it was not chosen before; otherwise the click would have taken it away.
  view.Click(view.ClearPixel(d.polyline, *road.model));
  REQUIRE(selectedUuids(picker.get()).size() == 4);
  CHECK(selectedUuids(picker.get())[0] == d.uuid);
  // Hovering a loop highlights it; moving off drops the highlight.
  const wxPoint over = view.ClearPixel(d.polyline, *road.model);
  view.f.mouse(wxEVT_MOTION, over.x, over.y);
  CHECK(picker->HasHover());
  // The pixel (3, 3) lies in the corner of the view, away from the fitted part.
  view.f.mouse(wxEVT_MOTION, 3, 3);
  CHECK_FALSE(picker->HasHover());

  picker.reset();
  // The picker was destroyed without OK or Cancel being pressed. The completion still runs, once
  // and with 0, so whoever waits for it is told about the end.
  CHECK(results == std::vector<int>{0});
}

TEST_CASE("Contour and pocket: picked loops become operations that calculate and post for rs274") {
  PlateDocument road;
  PickView view;
  auto tool = makeEndMillMM(2, 2, 10, 2, 40, 2);  // a number the checker's tool table holds
  auto give = [&](ContourDialog* d) {
    d->tool = tool;
    setText(d, "idDepthPerPass", "2");
    setText(d, "idFeedrate", "600");
    setText(d, "idPlungeRate", "200");
    setText(d, "idRPM", "16000");
    // Only a pocket shows the stepover field. The 40 typed here is a percentage of the cutter's
    // diameter, which for the 2 mm tool must be stored as 0.8 mm.
    if (d->pocket) setText(d, "idStepover", "40");
  };
  const PolygonEdge& small = road.Rim(0, 0);
  const PolygonEdge& large = road.Rim(1, 0);
  for (const char* command : {"toolpath_pocket", "toolpath_contour"}) {
    CAPTURE(command);
    startPicking(command, give);
    PolylinePicker* picker = getContourCommand().GetPicker();
    view.Click(view.ClearPixel(small.polyline, *road.model));
    view.Click(view.ClearPixel(large.polyline, *road.model));
    CHECK(rows(picker).size() == 2);
    confirmPicker(wxID_OK, [](ContourDialog* d) {
      CHECK(label(d, "idPolylineLabel") == "2 Polylines Selected");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    CHECK_FALSE(getContourCommand().IsRunning());
  }
  REQUIRE(road.OperationCount() == 2);
  auto setup = road.Job()->GetSetup(0);
  // Operations are kept in the order in which they were accepted, and the loop above ran the
  // pocket first.
  auto pocket = std::dynamic_pointer_cast<tvOpPocket>(setup->GetOperation(0));
  auto contour = std::dynamic_pointer_cast<tvOpContour>(setup->GetOperation(1));
  REQUIRE(pocket);
  REQUIRE(contour);
  // The list needs one element type, hence the casts to the shared base class, through which
  // contours, rates and tool are read alike.
  for (CContourOp2D* op : {static_cast<CContourOp2D*>(pocket.get()), static_cast<CContourOp2D*>(contour.get())}) {
    REQUIRE(op->GetContours().size() == 2);
    CHECK(op->GetContours()[0].GetUuid() == large.uuid);  // the later pick first
    CHECK(op->GetContours()[1].GetUuid() == small.uuid);
    CHECK(op->GetStepdown().ToMM() == doctest::Approx(2));
    CHECK(op->GetFeedrate().ToMM() == doctest::Approx(600));
    CHECK(op->GetRpm() == 16000);
    CHECK(op->GetTool()->GetDiameterMM() == doctest::Approx(2));
  }
  CHECK(pocket->GetStepover().ToMM() == doctest::Approx(0.8));
  CHECK_FALSE(settingsText("pocketDefaults").empty());
  CHECK_FALSE(settingsText("contourDefaults").empty());

  std::wstring message;
  // Calculation must come before the program is written, since it creates the moves that the post
  // puts out.
  REQUIRE_MESSAGE(calculateSetup(setup, road.doc->GetGeometry(), std::make_shared<SilentBar>(), message),
                  toUtf8(message));
  CHECK(pocket->GetMoveCount() > 0);
  CHECK(contour->GetMoveCount() > 0);

  const std::string dir = freshTestFolder("contour_post");
  const std::string file = writeProgram(*road.Job(), "RS274_mm.con", dir);
  const std::string text = readWholeFile(file);
  CHECK(text.find("G1") != std::string::npos);
  // The interpreter is an optional program on the machine. Without it the test still requires that
  // moves were calculated and that the file contains a G1.
  if (rs274check::interpreterInstalled()) {
    std::string report;
    CHECK_MESSAGE(rs274check::interpreterAccepts(dir, file, report), report);
  }
}

TEST_CASE("Contour and pocket: the pocket's own tool 102 and the default set's 102 are loaded as List Tools numbers them") {
  PlateDocument road;
  PickView view;
  // The default tools, as a fresh start adds them: their 102 has 0.375 in
  // flutes, the pocket's own 102 0.5 in.
  {
    // The block ends the script once the message has been answered, so it cannot interfere with
    // the scripts of the dialogs below.
    DialogScript dialogs;
    dialogs.Ok();  // "Default tools added."
    REQUIRE(CTolvane::Get()->RunCommand("add_default_tools"));
  }
  CToolLibrary* library = road.doc->GetToolLibrary();
  // The number alone does not identify the wanted tool, because two different cutters are numbered
  // 102 here; the flute length decides.
  int index = -1;
  for (int i = 0; i < static_cast<int>(library->GetCount()); ++i)
    if (library->GetTool(i)->GetToolNumber() == 102 &&
        std::fabs(library->GetTool(i)->GetFluteLength() - 0.375) < 1e-9)
      index = i;
  REQUIRE(index >= 0);
  const PolygonEdge& small = road.Rim(0, 0);
  for (const char* command : {"toolpath_pocket", "toolpath_contour"}) {
    CAPTURE(command);
    const bool pick = std::string(command) == "toolpath_contour";
    // The function is in place only while the parameter dialog may ask for a tool, and it is taken
    // out again right after the picker has started.
    CTolvane::SetToolPickerFunction([index](wxWindow*, int) { return index; });
    startPicking(command, [pick](ContourDialog* d) {
      // The pocket is accepted as it opens; the contour's Select Tool picks the library's 102.
      if (pick) press(d, "idToolButton");
      setText(d, "idDepthPerPass", "2");
    });
    CTolvane::SetToolPickerFunction({});
    view.Click(view.ClearPixel(small.polyline, *road.model));
    confirmPicker(wxID_OK, [](ContourDialog* d) {
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
  }
  REQUIRE(road.OperationCount() == 2);
  auto setup = road.Job()->GetSetup(0);
  // Both operations hold a tool numbered 102 and differ in the flutes, which is the clash that the
  // written program has to resolve.
  const auto pocketTool = setup->GetOperation(0)->GetTool();
  const auto contourTool = setup->GetOperation(1)->GetTool();
  CHECK(pocketTool->GetToolNumber() == 102);
  CHECK(pocketTool->GetFluteLength() == doctest::Approx(0.5));
  CHECK(contourTool->GetToolNumber() == 102);
  CHECK(contourTool->GetFluteLength() == doctest::Approx(0.375));

  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(setup, road.doc->GetGeometry(), std::make_shared<SilentBar>(), message),
                  toUtf8(message));
  // What List Tools shows: opening Select Tool on the contour's own 102 (the
  // pocket's cutter) joined it as 103 beside the default set's 102.
  const auto listed = [&](const CTool& tool) {
    for (int i = 0; i < library->GetCount(); ++i)
      if (sameCutter(*library->GetTool(i), tool)) return library->GetTool(i)->GetToolNumber();
    return -1;
  };
  CHECK(listed(*pocketTool) == 103);
  CHECK(listed(*contourTool) == 102);
  const std::string dir = freshTestFolder("tool_number_post");
  // The numbers must not depend on the units of the program, so the same job goes through a metric
  // and an inch post.
  for (const char* post : {"RS274_mm.con", "RS274_inch.con"}) {
    CAPTURE(post);
    const std::string file = writeProgram(*road.Job(), post, dir);
    const std::string text = readWholeFile(file);
    // The program loads each cutter under the number List Tools gives it:
    // the pocket's as 103, then the contour's as 102.
    const size_t first = text.find("T103 M6");
    const size_t second = text.find("T102 M6");
    CHECK(first != std::string::npos);
    CHECK(second != std::string::npos);
    // The pocket is the first operation, so its cutter has to be loaded first. The search after
    // the first hit then makes sure that it is not loaded a second time.
    CHECK(first < second);
    CHECK(text.find("T103 M6", first + 1) == std::string::npos);
    if (rs274check::interpreterInstalled()) {
      std::string report;
      // The program loads T103 as well as T102, so the interpreter is given a tool table that
      // holds both.
      CHECK_MESSAGE(rs274check::interpreterAccepts(dir, file, report, nullptr,
                                                   "T102 P102 Z0 D3.175\nT103 P103 Z0 D3.175\n"),
                    report);
    }
  }
}

TEST_CASE("EditToolpath opens the contour and pocket dialogs of operations loaded from a job file") {
  PlateDocument road;
  auto contour = std::make_shared<tvOpContour>();
  contour->AddContour(road.Ref(0, 0));
  auto pocket = std::make_shared<tvOpPocket>();
  pocket->AddContour(road.Ref(1, 0));
  pocket->AddContour(road.Ref(0, 0));
  REQUIRE(road.Job()->AddOperation(contour));
  REQUIRE(road.Job()->AddOperation(pocket));
  stlfixture::TempFile file("plate.tvf", "");
  std::wstring message;
  REQUIRE_MESSAGE(saveJobFile(road.doc.get(), file.Utf8(), &message), toUtf8(message));
  // The job is emptied after saving, so the two operations counted below can only come from the
  // file.
  road.Job()->ClearOperations();
  CHECK(CTolvane::Get()->RunCommand("open_tvf_file", stlfixture::args({{"filename", json_value::MakeString(file.Utf8())}})));
  // The count is read after the queue has run, because opening a file may leave work there.
  stlfixture::runQueue();
  REQUIRE(road.OperationCount() == 2);

  // The UUIDs are taken from the operations made before saving. That they still open the right
  // dialog shows that an operation keeps its UUID through the file.
  struct Case {
    std::string uuid;
    const char* title;
    const char* count;
  } cases[] = {{contour->GetUuid(), "Contour Toolpath", "1 Polylines Selected"},
               {pocket->GetUuid(), "Pocket Toolpath", "2 Polylines Selected"}};
  for (const Case& c : cases) {
    CAPTURE(c.title);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      CHECK(d->GetTitle() == c.title);
      CHECK(label(d, "idPolylineLabel") == c.count);
    });
    CHECK(CTolvane::Get()->RunCommand("EditToolpath", uuidArgs(c.uuid)));
    stlfixture::runQueue();
    CHECK(dialogs.Seen().size() == 1);
  }
  CHECK(road.OperationCount() == 2);
}

TEST_CASE("Toolpaths menu: the contour and pocket items open their dialogs; closing ends a picking run") {
  PlateDocument road;
  MainFrameFixture fixture;
  fixture.frame->BuildMenus();
  for (const auto& [name, title] : {std::pair<std::string, wxString>{"toolpath_contour", "Contour Toolpath"},
                                    {"toolpath_pocket", "Pocket Toolpath"}}) {
    // C++17 lambdas cannot capture structured bindings: name them again.
    const std::string& command = name;
    const wxString& dialogTitle = title;
    CAPTURE(command);
    // Menu ids are assigned when the menus are built, so the item is found by the command its
    // label stands for. The id left at wxNOT_FOUND fails the test below.
    int id = wxNOT_FOUND;
    wxMenuBar* bar = fixture.frame->GetMenus();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
      for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
        if (fixture.frame->CommandForLabel(item->GetItemLabel()) == name) id = item->GetId();
    REQUIRE(id != wxNOT_FOUND);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      CHECK(d->GetTitle() == dialogTitle);
      // The parent matters because a modal dialog should stay above the window that opened it.
      CHECK(d->GetParent() == fixture.frame);
    });
    wxCommandEvent event(wxEVT_MENU, id);
    fixture.frame->GetEventHandler()->ProcessEvent(event);
    CHECK(dialogs.Seen().size() == 1);
    CHECK_FALSE(getContourCommand().IsRunning());
  }
  // A run waiting for picks ends when the main window's commands are reset.
  startPicking("toolpath_contour", {});
  resetAllCommands();
  CHECK_FALSE(getContourCommand().IsRunning());
  CHECK(getContourCommand().GetPicker() == nullptr);
  CHECK(getContourCommand().GetDialog() == nullptr);
}

TEST_CASE("Contour and pocket after another drawing: a new operation has no outlines, an edited one keeps the drawing's") {
  PlateDocument road;
  const std::string dir = std::string(TV_TEST_DATA_DIR) + "/drawings/";
  // Opening a drawing replaces the geometry, so the model is fetched from the platform's document
  // on each call and not kept from an earlier one.
  auto model = [] {
    auto m = std::dynamic_pointer_cast<CPolygonModel2>(CTolvane::Get()->GetDocument()->GetGeometry());
    REQUIRE(m);
    return m;
  };
  // The closed outlines of the drawing's slab at its top.
  auto loops = [](const CPolygonModel2& m) {
    std::vector<CContourRef> out;
    // The slab has each outline at its bottom and its top; keeping those at the greatest z counts
    // each closed outline of the drawing once.
    const double top = m.GetBoundingBox(true).max.z;
    for (const PolygonEdge& e : *m.GetObject(0)->GetEdges())
      if (e.polyline.Size() >= 3 && std::abs(e.polyline.m_points[0].z - top) < 1e-3) {
        out.emplace_back(e.polyline);
        out.back().SetUuid(e.uuid);
      }
    return out;
  };

  // A contour of the far square, accepted: its settings are remembered.
  REQUIRE(CCMDOpen::Get()->OpenFile(wxString::FromUTF8(dir + "far_square_215000.dxf").ToStdWstring()));
  {
    DialogScript dialogs;
    // OpenFile returns before the drawing's questions are asked; they appear while the queue runs,
    // so the script has to cover runQueue and not the call above.
    dialogs.EnterText("2");
    stlfixture::runQueue();
  }
  const std::vector<CContourRef> far = loops(*model());
  REQUIRE(far.size() == 1u);
  CHECK(far[0].GetPath().m_points[0].x > 214000);
  auto first = std::make_shared<tvOpContour>();
  first->SetTool(makeEndMillMM(2, 2, 10, 2, 40, 2));
  first->AddContour(far[0]);
  REQUIRE(road.Job()->AddOperation(first));
  saveOpSettings(first);
  // The remembered settings now contain a coordinate of the far outline. Without this the later
  // count of 0 polylines would prove nothing, as there would have been nothing to carry over.
  CHECK(settingsText("contourDefaults").find("215000") != std::string::npos);

  // Another drawing opened without saving (nothing asks): a square and a circle.
  REQUIRE(CCMDOpen::Get()->OpenFile(wxString::FromUTF8(dir + "r12_poly_no66.dxf").ToStdWstring()));
  {
    DialogScript dialogs;
    dialogs.Ok().EnterText("2");  // the units offered, the thickness
    stlfixture::runQueue();
  }
  const std::vector<CContourRef> here = loops(*model());
  REQUIRE(here.size() == 2u);
  // Opening the second drawing also emptied the job, so the operation on the far square is gone
  // although its settings are still remembered.
  REQUIRE(road.OperationCount() == 0);

  for (const char* command : {"toolpath_contour", "toolpath_pocket"}) {
    CAPTURE(command);
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { CHECK(label(d, "idPolylineLabel") == "0 Polylines Selected"); });
    // The empty argument object names no operation, so a new one is started, from the remembered
    // settings for the contour but without their outlines.
    CHECK(CTolvane::Get()->RunCommand(command, json_value::MakeObject()));
    stlfixture::runQueue();
    CHECK(dialogs.Seen().size() == 1);
  }

  // An operation holding an outline of each drawing, edited: the far one goes,
  // with a note, and the dialog counts what stays.
  auto edited = std::make_shared<tvOpPocket>();
  edited->SetTool(makeEndMillMM(2, 2, 10, 2, 40, 2));
  edited->AddContour(far[0]);
  edited->AddContour(here[1]);
  REQUIRE(road.Job()->AddOperation(edited));
  {
    DialogScript dialogs;
    // The note about the dropped outline comes before the dialog, so the script answers it first.
    // The dialog then opens with the one outline that is still in the drawing.
    dialogs.Ok().Expect(wxID_OK, [](wxDialog* d) {
      CHECK(label(d, "idPolylineLabel") == "1 Polylines Selected");
      setText(d, "idDepthPerPass", "1");
      pressOk(d);
    });
    CHECK(CTolvane::Get()->RunCommand("EditToolpath", uuidArgs(edited->GetUuid())));
    stlfixture::runQueue();
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].message == "1 outline of this toolpath is no longer in the drawing and was dropped.");
  }
  REQUIRE(road.OperationCount() == 1);
  // The operation is fetched from the job again, so the checks look at what the job holds and not
  // at the object handed to it before the edit.
  auto kept = std::dynamic_pointer_cast<tvOpPocket>(road.Job()->GetSetup(0)->GetOperation(0));
  REQUIRE(kept);
  REQUIRE(kept->GetContours().size() == 1u);
  CHECK(kept->GetContours()[0].GetUuid() == here[1].GetUuid());
  // Nothing of the program goes near the far square.
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(road.Job()->GetSetup(0), CTolvane::Get()->GetDocument()->GetGeometry(),
                                 std::make_shared<SilentBar>(), message),
                  toUtf8(message));
  CHECK(kept->GetMoveCount() > 0);
  optest::SegmentWalker walker;
  double farthest = 0;
  // The walker reports the start and end of each feed move, and the largest distance in x is kept.
  // A move to the far square would show as more than 214000.
  walker.onFeed = [&](const Point& a, const Point& b) { farthest = std::max({farthest, std::abs(a.x), std::abs(b.x)}); };
  walker.Walk(kept->GetMoves());
  // farthest starts at 0, so without this check a program with no feed moves would pass the limit
  // below.
  CHECK(farthest > 0);
  CHECK(farthest < 1000);
}

TEST_CASE("Contour and pocket: a new operation opens with its tool's values unless settings of its kind are remembered") {
  PlateDocument road;
  for (bool mm : {true, false}) {
    for (const char* command : {"toolpath_contour", "toolpath_pocket"}) {
      CAPTURE(mm);
      CAPTURE(command);
      setDisplayMM(mm);
      const bool pocket = std::string(command) == "toolpath_pocket";
      const char* key = pocket ? "pocketDefaults" : "contourDefaults";
      // The second subcase saves settings under this key, so they are removed in each round; the
      // first subcase would otherwise open with them.
      getPreferences()->GetDocument().RemoveMember(key);
      const auto tool = makeDefaultTool102();
      const FeedsAndSpeedsResult feeds =
          calculateToolFeeds(CTolvane::Get()->GetCurrentMachine(), road.doc->GetMaterial(), tool, false);
      REQUIRE(feeds.IsValid());
      // Feeds are calculated in millimetres and divided by 25.4 for an inch display, where depths
      // also get a fourth decimal.
      const double unit = mm ? 1.0 : 25.4;
      const int decimals = mm ? 3 : 4;
      SUBCASE("nothing remembered: the tool's depth per pass, rates and speed, as the tool button fills them") {
        DialogScript dialogs;
        dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
          CHECK(label(d, "idToolText") == wxString::FromUTF8(cutterText(*tool, getDisplayMM())));
          CHECK(getText(d, "idDepthPerPass") == formatFixed(feeds.stepdown / unit, decimals));
          CHECK(getText(d, "idFeedrate") == formatFixed(feeds.feedrate / unit, 1));
          CHECK(getText(d, "idPlungeRate") == formatFixed(feeds.plungerate / unit, 1));
          CHECK(getText(d, "idRPM") == wxString::Format("%d", static_cast<int>(feeds.rpm)));
          // The dialog lifts a smaller stepover to 10 percent, so the expected value needs the
          // same limit.
          if (pocket)
            CHECK(getText(d, "idStepover") ==
                  formatFixed(std::max(stepoverPercent(tool, feeds.stepover), 10.0), 1));
        });
        CHECK(CTolvane::Get()->RunCommand(command));
      }
      SUBCASE("remembered settings of the kind come first") {
        std::shared_ptr<CMachineOp2D> remembered;
        if (pocket)
          remembered = std::make_shared<tvOpPocket>();
        else
          remembered = std::make_shared<tvOpContour>();
        remembered->SetTool(tool);
        remembered->SetRpm(12345);
        // These values come out even in both units: 254 is shown as 254.0 or 10.0, and a step down
        // of 1.27 as 1.270 or 0.0500.
        remembered->SetFeedrateMM(254);
        remembered->SetStepdownMM(1.27);
        saveOpSettings(remembered);
        DialogScript dialogs;
        dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
          CHECK(getText(d, "idRPM") == "12345");
          CHECK(getText(d, "idFeedrate") == formatFixed(254 / unit, 1));
          CHECK(getText(d, "idDepthPerPass") == formatFixed(1.27 / unit, decimals));
        });
        CHECK(CTolvane::Get()->RunCommand(command));
      }
      CHECK(road.OperationCount() == 0);
    }
  }
}

TEST_CASE("Contour and pocket: an unset step down opens empty and stays unset unless a number is typed") {
  PlateDocument road;
  for (bool mm : {true, false}) {
    for (bool pocket : {false, true}) {
      CAPTURE(mm);
      CAPTURE(pocket);
      setDisplayMM(mm);
      std::shared_ptr<CMachineOp2D> op;
      if (pocket)
        op = std::make_shared<tvOpPocket>();
      else
        op = std::make_shared<tvOpContour>();
      op->AddContour(road.Ref(1, 0));
      // The cases below rest on a new operation having no step down at all; this makes sure that
      // the default has not changed.
      REQUIRE_FALSE(op->GetStepdown().IsSet());  // one pass at full depth
      REQUIRE(road.Job()->AddOperation(op));
      // Leaving the field alone and typing blanks must both keep the step down unset. The typed
      // 0.5 is read in the display unit, so it is stored as 0.5 mm or, in inches, as 0.5 * 25.4 =
      // 12.7 mm.
      struct Case {
        const char* typed;  // nullptr: the field is left as it opened
        double stepdownMM;  // NaN: unset
      } cases[] = {{nullptr, std::nan("")}, {"  ", std::nan("")}, {"0.5", mm ? 0.5 : 12.7}};
      for (const Case& c : cases) {
        CAPTURE(c.typed ? c.typed : "(untouched)");
        // The step down is cleared before every case, so none depends on what the one before it
        // stored.
        op->SetStepdown(Dimension());
        DialogScript dialogs;
        dialogs.Expect(wxID_OK, [&](wxDialog* d) {
          CHECK(getText(d, "idDepthPerPass") == "");
          if (c.typed) setText(d, "idDepthPerPass", c.typed);
          pressOk(d);
          CHECK(d->GetReturnCode() == wxID_OK);
        });
        CHECK(CTolvane::Get()->RunCommand("toolpath_contour", uuidArgs(op->GetUuid())));
        auto edited = std::dynamic_pointer_cast<CMachineOp2D>(road.Job()->GetSetup(0)->GetOperations().back());
        REQUIRE(edited);
        // NaN marks the cases that expect no value. It equals nothing, itself included, so it has
        // to be recognised with isnan and cannot be compared.
        if (std::isnan(c.stepdownMM))
          CHECK_FALSE(edited->GetStepdown().IsSet());
        else
          CHECK(edited->GetStepdown().ToMM() == doctest::Approx(c.stepdownMM));
        // The next case must clear and edit the object that the job now holds, whether or not
        // accepting the dialog put a new one in its place.
        op = edited;
      }
      // The operation is removed before the next round adds its own, so the last entry read from
      // the job belongs to the round in progress.
      road.Job()->RemoveOperationCopies(op->GetUuid());
    }
  }
}
