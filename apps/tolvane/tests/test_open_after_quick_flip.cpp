// Opening another model or a picture after a quick flip job: the new part's
// job starts as a first open makes it, a three-axis job of one setup whose
// stock is fitted to the new part, and its toolpaths calculate. Replace
// Geometry keeps the job on purpose.
#include <doctest/doctest.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../../libs/tolvane/tests/TestScratch.h"
#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpRough.h"
#include "dialogs/CdlgImageSettings.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

using namespace stlfixture;

namespace {

std::shared_ptr<CJob> job() { return document()->GetJob(); }

// The open model becomes a quick flip job with its two blocks, and a
// roughing in both setups.
void makeQuickFlip() {
  auto j = job();
  const Box3 part = document()->GetGeometry()->GetBoundingBox(true);
  j->MakeQuickFlipJob();
  auto top = makeRectStock(part.GetMin() - Point(5, 5, 2), part.GetMax() + Point(5, 5, 8));
  auto bottom = makeRectStock(part.GetMin() - Point(5, 5, 2), part.GetMax() + Point(5, 5, 4));
  REQUIRE(j->SetQuickFlipStocks(top, bottom, part.GetSize().z + 8));
  REQUIRE(j->AddOperation(std::make_shared<tvOpRough>()));
  REQUIRE(j->IsQuickFlip());
  REQUIRE(j->GetSetupCount() == 2);
}

// The job a first open makes for the part in hand, and a roughing that calculates.
void checkFreshJob() {
  auto j = job();
  CHECK(j->IsThreeAxis());
  REQUIRE(j->GetSetupCount() == 1);
  CHECK(j->GetSetup(0)->GetOperationCount() == 0);
  CHECK_FALSE(j->GetSetup(0)->GetFrame().HasRotation());
  const Box3 part = document()->GetGeometry()->GetBoundingBox(true);
  const Box3 stock = j->GetStock()->GetBounds();
  CHECK(stock.GetMin().Distance(part.GetMin()) < 1e-4);
  CHECK(stock.GetMax().Distance(part.GetMax()) < 1e-4);
  // Zero at the block's minimum X and Y and its top.
  const Point zero = j->GetProgramZero();
  CHECK(zero.Distance(Point(stock.GetMin().x, stock.GetMin().y, stock.GetMax().z)) < 1e-6);

  auto rough = std::make_shared<tvOpRough>();
  rough->SetTool(makeEndMillMM(1, 6, 30, 6, 60, 2));
  rough->SetStepdown(Dimension(1, 2.0));
  rough->SetStepover(Dimension(1, 2.4));
  REQUIRE(j->AddOperation(rough));
  std::wstring message;
  CHECK_MESSAGE(j->Calculate(document()->GetGeometry(), std::make_shared<QuietBar>(), message), toUtf8(message));
  CHECK_FALSE(rough->GetMoves().empty());
}

}  // namespace

TEST_CASE("After a quick flip job, opening a model or a picture starts a three-axis job of one setup") {
  const bool displayMM = getDisplayMM();
  setDisplayMM(true);
  getPreferences()->RemoveKey("dontask_DPITooHigh");
  loadBox(80, 60, 20);

  SUBCASE("another STL") {
    makeQuickFlip();
    // A step: a 40 x 30 x 6 plate with a 20 x 30 x 12 block on its left half,
    // so that the roughing has stock to take off whatever the margin.
    std::vector<CFace2> faces = boxFaces(Point(0, 0, 0), Point(40, 30, 6));
    const std::vector<CFace2> block = boxFaces(Point(0, 0, 0), Point(20, 30, 12));
    faces.insert(faces.end(), block.begin(), block.end());
    REQUIRE(CTolvane::Get()->RunCommand(
        "open_stl_file", args({{"data", json_value::MakeString(binaryStl(faces, static_cast<uint32_t>(faces.size())))},
                               {"units", json_value::MakeString("mm")},
                               {"no_orient", json_value::MakeBool(true)}})));
    runQueue();
    checkFreshJob();
  }
  SUBCASE("a picture") {
    makeQuickFlip();
    TempFile file("dome.png", "");
    ReliefImage image(20, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t* p = image.Pixel(x, y);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(255 - 10 * (std::abs(x - 10) + std::abs(y - 8)));
      }
    std::wstring error;
    REQUIRE(writeReliefImagePng(file.Utf8(), image, &error));
    DialogScript script;
    script.Expect(wxID_OK, [](wxDialog* d) {
      auto* settings = dynamic_cast<CdlgImageSettings*>(d);
      REQUIRE(settings != nullptr);
      settings->xSizeText_->SetValue("60");
      settings->zSizeText_->SetValue("6");
      settings->SetReturnCode(0);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      settings->GetEventHandler()->ProcessEvent(ok);
      CHECK(settings->GetReturnCode() == wxID_OK);
    });
    REQUIRE(CTolvane::Get()->RunCommand("open_image_file", args({{"filename", json_value::MakeString(file.Utf8())}})));
    runQueue();
    REQUIRE(std::dynamic_pointer_cast<tvReliefModel>(document()->GetGeometry()));
    checkFreshJob();
  }
  SUBCASE("Replace Geometry keeps the job") {
    makeQuickFlip();
    json_value a = args({{"data", json_value::MakeString(boxStl(40, 30, 12))},
                         {"units", json_value::MakeString("mm")},
                         {"no_orient", json_value::MakeBool(true)},
                         {"replace", json_value::MakeBool(true)}});
    REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
    runQueue();
    CHECK(job()->IsQuickFlip());
    CHECK(job()->GetSetupCount() == 2);
  }
  job()->Reset();
  setDisplayMM(displayMM);
}
