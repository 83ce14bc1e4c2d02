#pragma once
// Holding tabs in the operations that trace the part's silhouette and
// corners (cutout, pencil): the part is traced without its tabs, so a tab
// changes no path away from it, and each path is then lifted over the tabs it
// meets, which are left standing.

#include <memory>
#include <vector>

#include "camlib/cl.h"
#include "camlib/clPoint.h"
#include "tv/Box.h"
#include "tv/Polyline.h"

// The target seen without its holding tabs (the objects that carry the object
// marker): every drop and every question passes over them.
class WithoutTabs : public cam::DropCutterTarget {
public:
  explicit WithoutTabs(std::shared_ptr<const cam::DropCutterTarget> target) : target_(std::move(target)) {}

  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override;
  bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag, double z) const override;
  // The whole target's bound holds for the part alone.
  double HighestOver(double minX, double minY, double maxX, double maxY) const override;

private:
  std::shared_ptr<const cam::DropCutterTarget> target_;
};

// The boxes of the holding tabs' facets (the marked facets) of a drop-cutter
// geometry; none when it has no tabs or the target is no such geometry.
std::vector<Box3> holdingTabBoxes(const cam::DropCutterTarget& target);

// Lifts a path over the holding tabs (`tabs`, their facets' boxes) it meets.
// Within a tab's extent widened by the cutter's reach, sampled every
// sampleStep, the path is held at the height the tab and the part together
// hold the cutter at wherever that lies above it (a path point too); it
// climbs straight up from the last sample it keeps its own height at and
// comes straight back down at the first one again, each from the lower side
// only. No move then cuts into a
// tab or the part (keepPathAboveModel going over). A cutout's passes limited
// to their level below keep these heights, so every pass leaves the tabs
// standing and cuts above them.
void riseOverTabs(CPolyline& path, const cam::DropCutterTarget& target, const std::vector<Box3>& tabs,
                  const drop_cutter& cutter, double floorZ, double tolerance, double sampleStep);
