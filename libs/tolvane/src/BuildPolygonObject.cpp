/*
 * Turns triangle lists into polygon objects for the model, and derives holes and an outline from
 * finished objects. Both builders pass the caller's face list through the degenerate-face removal
 * before making the object, so the list may come back changed. One builder then finds the edge
 * chains itself, the other takes them ready-made. The range checks belong before a build, because
 * welding cannot place points too far out.
 */
#include "tolvane/BuildPolygonObject.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camlib/PolygonGeometry.h"
#include "tolvane/EdgeSettings.h"
#include "tolvane/PolygonObject.h"
#include "tv/Box.h"
#include "tv/HugePages.h"
#include "tv/PointHash.h"

// The limit itself still passes; infinity does not.
bool isModelCoordinate(double v) { return std::fabs(v) <= kMaxModelCoordinate; }  // false for NaN

bool isModelPoint(const Point& p) {
  return isModelCoordinate(p.x) && isModelCoordinate(p.y) && isModelCoordinate(p.z);
}

bool isModelPoint(const Pointf& p) {
  return isModelCoordinate(p.x) && isModelCoordinate(p.y) && isModelCoordinate(p.z);
}

bool facesInModelRange(const std::vector<CFace2>& faces) {
  // One bad face refuses the whole list; an empty list passes. Normals need only be finite, so
  // callers replace unusable ones first.
  for (const CFace2& f : faces)
    if (!isModelPoint(f.p1) || !isModelPoint(f.p2) || !isModelPoint(f.p3) ||
        !std::isfinite(f.normal.x) || !std::isfinite(f.normal.y) || !std::isfinite(f.normal.z))
      return false;
  return true;
}

// Corners (0,0,0), (1,0,0), (0,1,0) give (-1,1,0) x (-1,0,0) = (0,0,1). Corners on one line give a
// zero vector instead of a division by zero, so callers must allow for that.
Pointf cornerNormal(const CFace2& face) {
  const Point a(face.p1), b(face.p2), c(face.p3);
  Point n = (c - b).Cross(a - b);
  const double length = n.Length();
  if (length != 0) n = n / length;
  return Pointf(n);
}

std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces) {
  std::vector<Point> points;
  std::vector<IndexedFace> indexed;
  tv::reserveWithHugePages(indexed, faces.size());
  removeDegenerateFaces(faces, kBuildWeldTolerance, points, &indexed);
  std::vector<CPolylinef> openChains, closedChains;
  findEdgesIfEnabled(points, indexed, openChains, closedChains);
  return makePolygonObject(type, faces, openChains, closedChains);
}

std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces,
                                                    const std::vector<CPolylinef>& openChains,
                                                    const std::vector<CPolylinef>& closedChains,
                                                    double tolerance) {
  std::vector<Point> points;
  removeDegenerateFaces(faces, tolerance, points);
  auto object = makePolygonObject(type, faces, openChains, closedChains);
  object->RecomputeBounds();
  object->BuildEdges(false);
  return object;
}

void collectHolesFromEdges(const std::shared_ptr<tvPolygonObject>& object,
                           std::vector<CHole>& holes, double tolerance) {
  // Without an object nothing is added, but holes already in the list are still merged.
  if (object) {
    const auto edges = object->GetEdges();
    for (const PolygonEdge& edge : *edges) {
      CHole hole;
      if (holeFromProfile(hole, edge.polyline, tolerance, 10)) holes.push_back(hole);
    }
  }
  mergeSimilarHoles(holes, tolerance);
}

std::vector<CPolyline2d> computeModelOutline(
    const std::vector<std::shared_ptr<tvPolygonObject>>& objects, int divisions) {
  Box3 box;
  std::vector<std::array<Point, 3>> triangles;
  for (const auto& object : objects) {
    // Supports count towards neither the box nor the triangles.
    if (!object || object->IsSupport()) continue;
    box.Extend(object->GetBounds());
    const int count = object->GetTriangleCount();
    // A negative count cast to size_t would ask for an enormous reservation.
    triangles.reserve(triangles.size() + static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      const CFace2& f = object->GetTriangle(i);
      triangles.push_back({Point(f.p1), Point(f.p2), Point(f.p3)});
    }
  }
  return traceTriangleOutline(box, divisions, triangles);
}
