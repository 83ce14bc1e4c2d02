// The holding tabs through the rotate and scale commands, run by name with
// their dialogs answered by a script: a turn about Z takes the tabs along
// silently, unless the refitted stock would leave them wholly in the part; a
// turn about X and a scale remove them and say so; Undo brings back part and
// tabs together. A new orientation removes them as well.
#include <doctest/doctest.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Stock.h"
#include "commands/CCMDOrientGeometry.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolygonSupport.h"
#include "tolvane/TolvaneDoc.h"

namespace {

enum { ANGLE_X = 10170, ANGLE_Z = 10172, SCALE_X = 20022 };

const char* const kRemoved =
    "The holding tabs were removed: they cannot stay level and whole through this change. Add them again where "
    "the part now lies (Undo brings them back with the part as it was).";

// The platform's document holding a 40 x 20 x 10 box in a stock 10 mm larger
// in X and Y, with two level tabs at z 5, and a machine large enough for it.
// With `pins`, two 2 mm pins stand beside the box, one left of it and one in
// front, away from the tabs: the part's box then reaches 8 mm past the box on
// the sides the tabs come from.
struct TabbedBox {
  std::shared_ptr<CTolvaneDoc> doc = CTolvane::Get()->GetDocumentPtr();
  std::shared_ptr<CPolygonModel2> model = std::make_shared<CPolygonModel2>();
  CMachineDefinition machine = newMachineDefinition("tab-edit-tests");
  std::string appDirBefore = getAppDir();

  explicit TabbedBox(bool pins = false) {
    setAppDir(std::string(TV_RESOURCES_DIR) + "/");
    model->AddObject(makePolygonObject(tvPolygonObject::kPlain, stlfixture::boxFaces(Point(0, 0, 0), Point(40, 20, 10))));
    if (pins)
      for (const Box3& pin : {Box3(Point(-8, 0, 0), Point(-6, 2, 10)), Box3(Point(38, -8, 0), Point(40, -6, 10))})
        model->AddObject(makePolygonObject(tvPolygonObject::kPlain, stlfixture::boxFaces(pin.GetMin(), pin.GetMax())));
    doc->SetJob(makeJob());
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    doc->GetJob()->SetStock(makeRectStock(Point(-10, -10, 0), Point(50, 30, 10)));
    const Box3 stock = doc->GetJob()->GetStock()->GetBounds();
    for (const auto& ends : {std::make_pair(Point(-10, 10, 5), Point(3, 10, 5)),
                             std::make_pair(Point(20, -10, 5), Point(20, 3, 5))}) {
      PolygonSupport tab;
      tab.SetEnds(ends.first, ends.second);
      tab.SetSize(6, 3);
      REQUIRE(model->AddSupport(tab, stock));
    }
    machine.SetTravel(1000, 1000, 1000);
    REQUIRE(CTolvane::Get()->SaveMachineDefinition(machine));
    CTolvane::Get()->SetCurrentMachineUuid(machine.uuid);
    setDisplayMM(true);
  }
  ~TabbedBox() {
    CTolvane::Get()->SetCurrentMachineUuid("");
    CTolvane::Get()->DeleteMachineDefinition(machine.uuid);
    CTolvane::Get()->ProcessCommandQueue();
    setAppDir(appDirBefore);
  }
};

void click(wxWindow* dialog, int id) {
  wxWindow* button = dialog->FindWindow(id);
  REQUIRE_MESSAGE(button != nullptr, id);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

void type(wxDialog* d, int id, const char* text) {
  auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow(id));
  REQUIRE(field != nullptr);
  field->SetValue(text);
}

}  // namespace

TEST_CASE("Rotate and scale commands: tabs turn with the part about Z, else go with a word; Undo brings them back") {
  struct Case {
    const char* name;
    const char* command;
    int answer;
    std::function<void(wxDialog*)> fill;
    bool pins;
    bool kept;
  };
  const auto turnZ = [](wxDialog* d) {
    d->InitDialog();
    type(d, ANGLE_Z, "90");
    click(d, wxID_OK);
  };
  const Case cases[] = {
      // The stock refitted to the turned part has room beside the box where
      // the tabs come from.
      {"turn about Z", "RotateGeometry", wxID_OK, turnZ, true, true},
      // The refitted stock meets the box on every side: a tab cut back to its
      // edge would lie wholly in the part.
      {"turn about Z, the stock fitted to the box", "RotateGeometry", wxID_OK, turnZ, false, false},
      {"turn about X", "RotateGeometry", wxID_OK,
       [](wxDialog* d) {
         d->InitDialog();
         type(d, ANGLE_X, "90");
         click(d, wxID_OK);
       },
       false, false},
      {"scale", "ScaleGeometry", 1,
       [](wxDialog* d) {
         d->InitDialog();
         type(d, SCALE_X, "0.5");
         click(d, wxID_OK);
       },
       false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    TabbedBox box(c.pins);
    const Box3 partBefore = box.model->GetBoundingBox(true);
    const std::vector<PolygonSupport> before = box.model->GetSupports();
    {
      DialogScript dialogs;
      dialogs.Expect(c.answer, c.fill);
      if (!c.kept) dialogs.Ok();
      CHECK(CTolvane::Get()->RunCommand(c.command));
      REQUIRE(dialogs.Seen().size() == (c.kept ? 1u : 2u));
      if (!c.kept) {
        CHECK(dialogs.Seen()[1].title == "Supports");
        CHECK(dialogs.Seen()[1].message == kRemoved);
      }
    }
    if (c.kept) {
      REQUIRE(box.model->GetSupportCount() == 2);
      // Each tab turned with the part: its part end still 3 mm inside a side
      // of the block, in the middle of that side, and its start on the stock,
      // off the part.
      const Box3 part = box.model->GetObject(0)->GetBounds();
      const Box3 stock = box.doc->GetJob()->GetStock()->GetBounds();
      for (int i = 0; i < 2; ++i) {
        const PolygonSupport& tab = box.model->GetSupport(i);
        const Point e = tab.GetEnd();
        const double inX = std::min(e.x - part.GetMin().x, part.GetMax().x - e.x);
        const double inY = std::min(e.y - part.GetMin().y, part.GetMax().y - e.y);
        CHECK(std::min(inX, inY) == doctest::Approx(3));
        CHECK(stock.ContainsXY(tab.GetStart()));
        CHECK(supportStartsOffPart(*box.model, tab));
        CHECK(e.z == doctest::Approx(5));
      }
      CHECK(box.model->GetSupport(0).GetEnd().Distance(before[0].GetEnd()) > 1);
    } else {
      CHECK(box.model->GetSupportCount() == 0);
    }
    REQUIRE(box.doc->Undo());
    REQUIRE(box.model->GetSupportCount() == 2);
    for (int i = 0; i < 2; ++i) {
      CHECK(box.model->GetSupport(i).GetStart().Distance(before[i].GetStart()) < 1e-6);
      CHECK(box.model->GetSupport(i).GetEnd().Distance(before[i].GetEnd()) < 1e-6);
      CHECK(box.model->GetSupport(i).HasTriangles());
    }
    CHECK(box.model->GetBoundingBox(true).GetMin().Distance(partBefore.GetMin()) < 1e-4);
  }
}

TEST_CASE("Orientation: another face up removes the tabs and says so; the top face keeps them") {
  for (const int face : {static_cast<int>(kOrientFront), static_cast<int>(kOrientTop)}) {
    CAPTURE(face);
    TabbedBox box;
    DialogScript dialogs;
    if (face != kOrientTop) dialogs.Ok();
    stlfixture::OrientAnswer answer([face](CCMDOrientGeometry* cmd, OrientDialog*) {
      cmd->SetOrientation(face);
      cmd->ApplyOrientation();
    });
    CHECK(CTolvane::Get()->RunCommand("orientgeometry"));
    CHECK(answer.answered > 0);
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(box.doc->GetGeometry());
    REQUIRE(model);
    if (face == kOrientTop) {
      CHECK(dialogs.Seen().empty());
      CHECK(model->GetSupportCount() == 2);
    } else {
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == kRemoved);
      CHECK(model->GetSupportCount() == 0);
      CHECK(model->GetBoundingBox(true).GetSize().z == doctest::Approx(20));  // turned onto its front
    }
  }
}
