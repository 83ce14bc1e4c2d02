// The bounds of a STEP reading: a face comes out the same on a slow machine
// as on a fast one, memory running out in any face's meshing refuses the
// whole file, and so does a file whose faces together hold more triangles
// than a reading may.
#include <doctest/doctest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "StepFixture.h"
#include "StlFixture.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

using namespace stepfixture;
using stlfixture::TempFile;

namespace {

struct Reading {
  bool read = false;
  StepReadReport report;
  std::vector<std::vector<CFace2>> objects;
};

// Reads the file into a model that already holds `before`'s objects.
Reading readStep(const std::string& path, bool parallel, CPolygonModel2& model) {
  Reading reading;
  reading.read = loadStepFile(path, model, parallel, {}, &reading.report);
  for (int i = 0; i < model.GetObjectCount(); ++i) reading.objects.push_back(model.GetObject(i)->GetTriangles());
  return reading;
}

Reading readStep(const std::string& path, bool parallel) {
  CPolygonModel2 model;
  return readStep(path, parallel, model);
}

// The same triangles, corner for corner, in the same objects.
bool sameTriangles(const Reading& a, const Reading& b) {
  if (a.objects.size() != b.objects.size()) return false;
  for (size_t i = 0; i < a.objects.size(); ++i) {
    if (a.objects[i].size() != b.objects[i].size()) return false;
    for (size_t k = 0; k < a.objects[i].size(); ++k)
      for (int c = 0; c < 3; ++c)
        if (std::memcmp(&a.objects[i][k][c], &b.objects[i][k][c], sizeof(Pointf)) != 0) return false;
  }
  return true;
}

size_t triangleCount(const Reading& reading) {
  size_t count = 0;
  for (const auto& object : reading.objects) count += object.size();
  return count;
}

// The file read with the file's triangle bound at half what it holds, into
// a model that holds the two solids of `two` already (refused as too large
// to mesh, with the bound, nothing added), and at twice (the same triangles
// as without it).
void checkFileBound(const std::string& path, bool parallel, const Reading& whole, const std::string& two) {
  const size_t triangles = triangleCount(whole);
  CPolygonModel2 model;
  REQUIRE(loadStepFile(two, model, false));
  setStepFileTriangleBudget(triangles / 2);
  const Reading over = readStep(path, parallel, model);
  setStepFileTriangleBudget(2 * triangles);
  const Reading within = readStep(path, parallel);
  setStepFileTriangleBudget(0);
  CHECK(over.read);
  CHECK(over.report.triangleLimit == triangles / 2);
  CHECK_FALSE(over.report.outOfMemory);
  CHECK(model.GetObjectCount() == 2);
  CHECK_FALSE(within.report.outOfMemory);
  CHECK(within.report.triangleLimit == 0);
  CHECK(sameTriangles(within, whole));
}

}  // namespace

TEST_CASE("STEP: faces come out the same however slow the machine") {
  // Curved solids of every kind, small and of metres: a machine 100,000
  // times slower than this one takes a second here for a day there.
  TempFile curved("curved.step", "");
  REQUIRE(writeCurvedSolids(curved.Utf8(), 10, true));
  TempFile cone("cone.step", "");
  const double origin[3] = {0, 0, 0};
  REQUIRE(writeCone(cone.Utf8(), origin, 2000, 0, 1000, 2 * M_PI, false));
  for (const std::string& path : {curved.Utf8(), cone.Utf8()}) {
    for (const bool parallel : {false, true}) {
      CAPTURE(path);
      CAPTURE(parallel);
      const Reading quick = readStep(path, parallel);
      setStepClockRate(100000);
      const Reading slow = readStep(path, parallel);
      setStepClockRate(1);
      REQUIRE(quick.read);
      REQUIRE(slow.read);
      CHECK_FALSE(slow.report.outOfMemory);
      CHECK(triangleCount(slow) == triangleCount(quick));
      CHECK(sameTriangles(slow, quick));
      CHECK(slow.report.coarseFaces.size() == quick.report.coarseFaces.size());
    }
  }
}

TEST_CASE("STEP: memory running out in any face's meshing refuses the file and adds nothing") {
  // Planes and a cylinder; and a sphere, cylinder, cone, torus and a box
  // with rounded edges. Each try at a face in turn fails for want of memory
  // while its triangles are made (a face's meshing catches that itself).
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  TempFile curved("curved.step", "");
  REQUIRE(writeCurvedSolids(curved.Utf8(), 10, true));
  const struct {
    const char* name;
    std::string path;
    int tries;
  } files[] = {{"two solids", two.Utf8(), 9}, {"curved solids", curved.Utf8(), 14}};
  for (const auto& file : files)
    for (const bool parallel : {false, true})
      for (int n = 1; n <= file.tries; ++n) {
        CAPTURE(file.name);
        CAPTURE(parallel);
        CAPTURE(n);
        CPolygonModel2 model;
        REQUIRE(loadStepFile(two.Utf8(), model, false));
        REQUIRE(model.GetObjectCount() == 2);
        failStepFaceTry(n);
        const Reading reading = readStep(file.path, parallel, model);
        failStepFaceTry(0);
        CHECK(reading.read);
        CHECK(reading.report.outOfMemory);
        CHECK(model.GetObjectCount() == 2);
        CHECK(reading.report.coarseFaces.empty());
      }
}

TEST_CASE("STEP: a file whose faces together hold more triangles than a reading may is refused") {
  TempFile part("part.step", "");
  REQUIRE(writeMachinedPart(part.Utf8(), 4, 3, 3));
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    const Reading whole = readStep(part.Utf8(), parallel);
    REQUIRE(whole.read);
    const size_t triangles = triangleCount(whole);
    REQUIRE(triangles > 1000);

    checkFileBound(part.Utf8(), parallel, whole, two.Utf8());
  }
}

TEST_CASE("STEP: a try at a face that would make more triangles than its budget is not made") {
  // Entering a face's nodes makes about six and a half triangles a node
  // (those broken again included). With a try's budget of half what the
  // face made at the deflection asked, the try at that deflection is over
  // it: it is refused before its nodes go in, not once it has made that
  // many, and the face is meshed coarser, closed and named. Before, the
  // refused try alone made as many triangles as the budget.
  const double origin[3] = {0, 0, 0};
  TempFile torus("torus.step", "");
  REQUIRE(writeTorus(torus.Utf8(), origin, 20, 5, 2 * M_PI, false));
  TempFile sphere("sphere.step", "");
  REQUIRE(writeSphereZone(sphere.Utf8(), origin, 0.5, -M_PI / 2, M_PI / 2, 2 * M_PI, true));
  for (const std::string& path : {torus.Utf8(), sphere.Utf8()}) {
    for (const bool parallel : {false, true}) {
      CAPTURE(path);
      CAPTURE(parallel);
      takeStepTrianglesMade();
      const Reading asked = readStep(path, parallel);
      const size_t madeAsked = takeStepTrianglesMade();
      REQUIRE(asked.read);
      CHECK(asked.report.coarseFaces.empty());
      REQUIRE(madeAsked > triangleCount(asked));
      const int budget = static_cast<int>(madeAsked / 2);
      setStepFaceTriangleBudget(budget);
      const Reading coarser = readStep(path, parallel);
      const size_t made = takeStepTrianglesMade();
      setStepFaceTriangleBudget(0);
      REQUIRE(coarser.read);
      CHECK_FALSE(coarser.report.outOfMemory);
      REQUIRE(coarser.objects.size() == 1u);
      CHECK(coarser.report.openSolids.empty());
      REQUIRE(coarser.report.coarseFaces.size() == 1u);
      CHECK(coarser.report.coarseFaces[0].deviation > 0.0025);
      CHECK(triangleCount(coarser) < triangleCount(asked));
      CHECK(made < static_cast<size_t>(budget));
    }
  }
}

TEST_CASE("STEP: a long thin plane is filled from its boundary in little memory") {
  // A cone of R 10 m cut by a tilted plane: the cut is an ellipse of about
  // 3,900 boundary nodes. Read in a child process whose address space is
  // bounded to what it holds now and 600 MB more, on one thread.
  const std::string path = std::string(TV_MODELS_DIR) + "/conecut_10m.step";
  std::fflush(nullptr);
  const pid_t child = fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    spdlog::set_level(spdlog::level::off);
    size_t used = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) used = static_cast<size_t>(std::stoull(line.substr(7))) * 1024;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = used + (size_t(600) << 20);
    setrlimit(RLIMIT_AS, &limit);
    const Reading reading = readStep(path, false);
    _exit(!reading.read ? 11
          : reading.report.outOfMemory ? 12
          : reading.objects.size() != 1 ? 13
          : !reading.report.openSolids.empty() ? 14
          : !reading.report.coarseFaces.empty() ? 15
                                                  : 0);
  }
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("STEP: a plane whose wires cross is meshed within bounds, or left out and named") {
  // writeCrossedHoles: a plate's top face with two round holes that overlap.
  // Its boundary cannot be filled by the sweep; the mesher's own
  // triangulation of such a boundary cannot be stopped half way and grows
  // with the square of its nodes, so one of over 1,500 nodes (radius 325:
  // about 1,600) is left out and named, the same on one thread and on every
  // core; a shorter one (radius 100: about 900) is meshed as the mesher
  // meshes it.
  for (const double radius : {325.0, 100.0}) {
    TempFile file("crossed_holes.step", "");
    REQUIRE(writeCrossedHoles(file.Utf8(), radius));
    std::vector<Reading> readings;
    for (const bool parallel : {false, true}) {
      CAPTURE(radius);
      CAPTURE(parallel);
      readings.push_back(readStep(file.Utf8(), parallel));
      const Reading& reading = readings.back();
      REQUIRE(reading.read);
      CHECK_FALSE(reading.report.outOfMemory);
      REQUIRE(reading.objects.size() == 1);
      const bool long_ = radius > 200;
      REQUIRE(reading.report.coarseFaces.size() == (long_ ? 1u : 0u));
      if (long_) {
        const StepReadReport::CoarseFace& face = reading.report.coarseFaces[0];
        CHECK(face.kind == "PLANE");
        CHECK(face.deviation < 0);
        CHECK_FALSE(face.tooLarge);
        CHECK_FALSE(face.failed);
        // The sides and the bottom came in.
        CHECK(triangleCount(reading) >= 10);
      }
    }
    CHECK(sameTriangles(readings[0], readings[1]));
  }
}

TEST_CASE("STEP: a face whose boundary runs back over itself is left out and named, not mended") {
  // A fuzzed part (see data/step/README.md): a cylinder quarter whose corner
  // node lies a period away from its arc's other nodes, so that the link to
  // it runs back along the whole arc; 706 boundary nodes. The part is placed
  // four times. The mesher's
  // restoring of such a boundary cannot be stopped half way and grows with
  // the cube of its nodes (it failed on this face after 10 s a try): the
  // face is left out before any try and named for its boundary, neither as
  // too large nor as one the mesher failed on. The rest comes in, the same
  // on one thread and on every core.
  const std::string path = std::string(TV_TEST_DATA_DIR) + "/step/overlapping_boundary.step";
  std::vector<Reading> readings;
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    readings.push_back(readStep(path, parallel));
    const Reading& reading = readings.back();
    REQUIRE(reading.read);
    CHECK_FALSE(reading.report.outOfMemory);
    CHECK(reading.objects.size() == 4);
    // The face, in each of the part's four placements. The hole it leaves
    // is told with the solids' open sides.
    const std::vector<StepReadReport::CoarseFace>& leftOut = reading.report.coarseFaces;
    REQUIRE(leftOut.size() == 4);
    for (int solid = 1; solid <= 4; ++solid) {
      const StepReadReport::CoarseFace& face = leftOut[static_cast<size_t>(solid - 1)];
      CAPTURE(solid);
      CHECK(face.solid == solid);
      CHECK(face.face == leftOut[0].face);
      CHECK(face.kind == "CYL");
      CHECK(face.deviation < 0);
      CHECK_FALSE(face.tooLarge);
      CHECK_FALSE(face.failed);
    }
  }
  CHECK(sameTriangles(readings[0], readings[1]));
}

TEST_CASE("STEP: a face the mesher fails on is named, never silently missing") {
  // Each try at a face in turn fails as the mesher fails on a face it cannot
  // mesh (not for want of memory): a plane is then filled from its
  // neighbours' nodes and named with why, a curved face is meshed coarser
  // and named; the solid stays closed, and the rest comes in.
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  for (const bool parallel : {false, true})
    for (int n = 1; n <= 9; ++n) {
      CAPTURE(parallel);
      CAPTURE(n);
      failStepFaceTry(n, false);
      const Reading reading = readStep(two.Utf8(), parallel);
      failStepFaceTry(0);
      REQUIRE(reading.read);
      CHECK_FALSE(reading.report.outOfMemory);
      CHECK(reading.objects.size() == 2);
      CHECK(reading.report.openSolids.empty());
      // On every core a solid meshed ahead during the transfer and stopped
      // half way is meshed again from nothing, and the failed try may have
      // been among those thrown away: then every face comes in as asked.
      if (parallel && reading.report.coarseFaces.empty()) continue;
      REQUIRE(reading.report.coarseFaces.size() == 1);
      const StepReadReport::CoarseFace& face = reading.report.coarseFaces[0];
      CAPTURE(face.kind);
      CHECK(face.deviation >= 0);
      CHECK(face.failed == (face.kind == "PLANE"));
    }
}

TEST_CASE("STEP: faces the mesher fails on at every try are named with why, not as too large") {
  // Every try at every face fails as the mesher fails on a face it cannot
  // mesh: a cylinder's side through all its coarser tries, and its two ends.
  // Nothing comes in, and each face is named as failed.
  TempFile file("cylinder.step", "");
  const double origin[3] = {0, 0, 0};
  REQUIRE(writeCylinder(file.Utf8(), origin, 5, 10, 2 * M_PI, false));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    failStepFaceTry(1, false, 1000);
    const Reading reading = readStep(file.Utf8(), parallel);
    failStepFaceTry(0);
    REQUIRE(reading.read);
    CHECK_FALSE(reading.report.outOfMemory);
    CHECK(reading.objects.empty());
    REQUIRE(reading.report.coarseFaces.size() == 3);
    for (const StepReadReport::CoarseFace& face : reading.report.coarseFaces) {
      CAPTURE(face.kind);
      CHECK(face.failed);
      CHECK_FALSE(face.tooLarge);
      CHECK(face.deviation < 0);
    }
  }
}

TEST_CASE("STEP: an assembly placing one part past the file's bound is refused; each placement counts") {
  TempFile part("plate.step", "");
  REQUIRE(writePlate(part.Utf8(), 3, 2));
  TempFile assembly("placed_plates.step", "");
  constexpr int kPlacements = 8;
  REQUIRE(writePlateAssembly(assembly.Utf8(), kPlacements, 3, 2, true));
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  const Reading single = readStep(part.Utf8(), false);
  REQUIRE(single.objects.size() == 1);
  const size_t triangles = triangleCount(single);
  REQUIRE(triangles > 100);
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    const Reading whole = readStep(assembly.Utf8(), parallel);
    REQUIRE(whole.objects.size() == size_t(kPlacements));
    REQUIRE(triangleCount(whole) == kPlacements * triangles);

    // Each placement alone is well within the bound, all of them are not.
    checkFileBound(assembly.Utf8(), parallel, whole, two.Utf8());
  }
}
