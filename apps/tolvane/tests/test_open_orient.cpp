// The orientation step after opening a part: the first face from the model's
// proportions, choices that never accumulate, Flip, the size texts.
#include <doctest/doctest.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "dialogs/FieldHelpers.h"
#include "StlFixture.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"

using namespace stlfixture;

namespace {

// Checks which face a newly opened part starts on and how the model and its stock turn when
// another face is chosen. The first case feeds bare sizes to InitialFace. The second opens a box,
// and runQueue then brings up the orientation dialog, where the OrientAnswer callback presses the
// buttons and compares sizes. The callback has to press OK at its end, since that finishes the
// command.
void openBox(double x, double y, double z) {
  json_value a = json_value::MakeObject();
  a["data"].SetString(boxStl(x, y, z));
  a["units"].SetString("mm");
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
}

Point stockSize() {
  const Box3 box = document()->GetJob()->GetStock()->GetBounds();
  return box.max - box.min;
}

wxString sizeText(OrientDialog* dialog, const char* name) {
  auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxXmlResource::GetXRCID(name)));
  // A label that is not found gives a readable text, so the comparison fails and prints it.
  return text ? text->GetLabel() : wxString("(missing)");
}

// 100 mm reads "100.000 mm" and "3.9370 in".
void openBoxSizeCheck(OrientDialog* dialog) {
  auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxXmlResource::GetXRCID("idSizeX")));
  REQUIRE(text != nullptr);
  // Writes straight into the live label. The last argument picks the unit, whatever the display
  // setting: 100 / 25.4 = 3.9370.
  setLengthLabel(text, 100, true);
  CHECK(text->GetLabel() == "100.000 mm");
  setLengthLabel(text, 100, false);
  CHECK(text->GetLabel() == "3.9370 in");
}

}  // namespace

TEST_CASE("Orientation: the first face from the model's proportions") {
  struct Row {
    double sx, sy, sz;
    int face;
  };
  // Z must be the longest side for the part to be laid over: 10 x 20 x 30 goes to Left because Y
  // exceeds X, while the tie 20 x 20 x 30 goes to Front.
  const Row rows[] = {{100, 50, 20, kOrientTop}, {10, 20, 30, kOrientLeft},
                      {20, 10, 30, kOrientFront}, {20, 20, 30, kOrientFront},
                      {10, 10, 0, kOrientTop},   {0, 10, 0, kOrientFront}};
  for (const Row& r : rows) {
    CAPTURE(r.sx);
    CAPTURE(r.sy);
    CAPTURE(r.sz);
    CHECK(CCMDOrientGeometry::InitialFace(r.sx, r.sy, r.sz) == r.face);
  }
}

TEST_CASE("Orientation: choices start from the model as loaded") {
  runQueue();
  const bool displayMM = getDisplayMM();
  setDisplayMM(true);
  openBox(10, 20, 30);
  const size_t undo = document()->GetUndoCount();
  // Shows that the callback ran. Without it, a dialog that did not open would skip the checks
  // inside unnoticed.
  bool checked = false;
  OrientAnswer answer([&](CCMDOrientGeometry* cmd, OrientDialog* dialog) {
    // A tall model, Y longer than X, starts on its left side.
    CHECK(cmd->GetOrientation() == kOrientLeft);
    CHECK(dialog->GetFaceButton(kOrientLeft)->GetValue());
    CHECK(modelSize() == Point(30, 20, 10));
    CHECK(stockSize() == Point(30, 20, 10));
    CHECK(sizeText(dialog, "idSizeX") == "30.000 mm");

    auto press = [&](int code) {
      wxRadioButton* button = dialog->GetFaceButton(code);
      // SetValue sends no event, so the click is completed by hand below.
      button->SetValue(true);
      wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
      event.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(event);
    };
    press(kOrientFront);
    const Point once = modelSize();
    // Front swaps Y and Z of the loaded 10 x 20 x 30. Turning the current 30 x 20 x 10 instead
    // would give 30 x 10 x 20.
    CHECK(once == Point(10, 30, 20));
    press(kOrientFront);
    CHECK(modelSize() == once);
    cmd->Flip();
    CHECK(cmd->GetOrientation() == kOrientBack);
    CHECK(modelSize() == Point(10, 30, 20));
    cmd->Flip();
    CHECK(cmd->GetOrientation() == kOrientFront);
    press(kOrientRight);
    cmd->Flip();
    CHECK(cmd->GetOrientation() == kOrientLeft);
    press(kOrientTop);
    CHECK(modelSize() == Point(10, 20, 30));
    CHECK(stockSize() == Point(10, 20, 30));
    cmd->Flip();
    CHECK(cmd->GetOrientation() == kOrientBottom);
    cmd->Flip();
    CHECK(cmd->GetOrientation() == kOrientTop);

    setDisplayMM(false);
    dialog->UpdateFromDocument(document());
    // Top is chosen again by now, so Z is 30 mm, and 30 / 25.4 = 1.1811.
    CHECK(sizeText(dialog, "idSizeZ") == "1.1811 in");
    openBoxSizeCheck(dialog);
    setDisplayMM(true);
    // Ends on a face whose size differs from the loaded one, so the check after the queue proves
    // that OK kept the choice.
    press(kOrientLeft);
    checked = true;
    // Pressing the dialog's OK ends the command with the last choice.
    wxWindow* ok = dialog->FindWindow(wxXmlResource::GetXRCID("idOk"));
    REQUIRE(ok != nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
  });
  runQueue();
  CHECK(checked);
  CHECK(modelSize() == Point(30, 20, 10));
  CHECK(CCMDOrientGeometry::Get()->GetDialog() == nullptr);
  CHECK_FALSE(CCMDOrientGeometry::Get()->IsRunning());
  CHECK(document()->GetUndoCount() == undo);
  setDisplayMM(displayMM);
}
