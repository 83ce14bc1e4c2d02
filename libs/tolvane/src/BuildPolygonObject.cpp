#include "tolvane/BuildPolygonObject.h"

#include <algorithm>

#include "camlib/HeightContourTracer.h"
#include "camlib/PolygonGeometry.h"
#include "tolvane/EdgeSettings.h"
#include "tolvane/PolygonObject.h"
#include "tv/Box.h"
#include "tv/PointHash.h"
#include "tv/dimensioned_data_map.h"

std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces) {
  PointHash hash(kBuildWeldTolerance, kBuildWeldBuckets);
  std::vector<IndexedFace> indexed;
  indexed.reserve(faces.size());
  removeDegenerateFaces(faces, hash, &indexed);
  std::vector<CPolylinef> openChains, closedChains;
  findEdgesIfEnabled(hash.points, indexed, openChains, closedChains);
  return makePolygonObject(type, faces, openChains, closedChains);
}

std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces,
                                                    const std::vector<CPolylinef>& openChains,
                                                    const std::vector<CPolylinef>& closedChains,
                                                    double tolerance) {
  PointHash hash(tolerance, kBuildWeldBuckets);
  removeDegenerateFaces(faces, hash);
  auto object = makePolygonObject(type, faces, openChains, closedChains);
  object->RecomputeBounds();
  object->BuildEdges(false);
  return object;
}

void collectHolesFromEdges(const std::shared_ptr<tvPolygonObject>& object,
                           std::vector<CHole>& holes, double tolerance) {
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
  for (const auto& object : objects)
    if (object && !object->IsSupport()) box.Extend(object->GetBounds());
  box.InflateXY(0.2);

  const Point size = box.GetSize();
  double cell = std::max(size.x, size.y) / divisions;
  if (!(cell > 0)) cell = 1.0;

  // Empty cells sit one unit below the lowest vertex and the trace level half
  // way between, so every cell a face touched counts as inside.
  const double minZ = box.GetMin().z;
  dimensioned_data_map<float> map;
  map.Init(box.GetMin().x, box.GetMin().y, static_cast<int>(size.x / cell),
           static_cast<int>(size.y / cell), cell, static_cast<float>(minZ - 1.0));

  CHeightMapRasterizer rasterizer(map);
  for (const auto& object : objects) {
    if (!object || object->IsSupport()) continue;
    for (int i = 0; i < object->GetTriangleCount(); ++i) {
      const CFace2& f = object->GetTriangle(i);
      rasterizer.Rasterize(Point(f.p1), Point(f.p2), Point(f.p3));
    }
  }

  height_contour_tracer tracer(map, minZ - 0.5);
  tracer.TraceAll();
  std::vector<CPolyline2d> outlines = std::move(tracer.contours);
  for (CPolyline2d& outline : outlines) outline.Simplify(1e-8);
  return outlines;
}
