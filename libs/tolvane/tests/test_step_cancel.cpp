// Cancel while a STEP file is read: asked wherever the reading looks at
// whether to stop, inside a face's meshing too, and heard at the next ask.
#include <doctest/doctest.h>

#include <cmath>
#include <string>

#include "StepFixture.h"
#include "TestScratch.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StepFile.h"

TEST_CASE("STEP: Cancel pressed while a face is meshed stops that face's meshing") {
  TempDir folder("step_cancel");
  const std::string path = (folder.path / "sphere.step").string();
  // A whole sphere of R 40: one face of tens of thousands of triangles at
  // the deflection, whose mesher asks whether to stop between its nodes.
  const double centre[3] = {0, 0, 0};
  REQUIRE(stepfixture::writeSphereZone(path, centre, 40, -M_PI / 2, M_PI / 2, 2 * M_PI, false));
  takeStepTrianglesMade();
  {
    CPolygonModel2 whole;
    REQUIRE(loadStepFile(path, whole, false));
    REQUIRE(whole.GetObjectCount() == 1);
  }
  const size_t made = takeStepTrianglesMade();
  REQUIRE(made > 20000u);
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    takeStepFaceTries();
    size_t begun = 0, asks = 0;
    CPolygonModel2 model;
    // Pressed at the first ask once a try at the face has begun; the
    // callback is never asked by two threads at once.
    const bool read = loadStepFile(path, model, parallel, [&](double) {
      ++asks;
      begun += takeStepFaceTries();
      return begun == 0;
    });
    CHECK_FALSE(read);
    CHECK(model.GetObjectCount() == 0);
    CHECK(begun >= 1u);
    // The try stopped within a few of its nodes, not once the face was done.
    const size_t madeAfter = takeStepTrianglesMade();
    CAPTURE(madeAfter);
    CHECK(madeAfter < made / 10);
  }
}
