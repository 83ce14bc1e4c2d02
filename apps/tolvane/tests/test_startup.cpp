// A first start in a process of its own: folders, log, settings and tools made
// with their defaults, the first-activation commands in order, a screenshot of
// the window, and what the exit saves. A later start: the welcome screen on
// top of the main window.
#include <doctest/doctest.h>

#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/hyperlink.h>
#include <wx/image.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "MainWindowShot.h"
#include "view/GLEngine.h"
#include "view/GLView.h"
#include "TestCommands.h"
#include "TestFolders.h"
#include "dialogs/NoFileDialog.h"
#include "TolvaneApp.h"
#include "camlib/ToolLibrary.h"
#include "camlib/Tool.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/json.h"
#include "Preferences.h"
#include "camlib/Tool.h"

#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The window system's own view of the windows, after every toolkit header
// (its macros would clash with their names).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ManagedScreen.h"
#include "gui/WindowFit.h"

using managedscreen::topLevelOf;
using managedscreen::xidOf;

namespace {

// Commands of other parts of the program that may not be built yet: a
// stand-in records its run where the real one is missing.
std::vector<std::string> g_order;

void standIn(const char* name, std::vector<std::unique_ptr<TestCommand>>& keep) {
  if (CCAMCommand* real = findCommand(name)) {
    (void)real;
    return;
  }
  keep.push_back(std::make_unique<TestCommand>(name, false));
  TestCommand* cmd = keep.back().get();
  cmd->action = [cmd](CTolvane*, CTolvaneDoc*, const json_value& args) {
    g_order.push_back(cmd->name);
    if (std::string(cmd->name) == "open_stl_file") {
      std::string data, units;
      bool noOrient = false;
      CHECK(args.Find("data").GetString(data));
      CHECK(data.size() == 11084);
      CHECK(args.Find("units").GetString(units));
      CHECK(units == "mm");
      CHECK(args.Find("no_orient").GetBool(noOrient));
      CHECK(noOrient);
    }
    return true;
  };
}

json_value readJson(const std::string& path) {
  json_value v;
  const std::string text = readWholeFile(path);
  v.Parse(text);
  return v;
}

}  // namespace

TEST_CASE("Start-up: a first start with an empty user folder" * doctest::test_suite("fresh")) {
  std::vector<std::unique_ptr<TestCommand>> standIns;
  for (const char* name : {"open_stl_file", "FitToWindow", "no_file_loaded"}) standIn(name, standIns);
  const std::string dataDir = getUserDataDir();

  auto* app = new TolvaneApp;
  DialogScript dialogs;
  dialogs.Ok();  // "Default tools added."
  dialogs.Expect(wxID_OK, [](wxDialog* d) { static_cast<wxSingleChoiceDialog*>(d)->SetSelection(0); },
                 "Select Units");
  dialogs.Cancel();  // the welcome screen
  REQUIRE(app->OnInit());
  // Whatever the environment's locale, numbers keep their '.'.
  CHECK(std::strtod("0.5", nullptr) == 0.5);

  CHECK(wxDirExists(dataDir + "machines"));
  CHECK(wxDirExists(dataDir + "locale"));
  {
    const json_value prefs = readJson(dataDir + "config.json").Find("GLOBAL_PREFS");
    std::string retract;
    CHECK(prefs.Find("RetractHeight").GetString(retract));
    CHECK(retract == "0.1000 in");
    double roughing = 0;
    CHECK(prefs.Find("RoughingPercent").GetDouble(roughing));
    CHECK(roughing == 20.0);
    for (const char* key : {"MachineDefinitionUuid", "Material", "Recent0", "Recent4", "WindowSizeX"})
      CHECK_MESSAGE(prefs.HasMember(key), key);
    CHECK_FALSE(prefs.HasMember("UpdateCounter"));
  }

  CMainFrame* frame = getMainFrame();
  REQUIRE(frame != nullptr);
  CHECK(frame->GetTitle() == "Tolvane V9.54");
  CHECK(frame->GetSize() == wxSize(1024, 800));
  REQUIRE(frame->GetLeftPane() != nullptr);
  REQUIRE(frame->GetView() != nullptr);
  CHECK(frame->GetLeftPane()->GetSize().x == 300);
  CHECK(frame->GetView()->GetPosition().x == 300);

  // Let the deferred first activation and the commands it posts run.
  for (int i = 0; i < 20; ++i) {
    wxTheApp->ProcessPendingEvents();
    CTolvane::Get()->ProcessCommandQueue();
  }
  REQUIRE(dialogs.Seen().size() == 3);
  CHECK(dialogs.Seen()[0].message == "Default tools added.");
  CHECK(dialogs.Seen()[1].title == "Select Units");
  CHECK(dialogs.Seen()[2].title == "Welcome");
  if (standIns.size() == 3) CHECK(g_order == std::vector<std::string>{"open_stl_file", "FitToWindow", "no_file_loaded"});

  CHECK(saveMainWindowShot(frame, TV_BUILD_DIR "/main_window.png"));

  // Zoomed far out the machine table covers only the middle of the view; the
  // background grey still fills the view to its corners.
  {
    GLView* view = frame->GetView();
    view->GetEngine()->Zoom(300);
    CHECK(saveMainWindowShot(frame, TV_BUILD_DIR "/main_window_zoomed_out.png"));
    wxImage shot;
    REQUIRE(shot.LoadFile(TV_BUILD_DIR "/main_window_zoomed_out.png", wxBITMAP_TYPE_PNG));
    const wxPoint at = view->GetScreenPosition() - frame->GetScreenPosition();
    const wxSize size = view->GetClientSize();
    const int grey = static_cast<int>(std::lround(255 * GLView::kBackgroundGrey));
    const wxPoint corners[] = {at + wxPoint(2, 2), at + wxPoint(size.x - 3, 2), at + wxPoint(2, size.y - 3),
                               at + wxPoint(size.x - 3, size.y - 3)};
    for (const wxPoint& c : corners) {
      CAPTURE(c.x);
      CAPTURE(c.y);
      REQUIRE(shot.GetSize().x > c.x);
      REQUIRE(shot.GetSize().y > c.y);
      CHECK(std::abs(shot.GetRed(c.x, c.y) - grey) <= 2);
      CHECK(std::abs(shot.GetGreen(c.x, c.y) - grey) <= 2);
      CHECK(std::abs(shot.GetBlue(c.x, c.y) - grey) <= 2);
    }
  }

  // Where the window stands, its frame's outer corner (title bar and all
  // under a window manager), once it has settled.
  wxRect placed;
  for (int still = 0, i = 0; i < 300 && still < 20; ++i) {
    wxYield();
    wxMilliSleep(10);
    const wxRect now = windowOnScreen(frame);
    still = now == placed ? still + 1 : 0;
    placed = now;
  }
  frame->Close(true);
  wxTheApp->ProcessPendingEvents();
  app->OnExit();

  const json_value prefs = readJson(dataDir + "config.json").Find("GLOBAL_PREFS");
  // The next start puts the frame's corner where this one stood.
  int32_t keptX = 0, keptY = 0;
  CHECK(prefs.Find("WindowPosX").GetInt(keptX, true));
  CHECK(prefs.Find("WindowPosY").GetInt(keptY, true));
  const wxPoint client = wxGetClientDisplayRect().GetPosition();
  CHECK(placeMainWindow(wxRect(keptX, keptY, 1024, 800), wxGetClientDisplayRect()).GetPosition() ==
        placed.GetPosition());
  CHECK(wxPoint(keptX, keptY) + client == placed.GetPosition());
  int32_t counter = 0, shown = 0;
  CHECK(prefs.Find("UpdateCounter").GetInt(counter, true));
  CHECK(counter == 19);
  CHECK(prefs.Find("ShowChanges").GetInt(shown, true));
  CHECK(shown == 54);
  bool mm = false, didSet = false;
  CHECK(prefs.Find("DisplayMM").GetBool(mm));
  CHECK(mm);
  CHECK(prefs.Find("DID_SET_DEFAULT_UNITS").GetBool(didSet));
  CHECK(didSet);
  int32_t width = 0;
  CHECK(prefs.Find("WindowSizeX").GetInt(width, true));
  CHECK(width == 1024);

  // The exit flushed the log.
  CHECK(readWholeFile(dataDir + "tolvane_log.txt").find("App::OnInit() SPDLOG") != std::string::npos);

  CToolLibrary saved;
  REQUIRE(saved.LoadJSON(dataDir + "tools.json"));
  std::vector<int> numbers;
  for (int i = 0; i < saved.GetCount(); ++i) numbers.push_back(saved.GetTool(i)->GetToolNumber());
  CHECK(numbers == std::vector<int>{101, 102, 111, 112, 121, 122, 201, 202});
}

namespace {

// Where no real window manager runs on the test display, a stand-in for the
// part of one that the toolkit waits for: it
// announces that it answers frame-size requests, and answers each one when
// the window system's events next run, with a frame like a real one's (a
// pixel to each side and below, a title bar of 24 above). The toolkit then
// holds a new window's first showing back until the answer is read, as it
// does under a real window manager; nothing else is managed, so the screen's
// stacking order is simply the order in which windows were shown.
class FrameExtentsAnswerer {
 public:
  FrameExtentsAnswerer() : display_(XOpenDisplay(nullptr)) {
    REQUIRE(display_ != nullptr);
    root_ = DefaultRootWindow(display_);
    check_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
    request_ = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    extents_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported[] = {request_, extents_, checkAtom};
    XChangeProperty(display_, root_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    XChangeProperty(display_, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    XChangeProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 3);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
    source_ = g_timeout_add(5, &FrameExtentsAnswerer::Answer, this);
  }
  ~FrameExtentsAnswerer() {
    g_source_remove(source_);
    XDeleteProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTED", False));
    XDestroyWindow(display_, check_);
    XCloseDisplay(display_);
  }
  // Frame sizes given, asked for or not.
  int Framed() const { return answered_ + framed_; }

 private:
  static gboolean Answer(gpointer self) {
    auto* me = static_cast<FrameExtentsAnswerer*>(self);
    const long frame[4] = {1, 1, 24, 1};  // left, right, top, bottom
    while (XPending(me->display_)) {
      XEvent event;
      XNextEvent(me->display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == me->request_) {
        XChangeProperty(me->display_, event.xclient.window, me->extents_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(frame), 4);
        ++me->answered_;
      } else if (event.type == MapNotify && !event.xmap.override_redirect) {
        // A window shown without asking first gets its frame as it appears.
        XChangeProperty(me->display_, event.xmap.window, me->extents_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(frame), 4);
        ++me->framed_;
      }
    }
    XFlush(me->display_);
    return G_SOURCE_CONTINUE;
  }

  Display* display_;
  Window root_ = 0, check_ = 0;
  Atom request_ = 0, extents_ = 0;
  guint source_ = 0;
  int answered_ = 0;
  int framed_ = 0;
};

// The top-level windows of the screen, bottom first.
std::vector<Window> screenStack() {
  Display* display = gdk_x11_get_default_xdisplay();
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> stack;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    stack.assign(children, children + count);
    XFree(children);
  }
  return stack;
}

// Whether the window manager has told the window how large its frame is.
bool hasFrameExtents(wxWindow* window) {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool known = XGetWindowProperty(display, xidOf(window), XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0,
                                        4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
                     count == 4;
  if (data) XFree(data);
  return known;
}

bool viewable(wxWindow* window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(gdk_x11_get_default_xdisplay(), xidOf(window), &attributes) &&
         attributes.map_state == IsViewable;
}

// Notes, as a dialog comes up, whether the main window is on the screen.
struct OwnerWatch : wxModalDialogHook {
  bool ownerShown = false;
  OwnerWatch() { Register(); }
  ~OwnerWatch() override { Unregister(); }
  int Enter(wxDialog*) override {
    CMainFrame* frame = getMainFrame();
    ownerShown = frame && gtk_widget_get_mapped(frame->GetHandle());
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// Yields until done(), however long a busy machine takes: never decided by
// the clock (the runner's time limit ends a wait that never ends); `what`
// names what it waits for, for the reader.
template <class Done>
void yieldUntil(Done done, [[maybe_unused]] const char* what) {
  while (!done()) {
    wxYield();
    wxMilliSleep(10);
  }
}

}  // namespace

TEST_CASE("Start-up: a later start shows the welcome screen above the main window" *
          doctest::test_suite("fresh")) {
  // A user folder as a first start leaves it: units chosen, tools in the library,
  // the window's place and size; and a recent file with an underscore in its name,
  // which the pointer then rests on.
  // (The runner fails the case on any warning of the toolkit.)
  std::filesystem::create_directories(getUserDataDir());
  getPreferences()->SetBool("DID_SET_DEFAULT_UNITS", true);
  getPreferences()->SetLong("WindowPosX", 40);
  getPreferences()->SetLong("WindowPosY", 30);
  getPreferences()->SetLong("WindowSizeX", 1100);
  getPreferences()->SetLong("WindowSizeY", 860);
  const std::string recent = getUserDataDir() + "mount_rush_small.stl";
  std::ofstream(recent, std::ios::binary) << "solid part\nendsolid part\n";
  REQUIRE(wxFileExists(recent));
  getPreferences()->SetWString("Recent0", wxString::FromUTF8(recent).ToStdWstring());
  REQUIRE(getPreferences()->Save());
  {
    CToolLibrary tools;
    tools.LoadJSON(getUserDataDir() + "tools.json");
    tools.AddTool(makeEndMill(1, 6.35, 19, 6.35, 50, 2));
    REQUIRE(tools.Save());
  }
  // A real window manager when the runner started one: the toolkit then holds
  // the main window's first showing until it knows the frame, and a window
  // shown outside a modal loop was once laid out at the frame's size alone
  // (toolkit criticals). Else the stand-in.
  const bool managed = managedscreen::underRealWindowManager("the later start under a real window manager");
  std::optional<FrameExtentsAnswerer> frameAnswerer;
  if (!managed) frameAnswerer.emplace();
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);

  auto* app = new TolvaneApp;
  DialogScript dialogs;
  dialogs.RunModalThen(
      [](wxDialog* welcome) {
        CMainFrame* frame = getMainFrame();
        REQUIRE(frame != nullptr);
        CHECK(welcome->GetTitle() == "Welcome");
        CHECK(welcome->GetParent() == frame);
        // What a window manager reads: the welcome screen belongs to the main window.
        Window owner = 0;
        CHECK(XGetTransientForHint(gdk_x11_get_default_xdisplay(), xidOf(welcome), &owner));
        CHECK(owner == xidOf(frame));
        // Both on the screen, the welcome screen above the main window.
        yieldUntil([&] { return viewable(frame) && viewable(welcome); },
                   "the main window and the welcome screen to be viewable");
        CHECK(viewable(frame));
        CHECK(viewable(welcome));
        // (A window manager stacks the frames it puts the windows in.)
        const std::vector<Window> stack = screenStack();
        const auto at = [&](wxWindow* w) {
          return std::find(stack.begin(), stack.end(), topLevelOf(xidOf(w))) - stack.begin();
        };
        CHECK(at(welcome) < static_cast<long>(stack.size()));
        CHECK(at(frame) < at(welcome));
        for (int i = 0; i < 20; ++i) {  // let both paint
          welcome->Update();
          wxYield();
          wxMilliSleep(10);
        }
        CHECK(managedscreen::saveScreenPng("welcome_later_start"));
        // The recent file is listed by its name, underscores and all.
        auto* welcomeScreen = dynamic_cast<NoFileDialog*>(welcome);
        REQUIRE(welcomeScreen != nullptr);
        REQUIRE(welcomeScreen->GetLink(0) != nullptr);
        CHECK(welcomeScreen->GetLink(0)->GetLabel() == "mount_rush_small.stl");
        CHECK(welcomeScreen->GetLink(1) == nullptr);
        // The pointer resting on the link, as a person's would: the link
        // takes its hover colour, and the toolkit stays quiet.
        {
          wxGenericHyperlinkCtrl* link = welcomeScreen->GetLink(0);
          const wxPoint at = link->GetScreenPosition() + link->GetSize() / 2;
          wxUIActionSimulator pointer;
          pointer.MouseMove(at - wxPoint(20, 0));
          wxYield();
          pointer.MouseMove(at);
          yieldUntil([&] { return link->GetForegroundColour() == link->GetHoverColour(); },
                     "the link to show the pointer on it");
          CHECK(link->GetForegroundColour() == link->GetHoverColour());
          for (int i = 0; i < 30; ++i) {
            wxYield();
            wxMilliSleep(10);
          }
          CHECK(managedscreen::saveScreenPng("welcome_later_start_hover"));
        }
        welcome->Close();
      },
      "the welcome screen");
  OwnerWatch watch;
  REQUIRE(app->OnInit());
  REQUIRE(getMainFrame() != nullptr);
  // The deferred first activation and the commands it posts.
  for (int i = 0; i < 20 && dialogs.Remaining() > 0; ++i) {
    wxTheApp->ProcessPendingEvents();
    CTolvane::Get()->ProcessCommandQueue();
  }
  CHECK(dialogs.Seen().size() == 1);
  CHECK(watch.ownerShown);  // the main window was on the screen first
  if (frameAnswerer) CHECK(frameAnswerer->Framed() >= 1);
  if (managed) CHECK(hasFrameExtents(getMainFrame()));
  // The window keeps the size it was closed at, its frame included, and its
  // panel and view fill the inside: a start does not grow it by the frame.
  CMainFrame* frame = getMainFrame();
  yieldUntil([&] { return frame->GetSize() == wxSize(1100, 860); }, "the main window's saved size");
  CHECK(frame->GetSize() == wxSize(1100, 860));
  CHECK(frame->GetLeftPane()->GetSize().y == frame->GetClientSize().y);
  CHECK(frame->GetView()->GetSize().x == frame->GetClientSize().x - frame->GetLeftPane()->GetSize().x);
  // And its place: the frame's outer corner, title bar and all, stands where
  // it was left.
  const wxPoint left = wxPoint(40, 30) + wxGetClientDisplayRect().GetPosition();
  yieldUntil([&] { return windowOnScreen(frame).GetPosition() == left; }, "the main window's saved place");
  CHECK(windowOnScreen(frame).GetPosition() == left);

  getMainFrame()->Close(true);
  wxTheApp->ProcessPendingEvents();
  app->OnExit();
  int32_t width = 0, height = 0;
  CHECK(getPreferences()->GetLong("WindowSizeX", width));
  CHECK(getPreferences()->GetLong("WindowSizeY", height));
  CHECK(width == 1100);
  CHECK(height == 860);
  // The place kept for the next start is that corner again, not the
  // inside's a title bar lower.
  int32_t x = 0, y = 0;
  CHECK(getPreferences()->GetLong("WindowPosX", x));
  CHECK(getPreferences()->GetLong("WindowPosY", y));
  CHECK(x == 40);
  CHECK(y == 30);
}
