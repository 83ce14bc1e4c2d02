// The tool editor built in code: machine limits on OK, unit switch, the rules
// run when the focus leaves a field, the kind switch and the clipboard paste.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "CTolvane.h"
#include "DialogHook.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Tool.h"
#include "dialogs/dlgEditTool.h"
#include "test_dialogs_support.h"

namespace {
// Works the tool editor through its own methods, with the ids below naming its fields. A tool goes
// in through Load and TransferDataToWindow, the cases change field texts, and the rule methods,
// CheckOK or TransferDataFromWindow read them back; Store then writes the result into a CTool.
// Messages that would block are answered by a DialogScript set up just before the call. Machine
// limits come from the current machine, so TestMachine has to be created before the Editor that is
// checked against it.
enum {
  FLUTE_DIAMETER = 10001,
  OVERALL = 10002,
  SHAFT = 10003,
  FLUTE_LENGTH = 10004,
  CORNER = 10005,
  TAPER = 10024,
  TOOL_NUMBER = 10112,
  RPM = 10075
};

// A machine of 24000 rpm and 120 mm tools is current while it lives.
struct TestMachine {
  CMachineDefinition machine = newMachineDefinition("iss19-tool-editor");
  TestMachine() {
    machine.maxRPM = 24000;
    machine.maxToolDiameter = 120;
    // The machine is saved first because the current machine is chosen by its uuid alone.
    REQUIRE(CTolvane::Get()->SaveMachineDefinition(machine));
    CTolvane::Get()->SetCurrentMachineUuid(machine.uuid);
  }
  ~TestMachine() {
    // The choice is cleared before the deletion, so the current uuid never names a machine that is
    // gone.
    CTolvane::Get()->SetCurrentMachineUuid("");
    CTolvane::Get()->DeleteMachineDefinition(machine.uuid);
  }
};

struct Editor {
  CdlgEditTool* dialog;
  explicit Editor(const CTool& tool) {
    dialog = new CdlgEditTool(nullptr, 10091, "Edit Tool", wxDefaultPosition, wxSize(400, 300));
    dialog->Load(tool, false);
    dialog->Show();
    dialog->TransferDataToWindow();
  }
  ~Editor() { dialog->Destroy(); }
  wxTextCtrl* Field(int id) { return dialog->GetField(id); }
  wxString Text(int id) { return Field(id)->GetValue(); }
  // ChangeValue sends no text event, so a new text has no effect until a rule, a check or a
  // transfer reads the field.
  void Set(int id, const wxString& text) { Field(id)->ChangeValue(text); }
};

CTool inchEndMill() {
  CTool tool;
  // Zero stands for inches here and as the first argument of Dimension. Cutter and shaft are both
  // 0.25 in, so cases that need a mismatch change the diameter themselves.
  tool.SetMetric(0);
  tool.SetDiameter(0.25);
  tool.SetFluteLength(1);
  tool.SetShaftDiameter(0.25);
  tool.SetOverallLength(2);
  tool.SetRpm(18000);
  tool.SetToolNumber(3);
  tool.SetFeedrate(Dimension(0, 40));
  tool.SetPlungerate(Dimension(0, 10));
  tool.SetStepover(Dimension(0, 0.1));
  tool.SetDepthPerPass(Dimension(0, 0.05));
  return tool;
}

void saveScreenshot(wxWindow* window, const std::string& name) {
  window->Raise();
  window->Update();
  // Lets pending paint events run first, since the picture is copied from what the window has
  // drawn.
  for (int i = 0; i < 20; ++i) wxYield();
  const wxSize size = window->GetSize();
  wxBitmap bitmap(size);
  {
    wxWindowDC source(window);
    // The inner block ends before SaveFile because the bitmap must be released by the memory DC
    // before it is saved.
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  }
  CHECK(bitmap.SaveFile(std::string(TV_BUILD_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
}
}  // namespace

TEST_CASE("Tool editor: OK checks the spindle speed and sizes against the machine") {
  TestMachine machine;
  Editor e(inchEndMill());
  CHECK(e.Text(FLUTE_DIAMETER) == "0.2500 in");
  CHECK(e.Text(TOOL_NUMBER) == "3");
  CHECK(e.dialog->CheckOK());

  // A null message means the speed is accepted: 24001 and 0 are refused, while the limit of 24000
  // itself passes.
  const struct {
    const char* rpm;
    const char* message;
  } speeds[] = {{"24001", "RPM must be < 24000"}, {"0", "RPM must be greater than 0"}, {"24000", nullptr}};
  for (const auto& c : speeds) {
    CAPTURE(c.rpm);
    DialogScript dialogs;
    if (c.message) dialogs.Ok();
    e.Set(RPM, c.rpm);
    CHECK(e.dialog->CheckOK() == (c.message == nullptr));
    if (c.message) {
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Error");
      CHECK(dialogs.Seen()[0].message == c.message);
    }
  }

  {
    DialogScript dialogs;
    dialogs.Ok();
    e.Set(SHAFT, "120.001 mm");
    CHECK_FALSE(e.dialog->CheckOK());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Shaft diameter must be < 120.000 mm");
    // A refused shaft is set back to the limit in the field, so the next OK can succeed.
    CHECK(e.Text(SHAFT) == "120.000 mm");
  }
  e.Set(SHAFT, "120 mm");
  CHECK(e.dialog->CheckOK());
  {
    DialogScript dialogs;
    dialogs.Ok();
    e.Set(TAPER, "85");
    CHECK_FALSE(e.dialog->CheckOK());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Taper Angle must be between '0.0' and '80.0'");
  }
  {
    DialogScript dialogs;
    dialogs.Ok();
    // The taper of 85 has to go first, so that the flute length is the one value left to refuse.
    e.Set(TAPER, "0");
    e.Set(FLUTE_LENGTH, "0");
    CHECK_FALSE(e.dialog->CheckOK());  // the field's own validator refuses first
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Validation conflict");
  }
}

TEST_CASE("Tool editor: unit switch, kinds and what OK writes") {
  Editor e(inchEndMill());
  e.dialog->ConvertUnits(true);
  CHECK(e.Text(FLUTE_DIAMETER) == "6.350 mm");
  // A second switch to the same units must change nothing: 0.25 in stays 6.350 mm and is not
  // multiplied by 25.4 again.
  e.dialog->ConvertUnits(true);
  CHECK(e.Text(FLUTE_DIAMETER) == "6.350 mm");
  e.dialog->ConvertUnits(false);
  CHECK(e.Text(FLUTE_DIAMETER) == "0.2500 in");

  e.dialog->SetKind(CdlgEditTool::kBallMill);
  CHECK_FALSE(e.Field(CORNER)->IsEnabled());
  e.dialog->TransferDataFromWindow();
  // Set after the transfer, so that the number field cannot replace it. A text that is not wholly
  // a number stores 0, not 7, while the leading space in " 7" further down is accepted.
  e.dialog->toolNumberText = "7a";
  CTool out = inchEndMill();
  e.dialog->Store(out);
  CHECK(out.IsBallMill());
  // A ball mill's corner radius is half its diameter, 0.25 / 2 = 0.125, whatever the disabled
  // corner field says.
  CHECK(out.GetCornerRadius() == doctest::Approx(0.125));
  CHECK(out.GetToolNumber() == 0);

  e.dialog->SetKind(CdlgEditTool::kBullMill);
  CHECK(e.Field(CORNER)->IsEnabled());
  // Without a unit this is read as inches, so the metric tool gets 0.02 * 25.4 = 0.508 mm, and its
  // 1 in flute length becomes 25.4 mm.
  e.Set(CORNER, "0.02");
  e.Set(FLUTE_DIAMETER, "6 mm");  // a typed unit makes the whole tool metric
  e.dialog->TransferDataFromWindow();
  e.dialog->toolNumberText = " 7";
  e.dialog->Store(out);
  CHECK(out.IsMetric());
  CHECK(out.GetDiameter() == doctest::Approx(6));
  CHECK(out.GetCornerRadius() == doctest::Approx(0.508));
  CHECK(out.GetFluteLength() == doctest::Approx(25.4));
  CHECK(out.GetToolNumber() == 7);

  e.dialog->SetKind(CdlgEditTool::kEndMill);
  CHECK(e.Text(CORNER) == "0.0000 in");
}

TEST_CASE("Tool editor: the rules run when the focus leaves a field") {
  CTool tool = inchEndMill();
  tool.SetDiameter(0.5);
  Editor e(tool);
  e.dialog->ApplyTaperRule();  // no taper: nothing changes
  CHECK(e.Text(SHAFT) == "0.2500 in");
  // The cutter is 0.5 in and the shaft 0.25 in, so without a taper this rule widens the shaft to
  // match.
  e.dialog->ApplyFluteLengthRule();
  CHECK(e.Text(SHAFT) == "0.5000 in");

  e.Set(SHAFT, "0");
  // A shaft of 0 takes the cutter diameter.
  e.dialog->ApplyShaftRule();
  CHECK(e.Text(SHAFT) == "0.5000 in");

  // A tapered end mill whose shaft is wider than the cutter at its flute top.
  e.Set(FLUTE_DIAMETER, "0.25");
  e.Set(TAPER, "10");
  e.Set(FLUTE_LENGTH, "0.5");
  e.Set(SHAFT, "0.5");
  e.dialog->ApplyShaftRule();
  // The taper has to widen each side by (0.5 - 0.25) / 2 = 0.125 in, which at 10 degrees takes
  // about 0.709 in, so the flutes grow from 0.5.
  CHECK(e.dialog->fluteLength.Value() == doctest::Approx(0.125 / std::tan(10 * M_PI / 180)));
  // The taper rule shortens flutes that would outgrow the shaft.
  e.Set(FLUTE_LENGTH, "2");
  // At 10 degrees, 2 in of flutes would reach about 0.955 in across, past the 0.5 in shaft, so the
  // length drops to the same 0.709.
  e.dialog->ApplyTaperRule();
  CHECK(e.dialog->fluteLength.Value() == doctest::Approx(0.125 / std::tan(10 * M_PI / 180)));

  saveScreenshot(e.dialog, "tool_editor.png");
}

TEST_CASE("Tool editor: an update-UI pass runs a field's rule once the focus has left it") {
  CTool tool = inchEndMill();
  tool.SetDiameter(0.5);
  Editor e(tool);
  // Sends the update event by hand, so the moment of each pass does not depend on idle time.
  auto pass = [&](int id) {
    wxUpdateUIEvent update(id);
    update.SetEventObject(e.Field(id));
    e.Field(id)->GetEventHandler()->ProcessEvent(update);
  };
  pass(FLUTE_LENGTH);  // never focused: no rule
  CHECK(e.Text(SHAFT) == "0.2500 in");
  e.dialog->Raise();
  e.Field(FLUTE_LENGTH)->SetFocus();
  // Focus may arrive only after some events have run, so the wait is repeated but limited to 20
  // rounds.
  for (int i = 0; i < 20 && wxWindow::FindFocus() != e.Field(FLUTE_LENGTH); ++i) wxYield();
  if (wxWindow::FindFocus() != e.Field(FLUTE_LENGTH)) {
    MESSAGE("the test display gave no keyboard focus; focus-leave pass not checked");
    return;
  }
  pass(FLUTE_LENGTH);  // inside: the flag is set
  CHECK(e.Text(SHAFT) == "0.2500 in");
  e.Field(TOOL_NUMBER)->SetFocus();
  for (int i = 0; i < 20 && wxWindow::FindFocus() != e.Field(TOOL_NUMBER); ++i) wxYield();
  pass(FLUTE_LENGTH);  // left: the flute-length rule widens the shaft
  CHECK(e.Text(SHAFT) == "0.5000 in");
}

TEST_CASE("Tool editor: the paste button follows the clipboard") {
  Editor e(inchEndMill());
  const std::string exportText =
      "{\"apiVersion\": \"GWizard FeedsSpeedsExport 1.1\", \"units\": \"Inches\", \"toolDia\": 0.25, "
      "\"ballnose\": true, \"cutWidth\": 0.1, \"cutDepth\": 0.05, \"ipm\": 40, \"plunge\": 10, \"rpm\": 18000}";
  REQUIRE(wxTheClipboard->Open());
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(exportText)));
  wxTheClipboard->Close();
  e.dialog->UpdatePasteButton();
  CHECK(e.dialog->GetPasteButton()->IsShown());
  e.dialog->PasteFromClipboard();
  CHECK(e.dialog->GetKind() == CdlgEditTool::kBallMill);
  // The pasted text has no flute length, so the 1 in loaded with the tool becomes 0, while the
  // radius follows from toolDia as 0.125.
  CHECK(e.Text(FLUTE_LENGTH) == "0.0000 in");
  CHECK(e.dialog->cornerRadius.Value() == doctest::Approx(0.125));
  CHECK(e.dialog->spindleSpeed == 18000u);

  REQUIRE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject("plain words"));
  wxTheClipboard->Close();
  e.dialog->UpdatePasteButton();
  CHECK_FALSE(e.dialog->GetPasteButton()->IsShown());
}
