// Every prompt of the platform opens as a titled window: the value prompts
// (thickness, tolerance, margin) and a message box whose caller gave no title.
#include <doctest/doctest.h>

#include <string>

#include "../../../libs/tolvane/tests/DrawingFixtures.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "StlFixture.h"

using namespace stlfixture;

TEST_CASE("Prompts: the thickness, tolerance and margin prompts have a window title") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  for (const std::string command : {"settolerance", "setmachiningmargin"}) {
    CAPTURE(command);
    // A new script for each command keeps the count of seen dialogs at exactly one.
    DialogScript dialogs;
    dialogs.CancelText();
    // Cancelling the prompt makes these two commands report failure; the title is checked from
    // what the script recorded.
    CHECK_FALSE(platform->RunCommand(command));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK_FALSE(dialogs.Seen()[0].title.empty());
  }
  {
    TempFile file("titled.dxf",
                  drawing::Dxf().Measurement(1).Polyline({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, true).Text());
    json_value args = json_value::MakeObject();
    args["filename"].SetString(file.Utf8());
    DialogScript dialogs;
    dialogs.CancelText();
    // Extrude2D is different: it reports success although its thickness prompt is cancelled.
    REQUIRE(platform->RunCommand("Extrude2D", args));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message.StartsWith("Enter Geometry Thickness"));
    CHECK_FALSE(dialogs.Seen()[0].title.empty());
  }
  {
    DialogScript dialogs;
    dialogs.Ok();
    // The empty title is the point of the test: the platform has to fill in one of its own.
    platform->ShowMessage(L"A message without a title of its own", std::wstring());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK_FALSE(dialogs.Seen()[0].title.empty());
  }
}
