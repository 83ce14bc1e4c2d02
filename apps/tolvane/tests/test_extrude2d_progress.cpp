// "Extrude2D" on a drawing of many outlines: the slab is built behind a
// progress bar whose Cancel keeps the old model; meanwhile no command starts.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>

#include <functional>

#include "../../../libs/tolvane/tests/DrawingFixtures.h"
#include "ProgressProbe.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "StlFixture.h"
#include "TestCommands.h"
#include "tolvane/PolygonModel2.h"

using namespace stlfixture;

namespace {


// A sheet of separate 1 mm squares in a metric DXF.
std::string squareSheet(int count) {
  drawing::Dxf dxf;
  dxf.Measurement(1);
  // Fifty squares to a row at a pitch of 2 mm leave gaps of 1 mm, so no outlines touch or merge.
  // Square 1999 lands at (98, 78).
  for (int k = 0; k < count; ++k) dxf.Square((k % 50) * 2.0, (k / 50) * 2.0, 1);
  return dxf.Text();
}

json_value drawingArgs(const std::string& path) {
  json_value a = json_value::MakeObject();
  a["filename"].SetString(path);
  return a;
}

}  // namespace

TEST_CASE("Extrude2D: the slab is built behind a progress bar; Cancel keeps the old model") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  TempFile file("sheet.dxf", squareSheet(2000));
  loadBox(5, 5, 5);
  const auto oldGeometry = document()->GetGeometry();
  // The test commands are shared with other cases, so their records are cleared before and after.
  testCommandA().Clear();
  testCommandBusyOk().Clear();

  SUBCASE("Cancel") {
    DialogScript dialogs;
    dialogs.EnterText("3");
    bool oldKept = false;
    WhileProgressShows probe([&](wxGenericProgressDialog* dialog) {
      // Read before Cancel is pressed: the old model must still be in the document while the new
      // one is being built, not merely put back later.
      oldKept = document()->GetGeometry() == oldGeometry;
      pressCancel(dialog);
    });
    CHECK_FALSE(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    CHECK(probe.ran);
    CHECK(oldKept);
    CHECK(dialogs.Seen().size() == 1);  // the thickness only: no error
    CHECK(document()->GetGeometry() == oldGeometry);
  }
  SUBCASE("to the end") {
    DialogScript dialogs;
    dialogs.EnterText("3");
    // Starts as true so that a probe that never ran cannot pass. It turns false only if both
    // commands are refused.
    bool started = true;
    WhileProgressShows probe([&](wxGenericProgressDialog*) {
      started = platform->RunCommand(testCommandA().name) ||
                platform->RunCommand(testCommandBusyOk().name);
    });
    CHECK(platform->RunCommand("Extrude2D", drawingArgs(file.Utf8())));
    CHECK(probe.ran);
    CHECK_FALSE(started);
    auto* model = dynamic_cast<CPolygonModel2*>(document()->GetGeometry().get());
    REQUIRE(model != nullptr);
    CHECK(model->Is2D());
    runQueue();
    // The same command runs once the slab is finished, so the refusal lasted only as long as the
    // build.
    CHECK(platform->RunCommand(testCommandA().name));
  }
  testCommandA().Clear();
  testCommandBusyOk().Clear();
}
