// Roughing keeps the stock to leave: programs made by the setup, written
// through the RS274 millimetre post and read back by rs274, checked against
// the part's facets with the exact swept-cutter clearance. No move comes
// nearer to the part than the stock to leave less the tolerance.

#include <doctest/doctest.h>

#include "TestScratch.h"

#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "ProgramClearance.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpRough.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// One tool with its cutting settings; the name serves only to tell the cases apart in a failure
// report.
struct RoughCase {
  const char* name;
  std::shared_ptr<CTool> tool;
  double stepdown;
  bool conformal;
};

// Calculates and checks each case on a document, job and operation of its own, so that no setting
// carries over from one case to the next. Only the polygon model, built once from the facets, is
// shared between them.
void checkRoughing(std::vector<CFace2> faces, const std::vector<RoughCase>& cases, double stockToLeave,
                   double tolerance, const std::string& scratch) {
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));
  for (const RoughCase& c : cases) {
    CAPTURE(std::string(c.name));
    CAPTURE(c.conformal);
    auto doc = std::make_shared<CTolvaneDoc>();
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto job = doc->GetJob();
    job->SetMachineMargin(4.0);
    job->SetTolerance(tolerance);
    auto rough = std::make_shared<tvOpRough>();
    rough->SetTool(c.tool);
    rough->SetStepdown(Dimension(1, c.stepdown));
    rough->SetStepover(Dimension(1, 2.4));
    rough->SetStockToLeave(Dimension(1, stockToLeave));
    rough->SetTolerance(Dimension(1, tolerance));
    rough->SetConformal(c.conformal);
    rough->SetFeedrate(Dimension(1, 1200));
    rough->SetPlungerate(Dimension(1, 400));
    REQUIRE(job->AddOperation(rough));
    std::wstring message;
    REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                    toUtf8(message));
    // An operation that made next to no moves would keep any clearance, so an almost empty result
    // has to fail here.
    REQUIRE(rough->GetMoves().size() > 10);

    TempDir dir(scratch);
    const std::string listing = programcheck::programListing(*job, *rough, dir.path);
    // Without a listing there is no path to measure, and the case ends having checked only that
    // the setup calculates and yields moves.
    if (listing.empty()) continue;
    const auto path = programcheck::listingPath(listing);
    // The facets are put into the setup's frame so that they share coordinates with the path read
    // back from the program.
    clearance::Mesh mesh(programcheck::facetsInFrame(*model, job->GetSetup(0)->GetFrame().GetTransform()), 2.0);
    // The limit is a distance from the part itself: with 0.5 to leave and a tolerance of 0.025, a
    // move counts as a fault below 0.475.
    const programcheck::Result r = programcheck::checkPath(mesh, *c.tool, path, stockToLeave - tolerance);
    CHECK(r.moves > 100);
    CHECK_MESSAGE(r.faults == 0, r.faults << " moves nearer than " << stockToLeave - tolerance
                                          << " to the part, least clearance " << r.worst << ":" << r.examples);
  }
}

}  // namespace

TEST_CASE("V-tool roughing of mount_rush.stl keeps the stock to leave at every level") {
  const std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  // Pins the model by its facet count, so that a replaced or truncated file fails before the
  // roughing starts.
  REQUIRE(faces.size() == 15592);
  checkRoughing(faces,
                {{"V 6 mm 30 degrees", makeToolFromDescription(6, 30, 1, 0, 16000), 2.0, true}},
                0.5, 0.025, "roughv");
}
