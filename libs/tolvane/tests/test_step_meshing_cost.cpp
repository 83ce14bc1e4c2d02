// What meshing a STEP file's faces costs: the tries at faces under way on
// many cores hold no more memory together than the file's bound, with the
// same triangles as on one core.
#include <doctest/doctest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <string>

#include "StepFixture.h"
#include "StepReading.h"
#include "TestScratch.h"
#include "tolvane/StepFile.h"

namespace {

// Eight threads mesh, however many cores the machine has.
constexpr int kThreads = 8;

StepReading readOnThreads(const std::string& path, int threads) {
  tbb::global_control most(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  tbb::task_arena arena(threads);
  StepReading reading;
  arena.execute([&] { reading = readStep(path, true); });
  return reading;
}

}  // namespace

TEST_CASE("STEP: the tries at faces meshed on many cores hold no more memory together than the file's bound") {
  TempDir folder("step_tries_memory");
  const std::string path = (folder.path / "part.step").string();
  // Tori, and a plate of round holes: many faces of a few MB each.
  REQUIRE(stepfixture::writeMachinedPart(path, 8, 4, 4));
  takeStepTriesMemoryPeak();
  const StepReading alone = readStep(path, false);
  // On one thread one try runs at a time: the most one try held.
  const size_t single = takeStepTriesMemoryPeak();
  REQUIRE(alone.read);
  REQUIRE(alone.triangles > 10000);
  REQUIRE(single > 0);
  // A try's own bound well above what any try takes (it decides nothing),
  // and the file's bound one try more: unbounded, the tries on eight
  // threads held 5.3 times the most of one together.
  const size_t perTry = 3 * single, perFile = 4 * single;
  // The memory is looked at before every node.
  setStepClockRate(100000);
  setStepMeshingMemory(perTry, perFile);
  const StepReading bounded = readOnThreads(path, kThreads);
  const size_t peak = takeStepTriesMemoryPeak();
  const StepReading boundedAlone = readStep(path, false);
  setStepMeshingMemory(0, 0);
  setStepClockRate(1);
  MESSAGE("one try at most ", single, " bytes; on ", kThreads, " threads within ", perFile, ": ", peak);
  REQUIRE(bounded.read);
  CHECK(bounded.report.coarseFaces.empty());
  CHECK(sameTriangles(bounded, alone));
  CHECK(sameTriangles(boundedAlone, alone));
  CHECK(peak <= perFile);
}

