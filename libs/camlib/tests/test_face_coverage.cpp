// Facing cuts the whole stock top at every depth, whatever its size, margin
// and stepover.

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExactLoops.h"
#include <algorithm>

#include "camlib/OpFace.h"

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
