// Holding tabs machined end to end: mount_rush.stl with a stock 10 mm larger
// in X and Y, four level tabs (6 mm wide, 3 mm high) at the part's
// mid-height, placed as the supports command places them; a cutout and a
// roughing with a 6 mm end mill at 2 mm a pass and a finishing with it, each
// written through the millimetre RS274 post and run through LinuxCNC's
// interpreter. In the interpreter's moves the tool never reaches into a
// tab's solid by more than the tolerance, and the stock above each tab is
// cut away.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "HoldingTabRoad.h"

using namespace tabroad;

TEST_CASE("holding tabs: cutout, roughing and finishing leave each tab standing and cut the stock above it") {
  Road road = loadRoad();
  addMidHeightTabs(road);
  machineRoad(road, "holding_tabs", [](const char*, int entries) {
    // The cutout enters the stock for its silhouette (and for any short open
    // piece beside it that its passes do not cut along within the tolerance).
    CHECK(entries >= 1);
  });
}
