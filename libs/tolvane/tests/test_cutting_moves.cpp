// Whether an operation cuts is told by one count of the cutting moves its
// program writes: feeds along lines and arcs, and drilling feeds into holes.
// Every kind of operation on a drawn plate with a pocket and four holes cuts,
// with millimetre and inch tools, and none is said to cut no material.

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlateDrawing.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpFace.h"
#include "camlib/OpPocket.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/progress.h"
#include "tv/str.h"

using namespace platetest;

namespace {

// The same physical size in either unit: for inches each length is divided by 25.4, so 6 mm
// becomes about 0.236, and the inch maker is used.
std::shared_ptr<CTool> endMill(double mm, bool inch) {
  const double k = inch ? 1 / 25.4 : 1.0;
  return inch ? makeEndMill(102, mm * k, 20 * k, mm * k, 50 * k, 2) : makeEndMillMM(102, mm, 20, mm, 50, 2);
}

// A drill as the drill command makes one: flat or pointed, in the job's unit.
std::shared_ptr<CTool> drill(double mm, double tipAngle, bool inch) {
  auto tool = endMill(mm, inch);
  if (tipAngle > 0) {
    // A pointed drill is an end mill shrunk almost to a point, 0.0254 mm across, whose taper then
    // forms the cone. The taper is measured from the axis, so it is half the tip angle: 118 gives
    // 59 and 90 gives 45. An angle of 0 skips this and leaves the drill flat.
    tool->SetDiameterMM(0.0254);
    tool->SetTaperAngle(tipAngle / 2);
  }
  return tool;
}

// make builds a new operation on each call, so no state carries over between the inch and
// millimetre runs. The stock box is passed in because drilling and contour heights are set from
// its top and bottom.
struct Kind {
  const char* name;
  std::function<std::shared_ptr<CMachineOp>(const PlateDrawing&, const Box3& stock, bool inch)> make;
};

// A kind whose operation needs nothing but its tool (millimetres or inches).
template <class Op>
Kind withTool(const char* name, double toolMM) {
  // toolMM is captured by value, since the lambda is stored in the Kind and runs long after
  // withTool has returned.
  return {name, [toolMM](const PlateDrawing&, const Box3&, bool inch) {
            auto op = std::make_shared<Op>();
            op->SetTool(endMill(toolMM, inch));
            return op;
          }};
}

// Asks for the warnings with both values of the flag and looks for part of the text, so the
// wording around it may differ.
bool saysNothingCut(const CMachineOp& op) {
  for (bool mm : {true, false})
    for (const std::string& w : op.GetWarnings(mm))
      if (w.find("cuts no material") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_CASE("every kind of operation on the drawn plate cuts, by the one count of cutting moves, in mm and inches") {
  const PlateDrawing plate = readPlate();
  const Kind kinds[] = {
      {"drilling", [](const PlateDrawing& p, const Box3& s, bool inch) {
         auto op = std::make_shared<tvOpDrilling>();
         op->SetTool(drill(p.holeDiameter, 0, inch));
         // The holes run from the top of the stock to 0.5 below its underside, so the drill goes
         // right through.
         for (const Point2d& c : p.holes) op->AddLocation(c.x, c.y, s.min.z - 0.5, p.holeDiameter, s.max.z);
         return op;
       }},
      {"pointed drilling", [](const PlateDrawing& p, const Box3& s, bool inch) {
         auto op = std::make_shared<tvOpDrilling>();
         op->SetTool(drill(p.holeDiameter, 118, inch));
         for (const Point2d& c : p.holes) op->AddLocation(c.x, c.y, s.min.z - 0.5, p.holeDiameter, s.max.z);
         return op;
       }},
      {"spot drilling", [](const PlateDrawing& p, const Box3& s, bool inch) {
         auto op = std::make_shared<tvOpDrilling>();
         op->SetSpotDrill(true);
         op->SetTool(drill(p.holeDiameter, 90, inch));
         // Spot drilling stays shallow: it ends 0.763 below the top of the stock instead of
         // passing through it.
         for (const Point2d& c : p.holes) op->AddLocation(c.x, c.y, s.max.z - 0.763, p.holeDiameter, s.max.z);
         return op;
       }},
      {"facing", [](const PlateDrawing&, const Box3&, bool inch) {
         auto op = std::make_shared<tvOpFace>();
         op->SetTool(endMill(6, inch));
         // Stepover and stepdown are given in millimetres in both runs; only the tool changes its
         // unit.
         op->SetStepoverMM(4);
         op->SetStepdownMM(0.5);
         op->SetMaxDepth(1.0);
         return op;
       }},
      {"edge preparation", [](const PlateDrawing&, const Box3&, bool inch) {
         auto op = std::make_shared<tvOpStockEdgePrep>();
         op->SetTool(endMill(6, inch));
         op->SetStepdownMM(1.5);
         op->SetMaxDepth(3.0);
         op->SetMargins(3.0, 3.0);
         return op;
       }},
      {"contour", [](const PlateDrawing& p, const Box3& s, bool inch) {
         auto op = std::make_shared<tvOpContour>();
         op->SetTool(endMill(3, inch));
         op->SetStepdown(Dimension(1, 1.5));
         // The pocket outline is placed 3 below the top of the stock, so there is material above
         // it to cut.
         op->AddContour(contourAt(p.pocket, s.max.z - 3));
         return op;
       }},
      {"pocket", [](const PlateDrawing& p, const Box3& s, bool inch) {
         auto op = std::make_shared<tvOpPocket>();
         op->SetTool(endMill(3, inch));
         op->SetStepdown(Dimension(1, 1.5));
         op->SetStepover(Dimension(1, 1.2));
         op->AddContour(contourAt(p.pocket, s.max.z - 3));
         return op;
       }},
      {"cutout", [](const PlateDrawing&, const Box3&, bool inch) {
         // No contour is added here, unlike for the contour and pocket kinds; the operation gets
         // only a tool and a stepdown.
         auto op = std::make_shared<tvOp2D>();
         op->SetTool(endMill(3, inch));
         op->SetStepdown(Dimension::FromMM(3));
         return op;
       }},
      withTool<tvOpRough>("roughing", 6),
      withTool<tvOpParallelFinish>("parallel finishing", 3),
      {"waterline", [](const PlateDrawing&, const Box3&, bool inch) {
         auto op = std::make_shared<tvOpWaterline>();
         op->SetTool(endMill(3, inch));
         op->SetStepdown(Dimension::FromMM(2));
         return op;
       }},
      withTool<tvOpPencil>("pencil", 3),
      withTool<tvOpFinish>("unified finishing", 3),
  };
  for (bool inch : {false, true})
    for (const Kind& kind : kinds) {
      CAPTURE(inch);
      CAPTURE(std::string(kind.name));
      // A new document for each pair of unit and kind keeps earlier operations and their results
      // out of this one.
      auto doc = plateDocument(plate);
      auto job = doc->GetJob();
      job->SetMachineMargin(8.0);
      const Box3 stock = job->GetStock()->GetBounds();
      auto op = kind.make(plate, stock, inch);
      // REQUIRE ends the whole test case, so a failure here or in Calculate also stops the kinds
      // still to come. The CHECKs further down let the loop go on.
      REQUIRE(job->AddOperation(op));
      int status = 0;
      REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                          status));
      // Read back from the setup once Calculate is done, so the checks look at the operation the
      // setup holds and not at the local pointer.
      const auto calculated = job->GetSetup(0)->GetOperations().front();
      // The count and the warning text are checked separately, so neither can report an empty
      // operation while the other does not.
      CHECK_FALSE(calculated->CutsNothing());
      CHECK_FALSE(saysNothingCut(*calculated));
    }
}
