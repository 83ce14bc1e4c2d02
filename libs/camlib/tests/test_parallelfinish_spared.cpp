// Parallel finishing puts a tapered cutter's chord to the set before the
// chord split only where neither the fill vouched for the span it lies in nor
// the flank's slope from its ends bounds it. Built where that is weakest:
// V-grooves narrower than the first step, crossing the passes at every phase
// of it along X and along Y, a thin ridge, and a field of random heights;
// every cutter shape (a shank wider than the flutes too), in millimetres and
// in inches, passes along X, along Y and both, each move swept exactly
// against the part, the path held to the tolerance over the model, and the
// same program with the set's shortcuts on and off.

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "DropCutterMeshes.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "RecordingOutput.h"
#include "ToolShape.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kTol = 0.025;
constexpr double kBase = 3.0;

// A groove cut into the top at `at` (across X where `alongY`), V-shaped,
// `width` wide at the top and `depth` deep; or a ridge where depth < 0.
struct groove_t {
  bool alongY;
  double at, width, depth;
};

// At every phase of the first step (a V's is about 0.8 mm here); the
// narrowest deep enough that a fine V's own drop goes a good way down.
const groove_t kGrooves[] = {{true, 1.13, 0.12, 0.4},  {true, 2.61, 0.2, 0.5},   {true, 4.07, 0.3, 0.6},
                             {false, 1.87, 0.15, 0.5}, {false, 3.29, 0.25, 0.4}, {false, 4.71, 0.1, 0.3},
                             {true, 5.02, 0.1, -0.3}};

double grooved(double x, double y) {
  double z = kBase;
  for (const groove_t& g : kGrooves) {
    const double off = std::fabs((g.alongY ? x : y) - g.at);
    if (off < g.width / 2) z -= g.depth * (1 - 2 * off / g.width);
  }
  return z;
}

std::vector<dropmeshes::Facet> groovedPart() {
  std::vector<double> xs, ys;
  for (int k = 0; k <= 14; ++k) xs.push_back(0.5 * k), ys.push_back(0.5 * k);
  for (const groove_t& g : kGrooves)
    for (double u : {g.at - g.width / 2, g.at, g.at + g.width / 2}) (g.alongY ? xs : ys).push_back(u);
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  return dropmeshes::closedHeightfield(xs, ys, grooved);
}

// A field of random heights, 0.25 mm apart, up to 0.3 mm off a gentle wave.
double randomHeights(double x, double y) {
  const uint32_t i = static_cast<uint32_t>(std::lround(x / 0.25)), j = static_cast<uint32_t>(std::lround(y / 0.25));
  uint32_t h = i * 0x9E3779B1u ^ j * 0x85EBCA77u ^ 0x5bd1e995u;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
  return kBase + 0.5 * std::sin(0.7 * x) * std::cos(0.5 * y) + 0.3 * (h / 4294967296.0 - 0.5);
}

std::vector<dropmeshes::Facet> randomPart() {
  std::vector<double> lines;
  for (int k = 0; k <= 28; ++k) lines.push_back(0.25 * k);
  return dropmeshes::closedHeightfield(lines, lines, randomHeights);
}

// Five like grooves along Y, each at its own phase of the step: around the
// narrowest a round tip dips into deeper than the tolerance (a 0.52 mm groove
// with walls of slope 1.5 lets a 60 degree V with a 0.3 mm tip radius down
// about 0.15 mm, to a crease no wider than its step), a wider one with walls
// of slope 2.5, and one that just takes a 1 mm ball, with walls of slope 5.
struct groove_kind_t {
  double width, depth;
};
const groove_kind_t kRoundTipGrooves[] = {{0.52, 0.39}, {1.0, 1.25}, {1.02, 2.55}};
groove_kind_t g_roundTipGroove;

double roundTipGrooved(double x, double) {
  for (int i = 0; i < 5; ++i) {
    const double off = std::fabs(x - (1 + 1.079 * i));
    if (off < g_roundTipGroove.width / 2)
      return kBase - g_roundTipGroove.depth * (1 - 2 * off / g_roundTipGroove.width);
  }
  return kBase;
}

std::vector<dropmeshes::Facet> roundTipGroovedPart(const groove_kind_t& groove) {
  g_roundTipGroove = groove;
  std::vector<double> xs, ys;
  for (int k = 0; k <= 14; ++k) xs.push_back(0.5 * k), ys.push_back(0.5 * k);
  for (int i = 0; i < 5; ++i)
    for (double u : {-groove.width / 2, 0.0, groove.width / 2}) xs.push_back(1 + 1.079 * i + u);
  std::sort(xs.begin(), xs.end());
  return dropmeshes::closedHeightfield(xs, ys, roundTipGrooved);
}

using finishtest::modelOf;

std::shared_ptr<tv::cl_geometry> setupSet(const polygon_geometry& model, const drop_cutter& cutter) {
  return model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(kTol) / 3,
                                         kTol, std::make_shared<tv::progress>());
}

// Every cutter shape: cutting radius, corner radius, taper angle to the axis,
// flute length and shank radius, in millimetres.
const toolshape::NamedShape kShapes[] = {
    {"ball 3", {1.5, 1.5, 0, 20, 1.5}},
    {"flat 3", {1.5, 0, 0, 20, 1.5}},
    {"bull 3, corner 0.5", {1.5, 0.5, 0, 20, 1.5}},
    {"V 60 degrees included, sharp", {0.0125, 0, 30, 10, 3}},
    {"V 30 degrees included, 0.2 flat tip", {0.1, 0, 15, 10, 3}},
    {"V 60 degrees included, tip radius 0.3", {0.3, 0.3, 30, 10, 3}},
    {"tapered ball 1, 5 degrees", {0.5, 0.5, 5, 20, 3}},
    {"tapered bull 2, corner 0.5, 10 degrees", {1, 0.5, 10, 10, 3}},
    {"V 60 degrees included, sharp, 1.5 mm flutes under an 8 mm shank", {0.0125, 0, 30, 1.5, 4}},
};

// A target that counts the chords put to it.
class ChordCounter : public cam::DropCutterTarget {
public:
  explicit ChordCounter(std::shared_ptr<cam::DropCutterTarget> inner) : inner_(std::move(inner)) {}
  long Drops() const { return drops_.load(); }
  long Chords() const { return chords_.load(); }

  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override {
    ++drops_;
    return inner_->DropCutter(point, cutter, flag);
  }
  bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag, double z) const override {
    ++drops_;
    return inner_->RestsAtOrBelow(point, cutter, flag, z);
  }
  bool ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                    double allowance) const override {
    ++chords_;
    return inner_->ChordFollows(cutter, a, b, floorZ, allowance);
  }
  bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override {
    return inner_->ChordStaysUnder(cutter, a, b, allowance, places);
  }
  bool ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                 double allowance) const override {
    return inner_->ChordHeld(cutter, a, b, floorZ, allowance);
  }
  bool TellsChordHeld() const override { return inner_->TellsChordHeld(); }
  double HighestOver(double minX, double minY, double maxX, double maxY) const override {
    return inner_->HighestOver(minX, minY, maxX, maxY);
  }
  bool NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const override {
    return inner_->NoneAboveBesideEnds(a, b, reach, z);
  }

private:
  std::shared_ptr<cam::DropCutterTarget> inner_;
  mutable std::atomic<long> drops_{0}, chords_{0};
};

// The operation calculated through `target` (which asks `set`) with the set's
// shortcuts on and then off; checks that both give the same program and
// returns the moves with them on. `afterOn` runs after the run with them on.
MoveList movesBothWays(tvOpParallelFinish& op, const std::shared_ptr<tv::cl_geometry>& set,
                       const std::shared_ptr<cam::DropCutterTarget>& target, const Box3& box,
                       MachineRegion& region, const std::function<void()>& afterOn = {}) {
  std::vector<std::string> programs[2];
  MoveList moves;
  for (const bool shortcuts : {true, false}) {
    set->SetChordShortcuts(shortcuts);
    set->SetDropShortcuts(shortcuts);
    REQUIRE(op.Calculate(target, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
    programs[shortcuts ? 0 : 1] = recordedCalls(op.GetMoves());
    if (shortcuts) {
      moves = op.GetMoves();
      if (afterOn) afterOn();
    }
  }
  set->SetChordShortcuts(true);
  set->SetDropShortcuts(true);
  CHECK(programs[0] == programs[1]);
  return moves;
}

}  // namespace

TEST_CASE("parallel finishing keeps every cutter out of grooves and a ridge narrower than its first step, dives into "
          "the grooves, and holds the tolerance, passes either way, in millimetres and inches") {
  const std::vector<dropmeshes::Facet> grooves = groovedPart(), random = randomPart();
  const struct {
    const char* name;
    const std::vector<dropmeshes::Facet>* part;
    double stepover;
  } parts[] = {{"grooves", &grooves, 0.7}, {"random heights", &random, 0.9}};
  for (const auto& part : parts) {
    const polygon_geometry model = modelOf(*part.part);
    clearance::Mesh mesh(clearance::facetsOf(*part.part), 1.0);
    const std::string partName = part.name;
    CAPTURE(partName);
    const double side = part.part == &random ? 2.5 : 6;
    const Box3 box(Point(0, 0, 0), Point(side, side, kBase + 1));
    for (const auto& [name, shape] : kShapes)
      for (const bool inch : {false, true})
        for (const int direction : {0, 1, 2}) {
          // Both directions at once in millimetres only; the random heights
          // in millimetres, one direction at a time.
          const bool tapered = shape.degrees > 0;
          if ((inch && direction == 2) || (part.part == &random && (inch || direction == 2))) continue;
          const std::string cutterName = name;
          CAPTURE(cutterName);
          CAPTURE(inch);
          CAPTURE(direction);
          const int units = inch ? 0 : 1;
          const double f = inch ? 1 / 25.4 : 1.0;
          const auto tool = shape.Tool(inch);
          const drop_cutter cutter = tool->MakeCutter(1, 0.0);
          const auto set = setupSet(model, cutter);
          REQUIRE(static_cast<bool>(set));
          MachineRegion region = finishtest::rectangleRegion(0, 0, side, side);
          tvOpParallelFinish op;
          op.SetTool(tool);
          op.SetTolerance(Dimension(units, kTol * f));
          op.SetStepover(Dimension(units, part.stepover * f));
          op.SetDirection(direction);
          const MoveList moves = movesBothWays(op, set, set, box, region);

          clearance::Checker checker(mesh, shape.Solid(), -kTol);
          // The lowest the path comes over each groove on each pass that
          // crosses it, against the cutter's own drop at the groove's middle.
          int crossings = 0, shallow = 0;
          double highest = 0;
          std::string example;
          optest::SegmentWalker walker;
          walker.onFeed = [&](const Point& a, const Point& b) {
            checker.Move(clearance::V3(a), clearance::V3(b));
            // Nor does a cut over the top stand off the model by more than
            // the tolerance anywhere between its points, with the share of
            // it the simplification takes.
            for (int i = 1; i < 8; ++i) {
              const double u = i / 8.0;
              tv::cl_point p(static_cast<float>(a.x + (b.x - a.x) * u), static_cast<float>(a.y + (b.y - a.y) * u),
                             0.0f);
              if (p.x < 0.2 || p.x > side - 0.2 || p.y < 0.2 || p.y > side - 0.2) continue;
              set->DropCutter(p, cutter, 0);
              highest = std::max(highest, a.z + (b.z - a.z) * u - p.z);
            }
            if (part.part != &grooves) return;
            for (const groove_t& g : kGrooves) {
              if (g.depth < 0 || g.at > 5.8) continue;
              // A pass square to the groove: along X over a groove along Y.
              const bool across = g.alongY ? std::fabs(a.y - b.y) < 1e-9 : std::fabs(a.x - b.x) < 1e-9;
              if (!across) continue;
              const double ua = g.alongY ? a.x : a.y, ub = g.alongY ? b.x : b.y;
              const double along = g.alongY ? a.y : a.x;
              if (along < 0.3 || along > 5.7) continue;
              const double lo = std::max(std::min(ua, ub), g.at - g.width / 2);
              const double hi = std::min(std::max(ua, ub), g.at + g.width / 2);
              if (lo > hi || std::fabs(ub - ua) < 1e-12) continue;
              double z = 1e9;
              for (double u : {lo, hi, std::clamp(g.at, lo, hi)}) z = std::min(z, a.z + (b.z - a.z) * (u - ua) / (ub - ua));
              // Only a move that spans the groove's middle is weighed whole.
              if (!(lo <= g.at && g.at <= hi)) continue;
              tv::cl_point deepest(static_cast<float>(g.alongY ? g.at : along),
                                   static_cast<float>(g.alongY ? along : g.at), -10.0f);
              set->DropCutter(deepest, cutter, 0);
              ++crossings;
              if (z > deepest.z + (1 + getPathSimplifyFraction()) * kTol && ++shallow <= 3)
                example += "\n  groove at " + std::to_string(g.at) + ", pass at " + std::to_string(along) + ": " +
                           std::to_string(z) + " over a drop of " + std::to_string(deepest.z);
            }
          };
          walker.Walk(moves);
          CHECK(checker.Moves() > 10);
          CHECK_MESSAGE(checker.Faults() == 0,
                        checker.Faults() << " moves cut into the part:" << clearance::describeFaults(checker));
          // The fill holds a tapered cutter so.
          if (tapered) CHECK(highest < (1 + getPathSimplifyFraction()) * kTol);
          if (part.part == &grooves) {
            CHECK(crossings > 0);
            CHECK_MESSAGE(shallow == 0, shallow << " passes stayed above a groove:" << example);
          }
        }
  }
}

// The refinement looks again at a point beside which it put a midpoint, and
// at the point before the end of each stretch it refines at once: a crease
// between them was passed over (a 60 degree V with a 0.3 mm tip radius stood
// 0.039 above its drop over the 0.52 mm grooves, a 1 mm ball at 5 degrees
// 0.19 over the 1.02 mm ones).
TEST_CASE("parallel finishing follows a round tip, a flat end mill and a bull nose down into grooves narrower than "
          "its step, across the passes and along them, in millimetres and inches") {
  for (const groove_kind_t& groove : kRoundTipGrooves) {
    const std::vector<dropmeshes::Facet> part = roundTipGroovedPart(groove);
    const polygon_geometry model = modelOf(part);
    clearance::Mesh mesh(clearance::facetsOf(part), 1.0);
    CAPTURE(groove.width);
    CAPTURE(groove.depth);
    const double side = 7;
    const Box3 box(Point(0, 0, 0), Point(side, side, kBase + 1));
    const toolshape::NamedShape shapes[] = {
        {"V 60 degrees included, tip radius 0.3", {0.3, 0.3, 30, 10, 3}},
        {"tapered ball 1, 5 degrees", {0.5, 0.5, 5, 20, 3}},
        {"tapered bull 2, corner 0.5, 10 degrees", {1, 0.5, 10, 10, 3}},
        {"flat 3", {1.5, 0, 0, 20, 1.5}},
        {"bull 3, corner 0.5", {1.5, 0.5, 0, 20, 1.5}},
    };
    for (const auto& [name, shape] : shapes)
      for (const bool inch : {false, true})
        for (const int direction : {0, 1}) {
          // Passes across the grooves in inches, either way in millimetres.
          if (inch && direction == 1) continue;
          const std::string cutterName = name;
          CAPTURE(cutterName);
          CAPTURE(inch);
          CAPTURE(direction);
          const int units = inch ? 0 : 1;
          const double f = inch ? 1 / 25.4 : 1.0;
          const auto tool = shape.Tool(inch);
          const drop_cutter cutter = tool->MakeCutter(1, 0.0);
          const auto set = setupSet(model, cutter);
          REQUIRE(static_cast<bool>(set));
          MachineRegion region = finishtest::rectangleRegion(0, 0, side, side);
          tvOpParallelFinish op;
          op.SetTool(tool);
          op.SetTolerance(Dimension(units, kTol * f));
          op.SetStepover(Dimension(units, 0.35 * f));
          op.SetDirection(direction);
          const MoveList moves = movesBothWays(op, set, set, box, region);

          // Every move swept against the part, and the cutter's own drop taken
          // every 0.01 mm along each cut: the path stands above it by no more
          // than the tolerance and the simplification's share of it.
          clearance::Checker checker(mesh, shape.Solid(), -kTol);
          double highest = 0;
          Point where;
          optest::SegmentWalker walker;
          walker.onFeed = [&](const Point& a, const Point& b) {
            checker.Move(clearance::V3(a), clearance::V3(b));
            const int n = std::max(2, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.01)));
            for (int i = 1; i < n; ++i) {
              const double u = static_cast<double>(i) / n;
              tv::cl_point p(static_cast<float>(a.x + (b.x - a.x) * u), static_cast<float>(a.y + (b.y - a.y) * u),
                             0.0f);
              if (p.x < 0.2 || p.x > side - 0.2 || p.y < 0.2 || p.y > side - 0.2) continue;
              set->DropCutter(p, cutter, 0);
              const double above = a.z + (b.z - a.z) * u - p.z;
              if (above > highest) highest = above, where = p.ToPoint();
            }
          };
          walker.Walk(moves);
          CHECK(checker.Moves() > 10);
          CHECK_MESSAGE(checker.Faults() == 0,
                        checker.Faults() << " moves cut into the part:" << clearance::describeFaults(checker));
          CHECK_MESSAGE(highest < (1 + getPathSimplifyFraction()) * kTol,
                        "the path stands " << highest << " above the cutter's drop at " << where.x << ", " << where.y);
        }
  }
}

TEST_CASE("parallel finishing puts a V's chord to the set again only where neither the fill nor the flank's slope "
          "vouches for it") {
  // A block's level top and a ramp 40 degrees steep up its side, crossed by
  // the passes: the fill vouches for the top, and the flank's slope bounds
  // every short chord on the ramp.
  std::vector<dropmeshes::Facet> part;
  std::vector<double> lines;
  for (int k = 0; k <= 40; ++k) lines.push_back(0.5 * k);
  part = dropmeshes::closedHeightfield(lines, lines, [](double x, double) {
    return 2 + std::min(8.0, std::max(0.0, (x - 6) * std::tan(40 * toolshape::kDegree)));
  });
  const polygon_geometry model = modelOf(part);
  const Box3 box(Point(0, 0, 0), Point(20, 20, 11));
  const auto tool = makeToolFromDescription(6, 30, 1, 0, 16000);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto counter = std::make_shared<ChordCounter>(setupSet(model, cutter));
  MachineRegion region = finishtest::rectangleRegion(0, 0, 20, 20);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, 0.01));
  op.SetStepover(Dimension(1, 1.0));
  REQUIRE(op.Calculate(counter, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
  CAPTURE(counter->Drops());
  CAPTURE(counter->Chords());
  // Each chord the fill leaves was put to the set once at most while the
  // fill weighed it; putting it again before the split made as many
  // questions as drops.
  CHECK(counter->Drops() > 1000);
  CHECK(counter->Chords() < 4 * counter->Drops() / 5);
}

namespace {

// Needles standing out of dips: a gentle wave on a 0.05 mm grid, where a
// vertex in six is raised by up to 0.08 mm and the rest sunk by up to
// 0.04 mm, drawn from the seed. The fill's points fall on either side of the
// needles, below the moves across the gaps they fill.
template <uint32_t Seed>
double needlesInDips(double x, double y) {
  const uint32_t i = static_cast<uint32_t>(std::lround(x / 0.05)), j = static_cast<uint32_t>(std::lround(y / 0.05));
  const auto mix = [](uint32_t h) {
    h ^= h >> 16, h *= 0x7FEB352Du, h ^= h >> 15, h *= 0x846CA68Bu, h ^= h >> 16;
    return h / 4294967296.0;
  };
  const double u = mix(i * 0x9E3779B1u ^ j * 0x85EBCA77u ^ Seed), v = mix(u * 4294967296.0 + Seed + 1);
  return kBase + 0.15 * std::sin(2.1 * x) * std::cos(1.7 * y) + (u < 1.0 / 6 ? 0.08 * v : -0.04 * v);
}

template <uint32_t Seed>
std::vector<dropmeshes::Facet> needlesPart() {
  std::vector<double> lines;
  for (int k = 0; k <= 50; ++k) lines.push_back(0.05 * k);
  return dropmeshes::closedHeightfield(lines, lines, needlesInDips<Seed>);
}

// A target that counts the moves put to it as whole gaps of the fill (the
// questions whether the cutter stays under a move asked with no places).
class GapCounter : public ChordCounter {
public:
  using ChordCounter::ChordCounter;
  long Gaps() const { return gaps_.load(); }
  bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override {
    if (!places) ++gaps_;
    return ChordCounter::ChordStaysUnder(cutter, a, b, allowance, places);
  }

private:
  mutable std::atomic<long> gaps_{0};
};

}  // namespace

TEST_CASE("parallel finishing spares the split only the chords a filled gap's move bounds: the same program with the "
          "set's shortcuts on and off, and no cut into needles standing out of dips, for every cutter shape") {
  const std::vector<dropmeshes::Facet> grooves = groovedPart(), needles1 = needlesPart<0x2545F491u>(),
                                       needles2 = needlesPart<0x9E3779B9u>();
  const struct {
    const char* name;
    const std::vector<dropmeshes::Facet>* part;
    double side, stepover;
  } parts[] = {{"needles, seed 1", &needles1, 1.5, 0.3},
               {"needles, seed 2", &needles2, 1.5, 0.45},
               {"grooves", &grooves, 6, 0.7}};
  // Every shape, and flat tips whose flanks run up to the shank (the set
  // weighs those closely).
  std::vector<toolshape::NamedShape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({"V 30 degrees included, 0.2 flat tip, flank up to the shank", {0.1, 0, 15, 12, 3}});
  shapes.push_back({"V 60 degrees included, 0.2 flat tip, flank up to the shank", {0.1, 0, 30, 10, 3}});
  for (const auto& part : parts) {
    const polygon_geometry model = modelOf(*part.part);
    clearance::Mesh mesh(clearance::facetsOf(*part.part), 1.0);
    const std::string partName = part.name;
    CAPTURE(partName);
    const Box3 box(Point(0, 0, 0), Point(part.side, part.side, kBase + 1));
    for (const auto& [name, shape] : shapes)
      for (const bool inch : {false, true})
        for (const int direction : {0, 1, 2}) {
          // Both directions at once in millimetres only; the second seed
          // so alone; the grooves (the table above has them in every way
          // with the other shapes) with the flat tips whose flanks run up
          // to the shank, one direction at a time in millimetres.
          if (inch && direction == 2) continue;
          if (part.part == &needles2 && (inch || direction != 2)) continue;
          if (part.part == &grooves && (inch || direction == 2 || !(shape.degrees > 0 && shape.C == 0 && shape.Meet() <= shape.L)))
            continue;
          const std::string cutterName = name;
          CAPTURE(cutterName);
          CAPTURE(inch);
          CAPTURE(direction);
          const int units = inch ? 0 : 1;
          const double f = inch ? 1 / 25.4 : 1.0;
          const auto tool = shape.Tool(inch);
          const drop_cutter cutter = tool->MakeCutter(1, 0.0);
          const auto set = setupSet(model, cutter);
          REQUIRE(static_cast<bool>(set));
          const auto counter = std::make_shared<GapCounter>(set);
          MachineRegion region = finishtest::rectangleRegion(0, 0, part.side, part.side);
          tvOpParallelFinish op;
          op.SetTool(tool);
          op.SetTolerance(Dimension(units, kTol * f));
          op.SetStepover(Dimension(units, part.stepover * f));
          op.SetDirection(direction);
          // With the shortcuts off the set vouches for no gap, and the split
          // weighs every chord the fill leaves: the same program.
          long gaps = 0;
          const MoveList moves = movesBothWays(op, set, counter, box, region, [&] { gaps = counter->Gaps(); });
          // A fine or flat tip under a shank no wider than its flutes has its
          // filled gaps put to the set whole.
          if (shape.degrees > 0 && shape.C == 0 && shape.Meet() <= shape.L && part.part != &grooves)
            CHECK(gaps > 0);
          clearance::Checker checker(mesh, shape.Solid(), -kTol);
          optest::SegmentWalker walker;
          walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
          walker.Walk(moves);
          CHECK(checker.Moves() > 0);
          CHECK_MESSAGE(checker.Faults() == 0,
                        checker.Faults() << " moves cut into the part:" << clearance::describeFaults(checker));
        }
  }
}

namespace {

// A model known exactly along X: the cutter rests at the highest of cones of
// slope k standing at `apexes` (place along X, height), never below -10. The
// set's answers are the true ones: it vouches for no move as following the
// model, and says whether the cutter stays under a move from its cones.
class ConeProfile : public cam::DropCutterTarget {
public:
  ConeProfile(double k, std::vector<std::pair<double, double>> apexes) : k_(k), apexes_(std::move(apexes)) {}
  double Height(double x) const {
    double h = -10;
    for (const auto& [at, z] : apexes_) h = std::max(h, z - k_ * std::fabs(x - at));
    return h;
  }
  // The most the cutter stands above the move from a to b (each cone less
  // the move is greatest at an end or at its apex).
  double MostAbove(const Point& a, const Point& b) const {
    const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    const auto move = [&](double x) { return a.z + (b.z - a.z) * (x - a.x) / (b.x - a.x); };
    double most = std::max(Height(a.x) - a.z, Height(b.x) - b.z);
    for (const auto& [at, z] : apexes_)
      if (at > lo && at < hi) most = std::max(most, z - move(at));
    return most;
  }
  bool DropCutter(tv::cl_point& point, const drop_cutter&, int) const override {
    point.z = std::max(point.z, static_cast<float>(Height(point.x)));
    return true;
  }
  bool ChordStaysUnder(const drop_cutter&, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override {
    return !places && MostAbove(a, b) <= allowance;
  }

private:
  double k_;
  std::vector<std::pair<double, double>> apexes_;
};

}  // namespace

TEST_CASE("the fill spares the split a chord of a filled gap only where the cutter stands nowhere above it by more "
          "than the split's allowance") {
  // A sharp V at 30 degrees to its axis; the fill's points of a gap of 3.5
  // spacings stand a quarter of the gap apart.
  const double k = 1 / std::tan(30 * toolshape::kDegree);
  const drop_cutter cutter = makeToolFromDescription(6, 30, 1, 0, 16000)->MakeCutter(1, 0.0);
  struct profile_t {
    std::string name;
    double gap;                                   // in spacings
    std::vector<std::pair<double, double>> apexes;  // in parts of the gap, and tolerances
  };
  std::vector<profile_t> profiles = {
      // Ground level to a sixteenth of the tolerance (cones a sixty-fourth
      // of the gap apart): every chord is spared.
      {"level", 3.5, {}},
      // A needle in a dip between the first two points the fill leaves,
      // below the gap's move (which the set vouches for): the chord across
      // it sags below the move and the needle stands above it.
      {"needle in a dip", 3.5, {{0, 0}, {1, 0}, {0.375, -0.4}}},
      {"needle in a dip, nearer the end", 3.5, {{0, 0}, {1, 0}, {0.625, -0.4}}},
      {"ramp with a needle", 3.5, {{0, 0}, {1, 1.5}, {0.375, 0.1}}},
      {"wider gap, needles", 7.5, {{0, 0}, {1, 0}, {0.19, -0.3}, {0.44, -0.5}, {0.69, -0.2}}},
  };
  // Fuzz-like: random cones over gaps of one to twelve spacings.
  uint32_t seed = 0x12345u;
  const auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed / 4294967296.0;
  };
  for (int i = 0; i <= 64; ++i) profiles[0].apexes.emplace_back(i / 64.0, 0);
  for (int s = 0; s < 40; ++s) {
    profile_t p{"seed " + std::to_string(s), 1 + 11 * next(), {{0, 0}, {1, 2 * next() - 1}}};
    for (int c = 0; c < 6; ++c) p.apexes.emplace_back(next(), -2 * next());
    profiles.push_back(p);
  }
  int spared = 0, kept = 0;
  for (const profile_t& profile : profiles)
    for (const bool inch : {false, true})
      for (const bool backwards : {false, true}) {
        CAPTURE(profile.name);
        CAPTURE(inch);
        CAPTURE(backwards);
        const double f = inch ? 1 / 25.4 : 1.0, tol = 0.025 * f, along = 2 * tol / k, d = profile.gap * along;
        std::vector<std::pair<double, double>> apexes;
        for (const auto& [u, z] : profile.apexes) apexes.emplace_back(5 * f + u * d, 3 * f + z * tol);
        const ConeProfile target(k, apexes);
        tv::cl_point_heap heap;
        std::vector<tv::cl_path> passes(1);
        for (const double x : {5 * f, 5 * f + d}) {
          tv::cl_point p(static_cast<float>(x), static_cast<float>(2 * f), -10.0f);
          target.DropCutter(p, cutter, 0);
          if (backwards)
            passes[0].push_front(tv::copyHeapPoint(heap, p));
          else
            passes[0].push_back(tv::copyHeapPoint(heap, p));
        }
        tvOpParallelFinish::FillPasses(target, heap, passes, cutter, -10, along, 0.25 * tol, k, 0.5 * tol, along,
                                       nullptr);
        CHECK(passes[0].size() > 2);
        for (auto a = passes[0].begin(); std::next(a) != passes[0].end(); ++a) {
          const Point from = (*a)->ToPoint(), to = (*std::next(a))->ToPoint();
          // Every point the fill leaves is the cutter's own drop.
          CHECK(from.z == doctest::Approx(target.Height(from.x)).epsilon(1e-6));
          if (!(*a)->IsBendMarked()) {
            ++kept;
            continue;
          }
          ++spared;
          CHECK(target.MostAbove(from, to) <= 0.5 * tol);
        }
      }
  // The rule is met both ways.
  CHECK(spared > 50);
  CHECK(kept > 100);
}
