// A flip job by command names: roughing, cutout and pencil in both setups;
// edit, rename and delete reach each setup's copy whatever identifier a copy
// took; then saved, reopened, calculated and both setups written through the
// RS274 post, which LinuxCNC's interpreter must accept.
#include <doctest/doctest.h>
#include <wx/filedlg.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>

#include "../../../libs/tolvane/tests/Rs274Check.h"
#include "DialogHook.h"
#include "TestFolders.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/CutoutDialog.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/PencilDialog.h"
#include "dialogs/RoughDialog.h"
#include "road_support.h"
#include "test_dialogs_support.h"
#include "tolvane/JobFile.h"

using namespace roadtest;
namespace fs = std::filesystem;

namespace {

json_value uuidArgs(const std::string& uuid) {
  json_value args = json_value::MakeObject();
  args["UUID"].SetString(uuid);
  return args;
}

// Runs a toolpath command (create, or edit with uuid); fill sets the dialog
// before OK, which must accept.
bool runAccepted(const char* command, const std::string& uuid, std::function<void(wxDialog*)> fill = {}) {
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [fill](wxDialog* d) {
    if (fill) fill(d);
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  return CTolvane::Get()->RunCommand(command, uuid.empty() ? json_value() : uuidArgs(uuid));
}

std::shared_ptr<CMachineOp> opOf(const std::shared_ptr<CJob>& job, size_t setup, const std::string& type) {
  for (const auto& op : job->GetSetup(setup)->GetOperations())
    if (op->GetTypeKey() == type) return op;
  return nullptr;
}

// Every setup holds exactly one operation of the kind, all alike in the value read.
template <class T, class F>
void checkBothCopies(const std::shared_ptr<CJob>& job, const std::string& type, F value, double expected) {
  for (size_t s = 0; s < 2; ++s) {
    CAPTURE(s);
    int count = 0;
    for (const auto& op : job->GetSetup(s)->GetOperations()) count += op->GetTypeKey() == type;
    CHECK(count == 1);
    auto op = std::dynamic_pointer_cast<T>(opOf(job, s, type));
    REQUIRE((op != nullptr));
    CHECK(value(*op) == doctest::Approx(expected));
  }
}

void addCutout() {
  REQUIRE(runAccepted("cutout_toolpath", "", [](wxDialog* d) {
    dynamic_cast<CutoutDialog*>(d)->OnSelectTool();
    setText(d, "idDepthPerPass", "5");
  }));
}

}  // namespace

TEST_CASE("Flip road: roughing, cutout and pencil copies follow edits; saved, reopened and written for both setups") {
  RoadDocument road;
  for (const char* name : {"pencil_finish.xrc", "select_job.xrc"})
    wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
  auto& settings = getPreferences()->GetDocument();
  settings.RemoveMember("pencilFinishDefaults");
  settings.RemoveMember("twoDFinishDefaults");
  CTolvane* platform = CTolvane::Get();
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) { dialogs_test::click(d, wxXmlResource::GetXRCID("ID_FLIP")); });
    REQUIRE(platform->RunCommand("SetJobType"));
  }
  auto job = road.Job();
  REQUIRE(job->IsFlip());

  CToolLibrary* library = road.doc->GetToolLibrary();
  // The library may already hold a cutter of this shape (an earlier case's);
  // AddTool then gives that one back, so pick whichever the library holds.
  const int toolIndex = library->IndexOf(library->AddTool(makeEndMillMM(1, 6, 20, 6, 50, 2)));
  CTolvane::SetToolPickerFunction([toolIndex](wxWindow*, int) { return toolIndex; });
  REQUIRE(runAccepted("roughing_toolpath", "", [](wxDialog* d) {
    dynamic_cast<RoughDialog*>(d)->OnToolButton();
    setText(d, "idDepthPerPass", "4");
  }));
  addCutout();
  REQUIRE(runAccepted("pencil_finish_toolpath", "", [](wxDialog* d) { dynamic_cast<PencilDialog*>(d)->OnToolButton(); }));
  CTolvane::SetToolPickerFunction({});
  REQUIRE(road.OperationCount(0) == 3);
  REQUIRE(road.OperationCount(1) == 3);
  // The cutout and the pencil copies carry identifiers of their own.
  CHECK(opOf(job, 0, "twod")->GetUuid() != opOf(job, 1, "twod")->GetUuid());
  CHECK(opOf(job, 0, "pencil")->GetUuid() != opOf(job, 1, "pencil")->GetUuid());

  // Edit through the side panel's road, from the bottom copy.
  {
    REQUIRE(platform->RunCommand("EditToolpath", uuidArgs(opOf(job, 1, "twod")->GetUuid())));
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      setText(d, "idDepthPerPass", "3");
      pressOk(d);
    });
    platform->ProcessCommandQueue();
  }
  checkBothCopies<tvOp2D>(job, "twod", [](const tvOp2D& op) { return op.GetStepdown().ToMM(); }, 3.0);
  CHECK(job->GetSetup(0)->GetOperation(1)->GetTypeKey() == "twod");  // kept in its place
  CHECK(job->GetSetup(1)->GetOperation(1)->GetTypeKey() == "twod");

  REQUIRE(runAccepted("pencil_finish_toolpath", opOf(job, 0, "pencil")->GetUuid(),
                      [](wxDialog* d) { setText(d, "idFeedrate", "900"); }));
  checkBothCopies<tvOpPencil>(job, "pencil", [](const tvOpPencil& op) { return op.GetFeedrate().ToMM(); }, 900.0);

  {
    DialogScript dialogs;
    dialogs.EnterText("Pencil both sides");
    REQUIRE(platform->RunCommand("rename_toolpath", uuidArgs(opOf(job, 1, "pencil")->GetUuid())));
  }
  CHECK(opOf(job, 0, "pencil")->GetDescription() == L"Pencil both sides");
  CHECK(opOf(job, 1, "pencil")->GetDescription() == L"Pencil both sides");

  {
    DialogScript dialogs;
    dialogs.Yes();
    REQUIRE(platform->RunCommand("DeleteToolpath", uuidArgs(opOf(job, 0, "twod")->GetUuid())));
  }
  CHECK(road.OperationCount(0) == 2);
  CHECK(road.OperationCount(1) == 2);
  CHECK((opOf(job, 1, "twod") == nullptr));
  CTolvane::SetToolPickerFunction([toolIndex](wxWindow*, int) { return toolIndex; });
  addCutout();
  CTolvane::SetToolPickerFunction({});

  // Saved and reopened: a flip job again, names and links kept.
  const std::string out = freshTestFolder("fliproad");
  std::wstring message;
  REQUIRE_MESSAGE(saveJobFile(road.doc.get(), out + "flip.tvf", &message), toUtf8(message));
  road.doc->SetJob(makeJob());
  REQUIRE_MESSAGE(loadJobFile(road.doc.get(), out + "flip.tvf", &message), toUtf8(message));
  job = road.Job();
  REQUIRE(job->IsFlip());
  REQUIRE(road.OperationCount(0) == 3);
  REQUIRE(road.OperationCount(1) == 3);
  CHECK(opOf(job, 1, "pencil")->GetDescription() == L"Pencil both sides");
  CHECK(job->GetOperationCopies(opOf(job, 1, "twod")->GetUuid()).size() == 2);

  // Calculated, and each setup written through the RS274 post.
  job->SetMachineMargin(10.0);
  auto* inspect = CCMDInspectToolpath::Instance();
  REQUIRE(platform->RunCommand("InspectToolpath"));
  REQUIRE(inspect->GetDialog());
  const int rs274mm = shippedPostIndex(L"RS274_mm");
  REQUIRE(rs274mm >= 0);
  {
    DialogScript dialogs;
    for (const char* side : {"top", "bottom"})
      dialogs.Expect(wxID_OK, [&, side](wxDialog* d) {
        auto* files = dynamic_cast<wxFileDialog*>(d);
        REQUIRE(files);
        files->SetPath(wxString::FromUTF8(out + side));
        files->SetFilterIndex(rs274mm);
      });
    inspect->Save();
    CHECK(dialogs.Seen().at(0).message == "Top Setup");
    CHECK(dialogs.Seen().at(1).message == "Bottom Setup");
  }
  inspect->GetDialog()->Close();
  for (const char* side : {"top", "bottom"}) {
    const std::string file = out + side + ".ngc";
    CAPTURE(file);
    REQUIRE(fs::exists(file));
    const std::string text = readWholeFile(file);
    CHECK(text.find("G1") != std::string::npos);
    if (rs274check::interpreterInstalled()) {
      std::string report;
      CHECK_MESSAGE(rs274check::interpreterAccepts(out, file, report), report);
    }
  }
}
