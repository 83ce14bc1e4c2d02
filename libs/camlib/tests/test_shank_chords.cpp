// Parallel and unified finishing with short flutes under a wide shank over
// needles: where a needle comes under the shank's ring the resting height
// jumps by the needle's height over the flutes' reach, and a straight move
// across that jump must not be vouched for as if only the flutes could meet
// the model. Every feed move is swept with the whole tool's solid (flutes
// and shank, from the tool's own numbers) over a piece of spiky3.stl (see
// tests/models/README.md) and over needles of our own on a gentle relief.

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "ToolShape.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpWaterline.h"

using optest::Triangle;
using toolshape::Shape;

namespace {

// A closed relief over a grid of heights, `step` apart from (x0, y0): the
// top with each cell cut along its rising diagonal, sides down to z = 0 and
// a bottom.
std::vector<Triangle> closedRelief(const std::vector<double>& z, int nx, int ny, double x0, double y0,
                                   double step) {
  std::vector<Triangle> m;
  const auto at = [&](int i, int j, bool top) {
    return Point(x0 + i * step, y0 + j * step, top ? z[static_cast<size_t>(j) * nx + i] : 0.0);
  };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      m.push_back({at(i, j, true), at(i + 1, j, true), at(i + 1, j + 1, true)});
      m.push_back({at(i, j, true), at(i + 1, j + 1, true), at(i, j + 1, true)});
    }
  // The border, counter-clockwise, and its wall.
  std::vector<std::pair<int, int>> ring;
  for (int i = 0; i + 1 < nx; ++i) ring.push_back({i, 0});
  for (int j = 0; j + 1 < ny; ++j) ring.push_back({nx - 1, j});
  for (int i = nx - 1; i > 0; --i) ring.push_back({i, ny - 1});
  for (int j = ny - 1; j > 0; --j) ring.push_back({0, j});
  for (size_t k = 0; k < ring.size(); ++k) {
    const auto [i0, j0] = ring[k];
    const auto [i1, j1] = ring[(k + 1) % ring.size()];
    m.push_back({at(i0, j0, false), at(i1, j1, false), at(i1, j1, true)});
    m.push_back({at(i0, j0, false), at(i1, j1, true), at(i0, j0, true)});
  }
  const Point c0 = at(0, 0, false), c1 = at(nx - 1, 0, false), c2 = at(nx - 1, ny - 1, false),
              c3 = at(0, ny - 1, false);
  m.push_back({c0, c2, c1});
  m.push_back({c0, c3, c2});
  return m;
}

// The piece of spiky3.stl kept in the test data: its heights on the 0.2 mm
// grid from node (i0, j0), nx by ny of them, with four of its needles.
std::vector<Triangle> spikyPiece() {
  std::ifstream in(std::string(TV_MODELS_DIR) + "/spiky3_piece.f32", std::ios::binary);
  int32_t head[4] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
  const int nx = head[2], ny = head[3];
  std::vector<double> z;
  for (int k = 0; k < nx * ny; ++k) {
    float f = 0;
    if (!in.read(reinterpret_cast<char*>(&f), sizeof f)) return {};
    z.push_back(f);
  }
  // The grid's own single-precision places, as the mesh has them.
  return closedRelief(z, nx, ny, static_cast<float>(head[0] * 0.2), static_cast<float>(head[1] * 0.2), 0.2);
}

// Needles of 1 to 5 mm, one grid node each, on a gently rolling relief, 12
// x 12 mm on a 0.25 mm grid; some stand alone, some in pairs a shank's width
// apart.
std::vector<Triangle> needleRelief() {
  const int n = 49;
  const double step = 0.25;
  std::vector<double> z(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      z[static_cast<size_t>(j) * n + i] = 5 + 0.8 * std::sin(0.5 * i * step) * std::cos(0.37 * j * step) +
                                          0.3 * std::sin(1.3 * (i + j) * step);
  const struct {
    int i, j;
    double h;
  } needles[] = {{9, 11, 4.9}, {30, 8, 2.5}, {22, 24, 4.0}, {38, 30, 1.2}, {12, 36, 3.3}, {35, 40, 4.6}, {14, 19, 1.8}};
  for (const auto& s : needles) z[static_cast<size_t>(s.j) * n + s.i] += s.h;
  return closedRelief(z, n, n, 0, 0, step);
}

Box3 boxOf(const std::vector<Triangle>& model) {
  Box3 box;
  for (const Triangle& t : model)
    for (const Point& p : t) box.Extend(p);
  return box;
}

}  // namespace

TEST_CASE("parallel and unified finishing keep the shank out of needle tips") {
  struct Model {
    const char* name;
    std::vector<Triangle> triangles;
  };
  const Model models[] = {{"spiky3 piece", spikyPiece()}, {"needles on a relief", needleRelief()}};
  // A 1.5 mm ball and a tapered ball of 1.5 degrees, under a 6 mm shank.
  struct Tool {
    const char* name;
    double degrees;
  };
  const Tool tools[] = {{"ball 1.5", 0.0}, {"tapered ball 1.5 at 1.5 degrees", 1.5}};
  for (const Model& model : models) {
    REQUIRE(model.triangles.size() > 1000);
    const Box3 bounds = boxOf(model.triangles);
    Box3 box = bounds;
    box.max.z += 1;
    MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
    for (const double tol : {0.005, 0.01}) {
      const auto target = optest::makeTarget(model.triangles, tol, 6.0);
      for (const Tool& tool : tools)
        for (const double flutes : {3.0, 4.0, 6.0}) {
          const Shape shape{0.75, 0.75, tool.degrees, flutes, 3.0};
          clearance::DepthCheck check(model.triangles, shape.Solid(), [shape](double d) { return shape.Height(d); });
          for (const int direction : {0, 1})
            for (const bool unified : {false, true}) {
              CAPTURE(std::string(model.name));
              CAPTURE(tol);
              CAPTURE(std::string(tool.name));
              CAPTURE(flutes);
              CAPTURE(direction);
              CAPTURE(unified);
              MoveList moves;
              if (unified) {
                tvOpFinish op;
                op.SetTool(shape.Tool(false));
                op.SetTolerance(Dimension(1, tol));
                op.SetStepover(Dimension(1, 0.45));
                op.SetStepdown(Dimension(1, 0.45));
                op.SetDirection(direction);
                REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                     std::make_shared<tv::progress>()));
                moves = op.GetWaterline().GetMoves();
                for (const MoveList* part : {&op.GetParallel().GetMoves(), &op.GetPencil().GetMoves()})
                  moves.insert(moves.end(), part->begin(), part->end());
              } else {
                tvOpParallelFinish op;
                op.SetTool(shape.Tool(false));
                op.SetTolerance(Dimension(1, tol));
                op.SetStepover(Dimension(1, 0.45));
                op.SetDirection(direction);
                REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                     std::make_shared<tv::progress>()));
                moves = op.GetMoves();
              }
              int checked = 0;
              std::string examples;
              const int deep = check.Deeper(moves, tol, checked, examples);
              CHECK(checked > 100);
              CHECK_MESSAGE(deep == 0, deep << " of " << checked << " moves deeper than the tolerance:" << examples);
            }
        }
    }
  }
}

// The same rim over the needles with every other shape of flutes under the
// shank: a flat end mill, a bull nose and a V, parallel finishing at 0.01.
TEST_CASE("parallel finishing keeps the shank out of needle tips whatever the flutes' shape") {
  const std::vector<Triangle> model = needleRelief();
  Box3 box = boxOf(model);
  box.max.z += 1;
  MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
  constexpr double kTol = 0.01;
  const auto target = optest::makeTarget(model, kTol, 6.0);
  struct Tool {
    const char* name;
    Shape shape;
  };
  const Tool tools[] = {{"flat 1.5", {0.75, 0, 0, 3, 3}},
                        {"bull nose 1.5, corner 0.5", {0.75, 0.5, 0, 3, 3}},
                        {"V at 15 degrees, tip 0.1", {0.05, 0, 15, 3, 3}}};
  for (const Tool& tool : tools)
    for (const int direction : {0, 1}) {
      CAPTURE(std::string(tool.name));
      CAPTURE(direction);
      const Shape shape = tool.shape;
      clearance::DepthCheck check(model, shape.Solid(), [shape](double d) { return shape.Height(d); });
      tvOpParallelFinish op;
      op.SetTool(shape.Tool(false));
      op.SetTolerance(Dimension(1, kTol));
      op.SetStepover(Dimension(1, 0.45));
      op.SetDirection(direction);
      REQUIRE(op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
      int checked = 0;
      std::string examples;
      const int deep = check.Deeper(op.GetMoves(), kTol, checked, examples);
      CHECK(checked > 100);
      CHECK_MESSAGE(deep == 0, deep << " of " << checked << " moves deeper than the tolerance:" << examples);
    }
}
