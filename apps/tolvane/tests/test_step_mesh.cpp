// How closely a STEP solid's mesh follows its surface: every point of every
// triangle (corners, edges and inside) within the deflection the mesher is
// given, for spheres alone and for the curved solids of an assembly.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "StepFixture.h"
#include "StlFixture.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

using namespace stepfixture;

namespace {

// The meshing's chord deviation (StepFile.cpp), in mm.
constexpr double kDeflection = 0.0025;

Point pointOf(const double* p) { return Point(p[0], p[1], p[2]); }

// Distances from the surfaces of writeCurvedSolids' solids, by solid. The
// flat ends of the cylinder and cone count as their planes.
struct Surface {
  const char* name;
  double (*distance)(const Point& p, double sphereRadius);
};

double sphereDistance(const Point& p, double radius) {
  return std::fabs((p - pointOf(kSphereCentre)).Length() - radius);
}

double rodDistance(const Point& p, double) {
  const Point q = p - pointOf(kRodBase);
  return std::min({std::fabs(std::hypot(q.x, q.y) - kRodRadius), std::fabs(q.z), std::fabs(q.z - kRodHeight)});
}

double ringDistance(const Point& p, double) {
  const Point q = p - pointOf(kRingCentre);
  return std::fabs(std::hypot(std::hypot(q.x, q.y) - kRingRadius, q.z) - kRingTube);
}

double coneDistance(const Point& p, double) {
  // The side is the line from (bottom radius, 0) to (top radius, height) in
  // the plane of the axis.
  const Point q = p - pointOf(kConeBase);
  const double rho = std::hypot(q.x, q.y), dr = kConeTop - kConeBottom;
  const double side = std::fabs((rho - kConeBottom) * kConeHeight - q.z * dr) / std::hypot(dr, kConeHeight);
  return std::min({side, std::fabs(q.z), std::fabs(q.z - kConeHeight)});
}

double roundedBoxDistance(const Point& p, double) {
  // From the box shrunk by the rounding, less the rounding.
  double outside = 0, inside = -1e300;
  const double* corner = kRoundedCorner;
  for (int k = 0; k < 3; ++k) {
    const double v = k == 0 ? p.x : k == 1 ? p.y : p.z;
    const double half = kRoundedSize[k] / 2;
    const double q = std::fabs(v - (corner[k] + half)) - (half - kRounding);
    outside += std::max(q, 0.0) * std::max(q, 0.0);
    inside = std::max(inside, q);
  }
  return std::fabs(std::sqrt(outside) + std::min(inside, 0.0) - kRounding);
}

const Surface kSurfaces[] = {{"sphere", sphereDistance},
                             {"cylinder", rodDistance},
                             {"torus", ringDistance},
                             {"cone", coneDistance},
                             {"rounded box", roundedBoxDistance}};

// The largest distance from the surface of the corners of the triangles, and
// of any of their points: a grid of 6 steps a side over each triangle (edge
// midpoints and centroid among them).
struct Deviation {
  double corners = 0, anywhere = 0;
};
Deviation deviation(const tvPolygonObject& object, const Surface& surface, double sphereRadius) {
  constexpr int kSteps = 6;
  Deviation worst;
  for (const CFace2& f : object.GetTriangles()) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    for (const Point& p : {a, b, c})
      worst.corners = std::max(worst.corners, surface.distance(p, sphereRadius));
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; i + j <= kSteps; ++j) {
        const double u = static_cast<double>(i) / kSteps, v = static_cast<double>(j) / kSteps;
        worst.anywhere = std::max(worst.anywhere, surface.distance(a + (b - a) * u + (c - a) * v, sphereRadius));
      }
  }
  return worst;
}

// Edges (between corners at the same single-precision point) that are not
// shared by exactly two triangles: none on a closed mesh without cracks.
size_t unpairedEdges(const tvPolygonObject& object) {
  std::map<std::array<float, 3>, int> index;
  const auto id = [&](const Pointf& p) {
    return index.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<int>(index.size())).first->second;
  };
  std::map<std::pair<int, int>, int> uses;
  for (const CFace2& f : object.GetTriangles()) {
    const int v[3] = {id(f.p1), id(f.p2), id(f.p3)};
    for (int k = 0; k < 3; ++k) ++uses[std::minmax(v[k], v[(k + 1) % 3])];
  }
  size_t unpaired = 0;
  for (const auto& [edge, count] : uses) unpaired += (count != 2 && edge.first != edge.second) ? 1 : 0;
  return unpaired;
}

}  // namespace

TEST_CASE("STEP: curved solids are meshed within the deflection, at corners and inside") {
  struct Case {
    double sphereRadius;
    bool others;
  } cases[] = {{10, false}, {10, true}, {0.5, false}};
  for (const Case& c : cases) {
    CAPTURE(c.sphereRadius);
    CAPTURE(c.others);
    stlfixture::TempFile file("curved.step", "");
    REQUIRE(writeCurvedSolids(file.Utf8(), c.sphereRadius, c.others));
    CPolygonModel2 model;
    CHECK(loadStepFile(file.Utf8(), model));
    REQUIRE(model.GetObjectCount() == (c.others ? 5 : 1));
    for (int i = 0; i < model.GetObjectCount(); ++i) {
      const std::string name = kSurfaces[i].name;
      CAPTURE(name);
      const Deviation d = deviation(*model.GetObject(i), kSurfaces[i], c.sphereRadius);
      CHECK(d.corners < 1e-5);
      CHECK(d.anywhere <= kDeflection);
      CHECK(unpairedEdges(*model.GetObject(i)) == 0u);
      if (i == 0) {  // the sphere's triangles face out of it
        size_t inward = 0;
        for (const CFace2& f : model.GetObject(i)->GetTriangles())
          inward += Point(f.normal).Dot(Point(f.p1) + Point(f.p2) + Point(f.p3) - pointOf(kSphereCentre) * 3) <= 0;
        CHECK(inward == 0u);
      }
    }
  }
}
