// The retract height and plain yes/no dialogs, shown and driven by their
// buttons.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "dialogs/dlgRetractHeight.h"
#include "test_dialogs_support.h"

using dialogs_test::click;

// Drives both dialogs without a modal loop, by sending button events or closing them, and reads
// the answers from their members before Destroy.
TEST_CASE("The retract height comes back in the unit it was given") {
  auto* dialog = new CdlgRetractHeight(nullptr, Dimension(0, 0.1));
  auto* field = wxDynamicCast(dialog->FindWindow(20013), wxTextCtrl);
  REQUIRE(field);
  CHECK(dialog->GetTitle() == "Set Retract Height");
  dialog->Show();
  dialog->InitDialog();
  CHECK(field->GetValue() == "0.1000 in");
  // The dialog was opened with inches, so 5 mm comes back converted, as 5 / 25.4 or about 0.197
  // in.
  field->ChangeValue("5 mm");
  click(dialog, wxID_OK);
  CHECK(dialog->GetReturnCode() == wxID_OK);
  CHECK(dialog->height_.IsInch());
  CHECK(dialog->height_.Value() == doctest::Approx(5 / 25.4));
  dialog->Destroy();
}

TEST_CASE("The plain yes/no dialog leaves its answer in yes_") {
  // Button 20014 answers yes and 20015 no; either one hides the dialog.
  for (const int button : {20014, 20015}) {
    auto* dialog = new CdlgYesNo(nullptr);
    CHECK(dialog->GetTitle() == "YesNo");
    dialog->Show();
    click(dialog, button);
    CHECK_FALSE(dialog->IsShown());
    CHECK(dialog->yes_ == (button == 20014));
    dialog->Destroy();
  }
  auto* closed = new CdlgYesNo(nullptr);
  closed->Show();
  // Closing the window without a button counts as no.
  closed->Close();
  CHECK_FALSE(closed->IsShown());
  CHECK_FALSE(closed->yes_);
  closed->Destroy();
}
