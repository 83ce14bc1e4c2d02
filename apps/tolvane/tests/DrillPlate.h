#pragma once
// Test helper: a closed rectangular plate on z = 0 with round through holes,
// made from triangles the way an STL reader would deliver them, so the hole
// finders see real feature edges.

#include <cmath>
#include <memory>
#include <vector>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/Tessellator.h"

namespace drilltest {

struct PlateHole {
  double x, y, diameter;
};

inline void addPlateQuad(std::vector<CFace2>& faces, const Point& a, const Point& b, const Point& c,
                         const Point& d) {
  for (CFace2 f : {CFace2(a, b, c, Point(0, 0, 1)), CFace2(a, c, d, Point(0, 0, 1))}) {
    f.RecalcNormal();
    faces.push_back(f);
  }
}

// sx x sy x thick; every hole a prism through the plate, by default 128-sided,
// fine enough that a found diameter rounds to the drawn one at 2 decimals.
// Without walls a hole is only an opening in the top face, as a scan leaves it.
inline std::shared_ptr<CPolygonModel2> holePlate(double sx, double sy, double thick,
                                                 const std::vector<PlateHole>& holes, bool walls = true,
                                                 int segments = 128) {
  auto circle = [&](const PlateHole& h, int i, double z) {
    const double a = 2 * M_PI * i / segments;
    return Point(h.x + h.diameter / 2 * std::cos(a), h.y + h.diameter / 2 * std::sin(a), z);
  };
  std::vector<CFace2> faces;
  CTessellator& tess = CTessellator::Instance();
  for (double z : {0.0, thick}) {
    CPolyline outline;
    for (Point p : {Point(0, 0, z), Point(sx, 0, z), Point(sx, sy, z), Point(0, sy, z)}) outline.Add(p);
    tess.triangles.clear();
    tess.SetWindingRule(CTessellator::kWindingOdd);
    tess.BeginPolygon();
    tess.AddContour(outline);
    for (const PlateHole& h : holes) {
      if (!walls && z == 0) break;
      CPolyline ring;
      for (int i = 0; i < segments; ++i) ring.Add(circle(h, i, z));
      tess.AddContour(ring);
    }
    tess.EndPolygon();
    for (const TessTriangle& t : tess.triangles) {
      CFace2 f(t.p[0], t.p[1], t.p[2], Point(0, 0, z > 0 ? 1 : -1));
      f.RecalcNormal();
      faces.push_back(f);
    }
  }
  tess.triangles.clear();
  const Point corners[] = {Point(0, 0, 0), Point(sx, 0, 0), Point(sx, sy, 0), Point(0, sy, 0)};
  const Point up(0, 0, thick);
  for (int i = 0; i < 4; ++i) {
    const Point a = corners[i], b = corners[(i + 1) % 4];
    addPlateQuad(faces, a, b, b + up, a + up);
  }
  for (const PlateHole& h : holes)
    for (int i = 0; i < segments && walls; ++i) {
      const Point p0 = circle(h, i, 0), p1 = circle(h, i + 1, 0);
      addPlateQuad(faces, p0, p1, p1 + up, p0 + up);
    }
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(tvPolygonObject::kPlain, faces));
  return model;
}

}  // namespace drilltest
