// A first start in a process of its own: folders, log, settings and tools made
// with their defaults, the first-activation commands in order, a screenshot of
// the window, and what the exit saves.
#include <doctest/doctest.h>

#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/utils.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "MainWindowShot.h"
#include "view/GLView.h"
#include "TestCommands.h"
#include "TestFolders.h"
#include "TolvaneApp.h"
#include "camlib/ToolLibrary.h"
#include "camlib/Tool.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/json.h"

namespace {

// Commands of other parts of the program that may not be built yet: a
// stand-in records its run where the real one is missing.
std::vector<std::string> g_order;

void standIn(const char* name, std::vector<std::unique_ptr<TestCommand>>& keep) {
  if (CCAMCommand* real = findCommand(name)) {
    (void)real;
    return;
  }
  keep.push_back(std::make_unique<TestCommand>(name, false));
  TestCommand* cmd = keep.back().get();
  cmd->action = [cmd](CTolvane*, CTolvaneDoc*, const json_value& args) {
    g_order.push_back(cmd->name);
    if (std::string(cmd->name) == "open_stl_file") {
      std::string data, units;
      bool noOrient = false;
      CHECK(args.Find("data").GetString(data));
      CHECK(data.size() == 11084);
      CHECK(args.Find("units").GetString(units));
      CHECK(units == "mm");
      CHECK(args.Find("no_orient").GetBool(noOrient));
      CHECK(noOrient);
    }
    return true;
  };
}

json_value readJson(const std::string& path) {
  json_value v;
  const std::string text = readWholeFile(path);
  v.Parse(text);
  return v;
}

}  // namespace

TEST_CASE("Start-up: a first start with an empty user folder" * doctest::test_suite("fresh")) {
  std::vector<std::unique_ptr<TestCommand>> standIns;
  for (const char* name : {"open_stl_file", "FitToWindow", "no_file_loaded"}) standIn(name, standIns);
  const std::string dataDir = getUserDataDir();

  auto* app = new TolvaneApp;
  DialogScript dialogs;
  dialogs.Ok();  // "Default tools added."
  dialogs.Expect(wxID_OK, [](wxDialog* d) { static_cast<wxSingleChoiceDialog*>(d)->SetSelection(0); },
                 "Select Units");
  dialogs.Cancel();  // the welcome screen
  REQUIRE(app->OnInit());
  // Whatever the environment's locale, numbers keep their '.'.
  CHECK(std::strtod("0.5", nullptr) == 0.5);

  CHECK(wxDirExists(dataDir + "machines"));
  CHECK(wxDirExists(dataDir + "locale"));
  {
    const json_value prefs = readJson(dataDir + "config.json").Find("GLOBAL_PREFS");
    std::string retract;
    CHECK(prefs.Find("RetractHeight").GetString(retract));
    CHECK(retract == "0.1000 in");
    double roughing = 0;
    CHECK(prefs.Find("RoughingPercent").GetDouble(roughing));
    CHECK(roughing == 20.0);
    for (const char* key : {"MachineDefinitionUuid", "Material", "Recent0", "Recent4", "WindowSizeX"})
      CHECK_MESSAGE(prefs.HasMember(key), key);
    CHECK_FALSE(prefs.HasMember("UpdateCounter"));
  }

  CMainFrame* frame = getMainFrame();
  REQUIRE(frame != nullptr);
  CHECK(frame->GetTitle() == "Tolvane V9.54");
  CHECK(frame->GetSize() == wxSize(1024, 800));
  REQUIRE(frame->GetLeftPane() != nullptr);
  REQUIRE(frame->GetView() != nullptr);
  CHECK(frame->GetLeftPane()->GetSize().x == 300);
  CHECK(frame->GetView()->GetPosition().x == 300);

  // Let the deferred first activation and the commands it posts run.
  for (int i = 0; i < 20; ++i) {
    wxTheApp->ProcessPendingEvents();
    CTolvane::Get()->ProcessCommandQueue();
  }
  REQUIRE(dialogs.Seen().size() == 3);
  CHECK(dialogs.Seen()[0].message == "Default tools added.");
  CHECK(dialogs.Seen()[1].title == "Select Units");
  CHECK(dialogs.Seen()[2].title == "Welcome");
  if (standIns.size() == 3) CHECK(g_order == std::vector<std::string>{"open_stl_file", "FitToWindow", "no_file_loaded"});

  CHECK(saveMainWindowShot(frame, TV_BUILD_DIR "/main_window.png"));

  frame->Close(true);
  wxTheApp->ProcessPendingEvents();
  app->OnExit();

  const json_value prefs = readJson(dataDir + "config.json").Find("GLOBAL_PREFS");
  int32_t counter = 0, shown = 0;
  CHECK(prefs.Find("UpdateCounter").GetInt(counter, true));
  CHECK(counter == 19);
  CHECK(prefs.Find("ShowChanges").GetInt(shown, true));
  CHECK(shown == 54);
  bool mm = false, didSet = false;
  CHECK(prefs.Find("DisplayMM").GetBool(mm));
  CHECK(mm);
  CHECK(prefs.Find("DID_SET_DEFAULT_UNITS").GetBool(didSet));
  CHECK(didSet);
  int32_t width = 0;
  CHECK(prefs.Find("WindowSizeX").GetInt(width, true));
  CHECK(width == 1024);

  // The exit flushed the log.
  CHECK(readWholeFile(dataDir + "tolvane_log.txt").find("App::OnInit() SPDLOG") != std::string::npos);

  CToolLibrary saved;
  REQUIRE(saved.LoadJSON(dataDir + "tools.json"));
  std::vector<int> numbers;
  for (int i = 0; i < saved.GetCount(); ++i) numbers.push_back(saved.GetTool(i)->GetToolNumber());
  CHECK(numbers == std::vector<int>{101, 102, 111, 112, 121, 122, 201, 202});
}
