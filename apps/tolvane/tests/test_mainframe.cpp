// The main window: placement, menus from the registered commands, greying,
// recent files, view requests from other threads, closing, dropped files.
#include <doctest/doctest.h>

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "LogCapture.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "RecentFiles.h"
#include "TestCommands.h"
#include "TestFolders.h"
#include "TolvaneApp.h"
#include "camlib/Geometry.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// One menu entry as the user sees it, together with the command name that the frame finds for its
// label.
struct CommandItem {
  int id;
  wxString label;
  std::string name;
  bool enabled;
};

// Collects the command entries of all menus in menu order, going down into submenus. Entries with
// ids outside the command range, such as recent files and Close, are left out. Since the name is
// looked up through the label, the tests also see where a click would be routed.
std::vector<CommandItem> commandItems(CMainFrame* frame) {
  std::vector<CommandItem> out;
  // A std::function, because the lambda has to call itself for submenus.
  std::function<void(wxMenu*)> walk = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->GetSubMenu()) walk(item->GetSubMenu());
      if (item->GetId() >= ID_COMMAND_FIRST && item->GetId() <= ID_COMMAND_LAST)
        out.push_back({item->GetId(), item->GetItemLabel(), frame->CommandForLabel(item->GetItemLabel()),
                       item->IsEnabled()});
    }
  };
  for (size_t i = 0; i < frame->GetMenus()->GetMenuCount(); ++i) walk(frame->GetMenus()->GetMenu(i));
  return out;
}

// Writes Recent0, Recent1 and so on, one for each path given, and leaves higher slots alone.
// Callers therefore pass five entries, empty ones included, so that no older path stays behind.
void setRecentFiles(std::initializer_list<const wchar_t*> paths) {
  int i = 0;
  for (const wchar_t* p : paths) getPreferences()->SetWString("Recent" + std::to_string(i++), p);
}

}  // namespace

TEST_CASE("Main window placement stays on the display") {
  struct Case {
    wxRect saved, client, expected;
  } cases[] = {
      {{-50, 5000, 800, 600}, {0, 0, 1920, 1040}, {20, 840, 800, 600}},  // a size kept is given back
      {{100, 120, 900, 700}, {0, 0, 1920, 1040}, {100, 120, 900, 700}},
      {{100, 120, 1200, 900}, {0, 0, 1920, 1040}, {100, 120, 1200, 900}},
      {{0, 0, 4000, 3000}, {0, 0, 1280, 1024}, {20, 20, 1280, 1024}},
      {{0, 0, 0, 0}, {0, 27, 1920, 1013}, {20, 47, 1024, 800}},  // a top bar moves the client area down
  };
  // In the first case the left edge -50 comes back to 20, and the top 5000 to 840, which is 200
  // above the bottom at 1040. A size of 4000 x 3000 is cut to the client's 1280 x 1024. A size of
  // zero means none was kept and gives 1024 x 800, with the top at 27 + 20 = 47.
  for (const Case& c : cases) {
    CAPTURE(c.saved);
    CHECK(placeMainWindow(c.saved, c.client) == c.expected);
  }
}

TEST_CASE("Install root, help address and panel width") {
  CHECK(findInstallRoot("/opt/App/Release-NoOpt/tolvane") == "/opt/App/");
  CHECK(findInstallRoot("/opt/App/tolvane") == "/opt/App/");
  // The build name is found as text within the path, not as a whole folder name, so "MyDebug" is
  // cut to "My".
  CHECK(findInstallRoot("/opt/MyDebug/tolvane") == "/opt/My/");
  // A path without any folder has no root to give, and the result is empty.
  CHECK(findInstallRoot("tolvane").empty());
  // The space must be escaped for a file URL, while the slashes stay as they are.
  CHECK(manualUrl("/opt/A B/docs/") == "file:///opt/A%20B/docs/Tolvane7.pdf");
  // The width is 300 times the display scale, so 1.5 gives 450.
  CHECK(leftPaneWidth(1.0) == 300);
  CHECK(leftPaneWidth(1.5) == 450);
  CHECK(leftPaneWidth(2.0) == 600);
}

TEST_CASE("Menus are built from the registered commands") {
  // The recent files are emptied before the fixture is made, so that no entry left by another test
  // ends up in the File menu.
  setRecentFiles({L"", L"", L"", L"", L""});
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  frame->BuildMenus();
  auto items = commandItems(frame);
  REQUIRE_FALSE(items.empty());
  SUBCASE("ids count up from 16005 and stay the same on a rebuild") {
    // The ids follow the order of the menus without gaps, and the first one is ID_COMMAND_FIRST +
    // 1, not ID_COMMAND_FIRST itself.
    for (size_t i = 0; i < items.size(); ++i) CHECK(items[i].id == ID_COMMAND_FIRST + 1 + static_cast<int>(i));
    frame->BuildMenus();
    const auto again = commandItems(frame);
    REQUIRE(again.size() == items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      CHECK(again[i].id == items[i].id);
      CHECK(again[i].label == items[i].label);
    }
  }
  SUBCASE("a disabled command leaves a gap-free list one shorter, still routed by label") {
    // Ids belong to positions, not to commands. With the first command gone, the second one takes
    // over its id, so only the label can tell which command is meant.
    CTolvane::Get()->DisableCommand(items.front().name);
    frame->BuildMenus();
    const auto fewer = commandItems(frame);
    CHECK(fewer.size() == items.size() - 1);
    if (items.size() > 1) {
      CHECK(fewer.front().id == ID_COMMAND_FIRST + 1);
      CHECK(fewer.front().name == items[1].name);
    }
    // The set of disabled commands lives in the platform, which outlasts this test, so it is
    // restored here.
    CTolvane::Get()->EnableAllCommands();
    frame->BuildMenus();
  }
  SUBCASE("File ends with Close when no file is recent") {
    wxMenu* file = frame->GetMenus()->GetMenu(0);
    CHECK(frame->GetMenus()->GetMenuLabel(0) == "&File   ");
    CHECK(file->GetMenuItems().GetLast()->GetData()->GetId() == wxID_EXIT);
  }
  SUBCASE("recent entries keep their index in their ids") {
    // Slot 1 is empty on purpose: the entry for slot 2 must keep the id ID_RECENT_FIRST + 2 and
    // not move up, or a click would open the wrong file.
    setRecentFiles({L"/parts/bracket.stl", L"", L"/parts/job one.tvf", L"", L""});
    // A second frame, made after the preferences were written, so that it starts with these recent
    // files.
    CMainFrame fresh(nullptr, "probe", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE);
    fresh.BuildMenus();
    wxMenuItem* first = fresh.GetMenus()->FindItem(ID_RECENT_FIRST);
    wxMenuItem* third = fresh.GetMenus()->FindItem(ID_RECENT_FIRST + 2);
    REQUIRE(first != nullptr);
    REQUIRE(third != nullptr);
    CHECK(first->GetItemLabelText() == "bracket.stl");
    CHECK(third->GetItemLabelText() == "job one.tvf");
    CHECK(fresh.GetMenus()->FindItem(ID_RECENT_FIRST + 1) == nullptr);
    setRecentFiles({L"", L"", L"", L"", L""});
    // The local frame ends with this subcase, so the fixture's frame is named as the main window
    // before anything else asks for it.
    setMainFrame(frame, frame);
  }
  SUBCASE("items are greyed by what each command accepts") {
    CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
    // 0 stands for a one-sided job and 1 for a two-sided one made by MakeFlipJob.
    for (int jobType : {0, 1}) {
      CAPTURE(jobType);
      if (jobType == 0)
        doc->GetJob()->Reset();
      else
        doc->GetJob()->MakeFlipJob();
      // The menus are built again after the job has changed, so that the entries are greyed for
      // the new job.
      frame->BuildMenus();
      for (const CommandItem& item : commandItems(frame)) {
        CAPTURE(item.name);
        CCAMCommand* command = findCommand(item.name);
        REQUIRE(command != nullptr);
        bool accepts = jobType == 0 ? command->SupportsOneSidedJob() : command->SupportsTwoSidedJob();
        // The geometry kind greys items too (polygon-only or relief-only commands).
        if (const auto geometry = doc->GetGeometry())
          accepts = accepts && (geometry->IsPolygonal() ? command->SupportsPolygonGeometry()
                                                        : command->SupportsReliefGeometry());
        CHECK(item.enabled == accepts);
      }
    }
    // The document is shared with the other tests, so it goes back to a one-sided job and the
    // menus are built to match.
    doc->GetJob()->Reset();
    frame->BuildMenus();
  }
}

TEST_CASE("Main window requests") {
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  SUBCASE("a refresh from another thread only posts an event") {
    // The worker is joined before the events are processed, so whatever it posted is handled on
    // this thread. There is nothing to compare: the test passes when neither step crashes or
    // hangs.
    std::thread worker([frame] { frame->RefreshView(); });
    worker.join();
    wxTheApp->ProcessPendingEvents();
  }
  SUBCASE("dropped files: only the first opens; nothing dropped opens nothing") {
    std::vector<std::wstring> opened;
    // The hook is global. It is replaced so that no file is really opened and the requested paths
    // can be recorded.
    auto saved = mainFrameHooks().openFile;
    mainFrameHooks().openFile = [&](const std::wstring& path, bool, bool) {
      opened.push_back(path);
      return true;
    };
    wxArrayString files;
    // An empty drop counts as a success. The comparison with the single path "/a.stl" later also
    // proves that this call opened nothing.
    CHECK(frame->OpenDroppedFiles(files));
    files.Add("/a.stl");
    files.Add("/b.stl");
    files.Add("/c.stl");
    CHECK(frame->OpenDroppedFiles(files));
    CHECK(opened == std::vector<std::wstring>{L"/a.stl"});
    SUBCASE("a file that does not open says so") {
      mainFrameHooks().openFile = [](const std::wstring&, bool, bool) { return false; };
      DialogScript dialogs;
      dialogs.Ok();
      CHECK_FALSE(frame->OpenDroppedFiles(files));
      CHECK(dialogs.Seen().at(0).message == "Couldn't Open File.");
    }
    // The first replacement hook refers to the local list of paths, so the saved hook must be back
    // before that list goes out of scope. This line is reached with or without the nested subcase.
    mainFrameHooks().openFile = saved;
  }
  SUBCASE("a recent index past the list or during a blocking command does nothing") {
    int calls = 0;
    auto saved = mainFrameHooks().openFile;
    // The comma expression counts the call and then reports that the file was opened.
    mainFrameHooks().openFile = [&](const std::wstring&, bool, bool) { return ++calls, true; };
    setRecentFiles({L"/parts/a.stl", L"/parts/b.stl", L"", L"", L""});
    CMainFrame probe(nullptr, "probe", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE);
    // There are five slots, 0 to 4, so index 5 is the first one past the end.
    probe.OpenRecentFile(5);
    CHECK(calls == 0);
    TestCommand& blocking = testCommandA();
    blocking.Clear();
    blocking.BeginCommand();
    // Index 1 holds a file, so only the running command can be the reason that nothing opens. The
    // same call goes through once the command has ended.
    probe.OpenRecentFile(1);
    CHECK(calls == 0);
    blocking.EndCommand();
    probe.OpenRecentFile(1);
    CHECK(calls == 1);
    // A file that opens moves to the front of the list: b.stl goes from index 1 to index 0.
    CHECK(probe.GetRecentFiles()->Get(0) == L"/parts/b.stl");
    setRecentFiles({L"", L"", L"", L"", L""});
    mainFrameHooks().openFile = saved;
    setMainFrame(frame, frame);
  }
  SUBCASE("closing is refused while a command that blocks closing runs") {
    // Made with new, because a top-level window deletes itself after a successful close.
    auto* probe = new CMainFrame(nullptr, "probe", wxPoint(40, 40), wxSize(700, 700), wxDEFAULT_FRAME_STYLE);
    // A marker value: if it is still 7 after the refused close, that close wrote no position.
    getPreferences()->SetLong("WindowPosX", 7);
    TestCommand& blocking = testCommandA();
    blocking.Clear();
    blocking.blocksClose = true;
    blocking.BeginCommand();
    CHECK_FALSE(probe->Close(false));
    int32_t x = 0;
    getPreferences()->GetLong("WindowPosX", x);
    CHECK(x == 7);
    blocking.Clear();
    CHECK(probe->Close(false));
    getPreferences()->GetLong("WindowPosX", x);
    // The window can still be asked for its position here, because the toolkit puts off deleting a
    // closed frame until later event or idle processing.
    CHECK(x == probe->GetPosition().x);
    wxTheApp->ProcessPendingEvents();
    setMainFrame(frame, frame);
  }
}

TEST_CASE("Every way out of the main window keeps its place and size for the next start") {
  CMainFrame* frame = getMainFrame();
  // One way to leave the window. The loop below prepares and checks each of them alike, so a
  // further way needs only a new entry here.
  struct Way {
    const char* what;
    std::function<void(CMainFrame*)> leave;
  } ways[] = {
      {"the close box", [](CMainFrame* f) { CHECK(f->Close(false)); }},
      {"File > Close",
       [](CMainFrame* f) {
         // The menu event is sent straight to the frame, with no real click on the menu.
         wxCommandEvent close(wxEVT_MENU, wxID_EXIT);
         f->GetEventHandler()->ProcessEvent(close);
       }},
      {"Ctrl+Q",
       [](CMainFrame* f) {
         // The keys reach the window under the pointer.
         wxUIActionSimulator keys;
         keys.MouseMove(f->GetScreenPosition() + f->GetSize() / 2);
         keys.Char('q', wxMOD_CONTROL);
         // However long the keys take to come round.
         wxWeakRef<wxWindow> window(f);
         // The weak reference turns null when the window is deleted, so the loop never touches a
         // dead pointer. It ends as soon as the deletion is under way.
         while (window && !window->IsBeingDeleted()) {
           wxYield();
           wxMilliSleep(10);
         }
       }},
  };
  for (const Way& way : ways) {
    CAPTURE(way.what);
    // With an unchanged document there is nothing to ask about saving, which could hold up the
    // close.
    CTolvane::Get()->GetDocument()->MarkUnchanged();
    // Zeros replace what the previous way stored, so that each way must write its own values to
    // pass.
    for (const char* key : {"WindowPosX", "WindowPosY", "WindowSizeX", "WindowSizeY"}) getPreferences()->SetLong(key, 0);
    auto* probe = new CMainFrame(nullptr, "probe", wxPoint(40, 40), wxSize(700, 700), wxDEFAULT_FRAME_STYLE);
    wxWeakRef<wxWindow> alive(probe);
    probe->BuildMenus();
    probe->Show();
    // Different from the place and size given to the constructor, so that only the window's state
    // at closing can match.
    probe->SetSize(60, 70, 1150, 880);
    wxYield();
    // Read before leaving, since afterwards there may be no window to ask.
    const wxRect placed(probe->GetPosition(), probe->GetSize());
    CHECK(placed.GetSize() == wxSize(1150, 880));
    way.leave(probe);
    wxTheApp->ProcessPendingEvents();
    // The closed frame is deleted during idle processing, and only then does the weak reference
    // turn null.
    wxTheApp->ProcessIdle();
    CHECK_FALSE(alive);
    int32_t x = 0, y = 0, w = 0, h = 0;
    getPreferences()->GetLong("WindowPosX", x);
    getPreferences()->GetLong("WindowPosY", y);
    getPreferences()->GetLong("WindowSizeX", w);
    getPreferences()->GetLong("WindowSizeY", h);
    // Makes one string of the rectangle, so that a failure shows all four numbers at once.
    const auto text = [](const wxRect& r) {
      return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
             std::to_string(r.height);
    };
    CHECK(text(wxRect(x, y, w, h)) == text(placed));
    // If a way out did not work, its window is removed here, so that the next way does not start
    // with two.
    if (alive) alive->Destroy();
    wxTheApp->ProcessIdle();
  }
  setMainFrame(frame, frame);
}

namespace {

// What the toolkit logs at warning level or worse: the messages its own
// error box would show.
class ToolkitComplaints : public wxLog {
public:
  // SetActiveTarget returns the target it replaces. That one is kept and put back by the
  // destructor, so an object of this class takes the toolkit's messages just for its own scope.
  ToolkitComplaints() : previous(wxLog::SetActiveTarget(this)) {}
  ~ToolkitComplaints() override { wxLog::SetActiveTarget(previous); }
  std::vector<wxString> messages;

protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    // In wxWidgets a more severe level has a smaller number, so this test takes warnings, errors
    // and fatal errors and drops plain messages. They are stored as they are logged and shown
    // nowhere.
    if (level <= wxLOG_Warning) messages.push_back(message);
  }

private:
  wxLog* previous;
};

}  // namespace

TEST_CASE("Getting Started with no browser to open it: no toolkit box, the log says why") {
  MainFrameFixture fixture;
  const std::string url = getGettingStartedUrl();
  const std::string folder = freshTestFolder("getting-started");
  const std::string record = folder + "args.txt";
  struct Case {
    const char* what;
    const char* opener;  // the stand-in opener's script; null: none on the path
    std::string logged;
  } cases[] = {
      {"no opener on the path", nullptr,
       "Could not open " + url + ": xdg-open could not be started (No such file or directory)"},
      {"an opener that fails", "exit 3", "Could not open " + url + ": xdg-open ended with status 3"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // This folder becomes the whole PATH. With no script in it, there is no xdg-open to be found
    // at all.
    const std::string bin = freshTestFolder(std::string("getting-started-bin-") + (c.opener ? "fails" : "none"));
    if (c.opener) {
      // printf uses its format again for each argument, so the script records the argument count
      // and then every argument, each followed by a bar. One url gives "1|url|"; a url split in
      // two would begin with 2. The script works with the bare PATH because /bin/sh is named in
      // full and printf is built into the shell.
      REQUIRE(writeStringToFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record +
                                                      "\"\n" + c.opener + "\n"));
      std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    }
    // Removes the record of an earlier run, so that the text compared at the end can only come
    // from this one.
    std::filesystem::remove(record);
    wxString savedPath;
    wxGetEnv("PATH", &savedPath);
    wxSetEnv("PATH", wxString::FromUTF8(bin));
    LogCapture log;
    ToolkitComplaints toolkit;
    DialogScript none;
    wxCommandEvent item(wxEVT_MENU, ID_GETTING_STARTED);
    fixture.frame->GetEventHandler()->ProcessEvent(item);
    // PATH belongs to the whole process, so the saved value is put back as soon as the menu event
    // has been handled.
    wxSetEnv("PATH", savedPath);
    wxTheApp->ProcessPendingEvents();
    // Messages that the toolkit has buffered, for instance from other threads, reach the capturing
    // target only when flushed.
    wxLog::FlushActive();
    // The opener is waited for on a thread of its own, however long it takes.
    while (!log.Contains(c.logged)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wxString complaints;
    for (const wxString& m : toolkit.messages) complaints += m + "\n";
    CHECK_MESSAGE(toolkit.messages.empty(), complaints.utf8_string());
    CHECK_MESSAGE(log.Contains(c.logged), log.Text());
    // Without a script nothing writes the record, so it is read only where there is an opener.
    if (c.opener) CHECK(readWholeFile(record) == "1|" + url + "|");
  }
}

TEST_CASE("Posted commands run later, in order") {
  MainFrameFixture fixture;
  CMainFrame* frame = fixture.frame;
  TestCommand& a = testCommandA();
  TestCommand& b = testCommandB();
  a.Clear();
  b.Clear();
  std::vector<std::string> order;
  a.action = [&](CTolvane*, CTolvaneDoc*, const json_value&) { return order.push_back("a"), true; };
  b.action = [&](CTolvane*, CTolvaneDoc*, const json_value&) { return order.push_back("b"), true; };
  // RunCommand only posts the command. The order stays empty until the pending events are
  // processed, and then the commands run in the order of posting.
  frame->RunCommand("tv_test_alpha");
  frame->RunCommand("tv_test_beta");
  CHECK(order.empty());
  wxTheApp->ProcessPendingEvents();
  CHECK(order == std::vector<std::string>{"a", "b"});
  // The actions refer to the local order vector, so both shared commands are cleared before it
  // goes out of scope.
  a.Clear();
  b.Clear();
}

#include "ManagedScreen.h"
#include "gui/WindowFit.h"

TEST_CASE("Title bars: the main window opens again where it was left, frame and all, start after start") {
  // Under a real window manager the window gets a title bar above its
  // inside; the place kept must be the frame's, or every start opens the
  // window a title bar lower.
  const bool managed = managedscreen::underRealWindowManager("the main window's place under a title bar");
  CMainFrame* frame = getMainFrame();
  CTolvane::Get()->GetDocument()->MarkUnchanged();
  // Where the frame stands once the window manager has framed it and the
  // window has its size again, its frame on the screen as large as the
  // program asked: waited for as the events come, however long they take.
  const auto settledFrame = [managed](CMainFrame* w, const wxSize& size) {
    // The size is checked twice, as the toolkit reports it and as it stands on the screen, since
    // the two can differ while the window manager is still at work.
    managedscreen::dispatchUntil([&] {
      const wxRect now = windowOnScreen(w);
      return (!managed || managedscreen::framed(w)) && w->GetSize() == size && now.GetSize() == size;
    });
    return windowOnScreen(w);
  };
  // A start as the program makes it: the window moved to the kept place and
  // shown framed; then closed, which keeps its place.
  const auto startAndClose = [&](wxPoint& frameCorner, wxPoint& inside) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    getPreferences()->GetLong("WindowPosX", x);
    getPreferences()->GetLong("WindowPosY", y);
    getPreferences()->GetLong("WindowSizeX", w);
    getPreferences()->GetLong("WindowSizeY", h);
    // The kept place goes through placeMainWindow, so the starting values must be ones it leaves
    // alone, or the first start would already move the window.
    const wxRect place = placeMainWindow(wxRect(x, y, w, h), wxGetClientDisplayRect());
    auto* probe = new CMainFrame(nullptr, "probe", wxDefaultPosition, wxSize(700, 700), wxDEFAULT_FRAME_STYLE);
    probe->Move(place.GetPosition());
    probe->ShowFramed(place.GetSize());
    const wxRect shown = settledFrame(probe, place.GetSize());
    // Both corners are read before the close: that of the frame with its title bar, and that of
    // the area inside it.
    frameCorner = shown.GetPosition();
    inside = probe->GetScreenPosition();
    // The close stores the place that the next call reads, so each start depends on the one
    // before.
    CHECK(probe->Close(false));
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  };
  getPreferences()->SetLong("WindowPosX", 70);
  getPreferences()->SetLong("WindowPosY", 21);
  getPreferences()->SetLong("WindowSizeX", 1100);
  getPreferences()->SetLong("WindowSizeY", 850);
  wxPoint firstFrame, firstInside, frameAgain, insideAgain, frameThird, insideThird;
  startAndClose(firstFrame, firstInside);
  int32_t savedX = 0, savedY = 0;
  getPreferences()->GetLong("WindowPosX", savedX);
  getPreferences()->GetLong("WindowPosY", savedY);
  const wxPoint client = wxGetClientDisplayRect().GetPosition();
  // The kept position counts from the corner of the client area. With a bar of 27 at the top, a
  // kept y of 21 means a frame at 48 on the screen.
  CHECK(wxPoint(savedX, savedY) + client == firstFrame);
  startAndClose(frameAgain, insideAgain);
  // A place that is off by a title bar would show on the second start and double on the third.
  startAndClose(frameThird, insideThird);
  CHECK(frameAgain == firstFrame);
  CHECK(frameThird == firstFrame);
  CHECK(insideThird == firstInside);
  setMainFrame(frame, frame);
}

TEST_CASE("Title bars: a window closed maximised opens maximised again, its normal size kept") {
  // Maximising is done by the window manager, so without a real one there is nothing to test.
  if (!managedscreen::underRealWindowManager("maximising the main window")) return;
  CMainFrame* frame = getMainFrame();
  CTolvane::Get()->GetDocument()->MarkUnchanged();
  // Each step waits for what the window manager sends back, as events the
  // program acts on: the frame, the state and the size that goes with it.
  const wxRect area = wxGetClientDisplayRect();
  // At least as large as the client area counts as filling it, so a maximised window that comes
  // out slightly larger passes too.
  const auto fills = [&](CMainFrame* w) { return w->GetSize().x >= area.width && w->GetSize().y >= area.height; };
  const auto kept = [] {
    int32_t w = 0, h = 0;
    getPreferences()->GetLong("WindowSizeX", w);
    getPreferences()->GetLong("WindowSizeY", h);
    return wxSize(w, h);
  };
  const auto keptMaximized = [] {
    bool maximized = false;
    getPreferences()->GetBool("WindowMaximized", maximized);
    return maximized;
  };
  const auto open = [&] {
    // The 700 x 700 given here differs from the kept 900 x 700, so reaching the normal size proves
    // that the preferences were used.
    auto* w = new CMainFrame(nullptr, "probe", wxDefaultPosition, wxSize(700, 700), wxDEFAULT_FRAME_STYLE);
    w->ShowAtKeptPlace();
    return w;
  };
  const auto maximise = [&](CMainFrame* w) {
    w->Maximize();
    // The maximised state and the new size can arrive in separate events, so both are waited for.
    // Going on after the first could close the window with the old size.
    managedscreen::dispatchUntil([&] { return w->IsMaximized() && fills(w); });
  };
  const auto restore = [&](CMainFrame* w) {
    w->Maximize(false);
    managedscreen::dispatchUntil([&] { return !w->IsMaximized() && !fills(w); });
  };
  const auto close = [](CMainFrame* w) {
    CHECK(w->Close(false));
    // Processing events and idle work lets the closed window go before the next one opens.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  };
  getPreferences()->SetLong("WindowPosX", 70);
  getPreferences()->SetLong("WindowPosY", 21);
  getPreferences()->SetLong("WindowSizeX", 900);
  getPreferences()->SetLong("WindowSizeY", 700);
  getPreferences()->SetBool("WindowMaximized", false);
  const wxSize normal(900, 700);

  // Three rounds: opened at the size kept, maximised, closed; opened
  // maximised, closed as it is; opened maximised again, restored to the
  // normal size, closed. Every close keeps the normal size.
  for (int round = 0; round < 3; ++round) {
    CAPTURE(round);
    CMainFrame* first = open();
    // The window must be framed at its normal size before it is maximised, because that is the
    // size it has to come back to.
    managedscreen::dispatchUntil([&] { return managedscreen::framed(first) && first->GetSize() == normal; });
    maximise(first);
    close(first);
    CHECK(keptMaximized());
    CHECK(kept() == normal);

    CMainFrame* second = open();
    managedscreen::dispatchUntil([&] { return second->IsMaximized() && fills(second); });
    close(second);
    CHECK(keptMaximized());
    // The window filled the screen when it closed, yet the kept size is still 900 x 700: the
    // maximised size must not replace it.
    CHECK(kept() == normal);

    CMainFrame* third = open();
    managedscreen::dispatchUntil([&] { return third->IsMaximized() && fills(third); });
    restore(third);
    // This window was opened maximised and never shown at its normal size, so 900 x 700 can only
    // come from what was kept.
    CHECK(third->GetSize() == normal);
    close(third);
    CHECK_FALSE(keptMaximized());
    CHECK(kept() == normal);
  }

  // Minimised while maximised and shown again: still the normal size kept.
  CMainFrame* fourth = open();
  // The last round closed a restored window, so this one opens at its normal size and not
  // maximised.
  managedscreen::dispatchUntil([&] { return managedscreen::framed(fourth) && fourth->GetSize() == normal; });
  maximise(fourth);
  fourth->Iconize();
  managedscreen::dispatchUntil([&] { return fourth->IsIconized(); });
  fourth->Iconize(false);
  // Coming back from the minimised state must lead to the maximised one, so waiting for the icon
  // state alone would be too early.
  managedscreen::dispatchUntil([&] { return !fourth->IsIconized() && fourth->IsMaximized(); });
  close(fourth);
  CHECK(keptMaximized());
  CHECK(kept() == normal);
  setMainFrame(frame, frame);
}
