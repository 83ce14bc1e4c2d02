// Facing cuts the whole stock top at every depth, whatever its size, margin
// and stepover.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include <algorithm>

#include "ExactLoops.h"
#include "SweptFloor.h"
#include "camlib/OpFace.h"
#include "tv/Exception.h"

using namespace exactloops;
using oppasses::box;

TEST_CASE("facing covers the whole stock top at every depth, whatever the margin and stepover") {
  struct Stock {
    double w, h;
  };
  // A stock that is not a whole number of stepovers, a narrow one and one
  // narrower than the cutter.
  const Stock stocks[] = {{85.820, 43.188}, {30.3, 7.7}, {12.0, 4.5}};
  const double margins[] = {0.0, 0.5, 3.0, 8.0};
  const double stepovers[] = {0.5, 2.5, 4.0, 5.9, 6.0};
  for (const Stock& s : stocks) {
    for (double margin : margins) {
      for (double stepover : stepovers) {
        CAPTURE(s.w);
        CAPTURE(s.h);
        CAPTURE(margin);
        CAPTURE(stepover);
        auto op = std::make_shared<tvOpFace>();
        op->SetTool(flat6());
        op->SetStepoverMM(stepover);
        op->SetStepdownMM(0.5);
        op->SetMaxDepth(1.0);
        // The setup hands facing the stock grown by the margin.
        const Box3 b = box(-margin, -margin, -20, s.w + margin, s.h + margin, 0);
        REQUIRE(op->Calculate(b, Point(0, 0, 0), nullptr));
        const auto passes = oppasses::split(op->GetMoves());
        REQUIRE_FALSE(passes.empty());
        std::vector<double> depths;
        for (const auto& p : passes)
          if (std::find(depths.begin(), depths.end(), p.plungeZ) == depths.end()) depths.push_back(p.plungeZ);
        CHECK(depths.size() == 2u);
        for (double z : depths) {
          std::vector<oppasses::Pass> atZ;
          for (const auto& p : passes)
            if (p.plungeZ == z) atZ.push_back(p);
          // Every point of the top (a grid 1 mm across the passes and 0.1 mm
          // along them, the edges included) within the cutter's radius of a
          // pass at this depth.
          const int nx = static_cast<int>(std::ceil(s.w / 1.0)), ny = static_cast<int>(std::ceil(s.h / 0.1));
          double worst = 0;
          Point2d where;
          for (int i = 0; i <= nx; ++i)
            for (int j = 0; j <= ny; ++j) {
              const Point2d p(s.w * i / nx, s.h * j / ny);
              const double d = nearestPathPoint(atZ, p);
              if (d > worst) worst = d, where = p;
            }
          CAPTURE(z);
          CAPTURE(where.x);
          CAPTURE(where.y);
          CHECK(worst <= 3.0 + 1e-9);
        }
        // The passes stay over the box.
        for (const auto& p : passes)
          for (const Pointf& q : p.path.m_points) {
            CHECK(q.y >= b.min.y - 1e-4);
            CHECK(q.y <= b.max.y + 1e-4);
          }
      }
    }
  }
}

TEST_CASE("facing brings the whole top to depth within the tolerance with any cutter's end") {
  // A ball's, a bull nose's or a V's end reaches depth only near its axis:
  // the rows must lie close enough that the ridges between them, and the
  // strips along the sides, stand no higher than the tolerance.
  auto ball = makeBallMillMM(3, 6, 20, 6, 50, 2);
  auto bull = makeEndMillMM(4, 6, 20, 6, 50, 2);
  bull->SetCornerRadiusMM(1.0);
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double stepover, tolerance;
    Box3 stock;
  };
  const Case cases[] = {
      {"flat", flat6(), 3.0, 0.025, box(0, 0, -20, 30.3, 7.7, 0)},
      {"ball", ball, 3.0, 0.025, box(0, 0, -20, 30.3, 7.7, 0)},
      {"ball, fine tolerance", ball, 3.0, 0.005, box(0, 0, -20, 12.0, 4.5, 0)},
      {"bull nose", bull, 5.0, 0.025, box(0, 0, -20, 30.3, 7.7, 0)},
      {"V", vee90(), 3.0, 0.025, box(0, 0, -20, 12.0, 4.5, 0)},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.name));
    auto op = std::make_shared<tvOpFace>();
    op->SetTool(c.tool);
    op->SetStepoverMM(c.stepover);
    op->SetStepdownMM(0.5);
    op->SetMaxDepth(1.0);
    op->SetTolerance(Dimension(1, c.tolerance));
    REQUIRE(op->Calculate(c.stock, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    const sweptfloor::Underside cutter(*c.tool);
    const Box3& b = c.stock;
    const double bottom = b.max.z - 1.0;
    double worst = -1e9;
    Point2d where;
    // Across the rows every 0.005 mm, along them at the ends and in between.
    const int ny = static_cast<int>(std::ceil((b.max.y - b.min.y) / 0.005));
    for (double fx : {0.0, 0.01, 0.37, 0.5, 0.99, 1.0})
      for (int j = 0; j <= ny; ++j) {
        const double x = b.min.x + fx * (b.max.x - b.min.x), y = b.min.y + (b.max.y - b.min.y) * j / ny;
        const double z = sweptfloor::floorAt(passes, cutter, b.max.z, x, y);
        if (z - bottom > worst) worst = z - bottom, where = Point2d(x, y);
      }
    CAPTURE(where.x);
    CAPTURE(where.y);
    CHECK(worst <= c.tolerance + 1e-4);
  }
}

TEST_CASE("facing refuses a cutter with no width at its tip") {
  auto op = std::make_shared<tvOpFace>();
  auto point = makeEndMillMM(7, 6, 20, 6, 50, 2);
  point->SetDiameterMM(0);
  op->SetTool(point);
  try {
    op->Calculate(box(0, 0, -5, 40, 20, 0), Point(0, 0, 0), nullptr);
    FAIL("no exception");
  } catch (const tv::Exception& e) {
    CHECK(std::string(e.what()).find("cannot face") != std::string::npos);
  }
  CHECK(op->GetMoveCount() == 0);
  CHECK(op->IsDirty());
}
