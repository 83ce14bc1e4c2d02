// Parallel roughing of a random relief (heights drawn at the nodes of a
// coarse grid: sharp peaks, ridges and pits everywhere) with every cutter
// shape, tapered ones under a shank wider than their flutes among them, in
// millimetres and inches: every feed move, swept with the tool's exact solid,
// goes no deeper into the part than the tolerance.
// How far apart the samples along a pass may lie depends on the cutter's
// shape (a tapered cutter's on its corner and on the edge where its flank
// meets the shank), and on a relief like this a sharp point of the model
// stands between two of them on almost every pass.

#include <doctest/doctest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DropCutterMeshes.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "ToolShape.h"
#include "camlib/ModelClearance.h"
#include "camlib/clNet.h"
#include "camlib/tvOpRough.h"

using optest::Triangle;

namespace {

constexpr int kCells = 10;  // grid cells along each side, 1 mm each

// Heights at the grid's nodes, drawn by relief().
std::vector<double> g_heights;

double reliefHeight(double x, double y) {
  const int i = static_cast<int>(std::lround(x)), j = static_cast<int>(std::lround(y));
  return g_heights[static_cast<size_t>(j * (kCells + 1) + i)];
}

std::vector<Triangle> relief(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> height(1, 6);
  g_heights.assign(static_cast<size_t>((kCells + 1) * (kCells + 1)), 0);
  for (double& h : g_heights) h = height(random);
  std::vector<double> lines;
  for (int k = 0; k <= kCells; ++k) lines.push_back(k);
  std::vector<Triangle> model;
  for (const auto& f : dropmeshes::closedHeightfield(lines, lines, reliefHeight)) model.push_back({f[0], f[1], f[2]});
  return model;
}

using Tool = toolshape::NamedShape;

// Every cutter shape on a 6 mm shank, and three under a shank wider than
// their flutes.
std::vector<Tool> tools() {
  std::vector<Tool> all(std::begin(toolshape::kEveryShape), std::end(toolshape::kEveryShape));
  all.push_back({"ball 1 under an 8 mm shank", {0.5, 0.5, 0, 20, 4}});
  all.push_back({"tapered ball 1, 3 degrees, under an 8 mm shank", {0.5, 0.5, 3, 20, 4}});
  all.push_back({"sharp V 60 degrees included, 3 mm flutes", {0.0125, 0, 30, 3, 3}});
  return all;
}

// A 12 x 12 plate 1 thick with `count` needles on it: square pyramids 0.1
// wide at their foot, their points at random heights from 1.5 to 7 and at
// random places; the points go in `tips`.
std::vector<Triangle> needles(unsigned seed, int count, std::vector<Point>& tips) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Triangle> model;
  optest::addBlock(model, Point(0, 0, 0), Point(12, 12, 1));
  for (int k = 0; k < count; ++k) {
    const double x = 1 + 10 * unit(random), y = 1 + 10 * unit(random), h = 1.5 + 5.5 * unit(random);
    const Point tip(x, y, h);
    const Point foot[4] = {Point(x - 0.05, y - 0.05, 1), Point(x + 0.05, y - 0.05, 1), Point(x + 0.05, y + 0.05, 1),
                           Point(x - 0.05, y + 0.05, 1)};
    for (int i = 0; i < 4; ++i) model.push_back({foot[i], foot[(i + 1) % 4], tip});
    tips.push_back(tip);
  }
  return model;
}

}  // namespace

// The moves a roughing pass is made of, straight past the needles' points:
// from one place the cutter rests to another over a point (kept off the model
// as a conformal pass is), and level a little below a point (cut back where
// the model stands above it), sampled as roughing samples them. A sharp tip or
// edge of the cutter goes in deepest over a sharp point of the model between
// two samples.
TEST_CASE("moves past sharp points of the model take no part of any cutter deeper than the tolerance") {
  const unsigned seed = 3;
  std::vector<Point> tips;
  const std::vector<Triangle> model = needles(seed, 30, tips);
  int levelChecked = 0;
  for (const double tol : {0.005, 0.02}) {
    const auto target = optest::makeTarget(model, tol, 8.0);
    for (const Tool& tool : tools())
      for (const bool inch : {false, true}) {
        CAPTURE(tol);
        CAPTURE(std::string(tool.name));
        CAPTURE(inch);
        const drop_cutter cutter = tool.shape.Tool(inch)->MakeCutter(1, 0.0);
        const double step = outlineNetStep(cutter, tol) / 2;
        const double zLow = -1;
        const auto drop = [&](const Point& p) {
          tv::cl_point q(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(zLow));
          target->DropCutter(q, cutter, 0);
          return q.ToPoint();
        };
        std::mt19937 random(seed * 7 + 1);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<CPolyline> over, pieces;
        for (const Point& tip : tips)
          for (int k = 0; k < 2; ++k) {
            // Within 0.05 of the point, 0.5 to 4 mm long, at a random angle.
            const double angle = 2 * M_PI * unit(random), length = 0.5 + 3.5 * unit(random);
            const Point u(std::cos(angle), std::sin(angle), 0), n(-u.y, u.x, 0);
            const Point mid = tip + n * (0.1 * unit(random) - 0.05);
            const Point a = mid - u * (length * unit(random)), b = a + u * length;
            CPolyline path;
            path.Add(drop(a));
            path.Add(drop(b));
            keepPathAboveModel(path, *target, cutter, zLow, 1e300, tol, step, 0);
            over.push_back(path);
            // Level just below the point, or up to 4.6 below it (where a
            // flank meets its shank).
            const double z = tip.z - 0.1 * unit(random) - (k % 2 ? 4.5 * unit(random) : 0);
            CPolyline level;
            level.Add(Point(a.x, a.y, z));
            level.Add(Point(b.x, b.y, z));
            bool deep = false;
            for (CPolyline& piece : splitPathAtModel(level, *target, cutter, zLow, tol, step, 2 * (step + tol), deep))
              pieces.push_back(piece);
          }
        const toolshape::Shape shape = tool.shape;
        clearance::DepthCheck check(model, shape.Solid(), [shape](double d) { return shape.Height(d); });
        for (const auto* paths : {&over, &pieces}) {
          CAPTURE(std::string(paths == &over ? "over" : "level pieces"));
          int checked = 0;
          std::string examples;
          // A little slack for the inch conversion of the tool's numbers.
          const int deeper = check.Deeper(*paths, tol + 1e-5, checked, examples);
          // A wide cutter finds little room between the needles at their points' height.
          if (paths == &over)
            CHECK(checked > 20);
          else
            levelChecked += checked;
          CHECK_MESSAGE(deeper == 0, deeper << " of " << checked << " moves deeper than the tolerance:" << examples);
        }
      }
  }
  CHECK(levelChecked > 200);
}

TEST_CASE("Roughing a random relief takes no part of any cutter deeper into it than the tolerance") {
  const double tol = 0.02;
  const std::vector<Triangle> model = relief(5);
  const auto target = optest::makeTarget(model, tol, 8.0);
  const Box3 box(Point(-2, -2, 0.5), Point(kCells + 2, kCells + 2, 6.5));
  CPolylinef loop;
  for (const Point& p : {Point(-2, -2, 0), Point(kCells + 2, -2, 0), Point(kCells + 2, kCells + 2, 0),
                         Point(-2, kCells + 2, 0), Point(-2, -2, 0)})
    loop.Add(Pointf(p));
  MachineRegion region({loop});
  for (const Tool& tool : tools())
    for (const bool inch : {false, true}) {
      CAPTURE(std::string(tool.name));
      CAPTURE(inch);
      tvOpRough op;
      op.SetTool(tool.shape.Tool(inch));
      op.SetTolerance(Dimension(1, tol));
      op.SetStepover(Dimension(1, 0.5));
      op.SetStepdown(Dimension(1, 1.5));
      REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
      const toolshape::Shape shape = tool.shape;
      clearance::DepthCheck check(model, shape.Solid(), [shape](double d) { return shape.Height(d); });
      int checked = 0;
      std::string examples;
      // A little slack for the inch conversion of the tool's numbers.
      const int deeper = check.Deeper(op.GetMoves(), tol + 1e-5, checked, examples);
      CHECK(checked > 20);
      CHECK_MESSAGE(deeper == 0, deeper << " of " << checked << " moves deeper than the tolerance:" << examples);
    }
}
