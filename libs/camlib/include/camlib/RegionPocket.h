#pragma once
// Raster clearing of the inside of a set of closed outlines: the outlines are
// grouped into regions (an outer boundary with the islands directly inside it)
// and each region is cleared with parallel passes. The paths lie at Z = 0; the
// caller sets their heights.

#include <memory>
#include <vector>

#include "tv/Polyline.h"

namespace tv {
class progress;
}
struct pocket_region;

class RegionPocket {
public:
  double stepover = 6.0;     // distance between passes
  double angle = 0.0;        // raster angle in degrees (0: passes along X)
  double tolerance = 0.025;  // grouping tolerance (outline simplification)
  std::shared_ptr<tv::progress> progress;
  std::vector<CPolyline> contours;
  std::vector<CPolyline> paths;  // every pass path of every region, region by region

  explicit RegionPocket(const std::vector<CPolyline>& contours);

  // Fills paths; false when the progress was cancelled (paths then hold what was
  // produced).
  bool Calculate();
};

// Clears one region at the given stepover and angle, appending its paths to out.
void pocketRegion(const pocket_region& region, double stepover, double angle,
                  std::vector<CPolyline>& out, const std::shared_ptr<tv::progress>& progress);
