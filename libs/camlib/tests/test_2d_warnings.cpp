// What the contour and pocket tell the user beyond their moves: passes that
// cut nothing, the places of their warnings in the program's coordinates, and
// every length in the unit the user reads.

#include <doctest/doctest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ExactLoops.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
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

namespace {

// The numbers of a text in order, "and 3 more" counts left out.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> found;
  for (size_t at = 0; at < text.size();) {
    const bool starts = std::isdigit(static_cast<unsigned char>(text[at])) ||
                        (text[at] == '-' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])));
    if (!starts) {
      ++at;
      continue;
    }
    size_t used = 0;
    const double v = std::stod(text.substr(at), &used);
    if (text.compare(at + used, 5, " more") != 0) found.push_back(v);
    at += used;
  }
  return found;
}

// How many numbers of the text are followed by the unit.
size_t unitCount(const std::string& text, const std::string& unit) {
  const std::string spaced = " " + unit;
  size_t n = 0;
  for (size_t at = text.find(spaced); at != std::string::npos; at = text.find(spaced, at + 1)) {
    const size_t after = at + spaced.size();
    if (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1])) &&
        (after == text.size() || !std::isalpha(static_cast<unsigned char>(text[after]))))
      ++n;
  }
  return n;
}

}  // namespace

TEST_CASE("warnings read in inches name every length and place in inches, and in millimetres as before") {
  // Program zero away from the model's origin, so places are shifted too.
  const Point away(-10, 5, 10);
  struct Case {
    const char* name;
    std::function<std::shared_ptr<CMachineOp>()> make;
    const char* mmText;  // the whole millimetre text of the first warning
  };
  const std::vector<Case> cases = {
      {"contour between two squares",
       [] {
         auto op = makeOp(false, flat6());
         op->AddContour(contour(rect(0, 0, 20, 20), 5, true));
         op->AddContour(contour(rect(22, 0, 42, 20), 5, true));
         return op;
       },
       nullptr},
      {"contour inside a small square",
       [] {
         auto op = makeOp(false, flat6());
         op->AddContour(contour(rect(30, 30, 34, 34), 5, false));
         return op;
       },
       "The shape near (42.000, 27.000) is too small for the tool (cutting radius 3.000 mm) and is not cut."},
      {"pocket in a small square",
       [] {
         auto op = makeOp(true, flat6());
         op->AddContour(contour(rect(30, 30, 34, 34), 5, false));
         return op;
       },
       nullptr},
      {"contour on top outlines",
       [] {
         auto op = makeOp(false, ball6());
         op->AddContour(contour(rect(0, 0, 40, 40), 10, true));
         return op;
       },
       nullptr},
      {"drilling wider than its holes",
       [] {
         auto op = std::make_shared<tvOpDrilling>();
         op->SetTool(flat6());
         op->AddLocation(20, 10, 5, 3, 10);
         op->AddLocation(40, 10, 5, 3, 10);
         return op;
       },
       "The tool cuts 6.000 mm wide in the 3.000 mm holes at (30.000, 5.000), (50.000, 5.000): 1.500 mm past "
       "their walls."},
  };
  const Box3 box = oppasses::box(-50, -50, -10, 150, 150, 0);  // the stock's top at program zero
  for (const Case& k : cases) {
    CAPTURE(std::string(k.name));
    std::shared_ptr<CMachineOp> op = k.make();
    if (auto drilling = std::dynamic_pointer_cast<tvOpDrilling>(op))
      REQUIRE(drilling->Calculate(nullptr, nullptr, box, nullptr, away, nullptr));
    else
      REQUIRE(std::dynamic_pointer_cast<CContourOp2D>(op)->Calculate(box, away, nullptr));
    REQUIRE(op->GetWarnings().size() == 1u);
    const std::string mm = op->GetWarnings(true)[0];
    const std::string inch = op->GetWarnings(false)[0];
    CAPTURE(mm);
    CAPTURE(inch);
    CHECK(op->GetWarnings()[0] == mm);  // millimetres unless asked otherwise
    if (k.mmText) CHECK(mm == k.mmText);
    // The same words, the unit of each length named in inches, no millimetre left.
    CHECK(unitCount(inch, "in") == unitCount(mm, "mm"));
    CHECK(inch.find("mm") == std::string::npos);
    const std::vector<double> mmValues = numbers(mm);
    const std::vector<double> inchValues = numbers(inch);
    REQUIRE_FALSE(mmValues.empty());
    REQUIRE(inchValues.size() == mmValues.size());
    for (size_t i = 0; i < mmValues.size(); ++i)
      CHECK(std::fabs(inchValues[i] - mmValues[i] / 25.4) < 7e-5);  // both rounded
    // Four decimals in inches, three in millimetres.
    CHECK(inch.find(fmt::format("{:.4f}", mmValues[0] / 25.4)) != std::string::npos);
  }
}
