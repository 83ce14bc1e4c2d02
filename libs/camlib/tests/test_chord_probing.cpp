// Parallel finishing over rough surfaces: between two points of a pass the
// tool moves in a straight line, and the surface under that chord may rise
// where no point was dropped. On a noisy scan a flat end mill's height is a
// staircase of little plateaus (one per high vertex) joined by the facets'
// slopes, so a chord probed at its middle alone can pass under a step. Every
// program is checked with the exact swept cutter: no move takes the part in
// deeper than the tolerance.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BinaryStlFixture.h"
#include "CutterClearance.h"
#include "DropCutterMeshes.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "RecordingOutput.h"
#include "ToolShape.h"
#include "camlib/PathProjection.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "tv/IndexedPolygonObject.h"

namespace {

constexpr double kTol = 0.025;

struct Shape {
  const char* name;
  std::shared_ptr<CTool> tool;
};

std::shared_ptr<CTool> bullNose(double diameter, double corner) {
  auto tool = finishtest::endMillMM(diameter);
  tool->SetCornerRadiusMM(corner);
  return tool;
}

// The drop set a setup builds for the one cutter.
std::shared_ptr<tv::cl_geometry> setFor(const polygon_geometry& model, const drop_cutter& cutter) {
  return model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(kTol) / 3,
                                         kTol, std::make_shared<tv::progress>());
}

// Parallel finishing with the tool over the facets, its drop set built as a
// setup builds it; the moves that take the part in deeper than the tolerance.
int movesIntoPart(const std::vector<std::array<Point, 3>>& facets, const std::shared_ptr<CTool>& tool,
                  double stepover, int& checked, std::string& examples) {
  std::vector<CFace2> faces;
  Box3 box;
  for (const auto& f : facets) {
    faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
    for (const Point& p : f) box.Extend(p);
  }
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = setFor(model, cutter);
  REQUIRE(static_cast<bool>(set));
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTol));
  op.SetStepover(Dimension(1, stepover));
  REQUIRE(op.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                       std::make_shared<tv::progress>()));
  clearance::Mesh mesh(clearance::facetsOf(facets), 1.0);
  clearance::Checker checker(mesh, clearance::cutterSolid(cutter, 60.0), -kTol);
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
  walker.Walk(op.GetMoves());
  checked = checker.Moves();
  examples = clearance::describeFaults(checker);
  return checker.Faults();
}

// A well-mixed 32-bit hash of two grid indices, as a number in [0, 1).
double gridNoise(int i, int j, uint32_t salt) {
  uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u ^ static_cast<uint32_t>(j) * 0x85EBCA77u ^ salt;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  return h / 4294967296.0;
}

// A slope rising 0.45 per mm along X, so that the passes climb it, ridged
// across by sharp crests (0.08 to 0.3 mm high, 0.15 mm to either side, at
// 0.35 to 1.1 mm from one another, askew to the passes) and pierced by thin
// spikes (one vertex in 40 raised 0.2 to 1 mm): on it a staircase of
// plateaus climbs steeper than any chord, and spikes stand between probes.
double ridgedSlope(double x, double y) {
  const int i = static_cast<int>(std::lround(x / 0.15)), j = static_cast<int>(std::lround(y / 0.15));
  double z = 3 + 0.45 * x;
  // Crests along a line 20 degrees off Y.
  const double s = x - 0.36 * y;
  double at = -2;
  for (int k = 0; at < 20; ++k) {
    at += 0.35 + 0.75 * gridNoise(k, 0, 7);
    const double height = 0.08 + 0.22 * gridNoise(k, 1, 7);
    z = std::max(z, 3 + 0.45 * x + height * std::max(0.0, 1 - std::fabs(s - at) / 0.15));
  }
  if (gridNoise(i, j, 11) < 1.0 / 40) z += 0.2 + 0.8 * gridNoise(i, j, 13);
  return z;
}

std::vector<std::array<Point, 3>> ridgedSlopeMesh() {
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  return dropmeshes::closedHeightfield(lines, lines, ridgedSlope);
}

// Rough ground for a tapered cutter's cone: a wavy plain with noise on every
// vertex (0.15 mm), thin spikes up to 1.5 mm (one vertex in 30) and a tower
// 7 mm high in one corner, so that cutters near it rest on it with the rim of
// their flutes or their shank.
double roughWithTower(double x, double y) {
  const int i = static_cast<int>(std::lround(x / 0.15)), j = static_cast<int>(std::lround(y / 0.15));
  double z = 2 + 0.4 * std::sin(0.7 * x) * std::cos(0.5 * y) + 0.15 * gridNoise(i, j, 3);
  if (gridNoise(i, j, 5) < 1.0 / 30) z += 1.5 * gridNoise(i, j, 17);
  if (x > 8.5 && y > 8.5) z += 7;
  return z;
}

// A height that tests can lower a cutter onto.
double dropped(const tv::cl_geometry& set, const drop_cutter& cutter, double x, double y) {
  tv::cl_point p(static_cast<float>(x), static_cast<float>(y), -50.0f);
  set.DropCutter(p, cutter, 0);
  return p.z;
}

// Adds the facets to the model as one mesh.
void addFacets(polygon_geometry& model, const std::vector<std::array<Point, 3>>& facets) {
  std::vector<CFace2> faces;
  for (const auto& f : facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
}

// Tapered cutters of every make: the tool library's V (a tip 0.025 mm
// across) at 30 and 45 degrees, a sharp V, one with a wide flat, one whose
// wide shank sits lower than its cone would reach, tapered balls and a bull
// nose, and a V cut with a radial offset. `fineTip`: a tip narrow against
// the tolerances the tests ask for.
struct tapered_t {
  const char* name;
  drop_cutter cutter;
  bool fineTip;
};

const std::vector<tapered_t>& taperedCutters() {
  static const std::vector<tapered_t> cutters = {
      {"V 30", makeToolFromDescription(6, 30, 4, 0, 16000)->MakeCutter(1, 0.0), true},
      {"V 45", makeToolFromDescription(6, 45, 4, 0, 16000)->MakeCutter(1, 0.0), true},
      {"sharp V", drop_cutter(3, 0, 0, 5.2, 3, 0), true},
      {"V with a 0.4 mm flat", drop_cutter(3, 0.2, 0, 5.2, 3, 0), false},
      {"V under a wide shank", drop_cutter(1.5, 0, 0, 1.0, 4, 0), false},
      {"tapered ball", drop_cutter(3, 1, 1, 8, 3, 0), false},
      {"tapered ball 1, 3 degrees", toolshape::Shape{0.5, 0.5, 3, 20, 4}.Tool(false)->MakeCutter(1, 0.0), false},
      {"tapered bull nose", drop_cutter(3, 1, 0.3, 6, 3, 0), false},
      {"V with an offset", drop_cutter(3, 0.01, 0, 5.2, 3, 0.2), true}};
  return cutters;
}

// The number of chords over the rough ground the set vouched for (that the
// cutter nowhere stands above by more than the allowance), and how many of
// those a dense row of drops along them showed standing higher.
struct vouched_t {
  int asked = 0, vouched = 0, wrong = 0;
  std::string examples;
};

// With `below`, the chords are put to the set with a floor far under the
// part, so that it vouches besides that no drop along them stands lower than
// the chord by more than the allowance (the chord leaves no more than that),
// which the dense row checks as well.
vouched_t vouchedChords(const tv::cl_geometry& set, const drop_cutter& cutter, double allowance,
                        bool below = false) {
  vouched_t v;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int n = 0; n < 240; ++n) {
    const double length = 0.02 + (n % 3 == 0 ? 2.5 : 0.4) * unit(random);
    const double angle = 6.283185307179586 * unit(random);
    const double ax = 0.5 + 11 * unit(random), ay = 0.5 + 11 * unit(random);
    const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
    // Every other chord is raised a little off the drops at its ends.
    const double lift = n % 2 ? 0.08 * unit(random) : 0;
    const Point a(ax, ay, dropped(set, cutter, ax, ay) + lift), b(bx, by, dropped(set, cutter, bx, by) + lift);
    ++v.asked;
    if (!set.ChordFollows(cutter, a, b, below ? -100.0 : std::max(a.z, b.z), allowance)) continue;
    ++v.vouched;
    const int samples = 200 + static_cast<int>(length / 0.004);
    double worst = -1e9, worstAt = 0;
    for (int k = 0; k <= samples; ++k) {
      const double u = static_cast<double>(k) / samples;
      const double over = dropped(set, cutter, ax + (bx - ax) * u, ay + (by - ay) * u) - (a.z + (b.z - a.z) * u);
      if (over > worst) worst = over, worstAt = u;
      if (below && -over > worst) worst = -over, worstAt = u;
    }
    if (worst > allowance + 1e-5) {
      if (++v.wrong <= 3)
        v.examples += "\n  (" + std::to_string(ax) + ", " + std::to_string(ay) + ") to (" + std::to_string(bx) +
                      ", " + std::to_string(by) + "): " + std::to_string(worst) + (below ? " off at " : " above at ") +
                      std::to_string(worstAt);
    }
  }
  return v;
}

}  // namespace

TEST_CASE("flat end mills and a V keep within the tolerance over a noisy scan") {
  const auto facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/scan_patch_noisy.stl");
  REQUIRE(facets.size() == 12150);
  const Shape shapes[] = {{"flat 6", finishtest::endMillMM(6)},
                          {"flat 12", finishtest::endMillMM(12)},
                          {"V 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)}};
  for (const Shape& shape : shapes) {
    CAPTURE(std::string(shape.name));
    int checked = 0;
    std::string examples;
    const int faults = movesIntoPart(facets, shape.tool, 0.5, checked, examples);
    CHECK(checked > 1000);
    CHECK_MESSAGE(faults == 0, faults << " moves into the scan beyond the tolerance:" << examples);
  }
}

TEST_CASE("every cutter shape keeps within the tolerance over a ridged, spiked slope") {
  const auto facets = ridgedSlopeMesh();
  const Shape shapes[] = {{"flat 6", finishtest::endMillMM(6)},
                          {"ball 3", finishtest::ballMM(3)},
                          {"bull nose 6 r0.5", bullNose(6, 0.5)},
                          {"V 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)}};
  for (const Shape& shape : shapes) {
    CAPTURE(std::string(shape.name));
    int checked = 0;
    std::string examples;
    const int faults = movesIntoPart(facets, shape.tool, 0.4, checked, examples);
    CHECK(checked > 500);
    CHECK_MESSAGE(faults == 0, faults << " moves into the slope beyond the tolerance:" << examples);
  }
}

TEST_CASE("the set vouches for a tapered cutter's chord only where no drop along it stands higher") {
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  polygon_geometry model;
  addFacets(model, dropmeshes::closedHeightfield(lines, lines, roughWithTower));
  for (const auto& [name, cutter, fineTip] : taperedCutters()) {
    const std::string cutterName(name);
    CAPTURE(cutterName);
    REQUIRE(cutter.IsTapered());
    const auto set = setFor(model, cutter);
    REQUIRE(static_cast<bool>(set));
    const vouched_t v = vouchedChords(*set, cutter, 0.5 * kTol);
    CAPTURE(v.vouched);
    CHECK_MESSAGE(v.wrong == 0, v.wrong << " vouched chords stand below the cutter:" << v.examples);
    // Not vacuous: a fine tip's cone vouches for most of them, though the
    // facets' planes could not (the noise tilts them every way).
    if (fineTip) CHECK(v.vouched > v.asked / 4);
  }
}

TEST_CASE("the set vouches for a flat end mill's chord only where no drop along it stands higher") {
  // The rough ground with its tower, and the ridged slope whose staircase of
  // plateaus climbs steeper than any chord, with spikes between probes.
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  const std::vector<std::vector<std::array<Point, 3>>> grounds = {
      dropmeshes::closedHeightfield(lines, lines, roughWithTower), ridgedSlopeMesh()};
  // Flat end mills of several sizes, one under a wider shank and one with a
  // radial offset.
  const struct {
    const char* name;
    drop_cutter cutter;
  } cutters[] = {{"flat 6", finishtest::endMillMM(6)->MakeCutter(1, 0.0)},
                 {"flat 1", finishtest::endMillMM(1)->MakeCutter(1, 0.0)},
                 {"flat 12", finishtest::endMillMM(12)->MakeCutter(1, 0.0)},
                 {"flat 2 under a 6 mm shank", drop_cutter(1, 1, 0, 0.3, 3, 0)},
                 {"flat 6 with an offset", drop_cutter(3, 3, 0, 20, 3, 0.2)}};
  int vouched = 0;
  for (const auto& facets : grounds) {
    std::vector<CFace2> faces;
    for (const auto& f : facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
    polygon_geometry model;
    model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    for (const auto& [name, cutter] : cutters) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      REQUIRE_FALSE(cutter.IsTapered());
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      const vouched_t v = vouchedChords(*set, cutter, 0.5 * kTol);
      CHECK_MESSAGE(v.wrong == 0, v.wrong << " vouched chords stand below the cutter:" << v.examples);
      vouched += v.vouched;
    }
  }
  MESSAGE("vouched " << vouched);
  CHECK(vouched > 0);
}

// A steep, bending slope of long slivers (0.15 mm across, 6 mm along the
// slope's contours): each facet and each long edge reaches far beyond a flat
// bottom's reach of a short chord, where the slope runs on above the chord's
// line. The flat bottom is held no higher than the highest point of an object
// within its reach, and the chords are vouched for by that where the object's
// far parts would leave them refused; a point within the reach that stands
// above the chord's lower end holds the flat bottom there, and a chord it
// holds up is not vouched for. Flat end mills, a flat under a wider shank,
// and Vs with short flutes under a wider shank (whose underside is a flat
// bottom of its own) over the slivers, and over the slivers' slope turned
// to fall the other way.
TEST_CASE("the set vouches for a flat bottom's chord beside long slivers only where no drop along it stands higher") {
  std::vector<double> xs;
  for (int k = 0; k <= 80; ++k) xs.push_back(0.15 * k);
  const std::vector<double> ys = {0, 6, 12};
  const std::vector<std::vector<std::array<Point, 3>>> grounds = {
      dropmeshes::closedHeightfield(xs, ys, [](double x, double y) { return 2 + 0.9 * x + 0.8 * std::sin(0.9 * x) + 0.1 * y; }),
      dropmeshes::closedHeightfield(xs, ys, [](double x, double y) { return 14 - 0.9 * x + 0.6 * std::cos(1.3 * x) + 0.1 * y; })};
  const struct {
    const char* name;
    drop_cutter cutter;
    bool flat;
  } cutters[] = {{"flat 6", finishtest::endMillMM(6)->MakeCutter(1, 0.0), true},
                 {"flat 2", finishtest::endMillMM(2)->MakeCutter(1, 0.0), true},
                 {"flat 2 under a 6 mm shank", drop_cutter(1, 1, 0, 0.3, 3, 0), true},
                 {"flat 6 with an offset", drop_cutter(3, 3, 0, 20, 3, 0.2), true},
                 {"V under a wide shank", drop_cutter(1.5, 0, 0, 1.0, 4, 0), false},
                 {"V of 60 degrees, 3 mm flutes under a 6 mm shank",
                  toolshape::Shape{0.0125, 0, 30, 3, 3}.Tool(false)->MakeCutter(1, 0.0), false}};
  int asked = 0, vouched = 0;
  for (const auto& facets : grounds) {
    polygon_geometry model;
    addFacets(model, facets);
    for (const auto& [name, cutter, flat] : cutters) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      for (const double allowance : {0.0025, 0.5 * kTol}) {
        CAPTURE(allowance);
        const vouched_t v = vouchedChords(*set, cutter, allowance);
        CHECK_MESSAGE(v.wrong == 0, v.wrong << " vouched chords stand below the cutter:" << v.examples);
        if (flat) asked += v.asked, vouched += v.vouched;
      }
    }
  }
  // Not vacuous: on the slivers the flat bottoms' chords are mostly vouched
  // for (weighed by each object's reach along the move's line alone, about
  // a half of them).
  MESSAGE("asked " << asked << ", vouched " << vouched);
  CHECK(5 * vouched > 3 * asked);
}

// Where the chord may bridge a hollow (a floor far below it), the set vouches
// only where it leaves no more than the allowance: a flat bottom on a slope
// rests on the facet at its rim uphill, above the facet under its axis, and
// counts so; every other shape and every spot where no rim stands on the
// facet is judged as before. Every cutter shape, over the rough ground with
// its tower and over a plain tilted plane (where a flat bottom's chords
// between drops are vouched for at any slope).
TEST_CASE("the set vouches that a chord leaves no more than the allowance only where no drop along it stands lower") {
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  // The plane reaches further than the largest cutter beyond the chords.
  std::vector<double> wide;
  for (int k = 0; k <= 80; ++k) wide.push_back(-6 + 0.3 * k);
  const auto tilted = [](double x, double y) { return 2 + 0.6 * x + 0.25 * y; };
  const std::vector<std::vector<std::array<Point, 3>>> grounds = {
      dropmeshes::closedHeightfield(lines, lines, roughWithTower), dropmeshes::closedHeightfield(wide, wide, tilted)};
  auto vTip = makeToolFromDescription(6, 30, 4, 0, 16000);
  vTip->SetDiameter(0.3);
  const struct {
    const char* name;
    drop_cutter cutter;
    bool flatBottom;  // resting on the plane by the rim of its flat bottom
  } cutters[] = {{"flat 6", finishtest::endMillMM(6)->MakeCutter(1, 0.0), true},
                 {"flat 1", finishtest::endMillMM(1)->MakeCutter(1, 0.0), true},
                 {"flat 2 under a 6 mm shank", drop_cutter(1, 1, 0, 0.3, 3, 0), false},
                 {"ball 3", finishtest::ballMM(3)->MakeCutter(1, 0.0), false},
                 {"bull nose 6 r0.5", bullNose(6, 0.5)->MakeCutter(1, 0.0), false},
                 {"V 30", makeToolFromDescription(6, 30, 4, 0, 16000)->MakeCutter(1, 0.0), true},
                 {"V 30 with a 0.3 mm flat tip", vTip->MakeCutter(1, 0.0), true},
                 {"sharp V", drop_cutter(3, 0, 0, 5.2, 3, 0), false},
                 {"tapered ball", drop_cutter(3, 1, 1, 8, 3, 0), false},
                 {"V with an offset", drop_cutter(3, 0.01, 0, 5.2, 3, 0.2), true}};
  for (size_t g = 0; g < grounds.size(); ++g) {
    std::vector<CFace2> faces;
    for (const auto& f : grounds[g]) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
    polygon_geometry model;
    model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    for (const auto& [name, cutter, flatBottom] : cutters) {
      CAPTURE(g);
      const std::string cutterName(name);
      CAPTURE(cutterName);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      const vouched_t v = vouchedChords(*set, cutter, 0.5 * kTol, true);
      CAPTURE(v.vouched);
      CHECK_MESSAGE(v.wrong == 0, v.wrong << " vouched chords stand off the cutter's rest:" << v.examples);
      if (g != 1 || !flatBottom) continue;
      // On the plane a chord between two drops that the set vouches for
      // above is vouched for below as well, though the facet under a flat
      // bottom's axis lies lower than its tip.
      int above = 0, both = 0;
      for (int n = 0; n < 60; ++n) {
        const double ax = 1 + 0.17 * n, ay = 1 + 0.13 * ((7 * n) % 60), angle = 0.37 * n;
        const double bx = ax + 0.08 * std::cos(angle), by = ay + 0.08 * std::sin(angle);
        const Point a(ax, ay, dropped(*set, cutter, ax, ay)), b(bx, by, dropped(*set, cutter, bx, by));
        if (!set->ChordFollows(cutter, a, b, std::max(a.z, b.z), 0.5 * kTol)) continue;
        ++above;
        both += set->ChordFollows(cutter, a, b, -100.0, 0.5 * kTol) ? 1 : 0;
      }
      CHECK(above > 0);
      CHECK(both == above);
    }
  }
}

namespace {

// Every cutter shape the chord checks weigh differently: a ball, a flat and a
// bull nose end mill, Vs with a flat, a fine and a round tip, a tapered ball
// and bull nose, and short flutes under a shank wider than them (plain and
// tapered).
const toolshape::NamedShape kChordShapes[] = {
    {"ball 3", {1.5, 1.5, 0, 20, 3}},
    {"flat 3", {1.5, 0, 0, 20, 3}},
    {"bull 3, corner 0.5", {1.5, 0.5, 0, 20, 3}},
    {"V 30 degrees, 0.2 flat tip", {0.1, 0, 30, 10, 3}},
    {"V 30 degrees, fine tip", {0.0125, 0, 30, 10, 3}},
    {"V 60 degrees included, tip radius 0.3", {0.3, 0.3, 30, 10, 3}},
    {"tapered ball 1, 3 degrees", {0.5, 0.5, 3, 20, 4}},
    {"tapered bull 2, corner 0.5, 10 degrees", {1, 0.5, 10, 10, 3}},
    {"ball 1, 3 mm flutes under an 8 mm shank", {0.5, 0.5, 0, 3, 4}},
    {"tapered ball 1, 5 degrees, 2 mm flutes under an 8 mm shank", {0.5, 0.5, 5, 2, 4}},
};

// Every shape of the table in millimetres and inches, with a sharp V and a V
// cut with an offset.
std::vector<std::pair<std::string, drop_cutter>> everyChordShape() {
  std::vector<std::pair<std::string, drop_cutter>> cutters;
  for (const auto& [name, shape] : kChordShapes)
    for (const bool inch : {false, true})
      cutters.emplace_back(std::string(name) + (inch ? " (inch)" : ""), shape.Tool(inch)->MakeCutter(1, 0.0));
  for (const auto& [name, cutter, fineTip] : taperedCutters())
    if (std::string(name) == "sharp V" || std::string(name) == "V with an offset") cutters.emplace_back(name, cutter);
  return cutters;
}

// The rough ground with its tower as a model, `cells` of 0.15 mm a side.
const polygon_geometry& roughGround(int cells) {
  static std::map<int, std::unique_ptr<polygon_geometry>> models;
  std::unique_ptr<polygon_geometry>& model = models[cells];
  if (!model) {
    std::vector<double> lines;
    for (int k = 0; k <= cells; ++k) lines.push_back(0.15 * k);
    std::vector<CFace2> faces;
    for (const auto& f : dropmeshes::closedHeightfield(lines, lines, roughWithTower))
      faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
    model = std::make_unique<polygon_geometry>();
    model->AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  }
  return *model;
}

}  // namespace

TEST_CASE("the chord check's shortcuts answer every chord as weighing each object exactly does") {
  for (const auto& [name, shape] : kChordShapes) {
    const std::string cutterName(name);
    CAPTURE(cutterName);
    const drop_cutter cutter = shape.Tool(false)->MakeCutter(1, 0.0);
    const auto set = setFor(roughGround(80), cutter);
    REQUIRE(static_cast<bool>(set));
    std::mt19937 random(777);
    std::uniform_real_distribution<double> unit(0, 1);
    int asked = 0, differ = 0, vouched = 0;
    std::string examples;
    // Puts the chord to the set with and without the shortcuts, its floor
    // at its top and far below.
    const auto ask = [&](const Point& a, const Point& b, std::initializer_list<double> allowances) {
      for (const double allowance : allowances)
        for (const bool below : {false, true}) {
          const double floorZ = below ? -100.0 : std::max(a.z, b.z);
          set->SetChordShortcuts(true);
          const bool quick = set->ChordFollows(cutter, a, b, floorZ, allowance);
          set->SetChordShortcuts(false);
          const bool exact = set->ChordFollows(cutter, a, b, floorZ, allowance);
          ++asked;
          vouched += exact ? 1 : 0;
          if (quick != exact && ++differ <= 3)
            examples += "\n  (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" + std::to_string(b.x) +
                        ", " + std::to_string(b.y) + "), allowance " + std::to_string(allowance);
        }
    };
    for (int n = 0; n < 1500; ++n) {
      const double length = 0.01 + (n % 4 == 0 ? 3.0 : n % 4 == 1 ? 0.5 : 0.08) * unit(random);
      const double angle = 6.283185307179586 * unit(random);
      const double ax = 0.3 + 11.4 * unit(random), ay = 0.3 + 11.4 * unit(random);
      const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
      const double lift = n % 3 == 0 ? 0.1 * unit(random) : 0;
      const Point a(ax, ay, dropped(*set, cutter, ax, ay) + lift), b(bx, by, dropped(*set, cutter, bx, by) + lift);
      // Allowances of every size, so that some objects come near the bound.
      ask(a, b, {0.0025, 0.0125, 0.001 + 0.1 * unit(random) * unit(random)});
    }
    // Chords one after the other along a wandering path, as the probing and
    // the fill ask them.
    double x = 6, y = 6, angle = 0;
    for (int n = 0; n < 1500; ++n) {
      const double length = n % 3 == 0 ? 0.3 : n % 3 == 1 ? 0.05 : 0.012;
      angle += n % 50 == 0 ? 6.283185307179586 * unit(random) : 0.4 * (unit(random) - 0.5);
      const double bx = std::clamp(x + length * std::cos(angle), 0.3, 11.7);
      const double by = std::clamp(y + length * std::sin(angle), 0.3, 11.7);
      ask(Point(x, y, dropped(*set, cutter, x, y)), Point(bx, by, dropped(*set, cutter, bx, by)), {0.0025, 0.0125});
      x = n % 4 == 0 ? bx : (x + bx) / 2, y = n % 4 == 0 ? by : (y + by) / 2;
    }
    set->SetChordShortcuts(true);
    CAPTURE(vouched);
    CHECK_MESSAGE(differ == 0, differ << " of " << asked << " chords answered otherwise:" << examples);
    // Not vacuous: the set vouches for some chords and not for others.
    CHECK(vouched > 10);
    CHECK(vouched < asked);
  }
}

namespace {

// Chords built to break a closer weighing of the tapered cutter: mostly short
// ones, as the probing asks them, some long, some with no length in XY, some
// raised off the drops at their ends or sunk under them, and a third of them
// beside the tower, whose walls rise within and beyond a cutter's reach.
std::vector<std::pair<Point, Point>> chordsToBreak(const tv::cl_geometry& set, const drop_cutter& cutter, int count,
                                                   unsigned seed) {
  std::vector<std::pair<Point, Point>> chords;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int n = 0; n < count; ++n) {
    const double length = n % 11 == 0 ? 0 : n % 5 == 0 ? 2.5 * unit(random) : 0.005 + 0.06 * unit(random);
    const double angle = 6.283185307179586 * unit(random);
    double ax = 0.5 + 11 * unit(random), ay = 0.5 + 11 * unit(random);
    if (n % 3 == 0) (n % 2 ? ax : ay) = 5.3 + 3.1 * unit(random), (n % 2 ? ay : ax) = 8.6 + 3 * unit(random);
    const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
    const double lift = n % 4 == 1 ? 0.03 * unit(random) : n % 4 == 2 ? -0.01 * unit(random) : 0;
    chords.emplace_back(Point(ax, ay, dropped(set, cutter, ax, ay) + lift),
                        Point(bx, by, dropped(set, cutter, bx, by) + lift));
  }
  return chords;
}

}  // namespace

TEST_CASE("the set vouches that a tapered cutter stays under a chord only where no drop along it stands higher") {
  // The rough ground with its tower, and a slope steeper than the cutters'
  // flanks in facets wider than their reach, on which they rest by the rim
  // of their flutes inside a facet, uphill, and the edges run out of reach.
  std::vector<double> lines, coarse;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  for (int k = 0; k <= 6; ++k) coarse.push_back(-8 + 5 * k);
  const auto steep = [](double x, double y) { return 2.5 * x + 0.7 * y + 0.3 * std::sin(0.9 * y); };
  // And a floor with two roofs on it whose ridges rise away from most
  // chords, from within the cutters' reach to far above and beyond it, where
  // the highest a roof holds a cutter inside its reach lies where the edge of
  // the reach crosses the roof's edges.
  std::vector<std::array<Point, 3>> roofs = {{Point(-2, -2, 0), Point(14, -2, 0), Point(14, 14, 0)},
                                             {Point(-2, -2, 0), Point(14, 14, 0), Point(-2, 14, 0)}};
  for (const double y : {3.0, 8.5}) {
    const Point low(3, y, 0), high(6.5, y + 0.3, 15);
    roofs.push_back({low, high, Point(6.5, y + 1.5, 0)});
    roofs.push_back({low, Point(6.5, y - 1.5, 0), high});
  }
  const std::vector<std::vector<std::array<Point, 3>>> grounds = {
      dropmeshes::closedHeightfield(lines, lines, roughWithTower), dropmeshes::closedHeightfield(coarse, coarse, steep),
      roofs};
  // Besides the tapered cutters, a ball and a flat end mill it does not answer
  // for.
  std::vector<tapered_t> cutters = taperedCutters();
  cutters.push_back({"ball 3", finishtest::ballMM(3)->MakeCutter(1, 0.0), false});
  cutters.push_back({"flat 6", finishtest::endMillMM(6)->MakeCutter(1, 0.0), false});
  for (size_t g = 0; g < grounds.size(); ++g) {
    CAPTURE(g);
    polygon_geometry model;
    addFacets(model, grounds[g]);
    for (const auto& [name, cutter, fineTip] : cutters) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      int asked = 0, vouched = 0, wrong = 0, placesVouched = 0;
      std::string examples;
      for (const auto& [a, b] : chordsToBreak(*set, cutter, 150, 2024)) {
        // How high the cutter stands above the chord along it, densely.
        const double length = a.DistanceXY(b);
        const int samples = 100 + static_cast<int>(length / 0.004);
        std::vector<double> over(static_cast<size_t>(samples) + 1);
        for (int k = 0; k <= samples; ++k) {
          const double u = static_cast<double>(k) / samples;
          const Point p = a + (b - a) * u;
          over[static_cast<size_t>(k)] = dropped(*set, cutter, p.x, p.y) - p.z;
        }
        // Allowances of a millimetre job and an inch job, and a loose one.
        for (const double allowance : {0.005, 0.5 * 0.0254 * 0.1, 0.04}) {
          // Both ways along the chord.
          for (const bool reversed : {false, true}) {
            const Point& from = reversed ? b : a;
            const Point& to = reversed ? a : b;
            ++asked;
            const bool stays = set->ChordStaysUnder(cutter, from, to, allowance, nullptr);
            if (!cutter.IsTapered()) {
              CHECK_FALSE(stays);
              continue;
            }
            vouched += stays ? 1 : 0;
            const double worst = *std::max_element(over.begin(), over.end());
            if (stays && worst > allowance + 1e-5 && ++wrong <= 3)
              examples += "\n  (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" + std::to_string(b.x) +
                          ", " + std::to_string(b.y) + "): " + std::to_string(worst) + " above";
            // With places: the heights at them are what it answers for.
            std::vector<Point> places;
            for (int k = 5; k < samples; k += 11) {
              const double u = static_cast<double>(k) / samples;
              Point p = from + (to - from) * u;
              p.z += allowance;
              places.push_back(p);
            }
            if (places.empty() || !set->ChordStaysUnder(cutter, from, to, allowance, &places)) continue;
            ++placesVouched;
            for (const Point& p : places)
              if (dropped(*set, cutter, p.x, p.y) > p.z + 1e-5 && ++wrong <= 3)
                examples += "\n  at the place (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
          }
        }
      }
      CAPTURE(asked);
      CAPTURE(vouched);
      CAPTURE(placesVouched);
      CHECK_MESSAGE(wrong == 0, wrong << " vouched chords stand below the cutter:" << examples);
      if (!cutter.IsTapered()) continue;
      // Not vacuous: with places it vouches for more chords, and under a fine
      // tip for many (a round tip it takes as a flat of the same reach, which
      // seldom vouches).
      CHECK(placesVouched > vouched);
      if (fineTip && g == 0) CHECK(vouched > asked / 5);
      // With the shortcuts off it answers for nothing.
      set->SetChordShortcuts(false);
      CHECK_FALSE(set->ChordStaysUnder(cutter, Point(6, 2, dropped(*set, cutter, 6, 2)),
                                       Point(6.01, 2, dropped(*set, cutter, 6.01, 2)), 0.04, nullptr));
      set->SetChordShortcuts(true);
    }
  }
}

TEST_CASE("the set vouches that a tapered cutter stays under a chord where its shank rests on a level top") {
  // A plateau 10 mm high beside a floor, the wall between them at x = 0: the
  // plateau and the wall in 0.5 mm squares, the floor in two facets that
  // reach from the wall to beyond the chords, so that the plateau's facets
  // share the lists of the drop set with facets right under the chords (as
  // in a pocket machined from a block). Beside the wall,
  // between the flutes' reach and the shank's, a cutter under a wider shank
  // hangs on the plateau's edge by the shank's underside, a flute length
  // below the top, all along the wall: the probes along such a chord would
  // keep no point. The cone of the flutes, which the shank holds less steep,
  // stands over the chord by far more than the allowance there.
  std::vector<std::array<Point, 3>> facets;
  const auto square = [&](const Point& p, const Point& u, const Point& v) {
    facets.push_back({p, p + u, p + u + v});
    facets.push_back({p, p + u + v, p + v});
  };
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 24; ++j) {
      square(Point(-6 + 0.5 * i, -6 + 0.5 * j, 10), Point(0.5, 0, 0), Point(0, 0.5, 0));
    }
  square(Point(0, -6, 0), Point(6, 0, 0), Point(0, 12, 0));
  for (int j = 0; j < 24; ++j)
    for (int k = 0; k < 20; ++k) square(Point(0, -6 + 0.5 * j, 0.5 * k), Point(0, 0.5, 0), Point(0, 0, 0.5));
  polygon_geometry model;
  addFacets(model, facets);
  // Short flutes under a wider shank: Vs with a fine, a flat and a round tip,
  // a tapered ball and a tapered bull nose.
  const toolshape::NamedShape shapes[] = {
      {"V 60 degrees included, 3 mm flutes under a 6 mm shank", {0.0125, 0, 30, 3, 3}},
      {"V 30 degrees included, 0.2 flat tip, 4 mm flutes under a 6 mm shank", {0.1, 0, 15, 4, 3}},
      {"V 60 degrees included, tip radius 0.3, 3 mm flutes under an 8 mm shank", {0.3, 0.3, 30, 3, 4}},
      {"tapered ball 1, 5 degrees, 2 mm flutes under an 8 mm shank", {0.5, 0.5, 5, 2, 4}},
      {"tapered bull 2, corner 0.5, 10 degrees, 3 mm flutes under an 8 mm shank", {1, 0.5, 10, 3, 4}},
  };
  for (const auto& [name, shape] : shapes)
    for (const bool inch : {false, true}) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      CAPTURE(inch);
      const drop_cutter cutter = shape.Tool(inch)->MakeCutter(1, 0.0);
      REQUIRE(cutter.IsTapered());
      REQUIRE(cutter.GetShaftRadius() > cutter.GetTopRadius());
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      const double allowance = inch ? 0.5 * 0.0254 * 0.1 : 0.005;
      // Where the wall lies between the flutes' reach and the shank's.
      for (const double share : {0.1, 0.5, 0.9}) {
        CAPTURE(share);
        const double x = cutter.GetTopRadius() + share * (cutter.GetShaftRadius() - cutter.GetTopRadius());
        const Point a(x, -3, dropped(*set, cutter, x, -3)), b(x, 3, dropped(*set, cutter, x, 3));
        REQUIRE(a.z == doctest::Approx(10 - cutter.GetFluteLength()).epsilon(1e-6));
        REQUIRE(b.z == a.z);
        // Densely, the cutter stands on the chord all along it.
        for (int k = 0; k <= 600; ++k) REQUIRE(dropped(*set, cutter, x, -3 + 0.01 * k) <= a.z + 1e-5);
        for (const bool reversed : {false, true}) {
          const Point& from = reversed ? b : a;
          const Point& to = reversed ? a : b;
          CHECK(set->ChordFollows(cutter, from, to, from.z, allowance));
          CHECK(set->ChordStaysUnder(cutter, from, to, allowance, nullptr));
          // Lowered by more than the allowance, the chord runs under the
          // shank.
          const Point down(0, 0, 2 * allowance);
          CHECK_FALSE(set->ChordStaysUnder(cutter, from - down, to - down, allowance, nullptr));
          CHECK_FALSE(set->ChordFollows(cutter, from - down, to - down, from.z - down.z, allowance));
        }
      }
    }
}

namespace {

// A chord split on the set through a counting target, with the chord
// shortcuts on or off: the points it is left with, and the drops it took.
struct counted_split_t {
  std::vector<Point> points;
  long drops = 0;
};

counted_split_t splitCounted(const std::shared_ptr<tv::cl_geometry>& set, const drop_cutter& cutter, const Point& a,
                             const Point& b, bool shortcuts, double tolerance, double minLength) {
  set->SetChordShortcuts(shortcuts);
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  tv::cl_point_heap heap;
  tv::cl_path path;
  path.push_back(tv::copyHeapPoint(heap, tv::cl_point(a)));
  path.push_back(tv::copyHeapPoint(heap, tv::cl_point(b)));
  splitGougingChord(*counting, heap, path, path.begin(), std::next(path.begin()), tolerance, minLength, cutter, -20);
  counted_split_t split;
  split.drops = counting->Drops();
  for (const tv::cl_point* p : path) split.points.push_back(p->ToPoint());
  tv::freeHeapPoints(heap, path);
  set->SetChordShortcuts(true);
  return split;
}

}  // namespace

TEST_CASE("a tapered cutter's chord is spared the probes that could keep no point, and is split as before") {
  // A floor, and on it a roof whose ridge runs away from the chords: it
  // rises from within a 6 mm V's reach of them to far above and beyond it, so
  // that the cone from its far points stands high over the chords though the
  // cutter never reaches them.
  const Point low(2.9, 0, 0), high(6, 0, 15);
  std::vector<std::array<Point, 3>> floorAndWall = {{Point(-10, -10, 0), Point(10, -10, 0), Point(10, 10, 0)},
                                                    {Point(-10, -10, 0), Point(10, 10, 0), Point(-10, 10, 0)},
                                                    {low, high, Point(6, 2, 0)},
                                                    {low, Point(6, -2, 0), high}};
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  std::vector<std::vector<std::array<Point, 3>>> grounds = {
      floorAndWall, ridgedSlopeMesh(), dropmeshes::closedHeightfield(lines, lines, roughWithTower)};
  constexpr double kChordTolerance = 0.005, kMinLength = 0.002;
  for (size_t g = 0; g < grounds.size(); ++g) {
    CAPTURE(g);
    polygon_geometry model;
    addFacets(model, grounds[g]);
    for (const auto& [name, shape] : kChordShapes) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      const drop_cutter cutter = shape.Tool(false)->MakeCutter(1, 0.0);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      // Chords across the floor beside the roof, or along passes
      // over the rough grounds, each way; split with the shortcuts and
      // without, each on its own copy. The long ones (0.6 mm and more) are
      // probed at least four times under every tip, so the set is asked
      // whether the probes could keep a point; under a round tip or a wider
      // shank a chord of one or two probes is probed at once, which costs
      // less than asking.
      std::vector<std::pair<Point, Point>> chords;
      if (g == 0) {
        for (int n = 0; n < 8; ++n) {
          const double d = 0.004 + 0.008 * n;
          chords.emplace_back(Point(-d, d - 0.5, dropped(*set, cutter, -d, d - 0.5)),
                              Point(d, -d - 0.5, dropped(*set, cutter, d, -d - 0.5)));
        }
        for (int n = 0; n < 8; ++n) {
          const double d = 0.22 + 0.04 * n;
          chords.emplace_back(Point(-d, d - 0.5, dropped(*set, cutter, -d, d - 0.5)),
                              Point(d, -d - 0.5, dropped(*set, cutter, d, -d - 0.5)));
        }
      } else {
        std::mt19937 random(99);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int n = 0; n < 170; ++n) {
          const double length =
              n < 150 ? 0.01 + (n % 5 == 0 ? 0.3 : 0.05) * unit(random) : 0.6 + 0.6 * unit(random);
          const double ax = 0.5 + 10 * unit(random), ay = 0.5 + 10 * unit(random);
          const double angle = n % 2 ? 0 : 1.5707963267948966;
          const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
          chords.emplace_back(Point(ax, ay, dropped(*set, cutter, ax, ay)), Point(bx, by, dropped(*set, cutter, bx, by)));
          chords.emplace_back(chords.back().second, chords.back().first);
        }
      }
      long drops[2] = {0, 0}, longDrops[2] = {0, 0};
      int differ = 0, inserted = 0;
      std::string examples;
      for (const auto& [a, b] : chords) {
        std::vector<Point> split[2];
        for (const bool shortcuts : {true, false}) {
          counted_split_t counted = splitCounted(set, cutter, a, b, shortcuts, kChordTolerance, kMinLength);
          if (shortcuts) inserted += int(counted.points.size()) - 2;
          drops[shortcuts ? 0 : 1] += counted.drops;
          if (a.DistanceXY(b) >= 0.6) longDrops[shortcuts ? 0 : 1] += counted.drops;
          split[shortcuts ? 0 : 1] = std::move(counted.points);
        }
        if (split[0] != split[1] && ++differ <= 3)
          examples += "\n  (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" + std::to_string(b.x) +
                      ", " + std::to_string(b.y) + "): " + std::to_string(split[0].size()) + " points against " +
                      std::to_string(split[1].size());
      }
      CAPTURE(inserted);
      CAPTURE(drops[0]);
      CAPTURE(drops[1]);
      CAPTURE(longDrops[0]);
      CAPTURE(longDrops[1]);
      CHECK_MESSAGE(differ == 0, differ << " chords were split otherwise:" << examples);
      if (!cutter.IsTapered()) {
        CHECK(drops[0] == drops[1]);
        continue;
      }
      // Never more probes than without the check; beside the roof no long
      // chord is probed at all (where the roof's rise stays beyond the
      // cutter's reach: an 8 mm shank comes down on it at the long chords'
      // ends), and over the rough grounds fewer are (on the ridged slope not
      // under a round tip, which the set weighs as a flat of its reach).
      CHECK(drops[0] <= drops[1]);
      if (g == 0) {
        // (Under the Vs' flanks, shallow enough that the ridge's far cone
        // stands over the chords, the check's closer weighing settles them
        // with the shortcuts off as well.)
        if (cutter.GetMaxRadius() <= 3) CHECK(longDrops[0] == 0);
      } else if (g == 2 || !(cutter.GetCornerRadius() > 0)) {
        // Under a fine tip over the roofs the check settles as many with the
        // shortcuts off, and so it does under a wider shank over the rough
        // ground, where it weighs the flutes and the shank's underside apart.
        const bool shank = cutter.GetShaftRadius() > cutter.GetTopRadius();
        if ((cutter.GetFlankSlope() < 3 && cutter.GetFlatRadius() < 0.05) || (g == 2 && shank))
          CHECK(longDrops[0] <= longDrops[1]);
        else
          CHECK(longDrops[0] < longDrops[1]);
      }
    }
  }
}

TEST_CASE("a tapered cutter's short chord is probed no further once its flank's slope bounds it, and as before where a "
          "tall feature may come within its reach") {
  constexpr double kChordTolerance = 0.005, kMinLength = 0.002;
  std::vector<double> lines;
  for (int k = 0; k <= 80; ++k) lines.push_back(0.15 * k);
  for (const auto& [name, shape] : kChordShapes) {
    const std::string cutterName(name);
    CAPTURE(cutterName);
    const drop_cutter cutter = shape.Tool(false)->MakeCutter(1, 0.0);
    if (!cutter.IsTapered()) continue;
    // Short chords (one or two probes, and the halving after them) along
    // passes over rough ground and a ridged slope, each way: with the
    // shortcuts the same points, for fewer drops under the Vs, whose flanks
    // are shallow enough to bound what the probes leave. A round tip's
    // chords are taken longer than it passes over unprobed.
    for (const bool ridged : {false, true}) {
      CAPTURE(ridged);
      polygon_geometry model;
      addFacets(model, dropmeshes::closedHeightfield(lines, lines, ridged ? ridgedSlope : roughWithTower));
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      std::mt19937 random(4242);
      std::uniform_real_distribution<double> unit(0, 1);
      long drops[2] = {0, 0};
      int differ = 0, inserted = 0;
      for (int n = 0; n < 300; ++n) {
        const double length = cutter.GetCornerRadius() > 0 ? 0.12 + 0.2 * unit(random) : 0.006 + 0.013 * unit(random);
        const double ax = 0.5 + 7.5 * unit(random), ay = 0.5 + 7.5 * unit(random);
        const double angle = 6.283185307179586 * unit(random);
        const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
        const Point a(ax, ay, dropped(*set, cutter, ax, ay)), b(bx, by, dropped(*set, cutter, bx, by));
        for (const bool reversed : {false, true}) {
          const counted_split_t on = splitCounted(set, cutter, reversed ? b : a, reversed ? a : b, true,
                                                  kChordTolerance, kMinLength);
          const counted_split_t off = splitCounted(set, cutter, reversed ? b : a, reversed ? a : b, false,
                                                   kChordTolerance, kMinLength);
          drops[0] += on.drops, drops[1] += off.drops;
          inserted += static_cast<int>(off.points.size()) - 2;
          if (on.points != off.points) ++differ;
        }
      }
      CAPTURE(drops[0]);
      CAPTURE(drops[1]);
      CAPTURE(inserted);
      CHECK(differ == 0);
      CHECK(drops[0] <= drops[1]);
      // (On the ridged slope a fine tip's chords are settled by the check's
      // closer weighing with the shortcuts off as well.)
      if (cutter.GetFlankSlope() < 2 && !(ridged && cutter.GetFlatRadius() < 0.05)) CHECK(drops[0] < drops[1]);
    }
    // A wall taller than the flutes stands just beyond the cutter's reach of
    // one end of a short chord across the floor and just within it of the
    // other: the height jumps where its top comes under the cutter's rim,
    // which no slope bounds, and the chord is split as without the
    // shortcuts.
    const double R = cutter.GetMaxRadius(), H = 2 * cutter.GetFluteLength() + 5;
    for (const double half : {0.008, 0.02, 0.05}) {
      CAPTURE(half);
      polygon_geometry model;
      std::vector<std::array<Point, 3>> facets = {{Point(-20, -20, 0), Point(20, -20, 0), Point(20, 20, 0)},
                                                  {Point(-20, -20, 0), Point(20, 20, 0), Point(-20, 20, 0)}};
      const double x0 = R - 0.4 * half, x1 = x0 + 0.5;
      const Point c[8] = {Point(x0, -6, 0), Point(x1, -6, 0), Point(x1, 6, 0), Point(x0, 6, 0),
                          Point(x0, -6, H), Point(x1, -6, H), Point(x1, 6, H), Point(x0, 6, H)};
      for (const auto& q :
           std::vector<std::array<int, 4>>{{4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}) {
        facets.push_back({c[q[0]], c[q[1]], c[q[2]]});
        facets.push_back({c[q[0]], c[q[2]], c[q[3]]});
      }
      addFacets(model, facets);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      const Point a(-half, 0.3, dropped(*set, cutter, -half, 0.3)), b(half, 0.3, dropped(*set, cutter, half, 0.3));
      REQUIRE(a.z == doctest::Approx(0).epsilon(1e-6));
      REQUIRE(b.z > a.z + 1);
      for (const bool reversed : {false, true}) {
        CAPTURE(reversed);
        const counted_split_t on =
            splitCounted(set, cutter, reversed ? b : a, reversed ? a : b, true, kChordTolerance, kMinLength);
        const counted_split_t off =
            splitCounted(set, cutter, reversed ? b : a, reversed ? a : b, false, kChordTolerance, kMinLength);
        CHECK(on.points.size() > 2);
        CHECK(on.points == off.points);
      }
    }
  }
}

namespace {

// The rough ground of `cells` cells as a set built by hand, every fifth facet
// marked, so that drops passing over marked objects are tried as well. With
// `blades`, long thin facets rise across it from below the ground to above
// it: objects far wider than a bucket in the lists of the fine ones.
std::shared_ptr<tv::cl_geometry> markedGround(int cells, double reach, bool blades = false) {
  std::vector<double> lines;
  for (int k = 0; k <= cells; ++k) lines.push_back(0.15 * k);
  auto facets = dropmeshes::closedHeightfield(lines, lines, roughWithTower);
  if (blades)
    for (const double y : {2.0, 5.1, 7.3})
      facets.push_back({Point(0.3, y, 1.0), Point(11.7, y + 0.2, 3.4), Point(11.7, y + 0.45, 3.4)});
  Box3 box;
  for (const auto& f : facets)
    for (const Point& p : f) box.Extend(p);
  auto set = makeClGeometry(box, static_cast<int>(facets.size()), kTol, reach, true);
  for (size_t k = 0; k < facets.size(); ++k) set->Add(facets[k][0], facets[k][1], facets[k][2], k % 5 == 0);
  REQUIRE(set->Build(std::make_shared<tv::progress>()));
  return set;
}

}  // namespace

TEST_CASE("the drop's shortcut rests every cutter where searching from the point's own height does") {
  // Walks over the rough ground at the steps the probes, the fill and the
  // refinement take, with jumps, starts above and below the surface, a
  // second (grown) cutter on the same set now and then, and marked objects
  // passed over or not: every drop is made with the shortcut and without, one
  // after the other on this thread, and must record the same.
  for (const auto& [name, shape] : kChordShapes)
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(name));
      CAPTURE(inch);
      const auto tool = shape.Tool(inch);
      const drop_cutter cutters[2] = {tool->MakeCutter(1, 0.0), tool->MakeCutter(1, 0.1)};
      const std::shared_ptr<tv::cl_geometry> sets[3] = {setFor(roughGround(80), cutters[0]),
                                                        markedGround(80, 2 * cutters[1].GetMaxRadius()),
                                                        markedGround(80, 2 * cutters[1].GetMaxRadius(), true)};
      REQUIRE(static_cast<bool>(sets[0]));
      for (int which = 0; which < 3; ++which) {
        CAPTURE(which);
        tv::cl_geometry& set = *sets[which];
        std::mt19937 random(4242 + which);
        std::uniform_real_distribution<double> unit(0, 1);
        int differ = 0, raised = 0;
        std::string examples;
        double x = 6, y = 6, angle = 0, last = -50;
        for (int n = 0; n < 3000; ++n) {
          const int kind = n % 16;
          const double step = kind == 0 ? 4.0 : kind < 4 ? 0.3 : kind < 9 ? 0.01 : 0.002;
          angle += kind == 0 ? 6.283185307179586 * unit(random) : 0.3 * (unit(random) - 0.5);
          x = std::clamp(x + step * std::cos(angle), 0.3, 11.7);
          y = std::clamp(y + step * std::sin(angle), 0.3, 11.7);
          const drop_cutter& cutter = cutters[n % 7 == 3 ? 1 : 0];
          const int skip = which >= 1 && n % 3 == 0 ? 1 : 0;
          // Mostly from far below; else from about the last rest, above or
          // below it, so that the point's own height decides what raises.
          const float start = static_cast<float>(n % 5 < 3 ? -50.0 : last + 0.2 * (unit(random) - 0.5));
          tv::cl_point with(static_cast<float>(x), static_cast<float>(y), start), without = with;
          set.SetDropShortcuts(true);
          const bool a = set.DropCutter(with, cutter, skip);
          set.SetDropShortcuts(false);
          const bool b = set.DropCutter(without, cutter, skip);
          set.SetDropShortcuts(true);
          raised += a ? 1 : 0;
          if (a) last = with.z;
          if ((a != b || with.z != without.z || with.GetWord() != without.GetWord()) && ++differ <= 3)
            examples += "\n  at (" + std::to_string(x) + ", " + std::to_string(y) + ") from " + std::to_string(start) +
                        ": " + std::to_string(with.z) + " against " + std::to_string(without.z);
        }
        CHECK_MESSAGE(differ == 0, differ << " drops rested otherwise:" << examples);
        CHECK(raised > 1500);
      }
    }
}

TEST_CASE("parallel and unified finishing, roughing and the pencil give the same programs with the shortcuts") {
  // The tower's corner within it (from 8.5 mm).
  const polygon_geometry& model = roughGround(64);
  const Box3 box = model.GetBoundingBox(false);
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  for (const auto& [name, shape] : kChordShapes)
    for (const bool inch : {false, true}) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      CAPTURE(inch);
      const auto tool = shape.Tool(inch);
      const int units = inch ? 0 : 1;
      const double f = inch ? 1 / 25.4 : 1.0;
      const auto set = setFor(model, tool->MakeCutter(1, 0.0));
      REQUIRE(static_cast<bool>(set));
      tvOpParallelFinish parallel;
      parallel.SetStepover(Dimension(units, 0.6 * f));
      tvOpFinish unified;
      unified.SetStepover(Dimension(units, 0.6 * f));
      unified.SetStepdown(Dimension(units, 1.5 * f));
      tvOpRough rough;
      rough.SetStepover(Dimension(units, 0.8 * f));
      rough.SetStepdown(Dimension(units, 2.0 * f));
      rough.SetStockToLeave(Dimension(units, 0.1 * f));
      rough.SetConformal(true);
      tvOpPencil pencil;
      const struct {
        const char* name;
        CMachineOp3D* op;
        std::function<MoveList()> moves;
      } ops[] = {{"parallel", &parallel, [&] { return parallel.GetMoves(); }},
                 {"unified", &unified,
                  [&] {
                    MoveList all = unified.GetWaterline().GetMoves();
                    for (const MoveList* part : {&unified.GetParallel().GetMoves(), &unified.GetPencil().GetMoves()})
                      all.insert(all.end(), part->begin(), part->end());
                    return all;
                  }},
                 {"roughing", &rough, [&] { return rough.GetMoves(); }},
                 {"pencil", &pencil, [&] { return pencil.GetMoves(); }}};
      for (const auto& o : ops) {
        CAPTURE(std::string(o.name));
        o.op->SetTool(tool);
        o.op->SetTolerance(Dimension(units, kTol * f));
        std::vector<std::string> programs[2];
        // The chord check's and the drop's shortcuts, both on and both off.
        for (const bool shortcuts : {true, false}) {
          set->SetChordShortcuts(shortcuts);
          set->SetDropShortcuts(shortcuts);
          REQUIRE(o.op->Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                  std::make_shared<tv::progress>()));
          programs[shortcuts ? 0 : 1] = recordedCalls(o.moves());
        }
        set->SetChordShortcuts(true);
        set->SetDropShortcuts(true);
        CHECK(programs[0].size() > 10);
        CHECK(programs[0] == programs[1]);
      }
    }
}

TEST_CASE("the set vouches that a tapered cutter stays under or follows a chord only where no drop stands higher beside a "
          "level facet") {
  // A floor 40 mm across whose two facets leave a wedge open along the
  // diagonal, and a chord in the wedge that runs along the open edge, a few
  // micrometres off it. The drop rests the tip on a level facet a hair
  // beyond its edges (by a share of the facet's size), so the cutter stands
  // on the floor along most of the chord, above it by more than a fine
  // allowance, though the chord nowhere runs over the facet itself.
  const std::vector<std::array<Point, 3>> facets = {
      {Point(20, -20, 0), Point(20, 20, 0), Point(-20, -20, 0)},
      {Point(20, 20, 0), Point(-20, 20, 0), Point(3.6, -2, 0)},
      {Point(3.6, 2, 0), Point(3.6, 2, 0.9), Point(3.6, -2, 0)},
      {Point(3.6, 2.014, 0.9), Point(8, 2, 0.9), Point(3.6, 8.24, 0)}};
  polygon_geometry model;
  addFacets(model, facets);
  // Vs with a sharp, a fine and a flat tip, and a tapered ball.
  const std::pair<const char*, drop_cutter> cutters[] = {{"sharp V", drop_cutter(3, 0, 0, 5.2, 3, 0)},
                                                         {"fine V", drop_cutter(3, 0.0125, 0, 5.196, 3, 0)},
                                                         {"flat V", drop_cutter(3, 0.2, 0, 5.2, 3, 0)},
                                                         {"tapered ball", drop_cutter(3, 1, 1, 8, 3, 0)}};
  int rising = 0;
  for (const auto& [name, cutter] : cutters) {
    const std::string cutterName(name);
    CAPTURE(cutterName);
    const auto set = setFor(model, cutter);
    REQUIRE(static_cast<bool>(set));
    // The chord's ends as the probing has them, and how high the cutter
    // stands above the chord along it, densely.
    const Point a = tv::cl_point(Point(0.01, 0.016, dropped(*set, cutter, 0.01, 0.016))).ToPoint();
    const Point b = tv::cl_point(Point(-10, -10, dropped(*set, cutter, -10, -10))).ToPoint();
    double worst = -1;
    for (int k = 0; k <= 2000; ++k) {
      const Point p = a + (b - a) * (k / 2000.0);
      worst = std::max(worst, dropped(*set, cutter, p.x, p.y) - p.z);
    }
    CAPTURE(worst);
    for (const double allowance : {0.0025, 0.5 * 0.0254 * 0.1, 0.04}) {
      CAPTURE(allowance);
      rising += worst > allowance + 1e-5 ? 1 : 0;
      for (const bool reversed : {false, true}) {
        CAPTURE(reversed);
        const bool stays = set->ChordStaysUnder(cutter, reversed ? b : a, reversed ? a : b, allowance, nullptr);
        CHECK((!stays || worst <= allowance + 1e-5));
        // Nor may the set vouch that the move follows the drops there.
        const bool follows = set->ChordFollows(cutter, reversed ? b : a, reversed ? a : b, std::max(a.z, b.z), allowance);
        CHECK((!follows || worst <= allowance + 1e-5));
      }
    }
    // A loose allowance is still vouched for where the cutter stays under it.
    if (worst < 0.03) CHECK(set->ChordStaysUnder(cutter, a, b, 0.04, nullptr));
  }
  // The sharp V at least stands above the fine allowances.
  CHECK(rising >= 2);
}

TEST_CASE("a chord beside a level facet's edge is vouched for only where no drop along it stands higher, at every "
          "size of facet") {
  // Level facets of several sizes: the drop takes each a hair beyond its
  // edges (a share of its size), from a micrometre to tens of them. Two
  // grounds: the wedge above, scaled, with chords along its open edge; and a
  // floor with a level plateau floating a little above it, with chords on the
  // floor along the plateau's edge, running on beyond its corners. Each
  // chord's near stretch runs nearer the edge than that hair or further off
  // it, and the chords are raised a little off their ends' drops or not:
  // within the hair the cutter stands on the level facet, above the chord.
  struct ground_t {
    std::vector<std::array<Point, 3>> facets;
    Point from, to;       // the chord, on the open side of the edge
    Point off;            // the way off the edge
  };
  std::vector<ground_t> grounds;
  const std::vector<std::array<Point, 3>> wedge = {
      {Point(20, -20, 0), Point(20, 20, 0), Point(-20, -20, 0)},
      {Point(20, 20, 0), Point(-20, 20, 0), Point(3.6, -2, 0)},
      {Point(3.6, 2, 0), Point(3.6, 2, 0.9), Point(3.6, -2, 0)},
      {Point(3.6, 2.014, 0.9), Point(8, 2, 0.9), Point(3.6, 8.24, 0)}};
  for (const double scale : {0.1, 1.0, 2.5}) {
    ground_t g;
    for (const auto& f : wedge) g.facets.push_back({f[0] * scale, f[1] * scale, f[2] * scale});
    g.from = Point(0.01, 0.01, 0), g.to = Point(-10 * scale, -10 * scale, 0), g.off = Point(0, 1, 0);
    grounds.push_back(g);
  }
  for (const double size : {4.0, 40.0})
    for (const double height : {0.004, 0.008}) {
      ground_t g;
      const double w = 2 * size;
      g.facets = {{Point(-w, -w, 0), Point(w, -w, 0), Point(w, w, 0)},
                  {Point(-w, -w, 0), Point(w, w, 0), Point(-w, w, 0)},
                  {Point(-size / 2, 0, height), Point(size / 2, 0, height), Point(0, size / 2, height)}};
      g.from = Point(-0.75 * size, 0, 0), g.to = Point(0.75 * size, 0, 0), g.off = Point(0, -1, 0);
      grounds.push_back(g);
    }
  // Every tapered cutter, in millimetres and inches, with a sharp V and one
  // cut with an offset, and a ball and a flat end mill, which the closer
  // weighing does not answer for.
  const std::vector<std::pair<std::string, drop_cutter>> cutters = everyChordShape();
  int asked = 0, vouched = 0, rising = 0;
  for (size_t n = 0; n < grounds.size(); ++n) {
    CAPTURE(n);
    const ground_t& g = grounds[n];
    polygon_geometry model;
    addFacets(model, g.facets);
    for (const auto& [name, cutter] : cutters) {
      CAPTURE(name);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      // The chord's near end (both ends, beside the plateau) 1 to 24
      // micrometres off the edge.
      for (const double off : {0.001, 0.0025, 0.006, 0.024})
        for (const double lift : {0.0, 0.002}) {
          CAPTURE(off);
          CAPTURE(lift);
          const Point p = g.from + g.off * off, q = g.to + (n < 3 ? Point(0, 0, 0) : g.off * off);
          const Point a = tv::cl_point(Point(p.x, p.y, dropped(*set, cutter, p.x, p.y) + lift)).ToPoint();
          const Point b = tv::cl_point(Point(q.x, q.y, dropped(*set, cutter, q.x, q.y) + lift)).ToPoint();
          double worst = -1;
          for (int k = 0; k <= 600; ++k) {
            const Point at = a + (b - a) * (k / 600.0);
            worst = std::max(worst, dropped(*set, cutter, at.x, at.y) - at.z);
          }
          CAPTURE(worst);
          for (const double allowance : {0.0025, 0.5 * 0.0254 * 0.1, 0.005, 0.04}) {
            CAPTURE(allowance);
            rising += worst > allowance + 1e-5 ? 1 : 0;
            for (const bool reversed : {false, true}) {
              CAPTURE(reversed);
              const bool stays = set->ChordStaysUnder(cutter, reversed ? b : a, reversed ? a : b, allowance, nullptr);
              ++asked;
              vouched += stays ? 1 : 0;
              if (!cutter.IsTapered()) CHECK_FALSE(stays);
              CHECK((!stays || worst <= allowance + 1e-5));
            }
          }
        }
    }
  }
  CAPTURE(asked);
  CAPTURE(vouched);
  CAPTURE(rising);
  // Not vacuous: some chords are vouched for, and some stand under the
  // cutter by more than their allowance.
  CHECK(vouched > asked / 20);
  CHECK(rising > asked / 20);
}

TEST_CASE("a chord held up by a facet's plane is vouched for below only where no drop along it stands lower or "
          "higher") {
  // Grounds a chord's lower side is hard to vouch for on: a crease where a
  // gentle slope turns steeper than any flank, a sharp ridge, a narrow groove,
  // a plane steeper than any flank (the flute top holds a tapered cutter's tip
  // far above the facet under it), the floor with a wedge open along a level
  // edge, and the rough ground with noise and spikes. And grounds where one
  // object after another holds the cutter up along a chord: a sphere's cap of
  // small facets, a gentle ridge that runs across the grid's diagonals, a
  // narrow groove round a circle with the chords along it (a V rests on the
  // groove's rims, edge after edge), and a valley, across which a chord
  // stands above the drops (each side holds the cutter up only on its own
  // side of the valley).
  const auto grid = [](double (*height)(double, double), int cells = 60, double size = 9) {
    std::vector<double> lines;
    for (int k = 0; k <= cells; ++k) lines.push_back(size * k / cells);
    return dropmeshes::closedHeightfield(lines, lines, height);
  };
  const auto crease = [](double x, double) { return x < 3 ? 2 + 0.3 * x : 2.9 + 3.5 * (x - 3); };
  const auto ridge = [](double x, double y) { return 6 - 3.5 * std::fabs(x - 3 + 0.2 * y - 0.6); };
  const auto groove = [](double x, double) { return 3 - std::max(0.0, 0.6 - 4 * std::fabs(x - 3)); };
  const auto steep = [](double x, double y) { return 1 + 3.2 * x + 0.5 * y; };
  const auto tilted = [](double x, double y) { return 2 + 0.6 * x + 0.25 * y; };
  const auto cap = [](double x, double y) {
    return -1 + std::sqrt(std::max(0.0, 16 - (x - 3) * (x - 3) - (y - 3.2) * (y - 3.2)));
  };
  const auto gentleRidge = [](double x, double y) { return 4 - 0.6 * std::fabs(x - 3 + 0.45 * (y - 3)); };
  const auto ring = [](double x, double y) {
    return 3 - std::max(0.0, 0.6 - 4 * std::fabs(std::hypot(x - 4.5, y - 4.5) - 3));
  };
  const auto valley = [](double x, double y) { return 2 + 0.5 * std::fabs(x - 3.1 + 0.3 * (y - 3)); };
  // What a ground asks beyond the drops along every chord.
  enum class ask_t {
    none,
    plane,   // one plane under every chord, less steep than any flank
    held,    // a V rests on edges or on the top of its flutes
    chain,   // objects in turn hold the cutter up along a chord
    valley,  // a chord across the valley stands above the drops
  };
  struct ground_t {
    const char* name;
    std::vector<std::array<Point, 3>> facets;
    ask_t ask;
    double ring = 0;  // where set, the chords start on the circle of this radius round (4.5, 4.5), along it
  };
  std::vector<ground_t> grounds = {{"crease", grid(crease), ask_t::held},
                                   {"ridge", grid(ridge), ask_t::held},
                                   {"groove", grid(groove), ask_t::held},
                                   {"steep plane", grid(steep, 20, 12), ask_t::none},
                                   {"tilted plane", grid(tilted, 20, 12), ask_t::plane},
                                   {"wedge", {{Point(20, -20, 0), Point(20, 20, 0), Point(-20, -20, 0)},
                                              {Point(20, 20, 0), Point(-20, 20, 0), Point(3.6, -2, 0)},
                                              {Point(3.6, 2, 0), Point(3.6, 2, 0.9), Point(3.6, -2, 0)},
                                              {Point(3.6, 2.014, 0.9), Point(8, 2, 0.9), Point(3.6, 8.24, 0)}},
                                    ask_t::held},
                                   {"rough", grid(roughWithTower), ask_t::none},
                                   {"sphere's cap", grid(cap), ask_t::chain},
                                   {"gentle ridge", grid(gentleRidge), ask_t::chain},
                                   {"ring groove", grid(ring), ask_t::chain, 3},
                                   {"valley", grid(valley), ask_t::valley}};
  const std::vector<std::pair<std::string, drop_cutter>> cutters = everyChordShape();
  int asked = 0, vouched = 0, off = 0, planeAbove = 0, chained = 0, valleyDips = 0;
  for (const ground_t& g : grounds) {
    const std::string groundName(g.name);
    CAPTURE(groundName);
    polygon_geometry model;
    addFacets(model, g.facets);
    for (const auto& [name, cutter] : cutters) {
      CAPTURE(name);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      std::mt19937 random(777);
      std::uniform_real_distribution<double> unit(0, 1);
      // Chords vouched for above, those of them that no drop stands lower
      // than by more than the allowance, and the rest.
      int above = 0, both = 0, held = 0, dips = 0;
      for (int n = 0; n < 16; ++n) {
        const double length = 0.03 + (n % 2 ? 1.2 : 0.25) * unit(random);
        double angle = 6.283185307179586 * unit(random);
        double ax = 2.2 + 1.6 * unit(random), ay = 2.2 + 1.6 * unit(random);
        if (g.ring > 0) {
          const double around = 6.283185307179586 * unit(random);
          ax = 4.5 + g.ring * std::cos(around), ay = 4.5 + g.ring * std::sin(around);
          angle = around + 1.5707963267948966 + 0.1 * (unit(random) - 0.5);
        }
        const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
        const double lift = n % 4 == 3 ? 0.004 * unit(random) : 0;
        const Point a = tv::cl_point(Point(ax, ay, dropped(*set, cutter, ax, ay) + lift)).ToPoint();
        const Point b = tv::cl_point(Point(bx, by, dropped(*set, cutter, bx, by) + lift)).ToPoint();
        // The most the drops along the chord stand above it and below it.
        double over = -1e9, under = -1e9;
        for (int k = 0; k <= 600; ++k) {
          const Point at = a + (b - a) * (k / 600.0);
          const double d = dropped(*set, cutter, at.x, at.y) - at.z;
          over = std::max(over, d), under = std::max(under, -d);
        }
        CAPTURE(over);
        CAPTURE(under);
        for (const double allowance : {0.0025, 0.01}) {
          CAPTURE(allowance);
          off += std::max(over, under) > allowance + 1e-5 ? 1 : 0;
          for (const bool reversed : {false, true}) {
            CAPTURE(reversed);
            const Point& p = reversed ? b : a;
            const Point& q = reversed ? a : b;
            const bool follows = set->ChordFollows(cutter, p, q, -100.0, allowance);
            ++asked;
            vouched += follows ? 1 : 0;
            CHECK((!follows || std::max(over, under) <= allowance + 1e-5));
            if (lift == 0 && set->ChordFollows(cutter, p, q, std::max(p.z, q.z), allowance)) {
              ++above;
              both += follows ? 1 : 0;
              held += under <= allowance ? 1 : 0;
              dips += under > allowance + 1e-5 ? 1 : 0;
            }
          }
        }
      }
      // On the plane a chord between two drops that is vouched for above is
      // vouched for below as well. Where a V rests on an edge or on the top
      // of its flutes (the crease, the ridge, the groove, the wedge), most
      // are, though the facet under its tip lies lower than the tip.
      if (g.ask == ask_t::plane && !(cutter.GetShaftRadius() > cutter.GetTopRadius())) CHECK(both == above);
      if (g.ask == ask_t::held && cutter.IsTapered() && !cutter.HasCorner()) CHECK(2 * both >= above);
      // Where objects hold the cutter up in turn, every chord vouched for
      // above that no drop stands lower than by more than the allowance is
      // vouched for below (by a convex cutter: a shank wider than the flutes
      // is not weighed below). Across the valley some chords vouched for
      // above dip under the drops by more than the allowance (and are
      // refused below).
      if (g.ask == ask_t::chain && !(cutter.GetShaftRadius() > cutter.GetTopRadius())) {
        CHECK(both == held);
        chained += both;
      }
      planeAbove += g.ask == ask_t::plane ? above : 0;
      valleyDips += g.ask == ask_t::valley ? dips : 0;
    }
  }
  CAPTURE(asked);
  CAPTURE(vouched);
  CAPTURE(off);
  // Not vacuous: some chords are vouched for, some stand off the drops by
  // more than their allowance, some on the plane are vouched for above, some
  // held up by objects in turn are vouched for below, and some across the
  // valley dip under the drops.
  CHECK(vouched > asked / 10);
  CHECK(off > 0);
  CHECK(planeAbove > 0);
  CHECK(chained > 0);
  CHECK(valleyDips > 0);
}

namespace {

// Grounds where the shank's underside holds the cutter up while the flutes
// hang free: the rough ground beside its tower, a sharp ridge steeper than
// any flank, a narrow groove, terraces with steps a cell wide, and a
// valley, across which a chord stands above the drops.
struct shank_ground_t {
  const char* name;
  std::vector<std::array<Point, 3>> facets;
  double from, size;  // the square the chords start in
};

const std::vector<shank_ground_t>& shankGrounds() {
  static const std::vector<shank_ground_t> grounds = [] {
    const auto grid = [](double (*height)(double, double), int cells = 60, double size = 9) {
      std::vector<double> lines;
      for (int k = 0; k <= cells; ++k) lines.push_back(size * k / cells);
      return dropmeshes::closedHeightfield(lines, lines, height);
    };
    const auto ridge = [](double x, double y) { return 6 - 3.5 * std::fabs(x - 3 + 0.2 * y - 0.6); };
    const auto groove = [](double x, double) { return 3 - std::max(0.0, 0.6 - 4 * std::fabs(x - 3)); };
    const auto terraces = [](double x, double y) { return 1 + 1.6 * std::floor((0.5 * x + 0.2 * y) / 0.8); };
    const auto valley = [](double x, double y) { return 2 + 0.5 * std::fabs(x - 3.1 + 0.3 * (y - 3)); };
    return std::vector<shank_ground_t>{{"rough with its tower", grid(roughWithTower, 80, 12), 6.5, 4},
                                       {"ridge", grid(ridge), 1.5, 4},
                                       {"groove", grid(groove), 1.5, 4},
                                       {"terraces", grid(terraces), 1.5, 4},
                                       {"valley", grid(valley), 1.5, 4}};
  }();
  return grounds;
}

// Short flutes under a wider shank, in millimetres and in inches.
struct shank_cutter_t {
  const char* name;
  drop_cutter cutter;
};

const std::vector<shank_cutter_t>& shankCutters() {
  static const std::vector<shank_cutter_t> cutters = {
      {"sharp V 60 degrees, 3 mm flutes under a 6 mm shank", toolshape::Shape{0.0125, 0, 30, 3, 3}.Tool(false)->MakeCutter(1, 0.0)},
      {"sharp V 60 degrees, 3 mm flutes under a 6 mm shank (inch)", toolshape::Shape{0.0125, 0, 30, 3, 3}.Tool(true)->MakeCutter(1, 0.0)},
      {"V 60 degrees, 1.5 mm flutes under an 8 mm shank", toolshape::Shape{0.0125, 0, 30, 1.5, 4}.Tool(false)->MakeCutter(1, 0.0)},
      {"ball 1, 3 mm flutes under an 8 mm shank", toolshape::Shape{0.5, 0.5, 0, 3, 4}.Tool(false)->MakeCutter(1, 0.0)},
      {"tapered ball 1, 5 degrees, 2 mm flutes under an 8 mm shank", toolshape::Shape{0.5, 0.5, 5, 2, 4}.Tool(false)->MakeCutter(1, 0.0)},
      {"flat 2 under a 6 mm shank", drop_cutter(1, 1, 0, 0.3, 3, 0)},
      {"V under a wide shank, with an offset", drop_cutter(1.5, 0.01, 0, 1.0, 4, 0.2)}};
  return cutters;
}

}  // namespace

TEST_CASE("the set vouches below for short flutes under a wide shank where the shank rests, and only where no drop "
          "along the chord stands lower") {
  const auto& grounds = shankGrounds();
  const auto& cutters = shankCutters();
  int asked = 0, vouched = 0, wrong = 0, byShank = 0, refused = 0;
  for (const auto& g : grounds) {
    const std::string groundName(g.name);
    CAPTURE(groundName);
    polygon_geometry model;
    addFacets(model, g.facets);
    for (const auto& [name, cutter] : cutters) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      REQUIRE(cutter.GetShaftRadius() > cutter.GetTopRadius());
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      std::mt19937 random(4242);
      std::uniform_real_distribution<double> unit(0, 1);
      for (int n = 0; n < 24; ++n) {
        const double length = 0.03 + (n % 2 ? 1.5 : 0.3) * unit(random);
        const double angle = 6.283185307179586 * unit(random);
        const double ax = g.from + g.size * unit(random), ay = g.from + g.size * unit(random);
        const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
        // Every fourth chord is raised a little off the drops at its ends.
        const double lift = n % 4 == 3 ? 0.02 * unit(random) : 0;
        const Point a = tv::cl_point(Point(ax, ay, dropped(*set, cutter, ax, ay) + lift)).ToPoint();
        const Point b = tv::cl_point(Point(bx, by, dropped(*set, cutter, bx, by) + lift)).ToPoint();
        // The most the drops along the chord stand below it.
        double under = -1e9, underAt = 0;
        for (int k = 0; k <= 800; ++k) {
          const Point at = a + (b - a) * (k / 800.0);
          const double d = at.z - dropped(*set, cutter, at.x, at.y);
          if (d > under) under = d, underAt = k / 800.0;
        }
        CAPTURE(n);
        CAPTURE(under);
        CAPTURE(underAt);
        for (const double allowance : {0.0025, 0.01}) {
          CAPTURE(allowance);
          for (const bool reversed : {false, true}) {
            CAPTURE(reversed);
            const Point& p = reversed ? b : a;
            const Point& q = reversed ? a : b;
            const bool held = set->ChordHeld(cutter, p, q, -100.0, allowance);
            ++asked;
            vouched += held ? 1 : 0;
            refused += under > allowance + 1e-5 && !held ? 1 : 0;
            if (held && under > allowance + 1e-5) ++wrong;
            CHECK((!held || under <= allowance + 1e-5));
            byShank += held && !set->ChordHeld(cutter.Flutes(), p, q, -100.0, allowance) ? 1 : 0;
          }
        }
      }
    }
  }
  CAPTURE(asked);
  CAPTURE(vouched);
  CAPTURE(refused);
  // Not vacuous: chords are refused where the drops dip under them, and
  // some are vouched for only by the shank's underside.
  CHECK(wrong == 0);
  CHECK(refused > 0);
  CHECK(byShank > asked / 20);
  MESSAGE("asked " << asked << ", vouched " << vouched << ", by the shank alone " << byShank);
}

TEST_CASE("the set vouches above for short flutes under a wide shank where the flutes and the shank's underside each "
          "stay under the chord, and only where no drop along it stands higher") {
  // The chords follow the drops (some raised a little, some lowered), so
  // that on steep ground the shank's underside, whose rim holds the whole
  // cutter's cone down to its own slope, stands near them.
  int asked = 0, follows = 0, stays = 0, placesVouched = 0, wrong = 0;
  std::string examples;
  for (const auto& g : shankGrounds()) {
    const std::string groundName(g.name);
    CAPTURE(groundName);
    polygon_geometry model;
    addFacets(model, g.facets);
    for (const auto& [name, cutter] : shankCutters()) {
      const std::string cutterName(name);
      CAPTURE(cutterName);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      std::mt19937 random(777);
      std::uniform_real_distribution<double> unit(0, 1);
      for (int n = 0; n < 20; ++n) {
        const double length = 0.01 + (n % 2 ? 1.2 : 0.15) * unit(random);
        const double angle = 6.283185307179586 * unit(random);
        const double ax = g.from + g.size * unit(random), ay = g.from + g.size * unit(random);
        const double bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
        const double lift = n % 4 == 1 ? 0.02 * unit(random) : n % 4 == 2 ? -0.004 * unit(random) : 0;
        const Point a = tv::cl_point(Point(ax, ay, dropped(*set, cutter, ax, ay) + lift)).ToPoint();
        const Point b = tv::cl_point(Point(bx, by, dropped(*set, cutter, bx, by) + lift)).ToPoint();
        // The most the drops along the chord stand above it and below it.
        constexpr int kSamples = 600;
        std::vector<double> drops(kSamples + 1);
        double over = -1e9, under = -1e9;
        for (int k = 0; k <= kSamples; ++k) {
          const Point at = a + (b - a) * (static_cast<double>(k) / kSamples);
          drops[static_cast<size_t>(k)] = dropped(*set, cutter, at.x, at.y);
          over = std::max(over, drops[static_cast<size_t>(k)] - at.z);
          under = std::max(under, at.z - drops[static_cast<size_t>(k)]);
        }
        for (const double allowance : {0.0025, 0.01}) {
          for (const bool reversed : {false, true}) {
            const Point& p = reversed ? b : a;
            const Point& q = reversed ? a : b;
            ++asked;
            const auto fault = [&](const char* what, double by) {
              if (++wrong <= 3)
                examples += "\n  " + groundName + ", " + cutterName + ": " + what + " (" + std::to_string(a.x) + ", " +
                            std::to_string(a.y) + ") to (" + std::to_string(b.x) + ", " + std::to_string(b.y) +
                            ") by " + std::to_string(by);
            };
            if (set->ChordFollows(cutter, p, q, -100.0, allowance)) {
              ++follows;
              if (over > allowance + 1e-5 || under > allowance + 1e-5) fault("follows", std::max(over, under));
            }
            if (set->ChordStaysUnder(cutter, p, q, allowance, nullptr)) {
              ++stays;
              if (over > allowance + 1e-5) fault("stays under", over);
            }
            // With places every 7th sample: the drops there are what it
            // answers for.
            std::vector<Point> places;
            for (int k = 3; k < kSamples; k += 7) {
              Point at = p + (q - p) * (static_cast<double>(k) / kSamples);
              at.z += allowance;
              places.push_back(at);
            }
            if (!set->ChordStaysUnder(cutter, p, q, allowance, &places)) continue;
            ++placesVouched;
            for (const Point& at : places) {
              const double d = dropped(*set, cutter, at.x, at.y) - at.z;
              if (d > 1e-5) fault("stays under the places", d);
            }
          }
        }
      }
    }
  }
  CAPTURE(asked);
  CAPTURE(follows);
  CAPTURE(stays);
  CAPTURE(placesVouched);
  CHECK_MESSAGE(wrong == 0, wrong << " vouched chords stand off the drops:" << examples);
  // Not vacuous: the flutes' own cone, steeper than the whole cutter's,
  // vouches for many chords along the drops.
  CHECK(follows > asked / 4);
  CHECK(stays > 2 * asked / 5);
  MESSAGE("asked " << asked << ", follows " << follows << ", stays under " << stays << ", with places "
                   << placesVouched);
}

// The drop passes over an object that an untapered cutter's upright side only
// grazes (an object exactly its radius, or its shank's, from the axis; see
// drop_cutter::GrazeMargin), and the chord checks must leave it out as well:
// a plateau whose wall stands exactly that far from a chord along X (and a
// millionth of a millimetre nearer and further: the margin there is about two
// millionths), the chord at the height the plateau holds the cutter at when
// its wall stands well within reach. ChordHeld answers that the cutter stays
// within the allowance of the chord below it exactly where every drop along
// the chord does, and ChordFollows vouches only there; with the wall a
// thousandth of a millimetre nearer, every drop counts the plateau. Every
// cutter shape of the table (the tapered ones have no such rule), and short
// flutes under a wider shank, whose underside's edge grazes the wall.
TEST_CASE("the chord checks leave out an object the cutter's side only grazes, as the drop does") {
  std::vector<toolshape::NamedShape> shapes(std::begin(toolshape::kEveryShape), std::end(toolshape::kEveryShape));
  shapes.push_back({"flat 2, 2 mm flutes under a 6 mm shank", {1, 0, 0, 2, 3}});
  constexpr double kHigh = 30, kAllowance = 0.01;
  int grazes = 0;
  for (const auto& [name, shape] : shapes) {
    const drop_cutter cutter = shape.Tool(false)->MakeCutter(1, 0.0);
    const double reach = cutter.GetMaxRadius();
    // The height the plateau holds the cutter at (its profile where the
    // wall stands).
    polygon_geometry near;
    const auto plateau = [&](polygon_geometry& model, double wall) {
      const Point f0(-8, -8, 0), f1(18, -8, 0), f2(18, wall, 0), f3(-8, wall, 0);
      const Point t0(-8, wall, kHigh), t1(18, wall, kHigh), t2(18, wall + 4, kHigh), t3(-8, wall + 4, kHigh);
      addFacets(model, {{f0, f1, f2}, {f0, f2, f3}, {f3, f2, t1}, {f3, t1, t0}, {t0, t1, t2}, {t0, t2, t3}});
    };
    plateau(near, reach - 1e-3);
    const double held = dropped(*setFor(near, cutter), cutter, 3, 0);
    REQUIRE(held > 1);
    for (const double off : {-1e-3, -1e-6, 0.0, 1e-6}) {
      const std::string cutterName = name;
      CAPTURE(cutterName);
      CAPTURE(off);
      polygon_geometry model;
      plateau(model, reach + off);
      const auto set = setFor(model, cutter);
      REQUIRE(static_cast<bool>(set));
      const Point a(2, 0, held), b(4, 0, held);
      bool dropsHold = true;
      for (int k = 0; k <= 200; ++k) {
        const Point at = a + (b - a) * (k / 200.0);
        dropsHold = dropsHold && dropped(*set, cutter, at.x, at.y) >= at.z - kAllowance;
      }
      if (off == -1e-3) CHECK(dropsHold);
      if (!cutter.IsTapered() && off > -1e-3) CHECK_FALSE(dropsHold);
      grazes += dropsHold ? 0 : 1;
      CHECK(set->ChordHeld(cutter, a, b, 0, kAllowance) == dropsHold);
      // Following asks the weighing above as well, which may fail by itself.
      if (set->ChordFollows(cutter, a, b, 0, kAllowance)) CHECK(dropsHold);
      CHECK(set->ChordHeld(cutter, b, a, 0, kAllowance) == dropsHold);
    }
  }
  CHECK(grazes >= 9);
}
