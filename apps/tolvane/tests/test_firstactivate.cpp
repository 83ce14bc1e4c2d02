// First activation and the default tools and units commands.
#include <doctest/doctest.h>

#include <wx/choicdlg.h>

#include <cstring>

#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "Preferences.h"
#include "UpdateStub.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/json.h"
#include "tv/utils.h"

// Tests the decoding of a built-in STL model, the default tools, the units question and the first
// activation of the main frame. The cases work on the one CTolvane instance and the shared
// preferences, so they first put the library or the keys they depend on into a known state, and
// some put settings back at the end. Dialogs are answered by a DialogScript created before the
// command or activation that opens them.
std::string demoModelStl();

namespace {

// Keeps the library's order, so comparing the result checks the positions as well as the numbers.
std::vector<int> toolNumbers(CToolLibrary* library) {
  std::vector<int> out;
  for (int i = 0; i < library->GetCount(); ++i) out.push_back(library->GetTool(i)->GetToolNumber());
  return out;
}

}  // namespace

TEST_CASE("Base64 decoding of the demonstration part") {
  const std::string stl = demoModelStl();
  // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle: 84 + 220 x 50 =
  // 11084. REQUIRE also protects the read at offset 80.
  REQUIRE(stl.size() == 11084);
  uint32_t count = 0;
  std::memcpy(&count, stl.data() + 80, 4);
  CHECK(count == 220);
  CHECK(base64Decode("TWFu") == "Man");
  CHECK(base64Decode("TWE=") == "Ma");
  // Padding may be missing: two characters carry 12 bits, enough for one byte. A single character
  // has only 6 bits and gives nothing.
  CHECK(base64Decode("TQ") == "M");
  CHECK(base64Decode("T").empty());
  // Decoding ends at the first character outside the alphabet, here the space, so the second group
  // is ignored.
  CHECK(base64Decode("TWFu TWFu") == "Man");
  for (char c : std::string("Az09+/")) CHECK(isBase64Char(c));
  for (char c : std::string("=- \n\xE9")) CHECK_FALSE(isBase64Char(c));
}

TEST_CASE("Default tools: eight, once") {
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  CToolLibrary* library = doc->GetToolLibrary();
  while (library->GetCount() > 0) library->RemoveAt(0);
  DialogScript dialogs;
  // One answer for each of the three runs below; the second run adds no tools but still shows a
  // box.
  dialogs.Ok().Ok().Ok();
  CHECK(CTolvane::Get()->RunCommand("add_default_tools"));
  CHECK(toolNumbers(library) == std::vector<int>{101, 102, 111, 112, 121, 122, 201, 202});
  CHECK(CTolvane::Get()->RunCommand("add_default_tools"));
  CHECK(library->GetCount() == 8);
  REQUIRE(dialogs.Seen().size() == 2);
  CHECK(dialogs.Seen()[0].message == "Default tools added.");
  CHECK(dialogs.Seen()[1].title == "Tolvane");
  // A changed 102 gets the default one beside it, under a number of its own.
  library->GetTool(1)->SetDiameter(0.2);
  CHECK(CTolvane::Get()->RunCommand("add_default_tools"));
  CHECK(library->GetCount() == 9);
  CHECK(library->GetTool(1)->GetToolNumber() == 102);
  // The changed tool no longer counts as the default 102, so the default is added again. Its
  // number is taken, and 103 is the next free one.
  CHECK(library->GetTool(8)->GetToolNumber() == 103);
  CHECK(library->GetTool(8)->GetDiameter() == doctest::Approx(0.125));
}

TEST_CASE("Default units are asked once") {
  CPreferences* prefs = getPreferences();
  prefs->RemoveKey("DID_SET_DEFAULT_UNITS");
  // Starts in millimetres so that the later switch to inches can be seen.
  prefs->SetBool("DisplayMM", true);
  {
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK(CTolvane::Get()->RunCommand("SetDefaultUnits"));
    CHECK(dialogs.Seen().at(0).title == "Select Units");
  }
  bool value = false;
  // Cancel writes the key, but as false, so the question comes up again on the next run. The
  // returned true matters, since value was already false before the call.
  CHECK(prefs->GetBool("DID_SET_DEFAULT_UNITS", value));
  CHECK_FALSE(value);
  CHECK(getDisplayMM());
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) { static_cast<wxSingleChoiceDialog*>(d)->SetSelection(1); });
    CHECK(CTolvane::Get()->RunCommand("SetDefaultUnits"));
  }
  CHECK_FALSE(getDisplayMM());
  CHECK(prefs->GetBool("DID_SET_DEFAULT_UNITS", value));
  CHECK(value);
  // Answered: nothing more is asked.
  CHECK(CTolvane::Get()->RunCommand("SetDefaultUnits"));
  // The preferences are shared, so later test cases would otherwise run in inches.
  setDisplayMM(true);
}

TEST_CASE("First activation: the update question and the queued work") {
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  CPreferences* prefs = getPreferences();
  CToolLibrary* library = CTolvane::Get()->GetDocument()->GetToolLibrary();
  // An empty library would make the activation queue work, and the check below expects an empty
  // queue.
  if (library->GetCount() == 0) library->AddTool(makeEndMill(1, 0.25, 0.75, 0.25, 1.5, 2));
  // Each activation lowers the stored counter by one. At zero or below the question is asked and
  // the counter restarts at 10: 1 becomes 0 and asks, 5 becomes 4 and stays silent.
  struct Case {
    int stored;
    bool asks;
    int after;
  } cases[] = {{1, true, 10}, {0, true, 10}, {-3, true, 10}, {20, false, 19}, {5, false, 4}};
  for (const Case& c : cases) {
    CAPTURE(c.stored);
    prefs->SetLong("UpdateCounter", c.stored);
    {
      DialogScript dialogs;
      // Rows that should not ask leave the script empty, so an unexpected question has no answer
      // waiting.
      if (c.asks) dialogs.No();
      frame->OnFirstActivate();
      if (c.asks) CHECK(dialogs.Seen().at(0).message == "Would you like to check for program updates?");
    }
    int32_t counter = 0;
    CHECK(prefs->GetLong("UpdateCounter", counter));
    CHECK(counter == c.after);
    int32_t shown = 0;
    CHECK(prefs->GetLong("ShowChanges", shown));
    CHECK(shown == 54);
    // With tools in the library nothing is queued; the rest is posted.
    CHECK(CTolvane::Get()->GetQueuedCommandCount() == 0);
    // Drop the posted commands (they belong to other parts of the program).
    frame->GetEventHandler()->DeletePendingEvents();
  }
}

TEST_CASE("The start-up offer's Yes runs the update check") {
  MainFrameFixture fixture;
  CToolLibrary* library = CTolvane::Get()->GetDocument()->GetToolLibrary();
  if (library->GetCount() == 0) library->AddTool(makeEndMill(1, 0.25, 0.75, 0.25, 1.5, 2));
  // Our own build is the newest stable and beta.
  UpdateStub stub("200 OK",
                  "{\"WIN_V9\": 54, \"WIN_V9_LINK\": \"https://updates.tolvane.example/get/54\", "
                  "\"WIN_V9_BETA\": 54, \"WIN_V9_BETA_LINK\": \"https://updates.tolvane.example/get/54\"}");
  getPreferences()->SetString("UpdateCheckUrl", stub.Url());
  // Counts down to 0 in this activation, which brings up the question.
  getPreferences()->SetLong("UpdateCounter", 1);
  {
    DialogScript dialogs;
    // The callback returns the id of the button to press, found by its label.
    dialogs.Choose([](wxDialog* d) {
      CHECK(d->GetId() == 10052);
      CHECK(d->GetTitle() == "");
      return tvtest::buttonIdByLabel(d, "Yes");
    });
    // Answers the result message, which appears before OnFirstActivate returns.
    dialogs.Ok();
    fixture.frame->OnFirstActivate();
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen().at(0).message == "Would you like to check for program updates?");
    CHECK(dialogs.Seen().at(1).message == "You have the latest release of Tolvane V9");
  }
  // A single request covers both the stable and the beta entry.
  CHECK(stub.Requests() == 1);
  CHECK(CTolvane::Get()->GetQueuedCommandCount() == 0);
  // The stub ends with this test case, so its address must not stay in the shared preferences.
  getPreferences()->RemoveKey("UpdateCheckUrl");
  fixture.frame->GetEventHandler()->DeletePendingEvents();
}
