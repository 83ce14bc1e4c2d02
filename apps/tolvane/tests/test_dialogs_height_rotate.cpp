// The relief height dialog keeps its three fields consistent and hands back
// the typed bottom and top; the rotate-objects dialog only lays out its two
// inputs and closes with the button pressed. Nothing in the program opens
// either; they are created here by name.
#include <doctest/doctest.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogHook.h"
#include "dialogs/dlgRotateObjects.h"
#include "dialogs/dlgScaleHeight.h"
#include "test_dialogs_support.h"

using dialogs_test::click;

namespace {

enum { MAX_Z = 10082, SIZE_Z = 10083, MIN_Z = 10084 };

dlgScaleHeight* makeHeightDialog() {
  wxObject* object = wxCreateDynamicObject("dlgScaleHeight");
  auto* dialog = wxDynamicCast(object, dlgScaleHeight);
  REQUIRE(dialog);
  dialog->Create(nullptr, wxID_ANY, "Scale Height");
  return dialog;
}

wxTextCtrl* text(wxWindow* d, int id) { return dynamic_cast<wxTextCtrl*>(d->FindWindow(id)); }

}  // namespace

TEST_CASE("Height dialog: before column, proposed values and fields that follow each other") {
  dlgScaleHeight* d = makeHeightDialog();
  d->Prepare(Dimension(1, 0.0), Dimension(1, 10.0), 0, 10);
  CHECK(d->maxZBefore_->GetLabel() == "10.0000 mm");
  CHECK(d->sizeBefore_->GetLabel() == "10.0000 mm");
  CHECK(d->minZBefore_->GetLabel() == "0.0000 mm");
  CHECK(text(d, MAX_Z)->GetValue() == "10.0000");
  CHECK(text(d, SIZE_Z)->GetValue() == "10.0000");
  CHECK(text(d, MIN_Z)->GetValue() == "0.0000");

  SUBCASE("a new top changes the height only") {
    text(d, MAX_Z)->SetValue("12");
    CHECK(text(d, SIZE_Z)->GetValue() == "12.0000");
    CHECK(text(d, MIN_Z)->GetValue() == "0.0000");
    CHECK(text(d, MAX_Z)->GetValue() == "12");
  }
  SUBCASE("a new height spreads about the middle") {
    text(d, SIZE_Z)->SetValue("4");
    CHECK(text(d, MIN_Z)->GetValue() == "3.0000");
    CHECK(text(d, MAX_Z)->GetValue() == "7.0000");
    CHECK(text(d, SIZE_Z)->GetValue() == "4");
  }
  SUBCASE("an empty bottom counts as zero") {
    text(d, MIN_Z)->SetValue("5");
    CHECK(text(d, SIZE_Z)->GetValue() == "5.0000");
    text(d, MIN_Z)->SetValue("");
    CHECK(text(d, SIZE_Z)->GetValue() == "10.0000");
  }
  SUBCASE("inches show in their unit") {
    d->Prepare(Dimension(0, 0.5), Dimension(0, 2.0), 0.5, 2.0);
    CHECK(d->maxZBefore_->GetLabel() == "2.0000 in");
    CHECK(d->sizeBefore_->GetLabel() == "1.5000 in");
    CHECK(text(d, SIZE_Z)->GetValue() == "1.5000");
  }
  d->Destroy();
}

TEST_CASE("Height dialog: Execute hands back what OK read, and nothing after Cancel") {
  struct Case {
    const char* name;
    int answer;
    const char* minText;
    const char* maxText;
    double newMin, newMax;
  } cases[] = {
      {"OK with numbers", wxID_OK, "2", "8", 2, 8},
      {"OK with a number and more", wxID_OK, "5x", "9.5", 5, 9.5},
      {"OK without a number keeps the input", wxID_OK, "abc", "7", 1, 7},
      {"Cancel", wxID_CANCEL, "2", "8", 1, 6},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    dlgScaleHeight* d = makeHeightDialog();
    DialogScript dialogs;
    dialogs.Expect(c.answer, [&c](wxDialog* shown) {
      text(shown, MIN_Z)->SetValue(c.minText);
      text(shown, MAX_Z)->SetValue(c.maxText);
      if (c.answer == wxID_OK) click(shown, wxID_OK);
    });
    double newMin = 1, newMax = 6;
    CHECK(d->Execute(Dimension(1, 0.0), Dimension(1, 10.0), newMin, newMax) == c.answer);
    CHECK(newMin == doctest::Approx(c.newMin));
    CHECK(newMax == doctest::Approx(c.newMax));
    d->Destroy();
  }
}

TEST_CASE("Rotate objects dialog: empty inputs; OK, Cancel and the close box close it") {
  for (int button : {int(wxID_OK), int(wxID_CANCEL), 0}) {
    CAPTURE(button);
    wxObject* object = wxCreateDynamicObject("dlgRotateObjects");
    auto* d = wxDynamicCast(object, dlgRotateObjects);
    REQUIRE(d);
    d->Create(nullptr, wxID_ANY, "Rotate");
    REQUIRE(d->axisChoice_);
    CHECK(d->axisChoice_->GetCount() == 0);
    auto* angle = text(d, dlgRotateObjects::kAngleId);
    REQUIRE(angle);
    CHECK(angle->GetValue().empty());
    d->Show();
    if (button)
      click(d, button);
    else
      d->Close();  // the close box
    CHECK_FALSE(d->IsShown());
    d->Destroy();
  }
}
