// Nesting of a drawing's outlines in the extrusion: each outline's walls face
// out of the material, which depends on how many other outlines enclose it.
// The extrusion finds the enclosing outlines through their boxes; here every
// wall is checked against the count made by testing every pair, on holes in
// holes, islands, outlines that touch or nearly touch, and a random sheet.
// Also the extrusion's progress and its stop.
#include <doctest/doctest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tolvane/DrawingExtrusion.h"
#include "tolvane/PolygonModel2.h"

namespace {

CPolyline polygon(const std::vector<std::pair<double, double>>& points, bool ccw = true) {
  CPolyline p;
  for (const auto& [x, y] : points) p.Add(x, y, 0);
  if (!ccw) p.Reverse();
  return p;
}

CPolyline square(double x0, double y0, double side, bool ccw = true) {
  return polygon({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, ccw);
}

// The count by testing every other outline, as the extrusion defines it.
int enclosingCount(const std::vector<CPolyline>& contours, size_t i) {
  const Point probe = (contours[i][0] + contours[i][1]) * 0.5;
  int depth = 0;
  for (size_t j = 0; j < contours.size(); ++j)
    if (j != i && contours[j].Size() >= 3 && contours[j].WindingNumber(probe) != 0) ++depth;
  return depth;
}

// Checks that the walls (the last faces, two per edge in outline order) face
// the side the pairwise count gives; returns how many outlines were holes.
int checkWalls(const std::vector<CPolyline>& outlines) {
  std::vector<CPolyline> contours;
  size_t wallFaces = 0;
  for (const CPolyline& outline : outlines) {
    CPolyline c = extrusionContour(outline);
    if (c.Size() < 3) continue;
    wallFaces += 2 * static_cast<size_t>(c.Size());
    contours.push_back(std::move(c));
  }
  const std::vector<CFace2> faces = extrudeOutlines(outlines, 2.0);
  REQUIRE(faces.size() >= wallFaces);
  size_t f = faces.size() - wallFaces;
  int holes = 0;
  for (size_t i = 0; i < contours.size(); ++i) {
    const CPolyline& c = contours[i];
    const bool odd = enclosingCount(contours, i) % 2 == 1;
    holes += odd;
    const bool outward = (c.Orientation() > 0) != odd;
    for (int k = 0; k < c.Size(); ++k, f += 2) {
      const Point a = c[k], b = c[(k + 1) % c.Size()];
      const Point right = (b - a).Cross(Point(0, 0, 1));
      const double side = right.x * faces[f].normal.x + right.y * faces[f].normal.y;
      CAPTURE(i);
      CAPTURE(k);
      REQUIRE((side > 0) == outward);
      REQUIRE(faces[f + 1].normal.x == faces[f].normal.x);
    }
  }
  return holes;
}

}  // namespace

TEST_CASE("Extrusion nesting: walls face out of the material as pairwise tests say") {
  const double tiny = std::nextafter(10.0, 11.0) - 10.0;
  struct Case {
    const char* name;
    std::vector<CPolyline> outlines;
    int holes;
  } cases[] = {
      {"islands apart", {square(0, 0, 1), square(3, 0, 1, false), square(0, 3, 2)}, 0},
      {"hole in a hole in a hole",
       {square(0, 0, 10), square(1, 1, 8, false), square(2, 2, 6), square(3, 3, 4, false)},
       2},
      {"two islands in each of two holes",
       {square(0, 0, 20), square(1, 1, 8), square(11, 1, 8), square(2, 2, 2), square(5, 5, 2),
        square(12, 2, 2, false), square(15, 5, 2)},
       2},
      {"listed inside out", {square(3, 3, 4), square(2, 2, 6), square(1, 1, 8), square(0, 0, 10)}, 2},
      // The probe (the first edge's middle) on the other outline's edge, and
      // just outside it.
      {"probe on an edge", {square(0, 0, 10), polygon({{10, 4}, {10, 6}, {12, 5}})}, 0},
      {"probe just outside", {square(0, 0, 10), polygon({{10 + tiny, 4}, {10 + tiny, 6}, {12, 5}})}, 0},
      {"probe just inside", {square(0, 0, 10), polygon({{10 - 4 * tiny, 6}, {10 - 4 * tiny, 4}, {8, 5}})}, 1},
      {"L-shape holding a square in its box, not in itself",
       {polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}), square(5, 5, 2)},
       0},
      {"far from the origin",
       {square(1e6, 1e6, 10), square(1e6 + 1, 1e6 + 1, 8), square(1e6 + 2, 1e6 + 2, 6)},
       1},
      {"a straight outline (not extruded) among others",
       {square(0, 0, 10), polygon({{1, 1}, {2, 2}, {3, 3}}), square(2, 2, 6)},
       1},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    CHECK(checkWalls(c.outlines) == c.holes);
  }
}

TEST_CASE("Extrusion nesting: a random sheet of nested and crossing outlines") {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(0, 100), size(0.5, 30), unit(0, 1);
  std::vector<CPolyline> outlines;
  for (int k = 0; k < 400; ++k) {
    const double x = at(random), y = at(random), s = size(random);
    const bool ccw = unit(random) < 0.5;
    if (k % 3 == 0) {
      // A star-like polygon of 7 points around (x, y).
      std::vector<std::pair<double, double>> points;
      for (int i = 0; i < 7; ++i) {
        const double angle = i * 2 * M_PI / 7, r = s * (0.4 + 0.6 * unit(random));
        points.push_back({x + r * std::cos(angle), y + r * std::sin(angle)});
      }
      outlines.push_back(polygon(points, ccw));
    } else {
      outlines.push_back(square(x, y, s, ccw));
    }
  }
  // Rows of concentric squares inside a few of them.
  for (int k = 0; k < 30; ++k) outlines.push_back(square(200 + k, 200 + k, 60 - 2 * k, k % 2 == 0));
  CHECK(checkWalls(outlines) > 0);
}

TEST_CASE("Extrusion: progress rises to the end, and a stop leaves no model") {
  std::vector<CPolyline> outlines;
  for (int k = 0; k < 10000; ++k) outlines.push_back(square((k % 100) * 2.0, (k / 100) * 2.0, 1));
  std::vector<double> seen;
  auto model = makeExtrudedModel(outlines, 1.0, [&seen](double fraction) {
    seen.push_back(fraction);
    return true;
  });
  REQUIRE(model.get() != nullptr);
  REQUIRE(seen.size() >= 3);
  for (size_t i = 1; i < seen.size(); ++i) CHECK(seen[i] >= seen[i - 1]);
  CHECK(seen.front() >= 0);
  CHECK(seen.back() == 1.0);

  // Stopped at each report in turn: no model, and no report after the stop.
  for (size_t stopAt = 0; stopAt < seen.size(); ++stopAt) {
    CAPTURE(stopAt);
    size_t calls = 0;
    auto stopped = makeExtrudedModel(outlines, 1.0, [&](double) { return calls++ < stopAt; });
    CHECK(stopped.get() == nullptr);
    CHECK(calls == stopAt + 1);
  }
  std::vector<double> faceSeen;
  CHECK(extrudeOutlines(outlines, 1.0, [&](double f) {
          faceSeen.push_back(f);
          return faceSeen.size() < 2;
        }).empty());
  CHECK(faceSeen.size() == 2);
}
