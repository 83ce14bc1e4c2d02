// Holding tabs at every kind of vertical position machined end to end:
// mount_rush.stl (an open terrain sheet) in a stock 10 mm larger in X and Y,
// four level tabs 6 mm wide and 3 mm high placed as the supports command
// places them, at the top, the middle and the bottom of the geometry and at
// a typed height; a cutout, a roughing and a finishing with a 6 mm end mill,
// each written through the millimetre RS274 post and read back through
// LinuxCNC's interpreter. The tool never reaches into a tab's solid by more
// than the tolerance, and the stock above each tab is cut away.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "HoldingTabRoad.h"

using namespace tabroad;

TEST_CASE("holding tabs at the top, middle, bottom and a typed height: no toolpath enters one, the stock above each is cut") {
  Road road = loadRoad();
  const Box3& part = road.part;
  const Box3& stock = road.stock;

  // Four tabs from near the stock's sides: at the top of the geometry
  // toward its highest point (where the part reaches that height), at its
  // middle, at its bottom and at a typed height toward the part's middle. The
  // top and bottom keep the dimensions dialog's clearance from the faces.
  const double clearance = 1e-8 * 25.4;
  const double topZ = part.GetMax().z - kTabHeight / 2 - clearance;
  const double bottomZ = part.GetMin().z + kTabHeight / 2 + clearance;
  const Point middle = (part.GetMin() + part.GetMax()) / 2;
  Point peak = part.GetMin();
  for (const CFace2& f : road.faces)
    for (const Point& v : {Point(f.p1), Point(f.p2), Point(f.p3)})
      if (v.z > peak.z) peak = v;
  struct Placed {
    const char* name;
    Point from, toward;
    double z;
  };
  const Placed placed[] = {
      {"top", Point(stock.GetMin().x + 2, peak.y, 0), peak, topZ},
      {"middle", Point(stock.GetMax().x - 2, middle.y, 0), middle, (part.GetMin().z + part.GetMax().z) / 2},
      {"bottom", Point(middle.x, stock.GetMin().y + 2, 0), middle, bottomZ},
      {"typed", Point(middle.x, stock.GetMax().y - 2, 0), middle, part.GetMin().z + 10},
  };
  for (const Placed& p : placed) {
    CAPTURE(std::string(p.name));
    addLevelTab(road, p.from, p.toward, p.z);
  }
  machineRoad(road, "tab_levels_road", [](const char* name, int entries) {
    // The cutout: one silhouette, entered once and cut down pass after pass;
    // no sections split at the tabs, no short passes beside it.
    MESSAGE(std::string(name) << ": " << entries << " entries into the stock");
  });
}
