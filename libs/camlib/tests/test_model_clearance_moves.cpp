// Moves kept off the model (keepPathAboveModel, both going over and going
// round) and level passes cut at the model (splitPathAtModel) leave no part
// of the tool, flutes or shank, deeper in the model than the tolerance, by an
// exact sweep of the tool's own solid. The moves are built where the sampling
// along a move is weakest: long chords across walls, ridges and a low tab
// (a tapered tool's long move is looked at in halves, and round the tab the
// path is bent sample by sample), and long steep moves down from a tower's
// top edge (a flat bottom's rim passing the edge). Every cutter shape, in
// millimetres and inches, at two tolerances.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "ToolShape.h"
#include "camlib/ModelClearance.h"
#include "camlib/clNet.h"

using optest::Triangle;

namespace {

// A roof along x over [x0, x1]: its eaves at z0 on y0 and y1, its ridge at
// `top` on `ridge`.
void addRoof(std::vector<Triangle>& out, double x0, double x1, double y0, double y1, double z0, double top,
             double ridge) {
  const Point a0(x0, y0, z0), a1(x1, y0, z0), b0(x0, y1, z0), b1(x1, y1, z0), r0(x0, ridge, top),
      r1(x1, ridge, top);
  for (const Triangle& t : {Triangle{a0, a1, r1}, Triangle{a0, r1, r0}, Triangle{b1, b0, r0}, Triangle{b1, r0, r1},
                            Triangle{a0, r0, b0}, Triangle{a1, b1, r1}, Triangle{a0, b0, b1}, Triangle{a0, b1, a1}})
    out.push_back(t);
}

// A 40 x 30 plate 5 thick with a 10 x 10 tower 20 high, a 2 x 2 tab 0.3
// high, and a steep roof and a low one.
std::vector<Triangle> model() {
  std::vector<Triangle> part;
  optest::addBlock(part, Point(0, 0, 0), Point(40, 30, 5));
  optest::addBlock(part, Point(10, 10, 5), Point(20, 20, 25));
  optest::addBlock(part, Point(4, 22, 5), Point(6, 24, 5.3));
  addRoof(part, 24, 38, 4, 8, 5, 12, 6);
  addRoof(part, 24, 38, 16, 26, 5, 7, 21);
  return part;
}

using Tool = toolshape::NamedShape;

// Every cutter shape, and a small flat under a wide shank.
std::vector<Tool> tools() {
  std::vector<Tool> all(std::begin(toolshape::kEveryShape), std::end(toolshape::kEveryShape));
  all.push_back({"flat 1", {0.5, 0, 0, 5, 3}});
  return all;
}

}  // namespace

TEST_CASE("moves kept off the model take no part of the tool deeper than the tolerance, with every cutter shape") {
  const std::vector<Triangle> part = model();
  Box3 box;
  for (const Triangle& t : part)
    for (const Point& p : t) box.Extend(p);
  const double zLow = box.min.z - 1;
  for (const double tol : {0.005, 0.02})
    for (const Tool& tool : tools())
      for (const bool inch : {false, true}) {
        CAPTURE(tol);
        CAPTURE(std::string(tool.name));
        CAPTURE(inch);
        auto target = makeClGeometry(box, 1, tol, 6.0, true);
        for (const Triangle& t : part) target->Add(t[0], t[1], t[2], false);
        target->Build(std::make_shared<tv::progress>());
        const drop_cutter cutter = tool.shape.Tool(inch)->MakeCutter(1, 0.0);
        const double step = outlineNetStep(cutter, tol);
        const double R = cutter.GetMaxRadius();
        const auto drop = [&](double x, double y) {
          tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(zLow));
          target->DropCutter(p, cutter, 0);
          return p.ToPoint();
        };
        std::mt19937 random(89);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<std::pair<Point, Point>> chords;
        // Between points where the cutter rests, 0.03 to 20 mm apart.
        for (int i = 0; i < 40; ++i) {
          const double x = box.min.x + unit(random) * (box.max.x - box.min.x);
          const double y = box.min.y + unit(random) * (box.max.y - box.min.y);
          const double length = std::pow(10.0, -1.5 + 2.8 * unit(random)), angle = 2 * M_PI * unit(random);
          chords.emplace_back(drop(x, y), drop(x + length * std::cos(angle), y + length * std::sin(angle)));
        }
        // From resting on the tower's top edge, its rim 0.01 over it, steeply
        // down to the plate or beyond it: thousands of tolerances of fall.
        for (int i = 0; i < 6; ++i) {
          const Point a = drop(20 + R - 0.01, 11 + 8 * unit(random));
          const double run = 8 + 16 * unit(random);
          chords.emplace_back(a, Point(a.x + run, a.y, std::max(drop(a.x + run, a.y).z, a.z - run)));
        }
        std::vector<CPolyline> over, round, pieces;
        for (const auto& [a, b] : chords) {
          CPolyline path;
          path.Add(a);
          path.Add(b);
          over.push_back(path);
          round.push_back(path);
          keepPathAboveModel(over.back(), *target, cutter, zLow, 1e300, tol, step / 4, 0);
          keepPathAboveModel(round.back(), *target, cutter, zLow, 1e300, tol, step / 4, 1);
          // The same move level, at a height between the plate and the tower's top.
          CPolyline level;
          const double z = 5 + 20 * unit(random);
          level.Add(Point(a.x, a.y, z));
          level.Add(Point(b.x, b.y, z));
          bool deep = false;
          const double guard = cutter.IsTapered() ? std::min(step / 2, tol) : step / 2;
          for (const CPolyline& piece : splitPathAtModel(level, *target, cutter, zLow, tol, guard, 2 * (step + tol), deep))
            pieces.push_back(piece);
        }
        const toolshape::Shape shape = tool.shape;
        clearance::DepthCheck check(part, shape.Solid(), [shape](double d) { return shape.Height(d); });
        for (const auto* paths : {&over, &round, &pieces}) {
          CAPTURE(std::string(paths == &over ? "over" : paths == &round ? "round" : "level pieces"));
          int checked = 0;
          std::string examples;
          // A little slack for the inch conversion of the tool's numbers.
          const int deeper = check.Deeper(*paths, tol + 1e-5, checked, examples);
          CHECK(checked > 20);
          CHECK_MESSAGE(deeper == 0, deeper << " of " << checked << " moves deeper than the tolerance:" << examples);
        }
      }
}

// The foot of a plate (tower_on_plate_60x50.stl: a 60 x 50 x 4 plate centred
// on the origin, a tower on it) at the floor, the cutter's own distance out,
// its corners cut by chords that graze the plate: kept off the model, it goes
// round the corners at the floor whichever way it runs, as a silhouette with
// the part on its right and as one with the part on its left (a foot joined to
// a corner's path along a holding tab runs so).
TEST_CASE("a path round the part is kept off it at its own height whichever way it runs, with every cutter shape") {
  const auto facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/tower_on_plate_60x50.stl");
  REQUIRE(facets.size() == 220);
  const double tol = 0.01, zLow = 0;
  const auto target = optest::makeTarget({facets.begin(), facets.end()}, tol, 6.0);
  for (const Tool& tool : tools())
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(tool.name));
      CAPTURE(inch);
      const drop_cutter cutter = tool.shape.Tool(inch)->MakeCutter(1, 0.0);
      const double step = outlineNetStep(cutter, tol);
      const auto restsOnFloor = [&](double x, double y) {
        tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(zLow));
        target->DropCutter(p, cutter, 0);
        return p.z <= zLow + 1e-6;
      };
      // How far out from the plate's side the cutter reaches the floor.
      double in = 0, out = cutter.GetMaxRadius() + 1;
      REQUIRE(restsOnFloor(30 + out, 0));
      while (out - in > 1e-4) (restsOnFloor(30 + (in + out) / 2, 0) ? out : in) = (in + out) / 2;
      const double d = out + 1e-3;
      // Counter-clockwise, four chords to a corner.
      CPolyline loop;
      const Point corners[4] = {Point(30, -25, 0), Point(30, 25, 0), Point(-30, 25, 0), Point(-30, -25, 0)};
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k <= 4; ++k) {
          const double a = (c - 1 + k / 4.0) * M_PI / 2;
          loop.Add(corners[c] + Point(d * std::cos(a), d * std::sin(a), 0));
        }
      loop.Add(loop[0]);
      for (const bool reversed : {false, true}) {
        CAPTURE(reversed);
        CPolyline path = loop;
        if (reversed) path.Reverse();
        keepPathAboveModel(path, *target, cutter, zLow, 1e300, tol, step / 4, 1);
        double highest = zLow;
        for (int i = 0; i < path.Size(); ++i) highest = std::max(highest, path[i].z);
        CHECK(highest <= zLow + tol);
        CHECK(pathClearsModel(path, *target, cutter, zLow, tol, step / 4));
      }
    }
}
