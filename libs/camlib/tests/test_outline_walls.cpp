// Traced paths are cut where they step up or down a wall, so that a path
// the tracer carried from a part's foot onto a ledge above it is classified
// in pieces.

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

#include "camlib/OutlineAnalysis.h"
#include "camlib/clPoint.h"

namespace {

MatSideTracer::path_t pathOf(const std::vector<Point>& points) {
  MatSideTracer::path_t path;
  for (const Point& p : points)
    path.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  return path;
}

std::vector<size_t> pieceSizes(const std::vector<MatSideTracer::path_t>& pieces) {
  std::vector<size_t> sizes;
  for (const auto& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}

}  // namespace

TEST_CASE("traced paths are cut where they step up or down a wall, and nowhere else") {
  constexpr double kTol = 0.05;
  // Along x at 0.1 a step; a step up of `rise` over `run` in XY after the
  // third point.
  const auto stepped = [](double run, double rise) {
    std::vector<Point> points;
    for (int i = 0; i < 3; ++i) points.emplace_back(0.1 * i, 0, -9);
    for (int i = 0; i < 3; ++i) points.emplace_back(0.2 + run + 0.1 * i, 0, -9 + rise);
    return points;
  };
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::vector<size_t> pieces;
  };
  const std::vector<Case> cases = {
      {"foot and ledge 0.42 apart, 5 mm up", stepped(0.42, 5), {3, 3}},
      {"a ledge 5 mm down", stepped(0.42, -5), {3, 3}},
      {"straight up, no way across", stepped(0, 5), {3, 3}},
      {"a slope of 79 degrees", stepped(1, std::tan(79 * M_PI / 180)), {6}},
      {"a steep step within the tolerance", stepped(0.001, 0.04), {6}},
      {"one point", {Point(0, 0, 0)}, {1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(pieceSizes(splitAtWalls({pathOf(c.points)}, kTol)) == c.pieces);
  }
  // Two jumps (ledge, foot, ledge): three pieces, in order; every point kept.
  std::vector<Point> both = {Point(0, -0.4, -4), Point(0.1, -0.4, -4)};
  for (int i = 0; i < 4; ++i) both.emplace_back(0.1 * i, 0, -9);
  both.emplace_back(0.3, -0.4, -4);
  const auto pieces = splitAtWalls({pathOf(both), pathOf(stepped(1, 0))}, kTol);
  CHECK(pieceSizes(pieces) == std::vector<size_t>{2, 4, 1, 6});
  CHECK(pieces[1].front().z == doctest::Approx(-9));
  CHECK(pieces[2].front().z == doctest::Approx(-4));
}
