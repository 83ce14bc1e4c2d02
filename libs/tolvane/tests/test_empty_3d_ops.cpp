// A 3-D operation that cuts nothing says so, and why where the setup knows:
// a tool wider than the machine margin cannot go round a part that fills its
// stock. One that cuts says nothing of the kind.

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OpenedPart.h"
#include "TestMeshes.h"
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
#include "tv/str.h"
#include "tv/dimension.h"
#include "tv/progress.h"

namespace {

bool saysNothingCut(const CMachineOp& op) {
  for (const std::string& w : op.GetWarnings())
    if (w.find("cuts no material") != std::string::npos) return true;
  return false;
}

bool saysMargin(const CMachineOp& op, bool mm) {
  for (const std::string& w : op.GetWarnings(mm))
    if (w.find("wider than the machine margin") != std::string::npos &&
        w.find(mm ? " mm)" : " in)") != std::string::npos)
      return true;
  return false;
}

void calculate(CTolvaneDoc& doc, const std::shared_ptr<CMachineOp>& op, const std::shared_ptr<CTool>& tool,
               double margin) {
  auto job = doc.GetJob();
  job->SetMachineMargin(margin);
  op->SetTool(tool);
  REQUIRE(job->AddOperation(op));
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(doc.GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                      status));
}

std::shared_ptr<CTool> flat(double mm, bool inch) {
  return inch ? makeEndMill(1, mm / 25.4, 20 / 25.4, mm / 25.4, 50 / 25.4, 2) : makeEndMillMM(1, mm, 20, mm, 50, 2);
}

}  // namespace

TEST_CASE("a waterline or cutout that cannot go round the part within the margin says why") {
  struct Tool {
    const char* name;
    std::function<std::shared_ptr<CTool>(bool inch)> make;
    bool empty;  // cuts nothing at all; the others reach part of the way down
  };
  const Tool tools[] = {
      {"9 mm flat", [](bool inch) { return flat(9, inch); }, true},
      {"12 mm flat", [](bool inch) { return flat(12, inch); }, true},
      {"10 mm bull", [](bool inch) {
         auto t = flat(10, inch);
         t->SetCornerRadius(inch ? 1 / 25.4 : 1.0);
         return t;
       }, true},
      {"10 mm ball", [](bool inch) {
         return inch ? makeBallMill(1, 10 / 25.4, 20 / 25.4, 10 / 25.4, 50 / 25.4, 2)
                     : makeBallMillMM(1, 10, 20, 10, 50, 2);
       }, false},
      {"90 degree V on 12 mm", [](bool inch) {
         auto v = flat(0.2, inch);
         v->SetShaftDiameter(inch ? 12 / 25.4 : 12);
         v->SetTaperAngle(45);
         return v;
       }, false},
      {"tapered ball on 10 mm", [](bool inch) {
         auto b = inch ? makeBallMill(1, 1 / 25.4, 20 / 25.4, 10 / 25.4, 50 / 25.4, 2)
                       : makeBallMillMM(1, 1, 20, 10, 50, 2);
         b->SetTaperAngle(10);
         return b;
       }, false},
  };
  // The shared box at z = 0.1 and a thin wall standing alone (20 x 1 x 9).
  for (const Tool& t : tools)
    for (bool inch : {false, true})
      for (bool cutout : {false, true}) {
        CAPTURE(std::string(t.name));
        CAPTURE(inch);
        CAPTURE(cutout);
        auto doc = cutout ? openedpart::fromFaces(testmeshes::boxFaces(Point(0, 0, 0), Point(20, 1, 9)))
                          : openedpart::fromStl(std::string(TV_MODELS_DIR) + "/box9_z01.stl");
        std::shared_ptr<CMachineOp> op;
        if (cutout) {
          auto c = std::make_shared<tvOp2D>();
          c->SetStepdown(Dimension::FromMM(3));
          op = c;
        } else {
          auto w = std::make_shared<tvOpWaterline>();
          w->SetStepdown(Dimension::FromMM(1));
          op = w;
        }
        calculate(*doc, op, t.make(inch), 4.0);
        // Warned exactly when the program has no cutting move.
        const bool nothing = std::dynamic_pointer_cast<CMachineOp3D>(op)->CutsNothing();
        CHECK(saysNothingCut(*op) == nothing);
        if (!t.empty) continue;
        CHECK(nothing);
        REQUIRE(op->GetWarnings().size() == 1u);
        CHECK(saysNothingCut(*op));
        CHECK(saysMargin(*op, true));
        CHECK(saysMargin(*op, false));
      }
}

TEST_CASE("a 3-D operation that cuts says nothing of cutting nothing, and an empty one says so again") {
  // A 6 mm flat within a margin of 8 mm cuts with every 3-D operation.
  const std::function<std::shared_ptr<CMachineOp>()> makers[] = {
      [] { return std::make_shared<tvOpWaterline>(); }, [] { return std::make_shared<tvOpParallelFinish>(); },
      [] { return std::make_shared<tvOpFinish>(); },    [] { return std::make_shared<tvOp2D>(); },
  };
  for (const auto& make : makers) {
    auto op = make();
    CAPTURE(toUtf8(op->GetDisplayName()));
    auto doc = openedpart::fromStl(std::string(TV_MODELS_DIR) + "/box9_z01.stl");
    calculate(*doc, op, flat(6, false), 8.0);
    CHECK_FALSE(saysNothingCut(*op));
    // Waterline and cutout with too wide a tool cut nothing: one warning,
    // not one a run.
    if (!std::dynamic_pointer_cast<tvOpWaterline>(op) && !std::dynamic_pointer_cast<tvOp2D>(op)) continue;
    op->SetTool(flat(12, false));
    doc->GetJob()->SetMachineMargin(4.0);
    for (int run = 0; run < 2; ++run) {
      op->SetDirty();
      int status = 0;
      REQUIRE(doc->GetJob()->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(),
                                                    std::make_shared<tv::progress>(), status));
      CHECK(op->GetWarnings().size() == 1u);
      CHECK(saysNothingCut(*op));
    }
  }
}
