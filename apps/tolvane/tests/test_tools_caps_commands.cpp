// The tool-list command, and the commands that cap a mesh's holes and remove
// the caps again, run by name through the platform.
#include <doctest/doctest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "DrillPlate.h"
#include "TestFolders.h"
#include "camlib/Tool.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/ToolLibrary.h"
#include "camlib/tvOpParallelFinish.h"
#include "commands/CCMDCapHoles.h"
#include "dialogs/dlgHoles.h"
#include "dialogs/RoughDialog.h"
#include "dialogs/dlgPickTool2.h"
#include "road_support.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/Tessellator.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"

using namespace roadtest;

namespace {

CToolLibrary* toolLibrary() { return CTolvane::Get()->GetDocument()->GetToolLibrary(); }

// The real picker behind the platform (other tests replace it), and a library
// saved into a fresh folder, emptied again afterwards.
struct PickerLibrary {
  std::string path;
  explicit PickerLibrary(const std::string& name) {
    CTolvane::SetToolPickerFunction([](wxWindow* parent, int preselected) {
      CdlgPickTool2 dialog(parent, preselected);
      dialog.ShowModal();
      return static_cast<int>(dialog.selectedIndex);
    });
    path = freshTestFolder(name) + "tools.json";
    toolLibrary()->Release();
    toolLibrary()->LoadJSON(path);
  }
  ~PickerLibrary() {
    toolLibrary()->Release();
    CTolvane::SetToolPickerFunction(nullptr);
  }
};

// In the picker: Edit on the row's tool, then leave without a choice.
void editInPicker(wxDialog* d, long row) {
  auto* picker = dynamic_cast<CdlgPickTool2*>(d);
  REQUIRE(picker != nullptr);
  picker->SelectRow(row);
  picker->EditTool();
  picker->selectedIndex = -1;
}

}  // namespace

TEST_CASE("ListTools: the picker shows the whole library with no tool chosen and is not marked running") {
  RoadDocument road;
  for (int count : {0, 3}) {
    CAPTURE(count);
    PickerLibrary lib("list-tools-" + std::to_string(count));
    for (int i = 0; i < count; ++i) REQUIRE(toolLibrary()->AddIfValid(makeEndMillMM(i + 1, 3.0 + i, 20, 6, 50, 2)));
    CCAMCommand* command = findCommand("listtools");
    REQUIRE(command != nullptr);
    CHECK_FALSE(command->CanRunWhileBusy());
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* picker = dynamic_cast<CdlgPickTool2*>(d);
      REQUIRE(picker != nullptr);
      CHECK(picker->GetList()->GetItemCount() == count);
      CHECK(picker->GetSelectedIndex() == -1);
      CHECK(picker->selectedIndex == -1);
      CHECK_FALSE(command->IsRunning());
      if (count) picker->selectedIndex = 1;  // a chosen tool is dropped
    });
    CHECK(CTolvane::Get()->RunCommand("ListTools", json_value()));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Select Tool");
    CHECK(toolLibrary()->GetCount() == count);
    CHECK(road.OperationCount() == 0);
  }
}

TEST_CASE("ListTools Edit, then Roughing's Select Tool: the edited tool is chosen and kept once") {
  RoadDocument road;
  PickerLibrary lib("stale-tool");
  static const bool editorLoaded = wxXmlResource::Get()->Load(
      wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/tool_edit.xrc"));
  REQUIRE(editorLoaded);
  REQUIRE(toolLibrary()->AddIfValid(makeDefaultTool102()));  // the new roughing's own tool
  REQUIRE(toolLibrary()->AddIfValid(makeEndMill(201, 0.25, 0.75, 0.25, 1.5, 2)));
  REQUIRE(toolLibrary()->Save());
  const std::shared_ptr<CTool> tool201 = toolLibrary()->GetTool(1);
  const std::string id201 = tool201->GetUuid();

  // A roughing made with 201; the dialog remembers its settings, tool included.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* rough = dynamic_cast<RoughDialog*>(d);
      REQUIRE(rough != nullptr);
      rough->OnToolButton();
      CHECK((rough->tool == tool201));
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* picker = dynamic_cast<CdlgPickTool2*>(d);
      REQUIRE(picker != nullptr);
      picker->selectedIndex = 1;
    });
    REQUIRE(CTolvane::Get()->RunCommand("roughing_toolpath"));
  }

  // List Tools: 201 gets a new diameter.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) { editInPicker(d, 1); });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow(XRCID("idFluteDiameter")));
      REQUIRE(field != nullptr);
      field->ChangeValue("0.1875");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    REQUIRE(CTolvane::Get()->RunCommand("ListTools", json_value()));
  }
  const double edited = tool201->GetDiameter();
  REQUIRE(edited != doctest::Approx(0.25));

  // The next roughing starts from the remembered copy of the old 201; its Select
  // Tool finds the library's 201 by its identifier and hands the edited one back.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      auto* rough = dynamic_cast<RoughDialog*>(d);
      REQUIRE(rough != nullptr);
      REQUIRE(rough->tool != nullptr);
      CHECK(rough->tool->GetUuid() == id201);
      CHECK(rough->tool->GetDiameter() == doctest::Approx(0.25));
      rough->OnToolButton();
      CHECK((rough->tool == tool201));
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* picker = dynamic_cast<CdlgPickTool2*>(d);
      REQUIRE(picker != nullptr);
      CHECK(picker->selectedIndex == 1);
      CHECK(picker->GetSelectedIndex() == 1);
    });
    CTolvane::Get()->RunCommand("roughing_toolpath");
  }
  CHECK(toolLibrary()->GetCount() == 2);
  REQUIRE(toolLibrary()->Save());
  CToolLibrary reread;
  REQUIRE(reread.LoadJSON(lib.path));
  REQUIRE(reread.GetCount() == 2);
  CHECK(reread.GetTool(1)->GetUuid() == id201);
  CHECK(reread.GetTool(1)->GetDiameter() == doctest::Approx(edited));
}

// However an operation came by a tool of the list (the picker hands out the
// list's own tool, the default tools are copies with identifiers of their own,
// a job read back and a pasted operation carry copies), an edit of that tool
// in List Tools reaches it: it takes the edited cutter and loses its toolpath,
// so that no program goes out calculated for the old cutter under the new
// one's number or shape. An operation with another cutter is left alone.
TEST_CASE("ListTools Edit: every operation using the edited tool takes it and is calculated again") {
  RoadDocument road;
  PickerLibrary lib("edited-tool-users");
  static const bool editorLoaded = wxXmlResource::Get()->Load(
      wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/tool_edit.xrc"));
  REQUIRE(editorLoaded);
  struct Edit {
    const char* what;
    std::vector<std::pair<const char*, const char*>> fields;
    double diameter, angle;
    int number;
  };
  // A tapered ball: 1/4 in tip, 2 degrees, 1/2 in shank.
  const auto taperedBall = [] {
    auto tool = makeBallMill(202, 0.25, 0.75, 0.5, 1.5, 2);
    tool->SetTaperAngle(2);
    return tool;
  };
  const Edit edits[] = {
      {"size", {{"idFluteDiameter", "0.375"}, {"idShaftDiameter", "0.625"}}, 0.375, 2, 202},
      {"angle", {{"idTaperAngle", "5"}}, 0.25, 5, 202},
      {"number", {{"idToolNumber", "5"}}, 0.25, 2, 5},
  };
  const char* const ways[] = {"picker", "defaults", "read back", "pasted"};
  const std::string folder = freshTestFolder("edited-tool-jobs");
  for (const Edit& edit : edits)
    for (const char* way : ways) {
      CAPTURE(edit.what);
      CAPTURE(way);
      while (toolLibrary()->GetCount() > 0) toolLibrary()->RemoveAt(0);
      REQUIRE(toolLibrary()->AddIfValid(taperedBall()));
      REQUIRE(toolLibrary()->AddIfValid(makeEndMill(201, 0.25, 0.75, 0.25, 1.5, 2)));
      const std::shared_ptr<CTool> listed = toolLibrary()->GetTool(0);
      road.doc->SetJob(makeJob());
      REQUIRE(resetJobForGeometry(road.doc, Dimension(1, 5.0)));
      auto job = road.Job();
      auto op = std::make_shared<tvOpParallelFinish>();
      op->SetRpm(12345);
      const std::string w = way;
      if (w == "defaults")
        op->SetTool(taperedBall());
      else
        op->SetTool(listed);
      op->SetRpm(12345);
      if (w == "pasted") {
        op = std::dynamic_pointer_cast<tvOpParallelFinish>(CMachineOp::CreateFromJSON(op->ToJSON()));
        REQUIRE(op);
      }
      REQUIRE(job->AddOperation(op));
      auto other = std::make_shared<tvOpParallelFinish>();
      other->SetTool(toolLibrary()->GetTool(1));
      REQUIRE(job->AddOperation(other));
      if (w == "read back") {
        const std::string path = folder + "job.tvj";
        REQUIRE(saveJobFile(road.doc.get(), path));
        REQUIRE(loadJobFile(road.doc.get(), path));
        job = road.Job();
        REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
        op = std::dynamic_pointer_cast<tvOpParallelFinish>(job->GetSetup(0)->GetOperations()[0]);
        other = std::dynamic_pointer_cast<tvOpParallelFinish>(job->GetSetup(0)->GetOperations()[1]);
        REQUIRE(op);
        REQUIRE(other);
      }
      REQUIRE(op->GetTool() != nullptr);
      CHECK((op->GetTool() == listed) == (w == "picker"));
      // As if calculated.
      op->ClearDirty();
      other->ClearDirty();

      DialogScript dialogs;
      dialogs.Expect(wxID_OK, [](wxDialog* d) { editInPicker(d, 0); });
      dialogs.Expect(wxID_OK, [&](wxDialog* d) {
        for (const auto& field : edit.fields) setText(d, field.first, field.second);
        pressOk(d);
        CHECK(d->GetReturnCode() == wxID_OK);
      });
      REQUIRE(CTolvane::Get()->RunCommand("ListTools", json_value()));
      REQUIRE(listed->GetDiameter() == doctest::Approx(edit.diameter));
      REQUIRE(listed->GetToolNumber() == edit.number);

      // The operation is to be calculated again, with the edited cutter,
      // keeping its own spindle speed.
      CHECK(op->IsDirty());
      const auto tool = op->GetTool();
      REQUIRE(tool != nullptr);
      CHECK(tool->GetDiameter() == doctest::Approx(edit.diameter));
      CHECK(tool->GetTaperAngle() == doctest::Approx(edit.angle));
      CHECK(tool->GetToolNumber() == edit.number);
      CHECK(op->GetRpm() == 12345);
      CHECK_FALSE(other->IsDirty());
      CHECK(other->GetTool()->GetToolNumber() == 201);
      // The program loads it under the edited number; the saved job holds it.
      CHECK(programToolNumbers({tool}, listedTools()) == std::vector<int>{edit.number});
      const std::string path = folder + "edited.tvj";
      REQUIRE(saveJobFile(road.doc.get(), path));
      REQUIRE(loadJobFile(road.doc.get(), path));
      const auto reread = road.Job()->GetSetup(0)->GetOperations()[0];
      CHECK(reread->IsDirty());
      REQUIRE(reread->GetTool() != nullptr);
      CHECK(reread->GetTool()->GetDiameter() == doctest::Approx(edit.diameter));
      CHECK(reread->GetTool()->GetTaperAngle() == doctest::Approx(edit.angle));
      CHECK(reread->GetTool()->GetToolNumber() == edit.number);
    }
}

// ---------------------------------------------------------------------------
// Cap holes and remove caps.

namespace {

// A closed 40 x 40 x 10 plate on z = 0 with a round through hole of the given
// diameter at (20, 20); without a diameter, no hole. Without the wall the hole
// is only an opening in the top face, as a scan leaves it: open edges.
std::shared_ptr<CPolygonModel2> plate(double diameter = 0, bool wall = true, int segments = 48) {
  std::vector<drilltest::PlateHole> holes;
  if (diameter > 0) holes.push_back({20, 20, diameter});
  return drilltest::holePlate(40, 40, 10, holes, wall, segments);
}

// Edges used by one triangle only, over every object, corners matched to 1 micron.
int openEdgeCount(const CPolygonModel2& model) {
  std::map<std::array<long, 3>, int> ids;
  auto id = [&](const Pointf& p) {
    const std::array<long, 3> key{std::lround(p.x * 1000.0), std::lround(p.y * 1000.0), std::lround(p.z * 1000.0)};
    return ids.emplace(key, static_cast<int>(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> uses;
  for (const auto& object : model.GetObjects()) {
    for (int i = 0; i < object->GetTriangleCount(); ++i) {
      const CFace2& f = object->GetTriangle(i);
      const int v[3] = {id(f.p1), id(f.p2), id(f.p3)};
      for (int k = 0; k < 3; ++k) ++uses[std::minmax(v[k], v[(k + 1) % 3])];
    }
  }
  int open = 0;
  for (const auto& u : uses) open += u.second == 1;
  return open;
}

struct PlateDocument : RoadDocument {
  std::shared_ptr<CPolygonModel2> model;
  explicit PlateDocument(std::shared_ptr<CPolygonModel2> m) : model(std::move(m)) {
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
  }
};

// Answers the modeless hole list from inside the command's wait loop: once it
// has been up a few ticks, runs act and presses the given button. A timer
// fires only while the command's loop yields.
class HoleAnswer : public wxTimer {
public:
  using Act = std::function<void(CCMDCapHoles*, dlgHoles*)>;
  HoleAnswer(int button, Act act = {}) : button(button), act(std::move(act)) { Start(20); }
  ~HoleAnswer() override { Stop(); }
  void Notify() override {
    CCMDCapHoles* cmd = CCMDCapHoles::Get();
    dlgHoles* dialog = cmd->GetDialog();
    if (!dialog || !dialog->IsShown() || busy) return;
    if (answered == 0 && ++ticks < 5) return;
    busy = true;
    if (answered++ == 0 && act) act(cmd, dialog);
    wxWindow* control = dialog->FindWindow(button);
    wxCommandEvent event(wxEVT_BUTTON, button);
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
    if (dialog->IsShown()) dialog->Hide();  // GTK may show a dialog again before it was mapped
    busy = false;
  }
  int answered = 0;

private:
  int button;
  Act act;
  int ticks = 0;
  bool busy = false;
};

void saveDialogPng(wxWindow* window, const std::string& name) {
  const wxSize size = window->GetClientSize();
  wxBitmap bitmap(size);
  {
    wxMemoryDC memory(bitmap);
    wxClientDC screen(window);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  CHECK(bitmap.SaveFile(TV_BUILD_DIR "/" + name + ".png", wxBITMAP_TYPE_PNG));
}

int capObjectCount(const CPolygonModel2& model) {
  int n = 0;
  for (const auto& object : model.GetObjects()) n += object->GetType() == tvPolygonObject::kHoleCap;
  return n;
}

}  // namespace

TEST_CASE("Cap holes: a through hole is listed, capped at both rims, and remove caps restores the model") {
  PlateDocument plateDoc(plate(10));
  CPolygonModel2& model = *plateDoc.model;
  const int trianglesBefore = model.GetTriangleCount();
  {
  HoleAnswer answer(wxID_OK, [](CCMDCapHoles* cmd, dlgHoles* d) {
    REQUIRE(d->holes_.size() == 1);
    const CHole& h = d->holes_[0];
    CHECK(h.type == 2);
    CHECK(h.diameter == doctest::Approx(10).epsilon(0.01));
    CHECK(h.centre.x == doctest::Approx(20).epsilon(1e-4));
    CHECK(h.zmin == doctest::Approx(0));
    CHECK(h.zmax == doctest::Approx(10).epsilon(1e-4));
    CHECK(h.profiles.size() == 2);
    CHECK(d->GetTitle() == "Hole Locations");
    CHECK(d->GetList()->GetItemCount() == 1);
    CHECK(d->GetList()->GetItemText(0, 0) == "X");
    CHECK(d->GetList()->GetItemText(0, 3) == "10.000");
    CHECK(d->GetList()->GetItemText(0, 4) == "Thru");
    CHECK(d->GetStatus()->GetLabel() == "1 of 1 Holes Selected");
    CHECK(cmd->GetMarkerIds().size() == 2);  // the line and the grey cylinder
    CHECK(cmd->IsRunning());
    saveDialogPng(d, "hole_locations");
  });
  {
    DialogScript dialogs;  // no modal box on the way
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
  }
  CHECK(answer.answered >= 1);
  }
  CHECK_FALSE(CCMDCapHoles::Get()->IsRunning());
  CHECK(CCMDCapHoles::Get()->GetDialog() == nullptr);
  CHECK(CCMDCapHoles::Get()->GetMarkerIds().empty());
  REQUIRE(model.GetObjectCount() == 2);
  CHECK(model.GetObject(1)->GetType() == tvPolygonObject::kHoleCap);
  // Both caps are flat discs across the hole at the rims.
  const Box3 capBox = model.GetObject(1)->GetBounds();
  CHECK(capBox.GetMin().z == doctest::Approx(0));
  CHECK(capBox.GetMax().z == doctest::Approx(10));
  CHECK(capBox.GetSize().x == doctest::Approx(10).epsilon(0.01));

  // Capped again: the hole is closed now, so the probes drop it.
  {
    HoleAnswer again(wxID_OK, [](CCMDCapHoles*, dlgHoles* d) { CHECK(d->holes_.empty()); });
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
  }
  CHECK(capObjectCount(model) == 1);

  CHECK(CTolvane::Get()->RunCommand("removecaps", json_value()));
  CHECK(model.GetObjectCount() == 1);
  CHECK(model.GetTriangleCount() == trianglesBefore);
  CHECK(CTolvane::Get()->RunCommand("removecaps", json_value()));
  CHECK(model.GetObjectCount() == 1);
}

TEST_CASE("Cap holes: an opening left by a scan is closed, and opened again by remove caps") {
  PlateDocument plateDoc(plate(10, false));
  CPolygonModel2& model = *plateDoc.model;
  REQUIRE(openEdgeCount(model) == 48);
  {
    HoleAnswer answer(wxID_OK, [](CCMDCapHoles*, dlgHoles* d) { CHECK(d->holes_.size() == 1); });
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
  }
  CHECK(capObjectCount(model) == 1);
  CHECK(openEdgeCount(model) == 0);
  CHECK(CTolvane::Get()->RunCommand("removecaps", json_value()));
  CHECK(capObjectCount(model) == 0);
  CHECK(openEdgeCount(model) == 48);
}

TEST_CASE("Cap holes: Cancel, or every hole disabled, leaves the model as it was") {
  PlateDocument plateDoc(plate(10));
  CPolygonModel2& model = *plateDoc.model;
  {
    HoleAnswer answer(wxID_CANCEL);
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
    CHECK(answer.answered >= 1);
  }
  CHECK(model.GetObjectCount() == 1);
  CHECK(CCMDCapHoles::Get()->GetMarkerIds().empty());
  {
    HoleAnswer answer(wxID_OK, [](CCMDCapHoles* cmd, dlgHoles* d) {
      d->DisableHoles(-1);
      d->UpdateStatus();
      CHECK(d->GetList()->GetItemText(0, 0) == "");
      CHECK(d->GetStatus()->GetLabel() == "0 of 1 Holes Selected");
      d->changed_ = false;
      cmd->ShowHoleMarkers();
      CHECK(cmd->GetMarkerIds().empty());  // neither enabled nor selected
    });
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
  }
  CHECK(model.GetObjectCount() == 1);
}

TEST_CASE("Cap holes: a model without holes says so; no model is refused") {
  PlateDocument plateDoc(plate());
  {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK(CTolvane::Get()->RunCommand("capholes", json_value()));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "No holes were detected");
  }
  CHECK(plateDoc.model->GetObjectCount() == 1);
  CHECK_FALSE(CCMDCapHoles::Get()->IsRunning());

  plateDoc.doc->SetGeometry(nullptr);
  CHECK_FALSE(CTolvane::Get()->RunCommand("capholes", json_value()));
  CHECK_FALSE(CTolvane::Get()->RunCommand("removecaps", json_value()));
}

TEST_CASE("Hole list: inch display, one diameter within the tolerance, double-click flips a row") {
  RoadDocument road;
  dlgHoles dialog(nullptr, 10191, "Hole Locations", wxDefaultPosition, wxSize(400, 300),
                  wxCAPTION | wxSYSTEM_MENU | wxTAB_TRAVERSAL);
  for (double d : {6.35, 5.996, 6.004, 5.990, 6.010}) {
    CHole h;
    h.diameter = d;
    h.type = 1;
    dialog.holes_.push_back(h);
  }
  dialog.holes_[0].centre = Point2d(25.4, 50.8);
  dialog.holes_[0].zmin = 2.0;
  dialog.holes_[0].type = 0;
  dialog.isMM_ = false;
  dialog.topZ_ = 27.4;
  dialog.diameterTolerance_ = 0.005;
  dialog.ShowModal();
  wxListCtrl* list = dialog.GetList();
  REQUIRE(list->GetItemCount() == 5);
  CHECK(list->GetItemText(0, 1) == "0.250");
  CHECK(list->GetItemText(0, 2) == "1.000  , 2.000");
  CHECK(list->GetItemText(0, 3) == "1.000");
  CHECK(list->GetItemText(0, 4) == "ERROR");
  CHECK(list->GetItemText(1, 4) == "Blind");

  dialog.DisableDiameter(6.0);
  const bool expected[] = {true, false, false, true, true};
  for (int i = 0; i < 5; ++i) CHECK(dialog.holes_[static_cast<size_t>(i)].enabled == expected[i]);
  CHECK(list->GetItemText(1, 0) == "");
  CHECK(dialog.changed_);

  dialog.changed_ = false;
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
  activate.m_itemIndex = 1;
  list->GetEventHandler()->ProcessEvent(activate);
  CHECK(dialog.holes_[1].enabled);
  CHECK(list->GetItemText(1, 0) == "X");
  CHECK(dialog.GetSelectedRow() == -1);
  CHECK(dialog.changed_);
  CHECK(dialog.GetStatus()->GetLabel() == "4 of 5 Holes Selected");
  dialog.Hide();
}
