// Cutout: an open outline piece (a wall of a part that crosses the machining
// area) is cut unless a closed outline runs along all of it; a piece whose
// ends come near a closed outline while its middle is far from it keeps its
// passes.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CutoutOp.h"
#include "OpTestModels.h"
#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"

using optest::Triangle;

namespace {

// The machining area: the bar below runs out of it at both ends.
const Box3 kArea(Point(0, -5, -10), Point(40, 30, 0));

MachineRegion areaRegion() {
  CPolylinef loop;
  for (const Point& p : {Point(0, -5, 0), Point(40, -5, 0), Point(40, 30, 0), Point(0, 30, 0),
                         Point(0, -5, 0)})
    loop.Add(Pointf(p));
  return MachineRegion({loop});
}

// A bar crossing the whole area; its lower wall stands at y = 14.
void addBar(std::vector<Triangle>& model) { optest::addBlock(model, Point(-20, 14, -10), Point(60, 20, -1)); }

// A U whose arms' tops stand at y = 7, inside the area; its closed outline
// passes within the cutter's radius of the bar's outline only near the arms.
std::vector<Triangle> uAndBar() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(4, 0, -10), Point(36, 3, -1));
  optest::addBlock(model, Point(4, 3, -10), Point(10, 7, -1));
  optest::addBlock(model, Point(30, 3, -10), Point(36, 7, -1));
  addBar(model);
  return model;
}

// A long part 7 mm below the bar: its outline runs 1 mm from the bar's.
std::vector<Triangle> longPartAndBar() {
  std::vector<Triangle> model;
  optest::addBlock(model, Point(4, 0, -10), Point(36, 7, -1));
  addBar(model);
  return model;
}

}  // namespace

TEST_CASE("Cutout: the wall of a part crossing the area is cut along its whole length") {
  struct Case {
    const char* name;
    std::vector<Triangle> model;
  };
  const Case cases[] = {{"U-shaped part", uAndBar()}, {"long part 7 mm below", longPartAndBar()}};
  for (const Case& c : cases) {
    for (const bool ramp : {false, true}) {
      CAPTURE(std::string(c.name));
      CAPTURE(ramp);
      auto op = optest::makeCutout();
      op->SetRampEntry(ramp);
      auto target = optest::makeTarget(c.model, 0.01, 6.0);
      MachineRegion region = areaRegion();
      REQUIRE(op->Calculate(target, std::make_shared<tv::cl_net>(0.001), kArea, &region, Point(0, 0, 0),
                            std::make_shared<tv::progress>()));

      // Where the tool cuts at the floor along the bar's lower wall: the tool
      // must stand at y = 11 (its edge on the wall at y = 14).
      std::vector<double> along;
      optest::SegmentWalker walker;
      walker.onFeed = [&](const Point& a, const Point& b) {
        const int n = std::max(1, static_cast<int>(std::ceil(a.Distance(b) / 0.1)));
        for (int i = 0; i <= n; ++i) {
          const Point p = a + (b - a) * (static_cast<double>(i) / n);
          if (p.z < -9.99 && std::fabs(p.y - 11) < 0.05) along.push_back(p.x);
        }
      };
      walker.Walk(op->GetMoves());
      std::sort(along.begin(), along.end());
      CHECK_FALSE(along.empty());
      if (along.empty()) continue;
      // The whole wall, between the area's sides, with no stretch left out.
      CHECK(along.front() < 1);
      CHECK(along.back() > 39);
      double widestGap = 0;
      for (size_t i = 1; i < along.size(); ++i) widestGap = std::max(widestGap, along[i] - along[i - 1]);
      CHECK(widestGap < 0.5);
    }
  }
}
