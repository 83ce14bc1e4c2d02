// The height-range dialog keeps its three fields consistent and returns the
// new range; the rotation dialog only gathers an axis and an angle.
#include <doctest/doctest.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogHook.h"
#include "dialogs/dlgRotateObjects.h"
#include "dialogs/dlgScaleHeight.h"

// Drives the height-range dialog by typing into its fields, and the rotation dialog by simply
// accepting it. In the first, SetValue sends a text event that makes the dialog recompute the
// other fields, while ChangeValue stays silent. Execute takes the present range, fills the fields
// and writes the caller's two numbers only for an accepted dialog.
TEST_CASE("The height-range dialog keeps top, height and bottom consistent") {
  dlgScaleHeight dialog(nullptr, wxID_ANY, "Scale Height", wxDefaultPosition, wxSize(200, 100),
                        wxDEFAULT_DIALOG_STYLE);
  double newMin = 0, newMax = 10;
  {
    DialogScript dialogs;
    dialogs.Cancel();
    // Cancelling leaves both numbers alone, but the fields stay filled, so the dialog can be
    // edited below without being shown.
    CHECK(dialog.Execute(Dimension(1, 0.0), Dimension(1, 10.0), newMin, newMax) == wxID_CANCEL);
  }
  CHECK(newMin == 0);
  CHECK(newMax == 10);
  CHECK(dialog.GetMaxZBefore()->GetLabel() == "10.0000 mm");
  CHECK(dialog.GetSizeBefore()->GetLabel() == "10.0000 mm");
  CHECK(dialog.GetMinZBefore()->GetLabel() == "0.0000 mm");
  CHECK(dialog.GetMaxZCtrl()->GetValue() == "10.0000");
  CHECK(dialog.GetSizeCtrl()->GetValue() == "10.0000");
  CHECK(dialog.GetMinZCtrl()->GetValue() == "0.0000");

  // A new top moves only the height: 12 - 0 = 12, with the bottom left in place.
  dialog.GetMaxZCtrl()->SetValue("12");
  CHECK(dialog.GetSizeCtrl()->GetValue() == "12.0000");
  CHECK(dialog.GetMinZCtrl()->GetValue() == "0.0000");

  dialog.GetMaxZCtrl()->SetValue("10.0000");
  // A new height is spread around the middle of the present range. From 0 to 10 the middle is 5,
  // so a height of 4 gives 5 - 2 = 3 and 5 + 2 = 7.
  dialog.GetSizeCtrl()->SetValue("4");
  CHECK(dialog.GetMinZCtrl()->GetValue() == "3.0000");
  CHECK(dialog.GetMaxZCtrl()->GetValue() == "7.0000");

  dialog.GetMaxZCtrl()->SetValue("10.0000");
  // An empty field counts as 0 for the recalculation, so the height is 10 - 0 = 10.
  dialog.GetMinZCtrl()->SetValue("");
  CHECK(dialog.GetSizeCtrl()->GetValue() == "10.0000");
}

TEST_CASE("The height-range dialog returns what OK accepted") {
  // A number at the start of the text is enough, so "5x" gives 5. Text without a number leaves the
  // caller's value, here -1, while the new top of 8 is still returned.
  struct Case {
    const char* minText;
    double expectedMin;
  } cases[] = {{"5x", 5}, {"abc", -1}, {"2.5", 2.5}};
  for (const Case& c : cases) {
    CAPTURE(c.minText);
    dlgScaleHeight dialog(nullptr, wxID_ANY, "Scale Height", wxDefaultPosition, wxSize(200, 100),
                          wxDEFAULT_DIALOG_STYLE);
    double newMin = -1, newMax = 10;
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog*) {
      // ChangeValue sends no event, so changing the top does not make the dialog rewrite the
      // bottom before the test sets it.
      dialog.GetMaxZCtrl()->ChangeValue("8");
      dialog.GetMinZCtrl()->ChangeValue(c.minText);
      dialog.TransferDataFromWindow();
    });
    CHECK(dialog.Execute(Dimension(1, 0.0), Dimension(1, 10.0), newMin, newMax) == wxID_OK);
    CHECK(newMax == 8);
    CHECK(newMin == c.expectedMin);
  }
}

TEST_CASE("The rotation dialog gathers an axis and an angle and checks nothing") {
  dlgRotateObjects dialog(nullptr, wxID_ANY, "Rotate", wxDefaultPosition, wxSize(200, 100),
                          wxDEFAULT_DIALOG_STYLE);
  REQUIRE(dialog.GetAxisChoice());
  REQUIRE(dialog.GetAngleText());
  // The dialog comes up with no axis entries and an empty angle, and OK is accepted all the same;
  // checking the input is left to the caller.
  CHECK(dialog.GetAxisChoice()->GetCount() == 0);
  CHECK(dialog.GetAngleText()->GetValue().empty());
  DialogScript dialogs;
  dialogs.Ok();
  CHECK(dialog.ShowModal() == wxID_OK);
}
