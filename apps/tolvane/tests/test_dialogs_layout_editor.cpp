// The tool editor laid out by "ID_EDIT_TOOL_DIALOG": checks, unit switch, kinds
// and a layout that lacks a control.
#include <doctest/doctest.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <fstream>
#include <memory>
#include <string>

#include "AppFolders.h"
#include "DialogHook.h"
#include "LogCapture.h"
#include "TestFolders.h"
#include "camlib/Tool.h"
#include "dialogs/EditToolDialog.h"
#include "test_dialogs_support.h"

namespace {
// The program's image folder with its layouts loaded, while it lives.
struct Layouts {
  // Initialised before the constructor body runs, so it holds the folder that was set before the
  // switch.
  std::string before = getAppDir();
  std::string file;
  Layouts() {
    dialogs_test::loadImageHandlers();
    setAppDir(TV_RESOURCES_DIR);
    wxXmlResource::Get()->InitAllHandlers();
    // Built after setAppDir because the image folder follows the application folder. The path is
    // kept since Unload has to name the same file that Load was given.
    file = getImageDir() + "tool_edit.xrc";
    REQUIRE(wxXmlResource::Get()->Load(wxString::FromUTF8(file)));
  }
  ~Layouts() {
    // Unloading matters to other cases, one of which expects to find no layout at all.
    wxXmlResource::Get()->Unload(wxString::FromUTF8(file));
    setAppDir(before);
  }
};

// Opens the editor without running it modally, so a test can work on its controls directly. The
// values are set before Prepare, and the layout must be loaded already, so a Layouts object is
// declared first and, being destroyed in reverse order, outlives the editor.
struct Editor {
  EditToolDialog* dialog;
  explicit Editor(const CTool& tool) {
    dialog = new EditToolDialog(nullptr);
    REQUIRE(dialog->GetMissingControl().empty());
    dialog->SetValuesFrom(tool);
    dialog->Prepare();
    dialog->Show();
  }
  ~Editor() { dialog->Destroy(); }
  // XRCCTRL finds the control by the name it has in the layout file, so these strings must match
  // that file.
  wxTextCtrl* Field(const char* name) { return XRCCTRL(*dialog, name, wxTextCtrl); }
  wxString Text(const char* name) { return Field(name)->GetValue(); }
};

// An inch tool with a corner radius of 0.02, which lies between 0 and half the diameter, 0.125.
// That makes it a bull mill and neither flat nor ball.
CTool bullInch() {
  CTool tool;
  tool.SetMetric(0);
  tool.SetDiameter(0.25);
  tool.SetCornerRadius(0.02);
  tool.SetFluteLength(1);
  tool.SetShaftDiameter(0.25);
  tool.SetOverallLength(2);
  tool.SetNumFlutes(3);
  tool.SetAutomaticParameters(true);
  return tool;
}

void saveScreenshot(wxWindow* window, const std::string& name) {
  window->Raise();
  window->Update();
  // Lets pending paint events run, so that the window has drawn its content before it is copied.
  for (int i = 0; i < 20; ++i) wxYield();
  const wxSize size = window->GetSize();
  wxBitmap bitmap(size);
  {
    // The inner block ends both device contexts before the bitmap is saved; a bitmap should not be
    // used elsewhere while a memory DC still has it selected.
    wxWindowDC source(window);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  }
  CHECK(bitmap.SaveFile(std::string(TV_BUILD_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}
}  // namespace

TEST_CASE("Layout tool editor: a new millimetre tool needs a diameter") {
  Layouts layouts;
  CTool tool;
  // No diameter is set, so the value lies below the minimum of 0.010 mm. Only one box appears
  // although other fields are unset too.
  tool.SetMetric(1);
  Editor e(tool);
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(e.dialog->CheckValues());
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].title == "Error");
  CHECK(dialogs.Seen()[0].message == "Flute Diameter must be between '0.010' and '100.000'");
}

TEST_CASE("Layout tool editor: the unit switch converts every length and rate") {
  Layouts layouts;
  CTool tool;
  tool.SetMetric(1);
  tool.SetDiameter(25.4);
  tool.SetFeedrate(Dimension(1, 254));
  Editor e(tool);
  CHECK(e.Text("idFluteDiameter") == "25.400");
  CHECK(e.Text("idFeedrate") == "254.0");
  // Switching to inches divides by 25.4: the diameter 25.4 becomes 1.0000 and the feed rate 254
  // becomes 10.0. Entry 0 of the unit list is inches.
  e.dialog->SwitchUnits(false);
  CHECK(e.Text("idFluteDiameter") == "1.0000");
  CHECK(e.Text("idFeedrate") == "10.0");
  CHECK(XRCCTRL(*e.dialog, "idUnits", wxChoice)->GetSelection() == 0);
}

TEST_CASE("Layout tool editor: a bull tool keeps its radius; tapers stop at 80 degrees") {
  Layouts layouts;
  Editor e(bullInch());
  // A bull tool has no kind of its own; it is edited as a flat one whose corner radius field is
  // enabled.
  CHECK(e.dialog->GetToolKind() == EditToolDialog::kFlat);
  CHECK(e.Text("idCornerRadius") == "0.0200");
  CHECK(e.Field("idCornerRadius")->IsEnabled());
  // The list begins with one flute, so three flutes are entry 2.
  CHECK(XRCCTRL(*e.dialog, "idNumFlutes", wxChoice)->GetSelection() == 2);
  REQUIRE(e.dialog->CheckValues());
  CTool out = bullInch();
  // Cleared on purpose, so that the radius found after WriteValuesTo must have come from the
  // dialog.
  out.SetCornerRadius(0);
  e.dialog->WriteValuesTo(out);
  CHECK(out.GetCornerRadius() == doctest::Approx(0.02));
  CHECK(out.GetNumFlutes() == 3);
  CHECK(out.IsBullMill());
  saveScreenshot(e.dialog, "layout_tool_editor.png");

  e.dialog->SetToolKind(EditToolDialog::kTaperedFlat);
  // SetSelection sends no event, so the list and the dialog's kind are set separately.
  XRCCTRL(*e.dialog, "idToolType", wxChoice)->SetSelection(EditToolDialog::kTaperedFlat);
  // Changing to a tapered kind drops the old corner radius.
  CHECK(e.Text("idCornerRadius") == "0.0000");
  e.Field("idTaperAngle")->ChangeValue("85");
  {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(e.dialog->CheckValues());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Taper Angle must be between '0.0' and '80.0'");
  }
  // The limit itself is accepted; only more than 80 degrees is refused.
  e.Field("idTaperAngle")->ChangeValue("80");
  CHECK(e.dialog->CheckValues());
}

TEST_CASE("Layout tool editor: a flute count the list lacks is kept") {
  Layouts layouts;
  CTool tool = bullInch();
  tool.SetNumFlutes(12);
  Editor e(tool);
  // With 12 flutes nothing is selected. The check must accept that, and writing back must leave
  // the tool's own count, or merely opening and accepting the editor would change the tool.
  CHECK(XRCCTRL(*e.dialog, "idNumFlutes", wxChoice)->GetSelection() == wxNOT_FOUND);
  REQUIRE(e.dialog->CheckValues());
  e.dialog->WriteValuesTo(tool);
  CHECK(tool.GetNumFlutes() == 12);
}

TEST_CASE("Layout tool editor: Cancel and an incomplete layout leave the tool untouched") {
  auto tool = std::make_shared<CTool>(bullInch());
  CHECK_FALSE(EditToolDialog::EditTool(nullptr, nullptr));
  {
    // This part has to run before any layout is loaded here, as it expects even the dialog itself
    // to be missing.
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(EditToolDialog::EditTool(tool, nullptr));  // no layout loaded
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "The tool editor layout is incomplete: ID_EDIT_TOOL_DIALOG is missing.");
  }
  {
    Layouts layouts;
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK_FALSE(EditToolDialog::EditTool(tool, nullptr));
    CHECK(tool->GetCornerRadius() == 0.02);
  }
  // A layout without the description field.
  const std::string folder = freshTestFolder("layout");
  const std::string broken = folder + "broken.xrc";
  // The dialog exists in this layout but has no controls, so the message names a control and not
  // the dialog. The temporary stream is closed at the end of the statement, before the file is
  // loaded.
  std::ofstream(broken) << "<?xml version=\"1.0\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n"
                           "<object class=\"wxDialog\" name=\"ID_EDIT_TOOL_DIALOG\"><title>x</title></object>\n"
                           "</resource>\n";
  wxXmlResource::Get()->InitAllHandlers();
  REQUIRE(wxXmlResource::Get()->Load(wxString::FromUTF8(broken)));
  {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(EditToolDialog::EditTool(tool, nullptr));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "The tool editor layout is incomplete: idDescription is missing.");
  }
  // The broken layout uses the same dialog name as the real one, so it must be gone before another
  // case loads that.
  wxXmlResource::Get()->Unload(wxString::FromUTF8(broken));
  CHECK(tool->GetCornerRadius() == 0.02);
}

TEST_CASE("Layout tool editor: a missing picture is logged and a grey placeholder keeps its place") {
  dialogs_test::loadImageHandlers();
  const std::string root = freshTestFolder("no-pictures");
  makeFolder(root + "img");
  const std::string layout = root + "img/tool_edit.xrc";
  // The real layout is copied into a folder without pictures, so the controls are complete and
  // only the images are missing.
  std::ofstream(layout) << readWholeFile(std::string(TV_RESOURCES_DIR) + "/img/tool_edit.xrc");
  const std::string before = getAppDir();
  setAppDir(root);
  wxXmlResource::Get()->InitAllHandlers();
  REQUIRE(wxXmlResource::Get()->Load(wxString::FromUTF8(layout)));
  {
    // The capture starts before the editor is built, because the missing picture is reported while
    // its values are being set up.
    LogCapture log;
    Editor e(bullInch());
    CHECK(log.Contains("IMAGE NOT FOUND: tool_edit_flat.png"));
    const wxImage shown = XRCCTRL(*e.dialog, "idToolImage", wxStaticBitmap)->GetBitmap().ConvertToImage();
    REQUIRE(shown.IsOk());
    // The placeholder is 120 x 200, so the dialog keeps its layout without the picture. Two points
    // are sampled to show that the grey covers more than a corner.
    CHECK(shown.GetSize() == wxSize(120, 200));
    CHECK(shown.GetRed(10, 10) == 211);
    CHECK(shown.GetGreen(60, 100) == 211);
  }
  wxXmlResource::Get()->Unload(wxString::FromUTF8(layout));
  setAppDir(before);
}
