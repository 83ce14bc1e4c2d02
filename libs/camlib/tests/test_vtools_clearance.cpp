// Roughing and waterline with tapered cutters take their net from the
// cutter's reach, far coarser than a V's scallop step. The net must not cost
// them their clearance: every feed move, swept with the tool's exact solid (a
// cone for a V), keeps off the part by the stock to leave less the tolerance.
//
// Built where a coarse net is weakest: a part of vertical walls with a fin
// and a post thinner than the net's step and a slot a narrow V enters, and a
// gently sloped part (a low pyramid with a sharp apex and ridges, a shallow
// cone) whose crests a V's tip follows; narrow Vs of 5 and 30 degrees to
// their axis. A tapered cutter's waterline chords are sampled only where they
// may hide a corner: sharp slivers and thin fins poking out of a ramp and
// into a pocket at angles to the net are checked with every cutter shape.

#include <doctest/doctest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "CutterClearance.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"

using optest::Triangle;

namespace {

constexpr double kTol = 0.025;
const Box3 kBox(Point(0, 0, -12), Point(40, 30, 0));

void addPyramid(std::vector<Triangle>& out, Point lo, Point hi, double top) {
  const Point c[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
  const Point apex((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, top);
  for (int i = 0; i < 4; ++i) out.push_back({c[i], c[(i + 1) % 4], apex});
}

void addCone(std::vector<Triangle>& out, Point base, double radius, double top, int sides) {
  const Point apex(base.x, base.y, top);
  for (int i = 0; i < sides; ++i) {
    const double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
    out.push_back({Point(base.x + radius * std::cos(a0), base.y + radius * std::sin(a0), base.z),
                   Point(base.x + radius * std::cos(a1), base.y + radius * std::sin(a1), base.z), apex});
  }
}

std::vector<Triangle> steepPart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -8);
  optest::addBlock(m, Point(4, 4, -8), Point(14, 12, -2.3));
  // A fin 0.15 mm thick and a post 0.2 mm square: thinner than the net's step.
  optest::addBlock(m, Point(18, 4, -8), Point(28, 4.15, -1.7));
  optest::addBlock(m, Point(22, 9, -8), Point(22.2, 9.2, -3.1));
  // A slot 1 mm wide between two walls.
  optest::addBlock(m, Point(4, 16, -8), Point(16, 19, -2.9));
  optest::addBlock(m, Point(4, 20, -8), Point(16, 23, -2.9));
  // An L-shaped wall: a concave and a convex corner.
  optest::addBlock(m, Point(24, 16, -8), Point(34, 18, -1.2));
  optest::addBlock(m, Point(32, 18, -8), Point(34, 26, -1.2));
  return m;
}

std::vector<Triangle> gentlePart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -8);
  // Faces about 14 degrees from level, meeting in sharp ridges.
  addPyramid(m, Point(3, 3, -8), Point(19, 19, -8), -6);
  addCone(m, Point(29, 12, -8), 8, -5.5, 40);
  // A gentle ridge with a sharp crest.
  const Point a(4, 22, -8), b(36, 22, -8), c(4, 25, -6.8), d(36, 25, -6.8), e(4, 28, -8), f(36, 28, -8);
  m.push_back({a, b, d});
  m.push_back({a, d, c});
  m.push_back({c, d, f});
  m.push_back({c, f, e});
  return m;
}

// A fin `thickness` thick standing on z = -8 from `foot` along the angle
// `degrees`: its top falls from `height` above the foot to nothing at `length`.
void addSlopedFin(std::vector<Triangle>& m, Point foot, double degrees, double length, double height,
                  double thickness) {
  const double a = degrees * M_PI / 180;
  const Point u(std::cos(a), std::sin(a), 0), v(-std::sin(a) * thickness, std::cos(a) * thickness, 0);
  const Point base(foot.x, foot.y, -8);
  const Point p[3] = {base, base + u * length, base + Point(0, 0, height)};
  const Point q[3] = {p[0] + v, p[1] + v, p[2] + v};
  m.push_back({p[0], p[2], p[1]});
  m.push_back({q[0], q[1], q[2]});
  for (int k = 0; k < 3; ++k) {
    const int l = (k + 1) % 3;
    m.push_back({p[k], p[l], q[l]});
    m.push_back({p[k], q[l], q[k]});
  }
}

// Thin fins whose tops fall gently: at each level the ground a V's tip cannot
// reach round a fin ends in a tongue narrower than the net's step.
std::vector<Triangle> finPart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -8);
  addSlopedFin(m, Point(4, 4, 0), 0, 16, 5, 0.1);
  addSlopedFin(m, Point(6, 10, 0), 25, 16, 5, 0.05);
  addSlopedFin(m, Point(30, 4, 0), 60, 18, 6, 0.1);
  return m;
}

// A pyramid on z = -8 over a sliver of a triangle `length` long whose tip,
// `degrees` sharp, points along `heading`: its apex stands `height` above the
// footprint's centroid, so every level's contour is a sharp copy of it.
void addSliver(std::vector<Triangle>& m, Point tip, double heading, double degrees, double length, double height) {
  const double a = heading * M_PI / 180, half = 0.5 * degrees * M_PI / 180;
  const double w = length * std::tan(half);
  const Point u(-std::cos(a), -std::sin(a), 0), v(-std::sin(a), std::cos(a), 0);
  const Point base(tip.x, tip.y, -8);
  const Point c[3] = {base, base + u * length + v * w, base + u * length - v * w};
  const Point apex = (c[0] + c[1] + c[2]) / 3 + Point(0, 0, height);
  for (int k = 0; k < 3; ++k) m.push_back({c[k], c[(k + 1) % 3], apex});
}

// Sharp convex corners and thin fins at angles to the net, low enough for a
// V's tip to follow them: slivers standing alone, and fins falling out of a
// ramp a little more gently than it, so that at each level they poke out of
// its contour by a different length, many of them shorter than the net's
// step; beside a wall taller than a V's flutes (held off it by their rim).
std::vector<Triangle> cornerPart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -8);
  const double headings[] = {7, 38, 66, 101, 143, 197, 252, 311};
  for (int i = 0; i < 8; ++i) {
    const Point tip(22 + 4.2 * (i % 4), 4 + 8 * (i / 4), 0);
    addSliver(m, tip, headings[i], 10 + 3 * i, 3, 0.4 + 0.45 * i);
  }
  // The ramp: z = -8 + 0.5 (x - 2) from x 2 to 14, 2 to 28 across.
  const Point r[6] = {{2, 2, -8}, {14, 2, -8}, {14, 2, -2}, {2, 28, -8}, {14, 28, -8}, {14, 28, -2}};
  m.push_back({r[0], r[1], r[2]});
  m.push_back({r[3], r[5], r[4]});
  m.push_back({r[1], r[4], r[5]});
  m.push_back({r[1], r[5], r[2]});
  m.push_back({r[0], r[2], r[5]});
  m.push_back({r[0], r[5], r[3]});
  // Fins from the ramp's top edge, falling 0.45 per mm across it.
  const double angles[] = {180, 167, 199, 151, 213, 174, 188, 160};
  for (int i = 0; i < 8; ++i) {
    const double a = angles[i] * M_PI / 180;
    const double length = 13.2 / std::fabs(std::cos(a));
    addSlopedFin(m, Point(13.9, 4.3 + 2.9 * i, 0), angles[i], length, 5.95, i % 2 ? 0.06 : 0.03);
  }
  // A pocket whose concave corners hold the chords off, with fins falling
  // into it from its walls near the corners.
  optest::addBlock(m, Point(20, 16, -8), Point(34, 17, -3));
  optest::addBlock(m, Point(20, 29, -8), Point(34, 30, -3));
  optest::addBlock(m, Point(20, 17, -8), Point(21, 29, -3));
  optest::addBlock(m, Point(33, 17, -8), Point(34, 29, -3));
  addSlopedFin(m, Point(21.9, 17, 0), 71, 4, 5, 0.05);
  addSlopedFin(m, Point(33, 18.3, 0), 163, 4.5, 5, 0.08);
  addSlopedFin(m, Point(31.7, 29, 0), 254, 4, 5, 0.04);
  addSlopedFin(m, Point(21, 27.4, 0), 338, 5, 5, 0.06);
  optest::addBlock(m, Point(37.5, 1, -8), Point(39.5, 29, 0));
  return m;
}

struct Shape {
  const char* name;
  std::shared_ptr<CTool> tool;
};

std::vector<Shape> taperedShapes() {
  return {{"V 5 degrees", makeToolFromDescription(6, 5, 3, 0, 16000)},
          {"V 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)}};
}

// Feed moves nearer to the part than the allowance; writes a few of them.
int nearMoves(const MoveList& moves, const CTool& tool, const std::vector<Triangle>& model, double allowance,
              int& checked, std::string& examples) {
  clearance::Mesh mesh(clearance::facetsOf(model), 2.0);
  const clearance::Cutter solid = clearance::cutterSolid(tool.MakeCutter(1, 0.0), 60.0);
  clearance::Checker checker(mesh, solid, allowance);
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { checker.Move(clearance::V3(a), clearance::V3(b)); };
  walker.Walk(moves);
  examples = clearance::describeFaults(checker);
  checked = checker.Moves();
  return checker.Faults();
}

// Waterline over the model at the tolerance with a 10 degree minimum angle:
// no feed move goes into the part beyond the tolerance.
void checkWaterline(const std::vector<Triangle>& model, const std::shared_ptr<tv::cl_geometry>& target,
                    const Shape& shape, double stepdown) {
  CAPTURE(std::string(shape.name));
  MachineRegion region = optest::boxRegion();
  tvOpWaterline waterline;
  waterline.SetTool(shape.tool);
  waterline.SetTolerance(Dimension(1, kTol));
  waterline.SetStepdown(Dimension(1, stepdown));
  waterline.SetMinAngle(10);
  REQUIRE(waterline.Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region, Point(0, 0, 0),
                              std::make_shared<tv::progress>()));
  int checked = 0;
  std::string examples;
  const int near = nearMoves(waterline.GetMoves(), *shape.tool, model, -kTol, checked, examples);
  CHECK(checked > 50);
  CHECK_MESSAGE(near == 0, near << " waterline moves into the part beyond the tolerance:" << examples);
}

}  // namespace

TEST_CASE("tapered cutters keep their clearance in roughing and waterline on the coarser net") {
  struct Part {
    const char* name;
    std::vector<Triangle> model;
  };
  const Part parts[] = {{"steep walls", steepPart()}, {"gentle slopes", gentlePart()}};
  MachineRegion region = optest::boxRegion();
  for (const Part& part : parts) {
    const auto target = optest::makeTarget(part.model, kTol, 6.0);
    for (const Shape& shape : taperedShapes()) {
      CAPTURE(std::string(part.name));
      CAPTURE(std::string(shape.name));
      const drop_cutter cutter = shape.tool->MakeCutter(1, 0.0);
      // The net these operations now use is several times the scallop step.
      CHECK(outlineNetStep(cutter, kTol) > 4 * cutter.StepoverForScallop(kTol));

      for (const double stock : {0.0, 0.3}) {
        for (const bool conformal : {true, false}) {
          CAPTURE(stock);
          CAPTURE(conformal);
          tvOpRough op;
          op.SetTool(shape.tool);
          op.SetTolerance(Dimension(1, kTol));
          op.SetStepdown(Dimension(1, 2.0));
          op.SetStepover(Dimension(1, 1.0));
          op.SetStockToLeave(Dimension(1, stock));
          op.SetConformal(conformal);
          REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region, Point(0, 0, 0),
                               std::make_shared<tv::progress>()));
          int checked = 0;
          std::string examples;
          const int near = nearMoves(op.GetMoves(), *shape.tool, part.model, stock - kTol, checked, examples);
          CHECK(checked > 50);
          CHECK_MESSAGE(near == 0, near << " roughing moves nearer than " << stock - kTol << ":" << examples);
        }
      }

      checkWaterline(part.model, target, shape, 0.7);
    }
  }
}

TEST_CASE("the V waterline never crosses the tongue round a thin falling fin") {
  const std::vector<Triangle> model = finPart();
  const auto target = optest::makeTarget(model, kTol, 6.0);
  for (const Shape& shape : taperedShapes()) checkWaterline(model, target, shape, 0.3);
}

// Sampling a tapered cutter's chords sparsely where they stand clear must not
// let a chord pass a sharp corner or a thin fin between samples; no cutter
// shape goes into the part.
TEST_CASE("waterline keeps every cutter shape out of sharp corners and thin fins at angles to the net") {
  const std::vector<Triangle> model = cornerPart();
  const auto target = optest::makeTarget(model, kTol, 6.0);
  auto bull = makeEndMillMM(5, 6.0, 20.0, 6.0, 50.0, 2);
  bull->SetCornerRadiusMM(1.0);
  std::vector<Shape> shapes = {{"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
                               {"ball 6", makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2)},
                               {"bull nose 6 r1", bull},
                               {"tapered ball 30 degrees", makeToolFromDescription(6, 30, 5, 1, 16000)}};
  for (const Shape& shape : taperedShapes()) shapes.push_back(shape);
  for (const Shape& shape : shapes) checkWaterline(model, target, shape, 0.3);
}

// The same on real parts: mount_rush's sharp crests leave such tongues, and
// a V's tip follows every bump of a noisy scan (the patch the V waterline
// benchmark times), whose contours the chord check samples most.
TEST_CASE("the V waterline keeps within the tolerance over mount_rush and a noisy scan") {
  struct Case {
    const char* file;
    int moves;
  };
  for (const Case& c : {Case{"mount_rush.stl", 10000}, Case{"scan_patch_noisy.stl", 1000}}) {
    CAPTURE(std::string(c.file));
    std::vector<Triangle> model;
    for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/" + c.file))
      model.push_back({f[0], f[1], f[2]});
    REQUIRE(!model.empty());
    Box3 box;
    for (const Triangle& t : model)
      for (const Point& p : t) box.Extend(p);
    box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
    MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
    const auto tool = makeToolFromDescription(6, 30, 4, 0, 16000);
    const auto target = optest::makeTarget(model, kTol, 6.0);
    tvOpWaterline waterline;
    waterline.SetTool(tool);
    waterline.SetTolerance(Dimension(1, kTol));
    waterline.SetStepdown(Dimension(1, 0.5));
    REQUIRE(waterline.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                std::make_shared<tv::progress>()));
    int checked = 0;
    std::string examples;
    const int near = nearMoves(waterline.GetMoves(), *tool, model, -kTol, checked, examples);
    CHECK(checked > c.moves);
    CHECK_MESSAGE(near == 0, near << " waterline moves into the part beyond the tolerance:" << examples);
  }
}

namespace {

std::vector<Triangle> scaledModel(const char* file, double scale) {
  std::vector<Triangle> model;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/" + file))
    model.push_back({f[0] * scale, f[1] * scale, f[2] * scale});
  return model;
}

// A relief 16 x 16 mm on a 0.4 mm grid, gently waved, with 40 single grid
// points raised 0.4 to 2.4 mm into spikes (placed by a fixed sequence).
std::vector<Triangle> spikyRelief() {
  const int n = 40;
  const double h = 0.4;
  std::vector<double> z(static_cast<size_t>((n + 1) * (n + 1)));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      z[static_cast<size_t>(j * (n + 1) + i)] = -6 + 0.8 * std::sin(i * h / 2.5) * std::cos(j * h / 3.1);
  unsigned state = 12345;
  const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16 & 0x7fff; };
  for (int k = 0; k < 40; ++k) {
    const int i = 2 + static_cast<int>(next() % (n - 3)), j = 2 + static_cast<int>(next() % (n - 3));
    z[static_cast<size_t>(j * (n + 1) + i)] += 0.4 + 2.0 * (next() % 1000) / 1000.0;
  }
  std::vector<Triangle> m;
  const auto at = [&](int i, int j) { return Point(i * h, j * h, z[static_cast<size_t>(j * (n + 1) + i)]); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return m;
}

// A V of `half` degrees to its axis on a 6 mm shank with 60 mm of flutes (the
// taper meets the shank within them), its tip `tip` across.
std::shared_ptr<CTool> slimV(double half, double tip) {
  auto tool = makeToolFromDescription(6, half, 3, 0, 16000);
  tool->SetFluteLength(60.0);
  tool->SetDiameter(tip);
  return tool;
}

}  // namespace

// Slim Vs follow a crest closely while their offset turns sharply: a chord
// between two points of a waterline may cut in along most of its length
// while its highest drop has clear ground beside it. Waterline and unified
// finishing (whose waterline part is the same) with Vs of 3 to 10 degrees
// over mount_rush at 0.4 scale and a spiky relief, and every other cutter
// shape over the relief: no feed move goes into the part beyond the
// tolerance.
TEST_CASE("waterline chords keep within the tolerance with slim Vs and every cutter shape") {
  struct Part {
    const char* name;
    std::vector<Triangle> model;
  };
  const Part parts[] = {{"mount_rush at 0.4 scale", scaledModel("mount_rush.stl", 0.4)}, {"spiky relief", spikyRelief()}};
  REQUIRE(!parts[0].model.empty());
  auto bull = makeEndMillMM(5, 3.0, 20.0, 3.0, 50.0, 2);
  bull->SetCornerRadiusMM(0.5);
  struct Case {
    int part;
    const char* name;
    std::shared_ptr<CTool> tool;
    double tol;
    bool unified;
  };
  std::vector<Case> cases;
  for (const double tol : {0.01, 0.025})
    for (const double half : {3.0, 5.0, 7.5, 10.0}) cases.push_back({0, "V", slimV(half, 0.025), tol, false});
  cases.push_back({0, "V 7.5 degrees, tip 0.1", slimV(7.5, 0.1), 0.025, false});
  cases.push_back({0, "V 3 degrees", slimV(3, 0.025), 0.01, true});
  cases.push_back({0, "V 10 degrees", slimV(10, 0.025), 0.025, true});
  cases.push_back({0, "V 7.5 degrees, tip 0.1", slimV(7.5, 0.1), 0.025, true});
  for (const double half : {3.0, 5.0, 7.5}) cases.push_back({1, "V", slimV(half, 0.025), 0.01, false});
  cases.push_back({1, "V 5 degrees", slimV(5, 0.025), 0.01, true});
  cases.push_back({1, "flat 1", makeEndMillMM(1, 1.0, 10.0, 1.0, 50.0, 2), 0.01, false});
  cases.push_back({1, "ball 1", makeBallMillMM(2, 1.0, 10.0, 1.0, 50.0, 2), 0.01, false});
  cases.push_back({1, "bull nose 3 r0.5", bull, 0.01, false});
  cases.push_back({1, "tapered 10 degrees, flat tip 0.5", slimV(10, 0.5), 0.01, false});
  cases.push_back({1, "V 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000), 0.01, false});
  std::map<std::pair<int, double>, std::shared_ptr<tv::cl_geometry>> targets;
  for (const Case& c : cases) {
    const Part& part = parts[c.part];
    CAPTURE(std::string(part.name));
    CAPTURE(std::string(c.name));
    CAPTURE(c.tool->GetTaperAngle());
    CAPTURE(c.tol);
    CAPTURE(c.unified);
    Box3 box;
    for (const Triangle& t : part.model)
      for (const Point& p : t) box.Extend(p);
    box.min.x -= 2, box.min.y -= 2, box.max.x += 2, box.max.y += 2;
    MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
    auto& target = targets[{c.part, c.tol}];
    if (!target) target = optest::makeTarget(part.model, c.tol, 6.0);
    MoveList moves;
    if (c.unified) {
      tvOpFinish unified;
      unified.SetTool(c.tool);
      unified.SetTolerance(Dimension(1, c.tol));
      unified.SetStepdown(Dimension(1, 1.0));
      unified.SetStepover(Dimension(1, 0.5));
      REQUIRE(unified.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                std::make_shared<tv::progress>()));
      for (const MoveList* list : {&unified.GetWaterline().GetMoves(), &unified.GetParallel().GetMoves(),
                                   &unified.GetPencil().GetMoves()})
        moves.insert(moves.end(), list->begin(), list->end());
    } else {
      tvOpWaterline waterline;
      waterline.SetTool(c.tool);
      waterline.SetTolerance(Dimension(1, c.tol));
      waterline.SetStepdown(Dimension(1, 0.5));
      REQUIRE(waterline.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                  std::make_shared<tv::progress>()));
      moves = waterline.GetMoves();
    }
    int checked = 0;
    std::string examples;
    const int near = nearMoves(moves, *c.tool, part.model, -c.tol, checked, examples);
    CHECK(checked > 500);
    CHECK_MESSAGE(near == 0, near << " moves into the part beyond the tolerance:" << examples);
  }
}
