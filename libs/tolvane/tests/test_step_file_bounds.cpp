// A STEP file behind a byte-order mark reads as without it; a file that
// needs more triangles than one reading may hold is told too large to mesh,
// with the bound, not out of memory, and adds nothing.
#include <doctest/doctest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "StepFixture.h"
#include "StepReading.h"
#include "TestScratch.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StepFile.h"

// Both tests write small STEP files into a scratch folder, read each on one core and in parallel,
// and compare the triangles with those of a plain reading. The second also changes the triangle
// budget, which is shared by later readings, so each reading depends on the budget set just before
// it.
TEST_CASE("STEP: a file behind a byte-order mark reads as the file without it") {
  TempDir folder("step_byte_order_mark");
  const std::string plain = (folder.path / "two.step").string();
  REQUIRE(stepfixture::writeTwoSolids(plain));
  std::ifstream in(plain, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marked = (folder.path / "marked.step").string();
  {
    // The inner block closes the stream, so that the whole text is on disk before it is read back.
    std::ofstream out(marked, std::ios::binary);
    out << "\xEF\xBB\xBF" << text;
  }
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    const StepReading without = readStep(plain, parallel);
    // Without this, two empty readings could compare as the same.
    REQUIRE(without.objects.size() == 2);
    const StepReading with = readStep(marked, parallel);
    CHECK(with.read);
    CHECK(with.report.solids == 2);
    CHECK(sameTriangles(with, without));
  }
}

TEST_CASE("STEP: a file over the triangles a reading may hold is too large to mesh, with the bound") {
  TempDir folder("step_file_bound");
  const std::string two = (folder.path / "two.step").string();
  REQUIRE(stepfixture::writeTwoSolids(two));
  const std::string assembly = (folder.path / "plates.step").string();
  REQUIRE(stepfixture::writePlateAssembly(assembly, 4, 2, 2, true));
  for (const std::string& path : {two, assembly})
    for (const bool parallel : {false, true}) {
      CAPTURE(path);
      CAPTURE(parallel);
      const StepReading whole = readStep(path, parallel);
      // Keeps the halved budget above 0, the value that puts the default back: 3 triangles would
      // give a budget of 1.
      REQUIRE(whole.triangles > 2);
      CPolygonModel2 model;
      // The model starts with two objects, so a refused reading that added or removed some would
      // change the count.
      REQUIRE(loadStepFile(two, model, false));
      REQUIRE(model.GetObjectCount() == 2);
      setStepFileTriangleBudget(whole.triangles / 2);
      const StepReading over = readStep(path, parallel, model);
      // A budget of exactly the triangles needed must still pass: the bound is inclusive.
      setStepFileTriangleBudget(whole.triangles);
      const StepReading within = readStep(path, parallel);
      // Put back before the checks, so that a failing one cannot leave the budget lowered.
      setStepFileTriangleBudget(0);
      CHECK(over.read);
      CHECK(over.report.triangleLimit == whole.triangles / 2);
      CHECK_FALSE(over.report.outOfMemory);
      CHECK(over.report.solids == 0);
      CHECK(model.GetObjectCount() == 2);
      CHECK(within.report.triangleLimit == 0);
      CHECK_FALSE(within.report.outOfMemory);
      CHECK(sameTriangles(within, whole));
    }
}
