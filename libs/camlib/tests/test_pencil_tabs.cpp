// Pencil finishing over holding tabs on a real part: the path crosses each
// tab above the tab and the part for the whole crossing.

#include <doctest/doctest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "MountRushTabs.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/MachineRegion.h"
#include "camlib/tvOpPencil.h"

namespace {

MachineRegion boxOutline(const Box3& box) {
  CPolylinef outline;
  for (const Point& p : {Point(box.min.x, box.min.y, 0), Point(box.max.x, box.min.y, 0), Point(box.max.x, box.max.y, 0),
                         Point(box.min.x, box.max.y, 0), Point(box.min.x, box.min.y, 0)})
    outline.Add(Pointf(p));
  return MachineRegion(std::vector<CPolylinef>{outline});
}

}  // namespace

// mount_rush.stl with four level tabs (see MountRushTabs.h): every feed move
// near a tab, swept with the tool's exact solid (flutes and shank), keeps the
// part and the tabs out of the tool beyond the tolerance. Where a steep wall
// stands inside a crossing the path used to drop back to its own height
// there, or straight down beside a sample the part holds higher than a tab.
// Every cutter shape, tolerances 0.005 to 0.02, millimetres and inches: one
// tolerance and unit a shape, a pencil of the whole part taking seconds.
// Away from the tabs the program is the one without them (tested elsewhere),
// so only the moves within reach of a tab are swept.
TEST_CASE("Pencil over mount_rush with four holding tabs: no move goes into a tab or the part") {
  const rushtabs::Model& m = rushtabs::model();
  REQUIRE(m.part.size() == 15592);
  REQUIRE(m.tabs.size() == 48);
  rushtabs::Facets all = m.part;
  all.insert(all.end(), m.tabs.begin(), m.tabs.end());
  clearance::Mesh mesh(clearance::facetsOf(all), 2.0);
  std::vector<Box3> tabBoxes;
  for (std::size_t i = 0; i < m.tabs.size(); i += 12) {
    Box3 box;
    for (std::size_t k = i; k < i + 12; ++k)
      for (const Point& p : m.tabs[k]) box.Extend(p);
    tabBoxes.push_back(box);
  }
  struct Case {
    toolshape::NamedShape shape;
    double tol;
    bool inch;
  };
  const auto& every = toolshape::kEveryShape;
  const Case cases[] = {
      {every[0], 0.01, false},                                              // ball 6
      {every[1], 0.005, true},                                              // flat 6
      {every[2], 0.02, false},                                              // bull 6
      {every[3], 0.01, true},                                               // V, tip radius 0.3
      {every[4], 0.02, false},                                              // V, flat tip
      {every[5], 0.02, true},                                               // tapered ball
      {every[6], 0.02, false},                                              // tapered bull
      {{"tapered ball 1, 2 degrees", {0.5, 0.5, 2, 20, 3}}, 0.01, true},
      {{"ball 1 under a 6 mm shank", {0.5, 0.5, 0, 4, 3}}, 0.02, false},
  };
  std::map<double, std::shared_ptr<tv::cl_geometry>> geometries;
  for (const Case& c : cases) {
    CAPTURE(std::string(c.shape.name));
    CAPTURE(c.tol);
    CAPTURE(c.inch);
    auto& geometry = geometries[c.tol];
    if (!geometry) geometry = rushtabs::geometry(true, c.tol);
    tvOpPencil op;
    op.SetTool(c.shape.shape.Tool(c.inch));
    op.SetTolerance(Dimension(1, c.tol));
    MachineRegion region = boxOutline(m.box);
    REQUIRE(op.Calculate(geometry, std::make_shared<tv::cl_net>(0.001), m.box, &region, Point(0, 0, 0),
                         std::make_shared<tv::progress>()));
    clearance::Checker checker(mesh, c.shape.shape.Solid(), -c.tol);
    const double reach = c.shape.shape.S + 1;
    const auto nearTab = [&](const Point& a, const Point& b) {
      Box3 move(a, b);
      move.InflateXY(reach);
      return std::any_of(tabBoxes.begin(), tabBoxes.end(), [&](const Box3& t) { return move.OverlapsXY(t); });
    };
    optest::SegmentWalker walker;
    walker.onFeed = [&](const Point& a, const Point& b) {
      if (nearTab(a, b)) checker.Move(clearance::V3(a), clearance::V3(b));
    };
    walker.Walk(op.GetMoves());
    CHECK(checker.Moves() > 100);
    CHECK_MESSAGE(checker.Faults() == 0,
                  checker.Faults() << " moves into a tab or the part:" << clearance::describeFaults(checker));
  }
}
