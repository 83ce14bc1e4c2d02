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
  const Ops ops = addRoadOperations(road);

  const RigidTransform frame = road.job->GetSetup(0)->GetFrame().GetTransform();
  const double top = road.job->GetStock()->GetBoundsInFrame(frame).GetMax().z;
  const std::vector<Tab> tabs = tabsInFrame(*road.model, frame);

  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed; the tab check needs its moves and is skipped");
    return;
  }
  TempDir dir("holding_tabs");
  for (const Checked& c : roadPrograms(ops, road.tolerance)) {
    CAPTURE(std::string(c.name));
    const std::string listing = runChecked(road, ops, c, dir.path);
    int entries = 0;
    const std::vector<Point> samples = feedSamples(listing, 0.1, top, entries);
    REQUIRE(samples.size() > 100);
    // The cutout enters the stock for its silhouette (and for any short open
    // piece beside it that its passes do not cut along within the tolerance).
    if (c.op == ops.cutout.get()) CHECK(entries >= 1);
    checkTabs(samples, tabs, road.tolerance, c.above);
  }
}
