// The platform's dialogs, answered by a DialogScript: messages and questions,
// value entry with ranges and display units, the tool picker and the web
// dialog hooks, and the open-file dialog.
#include <doctest/doctest.h>

#include <wx/filedlg.h>
#include <wx/frame.h>

#include <memory>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "TestFolders.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Keeps "DisplayMM" as the case found it.
struct DisplayUnits {
  // Both members are initialised before the body runs, so they hold the state from before the
  // switch. Reading them after setDisplayMM would record the unit the case asked for, and nothing
  // could be restored.
  explicit DisplayUnits(bool mm) : had(getPreferences()->HasKey("DisplayMM")), was(getDisplayMM()) {
    setDisplayMM(mm);
  }
  // A key that was absent is removed again rather than written back, because getDisplayMM answers
  // something even without a key and storing that answer would leave a preference the case did not
  // find.
  ~DisplayUnits() {
    if (had)
      setDisplayMM(was);
    else
      getPreferences()->RemoveKey("DisplayMM");
  }
  bool had, was;
};

// Compares just the label and unit at the end of a message, so a check does not depend on what the
// dialog writes ahead of them.
bool endsWith(const wxString& text, const wxString& tail) { return text.EndsWith(tail); }

}  // namespace

TEST_CASE("Messages, warnings and errors are boxes with their titles; questions answer Yes or No") {
  CTolvane* platform = CTolvane::Get();
  DialogScript dialogs;
  // Answers are used up in call order: three Ok for the three boxes, then Yes and No for the same
  // question asked twice.
  dialogs.Ok().Ok().Ok().Yes().No();
  platform->ShowError(L"bad input");
  platform->ShowWarning(L"careful");
  platform->ShowMessage(L"hello", L"Greeting");
  CHECK(platform->AskYesNo(L"Delete all toolpaths?", L"Confirm"));
  CHECK_FALSE(platform->AskYesNo(L"Delete all toolpaths?", L"Confirm"));
  // Stops the case here if a dialog is missing, since the indexing below would run past the end of
  // the list.
  REQUIRE(dialogs.Seen().size() == 5);
  CHECK(dialogs.Seen()[0].title == "Error");
  CHECK(dialogs.Seen()[0].message == "bad input");
  CHECK(dialogs.Seen()[1].title == "Warning");
  CHECK(dialogs.Seen()[2].title == "Greeting");
  CHECK(dialogs.Seen()[3].title == "Confirm");
  CHECK(dialogs.Seen()[3].message == "Delete all toolpaths?");
}

TEST_CASE("GetDouble: ranges refuse, equal bounds accept anything, Cancel keeps the value") {
  CTolvane* platform = CTolvane::Get();
  double value = 5.0;
  DialogScript dialogs;
  // One answer per GetDouble call below. The two "12" entries differ only in the bounds they meet:
  // the first is refused by 1 to 10, the second goes through because 0, 0 switches the check off.
  dialogs.EnterText("12").EnterText("12").EnterText("7.25 mm").EnterText("").CancelText();
  // An entry out of range makes the call fail and leaves the value at 5.0; it is not clamped,
  // unlike in GetDimension.
  CHECK_FALSE(platform->GetDouble(L"Feed", value, 1, 10, L"mm/min"));
  CHECK(value == 5.0);
  CHECK(platform->GetDouble(L"Feed", value, 0, 0, L""));
  CHECK(value == 12.0);
  // The number is read from the front of "7.25 mm"; the text after it does not spoil the entry.
  CHECK(platform->GetDouble(L"Feed", value, 1, 100, L""));
  CHECK(value == 7.25);
  // An empty field reads as the current value, which lies in the range.
  CHECK(platform->GetDouble(L"Feed", value, 1, 100, L""));
  CHECK(value == 7.25);
  CHECK_FALSE(platform->GetDouble(L"Feed", value, 1, 100, L""));
  CHECK(value == 7.25);
  // Refused and cancelled prompts count too, so the index of an offered text is the index of its
  // call. Offered()[2] is "12.000" because the second call had stored 12.
  REQUIRE(dialogs.Offered().size() == 5);
  CHECK(dialogs.Offered()[0] == "5.000");
  CHECK(dialogs.Offered()[2] == "12.000");
  CHECK(endsWith(dialogs.Seen()[0].message, "Feed (mm/min)"));
  CHECK(dialogs.Seen()[1].message == "Feed");
}

TEST_CASE("GetDimension and GetLengthInRange show and read the display unit, clamping") {
  CTolvane* platform = CTolvane::Get();
  SUBCASE("inches") {
    DisplayUnits units(false);
    Dimension value = Dimension::FromMM(25.4);
    DialogScript dialogs;
    dialogs.EnterText("20");
    // The limits come in two pairs, 0 to 250 for millimetres and 0 to 10 for inches. The entry 20
    // is clamped to the inch pair: 250 mm would be about 9.84 in, yet the result is exactly 10.
    CHECK(platform->GetDimension(L"Retract height", value, 0, 250, 0, 10));
    CHECK(dialogs.Offered().at(0) == "1.0000");
    CHECK(endsWith(dialogs.Seen().at(0).message, " (in)"));
    // The result takes the unit shown, although the value went in as millimetres.
    CHECK(value.IsInch());
    CHECK(value.Value() == 10.0);
  }
  SUBCASE("no range") {
    DisplayUnits units(true);
    Dimension value = Dimension::FromInch(1);
    DialogScript dialogs;
    dialogs.EnterText("-3.5").EnterText("");
    // With all four bounds 0 there is no clamping, so a negative offset survives.
    CHECK(platform->GetDimension(L"Offset", value, 0, 0, 0, 0));
    CHECK(dialogs.Offered().at(0) == "25.400");
    CHECK(endsWith(dialogs.Seen().at(0).message, "Offset (mm)"));
    CHECK(value.IsMM());
    CHECK(value.Value() == -3.5);
    // An empty entry keeps the shown value.
    CHECK(platform->GetDimension(L"Offset", value, 0, 0, 0, 0));
    CHECK(value.Value() == -3.5);
  }
  SUBCASE("clamped default and Cancel") {
    DisplayUnits units(true);
    Dimension value = Dimension::FromMM(500);
    DialogScript dialogs;
    dialogs.CancelText();
    // The stored 500 lies above the limit of 100, so the prompt offers 100.000. That clamping
    // touches the offered text alone: after Cancel the value is still 500.
    CHECK_FALSE(platform->GetDimension(L"Depth", value, 1, 100, 0.1, 4));
    CHECK(dialogs.Offered().at(0) == "100.000");
    CHECK(value.Value() == 500);
  }
  SUBCASE("length in millimetres entered in inches") {
    DisplayUnits units(false);
    // A plain double in millimetres on both sides of the call; inches exist only in the dialog. 10
    // is offered as 10 / 25.4 = 0.3937, and an entry of 2 comes back as 50.8.
    double length = 10;
    DialogScript dialogs;
    dialogs.EnterText("2").EnterText("").EnterText("50");
    CHECK(platform->GetLengthInRange(L"Width", length, 0, 0, 0, 0));
    CHECK(length == doctest::Approx(50.8));
    CHECK(dialogs.Offered().at(0) == "0.3937");
    CHECK(platform->GetLengthInRange(L"Width", length, 0, 0, 0, 0));
    CHECK(length == doctest::Approx(50.8));
    // 50 in is clamped to the inch limit of 4, giving 101.6 mm. Had the millimetre limit been
    // applied, the result would be 100.
    CHECK(platform->GetLengthInRange(L"Width", length, 1, 100, 0.1, 4));
    CHECK(length == doctest::Approx(4 * 25.4));
  }
}

TEST_CASE("GetLong and GetText") {
  CTolvane* platform = CTolvane::Get();
  int n = 3;
  std::wstring text = L"first";
  DialogScript dialogs;
  // The first three answers go to GetLong and the last two to GetText, which is why the text
  // prompt's default is found at Offered().at(3).
  dialogs.EnterText("12abc").EnterText("99").EnterText("x").EnterText("new name").CancelText();
  // Leading digits are enough: "12abc" reads as 12, which lies in 1 to 20.
  CHECK(platform->GetLong(L"Count", n, 1, 20));
  CHECK(n == 12);
  CHECK_FALSE(platform->GetLong(L"Count", n, 1, 20));
  CHECK(n == 12);
  CHECK(platform->GetLong(L"Count", n, 0, 0));  // no number: the current value
  CHECK(n == 12);
  CHECK(platform->GetText(L"Name", text));
  CHECK(text == L"new name");
  CHECK_FALSE(platform->GetText(L"Name", text));
  CHECK(text == L"new name");
  CHECK(dialogs.Offered().at(0) == "3");
  CHECK(dialogs.Offered().at(3) == "first");
}

TEST_CASE("PickTool preselects a library tool of the same geometry instead of adding a twin") {
  CTolvane* platform = CTolvane::Get();
  CToolLibrary* library = platform->GetDocument()->GetToolLibrary();
  // The library belongs to the shared document, so it is emptied first; the row numbers checked
  // below count on the end mill at 0 and the ball mill at 1.
  library->Release();
  auto endMill = makeEndMill(1, 0.25, 1, 0.25, 2, 2);
  auto ball = makeBallMill(2, 0.125, 0.5, 0.125, 2, 2);
  REQUIRE(library->AddIfValid(endMill));
  REQUIRE(library->AddIfValid(ball));

  // -99 means the picker was not called. -1 would not do, as the picker is given that when there
  // is nothing to preselect.
  int preselected = -99;
  int answer = -1;
  // The function holds references to this case's locals, so it has to be taken out again before
  // they go out of scope.
  CTolvane::SetToolPickerFunction([&](wxWindow*, int pre) {
    preselected = pre;
    return answer;
  });

  // An operation's copy of the ball mill.
  auto copy = std::make_shared<CTool>(*ball);
  answer = 0;
  // The picker answers row 0 although row 1 was preselected: the answer decides, the preselection
  // is just an offer.
  CHECK(platform->PickTool(copy) == endMill);
  CHECK(preselected == 1);
  CHECK(library->GetCount() == 2);

  // Leaving the picker without a choice returns the tool given.
  answer = -1;
  CHECK(platform->PickTool(copy) == copy);
  answer = 7;  // no such library tool
  CHECK(platform->PickTool(copy) == copy);

  // A new valid tool joins the library and is preselected; an invalid one does not.
  auto other = makeEndMill(5, 0.5, 1, 0.5, 3, 4);
  answer = -1;
  platform->PickTool(other);
  // The tool joined before the picker opened, so it stays in the library even though nothing was
  // chosen.
  CHECK(library->GetCount() == 3);
  CHECK(preselected == 2);
  // Apart from its number this differs from the tool above only in the 0, which makes it invalid.
  auto broken = makeEndMill(6, 0, 1, 0.5, 3, 4);
  platform->PickTool(broken);
  CHECK(library->GetCount() == 3);
  CHECK(preselected == -1);

  CTolvane::SetToolPickerFunction(nullptr);
  CHECK(platform->PickTool(copy) == copy);  // no picker yet: the tool given
  library->Release();
}

TEST_CASE("PickTool: an operation's built-in tool 102 joins the default tools under a free number") {
  CTolvane* platform = CTolvane::Get();
  CToolLibrary* library = platform->GetDocument()->GetToolLibrary();
  library->Release();
  DialogScript dialogs;
  dialogs.Ok();
  REQUIRE(platform->RunCommand("add_default_tools"));
  // Counted rather than written as a number; it is also the row where the next tool added will
  // land.
  const int defaults = library->GetCount();
  const int library102 = 1;
  REQUIRE(library->GetTool(library102)->GetToolNumber() == 102);

  int preselected = -99;
  CTolvane::SetToolPickerFunction([&](wxWindow*, int pre) {
    preselected = pre;
    return pre;  // the row it offers
  });
  // Two operations, each with its own built-in default tool: the library's
  // 102 is another cutter (shorter flutes).
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);
    const auto builtIn = makeDefaultTool102();
    // The case rests on this difference. With equal geometry the library's own 102 would be
    // preselected and nothing added.
    REQUIRE_FALSE(builtIn->IsSameGeometry(*library->GetTool(library102)));
    const auto picked = platform->PickTool(builtIn);
    REQUIRE(picked);
    // Holds in both rounds: the first adds the built-in tool, the second brings a new object of
    // the same geometry and finds the one already there.
    CHECK(library->GetCount() == defaults + 1);
    CHECK(preselected == defaults);
    CHECK(picked == library->GetTool(defaults));
    CHECK(picked->GetToolNumber() == 103);
    CHECK(picked->GetFluteLength() == doctest::Approx(builtIn->GetFluteLength()));
    CHECK(builtIn->GetToolNumber() == 102);  // the operation's own tool is untouched
  }
  for (int i = 0; i < library->GetCount(); ++i)
    for (int j = i + 1; j < library->GetCount(); ++j)
      CHECK(library->GetTool(i)->GetToolNumber() != library->GetTool(j)->GetToolNumber());

  // In the other order: the built-in tool joined first, the default set then
  // brings its own 102 under a free number.
  library->Release();
  // The library is empty, so 102 is free and the tool keeps its number.
  platform->PickTool(makeDefaultTool102());
  REQUIRE(library->GetCount() == 1);
  CHECK(library->GetTool(0)->GetToolNumber() == 102);
  // The command shows its box on each run, and the first Ok is already used up.
  dialogs.Ok();
  REQUIRE(platform->RunCommand("add_default_tools"));
  CHECK(library->GetCount() == defaults + 1);
  for (int i = 0; i < library->GetCount(); ++i)
    for (int j = i + 1; j < library->GetCount(); ++j)
      CHECK(library->GetTool(i)->GetToolNumber() != library->GetTool(j)->GetToolNumber());

  CTolvane::SetToolPickerFunction(nullptr);
  library->Release();
}

TEST_CASE("PickTool finds an operation's stale copy of a library tool by its identifier") {
  CTolvane* platform = CTolvane::Get();
  CToolLibrary* library = platform->GetDocument()->GetToolLibrary();
  library->Release();
  auto first = makeEndMill(102, 0.125, 0.375, 0.125, 1, 2);
  auto tool201 = makeEndMill(201, 0.25, 0.75, 0.25, 1.5, 2);
  REQUIRE(library->AddIfValid(first));
  REQUIRE(library->AddIfValid(tool201));

  // An operation took its copy of 201; then 201 was edited in the library.
  auto stale = tool201->Clone();
  // The library holds this same object, so the edit reaches its row 1 while the clone keeps the
  // old sizes.
  tool201->SetDiameter(0.1875);
  tool201->SetFluteLength(0.5);
  // Rules out a match by geometry, leaving the identifier as the link between the copy and row 1.
  REQUIRE_FALSE(stale->IsSameGeometry(*tool201));

  int preselected = -99;
  CTolvane::SetToolPickerFunction([&](wxWindow*, int pre) {
    preselected = pre;
    return pre;  // the row it offers
  });
  CHECK(platform->PickTool(stale) == tool201);
  CHECK(preselected == 1);
  CHECK(library->GetCount() == 2);
  CHECK(library->GetTool(1) == tool201);
  // The stale copy's sizes were not written over the edited library tool.
  CHECK(tool201->GetDiameter() == doctest::Approx(0.1875));

  // Leaving the picker without a choice gives the operation its own tool back,
  // and still nothing is added.
  CTolvane::SetToolPickerFunction([&](wxWindow*, int pre) {
    preselected = pre;
    return -1;
  });
  CHECK(platform->PickTool(stale) == stale);
  CHECK(library->GetCount() == 2);

  CTolvane::SetToolPickerFunction(nullptr);
  library->Release();
}

TEST_CASE("ShowWebDialog hands the address to the web dialog and answers what it says") {
  CTolvane* platform = CTolvane::Get();
  std::string address;
  wxString title;
  bool modal = false, shown = true;
  int w = -1, h = -1;
  // The setter returns the hook it replaces; that one is kept and put back at the end for later
  // cases.
  CTolvane::WebDialogFunction former = CTolvane::SetWebDialogFunction(
      [&](wxWindow*, const std::string& a, const wxString& t, bool m, int width, int height) {
        address = a;
        title = t;
        modal = m;
        w = width;
        h = height;
        return shown;
      });
  CHECK(platform->ShowWebDialog("file:///docs/start.html", L"Start", true, 640, 480));
  CHECK(address == "file:///docs/start.html");
  CHECK(title == "Start");
  CHECK(modal);
  CHECK(w == 640);
  CHECK(h == 480);
  shown = false;  // a page that could not be shown is not reported as shown
  CHECK_FALSE(platform->ShowWebDialog("https://example.com/page", L"Help", false, 0, 0));
  CTolvane::SetWebDialogFunction(nullptr);
  CHECK_FALSE(platform->ShowWebDialog("https://example.com/page", L"Help", true, 0, 0));
  CTolvane::SetWebDialogFunction(former);
}

TEST_CASE("Dialogs take the main window as parent once it exists") {
  CTolvane* platform = CTolvane::Get();
  // Stands in for the main window and counts the refresh calls it receives. It has no GL engine,
  // so it answers null for one.
  struct FakeMainFrame : MainFrameLink {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "main");
    int setupRefreshes = 0, listRefreshes = 0, undoUpdates = 0;
    wxWindow* GetWindow() override { return frame; }
    CGLEngine* GetGLEngine() override { return nullptr; }
    void RefreshView() override {}
    void UpdateSetupPanel() override { ++setupRefreshes; }
    void UpdateToolpathList() override { ++listRefreshes; }
    void UpdateUndoMenuItem() override { ++undoUpdates; }
  } fake;
  CHECK(getMainWindow() == nullptr);
  fake.frame->Show();  // a modal dialog's parent must be on screen
  // The frame argument stays null; getMainWindow finds the window through the link's GetWindow.
  setMainFrame(nullptr, &fake);
  CHECK(getMainWindow() == fake.frame);
  wxWindow* parent = nullptr;
  {
    DialogScript dialogs;
    // The parent is noted while the dialog is up, and afterwards the pointer is merely compared.
    dialogs.Expect(wxID_OK, [&](wxDialog* d) { parent = d->GetParent(); });
    platform->ShowMessage(L"text", L"title");
  }
  CHECK(parent == fake.frame);

  // A command's end refreshes the side panel; a run updates the Undo item.
  CHECK(platform->RunCommand("tv_test_alpha"));
  CHECK(fake.setupRefreshes == 1);
  CHECK(fake.listRefreshes == 1);
  CHECK(fake.undoUpdates == 1);

  // The link is a local object, so it is withdrawn before it goes out of scope and before its
  // frame is destroyed.
  setMainFrame(nullptr, nullptr);
  fake.frame->Destroy();
  CHECK(getMainWindow() == nullptr);
}

TEST_CASE("selectFileToOpen keeps \"LastOpenPath\" on Cancel") {
  CPreferences* prefs = getPreferences();
  prefs->SetWString("LastOpenPath", L"/somewhere/parts");
  DialogScript dialogs;
  dialogs.Expect(wxID_CANCEL);
  // An empty path is how the caller learns of a Cancel.
  CHECK(selectFileToOpen("STL files (*.stl)|*.stl").empty());
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "Select a file");
  std::wstring last;
  CHECK(prefs->GetWString("LastOpenPath", last));
  CHECK(last == L"/somewhere/parts");
}

TEST_CASE("A run-command event carries its name and a copy of its arguments") {
  json_value args;
  args["filename"].SetString("part.stl");
  tvRunCommandEvent event(tvEVT_RUN_COMMAND, 7, "open_stl_file", args);
  // Changed after the event was built: the clone must still say "part.stl", so the event may not
  // share the caller's value.
  args["filename"].SetString("changed");
  // wxWidgets clones an event when it is queued. The cast below fails if Clone yields a plain base
  // event, which would lose the name and arguments.
  std::unique_ptr<wxEvent> copy(event.Clone());
  auto* clone = dynamic_cast<tvRunCommandEvent*>(copy.get());
  REQUIRE(clone != nullptr);
  CHECK(clone->name == "open_stl_file");
  CHECK(clone->GetId() == 7);
  CHECK(clone->GetEventType() == tvEVT_RUN_COMMAND);
  std::string file;
  CHECK(clone->args.Find("filename").GetString(file));
  CHECK(file == "part.stl");
  tvRunCommandEvent bare(tvEVT_RUN_COMMAND, 0, "FitToWindow");
  CHECK_FALSE(bare.args.IsSet());
}

TEST_CASE("getRetractHeightPreference falls back to 0.1 inch") {
  CPreferences* prefs = getPreferences();
  prefs->RemoveKey("RetractHeight");
  Dimension h = getRetractHeightPreference();
  CHECK(h.IsInch());
  CHECK(h.Value() == 0.1);
  // The stored unit comes back with the number: 5 mm is read as 5 mm, not converted to the inches
  // of the fallback.
  prefs->SetDimension("RetractHeight", Dimension(1, 5));
  h = getRetractHeightPreference();
  CHECK(h.IsMM());
  CHECK(h.Value() == 5);
  prefs->RemoveKey("RetractHeight");
}
