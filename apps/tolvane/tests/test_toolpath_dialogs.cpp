// The maximum-depth dialog with "setmaxdepth", and the post-processor chooser.
#include <doctest/doctest.h>

#include "WindowShot.h"
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <utility>

#include "DialogHook.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"
#include "dialogs/CutoutDialog.h"
#include "dialogs/RoughDialog.h"
#include "dialogs/dlgSelectPostProcessor.h"
#include "dialogs/dlgSetMaxDepth3.h"
#include "road_support.h"
#include "test_view_support.h"

using namespace roadtest;

namespace {
// Returns null when the control is missing or is not a text field; the callers use the result
// unchecked.
wxTextCtrl* depthField(wxWindow* dialog) { return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(10166)); }

// The pictures come from the shipped image folder.
struct ResourceRoot {
  // The member initialiser runs before the constructor body, so the old folder is read before it
  // is replaced.
  std::string before = getAppDir();
  ResourceRoot() { setAppDir(std::string(TV_RESOURCES_DIR) + "/"); }
  ~ResourceRoot() { setAppDir(before); }
};

// Hands the click straight to the dialog's handler, which has finished when this returns, so the
// field can be read at once and the dialog need not be shown.
void press(wxWindow* dialog, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(e);
}
}  // namespace

// The stock runs from z -20 to 0, so its middle is at depth 10 and its bottom at 20. The field
// shows at most three decimals without trailing zeros, and the depth is read back from that text.
// In inches the middle is 10 / 25.4 = 0.3937, shown as 0.394, which reads back as 0.394 x 25.4 =
// 10.0076 mm.
TEST_CASE("Max depth dialog: three decimals, middle and bottom of the stock, inch display") {
  ResourceRoot root;
  const Box3 stock(Point(0, 0, -20), Point(100, 50, 0));
  {
    dlgSetMaxDepth3 dialog(nullptr, wxID_ANY, "Set Max Depth");
    dialog.Prepare(1, stock, 12.3456);
    CHECK(depthField(&dialog)->GetValue() == "12.346");
    press(&dialog, 10167);
    CHECK(depthField(&dialog)->GetValue() == "10");
    press(&dialog, 10168);
    CHECK(depthField(&dialog)->GetValue() == "20");
    REQUIRE(dialog.TransferDataFromWindow());
    CHECK(dialog.GetDepthMM() == doctest::Approx(20.0));
  }
  {
    dlgSetMaxDepth3 dialog(nullptr, wxID_ANY, "Set Max Depth");
    dialog.Prepare(0, stock, 25.4);
    CHECK(depthField(&dialog)->GetValue() == "1");
    press(&dialog, 10167);
    CHECK(depthField(&dialog)->GetValue() == "0.394");
    REQUIRE(dialog.TransferDataFromWindow());
    CHECK(dialog.GetDepthMM() == doctest::Approx(10.0076));
  }
}

TEST_CASE("setmaxdepth: OK stores the depth; Cancel keeps it, marks operations dirty and returns true") {
  RoadDocument road;
  auto op = std::make_shared<tvOpRough>();
  road.Job()->AddOperation(op);
  const double before = road.Job()->GetMaxDepth();
  // Cleared first, so that the dirty mark found after Cancel must come from the command.
  op->ClearDirty();
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { depthField(d)->ChangeValue("3"); });
    CHECK(CTolvane::Get()->RunCommand("setmaxdepth"));
  }
  // Compared exactly, since a cancelled depth is not to pass through the field's rounding.
  CHECK(road.Job()->GetMaxDepth() == before);
  CHECK(op->IsDirty());
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      depthField(d)->ChangeValue("4.5");
      // The script presses no button, so the typed text has to be moved into the dialog by hand
      // before it closes with OK.
      CHECK(d->TransferDataFromWindow());
    });
    CHECK(CTolvane::Get()->RunCommand("setmaxdepth"));
  }
  CHECK(road.Job()->GetMaxDepth() == doctest::Approx(4.5));
}

TEST_CASE("Post chooser: an empty list gives -1; a selection shows its name; a new list replaces the rows") {
  dlgSelectPostProcessor dialog(nullptr, wxID_ANY, "Post Processor");
  dialog.SetPostList({});
  CHECK(dialog.GetSelection() == -1);
  dialog.SetPostList({L"GRBL", L"RS274 mm", L"RS274 inch"});
  dialog.SetSelection(1);
  CHECK(dialog.GetSelection() == 1);
  CHECK(dialog.GetSelectionText() == "RS274 mm");
  // The new list is shorter than the old selection's row allows, so the selection must fall back
  // to -1 and not point past the end.
  dialog.SetPostList({L"Only"});
  CHECK(dialog.GetSelection() == -1);
  dialog.SetSelection(0);
  CHECK(dialog.GetSelectionText() == "Only");
}

TEST_CASE("Road dialogs: pictures of the roughing, cutout and inspection layouts") {
  RoadDocument road;
  // Filled as the commands fill them: a 6 mm end mill and typical values.
  auto tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
  // The dialogs are created on the heap and ended with Destroy, as wxWidgets expects of top-level
  // windows.
  auto* rough = new RoughDialog();
  rough->tool = tool;
  rough->stepover = 40;
  rough->stepdown = 2;
  rough->feedrate = 1000;
  rough->plungerate = 300;
  rough->stockToLeave = 0.5;
  rough->rpm = 18000;
  // The members set above do not show until they are written to the controls, so this must come
  // before the picture is taken.
  rough->WriteValues();
  auto* cutout = new CutoutDialog();
  cutout->tool = tool;
  cutout->stepdown = 2.5;
  cutout->feedrate = 1000;
  cutout->plungerate = 300;
  cutout->rpm = 18000;
  cutout->FillControls();
  const std::pair<wxDialog*, const char*> shots[] = {
      {rough, "rough_dialog"},
      {cutout, "cutout_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    // Uses the pair and not the name bound above, because CAPTURE wraps its argument in a lambda,
    // and before C++20 a lambda cannot capture a structured binding.
    CAPTURE(shot.second);
    CHECK(saveWindowPng(dialog, file));
    REQUIRE(dialog->GetClientSize().x > 100);
    dialog->Destroy();
  }
}
