// The cutout of a drawn gear (gear_2000.dxf: 40 teeth of 2,000 points and a
// bore) extruded into a slab 10 mm thick, in a stock 10 mm larger all round,
// set up and calculated as the program does: with a 3.175 mm end mill at a
// tolerance of 0.01 mm the final passes cut every tooth gap as far in as the
// cutter reaches, within the tolerance, and keep the cutter's radius less the
// tolerance off the part, against the drawing's own outline.

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../camlib/tests/ExactLoops.h"
#include "../../camlib/tests/OpTestModels.h"
#include "OpenedPart.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/progress.h"

TEST_CASE("cutout of a drawn gear cuts its tooth gaps as far in as the cutter reaches") {
  constexpr double kThickness = 10, kTolerance = 0.01;
  DrawingOutlines drawing;
  REQUIRE(gatherDxfOutlines(std::string(TV_TEST_DATA_DIR) + "/dxf/gear_2000.dxf", drawing));
  REQUIRE(drawing.closed.size() == 2u);
  auto doc = openedpart::fromFaces(extrudeOutlines(drawing.closed, kThickness));
  auto job = doc->GetJob();
  const Box3 part = job->GetStock()->GetBounds();
  REQUIRE(job->SetStock(makeRectStock(part.min - Point(10, 10, 0), part.max + Point(10, 10, 0))));
  job->SetTolerance(kTolerance);

  auto cutout = std::make_shared<tvOp2D>();
  auto tool = makeEndMillMM(1, 3.175, 20, 3.175, 50, 2);
  cutout->SetTool(tool);
  cutout->SetTolerance(Dimension(1, kTolerance));
  cutout->SetStepdown(Dimension(1, 5));
  REQUIRE(job->AddOperation(cutout));
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                      status));

  // The final passes, in the drawing's coordinates.
  const Point origin = job->GetSetup(0)->GetFrame().GetOrigin();
  std::vector<std::pair<Point, Point>> feeds;
  double floor = 1e300;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) {
    feeds.emplace_back(a + origin, b + origin);
    floor = std::min({floor, a.z + origin.z, b.z + origin.z});
  };
  walker.Walk(cutout->GetMoves());
  std::vector<std::pair<Point2d, Point2d>> passes;
  for (const auto& [a, b] : feeds)
    if (a.z < floor + 1e-6 && b.z < floor + 1e-6) passes.emplace_back(Point2d(a.x, a.y), Point2d(b.x, b.y));
  REQUIRE(passes.size() > 100);

  // The gear counter-clockwise, the bore clockwise: material on the left.
  std::vector<exactloops::Loop> loops;
  for (const CPolyline& outline : drawing.closed) {
    CPolyline loop = outline;
    if (loop.GetBounds().GetSize().x < 30)
      loop.MakeCW();
    else
      loop.MakeCCW();
    exactloops::Loop points;
    for (const Point& p : loop.m_points) points.push_back(Point2d(p.x, p.y));
    loops.push_back(points);
  }
  const double r = tool->GetCuttingRadiusMM(kThickness);
  const exactloops::WallsWeighed w = exactloops::weighWalls(passes, loops, r);
  exactloops::checkWalls(w, r, kTolerance, 5000);
}
