// The road in the main window: a part, a roughing toolpath and the inspection,
// then a picture of the window with the toolpaths in the view
// (road_main_window.png in the build folder).
#include <doctest/doctest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <set>

#include "DialogHook.h"
#include "MainFrame.h"
#include "MainWindowShot.h"
#include "panel/LeftPane.h"
#include <wx/listctrl.h>
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/InspectDialog.h"
#include "road_support.h"
#include "test_view_support.h"

using namespace roadtest;

TEST_CASE("Road window: the main window shows the calculated toolpaths" * doctest::test_suite("fresh")) {
  RoadDocument road;
  CMainFrame* frame = createMainFrame();
  frame->SetSize(1024, 768);
  frame->Show();
  viewtest::pumpEvents();
  CTolvane* platform = CTolvane::Get();
  {
    json_value open = json_value::MakeObject();
    open["filename"].SetString(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    open["units"].SetString("mm");
    open["no_orient"].SetBool(true);
    REQUIRE(platform->RunCommand("open_stl_file", open));
    DialogScript none;
    platform->ProcessCommandQueue();
  }
  road.Job()->SetMachineMargin(10);
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    REQUIRE(platform->RunCommand("roughing_toolpath"));
  }
  REQUIRE(platform->RunCommand("InspectToolpath"));
  auto* inspect = CCMDInspectToolpath::Instance();
  REQUIRE(inspect->GetDialog());
  inspect->GetDialog()->Move(frame->GetScreenRect().GetRight() - 360, frame->GetScreenRect().GetTop() + 80);
  frame->Raise();
  for (int i = 0; i < 5; ++i) {
    refreshMainView();
    viewtest::pumpEvents();
  }

  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  REQUIRE(saveMainWindowShot(frame, TV_BUILD_DIR "/road_main_window.png"));
  wxImage image;
  REQUIRE(image.LoadFile(TV_BUILD_DIR "/road_main_window.png", wxBITMAP_TYPE_PNG));
  // The side panel lists the toolpath.
  auto* pane = dynamic_cast<LeftPane*>(frame->GetLeftPane());
  REQUIRE(pane);
  REQUIRE(pane->GetToolpathList()->GetItemCount() == 1);
  CHECK(pane->GetToolpathList()->GetItemText(0) == " [Top Setup]   Rough Operation");
  // With the 3-D view in the window, green toolpath lines are in the picture.
  int green = 0;
  const unsigned char* p = image.GetData();
  for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3)
    if (p[1] > 180 && p[0] < 80 && p[2] < 80) ++green;
  CHECK(green > 500);

  inspect->GetDialog()->Close();
  CHECK_FALSE(inspect->IsRunning());
  frame->Destroy();
  viewtest::pumpEvents();
}
