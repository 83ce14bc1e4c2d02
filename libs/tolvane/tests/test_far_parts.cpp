// A part far from the origin, anywhere within the model's range, calculates:
// a 40 x 30 mm square slab (as a drawing gives it) at 215 m and 999 m from the
// origin, with an outside contour and parallel roughing.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/RecordingOutput.h"
#include "TestScratch.h"
#include "camlib/OpContour.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpRough.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

CPolyline rectangle(double x0, double y0, double w, double h, double z) {
  CPolyline p;
  p.Add(x0, y0, z);
  p.Add(x0 + w, y0, z);
  p.Add(x0 + w, y0 + h, z);
  p.Add(x0, y0 + h, z);
  p.Add(x0, y0, z);
  return p;
}

}  // namespace

TEST_CASE("Far parts: a square slab far from the origin calculates a contour and roughing") {
  const double kThickness = 5.0, kToolDiameter = 6.0;
  for (double x0 : {215000.0, 999000.0, -999000.0}) {
    CAPTURE(x0);
    const double y0 = x0 < 0 ? 998000.0 : 0.0;
    auto model = makeExtrudedModel({rectangle(x0, y0, 40, 30, 0)}, kThickness);
    REQUIRE(model != nullptr);
    auto doc = std::make_shared<CTolvaneDoc>();
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto job = doc->GetJob();

    auto endMill = makeEndMillMM(1, kToolDiameter, 20, kToolDiameter, 50, 2);
    auto contour = std::make_shared<tvOpContour>();
    contour->SetTool(endMill);
    contour->SetStepdown(Dimension(1, 2.0));
    CContourRef picked(rectangle(x0, y0, 40, 30, 0));
    picked.SetFlip(true);
    contour->AddContour(picked);
    auto rough = std::make_shared<tvOpRough>();
    rough->SetTool(endMill);
    rough->SetStepdown(Dimension(1, 2.0));
    rough->SetStepover(Dimension(1, 2.4));
    REQUIRE(job->AddOperation(contour));
    REQUIRE(job->AddOperation(rough));

    std::wstring message;
    REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(),
                                   std::make_shared<QuietBar>(), message),
                    toUtf8(message));
    auto setup = job->GetSetup(0);
    CHECK_FALSE(setup->AnyOperationDirty());
    CHECK_FALSE(rough->GetMoves().empty());

    // In the setup's frame: the contour's tool centre runs one radius outside
    // the square, the roughing's never nearer than that below the part's top.
    // Operations keep the part's points in single precision: at 999 m they
    // lie on a 0.0625 mm grid, and the paths within half a step of it.
    const RigidTransform frame = setup->GetFrame().GetTransform();
    const Point lo = frame.ApplyInverse(Point(x0, y0, 0));
    const Point hi = frame.ApplyInverse(Point(x0 + 40, y0 + 30, kThickness));
    const auto halfStep = [](double v) {
      const float f = static_cast<float>(std::fabs(v));
      return 0.5 * (std::nextafter(f, 2 * f + 1) - f);
    };
    const double slack = std::hypot(halfStep(x0), halfStep(y0)) + 0.002;
    const double r = kToolDiameter / 2;
    const auto outside = [&](const Point& p) {
      const double dx = std::max({lo.x - p.x, p.x - hi.x, 0.0});
      const double dy = std::max({lo.y - p.y, p.y - hi.y, 0.0});
      return std::hypot(dx, dy);
    };
    RecordingOutput contourOut, roughOut;
    REQUIRE(contour->Output(&contourOut, nullptr));
    REQUIRE(rough->Output(&roughOut, nullptr));
    double worst = 0;
    for (const Point& p : contourOut.linearPoints) worst = std::max(worst, std::fabs(outside(p) - r));
    CHECK(contourOut.linearPoints.size() > 4u);
    CHECK(worst < slack);
    size_t below = 0;
    double nearest = 1e9;
    for (const Point& p : roughOut.linearPoints) {
      if (p.z >= hi.z - 1e-6) continue;
      ++below;
      nearest = std::min(nearest, outside(p));
    }
    CHECK(below > 4u);
    CHECK(nearest > r - slack);
  }
}
