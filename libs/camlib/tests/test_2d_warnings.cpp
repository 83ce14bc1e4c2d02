// What the contour and pocket tell the user beyond their moves: passes that
// cut nothing, and the places of their warnings in the program's coordinates.

#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"

using namespace exactloops;

namespace {

std::shared_ptr<CContourOp2D> makeOp(bool pocket, const std::shared_ptr<CTool>& tool) {
  std::shared_ptr<CContourOp2D> op;
  if (pocket) {
    auto p = std::make_shared<tvOpPocket>();
    p->SetStepover(Dimension(1, 2.0));
    op = p;
  } else {
    op = std::make_shared<tvOpContour>();
  }
  op->SetTool(tool);
  op->SetStepdown(Dimension(1, 3.0));
  return op;
}

bool warnsNothingCut(const CContourOp2D& op) {
  for (const std::string& w : op.GetWarnings())
    if (w.find("cut no material") != std::string::npos) return true;
  return false;
}

// Every "(x, y)" a text names.
std::vector<Point2d> places(const std::string& text) {
  std::vector<Point2d> found;
  for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
    double x = 0, y = 0;
    if (std::sscanf(text.c_str() + at, "(%lf, %lf)", &x, &y) == 2) found.emplace_back(x, y);
  }
  return found;
}

double lowestX(const MoveList& moves) {
  double x = 1e300;
  for (const auto& pass : oppasses::split(moves))
    for (const Pointf& p : pass.path.m_points) x = std::min(x, static_cast<double>(p.x));
  return x;
}

}  // namespace

TEST_CASE("a contour or pocket whose passes stay at the stock's top says it cuts nothing, and why") {
  // A drawing extruded 10 mm, program zero on the stock's top at z 10: its
  // top outlines lie at the top of the stock, its bottom ones 10 mm below.
  const Point origin(0, 0, 10);
  const Loop square = rect(0, 0, 40, 40);
  const Box3 shallow = oppasses::box(-50, -50, 0, 150, 150, 0);  // a setup with no depth
  struct Case {
    const char* name;
    double outlineZ;
    Box3 box;
    const char* why;  // empty: the passes cut
  };
  const std::vector<Case> cases = {
      {"top outlines", 10, kBox, "the picked outlines lie at the top of the stock"},
      {"outlines above the stock", 12, kBox, "the picked outlines lie at the top of the stock"},
      {"bottom outlines", 0, kBox, ""},
      {"outlines a little below the top", 9.9, kBox, ""},
  };
  for (bool pocket : {false, true})
    for (const auto& tool : {flat6(), ball6(), bull6(), vee90()})
      for (const Case& k : cases) {
        CAPTURE(pocket);
        CAPTURE(tool->GetToolNumber());
        CAPTURE(std::string(k.name));
        auto op = makeOp(pocket, tool);
        op->AddContour(contour(square, k.outlineZ, true));
        REQUIRE(op->Calculate(k.box, origin, nullptr));
        REQUIRE(op->GetMoveCount() > 0);
        CHECK(warnsNothingCut(*op) == (k.why[0] != 0));
        if (k.why[0] == 0) continue;
        REQUIRE(op->GetWarnings().size() == 1u);
        CHECK(op->GetWarnings()[0].find(k.why) != std::string::npos);
        CHECK(op->GetWarnings()[0].find("(Z 0.000)") != std::string::npos);
      }
  // A pocket on bottom outlines in a setup that may not go below the top.
  auto op = makeOp(true, flat6());
  op->AddContour(contour(square, 0, true));
  REQUIRE(op->Calculate(shallow, origin, nullptr));
  REQUIRE(op->GetWarnings().size() == 1u);
  CHECK(op->GetWarnings()[0].find("maximum depth ends at the top of the stock") != std::string::npos);
}

TEST_CASE("warnings name their places where the program cuts, from program zero") {
  // Two squares 2 mm apart (a 6 mm cutter cannot pass between them) and a
  // 4 mm square, too small inside, for the contour and the pocket.
  const Point away(-10, 5, 0);  // program zero 10 mm left of and 5 mm above the model's origin
  struct Case {
    const char* name;
    bool pocket;
    std::vector<CContourRef> contours;
  };
  const std::vector<Case> cases = {
      {"contour between two squares", false, {contour(rect(0, 0, 20, 20), -5, true), contour(rect(22, 0, 42, 20), -5, true)}},
      {"contour inside a small square", false, {contour(rect(30, 30, 34, 34), -5, false)}},
      {"pocket in a small square", true, {contour(rect(30, 30, 34, 34), -5, false)}},
  };
  for (const Case& k : cases) {
    CAPTURE(std::string(k.name));
    auto atModel = makeOp(k.pocket, flat6());
    auto atAway = makeOp(k.pocket, flat6());
    for (const CContourRef& c : k.contours) {
      atModel->AddContour(c);
      atAway->AddContour(c);
    }
    REQUIRE(atModel->Calculate(kBox, Point(0, 0, 0), nullptr));
    REQUIRE(atAway->Calculate(kBox, away, nullptr));
    REQUIRE(atModel->GetWarnings().size() == 1u);
    REQUIRE(atAway->GetWarnings().size() == 1u);
    const std::vector<Point2d> model = places(atModel->GetWarnings()[0]);
    const std::vector<Point2d> program = places(atAway->GetWarnings()[0]);
    REQUIRE_FALSE(model.empty());
    REQUIRE(program.size() == model.size());
    // The moves and the places move together.
    if (atModel->GetMoveCount() > 0)
      CHECK(lowestX(atAway->GetMoves()) == doctest::Approx(lowestX(atModel->GetMoves()) - away.x).epsilon(1e-6));
    for (size_t i = 0; i < model.size(); ++i) {
      CHECK(program[i].x == doctest::Approx(model[i].x - away.x).epsilon(1e-6));
      CHECK(program[i].y == doctest::Approx(model[i].y - away.y).epsilon(1e-6));
    }
  }
}
