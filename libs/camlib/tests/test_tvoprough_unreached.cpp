// Parallel roughing names the levels it leaves uncut because the machining
// region is too narrow for the tool beside the part (a machining margin
// smaller than the tool's radius), with every cutter shape.

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "RoughingShapes.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpRough.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/Transform.h"

using optest::Triangle;

namespace {

// A part of two blocks: a wide foot from z -10 to -6 and a narrower top from
// -6 to 0, 5 mm in from the foot's sides. Above -6 the tool has room beside
// the top; below it only as far as the margin round the foot allows.
std::vector<Triangle> steppedPart() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(10, 10, -10), Point(30, 25, -6));
  optest::addBlock(model, Point(15, 15, -6), Point(25, 20, 0));
  return model;
}

// The foot's outline grown by the margin, its corners rounded, as the setup
// makes its region.
MachineRegion marginRegion(double margin) {
  const Point corners[4] = {Point(30, 10, 0), Point(30, 25, 0), Point(10, 25, 0), Point(10, 10, 0)};
  CPolylinef loop;
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k <= 8; ++k) {
      const double a = (c * 90.0 - 90.0 + k * 90.0 / 8) * M_PI / 180;
      loop.Add(Pointf(corners[c] + Point(std::cos(a), std::sin(a), 0) * margin));
    }
  const Pointf first = loop[0];
  loop.Add(first);
  return MachineRegion({loop});
}

struct Result {
  std::vector<double> uncut;  // the heights of the levels without a cut
  int levels = 0;
  std::vector<std::string> warnings;
};

Result roughWithMargin(const std::shared_ptr<CTool>& tool, double margin, bool conformal) {
  tvOpRough op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, 0.01));
  op.SetStepdown(Dimension(1, 2.5));
  op.SetStepover(Dimension(1, 2.0));
  op.SetStockToLeave(Dimension(1, 0.0));
  op.SetConformal(conformal);
  const Box3 box(Point(0, 0, -10), Point(40, 35, 0));
  auto target = optest::makeTarget(steppedPart(), 0.01, 6.0);
  auto net = std::make_shared<tv::cl_net>(0.001);
  MachineRegion region = marginRegion(margin);
  REQUIRE(op.Calculate(target, net, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>()));
  Result r;
  // A level's moves run from its comment to the next one.
  double z = 0;
  bool cut = true;
  for (const auto& move : op.GetMoves()) {
    if (auto comment = std::dynamic_pointer_cast<CCommentMove>(move)) {
      if (r.levels > 0 && !cut) r.uncut.push_back(z);
      ++r.levels;
      z = std::stod(comment->GetText().substr(comment->GetText().find(':') + 1));
      cut = false;
    } else if (std::dynamic_pointer_cast<CPlungeMove>(move) ||
               std::dynamic_pointer_cast<CMultiLinearMove>(move)) {
      cut = true;
    }
  }
  if (r.levels > 0 && !cut) r.uncut.push_back(z);
  r.warnings = op.GetWarnings();
  return r;
}

}  // namespace

TEST_CASE("Roughing names the levels a margin narrower than the tool leaves uncut, with every cutter") {
  for (const roughtest::Shape& shape : roughtest::everyShape()) {
    for (bool conformal : {false, true}) {
      CAPTURE(shape.name);
      CAPTURE(conformal);
      const Result narrow = roughWithMargin(shape.tool, 2.5, conformal);
      CAPTURE(narrow.warnings);
      REQUIRE(narrow.levels == 4);
      // Every level left without a cut is named, with the reason; no other.
      if (narrow.uncut.empty()) {
        CHECK(narrow.warnings.empty());
      } else {
        REQUIRE(narrow.warnings.size() == 1u);
        std::string heights;
        for (size_t i = 0; i < narrow.uncut.size(); ++i)
          heights += (i == 0 ? "" : i + 1 == narrow.uncut.size() ? " and " : ", ") +
                     fmt::format("{:.3f}", narrow.uncut[i]);
        const std::string lead = narrow.uncut.size() == 1 ? "The level at " + heights + " is not cut: "
                                                          : "The levels at " + heights + " are not cut: ";
        CHECK(narrow.warnings[0].rfind(lead, 0) == 0);
        CHECK(narrow.warnings[0].find("no room to stand inside the machining region") != std::string::npos);
      }
      // Beside the top every tool has room; only levels beside the foot can
      // go uncut.
      for (double z : narrow.uncut) CHECK(z < -6.0);

      // A margin wider than the tool cuts every level and warns of nothing.
      const Result wide = roughWithMargin(shape.tool, 4.0, conformal);
      CAPTURE(wide.warnings);
      CHECK(wide.uncut.empty());
      CHECK(wide.warnings.empty());
    }
  }
  // The flat end mill cannot stand beside the foot: the two lower levels.
  const Result flat = roughWithMargin(roughtest::everyShape()[0].tool, 2.5, false);
  CHECK(flat.uncut.size() == 2u);
  CHECK(flat.warnings.size() == 1u);
}

TEST_CASE("Roughing mount_rush with a 3 mm margin and a 6.35 mm end mill names the two levels at its foot") {
  // The job of the report: the part's box as stock, program zero on its top,
  // the part's outline with a 3 mm margin as the region, flat levels 0.1 in
  // apart with a 1/4 in end mill. The two lowest levels have no moves.
  const std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  REQUIRE(faces.size() == 15592u);
  auto geometry = std::make_shared<polygon_geometry>();
  geometry->AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  const Box3 part = geometry->GetBoundingBox(false);
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(part.min, part.max));
  setup.SetFrame(makeTranslationSetup(Point(0, 0, part.max.z)));
  setup.SetMaxDepth(part.max.z - part.min.z);
  setup.SetMachineMargin(3.0);
  setup.SetMachineEntireStock(false);
  auto rough = std::make_shared<tvOpRough>();
  rough->SetTool(makeEndMillMM(1, 6.35, 20.0, 6.35, 50.0, 2));
  rough->SetTolerance(Dimension(0, 0.001));
  rough->SetStepdown(Dimension(0, 0.1));
  rough->SetStepover(Dimension(1, 2.5));
  rough->SetStockToLeave(Dimension(0, 0.01));
  rough->SetConformal(false);
  setup.AddOperation(rough);
  int status = -1;
  REQUIRE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
  const std::vector<std::string>& warnings = rough->GetWarnings();
  REQUIRE(warnings.size() == 1u);
  CHECK(warnings[0].rfind("The levels at -24.722 and -27.195 are not cut: there the tool (radius 3.175 mm) has "
                          "no room to stand inside the machining region beside the part", 0) == 0);
  CHECK(warnings[0].find("A machining margin wider than 3.429 mm") != std::string::npos);
  // Read with lengths shown in inches, heights and lengths alike are in inches.
  const std::vector<std::string> inches = rough->GetWarnings(false);
  REQUIRE(inches.size() == 1u);
  CHECK(inches[0].rfind("The levels at -0.9733 and -1.0707 are not cut: there the tool (radius 0.1250 in) has ", 0) ==
        0);
  CHECK(inches[0].find("A machining margin wider than 0.1350 in") != std::string::npos);
}
