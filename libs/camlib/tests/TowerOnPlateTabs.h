#pragma once
// tower_on_plate_60x50.stl (a 20 x 14 tower on a 60 x 50 x 4 plate centred on
// the origin) in a stock 10 mm round it, with one level holding tab 3 wide
// and 2 high at the tower's mid-height (its underside on the plate), from the
// stock's side to the tower as the supports command places it, on each side
// in turn, or none.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "camlib/MachineRegion.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

namespace towertabs {

struct Tab {
  const char* side;
  Point lo, hi;  // the tab's box; empty for no tab

  bool Any() const { return hi.x > lo.x; }
  // Whether p lies within `reach` of the tab in X and Y.
  bool Near(const Point& p, double reach) const {
    return Any() && p.x > lo.x - reach && p.x < hi.x + reach && p.y > lo.y - reach && p.y < hi.y + reach;
  }
};

// No tab first, then one on each side.
inline const Tab kTabs[] = {{"none", Point(), Point()},
                            {"+x", Point(8.5, -1.5, 4), Point(38, 1.5, 6)},
                            {"-x", Point(-38, -1.5, 4), Point(-8.5, 1.5, 6)},
                            {"+y", Point(-1.5, 5.5, 4), Point(1.5, 33, 6)},
                            {"-y", Point(-1.5, -33, 4), Point(1.5, -5.5, 6)}};

// The stock.
inline const Box3 kBox(Point(-40, -35, 0), Point(40, 35, 14));

// The model's facets, read once.
inline const std::vector<std::array<Point, 3>>& facets() {
  static const auto read = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/tower_on_plate_60x50.stl");
  return read;
}

// The stock's outline as the setup's region.
inline MachineRegion region() {
  CPolylinef outline;
  for (const Point& p : {Point(-40, -35, 0), Point(40, -35, 0), Point(40, 35, 0), Point(-40, 35, 0), Point(-40, -35, 0)})
    outline.Add(Pointf(p));
  return MachineRegion(std::vector<CPolylinef>{outline});
}

// The model's drop-cutter geometry with the tab (marked facets).
inline std::shared_ptr<tv::cl_geometry> geometry(const Tab& tab, double tolerance) {
  auto geometry = makeClGeometry(kBox, 1, tolerance, 6.0, true);
  for (const auto& f : facets()) geometry->Add(f[0], f[1], f[2], false);
  std::vector<optest::Triangle> tabFacets;
  if (tab.Any()) optest::addBlock(tabFacets, tab.lo, tab.hi);
  for (const auto& f : tabFacets) geometry->Add(f[0], f[1], f[2], true);
  geometry->Build(std::make_shared<tv::progress>());
  return geometry;
}

}  // namespace towertabs
