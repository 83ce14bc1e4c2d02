// The choice dialogs shown for real, on the roads that ask them: the units of
// a mesh or a drawing being opened, the program's units, the area to machine
// and the material. Each runs its own modal loop, laid out and drawn by the
// toolkit, and is answered as a person would; the runner fails a case on any
// toolkit warning (a list shorter than its scrollbar printed a critical one),
// and the answer is taken. The two-row units question is written to
// choice_mesh_units.png, the area question to choice_area_to_machine.png.
#include <doctest/doctest.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>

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
