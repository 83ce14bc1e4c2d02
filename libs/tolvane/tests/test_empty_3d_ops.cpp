// A 3-D operation that cuts nothing says so, and why where the setup knows:
// a tool wider than the machine margin cannot go round a part that fills its
// stock. One that cuts says nothing of the kind.

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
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

TEST_CASE("a waterline round a low part either cuts or says its contours are flatter than the minimum angle") {
  // Every shape at 1 mm and 6 mm: a 1 mm step is gentler than 45 degrees for
  // a 6 mm ball or a 90 degree V (their contours round it are left out as
  // flat), steep for the small tools and for a flat, a bull nose's small
  // corner and a tapered flank.
  struct Tool {
    const char* name;
    std::function<std::shared_ptr<CTool>(double mm, bool inch)> make;
  };
  const auto mill = [](bool ball, double mm, bool inch) {
    const double k = inch ? 1 / 25.4 : 1.0;
    return inch ? (ball ? makeBallMill : makeEndMill)(1, mm * k, 20 * k, mm * k, 50 * k, 2)
                : (ball ? makeBallMillMM : makeEndMillMM)(1, mm, 20, mm, 50, 2);
  };
  const Tool tools[] = {
      {"flat", [&](double mm, bool inch) { return mill(false, mm, inch); }},
      {"ball", [&](double mm, bool inch) { return mill(true, mm, inch); }},
      {"bull", [&](double mm, bool inch) {
         auto t = mill(false, mm, inch);
         t->SetCornerRadius((inch ? 1 / 25.4 : 1.0) * mm / 4);
         return t;
       }},
      {"90 degree V", [&](double mm, bool inch) {
         auto v = mill(false, 0.05, inch);
         v->SetShaftDiameter((inch ? 1 / 25.4 : 1.0) * mm);
         v->SetTaperAngle(45);
         return v;
       }},
      {"tapered ball", [&](double mm, bool inch) {
         auto b = mill(true, mm / 6, inch);
         b->SetShaftDiameter((inch ? 1 / 25.4 : 1.0) * mm);
         b->SetTaperAngle(10);
         return b;
       }},
  };
  struct Part {
    const char* name;
    std::vector<CFace2> faces;
  };
  std::vector<CFace2> boxOnPlate = testmeshes::boxFaces(Point(0, 0, 0), Point(20, 20, 2));
  for (const CFace2& f : testmeshes::boxFaces(Point(9, 9, 2), Point(11, 11, 3))) boxOnPlate.push_back(f);
  const Part parts[] = {
      {"20 x 20 x 1 plate", testmeshes::boxFaces(Point(0, 0, 0), Point(20, 20, 1))},
      {"2 x 2 x 1 box on a plate", boxOnPlate},
      {"2 x 2 x 3 box", testmeshes::boxFaces(Point(0, 0, 0), Point(2, 2, 3))},
  };
  const auto says = [](const CMachineOp& op, const char* text) {
    for (bool mm : {true, false})
      for (const std::string& w : op.GetWarnings(mm))
        if (w.find(text) != std::string::npos) return true;
    return false;
  };
  int flatOnly = 0, cut = 0;
  for (const Part& part : parts)
    for (const Tool& t : tools)
      for (double mm : {1.0, 6.0})
        for (bool inch : {false, true}) {
          CAPTURE(std::string(part.name));
          CAPTURE(std::string(t.name));
          CAPTURE(mm);
          CAPTURE(inch);
          auto doc = openedpart::fromFaces(part.faces);
          auto op = std::make_shared<tvOpWaterline>();
          op->SetStepdown(Dimension::FromMM(0.25));
          op->SetTolerance(Dimension::FromMM(0.01));
          calculate(*doc, op, t.make(mm, inch), 8.0);
          const bool nothing = op->CutsNothing();
          CHECK(saysNothingCut(*op) == nothing);
          if (!nothing) {
            ++cut;
            continue;
          }
          ++flatOnly;
          // The reason, never the bare "finds nothing to cut".
          CHECK(says(*op, "steeper than its minimum angle (45 degrees from the horizontal)"));
          CHECK(says(*op, "Parallel or pencil finishing passes cover such shallow slopes"));
          CHECK_FALSE(says(*op, "finds nothing to cut"));
          REQUIRE(op->GetWarnings().size() == 1u);
        }
  // The cases the table is built round: the big ball on the plate and the V
  // on the tall box cut nothing; a 1 mm ball cuts round each part. (The big
  // ball round the small box keeps the contour at the plate's top, where its
  // slope passes 45 degrees.)
  for (const auto& [part, tool, mm, expectCut] :
       {std::tuple{0, 1, 6.0, false}, std::tuple{2, 3, 6.0, false},
        std::tuple{0, 1, 1.0, true}, std::tuple{1, 1, 1.0, true}, std::tuple{2, 1, 1.0, true}}) {
    const int partIndex = part, toolIndex = tool;
    CAPTURE(partIndex);
    CAPTURE(toolIndex);
    auto doc = openedpart::fromFaces(parts[part].faces);
    auto op = std::make_shared<tvOpWaterline>();
    op->SetStepdown(Dimension::FromMM(0.25));
    op->SetTolerance(Dimension::FromMM(0.01));
    calculate(*doc, op, tools[tool].make(mm, false), 8.0);
    CHECK(op->CutsNothing() == !expectCut);
    CHECK(says(*op, "minimum angle") == !expectCut);
  }
  CHECK(flatOnly > 0);
  CHECK(cut > 0);
}
