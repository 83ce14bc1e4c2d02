// What meshing a STEP file's faces costs: the tries at faces under way on
// many cores hold no more memory together than the file's bound, with the
// same triangles as on one core.
#include <doctest/doctest.h>

#include <malloc.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "StepFixture.h"
#include "StepReading.h"
#include "TestScratch.h"
#include "tolvane/StepFile.h"

namespace {

// Eight threads mesh, however many cores the machine has.
constexpr int kThreads = 8;

// The memory a try takes is counted as the pages it first touches: the
// allocators' free memory left by earlier work goes back to the system
// first, so that a try counts what it takes whatever ran before it.
StepReading readTrimmed(const std::string& path) {
  malloc_trim(0);
  return readStep(path, false);
}

StepReading readOnThreads(const std::string& path, int threads) {
  malloc_trim(0);
  tbb::global_control most(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  tbb::task_arena arena(threads);
  StepReading reading;
  arena.execute([&] { reading = readStep(path, true); });
  return reading;
}

// A file read on one core (with the tries at its faces counted), on eight,
// and on one with the memory bounds far above what it takes: where its tries
// stop by their counts, never by their memory, all three are the same.
struct ReadThreeWays {
  StepReading alone;
  size_t tries = 0;
  StepReading many, roomy;
};

ReadThreeWays readThreeWays(const std::string& path) {
  ReadThreeWays r;
  takeStepFaceTries();
  r.alone = readTrimmed(path);
  r.tries = takeStepFaceTries();
  r.many = readOnThreads(path, kThreads);
  setStepMeshingMemory(size_t(16) << 30, size_t(32) << 30);
  r.roomy = readTrimmed(path);
  setStepMeshingMemory(0, 0);
  return r;
}

}  // namespace

TEST_CASE("STEP: the tries at faces meshed on many cores hold no more memory together than the file's bound") {
  TempDir folder("step_tries_memory");
  const std::string path = (folder.path / "part.step").string();
  // Tori, and a plate of round holes: many faces of a few MB each.
  REQUIRE(stepfixture::writeMachinedPart(path, 8, 4, 4));
  takeStepTriesMemoryPeak();
  const StepReading alone = readTrimmed(path);
  // On one thread one try runs at a time: the most one try held.
  const size_t single = takeStepTriesMemoryPeak();
  REQUIRE(alone.read);
  REQUIRE(alone.triangles > 10000);
  REQUIRE(single > 0);
  // A try's own bound well above what any try takes (it decides nothing:
  // a thread's allocator hands out again what earlier tries on it freed,
  // uncounted, so a try on a fresh thread counts more), and the file's
  // bound one try more: unbounded, the tries on eight threads held 5.3
  // times the most of one together (20 MB).
  const size_t perTry = std::max(3 * single, size_t(64) << 20), perFile = perTry + single;
  // The memory is looked at before every node.
  setStepClockRate(100000);
  setStepMeshingMemory(perTry, perFile);
  const StepReading bounded = readOnThreads(path, kThreads);
  const size_t peak = takeStepTriesMemoryPeak();
  const StepReading boundedAlone = readTrimmed(path);
  setStepMeshingMemory(0, 0);
  setStepClockRate(1);
  MESSAGE("one try at most ", single, " bytes; on ", kThreads, " threads within ", perFile, ": ", peak);
  REQUIRE(bounded.read);
  CHECK(bounded.report.coarseFaces.empty());
  CHECK(sameTriangles(bounded, alone));
  CHECK(sameTriangles(boundedAlone, alone));
  CHECK(peak <= perFile);
}

TEST_CASE("STEP: a face whose try would make more triangles than its budget starts at the deflection that fits") {
  // A torus and a sphere whose tries at the deflection asked make twice the
  // triangles a try may (the budget lowered to half): foretold from their
  // grids, the faces are tried once, at four times the deflection, where a
  // try at the deflection asked was made and refused before. Named as a
  // face meshed coarser, and closed.
  TempDir folder("step_foretold_cost");
  const double origin[3] = {0, 0, 0};
  const std::string torus = (folder.path / "torus.step").string();
  REQUIRE(stepfixture::writeTorus(torus, origin, 20, 5, 2 * M_PI, false));
  const std::string sphere = (folder.path / "sphere.step").string();
  REQUIRE(stepfixture::writeSphereZone(sphere, origin, 0.5, -M_PI / 2, M_PI / 2, 2 * M_PI, true));
  for (const std::string& path : {torus, sphere})
    for (const bool parallel : {false, true}) {
      CAPTURE(path);
      CAPTURE(parallel);
      takeStepTrianglesMade();
      takeStepFaceTries();
      const StepReading asked = readStep(path, parallel);
      const size_t madeAsked = takeStepTrianglesMade();
      REQUIRE(asked.read);
      REQUIRE(asked.report.coarseFaces.empty());
      CHECK(takeStepFaceTries() == 1);
      setStepFaceTriangleBudget(static_cast<int>(madeAsked / 2));
      const StepReading coarser = readStep(path, parallel);
      const size_t tries = takeStepFaceTries();
      setStepFaceTriangleBudget(0);
      REQUIRE(coarser.read);
      REQUIRE(coarser.objects.size() == 1u);
      CHECK(coarser.report.openSolids.empty());
      REQUIRE(coarser.report.coarseFaces.size() == 1u);
      CHECK(coarser.report.coarseFaces[0].deviation > 0.0025);
      CHECK(coarser.triangles < asked.triangles);
      CHECK(tries == 1);
    }
}

TEST_CASE("STEP: a cone whose grid holds more nodes than a face's budget is not tried on it") {
  // A cone of R 2 m: its own circles are tried once and run over their
  // budget; the mesher's grid at the deflection asked holds more nodes than
  // a face may (foretold from its steps: not tried, where before it was
  // tried and refused), at four times it its grid would make more triangles
  // than a large try may (foretold too, where its try ran over them), and at
  // sixteen times it fits. Two tries of the cone, one of its base.
  TempDir folder("step_foretold_cone");
  const double origin[3] = {0, 0, 0};
  const std::string cone = (folder.path / "cone.step").string();
  REQUIRE(stepfixture::writeCone(cone, origin, 2000, 0, 1000, 2 * M_PI, false));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    takeStepFaceTries();
    const StepReading reading = readStep(cone, parallel);
    CHECK(takeStepFaceTries() == 3);
    REQUIRE(reading.read);
    CHECK(reading.report.openSolids.empty());
    REQUIRE(reading.report.coarseFaces.size() == 1u);
    CHECK(reading.report.coarseFaces[0].deviation > 0.0025);
  }
}

TEST_CASE("STEP: a torus whose boundary runs slanting across its rows is meshed within the deflection") {
  // A whole torus split into a four-sided patch, whose sides cross the
  // torus's rows aslant, and the rest round it. The boundary's nodes lie as
  // far apart as its own curve allows, farther than the rows in places, so
  // that triangles joining a row's node to two of them reached past the
  // rows and lay deeper than the deflection: the faces were then meshed
  // again on the mesher's own grid (several times the triangles) and named
  // where that lay off too. Millimetres and inches, one core and eight.
  struct Case {
    double major, minor;
    bool inches;
  };
  const Case cases[] = {{12, 3, false}, {12, 3, true}, {20, 5, false}, {20, 5, true}};
  TempDir folder("step_slanted_torus");
  const double origin[3] = {0, 0, 0};
  for (const Case& c : cases) {
    CAPTURE(c.major);
    CAPTURE(c.inches);
    const std::string path = (folder.path / "torus.step").string();
    REQUIRE(stepfixture::writeTorusWithSlantedPatch(path, origin, c.major, c.minor, c.inches));
    takeStepFaceTries();
    const StepReading alone = readTrimmed(path);
    const size_t tries = takeStepFaceTries();
    REQUIRE(alone.read);
    REQUIRE(alone.objects.size() == 1u);
    CHECK(alone.report.openSolids.empty());
    for (const auto& face : alone.report.coarseFaces) MESSAGE("face ", face.face, " named within ", face.deviation);
    CHECK(alone.report.coarseFaces.empty());
    // Each face once, on its own rows.
    CHECK(tries == 2);
    const StepReading many = readOnThreads(path, kThreads);
    CHECK(sameTriangles(many, alone));
  }
}

TEST_CASE("STEP: a slanted torus over its face's node budget keeps the deflection its rows fit, all at once") {
  // The torus above with a face's nodes lowered below what the rest's rows
  // hold at the deflection asked: it is tried once on its rows at the finest
  // deflection whose rows fit, all at once, and kept there (named, within
  // that deflection), where its triangles by the slanted boundary lay off
  // that deflection too and the face went on to be meshed twice more, on
  // the mesher's own grid. Millimetres and inches, one core and eight.
  TempDir folder("step_slanted_torus_at_once");
  const double origin[3] = {0, 0, 0};
  for (const bool inches : {false, true}) {
    CAPTURE(inches);
    const std::string path = (folder.path / "torus.step").string();
    REQUIRE(stepfixture::writeTorusWithSlantedPatch(path, origin, 20, 5, inches));
    setStepFaceNodeBudget(20000);
    takeStepFaceTries();
    const StepReading alone = readTrimmed(path);
    const size_t tries = takeStepFaceTries();
    const StepReading many = readOnThreads(path, kThreads);
    setStepFaceNodeBudget(0);
    REQUIRE(alone.read);
    REQUIRE(alone.objects.size() == 1u);
    CHECK(alone.report.openSolids.empty());
    REQUIRE(alone.report.coarseFaces.size() == 1u);
    // At 0.0040 mm, the finest whose rows fit.
    CHECK(alone.report.coarseFaces[0].deviation > 0.0025);
    CHECK(alone.report.coarseFaces[0].deviation <= 0.0041);
    CHECK(tries == 2);
    CHECK(sameTriangles(many, alone));
  }
}

TEST_CASE("STEP: a torus all at once taken over its node budget by its deep triangles stops before they are split") {
  // A face whose rows all lie inside it, over its node budget at the
  // deflection asked: its rows are fitted to the budget and entered all at
  // once, and the nodes splitting its deep triangles take it over. The try
  // stops as they are found, before they go into its triangles: it made no
  // more than its nodes' triangulation (under two a node), and the face goes
  // on to be meshed coarser, the same on one core and on eight.
  struct Case {
    std::string name;
    bool ring;  // a ring's outer rounding, else a sixth of a torus
    int nodes;
    size_t tries;
  };
  const Case cases[] = {{"a sixth of a torus", false, 3000, 4}, {"a ring's outer rounding", true, 4000, 6}};
  TempDir folder("step_torus_split_over");
  const double origin[3] = {0, 0, 0};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string path = (folder.path / "torus.step").string();
    REQUIRE((c.ring ? stepfixture::writeFilletedRing(path, origin, 10, 30, 10, 3, false, 2 * M_PI, false)
                    : stepfixture::writeTorus(path, origin, 20, 5, M_PI / 3, false)));
    setStepFaceNodeBudget(c.nodes);
    takeStepFaceTries();
    takeStepTrianglesMadeOver();
    const StepReading alone = readTrimmed(path);
    const size_t tries = takeStepFaceTries(), madeOver = takeStepTrianglesMadeOver();
    const StepReading many = readOnThreads(path, kThreads);
    setStepFaceNodeBudget(0);
    REQUIRE(alone.read);
    CHECK(alone.report.openSolids.empty());
    CHECK(alone.report.coarseFaces.size() == 1u);
    CHECK(tries == c.tries);
    CHECK(madeOver > 0u);
    CHECK(madeOver <= 2u * static_cast<size_t>(c.nodes));
    CHECK(sameTriangles(many, alone));
  }
}

TEST_CASE("STEP: a face is meshed again only where a finer mesh brings it within the deflection") {
  // Each try at a face may make at most kBudget triangles, so that a try
  // that runs away ends soon.
  constexpr int kBudget = 200000;
  struct Case {
    const char* file;
    const char* what;
    size_t tries;     // of the file's faces
    size_t named;     // faces named as lying off
    double farthest;  // the farthest any lies (mm), about
  };
  const Case cases[] = {
      // A torus whose tube passes through its axis: its rows of nodes shrink
      // to a point there, and filled as densely as its widest they ran over
      // every try's budget (minutes at the full budget). On the mesher's
      // own grid each face is tried once, within the deflection.
      {"screw.step", "a domed head on a torus through its axis", 10, 0, 0},
      // A B-spline face that the mesher leaves 0.0963 off at the deflection
      // was meshed again at 1/43 of it, for 25 s, and lay as far off; three
      // more lie 0.011 to 0.035 off, which a mesh four times finer does not
      // bring within it. Named as they came, each tried once: 34 faces, two
      // of which run over the lowered budget on both bases at the
      // deflection and come at four times it (two tries more each).
      {"Handle_SO101.step", "faces off by more than a finer mesh mends", 38, 10, 0.0963},
  };
  for (const Case& c : cases) {
    CAPTURE(c.file);
    CAPTURE(c.what);
    setStepFaceTriangleBudget(kBudget);
    takeStepFaceTries();
    const StepReading reading = readStep(std::string(TV_MODELS_DIR) + "/" + c.file, false);
    const size_t tries = takeStepFaceTries();
    setStepFaceTriangleBudget(0);
    REQUIRE(reading.read);
    REQUIRE(reading.objects.size() == 1u);
    CHECK(reading.report.openSolids.empty());
    CHECK(tries == c.tries);
    CHECK(reading.report.coarseFaces.size() == c.named);
    for (const StepReadReport::CoarseFace& face : reading.report.coarseFaces) {
      CAPTURE(face.face);
      CAPTURE(face.deviation);
      CHECK_FALSE(face.tooLarge);
      CHECK(face.deviation > 0.0025);
      CHECK(face.deviation <= c.farthest * 1.05);
    }
  }
}


TEST_CASE("STEP: a face is meshed again finer only where that try keeps to its budget") {
  // trj10_ch1-id-chs.stp: the mesher leaves B-spline faces 2 and 3 0.0075
  // and 0.0090 mm off at the deflection, with about a hundred thousand
  // triangles each. Meshed finer so as to lie within it they would need
  // more than three times as many, more than a try may make: the finer
  // tries are not made (each ran to its budget, a million triangles, and
  // the face was then made again as it first came). One try a face, none
  // over its budget, and the two faces named as they came.
  takeStepFaceTries();
  takeStepTrianglesMadeOver();
  const StepReading reading = readStep(std::string(TV_MODELS_DIR) + "/trj10_ch1-id-chs.stp", false);
  const size_t tries = takeStepFaceTries(), over = takeStepTrianglesMadeOver();
  REQUIRE(reading.read);
  REQUIRE(reading.objects.size() == 1u);
  CHECK(reading.report.openSolids.empty());
  CHECK(tries == 12u);
  CHECK(over == 0u);
  CHECK(reading.report.coarseFaces.size() == 2u);
  for (const StepReadReport::CoarseFace& face : reading.report.coarseFaces) {
    CAPTURE(face.face);
    CAPTURE(face.deviation);
    CHECK_FALSE(face.tooLarge);
    CHECK(face.deviation > 0.007);
    CHECK(face.deviation < 0.0095);
  }
}

TEST_CASE("STEP: large tries at faces run two at a time at most on many cores, with the same triangles as on one") {
  // A try at a face many times its deflection across may fill the mesher's
  // search grid by the gigabyte within one step, before its budget is looked
  // at: such tries run two at a time at most in a reading (each with one of
  // its turns), on however many cores. Here every curved face but a
  // cylinder counts as large.
  TempDir folder("step_large_tries");
  const std::string path = (folder.path / "part.step").string();
  REQUIRE(stepfixture::writeMachinedPart(path, 8, 4, 4));
  setStepLargeTryExtent(1);
  takeStepMostLargeTries();
  const StepReading many = readOnThreads(path, kThreads);
  const int most = takeStepMostLargeTries();
  const StepReading alone = readTrimmed(path);
  const int mostAlone = takeStepMostLargeTries();
  setStepLargeTryExtent(0);
  REQUIRE(many.read);
  REQUIRE(alone.read);
  REQUIRE(mostAlone == 1);
  CHECK(most >= 1);
  CHECK(most <= 2);
  CHECK(sameTriangles(many, alone));
}

TEST_CASE("STEP: a free-form face foretold over its budget is not tried, and its triangles do not depend on the memory") {
  // A sphere written as a B-spline surface (see data/step/README.md), with a
  // face's nodes lowered to 10,000: the fewest nodes its size and bend allow
  // within 0.0025 mm are more, so that it is not tried there (where before
  // it was tried on both bases and refused by its grid); at four times the
  // deflection it runs over its nodes on both bases, and at sixteen times
  // it fits. Its tries stop by their counts, never by their memory: the same
  // triangles with the memory bounds far above what it takes and at their
  // defaults, on one core and on eight.
  const std::string path = std::string(TV_TEST_DATA_DIR) + "/step/bspline_sphere_r20.step";
  setStepFaceNodeBudget(10000);
  const auto [alone, tries, many, roomy] = readThreeWays(path);
  setStepFaceNodeBudget(0);
  REQUIRE(alone.read);
  REQUIRE(alone.objects.size() == 1u);
  CHECK(alone.report.openSolids.empty());
  REQUIRE(alone.report.coarseFaces.size() == 1u);
  CHECK(alone.report.coarseFaces[0].deviation > 0.0025);
  CHECK_FALSE(alone.report.coarseFaces[0].tooLarge);
  CHECK(tries == 3);
  CHECK(sameTriangles(many, alone));
  CHECK(sameTriangles(roomy, alone));
}

TEST_CASE("STEP: a large free-form face is first tried where its size keeps its memory, the same on any cores") {
  // The B-spline sphere above (69 mm across its box) counted as large from
  // 40 mm: it is tried only where it is no more than a twentieth of that
  // many times the try's deflection across, at 64 times the deflection
  // (where before it was tried at the deflection asked, its memory left to
  // decide for a face of metres), once, and named as it came. The same
  // triangles on one core and eight, and with the memory bounds far above
  // what it takes.
  const std::string path = std::string(TV_TEST_DATA_DIR) + "/step/bspline_sphere_r20.step";
  setStepLargeTryExtent(16000);
  const auto [alone, tries, many, roomy] = readThreeWays(path);
  setStepLargeTryExtent(0);
  REQUIRE(alone.read);
  REQUIRE(alone.objects.size() == 1u);
  CHECK(alone.report.openSolids.empty());
  CHECK(tries == 1);
  REQUIRE(alone.report.coarseFaces.size() == 1u);
  CHECK_FALSE(alone.report.coarseFaces[0].tooLarge);
  CHECK(alone.report.coarseFaces[0].deviation > 16 * 0.0025);
  CHECK(alone.report.coarseFaces[0].deviation <= 64 * 0.0025);
  CHECK(sameTriangles(many, alone));
  CHECK(sameTriangles(roomy, alone));
}

TEST_CASE("STEP: a large try stops by the triangles it makes, before its memory, the same on any cores") {
  // A whole torus of R 20 x 5 makes 217,000 triangles at the deflection
  // asked; with a try's triangles lowered to 320,000 and the torus counted
  // as large, its try may make three fifths of those (192,000), so that it
  // goes on to four times the deflection (where before it kept the
  // deflection: at three quarters, 240,000, a motor's large tries that
  // stopped by their counts came within 3 MB of their memory's bound) and is
  // named within that. The same triangles on one core and eight, and with
  // the memory bounds far above what it takes.
  TempDir folder("step_large_try_triangles");
  const std::string path = (folder.path / "torus.step").string();
  const double origin[3] = {0, 0, 0};
  REQUIRE(stepfixture::writeTorus(path, origin, 20, 5, 2 * M_PI, false));
  setStepLargeTryExtent(1);
  setStepFaceTriangleBudget(320000);
  const auto [alone, tries, many, roomy] = readThreeWays(path);
  setStepFaceTriangleBudget(0);
  setStepLargeTryExtent(0);
  REQUIRE(alone.read);
  REQUIRE(alone.objects.size() == 1u);
  CHECK(alone.report.openSolids.empty());
  CHECK(tries == 2);
  REQUIRE(alone.report.coarseFaces.size() == 1u);
  CHECK_FALSE(alone.report.coarseFaces[0].tooLarge);
  CHECK(alone.report.coarseFaces[0].deviation > 0.0025);
  CHECK(alone.report.coarseFaces[0].deviation <= 4 * 0.0025);
  CHECK(sameTriangles(many, alone));
  CHECK(sameTriangles(roomy, alone));
}

TEST_CASE("STEP: a solid whose faces may be large tries is meshed after the transfer, not ahead") {
  // Meshed ahead on one thread while the file is transferred, a solid of
  // metres held the reading up once the transfer was done (the check of
  // its faces' boundaries cannot be stopped) and was then meshed again from
  // nothing. A solid more than a large try's extent across is left to be
  // meshed afterwards on every core: here, with every solid counted as
  // large, none of six is handed over ahead, where at the default all but
  // the last are; the same triangles either way, and as on one core.
  TempDir folder("step_large_solids_after");
  const std::string path = (folder.path / "grid.step").string();
  REQUIRE(stepfixture::writeSolidGrid(path, 3, 2));
  takeStepSolidsOfferedAhead();
  const StepReading ahead = readOnThreads(path, kThreads);
  const size_t offered = takeStepSolidsOfferedAhead();
  setStepLargeTryExtent(1);
  const StepReading after = readOnThreads(path, kThreads);
  const size_t offeredLarge = takeStepSolidsOfferedAhead();
  const StepReading alone = readTrimmed(path);
  setStepLargeTryExtent(0);
  REQUIRE(ahead.read);
  REQUIRE(after.read);
  REQUIRE(ahead.objects.size() == 6u);
  CHECK(offered == 5);
  CHECK(offeredLarge == 0);
  CHECK(sameTriangles(after, ahead));
  CHECK(sameTriangles(after, alone));
}
