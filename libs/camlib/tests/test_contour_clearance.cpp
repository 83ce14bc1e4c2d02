// Contours of shapes closer together than the cutter: every picked shape stays.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include "camlib/OpContour.h"

using namespace exactloops;
using oppasses::box;

TEST_CASE("outside contours of shapes closer than the tool leave both shapes standing") {
  // Two squares 2 mm apart; a square and a disk (a 720-gon) 2 mm apart; a T
  // beside an E, 2 mm between the T's stem and the E's back.
  const Loop a = rect(0, 0, 20, 20), b = rect(22, 0, 42, 20);
  const Loop c = polygon({32, 10}, 10, 720);
  const Loop tee = {{0, 16}, {8, 16}, {8, 0}, {12, 0}, {12, 16}, {20, 16}, {20, 20}, {0, 20}};
  const Loop e = {{22, 0}, {34, 0}, {34, 4}, {26, 4}, {26, 8}, {32, 8}, {32, 12}, {26, 12},
                  {26, 16}, {34, 16}, {34, 20}, {22, 20}};
  struct Case {
    const char* name;
    std::vector<Loop> shapes;
    std::vector<Material> material;
    std::vector<Point2d> joinedRing;  // points of the ring round both, at the radius
  };
  const std::vector<Case> cases = {
      {"two squares", {a, b}, {solid({a}), solid({b})}, {{-3, 10}, {10, -3}, {10, 23}, {32, -3}, {32, 23}, {45, 10}}},
      {"square and disk", {a, c}, {solid({a}), solid({c})}, {{-3, 10}, {10, -3}, {45, 10}, {32, 23}}},
      {"T and E", {tee, e}, {solid({tee}), solid({e})}, {{-3, 18}, {10, -3}, {37, 18}, {35, 10}}},
  };
  for (const auto& tool : {flat6(), ball6(), bull6(), vee90()}) {
    for (const Case& k : cases) {
      CAPTURE(std::string(k.name));
      CAPTURE(tool->GetTaperAngle());
      auto op = std::make_shared<tvOpContour>();
      op->SetTool(tool);
      op->SetStepdown(Dimension(1, 3.0));
      for (const Loop& l : k.shapes) op->AddContour(contour(l, -6, true));
      REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
      const auto passes = oppasses::split(op->GetMoves());
      oppasses::checkConsistent(passes);
      REQUIRE_FALSE(passes.empty());
      const bool vee = tool->GetTaperAngle() > 0;
      checkClearance(passes, k.material, [vee](double z) { return vee ? veeRadiusAt(z) : 3.0; });
      // What is left of the two rings runs round both shapes.
      for (const Point2d& p : k.joinedRing) {
        CAPTURE(p.x);
        CAPTURE(p.y);
        CHECK(nearestPathPoint(passes, p) < 0.02);
      }
      // The user is told where the tool could not pass.
      REQUIRE(op->GetWarnings().size() == 1u);
      CHECK(op->GetWarnings()[0].find("cannot pass") != std::string::npos);
    }
  }
}

TEST_CASE("contours of a plate, its holes and an island keep to their own sides") {
  // A plate cut outside with a hole cut inside, an island cut outside 2 mm
  // from the hole's wall, and a second hole 2 mm from the first: the material is
  // the plate less the holes, plus the island.
  const Loop plate = rect(0, 0, 100, 60), hole = rect(10, 10, 50, 50), island = rect(12, 20, 30, 40);
  const Loop hole2 = rect(52, 10, 90, 50);
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(flat6());
  for (const auto& c : {contour(plate, -5, true), contour(hole, -5, false), contour(island, -5, true),
                        contour(hole2, -5, false)})
    op->AddContour(c);
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  const auto passes = oppasses::split(op->GetMoves());
  checkClearance(passes, {solid({plate, hole, hole2}), solid({island})}, [](double) { return 3.0; });
  // The plate's outside ring, the second hole's ring and the island's far side
  // are cut as before.
  for (const Point2d& p : {Point2d(50, -3), Point2d(-3, 30), Point2d(71, 13), Point2d(33, 30), Point2d(40, 13),
                         Point2d(20, 17), Point2d(20, 43)}) {
    CAPTURE(p.x);
    CAPTURE(p.y);
    CHECK(nearestPathPoint(passes, p) < 0.02);
  }
  REQUIRE(op->GetWarnings().size() == 1u);
}

TEST_CASE("contours far apart are cut as closed loops, with no warning") {
  auto op = std::make_shared<tvOpContour>();
  op->SetTool(flat6());
  op->AddContour(contour(rect(0, 0, 20, 20), -5, true));
  op->AddContour(contour(rect(40, 0, 60, 20), -5, true));
  op->AddContour(contour(rect(0, 40, 20, 60), -5, false));
  REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
  const auto passes = oppasses::split(op->GetMoves());
  REQUIRE(passes.size() == 3u);
  for (const auto& pass : passes) CHECK(pass.path.First() == pass.path.Last());
  CHECK(op->GetWarnings().empty());
}


TEST_CASE("contour clearance: bosses, overlapping shapes and holes side by side") {
  struct Case {
    const char* name;
    std::vector<CContourRef> contours;
    std::vector<Material> material;
    std::vector<Point2d> onPath;  // tool-centre points the path must reach
    size_t warnings;
  };
  const Loop plate = rect(0, 0, 60, 40), boss = rect(20, 10, 40, 30);
  const Loop a = rect(0, 0, 20, 20), b = rect(15, 15, 35, 35);
  const Loop h1 = rect(0, 0, 20, 20), h2 = rect(21, 0, 41, 20);
  const std::vector<Case> cases = {
      // A boss drawn on a plate, both cut outside (the boss less deep): the
      // boss's ring runs over the plate as asked, the plate's round it.
      {"boss on a plate",
       {contour(plate, -10, true), contour(boss, -3, true)},
       {solid({plate})},
       {{30, 7}, {43, 20}, {30, -3}, {63, 20}},
       0},
      // Overlapping shapes cut outside: one path round both.
      {"overlapping squares",
       {contour(a, -5, true), contour(b, -5, true)},
       {solid({a}), solid({b})},
       {{-3, 10}, {38, 25}, {10, -3}, {25, 38}},
       1},
      // Holes 1 mm apart cut inside: each ring stays in its hole, none is cut back.
      {"holes side by side",
       {contour(h1, -5, false), contour(h2, -5, false)},
       {walls({h1, h2})},
       {{3, 10}, {17, 10}, {24, 10}, {38, 10}},
       0},
  };
  for (const Case& k : cases) {
    CAPTURE(std::string(k.name));
    auto op = std::make_shared<tvOpContour>();
    op->SetTool(flat6());
    for (const CContourRef& c : k.contours) op->AddContour(c);
    REQUIRE(op->Calculate(kBox, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    oppasses::checkConsistent(passes);
    // The boss's own ring cuts the plate's top by design; only its neighbours count.
    if (std::string(k.name) != "boss on a plate") checkClearance(passes, k.material, [](double) { return 3.0; });
    for (const Point2d& p : k.onPath) {
      CAPTURE(p.x);
      CAPTURE(p.y);
      CHECK(nearestPathPoint(passes, p) < 0.02);
    }
    CHECK(op->GetWarnings().size() == k.warnings);
  }
}
