// Job values set through the platform's prompts and the stock watcher.
#include <doctest/doctest.h>
#include <wx/choicdlg.h>
#include <wx/textctrl.h>

#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/Stock.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"

using namespace stlfixture;

// Runs platform commands by name while a DialogScript answers the dialogs they open, then checks
// the values kept in the job or the labels shown. A box is loaded before any command runs, and the
// job is reached through the document. An answer must be scripted before the command that needs
// it, because the dialog opens inside RunCommand. The display unit is shared state, so the cases
// that switch it save it first and put it back.
TEST_CASE("Job values: tolerance and margin are limited to their ranges") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  loadBox(30, 20, 10);
  std::shared_ptr<CJob> job = document()->GetJob();

  // The typed text is in the unit the row displays, while storedMM is always millimetres.
  struct Row {
    const char* command;
    bool mm;
    const char* typed;
    double storedMM;
  };
  // Tolerance is held between 0.00025 and 0.15 mm, so 1 becomes 0.15. In inches, 0.002 * 25.4 =
  // 0.0508 is in range and kept. The margin's upper limit depends on the display: 80 mm becomes
  // 50, but 3 in (76.2 mm) becomes 50.8, which is 2 in.
  const Row rows[] = {
      {"settolerance", true, "1", 0.15},         {"settolerance", true, "0.0001", 0.00025},
      {"settolerance", false, "0.002", 0.0508},  {"setmachiningmargin", true, "80", 50},
      {"setmachiningmargin", false, "3", 50.8},  {"setmachiningmargin", true, "12.5", 12.5},
  };
  for (const Row& row : rows) {
    CAPTURE(row.command);
    CAPTURE(row.typed);
    setDisplayMM(row.mm);
    DialogScript dialogs;
    dialogs.EnterText(row.typed);
    CHECK(platform->RunCommand(row.command));
    // The std::string makes this compare text; two const char pointers would compare addresses.
    const double stored = std::string(row.command) == "settolerance" ? job->GetTolerance()
                                                                    : job->GetMachineMargin();
    CHECK(stored == doctest::Approx(row.storedMM));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message.EndsWith(row.mm ? " (mm)" : " (in)"));
  }
  // The inch display offers the job's 0.025 mm tolerance as 0.0010.
  job->SetTolerance(0.025);
  setDisplayMM(false);
  {
    DialogScript dialogs;
    dialogs.CancelText();
    CHECK_FALSE(platform->RunCommand("settolerance"));
    REQUIRE(dialogs.Offered().size() == 1);
    // 0.025 / 25.4 is about 0.00098, which four decimals round to 0.0010. Storing that text again
    // would give 0.0254 mm, so the check after this one shows that Cancel writes nothing back.
    CHECK(dialogs.Offered()[0] == "0.0010");
    CHECK(job->GetTolerance() == doctest::Approx(0.025));
  }
  setDisplayMM(displayMM);

  // Without a model: the error and nothing else.
  document()->SetGeometry(std::make_shared<CPolygonModel2>());
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(platform->RunCommand("setmachiningmargin"));
  // A single dialog means the value prompt never opened after the error.
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "No file loaded");
}

TEST_CASE("Job values: the area to machine") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  std::shared_ptr<CJob> job = document()->GetJob();
  // Starts from a nonzero margin so that the 0 expected below must come from choosing the entire
  // stock.
  job->SetMachineMargin(8);
  auto pick = [](int index) {
    // The index is captured by value because pick has returned by the time the dialog opens.
    return [index](wxDialog* d) {
      auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
      REQUIRE(choice != nullptr);
      choice->SetSelection(index);
    };
  };
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, pick(1));
    CHECK(platform->RunCommand("SetAreaToMachine"));
    CHECK(job->GetMachineEntireStock());
    CHECK(job->GetMachineMargin() == 0);
  }
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, pick(0));
    CHECK(platform->RunCommand("SetAreaToMachine"));
    CHECK_FALSE(job->GetMachineEntireStock());
    CHECK(job->GetMachineMargin() == 0);  // not brought back
  }
  DialogScript dialogs;
  dialogs.Cancel();
  // Cancelling still returns true here, unlike settolerance, and keeps the last choice.
  CHECK(platform->RunCommand("SetAreaToMachine"));
  CHECK_FALSE(job->GetMachineEntireStock());
}

TEST_CASE("Job values: a stock change resets the maximum depth to the stock height") {
  runQueue();
  loadBox(30, 20, 10);
  std::shared_ptr<CJob> job = document()->GetJob();
  job->SetMaxDepth(5);
  CHECK(job->GetMaxDepth() == doctest::Approx(5));
  auto undo = setStockWithUndo(document()->shared_from_this(),
                               makeRectStock(Point(-5, -5, -10), Point(35, 25, 10)));
  // The new stock runs from z -10 to 10, so its height is 20. Neither the depth of 5 set above nor
  // the loaded box's height of 10 would pass.
  CHECK(job->GetMaxDepth() == doctest::Approx(20));
}

TEST_CASE("Geometry properties: extents and triangle count in both units") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  loadBox(100, 50, 20);
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    std::vector<wxString> labels;
    wxString triangles;
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      for (int id = 20037; id <= 20045; ++id) {
        wxWindow* w = d->FindWindow(id);
        // A missing control still adds an entry, so the list keeps nine items and the failure
        // names the wrong label.
        labels.push_back(w ? w->GetLabel() : wxString("(missing)"));
      }
      if (wxWindow* w = d->FindWindow(20070)) triangles = w->GetLabel();
    });
    CHECK(platform->RunCommand("GeomProps"));
    REQUIRE(labels.size() == 9);
    CHECK(dialogs.Seen()[0].title == "Geometry Properties");
    // A box has six faces of two triangles each.
    CHECK(triangles == "12 Triangles");
    if (mm) {
      const char* expected[9] = {"0.00 mm",   "0.00 mm",  "0.00 mm",  "100.00 mm", "50.00 mm",
                                 "20.00 mm",  "100.00 mm", "50.00 mm", "20.00 mm"};
      for (int i = 0; i < 9; ++i) CHECK(labels[i] == expected[i]);
    } else {
      CHECK(labels[0] == "0.000 in");
      CHECK(labels[3] == "3.937 in");
      CHECK(labels[8] == "0.787 in");
    }
  }
  setDisplayMM(displayMM);
}

TEST_CASE("Job values: the retract height dialog") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  loadBox(30, 20, 10);
  std::shared_ptr<CJob> job = document()->GetJob();
  job->SetRetractHeight(2.54);
  auto field = [](wxDialog* d) {
    auto* text = dynamic_cast<wxTextCtrl*>(d->FindWindow(10074));
    REQUIRE(text != nullptr);
    return text;
  };

  setDisplayMM(false);
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
      // The script answers for the dialog, so the callback fills the field itself before reading
      // it. 2.54 mm is 0.1 in.
      d->TransferDataToWindow();
      CHECK(field(d)->GetValue().StartsWith("0.1"));
      CHECK(field(d)->GetValue().Contains("in"));
    });
    CHECK_FALSE(platform->RunCommand("RetractHeight"));
    CHECK(dialogs.Seen()[0].title == "Set Retract Height");
  }
  setDisplayMM(true);
  {
    // 0 is refused and the dialog stays; 2 mm is taken.
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      d->TransferDataToWindow();
      field(d)->ChangeValue("0");
      // Validate opens the refusal box while this callback is still running, so that box takes the
      // second scripted answer.
      CHECK_FALSE(d->Validate());
      field(d)->ChangeValue("2 mm");
      REQUIRE(d->Validate());
      REQUIRE(d->TransferDataFromWindow());
    });
    dialogs.Ok();  // the refusal
    CHECK(platform->RunCommand("RetractHeight"));
    CHECK(job->GetRetractHeight() == doctest::Approx(2));
    // An accepted height goes to the preference as well as to the job.
    CHECK(getRetractHeightPreference().ToMM() == doctest::Approx(2));
  }
  setDisplayMM(displayMM);

  document()->SetGeometry(std::make_shared<CPolygonModel2>());
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(platform->RunCommand("RetractHeight"));
  CHECK(dialogs.Seen()[0].title == "Warning");
  CHECK(job->GetRetractHeight() == doctest::Approx(2));
}
