#pragma once
// The team's drawn plate (plate_pocket_holes.dxf): a 100 x 60 mm plate with a
// 40 x 30 mm pocket outline and four 6 mm holes, read as the open command
// reads it and extruded 10 mm thick, with its outlines sorted for the tests.

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OpenedPart.h"
#include "camlib/MachineOp.h"
#include "tolvane/DrawingExtrusion.h"
#include "tv/Polyline.h"

namespace platetest {

inline const double kThickness = 10.0;

// The drawing's outlines (millimetres): the plate, the pocket and the holes
// (centre and diameter from their bounds).
struct PlateDrawing {
  std::vector<CPolyline> closed;
  CPolyline pocket;
  std::vector<Point2d> holes;
  double holeDiameter = 0;
};

inline PlateDrawing readPlate() {
  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(std::string(TV_TEST_DATA_DIR) + "/dxf/plate_pocket_holes.dxf", out));
  REQUIRE(out.metric);
  PlateDrawing plate;
  plate.closed = out.closed;
  for (const CPolyline& line : out.closed) {
    Point lo(1e9, 1e9, 0), hi(-1e9, -1e9, 0);
    for (const Point& p : line.m_points) {
      lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y), 0);
      hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y), 0);
    }
    const double w = hi.x - lo.x;
    if (w > 90) continue;  // the plate
    if (w < 10) {
      plate.holes.push_back(Point2d((lo.x + hi.x) / 2, (lo.y + hi.y) / 2));
      plate.holeDiameter = w;
    } else {
      plate.pocket = line;
    }
  }
  REQUIRE(plate.holes.size() == 4u);
  REQUIRE(plate.pocket.Size() >= 4);
  return plate;
}

inline CContourRef contourAt(const CPolyline& outline, double z) {
  CPolylinef path;
  for (const Point& p : outline.m_points) path.Add(Pointf(Point(p.x, p.y, z)));
  path.Add(Pointf(Point(outline[0].x, outline[0].y, z)));
  return CContourRef(path);
}

// A document holding the plate as a 3-D model, its stock fitted to it.
inline std::shared_ptr<CTolvaneDoc> plateDocument(const PlateDrawing& plate) {
  const std::vector<CFace2> faces = extrudeOutlines(plate.closed, kThickness);
  REQUIRE_FALSE(faces.empty());
  return openedpart::fromFaces(faces);
}

}  // namespace platetest
