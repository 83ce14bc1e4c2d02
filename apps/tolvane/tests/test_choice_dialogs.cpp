// The choice dialogs shown for real, on the roads that ask them: the units of
// a mesh or a drawing being opened, the program's units, the area to machine
// and the material. Each runs its own modal loop, laid out and drawn by the
// toolkit, and is answered as a person would; the runner fails a case on any
// toolkit warning (a list shorter than its scrollbar printed a critical one),
// and the answer is taken. The two-row units question is written to
// choice_mesh_units.png, the area question to choice_area_to_machine.png.
// Framed by a window manager (a process of its own), the area question and
// the project's save dialog are written with their title bars to
// titled_area_to_machine.png and titled_save_project.png.
#include <doctest/doctest.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>

#include <chrono>
#include <functional>
#include <string>

#include "../../../libs/tolvane/tests/DrawingFixtures.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "MainFrameFixture.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "WindowShot.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// After every toolkit header.
#include "ManagedScreen.h"

using namespace stlfixture;

TEST_CASE("choice dialogs shown for real print no toolkit warning and take the choice") {
  runQueue();
  MainFrameFixture fixture;
  fixture.frame->Show();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  bool askedUnits = true;
  getPreferences()->GetBool("DID_SET_DEFAULT_UNITS", askedUnits);
  TempFile svg("hole.svg", drawing::svgSquareWithHole());

  struct Road {
    const char* what;
    std::function<void()> run;
    int choice;  // the row chosen
    std::function<void()> check;
    std::function<void(DialogScript&)> then = {};  // the dialogs that follow
    const char* shot = nullptr;                     // a screenshot of the dialog as shown
  };
  const std::vector<Road> roads = {
      {"the units of a mesh", [platform] {
         json_value a = json_value::MakeObject();
         a["data"].SetString(boxStl(30, 20, 10));
         a["no_orient"].SetBool(true);
         CHECK(platform->RunCommand("open_stl_file", a));
       },
       1, [] { CHECK(modelSize().x == doctest::Approx(30 * 25.4)); }, {}, "choice_mesh_units"},
      {"the units of a drawing", [platform, &svg] {
         json_value a = json_value::MakeObject();
         a["filename"].SetString(svg.Utf8());
         CHECK(platform->RunCommand("Extrude2D", a));
       },
       1, [] { CHECK(modelSize().x == doctest::Approx(2)); }, [](DialogScript& d) { d.EnterText("5"); }},
      {"the program's units", [platform] {
         // Asked once: the answer is remembered.
         getPreferences()->SetBool("DID_SET_DEFAULT_UNITS", false);
         CHECK(platform->RunCommand("SetDefaultUnits"));
       },
       1, [] { CHECK_FALSE(getDisplayMM()); }},
      {"the area to machine", [platform] { CHECK(platform->RunCommand("SetAreaToMachine")); }, 1,
       [] { CHECK(document()->GetJob()->GetMachineEntireStock()); }, {}, "choice_area_to_machine"},
      {"the material", [platform] { CHECK(platform->RunCommand("selectmaterial")); }, 1,
       [platform] { CHECK(document()->GetMaterial().desc == platform->GetBuiltInMaterials().at(1).desc); }},
  };
  for (const Road& road : roads) {
    CAPTURE(std::string(road.what));
    setDisplayMM(true);
    int rows = 0;
    {
      DialogScript dialogs;
      dialogs.RunModalThen(
          [&](wxDialog* d) {
            auto* dialog = dynamic_cast<wxSingleChoiceDialog*>(d);
            REQUIRE(dialog != nullptr);
            if (road.shot) CHECK(saveWindowPng(d, road.shot));
            // The area question has no caption of its own.
            if (std::string(road.what) == "the area to machine") CHECK(d->GetTitle().empty());
            for (wxWindow* child : d->GetChildren())
              if (auto* list = dynamic_cast<wxListBox*>(child)) rows = static_cast<int>(list->GetCount());
            dialog->SetSelection(road.choice);
            dialog->EndModal(wxID_OK);
          },
          road.what);
      if (road.then) road.then(dialogs);
      road.run();
      runQueue();
    }
    CHECK(rows >= 2);
    road.check();
  }
  setDisplayMM(displayMM);
  getPreferences()->SetBool("DID_SET_DEFAULT_UNITS", askedUnits);
}

namespace {

// The title a window manager shows for a window: its _NET_WM_NAME, else its
// WM_NAME.
std::string shownTitle(wxWindow* window) {
  Display* display = gdk_x11_get_default_xdisplay();
  const Window xid = managedscreen::xidOf(window);
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type != None) {
      std::string title(reinterpret_cast<char*>(data), count);
      XFree(data);
      return title;
    }
    if (data) XFree(data);
  }
  return {};
}

}  // namespace

TEST_CASE("Title bars: the area question and the project's save dialog as a window manager frames them" *
          doctest::test_suite("fresh")) {
  const bool managed = managedscreen::underRealWindowManager("the screenshots with title bars");
  CTolvane* platform = CTolvane::Get();
  MainFrameFixture fixture;
  // Shown as the program shows it at start-up.
  fixture.frame->ShowFramed(wxSize(1024, 800));
  {
    json_value a = json_value::MakeObject();
    a["data"].SetString(boxStl(30, 20, 10));
    a["units"].SetString("mm");
    a["no_orient"].SetBool(true);
    REQUIRE(platform->RunCommand("open_stl_file", a));
    runQueue();
  }
  struct Road {
    const char* command;
    const char* shot;
    const char* title;  // as the window manager shows it
    bool fileDialog;    // the toolkit's file dialog asks the modal hooks twice
  };
  const Road roads[] = {
      {"SetAreaToMachine", "titled_area_to_machine", "", false},
      {"SaveJob", "titled_save_project", "Select a file", true},
  };
  for (const Road& road : roads) {
    CAPTURE(std::string(road.command));
    DialogScript dialogs;
    dialogs.RunModalThen(
        [&](wxDialog* d) {
          // Until the window manager has framed it, however long that takes.
          while (managed && managedscreen::topLevelOf(managedscreen::xidOf(d)) == managedscreen::xidOf(d)) {
            while (gtk_events_pending()) gtk_main_iteration();
            wxMilliSleep(10);
          }
          if (managed) CHECK(managedscreen::topLevelOf(managedscreen::xidOf(d)) != managedscreen::xidOf(d));
          const gchar* title = gtk_window_get_title(GTK_WINDOW(d->GetHandle()));
          CHECK(std::string(title ? title : "") == road.title);
          CHECK(shownTitle(d) == road.title);
          CHECK(managedscreen::saveFramedWindowPng(managedscreen::xidOf(d), road.shot));
          d->EndModal(wxID_CANCEL);
        },
        road.command);
    if (road.fileDialog) dialogs.RunModal({});
    CHECK(platform->RunCommand(road.command));
    runQueue();
  }
}
