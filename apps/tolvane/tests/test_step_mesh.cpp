// How closely a STEP solid's mesh follows its surface: every point of every
// triangle (corners, edges and inside) within the deflection the mesher is
// given, for spheres alone and for the curved solids of an assembly.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "StepFixture.h"
#include "StlFixture.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

using namespace stepfixture;
using stlfixture::TempFile;

namespace {

// The meshing's chord deviation (src/step/StepCommon.h of the library), in mm.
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

// How often each triangle side runs from one corner to another, corners told
// apart by their single-precision point; sides of a corner to itself are left out.
std::map<std::pair<int, int>, int> directedSideUses(const tvPolygonObject& object) {
  std::map<std::array<float, 3>, int> index;
  const auto id = [&](const Pointf& p) {
    return index.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<int>(index.size())).first->second;
  };
  std::map<std::pair<int, int>, int> uses;
  for (const CFace2& f : object.GetTriangles()) {
    const int v[3] = {id(f.p1), id(f.p2), id(f.p3)};
    for (int k = 0; k < 3; ++k)
      if (v[k] != v[(k + 1) % 3]) ++uses[{v[k], v[(k + 1) % 3]}];
  }
  return uses;
}

// Edges that are not shared by exactly two triangles (either way round):
// none on a closed mesh without cracks.
size_t unpairedEdges(const tvPolygonObject& object) {
  std::map<std::pair<int, int>, int> edges;
  for (const auto& [side, count] : directedSideUses(object)) edges[std::minmax(side.first, side.second)] += count;
  size_t unpaired = 0;
  for (const auto& [edge, count] : edges) unpaired += count != 2 ? 1 : 0;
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
        // Triangles within the deflection on a sphere have a side of at most
        // sqrt(6 R d) (equal sides, the centre deepest): no mesh needs fewer
        // than its area over 2.6 R d. A grid even in the parameters takes
        // twice that.
        const double r = c.sphereRadius, fewest = 4 * M_PI * r * r / (2.6 * r * kDeflection);
        CHECK(model.GetObject(i)->GetTriangleCount() < 1.6 * fewest);
      }
    }
  }
}

namespace {

// The plate of writePlate with kColumns x kRows holes.
constexpr int kColumns = 5, kRows = 4;
constexpr double kPlateW = kPlatePitch * (kColumns + 1), kPlateH = kPlatePitch * (kRows + 1);

// Signed distance in the plane from the plate's rounded outline.
double outlineDistance(double x, double y) {
  const double qx = std::fabs(x - kPlateW / 2) - (kPlateW / 2 - kPlateCorner);
  const double qy = std::fabs(y - kPlateH / 2) - (kPlateH / 2 - kPlateCorner);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - kPlateCorner;
}

// Distance in the plane from the circle of the hole nearest to (x, y).
double holeDistance(double x, double y) {
  const double i = std::clamp(std::round(x / kPlatePitch), 1.0, static_cast<double>(kColumns));
  const double j = std::clamp(std::round(y / kPlatePitch), 1.0, static_cast<double>(kRows));
  return std::fabs(std::hypot(x - kPlatePitch * i, y - kPlatePitch * j) - kPlateHole);
}

double plateDistance(const Point& p, double) {
  return std::min({std::fabs(p.z), std::fabs(p.z - kPlateThickness), holeDistance(p.x, p.y),
                   std::fabs(outlineDistance(p.x, p.y))});
}

// From the plate's edges: the outline and the hole circles at the top and
// the bottom. (Its upright edges are checked by chain: see chainDistance.)
double plateEdgeDistance(const Point& p, double) {
  const double dz = std::min(std::fabs(p.z), std::fabs(p.z - kPlateThickness));
  return std::hypot(dz, std::min(holeDistance(p.x, p.y), std::fabs(outlineDistance(p.x, p.y))));
}

// The upright edges of the plate: the seams of its holes and where the
// outline's arcs meet its sides.
double plateUprightDistance(const Point& p) {
  double d = holeDistance(p.x, p.y);
  const double c = kPlateCorner, w = kPlateW, h = kPlateH;
  const double ends[8][2] = {{c, 0}, {w - c, 0}, {w, c}, {w, h - c}, {w - c, h}, {c, h}, {0, h - c}, {0, c}};
  for (const auto& e : ends) d = std::min(d, std::hypot(p.x - e[0], p.y - e[1]));
  return p.z >= -1e-5 && p.z <= kPlateThickness + 1e-5 ? d : 1e300;
}

// From the edges of writeCurvedSolids' solids: their circles and seams (a
// seam lies where the surface's angle starts, on the side of +x).
double sphereEdgeDistance(const Point& p, double radius) {
  const Point q = p - pointOf(kSphereCentre);
  return q.x >= -1e-5 ? std::max(sphereDistance(p, radius), std::fabs(q.y)) : 1e300;
}

double rodEdgeDistance(const Point& p, double) {
  const Point q = p - pointOf(kRodBase);
  const double rho = std::hypot(q.x, q.y);
  const double seam = q.z >= -1e-5 && q.z <= kRodHeight + 1e-5 ? std::hypot(q.x - kRodRadius, q.y) : 1e300;
  return std::min({std::hypot(rho - kRodRadius, q.z), std::hypot(rho - kRodRadius, q.z - kRodHeight), seam});
}

double ringEdgeDistance(const Point& p, double) {
  const Point q = p - pointOf(kRingCentre);
  const double equator = std::hypot(std::hypot(q.x, q.y) - (kRingRadius + kRingTube), q.z);
  const double meridian =
      q.x > 0 ? std::hypot(q.y, std::hypot(q.x - kRingRadius, q.z) - kRingTube) : 1e300;
  return std::min(equator, meridian);
}

double coneEdgeDistance(const Point& p, double) {
  const Point q = p - pointOf(kConeBase);
  const double rho = std::hypot(q.x, q.y);
  const double seam = q.x > 0 ? std::max(std::fabs(q.y), coneDistance(p, 0)) : 1e300;
  return std::min({std::hypot(rho - kConeBottom, q.z), std::hypot(rho - kConeTop, q.z - kConeHeight), seam});
}

double roundedBoxEdgeDistance(const Point& p, double) {
  // An edge lies where the point passes from one face to the next: one of its
  // offsets from the box shrunk by the rounding is 0.
  double nearest = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double v = k == 0 ? p.x : k == 1 ? p.y : p.z;
    const double half = kRoundedSize[k] / 2;
    nearest = std::min(nearest, std::fabs(std::fabs(v - (kRoundedCorner[k] + half)) - (half - kRounding)));
  }
  return std::max(nearest, roundedBoxDistance(p, 0));
}

double meshVolume(const tvPolygonObject& object) {
  double six = 0;
  for (const CFace2& f : object.GetTriangles()) six += Point(f.p1).Dot(Point(f.p2).Cross(Point(f.p3)));
  return six / 6;
}

// The largest distance of a chain's points from the solid's edges; a chain
// straight up the plate is held to the plate's upright edges.
double chainDistance(const CPolylinef& chain, double (*edge)(const Point&, double), bool plate) {
  bool upright = plate && chain.Size() > 1;
  for (const Pointf& p : chain.m_points)
    upright = upright && std::hypot(p.x - chain.m_points[0].x, p.y - chain.m_points[0].y) < 1e-5;
  double worst = 0;
  for (const Pointf& p : chain.m_points)
    worst = std::max(worst, upright ? plateUprightDistance(Point(p)) : edge(Point(p), 10));
  return worst;
}

}  // namespace

TEST_CASE("STEP: planar faces keep the mesh on the part, its edges and its volume") {
  // The volumes are those the mesher gave when it filled planes its own way
  // (with the same boundary nodes, the same volume to rounding); the
  // sphere's, the torus's and the cone's since they are meshed in rows of
  // their own (the cone's 4 * pi * 84 = 1055.575 mm^3 whole, its mesh 0.19
  // mm^3 less).
  struct Solid {
    const char* name;
    double (*surface)(const Point&, double);
    double (*edge)(const Point&, double);
    double volume;
  };
  const Solid plate[] = {{"holed plate", plateDistance, plateEdgeDistance, 11973.9620545}};
  const Solid curved[] = {{"sphere", sphereDistance, sphereEdgeDistance, 4186.95030081},
                          {"cylinder", rodDistance, rodEdgeDistance, 2826.64902188},
                          {"torus", ringDistance, ringEdgeDistance, 2130.7552199},
                          {"cone", coneDistance, coneEdgeDistance, 1055.38758731},
                          {"rounded box", roundedBoxDistance, roundedBoxEdgeDistance, 3504.72616045}};
  struct Case {
    const char* name;
    bool (*write)(const std::string&);
    const Solid* solids;
    int count;
  } cases[] = {{"plate", [](const std::string& path) { return writePlate(path, kColumns, kRows); }, plate, 1},
               {"curved solids", [](const std::string& path) { return writeCurvedSolids(path, 10, true); }, curved,
                5}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    stlfixture::TempFile file("planes.step", "");
    REQUIRE(c.write(file.Utf8()));
    CPolygonModel2 model;
    CHECK(loadStepFile(file.Utf8(), model));
    REQUIRE(model.GetObjectCount() == c.count);
    for (int i = 0; i < c.count; ++i) {
      const Solid& solid = c.solids[i];
      const std::string name = solid.name;
      CAPTURE(name);
      const tvPolygonObject& object = *model.GetObject(i);
      const Deviation d = deviation(object, Surface{solid.name, solid.surface}, 10);
      CHECK(d.corners < 1e-5);
      CHECK(d.anywhere <= kDeflection);
      double chains = 0;
      size_t chainCount = 0;
      for (const auto& list : {object.GetClosedChains(), object.GetOpenChains()})
        for (const CPolylinef& chain : list) {
          chains = std::max(chains, chainDistance(chain, solid.edge, solid.edge == plateEdgeDistance));
          ++chainCount;
        }
      CHECK(chainCount > 0);
      CHECK(chains < 1e-5);
      CHECK(unpairedEdges(object) == 0u);
      CHECK(meshVolume(object) == doctest::Approx(solid.volume).epsilon(1e-6));
    }
  }
}

namespace {

// Triangle sides (between corners at the same single-precision point) not
// met exactly once the other way: none on a closed mesh without folds.
size_t sidesNotMetOnceBack(const tvPolygonObject& object) {
  const auto uses = directedSideUses(object);
  size_t bad = 0;
  for (const auto& [side, count] : uses) {
    const auto back = uses.find({side.second, side.first});
    bad += (count != 1 || back == uses.end() || back->second != 1) ? 1 : 0;
  }
  return bad;
}

}  // namespace

TEST_CASE("STEP: every solid comes in closed, without folds at a cone's point or collapsed triangles") {
  TempFile cone("pointed_cone.step", "");
  REQUIRE(writePointedCone(cone.Utf8()));
  TempFile half("half_cone.step", "");
  REQUIRE(writeHalfCone(half.Utf8()));
  TempFile curved("curved.step", "");
  REQUIRE(writeCurvedSolids(curved.Utf8(), 8, true));
  const std::string models = TV_MODELS_DIR;
  // The half cone and PRO7071.stp's pointed cone (its point at 0, 350, 100)
  // are meshed with a fan of flat triangles along one ruling, which single
  // precision turned either way. trj3_s1-ct-203.stp's edges hold only within
  // 0.004 to 0.07 mm, so that faces are meshed within twice that; the
  // spheres among them lost triangles to collapse (18,000 to 34,000 open
  // sides in one solid).
  const struct {
    std::string path;
    int solids;
    bool looseEdges;
  } cases[] = {{cone.Utf8(), 2, false},
               {half.Utf8(), 1, false},
               {curved.Utf8(), 5, false},
               {models + "/PRO7071.stp", 4, false},
               {models + "/trj3_s1-ct-203.stp", 11, true}};
  for (const auto& c : cases) {
    CAPTURE(c.path);
    CPolygonModel2 model;
    StepReadReport report;
    REQUIRE(loadStepFile(c.path, model, true, {}, &report));
    REQUIRE(model.GetObjectCount() == c.solids);
    for (int i = 0; i < model.GetObjectCount(); ++i) {
      CAPTURE(i);
      CHECK(sidesNotMetOnceBack(*model.GetObject(i)) == 0u);
    }
    CHECK(report.openSolids.empty());
    // Faces the file's tolerance made coarser are named with it and with
    // what their mesh holds.
    CHECK(report.coarseFaces.empty() == !c.looseEdges);
    for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
      CHECK(face.fileTolerance * 2 > kDeflection);
      CHECK(face.deviation > kDeflection);
    }
  }
}

TEST_CASE("STEP: a face whose boundary crosses itself in its parameters is filled from its boundary") {
  // trj6_b1-ec-214.stp: faces 59 and 87 are B-spline slivers (4.5 mm round,
  // 0.05 mm wide) of about 5,000 boundary nodes whose boundary crosses
  // itself in the surface's parameters; left out, they opened the solid by
  // 10,111 sides. What stays open is a 0.15 micrometre edge of the file (its
  // tolerance 0.01 mm) that a corner face closed by two collapsed edges does
  // not meet: named.
  CPolygonModel2 model;
  StepReadReport report;
  REQUIRE(loadStepFile(std::string(TV_MODELS_DIR) + "/trj6_b1-ec-214.stp", model, true, {}, &report));
  REQUIRE(model.GetObjectCount() == 1);
  int slivers = 0;
  for (const StepReadReport::CoarseFace& face : report.coarseFaces)
    if (face.face == 59 || face.face == 87) {
      ++slivers;
      CHECK(face.deviation >= 0);
      CHECK(face.deviation < 0.1);
    }
  CHECK(slivers == 2);
  const size_t open = sidesNotMetOnceBack(*model.GetObject(0));
  CHECK(open <= 6u);
  if (open > 0) {
    REQUIRE(report.openSolids.size() == 1u);
    CHECK(report.openSolids[0].openSides == open);
  }
}

TEST_CASE("STEP: a B-spline face whose mesh lies off its surface is meshed finer, one within the deflection is not named") {
  // trj2_io1-ca-214.stp: 24 of its 29 faces are B-spline surfaces, meshed
  // under the mesher's own control of the deflection. Faces 17 and 21 (each
  // half a ring's chamfer) it leaves 0.0028 mm off their surfaces at their
  // triangles' centres, up to 0.0040 mm at other points of a lattice over
  // them (0.0061 by its own reckoning): they are meshed again finer, within
  // the deflection, and not named. The other B-spline faces lie within the
  // deflection (their points at the mean of their corners' parameters lie
  // up to 0.015 mm to the side: not to be named).
  CPolygonModel2 model;
  StepReadReport report;
  REQUIRE(loadStepFile(std::string(TV_MODELS_DIR) + "/trj2_io1-ca-214.stp", model, true, {}, &report));
  REQUIRE(model.GetObjectCount() == 1);
  CHECK(report.openSolids.empty());
  for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
    CAPTURE(face.face);
    CAPTURE(face.surface);
    CAPTURE(face.deviation);
    FAIL_CHECK("a face is named");
  }
}

TEST_CASE("STEP: a small part's face whose boundary runs back across itself in its parameters is filled from it") {
  // writeCollapsedWall: a plate's outer wall written on the plate's middle
  // plane, its top and bottom edges on about the same curve of that plane's
  // parameters, crossing it at shallow angles; over 2,000 boundary nodes,
  // too many to restore the boundary's links. The wall is left out of the
  // meshing and filled from its neighbours' nodes, as with the 1.6 MB part
  // above, also with a face's node budget lowered as the fuzz target does.
  TempFile file("collapsed_wall.step", "");
  REQUIRE(writeCollapsedWall(file.Utf8(), 4));
  for (const int budget : {0, 200})
    for (const bool parallel : {false, true}) {
      CAPTURE(budget);
      CAPTURE(parallel);
      setStepFaceNodeBudget(budget);
      CPolygonModel2 model;
      StepReadReport report;
      const bool read = loadStepFile(file.Utf8(), model, parallel, {}, &report);
      setStepFaceNodeBudget(0);
      REQUIRE(read);
      REQUIRE(model.GetObjectCount() == 1);
      CHECK(sidesNotMetOnceBack(*model.GetObject(0)) == 0u);
      CHECK(report.openSolids.empty());
      // Named with the distance of its fill from the middle plane.
      int walls = 0;
      for (const StepReadReport::CoarseFace& face : report.coarseFaces)
        if (face.kind == "OTHER") {
          ++walls;
          CHECK(face.deviation > 0);
          CHECK(face.deviation <= kCollapsedWallThickness / 2 + 1e-6);
        }
      CHECK(walls == 1);
    }
}

TEST_CASE("STEP: a face too large for its budget at the deflection is meshed coarser and named") {
  // A sphere of radius 1000 would need about a million nodes at 0.0025 mm.
  TempFile big("big_sphere.step", "");
  REQUIRE(writeCurvedSolids(big.Utf8(), 1000, false));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    CPolygonModel2 model;
    StepReadReport report;
    REQUIRE(loadStepFile(big.Utf8(), model, parallel, {}, &report));
    // On a machine so busy that the coarser tries run out of their time as
    // well, the sphere is filled from its boundary alone, one meridian that
    // holds none of it: it is left out, and named so.
    if (model.GetObjectCount() == 0) {
      REQUIRE(report.coarseFaces.size() == 1u);
      CHECK(report.coarseFaces[0].deviation < 0);
      continue;
    }
    REQUIRE(model.GetObjectCount() == 1);
    const tvPolygonObject& sphere = *model.GetObject(0);
    CHECK(sphere.GetTriangleCount() < 600000);
    CHECK(sidesNotMetOnceBack(sphere) == 0);
    REQUIRE(!report.coarseFaces.empty());
    double worst = 0;
    for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
      CHECK(face.solid == 1);
      CHECK(face.kind == "SHPERE");
      CHECK(face.surface == "sphere");
      CHECK(face.deviation > kDeflection);
      worst = std::max(worst, face.deviation);
    }
    // What is named is what the mesh holds: its corners on the sphere, its
    // insides within the deviation named (and the single-precision rounding
    // of points 1000 from the origin).
    const Deviation measured = deviation(sphere, kSurfaces[0], 1000);
    CHECK(measured.corners < 1e-3);
    CHECK(measured.anywhere <= worst * 1.05 + 2e-4);
    CHECK(report.openSolids.empty());
  }
}

namespace {

// The distance of p from a solid of revolution of writeCone, writeCylinder,
// writeSphereZone or writeTorus: from its curved surface or its flat faces
// (the planes it is cut by), whichever is nearest.
struct Revolved {
  enum Kind { kCone, kSphere, kTorus, kCylinder, kFilletedRing, kRevolvedRing } kind;
  double at[3];
  // Cone: base and top radius, height. Sphere: radius, lowest and highest
  // latitude. Torus: major and minor radius. Cylinder: radius, unused, height.
  // Filleted ring (its rounding a torus) and revolved ring (a surface of
  // revolution): outer radius, rounding, height.
  double a, b, c;
  double sweep;
  bool inches;
  // Filleted and revolved ring: its inner radius, and whether its inner top
  // edge is rounded rather than its outer.
  double inner = 0;
  bool innerEdge = false;
};

// Distances in the plane of an axis, (rho, z): from a segment, and from an
// arc of a circle between two angles.
double segmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  return Point(x0, y0, 0).DistanceToSegment(Point(x1, y1, 0), Point(x, y, 0));
}

double arcDistance(double x, double y, double cx, double cy, double r, double from, double to) {
  const double angle = std::atan2(y - cy, x - cx);
  if (angle >= from && angle <= to) return std::fabs(std::hypot(x - cx, y - cy) - r);
  return std::min(std::hypot(x - cx - r * std::cos(from), y - cy - r * std::sin(from)),
                  std::hypot(x - cx - r * std::cos(to), y - cy - r * std::sin(to)));
}

// From the section of writeFilletedRing's ring.
double filletedRingDistance(const Revolved& s, double rho, double z) {
  const double in = s.inner, out = s.a, f = s.b, h = s.c;
  if (s.innerEdge)
    return std::min({segmentDistance(rho, z, in, 0, out, 0), segmentDistance(rho, z, out, 0, out, h),
                     segmentDistance(rho, z, out, h, in + f, h), arcDistance(rho, z, in + f, h - f, f, M_PI / 2, M_PI),
                     segmentDistance(rho, z, in, h - f, in, 0)});
  return std::min({segmentDistance(rho, z, in, 0, out, 0), segmentDistance(rho, z, out, 0, out, h - f),
                   arcDistance(rho, z, out - f, h - f, f, 0, M_PI / 2), segmentDistance(rho, z, out - f, h, in, h),
                   segmentDistance(rho, z, in, h, in, 0)});
}

double revolvedDistance(const Revolved& s, const Point& p) {
  const Point q = p - pointOf(s.at);
  const double rho = std::hypot(q.x, q.y);
  double curved = 0;
  std::vector<double> planes;
  switch (s.kind) {
    case Revolved::kCone: {
      const double dr = s.b - s.a;
      curved = std::fabs((rho - s.a) * s.c - q.z * dr) / std::hypot(dr, s.c);
      planes = {std::fabs(q.z), std::fabs(q.z - s.c)};
      break;
    }
    case Revolved::kSphere: {
      curved = std::fabs(q.Length() - s.a);
      for (double latitude : {s.b, s.c})
        if (std::fabs(std::fabs(latitude) - M_PI / 2) > 1e-9) planes.push_back(std::fabs(q.z - s.a * std::sin(latitude)));
      break;
    }
    case Revolved::kTorus: curved = std::fabs(std::hypot(rho - s.a, q.z) - s.b); break;
    case Revolved::kCylinder:
      curved = std::fabs(rho - s.a);
      planes = {std::fabs(q.z), std::fabs(q.z - s.c)};
      break;
    case Revolved::kFilletedRing:
    case Revolved::kRevolvedRing: curved = filletedRingDistance(s, rho, q.z); break;
  }
  if (s.sweep < 2 * M_PI) {
    // The half planes at angle 0 and at the sweep, as full planes through the axis.
    planes.push_back(std::fabs(q.y));
    planes.push_back(std::fabs(-std::sin(s.sweep) * q.x + std::cos(s.sweep) * q.y));
  }
  double nearest = curved;
  for (double d : planes) nearest = std::min(nearest, d);
  return nearest;
}

bool writeRevolved(const Revolved& s, const std::string& path) {
  switch (s.kind) {
    case Revolved::kCone: return writeCone(path, s.at, s.a, s.b, s.c, s.sweep, s.inches);
    case Revolved::kSphere: return writeSphereZone(path, s.at, s.a, s.b, s.c, s.sweep, s.inches);
    case Revolved::kTorus: return writeTorus(path, s.at, s.a, s.b, s.sweep, s.inches);
    case Revolved::kCylinder: return writeCylinder(path, s.at, s.a, s.c, s.sweep, s.inches);
    case Revolved::kFilletedRing:
    case Revolved::kRevolvedRing:
      return writeFilletedRing(path, s.at, s.inner, s.a, s.c, s.b, s.innerEdge, s.sweep, s.inches,
                               s.kind == Revolved::kRevolvedRing);
  }
  return false;
}

// Moves the point of the file's first vertex by `offset` along x, so that
// the vertex lies off its edges and faces by that much.
bool loosenFirstVertex(const std::string& path, double offset) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t vertex = text.find("VERTEX_POINT('',#");
  if (vertex == std::string::npos) return false;
  const std::string id = text.substr(vertex + 16, text.find(')', vertex) - vertex - 16);
  const size_t point = text.find(id + " = CARTESIAN_POINT('',(");
  if (point == std::string::npos) return false;
  const size_t x = point + id.size() + 23;
  const size_t comma = text.find(',', x);
  std::ostringstream moved;
  moved.imbue(std::locale::classic());
  moved.precision(17);
  moved << std::stod(text.substr(x, comma - x)) + offset;
  text.replace(x, comma - x, moved.str());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return true;
}

}  // namespace

TEST_CASE("STEP: cones, spheres and tori placed and cut to fold their meshes come in closed and named truly") {
  // Fans of flat triangles lie along a cone's ruling at its point, and
  // single precision turns them either way the farther the part lies from
  // the origin; a sphere's rows crowd near a pole its face stops short of;
  // slivers leave triangles no wider than the rounding. Each case as it is;
  // with a vertex 0.01 mm off its edges (the face meshed within twice that
  // and named with what its mesh holds); and with a budget of nodes so small
  // that the curved face is meshed coarser, or from its boundary alone, or
  // left out (a whole sphere's boundary is one meridian: filled from it, it
  // held no triangle but was named as within 0.0012 mm).
  const double pi = M_PI;
  const Revolved cases[] = {
      {Revolved::kCone, {0, 0, 0}, 8, 0, 12, 2 * pi, false},
      {Revolved::kCone, {0, 0, -12}, 8, 0, 12, 2 * pi, false},
      {Revolved::kCone, {0.001, -0.002, 0}, 8, 0, 12, pi, false},
      {Revolved::kCone, {0, 350, 0}, 20, 0, 40, pi, false},
      {Revolved::kCone, {0, 350, 0}, 20, 0, 40, pi / 2, false},
      {Revolved::kCone, {5000, -3000, 2000}, 20, 0, 30, pi, false},
      {Revolved::kCone, {0, 254, 0}, 25.4, 0, 50.8, pi, true},
      {Revolved::kCone, {100, 350, 0}, 10, 0, 10, 0.02, false},
      {Revolved::kCone, {0, 0, 0}, 30, 0, 0.5, 2 * pi, false},
      {Revolved::kCone, {0, 0, 0}, 0.5, 0, 40, 2 * pi, false},
      {Revolved::kCone, {0, 0, 0}, 10, 9.99, 5, 2 * pi, false},
      {Revolved::kSphere, {0, 0, 0}, 6, -0.3, pi / 2 - 0.02, 2 * pi, false},
      {Revolved::kSphere, {0, 0, 0}, 6, -pi / 2, pi / 2 - 1e-4, 2 * pi, false},
      {Revolved::kSphere, {200, 350, 100}, 20, pi / 2 - 0.05, pi / 2, 2 * pi, false},
      {Revolved::kSphere, {0, 0, 0}, 10, -0.5, 1.5, pi / 2, false},
      {Revolved::kSphere, {0, 0, 0}, 25.4, 0, pi / 2, 2 * pi, true},
      {Revolved::kSphere, {5000, -3000, 2000}, 10, -pi / 2, pi / 2, 2 * pi, false},
      {Revolved::kSphere, {0, 0, 0}, 10, -pi / 2, pi / 2, 0.01, false},
      {Revolved::kSphere, {0, 0, 0}, 10, 0.3, 0.301, 2 * pi, false},
      {Revolved::kTorus, {0, 0, 0}, 8, 2, 0, pi / 2, false},
      {Revolved::kTorus, {0, 0, 0}, 9, 3, 0, 2 * pi, false},
      {Revolved::kTorus, {0, 0, 0}, 25.4, 6.35, 0, pi, true},
      {Revolved::kTorus, {0, 0, 0}, 20, 0.2, 0, 2 * pi, false},
      {Revolved::kTorus, {0, 0, 0}, 10, 2, 0, 0.01, false},
      {Revolved::kTorus, {5000, -3000, 2000}, 10, 2, 0, 2 * pi, false},
      // Quarters of a torus's tube rounding an edge, bounded along its rows.
      {Revolved::kFilletedRing, {0, 0, 0}, 50, 12.5, 30, 2 * pi, false, 20, false},
      {Revolved::kFilletedRing, {0, 0, 0}, 15, 1.5, 6, 2 * pi, false, 5, true},
      {Revolved::kFilletedRing, {0, 0, 0}, 38.1, 6.35, 25.4, pi, true, 12.7, false},
      {Revolved::kFilletedRing, {0, 0, 0}, 200, 0.5, 10, 2 * pi, false, 180, false},
      {Revolved::kFilletedRing, {5000, -3000, 2000}, 20, 2, 5, pi / 2, false, 8, true},
      // The same roundings as surfaces of revolution of their arcs.
      {Revolved::kRevolvedRing, {0, 0, 0}, 50, 12.5, 30, 2 * pi, false, 20, false},
      {Revolved::kRevolvedRing, {0, 0, 0}, 15, 1.5, 6, 2 * pi, false, 5, true},
      {Revolved::kRevolvedRing, {0, 0, 0}, 38.1, 6.35, 25.4, pi, true, 12.7, false},
  };
  enum Mode { kAsWritten, kLooseVertex, kSmallBudget };
  for (const Revolved& c : cases)
    for (const Mode mode : {kAsWritten, kLooseVertex, kSmallBudget}) {
      CAPTURE(c.kind);
      CAPTURE(c.at[0]);
      CAPTURE(c.at[1]);
      CAPTURE(c.a);
      CAPTURE(c.b);
      CAPTURE(c.c);
      CAPTURE(c.sweep);
      CAPTURE(c.inches);
      CAPTURE(c.inner);
      CAPTURE(c.innerEdge);
      CAPTURE(mode);
      TempFile file("revolved.step", "");
      REQUIRE(writeRevolved(c, file.Utf8()));
      if (mode == kLooseVertex) REQUIRE(loosenFirstVertex(file.Utf8(), c.inches ? 0.01 / 25.4 : 0.01));
      CPolygonModel2 model;
      StepReadReport report;
      setStepFaceNodeBudget(mode == kSmallBudget ? 500 : 0);
      const bool read = loadStepFile(file.Utf8(), model, true, {}, &report);
      setStepFaceNodeBudget(0);
      REQUIRE(read);
      REQUIRE(report.solids == 1);
      if (model.GetObjectCount() == 0) {
        // Nothing of the solid was kept: its faces are named as left out.
        CHECK(mode == kSmallBudget);
        REQUIRE(!report.coarseFaces.empty());
        for (const StepReadReport::CoarseFace& face : report.coarseFaces) CHECK(face.deviation < 0);
        continue;
      }
      REQUIRE(model.GetObjectCount() == 1);
      const tvPolygonObject& object = *model.GetObject(0);
      CHECK(object.GetTriangleCount() > 0);
      // Closed, or what is open named.
      const size_t open = sidesNotMetOnceBack(object);
      if (mode == kSmallBudget && open > 0) {
        REQUIRE(report.openSolids.size() == 1u);
        CHECK(report.openSolids[0].openSides > 0u);
      } else {
        CHECK(open == 0u);
        CHECK(report.openSolids.empty());
      }
      // The largest distance of the mesh from the part, at corners and at
      // any point, in millimetres.
      double corners = 0, anywhere = 0;
      for (const CFace2& f : object.GetTriangles()) {
        const Point a(f.p1), b(f.p2), d(f.p3);
        for (const Point& p : {a, b, d}) corners = std::max(corners, revolvedDistance(c, p));
        for (int i = 0; i <= 6; ++i)
          for (int j = 0; i + j <= 6; ++j)
            anywhere = std::max(anywhere, revolvedDistance(c, a + (b - a) * (i / 6.0) + (d - a) * (j / 6.0)));
      }
      // Points far from the origin keep about 7 digits.
      const double rounding = 2e-7 * (pointOf(c.at).Length() + c.a + 50);
      if (mode == kAsWritten) {
        CHECK(report.coarseFaces.empty());
        if (c.kind == Revolved::kCone) {
          // A cone is straight along its side: a fan of its base circle's
          // chords (each within the deflection) holds it, and its ends and
          // sides are flat. The mesher's grid took 70 to 800 times that.
          const double chords = c.sweep / (2 * std::acos(1 - kDeflection / std::max(c.a, c.b)));
          CHECK(object.GetTriangleCount() < 40 * chords + 50);
        }
        if (c.kind == Revolved::kTorus || c.kind == Revolved::kFilletedRing) {
          // As on a sphere, a triangle within the deflection covers at most
          // 2.6 d / sqrt(|K|) where the surface bends by K: summed over a
          // torus, sweep * sqrt(r) * the integral of sqrt(|cos v| (R + r cos v))
          // over its tube's angles v, over 2.6 d (a bound where the tube
          // bends both ways, on its outer half; about as much again on its
          // inner half). Rows take about 1.5 times that; the mesher's grid,
          // as fine along every row as the outermost needs, took 1.7 to 2.
          // A face cut short has as many triangles by its ends as their
          // chords, a few times over.
          const bool ring = c.kind == Revolved::kFilletedRing;
          const double r = c.b, major = !ring ? c.a : c.innerEdge ? c.inner + r : c.a - r;
          const double from = !ring ? 0 : c.innerEdge ? pi / 2 : 0, to = !ring ? 2 * pi : from + pi / 2;
          double bend = 0;
          constexpr int kSteps = 720;
          for (int k = 0; k < kSteps; ++k) {
            const double v = from + (k + 0.5) * (to - from) / kSteps;
            bend += std::sqrt(std::fabs(std::cos(v)) * (major + r * std::cos(v))) * (to - from) / kSteps;
          }
          const double fewest = c.sweep * std::sqrt(r) * bend / (2.6 * kDeflection);
          const auto chords = [&](double radius) { return c.sweep / (2 * std::acos(1 - kDeflection / radius)); };
          // A ring's other faces are filled from its circles: the chords of
          // its bottom two, its top edge left sharp and the rounding's two.
          const double ends = !ring ? 8 * chords(r) * 2 * pi / c.sweep
                                    : 4 * (chords(c.inner) + chords(c.a) + chords(c.innerEdge ? c.a : c.inner) +
                                           chords(c.innerEdge ? c.inner : c.a) + chords(major));
          CHECK(object.GetTriangleCount() < 1.65 * fewest + ends);
        }
        CHECK(corners < 1e-5 + rounding);
        CHECK(anywhere <= kDeflection + rounding);
        continue;
      }
      // What is named holds: no point of the mesh lies farther from the
      // part than named (a face left out is named as such).
      double named = 0;
      bool leftOut = false;
      for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
        CHECK(face.solid == 1);
        if (face.deviation < 0) {
          leftOut = true;
          continue;
        }
        named = std::max(named, face.deviation);
        if (mode == kLooseVertex) {
          // Named where the mesh holds more than asked; meshed within twice
          // the tolerance, from vertices within it.
          CHECK(face.fileTolerance == doctest::Approx(0.01).epsilon(0.05));
          CHECK(face.deviation > kDeflection);
          CHECK(face.deviation <= 6 * face.fileTolerance + rounding);
        } else {
          CHECK(face.fileTolerance == 0);
        }
      }
      if (mode == kLooseVertex) CHECK(corners <= 0.0101 + rounding);
      if (leftOut) continue;
      if (named > 0)
        CHECK(anywhere <= named * 1.05 + rounding);
      else
        CHECK(anywhere <= kDeflection + (mode == kLooseVertex ? 0.0101 : 0) + rounding);
    }
}

TEST_CASE("STEP: a cone written beyond its surface's apex is meshed within the deflection and not named") {
  // Its side lies where the surface's radius parameter is negative: the
  // distance from the surface is from the cone's other half there, not
  // twice the radius off (it was named as within 24 mm and meshed again on
  // the mesher's grid).
  TempFile file("beyond_apex.step", "");
  REQUIRE(writeConeBeyondApex(file.Utf8()));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    CPolygonModel2 model;
    StepReadReport report;
    REQUIRE(loadStepFile(file.Utf8(), model, parallel, {}, &report));
    REQUIRE(model.GetObjectCount() == 1);
    CHECK(report.coarseFaces.empty());
    for (const auto& face : report.coarseFaces) {
      CAPTURE(face.face);
      CHECK(face.deviation == 0);
    }
    CHECK(report.openSolids.empty());
    // Every triangle's corners and centre on the cone (or its base).
    const double slope = 15.0 / 20.0, cosine = 20.0 / 25.0;
    double worst = 0;
    for (const CFace2& f : model.GetObject(0)->GetTriangles())
      for (const Point& p : {Point(f.p1), Point(f.p2), Point(f.p3), (Point(f.p1) + Point(f.p2) + Point(f.p3)) * (1.0 / 3)}) {
        const double side = std::fabs(std::hypot(p.x, p.y) - (20 - p.z) * slope) * cosine;
        worst = std::max(worst, std::min(side, std::fabs(p.z)));
      }
    CHECK(worst <= kDeflection * 1.01);
  }
}

TEST_CASE("STEP: a part far from the origin is named where the points kept lie off its surfaces") {
  // 100 m out the model keeps its points 0.0078 mm apart, and the triangles
  // counted as flat there are taller: a sphere cut by two planes lay 0.031
  // mm off its surfaces, and nothing named it.
  const double centre[3] = {100000, 0, 0}, radius = 25, lowest = -0.6, highest = 0.6;
  TempFile file("far_sphere.step", "");
  REQUIRE(writeSphereZone(file.Utf8(), centre, radius, lowest, highest, 2 * M_PI, false));
  CPolygonModel2 model;
  StepReadReport report;
  REQUIRE(loadStepFile(file.Utf8(), model, false, {}, &report));
  REQUIRE(model.GetObjectCount() == 1);
  CHECK(report.farthest == doctest::Approx(centre[0] + radius).epsilon(1e-6));
  // How far the kept triangles lie from the nearest of the sphere and its
  // two planes, at their corners, centres and the middles of their sides.
  const auto distance = [&](const Point& p) {
    const Point q = p - pointOf(centre);
    return std::min({std::fabs(q.Length() - radius), std::fabs(q.z - radius * std::sin(lowest)),
                     std::fabs(q.z - radius * std::sin(highest))});
  };
  double worst = 0;
  for (const CFace2& f : model.GetObject(0)->GetTriangles()) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    for (const Point& p : {a, b, c, (a + b + c) * (1.0 / 3), (a + b) * 0.5, (b + c) * 0.5, (c + a) * 0.5})
      worst = std::max(worst, distance(p));
  }
  CAPTURE(worst);
  REQUIRE(worst > kDeflection);
  // The spacing of points there: the part's place is told with it (after
  // opening), and a face lying off by more than it and the deflection is
  // named with what it holds.
  const float reach = static_cast<float>(report.farthest);
  const double spacing = static_cast<double>(std::nextafter(reach, std::numeric_limits<float>::infinity()) - reach);
  CHECK(spacing > kDeflection);
  double named = 0;
  for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
    CHECK(face.solid == 1);
    CHECK(face.deviation > kDeflection);
    named = std::max(named, face.deviation);
  }
  CHECK((named >= worst * (1 - 1e-6) || worst <= kDeflection * 1.05 + spacing));

  // A sphere of R 25 cut by two tilted planes 100 m out. Triangles up to
  // 0.095 mm tall count as flat there: those of the planes flipped with the
  // sphere's across the edges they share lay 0.046 mm off all three
  // surfaces, and the three faces were named. Its kept triangles lie within
  // the deflection and the spacing of points there, closed, and none is
  // named.
  CPolygonModel2 cut;
  StepReadReport cutReport;
  REQUIRE(loadStepFile(std::string(TV_TEST_DATA_DIR) + "/step/spherecut_off100000.step", cut, true, {}, &cutReport));
  REQUIRE(cut.GetObjectCount() == 1);
  CHECK(cutReport.farthest > 100000);
  CHECK(cutReport.openSolids.empty());
  // The sphere and its planes as the file gives them (a point, a normal).
  const Point cutCentre(100000, 70000, 1000);
  const double cutRadius = 25;
  const std::array<std::array<Point, 2>, 2> planes = {
      {{Point(1.000609708009E+05, 6.994054351545E+04, 999.11802064227),
        Point(-0.183812426682, -0.297374874078, -0.936899768419)},
       {Point(9.994724562192E+04, 6.99384774909E+04, 971.27428909031),
        Point(-0.511016882349, -0.180175803048, 0.840475119174)}}};
  const auto cutDistance = [&](const Point& p) {
    double d = std::fabs((p - cutCentre).Length() - cutRadius);
    for (const auto& plane : planes) d = std::min(d, std::fabs((p - plane[0]).Dot(plane[1])));
    return d;
  };
  double cutWorst = 0;
  for (const CFace2& f : cut.GetObject(0)->GetTriangles()) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    for (const Point& p : {a, b, c, (a + b + c) * (1.0 / 3), (a + b) * 0.5, (b + c) * 0.5, (c + a) * 0.5})
      cutWorst = std::max(cutWorst, cutDistance(p));
  }
  CAPTURE(cutWorst);
  const float cutReach = static_cast<float>(cutReport.farthest);
  const double cutSpacing =
      static_cast<double>(std::nextafter(cutReach, std::numeric_limits<float>::infinity()) - cutReach);
  CHECK(cutWorst <= kDeflection * 1.05 + cutSpacing);
  for (const StepReadReport::CoarseFace& face : cutReport.coarseFaces) {
    CAPTURE(face.face);
    CAPTURE(face.deviation);
    FAIL_CHECK("a face is named");
  }
}

TEST_CASE("STEP: curved solids of metres, near and far from the origin, come in coarser and named truly") {
  // At 0.0025 mm the curved face of each but the cylinders and cones
  // (straight along their side) is far over a face's budget of nodes or
  // memory (a sphere of 5 m would need millions of nodes): it comes in
  // meshed coarser, named with what its mesh holds, or left out and named
  // so; the solid closed, or its open places named. A cone in circles keeps
  // within the budget or, meshed coarser, is named. Measured for time and
  // memory by the benchmark of large solids.
  const double pi = M_PI;
  const double far[3] = {100000, -60000, 20000};
  const Revolved cases[] = {
      {Revolved::kSphere, {0, 0, 0}, 5000, -pi / 2, pi / 2, 2 * pi, false},
      {Revolved::kSphere, {far[0], far[1], far[2]}, 5080, -0.5, 1, 1.5 * pi, true},
      {Revolved::kTorus, {0, 0, 0}, 5000, 500, 0, 2 * pi, false},
      {Revolved::kTorus, {far[0], far[1], far[2]}, 2540, 25.4, 0, pi, true},
      {Revolved::kCone, {0, 0, 0}, 5000, 0, 2000, 2 * pi, false},
      {Revolved::kCone, {far[0], far[1], far[2]}, 1016, 508, 10160, 2 * pi, true},
      {Revolved::kCylinder, {0, 0, 0}, 5000, 5000, 1000, 2 * pi, false},
      {Revolved::kCylinder, {far[0], far[1], far[2]}, 10, 10, 10000, 2 * pi, false},
      {Revolved::kCylinder, {far[0], far[1], far[2]}, 2540, 2540, 254, pi / 2, true},
  };
  for (const Revolved& c : cases) {
    CAPTURE(c.kind);
    CAPTURE(c.at[0]);
    CAPTURE(c.a);
    CAPTURE(c.b);
    CAPTURE(c.c);
    CAPTURE(c.inches);
    TempFile file("large.step", "");
    REQUIRE(writeRevolved(c, file.Utf8()));
    CPolygonModel2 model;
    StepReadReport report;
    REQUIRE(loadStepFile(file.Utf8(), model, true, {}, &report));
    REQUIRE(!report.outOfMemory);
    REQUIRE(report.solids == 1);
    if (c.kind != Revolved::kCylinder && c.kind != Revolved::kCone) CHECK(!report.coarseFaces.empty());
    double named = kDeflection;
    bool leftOut = false;
    for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
      CHECK(face.solid == 1);
      CHECK(face.fileTolerance == 0);
      CHECK(face.kind != "PLANE");
      if (face.deviation < 0)
        leftOut = true;
      else
        named = std::max(named, face.deviation);
    }
    if (model.GetObjectCount() == 0) {
      CHECK(leftOut);
      continue;
    }
    REQUIRE(model.GetObjectCount() == 1);
    const tvPolygonObject& object = *model.GetObject(0);
    const size_t open = sidesNotMetOnceBack(object);
    if (open > 0) {
      REQUIRE(report.openSolids.size() == 1u);
      CHECK(report.openSolids[0].openSides > 0u);
    } else {
      CHECK(report.openSolids.empty());
    }
    if (leftOut) continue;
    // No point of the mesh lies farther from the solid than named.
    double anywhere = 0;
    for (const CFace2& f : object.GetTriangles()) {
      const Point a(f.p1), b(f.p2), d(f.p3);
      for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j)
          anywhere = std::max(anywhere, revolvedDistance(c, a + (b - a) * (i / 4.0) + (d - a) * (j / 4.0)));
    }
    const double rounding = 2e-7 * (pointOf(c.at).Length() + c.a + c.c + 50);
    CHECK(anywhere <= named * 1.05 + rounding);
  }
}

TEST_CASE("STEP: a torus of metres comes in closed on its rows at the finest deflection its budget holds, named truly") {
  // At 0.0025 mm its rows would hold millions of nodes, and at every
  // deflection tried four times coarser they were over the face's budget of
  // nodes or memory: the whole torus of the shared file was filled from its
  // seams alone, named 6666.75 mm off with sides open. Now it comes in on its
  // rows at the finest deflection whose nodes the budget holds, closed, and
  // named with how far its mesh lies off; the same on one thread as on all.
  const double pi = M_PI;
  const struct {
    const char* name;
    Revolved torus;
    std::string shared;  // a copy of the shared file, or written
  } cases[] = {
      {"the shared whole torus", {Revolved::kTorus, {0, 0, 0}, 10000.125, 3333.375, 0, 2 * pi, false},
       std::string(TV_TEST_DATA_DIR) + "/step/torus_10m.step"},
      {"a whole torus in inches", {Revolved::kTorus, {0, 0, 0}, 3048, 762, 0, 2 * pi, true}, ""},
      {"a quarter torus", {Revolved::kTorus, {0, 0, 0}, 8000, 2000, 0, pi / 2, false}, ""},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    TempFile written("torus.step", "");
    std::string path = c.shared;
    if (path.empty()) {
      REQUIRE(writeRevolved(c.torus, written.Utf8()));
      path = written.Utf8();
    }
    CPolygonModel2 model, again;
    StepReadReport report, againReport;
    REQUIRE(loadStepFile(path, model, true, {}, &report));
    REQUIRE(loadStepFile(path, again, false, {}, &againReport));
    REQUIRE(!report.outOfMemory);
    REQUIRE(model.GetObjectCount() == 1);
    REQUIRE(again.GetObjectCount() == 1);
    const tvPolygonObject& torus = *model.GetObject(0);
    CHECK(sidesNotMetOnceBack(torus) == 0u);
    CHECK(report.openSolids.empty());
    // One face named, the torus, with the deviation its mesh holds: coarser
    // than asked, and far within the tube.
    double named = 0;
    for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
      if (face.kind == "PLANE") continue;
      CHECK(face.surface == "torus");
      CHECK(face.deviation > kDeflection);
      CHECK(face.deviation < 1.0);
      named = std::max(named, face.deviation);
    }
    REQUIRE(named > 0);
    // What is named is what the mesh holds, no more than the single
    // precision of its points beside it, and not much less.
    double anywhere = 0;
    for (const CFace2& f : torus.GetTriangles()) {
      const Point a(f.p1), b(f.p2), d(f.p3);
      for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j)
          anywhere = std::max(anywhere, revolvedDistance(c.torus, a + (b - a) * (i / 4.0) + (d - a) * (j / 4.0)));
    }
    CHECK(anywhere <= named * 1.05 + 2e-7 * (c.torus.a + c.torus.b) * 4);
    CHECK(anywhere >= named * 0.5);
    // The same triangles, corner for corner, on one thread.
    const std::vector<CFace2>& first = torus.GetTriangles();
    const std::vector<CFace2>& second = again.GetObject(0)->GetTriangles();
    REQUIRE(first.size() == second.size());
    CHECK(std::memcmp(first.data(), second.data(), first.size() * sizeof(CFace2)) == 0);
    REQUIRE(againReport.coarseFaces.size() == report.coarseFaces.size());
    CHECK(againReport.coarseFaces[0].deviation == report.coarseFaces[0].deviation);
  }
}

namespace {

// Reads a one-solid part on one thread and on every core; `check` is given
// the model and the report of each.
template <class Check>
void readOnOneAndEvery(const std::string& path, const Check& check) {
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    CPolygonModel2 model;
    StepReadReport report;
    REQUIRE(loadStepFile(path, model, parallel, {}, &report));
    REQUIRE(model.GetObjectCount() == 1);
    check(model, report);
  }
}

// Closed, and no face named.
void checkClosedAsAsked(const CPolygonModel2& model, const StepReadReport& report) {
  CHECK(sidesNotMetOnceBack(*model.GetObject(0)) == 0u);
  CHECK(report.openSolids.empty());
  CHECK(report.coarseFaces.empty());
}

}  // namespace

TEST_CASE("STEP: a part whose mesh names a node its face lacks opens, that face left out and named") {
  // ESP32-WROOM-32U.step: the mesher leaves face 765 (a surface of
  // revolution) with an edge whose polygon names node 0, and fails on the
  // plane beside it (766). The part opens with every other face, on one
  // thread or many.
  readOnOneAndEvery(std::string(TV_MODELS_DIR) + "/ESP32-WROOM-32U.step",
                    [](const CPolygonModel2& model, const StepReadReport& report) {
                      CHECK(model.GetTriangleCount() > 9000);
                      CHECK_FALSE(report.outOfMemory);
                      REQUIRE(report.coarseFaces.size() == 2);
                      for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
                        CHECK(face.solid == 1);
                        CHECK(face.deviation < 0);
                        CHECK(face.failed);
                        CHECK_FALSE(face.tooLarge);
                      }
                      CHECK(report.coarseFaces[0].face == 765);
                      CHECK(report.coarseFaces[0].surface == "surface of revolution");
                      CHECK(report.coarseFaces[1].face == 766);
                      CHECK(report.coarseFaces[1].surface == "plane");
                      // The hole the two faces leave is told.
                      REQUIRE(report.openSolids.size() == 1);
                      CHECK(report.openSolids[0].openSides > 0);
                    });
}

TEST_CASE("STEP: faces meeting on nodes nanometres apart come in closed") {
  // 430152070826_rev1.stp: a B-spline face the kernel makes periodic meets
  // its neighbour along an edge of 2.8e-6 mm; each face holds both of its
  // nodes, and the sliver triangle between them is shorter than the model
  // keeps.
  readOnOneAndEvery(std::string(TV_MODELS_DIR) + "/430152070826_rev1.stp", checkClosedAsAsked);
}

TEST_CASE("STEP: a B-spline face the kernel's mesher keeps within the deflection is not meshed coarser") {
  // SMD_BD5.6-D4.1.step: face 33, a B-spline surface of 1,480 boundary
  // nodes, lies within the deflection on its boundary alone under the
  // mesher's own deflection control. On the sweep's base the control
  // entered thousands of nodes, ran over the face's memory and made it 18
  // times coarser (0.0461 mm), and the solid came in with 431 open sides.
  readOnOneAndEvery(std::string(TV_MODELS_DIR) + "/SMD_BD5.6-D4.1.step", checkClosedAsAsked);
}

TEST_CASE("STEP: corners nanometres apart that no triangle side joins stay apart") {
  // trj4_s1-ai-214.stp: beside two of its spheres, rows of nodes of two
  // faces lie within 1e-5 mm of each other without a triangle side between
  // them; made one, their triangles lay on each other (16 open sides).
  CPolygonModel2 model;
  StepReadReport report;
  REQUIRE(loadStepFile(std::string(TV_MODELS_DIR) + "/trj4_s1-ai-214.stp", model, true, {}, &report));
  REQUIRE(model.GetObjectCount() == 8);
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    CAPTURE(i);
    CHECK(sidesNotMetOnceBack(*model.GetObject(i)) == 0u);
  }
  CHECK(report.openSolids.empty());
}
